// The facade base: handle look-ups and their errors, control sends on the
// control queue (echo and time-sync answers), the send filter, the report of
// a close and the closing set.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/TempCrashDir.h"
#include "pemra/Packet.h"
#include "support/FakeContext.h"
#include "support/TestFacade.h"
#include "tarvik/CommonFacade.h"
#include "tarvik/PacketAnalyzer.h"
#include "tarvik/TarvikException.h"

using namespace Ovix;
using OvixTest::FakeContext;
using OvixTest::NullDispatcher;
using OvixTest::TestFacade;
using OvixTest::TestSession;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes kind2(std::uint16_t type, const Bytes& body) {
    Packet p;
    p.begin(type, Packet::kPTypeNew);
    if (!body.empty()) p.writeBytes(body.data(), static_cast<std::uint32_t>(body.size()));
    p.end(false);
    return Bytes(p.buffer(), p.buffer() + p.totalLength());
}

std::uint32_t u32At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A facade with two channels, the first bound to a fake context and receiving.
struct Fixture {
    Fixture() : facade(2, dispatcher, &analyzer) {
        handle = facade.open(42);
        session().analyze = true;
        context.bind(&session());
        session().restartReceive();
    }
    TestSession& session() { return facade.testSession(0); }
    void receive(const Bytes& b) { ASSERT_TRUE(context.deliver(b.data(), b.size())); }

    NullDispatcher dispatcher;
    PacketAnalyzer analyzer;
    TestFacade facade;
    FakeContext context;
    std::int32_t handle = -1;
};

template <class Op>
void expectInvalidHandle(Op op, const char16_t* message) {
    try {
        op();
        ADD_FAILURE() << "no exception";
    } catch (const InvalidHandleException& e) {
        EXPECT_EQ(e.message(), G2String(message));
        EXPECT_EQ(e.code(), 0);
    }
}

TEST(Facade, UnmappedHandles) {
    Fixture f;
    const std::int32_t never = 0x7ffffff0;
    EXPECT_EQ(f.facade.sessionStatus(never), CommonSession::kClosed);
    const VersionInfo& v = f.facade.versionInfo(never);
    EXPECT_EQ(v.productType, -1);
    EXPECT_EQ(v.productCode, 1);
    EXPECT_EQ(v.versionText, G2String(u"0000"));
    EXPECT_EQ(v.oemCode, 0);
    EXPECT_EQ(f.facade.serverNetworkInfo(never), nullptr);
    EXPECT_EQ(f.facade.productInfo(never), nullptr);
    expectInvalidHandle([&] { f.facade.disconnect(never, false, false); }, u"CommonFacade::disconnect");
    expectInvalidHandle([&] { f.facade.isAbleToSend(never, 1); }, u"CommonFacade::isAbleToSend");
    expectInvalidHandle([&] { f.facade.freeSendBufferSize(never); }, u"CommonFacade::freeSendBufferSize");
    expectInvalidHandle([&] { f.facade.maxSendBufferSize(never); }, u"CommonFacade::maxSendBufferSize");
    expectInvalidHandle([&] { f.facade.sessionByHandle(never); }, u"CommonFacade::sessionByHandle");
    expectInvalidHandle([&] { f.facade.sendEchoRequest(never, 1); }, u"CommonFacade::sessionByHandle");
    EXPECT_FALSE(f.context.closeRequested);
}

TEST(Facade, MappedHandleLookups) {
    Fixture f;
    EXPECT_EQ(f.facade.handleOf(0), f.handle);
    EXPECT_EQ(f.facade.handleOf(1), -1);
    EXPECT_EQ(f.facade.handleOf(2), -1);
    EXPECT_EQ(f.facade.handleCount(), 1);
    EXPECT_EQ(&f.facade.sessionByHandle(f.handle), &f.session());
    f.session().setStatus(CommonSession::kConnected);
    EXPECT_EQ(f.facade.sessionStatus(f.handle), CommonSession::kConnected);
    f.session().remoteVersionInfo().productType = 20;
    EXPECT_EQ(f.facade.versionInfo(f.handle).productType, 20);
    EXPECT_TRUE(f.facade.isAbleToSend(f.handle, 100));
    EXPECT_EQ(f.facade.freeSendBufferSize(f.handle), 60000u);
    EXPECT_EQ(f.facade.findFreeChannel(), 1);
}

