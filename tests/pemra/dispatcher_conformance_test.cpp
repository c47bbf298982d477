// The behaviour every dispatcher owes its sessions, written once and run for
// each dispatcher kind: connects and their failures, idle time-outs, peer
// close, packets of every size cut at every header byte, stop, many
// connections, signals, failing session callbacks, accepts and TLS modes.
//
// A dispatcher kind is a struct with:
//   make(clients, servers, dataQueueSize, secondQueueSize) -> unique_ptr<Dispatcher>
//   setPassTimeout(dispatcher, ms)  longest wait of one pass (quiet checks)
//   threadIds(dispatcher)           kernel ids of the dispatcher's threads
//   kQuietIdleReason, kBusyIdleReason
// Add each new dispatcher kind to DispatcherKinds below.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pemra/Dispatcher.h"
#include "pemra/IOCPDispatcher.h"
#include "pemra/SelectDispatcher.h"
#include "pemra/ServerSocketChannel.h"
#include "pemra/SessionContextImpl.h"
#include "pemra/SocketAddress.h"
#include "pemra/SocketChannel.h"
#include "pemra/SslContext.h"
#include "support/DispatcherTest.h"
#include "support/Eventually.h"
#include "support/LoopbackPeer.h"
#include "support/TestCertificate.h"
#include "support/TestSession.h"
#include "support/UdtConformanceKind.h"

using namespace Ovix;
using namespace Ovix::Test;
using namespace std::chrono_literals;
using OvixTest::eventually;

namespace {

struct SelectDispatcherKind {
    static std::unique_ptr<Dispatcher> make(std::int32_t clients, std::int32_t servers, std::uint32_t dataQueue,
                                            std::uint32_t secondQueue) {
        return std::make_unique<SelectDispatcher>(clients, servers, G2String(u"Conformance"), dataQueue,
                                                  secondQueue);
    }
    static void setPassTimeout(Dispatcher& dispatcher, std::uint32_t ms) {
        static_cast<SelectDispatcher&>(dispatcher).setPassTimeout(ms);
    }
    static std::vector<std::uint32_t> threadIds(Dispatcher& dispatcher) {
        return {static_cast<SelectDispatcher&>(dispatcher).worker().threadId()};
    }
    static constexpr std::int32_t kQuietIdleReason = 28;
    static constexpr std::int32_t kBusyIdleReason = 29;
};

struct IocpDispatcherKind {
    static std::unique_ptr<Dispatcher> make(std::int32_t clients, std::int32_t servers, std::uint32_t dataQueue,
                                            std::uint32_t secondQueue) {
        // As its owners build it: channel-configuration records, automatic workers.
        return std::make_unique<IOCPDispatcher>(clients, servers, ChannelConfig{dataQueue, false, 1024},
                                                ChannelConfig{secondQueue, false, 1024}, 0,
                                                G2String(u"Conformance"));
    }
    static void setPassTimeout(Dispatcher& dispatcher, std::uint32_t ms) {
        static_cast<IOCPDispatcher&>(dispatcher).setPassTimeout(ms);
    }
    static std::vector<std::uint32_t> threadIds(Dispatcher& dispatcher) {
        std::vector<std::uint32_t> ids;
        for (const auto& thread : static_cast<IOCPDispatcher&>(dispatcher).workers()) ids.push_back(thread->threadId());
        return ids;
    }
    static constexpr std::int32_t kQuietIdleReason = 28;
    // Plain traffic moves through the completion workers and never wakes the
    // thread that watches the idle timers, so its passes stay quiet.
    static constexpr std::int32_t kBusyIdleReason = 28;
    static const char* skipReason(std::string_view test) {
        if (test == "ConnectTimeOutGives10060") {
            return "this dispatcher reports a connect time-out through the close (reason 10060, then "
                   "connectionClosed; iocp_dispatcher_test)";
        }
        return nullptr;
    }
};

using DispatcherKinds = ::testing::Types<SelectDispatcherKind, UdtDispatcherKind, IocpDispatcherKind>;

constexpr std::int32_t kRefused = 10061;
constexpr std::int32_t kTimedOut = 10060;

}  // namespace

