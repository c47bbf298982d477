// The alarm-output section: its order of items, lists read in place with
// their item defaults, empty nodes, and round trips.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/alarmout/AlarmOutConfig.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;

// Tests the alarm-output section and its two item records through the archive and tree forms of
// the record test support. The first test pins the tag order and the tree lines. The second reads
// partial archives into lists that already hold entries, showing that kept entries keep the fields
// not sent and that added entries start from item defaults. The last test round-trips each record
// and passes archives through the tree form unchanged.
TEST(ConfigAlarmOut, ItemsGoOutInTheirOrderWithEmptyNodesInTheTree) {
    const AlarmOutConfig empty;
    // An empty section writes only DwellTime; its empty lists leave no item in the archive, though
    // the tree still shows them as ARRAY[0].
    EXPECT_EQ(rootTags(archiveOf(empty)), (std::vector<int>{1}));
    EXPECT_EQ(treeLinesOf(empty), (std::vector<std::string>{"1 DwellTime UINT16", "3 AlarmOutList ARRAY[0]",
                                                            "2 ScheduleList ARRAY[0]"}));
    // Tag 3 is written before tag 2, so items follow the record's order, not numeric order.
    EXPECT_EQ(rootTags(archiveOf(dirty<AlarmOutConfig>(1))), (std::vector<int>{1, 3, 2}));
    std::vector<std::string> schedule;
    for (const TreeNode& node : treeNodesOf(AlarmOutConfigScheduleItem())) schedule.push_back(node.line());
    EXPECT_EQ(schedule, (std::vector<std::string>{"1 Camera UINT32", "2 Mode UINT8", "253 Day UINT8",
                                                  "254 Begin UINT32", "255 End UINT32"}));
    EXPECT_EQ(treeLinesOf(AlarmOutConfigAlarmOutItem()),
              (std::vector<std::string>{"1 Type UINT8", "2 Title PATH", "2/2 TEXT", "3 Use BOOL", "4 Trait UINT8",
                                        "5 ItemDwellTime INT32"}));
}

TEST(ConfigAlarmOut, ListsAreReadInPlace) {
    AlarmOutConfig section;
    for (int i = 0; i < 5; ++i) {
        AlarmOutConfigAlarmOutItem& item = section.alarmOutList.emplace_back();
        item.type = static_cast<std::uint8_t>(10 + i);
        item.itemDwellTime = 100 + i;
    }
    section.scheduleList.resize(1);
    section.scheduleList[0].camera = 7;
    section.scheduleList[0].mode = 3;
    // Three alarm-out entries: the first sets Use, the second sends nothing, and the third sets
    // Type to 1. There are also two schedule entries, carrying Day and Begin.
    const Bytes archive =
        ArchiveBuilder()
            .count(3, 3,
                   [](ArchiveBuilder& in) {
                       in.path(2, [](ArchiveBuilder& e) { e.boolean(3, true); })
                           .path(3, [](ArchiveBuilder&) {})
                           .path(4, [](ArchiveBuilder& e) { e.u8(1, 1); });
                   })
            .count(2, 2,
                   [](ArchiveBuilder& in) {
                       in.path(2, [](ArchiveBuilder& e) { e.u8(253, 2); })
                           .path(3, [](ArchiveBuilder& e) { e.u32(254, 60); });
                   })
            .bytes();
    readArchive(archive, section);
    // The list shrinks from 5 entries to the archive's count of 3, and entries 0 and 1 keep their
    // earlier values.
    ASSERT_EQ(section.alarmOutList.size(), 3u);
    EXPECT_EQ(section.alarmOutList[0].type, 10);
    EXPECT_TRUE(section.alarmOutList[0].use);
    EXPECT_EQ(section.alarmOutList[1].itemDwellTime, 101);
    EXPECT_EQ(section.alarmOutList[2].type, 1);
    ASSERT_EQ(section.scheduleList.size(), 2u);
    EXPECT_EQ(section.scheduleList[0].camera, 7u);
    EXPECT_EQ(section.scheduleList[0].mode, 3);
    // Day comes from tag 253, while camera 7 and mode 3 set before the read survive.
    EXPECT_EQ(section.scheduleList[0].day, 2);
    // An element the read added starts from the item defaults.
    EXPECT_EQ(section.scheduleList[1].camera, 0u);
    EXPECT_EQ(section.scheduleList[1].mode, 0);
    // 255 is the item default for Day; Begin's 60 came from the archive.
    EXPECT_EQ(section.scheduleList[1].day, 255);
    EXPECT_EQ(section.scheduleList[1].begin, 60u);
    AlarmOutConfig added;
    readArchive(ArchiveBuilder().count(3, 1, [](ArchiveBuilder& in) { in.path(2, [](ArchiveBuilder& e) { e.u8(1, 4); }); }).bytes(),
                added);
    ASSERT_EQ(added.alarmOutList.size(), 1u);
    // -1 is the default ItemDwellTime of an entry the read adds.
    EXPECT_EQ(added.alarmOutList[0].itemDwellTime, -1);
    // Absent lists stay.
    AlarmOutConfig kept = dirty<AlarmOutConfig>(2);
    const AlarmOutConfig before = kept;
    // An archive with neither list leaves both lists untouched.
    readArchive(ArchiveBuilder().bytes(), kept);
    EXPECT_TRUE(kept == before);
}

TEST(ConfigAlarmOut, RoundTripsThroughEveryForm) {
    const RoundTrip cases[] = {
        roundTrip<AlarmOutConfigAlarmOutItem>("AlarmOutConfigAlarmOutItem"),
        roundTrip<AlarmOutConfigScheduleItem>("AlarmOutConfigScheduleItem"),
        roundTrip<AlarmOutConfig>("AlarmOutConfig"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    // Both a filled section and an empty one come back byte for byte after a trip through the tree
    // form.
    for (const Bytes& bytes : {archiveOf(dirty<AlarmOutConfig>(3)), archiveOf(AlarmOutConfig())}) {
        EXPECT_EQ(throughTree(bytes, AlarmOutConfig::recordLayout().create), bytes);
    }
}

}  // namespace
}  // namespace OvixTest
