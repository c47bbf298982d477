// The camera series built on the common camera profiles (490000, 550000) and
// the cameras of the 600000 to 920000 range: model-code lists, the OEM,
// descriptor, variant and sub-series rules of their profiles, and their read
// fix-ups through both read forms (keyed archive and packed stream).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <string_view>
#include <vector>

#include "product/G2VideoServerTable.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/models/G2ModelKit.h"
#include "support/ModelBuild.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using Codes = std::vector<std::uint32_t>;
using Ids = std::set<std::int32_t>;
using Camera = G2ProductInfo_IpCamera;
namespace Text = G2ModelText;

// Builds the arguments every test builds a row with. Only descriptor byte 1 varies; bytes 0, 2 and
// 3 stay 0 and the name is always "unit". Variant comes last, so a caller that sets it must also
// pass byte 1 (argsWith(c.oem, 2, c.variant)). For example, argsWith(410, 1) gives OEM 410,
// descriptor {0, 1, 0, 0} and variant 0, the setting the SD-recording table grants for M490001.
G2ModelArgs argsWith(std::uint32_t oem = 0, std::uint8_t desc1 = 2, std::uint16_t variant = 0) {
    G2ModelArgs args;
    args.oem = oem;
    args.oemVariant = variant;
    args.name = u"unit";
    args.descriptor = {0, desc1, 0, 0};
    return args;
}

// Every build in this file goes through here, so a bare build(d) always means OEM 0, descriptor
// byte 1 of 2 and variant 0. The baseline figures the tests compare against (presets, masks,
// lists) are for these arguments.
std::unique_ptr<G2ProductInfo> build(std::string_view designation, const G2ModelArgs& args = argsWith()) {
    return OvixTest::buildChecked(designation, args);
}

// Throws instead of returning null, so a row that builds some other kind aborts the test with a
// message rather than dereferencing null. The reference points into the unique_ptr's object. That
// is why tests keep `auto p = build(...)` before binding `const Camera& k`. Using
// cam(build(...)).field inside one expectation is fine, because the temporary lives to the end of
// that full expression.
Camera& cam(const std::unique_ptr<G2ProductInfo>& p) {
    auto* c = dynamic_cast<Camera*>(p.get());
    if (c == nullptr) throw std::runtime_error("not a camera");
    return *c;
}

// Collects only the codec ids into an ordered set, so comparisons ignore the order and repeats of
// the codec entries. A row with no codecs gives an empty set, which is how "no audio" is written
// in the expectations.
Ids ids(const G2ProductInfoCaps::AudioCodecInfo& a) {
    Ids out;
    for (const auto& c : a.codecs) out.insert(c.id);
    return out;
}

// Returns true on an empty code list. hasAll and hasNone are not each other's negation: a set
// holding only one of two codes makes both false. That is why the grant tests check both, ruling
// out a half-added pair.
bool hasAll(const std::unordered_set<std::int32_t>& set, std::initializer_list<std::int32_t> codes) {
    for (std::int32_t c : codes) {
        if (!set.contains(c)) return false;
    }
    return true;
}
// Also true for an empty code list; the first code found in the set ends the scan with false.
bool hasNone(const std::unordered_set<std::int32_t>& set, std::initializer_list<std::int32_t> codes) {
    for (std::int32_t c : codes) {
        if (set.contains(c)) return false;
    }
    return true;
}

// Builds the designation, lets change adjust it as a device would send it,
// and reads its keyed archive and its packed stream into fresh objects of the
// designation; check runs on both.
void afterRead(std::string_view designation, const std::function<void(Camera&)>& change,
               const std::function<void(Camera&)>& check) {
    // Labels every failure inside with the designation, since several tests call this helper in a
    // loop.
    SCOPED_TRACE(designation);
    // The source is built with the default arguments; change then edits it as a device would send
    // it.
    auto source = build(designation);
    // An ASSERT in a void helper returns only from afterRead; the calling test carries on with its
    // next case.
    ASSERT_NE(source, nullptr);
    change(cam(source));
    // The target is a fresh object of the same designation, so the read runs that row's class and
    // its read rules. Nothing of change reaches it except through the bytes.
    auto keyed = build(designation);
    OvixTest::readArchive(OvixTest::archiveOf(*source), *keyed);
    {
        // Nested trace, so a failure says which of the two read forms produced it.
        SCOPED_TRACE("keyed");
        check(cam(keyed));
    }
    // A second fresh target, so the packed read cannot lean on values the keyed read left behind.
    auto packed = build(designation);
    OvixTest::readRaw(OvixTest::rawOf(*source), *packed);
    {
        SCOPED_TRACE("packed");
        check(cam(packed));
    }
}

// ---- rows --------------------------------------------------------------------------------------------

