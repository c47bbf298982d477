// The relayed device status: its three always-written items, the register
// and PTZ compatibility rules, keyed maps, the narrow text, and the raw forms
// of the nested records.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "records/status/DeviceStatusInfo.h"
#include "tests/support/record/RecordTesting.h"

namespace Ovix {
namespace {

using namespace OvixTest;
using D = DeviceStatusInfo;
using Items = std::vector<std::string>;

// Wraps a narrow string in the status record's own String type.
D::String narrowText(const std::string& s) {
    return D::String(s);
}

// byte2 and the first byte of bytes3 are both b, so elements built from different b compare
// unequal.
D::RegisterInfo registerInfo(std::uint8_t b) {
    D::RegisterInfo r;
    r.byte2 = b;
    r.bytes3 = {b, 2, 3, 4, 5, 6};
    return r;
}

TEST(DeviceStatus, DefaultRecordWritesOnlyItsThreeFixedItems) {
    // Tag 1 has the shape of an empty narrow text: a path holding only its UINT16 count.
    EXPECT_EQ(itemsOf(D()), (Items{"1 PATH", "1/1 UINT16", "40 PATH", "43 PATH", "43/1 INT8"}));
}

TEST(DeviceStatus, FullRecordReadsBackEqual) {
    const D source = dirty<D>(3);
    D back;
    readArchive(archiveOf(source), back);
    EXPECT_TRUE(back == source) << describe(back, D::recordLayout());
    // A filled record writes tags 1 to 16 and 30 to 52.
    EXPECT_EQ(rootTags(archiveOf(source)),
              (std::vector<int>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 30, 31, 32, 33,
                                34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52}));

