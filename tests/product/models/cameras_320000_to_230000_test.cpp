// Camera series 320000, 310000 with 300000, and 230000: the profiles of the
// 320000 models, OEM and descriptor settings, resolution sets, and the read
// fix-ups in both read forms.

#include <gtest/gtest.h>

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

// Builds the designation a model row is looked up by: code 320005 gives "G2ProductInfo_M320005".
// The factory test at the end expects this same form back from each built model.
std::string model(std::uint32_t code) {
    return "G2ProductInfo_M" + std::to_string(code);
}

// ---- camera series 320000 ---------------------------------------------------------------------------

TEST(CameraSeries320000, EveryModelByItsProfileColumns) {
    // Derived flags below read the profile: A, AIO and AS carry audio, S and AS carry recording,
    // and only AIO and AS hold entry 1 in 70.1. N_ carries neither.
    enum Profile { A, AIO, N_, S, AS };
    // kPtz expects 63.4 = 1 with 63.2 = {0}; kList expects 63.4 = 0 while 63.2 stays {0}; kNone
    // expects 63.4 = 0 and an empty 63.2.
    enum Ptz { kPtz, kList, kNone };
    struct Case {
        std::uint32_t code;
        Profile profile;
        std::int64_t v614, v615, mask;
        Ptz ptz;
    };
    // Code 13 has no row here. ReadFixups reads 320013 under the series designation as a code
    // outside the models.
    const Case cases[] = {
        {1, A, 0, 0, 1234, kPtz},     {2, AIO, 1, 1, 1490, kPtz},  {3, N_, 0, 1, 1490, kPtz},
        {4, N_, 0, 0, 1234, kPtz},    {5, S, 0, 0, 13522, kList},  {6, S, 0, 0, 13522, kPtz},
        {7, A, 0, 0, 1234, kPtz},     {8, N_, 0, 1, 1490, kPtz},   {9, N_, 0, 0, 1234, kPtz},
        {10, S, 0, 0, 13522, kPtz},   {11, S, 0, 0, 13394, kList}, {12, N_, 0, 0, 1234, kPtz},
        {14, AIO, 1, 1, 1362, kNone}, {15, N_, 0, 1, 1362, kNone}, {16, N_, 0, 0, 1106, kNone},
        {17, S, 0, 0, 13394, kNone},  {18, AIO, 1, 1, 1490, kPtz}, {19, N_, 0, 1, 1490, kPtz},
        {20, S, 0, 0, 13522, kPtz},   {21, S, 0, 0, 13522, kPtz},  {22, S, 0, 1, 13778, kPtz},
        {23, AS, 1, 1, 13650, kNone}, {24, N_, 0, 0, 1234, kPtz},  {25, AIO, 1, 1, 1362, kNone},
        {26, N_, 0, 0, 1234, kPtz},
    };
    for (const Case& c : cases) {
        // Every row is built with OEM 0 and descriptor bytes {0, 2, 0, 1}, so the OEM- and
        // byte-dependent columns stay fixed here. OemAndDescriptorByte1 varies them.
        auto p = buildRow(model(320000 + c.code), cameraArgs(0, {0, 2, 0, 1}));
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(320000 + c.code);
        const bool audio = c.profile == A || c.profile == AIO || c.profile == AS;
        const bool recording = c.profile == S || c.profile == AS;
        EXPECT_EQ(at(*p, "61.4"), c.v614);
        EXPECT_EQ(at(*p, "61.5"), c.v615);
        EXPECT_EQ(at(*p, "62.7"), c.mask);
        EXPECT_EQ(at(*p, "63.4"), c.ptz == kPtz ? 1 : 0);
        EXPECT_EQ(numbers(*p, "63.2"), c.ptz == kNone ? N{} : N{0});
        EXPECT_EQ(at(*p, "61.2"), audio ? 1 : 0);
        EXPECT_EQ(at(*p, "64.2"), audio ? 4 : 0);
        EXPECT_EQ(audioCodecs(*p), audio ? (std::vector<std::int32_t>{4, 5, 14}) : std::vector<std::int32_t>());
        EXPECT_EQ(at(*p, "40.7"), recording ? 1 : 0);
        EXPECT_EQ(at(*p, "67.1"), recording ? 2 : 0);
        EXPECT_EQ(at(*p, "75.1"), recording ? 2 : 0);
        EXPECT_EQ(at(*p, "82.1"), recording ? 1 : 0);
        // 73.3 follows the recording flag, with one exception: 320026, an N_ model, also sets it.
        EXPECT_EQ(at(*p, "73.3"), recording || c.code == 26 ? 1 : 0);
        EXPECT_EQ(holds(*p, "70.1", 1), c.profile == AIO || c.profile == AS);
        EXPECT_EQ(holds(*p, "70.1", 500000), audio);
        EXPECT_EQ(holds(*p, "70.1", 200006), recording);
        // Codes 7, 8 and 9 are the only non-HD models. Code 8 gives preset 12, four resolutions
        // and a first width of 1280, while code 10 gives 13, five and 1920.
        const bool hd = c.code < 7 || c.code > 9;
        EXPECT_EQ(at(*p, "81.10"), hd ? 13 : 12);
        EXPECT_EQ(resolutions(*p).size(), hd ? 5u : 4u);
        EXPECT_EQ(at(*p, "81.8.3.1"), hd ? 1920 : 1280);
        EXPECT_EQ(at(*p, "80.1"), 1);
    }
    // Profile AS: the recording block's 67.6, 67.7 and 70.1 replaced.
    auto as = buildRow(model(320023));
    EXPECT_EQ(at(*as, "67.6"), 1);
    EXPECT_EQ(numbers(*as, "67.7"), (N{1, 2, 100, 104, 105, 205, 206, 500000, 500001}));
    EXPECT_EQ(numbers(*as, "70.1"),
              (N{1, 2, 3, 4, 100, 101, 104, 105, 205, 206, 200006, 200007, 300000, 500000, 500001}));
    auto s = buildRow(model(320005));
    EXPECT_EQ(at(*s, "67.6"), 0);
    EXPECT_EQ(numbers(*s, "67.7"), (N{100, 104, 105, 205, 206}));
}

