// Session contexts without a worker: the TLS split policy and send states,
// the send path's steps, the time-sync stamp, queue queries, draining closes
// and the reference count. A recording dispatcher stands in for the worker.

#include "pemra/SessionContextImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "core/time/G2Time.h"
#include "pemra/Dispatcher.h"
#include "pemra/Packet.h"
#include "pemra/SocketChannel.h"
#include "support/TestSession.h"

using namespace Ovix;
using namespace Ovix::Test;

namespace {

// Counts the requests that reach it; has no worker.
class RecordingDispatcher : public Dispatcher {
public:
    RecordingDispatcher(std::uint32_t dataQueue, std::uint32_t secondQueue) : Dispatcher(1, 0, dataQueue, secondQueue) {
        clientChannels_.push_back(std::make_unique<NonBlockingSocketChannel>());
    }
    void startWorkers() override {}
    void stopWorkers() override {}
    void asyncSend(SessionContextImpl*, Packet*) override { ++sends; }
    void asyncReceive(SessionContextImpl*, Packet*) override { ++receives; }
    void asyncConnect(SessionContextImpl*, const SocketAddress&) override { ++connects; }
    void asyncAccept(SessionContextImpl*) override { ++accepts; }
    void asyncClose(SessionContextImpl*) override { ++closes; }

    // Binds session to the one context over the (unopened) channel.
    SessionContextImpl& bind(Session& session) {
        EXPECT_TRUE(accept(&session, clientChannel(0), 10000));
        return *context(0);
    }

    std::atomic<int> sends{0}, receives{0}, connects{0}, accepts{0}, closes{0};
};

// Writes the record the context chose as a worker would: all of it, then
// reports it sent.
void writeWhole(SessionContextImpl& context) {
    context.lockSend();
    Packet* packet = context.sendBuffer();
    packet->seek(packet->totalLength());
    context.unlockSend();
    context.onSent();
}

struct SplitCase {
    std::int32_t mode;
    std::int32_t key;
    std::uint32_t records;     // records queued for one packet
    std::int32_t sendState;    // state of the first record
};

}  // namespace

TEST(SessionContextTest, FreshContextIsIdleAndDropsSends) {
    SessionContextImpl context(1024, 1024);
    EXPECT_TRUE(context.isIdle());
    EXPECT_EQ(context.status(), SessionContextImpl::kStatusClosed);
    EXPECT_EQ(context.flags(), 0u);
    EXPECT_TRUE(context.asyncSend(makePacket(21, 10, 1), 1, 0, true));
    EXPECT_TRUE(context.dataQueue().isEmpty());
}

TEST(SessionContextTest, SplitPolicyAndSendStatesForEveryMode) {
    const SplitCase cases[] = {
        // mode 0: nothing is split
        {0, 0, 1, 5}, {0, 28, 1, 6}, {0, 20, 1, 3}, {0, 25, 1, 4}, {0, 23, 1, 5},
        // mode 1: every packet but 20, 23, 24, 25 is split into header and body
        {1, 0, 2, 2}, {1, 28, 2, 2}, {1, 20, 1, 3}, {1, 25, 1, 4}, {1, 23, 1, 5}, {1, 24, 1, 5},
        // modes 2 and 4: only the plain-body types are split
        {2, 0, 1, 5}, {2, 28, 2, 2}, {2, 22300, 2, 2}, {2, 20, 1, 3}, {2, 25, 1, 4},
        {4, 0, 1, 5}, {4, 13, 2, 2}, {4, 20, 1, 3}, {4, 24, 1, 5},
        // mode 3: nothing is split
        {3, 0, 1, 5}, {3, 28, 1, 6}, {3, 25, 1, 4},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " key " << c.key);
        RecordingDispatcher dispatcher(65536, 1024);
        TestSession session;
        session.setSslMode(c.mode);
        SessionContextImpl& context = dispatcher.bind(session);
        ASSERT_TRUE(context.asyncSend(makePacket(static_cast<std::uint16_t>(c.key), 100, 1), 1, c.key, true));
        EXPECT_EQ(context.dataQueue().recordCount(), c.records);
        EXPECT_EQ(session.sendState(), c.sendState);
        EXPECT_EQ(context.sendKey(), c.records == 2 ? -1 : c.key);
        EXPECT_EQ(dispatcher.sends.load(), 1);
        EXPECT_TRUE(context.testFlag(SessionContextImpl::kSendPlain));
    }
    // A plain-body type in mode 4 gets state 7, which keeps its first 1024
    // bytes over TLS.
    EXPECT_EQ(SessionContextImpl::sendStateFor(28, false, 4), 7);
    EXPECT_EQ(SessionContextImpl::sendStateFor(-1, true, 1), 1);
}

