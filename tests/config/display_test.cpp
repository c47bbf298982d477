// The display section: its sets and the spot-monitor map, their read rules
// and empty nodes, and round trips.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/display/DisplayConfig.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Spots = std::map<std::uint8_t, std::uint16_t>;

// std::map orders entries by key, so a map inserted as {3,10},{1,5} must write keys 1, 3 under tag
// 9 and values 5, 10 under tag 10, each value at the same position as its key.
TEST(ConfigDisplay, TheSpotMonitorMapGoesOutInKeyOrder) {
    DisplayConfig display;
    display.spotMonitor = {{3, 10}, {1, 5}};
    // Tags 1 and 2 are absent because the empty OsdField and CameraInfoType sets write nothing,
    // while tags 3 to 8 carry the default scalars.
    const Bytes expected = ArchiveBuilder()
                               .u16(3, 0)
                               .u8(4, 0)
                               .u16(5, 0)
                               .boolean(6, false)
                               .u8(7, 0)
                               .u16(8, 0)
                               .u8s(9, {1, 3})
                               .u16s(10, {5, 10})
                               .bytes();
    EXPECT_EQ(archiveOf(display), expected);
}

TEST(ConfigDisplay, Reads) {
    struct Case {
        const char* name;
        Bytes archive;
        std::set<std::uint8_t> osd;
        Spots spots;
    };
    // Every config starts with these values, so a case that expects them shows the read left that
    // field untouched.
    const std::set<std::uint8_t> kept = {7, 8};
    const Spots keptSpots = {{9, 90}};
    // Duplicates in OsdField collapse into the set. A repeated spot key lets the later value win,
    // so keys 2, 2 with values 7, 9 give {2: 9}. Keys pair with values by position up to the
    // shorter list. A list missing on either side keeps the old map, while two empty lists clear
    // it.
    const Case cases[] = {
        {"OsdField 4, 1, 4", ArchiveBuilder().u8s(1, {4, 1, 4}).bytes(), {1, 4}, keptSpots},
        {"nothing", ArchiveBuilder().bytes(), kept, keptSpots},
        {"keys 2, 2 with 7, 9", ArchiveBuilder().u8s(9, {2, 2}).u16s(10, {7, 9}).bytes(), kept, {{2, 9}}},
        {"keys without values", ArchiveBuilder().u8s(9, {1}).bytes(), kept, keptSpots},
        {"values without keys", ArchiveBuilder().u16s(10, {1}).bytes(), kept, keptSpots},
        {"fewer values than keys", ArchiveBuilder().u8s(9, {1, 2, 3}).u16s(10, {10, 20}).bytes(), kept,
         {{1, 10}, {2, 20}}},
        {"values beyond the keys", ArchiveBuilder().u8s(9, {4}).u16s(10, {40, 50}).bytes(), kept, {{4, 40}}},
        {"both empty", ArchiveBuilder().u8s(9, {}).u16s(10, {}).bytes(), kept, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other fields come from dirty(2) and are copied into expected, so the comparison also
        // catches a read that resets fields it did not find.
        DisplayConfig display = dirty<DisplayConfig>(2);
        display.osdField = kept;
        display.spotMonitor = keptSpots;
        DisplayConfig expected = display;
        expected.osdField = c.osd;
        expected.spotMonitor = c.spots;
        readArchive(c.archive, display);
        EXPECT_TRUE(display == expected) << describe(display, DisplayConfig::recordLayout());
    }
}

// A default config writes only tags 3 to 8, while its tree keeps a node for each of the ten
// fields, with ARRAY[0] for every empty container.
TEST(ConfigDisplay, EmptySetsAndMapsLeaveNamedNodesInTheTreeOnly) {
    const DisplayConfig display;
    EXPECT_EQ(rootTags(archiveOf(display)), (std::vector<int>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(treeLinesOf(display),
              (std::vector<std::string>{"1 OsdField ARRAY[0]", "2 CameraInfoType ARRAY[0]",
                                        "3 CameraInfoDwellTime UINT16", "4 PrimaryDisplaySequenceMode UINT8",
                                        "5 PrimaryDisplaySequenceDwellTime UINT16",
                                        "6 PrimaryDisplayEventMonitoringOn BOOL", "7 SecondaryDisplaySequenceMode UINT8",
                                        "8 SecondaryDisplaySequenceDwellTime UINT16", "9 SpotMonitorCamera ARRAY[0]",
                                        "10 SpotMonitorCameraDwellTime ARRAY[0]"}));
    // A fresh section starts at version 1 with categoryType 255.
    const DisplayConfig section;
    EXPECT_EQ(section.version, 1u);
    EXPECT_EQ(section.categoryType, 255);
}

// After the generic check, bytes from a seeded config are rebuilt through the tree form into a
// record made by recordLayout().create, and must come back byte for byte.
TEST(ConfigDisplay, RoundTripsThroughEveryForm) {
    roundTrip<DisplayConfig>("DisplayConfig").check();
    const Bytes bytes = archiveOf(dirty<DisplayConfig>(3));
    EXPECT_EQ(throughTree(bytes, DisplayConfig::recordLayout().create), bytes);
}

}  // namespace
}  // namespace OvixTest
