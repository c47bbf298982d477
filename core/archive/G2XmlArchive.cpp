#include "core/archive/G2XmlArchive.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include <expat.h>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "platform/Unicode.h"

namespace Ovix {

namespace {

// The vocabulary of the XML form.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
constexpr std::string_view kRoot = "root";
constexpr std::string_view kNode = "node";
constexpr std::string_view kVersion = "version";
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
    throw withReason(G2Exception(G2String("G2XmlArchiveParser::parse()"), 1),
                     G2String(u"not an archive: the text is not an archive's XML form"));
}

bool isScalarKind(std::uint8_t kind) {
    return kind >= G2Archive::BOOL && kind <= G2Archive::FLOAT64;
}

// ---- writing ---------------------------------------------------------------

void appendUtf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, Unicode::encodeUtf8(c, bytes));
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
//
// expat parses; this side keeps the vocabulary. Document type declarations
// are refused (so no entity can be declared), and so is any encoding but
// UTF-8.
//
// The writer keeps every G2String exact by writing characters XML 1.0 cannot
// carry (control characters, unpaired surrogates, U+FFFE, U+FFFF) as
// character references, which an XML 1.0 parser refuses. Before parsing,
// such a reference is turned into two characters XML can carry: kEscape,
// then kEscapeBase plus the character's index (escapeIndex). A kEscape that
// is really in the text becomes two kEscapes. After parsing, texts are
// decoded back (unescape). CDATA sections, comments and processing
// instructions are copied as they are.

constexpr char16_t kEscape = 0xFDD0;      // a non-character, kept out of texts by the escape
constexpr char16_t kEscapeBase = 0xE000;  // private use: E000..E821 stand for escaped characters

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The index of a character XML 1.0 refuses, or -1 when it may be written.
int escapeIndex(std::uint32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D ? -1 : static_cast<int>(c);
    if (c >= 0xD800 && c <= 0xDFFF) return static_cast<int>(0x20 + (c - 0xD800));
    if (c == 0xFFFE || c == 0xFFFF) return static_cast<int>(0x820 + (c - 0xFFFE));
    return -1;
}

std::uint32_t escapedCharacter(char16_t index) {
    const std::uint32_t i = index - kEscapeBase;
    if (i < 0x20) return i;
    if (i < 0x820) return 0xD800 + (i - 0x20);
    return 0xFFFE + (i - 0x820);
}

// The text with refused character references and real kEscapes escaped.
std::string escapeForParser(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    static const std::string kEscapeUtf8 = [] {
        std::string bytes;
        appendUtf8(bytes, kEscape);
        return bytes;
    }();
    // Copies up to and with end; in a CDATA section (text) a kEscape is doubled.
    const auto copyThrough = [&](std::string_view end, bool isText) {
        const std::size_t at = text.find(end, i);
        const std::size_t stop = at == std::string_view::npos ? text.size() : at + end.size();
        for (std::size_t k = i; k < stop;) {
            if (isText && text.substr(k, kEscapeUtf8.size()) == kEscapeUtf8) {
                out += kEscapeUtf8;
                out += kEscapeUtf8;
                k += kEscapeUtf8.size();
            } else {
                out += text[k++];
            }
        }
        i = stop;
    };
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<![CDATA[")) {
            copyThrough("]]>", true);
        } else if (rest.starts_with("<!--")) {
            copyThrough("-->", false);
        } else if (rest.starts_with("<?")) {
            copyThrough("?>", false);
        } else if (rest.starts_with(kEscapeUtf8)) {
            out += kEscapeUtf8;
            out += kEscapeUtf8;
            i += kEscapeUtf8.size();
        } else if (rest.starts_with("&#")) {
            // A character reference of at most 12 characters; anything else
            // is left for the parser to judge.
            const std::size_t end = rest.find(';');
            std::uint32_t c = 0;
            const bool hex = rest.size() > 2 && rest[2] == 'x';
            const std::string_view digits =
                end == std::string_view::npos || end > 12 ? std::string_view() : rest.substr(hex ? 3 : 2, end - (hex ? 3 : 2));
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), c, hex ? 16 : 10);
            const bool number = !digits.empty() && r.ec == std::errc() && r.ptr == digits.data() + digits.size();
            if (number && (escapeIndex(c) >= 0 || c == kEscape)) {
                out += kEscapeUtf8;
                if (c == kEscape)
                    out += kEscapeUtf8;
                else
                    appendUtf8(out, kEscapeBase + static_cast<char32_t>(escapeIndex(c)));
                i += end + 1;
            } else {
                out += text[i++];
            }
        } else {
            out += text[i++];
        }
    }
    return out;
}

// A parsed text (UTF-8 from expat) as UTF-16 with the escapes decoded.
void appendUnescaped(std::u16string& out, std::string_view utf8) {
    bool ok = true;
    const std::u16string text = utf8ToUtf16(utf8, &ok);
    if (!ok) malformed();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kEscape) {
            out += text[i];
            continue;
        }
        if (++i == text.size()) malformed();
        if (text[i] == kEscape) {
            out += kEscape;
        } else if (text[i] >= kEscapeBase && text[i] <= kEscapeBase + 0x821) {
            out += static_cast<char16_t>(escapedCharacter(text[i]));
        } else {
            malformed();
        }
    }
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

