// The OEM compatibility rule.

#include "product/G2OemCompatibility.h"

#include <algorithm>
#include <array>

namespace Ovix {

namespace {

constexpr std::array<std::uint32_t, 13> kRestricted = {140, 141, 150, 170, 171, 240, 270, 280, 480, 510, 511, 520, 550};

bool isPair(std::uint32_t a, std::uint32_t b, std::uint32_t x, std::uint32_t y) {
    return (a == x && b == y) || (a == y && b == x);
}

// The partners of code 171, none of them restricted.
bool isPartnerOf171(std::uint32_t code) {
    return (code >= 1 && code <= 7) || (code >= 20 && code <= 26) || code == 410 || code == 411;
}

}  // namespace

bool isRestrictedOem(std::uint32_t code) {
    return std::find(kRestricted.begin(), kRestricted.end(), code) != kRestricted.end();
}

bool isOemCompatible(std::uint32_t a, std::uint32_t b) {
    const bool ra = isRestrictedOem(a);
    const bool rb = isRestrictedOem(b);
    if (!ra && !rb) return true;
    if (ra && rb) return a == b || isPair(a, b, 510, 550) || isPair(a, b, 140, 141) || isPair(a, b, 510, 511);
    if (isPair(a, b, 170, 490) || isPair(a, b, 240, 241) || isPair(a, b, 240, 242)) return true;
    if (a == 171) return isPartnerOf171(b);
    if (b == 171) return isPartnerOf171(a);
    return false;
}

}  // namespace Ovix
