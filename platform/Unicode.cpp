#include "platform/Unicode.h"

#include <cstring>

namespace Ovix {

namespace Unicode {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// Eight units at a time (one vector: test, then narrow) while all eight
// qualify; the last few units as one more eight that ends at the end,
// overlapping units already written with the same bytes.
std::size_t copyAscii(std::u16string_view text, char* o) {
    const char16_t* in = text.data();
    const std::size_t n = text.size();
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

Decoded decodeUtf8(std::string_view text, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const unsigned char b = p[at];
    if (b < 0x80) return {b, 1, Status::kOk};
    std::uint32_t length;
    char32_t c;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, c = b & 0x07, min = 0x10000;
    } else {
        return {0, 0, Status::kInvalid};
    }
    std::uint32_t k = 1;
    for (; k < length && at + k < n; ++k) {
        const unsigned char t = p[at + k];
        if ((t & 0xC0) != 0x80) return {0, 0, Status::kInvalid};
        c = (c << 6) | (t & 0x3F);
    }
    if (k < length) return {0, 0, Status::kTruncated};
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0, Status::kInvalid};
    return {c, length, Status::kOk};
}

Decoded decodeUtf16(std::u16string_view text, std::size_t at) {
    const char32_t c = text[at];
    if (c < 0xD800 || c > 0xDFFF) return {c, 1, Status::kOk};
    if (isHighSurrogate(c) && at + 1 < text.size() && isLowSurrogate(text[at + 1])) {
        return {0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[at + 1]) - 0xDC00), 2, Status::kOk};
    }
    return {0, 0, Status::kInvalid};
}

std::size_t encodeUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

std::size_t encodeUtf16(char32_t c, char16_t* out) {
    if (c < 0x10000) {
        out[0] = static_cast<char16_t>(c);
        return 1;
    }
    c -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    return 2;
}

std::size_t utf16ToUtf8(std::u16string_view text, char* out, OnInvalid onInvalid) {
    // Most text is ASCII: one byte per unit.
    std::size_t i = copyAscii(text, out);
    char* o = out + i;
    while (i < text.size()) {
        const Decoded d = decodeUtf16(text, i);
        if (d.status != Status::kOk) {
            if (onInvalid == OnInvalid::kFail) return kFailed;
            o += encodeUtf8(kReplacement, o);
            ++i;
            continue;
        }
        o += encodeUtf8(d.c, o);
        i += d.length;
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t utf8ToUtf16(std::string_view text, char16_t* out, OnInvalid onInvalid) {
    char16_t* o = out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            *o++ = b;
            ++i;
            continue;
        }
        const Decoded d = decodeUtf8(text, i);
        if (d.status == Status::kOk) {
            o += encodeUtf16(d.c, o);
            i += d.length;
        } else if (onInvalid == OnInvalid::kReplace) {
            *o++ = static_cast<char16_t>(kReplacement);
            ++i;
        } else if (d.status == Status::kTruncated) {
            break;
        } else {
            return kFailed;
        }
    }
    return static_cast<std::size_t>(o - out);
}

}  // namespace Unicode

namespace {

std::string toUtf8(std::u16string_view text, Unicode::OnInvalid onInvalid, bool* ok) {
    if (ok != nullptr) *ok = true;
    // Most text is ASCII: one byte per unit, written straight into the result.
    std::string out(text.size(), '\0');
    const std::size_t ascii = Unicode::copyAscii(text, out.data());
    if (ascii == text.size()) return out;
    // The rest takes at most three bytes per unit.
    out.resize(ascii + Unicode::maxUtf8Bytes(text.size() - ascii));
    const std::size_t n = Unicode::utf16ToUtf8(text.substr(ascii), out.data() + ascii, onInvalid);
    if (n == Unicode::kFailed) {
        if (ok != nullptr) *ok = false;
        return std::string();
    }
    out.resize(ascii + n);
    return out;
}

std::u16string toUtf16(std::string_view text, Unicode::OnInvalid onInvalid, bool* ok) {
    std::u16string out(Unicode::maxUtf16Units(text.size()), u'\0');
    const std::size_t n = Unicode::utf8ToUtf16(text, out.data(), onInvalid);
    if (ok != nullptr) *ok = n != Unicode::kFailed;
    if (n == Unicode::kFailed) return std::u16string();
    out.resize(n);
    return out;
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view text, bool* ok) { return toUtf8(text, Unicode::OnInvalid::kFail, ok); }

std::u16string utf8ToUtf16(std::string_view text, bool* ok) {
    return toUtf16(text, Unicode::OnInvalid::kFail, ok);
}

std::string utf16ToUtf8Lossy(std::u16string_view text) {
    return toUtf8(text, Unicode::OnInvalid::kReplace, nullptr);
}

std::u16string utf8ToUtf16Lossy(std::string_view text) {
    return toUtf16(text, Unicode::OnInvalid::kReplace, nullptr);
}

}  // namespace Ovix
