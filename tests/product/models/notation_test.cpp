// The notation's two-part and negated conditions, inequality, series of
// another family file, derived series without byte arguments and the steps
// a derived series replaces or leaves out: their parse errors by line and
// what they build.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/models/G2ModelKit.h"
#include "support/ModelBuild.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

namespace Text = G2ModelText;
using Camera = G2ProductInfo_IpCamera;
using Codes = std::vector<std::uint32_t>;

TEST(ProductModelNotation, ParserNamesTheLineOfABadRow) {
    const OvixTest::ParseCase cases[] = {
        {"series A code 1 kind IpCamera\n  40.1 = 1 unless\n", Text::Error::kSyntax, 2},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if oem in {1} and\n", Text::Error::kSyntax, 2},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if oem in {1} or desc 1 == 1\n", Text::Error::kSyntax, 2},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if desc 1 <> 1\n", Text::Error::kSyntax, 2},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if desc 1 == 1 and sub set\n", Text::Error::kUnknownArgument, 2},
        {"series A code 1 kind IpCamera\n  apply adjustRemoteAdminCapsForOem unset\n", Text::Error::kUnsetOutsideDerived,
         2},
        {"series B code 2 on A\n  40.1 = 1\n", Text::Error::kUnknownKind, 1},
        {"series B code 2 kind IpCamera as A except\n", Text::Error::kUnknownRow, 1},
        {"series B code 2 kind IpCamera on A\n  40.1 = 1 if desc 0 != 3\n", Text::Error::kNone, 0},
        {"series A code 1 kind IpCamera takes sub\nseries B code 2 as A except takes none\n  40.1 = 1 if sub set\n",
         Text::Error::kUnknownArgument, 3},
    };
    OvixTest::expectParseErrors(cases);
}

// N_S2 derives from N_S1. It keeps N_S1's rows, adds a fallback beside 73.15 = 4, leaves out the
// OEM adjustment with unset and puts preset 36 where preset 31 was. N_S3 builds on
// G2ProductInfo_S490000, a series that is not in this text.
constexpr std::string_view kRows = R"(
series N_S1 code 1100 kind IpCamera takes sub
  61.1 = 1                      if desc 1 == 1 and oem in {3, 4}
  61.2 = 1                      unless desc 1 == 1 and oem in {3, 4}
  61.3 = 1                      if desc 1 != 1
  61.4 = 1                      if variant != 0
  61.5 = 1                      if sub set
  73.15 = 4
  73.23 = {103}
  apply adjustRemoteAdminCapsForOem
  apply applyEncodingPreset31
  81.9 = 1
series N_S2 code 1200 as N_S1 except takes none
  73.15 fallback = 9
  apply adjustRemoteAdminCapsForOem unset
  apply applyEncodingPreset36
series N_S3 code 1300 kind IpCamera on G2ProductInfo_S490000
  61.6 = 7
model N_M3 code 1301 of N_S3
  61.8 = 2
)";
constexpr Text::Counts kCounts = Text::count(kRows);
constexpr auto kParsed = Text::parse<kCounts>(kRows);
static_assert(Text::G2ModelTextErrorAt<kParsed.line, kParsed.error>::ok);
const G2ModelFamily kFamily{"notation", kRows, {kParsed.rows.data(), kParsed.rowCount},
                            {kParsed.settings.data(), kParsed.settingCount},
                            {kParsed.values.data(), kParsed.valueCount}};

// Builds from this file's family only. Every setting the builder refuses is reported as a failure
// with its file and line, and the object is returned whether or not it is null. desc1 goes to
// descriptor byte 1, the byte that desc 1 tests. The sub byte defaults to 0, so sub set is false
// unless sub is passed.
std::unique_ptr<G2ProductInfo> build(std::string_view designation, std::uint32_t oem, std::uint8_t desc1,
                                     std::uint16_t variant = 0, std::uint8_t sub = 0) {
    G2ModelArgs args;
    args.oem = oem;
    args.oemVariant = variant;
    args.name = u"n";
    args.descriptor = {0, desc1, 0, 0};
    args.bytes[static_cast<int>(Text::Arg::kSub)] = sub;
    std::vector<G2ModelRefusal> refused;
    auto p = buildModel(kFamily, designation, args, &refused);
    for (const G2ModelRefusal& r : refused) ADD_FAILURE() << r.file << ":" << r.line << ": setting refused";
    EXPECT_NE(p, nullptr) << designation;
    return p;
}