TEST(ProductCameraSeries, ModelCodeLists) {
    struct Case {
        std::string_view designation;
        Codes codes;
    };
    // The lists start with 4000, then the profile (490000 or 550000) where the row has one, then
    // each series level, then the model. For example, M543003 gives 4000, 490000, 542000, 543000,
    // 543003: its series chain runs through 542000, not 540000. Rows of the 920000 to 640000
    // ranges have no profile entry.
    const Case cases[] = {
        {"G2ProductInfo_M490002", {4000, 490000, 490002}},
        {"G2ProductInfo_M540001", {4000, 490000, 540000, 540001}},
        {"G2ProductInfo_M541002", {4000, 490000, 540000, 541000, 541002}},
        {"G2ProductInfo_M543003", {4000, 490000, 542000, 543000, 543003}},
        {"G2ProductInfo_M550003", {4000, 550000, 550003}},
        {"G2ProductInfo_M560002", {4000, 550000, 560000, 560002}},
        {"G2ProductInfo_M750006", {4000, 550000, 750000, 750006}},
        {"G2ProductInfo_M620001", {4000, 550000, 620000, 620001}},
        {"G2ProductInfo_M780002", {4000, 490000, 780000, 780002}},
        {"G2ProductInfo_M701001", {4000, 490000, 700000, 701000, 701001}},
        {"G2ProductInfo_M630001", {4000, 490000, 630000, 630001}},
        {"G2ProductInfo_M631001", {4000, 490000, 630000, 631000, 631001}},
        {"G2ProductInfo_M920002", {4000, 920000, 920002}},
        {"G2ProductInfo_M910003", {4000, 910000, 910003}},
        {"G2ProductInfo_M880004", {4000, 880000, 880004}},
        {"G2ProductInfo_M870001", {4000, 870000, 870001}},
        {"G2ProductInfo_M770001", {4000, 770000, 770001}},
        {"G2ProductInfo_M771002", {4000, 770000, 771000, 771002}},
        {"G2ProductInfo_M761003", {4000, 760000, 761000, 761003}},
        {"G2ProductInfo_M740002", {4000, 740000, 740002}},
        {"G2ProductInfo_M720001", {4000, 720000, 720001}},
        {"G2ProductInfo_M690002", {4000, 690000, 690002}},
        {"G2ProductInfo_M680004", {4000, 680000, 680004}},
        {"G2ProductInfo_M821001", {4000, 821000, 821001}},
        {"G2ProductInfo_M640002", {4000, 640000, 640002}},
        {"G2ProductInfo_M660001", {4000, 660000, 660001}},
        {"G2ProductInfo_M790001", {4000, 790000, 790001}},
    };
    // ASSERT stops at the first row that fails to build, so later rows are not reported until it
    // builds.
    for (const Case& c : cases) {
        auto p = build(c.designation);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->modelCodes, c.codes) << c.designation;
    }
    // A model passes the flag of its row whatever the caller gives; a series
    // without a sub-series ignores it.
    G2ModelArgs flagged = argsWith();
    // Every byte of args.bytes is set to 1. The model rows below must still give exactly their
    // unflagged lists.
    flagged.bytes.fill(1);
    EXPECT_EQ(build("G2ProductInfo_M540001", flagged)->modelCodes, (Codes{4000, 490000, 540000, 540001}));
    EXPECT_EQ(build("G2ProductInfo_M740001", flagged)->modelCodes, (Codes{4000, 740000, 740001}));
    // Series rows take their last code from args.modelCode. With the flag set, S540000 inserts its
    // sub-series 541000 before the given 540009. S740000 has no sub-series, so its list is just
    // 4000, 740000, 740009.
    flagged.modelCode = 540009;
    EXPECT_EQ(build("G2ProductInfo_S540000", flagged)->modelCodes, (Codes{4000, 490000, 540000, 541000, 540009}));
    flagged.modelCode = 740009;
    EXPECT_EQ(build("G2ProductInfo_S740000", flagged)->modelCodes, (Codes{4000, 740000, 740009}));
    // The flag must not bring in video analysis on a series without a sub-series either:
    // vaAnalyzeCaps.list2 stays empty.
    EXPECT_TRUE(cam(build("G2ProductInfo_S740000", flagged)).vaAnalyzeCaps.list2.empty());
}

TEST(ProductCameraSeries, TheFactoryBuildsTheRowsOfTheirCodes) {
    struct Case {
        std::uint32_t code;
        std::string_view designation;
        Codes codes;
    };
    // In the 910005 case the factory returns M910004, and the list ends with 910004, not the code
    // asked for. The list holds the chosen row's own code.
    const Case cases[] = {
        {541002, "G2ProductInfo_M541002", {4000, 490000, 540000, 541000, 541002}},
        {560004, "G2ProductInfo_M560004", {4000, 550000, 560000, 560004}},
        {750010, "G2ProductInfo_M750010", {4000, 550000, 750000, 750010}},
        {631001, "G2ProductInfo_M631001", {4000, 490000, 630000, 631000, 631001}},
        {910005, "G2ProductInfo_M910004", {4000, 910000, 910004}},
        {761004, "G2ProductInfo_M761004", {4000, 760000, 761000, 761004}},
        {680009, "G2ProductInfo_M680009", {4000, 680000, 680009}},
        {790001, "G2ProductInfo_M790001", {4000, 790000, 790001}},
    };
    for (const Case& c : cases) {
        // Builds through the video-server table by code alone, not by designation. This checks
        // that each code lands on the expected row.
        const auto p = createVideoServerModel(c.code, 1, 7, u"n");
        ASSERT_NE(p, nullptr) << c.code;
        EXPECT_EQ(OvixTest::narrow(modelDesignation(*p)), c.designation);
        EXPECT_EQ(p->modelCodes, c.codes) << c.code;
    }
}

TEST(ProductCameraSeries, SeriesOfAnotherFileAreBuiltFromTheirDefinition) {
    // Counts rows whose base series is defined in another family. The count check at the end keeps
    // the test from passing with an empty loop.
    std::size_t elsewhere = 0;
    for (const G2ModelFamily& f : modelFamilies()) {
        for (const Text::Row& row : f.rows) {
            if (row.base.empty()) continue;
            ++elsewhere;
            // Each base must resolve to a series row of the same kind. The message names the
            // family file and row line where the reference is written.
            const G2ModelRowRef def = findModelDesignation(row.base);
            ASSERT_TRUE(def) << f.file << ":" << row.line << ": " << row.base;
            EXPECT_EQ(def.row->type, Text::RowType::kSeries) << f.file << ":" << row.line;
            EXPECT_EQ(def.row->kind, row.kind) << f.file << ":" << row.line;
        }
    }
    EXPECT_GE(elsewhere, 2u);
    // A clone keeps the class of a row built across files.
    auto p = build("G2ProductInfo_M631001");
    // Clones through the G2Object interface. The designation and the archive bytes must both
    // survive, so the clone is of the row's class, not just the base camera kind.
    const std::unique_ptr<G2Object> copy = p->clone();
    EXPECT_EQ(OvixTest::narrow(modelDesignation(*dynamic_cast<G2ProductInfo*>(copy.get()))), "G2ProductInfo_M631001");
    EXPECT_EQ(OvixTest::archiveOf(*copy), OvixTest::archiveOf(*p));
}

// ---- SD recording and its two event codes --------------------------------------------------------------

