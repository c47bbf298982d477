#pragma once
// Bytes as text for test messages. Header only: fuzz targets use it as well.

#include <cstddef>
#include <cstdint>
#include <string>

namespace OvixTest {

// Lower-case hexadecimal digits, a space between bytes.
inline std::string hexOf(const std::uint8_t* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

}  // namespace OvixTest
