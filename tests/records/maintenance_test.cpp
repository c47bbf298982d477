// Upgrade targets and the upgrade check, request, status and cancel; sub-device
// upgrades; password reset, reset activities and customer support; file
// transfer pieces and the raw payload: archive layouts, the two target forms,
// absent tags, malformed lists and what a reader allocates.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AllocationCounting.h"
#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "product/G2ProductInfoFactory.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "records/maintenance/G2FileTransferRecords.h"
#include "records/maintenance/G2PasswordResetRecords.h"
#include "records/maintenance/G2UpgradeRecords.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {
namespace {

using namespace Ovix;

// Reads items of written archive bytes through the archive's own calls.
void inspect(const Bytes& bytes, const std::function<void(G2Archive&)>& look) {
    // G2MemoryStream takes a non-const pointer, so the const is cast away; the lambdas passed to
    // inspect only read items and never write to the bytes.
    G2MemoryStream stream(const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    G2Archive archive;
    archive.attach(stream, false);
    look(archive);
}

// Copies one array item into a vector of T, choosing the archive's typed read at compile time:
// int32_t and uint32_t get their own reads, and every other T goes through readUInt8Array. An
// absent tag gives an empty vector.
template <class T>
std::vector<T> arrayOf(const Bytes& bytes, std::uint8_t tag) {
    std::vector<T> values;
    inspect(bytes, [&](G2Archive& a) {
        if (!a.hasItem(tag)) return;
        // The vector is sized from the stored count before the read, so the typed read fills
        // exactly that many elements.
        values.resize(a.readArrayCount(tag));
        // A zero count returns here, so data() of an empty vector is never handed to the archive.
        if (values.empty()) return;
        if constexpr (std::is_same_v<T, std::int32_t>) a.readInt32Array(tag, values.data(), 0, 0);
        else if constexpr (std::is_same_v<T, std::uint32_t>) a.readUInt32Array(tag, values.data(), 0, 0);
        else a.readUInt8Array(tag, values.data(), 0, 0);
    });
    return values;
}

// Reads one int32 item; the starting value 12345 differs from every value the tests expect, so a
// read that leaves v alone does not pass as a match.
std::int32_t int32Of(const Bytes& bytes, std::uint8_t tag) {
    std::int32_t v = 12345;
    inspect(bytes, [&](G2Archive& a) { a.readInt32(tag, v); });
    return v;
}

using Pair = G2UpgradeTargetPair;

// ---- the two target forms ---------------------------------------------------------------------

TEST(Records, UpgradeLegacyNumbersConvertToPairsAndBack) {
    // Each case expects legacy 0 to map to {3000,0}, 1..cameras to {4000, n-1}, and higher numbers
    // to {9000, n-cameras-1}. With 4 cameras, 7 gives {9000, 7-4-1} = {9000,2}; with 0 cameras, 1
    // gives {9000,0}; negative numbers give no pair.
    struct Case {
        std::int32_t legacy;
        std::uint8_t cameras;
        std::optional<Pair> pair;
    };
    const Case cases[] = {
        {0, 4, Pair{3000, 0}},  {1, 4, Pair{4000, 0}},  {4, 4, Pair{4000, 3}}, {5, 4, Pair{9000, 0}},
        {7, 4, Pair{9000, 2}},  {-2, 4, std::nullopt},  {-1, 0, std::nullopt}, {1, 0, Pair{9000, 0}},
        {256, 255, Pair{9000, 0}}, {255, 255, Pair{4000, 254}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legacy);
        EXPECT_EQ(fromLegacyTarget(c.legacy, c.cameras), c.pair);
    }

    struct Back {
        Pair pair;
        std::uint8_t cameras;
        std::int32_t legacy;
    };
    // The reverse expects index+1 for 4000 and 5000, cameras+index+1 for 9000, 0 for {3000,0} and
    // -1 for any other pair. For example {9000,1} with 4 cameras gives 4+1+1 = 6, and the last two
    // rows give 0x7FFFFFFF+1 and 0x7FFFFFFF+255+1.
    const Back backs[] = {
        {{3000, 0}, 4, 0},  {{3000, 1}, 4, -1}, {{5000, 2}, 4, 3},  {{9000, 1}, 4, 6},
        {{7000, 0}, 4, -1}, {{0, -1}, 4, -1},   {{4000, 3}, 4, 4},  {{4000, 4}, 4, 5},
        // The sums wrap in 32 bits instead of overflowing.
        {{4000, 0x7FFFFFFF}, 0, INT32_MIN},     {{9000, 0x7FFFFFFF}, 255, INT32_MIN + 255},
    };
    for (const Back& b : backs) {
        SCOPED_TRACE(b.pair.first);
        EXPECT_EQ(toLegacyTarget(b.pair.first, b.pair.second, b.cameras), b.legacy);
    }
    // A camera beyond the count comes back as a further device.
    EXPECT_EQ(fromLegacyTarget(toLegacyTarget(4000, 4, 4), 4), (Pair{9000, 0}));
}

// The constructor argument is the channel count, 2 here, which the legacy numbers below are
// computed from.
TEST(Records, UpgradeCheckResponseWritesBothForms) {
    G2UpgradeDeviceCheckResponse response(2);
    response.devices[{3000, 0}] = G2UpgradeDeviceInfo();
    response.devices[{9000, 0}].text1 = u"va";
    response.devices[{4000, 1}].text1 = u"cam";
    response.devices[{3000, 1}].text1 = u"no legacy number";
    const Bytes bytes = archiveOf(response);
    EXPECT_EQ(rootTags(bytes), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Legacy numbers with 2 channels: {3000,0} is 0, {4000,1} is 2 and {9000,0} is 2+0+1 = 3.
    // {3000,1} has no legacy number, so the legacy list holds only three entries.
    EXPECT_EQ(arrayOf<std::int32_t>(bytes, 1), (std::vector<std::int32_t>{0, 2, 3}));
    // The current form lists every device in map order (kind, then index), so all four pairs
    // appear in kinds tag 6 and indices tag 7.
    EXPECT_EQ(arrayOf<std::uint32_t>(bytes, 6), (std::vector<std::uint32_t>{3000, 3000, 4000, 9000}));
    EXPECT_EQ(arrayOf<std::int32_t>(bytes, 7), (std::vector<std::int32_t>{0, 1, 1, 0}));
    inspect(bytes, [](G2Archive& a) {
        EXPECT_EQ(a.readArrayCount(2), 3u);
        EXPECT_EQ(a.readArrayCount(8), 4u);
        std::vector<G2UpgradeDeviceInfo> infos(3);
        // Records in tag 2 follow the legacy numbers 0, 2, 3, so the camera's text comes before
        // the further device's.
        a.readObjects(2, infos.begin(), 0, 3);
        EXPECT_EQ(infos[1].text1, G2String(u"cam"));
        EXPECT_EQ(infos[2].text1, G2String(u"va"));
    });
    // Tag 5 carries the response's own target as a legacy number; the default unset pair turns
    // into -1.
    EXPECT_EQ(int32Of(bytes, 5), -1);

    // Without devices only the scalars go out; the own target's number is derived.
    G2UpgradeDeviceCheckResponse empty(4);
    // Tags 1, 2, 6, 7 and 8 are list items, and they are all left out when the map is empty.
    EXPECT_EQ(rootTags(archiveOf(empty)), (std::vector<int>{3, 4, 5, 9, 10}));
    empty.targetKind = 9000;
    empty.targetIndex = 1;
    empty.legacyTarget = 77;
    // Tag 5 is derived from targetKind and targetIndex and not from legacyTarget: {9000,1} with 4
    // channels gives 4+1+1 = 6, so the 77 stored in legacyTarget never reaches the archive.
    EXPECT_EQ(int32Of(archiveOf(empty), 5), 6);
}

TEST(Records, UpgradeCheckResponseReadsTheCurrentFormFirst) {
    // Both forms: the legacy items are ignored.
    G2UpgradeDeviceCheckResponse both;
    G2UpgradeDeviceInfo info;
    info.text2 = u"x";
    readArchive(ArchiveBuilder()
                    .i32s(1, {0})
                    .count(2, 1, [&](ArchiveBuilder& in) { in.object(2, info); })
                    .u32s(6, {4000, 4000})
                    .i32s(7, {5})
                    .count(8, 1, [&](ArchiveBuilder& in) { in.object(2, info); })
                    .bytes(),
                both);
    // The kinds list has two entries, so two devices come back even though the indices and records
    // lists each hold one.
    ASSERT_EQ(both.devices.size(), 2u);
    EXPECT_EQ(both.devices.at({4000, 5}).text2, G2String(u"x"));
    // An index the list lacks is 0, a record the list lacks a default one.
    EXPECT_EQ(both.devices.at({4000, 0}).text2, G2String());
    // When the current form is present, nothing from legacy tags 1 and 2 lands in legacyDevices.
    EXPECT_TRUE(both.legacyDevices.empty());
    // No target items were given, so the own target reads back as the unset pair {0,-1}.
    EXPECT_EQ(both.targetKind, 0u);
    EXPECT_EQ(both.targetIndex, -1);

    // A later entry with the same pair replaces the earlier one.
    G2UpgradeDeviceInfo other;
    other.text2 = u"later";
    G2UpgradeDeviceCheckResponse dup;
    readArchive(ArchiveBuilder()
                    .u32s(6, {3000, 3000})
                    .i32s(7, {0, 0})
                    .count(8, 2, [&](ArchiveBuilder& in) { in.object(2, info).object(3, other); })
                    .bytes(),
                dup);
    // Both entries share the key {3000,0}, so the map keeps one device and the record read last
    // overwrites the first.
    ASSERT_EQ(dup.devices.size(), 1u);
    EXPECT_EQ(dup.devices.begin()->second.text2, G2String(u"later"));

    // The current form needs all three lists: without the indices or the
    // records it gives no device.
    for (const std::uint8_t missing : {std::uint8_t(7), std::uint8_t(8)}) {
        SCOPED_TRACE(int(missing));
        ArchiveBuilder in;
        in.i32s(1, {0}).count(2, 1, [&](ArchiveBuilder& b) { b.object(2, info); }).u32s(6, {4000});
        if (missing != 7) in.i32s(7, {5});
        if (missing != 8) in.count(8, 1, [&](ArchiveBuilder& b) { b.object(2, info); });
        G2UpgradeDeviceCheckResponse partial;
        // The map is filled before the read to show that an incomplete current form clears it
        // instead of leaving the earlier devices.
        partial.devices[{3000, 0}] = info;
        readArchive(in.bytes(), partial);
        EXPECT_TRUE(partial.devices.empty());
    }
}

TEST(Records, UpgradeCheckResponseResolvesTheLegacyForm) {
    G2UpgradeDeviceInfo recorder;
    G2UpgradeDeviceInfo analytics;
    analytics.fileInfo.targetKind = 4000;
    analytics.fileInfo.targetIndex = 7;
    G2UpgradeDeviceCheckResponse response(9);
    readArchive(ArchiveBuilder()
                    .i32s(1, {0, 3, -4})
                    .count(2, 3, [&](ArchiveBuilder& in) { in.object(2, recorder).object(3, analytics).object(4, recorder); })
                    .i32(5, 2)
                    .bytes(),
                response);
    EXPECT_EQ(response.channelCount, 0);
    EXPECT_EQ(response.legacyDevices.size(), 3u);
    EXPECT_EQ(response.legacyTarget, 2);
    // Resolving with 2 channels maps 0 to {3000,0} and 3 to {9000,0}, drops -4 because it has no
    // pair, and then empties legacyDevices.
    response.resolveLegacyTargets(2);
    EXPECT_EQ(response.channelCount, 2);
    EXPECT_TRUE(response.legacyDevices.empty());
    ASSERT_EQ(response.devices.size(), 2u);
    // An unset file target takes the entry's number's pair; a set one stays.
    const G2UpgradeFileInfo& first = response.devices.at({3000, 0}).fileInfo;
    EXPECT_EQ((Pair{first.targetKind, first.targetIndex}), (Pair{3000, 0}));
    EXPECT_EQ(first.legacyTarget, -1);
    const G2UpgradeFileInfo& kept = response.devices.at({9000, 0}).fileInfo;
    EXPECT_EQ((Pair{kept.targetKind, kept.targetIndex}), (Pair{4000, 7}));
    EXPECT_EQ(kept.legacyTarget, -1);
    // The own legacy target 2 resolves to {4000,1} with 2 channels, and legacyTarget is then reset
    // to -1.
    EXPECT_EQ((Pair{response.targetKind, response.targetIndex}), (Pair{4000, 1}));
    EXPECT_EQ(response.legacyTarget, -1);

    // Lists of different lengths give no device at all.
    G2UpgradeDeviceCheckResponse uneven;
    readArchive(ArchiveBuilder()
                    .i32s(1, {0, 1})
                    .count(2, 1, [&](ArchiveBuilder& in) { in.object(2, recorder); })
                    .bytes(),
                uneven);
    // Two numbers against one record cannot be paired, so resolving gives no device at all instead
    // of pairing only the first.
    uneven.resolveLegacyTargets(2);
    EXPECT_TRUE(uneven.devices.empty());
}

TEST(Records, UpgradeRequestStatusAndCancelResolveTheirTarget) {
    // Only tag 1 = 3: with 2 cameras a further device, without a product the third camera... of none.
    G2UpgradeDeviceStatus status;
    readArchive(ArchiveBuilder().i32(1, 3).bytes(), status);
    // The copy keeps the unresolved legacy value 3, so the same input can be resolved with two
    // different camera counts.
    G2UpgradeDeviceStatus noProduct = status;
    status.resolveLegacyTarget(2);
    EXPECT_EQ((Pair{status.targetKind, status.targetIndex}), (Pair{9000, 0}));
    EXPECT_EQ(status.legacyTarget, -1);
    noProduct.resolveLegacyTarget(0);
    // With 0 cameras every positive number counts as a further device: 3 maps to {9000, 3-0-1} =
    // {9000,2}.
    EXPECT_EQ((Pair{noProduct.targetKind, noProduct.targetIndex}), (Pair{9000, 2}));

    G2UpgradeDeviceCancelResponse cancel;
    readArchive(ArchiveBuilder().i32(2, 0).u32(3, 4000).i32(4, 5).bytes(), cancel);
    cancel.resolveLegacyTarget(8);
    EXPECT_EQ((Pair{cancel.targetKind, cancel.targetIndex}), (Pair{4000, 5}));
    EXPECT_EQ(cancel.legacyTarget, -1);

    // Neither form: the unset pair.
    G2UpgradeDeviceRequest request = dirty<G2UpgradeDeviceRequest>();
    // Legacy -1 has no pair and no current form is present, so resolving leaves the unset pair
    // whatever the dirty object held before.
    readArchive(ArchiveBuilder().i32(1, -1).bytes(), request);
    request.resolveLegacyTarget(4);
    EXPECT_EQ((Pair{request.targetKind, request.targetIndex}), (Pair{0, -1}));

    // A fresh status: the byte 0xFF, false, 0, and the unset targets.
    const Bytes fresh = archiveOf(G2UpgradeDeviceStatus());
    EXPECT_EQ(itemsOf(fresh),
              (std::vector<std::string>{"1 INT32", "2 INT8", "3 BOOL", "4 INT8", "5 UINT32", "6 INT32"}));
    inspect(fresh, [](G2Archive& a) {
        std::int8_t b = 0;
        // Tag 2 is written by default as the byte 0xFF, which reads back as -1 through the signed
        // int8 read.
        a.readInt8(2, b);
        EXPECT_EQ(b, -1);
    });
}

TEST(Records, UpgradeRecordsKeepOrResetAbsentTargets) {
    // Absent kind and index reset; everything else keeps.
    G2UpgradeDeviceStatus status = dirty<G2UpgradeDeviceStatus>();
    const G2UpgradeDeviceStatus before = status;
    // Reading an empty archive shows which fields reset: only the target pair returns to {0,-1},
    // while fields whose tags are absent keep their dirty values.
    readArchive(ArchiveBuilder().bytes(), status);
    EXPECT_EQ(status.targetKind, 0u);
    EXPECT_EQ(status.targetIndex, -1);
    EXPECT_EQ(status.legacyTarget, before.legacyTarget);
    EXPECT_EQ(status.byte2, before.byte2);

    G2UpgradeFileInfo file = dirty<G2UpgradeFileInfo>();
    const std::int32_t legacy = file.legacyTarget;
    readArchive(ArchiveBuilder().bytes(), file);
    // Unlike the pair, the items list is cleared by an absent tag instead of being kept.
    EXPECT_TRUE(file.items.empty());
    EXPECT_EQ(file.legacyTarget, legacy);
    EXPECT_EQ((Pair{file.targetKind, file.targetIndex}), (Pair{0, -1}));
    // A fresh file info writes no tag 2, so an empty items list is left out of the archive.
    EXPECT_EQ(itemsOf(G2UpgradeFileInfo()), (std::vector<std::string>{"1 INT32", "3 UINT32", "4 INT32"}));

    G2UpgradeDeviceInfo device = dirty<G2UpgradeDeviceInfo>();
    G2UpgradeDeviceInfo back;
    // The round trip compares every field of a fully set device info, so a field written and read
    // under different tags would break the equality.
    readArchive(archiveOf(device), back);
    EXPECT_EQ(back, device);
}

// ---- sub-device upgrades ------------------------------------------------------------------------

TEST(Records, SubDeviceChannelMapsTravelAsKeysAndSets) {
    G2SubDeviceUpgradeStatus status;
    G2ChannelSet set;
    set.channels = {1, 3};
    status.channelSets[2] = set;
    status.channelSets[-1] = G2ChannelSet();
    status.number3 = -9;
    const Bytes bytes = archiveOf(status);
    // Tag 1 holds the map's keys, tag 2 the sets and tag 3 number3.
    EXPECT_EQ(rootTags(bytes), (std::vector<int>{1, 2, 3}));
    // Keys come out in map order, so -1 is written before 2.
    EXPECT_EQ(arrayOf<std::int32_t>(bytes, 1), (std::vector<std::int32_t>{-1, 2}));
    G2SubDeviceUpgradeStatus back;
    readArchive(bytes, back);
    EXPECT_EQ(back, status);

    struct Case {
        const char* name;
        std::function<void(ArchiveBuilder&)> build;
        std::map<std::int32_t, std::set<std::int32_t>> expected;
    };
    G2ChannelSet one;
    one.channels = {1};
    G2ChannelSet two;
    two.channels = {2};
    const std::map<std::int32_t, std::set<std::int32_t>> kept = {{40, {4}}};
    // Each case reads into a cancel that already holds {40:{4}}, showing whether that entry is
    // kept, replaced or cleared.
    const Case cases[] = {
        {"duplicate keys keep the later set",
         [&](ArchiveBuilder& b) { b.i32s(1, {5, 5}).count(2, 2, [&](ArchiveBuilder& in) { in.object(2, one).object(3, two); }); },
         {{5, {2}}}},
        {"keys beyond the sets get empty sets",
         [&](ArchiveBuilder& b) { b.i32s(1, {7, 8, 9}).count(2, 1, [&](ArchiveBuilder& in) { in.object(2, one); }); },
         {{7, {1}}, {8, {}}, {9, {}}}},
        {"no keys keep the map", [](ArchiveBuilder& b) { b.u32(3, 1); }, kept},
        {"no sets", [](ArchiveBuilder& b) { b.i32s(1, {6}); }, {{6, {}}}},
        {"an empty key list empties it", [](ArchiveBuilder& b) { b.i32s(1, {}); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G2SubDeviceUpgradeCancel cancel;
        cancel.channelSets[40].channels = {4};
        ArchiveBuilder b;
        c.build(b);
        readArchive(b.bytes(), cancel);
        std::map<std::int32_t, std::set<std::int32_t>> got;
        for (const auto& [key, s] : cancel.channelSets) got[key] = s.channels;
        EXPECT_EQ(got, c.expected);
    }
    // The request and the cancel are classes of their own with the same items.
    EXPECT_NE(G2SubDeviceUpgradeCancel().clone()->toString(), G2String(u"x"));
    EXPECT_NE(dynamic_cast<G2SubDeviceUpgradeCancel*>(G2SubDeviceUpgradeCancel().clone().get()), nullptr);
    // The check request writes no items at all.
    EXPECT_EQ(itemsOf(G2SubDeviceUpgradeCheckRequest()), std::vector<std::string>{});
}

TEST(Records, SubDeviceUpgradeFileBlockMatchesItsLength) {
    G2SubDeviceUpgradeFile file;
    // A fresh file writes no block tag 6 when data is empty.
    EXPECT_EQ(rootTags(archiveOf(file)), (std::vector<int>{3, 4, 5}));
    file.data.assign(51, 0);
    for (std::size_t i = 0; i < file.data.size(); ++i) file.data[i] = static_cast<std::uint8_t>(i * 5);
    file.number4 = 2;
    G2SubDeviceUpgradeFile back;
    readArchive(archiveOf(file), back);
    EXPECT_EQ(back.data, file.data);
    EXPECT_EQ(back.dataLength(), 51u);

    // No block item: no block, whatever length is announced (nothing is allocated for it).
    G2SubDeviceUpgradeFile announced = back;
    // The announced length 0xFFFFFFF0 in tag 5 is not used to size data; without tag 6 the block
    // stays empty.
    readArchive(ArchiveBuilder().u32(5, 0xFFFFFFF0u).bytes(), announced);
    EXPECT_TRUE(announced.data.empty());

    // A block of another size than announced is a size error.
    G2SubDeviceUpgradeFile wrong;
    try {
        // The length item says 4 while the binary block holds 3 bytes, so the read throws with
        // code 7 and data stays empty.
        readArchive(ArchiveBuilder().u32(5, 4).binary(6, {1, 2, 3}).bytes(), wrong);
        ADD_FAILURE() << "no size error";
    } catch (const G2Exception& e) {
        EXPECT_EQ(e.code(), 7);
    }
    EXPECT_TRUE(wrong.data.empty());

    // A block item of another type is a type error before its size is
    // trusted: a nested level whose size (a link, checked only when
    // followed) says 64 MiB allocates nothing of that size.
    const Bytes nested = withPathSize(ArchiveBuilder().path(6, [](ArchiveBuilder&) {}).bytes(), 6, 64u << 20);
    G2SubDeviceUpgradeFile level;
    int code = 0;
    const std::size_t large = OvixTest::allocationsOfAtLeast(1 << 20, [&] {
        try {
            readArchive(nested, level);
        } catch (const G2Exception& e) {
            code = e.code();
        }
    });
    EXPECT_EQ(code, 6);
    EXPECT_EQ(large, 0u);
    EXPECT_TRUE(level.data.empty());
}

TEST(Records, SubDeviceCheckResponseReadsItsList) {
    G2SubDeviceUpgradeCheckResponse response;
    EXPECT_EQ(itemsOf(response), std::vector<std::string>{});
    response.responses.resize(2);
    response.responses[1].number3 = 4;
    response.responses[1].channelSets[3].channels = {0};
    G2SubDeviceUpgradeCheckResponse back;
    // The target starts with 5 entries, and reading a 2-entry list replaces them instead of
    // keeping the extra 3.
    back.responses.resize(5);
    readArchive(archiveOf(response), back);
    EXPECT_EQ(back, response);
    // An absent list keeps what is there.
    readArchive(ArchiveBuilder().bytes(), back);
    EXPECT_EQ(back.responses.size(), 2u);
}

// ---- password reset ---------------------------------------------------------------------------

TEST(Records, PasswordResetStartRecordsKeepTheirDefaults) {
    EXPECT_EQ(itemsOf(G2DevicePasswordResetStartRequest()),
              (std::vector<std::string>{"1 INT8", "2 PATH", "2/1 UINT16", "3 PATH", "3/1 UINT16", "4 INT8"}));
    inspect(archiveOf(G2DevicePasswordResetStartRequest()), [](G2Archive& a) {
        std::int8_t one = 5, four = 0;
        a.readInt8(1, one);
        a.readInt8(4, four);
        EXPECT_EQ(one, 0);
        EXPECT_EQ(four, -1);
    });
    G2DevicePasswordResetStartResponse response;
    readArchive(ArchiveBuilder().text(1, u"a").bytes(), response);
    // Tag 5 was absent, so text5 keeps its constructor default.
    EXPECT_EQ(response.text5, G2String(u"MaybeWeFixThis"));
    EXPECT_EQ(response.number8, 0u);
    EXPECT_EQ(response.byte6, -1);
    EXPECT_EQ(rootTags(archiveOf(response)), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(rootTags(archiveOf(G2DevicePasswordResetRequest())), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Records, PasswordResetResponseMapAndProduct) {
    G2DevicePasswordResetResponse empty;
    // An empty map and no product leave only tags 1 and 2.
    EXPECT_EQ(rootTags(archiveOf(empty)), (std::vector<int>{1, 2}));

    struct Case {
        const char* name;
        std::function<void(ArchiveBuilder&)> build;
        std::map<std::uint16_t, G2String> expected;
    };
    // Keys in tag 3 decide the entries, and missing values give empty texts. Values without keys
    // give no entries, and in every case the old key 77 is removed.
    const Case cases[] = {
        {"short value list", [](ArchiveBuilder& b) { b.u16s(3, {1, 2, 3}).texts(6, {u"one", u"two"}); },
         {{1, u"one"}, {2, u"two"}, {3, u""}}},
        {"values without keys", [](ArchiveBuilder& b) { b.texts(6, {u"one"}); }, {}},
        {"keys without values", [](ArchiveBuilder& b) { b.u16s(3, {9}); }, {{9, u""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G2DevicePasswordResetResponse r;
        r.textsByKey[77] = u"old";
        ArchiveBuilder b;
        c.build(b);
        readArchive(b.bytes(), r);
        EXPECT_EQ(r.textsByKey, c.expected);
    }

    // Tag 5 reads without a product; it is written only with one.
    G2DevicePasswordResetResponse text;
    readArchive(ArchiveBuilder().text(5, u"five").bytes(), text);
    EXPECT_EQ(text.text5, G2String(u"five"));
    EXPECT_EQ(text.productInfo, nullptr);
    // Tag 5 was read into text5, but with no product it is not written back, so only tags 1 and 2
    // go out.
    EXPECT_EQ(rootTags(archiveOf(text)), (std::vector<int>{1, 2}));

    auto dvr = std::make_shared<G2ProductInfo_DVR>(1, 1000, 0, G2String(u"DVR"));
    dvr->deviceCaps.cameraCount = 4;
    text.productInfo = dvr;
    text.textsByKey = {{2, u"b"}, {1, u"a"}};
    const Bytes bytes = archiveOf(text);
    // With a product the items go out in the order 1, 2, 3, 6, 4, 5, so the key list (3) is
    // followed by the value list (6) before tags 4 and 5.
    EXPECT_EQ(rootTags(bytes), (std::vector<int>{1, 2, 3, 6, 4, 5}));
    G2DevicePasswordResetResponse back;
    readArchive(bytes, back);
    ASSERT_NE(back.productInfo, nullptr);
    // The product comes back as a new object built from the archive, and its camera count survives
    // the round trip.
    EXPECT_EQ(productCameraCount(back.productInfo.get()), 4);
    EXPECT_EQ(back.textsByKey, text.textsByKey);
    EXPECT_EQ(back.text5, G2String(u"five"));
}

TEST(Records, PasswordResetActivityText) {
    struct Case {
        std::uint16_t command;
        const char16_t* key;
        const char16_t* expected;
    };
    // Unknown command 9 prints as "[Unknown Command]". The public key is cut to its first six
    // characters, and ".." is added whenever it is not empty, so "ABC" gives "ABC..". The otp
    // always shows as "***".
    const Case cases[] = {
        {7, u"ABCDEFGHIJ", u"[UNLOCK_CODE_CSTOOL_NOT_CONNECTED] contact a@b, pubKey ABCDEF.., otp ***"},
        {9, u"", u"[Unknown Command] contact a@b, pubKey , otp ***"},
        {0, u"ABC", u"[NO_OPERATION] contact a@b, pubKey ABC.., otp ***"},
        {8, u"ABCDEF", u"[RESET_RESPONSE] contact a@b, pubKey ABCDEF.., otp ***"},
    };
    for (const Case& c : cases) {
        G2DevicePasswordResetActivity activity;
        activity.command = c.command;
        activity.contact = u"a@b";
        activity.pubKey = c.key;
        activity.otp = G2Secret(u"123456");
        EXPECT_EQ(narrow(activity.toString()), narrow(G2String(c.expected)));
        // describe() must not reveal the secret either, not only toString().
        EXPECT_EQ(narrow(activity.describe()).find("123456"), std::string::npos);
    }
}

TEST(Records, PasswordResetActivitiesAndTheirMap) {
    G2DevicePasswordResetActivity activity = dirty<G2DevicePasswordResetActivity>();
    // A dirty activity has a non-empty list8, so all eight tags are written.
    EXPECT_EQ(rootTags(archiveOf(activity)), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    G2DevicePasswordResetActivity back;
    readArchive(archiveOf(activity), back);
    EXPECT_EQ(back, activity);
    // No list item empties the list.
    G2DevicePasswordResetActivity none;
    // An empty list8 leaves out tag 8.
    EXPECT_EQ(rootTags(archiveOf(none)), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    // Reading an archive without tag 8 clears the list8 that back still holds from the previous
    // read.
    readArchive(archiveOf(none), back);
    EXPECT_TRUE(back.list8.empty());

    G2ServicePasswordResetActivityMap map;
    // An empty map writes no items.
    EXPECT_EQ(rootTags(archiveOf(map)), std::vector<int>{});
    map.activitiesByService[u"b"].activities = {activity, activity};
    map.activitiesByService[u"a"].text1 = u"first";
    const Bytes bytes = archiveOf(map);
    G2ServicePasswordResetActivityMap read;
    readArchive(bytes, read);
    EXPECT_EQ(read, map);
    // Service names are kept in sorted order, so "a" comes first although "b" was added first.
    EXPECT_EQ(read.activitiesByService.begin()->first, G2String(u"a"));

    G2DevicePasswordResetActivities list;
    G2ServicePasswordResetActivityMap uneven = map;
    // Three names against two activity lists cannot be paired, so the read clears the whole map,
    // including the entries copied from map.
    readArchive(ArchiveBuilder()
                    .texts(1, {u"x", u"y", u"z"})
                    .count(2, 2, [&](ArchiveBuilder& in) { in.object(2, list).object(3, list); })
                    .bytes(),
                uneven);
    EXPECT_TRUE(uneven.activitiesByService.empty());
}

TEST(Records, CustomerSupportCommandsCarryStartResponses) {
    G2CustomerSupportControlCommand command;
    // Tag 3 carries startResponses and is left out while the list is empty.
    EXPECT_EQ(rootTags(archiveOf(command)), (std::vector<int>{1, 2, 4, 5}));
    for (const char16_t* text : {u"first", u"second"}) {
        auto start = std::make_shared<G2DevicePasswordResetStartResponse>();
        start->text1 = text;
        command.startResponses.push_back(start);
    }
    EXPECT_EQ(rootTags(archiveOf(command)), (std::vector<int>{1, 2, 3, 4, 5}));
    G2CustomerSupportControlCommand back;
    readArchive(archiveOf(command), back);
    ASSERT_EQ(back.startResponses.size(), 2u);
    EXPECT_EQ(back.startResponses[0]->text1, G2String(u"first"));
    EXPECT_EQ(back.startResponses[1]->text1, G2String(u"second"));
    // Reading builds new start responses instead of sharing the pointers of the command written
    // out.
    EXPECT_NE(back.startResponses[0], command.startResponses[0]);

    G2CustomerSupportControlCommandResult result = dirty<G2CustomerSupportControlCommandResult>();
    // The result's items go out with tags 5 and 6 before tag 4.
    EXPECT_EQ(rootTags(archiveOf(result)), (std::vector<int>{1, 2, 3, 5, 6, 4, 7, 8}));
    G2CustomerSupportControlCommandResult read;
    readArchive(ArchiveBuilder().u16(1, 3).bytes(), read);
    // Fields whose tags are absent fall back to their defaults, so number7 reads 0.
    EXPECT_EQ(read.number7, 0u);
    EXPECT_EQ(read.command, 3);

    G2CustomerSupportDevicePasswordUnlockInfo info;
    readArchive(ArchiveBuilder().text(2, u"two").bytes(), info);
    EXPECT_EQ(info.text1, G2String());
    EXPECT_EQ(info.text2, G2String(u"two"));
    EXPECT_EQ(info.text3, G2String());
}

// ---- file transfer and raw payload -----------------------------------------------------------

TEST(Records, FileTransferChunkCountsTheBytesThatCame) {
    G2FileTransferChunkData empty;
    // Even an empty chunk writes all five tags; the data item (tag 6) is not among them.
    EXPECT_EQ(rootTags(archiveOf(empty)), (std::vector<int>{1, 2, 3, 4, 5}));

    // The statement says 100, 60 bytes came.
    G2FileTransferChunkData chunk;
    std::vector<std::uint8_t> sixty(60);
    for (std::size_t i = 0; i < sixty.size(); ++i) sixty[i] = static_cast<std::uint8_t>(200 + i);
    ArchiveBuilder b;
    b.u32(4, 100);
    b.archive().writeUInt8Array(6, sixty.data(), 60);
    readArchive(b.bytes(), chunk);
    // length() counts the 60 bytes that came in tag 6, not the 100 announced in tag 4.
    EXPECT_EQ(chunk.length(), 60u);
    EXPECT_EQ(chunk.data, sixty);

    // A holder of the old bytes keeps them when the record reads new ones.
    const std::vector<std::uint8_t> held = chunk.data;
    // With no tag 6 the data is cleared, and length() drops to 0 whatever tag 4 says.
    readArchive(ArchiveBuilder().u32(4, 100).bytes(), chunk);
    EXPECT_EQ(chunk.length(), 0u);
    EXPECT_EQ(held, sixty);

    chunk.data = {1, 2, 3};
    // 0xFFFFFFFFFF needs 40 bits, so the round trip below checks that number3 is not cut to 32
    // bits.
    chunk.number3 = 0xFFFFFFFFFFull;
    const Bytes bytes = archiveOf(chunk);
    inspect(bytes, [](G2Archive& a) {
        std::uint32_t n = 0;
        a.readUInt32(4, n);
        // On writing, tag 4 is taken from the data's size (3), not from any stored length.
        EXPECT_EQ(n, 3u);
    });
    G2FileTransferChunkData back;
    readArchive(bytes, back);
    EXPECT_EQ(back, chunk);

    G2FileTransferCancelResponse cancel;
    readArchive(ArchiveBuilder().u8(1, 9).text(2, u"f").bytes(), cancel);
    EXPECT_EQ(cancel.byte1, 9);
    EXPECT_NE(dynamic_cast<G2FileTransferCancelResponse*>(cancel.clone().get()), nullptr);
}

TEST(Records, RawPayloadAlwaysWritesItsBytes) {
    const Bytes fresh = archiveOf(G2ThirdPartyRawProtocol());
    // A fresh payload writes -1 in tag 2.
    EXPECT_EQ(int32Of(fresh, 2), -1);
    EXPECT_EQ(arrayOf<std::uint8_t>(fresh, 3), std::vector<std::uint8_t>{});
    // Tag 3 is written even when the byte list is empty, unlike the optional lists above.
    inspect(fresh, [](G2Archive& a) { EXPECT_TRUE(a.hasItem(3)); });

    G2ThirdPartyRawProtocol payload;
    readArchive(ArchiveBuilder().u8s(3, {1, 2, 3, 4, 5}).bytes(), payload);
    EXPECT_EQ(payload.data.size(), 5u);
    // An empty byte list in tag 3 clears the five bytes read before, and tag 1 is read alongside
    // it.
    readArchive(ArchiveBuilder().u8s(3, {}).u16(1, 4).bytes(), payload);
    EXPECT_TRUE(payload.data.empty());
    EXPECT_EQ(payload.word1, 4);
}

// A list that claims more elements than the archive holds is refused before
// anything is allocated for it.
TEST(Records, MaintenanceListsRefuseCountsBeyondTheBytes) {
    // The indices and kinds lists have one entry each, but the record count claims 4000000000 with
    // no bytes behind it, so reading must throw instead of sizing a list from the count.
    const Bytes lying = ArchiveBuilder().u32s(6, {1}).i32s(7, {1}).count(8, 4000000000u).bytes();
    G2UpgradeDeviceCheckResponse response;
    EXPECT_THROW(readArchive(lying, response), G2Exception);
    G2CustomerSupportControlCommand command;
    // The same check applies to the command's start-response list in tag 3.
    EXPECT_THROW(readArchive(ArchiveBuilder().count(3, 4000000000u).bytes(), command), G2Exception);
}

}  // namespace
}  // namespace OvixTest
