// The remote status family: the factory by device kind (every class through
// createFromArchive), sizing from the product, the written items with and
// without details, the read rules (kept arrays, maps with equal counts, the
// group of lists), the IP-camera, analytics, alarm and lamp forms, and clones.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/text/G2String.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "records/status/G2RemoteStatus.h"
#include "records/status/G2RemoteStatusDevices.h"
#include "records/status/G2RemoteStatusVideoServer.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using OvixTest::Bytes;
using List = std::vector<std::uint8_t>;
using Status = G2RemoteStatus_VideoServer;

using OvixTest::archiveOf;
using OvixTest::buildArchive;
using OvixTest::narrow;
using OvixTest::onArchive;
using OvixTest::readArchive;
using OvixTest::rootTags;
using OvixTest::tagsAt;

// Points the archive at the nested container named by path, sizes the list from readArrayCount,
// and reads the bytes only when the count is nonzero. An absent tag comes back as an empty list.
List readBytes(const Bytes& bytes, std::vector<std::uint8_t> path, std::uint8_t tag) {
    List out;
    onArchive(bytes, [&](G2Archive& a) {
        a.setPathTags(path);
        out.resize(a.readArrayCount(tag));
        if (!out.empty()) a.readUInt8Array(tag, out.data(), 0, 0);
    });
    return out;
}

// Writes the status as an object under the given tag. The factory call always looks at tag 3, so
// any other tag gives it nothing to build from.
std::unique_ptr<G2RemoteStatus> fromItem(const G2RemoteStatus& status, std::uint8_t tag = 3) {
    const Bytes bytes = buildArchive([&](G2Archive& a) { a.writeObject(tag, status); });
    std::unique_ptr<G2RemoteStatus> made;
    onArchive(bytes, [&](G2Archive& a) { made = G2RemoteStatus::createFromArchive(a, 3); });
    return made;
}

// ---- statuses with every part set ----------------------------------------------------

void setTexts(G2RemoteStatus& s) {
    // Sets the fields shared by every status kind, so each filled form also checks the base part.
    s.statusByte = 9;
    s.softwareVersion = u"sw";
    s.hardwareVersion = u"hw";
    s.extraText1 = u"a";
    s.extraText2 = u"b";
    s.extraText3 = u"c";
}

// Fills every recorder part, including maps with negative keys and default-built elements. A round
// trip then has to carry every one of them.
void fillRecorder(Status& s) {
    setTexts(s);
    s.value120 = 3;
    s.status140 = {1, 2};
    s.status154 = {4};
    s.status181 = {5, 6, 7};
    s.status218 = {8};
    s.status184 = {9};
    s.value182 = 11;
    s.time200 = G2Time(2020, 1, 2, 3, 4, 5);
    s.value212 = 12;
    s.value224 = 13;
    s.value225 = 14;
    s.value226 = 15;
    s.value228 = 16;
    s.bytes227 = {1, 2, 3, 4, 5, 6};
    s.flag217 = true;
    G2RemoteStatus_VADevice::VAChannel channel;
    channel.values = {7, 7};
    channel.value4 = 1;
    s.vaChannels = {{-2, channel}, {5, G2RemoteStatus_VADevice::VAChannel()}};
    Status::ChannelExtraInfo extra;
    extra.values = {1};
    s.channelExtraInfos = {extra, Status::ChannelExtraInfo()};
    Status::DiskStatus disk;
    disk.id = 3;
    disk.text = u"disk";
    disk.temperature.value = 41.5f;
    s.diskStatuses = {disk};
    Status::AlarmOutReason reason;
    reason.reason = 2;
    reason.events = {Status::AlarmOutReason::EventElement(200, 1), Status::AlarmOutReason::EventElement(-1, 0)};
    s.alarmOutReasons = {{1, reason}, {-7, Status::AlarmOutReason()}};
}

