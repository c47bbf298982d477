#include "core/text/G2String.h"

#include <locale.h>
#include <wctype.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"

namespace Ovix {

// ---- UTF-8 <-> UTF-16 ------------------------------------------------------------

namespace {

// Writes the leading nonzero ASCII units of in[0, n) to o, one byte each;
// returns their count (n: the text is ASCII and holds no zero). Eight units
// at a time (one vector: test, then narrow) while all eight qualify; the last
// few units as one more eight that ends at the end, overlapping units already
// written with the same bytes.
std::size_t copyAscii(const char16_t* in, std::size_t n, char* o) {
    using Units = std::uint16_t __attribute__((vector_size(16)));
    using Bytes = std::uint8_t __attribute__((vector_size(8)));
    const auto eight = [in, o](std::size_t at) {
        Units units;
        std::memcpy(&units, in + at, sizeof units);
        const Units high = (units & 0xFF80) | reinterpret_cast<Units>(units == 0);
        std::uint64_t any[2];
        std::memcpy(any, &high, sizeof any);
        if ((any[0] | any[1]) != 0) return false;
        const Bytes bytes = __builtin_convertvector(units, Bytes);
        std::memcpy(o + at, &bytes, sizeof bytes);
        return true;
    };
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (!eight(i)) break;
    if (i < n && i + 8 > n && n >= 8 && eight(n - 8)) return n;
    for (; i < n && in[i] < 0x80 && in[i] != 0; ++i) o[i] = static_cast<char>(in[i]);
    return i;
}

// Converts in[i, n) to UTF-8 at o, which has room for three bytes a unit (a
// surrogate pair: four for two); returns the end, or null on an unpaired surrogate.
char* convertRest(const char16_t* in, std::size_t i, std::size_t n, char* o) {
    for (; i < n; ++i) {
        std::uint32_t c = in[i];
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            continue;
        }
        if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c > 0xDBFF || i + 1 == n || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return nullptr;
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(in[i + 1]) - 0xDC00);
            ++i;
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
            continue;
        }
        *o++ = static_cast<char>(0xE0 | (c >> 12));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return o;
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view text, bool* ok) {
    if (ok) *ok = true;
    const char16_t* in = text.data();
    const std::size_t n = text.size();
    // Most text is ASCII: one byte per unit, written straight into the result.
    std::string out(n, '\0');
    const std::size_t i = copyAscii(in, n, out.data());
    if (i == n) return out;
    // The rest takes at most three bytes per unit.
    out.resize(i + (n - i) * 3);
    const char* end = convertRest(in, i, n, out.data() + i);
    if (end == nullptr) {
        if (ok) *ok = false;
        return std::string();
    }
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

std::u16string utf8ToUtf16(std::string_view text, bool* ok) {
    std::u16string out;
    out.reserve(text.size());
    if (ok) *ok = true;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t c;
        std::uint32_t min;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2; c = b & 0x1F; min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3; c = b & 0x0F; min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4; c = b & 0x07; min = 0x10000;
        } else {
            if (ok) *ok = false;
            return std::u16string();
        }
        std::size_t k = 1;
        for (; k < len && i + k < n; ++k) {
            const unsigned char t = p[i + k];
            if ((t & 0xC0) != 0x80) {
                if (ok) *ok = false;
                return std::u16string();
            }
            c = (c << 6) | (t & 0x3F);
        }
        if (k < len) break;  // incomplete sequence at the end: stop with what came before
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            if (ok) *ok = false;
            return std::u16string();
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
    return out;
}

// ---- process-wide conversion state ------------------------------------------------

namespace {

std::atomic<G2Locale>& conversionLocaleSlot() {
    static std::atomic<G2Locale> slot{G2Locale::Utf8};
    return slot;
}

std::recursive_mutex& conversionLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Upper-casing of one UTF-16 code unit with the Unicode tables of the C.UTF-8
// locale (falls back to the process's C locale when it is not installed).
char16_t upperUnit(char16_t c) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    const wint_t u = utf8 ? towupper_l(static_cast<wint_t>(c), utf8) : towupper(static_cast<wint_t>(c));
    return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

std::string encodeSingleByte(const std::u16string& text, char16_t limit, bool& ok) {
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] > limit) {
            ok = false;
            return std::string();
        }
        out[i] = static_cast<char>(text[i]);
    }
    return out;
}