TEST(ProductCameraSeries, SdRecordingOnlyForTheListedOemCodesWithDescriptorByte1Of1) {
    struct Case {
        std::string_view designation;
        std::uint32_t oem;
        std::uint8_t desc1;
        bool granted;
    };
    // Each grant depends on the series' own OEM list and on descriptor byte 1 being 1. For
    // example, M910001 is granted for OEM 410 but not 411, while M920001 is granted for 411.
    // M770001 with 411 is refused when byte 1 is 2. M790001 and M680001 are refused even for
    // 410/1.
    const Case cases[] = {
        {"G2ProductInfo_M490001", 410, 1, true},  {"G2ProductInfo_M490001", 412, 1, false},
        {"G2ProductInfo_M490001", 410, 0, false}, {"G2ProductInfo_M541001", 110, 1, true},
        {"G2ProductInfo_M550003", 300, 1, true},  {"G2ProductInfo_M550003", 301, 1, false},
        {"G2ProductInfo_M560001", 411, 1, true},  {"G2ProductInfo_M750001", 110, 1, true},
        {"G2ProductInfo_M750001", 111, 1, false}, {"G2ProductInfo_M780001", 300, 1, true},
        {"G2ProductInfo_M700001", 300, 1, true},  {"G2ProductInfo_M700001", 301, 1, false},
        {"G2ProductInfo_M631001", 410, 1, true},  {"G2ProductInfo_M920001", 411, 1, true},
        {"G2ProductInfo_M910001", 411, 1, false}, {"G2ProductInfo_M910001", 410, 1, true},
        {"G2ProductInfo_M890001", 300, 1, true},  {"G2ProductInfo_M770001", 411, 1, true},
        {"G2ProductInfo_M770001", 412, 1, false}, {"G2ProductInfo_M770001", 411, 2, false},
        {"G2ProductInfo_M760004", 110, 1, true},  {"G2ProductInfo_M740001", 410, 1, true},
        {"G2ProductInfo_M720001", 300, 1, true},  {"G2ProductInfo_M720001", 590, 1, false},
        {"G2ProductInfo_M690001", 410, 1, true},  {"G2ProductInfo_M640001", 410, 1, true},
        {"G2ProductInfo_M640001", 411, 1, false}, {"G2ProductInfo_M610001", 300, 1, false},
        {"G2ProductInfo_M710001", 411, 1, true},  {"G2ProductInfo_M660001", 110, 1, true},
        {"G2ProductInfo_M710001", 412, 1, false}, {"G2ProductInfo_M710001", 411, 0, false},
        {"G2ProductInfo_M790001", 410, 1, false}, {"G2ProductInfo_M680001", 410, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.designation << " oem " << c.oem << " desc1 " << int(c.desc1));
        auto p = build(c.designation, argsWith(c.oem, c.desc1));
        ASSERT_NE(p, nullptr);
        const Camera& k = cam(p);
        // A grant shows in four places at once: value1 of 2 (0 otherwise), one list2 entry, and
        // both event codes 1000020 and 1000021.
        EXPECT_EQ(k.sdRecordingCaps.value1, c.granted ? 2 : 0);
        EXPECT_EQ(k.sdRecordingCaps.list2.size(), c.granted ? 1u : 0u);
        EXPECT_EQ(hasAll(k.eventCaps.list1, {1000020, 1000021}), c.granted);
        EXPECT_EQ(hasNone(k.eventCaps.list1, {1000020, 1000021}), !c.granted);
    }
    // 620001 adds no SD-recording rule of its own: the kind's values stay.
    const Camera kind(1, 4000, 0, 0, u"k", {0, 2, 0, 0});
    // OEM 410 with byte 1 of 1 grants SD recording on other rows, so it is the strongest check
    // that 620001 leaves the kind's values.
    auto m620 = build("G2ProductInfo_M620001", argsWith(410, 1));
    EXPECT_EQ(cam(m620).sdRecordingCaps.value1, kind.sdRecordingCaps.value1);
    EXPECT_FALSE(cam(m620).eventCaps.list1.contains(1000020));
    // 42.2 only with descriptor byte 1 of 1; otherwise the kind's value.
    EXPECT_EQ(cam(build("G2ProductInfo_M770001", argsWith(0, 1))).ipModeCaps.value2, 1);
    EXPECT_EQ(cam(build("G2ProductInfo_M770001", argsWith(0, 0))).ipModeCaps.value2, kind.ipModeCaps.value2);
    EXPECT_EQ(cam(build("G2ProductInfo_M560001", argsWith(0, 0))).ipModeCaps.value2, kind.ipModeCaps.value2);
}

// ---- camera series 490000, 540000 and 542000 ----------------------------------------------------------

TEST(ProductCameraSeries, SubSeriesAddVideoAnalysis) {
    struct Case {
        std::string_view designation;
        bool analysis;
    };
    // Each row expected to have analysis is paired with one of its parent series expected without
    // it. For example, M541001 (list with 541000) has it and M540001 does not. The same holds for
    // 543000/542000, 701000/700000, 631000/630000, 771000/770000 and 761000/760000.
    const Case cases[] = {
        {"G2ProductInfo_M541001", true},  {"G2ProductInfo_M540001", false}, {"G2ProductInfo_M543002", true},
        {"G2ProductInfo_M542002", false}, {"G2ProductInfo_M701001", true},  {"G2ProductInfo_M700001", false},
        {"G2ProductInfo_M631001", true},  {"G2ProductInfo_M630001", false}, {"G2ProductInfo_M771001", true},
        {"G2ProductInfo_M770001", false}, {"G2ProductInfo_M761004", true},  {"G2ProductInfo_M760004", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designation);
        auto p = build(c.designation);
        const Camera& k = cam(p);
        // Analysis shows as value1 of 1, value4 of 3 and list2 of exactly {4, 5, 6, 7}. Its codes
        // are added to both the event list and the remote-search list, so all of these are checked
        // together.
        EXPECT_EQ(k.vaAnalyzeCaps.value1, c.analysis ? 1 : 0);
        EXPECT_EQ(k.vaAnalyzeCaps.value4, c.analysis ? 3 : 0);
        EXPECT_EQ(k.vaAnalyzeCaps.list2, c.analysis ? (std::unordered_set<std::uint16_t>{4, 5, 6, 7})
                                                    : std::unordered_set<std::uint16_t>{});
        EXPECT_EQ(hasAll(k.eventCaps.list1, {102, 103, 800013, 800014, 800016, 800017}), c.analysis);
        EXPECT_EQ(hasAll(k.remoteSearchCaps.list7, {102, 800013, 800014, 800016}), c.analysis);
    }
}

