// The video-analytics section: the walk over its four parts, the analysed
// camera with its embedded product archive and binary-only network record,
// and the lists emptied before every read. What absent items reset is in
// absent_test.cpp.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/va/VAConfig.h"
#include "records/AllocationCounting.h"
#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "product/G2ProductInfo.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Ids = std::vector<std::uint8_t>;
using Item = VAConfig::General::Item;
using Counting = VAConfig::PeopleCounting;
using Heat = VAConfig::HeatMap;
using Queue = VAConfig::QueueManagement;

std::shared_ptr<G2ProductInfo> product() {
    auto p = std::make_shared<G2ProductInfo>();
    p->modelCodes = {10, 42};
    p->name = u"cam";
    p->softwareVersion = u"sw 3";
    return p;
}

// The bytes of an archive holding the product under tag 1, as an item
// carries it.
Bytes productArchive(const G2ProductInfo& p) {
    return archiveUnder(1, p);
}

G2PolygonF32 polygon(float x) {
    G2PolygonF32 p;
    p.points.resize(2);
    p.points[1].x = x;
    return p;
}

TEST(ConfigVA, OnlyTheBoundPartsTravelInTheBoundOrder) {
    struct Case {
        const char* name;
        std::optional<Ids> ids;
        std::vector<int> tags;
    };
    const Case cases[] = {
        {"unbound", std::nullopt, {}},
        {"[4, 1]: queue management before general", Ids{4, 1}, {4, 1}},
        {"unknown ids passed over", Ids{0, 5, 3}, {3}},
        {"all", Ids{1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VAConfig section = dirty<VAConfig>(2);
        section.subCategories = c.ids;
        EXPECT_EQ(rootTags(archiveOf(section)), c.tags);
    }
    VAConfig full = dirty<VAConfig>(2);
    full.subCategories = Ids{1, 2, 3, 4};
    const Bytes all = archiveOf(full);
    // Unbound, a read changes nothing; bound to [3], only the heat map.
    VAConfig unbound = dirty<VAConfig>(5);
    const VAConfig before = unbound;
    readArchive(all, unbound);
    EXPECT_TRUE(unbound == before);
    VAConfig heat = dirty<VAConfig>(5);
    heat.subCategories = Ids{3};
    readArchive(all, heat);
    EXPECT_TRUE(heat.heatMap == full.heatMap);
    EXPECT_TRUE(heat.general == before.general);
    EXPECT_TRUE(heat.queueManagement == before.queueManagement);
}

TEST(ConfigVA, EveryItemListStartsEmptyOnEveryRead) {
    // Without tag 1 the list ends empty; two stored items give exactly two
    // items, each built from defaults before its tags apply.
    const Bytes none = ArchiveBuilder().bytes();
    const Bytes two = ArchiveBuilder()
                          .count(1, 2,
                                 [](ArchiveBuilder& in) {
                                     in.path(2, [](ArchiveBuilder& e) { e.boolean(1, true); })
                                         .path(3, [](ArchiveBuilder&) {});
                                 })
                          .bytes();
    auto check = [&](auto sample) {
        using Part = decltype(sample);
        using Element = typename decltype(Part::items)::value_type;
        Part part = dirty<Part>(4);
        part.items.resize(5, part.items.at(0));
        readArchive(none, part);
        EXPECT_TRUE(part.items.empty());
        part = dirty<Part>(4);
        part.items.resize(5, part.items.at(0));
        readArchive(two, part);
        ASSERT_EQ(part.items.size(), 2u);
        Element first;
        first.use = true;
        EXPECT_TRUE(part.items[0] == first) << describe(part.items[0], Element::recordLayout());
        EXPECT_TRUE(part.items[1] == Element());
    };
    {
        SCOPED_TRACE("General");
        check(VAConfig::General());
    }
    {
        SCOPED_TRACE("PeopleCounting");
        check(Counting());
    }
    {
        SCOPED_TRACE("HeatMap");
        check(Heat());
    }
    {
        SCOPED_TRACE("QueueManagement");
        check(Queue());
    }
}

TEST(ConfigVA, TheForegroundTypesTravelAsAnAscendingArrayWithoutAnEmptyNode) {
    Item item;
    item.foregroundDetectionTypes = {5, 1, 3};
    Item back;
    onArchive(archiveOf(item), [](G2Archive& archive) {
        std::uint32_t values[3] = {};
        archive.readUInt32Array(7, values, 0, 0);
        EXPECT_EQ(std::vector<std::uint32_t>(values, values + 3), (std::vector<std::uint32_t>{1, 3, 5}));
    });
    readArchive(ArchiveBuilder().u32s(7, {3, 3, 1}).bytes(), back);
    EXPECT_EQ(back.foregroundDetectionTypes, (std::set<std::uint32_t>{1, 3}));
}

TEST(ConfigVA, ItemsWriteTheirItemsInTheirOrderWithTheirKeys) {
    // A new item: no product, no foreground types, Camera and HostCamera -1,
    // tag 8 before 7; the tree form has no network record and no empty
    // foreground node.
    const std::vector<int> tags = rootTags(archiveOf(Item()));
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 3, 4, 6, 8, 9, 10}));
    Item withAll;
    withAll.productInfo = product();
    withAll.foregroundDetectionTypes = {2};
    withAll.dynamicBackgroundArea = {polygon(1)};
    withAll.nonTrackingArea = {polygon(2)};
    EXPECT_EQ(rootTags(archiveOf(withAll)), (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 7, 9, 10, 11, 12}));
    onArchive(archiveOf(Item()), [](G2Archive& archive) {
        std::int32_t camera = 0;
        std::int32_t host = 0;
        archive.readInt32(6, camera);
        archive.readInt32(10, host);
        EXPECT_EQ(camera, -1);
        EXPECT_EQ(host, -1);
    });
    std::vector<std::string> top;
    for (const TreeNode& node : treeNodesOf(Item()))
        if (node.path.find('/') == std::string::npos) top.push_back(node.line());
    EXPECT_EQ(top, (std::vector<std::string>{"1 Use BOOL", "2 Name PATH", "3 RegisteredMac PATH", "6 Camera INT32",
                                             "8 CameraType UINT8", "9 ObjectTrackSensitivity UINT8",
                                             "10 HostCamera INT32", "11 DynamicBackgroundArea ARRAY[0]",
                                             "12 NonTrackingArea ARRAY[0]"}));
    top.clear();
    for (const TreeNode& node : treeNodesOf(withAll))
        if (node.path.find('/') == std::string::npos) top.push_back(node.line());
    EXPECT_EQ(top.at(3), "5 ProductInfo BINARY");
}

