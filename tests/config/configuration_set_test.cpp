// The configuration set: identification from the product, the order of its
// items, the category list derived from the items present, binding and
// version copy, the tree and XML forms, the valid-value conversion around
// writing and reading, the modification result that carries a set, and the
// sections the set holds: each read and written under its id with its
// version, the account modifications held but never archived, and an export
// that keeps passwords and fully privileged groups out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/set/ConfigurationModifyResult.h"
#include "config/set/ConfigurationSet.h"
#include "core/archive/G2XmlArchive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "product/G2ProductInfo.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Category = ConfigurationCategory::Category;

// Renders only two levels: each top-level type, then the types of its direct sub-categories in
// braces. Deeper levels are dropped, so 14{3{9}} would show as "14{3}".
std::string show(const std::vector<Category>& list) {
    std::string out;
    for (const auto& c : list) {
        out += (out.empty() ? "" : " ") + std::to_string(c.type);
        if (c.subCategories.empty()) continue;
        out += "{";
        for (std::size_t i = 0; i < c.subCategories.size(); ++i)
            out += (i ? "," : "") + std::to_string(c.subCategories[i]->type);
        out += "}";
    }
    return out;
}

// Reports whether tag occurs among the tags at path inside bytes. An empty path means the root.
bool hasTag(const Bytes& bytes, int tag, const std::vector<std::uint8_t>& path = {}) {
    const std::vector<int> tags = tagsAt(bytes, path);
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Builds a product whose last model code and version strings are checked by the identification
// test.
G2ProductInfo productWith(std::vector<std::uint32_t> codes) {
    G2ProductInfo p;
    p.modelCodes = std::move(codes);
    p.hardwareVersion = u"hw 2";
    p.softwareVersion = u"sw 3";
    p.softwareVersionDetail = u"build 4";
    return p;
}

// A bare set writes tags 199, 198 and 197 but not 202, and its tree has no ModelLine. A set built
// from a product takes the product from the last model code and copies the three version strings.
TEST(ConfigConfigurationSet, IdentificationComesFromTheProduct) {
    const ConfigurationSet bare;
    EXPECT_EQ(bare.product, 0u);
    EXPECT_FALSE(bare.productInfo);
    EXPECT_FALSE(bare.defaultSetup);
    const Bytes bareBytes = archiveOf(bare);
    EXPECT_FALSE(hasTag(bareBytes, 202));
    for (int tag : {199, 198, 197}) EXPECT_TRUE(hasTag(bareBytes, tag)) << tag;
    for (const auto& line : treeLinesOf(bare)) EXPECT_EQ(line.find("ModelLine"), std::string::npos) << line;

    const G2ProductInfo source = productWith({10, 20});
    ConfigurationSet made(&source, true);
    // The product comes from the last model code, so {10, 20} gives 20.
    EXPECT_EQ(made.product, 20u);
    EXPECT_EQ(made.swVersion, G2String(u"sw 3"));
    EXPECT_EQ(made.hwVersion, G2String(u"hw 2"));
    EXPECT_EQ(made.swBuild, G2String(u"build 4"));
    EXPECT_TRUE(made.defaultSetup);
    ASSERT_TRUE(made.productInfo);
    // The set keeps its own copy of the product info, not a pointer to the caller's object.
    EXPECT_NE(made.productInfo.get(), &source);
    EXPECT_EQ(made.productInfo->modelCodes, source.modelCodes);

    // The model line goes out from the product only: a set that read one
    // and holds no product does not send it on.
    ConfigurationSet received;
    received.modelLine = {1};
    readArchive(archiveOf(made), received);
    // The model line read from the archive replaces the {1} set beforehand.
    EXPECT_EQ(received.modelLine, (std::vector<std::uint32_t>{10, 20}));
    EXPECT_EQ(received.product, 20u);
    EXPECT_TRUE(received.defaultSetup);
    // received has no product info, so writing it leaves out tag 202 even though it holds a model
    // line.
    EXPECT_FALSE(hasTag(archiveOf(received), 202));
    // Absent, the model line is emptied.
    readArchive(bareBytes, received);
    EXPECT_TRUE(received.modelLine.empty());
}

// Root items go out in a fixed order: 255, 2, 252, 201, 199, 198, 197, 253 and 203, then the
// sections. Id 40 has no section, so only 11 follows.
TEST(ConfigConfigurationSet, ItemsGoOutInTheirOrder) {
    ConfigurationSet set;
    set.configurationCategory.addPath({11});
    set.configurationCategory.addPath({40});
    // Listing 40 adds no item, because no section is bound to that id.
    EXPECT_EQ(rootTags(archiveOf(set)), (std::vector<int>{255, 2, 252, 201, 199, 198, 197, 253, 203, 11}));
}

// A flat section goes out with all four of its items, even though only two fields were set.
TEST(ConfigConfigurationSet, AFlatSectionIsWrittenWholeAndWaitingIdsAreSkipped) {
    ConfigurationSet set;
    set.remoteControlConfig.use = true;
    set.remoteControlConfig.rdsConfig.guiWidth = 800;
    set.configurationCategory.addPath({3});
    set.configurationCategory.addPath({11});
    const Bytes bytes = archiveOf(set);
    // All four items 1 to 4 appear under tag 11, including the ones left at their defaults.
    EXPECT_EQ(tagsAt(bytes, {11}), (std::vector<int>{1, 2, 3, 4}));
    // Id 3 is listed without parts. The expectation ties its presence to isBound rather than
    // fixing it either way.
    EXPECT_EQ(hasTag(bytes, 3), ConfigurationSections::isBound(3));

    ConfigurationSet back;
    readArchive(bytes, back);
    EXPECT_TRUE(back.remoteControlConfig.use);
    EXPECT_EQ(back.remoteControlConfig.rdsConfig.guiWidth, 800);
    EXPECT_EQ(back.remoteControlConfig.categoryType, 11);
    // A flat section is bound with an empty parts list, not with no list at all.
    EXPECT_EQ(back.remoteControlConfig.subCategories, std::vector<std::uint8_t>{});
    EXPECT_EQ(show(back.configurationCategory.subCategories), "3 11");
}

// Item 2 carries the version record, and its field 10 is the remote-control version. Each case
// varies whether id 11 is listed and whether item 11 is present.
TEST(ConfigConfigurationSet, ReadingCopiesVersionsIntoTheListedSections) {
    struct Case {
        const char* name;
        bool listed;
        bool sectionItem;
        std::uint32_t version;
    };
    const Case cases[] = {
        {"listed with its item", true, true, 5},
        {"listed without its item", true, false, 5},
        {"not listed", false, true, 9},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ArchiveBuilder b;
        ConfigurationCategory list;
        list.addPath({tc.listed ? std::uint8_t(11) : std::uint8_t(40)});
        // Item 255 carries the category list. Id 40 stands in the list when 11 should not be
        // listed.
        b.object(255, list).path(2, [](ArchiveBuilder& v) { v.u32(10, 5); });
        if (tc.sectionItem) b.path(11, [](ArchiveBuilder& s) { s.u8(1, 3); });
        ConfigurationSet set;
        set.remoteControlConfig.version = 9;
        readArchive(b.bytes(), set);
        EXPECT_EQ(set.version.remoteControlConfigVersion, 5u);
        // A listed section takes version 5 with or without its item. An unlisted one keeps its 9.
        EXPECT_EQ(set.remoteControlConfig.version, tc.version);
        // The section's content is read only when it is both listed and present.
        EXPECT_EQ(set.remoteControlConfig.remoteControlProduct, tc.listed && tc.sectionItem ? 3 : 0);
        EXPECT_EQ(set.remoteControlConfig.categoryType, tc.listed ? 11 : 255);
    }
}

// With no item 255, the list is built from the section items the archive holds, and added after
// what the set already had.
TEST(ConfigConfigurationSet, WithoutACategoryListTheItemsPresentMakeIt) {
    const Bytes bytes = ArchiveBuilder()
                            .path(5, [](ArchiveBuilder& s) { s.u8(1, 0).u8(7, 0).u8(30, 0); })
                            .path(10, [](ArchiveBuilder& s) { s.u16(3, 0); })
                            .path(11, [](ArchiveBuilder& s) { s.u8(1, 6); })
                            .path(18, [](ArchiveBuilder& s) { s.u8(1, 0); })
                            .u8(22, 0)
                            .u8(2, 0)
                            .bytes();
    ConfigurationSet set;
    set.configurationCategory.addPath({40});
    readArchive(bytes, set);
    // Appended to what was there; the pairs of the video parts are not applied.
    EXPECT_EQ(show(set.configurationCategory.subCategories), "40 5{1,7} 10 11 18");
    EXPECT_EQ(set.remoteControlConfig.remoteControlProduct, 6);
    EXPECT_EQ(set.remoteControlConfig.categoryType, 11);

    ConfigurationSet video;
    readArchive(ArchiveBuilder().path(14, [](ArchiveBuilder& s) { s.u8(1, 0).u8(15, 0).u8(16, 0); }).bytes(), video);
    // 16 is not taken under 14 while 15 is, and part 1 is not paired with 8 here.
    EXPECT_EQ(show(video.configurationCategory.subCategories), "14{1,15}");
}

// A tree with no category list, whose only root item is the set's node, gets its list from that
// node's children. The repeated key 2 is listed once, and 14{8} gets no pairing.
TEST(ConfigConfigurationSet, ATreeWithoutACategoryListDerivesItFromTheSetsNode) {
    const std::string xml = R"(<?xml version="1.0" encoding="utf-8" ?>
<root version="1">
  <node key="1" type="PATH">
    <node key="11" name="RemoteControlConfig" type="PATH">
      <node key="1" name="RemoteControlProduct" type="UINT8">4</node>
      <node key="2" name="PortDevice" type="PATH"/>
      <node key="2" name="again" type="PATH"/>
    </node>
    <node key="14" type="PATH">
      <node key="8" type="PATH"/>
    </node>
  </node>
</root>
)";
    G2XmlArchive archive;
    archive.fromXml(xml);
    ConfigurationSet set;
    set.configurationCategory.addPath({40});
    set.configurationCategory.defaultSetup = true;
    // readObject returns true when it finds tag 1 and reads the set.
    ASSERT_TRUE(archive.readObject(1, set));
    // The 40 that was listed beforehand is gone: the derived list replaces it.
    EXPECT_EQ(show(set.configurationCategory.subCategories), "11{1,2} 14{8}");
    // Deriving the list also clears defaultSetup.
    EXPECT_FALSE(set.configurationCategory.defaultSetup);
    EXPECT_EQ(set.remoteControlConfig.remoteControlProduct, 4);

    // Not the only item of the tree: the list is cleared and nothing derived.
    const std::string two = R"(<?xml version="1.0" encoding="utf-8" ?>
<root version="1">
  <node key="1" type="PATH"><node key="11" type="PATH"/></node>
  <node key="2" type="PATH"/>
</root>
)";
    G2XmlArchive other;
    other.fromXml(two);
    ConfigurationSet none;
    none.configurationCategory.addPath({40});
    ASSERT_TRUE(other.readObject(1, none));
    // The root holds a second item, so the list ends up empty: the 40 is cleared and nothing is
    // derived.
    EXPECT_EQ(show(none.configurationCategory.subCategories), "");
}

