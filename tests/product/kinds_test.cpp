// The device kinds: every kind round-trips in both forms with all its
// records, clones to its own class, lays out its extension tags level by
// level; the fix-ups and post-read rules, absent-tag policies, the hybrid
// relay list's older form and the encoding presets.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"
#include "core/text/G2String.h"
#include "product/G2ProductInfo.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using F = G2RecordField;
namespace Caps = G2ProductInfoCaps;

std::string narrow(const G2String& s) { return utf16ToUtf8(s.str()); }

using OvixTest::archiveOf;
using OvixTest::buildArchive;
using OvixTest::rawOf;
using OvixTest::readArchive;
using OvixTest::readRaw;
using OvixTest::rootTags;


std::vector<int> range(int first, int last) {
    std::vector<int> v;
    for (int t = first; t <= last; ++t) v.push_back(t);
    return v;
}

std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives every serialised field of a record another value (collections two
// elements, nested records likewise), distinct per seed.
void fill(G2Object& record, const G2RecordLayout& layout, int seed) {
    OvixTest::makeDirty(record, layout, seed);
}

// ---- the kinds ------------------------------------------------------------------------

const G2String kName = u"unit";

G2ModelDescriptor descriptor() {
    G2ModelDescriptor d{};
    return makeModelDescriptor(d, 1);
}

struct KindCase {
    const char* name;
    std::function<std::unique_ptr<G2ProductInfo>()> make;
    std::vector<const G2RecordLayout* (*)()> levels;  // extension layouts, base level first
    std::vector<int> extensionTags;
    std::vector<std::uint32_t> modelCodes;  // after construction
};

template <class T>
const G2RecordLayout* levelOf() {
    return &T::extensionLayout();
}

const std::vector<int> kRemote = range(40, 44);
const std::vector<int> kServer = join(kRemote, range(60, 79));

std::vector<KindCase> kinds() {
    using RA = G2ProductInfo_RemoteAccessable;
    using VS = G2ProductInfo_VideoServer;
    using MD = G2ProductInfo_MobileDevice;
    using MS = G2ProductInfo_MobileStreamer;
    return {
        {"RemoteAccessable", [] { return std::make_unique<RA>(5, 1, 77, 0, kName); }, {&levelOf<RA>}, kRemote, {77}},
        {"VideoServer", [] { return std::make_unique<VS>(1, 20001, 0, kName); }, {&levelOf<RA>, &levelOf<VS>}, kServer,
         {20001}},
        {"DVR", [] { return std::make_unique<G2ProductInfo_DVR>(1, 60000, 0, kName); }, {&levelOf<RA>, &levelOf<VS>},
         kServer, {1000, 60000}},
        {"HybridDVR", [] { return std::make_unique<G2ProductInfo_HybridDVR>(1, 102000, 0, kName); },
         {&levelOf<RA>, &levelOf<VS>, &levelOf<G2ProductInfo_HybridDVR>}, join(kServer, {80, 81}),
         {1000, 2000, 102000}},
        {"NVR", [] { return std::make_unique<G2ProductInfo_NVR>(1, 240000, 0, 0, kName); },
         {&levelOf<RA>, &levelOf<VS>, &levelOf<G2ProductInfo_HybridDVR>}, join(kServer, {80, 81}),
         {1000, 2000, 3000, 240000}},
        {"IpCamera", [] { return std::make_unique<G2ProductInfo_IpCamera>(1, 220000, 0, 0, kName, descriptor()); },
         {&levelOf<RA>, &levelOf<VS>, &levelOf<G2ProductInfo_IpCamera>}, join(kServer, {80, 81, 82}), {4000, 220000}},
        {"VideoEncoder", [] { return std::make_unique<G2ProductInfo_VideoEncoder>(1, 370000, 0, kName); },
         {&levelOf<RA>, &levelOf<VS>, &levelOf<G2ProductInfo_VideoEncoder>}, join(kServer, {80}), {5000, 370000}},
        {"Keyboard", [] { return std::make_unique<G2ProductInfo_Keyboard>(1, 80001, 0, kName); },
         {&levelOf<RA>, &levelOf<G2ProductInfo_Keyboard>}, join(kRemote, {60, 61}), {80001}},
        {"S8000", [] { return std::make_unique<G2ProductInfo_S8000>(1, 800002, 0, kName); }, {&levelOf<RA>}, kRemote,
         {8000, 800002}},
        {"Switch", [] { return std::make_unique<G2ProductInfo_Switch>(1, 900001, 0, kName); },
         {&levelOf<RA>, &levelOf<G2ProductInfo_Switch>}, join(kRemote, range(60, 63)), {7000, 900001}},
        {"VADevice", [] { return std::make_unique<G2ProductInfo_VADevice>(1, 580001, 0, 0, kName); },
         {&levelOf<RA>, &levelOf<G2ProductInfo_VADevice>}, join(kRemote, range(60, 64)), {9000, 580001}},
        {"AlarmDevice",
         [] { return std::make_unique<G2ProductInfo_AlarmDevice>(1, 830001, 0, 0, kName, descriptor()); },
         {&levelOf<RA>, &levelOf<G2ProductInfo_AlarmDevice>}, join(kRemote, range(60, 64)), {9100, 830001}},
        {"LampDevice", [] { return std::make_unique<G2ProductInfo_LampDevice>(1, 960001, 0, 0, kName, descriptor()); },
         {&levelOf<RA>, &levelOf<G2ProductInfo_LampDevice>}, join(kRemote, range(60, 63)), {9200, 960001}},
        {"VideoDecoder", [] { return std::make_unique<G2ProductInfo_VideoDecoder>(1, 70000, 0, kName); },
         {&levelOf<RA>, &levelOf<G2ProductInfo_VideoDecoder>}, join(kRemote, range(60, 64)), {70000}},
        {"MobileDevice", [] { return std::make_unique<MD>(1, 1400005, 0, 7, kName); }, {&levelOf<MD>},
         {40, 41, 42}, {1400000}},
        {"MobileStreamer", [] { return std::make_unique<MS>(1, 1400000, 0, kName); }, {&levelOf<MD>, &levelOf<MS>},
         {40, 41, 42, 60}, {1400000, 1400000}},
        {"iOSStreamer", [] { return std::make_unique<G2ProductInfo_iOSStreamer>(1, 1401000, 0, 1000, kName); },
         {&levelOf<MD>, &levelOf<MS>}, {40, 41, 42, 60}, {1400000, 1401000}},
        {"AndroidStreamer",
         [] { return std::make_unique<G2ProductInfo_AndroidStreamer>(1, 1402000, 0, 2000, kName); },
         {&levelOf<MD>, &levelOf<MS>}, {40, 41, 42, 60}, {1400000, 1402000}},
        {"Dummy", [] { return std::make_unique<G2ProductInfo_Dummy>(); }, {}, {}, {0}},
    };
}

// Same class, same base fields, same records at every level.
void expectSame(const G2ProductInfo& a, const G2ProductInfo& b, const KindCase& kind, const std::string& where) {
    SCOPED_TRACE(std::string(kind.name) + " " + where);
    EXPECT_EQ(typeid(a), typeid(b));
    EXPECT_TRUE(a.recordEquals(b)) << narrow(a.describe()) << "\n" << narrow(b.describe());
    for (auto level : kind.levels) {
        const G2RecordLayout& layout = *level();
        G2String da, db;
        G2RecordKit::describe(da, a, layout);
        G2RecordKit::describe(db, b, layout);
        EXPECT_TRUE(G2RecordKit::equal(a, b, layout)) << narrow(da) << "\n" << narrow(db);
    }
}

// A kind object with every record changed, after one read (so that its
// post-read rules have run).
std::unique_ptr<G2ProductInfo> filledAndRead(const KindCase& kind) {
    std::unique_ptr<G2ProductInfo> source = kind.make();
    source->name = u"filled";
    source->softwareVersion = u"1.2.3";
    source->functionCodes = {5, 9};
    int seed = 0;
    for (auto level : kind.levels) fill(*source, *level(), seed += 3);
    std::unique_ptr<G2ProductInfo> read = kind.make();
    readArchive(archiveOf(*source), *read);
    return read;
}

TEST(ProductKinds, EveryKindRoundTripsInBothFormsWithAllItsRecords) {
    for (const KindCase& kind : kinds()) {
        std::unique_ptr<G2ProductInfo> a = filledAndRead(kind);
        // The records really changed (the round trip carries data).
        std::unique_ptr<G2ProductInfo> fresh = kind.make();
        for (auto level : kind.levels) {
            EXPECT_FALSE(G2RecordKit::equal(*a, *fresh, *level())) << kind.name;
        }
        // Archive form: a second reading changes nothing.
        std::unique_ptr<G2ProductInfo> b = kind.make();
        readArchive(archiveOf(*a), *b);
        expectSame(*a, *b, kind, "archive");
        // Raw form, into an object constructed afresh.
        std::unique_ptr<G2ProductInfo> c = kind.make();
        readRaw(rawOf(*a), *c);
        expectSame(*a, *c, kind, "raw");
    }
}

TEST(ProductKinds, ExtensionTagsFollowTheBaseFieldsLevelByLevel) {
    const std::vector<int> base{128, 1, 2, 3, 4, 5, 6, 10, 11, 12, 20};
    for (const KindCase& kind : kinds()) {
        std::unique_ptr<G2ProductInfo> product = kind.make();
        EXPECT_EQ(rootTags(archiveOf(*product)), join(base, kind.extensionTags)) << kind.name;
        EXPECT_EQ(product->modelCodes, kind.modelCodes) << kind.name;
        // Raw: the base fields, then each record's raw form in tag order.
        G2MemoryStream expected(64, true);
        G2ProductInfo plain(*product);
        plain.writeRaw(expected);
        for (auto level : kind.levels) G2RecordKit::writeRaw(expected, *product, *level());
        EXPECT_EQ(rawOf(*product), Bytes(expected.buffer(), expected.buffer() + expected.size())) << kind.name;
    }
}

TEST(ProductKinds, CloneKeepsTheClassAndEveryRecord) {
    for (const KindCase& kind : kinds()) {
        std::unique_ptr<G2ProductInfo> a = filledAndRead(kind);
        std::unique_ptr<G2Object> copy = a->clone();
        ASSERT_NE(copy, nullptr) << kind.name;
        auto* product = dynamic_cast<G2ProductInfo*>(copy.get());
        ASSERT_NE(product, nullptr) << kind.name;
        expectSame(*a, *product, kind, "clone");
    }
}

// ---- the video-server fix-up -------------------------------------------------------------

struct FixupCase {
    std::uint32_t oem;
    std::uint16_t variant;
    std::uint8_t value24, value33;
    std::set<std::uint8_t> list23, list32;
    std::uint8_t value36;
    // expected
    std::uint8_t value24After, value33After;
    std::set<std::uint8_t> list32After;
    std::uint8_t value36After;
};

TEST(ProductKinds, VideoServerAdminFixupTable) {
    const FixupCase cases[] = {
        // value24 1 -> 2 only for the OEM builds (410 with variant 1 or 3); value33 follows.
        {3, 0, 1, 0, {}, {}, 1, 2, 1, {}, 1},
        {22, 0, 1, 0, {}, {}, 1, 2, 1, {}, 1},
        {590, 0, 1, 0, {}, {}, 1, 2, 1, {}, 1},
        {610, 0, 1, 5, {}, {}, 1, 2, 5, {}, 1},
        {410, 1, 1, 0, {}, {}, 1, 2, 1, {}, 1},
        {410, 2, 1, 0, {}, {}, 1, 1, 0, {}, 1},
        {410, 3, 1, 0, {}, {}, 1, 2, 1, {}, 1},
        {0, 0, 1, 0, {}, {}, 1, 1, 0, {}, 1},
        {3, 0, 0, 0, {}, {}, 1, 0, 0, {}, 1},  // only 1 becomes 2
        {0, 0, 2, 0, {}, {}, 1, 2, 1, {}, 1},  // value33 follows value24 2 for every OEM
        // list32 gets 0 when list23 has it.
        {0, 0, 1, 0, {0}, {}, 1, 1, 0, {0}, 1},
        {0, 0, 1, 0, {1}, {}, 1, 1, 0, {}, 1},
        // OEM 200: 1 added with value36 2 when value36 was 0.
        {200, 0, 1, 0, {0, 1}, {}, 0, 2, 1, {0, 1}, 2},
        {200, 0, 1, 0, {0, 1}, {}, 1, 2, 1, {0}, 1},
        {200, 0, 1, 0, {0, 1}, {1}, 0, 2, 1, {0, 1}, 1},
        {22, 0, 1, 0, {0, 1}, {}, 0, 2, 1, {0}, 1},
        // value36 0 -> 1.
        {0, 0, 1, 0, {}, {}, 0, 1, 0, {}, 1},
    };
    for (const FixupCase& c : cases) {
        G2ProductInfo_VideoServer server(1, 20001, c.oem, kName);
        server.oemVariant = c.variant;
        Caps::RemoteAdminCaps& admin = server.remoteAdminCaps;
        admin.value24 = c.value24;
        admin.value33 = c.value33;
        admin.list23 = c.list23;
        admin.list32 = c.list32;
        admin.value36 = c.value36;
        // Through a read in each form (the fix-up runs after both).
        for (int form = 0; form < 2; ++form) {
            G2ProductInfo_VideoServer read(1, 20001, 0, kName);
            if (form == 0) readArchive(archiveOf(server), read);
            else readRaw(rawOf(server), read);
            SCOPED_TRACE("oem " + std::to_string(c.oem) + " variant " + std::to_string(c.variant) + " form " +
                         std::to_string(form));
            EXPECT_EQ(read.remoteAdminCaps.value24, c.value24After);
            EXPECT_EQ(read.remoteAdminCaps.value33, c.value33After);
            EXPECT_EQ(read.remoteAdminCaps.list32, c.list32After);
            EXPECT_EQ(read.remoteAdminCaps.value36, c.value36After);
            // A second read of what the first one gives changes nothing.
            G2ProductInfo_VideoServer again(1, 20001, 0, kName);
            readArchive(archiveOf(read), again);
            EXPECT_TRUE(G2RecordKit::equal(read, again, G2ProductInfo_VideoServer::extensionLayout()));
        }
    }
}

TEST(ProductKinds, BaseFieldsOnlyGiveDefaultRecordsAndTheFixedUpAdminCaps) {
    G2ProductInfo plain(2, 1, 20001, 0, kName);
    G2ProductInfo_VideoServer server(1, 20001, 0, kName);
    server.deviceCaps.cameraCount = 16;
    server.remoteAdminCaps.value36 = 0;
    server.remoteAdminCaps.list32 = {4};
    readArchive(archiveOf(plain), server);
    EXPECT_EQ(server.deviceCaps.cameraCount, 0);
    EXPECT_EQ(server.remoteAdminCaps.value36, 1);
    EXPECT_TRUE(server.remoteAdminCaps.list32.empty());
    EXPECT_EQ(server.remoteAudioCaps.mode, 0u);
    EXPECT_EQ(server.recordDbCaps.value1, 2);  // default-constructed, not the absent value
    EXPECT_TRUE(server.remoteAccessableCaps.flag20);
    EXPECT_EQ(server.remoteAccessableCaps.value23, 1);
}

TEST(ProductKinds, EncoderOemAdminRule) {
    struct Case {
        std::uint32_t oem;
        std::uint16_t variant;
        std::uint8_t value24;
        std::uint8_t value24After;
        std::uint8_t value33After;
    } cases[] = {
        {22, 0, 0, 2, 1}, {3, 0, 5, 2, 1},   {520, 0, 1, 2, 1}, {410, 1, 0, 2, 1},
        {410, 3, 0, 0, 0}, {590, 0, 0, 0, 0}, {610, 0, 0, 0, 0}, {0, 0, 2, 2, 1},
    };
    for (const Case& c : cases) {
        G2ProductInfo_VideoEncoder source(1, 5000, c.oem, kName);
        source.oemVariant = c.variant;
        source.remoteAdminCaps.value24 = c.value24;
        source.remoteAdminCaps.value33 = 0;
        G2ProductInfo_VideoEncoder read(1, 5000, 0, kName);
        readArchive(archiveOf(source), read);
        SCOPED_TRACE(c.oem);
        EXPECT_EQ(read.remoteAdminCaps.value24, c.value24After);
        EXPECT_EQ(read.remoteAdminCaps.value33, c.value33After);
    }
    // The constructor runs it too.
    EXPECT_EQ(G2ProductInfo_VideoEncoder(1, 5000, 22, kName).remoteAdminCaps.value24, 2);
    EXPECT_EQ(G2ProductInfo_VideoEncoder(1, 5000, 22, kName).remoteAdminCaps.value33, 1);
}

// ---- post-read defaults per kind ------------------------------------------------------

TEST(ProductKinds, ApplyReadDefaultsPerKind) {
    // An archive whose admin caps carry no tag 35: DVR and hybrid end with 2,
    // the network recorder and the other kinds keep what was received (0).
    G2ProductInfo plain(2, 1, 1000, 0, kName);
    struct Case {
        std::function<std::unique_ptr<G2ProductInfo_VideoServer>()> make;
        std::uint8_t value35;
    } cases[] = {
        {[] { return std::make_unique<G2ProductInfo_DVR>(1, 1000, 0, kName); }, 2},
        {[] { return std::make_unique<G2ProductInfo_HybridDVR>(1, 2000, 0, kName); }, 2},
        {[] { return std::make_unique<G2ProductInfo_NVR>(1, 3000, 0, 0, kName); }, 0},
        {[] { return std::make_unique<G2ProductInfo_IpCamera>(1, 4000, 0, 0, kName, descriptor()); }, 0},
        {[] { return std::make_unique<G2ProductInfo_VideoEncoder>(1, 5000, 0, kName); }, 0},
        {[] { return std::make_unique<G2ProductInfo_VideoServer>(1, 20001, 0, kName); }, 0},
    };
    for (const Case& c : cases) {
        for (int form = 0; form < 2; ++form) {
            std::unique_ptr<G2ProductInfo_VideoServer> product = c.make();
            std::unique_ptr<G2ProductInfo_VideoServer> source = c.make();
            source->remoteAdminCaps.value35 = 0;
            if (form == 0) readArchive(archiveOf(plain), *product);
            else readRaw(rawOf(*source), *product);
            EXPECT_EQ(product->remoteAdminCaps.value35, c.value35) << typeid(*product).name() << " form " << form;
        }
    }
    // A received value stays.
    G2ProductInfo_DVR source(1, 1000, 0, kName);
    source.remoteAdminCaps.value35 = 7;
    G2ProductInfo_DVR dvr(1, 1000, 0, kName);
    readArchive(archiveOf(source), dvr);
    EXPECT_EQ(dvr.remoteAdminCaps.value35, 7);
}

// ---- recorders --------------------------------------------------------------------------

TEST(ProductKinds, HybridRecords) {
    G2ProductInfo_NVR nvr(1, 240000, 0, 2, kName);
    EXPECT_TRUE(nvr.basicInfo.flag2);
    EXPECT_EQ(nvr.oemVariant, 2);

    // Tag 80 absent: the hybrid device caps stay as they were.
    G2ProductInfo_HybridDVR hybrid(1, 2000, 0, kName);
    hybrid.hybridDeviceCaps.value2 = 9;
    hybrid.hybridRelayCaps.list1 = {1};
    readArchive(archiveOf(G2ProductInfo(2, 1, 2000, 0, kName)), hybrid);
    EXPECT_EQ(hybrid.hybridDeviceCaps.value2, 9);
    EXPECT_TRUE(hybrid.hybridRelayCaps.list1.empty());  // tag 81 absent empties it

    // Tag 81: the array form keeps order and repetitions; an empty list
    // leaves no tag 1.
    using Relay = G2ProductInfo_HybridDVR::HybridRelayCaps;
    Relay relay;
    relay.list1 = {5, 0, 5};
    Relay back;
    readArchive(archiveOf(relay), back);
    EXPECT_EQ(back.list1, (std::vector<std::uint8_t>{5, 0, 5}));
    EXPECT_TRUE(rootTags(archiveOf(Relay())).empty());
    // The older form: one UINT8 as a bit mask.
    const struct {
        std::uint8_t mask;
        std::vector<std::uint8_t> list;
    } masks[] = {{3, {0, 1}}, {2, {1}}, {1, {0}}, {0, {}}, {4, {}}, {0xFF, {0, 1}}};
    for (const auto& m : masks) {
        Relay r;
        r.list1 = {9};
        readArchive(buildArchive([&](G2Archive& a) { a.writeUInt8(1, m.mask); }), r);
        EXPECT_EQ(r.list1, m.list) << int(m.mask);
    }
    // Another item type still raises.
    Relay r;
    EXPECT_THROW(readArchive(buildArchive([](G2Archive& a) { a.writeUInt16(1, 3); }), r), G2Exception);
    // Raw: a one-byte count; 256 entries cannot be written.
    relay.list1 = {7, 8};
    EXPECT_EQ(rawOf(relay), (Bytes{2, 7, 8}));
    relay.list1.assign(256, 1);
    EXPECT_THROW(rawOf(relay), G2RangeException);
}

// ---- IP camera -----------------------------------------------------------------------------

TEST(ProductKinds, IpCameraPostReadRule) {
    // Without tag 80: flag1 true, value5 1, IP-mode value1 0 whatever tag 42 held.
    G2ProductInfo_RemoteAccessable withIpMode(2, 1, 4000, 0, kName);
    withIpMode.ipModeCaps.value1 = 5;
    G2ProductInfo_IpCamera camera(1, 4000, 0, 0, kName, descriptor());
    camera.cameraCaps.flag1 = false;
    readArchive(archiveOf(withIpMode), camera);
    EXPECT_TRUE(camera.cameraCaps.flag1);
    EXPECT_EQ(camera.cameraCaps.value5, 1);
    EXPECT_EQ(camera.ipModeCaps.value1, 0);
    EXPECT_EQ(camera.remoteAdminCaps.list28, (std::set<std::uint8_t>{0, 1, 2}));

    // value2 3 over IP-mode value1 1 gives 3; list28 {5} stays; value5 2 stays.
    G2ProductInfo_IpCamera source(1, 4000, 0, 0, kName, descriptor());
    source.cameraCaps.value2 = 3;
    source.cameraCaps.value5 = 2;
    source.ipModeCaps.value1 = 1;
    source.remoteAdminCaps.list28 = {5};
    for (int form = 0; form < 2; ++form) {
        G2ProductInfo_IpCamera read(1, 4000, 0, 0, kName, descriptor());
        if (form == 0) readArchive(archiveOf(source), read);
        else readRaw(rawOf(source), read);
        EXPECT_EQ(read.ipModeCaps.value1, 3);
        EXPECT_EQ(read.remoteAdminCaps.list28, (std::set<std::uint8_t>{5}));
        EXPECT_EQ(read.cameraCaps.value5, 2);
    }

    // list4: the archive read collapses duplicates and replaces; the raw read adds.
    using Camera = G2ProductInfo_IpCamera::CameraCaps;
    Camera caps;
    caps.list4 = {7};
    const std::uint8_t values[3] = {3, 1, 3};
    readArchive(buildArchive([&](G2Archive& a) { a.writeUInt8Array(4, values, 3); }), caps);
    EXPECT_EQ(caps.list4, (std::unordered_set<std::uint8_t>{1, 3}));
    Camera sent;
    sent.list4 = {1, 2};
    Camera target;
    target.list4 = {7};
    readRaw(rawOf(sent), target);
    EXPECT_EQ(target.list4, (std::unordered_set<std::uint8_t>{1, 2, 7}));
    target.list4 = {7};
    readArchive(archiveOf(sent), target);
    EXPECT_EQ(target.list4, (std::unordered_set<std::uint8_t>{1, 2}));
    EXPECT_EQ(rawOf(Camera()), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ProductKinds, EncodingPresetTable) {
    using Camera = G2ProductInfo_IpCamera;
    struct Case {
        void (Camera::*apply)();
        std::uint8_t preset;
        std::set<std::uint8_t> list11, list12;
    } cases[] = {
        {&Camera::applyEncodingPreset2, 2, {1, 2}, {2, 3, 4}},
        {&Camera::applyEncodingPreset3, 3, {1, 2, 3}, {3, 4}},
        {&Camera::applyEncodingPreset4, 4, {1, 2, 3, 4}, {4}},
        {&Camera::applyEncodingPreset11, 11, {11}, {11, 12, 13, 14}},
        {&Camera::applyEncodingPreset12, 12, {11, 12}, {12, 13, 14}},
        {&Camera::applyEncodingPreset13, 13, {11, 12, 13}, {13, 14}},
        {&Camera::applyEncodingPreset14, 14, {11, 12, 13, 14}, {14}},
        {&Camera::applyEncodingPreset21, 21, {21}, {21}},
        {&Camera::applyEncodingPreset31, 31, {31}, {31}},
        {&Camera::applyEncodingPreset32, 32, {32}, {32}},
        {&Camera::applyEncodingPreset33, 33, {33}, {33}},
        {&Camera::applyEncodingPreset34, 34, {34}, {34}},
        {&Camera::applyEncodingPreset35, 35, {32, 35}, {35}},
        {&Camera::applyEncodingPreset36, 36, {36}, {36}},
        {&Camera::applyEncodingPreset37, 37, {37}, {37}},
        {&Camera::applyEncodingPreset38, 38, {38}, {38}},
        {&Camera::applyEncodingPreset39, 39, {39}, {39}},
        {&Camera::applyEncodingPreset42, 42, {42}, {42}},
    };
    for (const Case& c : cases) {
        Camera camera(1, 4000, 0, 0, kName, descriptor());
        (camera.*c.apply)();
        EXPECT_EQ(camera.encodingPerformanceCaps.encodingPreset, c.preset);
        EXPECT_EQ(camera.encodingPerformanceCaps.list11, c.list11) << int(c.preset);
        EXPECT_EQ(camera.encodingPerformanceCaps.list12, c.list12) << int(c.preset);
    }
    // Presets add; nothing is removed.
    Camera camera(1, 4000, 0, 0, kName, descriptor());
    camera.applyEncodingPreset12();
    camera.applyEncodingPreset35();
    EXPECT_EQ(camera.encodingPerformanceCaps.encodingPreset, 35);
    EXPECT_EQ(camera.encodingPerformanceCaps.list11, (std::set<std::uint8_t>{11, 12, 32, 35}));
    EXPECT_EQ(camera.encodingPerformanceCaps.list12, (std::set<std::uint8_t>{12, 13, 14, 35}));
}

// ---- the other kinds' absent-tag policies -------------------------------------------------

TEST(ProductKinds, AbsentExtensionTagsPerKind) {
    const Bytes baseOnly = archiveOf(G2ProductInfo(10, 1, 9100, 0, kName));

    // Alarm device: records unchanged.
    G2ProductInfo_AlarmDevice alarm(1, 830001, 0, 0, kName, descriptor());
    EXPECT_EQ(alarm.operationCaps.value1, 1);
    alarm.operationCaps.value1 = 7;
    alarm.deviceCaps.value4 = 8;
    readArchive(baseOnly, alarm);
    EXPECT_EQ(alarm.operationCaps.value1, 7);
    EXPECT_EQ(alarm.deviceCaps.value4, 8);

    // Lamp device: likewise.
    G2ProductInfo_LampDevice lamp(1, 960001, 0, 0, kName, descriptor());
    lamp.remoteAudioCaps.mode = 4;
    readArchive(baseOnly, lamp);
    EXPECT_EQ(lamp.remoteAudioCaps.mode, 4u);

    // VA device and decoder: records reset to their construction values.
    G2ProductInfo_VADevice va(1, 9000, 0, 0, kName);
    va.remoteAccessCaps.value1 = 9;
    va.vaAnalyzeCaps.value1 = 4;
    readArchive(baseOnly, va);
    EXPECT_EQ(va.remoteAccessCaps.value1, 0);
    EXPECT_EQ(va.vaAnalyzeCaps.value1, 0);
    G2ProductInfo_VideoDecoder decoder(1, 70000, 0, kName);
    decoder.functionCaps.channelCount = 16;
    readArchive(baseOnly, decoder);
    EXPECT_EQ(decoder.functionCaps.channelCount, 0u);

    // Switch: tag 62 is the record of tag 43 once more and wins.
    G2ProductInfo_Switch sw(1, 7000, 0, kName);
    G2ProductInfo_RemoteAccessable only43(7, 1, 7000, 0, kName);
    only43.snmpSupportCaps.value1 = 5;
    readArchive(archiveOf(only43), sw);
    EXPECT_EQ(sw.snmpSupportCaps.value1, 0);
    G2ProductInfo_Switch both(1, 7000, 0, kName);
    both.snmpSupportCaps.value1 = 6;
    const Bytes bothBytes = archiveOf(both);
    EXPECT_EQ(rootTags(bothBytes), join({128, 1, 2, 3, 4, 5, 6, 10, 11, 12, 20}, join(kRemote, range(60, 63))));
    readArchive(bothBytes, sw);
    EXPECT_EQ(sw.snmpSupportCaps.value1, 6);
    // Raw: the SNMP record twice.
    G2ProductInfo_Switch rawBack(1, 7000, 0, kName);
    readRaw(rawOf(both), rawBack);
    EXPECT_EQ(rawBack.snmpSupportCaps.value1, 6);

    // Keyboard: an absent tag 61 gives the keyboard's admin defaults; list28
    // {2} stays, an empty one becomes {0, 1}.
    G2ProductInfo_Keyboard keyboard(1, 80001, 0, kName);
    EXPECT_EQ(keyboard.remoteAdminCaps.value2, 2);
    EXPECT_TRUE(keyboard.remoteAdminCaps.flag4);
    EXPECT_TRUE(keyboard.remoteAccessableCaps.flag2);
    EXPECT_TRUE(keyboard.remoteAccessableCaps.flag5);
    keyboard.remoteAdminCaps.value2 = 9;
    keyboard.functionCaps.channelCount = 3;
    readArchive(baseOnly, keyboard);
    EXPECT_EQ(keyboard.remoteAdminCaps.value2, 2);
    EXPECT_EQ(keyboard.remoteAdminCaps.list28, (std::set<std::uint8_t>{0, 1}));
    EXPECT_EQ(keyboard.functionCaps.channelCount, 0u);
    G2ProductInfo_Keyboard sent(1, 80001, 0, kName);
    sent.remoteAdminCaps.list28 = {2};
    readArchive(archiveOf(sent), keyboard);
    EXPECT_EQ(keyboard.remoteAdminCaps.list28, (std::set<std::uint8_t>{2}));
    sent.remoteAdminCaps.list28.clear();
    readRaw(rawOf(sent), keyboard);
    EXPECT_EQ(keyboard.remoteAdminCaps.list28, (std::set<std::uint8_t>{0, 1}));

    // Mobile device: fields reset.
    G2ProductInfo_MobileStreamer mobile(1, 1400000, 0, 1000, kName);
    mobile.text41 = u"a";
    mobile.mobileStreamingCaps.resolutions.emplace_back(1, 2);
    readArchive(baseOnly, mobile);
    EXPECT_EQ(mobile.platformCode, 0u);
    EXPECT_TRUE(mobile.text41.isEmpty());
    EXPECT_TRUE(mobile.mobileStreamingCaps.resolutions.empty());

    // Camera: the three records reset.
    G2ProductInfo_IpCamera camera(1, 4000, 0, 0, kName, descriptor());
    camera.applyEncodingPreset2();
    camera.sdRecordingCaps.value1 = 3;
    readArchive(baseOnly, camera);
    EXPECT_EQ(camera.encodingPerformanceCaps.encodingPreset, 0);
    EXPECT_EQ(camera.sdRecordingCaps.value1, 0);
}

TEST(ProductKinds, MalformedExtensionsRaiseTheArchiveError) {
    // The camera count as a 16-bit item.
    G2ProductInfo plain(2, 1, 1000, 0, kName);
    Bytes bytes = buildArchive([&](G2Archive& a) {
        plain.write(a);
        a.addPath(61);
        a.pathInto(61);
        a.writeUInt16(1, 4);
        a.pathOut();
    });
    G2ProductInfo_DVR dvr(1, 1000, 0, kName);
    EXPECT_THROW(readArchive(bytes, dvr), G2Exception);
    // A raw form that ends inside the records.
    G2ProductInfo_IpCamera camera(1, 4000, 0, 0, kName, descriptor());
    Bytes raw = rawOf(camera);
    raw.resize(raw.size() - 3);
    G2ProductInfo_IpCamera back(1, 4000, 0, 0, kName, descriptor());
    G2MemoryStream stream(raw.data(), static_cast<std::uint32_t>(raw.size()), static_cast<std::uint32_t>(raw.size()));
    EXPECT_THROW(back.readRaw(stream), G2Exception);
}

}  // namespace
}  // namespace Ovix