TEST(ProductCameraSeries, Oem200ReducesSeries540000And542000Only) {
    struct Case {
        std::string_view designation;
        std::uint32_t oem;
        std::uint16_t variant;
        bool reduced;
        bool has300011;
    };
    // A reduction needs OEM 200 and a row of series 540000 or 542000: M543001 with OEM 201 and
    // M490003 with OEM 200 are both left whole. Within the reduced rows, 300011 joins the events
    // only with variant 1 (M541002, M542003), not with variant 0 (M540001).
    const Case cases[] = {
        {"G2ProductInfo_M540001", 200, 0, true, false}, {"G2ProductInfo_M541002", 200, 1, true, true},
        {"G2ProductInfo_M542003", 200, 1, true, true},  {"G2ProductInfo_M543001", 201, 1, false, false},
        {"G2ProductInfo_M490003", 200, 1, false, false}, {"G2ProductInfo_M540002", 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.designation << " oem " << c.oem << " variant " << c.variant);
        auto p = build(c.designation, argsWith(c.oem, 2, c.variant));
        const Camera& k = cam(p);
        // A reduced row has no codecs, deviceCaps.value2 and value3 of 0, and neither 500000 nor
        // 500001 in events or search. A whole row has value2 and value3 of 1.
        EXPECT_EQ(k.audioCodecInfo.codecs.empty(), c.reduced);
        EXPECT_EQ(k.deviceCaps.value2, c.reduced ? 0 : 1);
        EXPECT_EQ(k.deviceCaps.value3, c.reduced ? 0 : 1);
        EXPECT_EQ(hasNone(k.eventCaps.list1, {500000, 500001}), c.reduced);
        EXPECT_EQ(hasNone(k.remoteSearchCaps.list7, {500000, 500001}), c.reduced);
        EXPECT_EQ(k.eventCaps.list1.contains(300011), c.has300011);
    }
}

TEST(ProductCameraSeries, OemAdjustmentRunsOnTheAdministrationCodesOfTheProfile) {
    // The adjustment sees 73.23 = {103}; nothing after it touches what it set.
    for (std::string_view d : {"G2ProductInfo_M490001", "G2ProductInfo_M560001", "G2ProductInfo_M920001",
                               "G2ProductInfo_M770001", "G2ProductInfo_M700001"}) {
        for (std::uint32_t oem : {0u, 3u, 200u, 520u}) {
            SCOPED_TRACE(testing::Message() << d << " oem " << oem);
            // The expected value is not written out. It is whatever the real adjustment gives when
            // applied to {103} with variant 0. The rows must match it exactly in list23, value24
            // and value33 for every OEM tried, including OEMs it leaves alone (0, 3).
            G2ProductInfoCaps::RemoteAdminCaps expected;
            expected.list23 = {103};
            adjustRemoteAdminCapsForOem(oem, 0, expected);
            auto p = build(d, argsWith(oem));
            const Camera& k = cam(p);
            EXPECT_EQ(k.remoteAdminCaps.list23, expected.list23);
            EXPECT_EQ(k.remoteAdminCaps.value24, expected.value24);
            EXPECT_EQ(k.remoteAdminCaps.value33, expected.value33);
            // list28 is fixed at {0, 1} for every OEM, so the adjustment must not reach it.
            EXPECT_EQ(k.remoteAdminCaps.list28, (std::set<std::uint8_t>{0, 1}));
        }
    }
}

TEST(ProductCameraSeries, Series490000ReadFixups) {
    // An empty 73.23 becomes {103}; a delivered one stays.
    afterRead("G2ProductInfo_M490001", [](Camera& c) { c.remoteAdminCaps.list23.clear(); },
              [](Camera& c) { EXPECT_EQ(c.remoteAdminCaps.list23, (std::set<std::uint8_t>{103})); });
    afterRead("G2ProductInfo_M542001", [](Camera& c) { c.remoteAdminCaps.list23 = {5}; },
              [](Camera& c) { EXPECT_EQ(c.remoteAdminCaps.list23, (std::set<std::uint8_t>{5})); });
    // 81.12 never holds 33 after a read, on every series built on 490000.
    for (std::string_view d : {"G2ProductInfo_M490004", "G2ProductInfo_M541001", "G2ProductInfo_M542001",
                               "G2ProductInfo_M780001", "G2ProductInfo_M631001"}) {
        // The read removes 33 but keeps 31 in list12, so the rule takes out one code rather than
        // resetting the list. It is checked on one row of each series built on 490000.
        afterRead(d, [](Camera& c) { c.encodingPerformanceCaps.list12.insert({33, 31}); },
                  [](Camera& c) {
                      EXPECT_FALSE(c.encodingPerformanceCaps.list12.contains(33));
                      EXPECT_TRUE(c.encodingPerformanceCaps.list12.contains(31));
                  });
    }
}

// 63.4 after a read of a list that ends with lastCode, delivered as 0.
TEST(ProductCameraSeries, PtzValueAfterReadByLastCode) {
    struct Case {
        std::string_view designation;
        std::uint32_t lastCode;  // 0: an empty list
        std::uint8_t expected;
    };
    // The result follows the last received code and the row doing the read. For example, M490001
    // gives 1 after 490004 but 0 after 490005, and 0 after an empty list. M710001 gives 1 after
    // 710001, while M660001 reading the same 710001 gives 0. M543001 gives 1 after 490001.
    const Case cases[] = {
        {"G2ProductInfo_M490001", 490004, 1}, {"G2ProductInfo_M490001", 490005, 0},
        {"G2ProductInfo_M490001", 0, 0},      {"G2ProductInfo_M541002", 541002, 0},
        {"G2ProductInfo_M540001", 540003, 1}, {"G2ProductInfo_M540001", 540004, 0},
        {"G2ProductInfo_M542001", 542001, 0}, {"G2ProductInfo_M543001", 490001, 1},
        {"G2ProductInfo_M700001", 701001, 0}, {"G2ProductInfo_M700001", 700001, 1},
        {"G2ProductInfo_M630001", 630001, 1}, {"G2ProductInfo_M631001", 631001, 0},
        {"G2ProductInfo_M780001", 780001, 0}, {"G2ProductInfo_M920001", 920002, 1},
        {"G2ProductInfo_M920001", 920003, 0}, {"G2ProductInfo_M910001", 910001, 0},
        {"G2ProductInfo_M910003", 910003, 1}, {"G2ProductInfo_M910001", 910005, 1},
        {"G2ProductInfo_M910001", 910006, 0}, {"G2ProductInfo_M770001", 771002, 0},
        {"G2ProductInfo_M770001", 770002, 1}, {"G2ProductInfo_M770001", 770003, 0},
        {"G2ProductInfo_M760001", 760004, 1}, {"G2ProductInfo_M760001", 761001, 0},
        {"G2ProductInfo_M890001", 890001, 0}, {"G2ProductInfo_M680001", 680002, 0},
        {"G2ProductInfo_M680001", 680010, 0}, {"G2ProductInfo_M680004", 680009, 1},
        {"G2ProductInfo_M681001", 681006, 1}, {"G2ProductInfo_M681001", 681007, 0},
        {"G2ProductInfo_M820001", 820001, 0}, {"G2ProductInfo_M640001", 640002, 1},
        {"G2ProductInfo_M640001", 640003, 0}, {"G2ProductInfo_M610001", 610001, 1},
        {"G2ProductInfo_M710001", 710001, 1}, {"G2ProductInfo_M660001", 660001, 1},
        {"G2ProductInfo_M660001", 710001, 0}, {"G2ProductInfo_M790001", 790001, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "last code " << c.lastCode);
        afterRead(
            c.designation,
            [&](Camera& k) {
                // An empty list stands for lastCode 0; otherwise only the last entry is replaced,
                // keeping the row's own series codes in front.
                if (c.lastCode == 0) k.modelCodes.clear();
                else k.modelCodes.back() = c.lastCode;
                // Sent as 0, so any 1 after the read comes from the read rule, not from the built
                // value.
                k.remotePtzCaps.value4 = 0;
            },
            [&](Camera& k) { EXPECT_EQ(k.remotePtzCaps.value4, c.expected); });
    }
}