// Writes the set into an XML archive backed by a memory stream, then inspects the element tree.
TEST(ConfigConfigurationSet, TheXmlExportIsRootedAtConfigurationSet) {
    ConfigurationSet set;
    set.configurationCategory.addPath({11});
    set.capabilityScript.bytes = {1, 2, 3};
    set.remoteControlConfig.use = true;

    G2XmlArchive archive;
    G2MemoryStream stream;
    stream.init(512, true, 0, false);
    archive.attach(stream, true);
    // The name passed here becomes the root element's name, and the set's tag becomes the root's
    // tag.
    archive.writeObject(1, set, u"ConfigurationSet");
    archive.writeUInt8(2, 7, u"AfterTheSet");
    auto root = archive.parser()->rootElement();
    EXPECT_EQ(root->name(), G2String(u"ConfigurationSet"));
    EXPECT_EQ(root->tag(), 1);
    // The root holds two children: the set's items under tag 1, and the following item under tag
    // 2.
    ASSERT_EQ(root->childCount(), 2u);
    EXPECT_EQ(root->child(0)->tag(), 1);
    EXPECT_EQ(root->child(1)->tag(), 2);
    const auto& items = root->child(0)->children();
    // The XML form has no item 203, so the capability script stays out of it.
    EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](const auto& e) { return e->tag() == 203; }));

    ConfigurationSet back;
    back.capabilityScript.bytes = {9};
    G2XmlArchive again;
    again.fromXml(archive.toXml());
    ASSERT_TRUE(again.readObject(1, back));
    EXPECT_TRUE(back.remoteControlConfig.use);
    // Reading the XML leaves the script the reader already held, here {9}.
    EXPECT_EQ(back.capabilityScript.bytes, (std::vector<std::uint8_t>{9}));
    EXPECT_EQ(show(back.configurationCategory.subCategories), "11");

    // Binary: the script travels.
    ConfigurationSet binary;
    readArchive(archiveOf(set), binary);
    EXPECT_EQ(binary.capabilityScript.bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

// The script is read as a memory stream reads itself: item 2 is a BINARY of
// exactly the count of item 1, and any other item raises the archive's error.
TEST(ConfigConfigurationSet, TheCapabilityScriptIsReadAsAMemoryStream) {
    // kNone marks a count or an expected error as absent.
    constexpr std::int64_t kNone = -1;
    enum Item2 { kBinary, kInt32, kAbsent };
    struct Case {
        const char* name;
        std::int64_t count;  // item 1
        Item2 bytes;         // item 2: 16 bytes, an INT32 or nothing
        int code;            // the archive's error, kNone for none
    };
    const Case cases[] = {
        {"as counted", 16, kBinary, kNone},
        {"one byte more counted", 17, kBinary, G2Archive::kSizeMismatch},
        {"one byte less counted", 15, kBinary, G2Archive::kSizeMismatch},
        {"a count near 4 GiB", 0xFFFFFFF0u, kBinary, G2Archive::kSizeMismatch},
        {"bytes of another type", 16, kInt32, G2Archive::kTypeMismatch},
        {"bytes without a count", kNone, kBinary, kNone},
        {"a count without bytes", 16, kAbsent, kNone},
    };
    // Sixteen identical bytes serve as the script's payload.
    const Bytes sixteen(16, 0x78);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto script = [&](ArchiveBuilder& s) {
            if (c.count != kNone) s.u32(1, static_cast<std::uint32_t>(c.count));
            if (c.bytes == kBinary) s.binary(2, sixteen);
            if (c.bytes == kInt32) s.i32(2, 16);
        };
        ConfigurationCategory remote;
        remote.addPath({11});
        // The script sits between the category list and section 11. A read that fails on the
        // script therefore shows whether the later section was reached.
        const Bytes set = ArchiveBuilder()
                              .object(255, remote)
                              .path(203, script)
                              .path(11, [](ArchiveBuilder& r) { r.u8(1, 7); })
                              .bytes();
        G2MemoryStream stream(64, true);
        ConfigurationSet read;
        read.capabilityScript.bytes = {9};
        if (c.code == kNone) {
            // Without either a count or a BINARY, the script reads as empty, which replaces the
            // earlier {9}.
            const Bytes expected = c.count == kNone || c.bytes == kAbsent ? Bytes() : sixteen;
            readArchive(set, read);
            EXPECT_EQ(read.capabilityScript.bytes, expected);
            EXPECT_EQ(read.remoteControlConfig.remoteControlProduct, 7);
            // The same item is read straight into a bare memory stream, which must give the same
            // bytes as the set's script.
            ASSERT_TRUE(readUnder(ArchiveBuilder().path(203, script).bytes(), 203, stream));
            EXPECT_EQ(bytesOf(stream), expected);
            continue;
        }
        // What came before the script was read; the sections after it were not.
        try {
            readArchive(set, read);
            ADD_FAILURE() << "the set was read";
        } catch (const G2Exception& e) {
            EXPECT_EQ(e.code(), c.code);
        }
        // A failed script read leaves section 11 unread, so its product is not 7.
        EXPECT_NE(read.remoteControlConfig.remoteControlProduct, 7);
        try {
            readUnder(ArchiveBuilder().path(203, script).bytes(), 203, stream);
            ADD_FAILURE() << "the stream was read";
        } catch (const G2Exception& e) {
            EXPECT_EQ(e.code(), c.code);
        }
    }
}

