// The camera counts of legacy product types.

#include "product/G2LegacyCameraCount.h"

#include <limits>

namespace Ovix {

namespace {

struct Row {
    std::int32_t type;
    std::int32_t firstCode;  // codes firstCode..lastCode
    std::int32_t lastCode;
    std::int32_t cameras;
};

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// One row per code range; the first row that matches counts, so a type's
// "every other code" row comes after its specific rows.
constexpr Row kRows[] = {
    {1, 1, 1, 16}, {1, 3, 4, 32},
    {4, kMin, kMax, 4}, {8, kMin, kMax, 4}, {9, kMin, kMax, 4}, {14, kMin, kMax, 4},
    {7, 1, 1, 16}, {7, 7, 8, 16}, {7, 14, 17, 16}, {7, 3, 4, 4}, {7, 10, 11, 4}, {7, 5, 6, 9}, {7, 12, 13, 9},
    {10, 2, 2, 9}, {10, 6, 6, 9}, {10, 4, 4, 16}, {10, 8, 8, 16},
    {12, kMin, kMax, 16},
    {13, 1, 2, 16}, {13, 7, 8, 16}, {13, 3, 3, 8}, {13, 9, 9, 8}, {13, 4, 5, 20}, {13, 6, 6, 12},
    {15, 1, 1, 16}, {15, 3, 3, 16}, {15, 2, 2, 8},
    {16, 1, 1, 8}, {16, 2, 2, 4},
    {17, 1, 1, 1}, {17, 5, 5, 1}, {17, 2, 2, 4}, {17, 3, 4, 0},
    {18, 3, 3, 16}, {18, 5, 5, 16}, {18, 7, 7, 16}, {18, 16, 16, 16},
    {18, 4, 4, 8}, {18, 6, 6, 8}, {18, 8, 8, 8}, {18, 15, 15, 8},
    {18, 1, 2, 4}, {18, 9, 14, 4}, {18, 17, 18, 4},
    {19, kMin, kMax, 1}, {22, kMin, kMax, 1}, {30, kMin, kMax, 1}, {35, kMin, kMax, 1}, {39, kMin, kMax, 1},
    {40, kMin, kMax, 1},
    {20, kMin, kMax, 0}, {21, kMin, kMax, 0},
    {24, 1, 1, 1}, {24, 2, 2, 4},
    {26, 1, 1, 4}, {26, 4, 4, 4}, {26, 7, 7, 4}, {26, 10, 10, 4}, {26, 2, 2, 8}, {26, 5, 5, 8}, {26, 3, 3, 16},
    {26, 6, 6, 16},
    {27, 1, 1, 4}, {27, 4, 4, 4}, {27, 7, 8, 4}, {27, 2, 2, 8}, {27, 5, 5, 8}, {27, 3, 3, 16}, {27, 6, 6, 16},
    {28, 1, 4, 8}, {28, 9, 12, 8}, {28, 17, 18, 8}, {28, 5, 8, 16}, {28, 13, 16, 16},
    {29, 1, 1, 8}, {29, 3, 3, 8}, {29, 7, 7, 8}, {29, 2, 2, 16}, {29, 4, 4, 16}, {29, 5, 6, 4},
    {31, 1, 1, 4}, {31, 4, 4, 4}, {31, 2, 2, 8}, {31, 5, 5, 8}, {31, 3, 3, 16}, {31, 6, 6, 16},
    {32, 1, 1, 8}, {32, 2, 2, 16}, {32, 7, 7, 4},
    {33, 1, 1, 4}, {33, 10, 10, 4}, {33, 2, 2, 8}, {33, 3, 3, 16},
    {34, 1, 1, 4}, {34, 2, 2, 8}, {34, 3, 3, 16},
    {36, 1, 1, 4}, {36, 3, 4, 4}, {36, 6, 6, 4}, {36, 2, 2, 8}, {36, 5, 5, 8},
    {37, 1, 1, 16},
    {38, 1, 1, 8}, {38, 2, 2, 16},
    {100, 3, 3, 9}, {100, 5, 5, 8}, {100, 8, 9, 8}, {100, 13, 13, 8}, {100, 10, 11, 4}, {100, 15, 15, 4},
    {100, 14, 14, 1}, {100, 16, 16, 1}, {100, 24, 25, 1}, {100, kMin, kMax, 16},
    {200, 1, 1, 0},
    {300, 1, 1, 1}, {300, 3, 4, 1}, {300, 6, 9, 1}, {300, 2, 2, 4}, {300, 5, 5, 4},
    {301, 1, 6, 1},
    {302, 1, 1, 1},
};

}  // namespace

std::int32_t legacyCameraCount(std::int32_t productType, std::int32_t productCode) {
    for (const Row& row : kRows) {
        if (row.type == productType && productCode >= row.firstCode && productCode <= row.lastCode) return row.cameras;
    }
    return -1;
}

}  // namespace Ovix