    D changed = source;
    // Flipping one bit of one map value must break equality, so operator== compares map contents.
    changed.remoteControlStatuses.begin()->second.value ^= 1;
    EXPECT_FALSE(changed == source);
}

// The list is written whole at tag 41 and its first element alone at tag 32. On reading, tag 41
// wins even with zero elements. With tag 32 alone, the list becomes that one element. With
// neither, only the old first element survives.
TEST(DeviceStatus, RegisterInfosTravelWholeAndAsTheirFirstElement) {
    D three;
    three.registerInfos = {registerInfo(7), registerInfo(8), registerInfo(9)};
    const Bytes written = archiveOf(three);
    D back;
    readArchive(written, back);
    EXPECT_EQ(back.registerInfos, three.registerInfos);
    D::RegisterInfo first;
    onArchive(written, [&](G2Archive& a) { a.readObject(32, first); });
    EXPECT_EQ(first, registerInfo(7));

    struct Case {
        const char* name;
        std::function<void(ArchiveBuilder&)> fill;
        std::vector<D::RegisterInfo> expected;
    };
    const D::RegisterInfo kept = dirty<D>(1).registerInfos.front();
    const std::vector<Case> cases = {
        {"only the single item", [](ArchiveBuilder& b) { b.object(32, registerInfo(4)); }, {registerInfo(4)}},
        {"whole list wins", [](ArchiveBuilder& b) { b.object(32, registerInfo(4)).count(41, 0); }, {}},
        {"neither: the first element stays", [](ArchiveBuilder&) {}, {kept}},
    };
    for (const Case& c : cases) {
        ArchiveBuilder builder;
        c.fill(builder);
        D target = dirty<D>(1);
        ASSERT_EQ(target.registerInfos.size(), 2u);
        readArchive(builder.bytes(), target);
        EXPECT_EQ(target.registerInfos, c.expected) << c.name;
    }
    D fresh;
    readArchive(ArchiveBuilder().bytes(), fresh);
    // A fresh record read from nothing ends with one default register info.
    EXPECT_EQ(fresh.registerInfos, std::vector<D::RegisterInfo>(1));
}

// When tag 3 has exactly one byte and tag 4 exactly two, the second byte of tag 4 (77) becomes the
// value of the first AdvancedPtzInfo. If the list from tag 35 is empty, a new element is appended;
// otherwise the first element is overwritten. Any other sizes leave the list alone.
TEST(DeviceStatus, OlderPtzByteMovesIntoTheFirstAdvancedPtzInfo) {
    D::AdvancedPtzInfo fromList;
    fromList.version = 9;
    fromList.value = 1;
    fromList.items = {4};
    struct Case {
        const char* name;
        std::function<void(ArchiveBuilder&)> fill;
        std::vector<std::uint8_t> values;  // value of each AdvancedPtzInfo read
    };
    const std::vector<Case> cases = {
        {"appended when none",
         [](ArchiveBuilder& b) {
             b.i8s(3, {1}).i8s(4, {5, 77});
         },
         {77}},
        {"first overwritten",
         [&](ArchiveBuilder& b) {
             b.i8s(3, {1}).i8s(4, {5, 77});
             std::vector<D::AdvancedPtzInfo> list = {fromList, fromList};
             b.archive().writeObjects(35, list.begin(), list.end());
         },
         {77, 1}},
        {"two bytes3: no move",
         [](ArchiveBuilder& b) {
             b.i8s(3, {1, 2}).i8s(4, {5, 77});
         },
         {}},
        {"three bytes4: no move",
         [](ArchiveBuilder& b) {
             b.i8s(3, {1}).i8s(4, {5, 77, 8});
         },
         {}},
    };
    for (const Case& c : cases) {
        ArchiveBuilder builder;
        c.fill(builder);
        D target;
        readArchive(builder.bytes(), target);
        std::vector<std::uint8_t> values;
        for (const auto& info : target.advancedPtzInfos) values.push_back(info.value);
        EXPECT_EQ(values, c.values) << c.name;
    }
    D moved;
    readArchive(ArchiveBuilder().i8s(3, {1}).i8s(4, {5, 77}).bytes(), moved);
    D::AdvancedPtzInfo expected;
    expected.value = 77;
    EXPECT_EQ(moved.advancedPtzInfos, std::vector<D::AdvancedPtzInfo>{expected});
}

// Keys at tag 30 pair in order with values at tag 31, giving 5 to a and 2 to b. The map then
// iterates with 2 first. Keys at tag 47 outnumber the values at 48, so key 4 gets a default value.
TEST(DeviceStatus, KeyedMapsFollowTheirKeysInAscendingOrder) {
    D::NetworkDeviceStatusInfo a;
    a.byte6 = 1;
    D::NetworkDeviceStatusInfo b;
    b.byte6 = 2;
    std::vector<D::NetworkDeviceStatusInfo> values = {a, b};
    D::RemoteControlStatusInfo remote;
    remote.status = 3;
    std::vector<D::RemoteControlStatusInfo> remotes = {remote};
    ArchiveBuilder builder;
    builder.i32s(30, {5, 2});
    builder.archive().writeObjects(31, values.begin(), values.end());
    builder.i32s(47, {9, 4});
    builder.archive().writeObjects(48, remotes.begin(), remotes.end());
    D target = dirty<D>(2);
    readArchive(builder.bytes(), target);

    ASSERT_EQ(target.networkDevices.size(), 2u);
    EXPECT_EQ(target.networkDevices.begin()->first, 2);
    EXPECT_EQ(target.networkDevices.at(2).byte6, 2);
    EXPECT_EQ(target.networkDevices.at(5).byte6, 1);
    // Keys beyond the values take the default value.
    ASSERT_EQ(target.remoteControlStatuses.size(), 2u);
    EXPECT_EQ(target.remoteControlStatuses.at(9).status, 3);
    EXPECT_EQ(target.remoteControlStatuses.at(4), D::RemoteControlStatusInfo());

    D written;
    written.networkDevices = target.networkDevices;
    std::vector<std::int32_t> keys(2);
    // Keys are written in ascending order, 2 then 5, whatever the order they were read in.
    onArchive(archiveOf(written), [&](G2Archive& a) { a.readInt32Array(30, keys.data(), 0, 2); });
    EXPECT_EQ(keys, (std::vector<std::int32_t>{2, 5}));

    // An absent key item keeps the map.
    D kept = dirty<D>(2);
    const D before = kept;
    readArchive(ArchiveBuilder().bytes(), kept);
    EXPECT_EQ(kept.networkDevices, before.networkDevices);
    EXPECT_EQ(kept.remoteControlStatuses, before.remoteControlStatuses);
}

// An item present with no elements empties its list. These are tags 3, 2, 39, 50 and 40/1. Lists
// whose tags are absent keep their values.
TEST(DeviceStatus, ListsKeepWhenAbsentAndEmptyWhenPresentWithoutElements) {
    D target = dirty<D>(4);
    const D before = target;
    ArchiveBuilder builder;
    builder.i8s(3, {}).count(2, 0).u32s(39, {}).count(50, 0);
    builder.path(40, [](ArchiveBuilder& in) { in.i8s(1, {}); });
    readArchive(builder.bytes(), target);
    EXPECT_TRUE(target.bytes3.empty());
    EXPECT_TRUE(target.texts2.empty());
    EXPECT_TRUE(target.values39.empty());
    EXPECT_TRUE(target.channelExtraInfos.empty());
    EXPECT_TRUE(target.perUserStatus.bytes.empty());
    EXPECT_EQ(target.bytes4, before.bytes4);
    EXPECT_EQ(target.texts8, before.texts8);
    EXPECT_EQ(target.vaStatuses, before.vaStatuses);
    EXPECT_EQ(target.text1, before.text1);
    EXPECT_EQ(target.twoFaStatus, before.twoFaStatus);
}

TEST(DeviceStatus, ListsReadOverTheirElementsInPlace) {
    D target;
    D::StreamInfo stream;
    stream.value11 = 41;
    target.multiStreams.resize(1);
    target.multiStreams[0].streams = {stream};
    // One element item without its stream list: the element keeps its streams.
    ArchiveBuilder builder;
    // Two elements are counted at tag 15, but neither carries a stream list. Element 0 is read
    // over in place: version becomes 300 and its streams are kept. The added element starts empty.
    builder.count(15, 2, [](ArchiveBuilder& in) {
        in.path(2, [](ArchiveBuilder& e) { e.u32(1, 300); });
        in.path(3, [](ArchiveBuilder& e) { e.u32(1, 301); });
    });
    readArchive(builder.bytes(), target);
    ASSERT_EQ(target.multiStreams.size(), 2u);
    EXPECT_EQ(target.multiStreams[0].version, 300u);
    EXPECT_EQ(target.multiStreams[0].streams, std::vector<D::StreamInfo>{stream});
    EXPECT_TRUE(target.multiStreams[1].streams.empty());
}

// The count at tag 1 and the bytes at tag 2 must both be present, or the text becomes empty,
// replacing "old". With both present, the text ends at the first zero byte.
TEST(DeviceStatus, NarrowTextCarriesItsBytesUpToTheFirstZero) {
    struct Case {
        const char* name;
        std::function<void(ArchiveBuilder&)> fill;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"whole",
         [](ArchiveBuilder& b) {
             b.u16(1, 3).binary(2, {'a', 'b', 'c'});
         },
         "abc"},
        {"cut at zero",
         [](ArchiveBuilder& b) {
             b.u16(1, 4).binary(2, {'a', 0, 'c', 'd'});
         },
         "a"},
        {"count without bytes", [](ArchiveBuilder& b) { b.u16(1, 5); }, ""},
        {"bytes without count", [](ArchiveBuilder& b) { b.binary(2, {'x'}); }, ""},
    };
    for (const Case& c : cases) {
        ArchiveBuilder builder;
        c.fill(builder);
        D::String target = narrowText("old");
        readArchive(builder.bytes(), target);
        EXPECT_EQ(std::string(target.text.begin(), target.text.end()), c.expected) << c.name;
    }
    // A default text writes only its count, with no BINARY item.
    EXPECT_EQ(itemsOf(narrowText("hi")), (Items{"1 UINT16", "2 BINARY"}));
    EXPECT_EQ(itemsOf(D::String()), (Items{"1 UINT16"}));
    D::String back;
    readArchive(archiveOf(narrowText("hello")), back);
    EXPECT_EQ(back, narrowText("hello"));
    // The count must name the bytes there.
    D::String mismatched;
    // A count of 5 against 2 bytes throws G2Exception.
    EXPECT_THROW(readArchive(ArchiveBuilder().u16(1, 5).binary(2, {'a', 'b'}).bytes(), mismatched), G2Exception);
}

