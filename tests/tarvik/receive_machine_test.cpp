// The session's receive machine: packets of every header kind cut out of a
// byte stream however it is split, the body-length limit, streamed bodies
// under SSL mode 4, the close-reason record and the session's binding.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/TempCrashDir.h"
#include "pemra/Packet.h"
#include "support/FakeContext.h"
#include "support/TestFacade.h"

using namespace Ovix;
using OvixTest::FakeContext;
using OvixTest::NullDispatcher;
using OvixTest::ReceivedPacket;
using OvixTest::TestFacade;
using OvixTest::TestSession;

namespace {

std::vector<std::uint8_t> frame(std::uint16_t type, std::uint8_t kind, const std::vector<std::uint8_t>& body) {
    Packet p;
    p.begin(type, kind);
    if (!body.empty()) p.writeBytes(body.data(), static_cast<std::uint32_t>(body.size()));
    p.end(false);
    return std::vector<std::uint8_t>(p.buffer(), p.buffer() + p.totalLength());
}

std::vector<std::uint8_t> bytesOf(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
}

struct Fixture {
    explicit Fixture(std::uint32_t maxBody = CommonSession::kClientMaxBodyLength)
        : facade(1, dispatcher, nullptr, maxBody), session(facade.testSession(0)) {
        facade.open();
        context.bind(&session);
        session.restartReceive();
    }
    NullDispatcher dispatcher;
    TestFacade facade;
    TestSession& session;
    FakeContext context;
};

// One packet of every header kind that arrives unannounced, and an empty body.
std::vector<std::vector<std::uint8_t>> samplePackets() {
    return {
        frame(3, Packet::kKind1, bytesOf(7, 1)),
        frame(21, Packet::kPTypeNew, bytesOf(4, 2)),
        frame(0x0123, Packet::kKind4, bytesOf(9, 3)),
        frame(0x0456, Packet::kKind5, bytesOf(3, 4)),
        frame(22, Packet::kPTypeNew, {}),
        frame(10, Packet::kKind1, bytesOf(300, 5)),
        frame(5, Packet::kPTypeNew, bytesOf(40, 6)),  // a streamed type
    };
}

std::vector<std::uint8_t> concat(const std::vector<std::vector<std::uint8_t>>& parts) {
    std::vector<std::uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

void expectSamples(const std::vector<ReceivedPacket>& got) {
    const auto expected = samplePackets();
    const std::uint8_t kinds[] = {Packet::kKind1, Packet::kPTypeNew, Packet::kKind4, Packet::kKind5,
                                  Packet::kPTypeNew, Packet::kKind1, Packet::kPTypeNew};
    const std::uint16_t types[] = {3, 21, 0x0123, 0x0456, 22, 10, 5};
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].kind, kinds[i]);
        EXPECT_EQ(got[i].type, types[i]);
        EXPECT_EQ(got[i].bytes, expected[i]);
    }
}

TEST(ReceiveMachine, EveryHeaderKindInOneGo) {
    Fixture f;
    const auto all = concat(samplePackets());
    EXPECT_TRUE(f.context.deliver(all.data(), all.size()));
    expectSamples(f.session.packets);
    EXPECT_EQ(f.context.pendingBytes(), 0u);
}

TEST(ReceiveMachine, EveryHeaderKindOneByteAtATime) {
    Fixture f;
    const auto all = concat(samplePackets());
    for (std::uint8_t b : all) ASSERT_TRUE(f.context.deliver(&b, 1));
    expectSamples(f.session.packets);
}

TEST(ReceiveMachine, EveryHeaderKindInRandomSplits) {
    const auto all = concat(samplePackets());
    std::mt19937 rng(20240611);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        Fixture f;
        std::size_t at = 0;
        while (at < all.size()) {
            const std::size_t n = std::min<std::size_t>(all.size() - at, 1 + rng() % 40);
            ASSERT_TRUE(f.context.deliver(all.data() + at, n));
            at += n;
        }
        expectSamples(f.session.packets);
    }
}