template <class Kind>
class DispatcherConformance : public DispatcherTest<Dispatcher> {
protected:
    DispatcherConformance() : DispatcherTest<Dispatcher>(20000) {}

    void SetUp() override {
        // A kind may leave out the cases that do not apply to it, with why.
        if constexpr (requires { Kind::skipReason(""); }) {
            if (const char* reason = Kind::skipReason(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
                GTEST_SKIP() << reason;
            }
        }
    }

    void make(std::int32_t clients, std::int32_t servers, std::uint32_t dataQueue = 65536,
              std::uint32_t secondQueue = 1024) {
        this->dispatcher = Kind::make(clients, servers, dataQueue, secondQueue);
        this->dispatcher->start();
    }

    TestSession& newSession(const TestSession::Behaviour& behaviour = TestSession::Behaviour()) {
        TestSession& session = this->add();
        session.setBehaviour(behaviour);
        return session;
    }

    // A connected session and the raw socket of its far end.
    RawSocket connectPair(RawListener& listener, TestSession& session, std::uint32_t idleTimeout = 20000) {
        // A kind that does not connect over TCP brings its own far end.
        if constexpr (requires { Kind::connectPair(*this->dispatcher, session, idleTimeout); }) {
            return Kind::connectPair(*this->dispatcher, session, idleTimeout);
        }
        RawSocket peer = DispatcherTest<Dispatcher>::connectPair(listener, session, idleTimeout);
        EXPECT_EQ(session.connects(), 1);
        return peer;
    }
};

TYPED_TEST_SUITE(DispatcherConformance, DispatcherKinds);

TYPED_TEST(DispatcherConformance, ConnectSucceeds) {
    this->make(2, 0);
    RawListener listener;
    TestSession& session = this->newSession();
    RawSocket peer = this->connectPair(listener, session);
    EXPECT_EQ(session.failures(), 0);
    EXPECT_EQ(session.context()->status(), SessionContextImpl::kStatusConnected);
    EXPECT_EQ(session.context()->peerAddress().port(), listener.port());
    EXPECT_EQ(session.context()->localAddress().address(), G2String(u"127.0.0.1"));
}

TYPED_TEST(DispatcherConformance, RefusedConnectGives10061AndFreesTheContext) {
    this->make(1, 0);
    RefusingPort port;
    TestSession& session = this->newSession();
    ASSERT_TRUE(this->connect(session, port.port()));
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_EQ(session.failures(), 1);
    EXPECT_EQ(session.connects(), 0);
    EXPECT_EQ(session.reasons(), std::vector<std::int32_t>{kRefused});
    EXPECT_TRUE(eventually([&] { return session.contextImpl()->isIdle(); }));
    // The freed context and channel serve the next connect.
    RawListener listener;
    TestSession& next = this->newSession();
    RawSocket peer = this->connectPair(listener, next);
}

TYPED_TEST(DispatcherConformance, ConnectTimeOutGives10060) {
    this->make(1, 0);
    TypeParam::setPassTimeout(*this->dispatcher, 50);
    // A listener that never accepts, with its accept queue full: the kernel
    // drops further connection requests, so a connect hangs.
    RawListener listener(0);
    std::vector<RawSocket> fillers;
    bool hanging = false;
    ASSERT_NO_FATAL_FAILURE(fillAcceptQueue(listener, fillers, hanging));
    if (!hanging) GTEST_SKIP() << "this kernel completes connects to a full accept queue on loopback";
    TestSession& session = this->newSession();
    ASSERT_TRUE(this->connect(session, listener.port(), 20000, 300));
    ASSERT_TRUE(session.waitForEnd());
    if (session.connects() > 0) GTEST_SKIP() << "the kernel let a connect through to the full accept queue";
    EXPECT_EQ(session.failures(), 1);
    EXPECT_EQ(session.reasons(), std::vector<std::int32_t>{kTimedOut});
}

TYPED_TEST(DispatcherConformance, IdleConnectionOnQuietDispatcherClosesWithQuietReason) {
    this->make(1, 0);
    TypeParam::setPassTimeout(*this->dispatcher, 50);
    RawListener listener;
    TestSession& session = this->newSession();
    RawSocket peer = this->connectPair(listener, session, 300);
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_EQ(session.closes(), 1);
    EXPECT_EQ(session.reasons(), std::vector<std::int32_t>{TypeParam::kQuietIdleReason});
    EXPECT_TRUE(peer.waitForEnd(5s));
}

TYPED_TEST(DispatcherConformance, IdleConnectionOnBusyDispatcherClosesWithBusyReason) {
    this->make(2, 0);
    TypeParam::setPassTimeout(*this->dispatcher, 2000);
    RawListener listener;
    TestSession& idle = this->newSession();
    TestSession& busy = this->newSession();
    RawSocket idlePeer = this->connectPair(listener, idle, 300);
    RawSocket busyPeer = this->connectPair(listener, busy, 20000);
    // Traffic on the other connection in every pass.
    const std::vector<std::uint8_t> tick = bytesOf(makePacket(21, 4, 1));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (idle.closes() == 0 && std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(busyPeer.sendAll(tick));
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(idle.closes(), 1);
    EXPECT_EQ(idle.reasons(), std::vector<std::int32_t>{TypeParam::kBusyIdleReason});
    EXPECT_EQ(busy.closes(), 0);
}

TYPED_TEST(DispatcherConformance, GracefulPeerCloseGivesReasonZero) {
    this->make(2, 0);
    // A refused connect first leaves a socket error behind on the worker.
    RefusingPort refusing;
    TestSession& refused = this->newSession();
    ASSERT_TRUE(this->connect(refused, refusing.port()));
    ASSERT_TRUE(refused.waitForEnd());
    ASSERT_EQ(refused.reasons(), std::vector<std::int32_t>{kRefused});

    RawListener listener;
    TestSession& session = this->newSession();
    RawSocket peer = this->connectPair(listener, session);
    peer.close();
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_EQ(session.closes(), 1);
    EXPECT_EQ(session.reasons(), std::vector<std::int32_t>{0});
}

TYPED_TEST(DispatcherConformance, PacketsOfEverySizeCutAtEveryHeaderByteArriveIntact) {
    this->make(1, 0, 11u << 20);
    RawListener listener;
    TestSession& session = this->newSession();
    RawSocket peer = this->connectPair(listener, session);
    const std::uint32_t sizes[] = {0, 1, 2, 3, 5, 8, 1000, 1024, 1025, 65535, 65536, (1u << 20) + 3, 10u << 20};
    std::uint32_t seed = 0;
    for (const std::uint32_t size : sizes) {
        SCOPED_TRACE(size);
        // Large packets get more time: a loaded machine can slow a UDT path
        // to a crawl without anything being wrong.
        const std::chrono::milliseconds patience = size >= (1u << 20) ? 120s : 20s;
        const Packet packet = makePacket(21, size, ++seed);
        const std::vector<std::uint8_t> bytes = bytesOf(packet);
        // Peer to session, the header cut after each of its bytes. The header
        // is parsed alike whatever the body's size, so a body of a megabyte or
        // more (which shows the buffer growing after a cut header) is sent
        // with the first, a middle and the last cut only: every cut of a 10 MiB
        // body is over 200 MiB through a sanitized UDT path.
        const std::size_t header = packet.headerSize();
        for (std::size_t cut = 1; cut <= header; ++cut) {
            if (size >= (1u << 20) && cut != 1 && cut != header / 2 && cut != header) continue;
            SCOPED_TRACE(cut);
            const std::size_t before = session.delivered();
            ASSERT_TRUE(peer.sendAll(bytes.data(), cut));
            std::this_thread::sleep_for(1ms);
            ASSERT_TRUE(peer.sendAll(bytes.data() + cut, bytes.size() - cut));
            ASSERT_TRUE(session.waitForPackets(before + 1, patience));
            const auto got = session.takePackets();
            ASSERT_EQ(got.size(), 1u);
            ASSERT_TRUE(got[0] == bytes);
        }
        // Session to peer.
        const std::size_t sentBefore = session.sent().size();
        ASSERT_TRUE(session.send(packet, 1, 0));
        const std::vector<std::uint8_t> echoed = peer.recvExact(bytes.size(), patience);
        ASSERT_EQ(echoed.size(), bytes.size()) << "not all bytes arrived in time";
        ASSERT_TRUE(echoed == bytes);
        ASSERT_TRUE(session.waitForSent(sentBefore + 1, patience));
        const auto sent = session.sent();
        EXPECT_EQ(sent.back().key, 0);
        EXPECT_EQ(sent.back().total, bytes.size());
    }
    EXPECT_EQ(session.closes(), 0);
}

TYPED_TEST(DispatcherConformance, AFloodedConnectionDoesNotHoldTheOthersUp) {
    this->make(2, 0);
    RawListener listener;
    TestSession::Behaviour behaviour;
    behaviour.receiveAtConnect = false;
    TestSession& flooded = this->newSession(behaviour);
    std::atomic<std::size_t> floodedWhenServed{0};
    behaviour.whenPacket = [&] { floodedWhenServed.store(flooded.delivered()); };
    TestSession& other = this->newSession(behaviour);
    RawSocket floodPeer = this->connectPair(listener, flooded);
    RawSocket otherPeer = this->connectPair(listener, other);
    // Thousands of small packets wait on one connection, one packet on the
    // other, before either asks to receive.
    constexpr std::size_t kFlood = 4000;
    std::vector<std::uint8_t> flood;
    for (std::size_t i = 0; i < kFlood; ++i) {
        const std::vector<std::uint8_t> bytes = bytesOf(makePacket(21, 4, static_cast<std::uint32_t>(i)));
        flood.insert(flood.end(), bytes.begin(), bytes.end());
    }
    ASSERT_TRUE(floodPeer.sendAll(flood));
    ASSERT_TRUE(otherPeer.sendAll(bytesOf(makePacket(22, 4, 1))));
    // A kind whose far end forwards on its own threads: the other's packet
    // has arrived before either connection receives.
    if constexpr (requires { TypeParam::waitUntilReadable(other); }) {
        ASSERT_TRUE(TypeParam::waitUntilReadable(other));
    }
    flooded.restartReceive();
    other.restartReceive();
    ASSERT_TRUE(other.waitForPackets(1));
    // The other connection was served while most of the flood still waited.
    EXPECT_LT(floodedWhenServed.load(), kFlood / 2);
    ASSERT_TRUE(flooded.waitForPackets(kFlood, 60s));
    EXPECT_EQ(flooded.closes() + other.closes(), 0);
}

TYPED_TEST(DispatcherConformance, StopDuringTheWaitReturnsWithinOnePass) {
    this->make(1, 0);  // the default wait of a pass (3 s)
    RawListener listener;
    TestSession& session = this->newSession();
    RawSocket peer = this->connectPair(listener, session);
    std::this_thread::sleep_for(50ms);  // the worker is waiting now
    const auto start = std::chrono::steady_clock::now();
    this->dispatcher->stop();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 2000ms);
    EXPECT_FALSE(this->dispatcher->isStarted());
    // The session is not told; the connection is gone.
    EXPECT_EQ(session.closes(), 0);
    EXPECT_TRUE(session.contextImpl()->isIdle());
    EXPECT_TRUE(peer.waitForEnd(5s));
}

TYPED_TEST(DispatcherConformance, ElevenHundredConnectionsAboveDescriptor1023) {
    constexpr int kConnections = 1100;
    const std::size_t limit = raiseDescriptorLimit();
    if (limit < 2 * kConnections + 100) {
        GTEST_SKIP() << "the descriptor limit (" << limit << ") is too low for " << kConnections
                     << " connections and their far ends";
    }
    this->make(kConnections, 0, 4096, 1024);
    RawListener listener(4096);
    TestSession::Behaviour echo;
    echo.echo = true;
    for (int i = 0; i < kConnections; ++i) {
        TestSession& session = this->newSession(echo);
        ASSERT_TRUE(this->connect(session, listener.port()));
    }
    std::vector<RawSocket> peers;
    for (int i = 0; i < kConnections; ++i) {
        peers.push_back(listener.accept(20s));
        ASSERT_TRUE(peers.back().valid()) << i;
    }
    int highest = -1;
    for (auto& session : this->sessions) {
        ASSERT_TRUE(session->waitForConnect(20s));
        ASSERT_EQ(session->connects(), 1);
        highest = std::max(highest, session->context()->channel()->fd());
    }
    EXPECT_GT(highest, 1023);
    // Each far end sends its own packet and must get exactly it back.
    std::vector<std::vector<std::uint8_t>> packets;
    for (int i = 0; i < kConnections; ++i) {
        packets.push_back(bytesOf(makePacket(21, 16 + static_cast<std::uint32_t>(i % 97), 1000 + i)));
        ASSERT_TRUE(peers[static_cast<std::size_t>(i)].sendAll(packets.back()));
    }
    for (int i = 0; i < kConnections; ++i) {
        const auto back = peers[static_cast<std::size_t>(i)].recvExact(packets[static_cast<std::size_t>(i)].size(), 20s);
        ASSERT_TRUE(back == packets[static_cast<std::size_t>(i)]) << i;
    }
    for (auto& session : this->sessions) EXPECT_EQ(session->closes(), 0);
}

namespace {
std::atomic<int> g_signals{0};
void countSignal(int) { g_signals.fetch_add(1); }
}  // namespace

TYPED_TEST(DispatcherConformance, SignalDuringTheWaitClosesNothing) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the wait is interrupted
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    this->make(1, 0);
    RawListener listener;
    TestSession& session = this->newSession(TestSession::Behaviour{.echo = true});
    RawSocket peer = this->connectPair(listener, session);
    const std::vector<std::uint32_t> threads = TypeParam::threadIds(*this->dispatcher);
    g_signals.store(0);
    // One signal per round, each delivered before the next is sent: pending
    // signals of one kind merge, so a busy machine would otherwise count fewer.
    for (int round = 0; round < 5; ++round) {
        std::this_thread::sleep_for(20ms);
        const int before = g_signals.load();
        for (const std::uint32_t tid : threads) ::syscall(SYS_tgkill, ::getpid(), tid, SIGUSR1);
        EXPECT_TRUE(eventually([before] { return g_signals.load() > before; }));
    }
    EXPECT_GE(g_signals.load(), 5);
    EXPECT_TRUE(peer.staysQuiet(100ms));
    EXPECT_EQ(session.closes(), 0);
    EXPECT_TRUE(session.reasons().empty());
    // Still served.
    const std::vector<std::uint8_t> bytes = bytesOf(makePacket(21, 100, 7));
    ASSERT_TRUE(peer.sendAll(bytes));
    EXPECT_TRUE(peer.recvExact(bytes.size(), 10s) == bytes);
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TYPED_TEST(DispatcherConformance, FailingSessionCallbackClosesOnlyItsConnection) {
    this->make(2, 0);
    RawListener listener;
    TestSession& failing = this->newSession(TestSession::Behaviour{.throwOnPacket = true});
    TestSession& healthy = this->newSession(TestSession::Behaviour{.echo = true});
    RawSocket failingPeer = this->connectPair(listener, failing);
    RawSocket healthyPeer = this->connectPair(listener, healthy);
    const std::vector<std::uint8_t> bytes = bytesOf(makePacket(21, 64, 3));
    ASSERT_TRUE(failingPeer.sendAll(bytes));
    ASSERT_TRUE(failing.waitForEnd());
    EXPECT_EQ(failing.closes(), 1);
    EXPECT_TRUE(failingPeer.waitForEnd(5s));
    ASSERT_TRUE(healthyPeer.sendAll(bytes));
    EXPECT_TRUE(healthyPeer.recvExact(bytes.size(), 10s) == bytes);
    EXPECT_EQ(healthy.closes(), 0);
}

TYPED_TEST(DispatcherConformance, SessionFailingOnItsCloseHearsOfItOnce) {
    this->make(1, 0);
    RawListener listener;
    TestSession& session = this->newSession(TestSession::Behaviour{.throwOnClose = true});
    RawSocket peer = this->connectPair(listener, session);
    session.context()->asyncClose();
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_TRUE(peer.waitForEnd(5s));
    EXPECT_TRUE(eventually([&] { return session.contextImpl()->isIdle(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(session.closes(), 1);
}

TYPED_TEST(DispatcherConformance, ConnectFromACloseCallbackStartsWithoutWaitingForThePass) {
    this->make(2, 0);  // the default wait of a pass (3 s)
    RawListener listener;
    TestSession& first = this->newSession();
    RawSocket firstPeer = this->connectPair(listener, first);
    TestSession& next = this->newSession();
    TestSession::Behaviour reconnect;
    reconnect.whenClosed = [this, &next, &listener] { this->connect(next, listener.port()); };
    TestSession& second = this->newSession(reconnect);
    RawSocket secondPeer = this->connectPair(listener, second);
    // Free the first context, so the connect made while the second closes
    // takes a context the worker has passed over already.
    first.context()->asyncClose();
    ASSERT_TRUE(first.waitForEnd());
    ASSERT_TRUE(eventually([&] { return first.contextImpl()->isIdle(); }));
    std::this_thread::sleep_for(50ms);
    second.context()->asyncClose();
    ASSERT_TRUE(second.waitForEnd());
    // Well within the pass's 3 seconds.
    RawSocket nextPeer = listener.accept(1500ms);
    ASSERT_TRUE(nextPeer.valid());
    EXPECT_TRUE(next.waitForConnect(1500ms));
}

TYPED_TEST(DispatcherConformance, CloseRequestedTwiceIsReportedOnce) {
    this->make(1, 0);
    RawListener listener;
    TestSession& session = this->newSession();
    RawSocket peer = this->connectPair(listener, session);
    session.context()->asyncClose();
    session.context()->asyncClose();
    ASSERT_TRUE(session.waitForEnd());
    // Generous: a UDT peer learns of the close through the library's own timers.
    EXPECT_TRUE(peer.waitForEnd(20s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(session.closes(), 1);
    EXPECT_TRUE(session.reasons().empty());
}

TYPED_TEST(DispatcherConformance, DrainingCloseSendsWhatWasQueuedFirst) {
    this->make(1, 0, 1u << 20);
    RawListener listener;
    TestSession& session = this->newSession();
    RawSocket peer = this->connectPair(listener, session);
    const Packet packet = makePacket(21, 300000, 9);
    ASSERT_TRUE(session.send(packet));
    session.context()->setCloseFlags(true, false);
    session.context()->asyncClose();
    // Dropped: sends after a draining close was asked for.
    EXPECT_TRUE(session.send(makePacket(21, 10, 10)));
    const std::vector<std::uint8_t> bytes = bytesOf(packet);
    EXPECT_TRUE(peer.recvExact(bytes.size(), 10s) == bytes);
    EXPECT_TRUE(peer.waitForEnd(5s));
    ASSERT_TRUE(session.waitForEnd());
}

TYPED_TEST(DispatcherConformance, AcceptsThroughItsListeningContext) {
    this->make(1, 1);
    TestSession& session = this->newSession(TestSession::Behaviour{.echo = true});
    TestAcceptor acceptor(this->dispatcher.get(), {&session}, 20000);
    ASSERT_TRUE(this->dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), false));
    ASSERT_EQ(acceptor.listeningContexts().size(), 1u);
    const std::uint16_t port = this->dispatcher->serverChannel(0)->boundPort();
    ASSERT_NE(port, 0);
    acceptor.armAll();
    RawSocket client = RawSocket::connectTo(port);
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(acceptor.waitForAccepted(1));
    const std::vector<std::uint8_t> bytes = bytesOf(makePacket(21, 2000, 4));
    ASSERT_TRUE(client.sendAll(bytes));
    EXPECT_TRUE(client.recvExact(bytes.size(), 10s) == bytes);

    // The only connection channel is taken: the next connection is accepted
    // and handed to the acceptor to be closed.
    RawSocket second = RawSocket::connectTo(port);
    ASSERT_TRUE(second.valid());
    EXPECT_TRUE(acceptor.waitForRejected(1));
    EXPECT_TRUE(second.waitForEnd(5s));
    // The first connection is untouched.
    EXPECT_TRUE(client.sendAll(bytes));
    EXPECT_TRUE(client.recvExact(bytes.size(), 10s) == bytes);
    // The acceptor lives on this stack: stop the threads that call it first.
    this->dispatcher->stop();
}

TYPED_TEST(DispatcherConformance, AnAcceptorFailingOnARefusalLeavesNoConnectionOpen) {
    this->make(1, 1);
    TestSession& session = this->newSession();
    TestAcceptor acceptor(this->dispatcher.get(), {&session}, 20000);
    acceptor.throwOnReject = true;
    ASSERT_TRUE(this->dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), false));
    const std::uint16_t port = this->dispatcher->serverChannel(0)->boundPort();
    acceptor.armAll();
    RawSocket first = RawSocket::connectTo(port);
    ASSERT_TRUE(acceptor.waitForAccepted(1));
    // The only connection channel is taken: the next two are refused by an
    // acceptor that throws before it closes anything. They are closed all
    // the same, and accepting goes on.
    for (int i = 1; i <= 2; ++i) {
        RawSocket refused = RawSocket::connectTo(port);
        ASSERT_TRUE(refused.valid());
        EXPECT_TRUE(acceptor.waitForRejected(i));
        EXPECT_TRUE(refused.waitForEnd(10s));
    }
    this->dispatcher->stop();
}

TYPED_TEST(DispatcherConformance, AnAcceptorFailingAfterItClosedTheChannelDoesNotLoseItsNextConnection) {
    this->make(1, 1);
    TestAcceptor acceptor(this->dispatcher.get(), {}, 20000);
    std::atomic<SocketChannel*> reopened{nullptr};
    std::atomic<int> calls{0};
    // The acceptor could not bind the connection and closed it; meanwhile a
    // connect took the channel again (here: the acceptor itself), and then
    // the acceptor throws.
    acceptor.instead = [&](SocketChannel* channel) {
        ++calls;
        channel->close(false);
        reopened.store(this->dispatcher->acquireClientChannel(AddressFamily::IPv4, true));
        throw std::runtime_error("the test acceptor fails after its failed accept");
    };
    ASSERT_TRUE(this->dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), false));
    const std::uint16_t port = this->dispatcher->serverChannel(0)->boundPort();
    acceptor.armAll();
    RawSocket client = RawSocket::connectTo(port);
    ASSERT_TRUE(client.valid());
    // The failure has been handled once the listening context accepts again.
    auto* listening = static_cast<SessionContextImpl*>(acceptor.listeningContexts().at(0));
    ASSERT_TRUE(eventually(
        [&] { return calls.load() == 1 && listening->testFlag(SessionContextImpl::kAcceptRequested); }, 10s));
    // The accepted connection is gone (the acceptor closed it); the channel
    // keeps the other owner's new descriptor.
    EXPECT_TRUE(client.waitForEnd(10s));
    SocketChannel* channel = reopened.load();
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->isOpen());
    this->dispatcher->stop();
}

