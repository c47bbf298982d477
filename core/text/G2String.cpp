#include "core/text/G2String.h"

#include <locale.h>
#include <wctype.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"

namespace Ovix {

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

std::string encodeWith(std::u16string_view text, G2Locale locale) {
    std::string out(text.size(), '\0');
    // Plain ASCII, the common case, needs one byte a unit.
    if (locale == G2Locale::Utf8 && Unicode::copyAscii(text, out.data()) == text.size()) return out;
    out.resize(narrowCapacity(text.size(), locale));
    out.resize(encodeNarrow(text, locale, out.data()));
    return out;
}

std::u16string decodeWith(std::string_view narrow, G2Locale locale) {
    std::u16string out(narrow.size(), u'\0');
    out.resize(decodeNarrow(narrow, locale, out.data()));
    return out;
}

}  // namespace

// ---- narrow and serialised forms ----------------------------------------------------

std::size_t encodeNarrow(std::u16string_view text, G2Locale locale, char* out) {
    std::size_t n = 0;
    if (locale == G2Locale::Utf8) {
        n = Unicode::utf16ToUtf8(text, out, Unicode::OnInvalid::kFail);
        if (n == Unicode::kFailed) return 0;
    } else {
        const char16_t limit = locale == G2Locale::Latin1 ? 0xFF : 0x7F;
        for (; n < text.size(); ++n) {
            if (text[n] > limit) return 0;
            out[n] = static_cast<char>(text[n]);
        }
    }
    // The narrow form ends at its first zero byte.
    const void* zero = n == 0 ? nullptr : std::memchr(out, 0, n);
    return zero == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(zero) - out);
}

std::size_t decodeNarrow(std::string_view narrow, G2Locale locale, char16_t* out) {
    std::size_t n = 0;
    if (locale == G2Locale::Utf8) {
        n = Unicode::utf8ToUtf16(narrow, out, Unicode::OnInvalid::kFail);
        if (n == Unicode::kFailed) return 0;
    } else {
        for (; n < narrow.size(); ++n) {
            const auto b = static_cast<unsigned char>(narrow[n]);
            if (locale == G2Locale::Ascii && b > 0x7F) return 0;
            out[n] = b;
        }
    }
    const std::u16string_view text(out, n);
    const std::size_t zero = text.find(u'\0');
    return zero == std::u16string_view::npos ? n : zero;
}

std::size_t serializeUtf8(std::u16string_view text, char* out) {
    std::size_t n = encodeNarrow(text, G2Locale::Utf8, out);
    if (n > G2String::kMaxSerializedBytes) {
        // Cut on a code-point boundary so the reader can decode what is kept.
        n = G2String::kMaxSerializedBytes;
        while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
    }
    return n;
}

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

std::string G2String::serializedUtf8() const {
    std::string bytes(Unicode::maxUtf8Bytes(text_.size()), '\0');
    bytes.resize(serializeUtf8(text_, bytes.data()));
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