TEST(CameraSeries320000, OemAndDescriptorByte1) {
    struct Case {
        std::uint32_t code;
        std::uint32_t oem;
        std::uint8_t byte1;
        std::int64_t watch11, sd1, v15, v16;
        bool event300011;
        N events4;
    };
    // 320001 sets 65.11 only with OEM 410 or with byte 1 at 0. 320005 gives 82.1 = 2 only for OEM
    // 410 or 411 with byte 1 set, otherwise 1. 320006 sets 40.16 under OEM 200 but 40.15 under OEM
    // 520.
    const Case cases[] = {
        {1, 200, 1, 0, 0, 0, 0, false, {}}, {1, 520, 1, 0, 0, 0, 0, false, {}},  {1, 410, 1, 1, 0, 0, 0, false, {}},
        {1, 200, 0, 1, 0, 0, 0, false, {}}, {5, 410, 1, 1, 2, 0, 0, false, {}},  {5, 411, 1, 1, 2, 0, 0, false, {}},
        {5, 410, 0, 1, 1, 0, 0, false, {}}, {5, 110, 1, 1, 1, 0, 0, false, {}},  {6, 200, 0, 1, 1, 0, 1, false, {}},
        {6, 520, 0, 1, 1, 1, 0, false, {}}, {3, 200, 0, 1, 0, 0, 1, false, {1}}, {4, 200, 0, 1, 0, 0, 1, true, {1}},
        {8, 200, 0, 1, 0, 0, 1, true, {}},  {4, 0, 0, 1, 0, 0, 0, false, {}},    {23, 200, 1, 0, 1, 0, 1, false, {}},
    };
    for (const Case& c : cases) {
        // Only descriptor byte 1 varies here; bytes 0, 2 and 3 are zero, unlike the {0, 2, 0, 1}
        // used by the profile test.
        auto p = buildRow(model(320000 + c.code), cameraArgs(c.oem, {0, c.byte1, 0, 0}));
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(testing::Message() << 320000 + c.code << " oem " << c.oem << " byte 1 " << int(c.byte1));
        EXPECT_EQ(at(*p, "65.11"), c.watch11);
        EXPECT_EQ(at(*p, "82.1"), c.sd1);
        EXPECT_EQ(at(*p, "40.15"), c.v15);
        EXPECT_EQ(at(*p, "40.16"), c.v16);
        EXPECT_EQ(holds(*p, "70.1", 300011), c.event300011);
        EXPECT_EQ(numbers(*p, "70.4"), c.events4);
    }
}

