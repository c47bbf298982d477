#include "core/archive/G2XmlArchive.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "platform/Unicode.h"

namespace Ovix {

namespace {

// The vocabulary of the XML form.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
constexpr std::string_view kRoot = "root";
constexpr std::string_view kNode = "node";
constexpr std::string_view kXml = "xml";
constexpr std::string_view kVersion = "version";
constexpr std::string_view kEncoding = "encoding";
constexpr std::string_view kKey = "key";
constexpr std::string_view kName = "name";
constexpr std::string_view kType = "type";
constexpr std::string_view kDataSize = "datasize";
constexpr std::string_view kArrayType = "ARRAY";
constexpr std::string_view kArraySuffix = "[]";

constexpr std::string_view kKindNames[] = {"PATH",   "BOOL",  "INT8",   "UINT8",   "INT16",
                                           "UINT16", "INT32", "UINT32", "INT64",   "UINT64",
                                           "FLOAT32", "FLOAT64", "BINARY", "TEXT"};

using Element = G2TreedArchiveElement;

[[noreturn]] void malformed() {
    throw G2Exception(G2String("G2XmlArchiveParser::parse()"), 1);
}

bool isScalarKind(std::uint8_t kind) {
    return kind >= G2Archive::BOOL && kind <= G2Archive::FLOAT64;
}

// ---- writing ---------------------------------------------------------------

void appendUtf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, Unicode::encodeUtf8(c, bytes));
}

void appendUtf16(std::u16string& out, char32_t c) {
    char16_t units[2];
    out.append(units, Unicode::encodeUtf16(c, units));
}

void appendReference(std::string& out, std::uint32_t c) {
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, c, 16);
    out += "&#x";
    out.append(buffer, r.ptr);
    out += ';';
}

// UTF-16 text as escaped UTF-8: markup characters as entities; control
// characters, line breaks, tabs, unpaired surrogates and the non-characters
// U+FFFE / U+FFFF as character references, so nothing is lost or normalised.
void appendEscaped(std::string& out, const std::u16string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const Unicode::Decoded d = Unicode::decodeUtf16(text, i);
        if (d.status != Unicode::Status::kOk) {
            appendReference(out, text[i++]);  // an unpaired surrogate
            continue;
        }
        i += d.length;
        switch (d.c) {
            case u'&': out += "&amp;"; continue;
            case u'<': out += "&lt;"; continue;
            case u'>': out += "&gt;"; continue;
            case u'"': out += "&quot;"; continue;
            case u'\'': out += "&apos;"; continue;
            default: break;
        }
        if (d.c < 0x20 || d.c == 0xFFFE || d.c == 0xFFFF) {
            appendReference(out, d.c);
        } else {
            appendUtf8(out, d.c);
        }
    }
}

void appendAttribute(std::string& out, std::string_view name, const std::u16string& value) {
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value);
    out += '"';
}

void appendAttribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

template <class T>
void appendNumber(std::string& out, T value) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

// The text of one scalar held as little-endian bytes of its kind.
void appendScalarBytes(std::string& out, std::uint8_t kind, const std::uint8_t* bytes) {
    const auto as = [bytes]<class T>(T*) {
        T v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    };
    switch (kind) {
        case G2Archive::BOOL: out += bytes[0] != 0 ? "true" : "false"; break;
        case G2Archive::INT8: appendNumber(out, static_cast<int>(as(static_cast<std::int8_t*>(nullptr)))); break;
        case G2Archive::UINT8: appendNumber(out, static_cast<unsigned>(bytes[0])); break;
        case G2Archive::INT16: appendNumber(out, as(static_cast<std::int16_t*>(nullptr))); break;
        case G2Archive::UINT16: appendNumber(out, as(static_cast<std::uint16_t*>(nullptr))); break;
        case G2Archive::INT32: appendNumber(out, as(static_cast<std::int32_t*>(nullptr))); break;
        case G2Archive::UINT32: appendNumber(out, as(static_cast<std::uint32_t*>(nullptr))); break;
        case G2Archive::INT64: appendNumber(out, as(static_cast<std::int64_t*>(nullptr))); break;
        case G2Archive::UINT64: appendNumber(out, as(static_cast<std::uint64_t*>(nullptr))); break;
        case G2Archive::FLOAT32: appendNumber(out, as(static_cast<float*>(nullptr))); break;
        case G2Archive::FLOAT64: appendNumber(out, as(static_cast<double*>(nullptr))); break;
        default: break;
    }
}

