// What the completion-port dispatcher adds to the behaviour every dispatcher
// owes (that part is the conformance suite): its worker count and threads,
// the key that ends one worker, a close that waits for outstanding
// operations before the descriptor goes, connects, TLS and accepts on their
// own threads, session callbacks that throw on any of its threads, and the
// failure paths that must give back what they took.

#include "pemra/IOCPDispatcher.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pemra/ServerSocketChannel.h"
#include "pemra/SessionContextImpl.h"
#include "pemra/SocketAddress.h"
#include "pemra/SocketChannel.h"
#include "platform/Threads.h"
#include "support/DispatcherTest.h"
#include "support/Eventually.h"
#include "support/LoopbackPeer.h"
#include "support/ProcessCounts.h"
#include "support/TestCertificate.h"
#include "support/TestSession.h"

using namespace Ovix;
using namespace Ovix::Test;
using namespace std::chrono_literals;
using OvixTest::eventually;

namespace {

// No connection of these tests is meant to idle out: a loaded machine can
// hold a test up far longer than a short idle time-out between two packets.
constexpr std::uint32_t kIdleTimeout = 600000;

std::unique_ptr<IOCPDispatcher> makeDispatcher(std::int32_t clients, std::int32_t servers, std::int32_t workers,
                                               std::uint32_t dataQueue = 65536) {
    return std::make_unique<IOCPDispatcher>(clients, servers, ChannelConfig{dataQueue, false, 1024},
                                            ChannelConfig{1024, false, 1024}, workers, G2String(u"Direct"));
}

// A latch a session callback can wait on while the test looks around.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    bool waitEntered(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return entered_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// Blocks in its first receiveComplete until the gate opens.
class BlockingSession : public TestSession {
public:
    explicit BlockingSession(Gate& gate) : gate_(gate) {}
    bool receiveComplete(int error) override {
        if (!blocked_.exchange(true)) gate_.wait();
        return TestSession::receiveComplete(error);
    }

private:
    Gate& gate_;
    std::atomic<bool> blocked_{false};
};

// Which callback throws.
enum class Throws { ConnectCompleted, SendCompleted, SslConnectCompleted, ConnectionClosed };

class ThrowingSession : public TestSession {
public:
    explicit ThrowingSession(Throws where) : where_(where) {}
    void connectCompleted(int error) override {
        TestSession::connectCompleted(error);
        if (where_ == Throws::ConnectCompleted) throw std::runtime_error("connectCompleted");
    }
    void sendCompleted(int error, std::int32_t key, std::uint32_t total) override {
        TestSession::sendCompleted(error, key, total);
        if (where_ == Throws::SendCompleted) throw std::runtime_error("sendCompleted");
    }
    void sslConnectCompleted() override {
        TestSession::sslConnectCompleted();
        if (where_ == Throws::SslConnectCompleted) throw std::runtime_error("sslConnectCompleted");
    }
    void connectionClosed() override {
        TestSession::connectionClosed();
        if (where_ == Throws::ConnectionClosed) throw std::runtime_error("connectionClosed");
    }

private:
    Throws where_;
};

// Records the threads its callbacks run on.
class ThreadRecordingSession : public TestSession {
public:
    void connectCompleted(int error) override {
        connectThread.store(Platform::currentThreadId());
        TestSession::connectCompleted(error);
    }
    void sslConnectCompleted() override {
        tlsThread.store(Platform::currentThreadId());
        TestSession::sslConnectCompleted();
    }
    void sslAcceptCompleted() override {
        tlsThread.store(Platform::currentThreadId());
        TestSession::sslAcceptCompleted();
    }
    bool receiveComplete(int error) override {
        receiveThread.store(Platform::currentThreadId());
        return TestSession::receiveComplete(error);
    }
    std::atomic<std::uint32_t> connectThread{0};
    std::atomic<std::uint32_t> tlsThread{0};
    std::atomic<std::uint32_t> receiveThread{0};
};

// A tag that no slot of the port has: a completion of a descriptor
// registered under it is never handed to a worker.
constexpr std::uint64_t kForeignTag = ~std::uint64_t{0} - 1;

// Registers fd with the dispatcher's port from outside, so that the
// dispatcher's own registration of it is refused (already registered).
bool occupyInPort(IOCPDispatcher& dispatcher, int fd) {
    epoll_event event{};
    event.events = EPOLLONESHOT;
    event.data.u64 = kForeignTag;
    return ::epoll_ctl(dispatcher.completionPort(), EPOLL_CTL_ADD, fd, &event) == 0;
}

// The port refuses the socket of the next connect.
class PortRefusingDispatcher : public IOCPDispatcher {
public:
    using IOCPDispatcher::IOCPDispatcher;
    SocketChannel* acquireClientChannel(std::int32_t family, bool open) override {
        SocketChannel* channel = IOCPDispatcher::acquireClientChannel(family, open);
        if (channel != nullptr && open && refuseNextConnect.exchange(false)) {
            occupied.store(occupyInPort(*this, channel->fd()));
        }
        return channel;
    }
    std::atomic<bool> refuseNextConnect{false};
    std::atomic<bool> occupied{false};
};

// What happens to the next accepted connection around the test acceptor.
enum class AcceptFault { None, ThrowBeforeBinding, ThrowAfterBinding, PortRefuses };

class FaultyAcceptor : public TestAcceptor {
public:
    FaultyAcceptor(IOCPDispatcher* dispatcher, std::vector<TestSession*> sessions)
        : TestAcceptor(dispatcher, std::move(sessions), kIdleTimeout), dispatcher_(dispatcher) {}
    void failNext(AcceptFault fault) { next_.store(fault); }
    void acceptCompleted(SocketChannel* channel) override {
        const AcceptFault fault = next_.exchange(AcceptFault::None);
        if (fault == AcceptFault::ThrowBeforeBinding) throw std::runtime_error("the acceptor fails before binding");
        if (fault == AcceptFault::PortRefuses) occupied.store(occupyInPort(*dispatcher_, channel->fd()));
        TestAcceptor::acceptCompleted(channel);
        if (fault == AcceptFault::ThrowAfterBinding) throw std::runtime_error("the acceptor fails after binding");
    }
    std::atomic<bool> occupied{false};

private:
    IOCPDispatcher* dispatcher_;
    std::atomic<AcceptFault> next_{AcceptFault::None};
};

// What a dispatcher has free, and the descriptors the process has open.
struct Resources {
    int contexts = 0;  // free connection contexts
    int channels = 0;  // closed connection channels
    std::size_t descriptors = 0;
    bool operator==(const Resources&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Resources& r) {
    return out << r.contexts << " free contexts, " << r.channels << " free channels, " << r.descriptors
               << " descriptors";
}

Resources resourcesOf(Dispatcher& dispatcher) {
    Resources r;
    for (std::int32_t i = dispatcher.serverCount(); i < dispatcher.contextCount(); ++i) {
        r.contexts += dispatcher.context(i)->isIdle() ? 1 : 0;
    }
    for (std::int32_t i = 0; i < dispatcher.clientCount(); ++i) {
        r.channels += dispatcher.clientChannel(i)->isOpen() ? 0 : 1;
    }
    r.descriptors = openDescriptorCount();
    return r;
}

// A packet sent from the far end comes back (its session echoes).
bool echoes(RawSocket& peer, std::uint32_t seed) {
    const std::vector<std::uint8_t> bytes = bytesOf(makePacket(21, 64, seed));
    return peer.sendAll(bytes) && peer.recvExact(bytes.size(), 10s) == bytes;
}

class IocpDispatcherTest : public DispatcherTest<IOCPDispatcher> {
protected:
    IocpDispatcherTest() : DispatcherTest<IOCPDispatcher>(kIdleTimeout) {}

