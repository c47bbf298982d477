// The video section: its bound parts with the older camera and streaming
// items beside the current ones, their conversion on reading, the camera
// image settings' markers and read order, the older form of a camera's
// streams, PTZ, fish-eye and privacy-mask rules; round trips of every record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/video/VideoConfig.h"
#include "core/object/G2Exception.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Ids = std::vector<std::uint8_t>;
using Stream = VideoConfigCameraStream::StreamConfig;
using Ptz = VideoConfigPtz;

// Returns a default section bound to the given part ids. With nullopt the section is unbound, and
// it writes and reads nothing.
VideoConfig boundTo(std::optional<Ids> ids) {
    VideoConfig section;
    section.subCategories = std::move(ids);
    return section;
}

// Keeps the tags of tree nodes whose path has no '/', that is, the top level in tree order.
std::vector<int> treeTopTags(const G2Object& record) {
    std::vector<int> tags;
    for (const TreeNode& node : treeNodesOf(record))
        if (node.path.find('/') == std::string::npos) tags.push_back(node.tag);
    return tags;
}

// Binding a current part also writes its older item just before it in the binary form: 1 before
// camera 8, and 2 before streaming 7. The tree form never carries the older items 1 and 2.
TEST(ConfigVideo, OlderItemsGoBesideTheCurrentOnesInTheBinaryFormOnly) {
    struct Case {
        const char* name;
        std::optional<Ids> ids;
        bool emptyLists;
        std::vector<int> binary;
        std::vector<int> tree;
    };
    const Case cases[] = {
        {"unbound", std::nullopt, false, {}, {}},
        {"current pair", Ids{8, 7}, false, {1, 8, 2, 7}, {8, 7}},
        {"older camera alone", Ids{1}, false, {1}, {}},
        {"usual pairing: tag 1 twice, in place", Ids{1, 8}, false, {1, 8}, {8}},
        {"older streaming alone", Ids{2}, false, {2}, {}},
        {"the other parts", Ids{9, 3, 4, 5, 6}, false, {9, 3, 4, 5, 6}, {9, 3, 4, 5, 6}},
        {"unknown ids", Ids{0, 10, 200}, false, {}, {}},
        {"no first entry: no older item", Ids{1, 2, 8, 7}, true, {8, 7}, {8, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoConfig section = boundTo(c.ids);
        // The older items are built from the first camera and stream entries, so empty lists write
        // no older item even when ids 1 and 2 are bound.
        if (c.emptyLists) {
            section.camera.clear();
            section.streaming.clear();
        }
        EXPECT_EQ(rootTags(archiveOf(section)), c.binary);
        EXPECT_EQ(treeTopTags(section), c.tree);
    }
    // Webcasting is an empty item in both forms; reading it changes nothing.
    const VideoConfig webcasting = boundTo(Ids{3});
    // tagsAt lists the items inside item 3, and there are none.
    EXPECT_TRUE(tagsAt(archiveOf(webcasting), {3}).empty());
    EXPECT_EQ(treeLinesOf(webcasting), std::vector<std::string>{"3 WebCasting PATH"});
}

// An older camera (tag 1) or older streaming item (tag 2) is converted only when the current item
// (8 or 7) is absent from the archive. The recorder streams are never touched.
TEST(ConfigVideo, OlderItemsAreConvertedOnlyInPlaceOfAbsentCurrentOnes) {
    VideoConfigCameraInfo olderCamera;
    olderCamera.mirroring = 7;
    VideoConfigCamera currentCamera;
    currentCamera.cameraInfo[0].mirroring = 9;
    VideoConfigCameraStream olderStream;
    olderStream.maxFrameRate = 12;
    olderStream.cameraStreamConfig.resize(1);
    VideoConfigStreaming currentStreaming;
    currentStreaming.cameraStream[0].maxFrameRate = 15;

    struct Case {
        const char* name;
        Ids ids;
        std::function<void(ArchiveBuilder&)> fill;
        std::vector<int> mirroring;  // of each camera entry after the read
        std::size_t fishEyes;
        std::vector<int> maxFrameRates;  // of each stream entry
    };
    const Case cases[] = {
        {"older camera alone", {1}, [&](ArchiveBuilder& a) { a.object(1, olderCamera); }, {7}, 0, {1, 1, 1, 1}},
        {"no older camera", {1}, [](ArchiveBuilder&) {}, {1, 1, 1, 1}, 4, {1, 1, 1, 1}},
        {"the current camera wins",
         {1, 8},
         [&](ArchiveBuilder& a) { a.object(1, olderCamera).object(8, currentCamera); },
         {9},
         4,
         {1, 1, 1, 1}},
        {"a current streaming item, even unlisted, stops the older one",
         {2},
         [&](ArchiveBuilder& a) { a.object(2, olderStream).object(7, currentStreaming); },
         {1, 1, 1, 1},
         4,
         {1, 1, 1, 1}},
        {"older streaming alone", {2}, [&](ArchiveBuilder& a) { a.object(2, olderStream); }, {1, 1, 1, 1}, 4, {12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoConfig section = boundTo(c.ids);
        // Four cameras and streams set to the sentinel value 1, so any entry a read changes shows
        // in the lists below.
        section.camera.setChannelCount(4);
        section.streaming.setCameraCount(4);
        section.recorderStreaming.setCameraCount(3);
        for (auto& info : section.camera.cameraInfo) info.mirroring = 1;
        for (auto& stream : section.streaming.cameraStream) stream.maxFrameRate = 1;
        ArchiveBuilder archive;
        c.fill(archive);
        readArchive(archive.bytes(), section);
        std::vector<int> mirroring, rates;
        for (const auto& info : section.camera.cameraInfo) mirroring.push_back(info.mirroring);
        for (const auto& stream : section.streaming.cameraStream) rates.push_back(stream.maxFrameRate);
        EXPECT_EQ(mirroring, c.mirroring);
        EXPECT_EQ(section.camera.fishEyeInfo.size(), c.fishEyes);
        EXPECT_EQ(rates, c.maxFrameRates);
        // Three recorder streams in every case: no older or current item changes them.
        EXPECT_EQ(section.recorderStreaming.cameraStream.size(), 3u);
    }
    // Unbound, nothing is read.
    VideoConfig unbound;
    readArchive(ArchiveBuilder().object(8, currentCamera).bytes(), unbound);
    // Unbound, tag 8 is not read, so mirroring keeps its default of 0 rather than taking 9.
    EXPECT_EQ(unbound.camera.cameraInfo[0].mirroring, 0);
}

// setChannelCount resizes the camera entries and the fish-eye entries together. Existing entries
// are kept and new ones are defaults, and setCameraCount does the same for streams.
TEST(ConfigVideo, ChannelAndCameraCountsResizeTheLists) {
    VideoConfig section;
    section.camera.cameraInfo[0].mirroring = 3;
    section.camera.setChannelCount(4);
    ASSERT_EQ(section.camera.cameraInfo.size(), 4u);
    EXPECT_EQ(section.camera.fishEyeInfo.size(), 4u);
    EXPECT_EQ(section.camera.cameraInfo[0].mirroring, 3);
    EXPECT_TRUE(section.camera.cameraInfo[3] == VideoConfigCameraInfo());
    EXPECT_TRUE(section.camera.fishEyeInfo[3] == VideoConfigFishEyeInfo());
    // The default streaming part holds one stream, and a count of 0 empties it.
    EXPECT_EQ(section.streaming.cameraStream.size(), 1u);
    section.streaming.setCameraCount(0);
    EXPECT_TRUE(section.streaming.cameraStream.empty());
}

// A fresh record writes the tags below in this order. Tag 41 comes before 39 and 40, and tags 33,
// 34, 37, 38, 42 and 49 are absent.
TEST(ConfigVideo, CameraInfoMarksWhatAnArchiveLacks) {
    const VideoConfigCameraInfo fresh;
    EXPECT_EQ(rootTags(archiveOf(fresh)),
              (std::vector<int>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 35, 36, 41, 39, 40, 43,
                                44, 45, 46, 47, 48, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62}));
    // Tags 1 to 41 only: the markers, not the defaults.
    VideoConfigCameraInfo info;
    // Only tags 1, 40 and 41 are present. Each absent field covered by a marker takes it: 255 for
    // the modes and compensations, 127 for the two switch levels.
    readArchive(ArchiveBuilder().u8(1, 3).u8(40, 1).u32(41, 9).bytes(), info);
    EXPECT_EQ(info.irisPosition, 9u);
    EXPECT_EQ(info.refocusMode, 255);
    EXPECT_EQ(info.dayNightSwitchLevel, 127);
    EXPECT_EQ(info.nightDaySwitchLevel, 127);
    const std::vector<int> markers = {info.autoAdjust,
                                      info.sensorMode,
                                      info.smartIrPlusMode,
                                      info.smartIrPlusAutoSensitivity,
                                      info.dayVideoMode,
                                      info.daySharpenessCompensation,
                                      info.dayBrightnessCompensation,
                                      info.daySaturationCompensation,
                                      info.dayGammaCompensation,
                                      info.nightVideoMode,
                                      info.nightSharpenessCompensation,
                                      info.nightBrightnessCompensation,
                                      info.nightGammaCompensation};
    EXPECT_EQ(markers, std::vector<int>(13, 255));
    // Without tag 62 the night gamma flag stays false.
    EXPECT_FALSE(info.hasNightGammaCompensation);

    // Every tag: the archive's values, and the flag; without tag 62 again: cleared.
    VideoConfigCameraInfo sent = dirty<VideoConfigCameraInfo>(2);
    // A negative switch level checks that the value travels signed.
    sent.dayNightSwitchLevel = -3;
    VideoConfigCameraInfo back;
    readArchive(archiveOf(sent), back);
    EXPECT_TRUE(back == sent);
    EXPECT_TRUE(back.hasNightGammaCompensation);
    EXPECT_EQ(back.dayNightSwitchLevel, -3);
    // Reading only tag 1 clears the flag again and returns night gamma to its marker 255.
    readArchive(ArchiveBuilder().u8(1, 0).bytes(), back);
    EXPECT_FALSE(back.hasNightGammaCompensation);
    EXPECT_EQ(back.nightGammaCompensation, 255);

    // An empty schedule: no item in the binary form, an empty node in the
    // tree form; the tree form empties a schedule, the binary form keeps it.
    const std::vector<int> freshTags = rootTags(archiveOf(fresh));
    EXPECT_EQ(std::count(freshTags.begin(), freshTags.end(), 38), 0);
    const std::vector<std::string> freshLines = treeLinesOf(fresh);
    EXPECT_NE(std::find(freshLines.begin(), freshLines.end(), "38 DayNightSchedule ARRAY[0]"), freshLines.end());
    VideoConfigCameraInfo kept;
    kept.dayNightSchedule = {1, 2};
    // A fresh record writes no tag 38, so a binary read keeps the schedule; the tree form's empty
    // node then empties it.
    readArchive(archiveOf(fresh), kept);
    EXPECT_EQ(kept.dayNightSchedule, (std::vector<std::uint8_t>{1, 2}));
    readXml(xmlOf(fresh), kept);
    EXPECT_TRUE(kept.dayNightSchedule.empty());
}

TEST(ConfigVideo, CameraInfoReadsTheAutoIrisPositionsAfterTheRefocusMode) {
    // A bad LED item ends the read before the refocus mode and the positions,
    // although the positions are written before the LED items.
    VideoConfigCameraInfo info;
    info.autoIrisPositions = {0.5f};
    // Tag 40 is written as a 32-bit value, where the earlier read took an 8-bit one. Tag 43 and
    // the positions in tag 49 come after it.
    const Bytes bytes = ArchiveBuilder().u16(39, 7).u32(40, 1).u8(43, 2).f32s(49, {1.5f}).bytes();
    // The read throws after taking tag 39, so the dwell time is 7 while the refocus mode and the
    // positions keep their prior values.
    EXPECT_THROW(readArchive(bytes, info), G2Exception);
    EXPECT_EQ(info.whiteLedDwellTime, 7);
    EXPECT_EQ(info.refocusMode, 0);
    EXPECT_EQ(info.autoIrisPositions, std::vector<float>{0.5f});
    VideoConfigCameraInfo positions;
    positions.autoIrisPositions = {1.0f, 2.0f};
    // With positions held, the writer puts tag 49 between 41 and the LED tags 39 and 40.
    const Bytes written = archiveOf(positions);
    const std::vector<int> tags = rootTags(written);
    const auto at = std::find(tags.begin(), tags.end(), 41);
    // Checks that four tags follow from 41 before copying that range.
    ASSERT_LE(at + 4, tags.end());
    EXPECT_EQ(std::vector<int>(at, at + 4), (std::vector<int>{41, 49, 39, 40}));
}

// A stream with the two flags, five consecutive values starting at base, and a 640 by 480 size.
Stream stream(bool use, bool recorded, std::uint8_t base) {
    return Stream(use, recorded, base, base + 1, base + 2, base + 3, base + 4, 640, 480);
}

// With two or more streams, the record also writes tags 1 to 11. Tag 1 is a stream type taken from
// the first two streams' flags, and tags 2 to 11 hold the first and then the second stream's five
// values.
TEST(ConfigVideo, TheOlderStreamFormDescribesTheFirstTwoStreams) {
    struct Case {
        const char* name;
        std::vector<Stream> streams;
        std::optional<int> streamType;  // none: no older items
    };
    // Cases as written: type 1 only when the first stream is recorded and the second is not; type
    // 2 when the second is not in use; type 0 otherwise. One stream writes no older items.
    const Case cases[] = {
        {"one stream", {stream(true, true, 1)}, std::nullopt},
        {"first not in use", {stream(false, true, 1), stream(true, false, 6)}, 0},
        {"second not in use", {stream(true, false, 1), stream(false, true, 6)}, 2},
        {"second recorded", {stream(true, true, 1), stream(true, true, 6)}, 0},
        {"first recorded", {stream(true, true, 1), stream(true, false, 6)}, 1},
        {"neither recorded", {stream(true, false, 1), stream(true, false, 6)}, 0},
        {"a third is left out", {stream(true, true, 1), stream(true, false, 6), stream(true, false, 20)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoConfigCameraStream record;
        record.cameraStreamConfig = c.streams;
        const Bytes bytes = archiveOf(record);
        std::vector<int> expected = {12, 13, 14, 15, 16, 17};
        if (c.streamType) {
            for (int tag = 1; tag <= 11; ++tag) expected.push_back(tag);
        }
        EXPECT_EQ(rootTags(bytes), expected);
        if (!c.streamType) continue;
        onArchive(bytes, [&](G2Archive& a) {
            std::uint8_t v = 0;
            a.readUInt8(1, v);
            EXPECT_EQ(v, *c.streamType);
            // With bases 1 and 6, tags 2 to 6 hold 1 to 5 and tags 7 to 11 hold 6 to 10, so each
            // tag carries tag - 1.
            for (std::uint8_t tag = 2; tag <= 11; ++tag) {
                a.readUInt8(tag, v);
                EXPECT_EQ(v, tag - 1) << int(tag);
            }
        });
    }
    // The tree form carries the older items too.
    VideoConfigCameraStream two;
    two.cameraStreamConfig = {stream(true, true, 1), stream(true, false, 6)};
    const std::vector<std::string> lines = treeLinesOf(two);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1 StreamType UINT8"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "11 SecondaryStreamFrameRate UINT8"), lines.end());
}

// Without tag 12 the read rebuilds exactly two streams from tags 1 to 11. The type in tag 1 sets
// the four flags, with types 0, 1 and 2 as listed and 7 clearing all four.
TEST(ConfigVideo, AnArchiveWithoutAStreamListReadsTheOlderForm) {
    struct Flags {
        bool firstUse, firstRecorded, secondUse, secondRecorded;
        bool operator==(const Flags&) const = default;
    };
    const std::pair<int, Flags> types[] = {
        {0, {true, false, true, true}},
        {1, {true, true, true, false}},
        {2, {true, true, false, false}},
        {7, {false, false, false, false}},
    };
    for (const auto& [type, flags] : types) {
        SCOPED_TRACE(type);
        ArchiveBuilder a;
        a.u8(1, static_cast<std::uint8_t>(type));
        for (std::uint8_t tag = 2; tag <= 11; ++tag) a.u8(tag, tag);
        a.u32(13, 99).u8(17, 9);
        VideoConfigCameraStream record;
        record.multiViewCellWidth = 4;
        // Three streams beforehand, so the count of two shows the list was replaced.
        record.cameraStreamConfig.resize(3);
        readArchive(a.bytes(), record);
        ASSERT_EQ(record.cameraStreamConfig.size(), 2u);
        const Stream& first = record.cameraStreamConfig[0];
        const Stream& second = record.cameraStreamConfig[1];
        EXPECT_EQ((Flags{first.use, first.isRecordStream, second.use, second.isRecordStream}), flags);
        // The first stream takes tags 2 to 6 and the second takes tags 7 to 11. The size stays 0
        // because the older form carries none.
        EXPECT_TRUE(first == Stream(first.use, first.isRecordStream, 2, 3, 4, 5, 6, 0, 0));
        EXPECT_TRUE(second == Stream(second.use, second.isRecordStream, 7, 8, 9, 10, 11, 0, 0));
        EXPECT_EQ(record.multiViewCellWidth, 4u);
        EXPECT_EQ(record.maxFrameRate, 30);
    }
    // Type 2 without secondary items: the second stream takes the first's values.
    VideoConfigCameraStream primaryOnly;
    // Only tags 2 and 6 are present: both streams get 5 and 25, and type 2 leaves the second with
    // both flags false.
    readArchive(ArchiveBuilder().u8(1, 2).u8(2, 5).u8(6, 25).bytes(), primaryOnly);
    ASSERT_EQ(primaryOnly.cameraStreamConfig.size(), 2u);
    EXPECT_TRUE(primaryOnly.cameraStreamConfig[1] == Stream(false, false, 5, 0, 0, 0, 25, 0, 0));
    // A stream list present: the older items are ignored.
    VideoConfigCameraStream current;
    readArchive(ArchiveBuilder()
                    .count(12, 1, [](ArchiveBuilder& e) { e.path(2, [](ArchiveBuilder& s) { s.u8(3, 40); }); })
                    .u8(1, 2)
                    .u8(2, 5)
                    .bytes(),
                current);
    ASSERT_EQ(current.cameraStreamConfig.size(), 1u);
    // Tag 3 of the listed stream becomes its compression, and tags 1 and 2 are not applied.
    EXPECT_EQ(current.cameraStreamConfig[0].compression, 40);
    // An empty list: two streams back from the binary form, none from the tree form.
    const VideoConfigCameraStream empty;
    VideoConfigCameraStream fromBinary;
    readArchive(archiveOf(empty), fromBinary);
    ASSERT_EQ(fromBinary.cameraStreamConfig.size(), 2u);
    // The binary read of an empty list gives the same two streams as type 0 with every value 0.
    EXPECT_TRUE(fromBinary.cameraStreamConfig[0] == Stream(true, false, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(fromBinary.cameraStreamConfig[1] == Stream(true, true, 0, 0, 0, 0, 0, 0, 0));
    VideoConfigCameraStream fromTree;
    // One stream beforehand, so an empty result shows the tree form emptied the list.
    fromTree.cameraStreamConfig.resize(1);
    readXml(xmlOf(empty), fromTree);
    EXPECT_TRUE(fromTree.cameraStreamConfig.empty());
}

// Each read empties the restore-operation set first and refills it from tag 10. An empty archive
// leaves every other item as it was.
TEST(ConfigVideo, PtzEmptiesItsRestoreSetAndKeepsItsOtherItems) {
    Ptz ptz = dirty<Ptz>(2);
    const Ptz before = ptz;
    readArchive(ArchiveBuilder().bytes(), ptz);
    EXPECT_TRUE(ptz.restoreOperation.empty());
    ptz.restoreOperation = before.restoreOperation;
    EXPECT_TRUE(ptz == before);

    readArchive(ArchiveBuilder().u8s(10, {4, 2, 4}).bytes(), ptz);
    // The repeated 4 is dropped, and the set is written back as two codes in ascending order.
    EXPECT_EQ(ptz.restoreOperation, (std::set<std::uint8_t>{2, 4}));
    onArchive(archiveOf(ptz), [](G2Archive& a) {
        std::uint8_t codes[2] = {};
        EXPECT_EQ(a.readArrayCount(10), 2u);
        a.readUInt8Array(10, codes, 0, 2);
        EXPECT_EQ(std::vector<int>(codes, codes + 2), (std::vector<int>{2, 4}));
    });

    // A scan appended by a read starts from -1 presets; they travel signed.
    Ptz scans;
    readArchive(ArchiveBuilder()
                    .count(2, 1, [](ArchiveBuilder& e) { e.path(2, [](ArchiveBuilder& s) { s.u8(5, 3); }); })
                    .bytes(),
                scans);
    // The scan was appended with -1 for both presets, and only its speed came from the archive.
    ASSERT_EQ(scans.scan.size(), 1u);
    EXPECT_EQ(scans.scan[0].presetFrom, -1);
    EXPECT_EQ(scans.scan[0].presetTo, -1);
    EXPECT_EQ(scans.scan[0].speed, 3);
    const std::vector<std::string> scanLines = treeLinesOf(scans);
    EXPECT_NE(std::find(scanLines.begin(), scanLines.end(), "2/2/3 PresetFrom INT16"), scanLines.end());

    // Empty presets and patterns: their items without a list in binary, an
    // empty list node in the tree form.
    const Ptz empty;
    // An empty tour list (1), scan list (2) and restore set (10) are not written; presets (11) and
    // patterns (12) are written as items with nothing inside.
    EXPECT_EQ(rootTags(archiveOf(empty)), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14}));
    EXPECT_TRUE(tagsAt(archiveOf(empty), {11}).empty());
    EXPECT_TRUE(tagsAt(archiveOf(empty), {12}).empty());
    const std::vector<std::string> lines = treeLinesOf(empty);
    for (const char* line : {"2 Scan ARRAY[0]", "1 Tour ARRAY[0]", "10 RestoreOperation ARRAY[0]",
                             "11/1 PresetItem ARRAY[0]", "12/1 PatternItem ARRAY[0]"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;

    // A tour without steps writes none, and a read of it keeps the steps.
    Ptz::Tour tour;
    tour.tourItem.resize(2);
    // A stepless tour writes no list, so the read leaves the two existing steps alone.
    readArchive(archiveOf(Ptz::Tour()), tour);
    EXPECT_EQ(tour.tourItem.size(), 2u);
}

// The region map is written as two parallel arrays: ids in ascending order in tag 15, and their
// indexes in tag 16. A read takes them only when both arrays are present.
TEST(ConfigVideo, FishEyeStreamRegionsNeedBothArraysOfOneLength) {
    using Map = std::map<std::int32_t, std::int32_t>;
    VideoConfigFishEyeInfo written;
    // {3: 1, 1: 2} is written as ids {1, 3} and indexes {2, 1}.
    written.streamRegions = {{3, 1}, {1, 2}};
    onArchive(archiveOf(written), [](G2Archive& a) {
        std::int32_t keys[2] = {}, values[2] = {};
        a.readInt32Array(15, keys, 0, 2);
        a.readInt32Array(16, values, 0, 2);
        EXPECT_EQ(std::vector<int>(keys, keys + 2), (std::vector<int>{1, 3}));
        EXPECT_EQ(std::vector<int>(values, values + 2), (std::vector<int>{2, 1}));
    });

    struct Case {
        const char* name;
        std::function<void(ArchiveBuilder&)> fill;
        Map after;
    };
    const Map before = {{9, 9}};
    const Case cases[] = {
        {"a repeated id keeps its last index",
         [](ArchiveBuilder& a) {
             // Both entries have id 5, so the second index, 2, is the one kept.
             a.i32s(15, {5, 5}).i32s(16, {1, 2});
         },
         {{5, 2}}},
        {"unequal counts empty it",
         [](ArchiveBuilder& a) {
             // Three ids against two indexes: the map is emptied.
             a.i32s(15, {1, 2, 3}).i32s(16, {1, 2});
         },
         {}},
        {"ids without indexes keep it",
         [](ArchiveBuilder& a) {
             // Tag 16 is absent, so the map keeps its prior {9: 9}.
             a.i32s(15, {1, 2});
         },
         before},
        {"negative ids and indexes", [](ArchiveBuilder& a) { a.i32s(15, {-1}).i32s(16, {-30}); }, {{-1, -30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoConfigFishEyeInfo info;
        info.streamRegions = before;
        ArchiveBuilder a;
        c.fill(a);
        readArchive(a.bytes(), info);
        EXPECT_EQ(info.streamRegions, c.after);
    }
    // Empty: nothing in binary, two empty nodes in the tree form, which empty a map.
    const VideoConfigFishEyeInfo empty;
    // Tags 14, 15 and 16 are missing from an empty record's binary form, and 19 comes first.
    EXPECT_EQ(rootTags(archiveOf(empty)), (std::vector<int>{19, 12, 13, 17, 18}));
    const std::vector<std::string> lines = treeLinesOf(empty);
    for (const char* line : {"14 Region ARRAY[0]", "15 StreamId ARRAY[0]", "16 RegionIndex ARRAY[0]"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    VideoConfigFishEyeInfo info;
    info.streamRegions = before;
    // The tree form's empty id and index nodes empty a map that held {9: 9}.
    readXml(xmlOf(empty), info);
    EXPECT_TRUE(info.streamRegions.empty());
}

// The read updates the existing mask entries and trims the list to the archive's count. A
// five-entry list comes back equal to the two-entry record.
TEST(ConfigVideo, PrivacyMaskEntriesAreReadInPlace) {
    VideoConfigPrivacyMask::PrivacyMaskItem item;
    item.privacyMaskAbsolute.resize(5);
    item.privacyMaskAbsolute[1].name = u"kept";
    VideoConfigPrivacyMask::PrivacyMaskItem sent;
    sent.use = true;
    sent.privacyMaskAbsolute.resize(2);
    sent.privacyMaskAbsolute[0].left = std::int64_t{1} << 40;
    sent.privacyMaskAbsolute[1].name = u"kept";
    // The binary form writes only tags 2 and 3, while the tree form also lists an empty tag-1
    // array.
    EXPECT_EQ(rootTags(archiveOf(sent)), (std::vector<int>{2, 3}));
    const std::vector<std::string> lines = treeLinesOf(sent);
    EXPECT_EQ(lines.front(), "2 Use BOOL");
    EXPECT_EQ(lines[1], "1 PrivacyMask ARRAY[0]");
    readArchive(archiveOf(sent), item);
    EXPECT_TRUE(item == sent);
    // 1 << 40 = 1,099,511,627,776 does not fit in 32 bits, so this checks the 64-bit field
    // survives.
    EXPECT_EQ(item.privacyMaskAbsolute[0].left, std::int64_t{1} << 40);
    EXPECT_EQ(item.privacyMaskAbsolute[1].type, G2Mask::kRectangle64);
}

// A camera without streams reads back as two (the older form's reading);
// records that must come back equal give every camera one.
void withStreams(VideoConfigStreaming& streaming) {
    // Gives each empty camera one stream, so the two-stream rebuild of an empty list cannot make
    // the comparison fail.
    for (auto& camera : streaming.cameraStream)
        if (camera.cameraStreamConfig.empty()) camera.cameraStreamConfig.resize(1);
}

// The targets are bound to all nine ids as well, since an unbound section would read nothing.
TEST(ConfigVideo, ABoundSectionComesBackWholeFromEitherForm) {
    const Ids all = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    VideoConfig sent = dirty<VideoConfig>(3);
    withStreams(sent.streaming);
    withStreams(sent.recorderStreaming);
    sent.subCategories = all;
    ASSERT_FALSE(sent == VideoConfig());
    VideoConfig fromBinary = boundTo(all);
    readArchive(archiveOf(sent), fromBinary);
    EXPECT_TRUE(fromBinary == sent);
    VideoConfig fromTree = boundTo(all);
    readXml(xmlOf(sent), fromTree);
    EXPECT_TRUE(fromTree == sent);
}

TEST(ConfigVideo, RoundTripsThroughEveryForm) {
    const RoundTrip cases[] = {
        roundTrip<VideoConfigMultiViewInfo>("VideoConfigMultiViewInfo"),
        roundTrip<VideoConfigFishEyeInfo::RegionInfo>("VideoConfigFishEyeInfo::RegionInfo"),
        roundTrip<VideoConfigFishEyeInfo>("VideoConfigFishEyeInfo"),
        roundTrip<VideoConfigCameraInfo>("VideoConfigCameraInfo"),
        roundTrip<Stream>("VideoConfigCameraStream::StreamConfig"),
        roundTrip<VideoConfigCameraStream>("VideoConfigCameraStream"),
        roundTrip<Ptz::Scan>("VideoConfigPtz::Scan"),
        roundTrip<Ptz::Tour::Item>("VideoConfigPtz::Tour::Item"),
        roundTrip<Ptz::Tour>("VideoConfigPtz::Tour"),
        roundTrip<Ptz::Preset::Item>("VideoConfigPtz::Preset::Item"),
        roundTrip<Ptz::Preset>("VideoConfigPtz::Preset"),
        roundTrip<Ptz::Pattern::Item>("VideoConfigPtz::Pattern::Item"),
        roundTrip<Ptz::Pattern>("VideoConfigPtz::Pattern"),
        roundTrip<Ptz>("VideoConfigPtz",
                       [](Ptz& p) {
                           // 256 presets: the archive's list in groups.
                           p.preset.presetItem.resize(256);
                           for (std::size_t i = 0; i < 256; ++i) {
                               // Every third preset is valid, zooms run from 0 to 1785 in steps of
                               // 7, and names cycle through 26 letters, so the entries differ.
                               p.preset.presetItem[i].valid = (i % 3) == 0;
                               p.preset.presetItem[i].zoom = static_cast<std::uint32_t>(i * 7);
                               p.preset.presetItem[i].name = std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
                           }
                       }),
        roundTrip<VideoConfigPrivacyMask::PrivacyMaskItem>("VideoConfigPrivacyMask::PrivacyMaskItem"),
        roundTrip<VideoConfigPrivacyMask>("VideoConfigPrivacyMask"),
        roundTrip<VideoConfigMat>("VideoConfigMat"),
        roundTrip<VideoConfigCamera>("VideoConfigCamera"),
        roundTrip<VideoConfigStreaming>("VideoConfigStreaming", &withStreams),
    };
    // Each case runs its own round-trip check under its name.
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

}  // namespace
}  // namespace OvixTest