template <class T>
bool sameAs(const G2RemoteStatus& made, const T& expected) {
    // The typeid check demands the exact class. A dynamic_cast alone would accept the IP-camera
    // form as a recorder, because it derives from Status.
    const auto* typed = dynamic_cast<const T*>(&made);
    if (typed == nullptr || typeid(made) != typeid(T)) return false;
    return *typed == expected;
}

struct StatusCase {
    const char* name;
    std::function<std::unique_ptr<G2RemoteStatus>()> make;                          // filled
    std::function<bool(const G2RemoteStatus& made, const G2RemoteStatus& expected)> same;
};

template <class T>
bool compareAs(const G2RemoteStatus& made, const G2RemoteStatus& expected) {
    // The static_cast relies on each case pairing its make function with the same T.
    return sameAs(made, static_cast<const T&>(expected));
}

std::vector<StatusCase> statuses() {
    return {
        {"VideoServer",
         [] {
             auto s = std::make_unique<Status>();
             fillRecorder(*s);
             return std::unique_ptr<G2RemoteStatus>(std::move(s));
         },
         &compareAs<Status>},
        {"IpCamera",
         [] {
             auto s = std::make_unique<G2RemoteStatus_IpCamera>();
             fillRecorder(*s);
             s->value220 = 1;
             s->flag222 = true;
             s->flag229 = true;
             s->dewarpInfo.value3 = -4;
             s->dewarpInfo.value7 = 900;
             return std::unique_ptr<G2RemoteStatus>(std::move(s));
         },
         &compareAs<G2RemoteStatus_IpCamera>},
        {"VADevice",
         [] {
             auto s = std::make_unique<G2RemoteStatus_VADevice>();
             setTexts(*s);
             s->channels.resize(2);
             s->channels[1].values = {3};
             s->channelValues = {{-1, 5}, {4, -6}};
             return std::unique_ptr<G2RemoteStatus>(std::move(s));
         },
         &compareAs<G2RemoteStatus_VADevice>},
        {"AlarmDevice",
         [] {
             auto s = std::make_unique<G2RemoteStatus_AlarmDevice>();
             setTexts(*s);
             s->value125 = 1;
             s->value126 = 2;
             s->value127 = 3;
             s->value128 = 4;
             s->status129 = {1};
             s->status130 = {0, 0};
             s->status131 = {5};
             s->status132 = {6, 7};
             return std::unique_ptr<G2RemoteStatus>(std::move(s));
         },
         &compareAs<G2RemoteStatus_AlarmDevice>},
        {"LampDevice",
         [] {
             auto s = std::make_unique<G2RemoteStatus_LampDevice>();
             setTexts(*s);
             s->value125 = 8;
             s->value126 = 9;
             return std::unique_ptr<G2RemoteStatus>(std::move(s));
         },
         &compareAs<G2RemoteStatus_LampDevice>},
        {"plain",
         [] {
             auto s = std::make_unique<G2RemoteStatus>();
             s->deviceKind = 700;
             s->statusByte = 4;
             return s;
         },
         &compareAs<G2RemoteStatus>},
    };
}

