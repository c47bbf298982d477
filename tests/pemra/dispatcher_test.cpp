// The dispatcher base through the select dispatcher: the pools and their
// order, binding when pools run out, start and stop, listening, and the
// channel setters; the poll set of the poll threads.

#include "pemra/SelectDispatcher.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pemra/PollSet.h"
#include "pemra/ServerSocketChannel.h"
#include "pemra/SessionContextImpl.h"
#include "pemra/SocketChannel.h"
#include "support/LoopbackPeer.h"
#include "support/TestSession.h"

using namespace Ovix;
using namespace Ovix::Test;

namespace {

// Builds a select dispatcher with an empty name, so its worker takes the default name; the fourth
// argument sets each context's maximum send buffer to that value less 10 (512000 gives 511990
// below).
std::unique_ptr<SelectDispatcher> makeDispatcher(std::int32_t clients, std::int32_t servers) {
    return std::make_unique<SelectDispatcher>(clients, servers, G2String(), 4096, 1024);
}

}  // namespace

// With no server slots, all four contexts are connection contexts at indices 0 to 3. Index 4 is
// out of range and gives null. Listening fails because there is neither a listening context nor a
// server channel to take.
TEST(DispatcherTest, ConnectionContextsOnlyWithoutListeningSlots) {
    auto dispatcher = makeDispatcher(4, 0);
    EXPECT_EQ(dispatcher->contextCount(), 4);
    EXPECT_EQ(dispatcher->clientCount(), 4);
    EXPECT_EQ(dispatcher->serverCount(), 0);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(dispatcher->context(i), nullptr);
        EXPECT_TRUE(dispatcher->context(i)->isIdle());
        EXPECT_EQ(dispatcher->context(i)->status(), SessionContextImpl::kStatusClosed);
    }
    EXPECT_EQ(dispatcher->context(4), nullptr);
    EXPECT_EQ(dispatcher->findFreeListenContext(), nullptr);
    EXPECT_EQ(dispatcher->acquireServerChannel(AddressFamily::IPv4), nullptr);
    TestAcceptor acceptor(dispatcher.get(), {}, 1000);
    EXPECT_FALSE(dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), false));
}

// Contexts are laid out with the listening slots first: with 2 clients and 1 server, context 0
// listens and contexts 1 and 2 take connections.
TEST(DispatcherTest, ListeningContextsComeFirst) {
    auto dispatcher = makeDispatcher(2, 1);
    EXPECT_EQ(dispatcher->contextCount(), 3);
    EXPECT_EQ(dispatcher->findFreeListenContext(), dispatcher->context(0));
    EXPECT_EQ(dispatcher->findFreeConnectionContext(), dispatcher->context(1));
    TestAcceptor acceptor(dispatcher.get(), {}, 1000);
    ASSERT_TRUE(dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), false));
    EXPECT_EQ(dispatcher->context(0)->serverChannel(), dispatcher->serverChannel(0));
    EXPECT_FALSE(dispatcher->context(0)->isIdle());
    // The acceptor hears of each context that starts listening.
    ASSERT_EQ(acceptor.listeningContexts().size(), 1u);
    EXPECT_EQ(acceptor.listeningContexts()[0], dispatcher->context(0));
    // The platform chose the port; the listener takes connections at once.
    const std::uint16_t port = dispatcher->serverChannel(0)->boundPort();
    EXPECT_NE(port, 0);
    EXPECT_TRUE(RawSocket::connectTo(port).valid());
    // No second listening slot.
    EXPECT_FALSE(dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), false));

    TestSession session;
    // The connect takes context 1, the first connection context, yet client channel 0, because
    // channels are numbered within their own pool.
    ASSERT_TRUE(dispatcher->connect(&session, 1000, 1000));
    EXPECT_EQ(session.context(), dispatcher->context(1));
    EXPECT_TRUE(dispatcher->clientChannel(0)->isOpen());
}

// The last argument is true and a second server slot is free, yet listening on one IPv4 address
// opens only server channel 0.
TEST(DispatcherTest, ListenOnOneIpv4AddressBindsNoIpv6AnyAddress) {
    auto dispatcher = makeDispatcher(1, 2);
    TestAcceptor acceptor(dispatcher.get(), {}, 1000);
    ASSERT_TRUE(dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), true));
    EXPECT_EQ(acceptor.listeningContexts().size(), 1u);
    EXPECT_TRUE(dispatcher->serverChannel(0)->isOpen());
    EXPECT_FALSE(dispatcher->serverChannel(1)->isOpen());
}

