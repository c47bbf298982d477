#include "core/text/G2Codec.h"

#include <algorithm>

#include "core/object/G2Exception.h"
#include "core/text/G2Secret.h"

namespace Ovix {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string urlDecode(std::string_view input, bool raw) {
    const std::size_t zero = input.find('\0');
    if (zero != std::string_view::npos) input = input.substr(0, zero);
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        if (c == '%') {
            if (i + 2 >= input.size()) continue;  // a lone "%" near the end yields nothing
            const int hi = hexValue(input[i + 1]);
            const int lo = hexValue(input[i + 2]);
            if (hi < 0 || lo < 0) {
                out += c;  // not an escape: kept as it is
                continue;
            }
            out += static_cast<char>((hi << 4) | lo);
            i += 2;
        } else if (c == '+' && !raw) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

G2String urlDecode(const G2String& input, bool raw, G2Locale locale) {
    const std::string decoded = urlDecode(input.encode(locale), raw);
    G2String result;
    result.assignNarrow(decoded);
    return result;
}

std::string base64Encode(const void* data, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::string out;
    out.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (count - i == 1) {
        const std::uint32_t v = p[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (count - i == 2) {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::int32_t base64Decode(std::vector<std::uint8_t>& output, std::string_view text) {
    output.clear();
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    // Characters past the end read as the terminating zero.
    const auto at = [&text](std::size_t i) -> char { return i < text.size() ? text[i] : '\0'; };
    std::size_t i = 0;
    if (at(0) == '+' && at(1) == ' ') i = 2;
    if (at(i) == '\r') return 0;
    if (i >= text.size()) return -1;
    for (;;) {
        const int v1 = base64Value(at(i));
        const int v2 = base64Value(at(i + 1));
        const char c3 = at(i + 2);
        const char c4 = at(i + 3);
        const int v3 = c3 == '=' ? 0 : base64Value(c3);
        const int v4 = c4 == '=' ? 0 : base64Value(c4);
        if (v1 < 0 || v2 < 0 || v3 < 0 || v4 < 0) {
            output.clear();
            return -1;
        }
        output.push_back(static_cast<std::uint8_t>((v1 << 2) | (v2 >> 4)));
        if (c3 != '=') {
            output.push_back(static_cast<std::uint8_t>(((v2 & 0x0F) << 4) | (v3 >> 2)));
            if (c4 != '=') output.push_back(static_cast<std::uint8_t>(((v3 & 0x03) << 6) | v4));
        }
        i += 4;
        if (c4 == '=' || at(i) == '\0' || at(i) == '\r') break;
    }
    return static_cast<std::int32_t>(output.size());
}

namespace {

// A hex digit's value; anything else counts as 0.
int hexDigitOf(char16_t c) { return c < 0x80 ? std::max(hexValue(static_cast<char>(c)), 0) : 0; }

[[noreturn]] void throwOddHexLength(std::size_t size) {
    const auto len = static_cast<std::int32_t>(size);
    throw G2RangeException(u"G2String::substring()", 0, len - 1, len);
}

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

}  // namespace

void hexToBytes(std::vector<std::uint8_t>& output, const G2String& hex) {
    output.clear();
    const std::u16string& text = hex.str();
    output.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        if (i + 1 >= text.size()) throwOddHexLength(text.size());
        output.push_back(static_cast<std::uint8_t>(hexDigitOf(text[i]) * 16 + hexDigitOf(text[i + 1])));
    }
}

void hexToBytes(G2SecretBytes& output, std::u16string_view hex) {
    output.clear();
    if (hex.size() % 2 != 0) throwOddHexLength(hex.size());
    const std::size_t n = hex.size() / 2;
    char* out = output.reserveTail(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<char>(hexDigitOf(hex[2 * i]) * 16 + hexDigitOf(hex[2 * i + 1]));
    }
    output.commit(n);
}

void bytesToHex(G2Secret& target, const void* data, std::size_t count) {
    target.clear();
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t pair[2] = {kHexDigits[p[i] >> 4], kHexDigits[p[i] & 0x0F]};
        target.append(std::u16string_view(pair, 2));
    }
}

std::vector<std::uint8_t> hexToBytes(const G2String& hex) {
    std::vector<std::uint8_t> out;
    hexToBytes(out, hex);
    return out;
}

void bytesToHex(G2String& target, const void* data, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::u16string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += kHexDigits[p[i] >> 4];
        text += kHexDigits[p[i] & 0x0F];
    }
    target = std::move(text);
}

G2String fileNameOf(const G2String& path) {
    const std::u16string& text = path.str();
    const std::size_t last = text.find_last_of(u"/\\");
    if (last == std::u16string::npos || text.size() == 1) return path;
    if (last + 1 < text.size()) return G2String(text.substr(last + 1));
    // Ends with a separator: the name between the separator before it and the last one.
    const std::size_t before = last == 0 ? std::u16string::npos : text.find_last_of(u"/\\", last - 1);
    const std::size_t from = before == std::u16string::npos ? 0 : before + 1;
    return G2String(text.substr(from, last - from));
}

}  // namespace Ovix