TEST(RemoteStatus, EveryClassThroughTheFactory) {
    for (const StatusCase& c : statuses()) {
        std::unique_ptr<G2RemoteStatus> source = c.make();
        // The factory has to rebuild the exact class from the device kind inside the item, with
        // every filled field equal.
        std::unique_ptr<G2RemoteStatus> made = fromItem(*source);
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_TRUE(c.same(*made, *source)) << c.name << "\n" << narrow(made->describe());
    }
    // Kinds 100 to 500 build their classes; any other kind a plain status
    // with the kind and status byte (a missing tag 20 leaves kind 0).
    const struct {
        std::uint32_t kind;
        const std::type_info* type;
    } kinds[] = {
        {100, &typeid(Status)},
        {200, &typeid(G2RemoteStatus_IpCamera)},
        {300, &typeid(G2RemoteStatus_VADevice)},
        {400, &typeid(G2RemoteStatus_AlarmDevice)},
        {500, &typeid(G2RemoteStatus_LampDevice)},
        {700, &typeid(G2RemoteStatus)},
        {0, &typeid(G2RemoteStatus)},
    };
    for (const auto& k : kinds) {
        const Bytes bytes = buildArchive([&](G2Archive& a) {
            a.addPath(3);
            a.pathInto(3);
            if (k.kind != 0) a.writeUInt32(20, k.kind);
            a.writeUInt8(21, 6);
            // Tag 120 is written for every kind, but only the recorder forms read it; the other
            // forms ignore it.
            a.writeUInt8(120, 2);  // read by the recorder form only
        });
        std::unique_ptr<G2RemoteStatus> made;
        onArchive(bytes, [&](G2Archive& a) { made = G2RemoteStatus::createFromArchive(a, 3); });
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(std::type_index(typeid(*made)), std::type_index(*k.type)) << k.kind;
        EXPECT_EQ(made->deviceKind, k.kind);
        EXPECT_EQ(made->statusByte, 6);
        if (auto* recorder = dynamic_cast<Status*>(made.get())) {
            EXPECT_EQ(recorder->value120, 2);
            // A status built without a product starts with empty arrays, so anything in them came
            // from the archive.
            EXPECT_TRUE(recorder->status148.empty());  // built without product: arrays hold what came
            EXPECT_TRUE(recorder->channelExtraInfos.empty());
        }
    }
    // No item: nothing. A wrong item type inside: the archive's error.
    onArchive(buildArchive([](G2Archive& a) { a.writeUInt8(1, 1); }),
                [](G2Archive& a) { EXPECT_EQ(G2RemoteStatus::createFromArchive(a, 3), nullptr); });
    // Tag 20 is written as UINT8 where the kind is read as UINT32, so reading the kind throws.
    const Bytes bad = buildArchive([](G2Archive& a) {
        a.addPath(3);
        a.pathInto(3);
        a.writeUInt8(20, 100);
    });
    onArchive(bad, [](G2Archive& a) { EXPECT_THROW(G2RemoteStatus::createFromArchive(a, 3), G2Exception); });
    const Bytes badInner = buildArchive([](G2Archive& a) {
        a.addPath(3);
        a.pathInto(3);
        // The kind is correct but tag 120 is a UINT16. The error comes from the recorder's own
        // read, after the class has been chosen.
        a.writeUInt32(20, 100);
        a.writeUInt16(120, 1);
    });
    onArchive(badInner, [](G2Archive& a) { EXPECT_THROW(G2RemoteStatus::createFromArchive(a, 3), G2Exception); });
}

TEST(RemoteStatus, ClonesKeepTheClassAndEverything) {
    for (const StatusCase& c : statuses()) {
        std::unique_ptr<G2RemoteStatus> source = c.make();
        // includeDetails and deviceInfo.value1 are checked on their own, beside equality, so the
        // clone has to copy them as well.
        source->includeDetails = 0;
        if (auto* recorder = dynamic_cast<Status*>(source.get())) recorder->deviceInfo.value1 = 77;
        std::unique_ptr<G2Object> copy = source->clone();
        auto* status = dynamic_cast<G2RemoteStatus*>(copy.get());
        ASSERT_NE(status, nullptr) << c.name;
        EXPECT_TRUE(c.same(*status, *source)) << c.name;
        EXPECT_EQ(status->includeDetails, 0);
        if (auto* recorder = dynamic_cast<Status*>(status)) {
            EXPECT_EQ(recorder->deviceInfo.value1, 77u);
        }
    }
}

// ---- the recorder form ----------------------------------------------------------------

G2ProductInfo_VideoServer recorderProduct(std::uint8_t cameras, std::initializer_list<std::int32_t> events) {
    G2ProductInfo_VideoServer product(1, 20001, 0, u"r");
    product.deviceCaps.cameraCount = cameras;
    product.eventCaps.list1 = events;
    return product;
}

