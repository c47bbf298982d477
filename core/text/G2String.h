#pragma once
// UTF-16 text with narrow conversions, UTF-8 serialised forms and the "%@"
// formatter.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/object/G2Object.h"
#include "core/text/G2Format.h"
#include "platform/Unicode.h"

namespace Ovix {

// The code conversion used for narrow text. Narrow text of this system is
// UTF-8; the single-byte code pages exist for callers that must speak one.
enum class G2Locale : std::uint8_t {
    Utf8 = 0,    // the default conversion locale and the archive locale
    Latin1 = 1,  // ISO-8859-1: U+0000..U+00FF
    Ascii = 2,   // 7-bit US-ASCII
};

// Replaces the process-wide conversion locale used by toNarrow, assignNarrow
// and the narrow constructors. Archives and raw forms always use UTF-8.
void setConversionLocale(G2Locale locale);
G2Locale conversionLocale();

class G2String : public G2Object {
public:
    static constexpr std::uint32_t kToEnd = 0xFFFFFFFFu;  // "count -1": to the end
    static constexpr std::size_t kMaxSerializedBytes = 65535;

    G2String() = default;
    // Copying a wide or a locale-decoded text ends the process when memory runs out.
    G2String(const char16_t* text) noexcept;  // NOLINT: implicit by design
    G2String(std::u16string text);         // NOLINT
    G2String(std::u16string_view text);    // NOLINT
    G2String(const char* narrow);          // NOLINT: decoded with assignNarrow
    G2String(const std::string& narrow);   // NOLINT: decoded with assignNarrow
    // Decodes narrow text through the given locale (no lock).
    G2String(const char* narrow, G2Locale locale) noexcept;
    G2String(const G2String& other) = default;
    G2String(G2String&& other) noexcept = default;
    ~G2String() override;

    G2String& operator=(const G2String& other) = default;
    G2String& operator=(G2String&& other) noexcept = default;
    G2String& operator=(const char16_t* text);
    G2String& operator=(std::u16string text);

    void clear() { text_.clear(); }

    // The UTF-16 code units.
    const std::u16string& str() const { return text_; }
    std::u16string& str() { return text_; }
    const char16_t* c_str() const { return text_.c_str(); }
    std::size_t length() const { return text_.size(); }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    bool isEmpty() const { return text_.empty(); }
    char16_t operator[](std::size_t i) const { return text_[i]; }
    char16_t& operator[](std::size_t i) { return text_[i]; }

    G2String& operator+=(const G2String& other) { text_ += other.text_; return *this; }
    G2String& operator+=(const char16_t* text) { text_ += text; return *this; }
    G2String& operator+=(char16_t c) { text_ += c; return *this; }
    G2String& append(const G2String& other) { text_ += other.text_; return *this; }

    friend G2String operator+(const G2String& a, const G2String& b) { return G2String(a.text_ + b.text_); }
    friend G2String operator+(const G2String& a, const char16_t* b) { return G2String(a.text_ + b); }

    friend bool operator==(const G2String& a, const G2String& b) { return a.text_ == b.text_; }
    friend bool operator==(const G2String& a, const char16_t* b) { return a.text_ == b; }
    friend std::strong_ordering operator<=>(const G2String& a, const G2String& b) {
        return a.text_.compare(b.text_) <=> 0;
    }

    // Narrow conversions through the process-wide conversion locale (under
    // its lock). A conversion error gives the empty text.
    std::string toNarrow() const;
    void assignNarrow(const std::string& narrow);
    void assignNarrow(const char* narrow);
    // Conversions through a given locale, without the lock.
    std::string encode(G2Locale locale) const;
    void decode(std::string_view narrow, G2Locale locale);

    // Searches; results are code-unit indexes, -1 when nothing is found.
    std::int32_t find(const G2String& other, std::uint32_t start = 0) const;
    std::int32_t findFirstOf(const G2String& set, std::uint32_t start = 0) const;
    std::int32_t findLastOf(const G2String& set, std::uint32_t start = kToEnd) const;
    // Case-insensitive search (each code unit upper-cased); an empty other gives -1.
    std::int32_t findIgnoreCase(const G2String& other) const;

    // count kToEnd: to the end. Raises G2RangeException "G2String::substring()"
    // when start is not below the length or start + count exceeds it.
    G2String substring(std::uint32_t start, std::uint32_t count = kToEnd) const;

    // Whole text: optional sign and decimal digits, in range; otherwise
    // G2BadCastException "G2String::toInt16()" / "G2String::toInt32()".
    std::int16_t toInt16() const;
    std::int32_t toInt32() const;

    // Replaces the text with the formatted text (see _g2_wstring_vformat).
    template <class... Args>
    G2String& format(const char16_t* fmt, const Args&... args) {
        const G2FormatArg list[sizeof...(Args) + 1] = {g2FormatArg(args)..., G2FormatArg{}};
        _g2_wstring_vformat(*this, fmt, list, sizeof...(Args));
        return *this;
    }
    // Appends the formatted text.
    template <class... Args>
    G2String& appendFormat(const char16_t* fmt, const Args&... args) {
        const G2FormatArg list[sizeof...(Args) + 1] = {g2FormatArg(args)..., G2FormatArg{}};
        appendFormatted(fmt, list, sizeof...(Args));
        return *this;
    }
    // A new text made by format.
    template <class... Args>
    static G2String formatted(const char16_t* fmt, const Args&... args) {
        G2String s;
        s.format(fmt, args...);
        return s;
    }

    // The UTF-8 bytes of the serialised forms (see serializeUtf8).
    std::string serializedUtf8() const;

    // G2Object
    std::unique_ptr<G2Object> clone() const override;
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    void writeRaw(G2Stream& stream) const override;
    void readRaw(G2Stream& stream) override;
    std::uint32_t hashCode() const override;
    G2String toString() const override;

private:
    // Texts of at most this many units are serialised through a buffer on
    // the stack.
    static constexpr std::size_t kShortSerializedUnits = 170;

    void appendFormatted(const char16_t* fmt, const G2FormatArg* args, std::size_t count);

    std::u16string text_;
};

// The conversion rules of every narrow and serialised text (G2String and
// G2Secret), into memory the caller provides.
//
// Bytes the narrow form may take: three a unit in UTF-8, one otherwise.
constexpr std::size_t narrowCapacity(std::size_t units, G2Locale locale) {
    return locale == G2Locale::Utf8 ? Unicode::maxUtf8Bytes(units) : units;
}
// The narrow form of text through locale into out (narrowCapacity bytes);
// returns its length: 0 when a unit has no narrow form; it ends before the
// first zero.
std::size_t encodeNarrow(std::u16string_view text, G2Locale locale, char* out);
// The text of narrow bytes through locale into out (narrow.size() units);
// returns its length: 0 on an invalid sequence; it ends before the first zero.
std::size_t decodeNarrow(std::string_view narrow, G2Locale locale, char16_t* out);
// The serialised UTF-8 form (the archive and raw forms) into out
// (Unicode::maxUtf8Bytes(text.size()) bytes): the narrow UTF-8 form, cut to at
// most 65,535 bytes on a code-point boundary; returns its length.
std::size_t serializeUtf8(std::u16string_view text, char* out);

}  // namespace Ovix

template <>
struct std::hash<Ovix::G2String> {
    std::size_t operator()(const Ovix::G2String& s) const noexcept { return s.hashCode(); }
};