TEST(SessionContextTest, TlsSendAndReceiveRules) {
    // [mode][state 1..7]: travels over TLS when the channel runs TLS.
    const bool send[5][7] = {
        {false, false, false, false, false, false, false},
        {true, true, false, false, false, false, false},
        {true, true, false, false, true, false, true},
        {true, true, false, false, true, true, true},
        {true, true, false, false, true, false, true},
    };
    const bool receive[5][7] = {
        {false, false, false, false, false, false, false},
        {true, true, true, true, false, false, false},
        {true, true, true, true, true, false, true},
        {true, true, true, true, true, true, true},
        {true, true, true, true, true, false, true},
    };
    for (int mode = 0; mode < 5; ++mode) {
        for (int state = 1; state <= 7; ++state) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " state " << state);
            EXPECT_EQ(SessionContextImpl::tlsForSend(mode, state, true), send[mode][state - 1]);
            EXPECT_EQ(SessionContextImpl::tlsForReceive(mode, state, true), receive[mode][state - 1]);
            EXPECT_FALSE(SessionContextImpl::tlsForSend(mode, state, false));
            EXPECT_FALSE(SessionContextImpl::tlsForReceive(mode, state, false));
        }
    }
}

// Which bytes a mode outside 0 to 4 keeps in TLS is not known: under such a
// mode nothing is sent or received, in clear least of all, and the
// connection is closed.
TEST(SessionContextTest, AModeTheProtocolDoesNotHaveMovesNoByteAndCloses) {
    for (const std::int32_t mode : {5, 255, -1}) {
        SCOPED_TRACE(mode);
        RecordingDispatcher dispatcher(65536, 1024);
        TestSession session;
        session.setSslMode(mode);
        SessionContextImpl& context = dispatcher.bind(session);
        EXPECT_TRUE(context.asyncSend(makePacket(21, 100, 1), 1, 0, true));
        Packet in(true, 256);
        context.asyncReceive(&in);
        EXPECT_FALSE(context.testFlag(SessionContextImpl::kSendPlain | SessionContextImpl::kSendTls |
                                      SessionContextImpl::kReceivePlain | SessionContextImpl::kReceiveTls));
        EXPECT_EQ(dispatcher.sends.load(), 0);
        EXPECT_EQ(dispatcher.receives.load(), 0);
        EXPECT_EQ(context.status(), SessionContextImpl::kStatusClosing);
        EXPECT_TRUE(context.isCloseReady());
    }
}

TEST(SessionContextTest, SplitPacketReportsOneCompletionAfterItsBody) {
    RecordingDispatcher dispatcher(65536, 1024);
    TestSession session;
    session.setSslMode(1);
    SessionContextImpl& context = dispatcher.bind(session);
    ASSERT_TRUE(context.asyncSend(makePacket(21, 300, 1), 1, 0, true));
    ASSERT_EQ(context.dataQueue().recordCount(), 2u);
    writeWhole(context);  // the header
    EXPECT_TRUE(session.sent().empty());
    EXPECT_EQ(session.sendState(), 5);  // the body is next
    writeWhole(context);
    const auto sent = session.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].key, 0);
    EXPECT_EQ(sent[0].total, 300u);
    EXPECT_TRUE(context.dataQueue().isEmpty());
    EXPECT_FALSE(context.testFlag(SessionContextImpl::kSendPlain | SessionContextImpl::kSendTls));
}

