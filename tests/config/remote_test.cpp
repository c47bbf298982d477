// The remote-control section and its two records: their archives byte for
// byte, their keys in the tree form, what a read keeps, and round trips.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "config/remote/RemoteControlConfig.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;

// Parses whitespace-separated hex tokens, so "1e" gives 30. Reading stops at the end or at the
// first token that is not hex. Each value keeps only its low 8 bits through the cast, and an empty
// string gives empty Bytes.
Bytes hex(const std::string& text) {
    std::istringstream in(text);
    Bytes bytes;
    unsigned byte = 0;
    while (in >> std::hex >> byte) bytes.push_back(static_cast<std::uint8_t>(byte));
    return bytes;
}

// The archive header and the root item, whose first child is at 30.
const std::string kHead = "47 91 56 63 01  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 1e 00 00 00 ";

TEST(ConfigRemote, DefaultPortDeviceArchiveByteForByte) {
    // Each item: tag, type, next item's position, size (little-endian), data.
    const Bytes expected = hex(kHead +
                               "01 03 29 00 00 00 01 00 00 00 00 "  // 30 PortType 0
                               "02 03 34 00 00 00 01 00 00 00 05 "  // 41 BaudRate 5
                               "03 03 3f 00 00 00 01 00 00 00 08 "  // 52 DataBit 8
                               "04 03 4a 00 00 00 01 00 00 00 01 "  // 63 StopBit 1
                               "05 03 55 00 00 00 01 00 00 00 00 "  // 74 Parity 0
                               "06 05 00 00 00 00 02 00 00 00 00 00");  // 85 TcpPort 0
    // The size is 30 header bytes, five one-byte items of 11 bytes each and the two-byte TcpPort
    // item of 12: 30 + 55 + 12 = 97. Checking it first catches a miscounted hex string before the
    // byte comparison.
    ASSERT_EQ(expected.size(), 97u);
    EXPECT_EQ(archiveOf(PortDevice()), expected);
}

// The remote-control section is written whole whatever its binding. Unbound, bound to parts {2, 1}
// and bound to an empty list all give the same 198 bytes, unlike the category-driven sections,
// which write only their bound parts.
TEST(ConfigRemote, DefaultRemoteControlConfigArchiveByteForByteBoundOrNot) {
    const Bytes expected = hex(kHead +
                               "01 03 29 00 00 00 01 00 00 00 00 "        // 30 RemoteControlProduct 0
                               "02 00 76 00 00 00 33 00 00 00 "           // 41 PortDevice, first child at 51
                               "01 03 3e 00 00 00 01 00 00 00 00 "        // 51
                               "02 03 49 00 00 00 01 00 00 00 05 "        // 62
                               "03 03 54 00 00 00 01 00 00 00 08 "        // 73
                               "04 03 5f 00 00 00 01 00 00 00 01 "        // 84
                               "05 03 6a 00 00 00 01 00 00 00 00 "        // 95
                               "06 05 00 00 00 00 02 00 00 00 00 00 "     // 106
                               "03 01 81 00 00 00 01 00 00 00 00 "        // 118 Use false
                               "04 00 00 00 00 00 8b 00 00 00 "           // 129 RdsConfig, first child at 139
                               "01 01 96 00 00 00 01 00 00 00 00 "        // 139 ManualConfig
                               "02 05 a2 00 00 00 02 00 00 00 00 00 "     // 150 DisplayWidth
                               "03 05 ae 00 00 00 02 00 00 00 00 00 "     // 162 DisplayHeight
                               "04 05 ba 00 00 00 02 00 00 00 00 00 "     // 174 GuiWidth
                               "05 05 00 00 00 00 02 00 00 00 00 00");    // 186 GuiHeight
    // The last item starts at 186 and takes 12 bytes, so 186 + 12 = 198.
    ASSERT_EQ(expected.size(), 198u);
    RemoteControlConfig unbound;
    EXPECT_EQ(archiveOf(unbound), expected);
    RemoteControlConfig bound;
    bound.categoryType = 11;
    bound.subCategories = std::vector<std::uint8_t>{2, 1};
    EXPECT_EQ(archiveOf(bound), expected);
    RemoteControlConfig boundToNothing;
    boundToNothing.categoryType = 11;
    // emplace() engages the optional with an empty list, which is not the same as leaving it
    // unset.
    boundToNothing.subCategories.emplace();
    EXPECT_EQ(archiveOf(boundToNothing), expected);
}

TEST(ConfigRemote, ANewSectionIsUnboundWithVersionOne) {
    const RemoteControlConfig section;
    // 255 is the categoryType an unbound section carries; the helpers in the other tests set it
    // whenever no sub-category list is given.
    EXPECT_EQ(section.categoryType, 255);
    EXPECT_EQ(section.version, 1u);
    EXPECT_FALSE(section.subCategories.has_value());
}

