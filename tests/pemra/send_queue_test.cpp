#include "pemra/SendQueue.h"

#include "platform/CrashReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

using Ovix::Packet;
using Ovix::SendQueue;

namespace {

// A packet of n body-less bytes (a raw packet) filled with a pattern.
Packet makePacket(std::uint32_t n, std::uint8_t seed = 0) {
    Packet p(true, n == 0 ? 1 : n);
    for (std::uint32_t i = 0; i < n; ++i) p.writeUInt8(static_cast<std::uint8_t>(seed + i));
    p.flip();
    return p;
}

// Pops the front record after checking its bytes.
void popChecked(SendQueue& q, std::uint32_t n, std::uint8_t seed) {
    std::int32_t key = -99;
    Packet* front = q.lockedFront(key);
    ASSERT_NE(front, nullptr);
    ASSERT_EQ(front->remaining(), static_cast<std::int32_t>(n));
    for (std::uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(front->buffer()[i], static_cast<std::uint8_t>(seed + i)) << "byte " << i;
    }
    q.popFront(key);
}

}  // namespace

TEST(SendQueue, RoomTestCountsTheRecordHeader) {
    SendQueue q(1024, false, 1024);
    EXPECT_EQ(q.freeSize(), 1014u);
    EXPECT_TRUE(q.hasRoom(1005));
    EXPECT_FALSE(q.hasRoom(1015));
    EXPECT_FALSE(q.push(makePacket(1015), 0, true, true, false));  // 1015 + 9 = 1024, not below 1024
    EXPECT_EQ(q.recordCount(), 0u);
    EXPECT_TRUE(q.push(makePacket(1005), 0, true, true, false));   // 1005 + 9 = 1014
    EXPECT_EQ(q.recordCount(), 1u);

    SendQueue r(1024, false, 1024);
    ASSERT_TRUE(r.push(makePacket(1006), 0, true, true, false));   // 1015 bytes used
    EXPECT_EQ(r.freeSize(), 0u);
}

TEST(SendQueue, OffsetsAdvanceAndReturnToZeroWhenEmpty) {
    SendQueue q(1024, false, 1024);
    ASSERT_TRUE(q.push(makePacket(100, 1), 0, true, true, false));
    ASSERT_TRUE(q.push(makePacket(200, 2), 0, true, true, false));
    EXPECT_EQ(q.tail(), 318u);
    popChecked(q, 100, 1);
    EXPECT_EQ(q.head(), 109u);
    EXPECT_EQ(q.tail(), 318u);
    // The free room counts the whole queue: 1024 - 209 bytes still queued.
    EXPECT_EQ(q.freeSize(), 1024u - 209u - 10u);
    EXPECT_TRUE(q.hasRoom(1024 - 209 - 9 - 1));
    EXPECT_FALSE(q.hasRoom(1024 - 209 - 9));
    popChecked(q, 200, 2);
    EXPECT_EQ(q.head(), 0u);
    EXPECT_EQ(q.tail(), 0u);
    EXPECT_TRUE(q.isEmpty());
}

TEST(SendQueue, PushAtTheEndMovesQueuedRecordsToTheFront) {
    // 109 bytes freed at the front; a 700-byte packet fits only when the
    // queued record moves down.
    SendQueue q(1024, false, 1024);
    ASSERT_TRUE(q.push(makePacket(100, 1), 0, true, true, false));
    ASSERT_TRUE(q.push(makePacket(200, 2), 0, true, true, false));
    popChecked(q, 100, 1);
    ASSERT_TRUE(q.push(makePacket(700, 3), 0, true, true, false));
    EXPECT_EQ(q.head(), 0u);
    EXPECT_EQ(q.tail(), 209u + 709u);
    popChecked(q, 200, 2);
    popChecked(q, 700, 3);
    EXPECT_TRUE(q.isEmpty());
}

TEST(SendQueue, FrontRecordSurvivesCompactionWhileBeingWritten) {
    SendQueue q(1024, false, 1024);
    ASSERT_TRUE(q.push(makePacket(100, 1), 0, true, true, false));
    ASSERT_TRUE(q.push(makePacket(300, 2), 0, true, true, false));
    popChecked(q, 100, 1);
    std::int32_t key = 0;
    Packet* front = q.lockedFront(key);
    ASSERT_NE(front, nullptr);
    front->seek(120);  // part of the record has left
    ASSERT_TRUE(q.push(makePacket(600, 3), 0, true, true, false));
    EXPECT_EQ(front->position(), 120u);
    EXPECT_EQ(front->remaining(), 180);
    for (std::uint32_t i = 120; i < 300; ++i) ASSERT_EQ(front->buffer()[i], static_cast<std::uint8_t>(2 + i));
    q.popFront(key);
    popChecked(q, 600, 3);
}

