// The legacy camera-count table, row by row.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "product/G2LegacyCameraCount.h"

namespace Ovix {
namespace {

TEST(LegacyCameraCount, Examples) {
    EXPECT_EQ(legacyCameraCount(12, 0), 16);
    EXPECT_EQ(legacyCameraCount(100, 1), 16);
    EXPECT_EQ(legacyCameraCount(100, 3), 9);
    EXPECT_EQ(legacyCameraCount(2, 1), -1);
    EXPECT_EQ(legacyCameraCount(17, 3), 0);
    EXPECT_EQ(legacyCameraCount(26, 11), -1);
}

// The table as listed: type -> (code -> cameras); every code of 0..40 not
// listed gives -1, except the types that count for any code.
TEST(LegacyCameraCount, WholeTable) {
    const std::map<std::int32_t, std::map<std::int32_t, std::int32_t>> listed = {
        {1, {{1, 16}, {3, 32}, {4, 32}}},
        {7, {{1, 16}, {7, 16}, {8, 16}, {14, 16}, {15, 16}, {16, 16}, {17, 16}, {3, 4}, {4, 4}, {10, 4}, {11, 4},
             {5, 9}, {6, 9}, {12, 9}, {13, 9}}},
        {10, {{2, 9}, {6, 9}, {4, 16}, {8, 16}}},
        {13, {{1, 16}, {2, 16}, {7, 16}, {8, 16}, {3, 8}, {9, 8}, {4, 20}, {5, 20}, {6, 12}}},
        {15, {{1, 16}, {3, 16}, {2, 8}}},
        {16, {{1, 8}, {2, 4}}},
        {17, {{1, 1}, {5, 1}, {2, 4}, {3, 0}, {4, 0}}},
        {18, {{3, 16}, {5, 16}, {7, 16}, {16, 16}, {4, 8}, {6, 8}, {8, 8}, {15, 8}, {1, 4}, {2, 4}, {9, 4}, {10, 4},
              {11, 4}, {12, 4}, {13, 4}, {14, 4}, {17, 4}, {18, 4}}},
        {24, {{1, 1}, {2, 4}}},
        {26, {{1, 4}, {4, 4}, {7, 4}, {10, 4}, {2, 8}, {5, 8}, {3, 16}, {6, 16}}},
        {27, {{1, 4}, {4, 4}, {7, 4}, {8, 4}, {2, 8}, {5, 8}, {3, 16}, {6, 16}}},
        {28, {{1, 8}, {2, 8}, {3, 8}, {4, 8}, {9, 8}, {10, 8}, {11, 8}, {12, 8}, {17, 8}, {18, 8}, {5, 16}, {6, 16},
              {7, 16}, {8, 16}, {13, 16}, {14, 16}, {15, 16}, {16, 16}}},
        {29, {{1, 8}, {3, 8}, {7, 8}, {2, 16}, {4, 16}, {5, 4}, {6, 4}}},
        {31, {{1, 4}, {4, 4}, {2, 8}, {5, 8}, {3, 16}, {6, 16}}},
        {32, {{1, 8}, {2, 16}, {7, 4}}},
        {33, {{1, 4}, {10, 4}, {2, 8}, {3, 16}}},
        {34, {{1, 4}, {2, 8}, {3, 16}}},
        {36, {{1, 4}, {3, 4}, {4, 4}, {6, 4}, {2, 8}, {5, 8}}},
        {37, {{1, 16}}},
        {38, {{1, 8}, {2, 16}}},
        {200, {{1, 0}}},
        {300, {{1, 1}, {3, 1}, {4, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {2, 4}, {5, 4}}},
        {301, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}},
        {302, {{1, 1}}},
    };
    const std::map<std::int32_t, std::int32_t> anyCode = {
        {4, 4}, {8, 4}, {9, 4}, {14, 4}, {12, 16}, {19, 1}, {22, 1}, {30, 1}, {35, 1}, {39, 1}, {40, 1}, {20, 0}, {21, 0},
    };
    const std::map<std::int32_t, std::int32_t> type100 = {{3, 9},  {5, 8},  {8, 8},  {9, 8},  {13, 8},
                                                          {10, 4}, {11, 4}, {15, 4}, {14, 1}, {16, 1},
                                                          {24, 1}, {25, 1}};
    for (std::int32_t type = -1; type <= 310; ++type) {
        for (std::int32_t code = -1; code <= 40; ++code) {
            std::int32_t expected = -1;
            if (auto t = listed.find(type); t != listed.end()) {
                if (auto c = t->second.find(code); c != t->second.end()) expected = c->second;
            } else if (auto a = anyCode.find(type); a != anyCode.end()) {
                expected = a->second;
            } else if (type == 100) {
                auto c = type100.find(code);
                expected = c != type100.end() ? c->second : 16;
            }
            EXPECT_EQ(legacyCameraCount(type, code), expected) << type << " " << code;
        }
    }
    EXPECT_EQ(legacyCameraCount(100, 0x7FFFFFFF), 16);
    EXPECT_EQ(legacyCameraCount(12, -5), 16);
}

}  // namespace
}  // namespace Ovix