TEST(RemoteStatus, RecorderArraysSizedFromTheProduct) {
    // Camera count 4 listing 101 and 120 (not 100): 140 by 101, 147, and 148 always.
    G2ProductInfo_VideoServer product = recorderProduct(4, {101, 120});
    product.softwareVersion = u"2.1";
    product.hardwareVersion = u"B";
    Status status(&product);
    EXPECT_EQ(status.deviceKind, 100u);
    EXPECT_EQ(status.status140, List(4, 2));
    EXPECT_EQ(status.status147, List(4, 2));
    EXPECT_EQ(status.status148, List(4, 2));
    EXPECT_EQ(status.channelExtraInfos.size(), 4u);
    for (const List* other : {&status.status141, &status.status142, &status.status149, &status.status150,
                              &status.status152, &status.status153, &status.status157, &status.status180,
                              &status.status183, &status.status154, &status.status155}) {
        EXPECT_TRUE(other->empty());
    }
    EXPECT_EQ(status.softwareVersion, G2String(u"2.1"));
    EXPECT_EQ(status.hardwareVersion, G2String(u"B"));
    EXPECT_EQ(status.value182, 100);
    EXPECT_EQ(status.value214, 100);

    // The unit counts of the device caps.
    G2ProductInfo_VideoServer units = recorderProduct(0, {500000, 1, 300, 600, 900001, 1000001, 3});
    units.deviceCaps.value2 = 2;
    units.deviceCaps.value4 = 3;
    units.deviceCaps.value5 = 5;
    units.deviceCaps.value6 = 6;
    units.deviceCaps.value9 = 7;
    units.deviceCaps.value11 = 8;
    units.deviceCaps.networkDeviceInfo.value1 = 9;
    Status byUnits(&units);
    EXPECT_EQ(byUnits.status143, List(2, 2));
    EXPECT_EQ(byUnits.status144, List(3, 2));
    EXPECT_EQ(byUnits.status145, List(5, 2));
    EXPECT_EQ(byUnits.status146, List(6, 2));
    EXPECT_EQ(byUnits.status156, List(7, 2));
    EXPECT_EQ(byUnits.status184, List(8, 2));
    EXPECT_EQ(byUnits.status151, List(9, 2));
    EXPECT_EQ(byUnits.status181, List(3, 2));
    EXPECT_TRUE(byUnits.status148.empty());
    EXPECT_TRUE(byUnits.channelExtraInfos.empty());

    // The number-plate array takes its size from the ANPR caps.
    G2ProductInfo_VideoServer anpr = recorderProduct(2, {810001});
    anpr.anprSupportCaps.value2 = 3;
    EXPECT_EQ(Status(&anpr).status155, List(3, 2));

    // A product that is no recorder sizes nothing but gives its texts.
    G2ProductInfo_Keyboard keyboard(1, 80001, 0, u"k");
    keyboard.softwareVersion = u"kb";
    Status fromKeyboard(&keyboard);
    EXPECT_TRUE(fromKeyboard.status148.empty());
    EXPECT_EQ(fromKeyboard.softwareVersion, G2String(u"kb"));
}

