// The UDT dispatcher and its channels: rendezvous connects of two endpoints
// on loopback UDP sockets, bulk transfer both ways, connect time-outs against
// a silent peer, stop, descriptor and thread hygiene over many failed
// attempts, the processor mask of the library's threads, and the per-pass
// rules of the worker (driven by hand where the rule is about one pass).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <vector>

#include <udt/udt.h>

#include "pemra/G2UdtSelectDispatcher.h"
#include "pemra/G2UdtSessionContextImpl.h"
#include "pemra/G2UdtSocketChannel.h"
#include "pemra/SocketAddress.h"
#include "pemra/UdtLibrary.h"
#include "support/Eventually.h"
#include "support/UdtTestSupport.h"

using namespace Ovix;
using namespace Ovix::Test;
using namespace std::chrono_literals;
using OvixTest::eventually;

namespace {

::testing::Environment* const kUdtLibrary = ::testing::AddGlobalTestEnvironment(new UdtLibraryEnvironment);

// The buffer sizes the remote connection service client gives its dispatcher.
constexpr std::int32_t kBufferSize = 102400;
constexpr std::uint32_t kIdleTimeout = 120000;

SocketAddress loopback(std::uint16_t port) { return SocketAddress(G2String(u"127.0.0.1"), port, false); }

std::set<int> taskIds() {
    std::set<int> ids;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return ids;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') ids.insert(std::stoi(entry->d_name));
    }
    ::closedir(dir);
    return ids;
}

// The thread tid is inside a receive call (waiting in recvfrom).
bool isWaitingInReceive(pid_t tid) {
    std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return static_cast<bool>(syscall >> number) && number == SYS_recvfrom;
}

// Datagrams waiting on a socket that nobody reads.
int drainDatagrams(int fd) {
    int count = 0;
    char buffer[2048];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++count;
    return count;
}

class UdtDispatcherTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Before the sessions go: the worker must not call them afterwards.
        if (dispatcher) dispatcher->stop();
        dispatcher.reset();
    }

    void make(std::int32_t count, bool start = true) {
        dispatcher = std::make_unique<G2UdtSelectDispatcher>(count, kBufferSize, kBufferSize);
        if (start) dispatcher->start();
    }

    StreamSession& newSession(std::uint64_t expectedSeed = 0) {
        sessions.push_back(std::make_unique<StreamSession>(expectedSeed));
        return *sessions.back();
    }

    // Binds session to a new loopback UDP socket (then owned by the library);
    // its port, or 0 when the bind failed.
    std::uint16_t bind(G2UdtSelectDispatcher& on, StreamSession& session, std::uint32_t connectTimeout) {
        LoopbackUdpSocket udp;
        if (!udp.valid() || !on.bindSession(&session, udp.fd(), kIdleTimeout, connectTimeout)) return 0;
        udp.release();
        return udp.port();
    }
    std::uint16_t bind(StreamSession& session, std::uint32_t connectTimeout = 5000) {
        return bind(*dispatcher, session, connectTimeout);
    }

    // Two sessions connected to each other in rendezvous mode.
    void connectPair(StreamSession& a, StreamSession& b, G2UdtSelectDispatcher* bOn = nullptr) {
        const std::uint16_t portA = bind(a);
        const std::uint16_t portB = bind(bOn != nullptr ? *bOn : *dispatcher, b, 5000);
        ASSERT_NE(portA, 0);
        ASSERT_NE(portB, 0);
        a.context()->asyncConnect(loopback(portB));
        b.context()->asyncConnect(loopback(portA));
        ASSERT_TRUE(a.waitForConnect());
        ASSERT_TRUE(b.waitForConnect());
    }

    std::unique_ptr<G2UdtSelectDispatcher> dispatcher;
    std::vector<std::unique_ptr<StreamSession>> sessions;
};

}  // namespace

TEST_F(UdtDispatcherTest, RendezvousPairMovesBulkDataEachWayByteExact) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer makes the byte-wise pattern work about ten times
    // slower; the path of the data is the same.
    constexpr std::uint64_t kTotal = 16ull << 20;
#else
    constexpr std::uint64_t kTotal = 64ull << 20;
