// The notation's compound conditions (and, !=, unless) and blocks derived
// from other blocks, on a family of this test; the parser's errors for them.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "support/ModelBuild.h"
#include "support/SeriesTesting.h"

namespace Ovix {
namespace {

using namespace OvixTest;
namespace Text = G2ModelText;
using N = std::vector<std::int64_t>;

// T_S1 declares the audio argument with takes audio, which the 61.5 conditions need. Where several
// rows set one field, the 61.6 check expects the last row that applies to win. OEM 7 matches the
// first and third rows and ends at 3. Any other OEM matches only the second and ends at 2. The
// block replaced derives from base with except, appended derives from it with then and a parameter
// P, and each model picks one of them with use.
constexpr std::string_view kRows = R"(
series T_S1 code 1100 kind IpCamera takes audio
  61.2 = 1                      if desc 1 == 1 and oem in {200, 520}
  61.2 = 2                      unless desc 1 == 1 and oem in {200, 520}
  61.3 = 1                      if desc 2 != 0
  61.4 = 1                      if variant != 3
  61.5 = 1                      if oem not in {7} and audio set
  61.5 = 2                      unless oem not in {7} and audio set
  61.6 = 1                      if oem in {7}
  61.6 = 2                      if oem not in {7}
  61.6 = 3                      if oem in {7}
block base
  70.1 = {1, 2}
  67.6 = 1
  67.7 += {5}
  75.1 = 3
block replaced as base except
  67.6 = 0
  67.7 += {6}
  75.1 unset
block appended(P) as base then
  70.1 += {P}
model T_M1 code 1101 of T_S1
  use replaced
model T_M2 code 1102 of T_S1
  use appended(9)
)";
// parse takes the counts as a template argument, so they must be a constant computed before it.
constexpr Text::Counts kCounts = Text::count(kRows);
constexpr auto kParsed = Text::parse<kCounts>(kRows);
// A parse error stops compilation here. The error's line and kind are template arguments, so they
// appear in the compiler's message.
static_assert(Text::G2ModelTextErrorAt<kParsed.line, kParsed.error>::ok);
// The spans cover only the filled entries of the parsed arrays, by the counts that parse reports.
const G2ModelFamily kFamily{"conditions",
                            kRows,
                            {kParsed.rows.data(), kParsed.rowCount},
                            {kParsed.settings.data(), kParsed.settingCount},
                            {kParsed.values.data(), kParsed.valueCount}};

std::unique_ptr<G2ProductInfo> build(std::string_view designation, const G2ModelArgs& args) {
    return OvixTest::buildChecked(kFamily, designation, args);
}

// Trace of the second case: desc 1 is 1 and OEM 520 is in the set, so 61.2 is 1. desc 2 is 4, so
// 61.3 is 1. Variant 3 fails variant != 3, leaving 61.4 at 0. Audio 0 fails audio set, so the
// unless row makes 61.5 equal 2.
TEST(ProductModelConditions, CompoundAndNegatedConditions) {
    struct Case {
        std::uint32_t oem;
        std::uint16_t variant;
        // desc n reads the descriptor's byte at index n, so {0, 1, 4, 0} gives desc 1 = 1 and desc
        // 2 = 4.
        G2ModelDescriptor descriptor;
        std::uint8_t audio;
        std::int64_t v2, v3, v4, v5;
    };
    const Case cases[] = {
        {200, 0, {0, 1, 0, 0}, 1, 1, 0, 1, 1}, {520, 3, {0, 1, 4, 0}, 0, 1, 1, 0, 2},
        {200, 0, {0, 2, 0, 0}, 1, 2, 0, 1, 1}, {410, 1, {0, 1, 0, 0}, 1, 2, 0, 1, 1},
        {7, 0, {0, 0, 1, 0}, 1, 2, 1, 1, 2},
    };
    for (const Case& c : cases) {
        G2ModelArgs args = cameraArgs(c.oem, c.descriptor);
        args.oemVariant = c.variant;
        args.bytes[static_cast<int>(Text::Arg::kAudio)] = c.audio;
        auto p = build("T_S1", args);
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(c.oem);
        EXPECT_EQ(at(*p, "61.2"), c.v2);
        EXPECT_EQ(at(*p, "61.3"), c.v3);
        EXPECT_EQ(at(*p, "61.4"), c.v4);
        EXPECT_EQ(at(*p, "61.5"), c.v5);
        // The negation of a negation holds where the first condition does.
        EXPECT_EQ(at(*p, "61.6"), c.oem == 7 ? 3 : 2);
    }
}

TEST(ProductModelConditions, BlocksDerivedFromBlocks) {
    // "as X except": the named fields take the block's rows in place of X's;
    // unset drops X's; the rest is X's.
    auto m1 = build("T_M1", cameraArgs());
    ASSERT_NE(m1, nullptr);
    EXPECT_EQ(numbers(*m1, "70.1"), (N{1, 2}));
    EXPECT_EQ(at(*m1, "67.6"), 0);
    EXPECT_EQ(numbers(*m1, "67.7"), (N{6}));
    EXPECT_EQ(at(*m1, "75.1"), 2);  // the kind's
    // "as X then", with the block's parameter.
    auto m2 = build("T_M2", cameraArgs());
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(numbers(*m2, "70.1"), (N{1, 2, 9}));
    EXPECT_EQ(at(*m2, "67.6"), 1);
    EXPECT_EQ(numbers(*m2, "67.7"), (N{5}));
    EXPECT_EQ(at(*m2, "75.1"), 3);
}

TEST(ProductModelConditions, ParserErrorsOfTheNewForms) {
    const OvixTest::ParseCase cases[] = {
        {"series A code 1 kind IpCamera\n  40.1 = 1 if desc 1 != 1 and oem in {2}\n", Text::Error::kNone, 0},
        {"series A code 1 kind IpCamera\n  40.1 = 1 unless\n", Text::Error::kSyntax, 2},
        {"series A code 1 kind IpCamera\n  40.1 = 1\n  40.1 = 0 unless oem\n", Text::Error::kSyntax, 3},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if oem in {2}\nseries B code 2 kind IpCamera\n"
         "  40.1 = 0 unless audio set\n",
         Text::Error::kUnknownArgument, 4},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if oem in {2} and\n", Text::Error::kSyntax, 2},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if desc 1 <> 1\n", Text::Error::kSyntax, 2},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if audio set\n", Text::Error::kUnknownArgument, 2},
        {"block a\n  40.1 = 1\nblock b as c except\n", Text::Error::kUnknownRow, 3},
        {"series A code 1 kind IpCamera\nblock b as A except\n", Text::Error::kUnknownRow, 2},
        {"block a\n  40.1 = 1\nblock b as a\n", Text::Error::kSyntax, 3},
        {"block a\n  40.1 unset\n", Text::Error::kUnsetOutsideDerived, 2},
        {"block a\nblock a\n", Text::Error::kDuplicateName, 2},
    };
    OvixTest::expectParseErrors(cases);
}

}  // namespace
}  // namespace Ovix