// Texts longer than 65535 bytes throw G2RangeException on writing, including inside the texts33
// list, instead of being cut. Exactly 65535 bytes round-trips.
TEST(DeviceStatus, NarrowTextBeyondSixteenBitsIsRefusedNotCut) {
    D::String longText;
    longText.text.assign(70000, 'x');
    EXPECT_THROW(archiveOf(longText), G2RangeException);
    D record;
    record.texts33 = {narrowText("ok"), longText};
    EXPECT_THROW(archiveOf(record), G2RangeException);
    longText.text.resize(65535);
    D::String back;
    readArchive(archiveOf(longText), back);
    EXPECT_EQ(back.text.size(), 65535u);
}

TEST(DeviceStatus, NestedRecordsWriteTheirItemsInTagOrder) {
    D::VAStatus va;
    va.text = u"t";
    D::AlarmBoxStatusInfo alarm;
    const D::IPCameraStatus::DewarpingDetail dewarping;
    const D::PerUserStatus perUser;
    const D::StreamInfo stream;
    struct Case {
        const char* name;
        const G2Object* record;
        Items items;
    };
    // The alarm box starts with an empty narrow text, and the per-user status writes nothing when
    // its bytes are empty.
    const std::vector<Case> cases = {
        {"dewarping", &dewarping, {"1 UINT16", "2 UINT32", "3 INT32", "4 INT8"}},
        {"va status", &va, {"1 INT8", "2 INT8", "3 INT8", "4 INT8", "5 PATH", "5/1 UINT16", "5/2 BINARY", "6 INT8"}},
        {"alarm box", &alarm, {"1 PATH", "1/1 UINT16", "2 INT8"}},
        {"per user", &perUser, {}},
        {"stream",
         &stream,
         {"1 UINT32", "2 UINT8", "3 UINT8", "4 UINT32", "5 UINT32", "6 UINT8", "7 UINT8", "8 FLOAT32", "9 BOOL",
          "10 PATH", "10/1 UINT16", "11 UINT32", "12 INT8", "13 UINT8"}},
    };
    for (const Case& c : cases) EXPECT_EQ(itemsOf(*c.record), c.items) << c.name;
}