// Builds valid values for video 14, holding current part 7, which holds an array of cameras. The
// category list has only 14/7.
TEST(ConfigConfigurationSet, TheVideoValidValuesAreConvertedAroundWritingAndReading) {
    ConfigurationSet set;
    set.configurationCategory.addPath({14, 7});
    auto video = std::make_shared<G2SetupValidValue>();
    video->key = 14;
    set.validValues.subNode.push_back(video);
    auto current = std::make_shared<G2SetupValidValue>();
    current->key = 7;
    video->subNode.push_back(current);
    auto cameras = std::make_shared<G2SetupValidValue>();
    cameras->key = 1;
    current->subNode.push_back(cameras);
    auto camera = std::make_shared<G2SetupValidValue>();
    cameras->arrayValue.push_back(camera);
    auto streams = std::make_shared<G2SetupValidValue>();
    streams->key = 12;
    camera->subNode.push_back(streams);

    const Bytes bytes = archiveOf(set);
    // Writing changes the source itself: the video node gains sub-node 2 next to 7.
    EXPECT_TRUE(video->hasSubNode(2));
    EXPECT_EQ(show(set.configurationCategory.subCategories), "14{7,2}");
    ConfigurationSet back;
    readArchive(bytes, back);
    const auto backVideo = back.validValues.findSubNode(14);
    ASSERT_TRUE(backVideo);
    // After reading, video again holds two sub-nodes.
    EXPECT_EQ(backVideo->subNode.size(), 2u);
}

