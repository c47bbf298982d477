// Media frames: the layout by frame type in both forms, the header's absent
// rules and text, the payload read in place (never copied, also inside a
// packet and in lists), written from pieces, compared across piece
// boundaries, and refused when its sizes disagree.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "records/media/G2Frame.h"
#include "support/record/RecordTesting.h"

#include "AllocationCounting.h"

namespace OvixTest {
namespace {

using namespace Ovix;

Bytes pattern(std::size_t n, std::uint8_t seed = 1) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

G2Frame frame(std::uint8_t type, const Bytes& payload, std::uint8_t flags = 0) {
    G2Frame f;
    f.index.spot.id = 5;
    f.index.time.setPackedValue(0x12345678);
    f.index.channel = 3;
    f.index.displayChannel = 4;
    f.index.type = type;
    f.index.flags = flags;
    f.index.auxValue1 = 11;
    f.index.auxValue2 = 12;
    f.index.stream = 1;
    f.auxWord1 = 21;
    f.auxWord2 = 22;
    f.text = u"cam";
    f.setData(static_cast<std::uint32_t>(payload.size()), payload.data());
    f.extraBlock.fill(0xAB);
    return f;
}

bool pointsInto(const G2Frame& f, const Bytes& buffer) {
    return f.data >= buffer.data() && f.data + f.index.dataSize <= buffer.data() + buffer.size();
}

const std::vector<std::string> kIndexItems = {"1 PATH",   "1/1 UINT32", "1/2 PATH", "1/2/1 UINT32", "1/3 UINT32",
                                              "2 UINT32", "3 UINT32",   "4 UINT32", "5 UINT16",     "6 UINT8",
                                              "7 UINT8",  "8 UINT32",   "9 INT32",  "10 UINT8"};

std::vector<std::string> withIndex(std::vector<std::string> rest) {
    std::vector<std::string> all = kIndexItems;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

TEST(MediaFrames, LayoutByType) {
    const Bytes payload = pattern(5);
    struct Case {
        std::uint8_t type;
        std::uint8_t flags;
        std::vector<std::string> items;
        std::size_t rawSize;
    };
    const std::vector<std::string> words = {"11 UINT16", "12 UINT16", "13 PATH", "13/1 UINT16", "13/2 BINARY"};
    const std::vector<std::string> payloadItems = {"14 PATH", "14/1 UINT32", "14/2 BINARY"};
    const std::vector<std::string> blockItems = {"15 PATH", "15/1 UINT32", "15/2 BINARY"};
    auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return withIndex(all);
    };
    const Case cases[] = {
        {16, 0x10, withIndex({}), 32},
        {2, 0, join({payloadItems}), 32 + 5},
        {2, 0x10, join({payloadItems, blockItems}), 32 + 5 + 32},
        {1, 0, join({words, payloadItems}), 32 + 4 + 5 + 5},
        {1, 0x11, join({words, payloadItems, blockItems}), 32 + 4 + 5 + 5 + 32},
    };
    for (const Case& c : cases) {
        const G2Frame f = frame(c.type, payload, c.flags);
        EXPECT_EQ(itemsOf(f), c.items) << int(c.type);
        const Bytes raw = rawOf(f);
        EXPECT_EQ(raw.size(), c.rawSize) << int(c.type);

        // What a type leaves out comes back as the default.
        G2Frame expected = f;
        if (c.type == 16 || c.type == 2) {
            expected.auxWord1 = expected.auxWord2 = 0;
            expected.text = G2String();
        }
        if (c.type == 16) expected.extraBlock.fill(0);
        const Bytes archived = archiveOf(f);
        G2Frame back;
        readArchive(archived, back);
        EXPECT_EQ(back, expected) << int(c.type);
        G2Frame backRaw;
        readRaw(raw, backRaw);
        expected.index.displayChannel = f.index.channel;  // not in the raw form
        expected.index.stream = 0;
        EXPECT_EQ(backRaw, expected) << int(c.type);
    }
}

TEST(MediaFrames, RawBytesOfTheHeader) {
    G2Frame f = frame(16, pattern(3), 0x10);
    f.index.spot.time.setPackedValue(0x01020304);
    f.index.spot.sequence = 6;
    EXPECT_EQ(rawOf(f), (Bytes{5, 0, 0, 0, 4, 3, 2, 1, 6, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 3, 0, 0, 0,
                               11, 0, 0, 0, 3, 0, 16, 0x10, 12, 0, 0, 0}));
    // A type-2 frame: the header, then the payload and the block.
    const Bytes two = {9, 8};
    G2Frame still = frame(2, two, 0x10);
    const Bytes raw = rawOf(still, G2Stream::kBigEndian);
    ASSERT_EQ(raw.size(), 32u + 2 + 32);
    EXPECT_EQ(raw[32], 9);
    EXPECT_EQ(raw[33], 8);
    EXPECT_EQ(raw[34], 0xAB);
    EXPECT_EQ(raw[20], 0);  // big-endian: the high byte of the value first
    EXPECT_EQ(raw[23], 11);
}

TEST(MediaFrames, HeaderAbsentRules) {
    G2Frame f = frame(1, pattern(4));
    f.index.stream = 7;
    // Tags 9, 10 and 2 absent: the display channel follows the channel, the
    // stream is 0, the time stays.
    readArchive(ArchiveBuilder().u16(5, 9).u8(6, 1).bytes(), f);
    EXPECT_EQ(f.index.channel, 9);
    EXPECT_EQ(f.index.displayChannel, 9);
    EXPECT_EQ(f.index.stream, 0);
    EXPECT_EQ(f.index.time.packedValue(), 0x12345678u);
    EXPECT_EQ(f.index.dataSize, 4u);  // absent: kept
    // ... and a type-16 frame stops after the header.
    G2Frame header = frame(16, pattern(4));
    readArchive(ArchiveBuilder().u8(6, 16).u16(11, 99).bytes(), header);
    EXPECT_EQ(header.auxWord1, 21);
    EXPECT_NE(header.data, nullptr);
}

TEST(MediaFrames, Text) {
    G2Frame f;
    EXPECT_EQ(narrow(f.toString()), narrow(f.index.spot.toString()) + " ch 65535:0 type 255 flag 00");
    f.index.displayChannel = -1;
    f.index.channel = 3;
    f.index.stream = 2;
    f.index.type = 1;
    f.index.flags = 0x1A;
    EXPECT_EQ(narrow(f.toString()), narrow(f.index.spot.toString()) + " ch 03:2 type 1 flag 1a");
    EXPECT_EQ(narrow(f.index.toString()), narrow(f.toString()));
}

TEST(MediaFrames, PayloadIsReadInPlace) {
    const Bytes payload = pattern(64 * 1024);
    const G2Frame written = frame(1, payload);
    // The frame as item 1 of an archive that starts after an 8-byte header,
    // as in a packet.
    G2MemoryStream out(256, true);
    out.writeBytes("8 bytes.", 8);
    G2Archive writer;
    writer.attach(out, true);
    writer.writeObject(1, written);
    const Bytes packet(out.buffer(), out.buffer() + out.size());

    // The counter sees a copy of the payload when there is one.
    ASSERT_GE(largestAllocation([&] { Bytes copy(payload); }), payload.size());
    G2Frame read;
    const std::size_t largest = largestAllocation([&] {
        G2MemoryStream in(const_cast<std::uint8_t*>(packet.data()), static_cast<std::uint32_t>(packet.size()),
                          static_cast<std::uint32_t>(packet.size()));
        in.seek(8);
        G2Archive reader;
        reader.attach(in, false);
        reader.readObject(1, read);
    });
    EXPECT_LT(largest, payload.size() / 4);
    ASSERT_TRUE(pointsInto(read, packet));
    EXPECT_EQ(Bytes(read.data, read.data + read.index.dataSize), payload);
    EXPECT_EQ(read, written);

    // The raw form likewise.
    const Bytes raw = rawOf(written);
    G2Frame fromRaw;
    EXPECT_LT(largestAllocation([&] { readRaw(raw, fromRaw); }), payload.size() / 4);
    EXPECT_TRUE(pointsInto(fromRaw, raw));

    // Copies share the bytes until one is given its own.
    G2Frame copy = read;
    EXPECT_EQ(copy.data, read.data);
    Bytes own(read.data, read.data + read.index.dataSize);
    copy.setData(static_cast<std::uint32_t>(own.size()), own.data());
    EXPECT_NE(copy.data, read.data);
    EXPECT_EQ(copy, read);
}

TEST(MediaFrames, ReadBufferAndStaleData) {
    const Bytes first = archiveOf(frame(1, pattern(16, 1)));
    const Bytes second = archiveOf(frame(1, pattern(16, 2)));
    // A pointer left by an earlier read is no copy destination.
    G2Frame f;
    readArchive(first, f);
    readArchive(second, f);
    EXPECT_TRUE(pointsInto(f, second));
    EXPECT_EQ(Bytes(f.data, f.data + 16), pattern(16, 2));

    // A caller's buffer takes the payload when it is large enough.
    Bytes buffer(16);
    G2Frame into;
    into.setReadBuffer(buffer.data(), 16);
    readArchive(second, into);
    EXPECT_EQ(into.data, buffer.data());
    EXPECT_EQ(buffer, pattern(16, 2));
    G2Frame intoRaw;
    intoRaw.setReadBuffer(buffer.data(), 16);
    readRaw(rawOf(frame(2, pattern(16, 3))), intoRaw);
    EXPECT_EQ(buffer, pattern(16, 3));

    // ... and refuses a larger one, in both forms.
    Bytes small(15, 0xEE);
    G2Frame refused;
    refused.setReadBuffer(small.data(), 15);
    EXPECT_THROW(readArchive(second, refused), G2RangeException);
    EXPECT_THROW(readRaw(rawOf(frame(2, pattern(16))), refused), G2RangeException);
    EXPECT_EQ(small, Bytes(15, 0xEE));
}

TEST(MediaFrames, SizesThatDisagree) {
    using Fill = std::function<void(ArchiveBuilder&)>;
    struct Case {
        const char* what;
        Fill items;
        int code;  // 0: reads
    };
    const Case cases[] = {
        {"payload of the size", [](ArchiveBuilder& b) { b.u32(3, 3).u8s(14, {1, 2, 3}); }, 0},
        {"payload shorter than the size", [](ArchiveBuilder& b) { b.u32(3, 4).u8s(14, {1, 2, 3}); }, 7},
        {"payload longer than the size", [](ArchiveBuilder& b) { b.u32(3, 2).u8s(14, {1, 2, 3}); }, 7},
        {"payload of wider elements", [](ArchiveBuilder& b) { b.u32(3, 3).u16s(14, {1, 2, 3}); }, 7},
        {"payload not an array", [](ArchiveBuilder& b) { b.u32(3, 3).u8(14, 1); }, 5},
        {"block of 32", [](ArchiveBuilder& b) { b.u8(7, 0x10).archive().writeUInt8Array(15, Bytes(32, 1).data(), 32); }, 0},
        {"block of 16", [](ArchiveBuilder& b) { b.u8(7, 0x10).archive().writeUInt8Array(15, Bytes(16, 1).data(), 16); }, 7},
        {"block of 33", [](ArchiveBuilder& b) { b.u8(7, 0x10).archive().writeUInt8Array(15, Bytes(33, 1).data(), 33); }, 7},
        {"block of 16 without the flag", [](ArchiveBuilder& b) { b.u8(7, 0).archive().writeUInt8Array(15, Bytes(16, 1).data(), 16); }, 0},
    };
    for (const Case& c : cases) {
        ArchiveBuilder b;
        b.u8(6, 1);
        c.items(b);
        G2Frame f;
        if (c.code == 0) {
            EXPECT_NO_THROW(readArchive(b.bytes(), f)) << c.what;
            continue;
        }
        try {
            readArchive(b.bytes(), f);
            ADD_FAILURE() << c.what << ": read";
        } catch (const G2Exception& e) {
            EXPECT_EQ(e.code(), c.code) << c.what;
        }
    }
    // The raw reader checks the payload against the bytes there.
    Bytes raw = rawOf(frame(2, pattern(8)));
    raw.resize(raw.size() - 1);
    G2Frame f;
    EXPECT_THROW(readRaw(raw, f), G2RangeException);
    // No payload when the size is 0, even with an item there.
    G2Frame none = frame(1, pattern(4));
    readArchive(ArchiveBuilder().u32(3, 0).u8s(14, {1, 2}).bytes(), none);
    EXPECT_EQ(none.data, nullptr);
}

TEST(MediaFrames, PiecesAreWrittenInOrder) {
    const Bytes payload = pattern(10);
    G2Frame f = frame(1, payload);
    f.data = nullptr;
    f.chunks = {{payload.data(), 3}, {payload.data() + 3, 0}, {payload.data() + 3, 7}};
    const Bytes archived = archiveOf(f);
    G2Frame fromArchive;
    readArchive(archived, fromArchive);
    EXPECT_EQ(Bytes(fromArchive.data, fromArchive.data + 10), payload);
    EXPECT_EQ(rawOf(f), rawOf(frame(1, payload)));
    // Pieces short of the size: zeros in the archive's array; the raw form,
    // whose reader takes the size in bytes, refuses them.
    f.chunks = {{payload.data(), 4}};
    EXPECT_THROW(rawOf(f), G2RangeException);
    const Bytes shortArchived = archiveOf(f);
    readArchive(shortArchived, fromArchive);
    EXPECT_EQ(Bytes(fromArchive.data + 4, fromArchive.data + 10), Bytes(6, 0));
    // No payload at all: no array, whatever the size says (a header read
    // from a peer may claim any size), and no raw form.
    f.chunks.clear();
    f.index.dataSize = 0x7FFFFFFF;
    EXPECT_EQ(rootTags(archiveOf(f)), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_THROW(rawOf(f), G2RangeException);
}

TEST(MediaFrames, PayloadEquality) {
    const Bytes bytes = pattern(12);
    const Bytes same = bytes;
    Bytes other = bytes;
    other[9] ^= 1;
    using Chunks = std::vector<G2Frame::Chunk>;
    auto pieces = [](const Bytes& b, std::initializer_list<std::uint32_t> cuts) {
        Chunks out;
        std::uint32_t at = 0;
        for (std::uint32_t cut : cuts) {
            out.push_back({b.data() + at, cut - at});
            at = cut;
        }
        out.push_back({b.data() + at, static_cast<std::uint32_t>(b.size()) - at});
        return out;
    };
    auto withChunks = [](Chunks c) {
        G2Frame f = frame(1, pattern(12));
        f.data = nullptr;
        f.chunks = std::move(c);
        return f;
    };
    struct Case {
        const char* what;
        G2Frame a, b;
        bool equal;
    };
    G2Frame flagged = frame(1, bytes, 0x10);
    G2Frame flaggedOther = flagged;
    flaggedOther.extraBlock[31] = 0;
    G2Frame unflaggedOther = frame(1, bytes);
    unflaggedOther.extraBlock.fill(0);
    G2Frame empty = frame(1, bytes);
    empty.data = nullptr;
    G2Frame sized = frame(1, bytes);
    sized.index.dataSize = 0;
    G2Frame sizedOther = frame(1, other);
    sizedOther.index.dataSize = 0;
    const Case cases[] = {
        {"one buffer", frame(1, bytes), frame(1, bytes), true},
        {"equal buffers", frame(1, bytes), frame(1, same), true},
        {"buffers that differ", frame(1, bytes), frame(1, other), false},
        {"buffer and pieces", frame(1, bytes), withChunks(pieces(same, {5})), true},
        {"pieces and buffer that differ", withChunks(pieces(same, {5})), frame(1, other), false},
        {"pieces cut elsewhere", withChunks(pieces(bytes, {2, 7})), withChunks(pieces(same, {5, 6, 11})), true},
        {"pieces cut elsewhere that differ", withChunks(pieces(bytes, {2, 7})), withChunks(pieces(other, {5})),
         false},
        {"the same pieces", withChunks(pieces(bytes, {4})), withChunks(pieces(bytes, {4})), true},
        {"no payload on one side", empty, frame(1, other), true},
        {"size 0", sized, sizedOther, true},
        {"blocks differ, flagged", flagged, flaggedOther, false},
        {"blocks differ, not flagged", frame(1, bytes), unflaggedOther, true},
        {"words differ", frame(1, bytes), frame(2, bytes), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        EXPECT_EQ(c.b == c.a, c.equal) << c.what;
    }
}

TEST(MediaFrames, Clear) {
    G2Frame f = frame(1, pattern(4), 0x10);
    f.chunks = {{nullptr, 1}};
    f.clear();
    G2Frame fresh;
    fresh.index.time = f.index.time;
    EXPECT_EQ(f.index.time.packedValue(), 0x12345678u);
    EXPECT_EQ(f.data, nullptr);
    EXPECT_TRUE(f.chunks.empty());
    EXPECT_EQ(f.extraBlock, fresh.extraBlock);
    EXPECT_EQ(describe(f, G2Frame::recordLayout()), describe(fresh, G2Frame::recordLayout()));
}

}  // namespace
}  // namespace OvixTest
