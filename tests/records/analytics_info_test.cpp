// Intelligent-video objects, metadata and background settings; video-analytics
// live and background information: both forms of every class, the text form
// of a detected object, the items each level writes, what a read keeps,
// resets and replaces, the maps' pairing and duplicate rules, the shared
// parts of copies, and the raw forms' lengths and entry order.

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "records/analytics/G2IVBgInfo.h"
#include "records/analytics/G2IVLiveInfo.h"
#include "records/analytics/G2IVObject.h"
#include "records/analytics/G2VABgInfo.h"
#include "records/analytics/G2VALiveInfo.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Items = std::vector<std::string>;

G2RectangleF32 box(float left, float top, float right, float bottom) {
    G2RectangleF32 r;
    r.leftTop = G2PointF32(left, top);
    r.bottomRight = G2PointF32(right, bottom);
    return r;
}

G2IVObject object(std::int32_t id) {
    G2IVObject o;
    o.id = id;
    o.type = 2;
    o.boundingBox = box(0.25f, 0.5f, 1, 2);
    return o;
}

// ---- every class: both forms, clone -------------------------------------------------------------

void opaqueColor(G2IVObject& o) { o.color.opacity = 200; }
void smallHeatMap(G2HeatMapLiveInfo& h) { h.value1 = 16; }