void appendValue(std::string& out, const Element::Value& value) {
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, G2String>) {
                appendEscaped(out, v.str());
            } else if constexpr (std::is_same_v<V, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<V, std::int8_t>) {
                appendNumber(out, static_cast<int>(v));
            } else if constexpr (std::is_same_v<V, std::uint8_t>) {
                appendNumber(out, static_cast<unsigned>(v));
            } else {
                appendNumber(out, v);
            }
        },
        value);
}

void appendHex(std::string& out, const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
}

void writeNode(std::string& out, const Element& node, std::size_t depth) {
    out.append(depth * 2, ' ');
    out += '<';
    out += kNode;
    appendAttribute(out, kKey, std::to_string(node.tag()));
    if (!node.name().empty()) appendAttribute(out, kName, node.name().str());
    const std::uint8_t kind = node.kind();
    if (kind == Element::ARRAY) {
        if (node.elementKind() == 0) {
            appendAttribute(out, kType, kArrayType);
        } else {
            appendAttribute(out, kType, std::string(kKindNames[node.elementKind()]) + std::string(kArraySuffix));
        }
        appendAttribute(out, kDataSize, std::to_string(node.elementCount()));
        out += '>';
        const std::uint32_t width = Element::scalarWidth(node.elementKind());
        for (std::uint32_t i = 0; i < node.elementCount(); ++i) {
            if (i != 0) out += ' ';
            appendScalarBytes(out, node.elementKind(), node.bytes().data() + std::size_t(i) * width);
        }
    } else if (kind < std::size(kKindNames)) {
        appendAttribute(out, kType, kKindNames[kind]);
        if (kind == Element::PATH) {
            if (node.childCount() == 0) {
                out += "/>\n";
                return;
            }
            out += ">\n";
            for (const auto& child : node.children()) writeNode(out, *child, depth + 1);
            out.append(depth * 2, ' ');
        } else if (kind == Element::BINARY) {
            appendAttribute(out, kDataSize, std::to_string(node.bytes().size()));
            out += '>';
            appendHex(out, node.bytes());
        } else {
            out += '>';
            appendValue(out, node.value());
        }
    } else {
        // Not a kind of this archive: kept as an empty level.
        appendAttribute(out, kType, kKindNames[Element::PATH]);
        out += "/>\n";
        return;
    }
    out += "</";
    out += kNode;
    out += ">\n";
}

// ---- reading ---------------------------------------------------------------

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool allSpace(std::u16string_view text) {
    for (char16_t c : text) {
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') return false;
    }
    return true;
}

std::u16string_view trimmed(std::u16string_view text) {
    const auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// ASCII text of a value (numbers, kinds, hex); anything else is malformed.
std::string asciiOf(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c >= 0x80) malformed();
        out += static_cast<char>(c);
    }
    return out;
}

template <class T>
T parseNumber(std::string_view text) {
    T value{};
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (text.empty()) malformed();
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>) {
        r = std::from_chars(first, last, value, std::chars_format::general);
    } else {
        r = std::from_chars(first, last, value, 10);
    }
    if (r.ec != std::errc() || r.ptr != last) malformed();
    return value;
}

bool parseBool(std::string_view text) {
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    malformed();
}

