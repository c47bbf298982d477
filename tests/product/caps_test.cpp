// Capability records. One table drives the common checks over every record
// (defaults, absent values, raw size of a new record, archive and raw round
// trips of a record with every field changed, clone); the record-specific
// rules follow, one test per record with its edge cases.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"
#include "core/text/G2String.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

namespace Caps = G2ProductInfoCaps;
using Bytes = std::vector<std::uint8_t>;
using F = G2RecordField;

using OvixTest::narrow;

std::string describe(const G2Object& record, const G2RecordLayout& layout) {
    G2String text;
    G2RecordKit::describe(text, record, layout);
    return narrow(text);
}

// ---- archive and raw helpers -------------------------------------------------------

using OvixTest::archiveOf;
using OvixTest::buildArchive;
using OvixTest::onArchive;
using OvixTest::rawOf;
using OvixTest::readArchive;
using OvixTest::readRaw;
using OvixTest::rootTags;


// ---- a record with every field changed ----------------------------------------

// Every serialised field changed (collections hold two elements), distinct per seed.
void changeAll(G2Object& record, const G2RecordLayout& layout, int seed) {
    OvixTest::makeDirty(record, layout, seed);
}

// Checks every scalar against expected(tag) and every collection empty,
// nested records included (whose scalars must all be 0).
void expectScalars(const G2Object& record, const G2RecordLayout& layout,
                   const std::function<std::int64_t(std::uint8_t)>& expected, bool checkMaps, const std::string& where) {
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const F& f = layout.fields[i];
        if (f.kind == F::kStep || (f.options & F::kMemoryOnly)) continue;
        const void* member = f.at(const_cast<G2Object&>(record));
        SCOPED_TRACE(where + " tag " + std::to_string(f.tag));
        switch (f.kind) {
            case F::kScalar: EXPECT_EQ(*G2RecordKit::scalar(record, layout, f.tag), expected(f.tag)); break;
            case F::kNumbers: EXPECT_EQ(static_cast<const G2NumberCollectionOps*>(f.ops)->size(member), 0u); break;
            case F::kObjects:
                EXPECT_EQ(static_cast<const G2ObjectCollectionOps*>(f.ops)->size(member), 0u);
                break;
            case F::kMap:
                if (checkMaps) {
                    EXPECT_EQ(static_cast<const G2MapOps*>(f.ops)->size(member), 0u);
                }
                break;
            case F::kRecord:
                expectScalars(*static_cast<const G2Object*>(member), f.layout(), [](std::uint8_t) { return 0; }, true,
                              where + " nested");
                break;
            default: break;
        }
    }
}

using Values = std::vector<std::pair<std::uint8_t, std::int64_t>>;

std::int64_t lookup(const Values& values, std::uint8_t tag) {
    for (const auto& [t, v] : values) {
        if (t == tag) return v;
    }
    return 0;
}

struct RecordCase {
    const char* name;
    std::function<std::unique_ptr<G2Object>()> make;
    const G2RecordLayout& (*layout)();
    Values defaults;                 // scalars that are not 0 after construction
    Values absent;                   // scalars that are not 0 after reading an empty archive
    std::vector<std::uint8_t> kept;  // scalars that keep their value when absent
    std::size_t rawSize;             // raw form of a new record
};

template <class T>
std::function<std::unique_ptr<G2Object>()> maker() {
    return [] { return std::make_unique<T>(); };
}

