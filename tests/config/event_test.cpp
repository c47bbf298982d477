// The event section: the walk over its bound sub-sections, the action
// record's resets, the packed motion grids, the sub-sections' list rules,
// single-item and odd forms, keys and empty nodes, round trips, and the set's
// binding of the section.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/event/EventConfig.h"
#include "config/event/MotionGrid.h"
#include "config/set/ConfigurationSet.h"
#include "core/object/G2Exception.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Ids = std::vector<std::uint8_t>;
using Cells = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
using MotionItem = EventConfigMotion::MotionItem;

// The nodes of a record's tree form at its own level.
Lines topLines(const G2Object& record) {
    Lines lines;
    for (const TreeNode& node : treeNodesOf(record)) {
        // A node whose path holds '/' sits inside a nested record, so only paths without it are
        // kept, in the order the tree lists them.
        if (node.path.find('/') == std::string::npos) lines.push_back(node.line());
    }
    return lines;
}

// Every field is seeded first, then the binding is set: categoryType 13 with a list of sub-section
// ids, 255 without one, matching what a ConfigurationSet read produces in the last test.
EventConfig bound(std::optional<Ids> ids, int seed) {
    EventConfig section;
    makeDirty(section, EventConfig::recordLayout(), seed);
    section.categoryType = ids ? 13 : 255;
    section.subCategories = std::move(ids);
    return section;
}

// The ids 1 to 15, one for each sub-section named in the tree below.
Ids allSubSections() {
    Ids all;
    for (std::uint8_t id = 1; id <= 15; ++id) all.push_back(id);
    return all;
}

// Only the sub-sections listed in subCategories are walked, for writing and for reading alike.
TEST(ConfigEvent, OnlyTheBoundSubSectionsTravelInTheBoundOrder) {
    struct Case {
        const char* name;
        std::optional<Ids> ids;
        std::vector<int> tags;
    };
    // An unbound section writes nothing, [6, 2] keeps its order instead of being sorted, ids
    // outside 1 to 15 are skipped, and a repeated id writes its sub-section once.
    const Case cases[] = {
        {"unbound", std::nullopt, {}},
        {"[6, 2]", Ids{6, 2}, {6, 2}},
        {"ids outside 1 to 15 passed over", Ids{0, 16, 255, 1}, {1}},
        {"an id twice", Ids{3, 3}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rootTags(archiveOf(bound(c.ids, 2))), c.tags);
    }
    // Bound to all fifteen, every sub-section shows up as a PATH node tagged with its id, in id
    // order.
    const EventConfig everything = bound(allSubSections(), 2);
    EXPECT_EQ(topLines(everything),
              (Lines{"1 AlarmIn PATH", "2 Motion PATH", "3 VideoLoss PATH", "4 VideoBlind PATH", "5 TextIn PATH",
                     "6 System PATH", "7 Audio PATH", "8 Tripzone PATH", "9 Tampering PATH",
                     "10 NotificationSchedule PATH", "11 FaceDetection PATH", "12 NetworkFailover PATH",
                     "13 VALoss PATH", "14 PIR PATH", "15 AutoTracking PATH"}));
    const Bytes bytes = archiveOf(everything);
    // Unbound, a read changes nothing; bound to [1], only the alarm inputs.
    EventConfig unbound = bound(std::nullopt, 5);
    // The full copy lets the whole section be compared after the read.
    const EventConfig before = unbound;
    readArchive(bytes, unbound);
    EXPECT_TRUE(unbound == before);
    // Same seed, bound to [1]: the alarm inputs must take what was written with seed 2, while
    // system and autoTracking, unbound here, keep their seed-5 values.
    EventConfig alarmIn = bound(Ids{1}, 5);
    const EventConfig alarmInBefore = alarmIn;
    readArchive(bytes, alarmIn);
    EXPECT_TRUE(alarmIn.alarmIn == everything.alarmIn);
    EXPECT_TRUE(alarmIn.system == alarmInBefore.system);
    EXPECT_TRUE(alarmIn.autoTracking == alarmInBefore.autoTracking);
    // The event section's version defaults to 2, where the display section's is 1.
    EXPECT_EQ(EventConfig().version, 2u);
}

TEST(ConfigEvent, TheActionTakesItsMasksAfreshAndKeepsTheRest) {
    const EventConfigActionToTake fresh;
    // Tag 14 is written right after 1, and tag 12 is missing because an empty ptzPresetAllCamera
    // writes nothing, though the tree still shows it as ARRAY[0] between 11 and 13.
    EXPECT_EQ(rootTags(archiveOf(fresh)), (std::vector<int>{1, 14, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13}));
    EXPECT_EQ(treeLinesOf(fresh),
              (Lines{"1 AlarmOutChannel UINT32", "14 AlarmOutOffChannel UINT32", "2 AudioAlarm INT32",
                     "3 FtpUpload BOOL", "4 RecordChannels UINT32", "5 PtzPreset INT8", "6 SpotMonitor INT8",
                     "7 AttachImageOnMail BOOL", "8 NotifyMask UINT32", "9 UseAudioAlarm BOOL",
                     "10 IrCutFilter UINT8", "11 BlackAndWhiteMode UINT8", "12 PtzPresetAllCamera ARRAY[0]",
                     "13 ImageTransfer BOOL"}));
    EventConfigActionToTake back;
    // Reading a default record's bytes into a default record leaves the preset and the spot
    // monitor at -1.
    readArchive(archiveOf(fresh), back);
    EXPECT_EQ(back.ptzPreset, -1);
    EXPECT_EQ(back.spotMonitor, -1);

    // The seeded action with an eight-entry preset list shows which fields a sparse read touches.
    EventConfigActionToTake action = dirty<EventConfigActionToTake>(1);
    action.ptzPresetAllCamera = Cells(8, 9);
    const EventConfigActionToTake before = action;
    // Only tag 1 = 5 and a three-entry tag 12 arrive. alarmOutChannel takes 5, and the other three
    // masks, being absent, drop to 0 instead of keeping their seeded values. The preset list is
    // replaced rather than merged, and every other field keeps its value.
    readArchive(ArchiveBuilder().u32(1, 5).u8s(12, {1, 2, 3}).bytes(), action);
    EventConfigActionToTake expected = before;
    expected.alarmOutChannel = 5;
    expected.alarmOutOffChannel = expected.recordChannels = expected.notifyMask = 0;
    expected.ptzPresetAllCamera = {1, 2, 3};
    EXPECT_TRUE(action == expected) << describe(action, EventConfigActionToTake::recordLayout());
}

