// The recorder series 260000 (a plain and a hybrid tree sharing the code),
// 250000 and 251000, and 202000, 201000 and 203000: what the factory builds
// for each code, the values by OEM code and audio flag, and the read
// fix-ups in both read forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/G2String.h"
#include "product/G2VideoServerTable.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/models/G2ModelKit.h"
#include "support/SeriesTesting.h"

namespace Ovix {
namespace {

using Codes = std::vector<std::uint32_t>;
using Items = std::vector<std::int64_t>;
using Hybrid = G2ProductInfo_HybridDVR;
using OvixTest::archiveOf;
using OvixTest::at;
using OvixTest::holds;
using OvixTest::narrow;
using OvixTest::numbers;
using OvixTest::setAt;

constexpr int kAudio = static_cast<int>(G2ModelText::Arg::kAudio);

// One row to build: its designation, an OEM code and the audio byte handed to the row. The
// defaults (OEM 0, audio 1) let a test write `{name}` for a row with no OEM code and audio on.
struct Build {
    std::string_view designation;
    std::uint32_t oem = 0;
    int audio = 1;  // the factory's
};

// Packs a Build into the arguments a row is built from. The name is always "unit", and only the
// audio slot of the byte array is set. The audio value is narrowed to one byte, so 2 goes through
// as 2. Series250000AudioFlag expects 2 to give audio on just as 1 does.
G2ModelArgs argsOf(const Build& b) {
    G2ModelArgs args;
    args.oem = b.oem;
    args.name = u"unit";
    args.bytes[kAudio] = static_cast<std::uint8_t>(b.audio);
    return args;
}

// Builds a row class straight from its designation, without the factory's code lookup, so each row
// in the series trees can be tried on its own.
std::unique_ptr<G2ProductInfo> build(const Build& b) { return OvixTest::buildRow(b.designation, argsOf(b)); }

// A hybrid-record scalar (80.N).
std::int64_t hybridAt(G2ProductInfo& p, std::uint8_t tag) {
    // Record 80 lives only on the hybrid kind, so the cast is the check. A non-hybrid row records
    // a test failure and gives -1. A tag the layout lacks also gives -1 through value_or. No
    // expected value in these tests is -1, so either case fails the comparison.
    auto* h = dynamic_cast<Hybrid*>(&p);
    if (h == nullptr) {
        ADD_FAILURE() << "not a hybrid recorder";
        return -1;
    }
    return G2RecordKit::scalar(h->hybridDeviceCaps, Hybrid::HybridDeviceCaps::recordLayout(), tag).value_or(-1);
}

// ---- what the factory builds -------------------------------------------------------------------------

TEST(ProductRecorders260000To201000, FactoryBuildsEachCodesOwnClass) {
    // One factory code: the class it must produce, its model-code chain from 1000 up to the code
    // itself, and whether it is hybrid. In this table 2000 appears in the chain exactly for the
    // hybrid rows, 260001 to 260003 and 201001.
    struct Case {
        std::uint32_t code;
        const char* designation;
        Codes codes;
        bool hybrid;
    };
    const Case cases[] = {
        {261001, "G2ProductInfo_M261001_NoHybrid", {1000, 260000, 261001}, false},
        {261002, "G2ProductInfo_M261002_NoHybrid", {1000, 260000, 261002}, false},
        {261003, "G2ProductInfo_M261003_NoHybrid", {1000, 260000, 261003}, false},
        {260001, "G2ProductInfo_M260001", {1000, 2000, 260000, 260001}, true},
        {260002, "G2ProductInfo_M260002", {1000, 2000, 260000, 260002}, true},
        {260003, "G2ProductInfo_M260003", {1000, 2000, 260000, 260003}, true},
        {250001, "G2ProductInfo_M250001", {1000, 250000, 250001}, false},
        {250002, "G2ProductInfo_M250002", {1000, 250000, 250002}, false},
        {250003, "G2ProductInfo_M250003", {1000, 250000, 250003}, false},
        {250004, "G2ProductInfo_M250004", {1000, 250000, 250004}, false},
        {250005, "G2ProductInfo_M250005", {1000, 250000, 250005}, false},
        {250006, "G2ProductInfo_M250006", {1000, 250000, 250006}, false},
        {250007, "G2ProductInfo_M250007", {1000, 250000, 250007}, false},
        {250008, "G2ProductInfo_M250008", {1000, 250000, 250008}, false},
        {250009, "G2ProductInfo_M250009", {1000, 250000, 250009}, false},
        {251001, "G2ProductInfo_M251001", {1000, 250000, 251000, 251001}, false},
        {251002, "G2ProductInfo_M251002", {1000, 250000, 251000, 251002}, false},
        {202002, "G2ProductInfo_M202002", {1000, 202000, 202002}, false},
        {202003, "G2ProductInfo_M202003", {1000, 202000, 202003}, false},
        {201001, "G2ProductInfo_M201001", {1000, 2000, 201000, 201001}, true},
        {203001, "G2ProductInfo_M203001", {1000, 203000, 203001}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Goes through the factory with vendor 1, which the vendor check below expects back
        // unchanged.
        const auto p = createVideoServerModel(c.code, 1, 0, u"unit");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(narrow(modelDesignation(*p)), c.designation);
        EXPECT_EQ(p->modelCodes, c.codes);
        EXPECT_EQ(p->vendor, 1u);
        // Every row here, hybrid or not, must be a DVR and never an NVR. The hybrid flag alone
        // separates the 26100x plain tree from the 26000x tree under the same series code.
        EXPECT_NE(dynamic_cast<G2ProductInfo_DVR*>(p.get()), nullptr);
        EXPECT_EQ(dynamic_cast<Hybrid*>(p.get()) != nullptr, c.hybrid);
        EXPECT_EQ(dynamic_cast<G2ProductInfo_NVR*>(p.get()), nullptr);
        // A clone must keep the most-derived class, checked through the designation. It must also
        // produce the same archive, so no field is lost or reset by copying.
        const auto copy = p->clone();
        EXPECT_EQ(narrow(modelDesignation(dynamic_cast<const G2ProductInfo&>(*copy))), c.designation);
        EXPECT_EQ(archiveOf(*copy), archiveOf(*p));
    }
}

// Builds a row, changes it as a device would report it, and reads that into
// fresh objects of the row in both forms; check runs on each.
void afterRead(const Build& b, const std::function<void(G2ProductInfo&)>& received,
               const std::function<void(G2ProductInfo&)>& check) {
    // Index 0 is labelled keyed and any later index packed. The check runs on each object, so a
    // fix-up must hold in both read forms.
    auto read = OvixTest::readBack(b.designation, argsOf(b), received);
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "keyed" : "packed");
        ASSERT_NE(read[i], nullptr);
        check(*read[i]);
    }
}

// ---- 260000, plain and hybrid ----------------------------------------------------------------------

TEST(ProductRecorders260000To201000, Series260000HybridAndPlainTrees) {
    // Sizes: the hybrid model reports 4 cameras more than the plain one.
    struct Pair {
        // A plain and a hybrid designation of the same size, with the plain one's camera count.
        const char* plain;
        const char* hybrid;
        std::int64_t cameras;
    };
    for (const Pair& k : {Pair{"G2ProductInfo_M261003_NoHybrid", "G2ProductInfo_M260003", 4},
                          Pair{"G2ProductInfo_M261001_NoHybrid", "G2ProductInfo_M260001", 8},
                          Pair{"G2ProductInfo_M261002_NoHybrid", "G2ProductInfo_M260002", 16}}) {
        SCOPED_TRACE(k.hybrid);
        const auto plain = build({k.plain});
        const auto hybrid = build({k.hybrid});
        // For the 8-camera pair: plain 61.1 is 8 and hybrid 61.1 is 12, while 61.6 stays 8 in
        // both. The hybrid adds 4 to 61.1 and to 61.5 (2 becomes 6), but not to 61.6.
        EXPECT_EQ(at(*plain, "61.1"), k.cameras);
        EXPECT_EQ(at(*hybrid, "61.1"), k.cameras + 4);
        EXPECT_EQ(at(*plain, "61.6"), k.cameras);
        EXPECT_EQ(at(*hybrid, "61.6"), k.cameras);
        EXPECT_EQ(at(*plain, "61.5"), 2);
        EXPECT_EQ(at(*hybrid, "61.5"), 6);
        // Record 80 follows the size only in tags 1 and 2. Tags 5, 7, 10 and 11 are 2, 1, 4 and 0
        // for all three sizes.
        EXPECT_EQ(hybridAt(*hybrid, 1), k.cameras);
        EXPECT_EQ(hybridAt(*hybrid, 2), k.cameras);
        EXPECT_EQ(hybridAt(*hybrid, 5), 2);
        EXPECT_EQ(hybridAt(*hybrid, 7), 1);
        EXPECT_EQ(hybridAt(*hybrid, 10), 4);
        EXPECT_EQ(hybridAt(*hybrid, 11), 0);
        EXPECT_EQ(dynamic_cast<Hybrid&>(*hybrid).hybridRelayCaps.list1, (std::vector<std::uint8_t>{0, 1}));
    }
    // The hybrid series leaves record 80 at the kind's zeros.
    const auto series = build({"G2ProductInfo_S260000"});
    // S260000 must itself be a hybrid object, or hybridAt fails. Tags 1 to 12 all stay 0 because
    // only the models fill record 80.
    for (std::uint8_t tag = 1; tag <= 12; ++tag) EXPECT_EQ(hybridAt(*series, tag), 0) << int{tag};

    // 40.15 follows OEM 440 in the hybrid tree only.
    struct Oem {
        // One designation and OEM code with the expected 40.15. Only OEM 440 on a hybrid
        // designation (M260001 or S260000) gives 1. The neighbour 441 gives 0, and the plain
        // M261001 gives 0 even with 440.
        const char* designation;
        std::uint32_t oem;
        std::int64_t v40_15;
    };
    for (const Oem& k : {Oem{"G2ProductInfo_M260001", 440, 1}, Oem{"G2ProductInfo_M260001", 441, 0},
                         Oem{"G2ProductInfo_S260000", 440, 1}, Oem{"G2ProductInfo_M261001_NoHybrid", 440, 0},
                         Oem{"G2ProductInfo_M261001_NoHybrid", 0, 0}}) {
        SCOPED_TRACE(testing::Message() << k.designation << " oem " << k.oem);
        EXPECT_EQ(at(*build({k.designation, k.oem}), "40.15"), k.v40_15);
    }

    // The events only the hybrid tree knows.
    const auto plain = build({"G2ProductInfo_M261002_NoHybrid"});
    const auto hybrid = build({"G2ProductInfo_M260002"});
    // Each of these five codes must be in the hybrid's 67.7 and absent from the plain one's. The
    // count checks below (20 in plain 67.7, 42 in hybrid 70.1) then catch any extra code that was
    // added.
    for (std::int64_t code : {104, 105, 205, 206, 500000}) {
        EXPECT_TRUE(holds(*hybrid, "67.7", code)) << code;
        EXPECT_FALSE(holds(*plain, "67.7", code)) << code;
    }
    EXPECT_TRUE(holds(*hybrid, "70.1", 500001));
    EXPECT_FALSE(holds(*plain, "70.1", 500001));
    EXPECT_EQ(numbers(*plain, "67.7").size(), 20u);
    EXPECT_EQ(numbers(*hybrid, "70.1").size(), 42u);
    EXPECT_EQ(at(*plain, "60.2"), 0);
    EXPECT_EQ(at(*hybrid, "60.2"), 1);
    // Otherwise the trees agree.
    for (const char* path : {"40.14", "62.7", "67.10", "68.10", "73.11", "75.1"}) {
        EXPECT_EQ(at(*plain, path), at(*hybrid, path)) << path;
    }
    EXPECT_EQ(at(*plain, "62.7"), 1048543);
    EXPECT_EQ(numbers(*hybrid, "40.19"), (Items{0}));
}

// The read fix-up adds 0 to 40.19 when flag 14 arrives set, and leaves the list alone otherwise.
TEST(ProductRecorders260000To201000, Series260000ReadAddsZeroTo40_19WhenFlag14IsSet) {
    // Example: M261001 with the flag set and {2} received reads back as {0, 2}. S260000_NoHybrid
    // with {0, 1} stays {0, 1}, so 0 is not added twice. With the flag clear, {2} and the empty
    // list come back unchanged.
    struct Case {
        const char* designation;
        bool flag14;
        Items received;
        Items expected;
    };
    const Case cases[] = {
        {"G2ProductInfo_M261001_NoHybrid", true, {2}, {0, 2}},
        {"G2ProductInfo_M260001", true, {}, {0}},
        {"G2ProductInfo_S260000_NoHybrid", true, {0, 1}, {0, 1}},
        {"G2ProductInfo_M261001_NoHybrid", false, {2}, {2}},
        {"G2ProductInfo_M260003", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.designation << " flag " << c.flag14);
        afterRead(
            {c.designation},
            [&c](G2ProductInfo& p) {
                // Stands in for what the device reported. Clearing list19 first removes anything
                // the build put there, so the list read back starts from exactly c.received,
                // narrowed to one byte per value.
                auto& caps = dynamic_cast<G2ProductInfo_DVR&>(p).remoteAccessableCaps;
                caps.flag14 = c.flag14;
                caps.list19.clear();
                for (std::int64_t v : c.received) caps.list19.insert(static_cast<std::uint8_t>(v));
            },
            [&c](G2ProductInfo& p) { EXPECT_EQ(numbers(p, "40.19"), c.expected); });
    }
}

// ---- 250000 and 251000 ---------------------------------------------------------------------------

TEST(ProductRecorders260000To201000, Series250000AccessMaskByModelAndOem) {
    // The 62.7 mask by model and OEM code. OEM 480 raises the mask to 4177887 only on 250001,
    // 250002 and 250007; 250003, 250005, 250008 and the 251000 models ignore it. OEM 140 gives
    // 507871 on 250001 and 250007. 250002 gives 507871 on both 140 and 141 and switches to 1032159
    // only at 142.
    struct Case {
        const char* designation;
        std::uint32_t oem;
        std::int64_t mask;
    };
    const Case cases[] = {
        {"G2ProductInfo_M250007", 0, 1032159},   {"G2ProductInfo_M250007", 141, 1032159},
        {"G2ProductInfo_M250007", 140, 507871},  {"G2ProductInfo_M250001", 140, 507871},
        {"G2ProductInfo_M250001", 141, 1032159}, {"G2ProductInfo_M250002", 141, 507871},
        {"G2ProductInfo_M250002", 140, 507871},  {"G2ProductInfo_M250002", 142, 1032159},
        {"G2ProductInfo_M250001", 480, 4177887}, {"G2ProductInfo_M250002", 480, 4177887},
        {"G2ProductInfo_M250007", 480, 4177887}, {"G2ProductInfo_M250003", 480, 507871},
        {"G2ProductInfo_M250008", 480, 507871},  {"G2ProductInfo_M250005", 480, 507871},
        {"G2ProductInfo_M250009", 0, 507871},    {"G2ProductInfo_M251001", 0, 1032159},
        {"G2ProductInfo_M251001", 480, 1032159}, {"G2ProductInfo_M251002", 0, 507871},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.designation << " oem " << c.oem);
        // The built row is a temporary that lives until the end of this full expression, long
        // enough for the read.
        EXPECT_EQ(at(*build({c.designation, c.oem}), "62.7"), c.mask);
    }
}