TEST(CameraSeries320000, ReadFixups) {
    struct Case {
        std::uint32_t code;
        std::int64_t value5;  // 61.5 as received
        std::int64_t mask;    // 62.7 after reading 1234
        std::int64_t preset;  // after reading 81.10 = 0
        std::int64_t ptz4;    // after reading 63.4 = 0
    };
    // For 320008, a received 61.5 of 1 raises the mask from 1234 to 1490, which is 1234 plus 256.
    // With 61.5 at 0 the mask stays 1234. 320004 keeps 1234 even with 61.5 at 1. Only 320015 and
    // 320025 leave 63.4 at 0.
    const Case cases[] = {
        {320008, 1, 1490, 12, 1}, {320008, 0, 1234, 12, 1}, {320002, 1, 1490, 13, 1}, {320004, 1, 1234, 13, 1},
        {320015, 1, 1234, 13, 0}, {320019, 0, 1234, 13, 1}, {320007, 0, 1234, 12, 1}, {320025, 0, 1234, 13, 0},
    };
    for (const Case& c : cases) {
        // The lambda alters the model before it is read back, clearing the encoding values and
        // list23. The read fix-ups must therefore supply the preset in 81.10 and 73.23 = {101}.
        auto read = readBack(model(c.code), cameraArgs(), [&](G2ProductInfo& p) {
            setAt(p, "61.5", c.value5);
            setAt(p, "62.7", 1234);
            setAt(p, "63.4", 0);
            withoutEncodingValues(p);
            cameraOf(p).remoteAdminCaps.list23.clear();
        });
        // readBack returns several rows; each one must show the same fix-ups.
        for (auto& p : read) {
            ASSERT_NE(p, nullptr);
            SCOPED_TRACE(c.code);
            EXPECT_EQ(at(*p, "62.7"), c.mask);
            EXPECT_EQ(at(*p, "81.10"), c.preset);
            EXPECT_EQ(at(*p, "63.4"), c.ptz4);
            EXPECT_EQ(numbers(*p, "73.23"), (N{101}));
        }
    }
    // Received encoding values and a 73.23 with entries stay as read.
    auto kept = readBack(model(320010), cameraArgs(), [](G2ProductInfo& p) {
        withoutEncodingValues(p);
        cameraOf(p).applyEncodingPreset21();
        cameraOf(p).remoteAdminCaps.list23 = {3};
    });
    for (auto& p : kept) {
        EXPECT_EQ(at(*p, "81.10"), 21);
        EXPECT_EQ(numbers(*p, "81.12"), (N{21}));
        EXPECT_EQ(numbers(*p, "73.23"), (N{3}));
    }
    // A code outside the models: no preset, 63.4 as read.
    G2ModelArgs args = cameraArgs();
    args.modelCode = 320013;
    auto outside = readBack("G2ProductInfo_S320000", args, [](G2ProductInfo& p) {
        withoutEncodingValues(p);
        setAt(p, "63.4", 0);
    });
    for (auto& p : outside) {
        EXPECT_EQ(at(*p, "81.10"), 0);
        EXPECT_EQ(at(*p, "63.4"), 0);
    }
}

// ---- camera series 310000 and 300000 ----------------------------------------------------------------