#endif
    constexpr std::uint64_t kSeedAtoB = 11;
    constexpr std::uint64_t kSeedBtoA = 22;
    make(2);
    StreamSession& a = newSession(kSeedBtoA);
    StreamSession& b = newSession(kSeedAtoB);
    connectPair(a, b);
    EXPECT_EQ(a.context()->status(), SessionContextImpl::kStatusConnected);
    EXPECT_EQ(b.context()->status(), SessionContextImpl::kStatusConnected);

    bool sentA = false;
    bool sentB = false;
    std::thread senderA([&] { sentA = a.sendPattern(kSeedAtoB, kTotal, 16384, 240s); });
    std::thread senderB([&] { sentB = b.sendPattern(kSeedBtoA, kTotal, 16384, 240s); });
    senderA.join();
    senderB.join();
    EXPECT_TRUE(sentA);
    EXPECT_TRUE(sentB);
    EXPECT_TRUE(b.waitForReceived(kTotal, 240s));
    EXPECT_TRUE(a.waitForReceived(kTotal, 240s));
    EXPECT_EQ(a.receivedBytes(), kTotal);
    EXPECT_EQ(b.receivedBytes(), kTotal);
    EXPECT_EQ(a.mismatchAt(), -1);
    EXPECT_EQ(b.mismatchAt(), -1);
    EXPECT_TRUE(eventually([&] { return a.sentBytes() == kTotal && b.sentBytes() == kTotal; }));
    // No read is larger than the session's packet.
    EXPECT_LE(a.largestChunk(), 65536u);
    EXPECT_EQ(a.closes() + a.failures() + b.closes() + b.failures(), 0);

    // A close on one side ends the other: the peer's socket breaks, and its
    // context is closed without a close reason.
    a.context()->asyncClose();
    ASSERT_TRUE(a.waitForEnd());
    ASSERT_TRUE(b.waitForEnd(10s));
    EXPECT_EQ(a.closes(), 1);
    EXPECT_EQ(b.closes(), 1);
    EXPECT_TRUE(b.reasons().empty());
}

// Without a connection the worker makes no passes: it waits for the first
// bind, serves the connections, and waits again once they are gone.
TEST_F(UdtDispatcherTest, WorkerMakesPassesOnlyWhileAConnectionIsBound) {
    make(2);
    const auto passesOver = [this](std::chrono::milliseconds span) {
        const std::uint64_t before = dispatcher->passCount();
        std::this_thread::sleep_for(span);
        return dispatcher->passCount() - before;
    };
    // One pass to find nothing bound; at its 10 ms a pass, 30 would follow.
    std::this_thread::sleep_for(50ms);
    EXPECT_LE(passesOver(300ms), 1u);
    StreamSession& a = newSession();
    StreamSession& b = newSession();
    connectPair(a, b);
    EXPECT_GE(passesOver(100ms), 2u);
    a.context()->asyncClose();
    ASSERT_TRUE(a.waitForEnd());
    ASSERT_TRUE(b.waitForEnd(10s));
    std::this_thread::sleep_for(50ms);
    EXPECT_LE(passesOver(300ms), 1u);
}

TEST_F(UdtDispatcherTest, ConnectToSilentPeerFailsAtItsTimeOut) {
    make(2);
    LoopbackUdpSocket silent;
    ASSERT_TRUE(silent.valid());
    for (const std::uint32_t timeout : {250u, 700u}) {
        SCOPED_TRACE(timeout);
        StreamSession& session = newSession();
        ASSERT_NE(bind(session, timeout), 0);
        const auto start = std::chrono::steady_clock::now();
        session.context()->asyncConnect(loopback(silent.port()));
        ASSERT_TRUE(session.waitForEnd(10s));
        const auto took = session.endedAt() - start;
        EXPECT_EQ(session.failures(), 1);
        EXPECT_EQ(session.connects(), 0);
        EXPECT_EQ(session.reasons(), std::vector<std::int32_t>{G2UdtSelectDispatcher::kReasonConnectFailed});
        // Not before the time-out, and long before the library's own limit.
        EXPECT_GE(took, std::chrono::milliseconds(timeout));
        EXPECT_LT(took, std::chrono::milliseconds(timeout) + 4s);
        EXPECT_TRUE(eventually([&] { return session.contextImpl()->isIdle(); }));
        // The library did try: its handshakes reached the silent peer.
        EXPECT_GT(drainDatagrams(silent.fd()), 0);
    }
    for (std::int32_t i = 0; i < 2; ++i) EXPECT_FALSE(dispatcher->udtChannel(i)->isOpen());
}