    void TearDown() override {
        // Before the sessions and acceptors go: no thread may call them later.
        DispatcherTest<IOCPDispatcher>::TearDown();
        IOCPDispatcher::setProcessorCountOverride(0);
    }

    // Acceptors live as long as the fixture.
    TestAcceptor& addAcceptor(std::vector<TestSession*> list) {
        acceptors.push_back(std::make_unique<TestAcceptor>(dispatcher.get(), std::move(list), kIdleTimeout));
        return *acceptors.back();
    }
    FaultyAcceptor& addFaultyAcceptor(std::vector<TestSession*> list) {
        auto owned = std::make_unique<FaultyAcceptor>(dispatcher.get(), std::move(list));
        FaultyAcceptor& acceptor = *owned;
        acceptors.push_back(std::move(owned));
        return acceptor;
    }

    void start(std::int32_t clients, std::int32_t servers, std::int32_t workers, std::uint32_t dataQueue = 65536) {
        dispatcher = makeDispatcher(clients, servers, workers, dataQueue);
        dispatcher->start();
    }

    Gate gate;
    std::vector<std::unique_ptr<TestAcceptor>> acceptors;
    // Channels of the test's own that a context may be bound to.
    std::vector<std::unique_ptr<SocketChannel>> channels;
};

// ---- workers ------------------------------------------------------------------------

TEST_F(IocpDispatcherTest, WorkerCountFollowsTheProcessorCountUnlessOneIsAskedFor) {
    const struct {
        std::int32_t requested;
        std::int32_t processors;
        std::int32_t workers;
    } cases[] = {{0, 1, 4}, {0, 2, 6}, {0, 3, 8}, {0, 4, 10}, {0, 64, 10}, {-1, 2, 6}, {3, 1, 3}, {3, 64, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " asked, " << c.processors << " processors");
        EXPECT_EQ(IOCPDispatcher::workerCountFor(c.requested, c.processors), c.workers);
        IOCPDispatcher::setProcessorCountOverride(c.processors);
        const auto d = makeDispatcher(1, 0, c.requested);
        ASSERT_EQ(d->workerCount(), c.workers);
        // The completion workers first, then the gate and the TLS thread; the
        // name given to the constructor is nobody's.
        const auto& threads = d->workers();
        ASSERT_EQ(threads.size(), static_cast<std::size_t>(c.workers) + 2);
        for (std::int32_t i = 0; i < c.workers; ++i) {
            EXPECT_EQ(threads[static_cast<std::size_t>(i)]->name(), G2String(u"IOCP_Worker"));
        }
        EXPECT_EQ(threads[static_cast<std::size_t>(c.workers)]->name(), G2String(u"IOCP_Gate"));
        EXPECT_EQ(threads.back()->name(), G2String(u"IOCP_Disconnect_And_SSL"));
    }
}

TEST_F(IocpDispatcherTest, EndKeyEndsExactlyOneWorkerAndStopEndsEveryThread) {
    start(1, 0, 3);
    const auto& threads = dispatcher->workers();
    auto aliveWorkers = [&] {
        int n = 0;
        for (std::int32_t i = 0; i < dispatcher->workerCount(); ++i) n += threads[static_cast<std::size_t>(i)]->isAlive();
        return n;
    };
    ASSERT_TRUE(eventually([&] { return aliveWorkers() == 3; }));
    dispatcher->postCompletion(IOCPDispatcher::kEndKey);
    EXPECT_TRUE(eventually([&] { return aliveWorkers() == 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(aliveWorkers(), 2);
    // Settings that this dispatcher leaves alone.
    EXPECT_FALSE(dispatcher->setChannelDscp(10));
    EXPECT_FALSE(dispatcher->setChannelPriority(3));

    dispatcher->stop();
    for (const auto& t : threads) EXPECT_FALSE(t->isAlive()) << t->name().toNarrow();
    EXPECT_FALSE(dispatcher->clientChannel(0)->isOpen());
}

// ---- closing ------------------------------------------------------------------------

// The only completion worker is held inside another session's callback, so
// the closed connection's receive stays outstanding: the close must wait for
// it with the descriptor still open, and finish once it has drained.
TEST_F(IocpDispatcherTest, CloseWithAnOutstandingReceiveFinishesOnlyAfterItDrained) {
    start(2, 0, 1);
    dispatcher->setPassTimeout(100);
    RawListener listener;
    BlockingSession& holder = add<BlockingSession>(gate);
    TestSession& closed = add<TestSession>();
    RawSocket holderPeer = connectPair(listener, holder);
    RawSocket closedPeer = connectPair(listener, closed);
    SessionContextImpl* context = closed.contextImpl();
    ASSERT_TRUE(eventually([&] { return context->receiveOp().operation.load() == IocpOperation::kReceive; }));
    const int fd = context->channel()->fd();

    const std::vector<std::uint8_t> bytes = bytesOf(makePacket(21, 10, 1));
    ASSERT_TRUE(holderPeer.sendAll(bytes));
    ASSERT_TRUE(gate.waitEntered(10s));
    context->asyncClose();
    // The connection is shut down at once (the far end sees its end) ...
    EXPECT_TRUE(closedPeer.waitForEnd(5s));
    // ... but while the receive is outstanding the close does not finish and
    // the descriptor stays this connection's.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(closed.closes(), 0);
    EXPECT_EQ(context->receiveOp().operation.load(), IocpOperation::kReceive);
    EXPECT_EQ(context->channel()->fd(), fd);
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);

    gate.open();
    ASSERT_TRUE(closed.waitForEnd());
    EXPECT_EQ(closed.closes(), 1);
    EXPECT_TRUE(closed.reasons().empty());
    EXPECT_EQ(context->receiveOp().operation.load(), IocpOperation::kNone);
    EXPECT_EQ(context->sendOp().operation.load(), IocpOperation::kNone);
    EXPECT_TRUE(eventually([&] { return context->isIdle(); }));
    // The other connection is served on.
    ASSERT_TRUE(holder.waitForPackets(1));
    EXPECT_EQ(holder.closes(), 0);
}

// A send waiting for room and a receive waiting for data: a close fails both.
TEST_F(IocpDispatcherTest, CloseFailsAnOutstandingSendAndReceive) {
    start(1, 0, 2, 32u << 20);
    RawListener listener;
    TestSession& session = add<TestSession>();
    RawSocket peer = connectPair(listener, session);
    SessionContextImpl* context = session.contextImpl();
    // The far end reads nothing: the socket's buffers fill up.
    ASSERT_TRUE(session.send(makePacket(21, 24u << 20, 5)));
    ASSERT_TRUE(eventually([&] {
        return context->sendOp().operation.load() == IocpOperation::kSend &&
               context->receiveOp().operation.load() == IocpOperation::kReceive;
    }));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(session.sent().empty());
    context->asyncClose();
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_EQ(session.closes(), 1);
    EXPECT_TRUE(session.sent().empty());
    EXPECT_TRUE(eventually([&] { return context->isIdle(); }));
    // The context serves the next connection.
    TestSession& next = add<TestSession>();
    RawSocket nextPeer = connectPair(listener, next);
    EXPECT_EQ(next.connects(), 1);
}

// This dispatcher reports a connect time-out through the close: reason
// 10060, then connectionClosed.
TEST_F(IocpDispatcherTest, ConnectTimeOutClosesWith10060) {
    start(1, 0, 2);
    dispatcher->setPassTimeout(50);
    RawListener listener(0);
    std::vector<RawSocket> fillers;
    bool hanging = false;
    ASSERT_NO_FATAL_FAILURE(fillAcceptQueue(listener, fillers, hanging));
    if (!hanging) GTEST_SKIP() << "this kernel completes connects to a full accept queue on loopback";
    TestSession& session = add<TestSession>();
    ASSERT_TRUE(connect(session, listener.port(), kIdleTimeout, 300));
    ASSERT_TRUE(session.waitForEnd());
    if (session.connects() > 0) GTEST_SKIP() << "the kernel let a connect through to the full accept queue";
    EXPECT_EQ(session.reasons(), std::vector<std::int32_t>{10060});
    EXPECT_EQ(session.closes(), 1);
    EXPECT_TRUE(eventually([&] { return session.contextImpl()->isIdle(); }));
}

// ---- threads of connects, TLS and accepts --------------------------------------------

TEST_F(IocpDispatcherTest, ConnectsAndTlsRunOnTheTlsThreadAndAcceptsOnTheGate) {
    if (!setUpTestTls()) GTEST_SKIP() << "no TLS contexts could be made";
    start(2, 1, 2);
    ThreadRecordingSession& server = add<ThreadRecordingSession>();
    ThreadRecordingSession& client = add<ThreadRecordingSession>();
    TestSession::Behaviour serverSide;
    serverSide.echo = true;
    serverSide.tlsServer = true;
    serverSide.sslModeAfterTls = 3;
    server.setBehaviour(serverSide);
    TestSession::Behaviour clientSide;
    clientSide.tlsClient = true;
    clientSide.sslModeAfterTls = 3;
    client.setBehaviour(clientSide);
    TestAcceptor& acceptor = addAcceptor({&server});
    auto acceptThread = std::make_shared<std::atomic<std::uint32_t>>(0);
    acceptor.onAccepted = [acceptThread](TestSession&) { acceptThread->store(Platform::currentThreadId()); };
    ASSERT_TRUE(dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), false));
    acceptor.armAll();
    ASSERT_TRUE(connect(client, dispatcher->serverChannel(0)->boundPort()));
    ASSERT_TRUE(eventually([&] { return client.tlsDone() > 0 && server.tlsDone() > 0; }, 10s));

    const Packet packet = makePacket(21, 3000, 8);
    ASSERT_TRUE(client.send(packet, 1, 21));
    ASSERT_TRUE(client.waitForPackets(1));
    EXPECT_TRUE(client.takePackets()[0] == bytesOf(packet));

    const std::uint32_t tls = dispatcher->sslThread().threadId();
    EXPECT_EQ(acceptThread->load(), dispatcher->gateThread().threadId());
    EXPECT_EQ(client.connectThread.load(), tls);
    EXPECT_EQ(client.tlsThread.load(), tls);
    EXPECT_EQ(server.tlsThread.load(), tls);
    // Everything over TLS (mode 3): the reads too.
    EXPECT_EQ(client.receiveThread.load(), tls);
    EXPECT_EQ(server.receiveThread.load(), tls);
    EXPECT_EQ(client.tlsFailed() + server.tlsFailed(), 0);
}

// ---- failing callbacks ---------------------------------------------------------------

TEST_F(IocpDispatcherTest, ThrowingCallbackOnAnyThreadClosesOnlyItsConnection) {
    if (!setUpTestTls()) GTEST_SKIP() << "no TLS contexts could be made";
    const Throws cases[] = {Throws::ConnectCompleted, Throws::SendCompleted, Throws::SslConnectCompleted,
                            Throws::ConnectionClosed};
    for (const Throws where : cases) {
        SCOPED_TRACE(static_cast<int>(where));
        start(3, 1, 2);
        RawListener listener;
        TestSession& healthy = add<TestSession>();
        healthy.setBehaviour(TestSession::Behaviour{.echo = true});
        RawSocket healthyPeer = connectPair(listener, healthy);

        ThrowingSession& failing = add<ThrowingSession>(where);
        RawSocket failingPeer;
        if (where == Throws::SslConnectCompleted) {
            TestSession& tlsServer = add<TestSession>();
            tlsServer.setBehaviour(TestSession::Behaviour{.tlsServer = true});
            failing.setBehaviour(TestSession::Behaviour{.tlsClient = true});
            TestAcceptor& acceptor = addAcceptor({&tlsServer});
            ASSERT_TRUE(dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), false));
            acceptor.armAll();
            ASSERT_TRUE(connect(failing, dispatcher->serverChannel(0)->boundPort()));
        } else {
            failingPeer = connectPair(listener, failing);
        }
        if (where == Throws::SendCompleted) {
            ASSERT_TRUE(failing.send(makePacket(21, 10, 2)));
        }
        if (where == Throws::ConnectionClosed) failing.context()->asyncClose();