TEST(SendQueue, SteadyTrafficNeverOverflowsFalsely) {
    // A queue that never runs empty must take every packet that the free
    // room really holds.
    constexpr std::uint32_t kCapacity = 4096;
    SendQueue q(kCapacity, false, 1024);
    std::mt19937 rng(12345);
    std::uniform_int_distribution<std::uint32_t> sizeOf(1, 900);
    std::deque<std::pair<std::uint32_t, std::uint8_t>> expected;
    std::uint32_t queuedBytes = 0;
    std::uint32_t refusals = 0;
    for (int i = 0; i < 100000; ++i) {
        const std::uint32_t n = sizeOf(rng);
        const auto seed = static_cast<std::uint8_t>(i);
        const bool fits = queuedBytes + n + SendQueue::kRecordHeaderSize < kCapacity;
        const bool pushed = q.push(makePacket(n, seed), 0, true, true, false);
        ASSERT_EQ(pushed, fits) << "push " << i << " of " << n << " bytes with " << queuedBytes << " queued";
        if (pushed) {
            expected.emplace_back(n, seed);
            queuedBytes += n + SendQueue::kRecordHeaderSize;
        } else {
            ++refusals;
        }
        // Drain to a few records but never to empty.
        while (expected.size() > 3 || (!pushed && expected.size() > 1)) {
            popChecked(q, expected.front().first, expected.front().second);
            queuedBytes -= expected.front().first + SendQueue::kRecordHeaderSize;
            expected.pop_front();
        }
        ASSERT_FALSE(q.isEmpty());
    }
    EXPECT_EQ(q.recordCount(), expected.size());
    EXPECT_LT(refusals, 100000u);
}

TEST(SendQueue, DeepQueuesKeepTheirOrderThroughEveryPath) {
    // Dozens of records and deferred packets at once, drained and refilled
    // at random, with a push taken back now and then: the records come out
    // in the order they went in, whichever list held them.
    for (const bool mayGrow : {true, false}) {
        SCOPED_TRACE(mayGrow ? "buffer may move" : "buffer held");
        SendQueue q(102400, true, 1024);
        std::mt19937 rng(mayGrow ? 7 : 8);
        std::deque<std::pair<std::uint32_t, std::uint8_t>> expected;
        std::uint32_t maxDeferred = 0;
        // Bursts of pushes and of pops, so that both lists run dozens deep.
        for (int burst = 0; burst < 400; ++burst) {
            const bool pushing = expected.size() < 20 || (expected.size() < 80 && rng() % 2 == 0);
            for (std::uint32_t k = 1 + rng() % 30; k > 0; --k) {
                if (pushing) {
                    const std::uint32_t n = 1 + rng() % 400;
                    const auto seed = static_cast<std::uint8_t>(rng());
                    ASSERT_TRUE(q.push(makePacket(n, seed), 0, true, mayGrow, false)) << "burst " << burst;
                    expected.emplace_back(n, seed);
                    if (rng() % 8 == 0) {
                        // Taken back at once, as a sender does when the send fails.
                        q.withdrawLast();
                        expected.pop_back();
                    }
                } else if (!expected.empty()) {
                    popChecked(q, expected.front().first, expected.front().second);
                    expected.pop_front();
                }
                ASSERT_EQ(q.recordCount(), expected.size()) << "burst " << burst;
                maxDeferred = std::max(maxDeferred, q.deferredCount());
            }
        }
        while (!expected.empty()) {
            popChecked(q, expected.front().first, expected.front().second);
            expected.pop_front();
        }
        EXPECT_TRUE(q.isEmpty());
        EXPECT_EQ(q.deferredCount(), 0u);
        if (!mayGrow) {
            EXPECT_GT(maxDeferred, 16u);
        }
    }
}

TEST(SendQueue, WithdrawLastTakesBackHeaderAndBody) {
    SendQueue q(1024, false, 1024);
    ASSERT_TRUE(q.push(makePacket(50), 0, true, true, false));
    const std::uint32_t tailBefore = q.tail();
    ASSERT_TRUE(q.push(makePacket(8), -1, true, true, false));
    ASSERT_TRUE(q.push(makePacket(20), 13, true, true, false));
    EXPECT_EQ(q.lastRecords(), 2u);
    EXPECT_EQ(q.lastBytes(), 8u + 9u + 20u + 9u);
    EXPECT_EQ(q.pendingCount(), 1u);
    q.withdrawLast();
    EXPECT_EQ(q.recordCount(), 1u);
    EXPECT_EQ(q.tail(), tailBefore);
    EXPECT_EQ(q.pendingCount(), 0u);

    // A single record after a body is a unit of its own.
    ASSERT_TRUE(q.push(makePacket(30), 0, true, true, false));
    EXPECT_EQ(q.lastRecords(), 1u);
    q.withdrawLast();
    EXPECT_EQ(q.recordCount(), 1u);
    EXPECT_EQ(q.tail(), tailBefore);
}