// A dynamic_cast to a reference throws std::bad_cast when the object is not an IP camera.
const Camera& cam(const std::unique_ptr<G2ProductInfo>& p) { return dynamic_cast<const Camera&>(*p); }

// Trace of {3, 0, 2}: desc 1 is 0, so the and row fails and 61.1 stays 0, while the unless row
// sets 61.2. desc 1 != 1 sets 61.3, and variant 2 != 0 sets 61.4.
TEST(ProductModelNotation, TwoPartAndNegatedConditions) {
    struct Case {
        std::uint32_t oem;
        std::uint8_t desc1;
        std::uint16_t variant;
        std::uint8_t both, unless, descNot1, variantNot0;
    };
    const Case cases[] = {
        {3, 1, 0, 1, 0, 0, 0}, {4, 1, 1, 1, 0, 0, 1}, {5, 1, 0, 0, 1, 0, 0},
        {3, 0, 2, 0, 1, 1, 1}, {3, 2, 0, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "oem " << c.oem << " desc1 " << int(c.desc1) << " variant " << c.variant);
        auto p = build("N_S1", c.oem, c.desc1, c.variant);
        const auto& d = cam(p).deviceCaps;
        EXPECT_EQ(d.cameraCount, c.both);
        EXPECT_EQ(d.value2, c.unless);
        EXPECT_EQ(d.value3, c.descNot1);
        EXPECT_EQ(d.value4, c.variantNot0);
    }
}

TEST(ProductModelNotation, DerivedSeriesReplacesItsPresetLeavesOutTheAdjustmentAndTheByteArguments) {
    // The base: OEM 3 adjusts 73.23; preset 31.
    auto base = build("N_S1", 3, 0, 0, 1);
    // With OEM 3 the base's adjustment adds 0, 1, 98 and 99 to the 103 that its own row sets.
    EXPECT_EQ(cam(base).remoteAdminCaps.list23, (std::set<std::uint8_t>{0, 1, 98, 99, 103}));
    EXPECT_EQ(cam(base).encodingPerformanceCaps.encodingPreset, 31);
    EXPECT_EQ(cam(base).deviceCaps.value5, 1);
    // The derived series: no adjustment, its own preset in the base's place
    // (before 81.9 = 1), the fallback beside 73.15 = 4, no sub-series.
    auto derived = build("N_S2", 3, 0, 0, 1);
    const Camera& k = cam(derived);
    // With the adjustment unset, the derived series keeps only the 103 from the row it inherits.
    EXPECT_EQ(k.remoteAdminCaps.list23, (std::set<std::uint8_t>{103}));
    EXPECT_EQ(k.encodingPerformanceCaps.encodingPreset, 36);
    // Code 31 is absent from list11 as well, so the base's preset step did not run at all, rather
    // than being overwritten by 36.
    EXPECT_FALSE(k.encodingPerformanceCaps.list11.contains(31));
    EXPECT_EQ(k.remoteAdminCaps.value15, 4);
    EXPECT_EQ(k.remoteAdminCaps.fallback15, 9);
    // takes none leaves the sub byte unread, so 61.5 stays 0 though sub is passed as 1.
    EXPECT_EQ(k.deviceCaps.value5, 0);
    EXPECT_EQ(derived->modelCodes, (Codes{4000, 1200, 1200}));
}

TEST(ProductModelNotation, SeriesOfAnotherFileBuildsFirst) {
    auto p = build("N_M3", 410, 1);
    EXPECT_EQ(p->modelCodes, (Codes{4000, 490000, 1300, 1301}));
    // The catalogue's 490000 profile with its own values, then this file's.
    const Camera& k = cam(p);
    EXPECT_EQ(k.remoteAccessableCaps.value18, 3);
    EXPECT_EQ(k.encodingPerformanceCaps.encodingPreset, 31);
    EXPECT_EQ(k.deviceCaps.value6, 7);
    EXPECT_EQ(k.deviceCaps.value8, 2);
    // Its read runs the 490000 fix-up.
    auto source = build("N_M3", 0, 2);
    // Only the last code of the sent description changes. The read is expected to set
    // remotePtzCaps.value4 and to keep the designation N_M3.
    source->modelCodes.back() = 490002;
    auto read = build("N_M3", 0, 2);
    OvixTest::readArchive(OvixTest::archiveOf(*source), *read);
    EXPECT_EQ(cam(read).remotePtzCaps.value4, 1);
    EXPECT_EQ(OvixTest::narrow(modelDesignation(*read)), "N_M3");
}

}  // namespace
}  // namespace Ovix