TEST(DeviceStatus, RawFormsOfTheNestedRecords) {
    D::IPCameraStatus::DewarpingDetail dewarping;
    dewarping.value1 = 0x0102;
    dewarping.value2 = 3;
    dewarping.value3 = 4;
    dewarping.byte4 = 5;
    D::StreamInfo stream;
    stream.text10 = narrowText("not in the raw form");
    stream.byte13 = 9;
    Bytes streamRaw(27, 0);
    streamRaw[1] = 1;
    streamRaw[25] = 0xFF;
    streamRaw[26] = 9;
    D::ChannelExtraInfo extra;
    extra.bytes = {1, 2};
    extra.values = {7};
    D::AdvancedPtzInfo ptz;
    ptz.items = {3, 1};
    D::VAStatus va;
    va.text = u"ab";
    struct Case {
        const char* name;
        const G2Object* record;
        Bytes raw;
    };
    // Values are little-endian: dewarping value1 0x0102 gives 2, 1. Lists put a four-byte count
    // before their elements, so channel extra is 2, 0, 0, 0, 1, 2 then 1, 0, 0, 0, 7, 0, 0, 0. The
    // stream's raw form is 27 bytes and leaves out text10.
    const std::vector<Case> cases = {
        {"dewarping", &dewarping, {2, 1, 3, 0, 0, 0, 4, 0, 0, 0, 5}},
        {"stream", &stream, streamRaw},
        {"channel extra", &extra, {2, 0, 0, 0, 1, 2, 1, 0, 0, 0, 7, 0, 0, 0}},
        {"ptz", &ptz, {0, 1, 0, 0, 0xFF, 2, 0, 0, 0, 1, 3}},
        {"va", &va, {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 'a', 'b', 0xFF}},
    };
    for (const Case& c : cases) EXPECT_EQ(rawOf(*c.record), c.raw) << c.name;

    D::StreamInfo streamBack;
    readRaw(rawOf(stream), streamBack);
    EXPECT_EQ(streamBack.byte13, 9);
    // text10 is absent from the raw form, so it reads back empty while byte13 returns 9.
    EXPECT_TRUE(streamBack.text10.text.empty());
    D::ChannelExtraInfo extraBack;
    readRaw(rawOf(extra), extraBack);
    EXPECT_EQ(extraBack, extra);
}

