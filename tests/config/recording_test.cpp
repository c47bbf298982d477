// The recording section: its bound parts, the simple schedule entry's
// channel mask beside its channel set, the absent rules of the SD-card
// settings, the empty nodes of the tree form; round trips of every record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/recording/RecordingConfig.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Ids = std::vector<std::uint8_t>;
using Schedule = RecordingConfigSchedule;
using Simple = Schedule::SimpleScheduleItem;

// A seed-2 section writes only the listed ids that name a part, in list order; 7 names none. The
// back section, bound to all four ids, matches general only when tag 1 travels and sdRecording
// only when tag 4 travels. preEvent stays default in every case, and no case lists id 3.
TEST(ConfigRecording, OnlyTheBoundPartsTravel) {
    struct Case {
        const char* name;
        std::optional<Ids> ids;
        std::vector<int> tags;
    };
    const Case cases[] = {
        {"unbound", std::nullopt, {}},
        {"schedule and SD card", Ids{2, 4}, {2, 4}},
        {"in list order", Ids{4, 1}, {4, 1}},
        {"an unknown id", Ids{7}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingConfig section = dirty<RecordingConfig>(2);
        section.subCategories = c.ids;
        const Bytes bytes = archiveOf(section);
        EXPECT_EQ(rootTags(bytes), c.tags);
        RecordingConfig back;
        back.subCategories = Ids{1, 2, 3, 4};
        readArchive(bytes, back);
        const bool has1 = std::find(c.tags.begin(), c.tags.end(), 1) != c.tags.end();
        const bool has4 = std::find(c.tags.begin(), c.tags.end(), 4) != c.tags.end();
        EXPECT_EQ(back.general == section.general, has1);
        EXPECT_EQ(back.sdRecording == section.sdRecording, has4);
        EXPECT_TRUE(back.preEvent == RecordingConfigPreEvent());
    }
}

// The simple entry writes its channels twice: as a 32-bit mask at tag 2, written after tag 10, and
// as a set at tag 12.
TEST(ConfigRecording, SimpleEntriesCarryTheirChannelsTwice) {
    Simple item;
    item.channelSet.channels = {0, 2, 40};
    const Bytes bytes = archiveOf(item);
    EXPECT_EQ(rootTags(bytes), (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9, 10, 2, 12, 253, 254, 255}));
    onArchive(bytes, [](G2Archive& a) {
        std::uint32_t mask = 0;
        a.readUInt32(2, mask);
        // Channels {0, 2, 40} give the mask 1 + 4 = 5. Channel 40 lies past bit 31, so only the
        // set carries it, and the set read back still holds 40.
        EXPECT_EQ(mask, 5u);
    });
    Simple back;
    readArchive(bytes, back);
    EXPECT_EQ(back.channelSet.channels, (std::set<std::int32_t>{0, 2, 40}));

    struct Case {
        const char* name;
        std::function<void(ArchiveBuilder&)> fill;
        std::set<std::int32_t> channels;
    };
    // When the set is present, a read uses it over the mask. Without the set, each mask bit
    // becomes a channel, so 0x80000001 gives 0 and 31. With neither, the held {3, 50} is cleared.
    const Case cases[] = {
        {"the mask where the set is absent", [](ArchiveBuilder& a) { a.u32(2, 0x80000001u); }, {0, 31}},
        {"the set over the mask",
         [](ArchiveBuilder& a) { a.u32(2, 1).path(12, [](ArchiveBuilder& s) { s.i32s(2, {7}); }); },
         {7}},
        {"neither: no channel", [](ArchiveBuilder&) {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simple target;
        target.channelSet.channels = {3, 50};
        ArchiveBuilder a;
        c.fill(a);
        readArchive(a.bytes(), target);
        EXPECT_EQ(target.channelSet.channels, c.channels);
    }
    // An entry added by a read starts from the entry's defaults.
    Schedule schedule;
    // One simple entry under tag 3 whose entry at tag 2 carries only tag 4 = 7. The read sets
    // timelapseQuality to 7 and leaves mode 1, ips 30 and day 255 at the entry's defaults.
    readArchive(ArchiveBuilder()
                    .count(3, 1, [](ArchiveBuilder& e) { e.path(2, [](ArchiveBuilder& s) { s.u8(4, 7); }); })
                    .bytes(),
                schedule);
    ASSERT_EQ(schedule.simpleScheduleItem.size(), 1u);
    EXPECT_EQ(schedule.simpleScheduleItem[0].mode, 1);
    EXPECT_EQ(schedule.simpleScheduleItem[0].ips, 30);
    EXPECT_EQ(schedule.simpleScheduleItem[0].timelapseQuality, 7);
    EXPECT_EQ(schedule.simpleScheduleItem[0].day, 255);
}

TEST(ConfigRecording, EmptyListsLeaveNamedNodesInTheTreeForm) {
    // In the tree form, empty lists keep their named ARRAY[0] nodes. The archive writes only tags
    // 253 to 255. The schedule's tree puts Mode, tag 4, before tags 2 and 3.
    EXPECT_EQ(treeLinesOf(Schedule::ScheduleItem()),
              (std::vector<std::string>{"1 TimelapseRecord ARRAY[0]", "2 AlarmInEventRecord ARRAY[0]",
                                        "3 MotionEventRecord ARRAY[0]", "4 VidieoLossEventRecord ARRAY[0]",
                                        "5 VideoBlindEventRecord ARRAY[0]", "6 TextInEventRecord ARRAY[0]",
                                        "253 Day UINT8", "254 Begin UINT32", "255 End UINT32"}));
    EXPECT_EQ(rootTags(archiveOf(Schedule::ScheduleItem())), (std::vector<int>{253, 254, 255}));
    EXPECT_EQ(treeLinesOf(RecordingConfigPreEvent()), std::vector<std::string>{"1 PreEventItem ARRAY[0]"});
    EXPECT_EQ(treeLinesOf(Schedule()),
              (std::vector<std::string>{"1 ScheduleOn BOOL", "4 Mode UINT8", "2 AdvancedScheduleItem ARRAY[0]",
                                        "3 SimpleScheduleItem ARRAY[0]"}));
}

TEST(ConfigRecording, SdRecordingMarksAMissingOverwriteModeAndEmptiesItsCodes) {
    RecordingConfigSDRecording sd;
    // overwriteMode defaults to 1. A read whose archive carries only tag 1 sets it to 255, empties
    // vaRecordData and leaves schedule untouched.
    EXPECT_EQ(sd.overwriteMode, 1);
    sd.schedule = {3, 3, 1};
    sd.vaRecordData = {4, 4};
    readArchive(ArchiveBuilder().boolean(1, true).bytes(), sd);
    EXPECT_TRUE(sd.enable);
    EXPECT_EQ(sd.overwriteMode, 255);
    EXPECT_TRUE(sd.vaRecordData.empty());
    EXPECT_EQ(sd.schedule, (std::vector<std::uint8_t>{3, 3, 1}));
    // Once vaRecordData is set again, both lists survive a round trip. A default record writes
    // tags 1 to 4 and 6 to 10, with no tag 5.
    sd.vaRecordData = {4, 4, 2};
    RecordingConfigSDRecording back;
    readArchive(archiveOf(sd), back);
    EXPECT_EQ(back.schedule, (std::vector<std::uint8_t>{3, 3, 1}));
    EXPECT_EQ(back.vaRecordData, (std::vector<std::uint16_t>{4, 4, 2}));
    EXPECT_EQ(rootTags(archiveOf(RecordingConfigSDRecording())), (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
}

TEST(ConfigRecording, RoundTripsThroughEveryForm) {
    const RoundTrip cases[] = {
        roundTrip<RecordingConfigGeneral>("RecordingConfigGeneral"),
        roundTrip<Schedule::Setting>("RecordingConfigSchedule::Setting"),
        roundTrip<Schedule::ScheduleItem>("RecordingConfigSchedule::ScheduleItem"),
        roundTrip<Simple>("RecordingConfigSchedule::SimpleScheduleItem",
                          [](Simple& s) {
                              // Only 0 and 31 fit the mask, so -2, 32 and 500 come back only
                              // through the set.
                              s.channelSet.channels = {-2, 0, 31, 32, 500};
                          }),
        roundTrip<Schedule>("RecordingConfigSchedule"),
        roundTrip<RecordingConfigPreEvent::PreEventItem>("RecordingConfigPreEvent::PreEventItem"),
        roundTrip<RecordingConfigPreEvent>("RecordingConfigPreEvent"),
        roundTrip<RecordingConfigSDRecording>("RecordingConfigSDRecording"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    // Only bound parts are read, so both targets are bound to all four ids before the archive and
    // XML reads.
    const Ids all = {1, 2, 3, 4};
    RecordingConfig sent = dirty<RecordingConfig>(3);
    sent.subCategories = all;
    RecordingConfig back;
    back.subCategories = all;
    readArchive(archiveOf(sent), back);
    EXPECT_TRUE(back == sent);
    RecordingConfig fromTree;
    fromTree.subCategories = all;
    readXml(xmlOf(sent), fromTree);
    EXPECT_TRUE(fromTree == sent);
}

}  // namespace
}  // namespace OvixTest
