// Other makers' camera families and the generic RTSP and UDP cameras: the
// family constructors with and without a profile, model-code lists and
// vendors, the profiles and model settings, the network version record of
// family 1000000, clones, and the read corrections in both forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/G2String.h"
#include "product/G2VideoServerTable.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoM1000000.h"
#include "product/models/G2ModelKit.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using Codes = std::vector<std::uint32_t>;
using Camera = G2ProductInfo_IpCamera;
using Family = G2ProductInfo_M1000000;
using OvixTest::ArchiveBuilder;
using OvixTest::archiveOf;
using OvixTest::narrow;
using OvixTest::rawOf;
using OvixTest::readArchive;
using OvixTest::readRaw;

// Builds a model from its designation through buildModel with the oem (default 7) and the name
// "unit" that the tests' plain Camera objects also use. Any refusal or a null result is recorded
// as a failure tagged with the designation. Whatever buildModel returned is passed back unchanged.
std::unique_ptr<G2ProductInfo> build(std::string_view designation, std::uint32_t oem = 7) {
    G2ModelArgs args;
    args.oem = oem;
    args.name = u"unit";
    std::vector<G2ModelRefusal> refused;
    // Any refusals buildModel reports are collected in refused, and the test treats a non-empty
    // list as a failure.
    auto p = buildModel(designation, args, &refused);
    EXPECT_TRUE(refused.empty()) << designation;
    EXPECT_NE(p, nullptr) << designation;
    return p;
}

// Casts a product to the IP camera kind so the tests can reach its capability records. A failed
// cast is recorded by EXPECT_NE and fails the test.
Camera& camera(G2ProductInfo& p) {
    auto* c = dynamic_cast<Camera*>(&p);
    EXPECT_NE(c, nullptr);
    static Camera* none = nullptr;
    return c != nullptr ? *c : *none;
}

// Copies eventCaps.list1 into a set, so comparisons ignore order and duplicates; for example, a
// list of 101, 100, 100 becomes {100, 101}.
std::set<std::int32_t> events(G2ProductInfo& p) {
    const auto& e = camera(p).eventCaps.list1;
    return {e.begin(), e.end()};
}

// Reduces each video codec to a pair of its id and flag3 as 0 or 1; for example, codec id 3 with
// flag3 set becomes {3, 1}. Using a set keeps the comparison free of codec order.
std::set<std::pair<std::int32_t, std::int32_t>> videoCodecs(G2ProductInfo& p) {
    std::set<std::pair<std::int32_t, std::int32_t>> v;
    for (const auto& c : camera(p).videoCodecInfo.codecs) v.emplace(c.id, c.flag3 ? 1 : 0);
    return v;
}
// Keeps only the audio codec ids, again as a set, so order and repeats do not matter.
std::set<std::int32_t> audioCodecs(G2ProductInfo& p) {
    std::set<std::int32_t> a;
    for (const auto& c : camera(p).audioCodecInfo.codecs) a.insert(c.id);
    return a;
}

// ---- classes, codes and vendors --------------------------------------------------------------------

