// Recording positions, ranges and channel sets: the ordering of positions
// with wrap-around sequences, the archive and raw forms byte for byte, the
// two archive forms of a channel set and which one a reader takes.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "records/media/G2ChannelSet.h"
#include "records/media/G2Spot.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {
namespace {

using namespace Ovix;

G2Spot spot(std::uint32_t id, std::uint32_t packedTime, std::uint32_t sequence) {
    G2Spot s;
    s.id = id;
    s.time.setPackedValue(packedTime);
    s.sequence = sequence;
    return s;
}

// A valid packed time: 2020-05-06 07:08:09.
constexpr std::uint32_t kTime = (50u << 26) | (5u << 22) | (6u << 17) | (7u << 12) | (8u << 6) | 9u;

TEST(MediaRecords, SpotDefaultsValidityAndClear) {
    const G2Spot none;
    EXPECT_EQ(none.id, 0xFFFFFFFFu);
    EXPECT_EQ(none.time.packedValue(), G2Time::kInvalid);
    EXPECT_EQ(none.sequence, 0u);
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(G2Spot::compare(none, G2Spot()), 0);
    EXPECT_FALSE(spot(G2Spot::kNoId, kTime, 0).isValid());
    EXPECT_TRUE(spot(1, kTime, 0).isValid());
    G2Spot s = spot(4, kTime, 7);
    s.clear();
    EXPECT_EQ(s.id, G2Spot::kNoId);
    EXPECT_EQ(s.time.packedValue(), G2Time::kInvalid);
    EXPECT_EQ(s.sequence, 7u);
}

TEST(MediaRecords, CompareSequenceWrapsAround) {
    struct Case {
        std::uint32_t first, second;
        int expected;
    };
    const Case cases[] = {
        {5, 5, 0},
        {0, 5, 1},
        {5, 0, -1},
        {0xFFFFFFFF, 5, -1},
        {0, 0xFFFFFFFF, 1},
        {0xFFFFFFFE, 1, 1},
        {1, 0xFFFFFFFE, -1},
        {1, 2, 1},
        {2, 1, -1},
        {0x10, 0x80000010, 1},  // half the range apart: the smaller first
        {0x80000010, 0x10, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(G2Spot::compareSequence(c.first, c.second), c.expected) << std::hex << c.first << " " << c.second;
    }
}

TEST(MediaRecords, CompareByIdThenTimeThenSequence) {
    const std::uint32_t later = kTime + 1;
    EXPECT_EQ(G2Spot::compare(spot(1, later, 9), spot(2, kTime, 0)), 1);  // id first, whatever the times
    EXPECT_EQ(G2Spot::compare(spot(2, kTime, 0), spot(1, later, 9)), -1);
    EXPECT_EQ(G2Spot::compare(spot(3, kTime, 9), spot(3, later, 0)), 1);  // then time, whatever the sequences
    EXPECT_EQ(G2Spot::compare(spot(3, later, 0), spot(3, kTime, 9)), -1);
    EXPECT_EQ(G2Spot::compare(spot(3, kTime, 0xFFFFFFFE), spot(3, kTime, 1)), 1);
    EXPECT_EQ(G2Spot::compare(spot(3, kTime, 4), spot(3, kTime, 4)), 0);
}

TEST(MediaRecords, DefaultSpotArchiveBytes) {
    G2MemoryStream stream(128, true);
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeObject(1, G2Spot());
    const Bytes expected = {
        0x47, 0x91, 0x56, 0x63, 0x01, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0,  // header
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1e, 0x00, 0x00, 0x00,                                            // root
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00,                                            // PATH 1
        0x01, 0x07, 0x36, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,                    // id
        0x02, 0x00, 0x4e, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00,                          // PATH 2: time
        0x01, 0x07, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x7d, 0x9f, 0x41, 0x03,  // packed time
        0x03, 0x07, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // sequence
    };
    EXPECT_EQ(Bytes(stream.buffer(), stream.buffer() + stream.size()), expected);
}

TEST(MediaRecords, SpotReadKeepsAbsentFieldsAndRawForms) {
    G2Spot s;
    readArchive(ArchiveBuilder().u32(1, 12).bytes(), s);
    EXPECT_EQ(s.id, 12u);
    EXPECT_EQ(s.time.packedValue(), G2Time::kInvalid);
    EXPECT_EQ(s.sequence, 0u);

    G2Scope scope;
    scope.begin = spot(1, kTime, 2);
    scope.end = spot(3, kTime + 1, 4);
    const Bytes raw = rawOf(scope);
    EXPECT_EQ(raw,
              (Bytes{1, 0, 0, 0, 0x09, 0x72, 0x4C, 0xC9, 2, 0, 0, 0, 3, 0, 0, 0, 0x0A, 0x72, 0x4C, 0xC9, 4, 0, 0, 0}));
    G2Scope back;
    readRaw(raw, back);
    EXPECT_EQ(back, scope);
    readRaw(rawOf(scope, G2Stream::kBigEndian), back, G2Stream::kBigEndian);
    EXPECT_EQ(back, scope);
    G2Scope fromArchive;
    readArchive(archiveOf(scope), fromArchive);
    EXPECT_EQ(fromArchive, scope);
    EXPECT_EQ(itemsOf(scope),
              (std::vector<std::string>{"1 PATH", "1/1 UINT32", "1/2 PATH", "1/2/1 UINT32", "1/3 UINT32", "2 PATH",
                                        "2/1 UINT32", "2/2 PATH", "2/2/1 UINT32", "2/3 UINT32"}));
    scope.clear();
    EXPECT_EQ(scope.begin.id, G2Spot::kNoId);
    EXPECT_EQ(scope.end.sequence, 4u);
}

TEST(MediaRecords, TextForms) {
    EXPECT_EQ(narrow(G2Scope().toString()), "(4294967295) 1970-13-00 25:61:61 0 ~ (4294967295) 1970-13-00 25:61:61 0");
    EXPECT_EQ(narrow(spot(5, kTime, 6).toString()), "(5) 2020-05-06 07:08:09 6");
}

// ---- channel sets ---------------------------------------------------------------------------------

std::vector<std::uint16_t> u16Item(const Bytes& archive, std::uint8_t tag) {
    G2MemoryStream stream(const_cast<std::uint8_t*>(archive.data()), static_cast<std::uint32_t>(archive.size()),
                          static_cast<std::uint32_t>(archive.size()));
    G2Archive a;
    a.attach(stream, false);
    std::vector<std::uint16_t> values(a.readArrayCount(tag));
    a.readUInt16Array(tag, values.data(), 0, 0);
    return values;
}

std::vector<std::int32_t> i32Item(const Bytes& archive, std::uint8_t tag) {
    G2MemoryStream stream(const_cast<std::uint8_t*>(archive.data()), static_cast<std::uint32_t>(archive.size()),
                          static_cast<std::uint32_t>(archive.size()));
    G2Archive a;
    a.attach(stream, false);
    std::vector<std::int32_t> values(a.readArrayCount(tag));
    a.readInt32Array(tag, values.data(), 0, 0);
    return values;
}

TEST(MediaRecords, ChannelSetWritesBothForms) {
    struct Case {
        std::set<std::int32_t> channels;
        std::vector<std::uint16_t> tag1;
        std::vector<std::int32_t> tag2;
        const char* text;
    };
    const Case cases[] = {
        {{3, 1, 2}, {1, 2, 3}, {1, 2, 3}, "{1, 2, 3}"},
        {{70000}, {4464}, {70000}, "{70000}"},
        {{0, -1}, {0xFFFF, 0}, {-1, 0}, "{-1, 0}"},
    };
    for (const Case& c : cases) {
        G2ChannelSet set;
        set.channels = c.channels;
        const Bytes bytes = archiveOf(set);
        EXPECT_EQ(rootTags(bytes), (std::vector<int>{1, 2}));
        EXPECT_EQ(u16Item(bytes, 1), c.tag1);
        EXPECT_EQ(i32Item(bytes, 2), c.tag2);
        EXPECT_EQ(narrow(set.toString()), c.text);
        G2ChannelSet back;
        readArchive(bytes, back);
        EXPECT_EQ(back.channels, c.channels);
    }
    G2ChannelSet empty;
    EXPECT_TRUE(rootTags(archiveOf(empty)).empty());
    EXPECT_EQ(narrow(empty.toString()), "{}");
    EXPECT_EQ(rawOf(empty), (Bytes{0, 0, 0, 0}));
}

TEST(MediaRecords, ChannelSetReadTakesTag2OverTag1) {
    struct Case {
        const char* what;
        Bytes archive;
        std::set<std::int32_t> expected;
    };
    const Case cases[] = {
        {"neither item", ArchiveBuilder().bytes(), {}},
        {"tag 1 only, zero-extended", ArchiveBuilder().u16s(1, {4464, 0xFFFF}).bytes(), {4464, 65535}},
        {"both: tag 2 wins", ArchiveBuilder().u16s(1, {1}).i32s(2, {-5, 70000}).bytes(), {-5, 70000}},
        {"tag 2 only, repeated values collapse", ArchiveBuilder().i32s(2, {9, 9, 8}).bytes(), {8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        G2ChannelSet set;
        set.channels = {100, 200};
        readArchive(c.archive, set);
        EXPECT_EQ(set.channels, c.expected);
    }
    G2ChannelSet set;
    set.channels = {-1, 7};
    G2ChannelSet back;
    back.channels = {3};
    readRaw(rawOf(set), back);
    EXPECT_EQ(back.channels, set.channels);
    EXPECT_EQ(rawOf(set), (Bytes{2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}));
}

}  // namespace
}  // namespace OvixTest
