// The device's disconnect statement: its archive form, the lists' read rule
// and clear.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "records/messages/G2OvixDisconnectInfo.h"
#include "support/record/RecordTesting.h"

using namespace Ovix;

namespace {

using OvixTest::archiveUnder;
using OvixTest::Bytes;
using OvixTest::readUnder;
using OvixTest::tagsAt;

// Sets reason, time, auxValue and both lists away from their defaults, so a read into it shows
// which fields the read overwrites and which it leaves.
G2OvixDisconnectInfo sample() {
    G2OvixDisconnectInfo info;
    info.reason = 12;
    info.time = G2Time(2021, 6, 7, 8, 9, 10);
    info.auxValue = 0xDEADBEEF;
    info.texts = {G2String(u"first"), G2String(u"second")};
    info.extraBytes = {1, 2, 255};
    return info;
}

TEST(DisconnectInfo, ArchiveRoundTrip) {
    const G2OvixDisconnectInfo info = sample();
    // archiveUnder puts the record as an item under tag 1, and tagsAt lists that item's tags; this
    // filled record writes 1, 2, 3, 4 and 6, with nothing under 5.
    const Bytes bytes = archiveUnder(1, info);
    EXPECT_EQ(tagsAt(bytes, {1}), (std::vector<int>{1, 2, 3, 4, 6}));
    G2OvixDisconnectInfo back;
    ASSERT_TRUE(readUnder(bytes, 1, back));
    EXPECT_EQ(back, info);
    EXPECT_EQ(back.texts[1], G2String(u"second"));
    // clone must give the same class, checked by dynamic_cast before the static_cast, and an equal
    // record.
    auto copy = info.clone();
    ASSERT_NE(dynamic_cast<G2OvixDisconnectInfo*>(copy.get()), nullptr);
    EXPECT_EQ(*static_cast<G2OvixDisconnectInfo*>(copy.get()), info);
}

TEST(DisconnectInfo, EmptyListsWriteOnlyTheFirstThreeTags) {
    G2OvixDisconnectInfo info;
    info.reason = 4;
    const Bytes bytes = archiveUnder(1, info);
    // Tags 1 to 3 are written even at default values, while each empty list writes no tag at all.
    EXPECT_EQ(tagsAt(bytes, {1}), (std::vector<int>{1, 2, 3}));
    // Reading into a filled sample shows the read emptying both lists even though their tags are
    // missing, while the default time from tag 2 replaces the valid one.
    G2OvixDisconnectInfo back = sample();
    ASSERT_TRUE(readUnder(bytes, 1, back));
    EXPECT_EQ(back.reason, 4);
    EXPECT_FALSE(back.time.isValid());
    EXPECT_TRUE(back.texts.empty());  // emptied although tags 4 and 6 are absent
    EXPECT_TRUE(back.extraBytes.empty());
}

TEST(DisconnectInfo, AbsentScalarsKeepTheirValues) {
    // Writes only tag 4, so the scalar tags 1 to 3 are absent from the item.
    struct OnlyTexts : G2Object {
        void write(G2Archive& archive) const override {
            const std::vector<G2String> texts = {G2String(u"x")};
            archive.writeObjects(4, texts.begin(), texts.end());
        }
    };
    const Bytes bytes = archiveUnder(1, OnlyTexts());
    G2OvixDisconnectInfo back = sample();
    ASSERT_TRUE(readUnder(bytes, 1, back));
    // With their tags absent, reason, auxValue and time keep the values sample gave them, unlike
    // the lists in the previous test.
    EXPECT_EQ(back.reason, 12);
    EXPECT_EQ(back.auxValue, 0xDEADBEEFu);
    EXPECT_EQ(back.time, G2Time(2021, 6, 7, 8, 9, 10));
    // The list read replaces the two old texts rather than appending to them.
    EXPECT_EQ(back.texts, (std::vector<G2String>{G2String(u"x")}));
}

TEST(DisconnectInfo, ClearKeepsTheBytes) {
    G2OvixDisconnectInfo info = sample();
    // clear resets reason, time, auxValue and texts but leaves extraBytes as it was.
    info.clear();
    EXPECT_EQ(info.reason, 0);
    EXPECT_FALSE(info.time.isValid());
    EXPECT_EQ(info.auxValue, 0u);
    EXPECT_TRUE(info.texts.empty());
    EXPECT_EQ(info.extraBytes, (std::vector<std::uint8_t>{1, 2, 255}));
    // A fresh record starts with reason 0 and an invalid time, the same scalars clear leaves.
    G2OvixDisconnectInfo fresh;
    EXPECT_EQ(fresh.reason, 0);
    EXPECT_FALSE(fresh.time.isValid());
    G2OvixDisconnectInfo assigned;
    assigned = sample();
    EXPECT_EQ(assigned, sample());
}

TEST(DisconnectInfo, MalformedListRaisesBeforeAllocating) {
    // A list whose count claims far more strings than the bytes can hold.
    struct HugeCount : G2Object {
        void write(G2Archive& archive) const override {
            // Opens a path under tag 4 that holds only a count of 0x7FFFFFFF under tag 1 and no
            // strings after it.
            archive.addPath(4);
            archive.pathInto(4);
            archive.writeUInt32(1, 0x7FFFFFFF);
            archive.pathOut();
        }
    };
    const Bytes bytes = archiveUnder(1, HugeCount());
    G2OvixDisconnectInfo back;
    // The read must throw G2Exception for that count, and texts stays empty rather than being
    // sized to it.
    EXPECT_THROW(readUnder(bytes, 1, back), G2Exception);
    EXPECT_TRUE(back.texts.empty());
}

}  // namespace