TEST(SessionContextTest, SecondQueueGoesFirstExceptBetweenHeaderAndBody) {
    RecordingDispatcher dispatcher(65536, 1024);
    TestSession session;
    session.setSslMode(1);
    SessionContextImpl& context = dispatcher.bind(session);
    ASSERT_TRUE(context.asyncSend(makePacket(21, 50, 1), 1, 7, true));  // header chosen at once
    ASSERT_TRUE(context.asyncSend(makePacket(21, 4, 2), 0, 23, true));  // control record, not split
    EXPECT_EQ(context.sendingQueue(), 1);
    writeWhole(context);  // data header left: its body must follow
    EXPECT_EQ(context.sendingQueue(), 1);
    EXPECT_EQ(context.sendKey(), 7);
    writeWhole(context);
    EXPECT_EQ(context.sendingQueue(), 0);
    EXPECT_EQ(context.sendKey(), 23);
    writeWhole(context);
    const auto sent = session.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].key, 7);
    EXPECT_EQ(sent[1].key, 23);
}

TEST(SessionContextTest, FilterRefusalWithdrawsHeaderAndBody) {
    RecordingDispatcher dispatcher(65536, 1024);
    TestSession session;
    session.setSslMode(1);
    session.refuseKey(9);
    SessionContextImpl& context = dispatcher.bind(session);
    EXPECT_TRUE(context.asyncSend(makePacket(21, 40, 1), 1, 9, true));
    EXPECT_TRUE(context.dataQueue().isEmpty());
    EXPECT_EQ(dispatcher.sends.load(), 0);
}

TEST(SessionContextTest, FullQueueRefusesAndKeepsNoHalfPacket) {
    RecordingDispatcher dispatcher(1024, 1024);
    TestSession session;
    session.setSslMode(1);
    SessionContextImpl& context = dispatcher.bind(session);
    EXPECT_FALSE(context.asyncSend(makePacket(21, 1000, 1), 1, 0, true));
    EXPECT_TRUE(context.dataQueue().isEmpty());
    EXPECT_TRUE(context.asyncSend(makePacket(21, 900, 1), 1, 0, true));
    EXPECT_EQ(context.dataQueue().recordCount(), 2u);
}

// The longest packet a context reports is taken by its empty queue, one
// byte more never: sent whole, and sent as a header and a body apart.
TEST(SessionContextTest, TheLargestPacketIsTheLongestAnEmptyQueueTakes) {
    struct Case {
        std::int32_t mode;
        std::int32_t priority;
        std::int32_t key;
    };
    const Case cases[] = {{0, 1, 0}, {1, 1, 0}, {1, 1, 20}, {2, 1, 0}, {2, 1, 28}, {0, 0, 0}, {1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " priority " << c.priority << " key " << c.key);
        RecordingDispatcher dispatcher(4096, 1024);
        TestSession session;
        session.setSslMode(c.mode);
        SessionContextImpl& context = dispatcher.bind(session);
        const std::uint32_t body = context.largestPacket(c.priority, c.key) - Packet::headerSizeOf(Packet::kPTypeNew);
        EXPECT_FALSE(context.asyncSend(makePacket(21, body + 1, 1), c.priority, c.key, true));
        EXPECT_TRUE(context.asyncSend(makePacket(21, body, 1), c.priority, c.key, true));
        EXPECT_EQ(context.largestPacket(7, c.key), 0u);
    }
}

TEST(SessionContextTest, QueueQueriesAndPriorities) {
    RecordingDispatcher dispatcher(512000, 1024);
    TestSession session;
    SessionContextImpl& context = dispatcher.bind(session);
    EXPECT_EQ(context.freeSendBufferSize(), 512000u - 10);
    EXPECT_EQ(context.maxSendBufferSize(), 512000u - 10);
    // Any priority but 1 asks the second queue; only 0 and 1 can send.
    EXPECT_TRUE(context.isAbleToSend(1000, 7));
    EXPECT_FALSE(context.isAbleToSend(1015, 7));
    EXPECT_TRUE(context.isAbleToSend(1015, 1));
    EXPECT_FALSE(context.asyncSend(makePacket(21, 10, 1), 7, 0, true));
    EXPECT_TRUE(context.dataQueue().isEmpty());
    EXPECT_TRUE(context.secondQueue().isEmpty());
    // Counted keys.
    ASSERT_TRUE(context.asyncSend(makePacket(28, 10, 1), 1, 28, true));
    ASSERT_TRUE(context.asyncSend(makePacket(21, 10, 1), 1, 21, true));
    EXPECT_EQ(context.pendingCount(), 1u);
}