// One scalar of the kind, as little-endian bytes appended to out.
void parseScalarBytes(std::uint8_t kind, std::string_view text, std::vector<std::uint8_t>& out) {
    const auto put = [&out](const auto& v) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
        out.insert(out.end(), b, b + sizeof v);
    };
    switch (kind) {
        case G2Archive::BOOL: out.push_back(parseBool(text) ? 1 : 0); break;
        case G2Archive::INT8: put(parseNumber<std::int8_t>(text)); break;
        case G2Archive::UINT8: put(parseNumber<std::uint8_t>(text)); break;
        case G2Archive::INT16: put(parseNumber<std::int16_t>(text)); break;
        case G2Archive::UINT16: put(parseNumber<std::uint16_t>(text)); break;
        case G2Archive::INT32: put(parseNumber<std::int32_t>(text)); break;
        case G2Archive::UINT32: put(parseNumber<std::uint32_t>(text)); break;
        case G2Archive::INT64: put(parseNumber<std::int64_t>(text)); break;
        case G2Archive::UINT64: put(parseNumber<std::uint64_t>(text)); break;
        case G2Archive::FLOAT32: put(parseNumber<float>(text)); break;
        case G2Archive::FLOAT64: put(parseNumber<double>(text)); break;
        default: malformed();
    }
}

