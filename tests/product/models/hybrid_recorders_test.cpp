// Hybrid recorder series 470000 and 280000 and recorder series 340000 (on
// series 250000): values by OEM code, the plain and hybrid models, and the
// read fix-ups in both read forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/G2String.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/models/G2ModelText.h"
#include "support/SeriesTesting.h"

namespace Ovix {
namespace {

using namespace OvixTest;
using N = std::vector<std::int64_t>;
using Codes = std::vector<std::uint32_t>;
namespace Text = G2ModelText;

// Builds the named row of the family files with recorder arguments for one OEM code. It throws
// instead of returning null, so every caller can dereference the result with no check.
std::unique_ptr<G2ProductInfo> recorder(std::string_view designation, std::uint32_t oem) {
    auto p = buildRow(designation, recorderArgs(oem));
    if (p == nullptr) throw std::logic_error("no such row");
    return p;
}

// ---- hybrid recorder series 470000 --------------------------------------------------------------------

TEST(HybridRecorderSeries470000, EventAndSearchCodesByOemCode) {
    // Each flag says whether its listed codes are expected in both 67.7 and 70.1.
    struct Case {
        std::uint32_t oem;
        bool has400004;    // 400004, 400005
        bool has600;       // 600, 601, 700, 701
        bool has300011;    // 300011, 1210000000 to 1210000003
        bool has400002;    // 400002, 400003
    };
    // Example: OEM code 200 expects the 400004 group and the 300011 group, but not the 600 group
    // or the 400002 group. OEM code 520 expects none of the four.
    const Case cases[] = {
        {0, true, true, false, false},   {520, false, false, false, false}, {200, true, false, true, false},
        {410, true, true, false, true},  {110, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oem);
        auto p = recorder("G2ProductInfo_M470001", c.oem);
        // The same expectations hold in both paths, so one case table serves the event list and
        // the search list.
        for (const char* path : {"67.7", "70.1"}) {
            SCOPED_TRACE(path);
            // For the first two groups both holdsAll and holdsAny are checked, so a partly present
            // group fails either way. The last two are checked only as complete sets.
            EXPECT_EQ(holdsAll(*p, path, {400004, 400005}), c.has400004);
            EXPECT_EQ(holdsAny(*p, path, {400004, 400005}), c.has400004);
            EXPECT_EQ(holdsAll(*p, path, {600, 601, 700, 701}), c.has600);
            EXPECT_EQ(holdsAny(*p, path, {600, 601, 700, 701}), c.has600);
            EXPECT_EQ(holdsAll(*p, path, {300011, 1210000000, 1210000001, 1210000002, 1210000003}), c.has300011);
            EXPECT_EQ(holdsAll(*p, path, {400002, 400003}), c.has400002);
        }
    }
}

TEST(HybridRecorderSeries470000, RemoteAccessAndAdministrationByOemCode) {
    // Each field carries the path it is compared with. hybrid61 is the value of 61.9.
    struct Case {
        std::uint32_t oem;
        std::int64_t mask;      // 62.7
        std::int64_t watch;     // 62.8
        N modes;                // 66.6
        std::int64_t admin19;   // 73.19
        std::int64_t admin21;   // 73.21
        std::int64_t hybrid61;  // 61.9
    };
    // Only OEM codes 110 and 410 turn on 62.8, and only 410 sets 73.21. OEM codes 200 and 520 give
    // 0 in 61.9, while the others give 32.
    const Case cases[] = {
        {0, 1048575, 0, {}, 0, 0, 32},        {110, 17825791, 1, {11}, 1, 0, 32},
        {410, 51380223, 1, {11}, 1, 1, 32},   {300, 1048575, 0, {11}, 0, 0, 32},
        {200, 1048575, 0, {}, 0, 0, 0},       {520, 1048575, 0, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oem);
        auto p = recorder("G2ProductInfo_M470001", c.oem);
        EXPECT_EQ(at(*p, "62.7"), c.mask);
        EXPECT_EQ(at(*p, "62.8"), c.watch);
        // 62.9 holds {1, 2, 3} exactly when 62.8 is nonzero, so the watch column drives this list
        // too.
        EXPECT_EQ(numbers(*p, "62.9"), c.watch != 0 ? (N{1, 2, 3}) : N{});
        EXPECT_EQ(numbers(*p, "66.6"), c.modes);
        EXPECT_EQ(at(*p, "73.19"), c.admin19);
        EXPECT_EQ(at(*p, "73.21"), c.admin21);
        EXPECT_EQ(at(*p, "61.9"), c.hybrid61);
    }
    // The checks below do not depend on the OEM code, so OEM code 0 stands for them all.
    auto p = recorder("G2ProductInfo_M470001", 0);
    // The chain ends with the series code 470000 and then the model's own code.
    EXPECT_EQ(p->modelCodes, (Codes{1000, 2000, 470000, 470001}));
    // The model must build as the hybrid recorder class and not as the network recorder class.
    EXPECT_NE(dynamic_cast<G2ProductInfo_HybridDVR*>(p.get()), nullptr);
    EXPECT_EQ(dynamic_cast<G2ProductInfo_NVR*>(p.get()), nullptr);
    N counts;
    // The 18 paths are read in a fixed order, so that counts lines up position by position with
    // the expected list below.
    for (const char* path : {"61.1", "61.2", "61.3", "61.4", "61.5", "61.6", "80.1", "80.2", "80.3", "80.4", "80.5",
                             "80.6", "80.7", "80.8", "80.9", "80.10", "80.11", "80.12"}) {
        counts.push_back(at(*p, path));
    }
    EXPECT_EQ(counts, (N{32, 32, 33, 48, 36, 16, 0, 16, 32, 32, 4, 0, 1, 32, 32, 32, 1, 1}));
    EXPECT_EQ(numbers(*p, "81.1"), (N{0, 1, 2, 4, 5}));
}

// After a read, software "1.2.0" (exactly) adds recording mode 11 unless the
// OEM code is 200 or 520.
TEST(HybridRecorderSeries470000, SoftwareVersionFixupAfterEveryRead) {
    struct Case {
        std::uint32_t oem;
        const char16_t* version;
        bool adds;
    };
    // Only the exact text "1.2.0" matches. A trailing space, a missing part, another last number
    // or an empty string all leave the list as read. OEM codes 200 and 520 never add mode 11, even
    // on "1.2.0".
    const Case cases[] = {
        {110, u"1.2.0", true},  {0, u"1.2.0", true},     {110, u"1.2.0 ", false}, {110, u"1.2", false},
        {110, u"1.2.1", false}, {200, u"1.2.0", false},  {520, u"1.2.0", false},  {110, u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(G2String(c.version)) + " OEM " + std::to_string(c.oem));
        // The change runs on the source before it is written, so every object returned by readBack
        // is checked after its read fix-up.
        auto read = readBack("G2ProductInfo_M470001", recorderArgs(c.oem), [&](G2ProductInfo& p) {
            p.softwareVersion = G2String(c.version);
            // The source's list is set to {3} first, so the expected result is {3} or {3, 11}
            // regardless of what construction stored there.
            dynamic_cast<G2ProductInfo_HybridDVR&>(p).remoteRecordCaps.list6 = {3};
        });
        for (auto& p : read) EXPECT_EQ(numbers(*p, "66.6"), c.adds ? (N{3, 11}) : N{3});
    }
}

// ---- hybrid recorder series 280000 --------------------------------------------------------------------

TEST(HybridRecorderSeries280000, PlainAndHybridModels) {
    struct Case {
        std::string_view designation;
        std::uint32_t code;
        // Nine counts in this order. Example: M280011_Hybrid expects 1 in 60.2 and 32 in 61.4 and
        // 61.5, against 0 and 16 for the plain M280001.
        N counts;        // 60.2, 61.1 to 61.6, 61.7.1, 61.7.2
        N hybrid;        // 80.1 to 80.11
        N relays;        // 81.1
        bool extraEvents;
    };
    // Eleven zeros: a plain model is expected to hold 0 in every tag from 80.1 to 80.11.
    const N none(11, 0);
    const Case cases[] = {
        {"G2ProductInfo_M280001", 280001, {0, 16, 16, 1, 16, 16, 16, 16, 16}, none, {}, false},
        {"G2ProductInfo_M280002", 280002, {0, 32, 32, 1, 32, 32, 16, 32, 32}, none, {}, false},
        {"G2ProductInfo_M280011_Hybrid", 280011, {1, 16, 16, 16, 32, 32, 16, 16, 16},
         {16, 16, 16, 16, 16, 16, 0, 16, 16, 16, 1}, {0, 1, 2, 4}, true},
        {"G2ProductInfo_M280012_Hybrid", 280012, {1, 32, 32, 32, 64, 64, 16, 32, 32},
         {32, 32, 32, 32, 32, 32, 0, 32, 32, 32, 1}, {0, 1, 2, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designation);
        auto p = recorder(c.designation, 0);
        EXPECT_EQ(p->modelCodes, (Codes{1000, 2000, 280000, c.code}));
        // 60.2 comes first to match the order given in the Case comment.
        N counts{at(*p, "60.2")};
        for (const char* path : {"61.1", "61.2", "61.3", "61.4", "61.5", "61.6", "61.7.1", "61.7.2"}) {
            counts.push_back(at(*p, path));
        }
        EXPECT_EQ(counts, c.counts);
        N hybrid;
        // Tags 1 to 11 give the paths "80.1" to "80.11".
        for (int tag = 1; tag <= 11; ++tag) hybrid.push_back(at(*p, "80." + std::to_string(tag)));
        EXPECT_EQ(hybrid, c.hybrid);
        EXPECT_EQ(numbers(*p, "81.1"), c.relays);
        EXPECT_EQ(at(*p, "65.15"), c.extraEvents ? 1 : 0);
        // A hybrid model must hold all three codes in both paths. For a plain model it is enough
        // that one of them is missing from either path.
        EXPECT_EQ(holdsAll(*p, "67.7", {104, 205, 500000}) && holdsAll(*p, "70.1", {104, 205, 500000}),
                  c.extraEvents);
        // These two values are the same for every model of the series, plain or hybrid.
        EXPECT_EQ(at(*p, "73.15"), 7);
        EXPECT_EQ(numbers(*p, "78.1"), N{0});
    }
}

TEST(HybridRecorderSeries280000, Oem410And440SetTheAudioFlagOthersKeepTheKinds) {
    // The bare hybrid recorder kind supplies the 40.15 value that every OEM code other than 410
    // and 440 must keep.
    auto kind = std::make_unique<G2ProductInfo_HybridDVR>(1, 280000, 0, G2String(u"unit"));
    const std::int64_t kinds = at(*kind, "40.15");
    for (std::uint32_t oem : {0u, 200u, 242u, 410u, 440u}) {
        auto p = recorder("G2ProductInfo_M280001", oem);
        // Example: OEM code 242 gives the kind's value, while 440 gives 1.
        EXPECT_EQ(at(*p, "40.15"), oem == 410 || oem == 440 ? 1 : kinds) << oem;
    }
}

// A plain model has no fix-up: a received hybrid record reads back unchanged.
TEST(HybridRecorderSeries280000, ReceivedHybridValuesReadBackUnchanged) {
    // setAt writes into the source before it is stored, so the three values must come back
    // unchanged in every form readBack uses.
    auto read = readBack("G2ProductInfo_M280001", recorderArgs(0), [](G2ProductInfo& p) {
        setAt(p, "80.1", 9);
        setAt(p, "80.11", 1);
        setAt(p, "60.2", 1);
    });
    for (auto& p : read) {
        EXPECT_EQ(at(*p, "80.1"), 9);
        EXPECT_EQ(at(*p, "80.11"), 1);
        EXPECT_EQ(at(*p, "60.2"), 1);
    }
}

// ---- recorder series 340000 ---------------------------------------------------------------------------

// The series is built on the recorder series 250000 of another family file;
// here it is built on a stand-in of that series with the values the 340000
// rows change, so that the rows are checked on their own.
constexpr char kOn250000[] = R"(
series G2ProductInfo_S250000 code 250000 kind DVR takes audio
  40.14 = 0
  40.15 = 0
  40.16 = 0
  40.19 = {}
  61.2 = 9
  62.5 = 10                     if audio set
  62.6 = 1                      if audio set
  62.7 = 507871
  64.2 = 4                      if audio set
  65.2 = byte audio
  67.6 = byte audio
  72.1 = {codec 4}              if audio set
  73.15 = 3
  73.15 fallback = 3
)"
#include "product/models/S340000.models"
    ;
// The text is the base lines above followed by the 340000 rows from the included models file,
// joined by adjacent string-literal concatenation.
constexpr std::string_view kOn250000Text = kOn250000;
// Counting comes first because parse takes the counts as a template argument to size its row,
// setting and value arrays at compile time.
constexpr Text::Counts kOn250000Counts = Text::count(kOn250000Text);
constexpr auto kOn250000Parsed = Text::parse<kOn250000Counts>(kOn250000Text);
// A parse error stops compilation, and the failing template's arguments carry the line number and
// the error kind.
static_assert(Text::G2ModelTextErrorAt<kOn250000Parsed.line, kOn250000Parsed.error>::ok);
// The spans point into the constexpr parse result at namespace scope, so they stay valid for the
// whole run.
const G2ModelFamily kOn250000Family{"S340000 on a stand-in", kOn250000Text,
                                    {kOn250000Parsed.rows.data(), kOn250000Parsed.rowCount},
                                    {kOn250000Parsed.settings.data(), kOn250000Parsed.settingCount},
                                    {kOn250000Parsed.values.data(), kOn250000Parsed.valueCount}};

// Builds from this family alone. Each refused setting becomes a test failure naming its file and
// line, and an unknown designation throws.
std::unique_ptr<G2ProductInfo> build340(std::string_view designation, std::uint32_t oem) {
    std::vector<G2ModelRefusal> refused;
    auto p = buildModel(kOn250000Family, designation, recorderArgs(oem), &refused);
    for (const G2ModelRefusal& r : refused) ADD_FAILURE() << r.file << ":" << r.line << ": setting refused";
    if (p == nullptr) throw std::logic_error("no such row");
    return p;
}

TEST(RecorderSeries340000, ModelsByOemCode) {
    struct Case {
        std::string_view designation;
        std::uint32_t oem;
        N counts;            // 61.1 to 61.6
        std::int64_t flag15;  // 40.15
        bool audio;
    };
    // Without an OEM rule, 61.1, 61.4 and 61.6 follow the model's channel count of 4, 8 or 16,
    // while 61.2, 61.3 and 61.5 stay 4, 1 and 1.
    const Case cases[] = {
        {"G2ProductInfo_M340001", 0, {4, 4, 1, 4, 1, 4}, 0, true},
        {"G2ProductInfo_M340002", 0, {8, 4, 1, 8, 1, 8}, 0, true},
        {"G2ProductInfo_M340003", 0, {16, 4, 1, 16, 1, 16}, 0, true},
        // OEM code 160: the models' 61.2 and 61.3 go after they are stored.
        {"G2ProductInfo_M340001", 160, {4, 0, 0, 4, 1, 4}, 0, false},
        {"G2ProductInfo_M340002", 160, {8, 0, 0, 8, 1, 8}, 0, false},
        {"G2ProductInfo_M340003", 160, {16, 0, 0, 16, 1, 16}, 0, false},
        // OEM code 240 changes the 16-channel model only.
        {"G2ProductInfo_M340003", 240, {16, 12, 1, 16, 2, 16}, 1, true},
        {"G2ProductInfo_M340002", 240, {8, 4, 1, 8, 1, 8}, 0, true},
        {"G2ProductInfo_M340001", 360, {4, 4, 1, 4, 1, 4}, 1, true},
        {"G2ProductInfo_M340002", 410, {8, 4, 1, 8, 1, 8}, 1, true},
        {"G2ProductInfo_M340003", 440, {16, 4, 1, 16, 1, 16}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.designation) + " OEM " + std::to_string(c.oem));
        auto p = build340(c.designation, c.oem);
        N counts;
        for (const char* path : {"61.1", "61.2", "61.3", "61.4", "61.5", "61.6"}) counts.push_back(at(*p, path));
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(at(*p, "40.15"), c.flag15);
        // The audio column drives the base's "if audio set" and "byte audio" lines. 62.5 becomes
        // 10 or 0, 64.2 becomes 4 or 0, and 62.6, 65.2 and 67.6 become 1 or 0. The codec list is
        // empty without audio.
        const std::int64_t audio = c.audio ? 1 : 0;
        EXPECT_EQ(at(*p, "62.5"), c.audio ? 10 : 0);
        EXPECT_EQ(at(*p, "62.6"), audio);
        EXPECT_EQ(at(*p, "64.2"), c.audio ? 4 : 0);
        EXPECT_EQ(at(*p, "65.2"), audio);
        EXPECT_EQ(at(*p, "67.6"), audio);
        EXPECT_EQ(audioCodecIds(*p).empty(), !c.audio);
        // The series' values over the base's, whatever the OEM code.
        EXPECT_EQ(at(*p, "62.7"), 1032159);
        // These go from the base's 0 and {} to 1, 1 and {0}.
        EXPECT_EQ(at(*p, "40.14"), 1);
        EXPECT_EQ(at(*p, "40.16"), 1);
        EXPECT_EQ(numbers(*p, "40.19"), N{0});
    }
    auto p = build340("G2ProductInfo_M340001", 0);
    // The chain holds 1000, the base series 250000, this series and the model, with no 2000.
    EXPECT_EQ(p->modelCodes, (Codes{1000, 250000, 340000, 340001}));
}

// 340001 with OEM code 410 stores 73.15 = 6 and the fallback 5 that a read
// without tag 15 of record 73 gives; the other models and OEM codes keep the
// base's.
TEST(RecorderSeries340000, Oem410AdministrationOf340001) {
    struct Case {
        std::string_view designation;
        std::uint32_t oem;
        std::int64_t value15;
        std::uint8_t fallback15;
    };
    // Only the first case changes both values. The same model with OEM code 0, or 340002 with OEM
    // code 410, keeps the base's 3 and 3.
    const Case cases[] = {
        {"G2ProductInfo_M340001", 410, 6, 5},
        {"G2ProductInfo_M340001", 0, 3, 3},
        {"G2ProductInfo_M340002", 410, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.designation) + " OEM " + std::to_string(c.oem));
        auto p = build340(c.designation, c.oem);
        EXPECT_EQ(at(*p, "73.15"), c.value15);
        // The fallback is not reachable by path, so it is read straight from the video-server
        // caps.
        EXPECT_EQ(dynamic_cast<G2ProductInfo_VideoServer&>(*p).remoteAdminCaps.fallback15, c.fallback15);
    }
}

