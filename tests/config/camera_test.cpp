// The camera section: its bound parts, the general per-camera items, the PTZ
// settings with their older flat form, and the hardware settings' maps with
// their read rules; round trips of every record.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/camera/CameraConfig.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Ptz = CameraConfigPtz;
using Hardware = CameraConfigHardwareSettings;

// Tests the camera section and its general, PTZ and hardware-settings records through the archive,
// tree and XML forms; rgb builds the colours the LED cases compare against. The tests show that
// only the bound parts travel and that lists are read in place over existing entries. They also
// show that the PTZ record writes and reads an older flat form beside its nested one. Finally, the
// hardware maps are rebuilt from paired key and value arrays, each map with its own rule for
// repeated keys and mismatched arrays.
G2RgbColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    G2RgbColor c;
    c.red = r;
    c.green = g;
    c.blue = b;
    return c;
}

TEST(ConfigCamera, OnlyTheBoundPartsTravel) {
    CameraConfig section = dirty<CameraConfig>(2);
    // An unbound section writes nothing at all.
    EXPECT_TRUE(itemsOf(section).empty());
    section.subCategories = std::vector<std::uint8_t>{4, 1, 2};
    // The written tags follow the binding's order, 4 before 2, and listing 1 adds no tag.
    EXPECT_EQ(rootTags(archiveOf(section)), (std::vector<int>{4, 2}));
    CameraConfig back;
    back.subCategories = std::vector<std::uint8_t>{2, 3, 4};
    // The receiver is bound to {2, 3, 4}: general and PTZ arrive, and the hardware settings keep
    // their defaults.
    readArchive(archiveOf(section), back);
    EXPECT_TRUE(back.general == section.general);
    EXPECT_TRUE(back.ptz == section.ptz);
    EXPECT_TRUE(back.hardwareSettings == Hardware());
}

TEST(ConfigCamera, GeneralItemsAreReadInPlaceFromTheirDefaults) {
    CameraConfigGeneral general;
    general.cameraItem.resize(3);
    // Hues 1, 2 and 3 mark which existing entries survive the read.
    for (std::size_t i = 0; i < 3; ++i) general.cameraItem[i].hue = static_cast<std::uint8_t>(i + 1);
    readArchive(ArchiveBuilder()
                    .count(1, 2,
                           [](ArchiveBuilder& in) {
                               // Entry 1 sends saturation 9 under tag 7; entry 2 sends nothing.
                               in.path(2, [](ArchiveBuilder& e) { e.u8(7, 9); }).path(3, [](ArchiveBuilder&) {});
                           })
                    .bytes(),
                general);
    ASSERT_EQ(general.cameraItem.size(), 2u);
    EXPECT_EQ(general.cameraItem[0].hue, 1);
    EXPECT_EQ(general.cameraItem[0].saturation, 9);
    // The list shrinks to the archive's count of 2, and both entries keep their old hue.
    EXPECT_EQ(general.cameraItem[1].hue, 2);
    CameraConfigGeneral fresh;
    readArchive(ArchiveBuilder()
                    .count(1, 3,
                           [](ArchiveBuilder& in) {
                               in.path(2, [](ArchiveBuilder&) {})
                                   .path(3, [](ArchiveBuilder&) {})
                                   .path(4, [](ArchiveBuilder& e) { e.text(5, u"Gate"); });
                           })
                    .bytes(),
                fresh);
    ASSERT_EQ(fresh.cameraItem.size(), 3u);
    const CameraConfigGeneral::Item& third = fresh.cameraItem[2];
    EXPECT_EQ(narrow(third.title), "Gate");
    EXPECT_TRUE(third.useColorControl);
    // An added item starts with colour control on, its four colour values at 128 and
    // associatedAudio at -1.
    EXPECT_EQ(std::vector<int>({third.hue, third.saturation, third.brightness, third.contrast}),
              std::vector<int>({128, 128, 128, 128}));
    EXPECT_EQ(third.associatedAudio, -1);
    // A count of 0 empties the list.
    readArchive(ArchiveBuilder().count(1, 0).bytes(), fresh);
    EXPECT_TRUE(fresh.cameraItem.empty());
    // The empty list is not written, which leaves only VideoType.
    EXPECT_EQ(rootTags(archiveOf(fresh)), (std::vector<int>{2}));
    EXPECT_EQ(treeLinesOf(fresh), (std::vector<std::string>{"1 CameraItem ARRAY[0]", "2 VideoType UINT8"}));
    EXPECT_EQ(treeLinesOf(CameraConfigGeneral::Item()),
              (std::vector<std::string>{"1 Use BOOL", "2 UseColorControl BOOL", "3 UsePtz BOOL",
                                        "4 CovertLevel UINT8", "5 Title PATH", "5/2 TEXT", "6 Hue UINT8",
                                        "7 Saturation UINT8", "8 Brightness UINT8", "9 Contrast UINT8",
                                        "10 AssociatedAudio INT32"}));
}