// A set read twice, then edited and written, must bind and write only the sections its current
// list names.
TEST(ConfigConfigurationSet, RereadingAndEditingTheListLeaveNoDanglingBinding) {
    ConfigurationSet first;
    first.configurationCategory.addPath({11, 1});
    first.configurationCategory.addPath({11, 2});
    first.configurationCategory.addPath({3, 1});
    ConfigurationSet set;
    readArchive(archiveOf(first), set);
    // The first read binds remote control with the parts listed under 11.
    EXPECT_EQ(set.remoteControlConfig.subCategories, (std::vector<std::uint8_t>{1, 2}));

    // A second read with a shorter list.
    ConfigurationSet shorter;
    shorter.configurationCategory.addPath({3});
    readArchive(archiveOf(shorter), set);
    EXPECT_EQ(show(set.configurationCategory.subCategories), "3");
    // After a read whose list lacks 11, the section keeps its categoryType but is no longer bound.
    EXPECT_EQ(set.remoteControlConfig.categoryType, 11);
    // The parts are reset to no list at all, while system config, listed as 3, stays bound.
    EXPECT_FALSE(set.remoteControlConfig.subCategories.has_value());
    EXPECT_TRUE(set.systemConfig.subCategories.has_value());

    // Edits to the list after a read, then a write.
    set.configurationCategory.clear();
    set.configurationCategory.addPath({11, 5});
    // Adds 50 more ids, 100 to 149, that have no section, to check that a long list written after
    // edits reads back whole.
    for (int i = 0; i < 50; ++i) set.configurationCategory.addPath({static_cast<std::uint8_t>(100 + i), 1});
    const Bytes bytes = archiveOf(set);
    EXPECT_TRUE(hasTag(bytes, 11));
    ConfigurationSet back;
    readArchive(bytes, back);
    // All 51 entries come back, including ids with no section.
    EXPECT_EQ(back.configurationCategory.subCategories.size(), 51u);
}