TEST(ProductRecorders260000To201000, Series250000AccessValuesByOemAndGroup) {
    // 40.11, 40.12, 40.14, 40.15, 40.16, 40.1, 40.18 and 40.19 by row and OEM.
    struct Case {
        // One row with the expected 40.11, 40.12, 40.14, 40.15, 40.16, 40.1 and 40.18 values and
        // the 40.19 list.
        const char* designation;
        std::uint32_t oem;
        std::int64_t v11, v12, v14, v15, v16, v1, v18;
        Items list19;
    };
    // The S250000 rows probe both sides of OEM 2, 6, 21 and 25. 40.16 is 1 at 2, 6, 21 and 25 and
    // 0 at 1, 7, 20 and 26. 40.15 is 1 at 200, 242 and 440 and 0 at 243 and 410. OEM 140 and 141
    // swap 40.11 and 40.12, clear 40.14 and leave 40.19 empty.
    const Case cases[] = {
        {"G2ProductInfo_S250000", 0, 1, 0, 1, 0, 0, 1, 1, {0}},
        {"G2ProductInfo_S250000", 1, 1, 0, 1, 0, 0, 1, 1, {0}},
        {"G2ProductInfo_S250000", 2, 1, 0, 1, 0, 1, 1, 1, {0}},
        {"G2ProductInfo_S250000", 6, 1, 0, 1, 0, 1, 1, 1, {0}},
        {"G2ProductInfo_S250000", 7, 1, 0, 1, 0, 0, 1, 1, {0}},
        {"G2ProductInfo_S250000", 20, 1, 0, 1, 0, 0, 1, 1, {0}},
        {"G2ProductInfo_S250000", 21, 1, 0, 1, 0, 1, 1, 1, {0}},
        {"G2ProductInfo_S250000", 25, 1, 0, 1, 0, 1, 1, 1, {0}},
        {"G2ProductInfo_S250000", 26, 1, 0, 1, 0, 0, 1, 1, {0}},
        {"G2ProductInfo_S250000", 200, 1, 0, 1, 1, 1, 1, 1, {0}},
        {"G2ProductInfo_S250000", 242, 1, 0, 1, 1, 1, 1, 1, {0}},
        {"G2ProductInfo_S250000", 243, 1, 0, 1, 0, 1, 1, 1, {0}},
        {"G2ProductInfo_S250000", 410, 1, 0, 1, 0, 1, 1, 1, {0}},
        {"G2ProductInfo_S250000", 440, 1, 0, 1, 1, 1, 1, 1, {0}},
        {"G2ProductInfo_S250000", 140, 0, 1, 0, 0, 0, 1, 1, {}},
        {"G2ProductInfo_S250000", 141, 0, 1, 0, 0, 0, 1, 1, {}},
        // OEM 410 gives 40.15 only through the plain models.
        {"G2ProductInfo_M250001", 410, 1, 0, 1, 1, 1, 1, 1, {0}},
        {"G2ProductInfo_M250007", 410, 1, 0, 1, 1, 1, 1, 1, {0}},
        {"G2ProductInfo_M250003", 410, 1, 0, 0, 0, 1, 0, 0, {}},
        {"G2ProductInfo_M250005", 410, 0, 0, 0, 0, 1, 0, 0, {}},
        // The two groups: 40.16 set, or 40.11 cleared, for every OEM code.
        {"G2ProductInfo_M250004", 1, 1, 0, 0, 0, 1, 0, 0, {}},
        {"G2ProductInfo_M250008", 140, 0, 1, 0, 0, 1, 0, 0, {}},
        {"G2ProductInfo_M250006", 1, 0, 0, 0, 0, 0, 0, 0, {}},
        {"G2ProductInfo_M250009", 2, 0, 0, 0, 0, 1, 0, 0, {}},
        // 251000: 40.14 and 0 in 40.19 for every OEM code.
        {"G2ProductInfo_S251000", 0, 1, 0, 1, 0, 0, 1, 1, {0}},
        {"G2ProductInfo_M251001", 140, 0, 1, 1, 0, 0, 1, 1, {0}},
        {"G2ProductInfo_M251001", 141, 0, 1, 1, 0, 0, 1, 1, {0}},
        {"G2ProductInfo_M251002", 200, 0, 0, 0, 1, 1, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.designation << " oem " << c.oem);
        const auto p = build({c.designation, c.oem});
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(at(*p, "40.11"), c.v11);
        EXPECT_EQ(at(*p, "40.12"), c.v12);
        EXPECT_EQ(at(*p, "40.14"), c.v14);
        EXPECT_EQ(at(*p, "40.15"), c.v15);
        EXPECT_EQ(at(*p, "40.16"), c.v16);
        EXPECT_EQ(at(*p, "40.1"), c.v1);
        EXPECT_EQ(at(*p, "40.18"), c.v18);
        EXPECT_EQ(numbers(*p, "40.19"), c.list19);
    }
}