TEST(ConfigCamera, PtzWritesItsOlderFormBesideItsOwn) {
    const Ptz empty;
    // Even an empty record writes the nested port path (10) and the five older port bytes (3 to
    // 7), but none of its empty arrays.
    EXPECT_EQ(rootTags(archiveOf(empty)), (std::vector<int>{10, 3, 4, 5, 6, 7}));
    std::vector<std::string> top;
    for (const TreeNode& node : treeNodesOf(empty)) {
        if (node.path.find('/') == std::string::npos) top.push_back(node.line());
    }
    EXPECT_EQ(top, (std::vector<std::string>{"11 SupportedPtzProduct ARRAY[0]", "8 Name ARRAY[0]", "9 Id ARRAY[0]",
                                             "10 PortDevice PATH", "12 PtzItem ARRAY[0]", "1 PtzProduct ARRAY[0]",
                                             "2 PtzId ARRAY[0]", "3 PortType UINT8", "4 BaudRate UINT8",
                                             "5 DataBit UINT8", "6 StopBit UINT8", "7 Parity UINT8"}));
    Ptz ptz;
    Ptz::Item& item = ptz.ptzItem.emplace_back();
    item.product = 70000;
    item.id = 65537;
    Ptz::ModelInfo& product = ptz.supportedPtzProduct.emplace_back();
    product.id = 3;
    product.name = u"Dome";
    // With entries, both the nested lists and the older arrays 1, 2, 8 and 9 are written.
    EXPECT_EQ(rootTags(archiveOf(ptz)), (std::vector<int>{11, 8, 9, 10, 12, 1, 2, 3, 4, 5, 6, 7}));
    // The older arrays carry the low 16 bits; the nested entry all of them.
    const Bytes bytes = archiveOf(ptz);
    onArchive(bytes, [](G2Archive& a) {
        std::uint16_t value = 0;
        a.readUInt16Array(1, &value, 0, 1);
        // 70000 keeps its low 16 bits, 70000 - 65536 = 4464; likewise 65537 becomes 1 below.
        EXPECT_EQ(value, 4464);
        a.readUInt16Array(2, &value, 0, 1);
        EXPECT_EQ(value, 1);
    });
    Ptz back;
    readArchive(bytes, back);
    ASSERT_EQ(back.ptzItem.size(), 1u);
    // The nested entry restores the full 32-bit values, so the truncated older arrays are not used
    // when it is present.
    EXPECT_EQ(back.ptzItem[0].product, 70000u);
    EXPECT_EQ(back.ptzItem[0].id, 65537u);
    ASSERT_EQ(back.supportedPtzProduct.size(), 1u);
    EXPECT_TRUE(back == ptz);
}