// ---- camera series 550000, 560000, 750000 and 620000 --------------------------------------------------

TEST(ProductCameraSeries, Series550000ModelsAndOem200) {
    // Series 550000 takes 300011 with OEM 200 only; OEM 201 gives no 300011.
    EXPECT_TRUE(cam(build("G2ProductInfo_M550002", argsWith(200))).eventCaps.list1.contains(300011));
    EXPECT_FALSE(cam(build("G2ProductInfo_M550002", argsWith(201))).eventCaps.list1.contains(300011));
    // 550001 switches its row off.
    auto off = build("G2ProductInfo_M550001");
    const Camera& k = cam(off);
    // 550001 has mask 1106 and flag7 off. The sums pack several zero checks into one expectation,
    // so a failure does not say which field is nonzero.
    EXPECT_EQ(k.remoteAccessCaps.mask, 1106u);
    EXPECT_EQ(k.remoteAccessableCaps.flag7, false);
    EXPECT_EQ(k.deviceCaps.value2 + k.deviceCaps.value3 + k.deviceCaps.value4 + k.deviceCaps.value5, 0);
    EXPECT_EQ(k.remoteSearchCaps.value1 + k.remoteSearchCaps.value10 + k.remoteClipCopyCaps.value1, 0);
    EXPECT_EQ(k.recordDbCaps.value1, 0);
    // 550003 is series 560000's row with 73.3 = 0.
    auto m550003 = build("G2ProductInfo_M550003", argsWith(300, 1));
    auto m560003 = build("G2ProductInfo_M560003", argsWith(300, 1));
    EXPECT_FALSE(cam(m550003).remoteAdminCaps.flag3);
    EXPECT_TRUE(cam(m560003).remoteAdminCaps.flag3);
    // After making flag3 and the code list equal, the two archives must be byte-equal. So flag3
    // and the list are the only differences between the rows.
    cam(m550003).remoteAdminCaps.flag3 = true;
    cam(m550003).modelCodes = cam(m560003).modelCodes;
    EXPECT_EQ(OvixTest::archiveOf(*m550003), OvixTest::archiveOf(*m560003));
    // 67.7 holds 101 once.
    EXPECT_EQ(cam(m560003).remoteSearchCaps.list7,
              (std::unordered_set<std::int32_t>{100, 101, 104, 105, 205, 206}));
}

TEST(ProductCameraSeries, Series750000AudioAndOem200) {
    struct Case {
        std::string_view designation;
        bool audio;
    };
    // 750005 and 750008 carry audio, while 750004 and 750010 do not, under the default arguments.
    for (const Case& c : {Case{"G2ProductInfo_M750005", true}, Case{"G2ProductInfo_M750008", true},
                          Case{"G2ProductInfo_M750004", false}, Case{"G2ProductInfo_M750010", false}}) {
        SCOPED_TRACE(c.designation);
        auto p = build(c.designation);
        const Camera& k = cam(p);
        // Audio brings, together, codecs {4, 5, 6, 14}, deviceCaps.value2 of 1, audio mode 1, both
        // flags, remoteAccessCaps.value5 of 10, and 500000/500001 in search and events.
        EXPECT_EQ(ids(k.audioCodecInfo), c.audio ? (Ids{4, 5, 6, 14}) : Ids{});
        EXPECT_EQ(k.deviceCaps.value2, c.audio ? 1 : 0);
        EXPECT_EQ(k.remoteAudioCaps.mode, c.audio ? 1u : 0u);
        EXPECT_EQ(k.remoteWatchCaps.flag2, c.audio);
        EXPECT_EQ(k.remoteSearchCaps.flag6, c.audio);
        EXPECT_EQ(k.remoteAccessCaps.value5, c.audio ? 10 : 0);
        EXPECT_EQ(hasAll(k.remoteSearchCaps.list7, {500000, 500001}), c.audio);
        EXPECT_EQ(hasAll(k.eventCaps.list1, {500000, 500001}), c.audio);
    }
    const Camera kind(1, 4000, 0, 0, u"k", {0, 2, 0, 0});
    // With OEM 200, remoteWatchCaps.value15 keeps the kind's value and 300011 is added. With OEM
    // 201 the row sets value15 to 1.
    auto oem200 = build("G2ProductInfo_M750001", argsWith(200));
    EXPECT_EQ(cam(oem200).remoteWatchCaps.value15, kind.remoteWatchCaps.value15);
    EXPECT_TRUE(cam(oem200).eventCaps.list1.contains(300011));
    EXPECT_EQ(cam(build("G2ProductInfo_M750001", argsWith(201))).remoteWatchCaps.value15, 1);
}