        ASSERT_TRUE(failing.waitForEnd());
        EXPECT_TRUE(eventually([&] { return failing.closes() == 1; }));
        EXPECT_TRUE(eventually([&] { return failing.contextImpl()->isIdle(); }));
        if (failingPeer.valid()) {
            EXPECT_TRUE(failingPeer.waitForEnd(5s));
        }

        const std::vector<std::uint8_t> bytes = bytesOf(makePacket(21, 64, 3));
        ASSERT_TRUE(healthyPeer.sendAll(bytes));
        EXPECT_TRUE(healthyPeer.recvExact(bytes.size(), 10s) == bytes);
        EXPECT_EQ(healthy.closes(), 0);
        dispatcher->stop();
        dispatcher.reset();
    }
}

// ---- failure paths give back what they took ------------------------------------------

// A connection that cannot be bound, because the port refuses its socket or
// no context is free, leaves nothing taken: the context and the channel go
// back to their pools and no descriptor stays open; the pools then serve the
// next connection. (A pool channel is free while every context is taken only
// when a context holds a channel of its caller's own.)
TEST_F(IocpDispatcherTest, BindingThatFailsGivesTheContextAndTheChannelBack) {
    enum class Path { Connect, Accept };
    enum class Failure { PortRefuses, NoFreeContext };
    const struct {
        Path path;
        Failure failure;
    } cases[] = {{Path::Connect, Failure::PortRefuses},
                 {Path::Connect, Failure::NoFreeContext},
                 {Path::Accept, Failure::PortRefuses},
                 {Path::Accept, Failure::NoFreeContext}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.path == Path::Connect ? "connect, " : "accept, ")
                                        << (c.failure == Failure::PortRefuses ? "port refuses" : "no free context"));
        auto owned = std::make_unique<PortRefusingDispatcher>(1, 1, ChannelConfig{65536, false, 1024},
                                                              ChannelConfig{1024, false, 1024}, 2,
                                                              G2String(u"Direct"));
        PortRefusingDispatcher& refusing = *owned;
        dispatcher = std::move(owned);
        dispatcher->start();
        TestSession& served = add<TestSession>();
        served.setBehaviour(TestSession::Behaviour{.echo = true});
        FaultyAcceptor& acceptor = addFaultyAcceptor({&served});
        ASSERT_TRUE(dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), false));
        acceptor.armAll();
        const std::uint16_t port = dispatcher->serverChannel(0)->boundPort();

        RawListener far;
        RawSocket holderPeer;
        RawSocket holderEnd;
        TestSession& holder = add<TestSession>();
        if (c.failure == Failure::NoFreeContext) {
            holderPeer = RawSocket::connectTo(far.port());
            holderEnd = far.accept(10s);
            ASSERT_TRUE(holderEnd.valid());
            channels.push_back(std::make_unique<NonBlockingSocketChannel>());
            ASSERT_TRUE(channels.back()->attach(::dup(holderEnd.fd()), nullptr));
            ASSERT_TRUE(dispatcher->accept(&holder, channels.back().get(), kIdleTimeout));
        }
        const Resources before = resourcesOf(*dispatcher);

        if (c.path == Path::Connect) {
            refusing.refuseNextConnect.store(c.failure == Failure::PortRefuses);
            TestSession& refused = add<TestSession>();
            refused.setAddressFamily(AddressFamily::IPv4);
            EXPECT_FALSE(dispatcher->connect(&refused, kIdleTimeout, 10000));
            EXPECT_EQ(refused.context(), nullptr);
            EXPECT_EQ(refusing.occupied.load(), c.failure == Failure::PortRefuses);
        } else {
            acceptor.failNext(c.failure == Failure::PortRefuses ? AcceptFault::PortRefuses : AcceptFault::None);
            RawSocket refusedPeer = RawSocket::connectTo(port);
            ASSERT_TRUE(refusedPeer.valid());
            ASSERT_TRUE(acceptor.waitForAccepted(1));
            EXPECT_EQ(served.context(), nullptr);
            EXPECT_EQ(acceptor.occupied.load(), c.failure == Failure::PortRefuses);
            // The connection is not left waiting: its far end hears the end.
            EXPECT_TRUE(refusedPeer.waitForEnd(5s));
        }
        EXPECT_TRUE(eventually([&] { return resourcesOf(*dispatcher) == before; }));
        EXPECT_EQ(resourcesOf(*dispatcher), before);

        if (c.failure == Failure::NoFreeContext) {
            holder.context()->asyncClose();
            ASSERT_TRUE(holder.waitForEnd());
            EXPECT_TRUE(eventually([&] { return holder.contextImpl()->isIdle(); }));
        }
        RawSocket later = RawSocket::connectTo(port);
        ASSERT_TRUE(later.valid());
        EXPECT_TRUE(echoes(later, 5));
        dispatcher->stop();
        dispatcher.reset();
    }
}

