#include "pemra/Packet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/object/G2Exception.h"

using Ovix::G2RangeException;
using Ovix::Packet;

namespace {

std::vector<std::uint8_t> bytesOf(const Packet& p) {
    return std::vector<std::uint8_t>(p.buffer(), p.buffer() + p.totalLength());
}

struct GoldenCase {
    const char* name;
    std::uint8_t kind;
    std::uint16_t type;
    std::vector<std::uint8_t> body;
    std::vector<std::uint8_t> expected;  // whole packet after end(false)
    std::uint32_t headerSize;
    std::uint32_t bodyLength;
};

}  // namespace

TEST(PacketFraming, GoldenHeadersOfEveryKind) {
    const GoldenCase cases[] = {
        {"kind 0: no header", 0, 99, {0xAA, 0xBB, 0xCC}, {0xAA, 0xBB, 0xCC}, 0, 3},
        {"kind 1: byte type, u32 body length", 1, 10, {0xDD, 0xCC, 0xBB, 0xAA},
         {0x0A, 0x04, 0x00, 0x00, 0x00, 0xDD, 0xCC, 0xBB, 0xAA}, 5, 4},
        {"kind 2: type 21 with a u32 body", 2, 21, {0x04, 0x03, 0x02, 0x01},
         {0x28, 0x36, 0x15, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01}, 8, 4},
        {"kind 2: no body", 2, 339, {}, {0x28, 0x36, 0x53, 0x01, 0x00, 0x00, 0x00, 0x00}, 8, 0},
        {"kind 3: total length first, then byte type", 3, 7, {0x11, 0x22},
         {0x07, 0x00, 0x00, 0x00, 0x07, 0x11, 0x22}, 5, 2},
        {"kind 4: gateway header", 4, 0x0102, {0x5A},
         {0x12, 0xA4, 0x00, 0x01, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A}, 12, 1},
        {"kind 5", 5, 0x0203, {0x01, 0x02},
         {0x1F, 0x6F, 0x01, 0x00, 0x03, 0x02, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02}, 10, 2},
        {"kind 7: no length field", 7, 0x0405, {0x66},
         {0x01, 0x00, 0x00, 0x05, 0x04, 0x00, 0x00, 0x00, 0x66}, 8, 9},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        Packet p;
        p.begin(c.type, c.kind);
        EXPECT_EQ(p.position(), c.headerSize);
        if (!c.body.empty()) p.writeBytes(c.body.data(), static_cast<std::uint32_t>(c.body.size()));
        p.end(false);
        EXPECT_EQ(p.position(), 0u);
        EXPECT_EQ(p.totalLength(), c.expected.size());
        EXPECT_EQ(bytesOf(p), c.expected);
        EXPECT_EQ(p.headerSize(), c.headerSize);
        EXPECT_EQ(p.bodyLength(), c.bodyLength);
        EXPECT_EQ(p.type(), c.kind == 0 ? 0 : (c.kind == 1 || c.kind == 3 ? (c.type & 0xFF) : c.type));
        EXPECT_EQ(p.remaining(), static_cast<std::int32_t>(c.expected.size()));
    }
}

TEST(PacketFraming, LengthOffsetsAndMagicTests) {
    const std::int32_t offsets[] = {-1, 1, 4, 0, 6, 6, -1, -1};
    for (std::uint8_t kind = 0; kind <= 7; ++kind) {
        Packet p;
        p.setHeaderKind(kind);
        EXPECT_EQ(p.lengthOffset(), offsets[kind]) << int(kind);
    }
    // The magic tests look at the buffer only, not at the kind byte.
    Packet p;
    p.begin(5, 2).end(false);
    p.setHeaderKind(1);
    EXPECT_TRUE(p.isPTypeNew());
    EXPECT_FALSE(p.isHeaderKind4());
    Packet g;
    g.begin(1, 4).end(false);
    EXPECT_TRUE(g.isHeaderKind4());
    Packet f;
    f.begin(1, 5).end(false);
    EXPECT_TRUE(f.isHeaderKind5());
}

TEST(PacketFraming, PaddingAlignsTheBody) {
    struct PadCase {
        std::uint8_t kind;
        std::uint32_t bodyBytes;
        bool pad;
        std::uint32_t total;
        std::uint32_t lengthField;
    };
    const PadCase cases[] = {
        {2, 5, true, 16, 8},   // 3 filler bytes
        {2, 8, true, 16, 8},   // aligned: nothing added
        {2, 5, false, 13, 5},  // no filler without the flag
        {2, 0, true, 8, 0},
        {3, 2, true, 8, 8},    // kind 3 aligns the whole packet: 7 -> 8, length = total
        {1, 1, true, 9, 4},
        {4, 6, true, 20, 8},
    };
    for (const PadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " body " << c.bodyBytes << " pad " << c.pad);
        Packet p;
        p.begin(30, c.kind);
        for (std::uint32_t i = 0; i < c.bodyBytes; ++i) p.writeUInt8(0xEE);
        p.end(c.pad);
        EXPECT_EQ(p.totalLength(), c.total);
        EXPECT_EQ(p.peekUInt32(static_cast<std::uint32_t>(p.lengthOffset())), c.lengthField);
        for (std::uint32_t i = p.headerSize() + c.bodyBytes; i < c.total; ++i) {
            EXPECT_EQ(p.buffer()[i], 0) << "filler byte " << i;
        }
    }
}

TEST(PacketFraming, Kind3LengthBelowHeaderWraps) {
    Packet p;
    p.begin(1, 3).end(false);
    p.pokeUInt32(0, 3);
    EXPECT_EQ(p.bodyLength(), 0xFFFFFFFEu);
    // The receiver must refuse it rather than grow without bound.
    EXPECT_THROW(p.seekBody(), G2RangeException);
}