TEST(CameraSeries310000And300000, OemSettingsAndResolutionSets) {
    // The 300000 sets differ from the 310000 sets only in the first and third widths, 432 and 864
    // against 352 and 704. The Full variants add 1920x1080 and pair with preset 13 in the table.
    const Resolutions hd = {{352, 240}, {640, 360}, {704, 480}, {1280, 720}};
    const Resolutions fullHd = {{352, 240}, {640, 360}, {704, 480}, {1280, 720}, {1920, 1080}};
    const Resolutions series300 = {{432, 240}, {640, 360}, {864, 480}, {1280, 720}};
    const Resolutions series300Full = {{432, 240}, {640, 360}, {864, 480}, {1280, 720}, {1920, 1080}};
    struct Case {
        std::uint32_t code;
        std::uint32_t oem;
        std::int64_t v15, v16, watch11, preset, multiView;
        N events4;
        Resolutions res;
    };
    // 40.15 and 40.16 are set together, only under OEM 200 and never on a 300000 code. 70.4 = {1}
    // appears only for 310001 with OEM 410 and 310002 with OEM 411. 81.8.1 is 1 on every 310000
    // row and 0 on every 300000 row.
    const Case cases[] = {
        {310001, 200, 1, 1, 1, 13, 1, {}, fullHd},      {310001, 410, 0, 0, 1, 13, 1, {1}, fullHd},
        {310002, 411, 0, 0, 1, 12, 1, {1}, hd},         {310004, 0, 0, 0, 1, 12, 1, {}, hd},
        {310005, 200, 1, 1, 0, 13, 1, {}, fullHd},      {310005, 520, 0, 0, 1, 13, 1, {}, fullHd},
        {310003, 520, 0, 0, 0, 13, 1, {}, fullHd},      {310003, 200, 1, 1, 1, 13, 1, {}, fullHd},
        {300001, 200, 0, 0, 0, 12, 0, {}, series300},   {300001, 410, 0, 0, 0, 12, 0, {}, series300},
        {300007, 0, 0, 0, 1, 13, 0, {}, series300Full}, {300012, 200, 0, 0, 1, 13, 0, {}, series300Full},
        {300011, 0, 0, 0, 0, 12, 0, {}, series300},
    };
    for (const Case& c : cases) {
        // Descriptor byte 0 is 5 here, so 42.1 and 80.2 show whether that byte was copied.
        auto p = buildRow(model(c.code), cameraArgs(c.oem, {5, 2, 0, 1}));
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(testing::Message() << c.code << " oem " << c.oem);
        EXPECT_EQ(at(*p, "40.15"), c.v15);
        EXPECT_EQ(at(*p, "40.16"), c.v16);
        EXPECT_EQ(at(*p, "65.11"), c.watch11);
        EXPECT_EQ(at(*p, "81.10"), c.preset);
        EXPECT_EQ(at(*p, "81.8.1"), c.multiView);
        EXPECT_EQ(numbers(*p, "70.4"), c.events4);
        EXPECT_EQ(resolutions(*p), c.res);
        EXPECT_EQ(at(*p, "80.1"), 1);
        // 310000 copies descriptor byte 0 into 42.1 and 80.2; 300000 reads none.
        const bool s310 = c.code < 310000 + 1000 && c.code > 310000;
        EXPECT_EQ(at(*p, "42.1"), s310 ? 5 : 0);
        EXPECT_EQ(at(*p, "80.2"), s310 ? 5 : 0);
    }
    // The 310003 recording values; the audio models of 300000.
    auto rec = buildRow(model(310003));
    EXPECT_EQ(at(*rec, "62.7"), 13394);
    EXPECT_EQ(at(*rec, "82.1"), 1);
    EXPECT_EQ(numbers(*rec, "67.7"), (N{100, 104, 105, 205, 206}));
    // The audio model 300006 lists codecs 4 and 5 without 14 and sets 64.2 to 1, where the audio
    // models of 320000 set 4. 300002 sets 64.2 to 0.
    auto audio = buildRow(model(300006));
    EXPECT_EQ(audioCodecs(*audio), (std::vector<std::int32_t>{4, 5}));
    EXPECT_EQ(at(*audio, "64.2"), 1);
    EXPECT_TRUE(holds(*audio, "70.1", 500001));
    EXPECT_EQ(at(*buildRow(model(300002)), "64.2"), 0);
    // 300000's own values in place of 310000's.
    auto s300 = buildRow("G2ProductInfo_S300000");
    EXPECT_EQ(at(*s300, "40.3"), 0);
    EXPECT_EQ(at(*s300, "73.15"), 1);
    EXPECT_EQ(cameraOf(*s300).remoteAdminCaps.fallback15, 1);
    EXPECT_EQ(at(*s300, "62.7"), 1106);
    EXPECT_EQ(cameraOf(*buildRow("G2ProductInfo_S310000")).remoteAdminCaps.fallback15, 5);
}

TEST(CameraSeries310000And300000, ReadFixups) {
    struct Case {
        std::uint32_t code;
        std::int64_t preset;
    };
    // After encoding values and list23 are cleared, each code is filled with preset 12 or 13;
    // 310007, 300009 and 300012 are among the codes that get 13.
    const Case cases[] = {{310001, 13}, {310002, 12}, {310004, 12}, {310007, 13}, {300001, 12},
                          {300006, 12}, {300011, 12}, {300009, 13}, {300012, 13}};
    for (const Case& c : cases) {
        auto read = readBack(model(c.code), cameraArgs(), [](G2ProductInfo& p) {
            withoutEncodingValues(p);
            cameraOf(p).remoteAdminCaps.list23.clear();
        });
        for (auto& p : read) {
            EXPECT_EQ(at(*p, "81.10"), c.preset) << c.code;
            EXPECT_EQ(numbers(*p, "73.23"), (N{101})) << c.code;
        }
    }
    // Preset 13 is applied before reading, so 310002, whose fix-up default is 12, keeps 13 as
    // read.
    auto kept = readBack(model(310002), cameraArgs(), [](G2ProductInfo& p) {
        withoutEncodingValues(p);
        cameraOf(p).applyEncodingPreset13();
    });
    for (auto& p : kept) EXPECT_EQ(at(*p, "81.10"), 13);
}

// ---- camera series 230000 ---------------------------------------------------------------------------