TEST_F(UdtDispatcherTest, AddressThatIsNoNumericHostFailsInTheSamePass) {
    make(1, false);  // the passes are driven by hand
    StreamSession& session = newSession();
    ASSERT_NE(bind(session), 0);
    session.context()->asyncConnect(SocketAddress(G2String(u"no.such.host.invalid"), 9000, false));
    std::set<int> readSet;
    std::set<int> writeSet;
    std::set<int> exceptSet;
    dispatcher->worker().fillSets(readSet, writeSet, exceptSet);
    EXPECT_EQ(session.failures(), 1);
    EXPECT_EQ(session.reasons(), std::vector<std::int32_t>{G2UdtSelectDispatcher::kReasonConnectFailed});
    EXPECT_TRUE(session.contextImpl()->isIdle());
    EXPECT_FALSE(dispatcher->udtChannel(0)->isOpen());
    EXPECT_TRUE(readSet.empty() && writeSet.empty() && exceptSet.empty());
}

TEST_F(UdtDispatcherTest, StopClosesEveryChannelWithoutTellingTheSessions) {
    make(3);
    G2UdtSelectDispatcher far(1, kBufferSize, kBufferSize);
    far.start();
    StreamSession& near = newSession();
    StreamSession& remote = newSession();
    connectPair(near, remote, &far);
    // One connecting (to a peer that never answers), one only bound.
    LoopbackUdpSocket silent;
    StreamSession& connecting = newSession();
    ASSERT_NE(bind(connecting, 20000), 0);
    connecting.context()->asyncConnect(loopback(silent.port()));
    StreamSession& bound = newSession();
    ASSERT_NE(bind(bound), 0);
    ASSERT_TRUE(eventually([&] { return connecting.contextImpl()->testFlag(SessionContextImpl::kConnecting); }));
    std::vector<int> sockets;
    for (std::int32_t i = 0; i < 3; ++i) sockets.push_back(dispatcher->udtChannel(i)->udtSocket());

    dispatcher->stop();
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(dispatcher->udtChannel(i)->isOpen()) << i;
        EXPECT_TRUE(dispatcher->udtContext(i)->isIdle()) << i;
        // Closed in the library, not only forgotten here.
        const UDTSTATUS state = UDT::getsockstate(sockets[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(state == CLOSED || state == NONEXIST) << i << " state " << state;
    }
    for (StreamSession* s : {&near, &connecting, &bound}) {
        EXPECT_EQ(s->closes() + s->failures(), 0);
    }
    // The far end learns of it from the library.
    EXPECT_TRUE(remote.waitForEnd(10s));
    EXPECT_EQ(remote.closes(), 1);
    far.stop();
}

TEST_F(UdtDispatcherTest, NoDescriptorOrThreadLeaksAcrossAHundredFailedAttempts) {
    constexpr int kSlots = 10;
    constexpr int kRounds = 10;
    make(kSlots);
    LoopbackUdpSocket silent;
    ASSERT_TRUE(silent.valid());
    // Measured with the worker and the silent peer in place.
    const std::size_t descriptors = openDescriptorCount();
    const std::size_t threads = threadCount();
    int refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<StreamSession*> attempt;
        for (int i = 0; i < kSlots; ++i) {
            StreamSession& session = newSession();
            if (i == 0) {
                // A descriptor the library cannot use is refused, and stays
                // the caller's.
                const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                ASSERT_GE(tcp, 0);
                EXPECT_FALSE(dispatcher->bindSession(&session, tcp, kIdleTimeout, 100));
                EXPECT_TRUE(descriptorIsOpen(tcp));
                ::close(tcp);
                EXPECT_FALSE(dispatcher->bindSession(&session, -1, kIdleTimeout, 100));
                ++refused;
                continue;
            }
            ASSERT_NE(bind(session, 100), 0);
            session.context()->asyncConnect(loopback(silent.port()));
            attempt.push_back(&session);
        }
        for (StreamSession* session : attempt) {
            ASSERT_TRUE(session->waitForEnd(10s));
            ASSERT_EQ(session->failures(), 1);
        }
        ASSERT_TRUE(eventually([&] {
            for (std::int32_t i = 0; i < kSlots; ++i) {
                if (!dispatcher->udtContext(i)->isIdle()) return false;
            }
            return true;
        }));
        drainDatagrams(silent.fd());
    }
    EXPECT_EQ(refused, kRounds);
    // The library closes a UDP socket, and ends its two threads, a second or
    // two after the last UDT socket on it was closed.
    EXPECT_TRUE(eventually([&] { return openDescriptorCount() <= descriptors; }, 15s))
        << openDescriptorCount() << " descriptors open, " << descriptors << " before";
    EXPECT_TRUE(eventually([&] { return threadCount() <= threads; }, 15s))
        << threadCount() << " threads, " << threads << " before";
}