// A node in the making, with the text gathered inside it (as parsed, still
// escaped; decoded when the node ends).
struct Frame {
    Element* node;
    bool isRoot;
    bool hasDataSize;
    std::uint32_t dataSize;
    std::string raw;
    std::u16string text;
};

class XmlReader {
public:
    std::shared_ptr<Element> read(std::string_view text) {
        const std::string escaped = escapeForParser(text);
        std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
            XML_ParserCreate(nullptr), &XML_ParserFree);
        if (!parser) throw std::bad_alloc();
        parser_ = parser.get();
        XML_SetUserData(parser_, this);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetXmlDeclHandler(parser_, &XmlReader::onDeclaration);
        XML_SetStartDoctypeDeclHandler(parser_, &XmlReader::onDoctype);
        XML_SetEntityDeclHandler(parser_, &XmlReader::onEntity);
        XML_SetElementHandler(parser_, &XmlReader::onStart, &XmlReader::onEnd);
        XML_SetCharacterDataHandler(parser_, &XmlReader::onText);
        // In pieces below INT_MAX, the length expat takes.
        constexpr std::size_t kPiece = std::size_t{1} << 30;
        std::size_t at = 0;
        do {
            const std::size_t n = std::min(kPiece, escaped.size() - at);
            const bool last = at + n == escaped.size();
            if (XML_Parse(parser_, escaped.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
                XML_STATUS_OK)
                break;
            at += n;
        } while (at < escaped.size());
        if (error_) std::rethrow_exception(error_);
        if (XML_GetErrorCode(parser_) != XML_ERROR_NONE || !root_ || !stack_.empty()) malformed();
        return root_;
    }

private:
    // Runs a handler's work; an exception stops the parser and is raised
    // again once expat has returned (never through its C frames).
    template <class F>
    static void guarded(void* self, F&& work) {
        auto* reader = static_cast<XmlReader*>(self);
        if (reader->error_) return;
        try {
            work(*reader);
        } catch (...) {
            reader->error_ = std::current_exception();
            XML_StopParser(reader->parser_, XML_FALSE);
        }
    }

    static void onDeclaration(void* self, const XML_Char* version, const XML_Char* encoding, int) {
        guarded(self, [&](XmlReader&) {
            if (version != nullptr && std::string_view(version).rfind("1.", 0) != 0) malformed();
            if (encoding == nullptr) return;
            std::string lower;
            for (const char* c = encoding; *c != 0; ++c) lower += (*c >= 'A' && *c <= 'Z') ? char(*c - 'A' + 'a') : *c;
            if (lower != "utf-8" && lower != "utf8") malformed();
        });
    }

    // Document type declarations (and with them every entity) are refused.
    static void onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        guarded(self, [](XmlReader&) { malformed(); });
    }
    static void onEntity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                         const XML_Char*, const XML_Char*) {
        guarded(self, [](XmlReader&) { malformed(); });
    }

    static void onStart(void* self, const XML_Char* name, const XML_Char** atts) {
        guarded(self, [&](XmlReader& r) { r.start(name, atts); });
    }
    static void onEnd(void* self, const XML_Char*) {
        guarded(self, [](XmlReader& r) {
            finish(r.stack_.back());
            r.stack_.pop_back();
        });
    }
    static void onText(void* self, const XML_Char* text, int length) {
        guarded(self, [&](XmlReader& r) {
            if (!r.stack_.empty()) r.stack_.back().raw.append(text, static_cast<std::size_t>(length));
        });
    }

    void start(std::string_view name, const XML_Char** atts) {
        std::vector<Attribute> attributes;
        for (const XML_Char** a = atts; *a != nullptr; a += 2) {
            Attribute attribute{a[0], {}};
            appendUnescaped(attribute.value, a[1]);
            attributes.push_back(std::move(attribute));
        }
        if (stack_.empty()) {
            if (root_ || name != kRoot) malformed();
            root_ = std::make_shared<Element>();
            stack_.push_back(Frame{root_.get(), true, false, 0, {}, {}});
            applyAttributes(stack_.back(), attributes);
            return;
        }
        Frame& top = stack_.back();
        if (name != kNode) malformed();
        if (top.node->kind() != Element::PATH) malformed();  // a value node holds no nodes
        if (stack_.size() > G2XmlArchiveParser::kMaxDepth) malformed();
        Element& child = top.node->addChild(std::make_unique<Element>());
        stack_.push_back(Frame{&child, false, false, 0, {}, {}});
        applyAttributes(stack_.back(), attributes);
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
        appendUnescaped(frame.text, frame.raw);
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

    XML_Parser parser_ = nullptr;
    std::exception_ptr error_;
    std::shared_ptr<Element> root_;
    std::vector<Frame> stack_;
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
    XmlReader reader;
    m_root = reader.read(text);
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