TEST(ReceiveMachine, Kind2HeaderTakesThreeSteps) {
    Fixture f;
    const auto p = frame(21, Packet::kPTypeNew, bytesOf(4, 9));
    f.context.deliver(p.data(), 5);
    EXPECT_EQ(f.context.completions, 1);
    EXPECT_TRUE(f.context.lastReturn);  // the rest of the header may be read at once
    EXPECT_EQ(f.session.receiveState(), CommonSession::kReceiveKind2Header);
    f.context.deliver(p.data() + 5, 3);
    EXPECT_EQ(f.session.receiveState(), CommonSession::kReceiveBody);
    EXPECT_FALSE(f.context.lastReturn);
    f.context.deliver(p.data() + 8, 4);
    ASSERT_EQ(f.session.packets.size(), 1u);
    EXPECT_EQ(f.context.completions, 3);
}

TEST(ReceiveMachine, UnknownFirstWordIsKind1) {
    Fixture f;
    const std::uint8_t raw[] = {0x41, 0x02, 0x00, 0x00, 0x00, 0xAB, 0xCD};
    f.context.deliver(raw, sizeof raw);
    ASSERT_EQ(f.session.packets.size(), 1u);
    EXPECT_EQ(f.session.packets[0].kind, Packet::kKind1);
    EXPECT_EQ(f.session.packets[0].type, 0x41);
    EXPECT_EQ(f.session.packets[0].bodyLength, 2u);
}

TEST(ReceiveMachine, EmptyBodyIsDeliveredWithoutABodyReceive) {
    Fixture f;
    const auto p = frame(120, Packet::kPTypeNew, {});
    f.context.deliver(p.data(), p.size());
    ASSERT_EQ(f.session.packets.size(), 1u);
    EXPECT_EQ(f.context.completions, 2);  // 5 bytes, then the rest of the header
}

TEST(ReceiveMachine, MaximumBodyIsAcceptedOneMoreCloses) {
    constexpr std::uint32_t kMax = 1000;
    {
        Fixture f(kMax);
        const auto p = frame(30000, Packet::kPTypeNew, bytesOf(kMax, 1));
        f.context.deliver(p.data(), p.size());
        ASSERT_EQ(f.session.packets.size(), 1u);
        EXPECT_EQ(f.session.packets[0].bodyLength, kMax);
        EXPECT_FALSE(f.context.closeRequested);
    }
    {
        Fixture f(kMax);
        const auto p = frame(30000, Packet::kPTypeNew, bytesOf(kMax + 1, 1));
        EXPECT_FALSE(f.context.deliver(p.data(), p.size()));
        EXPECT_TRUE(f.session.packets.empty());
        EXPECT_TRUE(f.context.closeRequested);
        EXPECT_EQ(f.session.closeReason(), 0);  // none recorded by this step
    }
    {
        // A kind-3 length below the header size wraps and is refused too.
        NullDispatcher d;
        TestFacade facade(1, d, nullptr, kMax);
        TestSession& s = facade.testSession(0);
        facade.open();
        FakeContext ctx;
        ctx.bind(&s);
        s.receivePacket().setHeaderKind(Packet::kKind3);
        s.receivePacket().resetToHeader();
        s.setReceiveState(CommonSession::kReceiveFirstBytes);
        ctx.asyncReceive(&s.receivePacket());
        const std::uint8_t raw[] = {0x03, 0x00, 0x00, 0x00, 0x07};
        EXPECT_FALSE(ctx.deliver(raw, sizeof raw));
        EXPECT_TRUE(s.packets.empty());
    }
}

TEST(ReceiveMachine, TheBufferFollowsTheBytesThatArriveAndShrinksAfterALargePacket) {
    Fixture f;
    for (const std::uint16_t type : {std::uint16_t{30000}, std::uint16_t{28}}) {  // ordinary and streamed
        SCOPED_TRACE(type);
        const auto large = frame(type, Packet::kPTypeNew, bytesOf(4u << 20, 1));
        // The header announces 4 MiB; a few body bytes follow. No room is
        // made for what has not arrived.
        ASSERT_TRUE(f.context.deliver(large.data(), 64));
        EXPECT_LT(f.session.receivePacket().capacity(), 1u << 20);
        ASSERT_TRUE(f.context.deliver(large.data() + 64, large.size() - 64));
        ASSERT_FALSE(f.session.packets.empty());
        EXPECT_EQ(f.session.packets.back().bytes, large);
        // Once it is handed over, the buffer goes back to its first size.
        EXPECT_EQ(f.session.receivePacket().capacity(), Packet::kDefaultCapacity);
    }
    const auto small = frame(21, Packet::kPTypeNew, bytesOf(100, 2));
    ASSERT_TRUE(f.context.deliver(small.data(), small.size()));
    EXPECT_EQ(f.session.packets.back().bytes, small);
    EXPECT_EQ(f.session.packets.size(), 3u);
}