// After a read, a recorder with 40.14 set gets 0 in 40.19 and bit 19 of 62.7;
// with 40.14 clear it keeps what it read.
TEST(RecorderSeries340000, ReadFixupFollows40_14) {
    // Each pass reads the same source twice, as a keyed archive and in raw form, so the fix-up is
    // checked in both read paths.
    for (bool flag14 : {true, false}) {
        SCOPED_TRACE(flag14);
        auto source = build340("G2ProductInfo_M340002", 0);
        // 40.14, 62.7 and 40.19 are set explicitly so that the read values differ from what
        // construction stores in the targets.
        setAt(*source, "40.14", flag14 ? 1 : 0);
        setAt(*source, "62.7", 507871);
        dynamic_cast<G2ProductInfo_DVR&>(*source).remoteAccessableCaps.list19 = {5};
        auto keyed = build340("G2ProductInfo_M340002", 0);
        auto packed = build340("G2ProductInfo_M340002", 0);
        readArchive(archiveOf(*source), *keyed);
        readRaw(rawOf(*source), *packed);
        for (auto* p : {keyed.get(), packed.get()}) {
            // With 40.14 set, the read adds bit 19. 507871 is below 524288, so that bit is clear,
            // and the result is 507871 + 524288 = 1032159.
            EXPECT_EQ(at(*p, "62.7"), flag14 ? 507871 | (1 << 19) : 507871);
            // The 0 is placed before the received 5, giving {0, 5}. Without 40.14 the received {5}
            // is kept.
            EXPECT_EQ(numbers(*p, "40.19"), flag14 ? (N{0, 5}) : N{5});
        }
    }
}

}  // namespace
}  // namespace Ovix