TEST(ProductRecorders260000To201000, Series250000AudioFlag) {
    // One build with its expected audio state and camera count. A count of 0 marks a series row.
    struct Case {
        Build build;
        bool audio;
        std::int64_t cameras;
    };
    // 251000 hands audio 1 down whatever its caller passes.
    const Case cases[] = {
        {{"G2ProductInfo_M250001", 0, 1}, true, 8},  {{"G2ProductInfo_M250001", 0, 0}, false, 8},
        {{"G2ProductInfo_M250004", 0, 0}, false, 16}, {{"G2ProductInfo_M250009", 0, 2}, true, 4},
        {{"G2ProductInfo_S250000", 0, 0}, false, 0}, {{"G2ProductInfo_M251001", 0, 0}, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.build.designation << " audio " << c.build.audio);
        const auto p = build(c.build);
        ASSERT_NE(p, nullptr);
        // Series rows carry no camera values, so the 61.x checks apply only to models. The other
        // audio values are checked on every row.
        const bool series = c.cameras == 0;
        if (!series) {
            EXPECT_EQ(at(*p, "61.1"), c.cameras);
            EXPECT_EQ(at(*p, "61.2"), c.audio ? 4 : 0);
            EXPECT_EQ(at(*p, "61.3"), c.audio ? 1 : 0);
        }
        // Audio on means 62.5 = 10, 62.6, 65.2 and 67.6 = 1, 64.2 = 4 and exactly one audio codec.
        // Audio off means all of these are 0 and the codec list is empty.
        EXPECT_EQ(at(*p, "62.5"), c.audio ? 10 : 0);
        EXPECT_EQ(at(*p, "62.6"), c.audio ? 1 : 0);
        EXPECT_EQ(at(*p, "64.2"), c.audio ? 4 : 0);
        EXPECT_EQ(at(*p, "65.2"), c.audio ? 1 : 0);
        EXPECT_EQ(at(*p, "67.6"), c.audio ? 1 : 0);
        EXPECT_EQ(dynamic_cast<G2ProductInfo_DVR&>(*p).audioCodecInfo.codecs.size(), c.audio ? 1u : 0u);
    }
    // The factory passes audio 1 to every 250000 model.
    const auto made = createVideoServerModel(250005, 1, 0, u"unit");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(at(*made, "61.2"), 4);
    EXPECT_EQ(at(*made, "64.2"), 4);
}