// The library's receive thread of a socket it collects may still be waiting
// in a receive on the number of the descriptor it has just closed, and the
// system hands that number to the next descriptor opened: a receive left
// waiting like that on a descriptor must end once the descriptor is bound,
// or the library's collector, which waits for that thread, holds every
// library call up for good.
TEST_F(UdtDispatcherTest, AReceiveLeftWaitingOnTheDescriptorEndsWhenItIsBound) {
    make(1);
    LoopbackUdpSocket udp;
    ASSERT_TRUE(udp.valid());
    const int fd = udp.fd();
    std::atomic<pid_t> waiter{0};
    std::atomic<bool> ended{false};
    std::thread stale([&] {
        waiter.store(::gettid());
        char byte;
        ::recv(fd, &byte, sizeof byte, 0);
        ended.store(true);
    });
    ASSERT_TRUE(eventually([&] { return waiter.load() != 0 && isWaitingInReceive(waiter.load()); }));
    StreamSession& session = newSession();
    ASSERT_TRUE(dispatcher->bindSession(&session, fd, kIdleTimeout, 5000));
    udp.release();
    const bool endedByTheBind = eventually([&] { return ended.load(); }, 10s);
    // Otherwise the waiting thread is let go from outside.
    LoopbackUdpSocket sender;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(udp.port());
    while (!ended.load()) {
        ::sendto(sender.fd(), "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(10ms);
    }
    stale.join();
    EXPECT_TRUE(endedByTheBind);
}

// The same stale receive may begin on any descriptor that takes the number
// meanwhile (a netlink socket of a look-up of the host's addresses, say),
// which no bind ends: the library's number lies where the numbers of new
// descriptors do not reach, while it holds the socket and after it has
// closed it.
TEST_F(UdtDispatcherTest, NewDescriptorsDoNotTakeTheNumberOfTheLibrarysSocket) {
    make(1);
    LoopbackUdpSocket udp;
    ASSERT_TRUE(udp.valid());
    struct stat file{};
    ASSERT_EQ(::fstat(udp.fd(), &file), 0);
    const int given = udp.fd();
    StreamSession& session = newSession();
    ASSERT_TRUE(dispatcher->bindSession(&session, given, kIdleTimeout, 5000));
    udp.release();
    // The caller's number stays with the channel until the UDT socket goes.
    std::vector<int> holders = descriptorsOf(file);
    std::erase(holders, given);
    ASSERT_EQ(holders.size(), 1u);
    const int library = holders.front();
    EXPECT_TRUE(newDescriptorsMiss(library));
    session.context()->asyncClose();
    ASSERT_TRUE(session.waitForEnd());
    // The library closes the socket a second or two after its UDT socket went.
    ASSERT_TRUE(eventually([&] { return !descriptorIsOpen(library) && !descriptorIsOpen(given); }, 15s));
    EXPECT_TRUE(newDescriptorsMiss(library));
}

TEST_F(UdtDispatcherTest, NoFreeContextLeavesTheDescriptorWithTheCaller) {
    make(1);
    StreamSession& first = newSession();
    ASSERT_NE(bind(first), 0);
    const int held = dispatcher->udtChannel(0)->udtSocket();
    StreamSession& second = newSession();
    LoopbackUdpSocket udp;
    EXPECT_FALSE(dispatcher->bindSession(&second, udp.fd(), kIdleTimeout, 5000));
    EXPECT_EQ(second.context(), nullptr);
    EXPECT_TRUE(descriptorIsOpen(udp.fd()));
    EXPECT_EQ(dispatcher->udtChannel(0)->udtSocket(), held);
    // Once the first is closed, the slot serves again.
    first.context()->asyncClose();
    ASSERT_TRUE(first.waitForEnd());
    ASSERT_TRUE(eventually([&] { return dispatcher->udtContext(0)->isIdle(); }));
    EXPECT_TRUE(dispatcher->bindSession(&second, udp.release(), kIdleTimeout, 5000));
}

TEST_F(UdtDispatcherTest, BrokenConnectionTheLibraryCollectedEndsOnlyItsOwnContext) {
    make(4);
    // b neither receives nor sends, so only the library sees its socket break.
    StreamSession& a = newSession();
    StreamSession& b = newSession();
    b.setReceive(false);
    connectPair(a, b);
    StreamSession& c = newSession(5);
    StreamSession& d = newSession(6);
    connectPair(c, d);
    const int socketB = b.contextImpl()->channel() != nullptr
                            ? static_cast<G2UdtSessionContextImpl*>(b.contextImpl())->udtChannel()->udtSocket()
                            : -1;
    a.context()->asyncClose();
    ASSERT_TRUE(a.waitForEnd());
    // Collected by the library a second or two later; then its context ends.
    ASSERT_TRUE(b.waitForEnd(15s));
    EXPECT_EQ(b.closes(), 1);
    const UDTSTATUS state = UDT::getsockstate(socketB);
    EXPECT_TRUE(state == CLOSED || state == NONEXIST) << state;
    // The other connection is untouched and still carries data.
    EXPECT_EQ(c.closes() + d.closes(), 0);
    ASSERT_TRUE(c.sendPattern(6, 200000, 8192, 20s));
    ASSERT_TRUE(d.sendPattern(5, 200000, 8192, 20s));
    EXPECT_TRUE(d.waitForReceived(200000, 20s));
    EXPECT_TRUE(c.waitForReceived(200000, 20s));
    EXPECT_EQ(c.mismatchAt(), -1);
    EXPECT_EQ(d.mismatchAt(), -1);
}

// The rules of one pass, driven by hand on a dispatcher whose worker does not run.
class UdtPassTest : public UdtDispatcherTest {
protected:
    void connectByHand(StreamSession& a, StreamSession& b) {
        const std::uint16_t portA = bind(a);
        const std::uint16_t portB = bind(b);
        ASSERT_NE(portA, 0);
        ASSERT_NE(portB, 0);
        a.context()->asyncConnect(loopback(portB));
        b.context()->asyncConnect(loopback(portA));
        ASSERT_TRUE(eventually([&] {
            pass();
            return a.connects() == 1 && b.connects() == 1;
        }));
    }
    void pass() { dispatcher->worker().fillSets(readSet, writeSet, exceptSet); }
    // A whole pass as the worker makes it: the sets, the library's select, the service.
    void fullPass() {
        pass();
        timeval timeout{0, 10000};
        if (UDT::select(0, &readSet, &writeSet, &exceptSet, &timeout) > 0) {
            dispatcher->worker().processReadyOps(readSet, writeSet);
        }
    }
    int socketOf(StreamSession& s) {
        return static_cast<G2UdtSessionContextImpl*>(s.contextImpl())->udtChannel()->udtSocket();
    }

    std::set<int> readSet;
    std::set<int> writeSet;
    std::set<int> exceptSet;
};

TEST_F(UdtPassTest, ConnectedSocketsGoIntoTheSetsOfTheirRequests) {
    make(2, false);
    StreamSession& a = newSession();
    StreamSession& b = newSession();
    b.setReceive(false);
    connectByHand(a, b);
    pass();
    EXPECT_EQ(readSet, std::set<int>{socketOf(a)});
    EXPECT_TRUE(writeSet.empty());
    EXPECT_TRUE(exceptSet.empty());
    // A queued send puts the socket into the write set.
    std::vector<std::uint8_t> bytes(100, 7);
    Packet view(false, 0);
    view.setHeaderKind(Packet::kKindRaw);
    view.attachView(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_TRUE(b.context()->asyncSend(view, 1, 0, true));
    pass();
    EXPECT_EQ(writeSet, std::set<int>{socketOf(b)});
}

TEST_F(UdtPassTest, EmptyReadableSocketIsLeftAloneForThePassWithItsSendSide) {
    make(2, false);
    StreamSession& a = newSession();
    StreamSession& b = newSession();
    connectByHand(a, b);
    std::vector<std::uint8_t> bytes(1000, 9);
    Packet view(false, 0);
    view.setHeaderKind(Packet::kKindRaw);
    view.attachView(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_TRUE(a.context()->asyncSend(view, 1, 0, true));
    SessionContextImpl& context = *a.contextImpl();
    const std::uint32_t before = context.currentSendPacket()->position();
    // Reported readable with nothing to read (the library says 6002): the
    // context waits, and its queued send is not written in this pass.
    dispatcher->worker().processReadyOps({socketOf(a)}, {socketOf(a)});
    EXPECT_FALSE(context.isIdle());
    EXPECT_EQ(context.currentSendPacket()->position(), before);
    EXPECT_EQ(a.sentBytes(), 0u);
    EXPECT_EQ(a.closes(), 0);
    // Writable alone: the record is written.
    dispatcher->worker().processReadyOps({}, {socketOf(a)});
    EXPECT_EQ(a.sentBytes(), bytes.size());
}

TEST_F(UdtPassTest, ReadableWithoutReceiveOrWritableWithoutSendCloses) {
    make(4, false);
    StreamSession& a = newSession();
    StreamSession& b = newSession();
    a.setReceive(false);
    connectByHand(a, b);
    dispatcher->worker().processReadyOps({socketOf(a)}, {});
    EXPECT_EQ(a.closes(), 1);
    EXPECT_TRUE(a.reasons().empty());
    EXPECT_TRUE(a.contextImpl()->isIdle());

    StreamSession& c = newSession();
    StreamSession& d = newSession();
    connectByHand(c, d);
    dispatcher->worker().processReadyOps({}, {socketOf(c)});
    EXPECT_EQ(c.closes(), 1);
    EXPECT_TRUE(c.contextImpl()->isIdle());
}

TEST_F(UdtPassTest, SessionThatThrowsClosesOnlyItsConnection) {
    make(2, false);
    StreamSession& a = newSession();
    StreamSession& b = newSession();
    connectByHand(a, b);
    a.setThrowOnReceive(true);
    std::vector<std::uint8_t> bytes(500, 3);
    Packet view(false, 0);
    view.setHeaderKind(Packet::kKindRaw);
    view.attachView(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_TRUE(b.context()->asyncSend(view, 1, 0, true));
    ASSERT_TRUE(eventually([&] {
        fullPass();
        return a.closes() == 1;
    })) << b.sentBytes() << " sent, " << a.receivedBytes() << " received, " << a.closes() << "/" << b.closes();
    EXPECT_TRUE(a.contextImpl()->isIdle());
    EXPECT_FALSE(b.contextImpl()->isIdle());
}

// The library keeps lost packets in a list with room for one flow window;
// a receive buffer holding more packets than that lets a loss far enough
// ahead overwrite an earlier one, after which the library acknowledges data
// it never got and a receive reads an empty slot of its buffer (a crash under
// loss). Whatever the buffer asked for, a socket's receive buffer stays
// within the window.
TEST(UdtSocketOptions, TheReceiveBufferNeverHoldsMorePacketsThanTheFlowWindow) {
    const int window = G2UdtSocketChannel::kFlowWindow;
    const int payload = G2UdtSocketChannel::kSegmentSize - 28;
    for (const int bytes : {kBufferSize, window * payload, 1 << 20, 11 << 20}) {
        SCOPED_TRACE(bytes);
        LoopbackUdpSocket udp;
        ASSERT_TRUE(udp.valid());
        const int socket =
            G2UdtSocketChannel::createUdtSocket(udp.fd(), bytes, bytes, true, true, AF_INET, SOCK_STREAM);
        ASSERT_NE(socket, -1);
        udp.release();
        int flow = 0;
        int received = 0;
        int length = sizeof flow;
        EXPECT_NE(UDT::getsockopt(socket, 0, UDT_FC, &flow, &length), UDT::ERROR);
        length = sizeof received;
        EXPECT_NE(UDT::getsockopt(socket, 0, UDT_RCVBUF, &received, &length), UDT::ERROR);
        EXPECT_EQ(flow, window);
        EXPECT_LE(received, window * payload);
        EXPECT_GT(received, 0);
        UDT::close(socket);
    }
}

TEST(UdtDispatcherSettings, ChannelSettersRefuseAndThreadSettersReachTheWorker) {
    G2UdtSelectDispatcher dispatcher(2, kBufferSize, kBufferSize);
    EXPECT_FALSE(dispatcher.setChannelDscp(10));
    EXPECT_FALSE(dispatcher.setChannelNagleAlgorithm(0));
    EXPECT_FALSE(dispatcher.setChannelPriority(3));
    EXPECT_FALSE(dispatcher.setChannelRecvBufSize(4096));
    // No TCP pools: accept, connect and listen have nothing to bind.
    StreamSession session;
    EXPECT_FALSE(dispatcher.connect(&session, 1000, 1000));
    EXPECT_EQ(dispatcher.contextCount(), 2);
    EXPECT_EQ(dispatcher.serverCount(), 0);
    dispatcher.setThreadPriority(70, 0);
    EXPECT_EQ(dispatcher.worker().priority(), 70u);
}

namespace {

// A processor the process may run on, preferring one that is not the only
// one, so a mask of it differs from the full set.
int chosenProcessor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    int chosen = -1;
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (CPU_ISSET(cpu, &set)) chosen = cpu;
    }
    return chosen;
}

cpu_set_t affinityOf(int tid) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ::sched_getaffinity(tid, sizeof set, &set);
    return set;
}

cpu_set_t callerAffinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    ::pthread_getaffinity_np(::pthread_self(), sizeof set, &set);
    return set;
}

}  // namespace

