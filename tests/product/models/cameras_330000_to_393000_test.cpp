// Camera series 330000 with 420000 and 400000 built on it, 393000, 390000
// with 391000 built on it, and 360000: chains, the SD-recording and
// analytics values by OEM code and descriptor byte 1, presets, and the read
// fix-ups of each level in both read forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/SeriesTesting.h"

namespace Ovix {
namespace {

using namespace OvixTest;
using N = std::vector<std::int64_t>;
using Codes = std::vector<std::uint32_t>;

TEST(CameraSeries330000To393000, ModelCodeListsAndPresetsOfTheChains) {
    struct Case {
        std::string_view designation;
        Codes codes;
        std::int64_t preset;
    };
    const Case cases[] = {
        {"G2ProductInfo_M330002", {4000, 330000, 330002}, 21},
        {"G2ProductInfo_M420004", {4000, 330000, 420000, 420004}, 21},
        {"G2ProductInfo_M400001", {4000, 330000, 400000, 400001}, 21},
        {"G2ProductInfo_S420000", {4000, 330000, 420000, 420000}, 0},
        {"G2ProductInfo_M393003", {4000, 393000, 393003}, 41},
        {"G2ProductInfo_M390001", {4000, 390000, 390001}, 42},
        {"G2ProductInfo_M391001", {4000, 390000, 391000, 391001}, 42},
        {"G2ProductInfo_S391000", {4000, 390000, 391000, 391000}, 42},
        {"G2ProductInfo_M360001", {4000, 360000, 360001}, 12},
        {"G2ProductInfo_M360002", {4000, 360000, 360002}, 13},
    };
    for (const Case& c : cases) {
        auto p = buildRow(c.designation);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->modelCodes, c.codes) << c.designation;
        EXPECT_EQ(at(*p, "81.10"), c.preset) << c.designation;
    }
}

TEST(CameraSeries330000, SeriesAndModelDifferences) {
    struct Case {
        std::string_view designation;
        std::int64_t mask, ptz, ptz3;
        N ptzList, watch9, search7;
        bool clipEvents;  // 200006 and 200007 in 70.1
        std::int64_t audio;
    };
    const N search330 = {1, 2, 100, 205, 206, 400, 401};
    const Case cases[] = {
        {"G2ProductInfo_M330001", 13778, 1, 0, {}, {0}, search330, true, 4},
        {"G2ProductInfo_M330003", 13650, 0, 0, {}, {0}, search330, true, 4},
        {"G2ProductInfo_S420000", 0, 0, 0, {0}, {0}, {}, false, 4},
        {"G2ProductInfo_M420001", 1490, 0, 0, {0}, {0}, {}, false, 4},
        {"G2ProductInfo_M420003", 13778, 0, 0, {0}, {0}, search330, true, 4},
        {"G2ProductInfo_M420004", 13778, 0, 0, {0}, {0}, search330, true, 0},
        {"G2ProductInfo_M400002", 13778, 1, 1, {1}, {0, 2, 3, 5}, search330, true, 4},
    };
    for (const Case& c : cases) {
        auto p = buildRow(c.designation);
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(c.designation);
        EXPECT_EQ(at(*p, "62.7"), c.mask);
        EXPECT_EQ(at(*p, "63.1"), c.ptz);
        EXPECT_EQ(at(*p, "63.3"), c.ptz3);
        EXPECT_EQ(numbers(*p, "63.2"), c.ptzList);
        EXPECT_EQ(numbers(*p, "65.9"), c.watch9);
        EXPECT_EQ(numbers(*p, "67.7"), c.search7);
        EXPECT_EQ(holds(*p, "70.1", 200006) && holds(*p, "70.1", 200007), c.clipEvents);
        EXPECT_EQ(at(*p, "64.2"), c.audio);
        EXPECT_EQ(resolutions(*p).size(), 5u);
    }
    // 420001 clears search and clip copy; 420004 the audio.
    auto m1 = buildRow("G2ProductInfo_M420001", cameraArgs(410, {0, 1, 0, 1}));
    // m1 is built with OEM 410 and descriptor byte 1 = 1, which gives 82.1 = 2 for M330001 in the
    // next test; here every listed path, 82.1 included, must still read 0.
    for (const char* path : {"40.7", "62.3", "73.3", "67.1", "67.6", "68.1", "68.9", "75.1", "82.1"}) {
        EXPECT_EQ(at(*m1, path), 0) << path;
    }
    // 80.1 is not among the cleared values and reads 1 with these arguments.
    EXPECT_EQ(at(*m1, "80.1"), 1);
    auto m4 = buildRow("G2ProductInfo_M420004");
    // m4 is built with default arguments; its audio codec list comes out empty and 68.10 reads 0.
    EXPECT_TRUE(audioCodecs(*m4).empty());
    EXPECT_EQ(at(*m4, "68.10"), 0);
}

// Each row builds its designation with the given OEM code and descriptor byte 1, the other
// descriptor bytes 0, and checks 82.1. On S330000, byte 1 = 1 gives 2 for OEM 110, 300 and 411 but
// 0 for OEM 200. Byte 1 = 0 or 2 gives 0 even with OEM 410. M420001 stays 0 where M330001 gets 2
// with the same OEM and byte.
TEST(CameraSeries330000, SdRecordingByOemAndDescriptorByte1) {
    struct Case {
        std::string_view designation;
        std::uint32_t oem;
        std::uint8_t byte1;
        std::int64_t sd1;
    };
    const Case cases[] = {
        {"G2ProductInfo_S330000", 110, 1, 2}, {"G2ProductInfo_S330000", 300, 1, 2},
        {"G2ProductInfo_S330000", 411, 1, 2}, {"G2ProductInfo_S330000", 200, 1, 0},
        {"G2ProductInfo_S330000", 410, 2, 0}, {"G2ProductInfo_S330000", 410, 0, 0},
        {"G2ProductInfo_M330001", 410, 1, 2}, {"G2ProductInfo_M420002", 300, 1, 2},
        {"G2ProductInfo_M420001", 410, 1, 0}, {"G2ProductInfo_M400001", 110, 1, 2},
    };
    for (const Case& c : cases) {
        auto p = buildRow(c.designation, cameraArgs(c.oem, {0, c.byte1, 0, 0}));
        ASSERT_NE(p, nullptr);
        // The uint8_t is cast to int so the stream prints a number, not a character.
        EXPECT_EQ(at(*p, "82.1"), c.sd1) << c.designation << " " << c.oem << " " << int(c.byte1);
    }
}

// Before the source is read back, its encoding values are removed, 73.23 is cleared and 63.4 is
// set to 0; the expected values are what each level's read fix-up restores. The 63.4 fix-up shows
// only on 420000 models, and the preset fix-up on every model except M420004. Series rows get
// neither unless built with a model code: S420000 built as 420002 acts like a model of 420000.
TEST(CameraSeries330000, ReadFixupsOfEachLevel) {
    struct Case {
        std::string_view designation;
        std::uint32_t modelCode;  // a series built as itself
        std::int64_t preset;      // after reading 81.10 = 0
        std::int64_t ptz4;        // after reading 63.4 = 0
    };
    const Case cases[] = {
        {"G2ProductInfo_M330001", 0, 21, 0},      {"G2ProductInfo_M420001", 0, 21, 1},
        {"G2ProductInfo_M420003", 0, 21, 1},      {"G2ProductInfo_M420004", 0, 0, 1},
        {"G2ProductInfo_M400002", 0, 21, 0},      {"G2ProductInfo_S330000", 0, 0, 0},
        {"G2ProductInfo_S420000", 0, 0, 0},       {"G2ProductInfo_S400000", 0, 0, 0},
        {"G2ProductInfo_S420000", 420002, 21, 1},
    };
    for (const Case& c : cases) {
        G2ModelArgs args = cameraArgs();
        // A modelCode of 0 leaves the designation's own code last; a non-zero value replaces it,
        // which is how the last row builds S420000 as 420002.
        args.modelCode = c.modelCode;
        auto read = readBack(c.designation, args, [](G2ProductInfo& p) {
            withoutEncodingValues(p);
            cameraOf(p).remoteAdminCaps.list23.clear();
            setAt(p, "63.4", 0);
        });
        for (auto& p : read) {
            ASSERT_NE(p, nullptr);
            SCOPED_TRACE(c.designation);
            EXPECT_EQ(at(*p, "81.10"), c.preset);
            // An empty 81.11 goes with preset 0, so a fix-up that restores the preset also fills
            // 81.11.
            EXPECT_EQ(numbers(*p, "81.11").empty(), c.preset == 0);
            EXPECT_EQ(at(*p, "63.4"), c.ptz4);
            // An empty 73.23 reads back as {102} on every row, series rows included, so this
            // fix-up does not depend on the last model code.
            EXPECT_EQ(numbers(*p, "73.23"), (N{102}));
        }
    }
    // A received 81.10 other than 0 and a 73.23 with entries stay as read.
    auto read = readBack("G2ProductInfo_M420002", cameraArgs(), [](G2ProductInfo& p) {
        withoutEncodingValues(p);
        // Preset 13 on the source sets 81.10 to 13 and fills the 81.11 and 81.12 lists checked
        // below. With 73.23 = {5}, the read must keep all four as sent instead of replacing them.
        cameraOf(p).applyEncodingPreset13();
        cameraOf(p).remoteAdminCaps.list23 = {5};
    });
    for (auto& p : read) {
        EXPECT_EQ(at(*p, "81.10"), 13);
        EXPECT_EQ(numbers(*p, "81.11"), (N{11, 12, 13}));
        EXPECT_EQ(numbers(*p, "81.12"), (N{13, 14}));
        EXPECT_EQ(numbers(*p, "73.23"), (N{5}));
    }
}

// ---- camera series 393000 ---------------------------------------------------------------------------

TEST(CameraSeries393000, RecordingOrAnalyticsByDescriptorByte1) {
    // Descriptor byte 1 chooses between SD recording and analytics on M393002. Byte 1 = 1 gives
    // 42.2 = 1 and no analytics. With OEM 410 or 300 it also gives 82.1 = 2, 82.2 {0} and events
    // 1000020 and 1000021; OEM 200 gets none of those. Byte 1 = 0 or 2 gives 42.2 = 0, 79.1 = 1,
    // 79.4 = 2 and 79.2 {0} for any OEM, and no SD recording.
    struct Case {
        std::uint32_t oem;
        std::uint8_t byte1;
        std::int64_t sd1;
        N sd2;
        bool events;  // 1000020 and 1000021 in 70.1
        std::int64_t ip2, va1, va4;
        N va2;
    };
    const Case cases[] = {
        {410, 1, 2, {0}, true, 1, 0, 0, {}},  {300, 1, 2, {0}, true, 1, 0, 0, {}},  {200, 1, 0, {}, false, 1, 0, 0, {}},
        {410, 0, 0, {}, false, 0, 1, 2, {0}}, {200, 2, 0, {}, false, 0, 1, 2, {0}}, {0, 0, 0, {}, false, 0, 1, 2, {0}},
    };
    for (const Case& c : cases) {
        auto p = buildRow("G2ProductInfo_M393002", cameraArgs(c.oem, {0, c.byte1, 0, 0}));
        ASSERT_NE(p, nullptr);
        // testing::Message joins the OEM and byte so that every failure inside the iteration names
        // its case.
        SCOPED_TRACE(testing::Message() << "oem " << c.oem << " byte 1 " << int(c.byte1));
        EXPECT_EQ(at(*p, "82.1"), c.sd1);
        EXPECT_EQ(numbers(*p, "82.2"), c.sd2);
        EXPECT_EQ(holds(*p, "70.1", 1000020) && holds(*p, "70.1", 1000021), c.events);
        EXPECT_EQ(at(*p, "42.2"), c.ip2);
        EXPECT_EQ(at(*p, "79.1"), c.va1);
        // 79.3 stays 0 in both branches; nine resolutions and 81.11 = {41} also hold in every
        // case.
        EXPECT_EQ(at(*p, "79.3"), 0);
        EXPECT_EQ(at(*p, "79.4"), c.va4);
        EXPECT_EQ(numbers(*p, "79.2"), c.va2);
        EXPECT_EQ(resolutions(*p).size(), 9u);
        EXPECT_EQ(numbers(*p, "81.11"), (N{41}));
    }
}

// M393001 and M393005 differ in 62.7, audio codecs, the 67.7 list and event 500000 in 70.1;
// M393005 has the single codec 0.
TEST(CameraSeries393000, ModelsAndTheOemAdjustment) {
    auto m1 = buildRow("G2ProductInfo_M393001");
    auto m5 = buildRow("G2ProductInfo_M393005");
    ASSERT_TRUE(m1 && m5);
    EXPECT_EQ(at(*m1, "62.7"), 13778);
    EXPECT_EQ(audioCodecs(*m1), (std::vector<std::int32_t>{4, 5, 14}));
    EXPECT_TRUE(holds(*m1, "70.1", 500000));
    EXPECT_EQ(at(*m5, "62.7"), 13522);
    EXPECT_EQ(audioCodecs(*m5), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(numbers(*m5, "67.7"), (N{100, 104, 105, 205, 206}));
    EXPECT_FALSE(holds(*m5, "70.1", 500000));
    // The adjustment adds to the series' 73.23 = {103}.
    EXPECT_EQ(numbers(*m1, "73.23"), (N{103}));
    // Built with OEM 200, the adjustment adds 0, 98 and 99 to the {103} above and sets 73.24 = 2
    // and 73.33 = 1.
    auto adjusted = buildRow("G2ProductInfo_M393001", cameraArgs(200));
    EXPECT_EQ(numbers(*adjusted, "73.23"), (N{0, 98, 99, 103}));
    EXPECT_EQ(at(*adjusted, "73.24"), 2);
    EXPECT_EQ(at(*adjusted, "73.33"), 1);
}

// On reading, 79.4 becomes 2 whenever 79.1 is not 0 and stays as sent when 79.1 is 0. So {1, 5}
// reads 2, {3, 0} reads 2 and {0, 5} stays 5. The same read adds 7 to a sent 66.5 of {0, 1} and
// fills an empty 73.23 with {103}.
TEST(CameraSeries393000, ReadFixups) {
    struct Case {
        std::int64_t va1, va4Sent, va4Read;
    };
    for (const Case& c : {Case{1, 5, 2}, Case{0, 5, 5}, Case{3, 0, 2}}) {
        auto read = readBack("G2ProductInfo_M393004", cameraArgs(), [&](G2ProductInfo& p) {
            setAt(p, "79.1", c.va1);
            setAt(p, "79.4", c.va4Sent);
            cameraOf(p).remoteRecordCaps.list5 = {0, 1};
            cameraOf(p).remoteAdminCaps.list23.clear();
        });
        for (auto& p : read) {
            EXPECT_EQ(at(*p, "79.4"), c.va4Read) << c.va1;
            EXPECT_EQ(numbers(*p, "66.5"), (N{0, 1, 7}));
            EXPECT_EQ(numbers(*p, "73.23"), (N{103}));
        }
    }
    // A 73.23 that arrives with an entry, here {9}, is kept rather than replaced by {103}.
    auto read = readBack("G2ProductInfo_M393004", cameraArgs(),
                         [](G2ProductInfo& p) { cameraOf(p).remoteAdminCaps.list23 = {9}; });
    for (auto& p : read) EXPECT_EQ(numbers(*p, "73.23"), (N{9}));
}

// ---- camera series 390000 and 391000 ----------------------------------------------------------------

TEST(CameraSeries390000, ModelsByOemAndDescriptorByte1) {
    // Descriptor byte 1 and OEM decide SD recording on M390001. Byte 1 = 1 with OEM 410 or 110
    // gives 82.1 = 2, 82.2 {0} and both events. OEM 300, or byte 1 = 0, gives none of them.
    // M391001 gets none even with OEM 410 and byte 1 = 1.
    struct Case {
        std::string_view designation;
        std::uint32_t oem;
        std::uint8_t byte1;
        std::int64_t sd1;
        N sd2;
        bool events;
    };
    const Case cases[] = {
        {"G2ProductInfo_M390001", 410, 1, 2, {0}, true}, {"G2ProductInfo_M390001", 110, 1, 2, {0}, true},
        {"G2ProductInfo_M390001", 300, 1, 0, {}, false}, {"G2ProductInfo_M390001", 410, 0, 0, {}, false},
        {"G2ProductInfo_M391001", 410, 1, 0, {}, false},
    };
    for (const Case& c : cases) {
        auto p = buildRow(c.designation, cameraArgs(c.oem, {0, c.byte1, 0, 0}));
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(testing::Message() << c.designation << " oem " << c.oem << " byte 1 " << int(c.byte1));
        EXPECT_EQ(at(*p, "82.1"), c.sd1);
        EXPECT_EQ(numbers(*p, "82.2"), c.sd2);
        EXPECT_EQ(holds(*p, "70.1", 1000020) && holds(*p, "70.1", 1000021), c.events);
        // 81.8.3 of 3840 by 2160 and 62.7 are the same in every case, and 42.2 is 1 exactly when
        // byte 1 is 1.
        EXPECT_EQ(at(*p, "81.8.3.1"), 3840);
        EXPECT_EQ(at(*p, "81.8.3.2"), 2160);
        EXPECT_EQ(at(*p, "62.7"), 13778);
        EXPECT_EQ(at(*p, "42.2"), c.byte1 == 1 ? 1 : 0);
    }
    // With default arguments, 391001 drops the 63.1 and 65.13 that 390001 has, and carries 63.4 =
    // 1, 63.2 {0} and 73.28 {0, 1}.
    auto m390 = buildRow("G2ProductInfo_M390001");
    auto m391 = buildRow("G2ProductInfo_M391001");
    EXPECT_EQ(at(*m390, "63.1"), 1);
    EXPECT_EQ(at(*m391, "63.1"), 0);
    EXPECT_EQ(at(*m391, "63.4"), 1);
    EXPECT_EQ(numbers(*m391, "63.2"), (N{0}));
    EXPECT_EQ(at(*m390, "65.13"), 1);
    EXPECT_EQ(at(*m391, "65.13"), 0);
    EXPECT_EQ(numbers(*m391, "73.28"), (N{0, 1}));
}

// With encoding values, 63.4 and 73.23 zeroed or cleared, M390001 reads back preset 42 and keeps
// 63.4 at 0. M391001 gets 63.4 = 1 but no preset, and the series row S391000 gets neither. All
// three fill 73.23 with {103}.
TEST(CameraSeries390000, ReadFixups) {
    struct Case {
        std::string_view designation;
        std::int64_t preset, ptz4;
    };
    for (const Case& c : {Case{"G2ProductInfo_M390001", 42, 0}, Case{"G2ProductInfo_M391001", 0, 1},
                          Case{"G2ProductInfo_S391000", 0, 0}}) {
        auto read = readBack(c.designation, cameraArgs(), [](G2ProductInfo& p) {
            withoutEncodingValues(p);
            setAt(p, "63.4", 0);
            cameraOf(p).remoteAdminCaps.list23.clear();
        });
        for (auto& p : read) {
            EXPECT_EQ(at(*p, "81.10"), c.preset) << c.designation;
            EXPECT_EQ(at(*p, "63.4"), c.ptz4) << c.designation;
            EXPECT_EQ(numbers(*p, "73.23"), (N{103}));
        }
    }
}

// ---- camera series 360000 ---------------------------------------------------------------------------

TEST(CameraSeries360000, PresetsAndOemEvents) {
    // Each OEM is tried on both models. 70.4 is {1} only for OEM 410 and 411 and empty for 0 and
    // 200; the audio list is empty in every case.
    for (std::uint32_t oem : {0u, 410u, 411u, 200u}) {
        for (const char* d : {"G2ProductInfo_M360001", "G2ProductInfo_M360002"}) {
            auto p = buildRow(d, cameraArgs(oem));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(numbers(*p, "70.4"), oem == 410 || oem == 411 ? N{1} : N{}) << d << " " << oem;
            EXPECT_TRUE(audioCodecs(*p).empty());
        }
    }
    // The last resolution follows each model's preset from the first test: 360001 with preset 12
    // ends at 1280x720, and 360002 with 13 ends at 1920x1080.
    EXPECT_EQ(resolutions(*buildRow("G2ProductInfo_M360001")).back(), (Resolutions::value_type{1280, 720}));
    EXPECT_EQ(resolutions(*buildRow("G2ProductInfo_M360002")).back(), (Resolutions::value_type{1920, 1080}));
}

TEST(CameraSeries360000, ReadFixups) {
    // No encoding values and an empty 73.23: preset 13 and 101 for 360002.
    auto read = readBack("G2ProductInfo_M360002", cameraArgs(), [](G2ProductInfo& p) {
        // With no encoding values and an empty 73.23 on the source, the read fills preset 13, its
        // 81.11 and 81.12 lists, and 73.23 = {101}.
        withoutEncodingValues(p);
        cameraOf(p).remoteAdminCaps.list23.clear();
    });
    for (auto& p : read) {
        EXPECT_EQ(at(*p, "81.10"), 13);
        EXPECT_EQ(numbers(*p, "81.11"), (N{11, 12, 13}));
        EXPECT_EQ(numbers(*p, "81.12"), (N{13, 14}));
        EXPECT_EQ(numbers(*p, "73.23"), (N{101}));
    }
    // A received preset other than 0 stays.
    auto kept = readBack("G2ProductInfo_M360001", cameraArgs(), [](G2ProductInfo& p) {
        withoutEncodingValues(p);
        // Preset 21 on the source shows that the fix-up leaves a non-zero preset alone, even on
        // 360001, whose own preset is 12.
        cameraOf(p).applyEncodingPreset21();
    });
    for (auto& p : kept) EXPECT_EQ(at(*p, "81.10"), 21);
    // The series code as the last code takes no preset.
    auto series = readBack("G2ProductInfo_S360000", cameraArgs(), withoutEncodingValues);
    // S360000 ends its chain with the series code and reads back preset 0.
    for (auto& p : series) EXPECT_EQ(at(*p, "81.10"), 0);
}

}  // namespace
}  // namespace Ovix