TEST(ConfigCamera, PtzReadsTheOlderFormWhereItsOwnIsAbsent) {
    const auto entries = [](const Ptz& p) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const Ptz::Item& i : p.ptzItem) out.emplace_back(i.product, i.id);
        return out;
    };
    Ptz target = dirty<Ptz>(2);
    target.ptzItem.resize(3);
    target.ptzItem[0].title = {u"kept"};
    // Products {7, 8, 9} and ids {1, 2} pair up only as far as the shorter array, which gives two
    // entries.
    readArchive(ArchiveBuilder().u16s(1, {7, 8, 9}).u16s(2, {1, 2}).bytes(), target);
    EXPECT_EQ(entries(target), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{7, 1}, {8, 2}}));
    // Entry 0 keeps its title, because the older form is also read in place.
    EXPECT_EQ(target.ptzItem[0].title.size(), 1u);
    readArchive(ArchiveBuilder().bytes(), target);
    // An archive with neither form empties ptzItem.
    EXPECT_TRUE(target.ptzItem.empty());

    // The port: bytes absent from the older form become 0; TcpPort stays.
    Ptz port = dirty<Ptz>(3);
    const std::uint16_t tcpPort = port.portDevice.tcpPort;
    // Only BaudRate (tag 4) is present, so the other four older bytes become 0.
    readArchive(ArchiveBuilder().u8(4, 3).bytes(), port);
    EXPECT_EQ(std::vector<int>({port.portDevice.portType, port.portDevice.baudRate, port.portDevice.dataBit,
                                port.portDevice.stopBit, port.portDevice.parity}),
              std::vector<int>({0, 3, 0, 0, 0}));
    EXPECT_EQ(port.portDevice.tcpPort, tcpPort);
    // With the nested port, the older bytes are not read.
    Ptz nested;
    readArchive(ArchiveBuilder().path(10, [](ArchiveBuilder& in) { in.u8(2, 9); }).u8(4, 3).bytes(), nested);
    EXPECT_EQ(nested.portDevice.baudRate, 9);
    // dataBit was not sent, so it keeps its default 8, and tag 4's value 3 is ignored.
    EXPECT_EQ(nested.portDevice.dataBit, 8);

    // Products in the older form: appended when names and ids agree.
    struct Case {
        const char* name;
        Bytes archive;
        std::size_t size;
    };
    // Mismatched counts or missing names leave the one existing product. Equal counts append both
    // pairs after it. An explicit nested count of 0 empties the list and the older arrays are
    // ignored.
    const Case cases[] = {
        {"three names, two ids", ArchiveBuilder().texts(8, {u"a", u"b", u"c"}).u16s(9, {1, 2}).bytes(), 1},
        {"two names, two ids", ArchiveBuilder().texts(8, {u"a", u"b"}).u16s(9, {1, 2}).bytes(), 3},
        {"no names", ArchiveBuilder().u16s(9, {1, 2}).bytes(), 1},
        {"the nested list wins",
         ArchiveBuilder().count(11, 0).texts(8, {u"a", u"b"}).u16s(9, {1, 2}).bytes(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptz products;
        products.supportedPtzProduct.resize(1);
        products.supportedPtzProduct[0].id = 40;
        readArchive(c.archive, products);
        ASSERT_EQ(products.supportedPtzProduct.size(), c.size);
        // In the append case, entry 0 keeps id 40 and the last entry holds "b" with id 2.
        if (c.size == 3) {
            EXPECT_EQ(products.supportedPtzProduct[0].id, 40);
            EXPECT_EQ(products.supportedPtzProduct[2].id, 2);
            EXPECT_EQ(narrow(products.supportedPtzProduct[2].name), "b");
        }
    }
}

TEST(ConfigCamera, HardwareMapsFollowTheirOwnRules) {
    Hardware hardware;
    // Types {1, 2, 1} with values {10, 20, 30}: the repeated type 1 takes the later value, 30.
    readArchive(ArchiveBuilder().u16s(2, {1, 2, 1}).u16s(3, {10, 20, 30}).bytes(), hardware);
    EXPECT_EQ(hardware.values, (std::map<std::uint16_t, std::uint16_t>{{1, 30}, {2, 20}}));
    // Written from the map, the keys come out sorted, giving types {1, 2} and values {30, 20}.
    EXPECT_EQ(archiveOf(hardware), ArchiveBuilder().u16s(2, {1, 2}).u16s(3, {30, 20}).bytes());
    struct Case {
        const char* name;
        Bytes archive;
        bool kept;
    };
    // The map is replaced only when both arrays are present with equal lengths; two empty arrays
    // therefore clear it.
    const Case valueCases[] = {
        {"three types, two values", ArchiveBuilder().u16s(2, {1, 2, 3}).u16s(3, {1, 2}).bytes(), true},
        {"no items", ArchiveBuilder().bytes(), true},
        {"only types", ArchiveBuilder().u16s(2, {1}).bytes(), true},
        {"both empty", ArchiveBuilder().u16s(2, {}).u16s(3, {}).bytes(), false},
    };
    for (const Case& c : valueCases) {
        SCOPED_TRACE(c.name);
        Hardware h = dirty<Hardware>(2);
        const auto before = h.values;
        Hardware::VideoInput input;
        // The video input starts from the same map, so its read below can be compared against it.
        input.values = before;
        readArchive(c.archive, h);
        EXPECT_EQ(h.values == before, c.kept);
        // A video input's map reads the same way from tags 1 and 2.
        readArchive(ArchiveBuilder().u16s(1, {4}).u16s(2, {5, 6}).bytes(), input);
        EXPECT_EQ(input.values, before);
    }

    // Builds a count body whose colour objects go under tags 2, 3 and so on, one tag per colour.
    const auto colors = [](std::initializer_list<G2RgbColor> list) {
        return [list](ArchiveBuilder& in) {
            std::uint8_t tag = 2;
            for (const G2RgbColor& c : list) in.object(tag++, c);
        };
    };
    const G2RgbColor red = rgb(255, 0, 0), green = rgb(0, 255, 0), blue = rgb(0, 0, 255);
    struct LedCase {
        const char* name;
        Bytes archive;
        std::map<std::uint16_t, G2RgbColor> typeColors;
    };
    // Unlike the value map, a repeated LED type keeps its first colour, and every mismatched or
    // missing pair empties the map instead of keeping it.
    const LedCase ledCases[] = {
        {"a repeated type keeps its first colour",
         ArchiveBuilder().u16s(6, {1, 2, 1}).count(7, 3, colors({red, green, blue})).bytes(),
         {{1, red}, {2, green}}},
        {"three types, two colours", ArchiveBuilder().u16s(6, {1, 2, 3}).count(7, 2, colors({red, green})).bytes(), {}},
        {"no items", ArchiveBuilder().bytes(), {}},
        {"only types", ArchiveBuilder().u16s(6, {1}).bytes(), {}},
    };
    for (const LedCase& c : ledCases) {
        SCOPED_TRACE(c.name);
        Hardware::LedUnit led = dirty<Hardware::LedUnit>(2);
        // The target must start non-empty, so an emptied map is a real change.
        ASSERT_FALSE(led.typeColors.empty());
        readArchive(c.archive, led);
        EXPECT_TRUE(led.typeColors == c.typeColors);
    }
}

TEST(ConfigCamera, HardwareListsAndEmptyNodes) {
    Hardware hardware = dirty<Hardware>(2);
    // A count of 0 clears videoInput.
    readArchive(ArchiveBuilder().count(1, 0).bytes(), hardware);
    EXPECT_TRUE(hardware.videoInput.empty());
    Hardware::LedUnit emptyLed;
    EXPECT_EQ(treeLinesOf(emptyLed),
              (std::vector<std::string>{"1 UseType UINT8", "2 AutoOffTime FLOAT32", "3 Color PATH", "3/30 Red UINT8",
                                        "3/31 Green UINT8", "3/32 Blue UINT8", "3/33 Alpha UINT8",
                                        "4 BlinkDwellTime FLOAT32", "5 BlinkInterval FLOAT32"}));
    EXPECT_EQ(treeLinesOf(Hardware()), (std::vector<std::string>{"1 VideoInput ARRAY[0]", "2 ValueType ARRAY[0]",
                                                                 "3 Value ARRAY[0]", "4 LedUnits ARRAY[0]"}));
    // An empty hardware record writes no items at all, though its tree shows four empty arrays.
    EXPECT_TRUE(itemsOf(Hardware()).empty());
    Hardware appended;
    readArchive(ArchiveBuilder()
                    .count(4, 1, [](ArchiveBuilder& in) { in.path(2, [](ArchiveBuilder& e) { e.u8(1, 2); }); })
                    .bytes(),
                appended);
    ASSERT_EQ(appended.ledUnits.size(), 1u);
    Hardware::LedUnit expected;
    expected.useType = 2;
    // The added LED unit equals a default one except for the useType it was sent.
    EXPECT_TRUE(appended.ledUnits[0] == expected);
}

TEST(ConfigCamera, RoundTripsThroughEveryForm) {
    const RoundTrip cases[] = {
        roundTrip<CameraConfigGeneral::Item>("CameraConfigGeneral::Item"),
        roundTrip<CameraConfigGeneral>("CameraConfigGeneral"),
        roundTrip<Ptz::ModelInfo>("CameraConfigPtz::ModelInfo"),
        roundTrip<Ptz::Item>("CameraConfigPtz::Item"),
        roundTrip<Ptz>("CameraConfigPtz"),
        roundTrip<Hardware::VideoInput>("CameraConfigHardwareSettings::VideoInput"),
        roundTrip<Hardware::LedUnit>("CameraConfigHardwareSettings::LedUnit"),
        roundTrip<Hardware>("CameraConfigHardwareSettings"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    struct TreeCase {
        const char* name;
        Bytes archive;
        const G2RecordLayout& (*layout)();
    };
    const TreeCase trees[] = {
        {"general", archiveOf(dirty<CameraConfigGeneral>(2)), &CameraConfigGeneral::recordLayout},
        {"ptz", archiveOf(dirty<Ptz>(2)), &Ptz::recordLayout},
        {"empty ptz", archiveOf(Ptz()), &Ptz::recordLayout},
        {"hardware", archiveOf(dirty<Hardware>(2)), &Hardware::recordLayout},
        {"empty hardware", archiveOf(Hardware()), &Hardware::recordLayout},
    };
    for (const TreeCase& c : trees) {
        SCOPED_TRACE(c.name);
        // Each archive, filled or empty, survives a trip through the tree form byte for byte.
        EXPECT_EQ(throughTree(c.archive, c.layout().create), c.archive);
    }
    CameraConfig sent = dirty<CameraConfig>(3);
    // Sender and receiver share the binding {3, 2, 4}, so the XML trip covers all three parts.
    sent.subCategories = std::vector<std::uint8_t>{3, 2, 4};
    CameraConfig back;
    back.subCategories = sent.subCategories;
    readXml(xmlOf(sent), back);
    EXPECT_TRUE(back == sent) << describe(back, CameraConfig::recordLayout());
    EXPECT_EQ(archiveOf(back), archiveOf(sent));
}

}  // namespace
}  // namespace OvixTest
