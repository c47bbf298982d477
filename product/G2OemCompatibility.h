#pragma once
// Which OEM builds may work together.

#include <cstdint>

namespace Ovix {

// True exactly for the thirteen restricted OEM codes, which work only with
// themselves and a few named partners.
bool isRestrictedOem(std::uint32_t code);

// True when products (or a client and a product) of the two OEM codes may work
// together. Symmetric.
bool isOemCompatible(std::uint32_t first, std::uint32_t second);

}  // namespace Ovix