TEST(ProductCameraSeries, IpModeFollowsAfterRead) {
    struct Case {
        std::string_view designation;
        std::uint8_t delivered80_2;
        std::uint8_t expected42_2;
    };
    // Rows of 560000, 620000, 630000, 631000, 640000, 610000 and 660000 get ipModeCaps.value2 of 1
    // when 1 is delivered; M560001 gives 0 when 2 is delivered. Rows of 700000, 750000, 550000,
    // 710000 and 680000 give 0 even when 1 is delivered.
    const Case cases[] = {
        {"G2ProductInfo_M560001", 1, 1}, {"G2ProductInfo_M560001", 2, 0}, {"G2ProductInfo_M620001", 1, 1},
        {"G2ProductInfo_M620001", 0, 0}, {"G2ProductInfo_M630001", 1, 1}, {"G2ProductInfo_M631001", 1, 1},
        {"G2ProductInfo_M700001", 1, 0}, {"G2ProductInfo_M750001", 1, 0}, {"G2ProductInfo_M550001", 1, 0},
        {"G2ProductInfo_M640001", 1, 1}, {"G2ProductInfo_M610001", 1, 1}, {"G2ProductInfo_M660001", 1, 1},
        {"G2ProductInfo_M710001", 1, 0}, {"G2ProductInfo_M680001", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "80.2 " << int(c.delivered80_2));
        afterRead(
            c.designation,
            [&](Camera& k) {
                // The camera value is delivered and ipModeCaps.value2 is sent as 0, so the value
                // after the read is set by the read rules alone.
                k.cameraCaps.value2 = c.delivered80_2;
                k.ipModeCaps.value2 = 0;
            },
            [&](Camera& k) {
                // ipModeCaps.value1 ends equal to the delivered cameraCaps.value2 on every row
                // listed here, including those whose value2 stays 0.
                EXPECT_EQ(k.ipModeCaps.value1, c.delivered80_2);
                EXPECT_EQ(k.ipModeCaps.value2, c.expected42_2);
            });
    }
}

// ---- camera series 780000, 700000 and 630000 ----------------------------------------------------------

TEST(ProductCameraSeries, Series780000PanTiltAndEvents) {
    auto p = build("G2ProductInfo_M780002");
    const Camera& k = cam(p);
    // Two pan-tilt entries and 700/701 in both search and events are what this series adds.
    // deviceCaps.value4 and value5 are 4 and 2.
    EXPECT_EQ(k.remotePtzCaps.list2, (std::vector<std::uint16_t>{0, 1}));
    EXPECT_EQ(k.remoteWatchCaps.list9, (std::unordered_set<std::uint16_t>{0, 2, 3, 5}));
    EXPECT_TRUE(hasAll(k.remoteSearchCaps.list7, {700, 701}));
    EXPECT_TRUE(hasAll(k.eventCaps.list1, {700, 701}));
    EXPECT_EQ(k.deviceCaps.value4, 4);
    EXPECT_EQ(k.deviceCaps.value5, 2);
}

// ---- camera series 920000 to 860000 ---------------------------------------------------------------------

TEST(ProductCameraSeries, Series920000FamilyDifferences) {
    struct Case {
        std::string_view designation;
        std::uint32_t mask;
        std::size_t ptzList;
        bool audio;
        bool searchCode101;
        std::uint8_t preset;
    };
    // M910001 and M910004 share a series but differ in mask (13650 vs 13778) and in pan-tilt
    // entries (0 vs 1). M880003 alone has 101 in search. 860001 and 870002 have mask 1106, no
    // audio and preset 39.
    const Case cases[] = {
        {"G2ProductInfo_M920001", 13778, 1, true, false, 32}, {"G2ProductInfo_M910001", 13650, 0, true, false, 32},
        {"G2ProductInfo_M910004", 13778, 1, true, false, 32}, {"G2ProductInfo_M890002", 13650, 0, true, false, 32},
        {"G2ProductInfo_M880003", 13650, 0, true, true, 32},  {"G2ProductInfo_M860001", 1106, 0, false, false, 39},
        {"G2ProductInfo_M870002", 1106, 0, false, false, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designation);
        auto p = build(c.designation);
        const Camera& k = cam(p);
        EXPECT_EQ(k.remoteAccessCaps.mask, c.mask);
        EXPECT_EQ(k.remotePtzCaps.list2.size(), c.ptzList);
        EXPECT_EQ(ids(k.audioCodecInfo).empty(), !c.audio);
        EXPECT_EQ(k.remoteSearchCaps.list7.contains(101), c.searchCode101);
        EXPECT_EQ(k.encodingPerformanceCaps.encodingPreset, c.preset);
        // Every row in this table has five resolutions, whatever its other differences.
        EXPECT_EQ(k.encodingPerformanceCaps.resolutions.size(), 5u);
    }
    // OEM 410 with byte 1 of 1 grants SD recording on many rows, but not on 860001.
    EXPECT_EQ(cam(build("G2ProductInfo_M860001", argsWith(410, 1))).sdRecordingCaps.value1, 0);
    // OEM 200 adds 300011 on 920001 and 860002 but not on 910001.
    EXPECT_TRUE(cam(build("G2ProductInfo_M920001", argsWith(200))).eventCaps.list1.contains(300011));
    EXPECT_FALSE(cam(build("G2ProductInfo_M910001", argsWith(200))).eventCaps.list1.contains(300011));
    EXPECT_TRUE(cam(build("G2ProductInfo_M860002", argsWith(200))).eventCaps.list1.contains(300011));
}

// ---- camera series 770000 to 690000 ---------------------------------------------------------------------

TEST(ProductCameraSeries, Series720000Oem590) {
    struct Case {
        std::uint32_t oem;
        std::uint8_t desc1;
        std::uint8_t access3;
        bool codes590;
    };
    // With OEM 590, remoteAccessCaps.value3 is 4 whatever byte 1 is. The three 1240000000-range
    // codes are added only when byte 1 is not 1. OEM 591 gives value3 of 1 and no codes.
    for (const Case& c : {Case{590, 0, 4, true}, Case{590, 2, 4, true}, Case{590, 1, 4, false},
                          Case{591, 0, 1, false}}) {
        SCOPED_TRACE(testing::Message() << "oem " << c.oem << " desc1 " << int(c.desc1));
        auto p = build("G2ProductInfo_M720001", argsWith(c.oem, c.desc1));
        const Camera& k = cam(p);
        EXPECT_EQ(k.remoteAccessCaps.value3, c.access3);
        EXPECT_EQ(hasAll(k.eventCaps.list1, {1240000000, 1240000001, 1240000002}), c.codes590);
        // SD recording stays off on every case here, since neither 590 nor 591 is among the OEMs
        // that grant it for this row.
        EXPECT_EQ(k.sdRecordingCaps.value1, 0);
    }
    EXPECT_TRUE(cam(build("G2ProductInfo_M720001", argsWith(200))).eventCaps.list1.contains(300011));
    EXPECT_EQ(cam(build("G2ProductInfo_M720001")).encodingPerformanceCaps.encodingPreset, 32);
}