TEST(ReceiveMachine, StreamedBodyUnderSslMode4PassesItsFirst1024BytesApart) {
    Fixture f;
    f.session.setSslMode(4);
    const auto p = frame(28, Packet::kPTypeNew, bytesOf(5000, 3));
    f.context.deliver(p.data(), 8);
    EXPECT_EQ(f.session.receiveState(), CommonSession::kReceiveStreamPrefix);
    EXPECT_EQ(f.session.receivePacket().totalLength(), 8u + 1024u);
    EXPECT_TRUE(f.context.lastReturn);
    f.context.deliver(p.data() + 8, 1024);
    EXPECT_EQ(f.session.receiveState(), CommonSession::kReceiveStreamBody);
    EXPECT_EQ(f.session.receivePacket().totalLength(), 5008u);
    EXPECT_FALSE(f.context.lastReturn);
    EXPECT_TRUE(f.session.packets.empty());
    f.context.deliver(p.data() + 8 + 1024, 3976);
    ASSERT_EQ(f.session.packets.size(), 1u);
    EXPECT_EQ(f.session.packets[0].bytes, p);
}

TEST(ReceiveMachine, ShortStreamedBodyUnderSslMode4IsOneReceive) {
    Fixture f;
    f.session.setSslMode(4);
    const auto p = frame(28, Packet::kPTypeNew, bytesOf(100, 3));
    f.context.deliver(p.data(), p.size());
    ASSERT_EQ(f.session.packets.size(), 1u);
    EXPECT_EQ(f.session.packets[0].bytes, p);
}

TEST(ReceiveMachine, ReturnValueFollowsTheSslMode) {
    struct Case {
        std::int32_t mode;
        std::uint16_t type;
        bool expected;
    };
    const Case cases[] = {
        {0, 21, false}, {1, 21, false}, {2, 21, true}, {3, 21, true}, {4, 21, true},
        {2, 28, false}, {3, 28, true},  {0, 28, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " type " << c.type);
        Fixture f;
        f.session.setSslMode(c.mode);
        const auto p = frame(c.type, Packet::kPTypeNew, bytesOf(16, 1));
        f.context.deliver(p.data(), 8);
        EXPECT_EQ(f.context.lastReturn, c.expected);
    }
}

TEST(ReceiveMachine, Type5IsStreamedExceptUnderKind3) {
    EXPECT_TRUE(CommonSession::isStreamedType(5, Packet::kKind1));
    EXPECT_TRUE(CommonSession::isStreamedType(5, Packet::kPTypeNew));
    EXPECT_FALSE(CommonSession::isStreamedType(5, Packet::kKind3));
    EXPECT_TRUE(CommonSession::isStreamedType(28, Packet::kKind3));
    EXPECT_TRUE(CommonSession::isStreamedType(22300, Packet::kKind4));
    EXPECT_FALSE(CommonSession::isStreamedType(21, Packet::kPTypeNew));
}

TEST(ReceiveMachine, FixedKind3HeaderIsNotDetected) {
    NullDispatcher d;
    TestFacade facade(1, d, nullptr);
    TestSession& s = facade.testSession(0);
    s.keepReceiving = false;
    facade.open();
    FakeContext ctx;
    ctx.bind(&s);
    s.receivePacket().setHeaderKind(Packet::kKind3);
    s.receivePacket().resetToHeader();
    s.setReceiveState(CommonSession::kReceiveFirstBytes);
    ctx.asyncReceive(&s.receivePacket());
    // Total length 9 (header 5, body 4); the first word would read as 0x3628.
    Packet p;
    p.begin(5, Packet::kKind3);
    p.writeUInt32(0x01020304);
    p.end(false);
    ctx.deliver(p.buffer(), p.totalLength());
    ASSERT_EQ(s.packets.size(), 1u);
    EXPECT_EQ(s.packets[0].kind, Packet::kKind3);
    EXPECT_EQ(s.packets[0].type, 5);
    EXPECT_EQ(s.packets[0].bodyLength, 4u);
}

