#pragma once
// Camera counts of older devices that send no product description, by the
// product type and product code of their version record.

#include <cstdint>

namespace Ovix {

// The camera count of a legacy (product type, product code) pair; -1 for a
// pair the table does not know.
std::int32_t legacyCameraCount(std::int32_t productType, std::int32_t productCode);

}  // namespace Ovix
