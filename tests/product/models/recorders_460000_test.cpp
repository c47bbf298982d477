// Recorder series 510000 and 460000, and 461000 and 450000 to 454000 with the
// common recorder profile: the values by OEM code and flag, the recorder
// reduction of OEM code 200 (and its variants) and the order in which the
// models store their counts after it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "product/kinds/G2ProductInfoRecorders.h"
#include "support/SeriesTesting.h"

namespace Ovix {
namespace {

using namespace OvixTest;
using N = std::vector<std::int64_t>;
using Codes = std::vector<std::uint32_t>;

// Builds a recorder row through buildRow, which turns each refused setting into a test failure,
// and passes the flag as the kOption byte of the arguments. A designation with no row gives a null
// product, and the throw stops the test there instead of letting the caller dereference null.
std::unique_ptr<G2ProductInfo> recorder(std::string_view designation, std::uint32_t oem, std::uint8_t flag = 0) {
    auto p = buildRow(designation, recorderArgs(oem, flag));
    if (p == nullptr) throw std::logic_error("no such row");
    return p;
}

// ---- chains -----------------------------------------------------------------------------------

TEST(RecorderSeries460000, ModelCodeListsAndKind) {
    // Each designation with the full chain of model codes its product must hold: 1000, then the
    // series code, then the model code.
    struct Case {
        std::string_view designation;
        Codes codes;
    };
    const Case cases[] = {
        {"G2ProductInfo_M510001", {1000, 510000, 510001}}, {"G2ProductInfo_M460006", {1000, 460000, 460006}},
        {"G2ProductInfo_M461008", {1000, 461000, 461008}}, {"G2ProductInfo_M450002", {1000, 450000, 450002}},
        {"G2ProductInfo_M451001", {1000, 451000, 451001}}, {"G2ProductInfo_M452002", {1000, 452000, 452002}},
        {"G2ProductInfo_M453001", {1000, 453000, 453001}}, {"G2ProductInfo_M454001", {1000, 454000, 454001}},
    };
    // Every model is built with OEM code 0, since the chain, the vendor and the class do not
    // depend on it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designation);
        auto p = recorder(c.designation, 0);
        EXPECT_EQ(p->modelCodes, c.codes);
        EXPECT_EQ(p->vendor, 1u);
        // The product must be a DVR but not the hybrid subclass. That matters for the tag paths:
        // fieldAt looks in the HybridDVR extension layout only when this cast succeeds.
        EXPECT_NE(dynamic_cast<G2ProductInfo_DVR*>(p.get()), nullptr);
        EXPECT_EQ(dynamic_cast<G2ProductInfo_HybridDVR*>(p.get()), nullptr);
    }
}

// ---- single values by OEM code ----------------------------------------------------------------------

TEST(RecorderSeries460000, ValuesByOemCodeAcrossTheSeries) {
    struct Case {
        std::string_view designation;
        std::uint32_t oem;
        std::string_view path;
        std::int64_t value;
    };
    // One scalar per case, read by tag path. at() throws when the path names no scalar, so a wrong
    // path fails loudly instead of comparing a default.
    const Case cases[] = {
        // 40.15: 242 and 410 for 510000 and the common profile; 410 only for
        // 460000; 300 and 410 for 461000; 300 added for 451000.
        {"G2ProductInfo_M510001", 242, "40.15", 1}, {"G2ProductInfo_M510001", 410, "40.15", 1},
        {"G2ProductInfo_M510001", 300, "40.15", 0}, {"G2ProductInfo_M460001", 242, "40.15", 0},
        {"G2ProductInfo_M460001", 410, "40.15", 1}, {"G2ProductInfo_M461001", 242, "40.15", 0},
        {"G2ProductInfo_M461001", 300, "40.15", 1}, {"G2ProductInfo_M461001", 410, "40.15", 1},
        {"G2ProductInfo_M450001", 242, "40.15", 1}, {"G2ProductInfo_M450001", 300, "40.15", 0},
        {"G2ProductInfo_M451001", 300, "40.15", 1}, {"G2ProductInfo_M452001", 300, "40.15", 0},
        {"G2ProductInfo_M453001", 242, "40.15", 1}, {"G2ProductInfo_M454001", 0, "40.15", 0},
        // 73.21: 410, and 300 for 461000 and 451000 only.
        {"G2ProductInfo_M510002", 410, "73.21", 2}, {"G2ProductInfo_M510002", 0, "73.21", 0},
        {"G2ProductInfo_M461002", 300, "73.21", 2}, {"G2ProductInfo_M451002", 300, "73.21", 2},
        {"G2ProductInfo_M452002", 300, "73.21", 0}, {"G2ProductInfo_M450002", 410, "73.21", 2},
        // 67.17: 410 in the common profile, every OEM code from 451000 on
        // and in 461000.
        {"G2ProductInfo_M450001", 410, "67.17", 1}, {"G2ProductInfo_M450001", 0, "67.17", 0},
        {"G2ProductInfo_M451001", 0, "67.17", 1}, {"G2ProductInfo_M461003", 0, "67.17", 1},
        // 73.29 is 0 in 510000 and 460000, 1 in the common profile.
        {"G2ProductInfo_M510001", 0, "73.29", 0}, {"G2ProductInfo_M460004", 0, "73.29", 0},
        {"G2ProductInfo_M452001", 0, "73.29", 1},
    };
    for (const Case& c : cases) {
        // The trace names the designation, the OEM code and the path, because one loop covers
        // several series and paths.
        SCOPED_TRACE(std::string(c.designation) + " OEM " + std::to_string(c.oem) + " " + std::string(c.path));
        auto p = recorder(c.designation, c.oem);
        EXPECT_EQ(at(*p, c.path), c.value);
    }
    // 400002 and 400003 join the search and event sets where 73.21 is 2.
    for (const char* d : {"G2ProductInfo_M461001", "G2ProductInfo_M451001"}) {
        // Both models reach 73.21 = 2 at OEM code 300, per the table above. Their search set
        // (67.7) and event set (70.1) must hold both the 4000xx codes and 104/105.
        auto p = recorder(d, 300);
        EXPECT_TRUE(holds(*p, "67.7", 400002) && holds(*p, "70.1", 400003)) << d;
        EXPECT_TRUE(holds(*p, "67.7", 104) && holds(*p, "70.1", 105)) << d;
    }
    // 450001 at OEM code 300 is the contrast: its search set holds none of 400002, 400003 or 104.
    auto plain = recorder("G2ProductInfo_M450001", 300);
    EXPECT_FALSE(holdsAny(*plain, "67.7", {400002, 400003, 104}));
}

// OEM code 480 changes 65.4 and 65.6 only, in 460000 and the six series of
// the common profile; 510000 keeps them.
TEST(RecorderSeries460000, Oem480ChangesOnlyTheWatchValues) {
    // The six series of the common profile plus 460000, each checked the same way.
    for (const char* d : {"G2ProductInfo_M460001", "G2ProductInfo_M461001", "G2ProductInfo_M450001",
                          "G2ProductInfo_M451001", "G2ProductInfo_M452001", "G2ProductInfo_M453001",
                          "G2ProductInfo_M454001"}) {
        SCOPED_TRACE(d);
        // At OEM code 480 the watch values are 1 and 0, against 2 and 1 at OEM code 0.
        auto p = recorder(d, 480);
        EXPECT_EQ(at(*p, "65.4"), 1);
        EXPECT_EQ(at(*p, "65.6"), 0);
        // The OEM-0 build is taken before p is changed. Setting p's two values back to 2 and 1 and
        // its OEM code to 0 must then give an identical archive, which proves OEM code 480 changed
        // nothing else.
        auto other = recorder(d, 0);
        setAt(*p, "65.4", 2);
        setAt(*p, "65.6", 1);
        p->oem = 0;
        EXPECT_EQ(archiveOf(*p), archiveOf(*other));
    }
    // The 510000 series keeps the OEM-0 values 2 and 1 even at OEM code 480.
    auto p = recorder("G2ProductInfo_M510001", 480);
    EXPECT_EQ(at(*p, "65.4"), 2);
    EXPECT_EQ(at(*p, "65.6"), 1);
}

// ---- the recorder reduction ------------------------------------------------------------------------

TEST(RecorderSeries460000, Oem200ReducesTheSeries460000But510000) {
    // OEM code 200 is what triggers the reduction here.
    G2ModelArgs args = recorderArgs(200);
    // The series row is built directly, with the model code supplied in the arguments, so the
    // chain still ends at 460001 (see the last check of this block).
    args.modelCode = 460001;
    auto reduced = buildRow("G2ProductInfo_S460000", args);
    ASSERT_NE(reduced, nullptr);
    // The reduction empties the audio codecs and 40.19, and it zeroes every listed scalar,
    // including the counts 61.2 to 61.5.
    EXPECT_TRUE(audioCodecIds(*reduced).empty());
    EXPECT_EQ(numbers(*reduced, "40.19"), N{});
    for (const char* path : {"61.2", "61.3", "61.4", "61.5", "62.5", "62.6", "40.3", "40.4", "40.10", "40.14", "67.6"}) {
        EXPECT_EQ(at(*reduced, path), 0) << path;
    }
    EXPECT_EQ(at(*reduced, "40.15"), 1);
    // 1032159 has bits 8, 15 and 19 all set, so the expected mask is 1032159 − 256 − 32768 −
    // 524288 = 474847.
    EXPECT_EQ(at(*reduced, "62.7"), 1032159 & ~((1 << 8) | (1 << 15) | (1 << 19)));
    // Both sets gain the same five codes, while the low event codes 1 to 4 and 203/204 are
    // removed.
    EXPECT_TRUE(holdsAll(*reduced, "67.7", {300011, 1210000000, 1210000001, 1210000002, 1210000003}));
    EXPECT_TRUE(holdsAll(*reduced, "70.1", {300011, 1210000000, 1210000001, 1210000002, 1210000003}));
    EXPECT_FALSE(holdsAny(*reduced, "70.1", {1, 2, 3, 4, 203, 204}));
    EXPECT_FALSE(holdsAny(*reduced, "67.7", {1, 2, 3, 203}));
    EXPECT_EQ(reduced->modelCodes, (Codes{1000, 460000, 460001}));

    // A 510000 model at OEM code 200 is not reduced. It keeps audio codec 4, 40.19 = {0}, 40.15 =
    // 0 and event 204, and it gains none of the added codes.
    auto plain = recorder("G2ProductInfo_M510001", 200);
    EXPECT_EQ(audioCodecIds(*plain), (std::set<std::int32_t>{4}));
    EXPECT_EQ(numbers(*plain, "40.19"), N{0});
    EXPECT_EQ(at(*plain, "40.15"), 0);
    EXPECT_FALSE(holdsAny(*plain, "67.7", {300011, 1210000000}));
    EXPECT_TRUE(holds(*plain, "70.1", 204));
}

// The models store their counts after the series' reduction: OEM code 200
// leaves them the model's values.
TEST(RecorderSeries460000, ModelsStoreTheirCountsAfterTheReduction) {
    // Expected counts at 61.1 to 61.6, in that order, and whether any audio codec remains.
    struct Case {
        std::string_view designation;
        std::uint32_t oem;
        N counts;  // 61.1 to 61.6
        bool audio;
    };
    // At OEM code 200 the 460000 and 461000 models still report their own counts, so the
    // reduction's zeroes for 61.2 to 61.5 do not survive. The model stores its counts after the
    // series code runs. 460006, 453001 and 452002 have zeroes there even at OEM code 0.
    const Case cases[] = {
        {"G2ProductInfo_M460001", 200, {16, 4, 1, 16, 4, 16}, false},
        {"G2ProductInfo_M460002", 0, {8, 4, 1, 8, 4, 8}, true},
        {"G2ProductInfo_M460004", 200, {8, 4, 1, 8, 4, 8}, false},
        {"G2ProductInfo_M460005", 0, {16, 4, 1, 16, 4, 16}, true},
        {"G2ProductInfo_M460006", 0, {16, 0, 0, 0, 0, 16}, true},
        {"G2ProductInfo_M510001", 200, {16, 4, 1, 16, 2, 16}, true},
        {"G2ProductInfo_M510002", 0, {8, 4, 1, 8, 2, 8}, true},
        {"G2ProductInfo_M461001", 200, {8, 4, 1, 8, 4, 8}, false},
        {"G2ProductInfo_M461008", 200, {16, 4, 1, 16, 4, 16}, false},
        {"G2ProductInfo_M461004", 0, {16, 4, 1, 16, 4, 16}, true},
        // The 450001 model's counts stand; 451001 zeroes them again for 200.
        {"G2ProductInfo_M450001", 200, {4, 4, 1, 4, 1, 4}, false},
        {"G2ProductInfo_M450001", 0, {4, 4, 1, 4, 1, 4}, true},
        {"G2ProductInfo_M451001", 200, {4, 0, 0, 0, 0, 4}, false},
        {"G2ProductInfo_M451001", 0, {4, 4, 1, 4, 1, 4}, true},
        {"G2ProductInfo_M452001", 200, {8, 4, 1, 8, 1, 8}, true},
        {"G2ProductInfo_M452002", 0, {8, 0, 0, 0, 0, 8}, false},
        {"G2ProductInfo_M453001", 0, {4, 0, 0, 0, 0, 0}, false},
        {"G2ProductInfo_M454001", 200, {8, 0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.designation) + " OEM " + std::to_string(c.oem));
        auto p = recorder(c.designation, c.oem);
        N counts;
        // The six paths are read in order into one vector, so a single comparison reports the
        // whole row of counts.
        for (const char* path : {"61.1", "61.2", "61.3", "61.4", "61.5", "61.6"}) counts.push_back(at(*p, path));
        EXPECT_EQ(counts, c.counts);
        // The audio column is false for every reduced model except 510001 and 452001 at OEM code
        // 200.
        EXPECT_EQ(!audioCodecIds(*p).empty(), c.audio);
    }
}

// The variants of the reduction that the series 450000 to 454000 apply.
TEST(RecorderSeries460000, ReductionVariantsOfTheCommonProfile) {
    // audioInputs is 64.2, reserved is the sorted 40.19, flag14 is 40.14 and admin18 is 73.18, all
    // read after a build at OEM code 200.
    struct Case {
        std::string_view designation;
        std::int64_t audioInputs;  // 64.2
        bool audioCodecs;
        N reserved;                // 40.19
        std::int64_t flag14;       // 40.14
        std::int64_t admin18;      // 73.18
    };
    // 450000 and 451000 remove audio completely. 452000 keeps four audio inputs and its codecs.
    // 453000 and 454000 drop audio but still end with 40.19 = {0} and flags 40.14 and 73.18 set to
    // 1.
    const Case cases[] = {
        {"G2ProductInfo_M450001", 0, false, {}, 0, 0},
        {"G2ProductInfo_M451001", 0, false, {}, 0, 0},
        {"G2ProductInfo_M452001", 4, true, {0}, 1, 1},
        // 453000 clears 40.14 and 40.19 before the light reduction sets them.
        {"G2ProductInfo_M453001", 0, false, {0}, 1, 1},
        {"G2ProductInfo_M454001", 0, false, {0}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designation);
        auto p = recorder(c.designation, 200);
        EXPECT_EQ(at(*p, "64.2"), c.audioInputs);
        EXPECT_EQ(!audioCodecIds(*p).empty(), c.audioCodecs);
        EXPECT_EQ(numbers(*p, "40.19"), c.reserved);
        EXPECT_EQ(at(*p, "40.14"), c.flag14);
        EXPECT_EQ(at(*p, "73.18"), c.admin18);
        // These checks hold for every variant: 40.15 = 1, 40.10 = 0, the five codes added, 203/204
        // removed and bit 19 of 62.7 cleared.
        EXPECT_EQ(at(*p, "40.15"), 1);
        EXPECT_EQ(at(*p, "40.10"), 0);
        EXPECT_TRUE(holdsAll(*p, "67.7", {300011, 1210000000, 1210000001, 1210000002, 1210000003}));
        EXPECT_TRUE(holdsAll(*p, "70.1", {300011, 1210000000, 1210000001, 1210000002, 1210000003}));
        EXPECT_FALSE(holdsAny(*p, "67.7", {203}));
        EXPECT_FALSE(holdsAny(*p, "70.1", {203, 204}));
        EXPECT_EQ(at(*p, "62.7") & (1 << 19), 0);
    }
    // Without OEM code 200 the 453000 recorders have 40.14 = 0 and no 40.19.
    for (const char* d : {"G2ProductInfo_M453001", "G2ProductInfo_M454001"}) {
        // The same two series at OEM code 0 show that 40.14 and 40.19 come from the reduction. The
        // remaining checks pin this series' own unreduced values.
        auto p = recorder(d, 0);
        EXPECT_EQ(at(*p, "40.14"), 0) << d;
        EXPECT_EQ(numbers(*p, "40.19"), N{}) << d;
        EXPECT_EQ(at(*p, "68.10") & 1, 0) << d;
        EXPECT_EQ(at(*p, "66.8"), 1) << d;
        EXPECT_EQ(at(*p, "67.18"), 1) << d;
        EXPECT_EQ(at(*p, "62.2"), 4) << d;
        EXPECT_FALSE(holdsAny(*p, "70.1", {300, 301, 300003, 300004})) << d;
        EXPECT_TRUE(holds(*p, "70.1", 105)) << d;
    }
    // 452001 at OEM code 0 has 73.18 = 0 and the full 62.7 of 1032159, so the cleared bit 19 and
    // 73.18 = 1 seen above come from OEM code 200. 40.19 = {0} is present either way.
    auto plain = recorder("G2ProductInfo_M452001", 0);
    EXPECT_EQ(at(*plain, "73.18"), 0);
    EXPECT_EQ(numbers(*plain, "40.19"), N{0});
    EXPECT_EQ(at(*plain, "62.7"), 1032159);
}

// 460003 and 460006 apply the reduction for OEM code 410 and take part of it
// back.
TEST(RecorderSeries460000, Oem410PartlyReducesTheModelsWithoutInputs) {
    // Both models have no inputs in their counts (460006 shows 0 for 61.2 to 61.5 in the counts
    // test).
    for (const char* d : {"G2ProductInfo_M460003", "G2ProductInfo_M460006"}) {
        SCOPED_TRACE(d);
        // OEM code 410 with flag 1; the flag test below shows that this pair turns on the network
        // inputs on other 460000 models.
        auto p = recorder(d, 410, 1);
        EXPECT_EQ(at(*p, "40.3"), 1);
        EXPECT_EQ(at(*p, "40.4"), 1);
        EXPECT_EQ(at(*p, "40.14"), 1);
        EXPECT_EQ(at(*p, "40.10"), 0);
        // The partial reduction gives back 40.3, 40.4 and 40.14, and it keeps 203/204. It still
        // removes 1 to 4 and adds none of the five codes that OEM code 200 adds.
        EXPECT_TRUE(holds(*p, "70.1", 203) && holds(*p, "70.1", 204) && holds(*p, "67.7", 203));
        EXPECT_FALSE(holdsAny(*p, "70.1", {1, 2, 3, 4}));
        EXPECT_FALSE(holdsAny(*p, "70.1", {300011, 1210000000, 1210000001, 1210000002, 1210000003}));
        EXPECT_FALSE(holdsAny(*p, "67.7", {300011, 1210000000, 1210000001, 1210000002, 1210000003}));
        EXPECT_TRUE(holds(*p, "67.7", 400002) && holds(*p, "70.1", 400003));
        EXPECT_EQ(at(*p, "64.2"), 0);
        EXPECT_EQ(at(*p, "64.3"), 0);
        EXPECT_EQ(at(*p, "64.4"), 0);
        EXPECT_TRUE(audioCodecIds(*p).empty());
        // The flag changes nothing here.
        EXPECT_EQ(at(*p, "61.7.1"), 0);
        EXPECT_EQ(numbers(*p, "70.3"), N{});
    }
    // At OEM code 300, 460003 is not reduced at all: 40.10 = 1, event 1 and audio codec 4 remain.
    auto other = recorder("G2ProductInfo_M460003", 300);
    EXPECT_EQ(at(*other, "40.10"), 1);
    EXPECT_TRUE(holds(*other, "70.1", 1));
    EXPECT_EQ(audioCodecIds(*other), (std::set<std::int32_t>{4}));
}

// The flag of the 460000 and 461000 models counts with OEM code 410 only.
TEST(RecorderSeries460000, FlagWithOem410AddsTheNetworkInputs) {
    // inputs is the expected 61.7.1; a 0 there also means the flag had no effect for the case.
    struct Case {
        std::string_view designation;
        std::uint32_t oem;
        std::uint8_t flag;
        std::int64_t inputs;  // 61.7.1, 0 when the flag does not count
    };
    // Only OEM code 410 with a nonzero flag counts: flag 7 on 460002 gives 8 like flag 1 would.
    // Flag 0, OEM code 200 and OEM code 300 give 0.
    const Case cases[] = {
        {"G2ProductInfo_M460001", 410, 1, 16}, {"G2ProductInfo_M460002", 410, 7, 8},
        {"G2ProductInfo_M460005", 410, 0, 0},  {"G2ProductInfo_M460004", 200, 1, 0},
        {"G2ProductInfo_M461007", 410, 1, 8},  {"G2ProductInfo_M461006", 410, 1, 16},
        {"G2ProductInfo_M461005", 300, 1, 0},  {"G2ProductInfo_M461002", 410, 0, 0},
    };
    // fieldAt resolves "61.7.1" by looking up tag 61 in the product's levels, descending into
    // record 7, and reading tag 1 there.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.designation) + " OEM " + std::to_string(c.oem));
        auto p = recorder(c.designation, c.oem, c.flag);
        // The expected state of 70.3 and of the 1000000/1000001 codes is derived from inputs, so
        // the table needs no separate column for them.
        const bool counts = c.inputs != 0;
        EXPECT_EQ(at(*p, "61.7.1"), c.inputs);
        EXPECT_EQ(numbers(*p, "70.3"), counts ? N{3} : N{});
        EXPECT_EQ(holds(*p, "67.7", 1000000) && holds(*p, "70.1", 1000001), counts);
    }
}