const std::vector<RecordCase>& recordCases() {
    static const std::vector<RecordCase> cases = {
        {"VideoCodecInfo::Codec", maker<Caps::VideoCodecInfo::Codec>(), &Caps::VideoCodecInfo::Codec::recordLayout, {}, {}, {}, 2},
        {"AudioCodecInfo::Codec", maker<Caps::AudioCodecInfo::Codec>(), &Caps::AudioCodecInfo::Codec::recordLayout, {}, {}, {}, 1},
        {"VideoCodecInfo", maker<Caps::VideoCodecInfo>(), &Caps::VideoCodecInfo::recordLayout, {}, {}, {}, 4},
        {"AudioCodecInfo", maker<Caps::AudioCodecInfo>(), &Caps::AudioCodecInfo::recordLayout, {}, {}, {}, 4},
        {"ResolutionInfo", maker<Caps::EncodingPerformanceCaps::ResolutionInfo>(),
         &Caps::EncodingPerformanceCaps::ResolutionInfo::recordLayout, {}, {}, {}, 8},
        {"MultiViewInfo", maker<Caps::EncodingPerformanceCaps::MultiViewInfo>(),
         &Caps::EncodingPerformanceCaps::MultiViewInfo::recordLayout, {}, {}, {}, 17},
        {"RemoteAccessableCaps", maker<Caps::RemoteAccessableCaps>(), &Caps::RemoteAccessableCaps::recordLayout,
         {{20, 1}, {23, 1}}, {{20, 1}}, {18}, 30},
        {"RemoteAccessCaps", maker<Caps::RemoteAccessCaps>(), &Caps::RemoteAccessCaps::recordLayout, {}, {}, {}, 19},
        {"RemotePtzCaps", maker<Caps::RemotePtzCaps>(), &Caps::RemotePtzCaps::recordLayout, {}, {}, {4}, 7},
        {"RemoteAudioCaps", maker<Caps::RemoteAudioCaps>(), &Caps::RemoteAudioCaps::recordLayout, {}, {}, {}, 3},
        {"RemoteArchiveCaps", maker<Caps::RemoteArchiveCaps>(), &Caps::RemoteArchiveCaps::recordLayout, {}, {}, {}, 1},
        {"RemoteWatchCaps", maker<Caps::RemoteWatchCaps>(), &Caps::RemoteWatchCaps::recordLayout, {{4, 1}}, {{4, 1}}, {}, 22},
        {"CharacterSetCaps", maker<Caps::CharacterSetCaps>(), &Caps::CharacterSetCaps::recordLayout, {}, {}, {}, 1},
        {"IpModeCaps", maker<Caps::IpModeCaps>(), &Caps::IpModeCaps::recordLayout, {}, {}, {}, 2},
        {"NetworkDeviceInfoCaps", maker<Caps::NetworkDeviceInfoCaps>(), &Caps::NetworkDeviceInfoCaps::recordLayout, {}, {}, {}, 2},
        {"AnprSupportCaps", maker<Caps::AnprSupportCaps>(), &Caps::AnprSupportCaps::recordLayout, {}, {}, {}, 4},
        {"TextInSearchCaps", maker<Caps::TextInSearchCaps>(), &Caps::TextInSearchCaps::recordLayout, {}, {}, {}, 3},
        {"RecordDbCaps", maker<Caps::RecordDbCaps>(), &Caps::RecordDbCaps::recordLayout, {{1, 2}}, {{1, 2}}, {}, 1},
        {"ClientSupportCaps", maker<Caps::ClientSupportCaps>(), &Caps::ClientSupportCaps::recordLayout, {}, {}, {1}, 1},
        {"SnmpSupportCaps", maker<Caps::SnmpSupportCaps>(), &Caps::SnmpSupportCaps::recordLayout, {}, {}, {}, 5},
        {"SDRecordingCaps", maker<Caps::SDRecordingCaps>(), &Caps::SDRecordingCaps::recordLayout, {}, {}, {}, 5},
        {"LocalBackupSupportCaps", maker<Caps::LocalBackupSupportCaps>(), &Caps::LocalBackupSupportCaps::recordLayout, {}, {}, {}, 4},
        {"CloudSupportCaps", maker<Caps::CloudSupportCaps>(), &Caps::CloudSupportCaps::recordLayout, {}, {}, {}, 4},
        {"StreamChannelControlCaps", maker<Caps::StreamChannelControlCaps>(),
         &Caps::StreamChannelControlCaps::recordLayout, {}, {}, {}, 4},
        {"VAAnalyzeCaps", maker<Caps::VAAnalyzeCaps>(), &Caps::VAAnalyzeCaps::recordLayout, {}, {}, {1}, 7},
        {"EventCaps", maker<Caps::EventCaps>(), &Caps::EventCaps::recordLayout, {}, {}, {2}, 17},
        {"EncodingPerformanceCaps", maker<Caps::EncodingPerformanceCaps>(), &Caps::EncodingPerformanceCaps::recordLayout,
         {}, {}, {}, 31},
        {"MobileStreamingCaps", maker<Caps::MobileStreamingCaps>(), &Caps::MobileStreamingCaps::recordLayout, {}, {}, {}, 4},
        {"RemoteRecordCaps", maker<Caps::RemoteRecordCaps>(), &Caps::RemoteRecordCaps::recordLayout, {}, {}, {}, 14},
        {"RemoteSearchCaps", maker<Caps::RemoteSearchCaps>(), &Caps::RemoteSearchCaps::recordLayout,
         {{14, 1}, {16, 1}}, {}, {}, 28},
        {"RemoteClipCopyCaps", maker<Caps::RemoteClipCopyCaps>(), &Caps::RemoteClipCopyCaps::recordLayout,
         {{7, 1}, {12, 1}}, {}, {}, 17},
        {"RemoteAdminCaps", maker<Caps::RemoteAdminCaps>(), &Caps::RemoteAdminCaps::recordLayout,
         {{12, 1}, {15, 5}, {20, 1}, {24, 1}, {34, 2}, {36, 1}}, {{15, 5}, {20, 1}}, {}, 52},
    };
    return cases;
}

class EveryRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(EveryRecord, DefaultsAndRawSize) {
    const RecordCase& c = GetParam();
    std::unique_ptr<G2Object> record = c.make();
    // Maps are not empty by default everywhere (RemoteSearchCaps: {3 -> 5}).
    expectScalars(*record, c.layout(), [&](std::uint8_t tag) { return lookup(c.defaults, tag); }, false, "default");
    EXPECT_EQ(rawOf(*record).size(), c.rawSize);
    // The archive writes nothing else than the list says: a read gives the record back.
    std::unique_ptr<G2Object> back = c.make();
    readArchive(archiveOf(*record), *back);
    EXPECT_TRUE(G2RecordKit::equal(*back, *record, c.layout())) << describe(*back, c.layout());
}

TEST_P(EveryRecord, AbsentTagsTakeTheirAbsentValues) {
    const RecordCase& c = GetParam();
    std::unique_ptr<G2Object> record = c.make();
    changeAll(*record, c.layout(), 0);
    std::unique_ptr<G2Object> changed = record->clone();
    readArchive(buildArchive([](G2Archive&) {}), *record);
    const G2RecordLayout& layout = c.layout();
    expectScalars(*record, layout, [&](std::uint8_t tag) -> std::int64_t {
        for (std::uint8_t k : c.kept) {
            if (k == tag) return *G2RecordKit::scalar(*changed, layout, tag);
        }
        return lookup(c.absent, tag);
    }, true, "absent");
}

TEST_P(EveryRecord, ArchiveAndRawRoundTrips) {
    const RecordCase& c = GetParam();
    const G2RecordLayout& layout = c.layout();
    std::unique_ptr<G2Object> record = c.make();
    changeAll(*record, layout, 0);
    const Bytes archive = archiveOf(*record);
    std::unique_ptr<G2Object> fromArchive = c.make();
    readArchive(archive, *fromArchive);
    EXPECT_TRUE(G2RecordKit::equal(*fromArchive, *record, layout))
        << describe(*fromArchive, layout) << "\n" << describe(*record, layout);

    const Bytes raw = rawOf(*record);
    std::unique_ptr<G2Object> fromRaw = c.make();
    readRaw(raw, *fromRaw);
    EXPECT_TRUE(G2RecordKit::equal(*fromRaw, *record, layout))
        << describe(*fromRaw, layout) << "\n" << describe(*record, layout);
    // Reading consumed exactly the raw form.
    G2MemoryStream stream(const_cast<std::uint8_t*>(raw.data()), static_cast<std::uint32_t>(raw.size()),
                          static_cast<std::uint32_t>(raw.size()));
    c.make()->readRaw(stream);
    EXPECT_EQ(stream.remaining(), 0);

    // A clone is the same class with the same data; records keep empty texts.
    std::unique_ptr<G2Object> copy = record->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(typeid(*copy), typeid(*record));
    EXPECT_TRUE(G2RecordKit::equal(*copy, *record, layout));
    EXPECT_TRUE(record->toString().empty());
}

