// The OEM compatibility rule: the restricted codes, the accepted pairs and the
// examples of the rule.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "product/G2OemCompatibility.h"

namespace Ovix {
namespace {

// Scans every code below 2000, plus the largest 32-bit value, against this fixed set of thirteen
// codes, so adding or dropping a restricted code anywhere in that range fails here.
TEST(Oem, RestrictedCodes) {
    const std::set<std::uint32_t> restricted = {140, 141, 150, 170, 171, 240, 270, 280, 480, 510, 511, 520, 550};
    for (std::uint32_t code = 0; code < 2000; ++code) {
        EXPECT_EQ(isRestrictedOem(code), restricted.count(code) == 1) << code;
    }
    EXPECT_FALSE(isRestrictedOem(0xFFFFFFFFu));
}

TEST(Oem, Compatibility) {
    struct Case {
        std::uint32_t a;
        std::uint32_t b;
        bool compatible;
    };
    // The cases pin down the rule: restricted codes accept themselves and some chosen partners
    // (510 with 511 and 550, 140 with 141, 170 with 490, 171 with 1, 5, 7, 20, 26, 410, 411). They
    // reject others: 171 with 0, 8, 19, 27, 200 or 490.
    const Case cases[] = {
        {0, 0, true},     {0, 999, true},   {1, 20, true},    {510, 511, true}, {511, 510, true},
        {511, 550, false}, {550, 550, true}, {140, 150, false}, {510, 550, true}, {140, 141, true},
        {171, 5, true},   {26, 171, true},  {171, 411, true}, {171, 410, true}, {171, 1, true},
        {171, 7, true},   {171, 20, true},  {171, 0, false},  {171, 8, false},  {171, 200, false},
        {171, 27, false}, {171, 19, false}, {170, 490, true}, {490, 170, true}, {171, 490, false},
        {240, 241, true}, {242, 240, true}, {241, 242, true}, {270, 241, false}, {150, 0, false},
        {171, 171, true}, {170, 171, false}, {240, 490, false}, {280, 280, true},
    };
    // Each pair is checked in both orders, so a rule that answers differently for (a, b) and (b,
    // a) fails here.
    for (const Case& c : cases) {
        EXPECT_EQ(isOemCompatible(c.a, c.b), c.compatible) << c.a << " " << c.b;
        EXPECT_EQ(isOemCompatible(c.b, c.a), c.compatible) << c.b << " " << c.a;
    }
}

}  // namespace
}  // namespace Ovix