TEST(SendQueue, PendingCountFollowsCountedKeys) {
    SendQueue q(4096, false, 1024);
    const std::int32_t keys[] = {5, 13, 28, 80, 172, 0, 1, 29, -1, 171};
    for (std::int32_t key : keys) ASSERT_TRUE(q.push(makePacket(10), key, true, true, false));
    EXPECT_EQ(q.pendingCount(), 5u);
    for (int i = 0; i < 5; ++i) {
        std::int32_t key = 0;
        ASSERT_NE(q.lockedFront(key), nullptr);
        q.popFront(key);
        EXPECT_EQ(q.pendingCount(), 4u - static_cast<std::uint32_t>(i));
    }
    EXPECT_TRUE(SendQueue::isCountedKey(172));
    EXPECT_FALSE(SendQueue::isCountedKey(6));
}

TEST(SendQueue, DeferralWhileTheBufferMustNotMove) {
    SendQueue q(102400, true, 1024);
    ASSERT_TRUE(q.push(makePacket(100, 1), 0, true, false, false));
    ASSERT_TRUE(q.push(makePacket(2000, 2), 0, true, false, false));
    EXPECT_EQ(q.recordCount(), 2u);
    EXPECT_EQ(q.pendingBytes(), 2009u);
    EXPECT_EQ(q.deferredCount(), 1u);
    EXPECT_EQ(q.allocatedSize(), 1024u);
    // A later small packet waits behind it, keeping the order.
    ASSERT_TRUE(q.push(makePacket(10, 3), 0, true, false, false));
    EXPECT_EQ(q.deferredCount(), 2u);

    popChecked(q, 100, 1);
    EXPECT_EQ(q.recordCount(), 2u);
    EXPECT_EQ(q.deferredCount(), 0u);
    EXPECT_EQ(q.pendingBytes(), 0u);
    EXPECT_GT(q.allocatedSize(), 1024u);
    popChecked(q, 2000, 2);
    popChecked(q, 10, 3);
    EXPECT_TRUE(q.isEmpty());

    q.reset();
    EXPECT_EQ(q.allocatedSize(), 1024u);
}

TEST(SendQueue, OnlyDeferredPacketsStillShowAFront) {
    // A push to an empty realloc queue is deferred while the connection's
    // other queue is sending; asking for the front then must not read an
    // empty buffer as a record.
    SendQueue q(102400, true, 1024);
    ASSERT_TRUE(q.push(makePacket(3000, 4), 28, true, false, false));
    EXPECT_EQ(q.deferredCount(), 1u);
    EXPECT_EQ(q.recordCount(), 1u);
    std::int32_t key = 0;
    Packet* front = q.lockedFront(key);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(key, 28);
    EXPECT_EQ(front->remaining(), 3000);
    EXPECT_EQ(q.deferredCount(), 0u);
    q.popFront(key);
    EXPECT_TRUE(q.isEmpty());
    EXPECT_EQ(q.pendingCount(), 0u);
    EXPECT_EQ(q.lockedFront(key), nullptr);
}

TEST(SendQueue, DeferredPacketIsACopy) {
    SendQueue q(102400, true, 1024);
    ASSERT_TRUE(q.push(makePacket(100, 1), 0, true, false, false));
    Packet p = makePacket(1500, 9);
    ASSERT_TRUE(q.push(p, 0, true, false, false));
    std::fill(p.buffer(), p.buffer() + 1500, 0);  // the sender reuses its packet
    popChecked(q, 100, 1);
    popChecked(q, 1500, 9);
}

TEST(SendQueue, DeferredHeaderAndBodyWithdrawTogether) {
    SendQueue q(102400, true, 1024);
    ASSERT_TRUE(q.push(makePacket(900, 1), 0, true, false, false));
    // The header view of a 508-byte packet: it is judged with its body, so
    // both wait instead of the header going in alone.
    Packet header = makePacket(508);
    header.setTotalLength(8);
    ASSERT_TRUE(q.push(header, -1, true, false, false));
    ASSERT_TRUE(q.push(makePacket(500), 5, true, false, false));
    EXPECT_EQ(q.deferredCount(), 2u);
    q.withdrawLast();
    EXPECT_EQ(q.deferredCount(), 0u);
    EXPECT_EQ(q.pendingBytes(), 0u);
    EXPECT_EQ(q.pendingCount(), 0u);
    EXPECT_EQ(q.recordCount(), 1u);
}

TEST(SendQueueDeathTest, EmptyPacketIsRefusedByAssertion) {
    SendQueue q(1024, false, 1024);
    Packet empty(true, 16);
    empty.flip();
    EXPECT_DEATH(
        {
            Ovix::Platform::setCrashReportDirectory(testing::TempDir().c_str());
            q.push(empty, 0, true, true, false);
        },
        "push packet size must greater than 0");
}