TEST(RemoteStatus, HybridSizingRules) {
    struct Case {
        std::uint32_t modelCode;
        bool hybrid;
        std::vector<std::int32_t> events;
        std::size_t size181;
        std::size_t size154;
    } cases[] = {
        {102002, true, {3}, 5, 0},        // the hybrid caps' value2
        {102003, true, {3}, 3, 0},        // the device caps' value4
        {102101, true, {4}, 5, 0},        // 4 stands for 3
        {0, false, {300004}, 0, 1},       // non-hybrid: one element for the 300003 family
        {0, false, {700001}, 0, 0},       // ... and none for the 700000 family
        {0, true, {300003, 700001}, 0, 9},  // hybrid: 1 + 8 cameras
        {0, true, {700000}, 0, 8},
        {0, true, {}, 0, 0},
    };
    // For model code 102002, status181 takes the hybrid caps' value2 (5); for 102003 it takes the
    // device caps' value4 (3). For status154, a hybrid listing 300003 gets 1 plus the camera count
    // (1 + 8 = 9), while a non-hybrid gets 1.
    for (const Case& c : cases) {
        std::unique_ptr<G2ProductInfo_VideoServer> product;
        if (c.hybrid) product = std::make_unique<G2ProductInfo_HybridDVR>(1, 2000, 0, u"h");
        else product = std::make_unique<G2ProductInfo_DVR>(1, 1000, 0, u"d");
        if (c.modelCode != 0) product->addModelCode(c.modelCode);
        product->deviceCaps.cameraCount = 8;
        product->deviceCaps.value4 = 3;
        if (auto* hybrid = dynamic_cast<G2ProductInfo_HybridDVR*>(product.get())) hybrid->hybridDeviceCaps.value2 = 5;
        product->eventCaps.list1.insert(c.events.begin(), c.events.end());
        Status status(product.get());
        SCOPED_TRACE(std::to_string(c.modelCode) + (c.hybrid ? " hybrid" : ""));
        EXPECT_EQ(status.status181.size(), c.size181);
        EXPECT_EQ(status.status154.size(), c.size154);
    }
}