TEST(ProductRecorders260000To201000, Series250000OemEventsAndOtherValues) {
    // OEM 200 adds event 300011 to both 67.7 and 70.1. The neighbour 201 gets neither, and the
    // sizes 18 and 36 pin the rest of its lists.
    const auto with200 = build({"G2ProductInfo_S250000", 200});
    const auto with201 = build({"G2ProductInfo_S250000", 201});
    EXPECT_TRUE(holds(*with200, "67.7", 300011));
    EXPECT_TRUE(holds(*with200, "70.1", 300011));
    EXPECT_FALSE(holds(*with201, "67.7", 300011));
    EXPECT_FALSE(holds(*with201, "70.1", 300011));
    EXPECT_EQ(numbers(*with201, "67.7").size(), 18u);
    EXPECT_EQ(numbers(*with201, "70.1").size(), 36u);
    EXPECT_EQ(numbers(*with201, "73.9"), (Items{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(at(*with201, "67.10"), 2);
    EXPECT_EQ(at(*with201, "74.2"), 1);
    const auto m251 = build({"G2ProductInfo_M251001"});
    // 61.5 tells the trees apart: 1 on 251001 and 2 on 250007.
    EXPECT_EQ(at(*m251, "61.5"), 1);
    EXPECT_EQ(at(*build({"G2ProductInfo_M250007"}), "61.5"), 2);
}

TEST(ProductRecorders260000To201000, Series250000And251000ReadFixups) {
    // 67.10 = 1 for 250001 to 250006 with version "1.0.0" or "1.0.1" exactly.
    struct Version {
        // A received software version and the 67.10 expected after reading.
        const char* designation;
        const char16_t* version;
        std::int64_t v67_10;
    };
    // Only an exact match counts. "1.0.10", "1.0.0 " with a trailing space, "1.0" and "1.0.2" keep
    // the received 3. So do 250007, 250009, 251001 and the series row, even with a matching
    // version.
    const Version versions[] = {
        {"G2ProductInfo_M250001", u"1.0.0", 1},   {"G2ProductInfo_M250001", u"1.0.1", 1},
        {"G2ProductInfo_M250006", u"1.0.1", 1},   {"G2ProductInfo_M250003", u"1.0.0", 1},
        {"G2ProductInfo_M250001", u"1.0.10", 3},  {"G2ProductInfo_M250001", u"1.0.0 ", 3},
        {"G2ProductInfo_M250001", u"1.0", 3},     {"G2ProductInfo_M250001", u"1.0.2", 3},
        {"G2ProductInfo_M250007", u"1.0.0", 3},   {"G2ProductInfo_M250009", u"1.0.1", 3},
        {"G2ProductInfo_M251001", u"1.0.0", 3},   {"G2ProductInfo_S250000", u"1.0.0", 3},
    };
    for (const Version& k : versions) {
        SCOPED_TRACE(testing::Message() << k.designation << " " << narrow(G2String(k.version)));
        afterRead(
            {k.designation},
            [&k](G2ProductInfo& p) {
                // Setting 67.10 to 3 makes any change visible: the read leaves 3, or rewrites it
                // to 1.
                p.softwareVersion = k.version;
                setAt(p, "67.10", 3);
            },
            [&k](G2ProductInfo& p) { EXPECT_EQ(at(p, "67.10"), k.v67_10); });
    }
    // An empty model-code list matches no model.
    afterRead(
        {"G2ProductInfo_M250001"},
        [](G2ProductInfo& p) {
            p.softwareVersion = u"1.0.0";
            p.modelCodes.clear();
            setAt(p, "67.10", 3);
        },
        [](G2ProductInfo& p) { EXPECT_EQ(at(p, "67.10"), 3); });

    // OEM 200: 300011 in 67.7 and 70.1, whether or not they held it.
    struct Events {
        // An OEM code, whether 300011 arrived in both lists, and whether it must be there after
        // reading. OEM 200 always ends with it; OEM 201 keeps just what arrived.
        std::uint32_t oem;
        bool received;
        bool expected;
    };
    for (const Events& k : {Events{200, false, true}, Events{200, true, true}, Events{201, false, false},
                            Events{201, true, true}}) {
        SCOPED_TRACE(testing::Message() << "oem " << k.oem << " received " << k.received);
        for (const char* designation : {"G2ProductInfo_M250002", "G2ProductInfo_M251002"}) {
            afterRead(
                {designation, k.oem},
                [&k](G2ProductInfo& p) {
                    // Erasing first undoes the build's own 300011 (present under OEM 200), so the
                    // device state is exactly k.received.
                    auto& s = dynamic_cast<G2ProductInfo_DVR&>(p);
                    s.eventCaps.list1.erase(300011);
                    s.remoteSearchCaps.list7.erase(300011);
                    if (k.received) {
                        s.eventCaps.list1.insert(300011);
                        s.remoteSearchCaps.list7.insert(300011);
                    }
                },
                [&k](G2ProductInfo& p) {
                    EXPECT_EQ(holds(p, "67.7", 300011), k.expected);
                    EXPECT_EQ(holds(p, "70.1", 300011), k.expected);
                });
        }
    }

    // 40.14 gives 0 in 40.19; in series 251000 also bit 19 of 62.7.
    struct Flag {
        const char* designation;
        bool flag14;
        Items list19;
        std::int64_t mask;
    };
    // 1 << 19 is 524288, which is larger than 507871, so this mask equals 507871. In the table
    // below, `507871 | (1 << 19)` and `noBit19 | (1 << 19)` are therefore the same value, 1032159.
    const std::int64_t noBit19 = 507871 & ~(1 << 19);
    // With flag 14 set, every row gains 0 in 40.19. Only the 251000 rows also gain bit 19 in 62.7;
    // M250001 keeps the mask as received. With the flag clear, nothing changes.
    const Flag flags[] = {
        {"G2ProductInfo_M250001", true, {0}, noBit19},   {"G2ProductInfo_M250001", false, {}, noBit19},
        {"G2ProductInfo_M251002", true, {0}, 507871 | (1 << 19)},
        {"G2ProductInfo_M251001", false, {}, noBit19},  {"G2ProductInfo_S251000", true, {0}, noBit19 | (1 << 19)},
    };
    for (const Flag& k : flags) {
        SCOPED_TRACE(testing::Message() << k.designation << " flag " << k.flag14);
        afterRead(
            {k.designation},
            [&k](G2ProductInfo& p) {
                // The received mask is set without bit 19 and 40.19 is cleared, so both additions
                // can only come from the read fix-up.
                setAt(p, "40.14", k.flag14 ? 1 : 0);
                dynamic_cast<G2ProductInfo_DVR&>(p).remoteAccessableCaps.list19.clear();
                setAt(p, "62.7", noBit19);
            },
            [&k](G2ProductInfo& p) {
                EXPECT_EQ(numbers(p, "40.19"), k.list19);
                EXPECT_EQ(at(p, "62.7"), k.mask);
            });
    }
}

// ---- 202000, 201000 and 203000 ------------------------------------------------------------------------

TEST(ProductRecorders260000To201000, Series202000ValuesByOem) {
    struct Case {
        // One row and OEM code with its 40.x values, its audio values 62.5, 62.6 and 64.2, and
        // whether 70.1 holds 300010.
        const char* designation;
        std::uint32_t oem;
        std::int64_t v3, v4, v8, v10, v15, v62_5, v62_6, v64_2;
        bool has300010;
    };
    // On M202002, OEM 390 clears 40.3, 40.4, 40.8 and the audio values but keeps 40.10. OEM 460
    // clears 40.3, 40.4 and 40.10 but keeps 40.8 and the audio values. 201001 and 203001 ignore
    // both codes. OEM 200 drops 300010 from 70.1, and sets 40.15 only on M202003.
    const Case cases[] = {
        {"G2ProductInfo_M202002", 390, 0, 0, 0, 1, 0, 0, 0, 0, true},
        {"G2ProductInfo_M202002", 460, 0, 0, 1, 0, 0, 10, 10, 4, true},
        {"G2ProductInfo_M202002", 0, 1, 1, 1, 1, 0, 10, 10, 4, true},
        {"G2ProductInfo_M202003", 200, 1, 1, 1, 1, 1, 10, 10, 4, false},
        {"G2ProductInfo_M201001", 390, 1, 1, 1, 1, 0, 10, 10, 4, true},
        {"G2ProductInfo_M201001", 460, 1, 1, 1, 1, 0, 10, 10, 4, true},
        {"G2ProductInfo_M201001", 200, 1, 1, 1, 1, 0, 10, 10, 4, false},
        {"G2ProductInfo_M203001", 390, 1, 1, 1, 1, 0, 10, 10, 4, true},
        {"G2ProductInfo_M203001", 200, 1, 1, 1, 1, 0, 10, 10, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.designation << " oem " << c.oem);
        const auto p = build({c.designation, c.oem});
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(at(*p, "40.3"), c.v3);
        EXPECT_EQ(at(*p, "40.4"), c.v4);
        EXPECT_EQ(at(*p, "40.8"), c.v8);
        EXPECT_EQ(at(*p, "40.10"), c.v10);
        EXPECT_EQ(at(*p, "40.15"), c.v15);
        EXPECT_EQ(at(*p, "62.5"), c.v62_5);
        EXPECT_EQ(at(*p, "62.6"), c.v62_6);
        EXPECT_EQ(at(*p, "64.2"), c.v64_2);
        EXPECT_EQ(holds(*p, "70.1", 300010), c.has300010);
    }
}

TEST(ProductRecorders260000To201000, Series202000201000And203000Differences) {
    // What a series leaves unstored keeps the kind's value.
    G2ProductInfo_DVR kind(1, 203000, 390, u"unit");
    const auto s203 = build({"G2ProductInfo_S203000", 390});
    const auto s201 = build({"G2ProductInfo_S201000_Hybrid", 200});
    for (const char* path : {"40.8", "40.15", "40.16", "62.5", "62.6", "64.2"}) {
        EXPECT_EQ(at(*s203, path), at(kind, path)) << path;
    }
    for (const char* path : {"40.15", "40.16", "65.8", "67.9"}) {
        EXPECT_EQ(at(*s201, path), at(kind, path)) << path;
    }
    // Like S260000, S201000_Hybrid leaves record 80 at zero in tags 1 to 12. 60.2 is 1 on the
    // hybrid series and 0 on S203000.
    for (std::uint8_t tag = 1; tag <= 12; ++tag) EXPECT_EQ(hybridAt(*s201, tag), 0) << int{tag};
    EXPECT_EQ(at(*s201, "60.2"), 1);
    EXPECT_EQ(at(*s203, "60.2"), 0);

    struct Case {
        // One row: its 67.7 events, its video and audio codec ids in stored order, its 61.1 camera
        // count and its 61.6.
        const char* designation;
        Items events;  // 67.7
        std::vector<std::int32_t> video;
        std::vector<std::int32_t> audio;
        std::int64_t cameras, v61_6;
    };
    // M202003 reports 32 cameras in 61.1 but 16 in 61.6. The S203000 row has 0 in both.
    const Case cases[] = {
        {"G2ProductInfo_M202002", {1, 100, 102, 120, 201, 202, 300}, {4}, {7}, 16, 16},
        {"G2ProductInfo_M202003", {1, 100, 102, 120, 201, 202, 300}, {4}, {7}, 32, 16},
        {"G2ProductInfo_M201001", {1, 100, 102, 120, 201, 202, 300}, {3, 4}, {7}, 16, 16},
        {"G2ProductInfo_M203001", {1, 100, 102, 201, 202, 300}, {3}, {1}, 16, 16},
        {"G2ProductInfo_S203000", {1, 100, 201, 202, 300}, {3}, {1}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designation);
        const auto p = build({c.designation});
        ASSERT_NE(p, nullptr);
        auto& s = dynamic_cast<G2ProductInfo_DVR&>(*p);
        EXPECT_EQ(numbers(*p, "67.7"), c.events);
        // 70.1 must equal the row's 67.7 list followed by 200003 and then 300010. The comparison
        // is on whole lists, so order and extra codes both count.
        Items expected70 = c.events;
        expected70.push_back(200003);
        expected70.push_back(300010);
        EXPECT_EQ(numbers(*p, "70.1"), expected70);
        std::vector<std::int32_t> video, audio;
        for (const auto& v : s.videoCodecInfo.codecs) video.push_back(v.id);
        for (const auto& a : s.audioCodecInfo.codecs) audio.push_back(a.id);
        EXPECT_EQ(video, c.video);
        EXPECT_EQ(audio, c.audio);
        EXPECT_EQ(at(*p, "61.1"), c.cameras);
        EXPECT_EQ(at(*p, "61.6"), c.v61_6);
        // 73.15 and the fallback15 field both give 4 on every row, series included.
        EXPECT_EQ(at(*p, "73.15"), 4);
        EXPECT_EQ(s.remoteAdminCaps.fallback15, 4);
    }
    // 201000's video codecs carry the second value 1.
    const auto m201 = build({"G2ProductInfo_M201001"});
    for (const auto& v : dynamic_cast<G2ProductInfo_DVR&>(*m201).videoCodecInfo.codecs) EXPECT_TRUE(v.flag3) << v.id;

    // 201001's hybrid record, with and without OEM 110.
    struct Oem {
        std::uint32_t oem;
        std::int64_t v3, v11;
    };
    for (const Oem& k : {Oem{110, 0, 0}, Oem{0, 16, 1}, Oem{111, 16, 1}}) {
        SCOPED_TRACE(k.oem);
        // OEM 110 zeroes tags 3 and 11 of 201001's record 80; OEM 0 and the neighbour 111 give 16
        // and 1. Tags 1, 5, 7 and 8 stay 16, 1, 16 and 0 under all three codes.
        const auto p = build({"G2ProductInfo_M201001", k.oem});
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hybridAt(*p, 3), k.v3);
        EXPECT_EQ(hybridAt(*p, 11), k.v11);
        EXPECT_EQ(hybridAt(*p, 1), 16);
        EXPECT_EQ(hybridAt(*p, 5), 1);
        EXPECT_EQ(hybridAt(*p, 7), 16);
        EXPECT_EQ(hybridAt(*p, 8), 0);
    }
}

TEST(ProductRecorders260000To201000, Series202000201000And203000ReadSets67_4) {
    // What arrives in 67.4, with -1 for the record's defaults, and the value expected after
    // reading.
    struct Case {
        std::int64_t received;  // -1: the record's defaults
        std::int64_t expected;
    };
    for (const char* designation : {"G2ProductInfo_M202002", "G2ProductInfo_M202003", "G2ProductInfo_M201001",
                                    "G2ProductInfo_M203001", "G2ProductInfo_S201000_Hybrid"}) {
        // Whatever arrives in 67.4 (0, 1 or the defaults), the read sets it to 1 on all five rows,
        // the hybrid series included.
        for (const Case& k : {Case{0, 1}, Case{-1, 1}, Case{1, 1}}) {
            SCOPED_TRACE(testing::Message() << designation << " received " << k.received);
            afterRead(
                {designation},
                [&k](G2ProductInfo& p) {
                    auto& search = dynamic_cast<G2ProductInfo_DVR&>(p).remoteSearchCaps;
                    // Assigning {} resets the whole search record, not just flag 4. This checks
                    // that the fix-up does not depend on any other field the build had set.
                    if (k.received < 0) search = {};
                    else search.flag4 = k.received != 0;
                },
                [&k](G2ProductInfo& p) { EXPECT_EQ(at(p, "67.4"), k.expected); });
        }
    }
}

}  // namespace
}  // namespace Ovix