TEST_F(UdtDispatcherTest, ProcessorMaskReachesTheThreadsOfABind) {
    const int cpu = chosenProcessor();
    if (cpu < 0) GTEST_SKIP() << "no processor in the first 32 is available to this process";
    const std::uint32_t mask = 1u << cpu;
    make(1);
    ASSERT_TRUE(eventually([&] { return dispatcher->worker().threadId() != 0 && dispatcher->worker().isAlive(); }));
    const cpu_set_t callerBefore = callerAffinity();
    EXPECT_TRUE(dispatcher->setThreadAffinity(mask));
    EXPECT_EQ(udtAffinityMask(), mask);
    const std::set<int> before = taskIds();
    StreamSession& session = newSession();
    ASSERT_NE(bind(session), 0);
    const std::set<int> after = taskIds();
    int fresh = 0;
    for (const int tid : after) {
        if (before.count(tid) != 0) continue;
        ++fresh;
        const cpu_set_t set = affinityOf(tid);
        EXPECT_EQ(CPU_COUNT(&set), 1) << tid;
        EXPECT_TRUE(CPU_ISSET(cpu, &set)) << tid;
    }
    // The UDP socket's send and receive threads.
    EXPECT_EQ(fresh, 2);
    // The worker follows the mask too; the caller keeps its own set.
    const cpu_set_t worker = affinityOf(static_cast<int>(dispatcher->worker().threadId()));
    EXPECT_EQ(CPU_COUNT(&worker), 1);
    const cpu_set_t callerAfter = callerAffinity();
    EXPECT_TRUE(CPU_EQUAL(&callerBefore, &callerAfter));
    setUdtAffinityMask(0);
}