TEST_P(EveryRecord, TruncatedRawFormsRaiseRangeErrorsOnly) {
    const RecordCase& c = GetParam();
    std::unique_ptr<G2Object> record = c.make();
    changeAll(*record, c.layout(), 0);
    const Bytes raw = rawOf(*record);
    for (std::size_t n = 0; n < raw.size(); ++n) {
        Bytes cut(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(n));
        std::unique_ptr<G2Object> target = c.make();
        try {
            readRaw(cut, *target);
        } catch (const G2RangeException&) {
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Caps, EveryRecord, ::testing::ValuesIn(recordCases()),
                         [](const ::testing::TestParamInfo<RecordCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (ch == ':') ch = '_';
                             }
                             return name;
                         });

// ---- codecs and resolutions --------------------------------------------------------

TEST(CodecCaps, SetByIdFirstEntryStays) {
    const Bytes bytes = buildArchive([](G2Archive& a) {
        const Caps::VideoCodecInfo::Codec list[] = {Caps::VideoCodecInfo::Codec(7), Caps::VideoCodecInfo::Codec(1),
                                                    Caps::VideoCodecInfo::Codec(7, true)};
        a.writeObjects(1, std::begin(list), std::end(list));
    });
    Caps::VideoCodecInfo info;
    readArchive(bytes, info);
    ASSERT_EQ(info.codecs.size(), 2u);
    EXPECT_EQ(info.codecs.begin()->id, 1);
    EXPECT_EQ(info.codecs.rbegin()->id, 7);
    EXPECT_FALSE(info.codecs.rbegin()->flag3);
    EXPECT_EQ(rawOf(info), (Bytes{2, 0, 0, 0, 1, 0, 7, 0}));
}

TEST(CodecCaps, EmptyListIsWrittenAndAbsentListEmpties) {
    Caps::AudioCodecInfo empty;
    onArchive(archiveOf(empty), [](G2Archive& a) { EXPECT_EQ(a.readArrayCount(1), 0u); });
    Caps::AudioCodecInfo info;
    info.codecs.insert(Caps::AudioCodecInfo::Codec(3));
    readArchive(buildArchive([](G2Archive&) {}), info);
    EXPECT_TRUE(info.codecs.empty());
}

TEST(CodecCaps, IdIsOneByteOnTheWire) {
    Caps::VideoCodecInfo::Codec codec(300, true);
    Caps::VideoCodecInfo::Codec back;
    readArchive(archiveOf(codec), back);
    EXPECT_EQ(back.id, 44);
    EXPECT_TRUE(back.flag3);
    EXPECT_EQ(rawOf(codec), (Bytes{44, 1}));
}

TEST(ResolutionCaps, SetOrderAndMultiViewAbsentSizes) {
    using R = Caps::EncodingPerformanceCaps::ResolutionInfo;
    Caps::EncodingPerformanceCaps caps;
    caps.resolutions = {R(1920, 1080), R(640, 360), R(1920, 720), R(640, 360)};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
    for (const R& r : caps.resolutions) order.emplace_back(r.width, r.height);
    EXPECT_EQ(order, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{640, 360}, {1920, 720}, {1920, 1080}}));

    Caps::EncodingPerformanceCaps::MultiViewInfo view;
    view.minResolution = R(352, 240);
    view.maxResolution = R(1920, 1080);
    readArchive(buildArchive([](G2Archive& a) { a.writeUInt8(1, 4); }), view);
    EXPECT_EQ(view.value1, 4);
    EXPECT_EQ(view.minResolution, R(0, 0));
    EXPECT_EQ(view.maxResolution, R(0, 0));
}

// ---- remote access, PTZ, audio, watch ------------------------------------------------

TEST(RemoteAccessCaps, MaskValuesFollowTheMask) {
    Caps::RemoteAccessCaps caps;
    caps.mask = 5;
    onArchive(archiveOf(caps), [](G2Archive& a) {
        std::int32_t values[2] = {};
        ASSERT_EQ(a.readArrayCount(10), 2u);
        a.readInt32Array(10, values, 0, 0);
        EXPECT_EQ(values[0], 1);
        EXPECT_EQ(values[1], 4);
    });
    EXPECT_EQ(caps.maskValues, (std::set<std::int32_t>{1, 4}));  // held after writing

    caps.mask = 0x80000001u;
    caps.maskValues.clear();
    const Bytes raw = rawOf(caps);
    // Raw tail: count 2, then INT32_MIN first.
    const Bytes tail(raw.end() - 12, raw.end());
    EXPECT_EQ(tail, (Bytes{2, 0, 0, 0, 0, 0, 0, 0x80, 1, 0, 0, 0}));

    Caps::RemoteAccessCaps read;
    readArchive(buildArchive([](G2Archive& a) {
        a.writeUInt32(7, 6);
        const std::int32_t values[] = {100};
        a.writeInt32Array(10, values, 1);
    }), read);
    EXPECT_EQ(read.maskValues, (std::set<std::int32_t>{2, 4, 100}));
}

