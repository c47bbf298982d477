// What the completion-port dispatcher adds to the behaviour every dispatcher
// owes (that part is the conformance suite): its worker count and threads,
// the key that ends one worker, a close that waits for outstanding
// operations before the descriptor goes, connects, TLS and accepts on their
// own threads, and session callbacks that throw on any of its threads.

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
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pemra/ServerSocketChannel.h"
#include "pemra/SessionContextImpl.h"
#include "pemra/SocketAddress.h"
#include "pemra/SocketChannel.h"
#include "platform/Threads.h"
#include "support/LoopbackPeer.h"
#include "support/TestCertificate.h"
#include "support/TestSession.h"

using namespace Ovix;
using namespace Ovix::Test;
using namespace std::chrono_literals;

namespace {

template <class Cond>
bool eventually(Cond cond, std::chrono::milliseconds timeout = 5s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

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

class IocpDispatcherTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Before the sessions and acceptors go: no thread may call them later.
        if (dispatcher) dispatcher->stop();
        dispatcher.reset();
        IOCPDispatcher::setProcessorCountOverride(0);
    }

    // Sessions and acceptors live as long as the fixture.
    template <class S, class... Args>
    S& add(Args&&... args) {
        auto owned = std::make_unique<S>(std::forward<Args>(args)...);
        S& s = *owned;
        sessions.push_back(std::move(owned));
        return s;
    }
    TestAcceptor& addAcceptor(std::vector<TestSession*> list) {
        acceptors.push_back(std::make_unique<TestAcceptor>(dispatcher.get(), std::move(list), 20000));
        return *acceptors.back();
    }

    void start(std::int32_t clients, std::int32_t servers, std::int32_t workers, std::uint32_t dataQueue = 65536) {
        dispatcher = makeDispatcher(clients, servers, workers, dataQueue);
        dispatcher->start();
    }

    bool connect(TestSession& session, std::uint16_t port, std::uint32_t idleTimeout = 20000,
                 std::uint32_t connectTimeout = 10000) {
        session.setAddressFamily(AddressFamily::IPv4);
        if (!dispatcher->connect(&session, idleTimeout, connectTimeout)) return false;
        session.context()->asyncConnect(SocketAddress(G2String(u"127.0.0.1"), port, false));
        return true;
    }

    RawSocket connectPair(RawListener& listener, TestSession& session) {
        EXPECT_TRUE(connect(session, listener.port()));
        RawSocket peer = listener.accept(10s);
        EXPECT_TRUE(peer.valid());
        EXPECT_TRUE(session.waitForConnect());
        return peer;
    }

    Gate gate;
    std::vector<std::unique_ptr<TestSession>> sessions;
    std::vector<std::unique_ptr<TestAcceptor>> acceptors;
    std::unique_ptr<IOCPDispatcher> dispatcher;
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

// The Part reports a connect time-out of this dispatcher through the close:
// reason 10060, then connectionClosed.
TEST_F(IocpDispatcherTest, ConnectTimeOutClosesWith10060) {
    start(1, 0, 2);
    dispatcher->setPassTimeout(50);
    RawListener listener(0);
    std::vector<RawSocket> fillers;
    bool hanging = false;
    for (int i = 0; i < 8 && !hanging; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        fillers.emplace_back(fd);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(listener.port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        pollfd p{fd, POLLOUT, 0};
        hanging = ::poll(&p, 1, 200) == 0;
    }
    if (!hanging) GTEST_SKIP() << "this kernel completes connects to a full accept queue on loopback";
    TestSession& session = add<TestSession>();
    ASSERT_TRUE(connect(session, listener.port(), 20000, 300));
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

}  // namespace