Element::Value parseScalar(std::uint8_t kind, std::string_view text) {
    switch (kind) {
        case G2Archive::BOOL: return parseBool(text);
        case G2Archive::INT8: return parseNumber<std::int8_t>(text);
        case G2Archive::UINT8: return parseNumber<std::uint8_t>(text);
        case G2Archive::INT16: return parseNumber<std::int16_t>(text);
        case G2Archive::UINT16: return parseNumber<std::uint16_t>(text);
        case G2Archive::INT32: return parseNumber<std::int32_t>(text);
        case G2Archive::UINT32: return parseNumber<std::uint32_t>(text);
        case G2Archive::INT64: return parseNumber<std::int64_t>(text);
        case G2Archive::UINT64: return parseNumber<std::uint64_t>(text);
        case G2Archive::FLOAT32: return parseNumber<float>(text);
        case G2Archive::FLOAT64: return parseNumber<double>(text);
        default: malformed();
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    malformed();
}

struct Attribute {
    std::string name;
    std::u16string value;
};

// A node in the making, with the text gathered inside it.
struct Frame {
    Element* node;
    bool isRoot;
    bool hasDataSize;
    std::uint32_t dataSize;
    std::u16string text;
};

class XmlReader {
public:
    explicit XmlReader(std::string_view text) : m_text(text) {}

    std::shared_ptr<Element> read() {
        if (startsWith("\xEF\xBB\xBF")) m_pos += 3;
        readProlog();
        auto root = std::make_shared<Element>();
        readRoot(*root);
        // After the root: only blanks, comments and processing instructions.
        for (;;) {
            skipSpace();
            if (atEnd()) break;
            if (startsWith("<!--")) {
                skipComment();
            } else if (startsWith("<?")) {
                skipInstruction(false);
            } else {
                malformed();
            }
        }
        return root;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    bool startsWith(std::string_view s) const { return m_text.substr(m_pos, s.size()) == s; }
    char peek() const {
        if (atEnd()) malformed();
        return m_text[m_pos];
    }
    void expect(char c) {
        if (peek() != c) malformed();
        ++m_pos;
    }
    void skipSpace() {
        while (!atEnd() && isSpace(m_text[m_pos])) ++m_pos;
    }
    void skipPast(std::string_view end) {
        const std::size_t at = m_text.find(end, m_pos);
        if (at == std::string_view::npos) malformed();
        m_pos = at + end.size();
    }
    void skipComment() {
        m_pos += 4;
        skipPast("-->");
    }

    std::string readName() {
        if (atEnd() || !isNameStart(m_text[m_pos])) malformed();
        const std::size_t start = m_pos;
        while (!atEnd() && isNameChar(m_text[m_pos])) ++m_pos;
        return std::string(m_text.substr(start, m_pos - start));
    }

    // A processing instruction; the XML declaration (first thing only) is checked.
    void skipInstruction(bool declarationAllowed) {
        m_pos += 2;
        const std::string target = readName();
        if (target == kXml) {
            if (!declarationAllowed) malformed();
            std::vector<Attribute> attributes;
            for (;;) {
                skipSpace();
                if (startsWith("?>")) {
                    m_pos += 2;
                    break;
                }
                attributes.push_back(readAttribute(attributes));
            }
            for (const auto& a : attributes) {
                const std::string value = asciiOf(a.value);
                if (a.name == kVersion) {
                    if (value.rfind("1.", 0) != 0) malformed();
                } else if (a.name == kEncoding) {
                    std::string lower;
                    for (char c : value) lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
                    if (lower != "utf-8" && lower != "utf8") malformed();
                }
            }
            return;
        }
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
            malformed();
        skipPast("?>");
    }

    void readProlog() {
        bool first = true;
        for (;;) {
            if (!first) skipSpace();
            if (startsWith("<?")) {
                skipInstruction(first);
            } else if (startsWith("<!--")) {
                skipComment();
            } else if (startsWith("<!")) {
                // Document type declarations (and their entities) are refused.
                malformed();
            } else if (first && !atEnd() && isSpace(m_text[m_pos])) {
                // blanks before the first markup
            } else if (startsWith("<")) {
                return;
            } else {
                malformed();
            }
            first = false;
        }
    }

    // Appends the character of the reference at m_pos ('&') to out.
    void readReference(std::u16string& out) {
        const std::size_t end = m_text.find(';', m_pos);
        if (end == std::string_view::npos || end - m_pos > 12) malformed();
        const std::string_view ref = m_text.substr(m_pos + 1, end - m_pos - 1);
        m_pos = end + 1;
        if (ref == "lt") { out += u'<'; return; }
        if (ref == "gt") { out += u'>'; return; }
        if (ref == "amp") { out += u'&'; return; }
        if (ref == "quot") { out += u'"'; return; }
        if (ref == "apos") { out += u'\''; return; }
        if (ref.size() < 2 || ref[0] != '#') malformed();
        std::uint32_t c = 0;
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty()) malformed();
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), c, hex ? 16 : 10);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || c > 0x10FFFF) malformed();
        appendUtf16(out, c);
    }

    // Strict UTF-8 of one character at m_pos (not ASCII) appended to out.
    void readUtf8(std::u16string& out) {
        const Unicode::Decoded d = Unicode::decodeUtf8(m_text, m_pos);
        if (d.status != Unicode::Status::kOk) malformed();
        m_pos += d.length;
        appendUtf16(out, d.c);
    }

    // Character data up to stop (not consumed) or '<', entities decoded.
    void readCharacters(std::u16string& out, char stop) {
        while (!atEnd()) {
            const char c = m_text[m_pos];
            if (c == '<' || c == stop) return;
            if (c == '&') {
                readReference(out);
            } else if (static_cast<unsigned char>(c) >= 0x80) {
                readUtf8(out);
            } else {
                if (static_cast<unsigned char>(c) < 0x20 && !isSpace(c)) malformed();
                out += static_cast<char16_t>(c);
                ++m_pos;
            }
        }
    }

    Attribute readAttribute(const std::vector<Attribute>& seen) {
        Attribute a;
        a.name = readName();
        for (const auto& s : seen) {
            if (s.name == a.name) malformed();
        }
        skipSpace();
        expect('=');
        skipSpace();
        const char quote = peek();
        if (quote != '"' && quote != '\'') malformed();
        ++m_pos;
        readCharacters(a.value, quote);
        expect(quote);  // a '<' inside the value stops here too
        return a;
    }

    // Reads a start tag's attributes up to '>' or "/>"; true when it closes itself.
    bool readAttributes(std::vector<Attribute>& attributes) {
        for (;;) {
            const std::size_t before = m_pos;
            skipSpace();
            if (startsWith("/>")) {
                m_pos += 2;
                return true;
            }
            if (startsWith(">")) {
                ++m_pos;
                return false;
            }
            if (m_pos == before) malformed();  // attributes must be separated by blanks
            attributes.push_back(readAttribute(attributes));
        }
    }

    static std::uint8_t kindOf(const std::string& type, std::uint8_t& elementKind) {
        elementKind = 0;
        if (type == kArrayType) return Element::ARRAY;
        for (std::uint8_t k = 0; k < std::size(kKindNames); ++k) {
            if (type == kKindNames[k]) return k;
            if (isScalarKind(k) && type == std::string(kKindNames[k]) + std::string(kArraySuffix)) {
                elementKind = k;
                return Element::ARRAY;
            }
        }
        malformed();
    }

    // Applies the attributes of a node (or of the root) to it.
    static void applyAttributes(Frame& frame, const std::vector<Attribute>& attributes) {
        Element& node = *frame.node;
        for (const auto& a : attributes) {
            if (a.name == kKey) {
                node.setTag(parseNumber<std::uint8_t>(asciiOf(a.value)));
            } else if (a.name == kName) {
                node.setName(G2String(a.value));
            } else if (a.name == kType) {
                if (frame.isRoot) malformed();
                std::uint8_t elementKind = 0;
                node.setKind(kindOf(asciiOf(a.value), elementKind));
                node.setElementKind(elementKind);
            } else if (a.name == kDataSize) {
                frame.hasDataSize = true;
                frame.dataSize = parseNumber<std::uint32_t>(asciiOf(a.value));
            } else if (a.name == kVersion && frame.isRoot) {
                if (asciiOf(a.value) != "1") malformed();
            }
            // Other attributes are ignored.
        }
    }

    // Gives a finished node its value from the text gathered inside it.
    static void finish(Frame& frame) {
        Element& node = *frame.node;
        const std::uint8_t kind = node.kind();
        if (kind == Element::PATH) {
            if (!allSpace(frame.text)) malformed();
        } else if (kind == Element::TEXT) {
            node.setValue(G2String(std::move(frame.text)));
        } else if (kind == Element::BINARY) {
            const std::string hex = asciiOf(trimmed(frame.text));
            if (hex.size() % 2 != 0) malformed();
            std::vector<std::uint8_t> bytes(hex.size() / 2);
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                bytes[i] = static_cast<std::uint8_t>(hexDigit(hex[2 * i]) << 4 | hexDigit(hex[2 * i + 1]));
            }
            if (frame.hasDataSize && frame.dataSize != bytes.size()) malformed();
            node.bytes() = std::move(bytes);
        } else if (kind == Element::ARRAY) {
            const std::string values = asciiOf(frame.text);
            std::vector<std::uint8_t> bytes;
            std::uint32_t count = 0;
            std::size_t i = 0;
            while (i < values.size()) {
                while (i < values.size() && isSpace(values[i])) ++i;
                if (i == values.size()) break;
                std::size_t end = i;
                while (end < values.size() && !isSpace(values[end])) ++end;
                if (node.elementKind() == 0) malformed();  // an empty list holds nothing
                parseScalarBytes(node.elementKind(), std::string_view(values).substr(i, end - i), bytes);
                ++count;
                i = end;
            }
            if (frame.hasDataSize && frame.dataSize != count) malformed();
            node.bytes() = std::move(bytes);
        } else {
            node.setValue(parseScalar(kind, asciiOf(trimmed(frame.text))));
        }
    }

    void readRoot(Element& root) {
        expect('<');
        if (readName() != kRoot) malformed();
        std::vector<Attribute> attributes;
        const bool closed = readAttributes(attributes);
        std::vector<Frame> stack;
        stack.push_back(Frame{&root, true, false, 0, {}});
        applyAttributes(stack.back(), attributes);
        if (closed) return;

        while (!stack.empty()) {
            if (atEnd()) malformed();
            Frame& top = stack.back();
            if (m_text[m_pos] != '<') {
                readCharacters(top.text, '<');
                continue;
            }
            if (startsWith("</")) {
                m_pos += 2;
                if (readName() != (top.isRoot ? kRoot : kNode)) malformed();
                skipSpace();
                expect('>');
                finish(top);
                stack.pop_back();
            } else if (startsWith("<!--")) {
                skipComment();
            } else if (startsWith("<![CDATA[")) {
                m_pos += 9;
                const std::size_t end = m_text.find("]]>", m_pos);
                if (end == std::string_view::npos) malformed();
                const std::size_t stop = end;
                while (m_pos < stop) {
                    const char c = m_text[m_pos];
                    if (static_cast<unsigned char>(c) >= 0x80) {
                        readUtf8(top.text);
                        if (m_pos > stop) malformed();
                    } else {
                        top.text += static_cast<char16_t>(c);
                        ++m_pos;
                    }
                }
                m_pos = end + 3;
            } else if (startsWith("<?")) {
                skipInstruction(false);
            } else if (startsWith("<!")) {
                malformed();
            } else {
                ++m_pos;
                if (readName() != kNode) malformed();
                if (top.node->kind() != Element::PATH) malformed();  // a value node holds no nodes
                if (stack.size() > G2XmlArchiveParser::kMaxDepth) malformed();
                attributes.clear();
                const bool selfClosed = readAttributes(attributes);
                Element& child = top.node->addChild(std::make_unique<Element>());
                Frame frame{&child, false, false, 0, {}};
                applyAttributes(frame, attributes);
                if (selfClosed) {
                    finish(frame);
                } else {
                    stack.push_back(std::move(frame));
                }
            }
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// G2XmlArchiveParser

G2XmlArchiveParser::G2XmlArchiveParser() : m_root(std::make_shared<G2TreedArchiveElement>()) {}

G2XmlArchiveParser::~G2XmlArchiveParser() = default;

void G2XmlArchiveParser::setRootElement(std::shared_ptr<G2TreedArchiveElement> root) {
    m_root = root ? std::move(root) : std::make_shared<G2TreedArchiveElement>();
}

void G2XmlArchiveParser::parse(std::string_view text) {
    XmlReader reader(text);
    m_root = reader.read();
}

std::string G2XmlArchiveParser::serialize() const {
    std::string out(kDeclaration);
    out += "\n<";
    out += kRoot;
    appendAttribute(out, kVersion, "1");
    if (!m_root->name().empty()) appendAttribute(out, kName, m_root->name().str());
    if (m_root->tag() != 0) appendAttribute(out, kKey, std::to_string(m_root->tag()));
    if (m_root->childCount() == 0) {
        out += "/>\n";
        return out;
    }
    out += ">\n";
    for (const auto& child : m_root->children()) writeNode(out, *child, 1);
    out += "</";
    out += kRoot;
    out += ">\n";
    return out;
}

// ---------------------------------------------------------------------------
// G2XmlArchive

G2XmlArchive::G2XmlArchive() : G2XmlArchive(std::make_unique<G2XmlArchiveParser>()) {}

G2XmlArchive::G2XmlArchive(std::unique_ptr<G2TreedArchiveParser> parser) : m_parser(std::move(parser)) {
    if (!m_parser) m_parser = std::make_unique<G2XmlArchiveParser>();
    setTree(m_parser->rootElement());
}

G2XmlArchive::~G2XmlArchive() = default;

void G2XmlArchive::setRootElement(std::shared_ptr<G2TreedArchiveElement> root) {
    auto* xml = dynamic_cast<G2XmlArchiveParser*>(m_parser.get());
    if (xml == nullptr) return;
    if (!root) root = std::make_shared<G2TreedArchiveElement>();
    const std::shared_ptr<G2TreedArchiveElement> old = xml->rootElement();
    if (root->childCount() == 0 && old && old != root) {
        for (auto& child : old->takeChildren()) root->addChild(std::move(child));
    }
    xml->setRootElement(root);
    setTree(root);
}

std::string G2XmlArchive::toXml() const {
    return m_parser->serialize();
}

void G2XmlArchive::fromXml(std::string_view text) {
    m_parser->parse(text);
    setTree(m_parser->rootElement());
}

void G2XmlArchive::writeXml(G2Stream& stream) const {
    const std::string text = toXml();
    stream.writeBytes(text.data(), static_cast<std::uint32_t>(text.size()));
}

void G2XmlArchive::attach(G2Stream& stream, bool create) {
    if (create) {
        if (auto* xml = dynamic_cast<G2XmlArchiveParser*>(m_parser.get())) {
            xml->setRootElement(nullptr);
            setTree(xml->rootElement());
        } else {
            G2TreedArchive::attach(stream, true);
        }
        return;
    }
    const std::uint32_t position = stream.position();
    const std::uint32_t size = stream.size();
    std::string text(size > position ? size - position : 0, '\0');
    if (!text.empty()) stream.readBytes(text.data(), static_cast<std::uint32_t>(text.size()));
    fromXml(text);
}

}  // namespace Ovix