TEST(ProductCameras, FactoryCodesBuildTheirClassWithVendorAndCodes) {
    // Each row gives a factory code, the class it must produce, its vendor and its full model-code
    // list.
    struct Case {
        std::uint32_t code;
        std::string_view designation;
        std::uint32_t vendor;
        Codes codes;
    };
    // The code lists start with 4000, then the family's kind code, then the model's own code. The
    // families 1060000, 1080000, 1200000 and 1910000 record their model code (for example 1060001)
    // as the kind code. That is why 1060001 lists 1060001 twice.
    const Case cases[] = {
        {1000000, "G2ProductInfo_M1000000", 3, {4000, 1000000}},
        {1000008, "G2ProductInfo_M1000008", 3, {4000, 1000000, 1000008}},
        {1020000, "G2ProductInfo_M1020000", 4, {4000, 1020000}},
        {1021010, "G2ProductInfo_M1021010", 4, {4000, 1020000, 1021010}},
        {1060000, "G2ProductInfo_M1060000", 7, {4000, 1060001}},
        {1060001, "G2ProductInfo_M1060001", 7, {4000, 1060001, 1060001}},
        {1010000, "G2ProductInfo_M1010000", 2, {4000, 1010000}},
        {1010002, "G2ProductInfo_M1010002", 2, {4000, 1010000, 1010002}},
        {1070001, "G2ProductInfo_M1070001", 8, {4000, 1070001, 1070001}},
        {1080000, "G2ProductInfo_M1080000", 9, {4000, 1080001}},
        {1050000, "G2ProductInfo_M1050000", 0, {4000, 1050000}},
        {1050001, "G2ProductInfo_M1050001", 0, {4000, 1050000, 1050001}},
        {1090001, "G2ProductInfo_M1090001", 10, {4000, 1090001, 1090001}},
        {1100001, "G2ProductInfo_M1100001", 11, {4000, 1100001, 1100001}},
        {1200000, "G2ProductInfo_M1200000", 12, {4000, 1200001}},
        {1900001, "G2ProductInfo_M1900001", 17, {4000, 1900001, 1900001}},
        {1910000, "G2ProductInfo_M1910000", 18, {4000, 1910001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designation);
        // The 77 passed here must come back as the product's oem, with oemVariant 0.
        const auto p = createVideoServerModel(c.code, 1, 77, u"cam");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(narrow(modelDesignation(*p)), c.designation);
        EXPECT_EQ(p->vendor, c.vendor);
        EXPECT_EQ(p->modelCodes, c.codes);
        EXPECT_EQ(p->oem, 77u);
        EXPECT_EQ(p->oemVariant, 0);
    }
}

// A family built by its own constructor must archive exactly like a plain Camera with the same
// vendor and kind code, so the family adds no profile values. Family 1000000 is the exception
// checked afterwards, since it carries the network version record.
TEST(ProductCameras, AFamilyBuiltByItsOwnConstructorHasNoProfile) {
    struct Case {
        std::string_view designation;
        std::uint32_t vendor;
        std::uint32_t kindCode;
    };
    // The kind code given for 1060000 is 1060001, matching its code list in the factory table.
    for (const Case& c : {Case{"G2ProductInfo_M1060000", 7, 1060001}, Case{"G2ProductInfo_M1010000", 2, 1010000},
                          Case{"G2ProductInfo_M1020000", 4, 1020000}, Case{"G2ProductInfo_M1050000", 0, 1050000}}) {
        SCOPED_TRACE(c.designation);
        const auto p = build(c.designation);
        // The arguments are vendor, kind code, oem 7 and 0, matching what build passes, so only
        // the profile could make the archives differ.
        const Camera plain(c.vendor, c.kindCode, 7, 0, u"unit", G2ModelDescriptor{0, 2, 0, 0});
        EXPECT_EQ(archiveOf(*p), archiveOf(plain));
    }
    const auto family = build("G2ProductInfo_M1000000");
    const auto& versions = dynamic_cast<Family&>(*family).networkVersionCaps;
    EXPECT_EQ(narrow(versions.text1), "1.0");
    EXPECT_EQ(narrow(versions.text2), "1.0");
    EXPECT_EQ(family->modelCodes, (Codes{4000, 1000000}));
}

// ---- profiles and models ---------------------------------------------------------------------------

TEST(ProductCameras, FamilyProfilesDifferWhereTheirTablesSay) {
    // A plain camera with vendor 1 and kind code 4000 serves as the baseline for every value a
    // profile leaves alone.
    const Camera kind(1, 4000, 7, 0, u"unit", G2ModelDescriptor{0, 2, 0, 0});
    struct Case {
        std::string_view designation;
        std::uint8_t audio64;
        std::uint8_t watch7;       // 65.7
        bool clip7;                // 68.7
        std::uint8_t basic1;       // 60.1
        std::set<std::int32_t> events;
    };
    // Profiles that do not set watch value 7 are expected to keep this baseline value.
    const std::uint8_t kindWatch7 = kind.remoteWatchCaps.value7;
    // An empty event set means the profile lists no events. The 1090001 row adds events 1 and 2 to
    // the 100, 101, 120 and 121 it shares with 1200001.
    const Case cases[] = {
        {"G2ProductInfo_M1060001", 0, 1, false, 1, {}},
        {"G2ProductInfo_M1070001", 0, 1, false, 1, {}},
        {"G2ProductInfo_M1080001", 0, 1, false, 1, {}},
        {"G2ProductInfo_M1100001", 0, 1, false, 1, {}},
        {"G2ProductInfo_M1010003", 2, kindWatch7, true, 1, {}},
        {"G2ProductInfo_M1200001", 2, kindWatch7, true, 1, {100, 101, 120, 121}},
        {"G2ProductInfo_M1090001", 2, kindWatch7, true, 1, {1, 2, 100, 101, 120, 121}},
        {"G2ProductInfo_M1900001", 0, 1, false, 1, {100, 101}},
        {"G2ProductInfo_M1910001", 0, 1, false, 1, {100, 101}},
        {"G2ProductInfo_M1050001", 0, 1, false, 0, {}},
    };
    // Besides the table columns, every profile listed must report one camera, accessable flag 3
    // set and access value 2 equal to 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designation);
        auto p = build(c.designation);
        Camera& cam = camera(*p);
        EXPECT_EQ(cam.remoteAudioCaps.mode, c.audio64);
        EXPECT_EQ(cam.remoteWatchCaps.value7, c.watch7);
        EXPECT_EQ(cam.remoteClipCopyCaps.flag7, c.clip7);
        EXPECT_EQ(cam.basicInfo.flag1, c.basic1 != 0);
        EXPECT_EQ(events(*p), c.events);
        EXPECT_EQ(cam.deviceCaps.cameraCount, 1);
        EXPECT_TRUE(cam.remoteAccessableCaps.flag3);
        EXPECT_EQ(cam.remoteAccessCaps.value2, 1);
    }
    // The RTSP camera leaves the alarm and audio values of remote access and
    // search value 9 to the kind; its model clears camera value 4.
    auto rtsp = build("G2ProductInfo_M1050001");
    EXPECT_EQ(camera(*rtsp).remoteAccessCaps.value5, kind.remoteAccessCaps.value5);
    EXPECT_EQ(camera(*rtsp).remoteAccessCaps.value6, kind.remoteAccessCaps.value6);
    EXPECT_EQ(camera(*rtsp).deviceCaps.value4, 0);
}