// A video server sizes the per-camera streaming, camera-info and fisheye records to its camera
// count, zero included. The recorder streaming record stays at one entry.
TEST(ConfigConfigurationSet, AVideoServerSizesThePerCameraRecords) {
    struct Case {
        std::uint8_t cameras;
        std::size_t expected;
    };
    for (const Case& c : {Case{4, 4}, Case{0, 0}, Case{1, 1}}) {
        SCOPED_TRACE(int(c.cameras));
        G2ProductInfo_VideoServer server(1, 20001, 0, u"server");
        server.deviceCaps.cameraCount = c.cameras;
        const ConfigurationSet set(&server);
        const VideoConfig& video = set.videoConfig;
        // With 0 cameras these lists are empty.
        EXPECT_EQ(video.streaming.cameraStream.size(), c.expected);
        EXPECT_EQ(video.camera.cameraInfo.size(), c.expected);
        EXPECT_EQ(video.camera.fishEyeInfo.size(), c.expected);
        // Recorder streaming stays at one entry whatever the camera count.
        EXPECT_EQ(video.recorderStreaming.cameraStream.size(), 1u);
    }
    // Any other product keeps the section's single entries.
    const G2ProductInfo plain = productWith({10});
    const ConfigurationSet set(&plain);
    EXPECT_EQ(set.videoConfig.streaming.cameraStream.size(), 1u);
    EXPECT_EQ(set.videoConfig.camera.cameraInfo.size(), 1u);
    EXPECT_TRUE(set.videoConfig.camera.fishEyeInfo.empty());
}

