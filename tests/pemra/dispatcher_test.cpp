// The dispatcher base through the select dispatcher: the pools and their
// order, binding when pools run out, start and stop, listening, and the
// channel setters.

#include "pemra/SelectDispatcher.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>

#include "pemra/ServerSocketChannel.h"
#include "pemra/SessionContextImpl.h"
#include "pemra/SocketChannel.h"
#include "support/LoopbackPeer.h"
#include "support/TestSession.h"

using namespace Ovix;
using namespace Ovix::Test;

namespace {

std::unique_ptr<SelectDispatcher> makeDispatcher(std::int32_t clients, std::int32_t servers) {
    return std::make_unique<SelectDispatcher>(clients, servers, G2String(), 4096, 1024);
}

}  // namespace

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

TEST(DispatcherTest, ListeningContextsComeFirst) {
    auto dispatcher = makeDispatcher(2, 1);
    EXPECT_EQ(dispatcher->contextCount(), 3);
    EXPECT_EQ(dispatcher->findFreeListenContext(), dispatcher->context(0));
    EXPECT_EQ(dispatcher->findFreeConnectionContext(), dispatcher->context(1));
    TestAcceptor acceptor(dispatcher.get(), {}, 1000);
    ASSERT_TRUE(dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), false));
    EXPECT_EQ(dispatcher->context(0)->serverChannel(), dispatcher->serverChannel(0));
    EXPECT_FALSE(dispatcher->context(0)->isIdle());
    ASSERT_EQ(acceptor.listeningContexts().size(), 1u);
    EXPECT_EQ(acceptor.listeningContexts()[0], dispatcher->context(0));
    // The platform chose the port; the listener takes connections at once.
    const std::uint16_t port = dispatcher->serverChannel(0)->boundPort();
    EXPECT_NE(port, 0);
    EXPECT_TRUE(RawSocket::connectTo(port).valid());
    // No second listening slot.
    EXPECT_FALSE(dispatcher->listen(&acceptor, 0, htonl(INADDR_LOOPBACK), false));

    TestSession session;
    ASSERT_TRUE(dispatcher->connect(&session, 1000, 1000));
    EXPECT_EQ(session.context(), dispatcher->context(1));
    EXPECT_TRUE(dispatcher->clientChannel(0)->isOpen());
}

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
    EXPECT_FALSE(dispatcher->connect(&c, 1000, 1000));
    EXPECT_EQ(c.context(), nullptr);
    EXPECT_FALSE(dispatcher->clientChannel(0)->isOpen());
    EXPECT_FALSE(dispatcher->clientChannel(1)->isOpen());
    // A null accepted channel binds nothing.
    EXPECT_FALSE(dispatcher->accept(&c, nullptr, 1000));
}

TEST(DispatcherTest, ConnectWithEveryChannelOpenFails) {
    auto dispatcher = makeDispatcher(1, 0);
    TestSession a, b;
    ASSERT_TRUE(dispatcher->connect(&a, 1000, 1000));
    EXPECT_FALSE(dispatcher->connect(&b, 1000, 1000));
    EXPECT_EQ(b.context(), nullptr);
}

TEST(DispatcherTest, StartAndStopAlternate) {
    auto dispatcher = makeDispatcher(1, 0);
    dispatcher->stop();  // never started: nothing happens
    EXPECT_FALSE(dispatcher->isStarted());
    dispatcher->start();
    dispatcher->start();
    EXPECT_TRUE(dispatcher->isStarted());
    EXPECT_TRUE(dispatcher->worker().isAlive());
    TestSession session;
    ASSERT_TRUE(dispatcher->connect(&session, 1000, 1000));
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
    dispatcher->setPassTimeout(50);
    dispatcher->start();
    dispatcher.reset();
    SUCCEED();
}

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
    SelectDispatcher named(1, 0, G2String(u"LoginClient"), 512000, 1024);
    EXPECT_EQ(named.worker().name(), G2String(u"LoginClient"));
    EXPECT_EQ(named.context(0)->maxSendBufferSize(), 512000u - 10);
}