TYPED_TEST(DispatcherConformance, TlsModesCarryPacketsIntact) {
    if (!setUpTestTls()) GTEST_SKIP() << "no TLS contexts could be made";
    this->make(2, 1, 1u << 20);
    // Bodies of every kind the modes treat differently: ordinary, plain-body
    // streamed above and below 1024 bytes, and empty.
    const struct {
        std::uint16_t type;
        std::uint32_t body;
    } packets[] = {{21, 100}, {28, 5000}, {28, 1000}, {13, 3000}, {28, 1024}, {28, 1025}, {21, 0}, {22, 70000}};
    for (const std::int32_t mode : {1, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        TestSession::Behaviour serverSide;
        serverSide.echo = true;
        serverSide.tlsServer = true;
        serverSide.sslModeAfterTls = mode;
        TestSession::Behaviour clientSide;
        clientSide.tlsClient = true;
        clientSide.sslModeAfterTls = mode;
        TestSession& server = this->newSession(serverSide);
        TestSession& client = this->newSession(clientSide);
        TestAcceptor acceptor(this->dispatcher.get(), {&server}, 20000);
        ASSERT_TRUE(this->dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), false));
        acceptor.armAll();
        ASSERT_TRUE(this->connect(client, this->dispatcher->serverChannel(0)->boundPort()));
        ASSERT_TRUE(client.waitForTls());
        ASSERT_EQ(client.tlsDone(), 1);
        ASSERT_TRUE(server.waitForTls());
        ASSERT_EQ(server.tlsDone(), 1);
        std::size_t expected = 0;
        for (const auto& p : packets) {
            const Packet packet = makePacket(p.type, p.body, p.type + p.body);
            ASSERT_TRUE(client.send(packet, 1, p.type));
            ASSERT_TRUE(client.waitForPackets(++expected)) << p.type << "/" << p.body;
            const auto got = client.takePackets();
            ASSERT_EQ(got.size(), 1u);
            EXPECT_TRUE(got[0] == bytesOf(packet)) << p.type << "/" << p.body;
        }
        EXPECT_EQ(client.closes(), 0);
        // Free the pools for the next mode.
        this->dispatcher->stop();
        this->dispatcher->start();
    }
}