// The check covers all 256 ids: the ids isBound reports, the ids sectionOf finds and the ids keyOf
// finds must all match the list above.
TEST(ConfigConfigurationSet, EveryArchivedCategoryIdIsBoundToItsSection) {
    // Ids 3 to 21 name the sections; 7 (account changes) is held by the set
    // but never archived or bound.
    const std::vector<int> bound = {3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    ConfigurationSet set;
    for (int id = 0; id < 256; ++id) {
        const bool isBound = std::find(bound.begin(), bound.end(), id) != bound.end();
        // The cast runs id 255 through uint8_t without wrapping; ids 0 to 255 fit exactly.
        EXPECT_EQ(ConfigurationSections::isBound(static_cast<std::uint8_t>(id)), isBound) << id;
        EXPECT_EQ(ConfigurationSections::sectionOf(set, static_cast<std::uint8_t>(id)) != nullptr, isBound) << id;
        EXPECT_EQ(ConfigurationSections::keyOf(static_cast<std::uint8_t>(id)) != nullptr, isBound) << id;
    }
}

// Reading a result for 14 adds a successor for each legacy sub-result: 2 gains 7 and 1 gains 8,
// each with the same code. Halves that are already present are not added again.
TEST(ConfigConfigurationSet, ModifyResultFillsTheSuccessorsOfLegacyVideoResults) {
    using Result = ConfigurationModifyResult::Result;
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint8_t, std::uint8_t>> subs;  // type, code
        std::string after;
    };
    // "2=0 1=5 7=0 8=5" shows the copied codes added after the originals, in the order of the
    // legacy parts.
    const Case cases[] = {
        {"both legacy parts", {{2, 0}, {1, 5}}, "2=0 1=5 7=0 8=5"},
        {"successor only", {{7, 3}}, "7=3"},
        {"both halves already", {{2, 1}, {7, 4}}, "2=1 7=4"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ConfigurationModifyResult sent;
        sent.results.emplace_back(3, 1);
        Result& video = sent.results.emplace_back(14, 0);
        // Each pair gives a sub-result's type and its result code.
        for (const auto& [type, code] : tc.subs) video.subResult.push_back(std::make_shared<Result>(type, code));
        ConfigurationModifyResult back;
        readArchive(archiveOf(sent), back);
        ASSERT_NE(back.findResult(14), nullptr);
        std::string after;
        for (const auto& sub : back.findResult(14)->subResult)
            after += (after.empty() ? "" : " ") + std::to_string(sub->type) + "=" + std::to_string(sub->result);
        EXPECT_EQ(after, tc.after);
    }
}

// A result with no set writes neither tag 1 nor tag 5, yet its tree still shows a Result node at
// key 1.
TEST(ConfigConfigurationSet, ModifyResultCarriesTheSetOnlyWhenSent) {
    ConfigurationModifyResult empty;
    // Tag 1 is absent even though results is an empty list.
    EXPECT_FALSE(hasTag(archiveOf(empty), 1));
    EXPECT_FALSE(hasTag(archiveOf(empty), 5));
    bool resultNode = false;
    // Only lines that begin with "1 Result" count.
    for (const auto& line : treeLinesOf(empty)) resultNode = resultNode || line.find("1 Result") == 0;
    EXPECT_TRUE(resultNode);

    ConfigurationModifyResult sent;
    sent.results.emplace_back(11, 2).description = u"done";
    sent.modifiedSet = std::make_shared<ConfigurationSet>();
    sent.modifiedSet->configurationCategory.addPath({11});
    sent.modifiedSet->remoteControlConfig.use = true;
    const Bytes bytes = archiveOf(sent);

    ConfigurationModifyResult back;
    readArchive(bytes, back);
    ASSERT_TRUE(back.modifiedSet);
    EXPECT_TRUE(back.modifiedSet->remoteControlConfig.use);
    // The set read back has no product info, because none was sent with it.
    EXPECT_FALSE(back.modifiedSet->productInfo);
    EXPECT_EQ(back.results.at(0).description, G2String(u"done"));

    // A message without the set releases the one held.
    const auto held = back.modifiedSet;
    readArchive(archiveOf(ConfigurationModifyResult()), back);
    EXPECT_FALSE(back.modifiedSet);
    // A use count of 1 means only held still owns the old set; back has let it go.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(back.results.size(), 1u);  // no tag 1: the list stays

    ConfigurationModifyResult::Result r(4, 4);
    r.description = u"kept";
    r.setSubResult(2, 1);
    // Setting sub-result 2 again replaces its code instead of adding a second entry.
    EXPECT_EQ(r.setSubResult(2, 6)->result, 6);
    EXPECT_EQ(r.subResult.size(), 1u);
    // reset zeroes the type and clears the sub-results but keeps the description.
    r.reset();
    EXPECT_EQ(r.type, 0);
    EXPECT_TRUE(r.subResult.empty());
    EXPECT_EQ(r.description, G2String(u"kept"));
}

// ---- the sections the set holds ----------------------------------------------------

struct SectionCase {
    // Describes one section: its id and the parts a peer lists. Pointers then reach its version
    // field, the section object, a distinguishing edit and a check for that edit.
    const char* name;
    std::uint8_t id;
    // The parts a category-driven section is bound to; empty for a flat one.
    std::vector<std::uint8_t> parts;
    // A pointer to member selects the section's counter in SetupVersion, so one test body can set
    // any section's version.
    std::uint32_t SetupVersion::*version;
    // Returns the section as the G2Object that gets archived, and as a BaseConfig for the binding
    // checks.
    G2Object& (*section)(ConfigurationSet&);
    // mark makes a change that a fresh set lacks, and marked detects it, so a read can be shown to
    // have carried it.
    void (*mark)(ConfigurationSet&);
    bool (*marked)(ConfigurationSet&);
};

// An empty parts list marks a flat section, listed by its id alone. The others are listed as
// id/part for each part.
const SectionCase kSectionCases[] = {
    {"system", 3, {3}, &SetupVersion::systemConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.systemConfig; },
     [](ConfigurationSet& s) { s.systemConfig.power.delayStart = true; },
     [](ConfigurationSet& s) { return s.systemConfig.power.delayStart; }},
    {"camera", 4, {4}, &SetupVersion::cameraConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.cameraConfig; },
     [](ConfigurationSet& s) { s.cameraConfig.general.videoType = 5; },
     [](ConfigurationSet& s) { return s.cameraConfig.general.videoType == 5; }},
    {"user", 6, {}, &SetupVersion::userConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.userConfig; },
     [](ConfigurationSet& s) { s.userConfig.general.anonymousAuthority = {3, 70}; },
     [](ConfigurationSet& s) { return s.userConfig.general.anonymousAuthority == std::set<std::uint16_t>{3, 70}; }},
    {"alarm output", 9, {}, &SetupVersion::alarmOutConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.alarmOutConfig; },
     [](ConfigurationSet& s) { s.alarmOutConfig.dwellTime = 42; },
     [](ConfigurationSet& s) { return s.alarmOutConfig.dwellTime == 42; }},
    {"display", 10, {}, &SetupVersion::displayConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.displayConfig; },
     [](ConfigurationSet& s) { s.displayConfig.spotMonitor = {{2, 15}}; },
     [](ConfigurationSet& s) { return s.displayConfig.spotMonitor == std::map<std::uint8_t, std::uint16_t>{{2, 15}}; }},
    {"audio", 8, {}, &SetupVersion::audioConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.audioConfig; },
     [](ConfigurationSet& s) { s.audioConfig.audioOut.resize(3); },
     [](ConfigurationSet& s) { return s.audioConfig.audioOut.size() == 3; }},
    {"audio alarm", 16, {}, &SetupVersion::audioAlarmConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.audioAlarmConfig; },
     [](ConfigurationSet& s) { s.audioAlarmConfig.audioFile.name = {u"bell"}; },
     [](ConfigurationSet& s) { return s.audioAlarmConfig.audioFile.name == std::vector<G2String>{u"bell"}; }},
    {"onvif setup", 17, {3}, &SetupVersion::onvifSetupVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.onvifSetup; },
     [](ConfigurationSet& s) { s.onvifSetup.general.eventType = 4; },
     [](ConfigurationSet& s) { return s.onvifSetup.general.eventType == 4; }},
    {"other makers' cameras", 18, {2}, &SetupVersion::thirdPartyConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.thirdPartyConfig; },
     [](ConfigurationSet& s) { s.thirdPartyConfig.ptz.techwin.ptzAutoRunMode = 3; },
     [](ConfigurationSet& s) { return s.thirdPartyConfig.ptz.techwin.ptzAutoRunMode == 3; }},
    {"recording", 12, {2, 4}, &SetupVersion::recordingConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.recordingConfig; },
     [](ConfigurationSet& s) { s.recordingConfig.sdRecording.failoverMode = 3; },
     [](ConfigurationSet& s) { return s.recordingConfig.sdRecording.failoverMode == 3; }},
    {"video", 14, {6, 9}, &SetupVersion::videoConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.videoConfig; },
     [](ConfigurationSet& s) { s.videoConfig.ptz.azimuth = 5; },
     [](ConfigurationSet& s) { return s.videoConfig.ptz.azimuth == 5; }},
    {"client-independent", 21, {1}, &SetupVersion::clientIndependentConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.clientIndependentConfig; },
     [](ConfigurationSet& s) { s.clientIndependentConfig.video.channelConfigs.resize(2); },
     [](ConfigurationSet& s) { return s.clientIndependentConfig.video.channelConfigs.size() == 2; }},
};