TEST(AnalyticsInfo, EveryClassRoundTrips) {
    const RoundTrip cases[] = {
        roundTrip<G2IVObject>("G2IVObject", &opaqueColor),
        roundTrip<G2IVMetadataInfo>("G2IVMetadataInfo"),
        roundTrip<G2IVLiveInfo>("G2IVLiveInfo"),
        roundTrip<G2IVGridInfo>("G2IVGridInfo"),
        roundTrip<G2IVMotionBgInfo>("G2IVMotionBgInfo"),
        roundTrip<G2IVIntrusionDetectionBgInfo>("G2IVIntrusionDetectionBgInfo"),
        roundTrip<G2IVLineCrossingBgInfo>("G2IVLineCrossingBgInfo"),
        roundTrip<G2IVLoiteringBgInfo>("G2IVLoiteringBgInfo"),
        roundTrip<G2IVObjectDetectionBgInfo>("G2IVObjectDetectionBgInfo"),
        roundTrip<G2IVBgInfo>("G2IVBgInfo"),
        roundTrip<G2PeopleCountLiveInfo>("G2PeopleCountLiveInfo"),
        roundTrip<G2QueueManagementLiveInfo::Object>("G2QueueManagementLiveInfo::Object"),
        roundTrip<G2HeatMapLiveInfo>("G2HeatMapLiveInfo", &smallHeatMap),
        roundTrip<G2VAPeopleCountBgInfo>("G2VAPeopleCountBgInfo"),
        roundTrip<G2VAHeatMapBgInfo>("G2VAHeatMapBgInfo"),
        roundTrip<G2VAHeatMapBgInfo::ZoneInfo>("G2VAHeatMapBgInfo::ZoneInfo"),
        roundTrip<G2VAQueueManagementBgInfo>("G2VAQueueManagementBgInfo"),
        roundTrip<G2VAQueueManagementBgInfo::ZoneInfo>("G2VAQueueManagementBgInfo::ZoneInfo"),
        roundTrip<G2VABgInfo>("G2VABgInfo"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// The queue-management record leaves its spot out of the raw form, so only
// the archive brings all of it back.
TEST(AnalyticsInfo, QueueManagementRawFormLeavesTheSpotOut) {
    G2QueueManagementLiveInfo sent = dirty<G2QueueManagementLiveInfo>(3);
    G2QueueManagementLiveInfo back;
    readArchive(archiveOf(sent), back);
    EXPECT_TRUE(back == sent);

    G2QueueManagementLiveInfo moved = sent;
    moved.spot.id = 4242;
    moved.spot.sequence = 77;
    EXPECT_EQ(rawOf(moved), rawOf(sent));
    G2QueueManagementLiveInfo rawBack;
    readRaw(rawOf(sent), rawBack);
    rawBack.spot = sent.spot;
    EXPECT_TRUE(rawBack == sent);
}

// ---- the detected object ----------------------------------------------------------------------------

TEST(AnalyticsInfo, ObjectTextForm) {
    G2IVObject o;
    o.type = 1;
    o.direction = -1;
    o.confidence = 0.5f;
    o.boundingBox = box(1, 2, 3, 4);
    o.colors = {0, 3};
    o.status = 2;
    EXPECT_EQ(o.toString(), u"{id:-1, trackingId:-1 type:Human, direction:-1, confidence:0.500,  "
                            u"boundingBox:{(1.000, 2.000), (3.000, 4.000)}, colors:{Black,Red}, status:Removed}");

    // Codes outside the tables name themselves.
    o.type = 6;
    o.colors = {9, 7};
    o.status = 65535;
    EXPECT_EQ(o.toString(), u"{id:-1, trackingId:-1 type:Unknown(6), direction:-1, confidence:0.500,  "
                            u"boundingBox:{(1.000, 2.000), (3.000, 4.000)}, colors:{Unknown(9),Magenta}, "
                            u"status:Unknown(65535)}");
}

TEST(AnalyticsInfo, NameTables) {
    struct Case {
        G2String (*name)(std::int64_t);
        std::int64_t code;
        const char16_t* text;
    };
    const Case cases[] = {
        {&ivObjectClassName, 0, u"Unknown"},  {&ivObjectClassName, 5, u"Pet"},
        {&ivColorName, 2, u"Gray"},           {&ivColorName, 8, u"Brown"},
        {&ivStateName, 1, u"Left"},           {&ivDirectionName, 2, u"North East"},
        {&ivDirectionName, 8, u"North West"}, {&ivDirectionName, -1, u"Unknown(-1)"},
        {&ivColorName, -3, u"Unknown(-3)"},   {&ivStateName, 3, u"Unknown(3)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.name(c.code), c.text) << c.code;

    const G2RgbColor magenta = ivColorValue(7);
    EXPECT_EQ((std::vector<int>{magenta.red, magenta.green, magenta.blue, magenta.opacity}),
              (std::vector<int>{255, 0, 102, 255}));
    EXPECT_EQ(ivColorValue(9).opacity, 0);
}

TEST(AnalyticsInfo, ObjectArchiveForm) {
    // A default object: no collections and no colour; its tracking id is -1.
    const G2IVObject fresh;
    EXPECT_EQ(fresh.trackingId, -1);
    EXPECT_EQ(rootTags(archiveOf(fresh)), (std::vector<int>{1, 2, 3, 4, 5, 7, 11}));

    // A colour of opacity 0 is no colour, whatever its other bytes.
    G2IVObject tinted;
    tinted.color.red = 9;
    tinted.color.blue = 3;
    EXPECT_EQ(rootTags(archiveOf(tinted)), (std::vector<int>{1, 2, 3, 4, 5, 7, 11}));
    tinted.color.opacity = 1;
    EXPECT_EQ(rootTags(archiveOf(tinted)), (std::vector<int>{1, 2, 3, 4, 5, 7, 11, 12}));

    // Absent items: 1-5 and 7 keep, the collections empty, 11 and 12 reset.
    G2IVObject read = dirty<G2IVObject>(4);
    read.color.opacity = 9;
    const G2IVObject before = read;
    readArchive(ArchiveBuilder().u16(7, 1).bytes(), read);
    EXPECT_EQ(read.id, before.id);
    EXPECT_EQ(read.type, before.type);
    EXPECT_EQ(read.direction, before.direction);
    EXPECT_EQ(read.confidence, before.confidence);
    EXPECT_TRUE(read.boundingBox == before.boundingBox);
    EXPECT_EQ(read.status, 1);
    EXPECT_TRUE(read.rgbColors.empty() && read.idSet.empty() && read.colors.empty() && read.floatValues.empty());
    EXPECT_EQ(read.trackingId, -1);
    EXPECT_TRUE(read.color == G2IVObject().color);

    // The set is built from the array: duplicates collapse, ascending.
    G2IVObject set;
    readArchive(ArchiveBuilder().i32s(8, {5, 3, 5}).bytes(), set);
    EXPECT_EQ(set.idSet, (std::set<std::int32_t>{3, 5}));
    Items written = itemsOf(set);
    EXPECT_NE(std::find(written.begin(), written.end(), "8 PATH"), written.end());
    G2IVObject again;
    readArchive(archiveOf(set), again);
    EXPECT_EQ(again.idSet, (std::set<std::int32_t>{3, 5}));
}

TEST(AnalyticsInfo, ObjectRawForm) {
    G2IVObject sent = object(7);
    sent.rgbColors.resize(2);
    sent.idSet = {4, 1};
    sent.colors = {3};
    sent.floatValues = {0.5f, 2};
    sent.trackingId = 12;
    sent.color.green = 8;
    sent.color.opacity = 255;
    const Bytes raw = rawOf(sent);
    // id 4, type 2, direction 2, confidence 4, box 22, colours 4 + 8, status 2,
    // set 4 + 8, codes 4 + 2, floats 4 + 8, tracking id 4, colour 4.
    EXPECT_EQ(raw.size(), 4u + 2 + 2 + 4 + 22 + 12 + 2 + 12 + 6 + 12 + 4 + 4);

    // A form that ends after item 10 (or after item 11) reads without error.
    struct Cut {
        std::size_t drop;
        std::int32_t trackingId;
    };
    for (const Cut c : {Cut{8, -1}, Cut{4, 12}}) {
        SCOPED_TRACE(c.drop);
        G2IVObject back = dirty<G2IVObject>(2);
        back.color.opacity = 77;
        readRaw(Bytes(raw.begin(), raw.end() - static_cast<std::ptrdiff_t>(c.drop)), back);
        EXPECT_EQ(back.trackingId, c.trackingId);
        EXPECT_TRUE(back.color == G2IVObject().color);
        EXPECT_EQ(back.floatValues, sent.floatValues);
    }

    // Counts of 0 empty the collections, whatever they held.
    G2IVObject empty = dirty<G2IVObject>(5);
    readRaw(rawOf(G2IVObject()), empty);
    EXPECT_TRUE(empty.rgbColors.empty() && empty.idSet.empty() && empty.colors.empty() && empty.floatValues.empty());

    // A count beyond the bytes there raises before anything is made.
    Bytes huge = rawOf(G2IVObject());
    huge[36] = 0xFF;
    huge[37] = 0xFF;
    G2IVObject refused;
    EXPECT_THROW(readRaw(huge, refused), G2Exception);
}

// ---- metadata and live information ---------------------------------------------------------------

TEST(AnalyticsInfo, LiveInfoPathsPerClassLevel) {
    const G2IVLiveInfo fresh;
    // The items of the first two levels: the object's two parts, and in the
    // metadata part the index and the spot only; the live part is empty.
    Items levels;
    for (const std::string& item : itemsOf(fresh)) {
        if (std::count(item.begin(), item.end(), '/') < 2) levels.push_back(item);
    }
    EXPECT_EQ(levels, (Items{"1 PATH", "1/1 INT32", "1/2 PATH", "2 PATH"}));
    G2IVLiveInfo back = dirty<G2IVLiveInfo>(1);
    readArchive(archiveOf(fresh), back);
    EXPECT_EQ(back.index, -1);
    EXPECT_TRUE(back.objects.empty());
    EXPECT_TRUE(back.idSet.empty());

    // Two objects added travel and come back in their order.
    G2IVLiveInfo two;
    two.addObject(object(9));
    two.addObject(object(2));
    two.idSet = {7, 1};
    G2IVLiveInfo twoBack;
    readArchive(archiveOf(two), twoBack);
    ASSERT_EQ(twoBack.objects.size(), 2u);
    EXPECT_EQ(twoBack.objects[0].id, 9);
    EXPECT_EQ(twoBack.objects[1].id, 2);
    G2IVLiveInfo rawBack;
    readRaw(rawOf(two), rawBack);
    EXPECT_TRUE(rawBack == two);
    two.clearObjects();
    EXPECT_TRUE(two.objects.empty());

    // A set read from 7, 7, 1; the metadata part without objects empties them.
    G2IVLiveInfo read;
    read.addObject(object(3));
    readArchive(ArchiveBuilder()
                    .path(1, [](ArchiveBuilder& in) { in.i32(1, 5); })
                    .path(2, [](ArchiveBuilder& in) { in.i32s(1, {7, 7, 1}); })
                    .bytes(),
                read);
    EXPECT_EQ(read.index, 5);
    EXPECT_TRUE(read.objects.empty());
    EXPECT_EQ(read.idSet, (std::set<std::int32_t>{1, 7}));

    // Each level's PATH is required.
    struct Missing {
        const char* what;
        Bytes bytes;
    };
    const Missing missing[] = {
        {"no live part", ArchiveBuilder().path(1, [](ArchiveBuilder& in) { in.i32(1, 5); }).bytes()},
        {"no metadata part", ArchiveBuilder().path(2, [](ArchiveBuilder& in) { in.i32s(1, {1}); }).bytes()},
    };
    for (const Missing& m : missing) {
        SCOPED_TRACE(m.what);
        G2IVLiveInfo info;
        try {
            readArchive(m.bytes, info);
            ADD_FAILURE() << "no error";
        } catch (const G2Exception& e) {
            EXPECT_EQ(e.code(), G2Archive::kNoPath);
        }
    }

    // The clone of a metadata record is metadata, of a live record live.
    const G2IVMetadataInfo metadata;
    EXPECT_NE(dynamic_cast<G2IVMetadataInfo*>(metadata.clone().get()), nullptr);
    EXPECT_EQ(dynamic_cast<G2IVLiveInfo*>(metadata.clone().get()), nullptr);
    EXPECT_NE(dynamic_cast<G2IVLiveInfo*>(fresh.clone().get()), nullptr);
}

// ---- background settings ----------------------------------------------------------------------------

TEST(AnalyticsInfo, BackgroundPartsByTheirItems) {
    G2IVBgInfo lines;
    lines.lineCrossing = std::make_shared<G2IVLineCrossingBgInfo>();
    EXPECT_EQ(rootTags(archiveOf(lines)), (std::vector<int>{1, 2, 5}));
    // A line-crossing part without lines is an empty PATH.
    EXPECT_EQ(itemsOf(*lines.lineCrossing), Items{});
    G2IVBgInfo fresh;
    readArchive(archiveOf(lines), fresh);
    EXPECT_NE(fresh.lineCrossing, nullptr);
    EXPECT_TRUE(fresh.motion == nullptr && fresh.intrusionDetection == nullptr && fresh.loitering == nullptr &&
                fresh.objectDetection == nullptr);

    // A grid without cells writes its sizes only.
    EXPECT_EQ(itemsOf(G2IVGridInfo()), (Items{"1 UINT16", "2 UINT16"}));

    // An absent part is kept; a present one replaces it, and a clone made
    // before still holds the old part.
    G2IVBgInfo holder;
    holder.motion = std::make_shared<G2IVMotionBgInfo>();
    holder.motion->grid.sizeX = 4;
    const auto old = holder.motion;
    readArchive(ArchiveBuilder().i32(1, 3).bytes(), holder);
    EXPECT_EQ(holder.motion, old);
    const std::unique_ptr<G2Object> clone = holder.clone();
    const auto& cloned = dynamic_cast<const G2IVBgInfo&>(*clone);
    EXPECT_EQ(cloned.motion, old);

    G2IVBgInfo source;
    source.motion = std::make_shared<G2IVMotionBgInfo>();
    source.motion->grid.sizeY = 9;
    source.motion->grid.cells = {1, 2, 3};
    readArchive(archiveOf(source), holder);
    ASSERT_NE(holder.motion, nullptr);
    EXPECT_NE(holder.motion, old);
    EXPECT_EQ(holder.motion->grid.sizeY, 9);
    EXPECT_EQ(holder.motion->grid.cells, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(cloned.motion->grid.sizeX, 4);
    EXPECT_EQ(old.use_count(), 2);
}

// ---- video-analytics live information -----------------------------------------------------------

TEST(AnalyticsInfo, LiveDefaultsAndRawLengths) {
    const G2PeopleCountLiveInfo people;
    EXPECT_EQ(rootTags(archiveOf(people)), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rawOf(people).size(), 33u);

    G2HeatMapLiveInfo heat;
    EXPECT_EQ(rootTags(archiveOf(heat)), (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9}));
    // u8, i32, u16, u16, a zero length and no bytes, the spot, i32, i32, u8.
    EXPECT_EQ(rawOf(heat).size(), 1u + 4 + 2 + 2 + 4 + 12 + 4 + 4 + 1);

    // Above 16 the raw form has no group from value2 to the bytes, and reads
    // back what it wrote.
    heat.value1 = 17;
    heat.value2 = 5;
    heat.values = {1, 2, 3};
    heat.value9 = 6;
    EXPECT_EQ(rawOf(heat).size(), 1u + 12 + 4 + 4 + 1);
    G2HeatMapLiveInfo back;
    readRaw(rawOf(heat), back);
    EXPECT_EQ(back.value2, -1);
    EXPECT_TRUE(back.values.empty());
    EXPECT_EQ(back.value9, 6);
    heat.value1 = 16;
    readRaw(rawOf(heat), back);
    EXPECT_TRUE(back == heat);
}

TEST(AnalyticsInfo, LiveMapsByTheirRules) {
    const G2String a(u"a"), b(u"b");
    const std::vector<G2RectangleF32> rectangles = {box(1, 1, 2, 2), box(3, 3, 4, 4)};
    std::vector<G2QueueManagementLiveInfo::Object> objects(2);
    objects[0].value3 = 1;
    objects[1].value3 = 2;
    struct Case {
        const char* what;
        std::vector<G2String> keys;
        std::size_t values;
        std::size_t entries;
    };
    const Case cases[] = {
        {"a repeated key", {a, a}, 2, 1},
        {"fewer values than keys", {a, b}, 1, 0},
        {"no items", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto mapItems = [&c](std::uint8_t keyTag, const auto& values) {
            return buildArchive([&](G2Archive& archive) {
                if (c.keys.empty()) return;
                archive.writeObjects(keyTag, c.keys.begin(), c.keys.end());
                archive.writeObjects(keyTag + 1, values.begin(), values.begin() + static_cast<std::ptrdiff_t>(c.values));
            });
        };
        G2PeopleCountLiveInfo people = dirty<G2PeopleCountLiveInfo>(1);
        readArchive(mapItems(7, rectangles), people);
        ASSERT_EQ(people.rectangles.size(), c.entries);
        if (c.entries == 1) {
            EXPECT_TRUE(people.rectangles.at(a) == rectangles[0]);
        }

        G2QueueManagementLiveInfo queue = dirty<G2QueueManagementLiveInfo>(1);
        readArchive(mapItems(3, objects), queue);
        ASSERT_EQ(queue.objects.size(), c.entries);
        if (c.entries == 1) {
            EXPECT_EQ(queue.objects.at(a).value3, 2u);
        }
    }
}

// The raw maps give each entry's key and value together; a repeated key
// keeps its first rectangle (people counting) or its last object (queues).
TEST(AnalyticsInfo, LiveRawEntries) {
    G2PeopleCountLiveInfo people;
    people.rectangles[u"b"] = box(1, 2, 3, 4);
    people.rectangles[u"a"] = box(5, 6, 7, 8);
    const Bytes raw = rawOf(people);
    ASSERT_EQ(raw.size(), 33u + 2 * (2 + 1 + 22));
    G2MemoryStream expected(64, true);
    expected.writeUInt32(2);
    G2String(u"a").writeRaw(expected);
    box(5, 6, 7, 8).writeRaw(expected);
    G2String(u"b").writeRaw(expected);
    box(1, 2, 3, 4).writeRaw(expected);
    EXPECT_EQ(Bytes(raw.begin() + 29, raw.end()), Bytes(expected.buffer(), expected.buffer() + expected.size()));

    // The same key twice in the stream.
    const Bytes entry(raw.begin() + 33, raw.begin() + 33 + 25);
    const Bytes other(raw.begin() + 33 + 25, raw.end());
    Bytes repeated(raw.begin(), raw.begin() + 33);
    repeated.insert(repeated.end(), entry.begin(), entry.begin() + 3);  // key "a"
    repeated.insert(repeated.end(), entry.begin() + 3, entry.end());    // first rectangle
    repeated.insert(repeated.end(), entry.begin(), entry.begin() + 3);  // key "a" again
    repeated.insert(repeated.end(), other.begin() + 3, other.end());    // second rectangle
    G2PeopleCountLiveInfo back;
    readRaw(repeated, back);
    ASSERT_EQ(back.rectangles.size(), 1u);
    EXPECT_TRUE(back.rectangles.at(u"a") == box(5, 6, 7, 8));

    G2QueueManagementLiveInfo queue;
    queue.objects[u"k"].value3 = 1;
    Bytes queueRaw = rawOf(queue);
    // u8, i32, count; then the entry; then i32, u32.
    const Bytes queueEntry(queueRaw.begin() + 9, queueRaw.end() - 8);
    Bytes doubled(queueRaw.begin(), queueRaw.begin() + 9);
    doubled[5] = 2;
    doubled.insert(doubled.end(), queueEntry.begin(), queueEntry.end());
    G2QueueManagementLiveInfo::Object last;
    last.value3 = 9;
    G2MemoryStream lastEntry(64, true);
    G2String(u"k").writeRaw(lastEntry);
    last.writeRaw(lastEntry);
    doubled.insert(doubled.end(), lastEntry.buffer(), lastEntry.buffer() + lastEntry.size());
    doubled.insert(doubled.end(), queueRaw.end() - 8, queueRaw.end());
    G2QueueManagementLiveInfo queueBack;
    readRaw(doubled, queueBack);
    ASSERT_EQ(queueBack.objects.size(), 1u);
    EXPECT_EQ(queueBack.objects.at(u"k").value3, 9u);
}

// ---- video-analytics background information -------------------------------------------------------

TEST(AnalyticsInfo, BackgroundHolderDefaults) {
    const G2VABgInfo fresh;
    EXPECT_EQ(rootTags(archiveOf(fresh)), (std::vector<int>{1, 8, 9, 10, 11}));
    // The kind, three zero counts, the value, three empty channel sets.
    EXPECT_EQ(rawOf(fresh), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0, 0}));
    G2VABgInfo back = dirty<G2VABgInfo>(2);
    readArchive(archiveOf(fresh), back);
    EXPECT_TRUE(back.heatMapBgInfos.empty() && back.peopleCountBgInfos.empty() && back.queueManagementBgInfos.empty());

    EXPECT_EQ(rootTags(archiveOf(G2VAPeopleCountBgInfo())), (std::vector<int>{7, 8, 9, 10, 11}));
    G2VAHeatMapBgInfo zones = dirty<G2VAHeatMapBgInfo>(1);
    EXPECT_EQ(rootTags(archiveOf(G2VAHeatMapBgInfo())), (std::vector<int>{2}));
    readArchive(archiveOf(G2VAHeatMapBgInfo()), zones);
    EXPECT_TRUE(zones.zones.empty());
}

TEST(AnalyticsInfo, BackgroundMapsByTheirRules) {
    auto heatMap = [](std::uint32_t aux) {
        G2VAHeatMapBgInfo info;
        info.zones.resize(1);
        info.zones[0].auxValue = aux;
        return info;
    };
    const G2VAPeopleCountBgInfo people = dirty<G2VAPeopleCountBgInfo>(1);
    struct Case {
        const char* what;
        std::vector<std::int32_t> keys;
        std::vector<std::uint32_t> objects;
        std::map<std::int32_t, std::uint32_t> expected;
    };
    const Case cases[] = {
        {"later element of a repeated key wins", {5, 2, 5}, {1, 2, 3}, {{2, 2}, {5, 3}}},
        {"three keys, two objects", {1, 2, 3}, {1, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = buildArchive([&](G2Archive& a) {
            a.writeInt32Array(2, c.keys.data(), static_cast<std::uint32_t>(c.keys.size()));
            std::vector<G2VAHeatMapBgInfo> values;
            for (std::uint32_t aux : c.objects) values.push_back(heatMap(aux));
            a.writeObjects(3, values.begin(), values.end());
            const std::int32_t key = 4;
            a.writeInt32Array(4, &key, 1);
            a.writeObjects(5, &people, &people + 1);
        });
        G2VABgInfo read = dirty<G2VABgInfo>(3);
        readArchive(bytes, read);
        std::map<std::int32_t, std::uint32_t> got;
        for (const auto& [key, info] : read.heatMapBgInfos) got[key] = info->zones.at(0).auxValue;
        EXPECT_EQ(got, c.expected);
        ASSERT_EQ(read.peopleCountBgInfos.size(), 1u);
        EXPECT_TRUE(*read.peopleCountBgInfos.at(4) == people);
        EXPECT_TRUE(read.queueManagementBgInfos.empty());
    }
}

TEST(AnalyticsInfo, BackgroundCopiesShareTheirObjects) {
    auto source = std::make_unique<G2VABgInfo>(dirty<G2VABgInfo>(1));
    const G2VABgInfo copy = *source;
    const std::unique_ptr<G2Object> clone = source->clone();
    ASSERT_FALSE(copy.heatMapBgInfos.empty());
    const auto shared = source->heatMapBgInfos.begin()->second;
    EXPECT_EQ(copy.heatMapBgInfos.begin()->second, shared);
    EXPECT_EQ(dynamic_cast<const G2VABgInfo&>(*clone).heatMapBgInfos.begin()->second, shared);
    source.reset();
    EXPECT_EQ(shared.use_count(), 3);
    EXPECT_TRUE(*copy.heatMapBgInfos.begin()->second == *shared);

    // A read makes new objects; the copies keep theirs.
    G2VABgInfo reader = copy;
    readArchive(archiveOf(copy), reader);
    EXPECT_NE(reader.heatMapBgInfos.begin()->second, shared);
    EXPECT_TRUE(reader == copy);

    // The raw form: per entry the key, then the object.
    G2VABgInfo one;
    one.peopleCountBgInfos[-2] = std::make_shared<G2VAPeopleCountBgInfo>();
    const Bytes raw = rawOf(one);
    EXPECT_EQ(Bytes(raw.begin() + 5, raw.begin() + 13), (Bytes{1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(raw.size(), 29u + 4 + rawOf(G2VAPeopleCountBgInfo()).size());
}

}  // namespace
}  // namespace OvixTest