TEST(UdtLibrary, ProcessorMaskReachesTheThreadOfTheStartUp) {
    const int cpu = chosenProcessor();
    if (cpu < 0) GTEST_SKIP() << "no processor in the first 32 is available to this process";
    // The test program holds one start-up; the library's thread is made anew
    // only by the first.
    ASSERT_EQ(udtStartupCount(), 1);
    udtCleanup();
    setUdtAffinityMask(1u << cpu);
    const std::set<int> before = taskIds();
    ASSERT_TRUE(udtStartup());
    const std::set<int> after = taskIds();
    setUdtAffinityMask(0);
    int fresh = 0;
    for (const int tid : after) {
        if (before.count(tid) != 0) continue;
        ++fresh;
        const cpu_set_t set = affinityOf(tid);
        EXPECT_EQ(CPU_COUNT(&set), 1);
        EXPECT_TRUE(CPU_ISSET(cpu, &set));
    }
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(udtStartupCount(), 1);
}

TEST(UdtLibrary, CleanUpWithoutStartUpDoesNothing) {
    ASSERT_EQ(udtStartupCount(), 1);
    udtCleanup();
    EXPECT_EQ(udtStartupCount(), 0);
    udtCleanup();
    EXPECT_EQ(udtStartupCount(), 0);
    ASSERT_TRUE(udtStartup());
    EXPECT_EQ(udtStartupCount(), 1);
}
