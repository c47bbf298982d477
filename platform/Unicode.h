#pragma once
// The one UTF-8 / UTF-16 converter of the system. Every text conversion
// (G2String, the XML archive, COM-lite) goes through these functions, so that
// one rule decides what a valid sequence is.
//
// The rules: a UTF-8 sequence is valid when its lead byte is C2..F4, it has
// exactly the continuation bytes its lead asks for, and its value is neither
// overlong, nor above U+10FFFF, nor a surrogate. A UTF-16 text is valid when
// every surrogate is a high one followed by a low one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Ovix {

namespace Unicode {

enum class Status : std::uint8_t {
    kOk,
    kInvalid,    // not a valid sequence (see the rules above)
    kTruncated,  // the text ends inside an otherwise valid sequence
};

// One character read from a text.
struct Decoded {
    char32_t c = 0;            // the code point (kOk only)
    std::uint32_t length = 0;  // the units it took (kOk only)
    Status status = Status::kOk;
};

// The validator: the character at text[at] (at < text.size()).
Decoded decodeUtf8(std::string_view text, std::size_t at);
// The character at text[at]; an unpaired surrogate is kInvalid.
Decoded decodeUtf16(std::u16string_view text, std::size_t at);

// The code point c (at most U+10FFFF; a surrogate value is written as it is)
// at out; returns the units written (1 to 4 bytes, 1 or 2 units).
std::size_t encodeUtf8(char32_t c, char* out);
std::size_t encodeUtf16(char32_t c, char16_t* out);

// What a whole-text conversion does with an invalid sequence.
enum class OnInvalid : std::uint8_t {
    kFail,     // the conversion fails; a text that ends inside a sequence
               // stops there with what came before it (still a success)
    kReplace,  // U+FFFD for each unpaired surrogate, for each byte that starts
               // no valid sequence, and for each byte of a cut-off one
};

// Units a conversion may need at most: three bytes a UTF-16 unit, one unit a
// UTF-8 byte.
constexpr std::size_t maxUtf8Bytes(std::size_t units) { return units * 3; }
constexpr std::size_t maxUtf16Units(std::size_t bytes) { return bytes; }

inline constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

// Copies the leading ASCII units of text (up to the first unit that is not
// ASCII or is zero) to out, one byte each; returns their count. out holds
// text.size() bytes. The fast path of the conversions below.
std::size_t copyAscii(std::u16string_view text, char* out);

// Whole-text conversions into memory the caller provides (of the sizes
// above), so that a caller holding a secret controls every copy. Return the
// units written, or kFailed.
std::size_t utf16ToUtf8(std::u16string_view text, char* out, OnInvalid onInvalid);
std::size_t utf8ToUtf16(std::string_view text, char16_t* out, OnInvalid onInvalid);

}  // namespace Unicode

// Exact conversions into new strings. ok is false on an invalid sequence (the
// result is then empty); an incomplete sequence at the very end stops the
// conversion with what came before it.
std::string utf16ToUtf8(std::u16string_view text, bool* ok = nullptr);
std::u16string utf8ToUtf16(std::string_view text, bool* ok = nullptr);

// Lossy conversions: invalid sequences become U+FFFD.
std::string utf16ToUtf8Lossy(std::u16string_view text);
std::u16string utf8ToUtf16Lossy(std::string_view text);

}  // namespace Ovix
