// Camera series 600000 and 500000: resolutions by OEM code and descriptor
// byte 1, the 62.7 values the models' bit changes give, the OEM settings
// stored last, and the read fix-ups in both read forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "product/G2VideoServerTable.h"
#include "support/SeriesTesting.h"

namespace Ovix {
namespace {

using namespace OvixTest;
using N = std::vector<std::int64_t>;

// Forms the designation from an offset into the series: 14 gives "G2ProductInfo_M600014".
std::string m600(std::uint32_t code) {
    return "G2ProductInfo_M" + std::to_string(600000 + code);
}

// Returns the 31 offsets 1 to 32 without 11, matching the tables in this file, none of which has a
// row for 11.
std::vector<std::uint32_t> models600000() {
    std::vector<std::uint32_t> codes;
    for (std::uint32_t c = 1; c <= 32; ++c) {
        if (c != 11) codes.push_back(c);
    }
    return codes;
}

// ---- camera series 600000 ---------------------------------------------------------------------------

TEST(CameraSeries600000, MaskAndPresetOfEveryModel) {
    struct Case {
        std::uint32_t code;
        std::uint32_t mask;
        std::uint8_t preset;
    };
    const Case cases[] = {
        {1, 13778, 32},  {2, 1490, 32},   {3, 1490, 0},    {4, 1490, 0},    {5, 13778, 0},   {6, 13778, 0},
        {7, 13778, 35},  {8, 1234, 35},   {9, 1106, 35},   {10, 13778, 32}, {12, 1106, 32},  {13, 13394, 32},
        {14, 13394, 32}, {15, 1490, 32},  {16, 1490, 35},  {17, 1106, 35},  {18, 13522, 35}, {19, 13394, 35},
        {20, 1362, 32},  {21, 13650, 32}, {22, 13650, 32}, {23, 13778, 31}, {24, 13778, 31}, {25, 1106, 32},
        {26, 1106, 32},  {27, 1106, 32},  {28, 1106, 32},  {29, 1234, 32},  {30, 1234, 32},  {31, 1234, 32},
        {32, 1106, 32},
    };
    for (const Case& c : cases) {
        // Every model is built with OEM 0 and descriptor {0, 2, 0, 1}. 80.1 reads 1 for all of
        // them and each chain is {4000, 600000, model code}. Presets differ by model: 0 for 3 to
        // 6, 31 for 23 and 24, 35 for 7 to 9 and 16 to 19, and 32 for most others.
        auto p = buildRow(m600(c.code), cameraArgs(0, {0, 2, 0, 1}));
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(c.code);
        EXPECT_EQ(at(*p, "62.7"), c.mask);
        EXPECT_EQ(at(*p, "81.10"), c.preset);
        EXPECT_EQ(at(*p, "80.1"), 1);
        EXPECT_EQ(p->modelCodes, (std::vector<std::uint32_t>{4000, 600000, 600000 + c.code}));
    }
}

TEST(CameraSeries600000, ModelGroupsAndTheirVariants) {
    // Group A, and its variants with 67.6 and 67.7 of their own.
    struct Case {
        std::uint32_t code;
        std::int64_t search6;
        N search7;
        bool alarms70;      // 1 to 4 in 70.1
        bool events500000;  // 500000 in 70.1
        bool clipEvents;    // 200006 in 70.1
    };
    // 600001 has the full set. 600013 drops 1 and 2 from 67.7 and alarms 1 to 4 from 70.1. 600018
    // and 600019 also drop 67.6 and the 500000 entries. 600002 has no search list and no clip
    // events but keeps the alarms and the 500000 events.
    const Case cases[] = {
        {1, 1, {1, 2, 100, 104, 105, 205, 206, 500000, 500001}, true, true, true},
        {13, 1, {100, 104, 105, 205, 206, 500000, 500001}, false, true, true},
        {18, 0, {100, 104, 105, 205, 206}, false, false, true},
        {19, 0, {100, 104, 105, 205, 206}, false, false, true},
        {2, 0, {}, true, true, false},
    };
    for (const Case& c : cases) {
        auto p = buildRow(m600(c.code));
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(c.code);
        EXPECT_EQ(at(*p, "67.6"), c.search6);
        EXPECT_EQ(numbers(*p, "67.7"), c.search7);
        // Each flag is checked at both ends of its pair (1 and 4, 500000 and 500001, 200006 and
        // 200007), so a model that keeps only one of a pair fails.
        EXPECT_EQ(holds(*p, "70.1", 1), c.alarms70);
        EXPECT_EQ(holds(*p, "70.1", 4), c.alarms70);
        EXPECT_EQ(holds(*p, "70.1", 500000), c.events500000);
        EXPECT_EQ(holds(*p, "70.1", 500001), c.events500000);
        EXPECT_EQ(holds(*p, "70.1", 200006), c.clipEvents);
        EXPECT_EQ(holds(*p, "70.1", 200007), c.clipEvents);
    }
    // 600013 and 600014: events of their own, an SD-recording level.
    auto m13 = buildRow(m600(14));
    // m13 holds model 600014, whose 70.1 carries 1000020 and 400001 and whose 82.1 and 82.2 read 2
    // and {1} with default arguments.
    EXPECT_TRUE(holds(*m13, "70.1", 1000020) && holds(*m13, "70.1", 400001));
    EXPECT_EQ(at(*m13, "82.1"), 2);
    EXPECT_EQ(numbers(*m13, "82.2"), (N{1}));
    // Group R clears audio and the alarm values; 600027 takes 80.5 = 1.
    auto m27 = buildRow(m600(27));
    // 600027 clears 64.2 and 61.2 and takes 80.5 = 1, where 600025 reads 2; 600029 carries 73.23
    // {103}.
    EXPECT_EQ(at(*m27, "64.2"), 0);
    EXPECT_EQ(at(*m27, "61.2"), 0);
    EXPECT_EQ(at(*m27, "80.5"), 1);
    EXPECT_EQ(at(*buildRow(m600(25)), "80.5"), 2);
    EXPECT_EQ(numbers(*buildRow(m600(29)), "73.23"), (N{103}));
    // 63.2 = {} in some models, {0} from the series in the others.
    EXPECT_EQ(numbers(*buildRow(m600(21)), "63.2"), N{});
    // 600021 ends with an empty 63.2, while 600007 keeps the series' {0}; 600023 reads 63.1 = 1.
    EXPECT_EQ(numbers(*buildRow(m600(7)), "63.2"), (N{0}));
    EXPECT_EQ(at(*buildRow(m600(23)), "63.1"), 1);
}

// The three expected lists grow by steps: with360 adds 640x360 to base, and high adds 2304x1296
// and 2592x1520 on top.
TEST(CameraSeries600000, ResolutionsByDescriptorByte1AndOem) {
    const Resolutions base = {{352, 240}, {704, 480}, {1280, 720}, {1920, 1080}};
    const Resolutions with360 = {{352, 240}, {640, 360}, {704, 480}, {1280, 720}, {1920, 1080}};
    const Resolutions high = {{352, 240},   {640, 360},   {704, 480},  {1280, 720},
                              {1920, 1080}, {2304, 1296}, {2592, 1520}};
    struct Case {
        std::uint32_t code;
        std::uint32_t oem;
        std::uint8_t byte1;
        Resolutions expected;
    };
    // 600003 gains 640x360 only with byte 1 = 1, and OEM 480 raises it to the high list. 600012
    // has 640x360 for either byte, and 600007 and 600016 are high for any byte. 600020, 600023 and
    // 600024 have lists of their own, the last two with three and two sizes.
    const Case cases[] = {
        {3, 0, 0, base},
        {3, 0, 1, with360},
        {12, 0, 0, with360},
        {12, 0, 1, with360},
        {7, 0, 0, high},
        {7, 0, 1, high},
        {16, 0, 2, high},
        {3, 480, 1, high},
        {20, 480, 0, {{320, 240}, {640, 240}, {640, 360}, {704, 480}, {1280, 720}, {1920, 1080}}},
        {23, 0, 1, {{320, 240}, {640, 480}, {1280, 960}}},
        {24, 480, 0, {{384, 288}, {768, 576}}},
    };
    for (const Case& c : cases) {
        auto p = buildRow(m600(c.code), cameraArgs(c.oem, {0, c.byte1, 0, 0}));
        ASSERT_NE(p, nullptr);
        // The uint8_t byte is cast to int so the stream prints a number.
        EXPECT_EQ(resolutions(*p), c.expected) << c.code << " " << c.oem << " " << int(c.byte1);
    }
}

TEST(CameraSeries600000, Oem480And580) {
    // Group H models store their own 81.8.3; 600020, 600023 and 600024 their whole 81.8.
    const std::vector<std::uint32_t> groupH = {7, 8, 9, 16, 17, 18, 19};
    // The models that store 40.8 = 1 themselves.
    const std::vector<std::uint32_t> stores408 = {7, 10, 15, 16, 20, 21, 22, 23, 24};
    auto contains = [](const std::vector<std::uint32_t>& codes, std::uint32_t code) {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    };
    for (std::uint32_t oem : {480u, 580u, 0u}) {
        for (std::uint32_t code : models600000()) {
            auto p = buildRow(m600(code), cameraArgs(oem));
            ASSERT_NE(p, nullptr);
            SCOPED_TRACE(testing::Message() << code << " oem " << oem);
            // Both non-zero OEMs act alike for the 40.x values. With OEM 0, 40.8 comes only from
            // the models in stores408, so 600010 reads 1 and 600003 reads 0.
            const bool special = oem != 0;
            EXPECT_EQ(at(*p, "40.8"), special || contains(stores408, code) ? 1 : 0);
            EXPECT_EQ(at(*p, "40.11"), special ? 0 : 1);
            EXPECT_EQ(at(*p, "40.12"), special ? 1 : 0);
            EXPECT_EQ(at(*p, "40.16"), special ? 0 : 1);
            // Resolution and multi-view checks run only for OEM 480 and skip 600020, 600023 and
            // 600024, whose own 81.8 values are checked apart.
            if (oem != 480 || code == 20 || code == 23 || code == 24) continue;
            const Resolutions r = resolutions(*p);
            EXPECT_NE(std::find(r.begin(), r.end(), Resolutions::value_type{2304, 1296}), r.end());
            EXPECT_NE(std::find(r.begin(), r.end(), Resolutions::value_type{2592, 1520}), r.end());
            // Under OEM 480, 81.8.1 and 81.8.2 are zeroed, and 81.8.3 is 2304 by 1296 for group H
            // and zero for the rest.
            EXPECT_EQ(at(*p, "81.8.1"), 0);
            EXPECT_EQ(at(*p, "81.8.2.1"), 0);
            EXPECT_EQ(at(*p, "81.8.2.2"), 0);
            EXPECT_EQ(at(*p, "81.8.3.1"), contains(groupH, code) ? 2304 : 0);
            EXPECT_EQ(at(*p, "81.8.3.2"), contains(groupH, code) ? 1296 : 0);
        }
    }
    auto m20 = buildRow(m600(20), cameraArgs(480));
    EXPECT_EQ(at(*m20, "81.8.1"), 0);
    EXPECT_EQ(at(*m20, "81.8.2.1"), 320);
    // Without OEM 480 the series' multi-view values stay.
    auto m3 = buildRow(m600(3));
    // With OEM 0, 600003 keeps 81.8.1 = 1 and an 81.8.3 of 1920 by 1080.
    EXPECT_EQ(at(*m3, "81.8.1"), 1);
    EXPECT_EQ(at(*m3, "81.8.3.1"), 1920);
    EXPECT_EQ(at(*m3, "81.8.3.2"), 1080);
}

// Before reading, 40.16 is set to 0 and 33 is added to list12. OEM 510 turns 40.16 back to 1,
// while OEM 480 and 0 leave it 0. The preset read back is the model's own: 0 for 600003, 31 for
// 600023, 32 for 600001. With preset 31 the added 33 is removed, giving {31}, while preset 32
// keeps it, giving {32, 33}.
TEST(CameraSeries600000, ReadFixups) {
    struct Case {
        std::uint32_t code;
        std::uint32_t oem;
        std::int64_t preset;
        std::int64_t value16;
        N list12;
    };
    // 40.16 = 0 becomes 1 for OEM 510 only; with preset 31, 33 leaves 81.12.
    const Case cases[] = {
        {3, 510, 0, 1, {}},
        {3, 480, 0, 0, {}},
        {23, 0, 31, 0, {31}},
        {1, 0, 32, 0, {32, 33}},
    };
    for (const Case& c : cases) {
        auto read = readBack(m600(c.code), cameraArgs(c.oem), [](G2ProductInfo& p) {
            setAt(p, "40.16", 0);
            cameraOf(p).encodingPerformanceCaps.list12.insert(33);
        });
        for (auto& p : read) {
            ASSERT_NE(p, nullptr);
            SCOPED_TRACE(c.code);
            EXPECT_EQ(at(*p, "40.16"), c.value16);
            EXPECT_EQ(at(*p, "81.10"), c.preset);
            // 81.12 is compared only when a preset is set, so the 600003 rows with preset 0 skip
            // it.
            if (c.preset != 0) {
                EXPECT_EQ(numbers(*p, "81.12"), c.list12);
            }
        }
    }
}

// ---- camera series 500000 ---------------------------------------------------------------------------

TEST(CameraSeries500000, OemAndDescriptorByte1) {
    // Each row sets OEM and descriptor byte 1. OEM 200 gives 40.16 = 1 and 70.4 {1}, and its 65.11
    // drops to 0 with byte 1 = 1. OEM 520 gives 40.15 = 1 and 40.16 = 0, with the same byte rule
    // for 65.11. 82.1 is 2 only for OEM 410 and 110 with byte 1 = 1. OEM 411 with byte 0 still has
    // 70.4 {1}.
    struct Case {
        std::uint32_t oem;
        std::uint8_t byte1;
        std::int64_t value15, value16, watch11, sd1;
        N events4;
    };
    const Case cases[] = {
        {200, 0, 0, 1, 1, 1, {1}}, {200, 1, 0, 1, 0, 1, {1}}, {520, 1, 1, 0, 0, 1, {}},
        {520, 0, 1, 0, 1, 1, {}},  {410, 1, 0, 0, 1, 2, {1}}, {411, 0, 0, 0, 1, 1, {1}},
        {300, 1, 0, 0, 1, 1, {}},  {110, 1, 0, 0, 1, 2, {}},  {0, 1, 0, 0, 1, 1, {}},
    };
    // Both models run the same table, so none of these values differs between 500001 and 500002.
    for (const char* d : {"G2ProductInfo_M500001", "G2ProductInfo_M500002"}) {
        for (const Case& c : cases) {
            auto p = buildRow(d, cameraArgs(c.oem, {0, c.byte1, 0, 0}));
            ASSERT_NE(p, nullptr);
            SCOPED_TRACE(testing::Message() << d << " oem " << c.oem << " byte 1 " << int(c.byte1));
            EXPECT_EQ(at(*p, "40.15"), c.value15);
            EXPECT_EQ(at(*p, "40.16"), c.value16);
            EXPECT_EQ(at(*p, "65.11"), c.watch11);
            EXPECT_EQ(at(*p, "82.1"), c.sd1);
            EXPECT_EQ(numbers(*p, "70.4"), c.events4);
            // Preset 13, 62.7 of 13394, a last resolution of 1920x1080 and no audio hold for every
            // OEM and byte.
            EXPECT_EQ(at(*p, "81.10"), 13);
            EXPECT_EQ(at(*p, "62.7"), 13394);
            EXPECT_EQ(resolutions(*p).back(), (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
            EXPECT_TRUE(audioCodecs(*p).empty());
        }
    }
}

// With no encoding values and an empty 73.23, 500001 reads back preset 13 with a filled 81.11.
// 500002 stays at 0 with 81.11 empty, and both fill 73.23 with {101}.
TEST(CameraSeries500000, ReadFixups) {
    struct Case {
        const char* designation;
        std::int64_t preset;
    };
    for (const Case& c : {Case{"G2ProductInfo_M500001", 13}, Case{"G2ProductInfo_M500002", 0}}) {
        auto read = readBack(c.designation, cameraArgs(), [](G2ProductInfo& p) {
            withoutEncodingValues(p);
            cameraOf(p).remoteAdminCaps.list23.clear();
        });
        for (auto& p : read) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(at(*p, "81.10"), c.preset) << c.designation;
            EXPECT_EQ(numbers(*p, "81.11").empty(), c.preset == 0) << c.designation;
            EXPECT_EQ(numbers(*p, "73.23"), (N{101}));
        }
    }
    // A 73.23 that holds entries stays as it is.
    auto read = readBack("G2ProductInfo_M500001", cameraArgs(),
                         [](G2ProductInfo& p) { cameraOf(p).remoteAdminCaps.list23 = {7}; });
    for (auto& p : read) EXPECT_EQ(numbers(*p, "73.23"), (N{7}));
}

// The factory is given the model code, 1, 7 and the name "n". The built object's designation must
// match the code, for both ends of the 600000 range and for a 500000 model.
TEST(CameraSeries600000And500000, TheFactoryBuildsTheirModels) {
    for (std::uint32_t code : {600001u, 600032u, 500002u}) {
        const auto p = createVideoServerModel(code, 1, 7, u"n");
        ASSERT_NE(p, nullptr) << code;
        EXPECT_EQ(narrow(modelDesignation(*p)), "G2ProductInfo_M" + std::to_string(code));
    }
}

}  // namespace
}  // namespace Ovix