std::string encodeWith(const std::u16string& text, G2Locale locale) {
    bool ok = true;
    std::string out = locale == G2Locale::Utf8 ? utf16ToUtf8(text, &ok)
                                               : encodeSingleByte(text, locale == G2Locale::Latin1 ? 0xFF : 0x7F, ok);
    if (!ok) out.clear();
    // The narrow result ends at its first zero byte.
    const auto zero = out.find('\0');
    if (zero != std::string::npos) out.resize(zero);
    return out;
}

std::u16string decodeWith(std::string_view narrow, G2Locale locale) {
    std::u16string out;
    switch (locale) {
        case G2Locale::Utf8: {
            bool ok = true;
            out = utf8ToUtf16(narrow, &ok);
            if (!ok) return std::u16string();
            break;
        }
        case G2Locale::Latin1:
        case G2Locale::Ascii:
            out.reserve(narrow.size());
            for (char ch : narrow) {
                const auto b = static_cast<unsigned char>(ch);
                if (locale == G2Locale::Ascii && b > 0x7F) return std::u16string();
                out += static_cast<char16_t>(b);
            }
            break;
    }
    const auto zero = out.find(u'\0');
    if (zero != std::u16string::npos) out.resize(zero);
    return out;
}

}  // namespace

void setConversionLocale(G2Locale locale) {
    std::lock_guard<std::recursive_mutex> guard(conversionLock());
    conversionLocaleSlot().store(locale);
}

G2Locale conversionLocale() {
    std::lock_guard<std::recursive_mutex> guard(conversionLock());
    return conversionLocaleSlot().load();
}

// ---- construction ---------------------------------------------------------------

G2String::G2String(const char16_t* text) noexcept : text_(text ? text : u"") {}
G2String::G2String(std::u16string text) : text_(std::move(text)) {}
G2String::G2String(std::u16string_view text) : text_(text) {}
G2String::G2String(const char* narrow) { assignNarrow(narrow); }
G2String::G2String(const std::string& narrow) { assignNarrow(narrow); }
G2String::G2String(const char* narrow, G2Locale locale) noexcept { decode(narrow ? narrow : "", locale); }

G2String::~G2String() = default;

G2String& G2String::operator=(const char16_t* text) {
    text_ = text ? text : u"";
    return *this;
}

G2String& G2String::operator=(std::u16string text) {
    text_ = std::move(text);
    return *this;
}

// ---- narrow conversions -------------------------------------------------------

std::string G2String::toNarrow() const {
    std::lock_guard<std::recursive_mutex> guard(conversionLock());
    return encodeWith(text_, conversionLocaleSlot().load());
}

void G2String::assignNarrow(const std::string& narrow) {
    std::lock_guard<std::recursive_mutex> guard(conversionLock());
    text_ = decodeWith(narrow, conversionLocaleSlot().load());
}

void G2String::assignNarrow(const char* narrow) {
    std::lock_guard<std::recursive_mutex> guard(conversionLock());
    text_ = decodeWith(narrow ? std::string_view(narrow) : std::string_view(), conversionLocaleSlot().load());
}

std::string G2String::encode(G2Locale locale) const { return encodeWith(text_, locale); }

void G2String::decode(std::string_view narrow, G2Locale locale) { text_ = decodeWith(narrow, locale); }

// ---- search and slicing -------------------------------------------------------

namespace {
std::int32_t indexOf(std::size_t pos) {
    return pos == std::u16string::npos ? -1 : static_cast<std::int32_t>(pos);
}
}  // namespace

std::int32_t G2String::find(const G2String& other, std::uint32_t start) const {
    return indexOf(text_.find(other.text_, start));
}

std::int32_t G2String::findFirstOf(const G2String& set, std::uint32_t start) const {
    return indexOf(text_.find_first_of(set.text_, start));
}

std::int32_t G2String::findLastOf(const G2String& set, std::uint32_t start) const {
    const std::size_t from = start == kToEnd ? std::u16string::npos : start;
    return indexOf(text_.find_last_of(set.text_, from));
}