TEST(PacketFraming, WhatWasWrittenPastTheFirstCapacityReadsBackBeforeTheEnd) {
    // A writer may read its own bytes back while building (an archive walks
    // the items it wrote); the buffer grows past its first capacity.
    Packet p(true, 16);
    p.begin(7, Packet::kPTypeNew);
    for (std::uint32_t i = 0; i < 8; ++i) p.writeUInt32(i);
    p.fill(0xEE, 4);
    ASSERT_GT(p.capacity(), 16u);
    p.seek(8 + 7 * 4);
    EXPECT_EQ(p.readUInt32(), 7u);
    EXPECT_EQ(p.readUInt32(), 0xEEEEEEEEu);
    EXPECT_THROW(p.readUInt8(), G2RangeException);
    p.end(false);
    EXPECT_EQ(p.bodyLength(), 36u);
    EXPECT_EQ(p.totalLength(), 44u);
}

TEST(PacketReceive, HeaderThenBodyInTheSamePacket) {
    Packet sent;
    sent.begin(21, 2);
    sent.writeUInt32(0x01020304);
    sent.end(false);

    Packet received;
    received.setHeaderKind(2);
    received.resetToHeader();
    EXPECT_EQ(received.remaining(), 8);
    received.writeBytes(sent.buffer(), 8);
    EXPECT_EQ(received.type(), 21);
    EXPECT_EQ(received.bodyLength(), 4u);
    received.seekBody();
    EXPECT_EQ(received.position(), 8u);
    EXPECT_EQ(received.totalLength(), 12u);
    received.writeBytes(sent.buffer() + 8, 4);
    received.seekBody();
    EXPECT_EQ(received.readUInt32(), 0x01020304u);
}

TEST(PacketReceive, ShortBodyNeverReadsStaleBytes) {
    // A long packet leaves its bytes behind in the reused buffer.
    Packet p;
    p.begin(50, 2);
    for (int i = 0; i < 64; ++i) p.writeUInt8(0x77);
    p.end(false);

    // The next packet has a 2-byte body; a reader that wants a u32 must fail
    // instead of taking two bytes of the old packet.
    p.resetToHeader();
    const std::uint8_t header[] = {0x28, 0x36, 0x33, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02};
    p.writeBytes(header, sizeof header);
    p.seekBody();
    EXPECT_EQ(p.totalLength(), 10u);
    EXPECT_THROW(p.readUInt32(), G2RangeException);
    EXPECT_EQ(p.position(), 8u);
    EXPECT_EQ(p.readUInt16(), 0x0201);
}

TEST(PacketReuse, ResetFlipRestoreAndCopy) {
    Packet p(true, 64);
    EXPECT_EQ(p.totalLength(), 0u);
    p.reset();
    EXPECT_EQ(p.totalLength(), 64u);
    EXPECT_EQ(p.size(), 0u);

    // flip: total length = the bytes written.
    p.writeUInt16(0xBEEF);
    p.flip();
    EXPECT_EQ(p.totalLength(), 2u);
    EXPECT_EQ(p.position(), 0u);

    // A packet that grew for one large message shrinks back.
    p.begin(1, 2);
    std::vector<std::uint8_t> big(1000, 1);
    p.writeBytes(big.data(), 1000);
    p.end(false);
    EXPECT_GT(p.capacity(), 64u);
    Packet copy(p);
    p.restoreCapacity();
    EXPECT_EQ(p.capacity(), 64u);
    EXPECT_EQ(p.totalLength(), 64u);
    EXPECT_EQ(p.position(), 0u);

    // The copy owns its own bytes and keeps kind, total length and position.
    EXPECT_EQ(copy.totalLength(), 1008u);
    EXPECT_EQ(copy.headerKind(), 2);
    EXPECT_EQ(copy.bodyLength(), 1000u);
    EXPECT_NE(copy.buffer(), p.buffer());

    // Peeks and pokes leave the position alone.
    Packet q;
    q.begin(7, 2);
    q.writeUInt8(1);
    const std::uint32_t pos = q.position();
    q.pokeUInt16(2, 9);
    EXPECT_EQ(q.peekUInt16(2), 9);
    EXPECT_EQ(q.position(), pos);
}

TEST(PacketReceive, ARoomForAReadGrowsWithTheBytesNotWithTheAnnouncedLength) {
    Packet packet(true, 1024);
    packet.reset();
    packet.setTotalLength(100000);
    EXPECT_EQ(packet.transferRoom(false), 1024u);  // a write never grows the buffer
    EXPECT_EQ(packet.capacity(), 1024u);
    std::uint32_t steps = 0;
    std::uint32_t lastCapacity = packet.capacity();
    while (packet.remaining() > 0) {
        const std::uint32_t room = packet.transferRoom(true);
        ASSERT_GT(room, 0u);
        // At least doubling, never a growth step past the packet's end.
        EXPECT_LT(packet.capacity(), 100000u + packet.growthStep());
        EXPECT_TRUE(packet.capacity() >= 100000u || packet.capacity() >= 2 * lastCapacity);
        lastCapacity = packet.capacity();
        packet.skip(room);
        ++steps;
    }
    EXPECT_LT(packet.capacity(), 100000u + packet.growthStep());
    EXPECT_LE(steps, 8u);
    EXPECT_EQ(packet.transferRoom(true), 0u);

    // A view never grows.
    std::uint8_t bytes[16] = {};
    Packet view(false, 0);
    view.attachView(bytes, sizeof bytes);
    view.setTotalLength(64);
    EXPECT_EQ(view.transferRoom(true), 16u);
}
