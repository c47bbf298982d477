// Device information records and the desktop-camera status: default forms,
// lists kept or emptied by a read, nested records.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/text/G2String.h"
#include "records/status/G2DesktopCameraStatus.h"
#include "records/status/G2DeviceInfo.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using OvixTest::archiveOf;
using OvixTest::buildArchive;
using OvixTest::Bytes;
using OvixTest::readArchive;
using OvixTest::tagsAt;

// A disk with a text, a value4 of 2^40 (beyond 32 bits), one SMART attribute and status value2 =
// 3, so a round trip covers each kind of item.
G2DiskInfo disk(std::uint32_t value) {
    G2DiskInfo d;
    d.value1 = value;
    d.text1 = u"sda";
    d.value4 = 1ull << 40;
    G2DiskSmartAttribute attribute;
    attribute.attributeId = 5;
    attribute.attributeName = u"Reallocated";
    d.smartAttributes = {attribute};
    d.status.value2 = 3;
    return d;
}

// A default device info writes tags 1, 3 and 4, with no tag 2 for its empty disk list. Tag 3 is an
// empty path, tag 4 holds items 1 to 3, value1 is 2 and 4/1 is false.
TEST(DeviceInfo, DefaultForm) {
    const G2DeviceInfo info;
    const Bytes bytes = archiveOf(info);
    EXPECT_EQ(tagsAt(bytes), (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(tagsAt(bytes, {3}).empty());
    EXPECT_EQ(tagsAt(bytes, {4}), (std::vector<int>{1, 2, 3}));
    OvixTest::onArchive(bytes, [](G2Archive& a) {
        std::uint32_t v = 0;
        a.readUInt32(1, v);
        EXPECT_EQ(v, 2u);
        a.setPath(4);
        bool flag = true;
        a.readBool(1, flag);
        EXPECT_FALSE(flag);
    });
    // A default disk: its status is 1, 0, 0, 0.
    const Bytes diskBytes = archiveOf(G2DiskInfo());
    // A default disk writes 3 at tag 1 and leaves out tag 5 (its empty attribute list).
    EXPECT_EQ(tagsAt(diskBytes), (std::vector<int>{1, 2, 3, 4, 6, 7}));
    OvixTest::onArchive(diskBytes, [](G2Archive& a) {
        std::uint32_t v = 0;
        a.readUInt32(1, v);
        EXPECT_EQ(v, 3u);
        a.setPath(6);
        a.readUInt32(1, v);
        EXPECT_EQ(v, 1u);
    });
}

TEST(DeviceInfo, RoundTripAndListRules) {
    G2DeviceInfo info;
    info.value1 = 9;
    info.disks = {disk(1), disk(2)};
    info.recordEstimate.records = {G2RecordEstimateInfo::RecordInfo(7, 30)};
    info.vaDeviceCheck.flag1 = true;
    info.vaDeviceCheck.text2 = u"ok";
    G2DeviceInfo back;
    readArchive(archiveOf(info), back);
    // The two disks, the estimate record and the check texts all read back equal.
    EXPECT_TRUE(back == info);
    EXPECT_TRUE(back.clone() != nullptr);

    // Tag 2 absent or empty: the disks stay.
    readArchive(buildArchive([](G2Archive& a) { a.writeUInt32(1, 4); }), back);
    EXPECT_EQ(back.disks.size(), 2u);
    EXPECT_EQ(back.value1, 4u);
    const std::vector<G2DiskInfo> none;
    // A present but empty disk list also keeps the disks, unlike the estimate's list below.
    readArchive(buildArchive([&](G2Archive& a) { a.writeObjects(2, none.begin(), none.end()); }), back);
    EXPECT_EQ(back.disks.size(), 2u);
    // A disk without tag 5 ends with no attributes.
    G2DiskInfo d = disk(1);
    readArchive(buildArchive([](G2Archive& a) { a.writeUInt32(1, 8); }), d);
    EXPECT_TRUE(d.smartAttributes.empty());
    EXPECT_EQ(d.text1, G2String(u"sda"));  // scalars and texts keep

    // The estimate's list: one element whose items 1 and 2 hold 7 and 30.
    const Bytes estimate = archiveOf(info.recordEstimate);
    EXPECT_EQ(tagsAt(estimate, {1, 2}), (std::vector<int>{1, 2}));
    OvixTest::onArchive(estimate, [](G2Archive& a) {
        EXPECT_EQ(a.readArrayCount(1), 1u);
        a.setPath(1, 2);
        std::uint16_t v1 = 0, v2 = 0;
        a.readUInt16(1, v1);
        a.readUInt16(2, v2);
        EXPECT_EQ(v1, 7);
        EXPECT_EQ(v2, 30);
    });
    // The estimate empties its records when tag 1 is absent; tag 9 is not among the items it
    // reads.
    G2RecordEstimateInfo emptied;
    emptied.records.resize(3);
    readArchive(buildArchive([](G2Archive& a) { a.writeUInt8(9, 1); }), emptied);
    EXPECT_TRUE(emptied.records.empty());
}

// An empty status writes no items at all, so reading it keeps the target's five values, while a
// written list replaces them.
TEST(DesktopCameraStatus, ListReplacedOnlyWhenPresent) {
    G2DesktopCameraStatus empty;
    const Bytes nothing = archiveOf(empty);
    EXPECT_TRUE(tagsAt(nothing).empty());
    G2DesktopCameraStatus target;
    target.values = {1, 2, 3, 4, 5};
    readArchive(nothing, target);
    EXPECT_EQ(target.values.size(), 5u);
    G2DesktopCameraStatus three;
    three.values = {7, 8, 9};
    readArchive(archiveOf(three), target);
    EXPECT_EQ(target.values, (std::vector<std::uint8_t>{7, 8, 9}));
}

}  // namespace
}  // namespace Ovix