TYPED_TEST(DispatcherConformance, TlsDeviceIsPinnedOnFirstContactAndRefusedWithAnotherCertificate) {
    if (!setUpTestTls() || !otherTestCertificate().ok) GTEST_SKIP() << "no TLS contexts could be made";
    char pattern[] = "/tmp/ovix-pins-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string state = pattern;
    const std::string file = state + "/ovix/known-devices";
    // A client context that pins, to a file of this test's own.
    freeSslContext();
    TlsClientSettings settings;
    settings.knownDevicesFile = file;
    setTlsClientSettings(settings);
    ASSERT_TRUE(createSslContext(false, nullptr, nullptr, nullptr));

    this->make(3, 1);
    TestSession::Behaviour serverSide;
    serverSide.tlsServer = true;
    TestSession::Behaviour clientSide;
    clientSide.tlsClient = true;
    std::vector<TestSession*> servers;
    for (int i = 0; i < 3; ++i) servers.push_back(&this->newSession(serverSide));
    TestAcceptor acceptor(this->dispatcher.get(), servers, 20000);
    ASSERT_TRUE(this->dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), false));
    acceptor.armAll();
    const std::uint16_t port = this->dispatcher->serverChannel(0)->boundPort();
    auto handshake = [&] {
        TestSession& client = this->newSession(clientSide);
        EXPECT_TRUE(this->connect(client, port));
        EXPECT_TRUE(client.waitForTls());
        const bool done = client.tlsDone() == 1;
        client.context()->asyncClose();
        EXPECT_TRUE(client.waitForEnd());
        return done;
    };
    // First contact records the device; the same certificate passes again.
    EXPECT_TRUE(handshake());
    EXPECT_TRUE(handshake());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(file);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.rfind("[127.0.0.1]:" + std::to_string(port) + " sha256 ", 0), 0u) << content;
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1);
    // The device now shows another certificate: refused.
    freeSslServerContext();
    ASSERT_TRUE(createSslServerContext(otherTestCertificate().certificateFile.c_str(),
                                       otherTestCertificate().keyFile.c_str()));
    EXPECT_FALSE(handshake());
    // The acceptor goes with this scope: nothing may call it after.
    this->dispatcher->stop();

    // Back to the settings every other test uses.
    freeSslContext();
    TlsClientSettings none;
    none.verify = TlsVerify::kNone;
    setTlsClientSettings(none);
    ASSERT_TRUE(createSslContext(false, nullptr, nullptr, nullptr));
    freeSslServerContext();
    ASSERT_TRUE(setUpTestTls());
    std::filesystem::remove_all(state);
}