TEST(Facade, EchoRequestIsAnsweredOnTheControlQueue) {
    Fixture f;
    f.receive(kind2(21, {7, 0, 0, 0}));
    ASSERT_EQ(f.context.sent.size(), 1u);
    const auto& sent = f.context.sent[0];
    EXPECT_EQ(sent.priority, CommonFacade::kControlPriority);
    EXPECT_EQ(sent.key, 0);
    EXPECT_TRUE(sent.copy);
    EXPECT_EQ(sent.bytes, kind2(22, {7, 0, 0, 0}));
}

TEST(Facade, EchoAnswerIsDroppedWhenTheControlQueueIsFull) {
    Fixture f;
    f.context.refuseSends = true;
    f.receive(kind2(21, {7, 0, 0, 0}));
    EXPECT_TRUE(f.context.sent.empty());
    EXPECT_FALSE(f.context.closeRequested);
    // The session goes on receiving.
    f.context.refuseSends = false;
    f.receive(kind2(21, {8, 0, 0, 0}));
    ASSERT_EQ(f.context.sent.size(), 1u);
    EXPECT_EQ(u32At(f.context.sent[0].bytes, 8), 8u);
}

TEST(Facade, TimeSyncRequestIsAnsweredWithTheFacadesValue) {
    Fixture f;
    f.receive(kind2(111, {0x11, 0, 0, 0, 0x22, 0, 0, 0}));
    ASSERT_EQ(f.context.sent.size(), 1u);
    const Bytes& b = f.context.sent[0].bytes;
    EXPECT_EQ(f.context.sent[0].priority, CommonFacade::kControlPriority);
    ASSERT_EQ(b.size(), 36u);
    EXPECT_EQ(b[2], 112);
    EXPECT_EQ(u32At(b, 8), 0x11u);
    EXPECT_EQ(u32At(b, 12), 0x22u);
    EXPECT_EQ(u32At(b, 32), 0xFFFFFFFFu);
    // A time-sync start makes a request; a full queue is no error.
    f.receive(kind2(120, {}));
    ASSERT_EQ(f.context.sent.size(), 2u);
    EXPECT_EQ(f.context.sent[1].bytes[2], 111);
    f.context.refuseSends = true;
    f.receive(kind2(120, {}));
    f.receive(kind2(111, {1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(f.context.sent.size(), 2u);
}

TEST(Facade, ControlSendWithoutAnalyzerThrows) {
    NullDispatcher d;
    TestFacade facade(1, d, nullptr);
    const std::int32_t h = facade.open();
    FakeContext ctx;
    ctx.bind(&facade.testSession(0));
    EXPECT_THROW(facade.sendEchoRequest(h, 1), NullPacketAnalyzerException);
    EXPECT_TRUE(ctx.sent.empty());
}

bool refuseOddKeys(std::int32_t /*handle*/, std::int32_t key) { return key % 2 == 0; }

TEST(Facade, SendFilterAndUnmappedChannels) {
    Fixture f;
    Packet p;
    f.analyzer.makeEchoRequest(p, 1);
    EXPECT_TRUE(f.facade.sendPacket(f.handle, p, 1, 3, true));
    EXPECT_EQ(f.context.sent.size(), 1u);  // no filter: every key passes
    f.facade.setSendFilter(&refuseOddKeys);
    f.facade.sendPacket(f.handle, p, 1, 3, true);
    f.facade.sendPacket(f.handle, p, 1, 4, true);
    EXPECT_EQ(f.context.sent.size(), 2u);
    EXPECT_EQ(f.context.filtered, 1);
    f.facade.setSendFilter(nullptr);
    // A channel without a handle sends nothing.
    f.facade.stop();
    f.session().sendPacket(p, 1, 0, true);
    EXPECT_EQ(f.context.sent.size(), 2u);
    EXPECT_EQ(f.context.filtered, 2);
}

TEST(Facade, DisconnectRecordsReasonOneOverAnyOther) {
    Fixture f;
    f.session().setCloseReason(10054);
    f.facade.disconnect(f.handle, false, true);
    EXPECT_TRUE(f.context.closeRequested);
    EXPECT_TRUE(f.context.hardClose);
    EXPECT_EQ(f.session().status(), CommonSession::kClosing);
    f.session().connectionClosed();
    ASSERT_EQ(f.facade.disconnects.size(), 1u);
    EXPECT_EQ(f.facade.disconnects[0].handle, f.handle);
    EXPECT_EQ(f.facade.disconnects[0].reason, 1);
    EXPECT_EQ(f.facade.disconnects[0].userValue, 42);
    EXPECT_TRUE(f.session().isReleased());
    EXPECT_EQ(f.facade.handleCount(), 0);
    EXPECT_THROW(f.facade.sessionByHandle(f.handle), InvalidHandleException);
}

TEST(Facade, ADisconnectLeavesTheNextConnectionOfItsChannelAlone) {
    // Between the disconnect's look-up of its handle and the close, the
    // connection ends on its own, is reported, and the channel's session
    // takes the next connection: that one is not touched, and the handle
    // counts as gone.
    Fixture f;
    FakeContext next;
    std::int32_t nextHandle = -1;
    f.facade.atNextSessionLookup([&] {
        f.session().connectionClosed();
        nextHandle = f.facade.open();
        next.bind(&f.session());
    });
    expectInvalidHandle([&] { f.facade.disconnect(f.handle, true, true); }, u"CommonFacade::disconnect");
    ASSERT_NE(nextHandle, -1);
    EXPECT_EQ(f.facade.handleOf(0), nextHandle);
    EXPECT_FALSE(next.closeRequested);
    EXPECT_FALSE(next.drainBeforeClose);
    EXPECT_FALSE(next.hardClose);
    EXPECT_NE(f.session().status(), CommonSession::kClosing);
    EXPECT_EQ(f.session().closeReason(), 0);
    // Its own disconnect reaches it.
    f.facade.disconnect(nextHandle, false, false);
    EXPECT_TRUE(next.closeRequested);
    EXPECT_EQ(f.session().closeReason(), CommonSession::kReasonLocalClose);
}

// The calls that reach a connection by its handle: every send of the facade
// (the subclasses' requests and answers and the local proxy's raw chunks
// end in sendPacket too), the disconnect, and the questions about the room
// left to send, which the local proxy's flow control acts on.
struct HandleCall {
    const char* name;
    const char16_t* error;  // the message of the unmapped handle's exception
    void (*call)(TestFacade& facade, std::int32_t handle);
};

const HandleCall kHandleCalls[] = {
    {"sendPacket", u"CommonFacade::sessionByHandle",
     [](TestFacade& facade, std::int32_t handle) {
         Packet p;
         PacketAnalyzer().makeEchoRequest(p, 5);
         facade.sendPacket(handle, p, CommonFacade::kDataPriority, 0, true);
     }},
    {"sendEchoRequest", u"CommonFacade::sessionByHandle",
     [](TestFacade& facade, std::int32_t handle) { facade.sendEchoRequest(handle, 5); }},
    {"sendEchoReply", u"CommonFacade::sessionByHandle",
     [](TestFacade& facade, std::int32_t handle) { facade.sendEchoReply(handle, 5); }},
    {"sendTimeSyncRequest", u"CommonFacade::sessionByHandle",
     [](TestFacade& facade, std::int32_t handle) { facade.sendTimeSyncRequest(handle); }},
    {"sendTimeSyncResponse", u"CommonFacade::sessionByHandle",
     [](TestFacade& facade, std::int32_t handle) { facade.sendTimeSyncResponse(handle, TimeSyncRecord()); }},
    {"disconnect", u"CommonFacade::disconnect",
     [](TestFacade& facade, std::int32_t handle) { facade.disconnect(handle, true, true); }},
    {"isAbleToSend", u"CommonFacade::isAbleToSend",
     [](TestFacade& facade, std::int32_t handle) { facade.isAbleToSend(handle, 100); }},
    {"freeSendBufferSize", u"CommonFacade::freeSendBufferSize",
     [](TestFacade& facade, std::int32_t handle) { facade.freeSendBufferSize(handle); }},
    {"maxSendBufferSize", u"CommonFacade::maxSendBufferSize",
     [](TestFacade& facade, std::int32_t handle) { facade.maxSendBufferSize(handle); }},
};

// Whether anything of a call reached the connection of a context (the
// questions about the room left: another connection's answer would be
// taken for this one's).
bool reached(const FakeContext& context, std::size_t sentBefore) {
    return context.sent.size() != sentBefore || context.closeRequested || context.roomQueries != 0;
}

TEST(Facade, ACallOnAnEndedConnectionReachesNoOtherConnection) {
    // Between a call's look-up of its handle and its use of the session (at
    // each look-up the call makes), the connection ends on its own and is
    // reported; then either the channel takes its next connection (its
    // session gets a new context), or a connection of another channel, whose
    // channel was chosen while this one was being reported closed, takes the
    // freed context (the released session still points at it). The call
    // counts the handle as unmapped and reaches neither connection; the other
    // connection's own call reaches it.
    enum class Then { NextConnectionOfTheChannel, ContextTakenByAnotherChannel };
    for (const HandleCall& entry : kHandleCalls) {
        int lookups = 0;
        {
            Fixture f;
            f.facade.sessionLookups = 0;
            entry.call(f.facade, f.handle);
            ASSERT_TRUE(reached(f.context, 0)) << entry.name;
            lookups = f.facade.sessionLookups;
        }
        ASSERT_GE(lookups, 1) << entry.name;
        for (const Then then : {Then::NextConnectionOfTheChannel, Then::ContextTakenByAnotherChannel}) {
            for (int at = 0; at < lookups; ++at) {
                SCOPED_TRACE(testing::Message()
                             << entry.name << ", step at look-up " << at << ", "
                             << (then == Then::NextConnectionOfTheChannel ? "the channel's next connection"
                                                                          : "the context taken by another channel"));
                Fixture f;
                FakeContext next;
                FakeContext* other = nullptr;  // the context of the other connection
                std::int32_t otherHandle = -1;
                f.facade.atNextSessionLookup(
                    [&] {
                        if (then == Then::NextConnectionOfTheChannel) {
                            f.session().connectionClosed();
                            otherHandle = f.facade.open();
                            next.bind(&f.session());
                            other = &next;
                        } else {
                            f.facade.duringDisconnect = [&](std::int32_t) { otherHandle = f.facade.open(); };
                            f.session().connectionClosed();
                            f.facade.duringDisconnect = nullptr;
                            f.context.bind(&f.facade.testSession(1));
                            other = &f.context;
                        }
                    },
                    at);
                expectInvalidHandle([&] { entry.call(f.facade, f.handle); }, entry.error);
                ASSERT_NE(other, nullptr);
                ASSERT_NE(otherHandle, -1);
                EXPECT_EQ(f.facade.handleOf(then == Then::NextConnectionOfTheChannel ? 0 : 1), otherHandle);
                EXPECT_FALSE(reached(*other, 0));
                EXPECT_FALSE(reached(next, 0));
                // The other connection's own call reaches it.
                entry.call(f.facade, otherHandle);
                EXPECT_TRUE(reached(*other, 0));
            }
        }
    }
}

TEST(Facade, ACallOnAHandleWhoseSessionIsNotBoundYetReachesNoOtherConnection) {
    // An accepted connection's handle is mapped before the dispatcher binds
    // its session to a context. Meanwhile the session still points at the
    // context of its channel's last connection, which a connection of
    // another channel has taken since: a call on the new handle counts it as
    // unmapped and does not reach that connection. Once the session is bound,
    // the call reaches its own connection.
    for (const HandleCall& entry : kHandleCalls) {
        SCOPED_TRACE(entry.name);
        Fixture f;
        std::int32_t otherHandle = -1;
        f.facade.duringDisconnect = [&](std::int32_t) { otherHandle = f.facade.open(); };
        f.session().connectionClosed();
        f.facade.duringDisconnect = nullptr;
        f.context.bind(&f.facade.testSession(1));
        ASSERT_EQ(f.facade.handleOf(1), otherHandle);
        std::int32_t accepted = -1;
        {
            G2ScopedLock lock(f.facade.facadeMutex());
            accepted = f.facade.allocateHandle();
            f.facade.handleMap().add(0, accepted);
        }
        expectInvalidHandle([&] { entry.call(f.facade, accepted); }, entry.error);
        EXPECT_FALSE(reached(f.context, 0));
        // The dispatcher binds the session, then it is acquired.
        FakeContext own;
        own.bind(&f.session());
        f.session().acquire(0);
        entry.call(f.facade, accepted);
        EXPECT_TRUE(reached(own, 0));
        EXPECT_FALSE(reached(f.context, 0));
    }
}

TEST(Facade, ClosingChannelIsNotFreeUntilTheReportReturns) {
    NullDispatcher d;
    PacketAnalyzer a;
    TestFacade facade(3, d, &a);
    facade.open();
    facade.open();
    const std::int32_t h2 = facade.open();
    ASSERT_EQ(facade.findFreeChannel(), -1);
    std::int32_t freeDuring = 99;
    facade.duringDisconnect = [&](std::int32_t) { freeDuring = facade.findFreeChannel(); };
    facade.testSession(2).setCloseReason(10060);
    facade.testSession(2).connectionClosed();
    EXPECT_EQ(freeDuring, -1);
    EXPECT_EQ(facade.findFreeChannel(), 2);
    ASSERT_EQ(facade.disconnects.size(), 1u);
    EXPECT_EQ(facade.disconnects[0].handle, h2);
    EXPECT_EQ(facade.disconnects[0].reason, 13);
}

TEST(Facade, OnceTheChannelIsFreedItIsSaidAndANewConnectionFindsIt) {
    // The report of a close ends by saying that its channel is free: a
    // connection made from there (an application that logs in again as soon
    // as it hears of the end) takes the channel.
    NullDispatcher d;
    PacketAnalyzer a;
    TestFacade facade(2, d, &a);
    facade.open();
    const std::int32_t h1 = facade.open(7);
    ASSERT_EQ(facade.findFreeChannel(), -1);
    std::int32_t again = -1;
    std::size_t reportsThen = 0;
    facade.whenChannelFreed = [&](std::int32_t) {
        reportsThen = facade.disconnects.size();
        again = facade.open();
    };
    facade.testSession(1).setCloseReason(10054);
    facade.testSession(1).connectionClosed();
    EXPECT_EQ(reportsThen, 1u);
    ASSERT_EQ(facade.freed.size(), 1u);
    EXPECT_EQ(facade.freed[0].handle, h1);
    EXPECT_EQ(facade.freed[0].channel, 1);
    EXPECT_EQ(facade.freed[0].reason, facade.disconnects[0].reason);
    EXPECT_EQ(facade.freed[0].userValue, 7);
    ASSERT_GE(again, 0);
    EXPECT_EQ(facade.handleOf(1), again);
    EXPECT_FALSE(facade.testSession(1).isReleased());
    // A close whose handle stop forgot is not reported, nor is its channel said.
    facade.stop();
    facade.testSession(1).connectionClosed();
    EXPECT_EQ(facade.freed.size(), 1u);
}

TEST(Facade, StopDuringTheReportIsNoAssertion) {
    Fixture f;
    f.facade.duringDisconnect = [&](std::int32_t) { f.facade.stop(); };
    f.session().connectionClosed();
    EXPECT_EQ(f.facade.disconnects.size(), 1u);
    EXPECT_TRUE(f.session().isReleased());
    EXPECT_EQ(f.facade.handleCount(), 0);
    EXPECT_EQ(f.facade.findFreeChannel(), 0);
}

TEST(Facade, CloseAfterStopIsNotReported) {
    Fixture f;
    f.facade.stop();
    f.session().connectionClosed();
    EXPECT_TRUE(f.facade.disconnects.empty());
    // Not reported (the handle is forgotten), but the channel is free again.
    EXPECT_TRUE(f.session().isReleased());
    EXPECT_EQ(f.facade.findFreeChannel(), 0);
}

TEST(Facade, PacketAfterStopIsNotAnalysedAndReceivingStops) {
    Fixture f;
    f.facade.stop();
    f.receive(kind2(21, {7, 0, 0, 0}));
    EXPECT_TRUE(f.context.sent.empty());
    EXPECT_FALSE(f.context.receiving());
}

TEST(Facade, SendCompletionsAreReportedByHandle) {
    Fixture f;
    f.session().sendCompleted(0, 5, 100);
    ASSERT_EQ(f.facade.sendCompletions.size(), 1u);
    EXPECT_EQ(f.facade.sendCompletions[0].handle, f.handle);
    EXPECT_EQ(f.facade.sendCompletions[0].reason, 60000);  // the free bytes
    EXPECT_EQ(f.facade.sendCompletions[0].userValue, 5);   // the key
    f.facade.stop();
    f.session().sendCompleted(0, 5, 100);
    EXPECT_EQ(f.facade.sendCompletions.size(), 1u);
}

TEST(Facade, ZeroChannelsEndsTheProcess) {
    OvixTest::TempCrashDir dumps;
    NullDispatcher d;
    EXPECT_DEATH(TestFacade(0, d, nullptr), "max nodes must greater than 0");
}

TEST(ProtocolExceptions, MessagesAndCopies) {
    EXPECT_EQ(TarvikException().message(), G2String(u"TarvikException"));
    EXPECT_EQ(InvalidHandleException().message(), G2String(u"TarvikException"));
    QueueOverflowException q(G2String(u"CommonSession::sendPacket"));
    QueueOverflowException copy(q);
    EXPECT_EQ(copy.message(), q.message());
    EXPECT_EQ(copy.value(), 0);
    EXPECT_EQ(copy.code(), 0);
    const G2Exception& base = copy;
    EXPECT_EQ(base.toString(), q.toString());
    UnsupportedPacketTypeException u(G2String(u"makeFunc"));
    EXPECT_EQ(u.message(), G2String(u"makeFunc"));
}

}  // namespace
