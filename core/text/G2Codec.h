#pragma once
// Byte <-> text codecs: percent-decoding, base64, hexadecimal, and the file
// name part of a path. Every result is an owned buffer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/G2String.h"

namespace Ovix {

class G2Secret;
template <class Unit>
class G2WipedBuffer;
using G2SecretBytes = G2WipedBuffer<char>;

// Percent-decoding of URL-style text: "%hh" (two hexadecimal digits) gives
// that byte, "+" a blank unless raw is set, a "%" not followed by two more
// characters is dropped; a "%" followed by two characters that are not both
// hexadecimal digits is kept as it is. Decoding ends at a zero byte.
std::string urlDecode(std::string_view input, bool raw);
// Encodes input through locale, percent-decodes it and reads the bytes with
// the process-wide narrow conversion.
G2String urlDecode(const G2String& input, bool raw, G2Locale locale);

// Standard base64 (RFC 4648 alphabet, with padding, no line breaks).
std::string base64Encode(const void* data, std::size_t count);
// Decodes base64 text into output; returns the number of bytes produced, or
// -1 for a character outside the alphabet or an empty text (output is then
// cleared). A leading "+ " is skipped; a text that begins with a carriage
// return gives 0; decoding stops at a zero byte, a carriage return or after a
// group that ends with "=".
std::int32_t base64Decode(std::vector<std::uint8_t>& output, std::string_view text);

// Pairs of hexadecimal digits to bytes (a non-digit counts as 0). A text of
// odd length raises G2RangeException "G2String::substring()"; output then
// holds the bytes of the complete pairs.
void hexToBytes(std::vector<std::uint8_t>& output, const G2String& hex);
std::vector<std::uint8_t> hexToBytes(const G2String& hex);
// Two upper-case hexadecimal digits per byte; replaces target's text.
void bytesToHex(G2String& target, const void* data, std::size_t count);
// The same two rules for secrets (a private key's hex form and its bytes):
// nothing passes through storage that is not wiped. An odd length raises the
// same exception before anything is written.
void hexToBytes(G2SecretBytes& output, std::u16string_view hex);
void bytesToHex(G2Secret& target, const void* data, std::size_t count);

// The file-name part of a path ("/" and "\" both separate); for a path that
// ends with a separator, the last directory name.
G2String fileNameOf(const G2String& path);

}  // namespace Ovix
