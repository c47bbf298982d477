// The notation's joined conditions (OEM code and variant list, flag and OEM
// code, a byte argument's value, a field's current value), a block
// parameter's arithmetic, and series built on a series of another family
// file.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/text/G2String.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/models/G2ModelKit.h"
#include "support/ModelBuild.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

namespace Text = G2ModelText;
using Codes = std::vector<std::uint32_t>;
using OvixTest::archiveOf;
using OvixTest::readArchive;

// T_A exercises the joined conditions. Blocks b and c take parameters, T_B uses b(5), and T_C and
// the model T_M sit on a series of another family file. T_D and T_E name bases that cannot be
// used.
constexpr std::string_view kRows = R"(
series T_A code 2100 kind NVR takes info option
  61.1 = 1                      if oem in {410} and variant in {1, 5}
  61.2 = 1                      if oem in {410} and variant not in {1, 5}
  61.3 = 1                      if info == 1
  61.4 = 1                      if info != 1
  61.5 = 1                      if option set and oem in {200}
  67.16 = 0                     if oem in {7}
  61.6 = 9                      if 67.16 == 0
  61.8 = 3                      if 61.7.1 == 0 and variant == 2
block b(N)
  61.9 = N + 1
  61.10 = 2N
  61.11 = 3N - 1
  70.1 += {N, N + 1, 2N}
block c(N)
  use b(N + 1)
series T_B code 2200 on T_A
  use b(5)
series T_C code 2300 on G2ProductInfo_S240000 kind NVR variant 0 takes option
  61.10 = 4
model T_M code 2301 of T_C
  use c(1)
series T_D code 2400 on T_Missing kind NVR
series T_E code 2500 on G2ProductInfo_S240000 kind IpCamera
)";
// Parsed at compile time, so a bad condition line fails the build, not the test.
constexpr Text::Counts kCounts = Text::count(kRows);
constexpr auto kParsed = Text::parse<kCounts>(kRows);
static_assert(Text::G2ModelTextErrorAt<kParsed.line, kParsed.error>::ok);
const G2ModelFamily kFamily{"conditions", kRows, {kParsed.rows.data(), kParsed.rowCount},
                            {kParsed.settings.data(), kParsed.settingCount},
                            {kParsed.values.data(), kParsed.valueCount}};

// Every field defaults to 0, so {} builds with OEM code 0, variant 0 and both byte arguments
// clear.
struct Args {
    std::uint32_t oem = 0;
    std::uint16_t variant = 0;
    std::uint8_t info = 0;
    std::uint8_t option = 0;
};

std::unique_ptr<G2ProductInfo> build(std::string_view designation, const Args& a,
                                     std::vector<G2ModelRefusal>* refused = nullptr) {
    G2ModelArgs args;
    args.oem = a.oem;
    args.oemVariant = a.variant;
    args.name = u"t";
    // The byte arguments are indexed by their Arg enumerator, which puts info and option in the
    // slots that the rows' "takes" clause names.
    args.bytes[static_cast<int>(Text::Arg::kInfo)] = a.info;
    args.bytes[static_cast<int>(Text::Arg::kOption)] = a.option;
    return buildModel(kFamily, designation, args, refused);
}

// Expects no refused setting and an NVR. When the cast fails it returns default caps, so the
// caller's comparisons fail instead of dereferencing null.
G2ProductInfo_VideoServer::DeviceCaps counts(std::string_view designation, const Args& a) {
    std::vector<G2ModelRefusal> refused;
    auto p = build(designation, a, &refused);
    EXPECT_TRUE(refused.empty());
    auto* n = dynamic_cast<G2ProductInfo_NVR*>(p.get());
    EXPECT_NE(n, nullptr);
    return n != nullptr ? n->deviceCaps : G2ProductInfo_VideoServer::DeviceCaps{};
}

TEST(ProductModelConditions, BothJoinedConditionsMustHold) {
    struct Case {
        Args args;
        int v1, v2, v3, v4, v5, v6, v8;
    };
    // Example: OEM code 410 with variant 2 fails "variant in {1, 5}" and passes "not in", so 61.1
    // is 0 and 61.2 is 1. 61.7.1 is 0 and the variant is 2, so 61.8 is 3.
    const Case cases[] = {
        {{410, 1, 0, 0}, 1, 0, 0, 1, 0, 0, 0},
        {{410, 5, 1, 0}, 1, 0, 1, 0, 0, 0, 0},
        {{410, 2, 0, 0}, 0, 1, 0, 1, 0, 0, 3},
        {{411, 1, 0, 0}, 0, 0, 0, 1, 0, 0, 0},
        {{200, 0, 2, 1}, 0, 0, 0, 1, 1, 0, 0},
        {{7, 2, 0, 0}, 0, 0, 0, 1, 0, 9, 3},        // 67.16 was just set to 0
    };
    for (const Case& c : cases) {
        // The trace joins OEM code and variant. For instance, 410 and 5 show as 41005.
        SCOPED_TRACE(c.args.oem * 100 + c.args.variant);
        const auto d = counts("T_A", c.args);
        // cameraCount is the field behind 61.1.
        EXPECT_EQ(d.cameraCount, c.v1);
        EXPECT_EQ(d.value2, c.v2);
        EXPECT_EQ(d.value3, c.v3);
        EXPECT_EQ(d.value4, c.v4);
        EXPECT_EQ(d.value5, c.v5);
        EXPECT_EQ(d.value6, c.v6);
        EXPECT_EQ(d.value8, c.v8);
    }
}