std::int32_t G2String::findIgnoreCase(const G2String& other) const {
    const std::size_t m = other.text_.size();
    const std::size_t n = text_.size();
    if (m == 0 || m > n) return -1;
    for (std::size_t i = 0; i + m <= n; ++i) {
        std::size_t k = 0;
        while (k < m && upperUnit(text_[i + k]) == upperUnit(other.text_[k])) ++k;
        if (k == m) return static_cast<std::int32_t>(i);
    }
    return -1;
}

G2String G2String::substring(std::uint32_t start, std::uint32_t count) const {
    const auto len = static_cast<std::uint64_t>(text_.size());
    const auto max = static_cast<std::int32_t>(len) - 1;
    if (start >= len) {
        throw G2RangeException(u"G2String::substring()", 0, max, static_cast<std::int32_t>(start));
    }
    if (count != kToEnd && static_cast<std::uint64_t>(start) + count > len) {
        throw G2RangeException(u"G2String::substring()", 0, max,
                               static_cast<std::int32_t>(static_cast<std::uint32_t>(start + count)));
    }
    return G2String(text_.substr(start, count == kToEnd ? std::u16string::npos : count));
}

// ---- numbers --------------------------------------------------------------------

namespace {

// Optional sign, then one or more decimal digits, within [lo, hi].
bool parseDecimal(const std::u16string& text, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) return false;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
        if (value > hi + 1) return false;  // keeps the value small; the range check follows
    }
    if (negative) value = -value;
    if (value < lo || value > hi) return false;
    out = value;
    return true;
}

}  // namespace

std::int16_t G2String::toInt16() const {
    std::int64_t v = 0;
    if (!parseDecimal(text_, -32768, 32767, v)) throw G2BadCastException(u"G2String::toInt16()");
    return static_cast<std::int16_t>(v);
}

std::int32_t G2String::toInt32() const {
    std::int64_t v = 0;
    if (!parseDecimal(text_, -2147483648LL, 2147483647LL, v)) throw G2BadCastException(u"G2String::toInt32()");
    return static_cast<std::int32_t>(v);
}

// ---- formatting -----------------------------------------------------------------

void G2String::appendFormatted(const char16_t* fmt, const G2FormatArg* args, std::size_t count) {
    G2String part;
    _g2_wstring_vformat(part, fmt, args, count);
    text_ += part.text_;
}

// ---- G2Object -------------------------------------------------------------------

std::unique_ptr<G2Object> G2String::clone() const { return std::make_unique<G2String>(*this); }

std::size_t G2String::serializedUtf8(char* out) const {
    const char16_t* in = text_.data();
    const std::size_t n = text_.size();
    const std::size_t ascii = copyAscii(in, n, out);
    if (ascii == n) return n;
    const char* end = convertRest(in, ascii, n, out + ascii);
    if (end == nullptr) return 0;  // an invalid text is stored empty
    const auto length = static_cast<std::size_t>(end - out);
    // As the narrow form: the text ends at its first zero byte.
    const void* zero = std::memchr(out + ascii, 0, length - ascii);
    return zero == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(zero) - out);
}

std::string G2String::serializedUtf8() const {
    std::string bytes = encodeWith(text_, G2Locale::Utf8);
    if (bytes.size() > kMaxSerializedBytes) {
        // Cut on a code-point boundary so the reader can decode what is kept.
        std::size_t cut = kMaxSerializedBytes;
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
        bytes.resize(cut);
    }
    return bytes;
}

void G2String::writeRaw(G2Stream& stream) const {
    const std::string bytes = serializedUtf8();
    stream.writeUInt16(static_cast<std::uint16_t>(bytes.size()));
    if (!bytes.empty()) stream.writeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void G2String::readRaw(G2Stream& stream) {
    text_.clear();
    const std::uint16_t n = stream.readUInt16();
    if (n == 0) return;
    std::string bytes(n, '\0');
    stream.readBytes(bytes.data(), n);
    text_ = decodeWith(bytes, G2Locale::Utf8);
}

std::uint32_t G2String::hashCode() const {
    std::uint32_t h = 0;
    for (char16_t unit : text_) {
        std::uint32_t k = static_cast<std::uint32_t>(unit) * 0xCC9E2D51u;
        k = (k << 15) | (k >> 17);
        k *= 0x1B873593u;
        h ^= k;
        h = (h << 13) | (h >> 19);
        h = h * 5u + 0xE6546B64u;
    }
    return h;
}

G2String G2String::toString() const { return *this; }

}  // namespace Ovix