TEST(ReceiveMachine, InvalidStateReachesTheAssertion) {
    OvixTest::TempCrashDir dumps;
    Fixture f;
    f.session.setReceiveState(9);
    EXPECT_DEATH(f.session.receiveComplete(0), "invalid state");
}

TEST(CloseReason, TableFirstReasonWinsAndReleaseClears) {
    struct Row {
        std::int32_t given;
        std::int32_t recorded;
    };
    const Row rows[] = {
        {1, 1},      {2, 2},      {26, 26},    {28, 28},    {29, 29},    {31, 31},    {1100, 1100},
        {1101, 1101}, {10038, 20}, {10049, 16}, {10050, 11}, {10051, 12}, {10053, 17}, {10054, 14},
        {10060, 13}, {10061, 10}, {10064, 15}, {10065, 16}, {10035, 0},  {3, 0},      {27, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.given);
        NullDispatcher d;
        TestFacade facade(1, d, nullptr);
        TestSession& s = facade.testSession(0);
        s.setCloseReason(r.given);
        EXPECT_EQ(s.closeReason(), r.recorded);
    }
    NullDispatcher d;
    TestFacade facade(1, d, nullptr);
    TestSession& s = facade.testSession(0);
    facade.open();
    s.setCloseReason(10035);  // maps to none: a later reason still counts
    s.setCloseReason(1);
    s.setCloseReason(10054);
    EXPECT_EQ(s.closeReason(), 1);
    s.release();
    EXPECT_EQ(s.closeReason(), 0);
}

TEST(SessionBinding, AcquireReleaseAndTheirHooks) {
    NullDispatcher d;
    TestFacade facade(2, d, nullptr);
    TestSession& s = facade.testSession(1);
    EXPECT_TRUE(s.isReleased());
    EXPECT_EQ(s.isIdle(), 1);
    EXPECT_EQ(s.status(), CommonSession::kClosed);
    s.release();
    EXPECT_EQ(s.released, 0);  // releasing a released session does nothing
    s.acquire(1);
    EXPECT_EQ(s.channel(), 1);
    EXPECT_EQ(s.isIdle(), 0);
    EXPECT_EQ(s.acquired, 1);
    s.loginCredential().setUserPassword("admin", "secret");
    s.remoteVersionInfo().productType = 20;
    s.setReceiveState(5);
    s.setStatus(CommonSession::kConnected);
    s.release();
    EXPECT_EQ(s.released, 1);
    EXPECT_TRUE(s.isReleased());
    EXPECT_EQ(s.receiveState(), 0);
    EXPECT_EQ(s.remoteVersionInfo().productType, -1);
    EXPECT_EQ(s.loginCredential().passwordText(), "");
    EXPECT_EQ(s.loginCredential().userText(), "");
    EXPECT_EQ(s.status(), CommonSession::kConnected);  // release keeps the status
    s.release();
    EXPECT_EQ(s.released, 1);
}

TEST(SessionBinding, SendRefusedByTheContextThrows) {
    Fixture f;
    Packet p;
    p.begin(21, Packet::kPTypeNew);
    p.writeUInt32(1);
    p.end(false);
    f.context.refuseSends = true;
    try {
        f.session.sendPacket(p, 1, 0, true);
        FAIL() << "no exception";
    } catch (const QueueOverflowException& e) {
        EXPECT_EQ(e.message(), G2String(u"CommonSession::sendPacket"));
        EXPECT_EQ(e.code(), 0);
    }
    f.context.refuseSends = false;
    f.session.sendPacket(p, 1, 0, true);
    ASSERT_EQ(f.context.sent.size(), 1u);
    EXPECT_EQ(f.context.sent[0].bytes.size(), 12u);
}

TEST(SessionBinding, DisconnectSetsClosingAndPassesTheFlags) {
    Fixture f;
    f.session.disconnect(true, false);
    EXPECT_EQ(f.session.status(), CommonSession::kClosing);
    EXPECT_TRUE(f.context.closeRequested);
    EXPECT_TRUE(f.context.drainBeforeClose);
    EXPECT_FALSE(f.context.hardClose);
}

}  // namespace