TEST(ProductModelConditions, BlockParameterArithmetic) {
    // b(5) gives N + 1 = 6, 2N = 10 and 3N - 1 = 14.
    const auto b = counts("T_B", {});
    EXPECT_EQ(b.value9, 6);
    EXPECT_EQ(b.value10, 10);
    EXPECT_EQ(b.value11, 14);
    // A block passes its own parameter on: c(1) uses b(2).
    auto m = build("T_M", {});
    ASSERT_NE(m, nullptr);
    auto& n = dynamic_cast<G2ProductInfo_NVR&>(*m);
    // c(1) calls b with N + 1 = 2, which gives 3, 4 and 5, and adds N, N + 1 and 2N (2, 3 and 4)
    // to 70.1.
    EXPECT_EQ(n.deviceCaps.value9, 3);
    EXPECT_EQ(n.deviceCaps.value10, 4);
    EXPECT_EQ(n.deviceCaps.value11, 5);
    EXPECT_TRUE(n.eventCaps.list1.contains(2) && n.eventCaps.list1.contains(3) && n.eventCaps.list1.contains(4));
}

TEST(ProductModelConditions, SeriesOnASeriesOfAnotherFamilyFile) {
    // OEM code 7 and variant 3 are passed, yet the stored variant is the base's.
    auto m = build("T_M", {7, 3});
    ASSERT_NE(m, nullptr);
    // The base's codes from the other family come first, then T_C's 2300 and the model's 2301.
    EXPECT_EQ(m->modelCodes, (Codes{1000, 2000, 3000, 240000, 2300, 2301}));
    EXPECT_EQ(m->oemVariant, 0);  // the base's fixed variant
    auto& n = dynamic_cast<G2ProductInfo_NVR&>(*m);
    EXPECT_TRUE(n.eventCaps.list1.contains(600));  // the base's settings ran first
    EXPECT_EQ(n.deviceCaps.value10, 4);            // then the row's own, then the model's
    // The base's read fix-up runs too.
    n.cloudSupportCaps.list1 = {0, 2};
    n.oem = 520;
    auto read = build("T_M", {});
    ASSERT_NE(read, nullptr);
    readArchive(archiveOf(*m), *read);
    EXPECT_EQ(dynamic_cast<G2ProductInfo_NVR&>(*read).cloudSupportCaps.list1, (std::vector<std::uint8_t>{2}));
    // A base that no family file holds, or one of another kind, builds nothing.
    EXPECT_EQ(build("T_D", {}), nullptr);
    EXPECT_EQ(build("T_E", {}), nullptr);
}

TEST(ProductModelConditions, ParserNamesTheLineOfABadCondition) {
    // Each case is its text, the expected error and its 1-based line. "2M" names M where the
    // block's parameter is N, so it is a bad value on the block's setting line, 3.
    const OvixTest::ParseCase cases[] = {
        {"series A code 1 kind NVR\n  61.1 = 1 if oem in {1} and\n", Text::Error::kSyntax, 2},
        {"series A code 1 kind NVR\n  61.1 = 1 if oem in {1} or variant == 1\n", Text::Error::kSyntax, 2},
        {"series A code 1 kind NVR\n  61.1 = 1 if variant in 3\n", Text::Error::kSyntax, 2},
        {"series A code 1 kind NVR takes info\n  61.1 = 1 if info == x\n", Text::Error::kBadNumber, 2},
        {"series A code 1 kind NVR\n  61.1 = 1 if info == 1\n", Text::Error::kUnknownArgument, 2},
        {"series A code 1 kind NVR\n  61.1 = 1 if 82.1 == 0\n", Text::Error::kBadPath, 2},
        {"series A code 1 kind NVR\n  61.1 = 1 if 61.2 = 0\n", Text::Error::kSyntax, 2},
        {"series A code 1 kind NVR\nblock b(N)\n  61.1 = 2M\n", Text::Error::kBadValue, 3},
        {"series A code 1 kind NVR\nblock b(N)\n  61.1 = N +\n", Text::Error::kSyntax, 3},
        {"series A code 1 on Elsewhere\n", Text::Error::kUnknownKind, 1},
        {"series A code 1 kind NVR\nseries B code 2 as Elsewhere then\n", Text::Error::kUnknownRow, 2},
    };
    OvixTest::expectParseErrors(cases);
}

}  // namespace
}  // namespace Ovix