TEST(ProductCameraSeries, Series740000AdministrationCodes) {
    // With variant 1, OEMs 410 and 411 both give list23 {98, 99}.
    EXPECT_EQ(cam(build("G2ProductInfo_M740001", argsWith(410, 2, 1))).remoteAdminCaps.list23,
              (std::set<std::uint8_t>{98, 99}));
    EXPECT_EQ(cam(build("G2ProductInfo_M740001", argsWith(411, 2, 1))).remoteAdminCaps.list23,
              (std::set<std::uint8_t>{98, 99}));
    // Without the adjustment an OEM code it would change keeps 73.23 empty.
    for (std::uint32_t oem : {410u, 3u, 200u}) {
        // With variant 0 and OEMs 410, 3 and 200, list23 stays empty, and fallback15 and value15
        // are both 8.
        auto p = build("G2ProductInfo_M740002", argsWith(oem, 2, 0));
        EXPECT_TRUE(cam(p).remoteAdminCaps.list23.empty()) << oem;
        EXPECT_EQ(cam(p).remoteAdminCaps.fallback15, 8);
        EXPECT_EQ(cam(p).remoteAdminCaps.value15, 8);
    }
    // The source is sent unchanged, and after either read list23 is {103}, so the read sets it
    // independently of what the build held.
    afterRead("G2ProductInfo_M740001", [](Camera&) {},
              [](Camera& c) { EXPECT_EQ(c.remoteAdminCaps.list23, (std::set<std::uint8_t>{103})); });
    EXPECT_EQ(cam(build("G2ProductInfo_M740001")).encodingPerformanceCaps.encodingPreset, 32);
}

TEST(ProductCameraSeries, Series690000ResolutionsAndWatchCodesAfterRead) {
    // Series 690000 has four resolutions, a multi-view width range of 640 to 3072, and preset 36
    // under the default arguments.
    auto p = build("G2ProductInfo_M690002");
    const Camera& k = cam(p);
    EXPECT_EQ(k.encodingPerformanceCaps.resolutions.size(), 4u);
    EXPECT_EQ(k.encodingPerformanceCaps.multiView.maxResolution.width, 3072u);
    EXPECT_EQ(k.encodingPerformanceCaps.multiView.minResolution.width, 640u);
    EXPECT_EQ(k.encodingPerformanceCaps.encodingPreset, 36);
    // A delivered {2} gains 4, while an empty list stays empty. So 4 is added only to a non-empty
    // list.
    afterRead("G2ProductInfo_M690001", [](Camera& c) { c.remoteWatchCaps.list14 = {2}; },
              [](Camera& c) { EXPECT_EQ(c.remoteWatchCaps.list14, (std::unordered_set<std::uint8_t>{2, 4})); });
    afterRead("G2ProductInfo_M690001", [](Camera& c) { c.remoteWatchCaps.list14.clear(); },
              [](Camera& c) { EXPECT_TRUE(c.remoteWatchCaps.list14.empty()); });
}

// ---- camera series 680000, 681000, 820000 and 821000 ---------------------------------------------------