TEST(RemoteAudioCaps, LegacyTagOne) {
    struct Case {
        const char* what;
        int legacy;  // -1: no tag 1
        int mode;    // -1: no tag 2
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"only tag 1 true", 1, -1, 4}, {"only tag 1 false", 0, -1, 0}, {"neither", -1, -1, 0}, {"tag 2 wins", 1, 18, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Caps::RemoteAudioCaps caps(7);
        readArchive(buildArchive([&](G2Archive& a) {
            if (c.legacy >= 0) a.writeBool(1, c.legacy != 0);
            if (c.mode >= 0) a.writeUInt8(2, static_cast<std::uint8_t>(c.mode));
        }), caps);
        EXPECT_EQ(caps.mode, c.expected);
    }
    for (std::uint32_t mode : {4u, 18u}) {
        onArchive(archiveOf(Caps::RemoteAudioCaps(mode)), [&](G2Archive& a) {
            bool legacy = !(mode == 4);
            EXPECT_TRUE(a.readBool(1, legacy));
            EXPECT_EQ(legacy, mode == 4);
        });
    }
    EXPECT_EQ(rawOf(Caps::RemoteAudioCaps(4)), (Bytes{4, 0, 0}));
}

TEST(RemotePtzCaps, ShortRawFormsOfOlderDevices) {
    struct Case {
        const char* what;
        Bytes raw;
        std::vector<std::uint16_t> list2;
        std::uint8_t value3;
        std::uint8_t value4;
    };
    // The record starts with list2 {9}, value3 7, value4 8.
    const Case cases[] = {
        {"ends after flag1", {1}, {}, 7, 8},
        {"ends after an empty list", {1, 0, 0, 0, 0}, {}, 7, 8},
        // The values are missing: the list stays empty, the byte after the
        // count is taken as value3 (as older readers did).
        {"ends inside the list", {1, 2, 0, 0, 0, 5}, {}, 5, 8},
        {"ends after the list", {1, 1, 0, 0, 0, 5, 0}, {5}, 7, 8},
        {"ends after value3", {1, 1, 0, 0, 0, 5, 0, 3}, {5}, 3, 8},
        {"whole", {1, 1, 0, 0, 0, 5, 0, 3, 4}, {5}, 3, 4},
        {"hostile count", {1, 0xFF, 0xFF, 0xFF, 0xFF}, {}, 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Caps::RemotePtzCaps caps;
        caps.list2 = {9};
        caps.value3 = 7;
        caps.value4 = 8;
        EXPECT_NO_THROW(readRaw(c.raw, caps));
        EXPECT_TRUE(caps.flag1);
        EXPECT_EQ(caps.list2, c.list2);
        EXPECT_EQ(caps.value3, c.value3);
        EXPECT_EQ(caps.value4, c.value4);
    }
    Caps::RemotePtzCaps empty;
    EXPECT_THROW(readRaw(Bytes{}, empty), G2RangeException);
}

TEST(RemotePtzCaps, ArchiveListKeepsOrderAndDuplicates) {
    Caps::RemotePtzCaps caps;
    caps.list2 = {3, 1, 3};
    Caps::RemotePtzCaps back;
    back.list2 = {8};
    readArchive(archiveOf(caps), back);
    EXPECT_EQ(back.list2, (std::vector<std::uint16_t>{3, 1, 3}));
}

// ---- device features -----------------------------------------------------------------

TEST(EventCaps, TagTwoOfAnotherTypeIsSkipped) {
    Caps::EventCaps caps;
    caps.value2 = 6;
    readArchive(buildArchive([](G2Archive& a) {
        a.writeBool(2, true);
        const std::uint8_t list[] = {1, 2};
        a.writeUInt8Array(3, list, 2);
        a.writeUInt8Array(4, list, 1);
        const std::uint16_t wide[] = {500};
        a.writeUInt16Array(5, wide, 1);
    }), caps);
    EXPECT_EQ(caps.value2, 6);
    EXPECT_EQ(caps.list3, (std::unordered_set<std::uint8_t>{1, 2}));
    EXPECT_EQ(caps.list4, (std::unordered_set<std::uint8_t>{1}));
    EXPECT_EQ(caps.list5, (std::unordered_set<std::uint16_t>{500}));
}

TEST(EventCaps, RawValueTwoMissingIsSkipped) {
    Caps::EventCaps caps;
    caps.value2 = 6;
    // list1 empty, then the stream ends: value2 is skipped, list3 raises.
    EXPECT_THROW(readRaw(Bytes{0, 0, 0, 0}, caps), G2RangeException);
    EXPECT_EQ(caps.value2, 6);
}

TEST(EncodingPerformanceCaps, EmptyRecordForms) {
    Caps::EncodingPerformanceCaps caps;
    EXPECT_EQ(rootTags(archiveOf(caps)), (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 9, 10}));
    EXPECT_EQ(rawOf(caps).size(), 31u);
    caps.list11 = {12, 11};
    const Bytes raw = rawOf(caps);
    EXPECT_EQ(Bytes(raw.end() - 4, raw.end()), (Bytes{2, 11, 12, 0}));
}