// The models without audio of 450000 to 452000.
TEST(RecorderSeries460000, ModelsWithoutAudio) {
    // These are the no-audio models, built at OEM code 0.
    for (const char* d : {"G2ProductInfo_M450002", "G2ProductInfo_M451002", "G2ProductInfo_M452002"}) {
        SCOPED_TRACE(d);
        auto p = recorder(d, 0);
        EXPECT_TRUE(audioCodecIds(*p).empty());
        // Only bits 8 and 15 are cleared here, 1032159 − 256 − 32768 = 999135. Bit 19 stays set,
        // unlike under the OEM-200 reduction.
        EXPECT_EQ(at(*p, "62.7"), 1032159 & ~((1 << 8) | (1 << 15)));
        for (const char* path : {"62.5", "62.6", "67.6", "64.2"}) EXPECT_EQ(at(*p, path), 0) << path;
        EXPECT_FALSE(holdsAny(*p, "67.7", {1, 2, 3}));
        EXPECT_FALSE(holdsAny(*p, "70.1", {1, 2, 3, 4}));
        // Code 300 must be in both sets while the low event codes are absent.
        EXPECT_TRUE(holds(*p, "70.1", 300) && holds(*p, "67.7", 300));
    }
}

}  // namespace
}  // namespace Ovix