// An acceptor that throws on the gate thread loses only the connection it
// was given: one that no session took is closed and its channel goes back;
// one that a session took before the throw stays with that session. Either
// way the listener accepts on and the other connections are served.
TEST_F(IocpDispatcherTest, AcceptorThrowingOnTheGateLosesOnlyItsConnection) {
    const struct {
        AcceptFault fault;
        bool sessionTookIt;
    } cases[] = {{AcceptFault::ThrowBeforeBinding, false}, {AcceptFault::ThrowAfterBinding, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sessionTookIt ? "after binding" : "before binding");
        start(3, 1, 2);
        std::vector<TestSession*> list;
        for (int i = 0; i < 3; ++i) {
            list.push_back(&add<TestSession>());
            list.back()->setBehaviour(TestSession::Behaviour{.echo = true});
        }
        FaultyAcceptor& acceptor = addFaultyAcceptor(list);
        ASSERT_TRUE(dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), false));
        acceptor.armAll();
        const std::uint16_t port = dispatcher->serverChannel(0)->boundPort();
        RawSocket first = RawSocket::connectTo(port);
        ASSERT_TRUE(first.valid());
        ASSERT_TRUE(echoes(first, 1));

        const Resources before = resourcesOf(*dispatcher);
        acceptor.failNext(c.fault);
        RawSocket failed = RawSocket::connectTo(port);
        ASSERT_TRUE(failed.valid());
        if (c.sessionTookIt) {
            EXPECT_TRUE(echoes(failed, 2));
        } else {
            EXPECT_TRUE(failed.waitForEnd(5s));
            failed.close();
            EXPECT_TRUE(eventually([&] { return resourcesOf(*dispatcher) == before; }));
            EXPECT_EQ(resourcesOf(*dispatcher), before);
        }

        RawSocket later = RawSocket::connectTo(port);
        ASSERT_TRUE(later.valid());
        EXPECT_TRUE(echoes(later, 3));
        EXPECT_TRUE(echoes(first, 4));
        for (TestSession* session : list) EXPECT_EQ(session->closes(), 0);
        dispatcher->stop();
        dispatcher.reset();
    }
}