TEST(RemoteStatus, RecorderWrittenItemsWithAndWithoutDetails) {
    // A default status writes its details. The always-written items come first in this order, with
    // 217 after 228, then 182 to 214 and group 240. Empty arrays such as 140 are not written, but
    // group 240 is there, empty, and 227 is six zero bytes.
    Status status;
    const Bytes withDetails = archiveOf(status);
    const std::vector<int> always{20, 21, 120, 121, 122, 123, 124, 125, 224, 225, 226, 227, 228, 217};
    std::vector<int> expected = always;
    for (int t : {182, 200, 201, 210, 211, 212, 213, 214, 240}) expected.push_back(t);
    EXPECT_EQ(rootTags(withDetails), expected);
    EXPECT_TRUE(tagsAt(withDetails, {240}).empty());  // the group is there, empty
    EXPECT_EQ(readBytes(withDetails, {}, 227), List(6, 0));

    // Without details only the always-written items go out, even when every detail field is
    // filled.
    status.includeDetails = 0;
    fillRecorder(status);
    EXPECT_EQ(rootTags(archiveOf(status)), always);

    // The arrays in tag order, each under its own tag; the group's lists.
    status.includeDetails = 1;
    const Bytes full = archiveOf(status);
    const std::vector<int> tags = rootTags(full);
    // Filled arrays now appear in tag order. Tags 215 and 216 carry the VA channel map's keys and
    // values, and group 240 holds four lists.
    const std::vector<int> detail(tags.begin() + static_cast<std::ptrdiff_t>(always.size()), tags.end());
    EXPECT_EQ(detail, (std::vector<int>{140, 154, 181, 182, 184, 200, 201, 210, 211, 212, 213, 214, 215, 216, 218,
                                        240}));
    EXPECT_EQ(tagsAt(full, {240}), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(readBytes(full, {}, 181), (List{5, 6, 7}));
    // Keys come out in ascending map order: -2 then 5 under tag 215, and -7 then 1 under tag 3 of
    // group 240.
    std::vector<std::int32_t> keys(2);
    onArchive(full, [&](G2Archive& a) {
        ASSERT_EQ(a.readArrayCount(215), 2u);
        a.readInt32Array(215, keys.data(), 0, 2);
        a.setPath(240);
        std::int32_t reasonKeys[2] = {};
        a.readInt32Array(3, reasonKeys, 0, 2);
        EXPECT_EQ(reasonKeys[0], -7);
        EXPECT_EQ(reasonKeys[1], 1);
    });
    EXPECT_EQ(keys, (std::vector<std::int32_t>{-2, 5}));
}

TEST(RemoteStatus, RecorderReadRules) {
    Status target;
    target.status140 = List(8, 1);
    target.status141 = {4, 4};
    target.value224 = 7;
    target.value228 = 7;
    target.vaChannels[1] = G2RemoteStatus_VADevice::VAChannel();
    target.diskStatuses.resize(2);

    // 140 with three elements replaces; 141 empty keeps; 228 absent is 0, 224 absent keeps.
    const std::uint8_t three[3] = {1, 2, 3};
    const Bytes bytes = buildArchive([&](G2Archive& a) {
        a.writeUInt32(20, 100);
        a.writeUInt8Array(140, three, 3);
        a.writeUInt8Array(141, three, 0);
        const std::int32_t keys[2] = {3, 3};
        a.writeInt32Array(215, keys, 2);
        std::vector<G2RemoteStatus_VADevice::VAChannel> values(2);
        values[1].value1 = 9;
        a.writeObjects(216, values.begin(), values.end());
        const std::uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        a.writeUInt8Array(227, eight, 8);
    });
    // A three-element tag 140 replaces the eight kept bytes, but a zero-length tag 141 leaves {4,
    // 4}. An absent 228 reads as 0, while an absent 224 keeps 7. The keys {3, 3} leave one entry
    // holding the last value (value1 = 9). An eight-byte tag 227 fills only the six slots, and
    // with no group 240 the disk list is emptied.
    readArchive(bytes, target);
    EXPECT_EQ(target.status140, (List{1, 2, 3}));
    EXPECT_EQ(target.status141, (List{4, 4}));
    EXPECT_EQ(target.value228, 0);
    EXPECT_EQ(target.value224, 7);
    ASSERT_EQ(target.vaChannels.size(), 1u);  // a repeated key keeps the last value
    EXPECT_EQ(target.vaChannels.at(3).value1, 9);
    EXPECT_EQ(target.bytes227, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(target.diskStatuses.empty());  // no group 240: the lists are emptied

    // Keys and values of different counts leave the maps empty.
    const Bytes uneven = buildArchive([&](G2Archive& a) {
        const std::int32_t keys[2] = {3, 4};
        a.writeInt32Array(215, keys, 2);
        std::vector<G2RemoteStatus_VADevice::VAChannel> values(1);
        a.writeObjects(216, values.begin(), values.end());
        a.addPath(240);
        a.pathInto(240);
        a.writeInt32Array(3, keys, 2);
        std::vector<Status::AlarmOutReason> reasons(3);
        a.writeObjects(4, reasons.begin(), reasons.end());
        a.pathOut();
    });
    target.alarmOutReasons[1] = Status::AlarmOutReason();
    readArchive(uneven, target);
    EXPECT_TRUE(target.vaChannels.empty());
    EXPECT_TRUE(target.alarmOutReasons.empty());
    // A shorter tag 227 gives its bytes and leaves the rest.
    const std::uint8_t two[2] = {9, 9};
    // A two-byte tag 227 overwrites only the first two slots: {9, 9} followed by the kept 3, 4, 5
    // and 6.
    readArchive(buildArchive([&](G2Archive& a) { a.writeUInt8Array(227, two, 2); }), target);
    EXPECT_EQ(target.bytes227, (std::array<std::uint8_t, 6>{9, 9, 3, 4, 5, 6}));
}

TEST(RemoteStatus, AlarmOutReasonEvents) {
    using Reason = Status::AlarmOutReason;
    using Element = Reason::EventElement;
    // A list with a repeated element reads as a set ordered by code, then parameter.
    const std::vector<Element> sent{Element(5, 1), Element(-3, 2), Element(5, 1), Element(5, 0)};
    Reason reason;
    reason.reason = 8;
    readArchive(buildArchive([&](G2Archive& a) { a.writeObjects(2, sent.begin(), sent.end()); }), reason);
    ASSERT_EQ(reason.events.size(), 3u);
    auto it = reason.events.begin();
    EXPECT_EQ(it->code, -3);
    EXPECT_EQ((++it)->parameter, 0);
    EXPECT_EQ(reason.reason, 8u);  // kept when absent
    // An archive with only tag 1 sets the reason to 2 and empties the events, because a missing
    // list is not kept.
    readArchive(buildArchive([](G2Archive& a) { a.writeUInt32(1, 2); }), reason);
    EXPECT_TRUE(reason.events.empty());
    // Raw: reason, count, each element as two 32-bit values.
    Reason one;
    one.reason = 1;
    one.events = {Element(-1, 2)};
    G2MemoryStream raw(32, true);
    one.writeRaw(raw);
    // The raw form is little-endian 32-bit values: reason 1, count 1, then code -1 as FF FF FF FF
    // and parameter 2, for 16 bytes in all.
    EXPECT_EQ(Bytes(raw.buffer(), raw.buffer() + raw.size()),
              (Bytes{1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}));
    raw.seek(0);
    Reason back;
    back.events = {Element(9, 9)};
    // readRaw replaces the prior (9, 9) event, so back equals one exactly.
    back.readRaw(raw);
    EXPECT_TRUE(back == one);
}

// ---- the IP-camera form --------------------------------------------------------------

TEST(RemoteStatus, IpCameraForm) {
    G2RemoteStatus_IpCamera status;
    EXPECT_EQ(status.deviceKind, 200u);
    status.includeDetails = 0;
    const Bytes bytes = archiveOf(status);
    // The camera form adds 220 to 223, 229 and the dewarp group 230 after the recorder's
    // always-written items, even without details.
    EXPECT_EQ(rootTags(bytes), (std::vector<int>{20, 21, 120, 121, 122, 123, 124, 125, 224, 225, 226, 227, 228, 217,
                                                 220, 221, 222, 223, 229, 230}));
    onArchive(bytes, [](G2Archive& a) {
        // In a default dewarp group, tags 1 and 6 hold -1 and tag 7 holds 1800.
        a.setPath(230);
        std::int8_t v1 = 0, v6 = 0;
        std::int16_t v7 = 0;
        a.readInt8(1, v1);
        a.readInt8(6, v6);
        a.readInt16(7, v7);
        EXPECT_EQ(v1, -1);
        EXPECT_EQ(v6, -1);
        EXPECT_EQ(v7, 1800);
    });
    G2RemoteStatus_IpCamera target;
    target.dewarpInfo.value7 = 5;
    // With no tag 230 in the archive, the dewarp info keeps its value (5).
    readArchive(buildArchive([](G2Archive& a) { a.writeUInt32(20, 200); }), target);
    EXPECT_EQ(target.dewarpInfo.value7, 5);  // kept without tag 230

    // A camera product sizes the recorder arrays.
    G2ProductInfo_VideoServer product = recorderProduct(2, {205});
    // A product listing event 205 sizes status150 to its two cameras, and the camera form keeps
    // kind 200.
    G2RemoteStatus_IpCamera sized(&product);
    EXPECT_EQ(sized.deviceKind, 200u);
    EXPECT_EQ(sized.status150, List(2, 2));
}

// ---- the analytics, alarm and lamp forms ------------------------------------------------

TEST(RemoteStatus, VADeviceForm) {
    G2ProductInfo_VADevice product(1, 9000, 0, 0, u"va");
    product.vaAnalyzeCaps.value1 = 4;
    G2RemoteStatus_VADevice status(&product);
    EXPECT_EQ(status.deviceKind, 300u);
    EXPECT_TRUE(status.softwareVersion.isEmpty());
    const Bytes bytes = archiveOf(status);
    EXPECT_EQ(rootTags(bytes), (std::vector<int>{20, 21, 120, 121, 122, 123, 124, 125}));
    // vaAnalyzeCaps.value1 = 4 gives four channels under tag 125. Each channel writes tags 1, 2
    // and 4 to 8, but not 3, because its values list is empty.
    onArchive(bytes, [](G2Archive& a) { EXPECT_EQ(a.readArrayCount(125), 4u); });
    EXPECT_EQ(tagsAt(bytes, {125, 2}), (std::vector<int>{1, 2, 4, 5, 6, 7, 8}));
    status.includeDetails = 0;
    status.channelValues = {{1, 2}};
    // Without details, tag 125 and the channel-value map (126/127) are left out even when the map
    // holds entries.
    EXPECT_EQ(rootTags(archiveOf(status)), (std::vector<int>{20, 21, 120, 121, 122, 123, 124}));

    // 126 with three keys and 127 with two values: the map stays empty.
    G2RemoteStatus_VADevice target;
    target.channelValues = {{9, 9}};
    target.channels.resize(3);
    // Three keys against two values leave the map empty. The absent tag 125 empties the three kept
    // channels.
    readArchive(buildArchive([](G2Archive& a) {
                    const std::int32_t keys[3] = {1, 2, 3};
                    a.writeInt32Array(126, keys, 3);
                    a.writeInt32Array(127, keys, 2);
                }),
                target);
    EXPECT_TRUE(target.channelValues.empty());
    EXPECT_TRUE(target.channels.empty());

    // A channel's tag 3 of no elements empties its list; no tag 3 keeps it.
    G2RemoteStatus_VADevice::VAChannel channel;
    channel.values = {1, 2};
    readArchive(buildArchive([](G2Archive& a) { a.writeUInt8(1, 1); }), channel);
    EXPECT_EQ(channel.values, (List{1, 2}));
    // Unlike recorder tag 141, where a zero-length array keeps the old bytes, a zero-length tag 3
    // here empties the list.
    readArchive(buildArchive([](G2Archive& a) { a.writeUInt8Array(3, nullptr, 0); }), channel);
    EXPECT_TRUE(channel.values.empty());
}

TEST(RemoteStatus, AlarmAndLampForms) {
    G2ProductInfo_AlarmDevice product(1, 9100, 0, 0, u"al", G2ModelDescriptor{});
    product.deviceCaps.value4 = 8;
    product.deviceCaps.value5 = 2;
    G2RemoteStatus_AlarmDevice alarm(&product);
    EXPECT_EQ(alarm.deviceKind, 400u);
    const Bytes bytes = archiveOf(alarm);
    // Tags 127 and 128 come before 125 and 126. Tag 130 and tag 132 take eight zero bytes from
    // deviceCaps.value4, and tag 131 takes two from value5. The empty status129 is not written.
    EXPECT_EQ(rootTags(bytes), (std::vector<int>{20, 21, 120, 121, 122, 123, 124, 127, 128, 125, 126, 130, 131, 132}));
    EXPECT_EQ(readBytes(bytes, {}, 130), List(8, 0));
    EXPECT_EQ(readBytes(bytes, {}, 131), List(2, 0));
    EXPECT_EQ(readBytes(bytes, {}, 132), List(8, 0));
    alarm.includeDetails = 0;
    // Without details the alarm form drops 125, 126 and 130 to 132. On reading, an absent 130
    // empties the list instead of keeping it.
    EXPECT_EQ(rootTags(archiveOf(alarm)), (std::vector<int>{20, 21, 120, 121, 122, 123, 124, 127, 128}));
    // Without tag 130 the list ends empty.
    readArchive(buildArchive([](G2Archive& a) { a.writeUInt8(127, 1); }), alarm);
    EXPECT_TRUE(alarm.status130.empty());
    EXPECT_EQ(alarm.value127, 1);

    G2RemoteStatus_LampDevice lamp;
    EXPECT_EQ(lamp.deviceKind, 500u);
    const std::vector<int> lampTags{20, 21, 120, 121, 122, 123, 124, 125, 126};
    EXPECT_EQ(rootTags(archiveOf(lamp)), lampTags);
    lamp.includeDetails = 0;
    // The lamp form writes the same items whether or not details are asked for.
    EXPECT_EQ(rootTags(archiveOf(lamp)), lampTags);
}

}  // namespace
}  // namespace Ovix
