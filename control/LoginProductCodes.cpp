#include "control/LoginProductCodes.h"

namespace Ovix {

namespace {

struct CodeEntry {
    std::int32_t oem;
    std::int32_t productCode;
};

constexpr CodeEntry kShortTable[] = {
    {11, 15000}, {13, 18000}, {22, 19000}, {25, 20000}, {1007, 24000},
};

constexpr CodeEntry kLongTable[] = {
    {0, 10000},  {2, 22000},  {11, 15000}, {13, 18000}, {22, 19000},   {25, 20000},
    {28, 21000}, {34, 27000}, {36, 23000}, {37, 1},     {41, 11000},   {42, 11000},
    {43, 25000}, {1007, 24000}, {1010, 26000},
};

template <std::size_t N>
std::int32_t lookUp(const CodeEntry (&table)[N], std::int32_t oem) {
    for (const CodeEntry& entry : table) {
        if (entry.oem == oem) return entry.productCode;
    }
    return 1;
}

}  // namespace

std::int32_t shortTableProductCode(std::int32_t oem) { return lookUp(kShortTable, oem); }

std::int32_t longTableProductCode(std::int32_t oem) { return lookUp(kLongTable, oem); }

}  // namespace Ovix