// A TLS read that fails (the peer sends bytes that are no TLS record) or a
// TLS write that fails (the peer resets the connection under a blocked
// write) closes that connection through the ordinary close: the session
// hears of it once, its context and channel go back, no descriptor stays
// open, and another TLS connection is served on.
TEST_F(IocpDispatcherTest, FailedTlsReadOrWriteClosesOnlyItsConnection) {
    if (!setUpTestTls()) GTEST_SKIP() << "no TLS contexts could be made";
    enum class Fault { GarbageToAReader, ResetUnderAWriter };
    for (const Fault fault : {Fault::GarbageToAReader, Fault::ResetUnderAWriter}) {
        SCOPED_TRACE(fault == Fault::GarbageToAReader ? "garbage to a reader" : "reset under a writer");
        const bool reads = fault == Fault::GarbageToAReader;
        start(4, 1, 2, 32u << 20);
        TestSession& healthyServer = add<TestSession>();
        healthyServer.setBehaviour(TestSession::Behaviour{.echo = true, .tlsServer = true});
        TestSession& healthyClient = add<TestSession>();
        healthyClient.setBehaviour(TestSession::Behaviour{.tlsClient = true});
        TestSession& failingServer = add<TestSession>();
        failingServer.setBehaviour(TestSession::Behaviour{.receive = reads, .tlsServer = true});
        TestSession& failingClient = add<TestSession>();
        failingClient.setBehaviour(TestSession::Behaviour{.receive = reads, .tlsClient = true});
        TestAcceptor& acceptor = addAcceptor({&healthyServer, &failingServer});
        ASSERT_TRUE(dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), false));
        acceptor.armAll();
        const std::uint16_t port = dispatcher->serverChannel(0)->boundPort();
        ASSERT_TRUE(connect(healthyClient, port));
        ASSERT_TRUE(eventually([&] { return healthyClient.tlsDone() > 0 && healthyServer.tlsDone() > 0; }, 10s));

        const Resources before = resourcesOf(*dispatcher);
        ASSERT_TRUE(connect(failingClient, port));
        ASSERT_TRUE(eventually([&] { return failingClient.tlsDone() > 0 && failingServer.tlsDone() > 0; }, 10s));
        if (reads) {
            // Written beside the client's TLS, straight onto its socket.
            const std::vector<std::uint8_t> garbage(64, 0x41);
            ASSERT_EQ(::send(failingClient.contextImpl()->channel()->fd(), garbage.data(), garbage.size(),
                             MSG_NOSIGNAL),
                      static_cast<ssize_t>(garbage.size()));
        } else {
            // More than the sockets hold while the client reads nothing.
            ASSERT_TRUE(failingServer.send(makePacket(21, 24u << 20, 9)));
            std::this_thread::sleep_for(100ms);
            ASSERT_TRUE(failingServer.sent().empty());
            failingClient.context()->setCloseFlags(false, true);
            failingClient.context()->asyncClose();
        }
        ASSERT_TRUE(failingServer.waitForEnd());
        ASSERT_TRUE(failingClient.waitForEnd());
        EXPECT_TRUE(eventually([&] { return resourcesOf(*dispatcher) == before; }));
        EXPECT_EQ(resourcesOf(*dispatcher), before);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(failingServer.closes(), 1);
        EXPECT_EQ(failingClient.closes(), 1);
        EXPECT_TRUE(failingServer.sent().empty());

        const Packet packet = makePacket(21, 3000, 8);
        ASSERT_TRUE(healthyClient.send(packet, 1, 21));
        ASSERT_TRUE(healthyClient.waitForPackets(1));
        EXPECT_TRUE(healthyClient.takePackets()[0] == bytesOf(packet));
        EXPECT_EQ(healthyClient.closes() + healthyServer.closes(), 0);
        dispatcher->stop();
        dispatcher.reset();
    }
}