TEST(DispatcherTest, ConnectWithEveryContextBusyFailsAndReturnsTheChannel) {
    auto dispatcher = makeDispatcher(2, 0);
    TestSession a, b, c;
    // Two contexts bound without channels of this pool.
    ASSERT_NE(dispatcher->takeFreeContext(nullptr, &a, 1000, 0), nullptr);
    ASSERT_NE(dispatcher->takeFreeContext(nullptr, &b, 1000, 0), nullptr);
    EXPECT_EQ(dispatcher->findFreeConnectionContext(), nullptr);
    // The connect fails for lack of a context. Both client channels are closed afterwards, so any
    // channel it opened went back to the pool.
    EXPECT_FALSE(dispatcher->connect(&c, 1000, 1000));
    EXPECT_EQ(c.context(), nullptr);
    EXPECT_FALSE(dispatcher->clientChannel(0)->isOpen());
    EXPECT_FALSE(dispatcher->clientChannel(1)->isOpen());
    // A null accepted channel binds nothing.
    EXPECT_FALSE(dispatcher->accept(&c, nullptr, 1000));
}

// One client slot: the first connect holds its only context and channel, so the second finds
// neither.
TEST(DispatcherTest, ConnectWithEveryChannelOpenFails) {
    auto dispatcher = makeDispatcher(1, 0);
    TestSession a, b;
    ASSERT_TRUE(dispatcher->connect(&a, 1000, 1000));
    EXPECT_FALSE(dispatcher->connect(&b, 1000, 1000));
    EXPECT_EQ(b.context(), nullptr);
}

TEST(DispatcherTest, StartAndStopAlternate) {
    auto dispatcher = makeDispatcher(1, 0);
    // Stop before any start must leave the dispatcher unstarted and must not fail.
    dispatcher->stop();  // never started: nothing happens
    EXPECT_FALSE(dispatcher->isStarted());
    dispatcher->start();
    // A second start while already started leaves a single running worker.
    dispatcher->start();
    EXPECT_TRUE(dispatcher->isStarted());
    EXPECT_TRUE(dispatcher->worker().isAlive());
    TestSession session;
    ASSERT_TRUE(dispatcher->connect(&session, 1000, 1000));
    // Stopping releases the connection made above: its context turns idle and its channel closes.
    // The next start then brings up a fresh worker.
    dispatcher->stop();
    EXPECT_FALSE(dispatcher->isStarted());
    EXPECT_FALSE(dispatcher->worker().isAlive());
    // Stopping resets every context and closes every channel.
    EXPECT_TRUE(session.contextImpl()->isIdle());
    EXPECT_FALSE(dispatcher->clientChannel(0)->isOpen());
    dispatcher->start();
    EXPECT_TRUE(dispatcher->worker().isAlive());
    dispatcher->stop();
}

TEST(DispatcherTest, DestroyingAStartedDispatcherStopsItsWorker) {
    auto dispatcher = makeDispatcher(1, 0);
    // A short pass time-out lets the worker come round soon. The test passes if destroying the
    // started dispatcher returns.
    dispatcher->setPassTimeout(50);
    dispatcher->start();
    dispatcher.reset();
    SUCCEED();
}

// A refused value leaves every channel as it was (priority stays -1). DSCP is a 6-bit field, so 64
// is out of range while 46 is accepted.
TEST(DispatcherTest, ChannelSettersStopAtTheFirstRefusal) {
    auto dispatcher = makeDispatcher(3, 0);
    EXPECT_FALSE(dispatcher->setChannelPriority(7));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dispatcher->clientChannel(i)->priority(), -1);
    EXPECT_TRUE(dispatcher->setChannelPriority(3));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dispatcher->clientChannel(i)->priority(), 3);
    EXPECT_FALSE(dispatcher->setChannelDscp(64));
    EXPECT_TRUE(dispatcher->setChannelDscp(46));
    EXPECT_TRUE(dispatcher->setChannelNagleAlgorithm(0));
    EXPECT_TRUE(dispatcher->setChannelRecvBufSize(65536));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dispatcher->clientChannel(i)->dscp(), 46);
        EXPECT_EQ(dispatcher->clientChannel(i)->nagle(), 0);
        EXPECT_EQ(dispatcher->clientChannel(i)->recvBufSize(), 65536);
    }
}