// In raw form a zero count keeps the existing list and a non-zero count replaces it. An empty
// archive item empties the list.
TEST(DeviceStatus, RawCountOfZeroKeepsTheBytesAnEmptyArchiveItemDoesNot) {
    D::PerUserStatus perUser;
    perUser.bytes = {4, 5};
    readRaw(Bytes{0, 0, 0, 0}, perUser);
    EXPECT_EQ(perUser.bytes, (std::vector<std::int8_t>{4, 5}));
    readRaw(Bytes{1, 0, 0, 0, 9}, perUser);
    EXPECT_EQ(perUser.bytes, (std::vector<std::int8_t>{9}));
    readArchive(ArchiveBuilder().i8s(1, {}).bytes(), perUser);
    EXPECT_TRUE(perUser.bytes.empty());

    D::ChannelExtraInfo extra;
    extra.bytes = {1};
    extra.values = {2};
    readRaw(Bytes{0, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0}, extra);
    // The zero byte count keeps bytes {1}, while the value count 1 replaces values with 8.
    EXPECT_EQ(extra.bytes, (std::vector<std::int8_t>{1}));
    EXPECT_EQ(extra.values, (std::vector<std::uint32_t>{8}));
    // A count beyond the bytes there raises before anything is taken.
    EXPECT_THROW(readRaw(Bytes{0xFF, 0xFF, 0xFF, 0x7F, 1}, extra), G2Exception);
}

TEST(DeviceStatus, SmallRecordsReadTheirOwnRules) {
    D::AdvancedPtzInfo ptz;
    ptz.items = {9};
    // items is a set, so {3, 1, 3} collapses to {1, 3}, is written ascending, and an empty archive
    // clears it.
    readArchive(ArchiveBuilder().u8s(3, {3, 1, 3}).bytes(), ptz);
    EXPECT_EQ(ptz.items, (std::set<std::uint8_t>{1, 3}));
    Bytes ptzArray(2);
    onArchive(archiveOf(ptz), [&](G2Archive& a) { a.readUInt8Array(3, ptzArray.data(), 0, 2); });
    EXPECT_EQ(ptzArray, (Bytes{1, 3}));
    readArchive(ArchiveBuilder().bytes(), ptz);
    EXPECT_TRUE(ptz.items.empty());

    D::RegisterInfo reg = registerInfo(7);
    // bytes3 is a fixed six-byte array: a shorter list overwrites only its first bytes, and a
    // longer one is cut to six.
    readArchive(ArchiveBuilder().u8s(3, {10, 11}).bytes(), reg);
    EXPECT_EQ(reg.bytes3, (std::array<std::uint8_t, 6>{10, 11, 3, 4, 5, 6}));
    readArchive(ArchiveBuilder().u8s(3, {1, 2, 3, 4, 5, 6, 7, 8}).bytes(), reg);
    EXPECT_EQ(reg.bytes3, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));

    D::MultiStreamInfo multi;
    multi.streams.resize(3);
    D::MultiStreamInfo one;
    one.version = 2;
    one.streams.resize(1);
    one.streams[0].value4 = 6;
    // The raw read replaces all three streams with the single one from the source.
    readRaw(rawOf(one), multi);
    EXPECT_EQ(multi, one);
}

TEST(DeviceStatus, DamagedArchivesRaiseWithoutBuildingWhatTheyClaim) {
    // Counts of 60000 at tag 2 and 1000000 at tag 15 with no elements behind them, and a UINT32
    // where tag 1's text expects its UINT16 count, each throw G2Exception.
    const std::vector<std::function<void(ArchiveBuilder&)>> damaged = {
        [](ArchiveBuilder& b) { b.count(2, 60000); },
        [](ArchiveBuilder& b) { b.count(15, 1000000); },
        [](ArchiveBuilder& b) { b.path(1, [](ArchiveBuilder& in) { in.u32(1, 9); }); },
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        ArchiveBuilder builder;
        damaged[i](builder);
        D target;
        EXPECT_THROW(readArchive(builder.bytes(), target), G2Exception) << i;
    }
}

}  // namespace
}  // namespace Ovix