// A connect made while another connection is being closed (here: from its
// close callback) keeps the channel it was given: the closing context's
// channel must not look free before the context is, or freeing the context
// would close the new connection's descriptor.
TEST_F(IocpDispatcherTest, ConnectDuringAnotherConnectionsCloseKeepsItsChannel) {
    start(2, 0, 2);
    RawListener listener;
    TestSession& next = add<TestSession>();
    next.setBehaviour(TestSession::Behaviour{.echo = true});
    TestSession& closing = add<TestSession>();
    closing.setBehaviour(TestSession::Behaviour{.whenClosed = [this, &next, &listener] {
        connect(next, listener.port());
    }});
    RawSocket closingPeer = connectPair(listener, closing);
    closing.context()->asyncClose();
    ASSERT_TRUE(closing.waitForEnd());
    RawSocket nextPeer = listener.accept(10s);
    ASSERT_TRUE(nextPeer.valid());
    ASSERT_TRUE(next.waitForConnect());
    EXPECT_TRUE(eventually([&] { return closing.contextImpl()->isIdle(); }));
    EXPECT_TRUE(echoes(nextPeer, 6));
    EXPECT_EQ(next.closes(), 0);
}

// A context that was freed while references to it were still counted (a
// connect that failed, a stop) is bound anew while the disconnect-and-TLS
// thread, without pause between its passes, looks at it and checks its idle
// time: the new connection, busy with traffic, must be neither freed when a
// reference of the earlier use goes nor timed out.
TEST_F(IocpDispatcherTest, ContextBoundAgainAfterAFailedConnectOrAStopKeepsItsConnection) {
    constexpr int kRounds = 60;
    enum class FreedBy { FailedConnect, Stop };
    for (const FreedBy freedBy : {FreedBy::FailedConnect, FreedBy::Stop}) {
        SCOPED_TRACE(freedBy == FreedBy::FailedConnect ? "failed connect" : "stop");
        start(1, 0, 1);
        dispatcher->setPassTimeout(0);
        RawListener listener;
        RefusingPort refusing;
        for (int round = 0; round < kRounds; ++round) {
            TestSession& earlier = add<TestSession>();
            RawSocket earlierPeer;
            if (freedBy == FreedBy::FailedConnect) {
                ASSERT_TRUE(connect(earlier, refusing.port()));
                ASSERT_TRUE(earlier.waitForEnd());
                ASSERT_EQ(earlier.failures(), 1);
            } else {
                earlierPeer = connectPair(listener, earlier);
                dispatcher->stop();
                dispatcher->start();
            }
            ASSERT_TRUE(eventually([&] { return earlier.contextImpl()->isIdle(); }));
            TestSession& session = add<TestSession>();
            session.setBehaviour(TestSession::Behaviour{.echo = true});
            ASSERT_TRUE(connect(session, listener.port()));
            RawSocket peer = listener.accept(10s);
            if (!peer.valid() || !session.waitForConnect() || !echoes(peer, static_cast<std::uint32_t>(round)) ||
                session.closes() != 0) {
                std::ostringstream reasons;
                for (const std::int32_t reason : session.reasons()) reasons << " " << reason;
                ADD_FAILURE() << "round " << round << ": " << session.connects() << " connects, "
                              << session.closes() << " closes, reasons" << reasons.str();
                break;
            }
            session.context()->asyncClose();
            ASSERT_TRUE(session.waitForEnd());
            ASSERT_TRUE(eventually([&] { return session.contextImpl()->isIdle(); }));
        }
        dispatcher->stop();
        dispatcher.reset();
    }
}

}  // namespace