// Each section is listed by a peer along with its version, read by a device, edited, written, and
// read into a fresh set. It is then read from an archive that lists it without its item.
TEST(ConfigConfigurationSet, EachSectionIsWrittenAndReadUnderItsId) {
    for (const SectionCase& c : kSectionCases) {
        SCOPED_TRACE(c.name);
        // What a peer sends names the section (and its parts) and its version.
        ConfigurationSet peer;
        // A flat section is listed by its id alone; a category-driven one by one path per part.
        if (c.parts.empty()) peer.configurationCategory.addPath({c.id});
        for (std::uint8_t part : c.parts) peer.configurationCategory.addPath({c.id, part});
        peer.version.*c.version = 7;

        // Reading binds; what the section then holds goes out under its id.
        ConfigurationSet device;
        // Reading the peer's archive binds the device's section to the listed parts.
        readArchive(archiveOf(peer), device);
        c.mark(device);
        const Bytes bytes = archiveOf(device);
        std::vector<int> expected(c.parts.begin(), c.parts.end());
        // A flat section's expected tags are all the tags the section writes on its own.
        if (c.parts.empty()) expected = tagsAt(archiveOf(c.section(device)));
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(tagsAt(bytes, {c.id}), expected);

        ConfigurationSet back;
        EXPECT_FALSE(c.marked(back));
        readArchive(bytes, back);
        EXPECT_TRUE(c.marked(back));
        // Every section in the table is expected to be a BaseConfig, which holds the binding
        // fields.
        const auto& base = dynamic_cast<const BaseConfig&>(c.section(back));
        EXPECT_EQ(base.version, 7u);
        EXPECT_EQ(base.categoryType, c.id);
        EXPECT_EQ(base.subCategories, c.parts);

        // Listed without its item: unchanged, yet bound and versioned.
        ConfigurationSet absent;
        // Only the category list (255) and the version (2) are written, and no section item.
        const Bytes noItem = ArchiveBuilder().object(255, peer.configurationCategory).object(2, peer.version).bytes();
        readArchive(noItem, absent);
        const auto& absentBase = dynamic_cast<const BaseConfig&>(c.section(absent));
        EXPECT_FALSE(c.marked(absent));
        EXPECT_EQ(absentBase.version, 7u);
        EXPECT_EQ(absentBase.categoryType, c.id);
    }
}