TEST(SessionContextTest, TimeSyncResponseIsStampedOnlyBeforeItsFirstByteLeaves) {
    for (const std::int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        RecordingDispatcher dispatcher(65536, 1024);
        TestSession session;
        session.setSslMode(mode);
        SessionContextImpl& context = dispatcher.bind(session);
        ASSERT_TRUE(context.asyncSend(makePacket(113, 28, 1), 0, SessionContextImpl::kTimeSyncResponseKey, true));
        if (mode == 1) writeWhole(context);  // the header record goes first
        // Offsets of the stamp inside the record being written.
        const std::uint32_t at = mode == 1 ? 16 : 8 + 16;
        context.lockSend();
        Packet* packet = context.sendBuffer();
        const std::uint32_t stamped = packet->peekUInt32(at);
        EXPECT_NE(stamped, 0u);
        EXPECT_EQ(packet->position(), 0u);
        // Part of it is out: no second stamp, no rewind.
        packet->seek(5);
        packet->pokeUInt32(at, 0);
        packet->pokeUInt32(at + 4, 0);
        Packet* again = context.sendBuffer();
        EXPECT_EQ(again->position(), 5u);
        EXPECT_EQ(again->peekUInt32(at), 0u);
        EXPECT_EQ(again->peekUInt32(at + 4), 0u);
        context.unlockSend();
    }
}

TEST(SessionContextTest, DrainingCloseWaitsForTheQueues) {
    RecordingDispatcher dispatcher(65536, 1024);
    TestSession session;
    SessionContextImpl& context = dispatcher.bind(session);
    ASSERT_TRUE(context.asyncSend(makePacket(21, 100, 1), 1, 0, true));
    context.setCloseFlags(true, false);
    context.asyncClose();
    EXPECT_EQ(context.status(), SessionContextImpl::kStatusClosing);
    EXPECT_EQ(dispatcher.closes.load(), 1);
    EXPECT_TRUE(context.asyncSend(makePacket(21, 100, 2), 1, 0, true));  // dropped
    EXPECT_EQ(context.dataQueue().recordCount(), 1u);
    EXPECT_FALSE(context.isCloseReady());
    writeWhole(context);
    EXPECT_TRUE(context.isCloseReady());
    // Asked again before the worker acts: asked again.
    context.asyncClose();
    EXPECT_EQ(dispatcher.closes.load(), 2);
}

TEST(SessionContextTest, AnAcceptAskedForWhileOneIsPendingWakesNobody) {
    RecordingDispatcher dispatcher(65536, 1024);
    TestSession session;
    SessionContextImpl& context = dispatcher.bind(session);
    context.asyncAccept();
    context.asyncAccept();
    EXPECT_EQ(dispatcher.accepts.load(), 1);
    EXPECT_TRUE(context.testFlag(SessionContextImpl::kAcceptRequested));
    // Taken by the accepting thread: the next request wakes it again.
    context.changeFlags(SessionContextImpl::kAcceptRequested, 0);
    context.asyncAccept();
    EXPECT_EQ(dispatcher.accepts.load(), 2);
}

TEST(SessionContextTest, IdleAndConnectTimeOuts) {
    RecordingDispatcher dispatcher(65536, 1024);
    TestSession session;
    SessionContextImpl& context = dispatcher.bind(session);
    context.setIdleTimeout(100000);
    EXPECT_FALSE(context.idleTimedOut());
    context.setLastActivityTick(context.lastActivityTick() - 100001);
    EXPECT_TRUE(context.idleTimedOut());
    // No connect time-out was given.
    context.startConnectTimer();
    EXPECT_FALSE(context.connectTimedOut());
}

TEST(SessionContextTest, LastReleaseReportsTheCloseAndFreesTheContext) {
    RecordingDispatcher dispatcher(65536, 1024);
    TestSession session;
    SessionContextImpl& context = dispatcher.bind(session);
    EXPECT_EQ(context.protectCount(), 1);
    EXPECT_TRUE(context.addRef());
    context.release();
    EXPECT_EQ(session.closes(), 0);
    context.release();
    EXPECT_EQ(session.closes(), 1);
    EXPECT_TRUE(context.isIdle());
    EXPECT_FALSE(context.addRef());
}
