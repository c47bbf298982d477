#pragma once
// Four bytes kept in the order given.

#include <array>
#include <cstdint>

namespace Ovix {

struct FourByteValue {
    FourByteValue(std::uint8_t b0 = 0, std::uint8_t b1 = 0, std::uint8_t b2 = 0, std::uint8_t b3 = 0)
        : bytes{b0, b1, b2, b3} {}

    friend bool operator==(const FourByteValue&, const FourByteValue&) = default;

    std::array<std::uint8_t, 4> bytes;
};

}  // namespace Ovix