// An unread set writes its category-driven section as an empty item, while a flat section goes out
// whole.
TEST(ConfigConfigurationSet, AFreshSetWritesCategoryDrivenSectionsEmptyAndFlatOnesWhole) {
    ConfigurationSet set;
    set.configurationCategory.addPath({3, 1});
    set.configurationCategory.addPath({10});
    set.systemConfig.general.systemId = 12;
    set.displayConfig.cameraInfoDwellTime = 9;
    set.displayConfig.osdField = {1};
    set.displayConfig.cameraInfoType = {2};
    set.displayConfig.spotMonitor = {{1, 5}};
    const Bytes bytes = archiveOf(set);
    EXPECT_TRUE(hasTag(bytes, 3));
    // Item 3 is written but holds no tags, even though part 1 is listed and systemId was set.
    EXPECT_TRUE(tagsAt(bytes, {3}).empty());
    const std::vector<int> display = tagsAt(bytes, {10});
    EXPECT_EQ(display, rootTags(archiveOf(set.displayConfig)));
    // The display section writes all ten of its items, the same tags it writes on its own.
    EXPECT_EQ(display, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    ConfigurationSet back;
    back.systemConfig.general.systemId = 4;
    readArchive(bytes, back);
    EXPECT_EQ(back.displayConfig.cameraInfoDwellTime, 9);
    // The empty item 3 leaves the reader's systemId of 4 in place.
    EXPECT_EQ(back.systemConfig.general.systemId, 4u);
}

// Id 7 and its version are listed and read, but the account modifications never go into the
// archive.
TEST(ConfigConfigurationSet, TheAccountModificationsAreHeldButNeitherArchivedNorBound) {
    ConfigurationSet set;
    set.configurationCategory.addPath({7, 1});
    set.configurationCategory.addPath({9});
    set.accountModification.groupModification.resize(1);
    set.accountModification.groupModification[0].mask = 3;
    set.version.accountModifyVersion = 8;
    const Bytes bytes = archiveOf(set);
    // Id 7 writes no item, while the flat section 9 listed beside it is written.
    EXPECT_FALSE(hasTag(bytes, 7));
    EXPECT_TRUE(hasTag(bytes, 9));

    ConfigurationSet back;
    back.accountModification.userModification.resize(2);
    readArchive(bytes, back);
    EXPECT_EQ(show(back.configurationCategory.subCategories), "7{1} 9");
    EXPECT_EQ(back.version.accountModifyVersion, 8u);
    // Not bound: categoryType stays 255, there are no parts, and the section version stays 1
    // despite the 8 in the version record.
    EXPECT_EQ(back.accountModification.categoryType, 255);
    EXPECT_FALSE(back.accountModification.subCategories);
    EXPECT_EQ(back.accountModification.version, 1u);
    EXPECT_TRUE(back.accountModification.groupModification.empty());
    EXPECT_EQ(back.accountModification.userModification.size(), 2u);
}

// Sets up a fully privileged group and an operator group, each with one user holding a password.
// The XML export is then checked both with and without secrets.
TEST(ConfigConfigurationSet, TheExportKeepsPasswordsAndFullyPrivilegedGroupsOut) {
    ConfigurationSet set;
    set.configurationCategory.addPath({6});
    UserConfigGroup full;
    full.id = 1;
    full.name = u"Everything";
    full.hasAllMask = true;
    full.appAuthority = {0};
    UserConfigGroup operators;
    operators.id = 2;
    operators.name = u"Operators";
    operators.authority = {2};
    operators.authoritiesI32 = {UserConfigGroup::authorityBit(2)};
    set.userConfig.userGroups = {full, operators};
    UserConfigUser root;
    root.groupId = 1;
    root.name = u"rootuser";
    root.password = G2Secret(u"Root-pass-41");
    UserConfigUser op;
    op.groupId = 2;
    op.name = u"nightshift";
    op.password = G2Secret(u"Op-pass-77");
    set.userConfig.users = {root, op};

    // Both modes must keep the fully privileged group and its user out. The operator's password
    // appears only when secrets are asked for.
    for (bool secrets : {false, true}) {
        SCOPED_TRACE(secrets ? "secrets asked" : "no secrets");
        G2XmlArchive xml;
        xml.setTakesSecrets(secrets);
        xml.writeObject(1, set, u"ConfigurationSet");
        const std::string text = xml.toXml();
        EXPECT_NE(text.find("nightshift"), std::string::npos) << text;
        EXPECT_NE(text.find("Operators"), std::string::npos) << text;
        // The operator's password is in the text exactly when secrets were asked for.
        EXPECT_EQ(text.find("Op-pass-77") != std::string::npos, secrets) << text;
        EXPECT_EQ(text.find("rootuser"), std::string::npos) << text;
        EXPECT_EQ(text.find("Everything"), std::string::npos) << text;
        EXPECT_EQ(text.find("Root-pass-41"), std::string::npos) << text;
    }
    // The binary form carries them all.
    ConfigurationSet back;
    readArchive(archiveOf(set), back);
    EXPECT_EQ(back.userConfig.userGroups.size(), 2u);
    ASSERT_EQ(back.userConfig.users.size(), 2u);
    // The binary form keeps the fully privileged user's password intact.
    EXPECT_TRUE(back.userConfig.users[0].password == root.password);
}

// With no category list, each section's item is searched for its parts. In 3 and 4, only parts 1
// to 4 of the six present are taken, and in 21 only part 1 of three. Sections 6 and 9 list 1 to 3,
// and 10 lists none.
TEST(ConfigConfigurationSet, WithoutACategoryListTheSectionsPartsAreLookedForUpToTheirLimits) {
    // Nested parts up to two past each limit; the lists of the flat sections
    // are empty lists.
    const auto parts = [](int last) {
        // Writes empty paths under tags 1 to last.
        return [last](ArchiveBuilder& s) {
            for (int j = 1; j <= last; ++j) s.path(static_cast<std::uint8_t>(j), [](ArchiveBuilder&) {});
        };
    };
    const Bytes bytes = ArchiveBuilder()
                            .path(3, parts(6))
                            .path(4, parts(6))
                            .path(6, [](ArchiveBuilder& s) { s.count(1, 0).count(2, 0).path(3, [](ArchiveBuilder&) {}).u8(4, 0).u8(5, 0); })
                            .path(9, [](ArchiveBuilder& s) { s.u16(1, 6).count(2, 0).count(3, 0).u8(4, 0).u8(5, 0); })
                            .path(10, [](ArchiveBuilder& s) { s.u16(3, 30).u8(4, 2); })
                            .path(21, parts(3))
                            .bytes();
    ConfigurationSet set;
    readArchive(bytes, set);
    // Each section keeps its own limit: six parts become four under 3 and 4, and three become one
    // under 21.
    EXPECT_EQ(show(set.configurationCategory.subCategories), "3{1,2,3,4} 4{1,2,3,4} 6{1,2,3} 9{1,2,3} 10 21{1}");
    EXPECT_EQ(set.displayConfig.cameraInfoDwellTime, 30);
    EXPECT_EQ(set.displayConfig.primaryDisplaySequenceMode, 2);
    EXPECT_EQ(set.alarmOutConfig.dwellTime, 6);
    // The parts found are also bound into the section, so system config holds {1,2,3,4}.
    EXPECT_EQ(set.systemConfig.subCategories, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(set.clientIndependentConfig.subCategories, (std::vector<std::uint8_t>{1}));
}

}  // namespace
}  // namespace OvixTest