TEST(CameraSeries230000, DescriptorBytesAndOem) {
    struct Case {
        std::uint32_t code;
        std::uint32_t oem;
        G2ModelDescriptor descriptor;
        bool events;  // 300003 and 300004 in 70.1
        std::int64_t sd1, preset;
        N events4;
    };
    // 230001 and 230004 share descriptor {0, 1, 0, 1} and OEM 110 or 410, giving 82.1 = 2. 230006
    // uses the same descriptor under OEM 0 and gets 0 with preset 13. Only the two rows that
    // expect the events have a nonzero byte 2 (1 and 7).
    const Case cases[] = {
        {230001, 110, {0, 1, 0, 1}, false, 2, 12, {}},  {230002, 200, {0, 1, 1, 1}, true, 0, 13, {}},
        {230003, 410, {0, 0, 7, 1}, true, 0, 13, {1}},  {230004, 410, {0, 1, 0, 1}, false, 2, 12, {1}},
        {230005, 411, {0, 2, 0, 1}, false, 0, 12, {1}}, {230006, 0, {0, 1, 0, 1}, false, 0, 13, {}},
    };
    for (const Case& c : cases) {
        auto p = buildRow(model(c.code), cameraArgs(c.oem, c.descriptor));
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(c.code);
        // Asserting both the conjunction and the disjunction requires 300003 and 300004 to appear
        // together or not at all.
        EXPECT_EQ(holds(*p, "70.1", 300003) && holds(*p, "70.1", 300004), c.events);
        EXPECT_EQ(holds(*p, "70.1", 300003) || holds(*p, "70.1", 300004), c.events);
        EXPECT_EQ(at(*p, "82.1"), c.sd1);
        EXPECT_EQ(at(*p, "81.10"), c.preset);
        EXPECT_EQ(numbers(*p, "70.4"), c.events4);
        // Five resolutions appear only with preset 13, four with preset 12.
        EXPECT_EQ(resolutions(*p).size(), c.preset == 13 ? 5u : 4u);
        // Every code expects mask 12754 and a second width of 352, whatever its OEM or descriptor.
        EXPECT_EQ(at(*p, "62.7"), 12754);
        EXPECT_EQ(at(*p, "81.8.2.1"), 352);
    }
}

TEST(CameraSeries230000, ReadFixups) {
    struct Case {
        std::uint32_t code;
        std::int64_t preset;
    };
    // The cases are iterated directly from a braced list of Case values. Codec lists are cleared
    // before reading as well as the encoding values and list23.
    for (const Case& c : {Case{230001, 12}, Case{230004, 12}, Case{230003, 13}, Case{230006, 13}}) {
        // Codec 14 returns even where the device reported no audio codecs.
        auto read = readBack(model(c.code), cameraArgs(), [](G2ProductInfo& p) {
            withoutEncodingValues(p);
            cameraOf(p).audioCodecInfo.codecs.clear();
            cameraOf(p).remoteAdminCaps.list23.clear();
        });
        for (auto& p : read) {
            EXPECT_EQ(at(*p, "81.10"), c.preset) << c.code;
            EXPECT_EQ(audioCodecs(*p), (std::vector<std::int32_t>{14}));
            EXPECT_EQ(numbers(*p, "73.23"), (N{101}));
        }
    }
    // Preset 12 is applied and the codecs are left untouched, so 230002 keeps 81.10 = 12 and the
    // full list 4, 5, 14.
    auto kept = readBack(model(230002), cameraArgs(), [](G2ProductInfo& p) {
        withoutEncodingValues(p);
        cameraOf(p).applyEncodingPreset12();
    });
    for (auto& p : kept) {
        EXPECT_EQ(at(*p, "81.10"), 12);
        EXPECT_EQ(audioCodecs(*p), (std::vector<std::int32_t>{4, 5, 14}));
    }
}

// Each code goes to createVideoServerModel with the arguments 1, 7 and u"n". The list also
// contains codes from series beyond those tested above.
TEST(CameraSeries320000To230000, TheFactoryBuildsTheirModels) {
    for (std::uint32_t code :
         {320026u, 310007u, 300012u, 230006u, 330001u, 420004u, 400002u, 393005u, 391001u, 360002u}) {
        const auto p = createVideoServerModel(code, 1, 7, u"n");
        ASSERT_NE(p, nullptr) << code;
        // The built model's designation, once narrowed, must equal the model() string for the same
        // code.
        EXPECT_EQ(narrow(modelDesignation(*p)), model(code));
    }
}

}  // namespace
}  // namespace Ovix