TEST(ConfigVA, PartsWriteTheirDefaultsAndEmptyNodes) {
    // 0.6 in a people-counting item, 0.0 in a queue zone.
    onArchive(archiveOf(Counting::Item()), [](G2Archive& archive) {
        float ratio = 0;
        archive.readFloat32(5, ratio);
        EXPECT_EQ(ratio, 0.6f);
    });
    onArchive(archiveOf(Queue::ZoneInfo()), [](G2Archive& archive) {
        float ratio = 1;
        archive.readFloat32(7, ratio);
        EXPECT_EQ(ratio, 0.0f);
    });
    // An empty zone list leaves no trace in either form; an empty item list
    // leaves an empty node.
    EXPECT_EQ(rootTags(archiveOf(Heat::Item())), (std::vector<int>{1, 6, 7, 8, 9, 10}));
    EXPECT_EQ(rootTags(archiveOf(Queue::Item())), (std::vector<int>{1, 6, 7, 8}));
    EXPECT_EQ(treeLinesOf(Heat::Item()),
              (std::vector<std::string>{"1 Use BOOL", "6 Cooldown UINT16", "7 UseIgnoreTime BOOL",
                                        "8 IgnoreTimeBegin UINT32", "9 IgnoreTimeEnd UINT32",
                                        "10 RecordDuration UINT16"}));
    for (const auto& lines : {treeLinesOf(Heat()), treeLinesOf(Counting()), treeLinesOf(Queue()),
                              treeLinesOf(VAConfig::General())})
        EXPECT_EQ(lines, (std::vector<std::string>{"1 Item ARRAY[0]"}));
    Heat::Item withZone;
    withZone.zone = {polygon(3)};
    EXPECT_EQ(rootTags(archiveOf(withZone)), (std::vector<int>{1, 2, 6, 7, 8, 9, 10}));
}