TEST(EncodingPerformanceCaps, ByteSetsOfMoreThan255ValuesAreRefusedInRawForm) {
    Caps::EncodingPerformanceCaps caps;
    for (int v = 0; v < 256; ++v) caps.list12.insert(static_cast<std::uint8_t>(v));
    EXPECT_THROW(rawOf(caps), G2RangeException);
    Caps::RemoteClipCopyCaps clip;
    for (int v = 0; v < 256; ++v) clip.list14.insert(static_cast<std::uint8_t>(v));
    EXPECT_THROW(rawOf(clip), G2RangeException);
    clip.list14.erase(0);
    Caps::RemoteClipCopyCaps back;
    readRaw(rawOf(clip), back);
    EXPECT_EQ(back.list14.size(), 255u);
}

TEST(SequenceCaps, OrderAndDuplicatesSurvive) {
    using R = Caps::EncodingPerformanceCaps::ResolutionInfo;
    Caps::MobileStreamingCaps mobile;
    mobile.resolutions = {R(640, 360), R(640, 360)};
    Caps::MobileStreamingCaps mobileArchive, mobileRaw;
    readArchive(archiveOf(mobile), mobileArchive);
    readRaw(rawOf(mobile), mobileRaw);
    EXPECT_EQ(mobileArchive.resolutions.size(), 2u);
    EXPECT_EQ(mobileRaw.resolutions.size(), 2u);

    Caps::LocalBackupSupportCaps backup;
    backup.list1 = {3, 1, 3};
    Caps::LocalBackupSupportCaps backupArchive, backupRaw;
    readArchive(archiveOf(backup), backupArchive);
    readRaw(rawOf(backup), backupRaw);
    EXPECT_EQ(backupArchive.list1, backup.list1);
    EXPECT_EQ(backupRaw.list1, backup.list1);
}

TEST(NetworkDeviceInfoCaps, Clear) {
    Caps::NetworkDeviceInfoCaps caps;
    caps.value1 = 3;
    caps.value2 = 4;
    caps.clear();
    EXPECT_EQ(caps, Caps::NetworkDeviceInfoCaps());
}

// ---- remote recording, search, clip copy ------------------------------------------------