TEST(ProductCameras, ModelsReplaceOrAddToTheCodecSets) {
    // The baseline codec sets are taken from the plain kind, so rows can say "unchanged" or "added
    // to" without repeating codec lists.
    const Camera kind(1, 4000, 7, 0, u"unit", G2ModelDescriptor{0, 2, 0, 0});
    std::set<std::pair<std::int32_t, std::int32_t>> kindVideo;
    for (const auto& c : kind.videoCodecInfo.codecs) kindVideo.emplace(c.id, c.flag3 ? 1 : 0);
    std::set<std::int32_t> kindAudio;
    for (const auto& c : kind.audioCodecInfo.codecs) kindAudio.insert(c.id);
    using V = std::set<std::pair<std::int32_t, std::int32_t>>;
    // The first set is taken by value, so the baseline is never changed. The union is built from
    // whole pairs, so an id already present with a different flag3 would appear twice.
    auto plus = [](V a, const V& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    auto plusIds = [](std::set<std::int32_t> a, std::set<std::int32_t> b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    struct Case {
        std::string_view designation;
        V video;
        std::set<std::int32_t> audio;
        std::uint8_t channels;
    };
    // A literal set means the model replaces the kind's codecs, kindVideo or kindAudio means it
    // keeps them, and plus or plusIds means it adds to them. The last column is checked against
    // deviceCaps.cameraCount. The models 1000012 and 1021009 keep the kind's count.
    const Case cases[] = {
        {"G2ProductInfo_M1010001", {{0, 1}}, {}, 1},
        {"G2ProductInfo_M1010002", {{0, 1}}, {}, 4},
        {"G2ProductInfo_M1010003", kindVideo, kindAudio, 1},
        {"G2ProductInfo_M1000002", {{3, 1}}, {}, 1},
        {"G2ProductInfo_M1000005", {{3, 1}, {1, 1}, {5, 1}}, {5, 10, 3}, 1},
        {"G2ProductInfo_M1000006", {{1, 0}, {3, 1}}, {}, 4},
        {"G2ProductInfo_M1000010", {{4, 0}, {1, 0}, {5, 0}}, {5, 4, 11}, 1},
        {"G2ProductInfo_M1000012", kindVideo, kindAudio, kind.deviceCaps.cameraCount},
        {"G2ProductInfo_M1000013", {{4, 0}, {1, 0}}, {}, 1},
        {"G2ProductInfo_M1020002", plus(kindVideo, {{3, 1}}), plusIds(kindAudio, {4}), 1},
        {"G2ProductInfo_M1021008", plus(kindVideo, {{4, 0}, {3, 1}}), plusIds(kindAudio, {4, 5}), 1},
        {"G2ProductInfo_M1021009", kindVideo, kindAudio, kind.deviceCaps.cameraCount},
        {"G2ProductInfo_M1021010", plus(kindVideo, {{4, 0}, {3, 1}}), plusIds(kindAudio, {4, 5}), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designation);
        auto p = build(c.designation);
        EXPECT_EQ(videoCodecs(*p), c.video);
        EXPECT_EQ(audioCodecs(*p), c.audio);
        EXPECT_EQ(camera(*p).deviceCaps.cameraCount, c.channels);
    }
}

// The rows show that a model with audio sets the alarm flag and access value 5 together. The audio
// mode is 4 in family 1000000 and 1 in family 1020000. Only 1021008 also sets flag 13, and only
// 1021010 sets PTZ value 3.
TEST(ProductCameras, ModelsWithAudioTakeAlarmAndAudioValues) {
    struct Case {
        std::string_view designation;
        bool alarm;             // 40.8
        std::uint8_t access5;   // 62.5
        std::uint8_t audio64;   // 64.2
        bool flag13;            // 40.13
        std::uint8_t ptz3;      // 63.3
    };
    const Case cases[] = {
        {"G2ProductInfo_M1000004", false, 0, 0, false, 0},
        {"G2ProductInfo_M1000005", true, 1, 4, false, 0},
        {"G2ProductInfo_M1000011", true, 1, 4, false, 0},
        {"G2ProductInfo_M1021001", false, 0, 0, false, 0},
        {"G2ProductInfo_M1021003", true, 1, 1, false, 0},
        {"G2ProductInfo_M1021008", true, 1, 1, true, 0},
        {"G2ProductInfo_M1021010", true, 1, 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designation);
        auto p = build(c.designation);
        Camera& cam = camera(*p);
        EXPECT_EQ(cam.remoteAccessableCaps.flag8, c.alarm);
        EXPECT_EQ(cam.remoteAccessCaps.value5, c.access5);
        EXPECT_EQ(cam.remoteAudioCaps.mode, c.audio64);
        EXPECT_EQ(cam.remoteAccessableCaps.flag13, c.flag13);
        EXPECT_EQ(cam.remotePtzCaps.value3, c.ptz3);
    }
}

// ---- the network version record ------------------------------------------------------------------

TEST(ProductCameras, NetworkVersionTextsTakeTheirDefaultWhenAbsent) {
    // The texts are prefilled with "x" and "y" so a leftover value can be told from a read one.
    // The archive holds key 1 only, so text2 falls back to its default "1.0" instead of keeping
    // "y".
    Family::NetworkVersionCaps caps;
    caps.text1 = u"x";
    caps.text2 = u"y";
    readArchive(ArchiveBuilder().text(1, u"2.1").bytes(), caps);
    EXPECT_EQ(narrow(caps.text1), "2.1");
    EXPECT_EQ(narrow(caps.text2), "1.0");
    // Packed: the two texts.
    caps.text2 = u"5.40";
    // Each text is packed as a two-byte length followed by its characters, with the length's low
    // byte first. So "2.1" becomes 3, 0, then three bytes, and "5.40" becomes 4, 0, then four
    // bytes.
    EXPECT_EQ(rawOf(caps), (OvixTest::Bytes{3, 0, '2', '.', '1', 4, 0, '5', '.', '4', '0'}));

    // A description without the record leaves the texts of the object.
    auto p = build("G2ProductInfo_M1000008");
    auto& versions = dynamic_cast<Family&>(*p).networkVersionCaps;
    versions.text1 = u"2.1";
    const Camera plain(3, 1000000, 7, 0, u"unit", G2ModelDescriptor{0, 2, 0, 0});
    readArchive(archiveOf(plain), *p);
    EXPECT_EQ(narrow(versions.text1), "2.1");
    EXPECT_EQ(narrow(versions.text2), "1.0");
}

// For each designation, a source is marked with device value 11 set to 42 and, for family 1000000,
// non-default version texts. It is archived and read into a fresh object, and that object is
// cloned. The clone must match it in dynamic type, designation, archive and marker.
TEST(ProductCameras, ClonesKeepTheirClassTheVersionTextsAndEveryValue) {
    for (std::string_view d : {"G2ProductInfo_M1000000", "G2ProductInfo_M1000010", "G2ProductInfo_M1021005",
                               "G2ProductInfo_M1010002", "G2ProductInfo_M1060000"}) {
        SCOPED_TRACE(d);
        auto source = build(d);
        camera(*source).deviceCaps.value11 = 42;
        if (auto* f = dynamic_cast<Family*>(source.get())) {
            f->networkVersionCaps.text1 = u"2.1";
            f->networkVersionCaps.text2 = u"5.40";
        }
        auto read = build(d);
        readArchive(archiveOf(*source), *read);
        // clone returns the base object type, so the copy is cast back before it is compared.
        const std::unique_ptr<G2Object> copy = read->clone();
        auto* q = dynamic_cast<G2ProductInfo*>(copy.get());
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(typeid(*q), typeid(*read));
        EXPECT_EQ(narrow(modelDesignation(*q)), d);
        EXPECT_EQ(archiveOf(*q), archiveOf(*read));
        EXPECT_EQ(camera(*q).deviceCaps.value11, 42);
        if (auto* f = dynamic_cast<Family*>(q)) {
            EXPECT_EQ(narrow(f->networkVersionCaps.text2), "5.40");
        }
    }
}

// ---- read corrections --------------------------------------------------------------------------------

struct ReadCase {
    // The label is combined with the form in SCOPED_TRACE.
    const char* what;
    std::string_view designation;
    // This mutates the source before it is serialised, standing for what a device reports.
    std::function<void(Camera&)> reported;
    // This inspects the target after the read, where the model's read corrections have run.
    std::function<void(Camera&)> check;
};

// Source and target are built from the same designation, and only the source is altered. It is
// then carried across either packed (rawOf and readRaw) or keyed (archiveOf and readArchive), so
// each correction must hold for both read paths.
void readAsDevice(const ReadCase& c, bool raw) {
    SCOPED_TRACE(std::string(c.what) + (raw ? " (packed)" : " (keyed)"));
    auto source = build(c.designation);
    c.reported(camera(*source));
    auto target = build(c.designation);
    if (raw) readRaw(rawOf(*source), *target);
    else readArchive(archiveOf(*source), *target);
    c.check(camera(*target));
}

using Events = std::set<std::int32_t>;
Events eventsOf(const Camera& c) { return {c.eventCaps.list1.begin(), c.eventCaps.list1.end()}; }

TEST(ProductCameras, ReadCorrectionsOfEachFamily) {
    const ReadCase cases[] = {
        {"1000010 without event 1 and value 4 gains both", "G2ProductInfo_M1000010",
         [](Camera& c) {
             c.deviceCaps.value4 = 0;
             c.eventCaps.list1 = {100, 101};
         },
         [](Camera& c) {
             // Without event 1, reading sets value 4 to 1 and adds events 1 and 2, keeping 100 and
             // 101.
             EXPECT_EQ(c.deviceCaps.value4, 1);
             EXPECT_EQ(eventsOf(c), (Events{1, 2, 100, 101}));
         }},
        {"1000013: only 100 and 101", "G2ProductInfo_M1000013",
         [](Camera& c) {
             c.deviceCaps.value4 = 0;
             c.eventCaps.list1 = {7};
         },
         [](Camera& c) {
             // Model 1000013 leaves value 4 at 0 and only adds 100 and 101 to what it read, so {7}
             // becomes {7, 100, 101}.
             EXPECT_EQ(c.deviceCaps.value4, 0);
             EXPECT_EQ(eventsOf(c), (Events{7, 100, 101}));
         }},
        {"family 1000000 with an empty code list", "G2ProductInfo_M1000000",
         [](Camera& c) {
             // Even with the code list cleared, reading still corrects the family: value 4 becomes
             // 1, and 100 and 101 join event 1, but event 2 is not added.
             c.modelCodes.clear();
             c.deviceCaps.value4 = 0;
             c.eventCaps.list1 = {1};
         },
         [](Camera& c) {
             EXPECT_EQ(c.deviceCaps.value4, 1);
             EXPECT_EQ(eventsOf(c), (Events{1, 100, 101}));
         }},
        {"1000002 with audio and no alarm", "G2ProductInfo_M1000002",
         [](Camera& c) {
             // Audio value 1 without an alarm makes the read set the alarm flag and access value
             // 5. Search value 2 set with watch value 7 at 0 makes it set watch value 7 as well.
             c.deviceCaps.value2 = 1;
             c.remoteAccessableCaps.flag8 = false;
             c.remoteAccessCaps.value5 = 0;
             c.remoteSearchCaps.value2 = 1;
             c.remoteWatchCaps.value7 = 0;
         },
         [](Camera& c) {
             EXPECT_TRUE(c.remoteAccessableCaps.flag8);
             EXPECT_EQ(c.remoteAccessCaps.value5, 1);
             EXPECT_EQ(c.remoteWatchCaps.value7, 1);
         }},
        {"1000002 with audio and an alarm keeps access value 5", "G2ProductInfo_M1000002",
         [](Camera& c) {
             c.deviceCaps.value2 = 1;
             c.remoteAccessableCaps.flag8 = true;
             // The alarm is already set, so access value 5 is left at 0; that correction runs only
             // when the alarm is missing.
             c.remoteAccessCaps.value5 = 0;
         },
         [](Camera& c) { EXPECT_EQ(c.remoteAccessCaps.value5, 0); }},
        {"1021008 without event 1", "G2ProductInfo_M1021008",
         [](Camera& c) {
             // With event 1 absent, 1021008 behaves like 1000010: value 4 becomes 1 and events 1
             // and 2 are added.
             c.deviceCaps.value4 = 0;
             c.eventCaps.list1 = {100, 101};
         },
         [](Camera& c) {
             EXPECT_EQ(c.deviceCaps.value4, 1);
             EXPECT_EQ(eventsOf(c), (Events{1, 2, 100, 101}));
         }},
        {"1021008 with event 1 only", "G2ProductInfo_M1021008",
         [](Camera& c) {
             // With event 1 present, value 4 stays 0, and only 100 and 101 are added, not event 2.
             c.deviceCaps.value4 = 0;
             c.eventCaps.list1 = {1};
         },
         [](Camera& c) {
             EXPECT_EQ(c.deviceCaps.value4, 0);
             EXPECT_EQ(eventsOf(c), (Events{1, 100, 101}));
         }},
        {"1021010 keeps what it read", "G2ProductInfo_M1021010",
         [](Camera& c) {
             // Model 1021010 applies none of these corrections.
             c.deviceCaps.value4 = 0;
             c.eventCaps.list1 = {100};
         },
         [](Camera& c) {
             EXPECT_EQ(c.deviceCaps.value4, 0);
             EXPECT_EQ(eventsOf(c), (Events{100}));
         }},
        {"family 1020000: audio 2 sets the alarm, not access value 5", "G2ProductInfo_M1021009",
         [](Camera& c) {
             // In family 1020000, audio value 2 sets the alarm flag but leaves access value 5 at
             // 0.
             c.deviceCaps.value2 = 2;
             c.remoteAccessableCaps.flag8 = false;
             c.remoteAccessCaps.value5 = 0;
         },
         [](Camera& c) {
             EXPECT_TRUE(c.remoteAccessableCaps.flag8);
             EXPECT_EQ(c.remoteAccessCaps.value5, 0);
         }},
        {"UDP camera without value 4 loses events 1 and 2", "G2ProductInfo_M1200001",
         [](Camera& c) {
             // With value 4 at 0, events 1 and 2 are dropped on read, leaving {100}.
             c.deviceCaps.value4 = 0;
             c.eventCaps.list1 = {1, 2, 100};
         },
         [](Camera& c) { EXPECT_EQ(eventsOf(c), (Events{100})); }},
        {"UDP camera with value 4 keeps them", "G2ProductInfo_M1200000",
         [](Camera& c) {
             // With value 4 at 1, the same list is kept whole.
             c.deviceCaps.value4 = 1;
             c.eventCaps.list1 = {1, 2, 100};
         },
         [](Camera& c) { EXPECT_EQ(eventsOf(c), (Events{1, 2, 100})); }},
        {"family 1080000 without 100", "G2ProductInfo_M1080001",
         [](Camera& c) { c.eventCaps.list1 = {101}; },
         [](Camera& c) { EXPECT_EQ(eventsOf(c), (Events{100, 101})); }},
        {"family 1080000 with 100 only", "G2ProductInfo_M1080000",
         [](Camera& c) { c.eventCaps.list1 = {100}; },
         [](Camera& c) { EXPECT_EQ(eventsOf(c), (Events{100})); }},
        {"family 1010000 completes remote watch", "G2ProductInfo_M1010001",
         [](Camera& c) {
             // With search value 2 set, family 1010000 raises watch value 7 from 0 to 1 on read.
             c.remoteSearchCaps.value2 = 1;
             c.remoteWatchCaps.value7 = 0;
         },
         [](Camera& c) { EXPECT_EQ(c.remoteWatchCaps.value7, 1); }},
        {"family 1060000 does not", "G2ProductInfo_M1060001",
         [](Camera& c) {
             c.remoteSearchCaps.value2 = 1;
             c.remoteWatchCaps.value7 = 0;
         },
         [](Camera& c) { EXPECT_EQ(c.remoteWatchCaps.value7, 0); }},
    };
    // Each case runs twice: first keyed, then packed.
    for (bool raw : {false, true}) {
        for (const ReadCase& c : cases) readAsDevice(c, raw);
    }
}

}  // namespace
}  // namespace Ovix