TEST(ConfigVA, TheProductTravelsAsAnArchiveOfItsOwn) {
    const std::shared_ptr<G2ProductInfo> sent = product();
    Item item;
    item.productInfo = sent;
    // The BINARY item holds exactly the archive of the product under tag 1.
    onArchive(archiveOf(item), [&](G2Archive& archive) {
        std::uint8_t type = 0;
        std::uint32_t size = 0;
        ASSERT_TRUE(archive.hasItem(5, &type, &size));
        Bytes bytes(size);
        archive.readBinary(5, bytes.data(), size);
        EXPECT_EQ(bytes, productArchive(*sent));
    });
    Item back;
    readArchive(archiveOf(item), back);
    ASSERT_NE(back.productInfo, nullptr);
    EXPECT_NE(back.productInfo, sent);
    EXPECT_TRUE(*back.productInfo == *sent);
    // A copy and an assignment share the product object.
    const Item copy = item;
    Item assigned;
    assigned = item;
    EXPECT_EQ(copy.productInfo, sent);
    EXPECT_EQ(assigned.productInfo, sent);

    struct Case {
        const char* name;
        Bytes archive;
        bool raises;
    };
    const Case cases[] = {
        {"no tag 5", ArchiveBuilder().bytes(), false},
        {"an archive without tag 1", ArchiveBuilder().binary(5, ArchiveBuilder().u8(2, 1).bytes()).bytes(), false},
        {"bytes that are no archive", ArchiveBuilder().binary(5, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}).bytes(), true},
        {"an empty item", ArchiveBuilder().binary(5, Bytes{}).bytes(), true},
        {"not a BINARY item", ArchiveBuilder().u32(5, 7).bytes(), true},
        // Its size is a link the archive checks only when it is followed.
        {"a nested level that claims 64 MiB",
         withPathSize(ArchiveBuilder().path(5, [](ArchiveBuilder&) {}).bytes(), 5, 64u << 20), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item target;
        target.productInfo = sent;
        target.name = u"kept";
        // Nothing is sized by a claim before the item is known to hold it.
        const std::size_t large = allocationsOfAtLeast(1 << 20, [&] {
            if (c.raises) EXPECT_THROW(readArchive(c.archive, target), G2Exception);
            else readArchive(c.archive, target);
        });
        EXPECT_EQ(large, 0u);
        EXPECT_EQ(target.productInfo, nullptr);
        EXPECT_EQ(target.name, G2String(u"kept"));
    }
}

TEST(ConfigVA, TheNetworkRecordIsBinaryOnlyAndKeepsItsCopyRules) {
    Item item = dirty<Item>(3);
    ASSERT_FALSE(item.networkInfo == G2NetworkInfo());
    Item fromTree;
    readXml(xmlOf(item), fromTree);
    EXPECT_TRUE(fromTree.networkInfo == G2NetworkInfo());
    EXPECT_EQ(fromTree.name, item.name);
    // Reading a tree form keeps the record's network record.
    Item kept = item;
    readXml(xmlOf(Item()), kept);
    EXPECT_TRUE(kept.networkInfo == item.networkInfo);
    // A copy takes the network record's version; an assignment keeps its own.
    item.networkInfo.version.value = 5;
    const Item copy = item;
    Item assigned;
    assigned = item;
    EXPECT_EQ(copy.networkInfo.version.value, 5);
    EXPECT_EQ(assigned.networkInfo.version.value, G2NetworkInfo::kCurrentVersion);
}

// The network record's own round trip belongs to its family; here it stays
// at its defaults (its versioned read reshapes a dirty one).
void withProduct(Item& item) {
    item.networkInfo = G2NetworkInfo();
    // An assignment keeps the target's version.
    item.networkInfo.version.value = G2NetworkInfo::kCurrentVersion;
    item.productInfo = product();
}

void withProducts(VAConfig::General& general) {
    for (Item& item : general.items) withProduct(item);
}

TEST(ConfigVA, RoundTripsThroughEveryForm) {
    const RoundTrip cases[] = {
        roundTrip<Item>("VAConfig::General::Item", &withProduct),
        roundTrip<VAConfig::General>("VAConfig::General", &withProducts),
        roundTrip<Counting::Item>("VAConfig::PeopleCounting::Item"),
        roundTrip<Counting>("VAConfig::PeopleCounting"),
        roundTrip<Heat::Item>("VAConfig::HeatMap::Item"),
        roundTrip<Heat>("VAConfig::HeatMap"),
        roundTrip<Queue::ZoneInfo>("VAConfig::QueueManagement::ZoneInfo"),
        roundTrip<Queue::Item>("VAConfig::QueueManagement::Item"),
        roundTrip<Queue>("VAConfig::QueueManagement"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    // Through XML, everything but the binary-only network record comes back.
    VAConfig sent = dirty<VAConfig>(3);
    sent.subCategories = Ids{1, 2, 3, 4};
    withProducts(sent.general);
    const Bytes bytes = archiveOf(sent);
    VAConfig back;
    back.subCategories = sent.subCategories;
    readXml(xmlOf(sent), back);
    EXPECT_TRUE(back == sent) << describe(back, VAConfig::recordLayout()) << "\n"
                              << describe(sent, VAConfig::recordLayout());
    EXPECT_EQ(archiveOf(back), bytes);
}

}  // namespace
}  // namespace OvixTest