TEST(RemoteSearchCaps, ValueMapAsTwoArrays) {
    Caps::RemoteSearchCaps caps;
    onArchive(archiveOf(caps), [](G2Archive& a) {
        std::uint8_t key = 0;
        std::uint16_t value = 0;
        EXPECT_TRUE(a.readUInt8Array(19, &key, 0, 1));
        EXPECT_TRUE(a.readUInt16Array(20, &value, 0, 1));
        EXPECT_EQ(key, 3);
        EXPECT_EQ(value, 5);
    });
    struct Case {
        const char* what;
        std::vector<std::uint8_t> keys;  // empty: no tag 19
        std::vector<std::uint16_t> values;
        bool writeValues;
        std::map<std::uint8_t, std::uint16_t> expected;
    };
    const Case cases[] = {
        {"no tag 19", {}, {}, false, {}},
        {"repeated key", {7, 2, 7}, {10, 20, 30}, true, {{2, 20}, {7, 30}}},
        {"no tag 20", {7, 2, 7}, {}, false, {{2, 0}, {7, 0}}},
        {"short tag 20", {7, 2}, {10}, true, {{2, 0}, {7, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Caps::RemoteSearchCaps read;
        readArchive(buildArchive([&](G2Archive& a) {
            if (!c.keys.empty()) a.writeUInt8Array(19, c.keys.data(), static_cast<std::uint32_t>(c.keys.size()));
            if (c.writeValues) a.writeUInt16Array(20, c.values.data(), static_cast<std::uint32_t>(c.values.size()));
        }), read);
        EXPECT_EQ(read.valueMap, c.expected);
    }
}

TEST(RemoteSearchCaps, RawFormOfOlderDevicesEndsAfterValueNine) {
    Caps::RemoteSearchCaps caps;
    caps.value8 = 8;
    caps.value9 = 9;
    Bytes raw = rawOf(caps);
    raw.resize(3 + 3 + 4 + 2);
    Caps::RemoteSearchCaps read;
    read.value10 = 10;
    read.value18 = 18;
    EXPECT_NO_THROW(readRaw(raw, read));
    EXPECT_EQ(read.value9, 9);
    EXPECT_EQ(read.value10, 0);
    EXPECT_EQ(read.value14, 0);
    EXPECT_EQ(read.value16, 0);
    EXPECT_EQ(read.value18, 0);
    EXPECT_TRUE(read.valueMap.empty());
    raw.resize(3 + 3 + 4 + 1);  // value9 is not optional
    EXPECT_THROW(readRaw(raw, read), G2RangeException);
}

TEST(RemoteClipCopyCaps, OneByteCountAndAbsentValues) {
    Caps::RemoteClipCopyCaps caps;
    caps.list14 = {9, 4};
    const Bytes raw = rawOf(caps);
    EXPECT_EQ(Bytes(raw.end() - 3, raw.end()), (Bytes{2, 4, 9}));
    Caps::RemoteClipCopyCaps read;
    EXPECT_TRUE(read.flag7);
    EXPECT_EQ(read.value12, 1);
    readArchive(buildArchive([](G2Archive&) {}), read);
    EXPECT_FALSE(read.flag7);
    EXPECT_EQ(read.value12, 0);
}

TEST(RemoteRecordCaps, SignedSetInAscendingOrder) {
    Caps::RemoteRecordCaps caps;
    readArchive(buildArchive([](G2Archive& a) {
        const std::int32_t values[] = {3, -1, 3};
        a.writeInt32Array(5, values, 3);
    }), caps);
    EXPECT_EQ(caps.list5, (std::set<std::int32_t>{-1, 3}));
    onArchive(archiveOf(caps), [](G2Archive& a) {
        std::int32_t values[2] = {};
        ASSERT_EQ(a.readArrayCount(5), 2u);
        a.readInt32Array(5, values, 0, 0);
        EXPECT_EQ(values[0], -1);
        EXPECT_EQ(values[1], 3);
    });
}

// ---- remote administration -------------------------------------------------------------

TEST(RemoteAdminCaps, ReadingsOfOlderDevices) {
    struct Case {
        const char* what;
        std::function<void(G2Archive&)> fill;
        std::set<std::uint16_t> list16Before;
        std::uint8_t value12;
        std::set<std::uint16_t> list16;
    };
    const Case cases[] = {
        {"empty", [](G2Archive&) {}, {7}, 0, {}},
        {"flag5 without 12", [](G2Archive& a) { a.writeBool(5, true); }, {}, 1, {}},
        {"12 = 0 with flag5", [](G2Archive& a) { a.writeBool(5, true); a.writeUInt8(12, 0); }, {}, 0, {}},
        {"value14 1", [](G2Archive& a) { a.writeUInt16(14, 1); }, {7}, 0, {0}},
        {"value14 2", [](G2Archive& a) { a.writeUInt16(14, 2); }, {7}, 0, {1, 7}},
        {"value14 3", [](G2Archive& a) { a.writeUInt16(14, 3); }, {7}, 0, {}},
        {"tag 16 wins", [](G2Archive& a) {
             a.writeUInt16(14, 1);
             const std::uint16_t v[] = {5, 5, 2};
             a.writeUInt16Array(16, v, 3);
         }, {7}, 0, {2, 5}},
        {"unreadable tag 16", [](G2Archive& a) {
             a.writeUInt16(14, 1);
             a.writeUInt8(16, 3);
             a.writeUInt8(17, 9);
         }, {7}, 0, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Caps::RemoteAdminCaps caps;
        caps.list16 = c.list16Before;
        readArchive(buildArchive(c.fill), caps);
        EXPECT_EQ(caps.value12, c.value12);
        EXPECT_EQ(caps.list16, c.list16);
    }
    // Reading goes on at the record's level, also after a failure inside
    // the item of tag 16.
    for (const auto& fill : std::vector<std::function<void(G2Archive&)>>{
             cases[7].fill,
             [](G2Archive& a) {
                 a.writeUInt16(14, 1);
                 a.addPath(16);  // an array without its count
                 a.writeUInt8(17, 9);
             },
             [](G2Archive& a) {
                 a.writeUInt16(14, 1);
                 const std::uint16_t v[] = {5, 6};
                 a.writeUInt16Array(16, v, 2);
                 a.pathInto(16);
                 a.writeUInt32(1, 3);  // a count beyond the data
                 a.pathOut();
                 a.writeUInt8(17, 9);
             }}) {
        Caps::RemoteAdminCaps caps;
        readArchive(buildArchive(fill), caps);
        EXPECT_EQ(caps.list16, (std::set<std::uint16_t>{0}));
        EXPECT_EQ(caps.value17, 9);
    }
}

TEST(RemoteAdminCaps, FallbackOfTagFifteen) {
    Caps::RemoteAdminCaps caps;
    caps.value15 = 8;
    caps.fallback15 = 8;
    readArchive(buildArchive([](G2Archive&) {}), caps);
    EXPECT_EQ(caps.value15, 8);
    readArchive(buildArchive([](G2Archive& a) { a.writeUInt8(15, 3); }), caps);
    EXPECT_EQ(caps.value15, 3);
    // The fallback travels in no form, but copies carry it.
    EXPECT_EQ(rawOf(caps).size(), 52u);
    Caps::RemoteAdminCaps copy = caps;
    EXPECT_EQ(copy.fallback15, 8);
}

TEST(RemoteAdminCaps, RawFormAppliesNoLegacyRule) {
    Caps::RemoteAdminCaps caps;
    caps.flag5 = true;
    caps.value12 = 0;
    caps.value14 = 2;
    caps.list32 = {200, 1};
    Caps::RemoteAdminCaps back;
    back.fallback15 = 9;
    readRaw(rawOf(caps), back);
    EXPECT_EQ(back.value12, 0);
    EXPECT_TRUE(back.list16.empty());
    EXPECT_EQ(back.value15, 5);
    EXPECT_EQ(back.list32, (std::set<std::uint8_t>{1, 200}));
}

TEST(RemoteAdminCaps, OemAdjustment) {
    struct Case {
        std::uint32_t oem;
        std::uint32_t variant;
        std::uint8_t value24;
        std::set<std::uint8_t> list23;
        std::uint8_t value33;
    };
    const Case cases[] = {
        {3, 0, 2, {0, 1, 98, 99}, 1},   {22, 0, 2, {0, 1, 98, 99}, 1},  {411, 0, 2, {0, 1, 98, 99}, 1},
        {590, 0, 2, {0, 1, 98, 99}, 1}, {410, 1, 2, {0, 1, 98, 99}, 1}, {200, 0, 2, {0, 98, 99}, 1},
        {520, 0, 2, {98}, 1},           {410, 0, 1, {}, 0},             {7, 0, 1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oem * 10 + c.variant);
        Caps::RemoteAdminCaps caps;
        adjustRemoteAdminCapsForOem(c.oem, c.variant, caps);
        EXPECT_EQ(caps.value24, c.value24);
        EXPECT_EQ(caps.list23, c.list23);
        EXPECT_EQ(caps.value33, c.value33);
    }
    Caps::RemoteAdminCaps preset;
    preset.value24 = 2;
    adjustRemoteAdminCapsForOem(7, 0, preset);
    EXPECT_EQ(preset.value33, 1);
    preset.value33 = 4;
    adjustRemoteAdminCapsForOem(3, 0, preset);
    EXPECT_EQ(preset.value33, 4);
}

TEST(RemoteAccessableCaps, LoginFieldsAndAbsentRules) {
    Caps::RemoteAccessableCaps caps;
    caps.value18 = 6;
    caps.value23 = 1;
    readArchive(buildArchive([](G2Archive& a) {
        a.writeBool(1, true);
        const std::uint16_t list[] = {0, 4};
        a.writeUInt16Array(24, list, 2);
    }), caps);
    EXPECT_TRUE(caps.extendedLogin);
    EXPECT_TRUE(caps.flag20);
    EXPECT_EQ(caps.value18, 6);
    EXPECT_EQ(caps.value23, 0);
    EXPECT_EQ(caps.list24, (std::set<std::uint16_t>{0, 4}));
}

}  // namespace
}  // namespace Ovix