// A path such as "2/1" names item 1 inside item 2. PATH marks a nested level, and the other types
// give each value's width.
TEST(ConfigRemote, TreeFormNamesEveryItem) {
    EXPECT_EQ(treeLinesOf(RemoteControlConfig()),
              (std::vector<std::string>{"1 RemoteControlProduct UINT8", "2 PortDevice PATH", "2/1 PortType UINT8",
                                        "2/2 BaudRate UINT8", "2/3 DataBit UINT8", "2/4 StopBit UINT8",
                                        "2/5 Parity UINT8", "2/6 TcpPort UINT16", "3 Use BOOL", "4 RdsConfig PATH",
                                        "4/1 ManualConfig BOOL", "4/2 DisplayWidth UINT16",
                                        "4/3 DisplayHeight UINT16", "4/4 GuiWidth UINT16", "4/5 GuiHeight UINT16"}));
}

TEST(ConfigRemote, AbsentItemsKeepTheirFields) {
    struct Case {
        const char* name;
        Bytes archive;
        // Each case edits a copy of the target to show what the read should change. Any field the
        // lambda leaves alone must survive the read.
        std::function<void(RemoteControlConfig&)> expect;  // applied to the target's copy before the read
    };
    const Case cases[] = {
        {"port without TcpPort",
         ArchiveBuilder()
             .path(2, [](ArchiveBuilder& in) { in.u8(1, 1).u8(2, 9).u8(3, 7).u8(4, 2).u8(5, 1); })
             .bytes(),
         [](RemoteControlConfig& c) {
             // These values mirror the builder's u8 calls above, tag by tag.
             c.portDevice.portType = 1;
             c.portDevice.baudRate = 9;
             c.portDevice.dataBit = 7;
             c.portDevice.stopBit = 2;
             c.portDevice.parity = 1;
         }},
        {"only Use", ArchiveBuilder().boolean(3, true).bytes(), [](RemoteControlConfig& c) { c.use = true; }},
        {"nothing", ArchiveBuilder().bytes(), [](RemoteControlConfig&) {}},
        {"empty port and display levels",
         ArchiveBuilder().path(2, [](ArchiveBuilder&) {}).path(4, [](ArchiveBuilder&) {}).bytes(),
         [](RemoteControlConfig&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seed fills the target with values away from the defaults. A read that reset an
        // absent field to its default would then show up as a mismatch.
        RemoteControlConfig target = dirty<RemoteControlConfig>(5);
        // No case's archive holds TcpPort (tag 6 inside the port path), so 8000 must survive every
        // read.
        target.portDevice.tcpPort = 8000;
        RemoteControlConfig expected = target;
        c.expect(expected);
        readArchive(c.archive, target);
        // On failure, describe prints the whole target by its layout, so the field that differs
        // can be read off.
        EXPECT_TRUE(target == expected) << describe(target, RemoteControlConfig::recordLayout());
        EXPECT_EQ(target.portDevice.tcpPort, 8000);
    }
}

// Each roundTrip checks one record type through the forms the helper covers. The tree cases below
// also need an archive turned into the tree form and back to come out byte for byte.
TEST(ConfigRemote, RoundTripsThroughEveryForm) {
    const RoundTrip cases[] = {
        roundTrip<PortDevice>("PortDevice"),
        roundTrip<RdsConfig>("RdsConfig"),
        roundTrip<RemoteControlConfig>("RemoteControlConfig"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    struct TreeCase {
        const char* name;
        Bytes archive;
        // Pointer to the type's static layout accessor, so each case can hand the tree its create
        // function.
        const G2RecordLayout& (*layout)();
    };
    const TreeCase trees[] = {
        {"PortDevice", archiveOf(dirty<PortDevice>(2)), &PortDevice::recordLayout},
        {"RdsConfig", archiveOf(dirty<RdsConfig>(2)), &RdsConfig::recordLayout},
        {"RemoteControlConfig", archiveOf(dirty<RemoteControlConfig>(2)), &RemoteControlConfig::recordLayout},
        {"default RemoteControlConfig", archiveOf(RemoteControlConfig()), &RemoteControlConfig::recordLayout},
    };
    for (const TreeCase& c : trees) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(throughTree(c.archive, c.layout().create), c.archive);
    }
}

// Copying carries categoryType, version and subCategories along with the fields, and the copy
// compares equal to its source.
TEST(ConfigRemote, CopiesKeepTheBinding) {
    RemoteControlConfig section = dirty<RemoteControlConfig>(1);
    section.categoryType = 11;
    section.version = 4;
    section.subCategories = std::vector<std::uint8_t>{1};
    const RemoteControlConfig copy = section;
    EXPECT_TRUE(copy == section);
    EXPECT_EQ(copy.categoryType, 11);
    EXPECT_EQ(copy.version, 4u);
    EXPECT_EQ(copy.subCategories, section.subCategories);
}

}  // namespace
}  // namespace OvixTest