TEST(DispatcherTest, EmptyNameGivesTheDefaultWorkerName) {
    auto dispatcher = makeDispatcher(1, 0);
    EXPECT_EQ(dispatcher->worker().name(), G2String(u"SelectDispatcher::WorkerThread"));
    // A non-empty name replaces the default worker name. The 512000 here shows the 10 taken off
    // the maximum send buffer.
    SelectDispatcher named(1, 0, G2String(u"LoginClient"), 512000, 1024);
    EXPECT_EQ(named.worker().name(), G2String(u"LoginClient"));
    EXPECT_EQ(named.context(0)->maxSendBufferSize(), 512000u - 10);
}

// Each case maps the events waited for and the events reported to the R, W or X bits that
// readinessOf must return.
TEST(PollSetTest, ReadinessRule) {
    constexpr unsigned R = PollSet::kRead, W = PollSet::kWrite, X = PollSet::kExcept;
    const struct {
        short events;
        short revents;
        unsigned ready;
    } cases[] = {
        {POLLIN | POLLOUT, 0, 0},
        {POLLIN, POLLIN, R},
        {POLLOUT, POLLOUT, W},
        {POLLIN | POLLOUT, POLLIN | POLLOUT, R | W},
        // A failure or hang-up reaches whatever was waited for.
        {POLLIN, POLLHUP, R},
        {POLLOUT, POLLERR, W},
        {POLLIN | POLLOUT, POLLERR | POLLHUP, R | W},
        // Nothing waited for that it could reach: exceptional.
        {0, POLLHUP, X},
        {POLLIN, POLLPRI, X},
        // An invalid descriptor is exceptional, whatever else is reported.
        {POLLIN | POLLOUT, POLLNVAL | POLLIN, X},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PollSet::readinessOf(c.events, c.revents), c.ready) << c.events << "/" << c.revents;
    }
}

// The second argument of begin bounds the context numbers, so context 9 is refused. Only context 2
// and the wake-up descriptor make entries, which gives a size of 2.
TEST(PollSetTest, EntriesAreFoundByTheirContextAndOnlyThisPass) {
    int wake[2] = {-1, -1};
    int data[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wake), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, data), 0);
    PollSet set;
    set.begin(wake[0], 4);
    set.watch(2, data[0], POLLIN | POLLOUT);
    set.watch(1, data[1], 0);   // nothing to wait for: no entry
    set.watch(3, -1, POLLIN);   // no descriptor: no entry
    set.watch(9, data[1], POLLIN);  // no such context: no entry
    EXPECT_EQ(set.size(), 2u);
    // One byte written at the other end makes data[0] readable. Its empty send buffer already
    // makes it writable, so context 2 reports R and W.
    ASSERT_EQ(::write(data[1], "x", 1), 1);
    // Only the data entry is ready, so wait returns 1 and the wake-up flag stays clear.
    EXPECT_EQ(set.wait(1000), 1);
    EXPECT_FALSE(set.woken());
    EXPECT_EQ(set.readiness(2), PollSet::kRead | PollSet::kWrite);
    EXPECT_TRUE(set.watchedFor(2, POLLOUT));
    EXPECT_EQ(set.reported(2) & (POLLIN | POLLOUT), POLLIN | POLLOUT);
    // Contexts without an entry (0, 1, 3) and one out of range (9) report no readiness and no
    // watched events.
    for (const std::size_t other : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{9}}) {
        EXPECT_EQ(set.readiness(other), 0u) << other;
        EXPECT_FALSE(set.watchedFor(other, POLLIN)) << other;
    }
    // After forget, context 2's readiness reads as zero even within the same pass.
    set.forget(2);
    EXPECT_EQ(set.readiness(2), 0u);
    // The next pass starts empty; the wake-up descriptor is seen.
    set.begin(wake[0], 4);
    EXPECT_EQ(set.readiness(2), 0u);
    // A byte on the wake pair's other end makes the wake-up descriptor ready. wait then returns 1
    // and woken turns true.
    ASSERT_EQ(::write(wake[1], "w", 1), 1);
    EXPECT_EQ(set.wait(1000), 1);
    EXPECT_TRUE(set.woken());
    // Closes both socket pairs, since the poll set was only given their descriptors.
    for (int fd : {wake[0], wake[1], data[0], data[1]}) ::close(fd);
}