// ---- grids ---------------------------------------------------------------------------

TEST(ConfigEvent, GridsPackAndUnpackBothWays) {
    // The cases set the layout: rows follow in order, each row's columns go last to first, and
    // bits fill each byte from its lowest bit. For 3 x 2, cell (0,0) lands on bit 2 and cell (1,2)
    // on bit 3, giving 0x0C. For 5 x 2, cell (0,4) is bit 0 of byte 0, and cell (1,0) is bit 9,
    // which is bit 1 of byte 1.
    struct Case {
        const char* name;
        std::uint16_t columns, rows;
        Cells cells;
        Cells packed;
    };
    const Case cases[] = {
        {"3 x 2, 1 0 0 / 0 0 1", 3, 2, {1, 0, 0, 0, 0, 1}, {0x0C}},
        {"8 x 1, last column", 8, 1, {0, 0, 0, 0, 0, 0, 0, 1}, {0x01}},
        {"8 x 1, first column", 8, 1, {1, 0, 0, 0, 0, 0, 0, 0}, {0x80}},
        {"5 x 2, rows across a byte", 5, 2, {0, 0, 0, 0, 1, 1, 0, 0, 0, 0}, {0x01, 0x02}},
        {"4 x 4, full", 4, 4, Cells(16, 1), {0xFF, 0xFF}},
        {"no cells", 0, 7, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case checks both directions, so for cells of 0 and 1 packing must be exactly undone
        // by unpacking.
        EXPECT_EQ(packMotionGrid(c.cells, c.columns, c.rows), c.packed);
        EXPECT_EQ(unpackMotionGrid(c.packed, c.columns, c.rows), c.cells);
    }
    // Any cell not 0 sets its bit; missing cells and bits count as 0.
    EXPECT_EQ(packMotionGrid(Cells{7, 0, 0, 0, 0, 200}, 3, 2), Cells{0x0C});
    // Only one of six cells is given, so cell (0,0) alone sets bit 2, which is 0x04.
    EXPECT_EQ(packMotionGrid(Cells{1}, 3, 2), Cells{0x04});
    EXPECT_EQ(unpackMotionGrid(Cells{}, 3, 2), Cells(6, 0));
    // One byte for sixteen cells fills the first two rows only.
    EXPECT_EQ(unpackMotionGrid(Cells{0xFF}, 4, 4), (Cells{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The constructor takes the grid size, and the cells are set afterwards, so a caller can give any
// grid, even one whose length does not match the size.
MotionItem itemWithGrid(std::uint16_t columns, std::uint16_t rows, Cells cells) {
    MotionItem item(columns, rows);
    item.newGridArea = std::move(cells);
    return item;
}

TEST(ConfigEvent, AMotionItemWritesItsGridPackedAndWhole) {
    // The item writes its grid twice: packed under tag 2 as the single byte 0x0C, and whole under
    // tag 9 with all six cells.
    const Bytes bytes = archiveOf(itemWithGrid(3, 2, {1, 0, 0, 0, 0, 1}));
    onArchive(bytes, [](G2Archive& a) {
        // The count read first sizes the buffer that readUInt8Array then fills.
        Cells packed(a.readArrayCount(2));
        a.readUInt8Array(2, packed.data(), 0, 0);
        EXPECT_EQ(packed, Cells{0x0C});
        EXPECT_EQ(a.readArrayCount(9), 6u);
    });
    // Tags 2 and 9 follow tag 1, and tag 10 comes before tag 8, so the write order follows the
    // layout, not the tag numbers.
    EXPECT_EQ(rootTags(bytes), (std::vector<int>{1, 2, 9, 3, 4, 5, 6, 7, 10, 8}));
    // UINT8[1] is the single packed byte of the 3 x 2 grid.
    EXPECT_EQ(topLines(itemWithGrid(3, 2, {1, 0, 0, 0, 0, 1}))[1], "2 ZoneInfo UINT8[1]");
    // Empty: nothing in the binary form, two empty nodes in the tree.
    EXPECT_EQ(rootTags(archiveOf(MotionItem())), (std::vector<int>{1, 3, 4, 5, 6, 7, 10, 8}));
    const Lines empty = topLines(MotionItem());
    EXPECT_EQ(Lines(empty.begin() + 1, empty.begin() + 3), (Lines{"2 ZoneInfo ARRAY[0]", "9 NewGridArea ARRAY[0]"}));
    EXPECT_EQ(topLines(EventConfigFaceDetection::FaceDetectionItem())[1], "2 NewGridArea ARRAY[0]");
    // A grid beyond what the packed form can count goes out whole only.
    const std::uint16_t rows = kMaxPackedGridCells / 1024 + 1;
    EXPECT_EQ(rootTags(archiveOf(MotionItem(1024, rows))), (std::vector<int>{1, 9, 3, 4, 5, 6, 7, 10, 8}));
    EXPECT_EQ(rootTags(archiveOf(MotionItem(1024, rows - 1)))[1], 2);
    // Whether the last read found PtzMotion is noted beside it.
    MotionItem ptz;
    // A read carrying tag 10 sets the flag. The next read lacks tag 10 and clears the flag, yet
    // ptzMotion keeps the true it took earlier, so the flag reports presence, not the value.
    readArchive(ArchiveBuilder().boolean(10, true).bytes(), ptz);
    EXPECT_TRUE(ptz.ptzMotionPresent);
    readArchive(ArchiveBuilder().boolean(1, true).bytes(), ptz);
    EXPECT_FALSE(ptz.ptzMotionPresent);
    EXPECT_TRUE(ptz.ptzMotion);
}

// A motion section of columns x rows whose one item carries what item() writes.
Bytes motionSection(std::uint16_t columns, std::uint16_t rows, const std::function<void(ArchiveBuilder&)>& item) {
    // Tags 3 and 4 give the section's columns and rows, and the list under tag 9 holds one entry
    // written under tag 2.
    return ArchiveBuilder()
        .u16(3, columns)
        .u16(4, rows)
        .count(9, 1, [&](ArchiveBuilder& list) { list.path(2, item); })
        .bytes();
}

TEST(ConfigEvent, AMotionSectionExpandsGridsThatCamePacked) {
    struct Case {
        const char* name;
        std::uint16_t columns, rows;
        std::function<void(ArchiveBuilder&)> item;
        Cells cells;
        bool packed;
    };
    // The bytes under tag 2 are taken as packed when a value exceeds 1 or their count differs from
    // columns x rows, while six bytes of 0 and 1 for a 3 x 2 grid stay as cells. Bytes past the
    // packed length are ignored, and missing bytes leave their bits at 0. A tag 9 grid is used as
    // sent even when it does not fit, and a grid beyond the packed limit keeps its raw bytes.
    const Case cases[] = {
        {"packed by its values", 3, 2, [](ArchiveBuilder& i) { i.u8s(2, {0x0C}); }, {1, 0, 0, 0, 0, 1}, true},
        {"cells of 0 and 1 stay cells", 3, 2, [](ArchiveBuilder& i) { i.u8s(2, {1, 0, 0, 0, 0, 1}); },
         {1, 0, 0, 0, 0, 1}, false},
        {"packed by its length", 8, 1, [](ArchiveBuilder& i) { i.u8s(2, {0x01}); }, {0, 0, 0, 0, 0, 0, 0, 1}, true},
        {"longer than packed, a value over 1", 3, 2, [](ArchiveBuilder& i) { i.u8s(2, {0x0C, 0, 5}); },
         {1, 0, 0, 0, 0, 1}, true},
        {"short packed bytes: missing bits 0", 4, 4, [](ArchiveBuilder& i) { i.u8s(2, {0x0F}); },
         {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"the whole grid wins over the packed one", 3, 2, [](ArchiveBuilder& i) { i.u8s(2, {0x0C}).u8s(9, {0, 2, 3}); },
         {0, 2, 3}, false},
        {"neither: empty", 3, 2, [](ArchiveBuilder& i) { i.boolean(1, true); }, {}, false},
        {"beyond the packed form: as it came", 1024, 600, [](ArchiveBuilder& i) { i.u8s(2, {0x0C}); }, {0x0C}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventConfigMotion section;
        // The 3 x 3 item of nine ones is read over, so each case also shows that its size becomes
        // the section's and that its old cells never survive.
        section.motionItem.push_back(itemWithGrid(3, 3, Cells(9, 1)));
        readArchive(motionSection(c.columns, c.rows, c.item), section);
        ASSERT_EQ(section.motionItem.size(), 1u);
        const MotionItem& item = section.motionItem[0];
        EXPECT_EQ(item.newGridArea, c.cells);
        // packedGridReceived is true only when the cells came from unpacking tag 2.
        EXPECT_EQ(item.packedGridReceived, c.packed);
        EXPECT_EQ(item.gridColumns, c.columns);
        EXPECT_EQ(item.gridRows, c.rows);
    }
}

TEST(ConfigEvent, APackedGridGoesBackUnusedAndALaterWholeGridIsLeftAlone) {
    EventConfigMotion section;
    // After the packed read the flag is set, and the item's tree names tag 2 Unused with six
    // entries, beside the unpacked grid under tag 9.
    readArchive(motionSection(3, 2, [](ArchiveBuilder& i) { i.u8s(2, {0x0C}); }), section);
    ASSERT_TRUE(section.motionItem.at(0).packedGridReceived);
    const Lines lines = topLines(section.motionItem[0]);
    EXPECT_EQ(lines[1], "2 Unused UINT8[6]");
    EXPECT_EQ(lines[2], "9 NewGridArea UINT8[6]");
    // The next read brings a whole grid of other values: it is kept as sent.
    readArchive(motionSection(3, 2, [](ArchiveBuilder& i) { i.u8s(9, {0, 4, 0, 0, 0, 1}); }), section);
    // The whole grid keeps its 4 even though it is neither 0 nor 1. The flag clears, and tag 2 is
    // written again as ZoneInfo with one packed byte.
    EXPECT_EQ(section.motionItem[0].newGridArea, (Cells{0, 4, 0, 0, 0, 1}));
    EXPECT_FALSE(section.motionItem[0].packedGridReceived);
    EXPECT_EQ(topLines(section.motionItem[0])[1], "2 ZoneInfo UINT8[1]");
}

TEST(ConfigEvent, GridSectionsSizeTheirItemsFromTheGridJustRead) {
    // Without the list, items keep their grids and sizes, and nothing unpacks.
    EventConfigMotion kept;
    kept.motionItem.push_back(itemWithGrid(3, 2, {0, 9, 0, 0, 0, 0}));
    // The grid size is 8 x 8 but there is no tag 9 list, so the item keeps its 3 columns and its
    // cells.
    readArchive(ArchiveBuilder().u16(3, 8).u16(4, 8).bytes(), kept);
    EXPECT_EQ(kept.motionItem[0].gridColumns, 3);
    EXPECT_EQ(kept.motionItem[0].newGridArea, (Cells{0, 9, 0, 0, 0, 0}));
    // Appended items take the section's size; their own read empties the grid.
    const Bytes two = ArchiveBuilder()
                          .u16(3, 4)
                          .u16(4, 2)
                          .count(9, 2, [](ArchiveBuilder& list) {
                              list.path(2, [](ArchiveBuilder& i) { i.u32(3, 7); }).path(3, [](ArchiveBuilder& i) {
                                  i.u8s(2, {1, 1});
                              });
                          })
                          .bytes();
    // The entry at tag 2 sets only SensitivityDay, so its grid ends empty. The entry at tag 3
    // sends two bytes under tag 2, and this appended item takes the 4 x 2 size.
    EventConfigMotion motion;
    readArchive(two, motion);
    ASSERT_EQ(motion.motionItem.size(), 2u);
    EXPECT_EQ(motion.motionItem[0].newGridArea, Cells{});
    EXPECT_EQ(motion.motionItem[0].levels.sensitivityDay, 7u);
    EXPECT_EQ(motion.motionItem[1].gridColumns, 4);
    EXPECT_EQ(motion.motionItem[1].gridRows, 2);
    // Face items read the same bytes. The kept 9 x 9 item is resized to 4 columns as well, and tag
    // 2, the face item's NewGridArea, stays as the two bytes sent, with no unpacking.
    EventConfigFaceDetection face;
    face.faceDetectionItem.emplace_back(9, 9);
    readArchive(two, face);
    ASSERT_EQ(face.faceDetectionItem.size(), 2u);
    EXPECT_EQ(face.faceDetectionItem[0].newGridArea, Cells{});
    EXPECT_EQ(face.faceDetectionItem[0].gridColumns, 4);
    EXPECT_EQ(face.faceDetectionItem[1].newGridArea, (Cells{1, 1}));
    // Trip zones: appended items take the size just read, kept ones keep theirs.
    EventConfigTripZone trip;
    trip.tripZoneItem.emplace_back(2, 2);
    trip.tripZoneItem[0].gridArea = {5};
    // The size 6 x 3 comes under tags 5 and 6, with two entries under tag 4. The kept item reads
    // Direction 1 from tag 7 but keeps its 2 x 2 size and its grid. The appended item is 6 x 3
    // with an empty grid.
    readArchive(ArchiveBuilder().u16(5, 6).u16(6, 3).count(4, 2, [](ArchiveBuilder& list) {
                    list.path(2, [](ArchiveBuilder& i) { i.u8(7, 1); }).path(3, [](ArchiveBuilder&) {});
                }).bytes(),
                trip);
    ASSERT_EQ(trip.tripZoneItem.size(), 2u);
    EXPECT_EQ(trip.tripZoneItem[0].gridColumns, 2);
    EXPECT_EQ(trip.tripZoneItem[0].gridArea, Cells{5});
    EXPECT_EQ(trip.tripZoneItem[0].direction, 1);
    EXPECT_EQ(trip.tripZoneItem[1].gridColumns, 6);
    EXPECT_EQ(trip.tripZoneItem[1].gridRows, 3);
    EXPECT_TRUE(trip.tripZoneItem[1].gridArea.empty());
}

TEST(ConfigEvent, AHugeGridSizeBuildsNothingFromAFewBytes) {
    // Appended items are not sized from the peer's grid size alone, and a
    // packed grid is expanded only as far as the read's budget goes.
    EventConfigMotion motion;
    // With 65535 x 65535 and three empty entries, the items are appended and record the size, but
    // no cells are built.
    readArchive(ArchiveBuilder().u16(3, 65535).u16(4, 65535).count(9, 3).bytes(), motion);
    ASSERT_EQ(motion.motionItem.size(), 3u);
    EXPECT_TRUE(motion.motionItem[2].newGridArea.empty());
    EXPECT_EQ(motion.motionItem[2].gridColumns, 65535);
    // Each of the 250 entries sends one packed byte for a 1024 x 511 grid, which is 523,264 cells
    // each and 130,816,000 in all. The read throws G2RangeException instead of expanding them.
    const Bytes many = ArchiveBuilder()
                           .u16(3, 1024)
                           .u16(4, 511)
                           .count(9, 250, [](ArchiveBuilder& list) {
                               // Entry tags run from 2 to 251, and the cast is needed because i +
                               // 2 is an int.
                               for (std::uint8_t i = 0; i < 250; ++i) {
                                   list.path(static_cast<std::uint8_t>(i + 2), [](ArchiveBuilder& e) { e.u8s(2, {2}); });
                               }
                           })
                           .bytes();
    EventConfigMotion expanded;
    EXPECT_THROW(readArchive(many, expanded), G2RangeException);
}

// ---- lists and single-item forms -------------------------------------------------------

TEST(ConfigEvent, ListsAreReadInPlaceOrAfreshAsTheirSubSectionSays) {
    struct Case {
        const char* name;
        std::function<std::size_t(const Bytes&)> read;  // items after reading into a list of four
        std::uint8_t tag;
        bool emptiedWhenAbsent;
    };
    // The lambda holds its own copy of the section and is mutable, so state carries across the
    // three calls of one case. resize(4) restores four entries before each read.
    const auto into = [](auto section, auto member) {
        return [section, member](const Bytes& bytes) mutable {
            (section.*member).resize(4);
            readArchive(bytes, section);
            return (section.*member).size();
        };
    };
    // tag is where each list is written. emptiedWhenAbsent marks the lists that a read clears when
    // their tag is missing, here PIR, VA loss and auto tracking.
    const Case cases[] = {
        {"alarm inputs", into(EventConfigAlarmIn(), &EventConfigAlarmIn::alarmInItem), 1, false},
        {"PIR", into(EventConfigPIR(), &EventConfigPIR::pirItem), 5, true},
        {"video loss", into(EventConfigVideoLoss(), &EventConfigVideoLoss::videoLossItem), 1, false},
        {"video blind", into(EventConfigVideoBlind(), &EventConfigVideoBlind::videoBlindItem), 1, false},
        {"tampering", into(EventConfigTampering(), &EventConfigTampering::tamperingItem), 1, false},
        {"VA loss", into(EventConfigVALoss(), &EventConfigVALoss::vaLossItem), 1, true},
        {"text inputs", into(EventConfigTextIn(), &EventConfigTextIn::textIn), 1, false},
        {"notification schedule",
         into(EventConfigNotificationSchedule(), &EventConfigNotificationSchedule::notificationScheduleItem), 1, false},
        {"network failover", into(EventConfigNetworkFailover(), &EventConfigNetworkFailover::item), 1, false},
        {"trip zones", into(EventConfigTripZone(), &EventConfigTripZone::tripZoneItem), 4, false},
        {"auto tracking", into(EventConfigAutoTracking(), &EventConfigAutoTracking::autoTrackingItems), 5, true},
        {"system schedule", into(EventConfigSystem(), &EventConfigSystem::recordCheckSchedule), 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts of 2 and 5 shrink and grow the list of four. An archive without the tag either
        // keeps the four entries or empties the list.
        EXPECT_EQ(c.read(ArchiveBuilder().count(c.tag, 2).bytes()), 2u);
        EXPECT_EQ(c.read(ArchiveBuilder().count(c.tag, 5).bytes()), 5u);
        EXPECT_EQ(c.read(ArchiveBuilder().bytes()), c.emptiedWhenAbsent ? 0u : 4u);
    }
    // In place: kept entries are read over, appended ones start from defaults.
    EventConfigVideoLoss loss;
    loss.videoLossItem.resize(2);
    loss.videoLossItem[0].networkLossIgnoreTime = 3.0f;
    loss.videoLossItem[1].analogLossIgnoreTime = 4.0f;
    // Five entries arrive, and only the first carries AnalogLossIgnoreTime 1.5 under tag 3.
    readArchive(ArchiveBuilder().count(1, 5, [](ArchiveBuilder& l) { l.path(2, [](ArchiveBuilder& e) { e.f32(3, 1.5f); }); }).bytes(),
                loss);
    ASSERT_EQ(loss.videoLossItem.size(), 5u);
    // Entry 0 keeps its NetworkLossIgnoreTime, entry 1 keeps its analog value, and appended entry
    // 4 starts at the default 0.1.
    EXPECT_EQ(loss.videoLossItem[0].networkLossIgnoreTime, 3.0f);
    EXPECT_EQ(loss.videoLossItem[0].analogLossIgnoreTime, 1.5f);
    EXPECT_EQ(loss.videoLossItem[1].analogLossIgnoreTime, 4.0f);
    EXPECT_EQ(loss.videoLossItem[4].networkLossIgnoreTime, 0.1f);
    EventConfigSystem system;
    // One schedule entry arrives with only tag 2 = 60, so beginTime takes 60 while day and
    // interval keep their defaults, 255 and 0.
    readArchive(ArchiveBuilder().count(6, 1, [](ArchiveBuilder& l) { l.path(2, [](ArchiveBuilder& e) { e.u32(2, 60); }); }).bytes(),
                system);
    ASSERT_EQ(system.recordCheckSchedule.size(), 1u);
    EXPECT_EQ(system.recordCheckSchedule[0].day, 255);
    EXPECT_EQ(system.recordCheckSchedule[0].interval, 0);
    EXPECT_EQ(system.recordCheckSchedule[0].beginTime, 60u);
}

TEST(ConfigEvent, CombinedEventsAreTakenAfreshAsASet) {
    EventConfigAlarmIn::AlarmInItem alarm;
    // CombinedEvents is a set, so 7, -1, 7 becomes {-1, 7}, and it writes back two values in
    // ascending order.
    readArchive(ArchiveBuilder().i32s(5, {7, -1, 7}).bytes(), alarm);
    EXPECT_EQ(alarm.combinedEvents, (std::set<std::int32_t>{-1, 7}));
    onArchive(archiveOf(alarm), [](G2Archive& a) {
        std::int32_t values[2] = {};
        ASSERT_EQ(a.readArrayCount(5), 2u);
        a.readInt32Array(5, values, 0, 0);
        EXPECT_EQ(values[0], -1);
        EXPECT_EQ(values[1], 7);
    });
    // A read without tag 5 empties the set rather than keeping it, and PIR items do the same with
    // a fully empty archive.
    readArchive(ArchiveBuilder().boolean(1, true).bytes(), alarm);
    EXPECT_TRUE(alarm.combinedEvents.empty());
    EventConfigPIR::PIRItem pir;
    pir.combinedEvents = {3};
    readArchive(ArchiveBuilder().bytes(), pir);
    EXPECT_TRUE(pir.combinedEvents.empty());
}

TEST(ConfigEvent, TheFirstAudioItemAlsoStandsAtTheSectionsLevel) {
    EventConfigAudio three;
    three.audioItem.resize(3);
    three.audioItem[0].sensitivity = 9;
    three.audioItem[1].sensitivity = 8;
    const Bytes bytes = archiveOf(three);
    // Tag 200 holds the list of three items, and tags 1 to 8 repeat the first item's fields at the
    // section's level.
    EXPECT_EQ(rootTags(bytes), (std::vector<int>{200, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Without the list: exactly one item, from the section's level.
    EventConfigAudio one;
    one.audioItem.resize(3);
    one.audioItem[0].ignoreInterval = 4;
    // Only tag 2 = 6 comes at the section's level. The list shrinks to one item, which takes
    // sensitivity 6 and keeps its ignoreInterval of 4, so the first item is read in place.
    readArchive(ArchiveBuilder().u8(2, 6).bytes(), one);
    ASSERT_EQ(one.audioItem.size(), 1u);
    EXPECT_EQ(one.audioItem[0].sensitivity, 6);
    EXPECT_EQ(one.audioItem[0].ignoreInterval, 4);
    // With the list, the section's own items are passed over.
    EventConfigAudio listed;
    // The three items come from tag 200, and item 1 keeps its sensitivity of 8.
    readArchive(bytes, listed);
    ASSERT_EQ(listed.audioItem.size(), 3u);
    EXPECT_EQ(listed.audioItem[1].sensitivity, 8);
    // An empty list writes nothing and reads back as one default item.
    const EventConfigAudio empty;
    // An empty audio list writes the same bytes as a default network-failover section, and its
    // tree holds only the empty tag-200 node.
    EXPECT_TRUE(archiveOf(empty) == archiveOf(EventConfigNetworkFailover()));
    EXPECT_EQ(treeLinesOf(empty), (Lines{"200 AudioItem ARRAY[0]"}));
    EventConfigAudio back;
    // Reading those bytes gives one default item, just as a read at the section's level does.
    readArchive(archiveOf(empty), back);
    ASSERT_EQ(back.audioItem.size(), 1u);
    EXPECT_TRUE(back.audioItem[0] == EventConfigAudio::AudioItem());
}

// ---- order, keys and empty nodes -------------------------------------------------------

TEST(ConfigEvent, RecordsWriteTheirItemsInTheirOrderWithTheirKeys) {
    struct Case {
        const char* name;
        std::function<Lines()> lines;
        Lines expected;
    };
    // top copies the record. withOne gives one item to a list that would otherwise leave no node.
    const auto top = [](auto record) { return [record] { return topLines(record); }; };
    const auto withOne = [](auto record, auto member) {
        return [record, member]() mutable {
            (record.*member).resize(1);
            return topLines(record);
        };
    };
    // The expected lines follow each layout's order, not the tags': the PIR item puts 5 second,
    // the video-blind item starts at 5, the text-in setup writes 9 before 8, and the trip zones
    // put 4 last. Empty VA-loss and auto-tracking lists leave no node at all, where other empty
    // lists show ARRAY[0]. The schedule entry's tag 1 has no name.
    const Case cases[] = {
        {"alarm inputs", top(EventConfigAlarmIn()),
         {"1 AlarmInItem ARRAY[0]", "2 PanicRecordAlarmIn INT8", "3 NetworkLossIgnoreTime FLOAT32"}},
        {"alarm-input item", top(EventConfigAlarmIn::AlarmInItem()),
         {"1 Use BOOL", "2 Title PATH", "3 Type UINT8", "4 Action PATH", "5 CombinedEvents ARRAY[0]"}},
        {"PIR", top(EventConfigPIR()),
         {"1 UseIgnoreTime BOOL", "2 IgnoreTimeBegin UINT32", "3 IgnoreTimeEnd UINT32", "4 IgnoreInterval INT32",
          "5 PIRItem ARRAY[0]"}},
        {"PIR item", top(EventConfigPIR::PIRItem()),
         {"1 Use BOOL", "5 ActivityPeriod UINT8", "2 Sensitivity UINT32", "3 Action PATH",
          "4 CombinedEvents ARRAY[0]"}},
        {"video loss", top(EventConfigVideoLoss()),
         {"1 VideoLossItem ARRAY[0]", "2 UseIgnoringTime BOOL", "3 IgnoreTimeBegin UINT32",
          "4 IgnoreTimeEnd UINT32", "5 Obscuration UINT16"}},
        {"video-loss item", top(EventConfigVideoLoss::VideoLossItem()),
         {"1 NetworkLossIgnoreTime FLOAT32", "2 Action PATH", "3 AnalogLossIgnoreTime FLOAT32"}},
        {"video-blind item", top(EventConfigVideoBlind::VideoBlindItem()),
         {"5 Use BOOL", "1 BlackSensitivity UINT8", "2 WhiteSensitivity UINT8", "3 ActivationTime INT16",
          "4 Action PATH"}},
        {"tampering", top(EventConfigTampering()),
         {"1 TamperingItem ARRAY[0]", "2 UseIgnoreTime BOOL", "3 IgnoreTimeBegin UINT32", "4 IgnoreTimeEnd UINT32"}},
        {"VA loss, empty", top(EventConfigVALoss()), {}},
        {"VA loss", withOne(EventConfigVALoss(), &EventConfigVALoss::vaLossItem), {"1 VALossItem PATH"}},
        {"text-in setup", top(EventConfigTextIn::TextInItem::TextInSetup()),
         {"1 PortDevice PATH", "2 TextInProduct UINT8", "3 AllowAnyCharacter BOOL", "4 TransStart PATH",
          "5 TransEnd PATH", "6 MoreLines UINT8", "7 Delimiter PATH", "9 CaseSensitive BOOL", "8 IgnoreString PATH",
          "10 TimeOut UINT32"}},
        {"text inputs", top(EventConfigTextIn()), {"1 TextIn ARRAY[0]"}},
        {"schedule entry", top(EventConfigNotificationSchedule::ScheduleItem()),
         {"1 PATH", "2 AudioAlarmForCamera ARRAY[0]", "253 Day UINT8", "254 Begin UINT32", "255 End UINT32"}},
        {"trip zones", top(EventConfigTripZone()),
         {"1 IgnoreInterval INT32", "2 DayTimeBegin UINT32", "3 DayTimeEnd UINT32", "5 GridSizeX UINT16",
          "6 GridSizeY UINT16", "4 TripZoneItem ARRAY[0]"}},
        {"trip-zone item", top(EventConfigTripZone::TripZoneItem()),
         {"1 Use BOOL", "2 SensitivityDay UINT32", "3 SensitivityNight UINT32", "4 ViewZone BOOL",
          "5 GridArea ARRAY[0]", "6 Action PATH", "7 Direction UINT8"}},
        {"auto tracking", withOne(EventConfigAutoTracking(), &EventConfigAutoTracking::autoTrackingItems),
         {"1 ImageSizeX UINT16", "2 ImageSizeY UINT16", "3 GridSizeX UINT16", "4 GridSizeY UINT16",
          "5 AutoTrackingItems PATH"}},
        {"auto tracking, empty", top(EventConfigAutoTracking()),
         {"1 ImageSizeX UINT16", "2 ImageSizeY UINT16", "3 GridSizeX UINT16", "4 GridSizeY UINT16"}},
        {"auto-tracking item", top(EventConfigAutoTracking::AutoTrackingItem()),
         {"1 Use BOOL", "2 UseZoom BOOL", "3 ObjectSize UINT32", "5 GridSizeX UINT16", "6 GridSizeY UINT16",
          "7 PanLimitLeft INT32", "8 PanLimitRight INT32", "9 TiltLimitTop INT32", "10 TiltLimitBottom INT32",
          "11 WaitingTime INT32", "12 Action PATH"}},
        {"face detection", top(EventConfigFaceDetection()),
         {"1 ImageSizeX UINT16", "2 ImageSizeY UINT16", "3 GridSizeX UINT16", "4 GridSizeY UINT16",
          "5 UseIgnoreTime BOOL", "6 IgnoreInterval INT32", "7 DayTimeBegin UINT32", "8 DayTimeEnd UINT32",
          "9 FaceDetectionItem ARRAY[0]"}},
        {"face-detection item", top(EventConfigFaceDetection::FaceDetectionItem()),
         {"1 Use BOOL", "2 NewGridArea ARRAY[0]", "3 SensitivityDay UINT32", "4 SensitivityNight UINT32",
          "5 MinBlockDay UINT32", "6 MinBlockNight UINT32", "7 ViewZone BOOL", "8 Action PATH",
          "9 MaxDetectCount UINT32"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.lines(), c.expected);
    }
    const EventConfigTextIn::TextInItem::TextInSetup setup;
    // The text-in setup's textInProduct defaults to 1.
    EXPECT_EQ(setup.textInProduct, 1);
}

TEST(ConfigEvent, TheSystemSectionWritesThirtyItemsStartingWithTheAliveCheck) {
    const EventConfigSystem fresh;
    // There are thirty root tags for thirty-two nodes because tags 6 and 8, empty lists by
    // default, write nothing.
    const std::vector<int> tags = rootTags(archiveOf(fresh));
    EXPECT_EQ(tags.size(), 30u);
    // Tag 24 comes first, and 25, 27 and 26 sit among the lower tags in layout order.
    EXPECT_EQ(tags, (std::vector<int>{24, 1, 2, 3, 4, 5, 7, 25, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 27, 19, 26, 20,
                                      21, 22, 23, 28, 29, 30, 31, 32}));
    const Lines lines = topLines(fresh);
    EXPECT_EQ(lines.size(), 32u);
    // In the tree, tag 8 stands before tag 6, and tag 21 is the twenty-fifth node.
    EXPECT_EQ(lines[6], "8 AlarmInCheckInterval ARRAY[0]");
    EXPECT_EQ(lines[7], "6 RecordCheckSchedule ARRAY[0]");
    EXPECT_EQ(lines[24], "21 EstaIscsiDisconntAction PATH");
    // The three disk thresholds default to 50.
    EXPECT_EQ(fresh.diskAlmostFullPercent, 50);
    EXPECT_EQ(fresh.diskBadPercent, 50);
    EXPECT_EQ(fresh.diskTemperature, 50);
}

// ---- round trips and the set -----------------------------------------------------------

TEST(ConfigEvent, RoundTripsThroughEveryForm) {
    // There is one round trip for every record and item type in the section, nested items
    // included.
    const RoundTrip cases[] = {
        roundTrip<EventConfigActionToTake>("EventConfigActionToTake"),
        roundTrip<EventConfigAlarmIn::AlarmInItem>("AlarmInItem"),
        roundTrip<EventConfigAlarmIn>("EventConfigAlarmIn"),
        roundTrip<EventConfigPIR::PIRItem>("PIRItem"),
        roundTrip<EventConfigPIR>("EventConfigPIR"),
        roundTrip<EventConfigDetectionLevels>("EventConfigDetectionLevels"),
        roundTrip<MotionItem>("MotionItem"),
        roundTrip<EventConfigMotion>("EventConfigMotion"),
        roundTrip<EventConfigFaceDetection::FaceDetectionItem>("FaceDetectionItem"),
        roundTrip<EventConfigFaceDetection>("EventConfigFaceDetection"),
        roundTrip<EventConfigVideoLoss::VideoLossItem>("VideoLossItem"),
        roundTrip<EventConfigVideoLoss>("EventConfigVideoLoss"),
        roundTrip<EventConfigVideoBlind::VideoBlindItem>("VideoBlindItem"),
        roundTrip<EventConfigVideoBlind>("EventConfigVideoBlind"),
        roundTrip<EventConfigTampering::TamperingItem>("TamperingItem"),
        roundTrip<EventConfigTampering>("EventConfigTampering"),
        roundTrip<EventConfigVALoss::VALossItem>("VALossItem"),
        roundTrip<EventConfigVALoss>("EventConfigVALoss"),
        roundTrip<EventConfigTextIn::TextInItem::TextInSetup>("TextInSetup"),
        roundTrip<EventConfigTextIn::TextInItem>("TextInItem"),
        roundTrip<EventConfigTextIn>("EventConfigTextIn"),
        roundTrip<EventConfigSystem::RecordCheckSchedule>("RecordCheckSchedule"),
        roundTrip<EventConfigSystem>("EventConfigSystem"),
        roundTrip<EventConfigAudio::AudioItem>("AudioItem"),
        roundTrip<EventConfigAudio>("EventConfigAudio"),
        roundTrip<EventConfigNotificationSchedule::ScheduleItem>("ScheduleItem"),
        roundTrip<EventConfigNotificationSchedule>("EventConfigNotificationSchedule"),
        roundTrip<EventConfigNetworkFailover::Item>("NetworkFailover::Item"),
        roundTrip<EventConfigNetworkFailover>("EventConfigNetworkFailover"),
        roundTrip<EventConfigTripZone::TripZoneItem>("TripZoneItem"),
        roundTrip<EventConfigTripZone>("EventConfigTripZone"),
        roundTrip<EventConfigAutoTracking::AutoTrackingItem>("AutoTrackingItem"),
        roundTrip<EventConfigAutoTracking>("EventConfigAutoTracking"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    // back is bound to all fifteen before the read, so every sub-section is read and the whole
    // section must compare equal to what was sent.
    const EventConfig sent = bound(allSubSections(), 3);
    EventConfig back;
    back.subCategories = allSubSections();
    readArchive(archiveOf(sent), back);
    EXPECT_TRUE(back == sent);
    // throughTree needs a fresh record to read into, and each one is bound to all fifteen so that
    // no sub-section is skipped.
    const auto create = []() -> std::unique_ptr<G2Object> {
        auto section = std::make_unique<EventConfig>();
        section->subCategories = allSubSections();
        return section;
    };
    // Once read, motion items carry the section's grid size, and so the
    // packed grids they write.
    for (const EventConfig& written : {sent, bound(allSubSections(), 1)}) {
        const std::unique_ptr<G2Object> settled = create();
        readArchive(archiveOf(written), *settled);
        const Bytes bytes = archiveOf(*settled);
        EXPECT_EQ(throughTree(bytes, create), bytes);
    }
}

TEST(ConfigEvent, TheSetBindsTheSectionAndKeepsItsVersionAtTwo) {
    ConfigurationSet peer;
    // The peer binds sub-sections 6 and 2 of category 13, in that order.
    peer.configurationCategory.addPath({13, 6});
    peer.configurationCategory.addPath({13, 2});
    ConfigurationSet device;
    readArchive(archiveOf(peer), device);
    // After the read, the device's section is bound to category 13, with ids 6 and 2 kept in the
    // order sent.
    EXPECT_EQ(device.eventConfig.categoryType, 13);
    EXPECT_EQ(device.eventConfig.subCategories, (Ids{6, 2}));
    device.eventConfig.system.diskBadPercent = 9;
    device.eventConfig.motion.gridSizeX = 3;
    device.eventConfig.alarmIn.panicRecordAlarmIn = 4;
    const Bytes bytes = archiveOf(device);
    // The device's bytes carry tags 2 and 6 under tag 13.
    EXPECT_EQ(tagsAt(bytes, {13}), (std::vector<int>{2, 6}));

    ConfigurationSet back;
    // Starting at version 40 shows that the read sets the version back to 2.
    back.eventConfig.version = 40;
    readArchive(bytes, back);
    // System (6) and motion (2) travel. Alarm inputs (1) are not bound, so back keeps -1 instead
    // of taking 4.
    EXPECT_EQ(back.eventConfig.system.diskBadPercent, 9);
    EXPECT_EQ(back.eventConfig.motion.gridSizeX, 3);
    EXPECT_EQ(back.eventConfig.alarmIn.panicRecordAlarmIn, -1);
    EXPECT_EQ(back.eventConfig.version, 2u);
    // A set built locally and never read writes the section empty.
    EXPECT_TRUE(tagsAt(archiveOf(peer), {13}).empty());
}

}  // namespace
}  // namespace OvixTest