TEST(ProductCameraSeries, Series680000FullAndReducedModels) {
    const Camera kind(1, 4000, 0, 0, u"k", {0, 2, 0, 0});
    auto full = build("G2ProductInfo_M680001");
    const Camera& f = cam(full);
    // The full model 680001 has codecs {5, 6}, audio mode 4, mask 1490 and an exact event list
    // that includes 500000/500001 and 1 to 4.
    EXPECT_EQ(ids(f.audioCodecInfo), (Ids{5, 6}));
    EXPECT_EQ(f.remoteAudioCaps.mode, 4u);
    EXPECT_EQ(f.remoteAccessCaps.mask, 1490u);
    EXPECT_EQ(f.remoteAccessableCaps.value22, 1);
    EXPECT_EQ(f.eventCaps.list3, (std::unordered_set<std::uint8_t>{3}));
    EXPECT_EQ(f.eventCaps.list1,
              (std::unordered_set<std::int32_t>{100, 101, 104, 105, 205, 206, 300000, 500000, 500001, 1, 2, 3, 4}));
    EXPECT_EQ(f.remotePtzCaps.list2, (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(f.remoteAdminCaps.list23, (std::set<std::uint8_t>{103}));
    EXPECT_EQ(f.encodingPerformanceCaps.encodingPreset, 34);
    // The reduced model 680004 has no codecs, mask 1234, the kind's audio mode, and only the base
    // event codes. Its pan-tilt value4 is 1.
    auto reduced = build("G2ProductInfo_M680004");
    const Camera& r = cam(reduced);
    EXPECT_TRUE(r.audioCodecInfo.codecs.empty());
    EXPECT_EQ(r.remoteAccessCaps.mask, 1234u);
    EXPECT_EQ(r.remoteAudioCaps.mode, kind.remoteAudioCaps.mode);
    EXPECT_EQ(r.eventCaps.list1, (std::unordered_set<std::int32_t>{100, 101, 104, 105, 205, 206, 300000}));
    EXPECT_EQ(r.remotePtzCaps.value4, 1);
    auto m820 = build("G2ProductInfo_M820001");
    const Camera& e = cam(m820);
    // 820001 has no pan-tilt value or entries and an empty list23, unlike 680001's {103}.
    EXPECT_EQ(e.remotePtzCaps.value4, 0);
    EXPECT_TRUE(e.remotePtzCaps.list2.empty());
    EXPECT_TRUE(e.remoteAdminCaps.list23.empty());
    EXPECT_EQ(e.encodingPerformanceCaps.encodingPreset, 32);
    EXPECT_EQ(e.encodingPerformanceCaps.resolutions.size(), 5u);
    EXPECT_EQ(cam(build("G2ProductInfo_M681001")).encodingPerformanceCaps.encodingPreset, 38);
}

TEST(ProductCameraSeries, Series680000AndNeighboursIgnoreOemVariantAndDescriptorByte1) {
    for (std::string_view d : {"G2ProductInfo_M680001", "G2ProductInfo_M681004", "G2ProductInfo_M821001"}) {
        // The reference is the archive under OEM 0, byte 1 of 2 and variant 0. Five OEMs, two
        // variants and two values of byte 1 give twenty builds per row, each compared against it.
        const OvixTest::Bytes reference = OvixTest::archiveOf(*build(d, argsWith(0, 2, 0)));
        for (std::uint32_t oem : {3u, 110u, 200u, 410u, 590u}) {
            for (std::uint16_t variant : {0, 1}) {
                for (std::uint8_t desc1 : {0, 1}) {
                    // The product's own OEM fields aside, every record is the same.
                    auto p = build(d, argsWith(oem, desc1, variant));
                    // The object's own OEM and variant are archived with it, so they are reset to
                    // the reference's before comparing.
                    p->oem = 0;
                    p->oemVariant = 0;
                    EXPECT_EQ(OvixTest::archiveOf(*p), reference)
                        << d << " oem " << oem << " variant " << variant << " desc1 " << int(desc1);
                }
            }
        }
    }
}

// ---- camera series 640000, 610000, 710000, 660000 and 790000 -------------------------------------------

TEST(ProductCameraSeries, Series640000ModelsLeaveAudioOutForOem200) {
    struct Case {
        std::string_view designation;
        std::uint32_t oem;
        bool audio;
    };
    // With OEM 200, 640001 and 610001 drop their audio, while 710001 and 660001 keep it. OEM 201
    // keeps it on 640001.
    const Case cases[] = {
        {"G2ProductInfo_M640001", 200, false}, {"G2ProductInfo_M640001", 201, true},
        {"G2ProductInfo_M610001", 200, false}, {"G2ProductInfo_M710001", 200, true},
        {"G2ProductInfo_M660001", 200, true},
    };
    const Camera kind(1, 4000, 0, 0, u"k", {0, 2, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.designation << " oem " << c.oem);
        auto p = build(c.designation, argsWith(c.oem));
        const Camera& k = cam(p);
        EXPECT_EQ(ids(k.audioCodecInfo), c.audio ? (Ids{4, 5, 6, 14}) : Ids{});
        EXPECT_EQ(k.deviceCaps.value2, c.audio ? 1 : 0);
        EXPECT_EQ(k.deviceCaps.value3, c.audio ? 1 : 0);
        EXPECT_EQ(k.remoteAccessCaps.value5, c.audio ? 10 : 0);
        EXPECT_EQ(k.remoteAccessCaps.value6, c.audio ? 1 : 0);
        // Without audio the mode falls back to the kind's value rather than 0.
        EXPECT_EQ(k.remoteAudioCaps.mode, c.audio ? 4u : kind.remoteAudioCaps.mode);
        EXPECT_EQ(k.remoteWatchCaps.flag2, c.audio);
        EXPECT_EQ(k.remoteSearchCaps.flag6, c.audio);
        EXPECT_EQ(hasAll(k.remoteSearchCaps.list7, {500000, 500001}), c.audio);
        EXPECT_EQ(hasAll(k.eventCaps.list1, {500000, 500001}), c.audio);
        // deviceCaps.value4, value5 and pan-tilt value4 are 1 on every case, with or without
        // audio.
        EXPECT_EQ(k.deviceCaps.value4, 1);
        EXPECT_EQ(k.deviceCaps.value5, 1);
        EXPECT_EQ(k.remotePtzCaps.value4, 1);
    }
    // 101 joins 67.7 for 610001 and 710001 only.
    EXPECT_FALSE(cam(build("G2ProductInfo_M640001")).remoteSearchCaps.list7.contains(101));
    EXPECT_TRUE(cam(build("G2ProductInfo_M610001")).remoteSearchCaps.list7.contains(101));
    EXPECT_TRUE(cam(build("G2ProductInfo_M710001")).remoteSearchCaps.list7.contains(101));
    EXPECT_FALSE(cam(build("G2ProductInfo_M660001")).remoteSearchCaps.list7.contains(101));
    // 610001 keeps the kind's value15, while 640001 sets it to 1.
    EXPECT_EQ(cam(build("G2ProductInfo_M610001")).remoteWatchCaps.value15, kind.remoteWatchCaps.value15);
    EXPECT_EQ(cam(build("G2ProductInfo_M640001")).remoteWatchCaps.value15, 1);
}

TEST(ProductCameraSeries, Series790000) {
    // Three OEMs and two values of byte 1 give six builds. These include 410 and 110 with byte 1
    // of 1, which grant SD recording on other rows, but 790001 stays at 0.
    for (std::uint32_t oem : {0u, 110u, 410u}) {
        for (std::uint8_t desc1 : {0, 1}) {
            auto p = build("G2ProductInfo_M790001", argsWith(oem, desc1));
            const Camera& k = cam(p);
            EXPECT_FALSE(k.remoteAccessableCaps.flag3 || k.remoteAccessableCaps.flag4 ||
                         k.remoteAccessableCaps.flag10 || k.remoteAccessableCaps.flag13);
            EXPECT_TRUE(k.remotePtzCaps.list2.empty());
            EXPECT_EQ(k.sdRecordingCaps.value1, 0);
            EXPECT_EQ(k.remoteAdminCaps.value15, 1);
            EXPECT_EQ(k.remoteAdminCaps.fallback15, 1);
            EXPECT_EQ(k.encodingPerformanceCaps.multiView.maxResolution.width, 3840u);
        }
    }
}

TEST(ProductCameraSeries, WatchCodesAfterReadOf710000And660000) {
    struct Case {
        std::string_view designation;
        std::unordered_set<std::uint8_t> delivered;
        std::unordered_set<std::uint8_t> expected;
    };
    // 710001 and 660001 add 4 to a delivered {2}, and an empty list stays empty. 640001 keeps {2}
    // as delivered.
    const Case cases[] = {
        {"G2ProductInfo_M710001", {2}, {2, 4}}, {"G2ProductInfo_M660001", {2}, {2, 4}},
        {"G2ProductInfo_M710001", {}, {}},      {"G2ProductInfo_M640001", {2}, {2}},
    };
    for (const Case& c : cases) {
        afterRead(c.designation, [&](Camera& k) { k.remoteWatchCaps.list14 = c.delivered; },
                  [&](Camera& k) { EXPECT_EQ(k.remoteWatchCaps.list14, c.expected); });
    }
}

}  // namespace
}  // namespace Ovix
