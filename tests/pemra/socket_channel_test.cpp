#include "pemra/SocketChannel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pemra/Packet.h"
#include "pemra/ServerSocketChannel.h"
#include "pemra/SocketApiWrapper.h"
#include "pemra/SocketException.h"
#include "pemra/WakeUpChannelPair.h"
#include "platform/SocketErrors.h"

using namespace Ovix;

namespace {

constexpr int kIPv4 = AddressFamily::IPv4;

int intOption(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(getsockopt(fd, level, name, &value, &length), 0);
    return value;
}

bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

SocketAddress loopback(std::uint16_t port) { return SocketAddress(G2String("127.0.0.1"), port, false); }

// A listener on 127.0.0.1 with a platform-chosen port.
struct Listener {
    ServerSocketChannel channel;
    std::uint16_t port = 0;

    Listener() {
        channel.open(kIPv4);
        channel.bind(0, 16, htonl(INADDR_LOOPBACK), kIPv4);
        port = channel.boundPort();
    }
    ~Listener() { channel.close(); }
};

// A port with nothing listening on it (bound once, then released).
std::uint16_t closedPort() {
    Listener l;
    const std::uint16_t port = l.port;
    l.channel.close();
    return port;
}

// Reads until the packet is full or the time runs out.
int readAll(SocketChannel& channel, Packet& packet, int timeoutMs) {
    int total = 0;
    while (packet.remaining() > 0) {
        if (!waitFor(channel.fd(), POLLIN, timeoutMs)) break;
        const int n = channel.read(packet);
        if (n <= 0) return total > 0 ? total : n;
        total += n;
    }
    return total;
}

}  // namespace

TEST(SocketChannel, LoopbackConnectAcceptReadWrite) {
    Listener listener;
    ASSERT_NE(listener.port, 0);
    EXPECT_TRUE(listener.channel.isBound());
    EXPECT_EQ(listener.channel.localAddress().port(), listener.port);

    SocketChannel client;
    client.open(kIPv4);
    ASSERT_EQ(client.connect(loopback(listener.port)), ConnectResult::Connected);
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(client.peerAddress().address().toNarrow(), "127.0.0.1");
    EXPECT_EQ(client.peerAddress().port(), listener.port);
    EXPECT_EQ(client.localAddress().address().toNarrow(), "127.0.0.1");

    SocketChannel served;
    ASSERT_TRUE(listener.channel.accept(served));
    EXPECT_EQ(served.peerAddress().port(), client.localAddress().port());
    EXPECT_EQ(served.peerAddress().address().toNarrow(), "127.0.0.1");

    Packet out;
    out.begin(21, Packet::kPTypeNew);
    out.writeUInt32(0x01020304);
    out.end(false);
    ASSERT_EQ(client.write(out), 12);
    EXPECT_EQ(out.remaining(), 0);

    Packet in;
    in.resetToHeader();
    ASSERT_EQ(readAll(served, in, 2000), 8);
    EXPECT_EQ(in.type(), 21);
    in.seekBody();
    ASSERT_EQ(readAll(served, in, 2000), 4);
    in.seekBody();
    EXPECT_EQ(in.readUInt32(), 0x01020304u);

    // An orderly close reads as 0 on the other end.
    client.close();
    EXPECT_FALSE(client.isOpen());
    EXPECT_FALSE(client.isConnected());
    Packet rest;
    rest.reset();
    ASSERT_TRUE(waitFor(served.fd(), POLLIN, 2000));
    EXPECT_EQ(served.read(rest), 0);
    served.close();
}

TEST(SocketChannel, HardCloseResetsTheConnection) {
    Listener listener;
    SocketChannel client;
    client.open(kIPv4);
    ASSERT_EQ(client.connect(loopback(listener.port)), ConnectResult::Connected);
    SocketChannel served;
    ASSERT_TRUE(listener.channel.accept(served));
    client.close(true);
    Packet in;
    in.reset();
    ASSERT_TRUE(waitFor(served.fd(), POLLIN, 2000));
    EXPECT_EQ(served.read(in), -1);
    EXPECT_EQ(Platform::lastSocketError(), 10054);
    // A write to a reset connection fails without a signal.
    Packet out;
    out.begin(1, 2).end(false);
    int result = 0;
    for (int i = 0; i < 3 && result >= 0; ++i) {
        out.seek(0);
        result = served.write(out);
    }
    EXPECT_EQ(result, -1);
    served.close();
}

TEST(SocketChannel, OptionsAreStoredAndApplied) {
    SocketChannel c;
    EXPECT_FALSE(c.setPriority(7));
    EXPECT_EQ(c.priority(), -1);
    EXPECT_TRUE(c.setPriority(6));
    EXPECT_EQ(c.priority(), 6);
    EXPECT_FALSE(c.setPriority(-1));  // compared unsigned
    EXPECT_FALSE(c.applyDscp(64));
    EXPECT_EQ(c.dscp(), -1);
    EXPECT_TRUE(c.applyDscp(46));      // closed: stored for the next open
    EXPECT_TRUE(c.setNagleAlgorithm(0));
    EXPECT_TRUE(c.setRecvBufSize(65536));

    c.open(kIPv4);
    EXPECT_EQ(intOption(c.fd(), IPPROTO_IP, IP_TOS), 184);
    EXPECT_EQ(intOption(c.fd(), IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_GE(intOption(c.fd(), SOL_SOCKET, SO_RCVBUF), 65536);

    // Applied at once on an open channel.
    EXPECT_TRUE(c.applyDscp(10));
    EXPECT_EQ(intOption(c.fd(), IPPROTO_IP, IP_TOS), 40);
    EXPECT_TRUE(c.setNagleAlgorithm(1));
    EXPECT_EQ(intOption(c.fd(), IPPROTO_TCP, TCP_NODELAY), 0);

    // Options survive a close and come back at the next open.
    c.close();
    c.open(kIPv4);
    EXPECT_EQ(intOption(c.fd(), IPPROTO_IP, IP_TOS), 40);
    c.close();

    SocketChannel plain;
    plain.open(kIPv4);
    EXPECT_EQ(intOption(plain.fd(), IPPROTO_TCP, TCP_NODELAY), 0);  // Nagle on by default
    plain.close();
}

TEST(SocketChannel, AcceptedChannelGetsPriorityDscpAndNagle) {
    Listener listener;
    SocketChannel client;
    client.open(kIPv4);
    ASSERT_EQ(client.connect(loopback(listener.port)), ConnectResult::Connected);
    NonBlockingSocketChannel served;
    served.applyDscp(46);
    served.setNagleAlgorithm(0);
    ASSERT_TRUE(listener.channel.accept(served));
    EXPECT_EQ(intOption(served.fd(), IPPROTO_IP, IP_TOS), 184);
    EXPECT_EQ(intOption(served.fd(), IPPROTO_TCP, TCP_NODELAY), 1);
    Packet in;
    in.reset();
    EXPECT_EQ(served.read(in), -1);  // non-blocking: nothing there yet
    EXPECT_EQ(Platform::lastSocketError(), 10035);
    served.close();
    client.close();
}

TEST(SocketChannel, ConnectOutcomes) {
    // A host name is never resolved here: it fails at once, host not found.
    SocketChannel named;
    named.open(kIPv4);
    EXPECT_EQ(named.connect(SocketAddress(G2String("no-such-host.invalid"), 80, false)), ConnectResult::Failed);
    EXPECT_EQ(named.connectError(), 11001);
    EXPECT_FALSE(named.isConnected());
    named.close();

    NonBlockingSocketChannel nbNamed;
    nbNamed.open(kIPv4);
    EXPECT_EQ(nbNamed.connect(SocketAddress(G2String("device.example"), 80, false)), ConnectResult::Failed);
    EXPECT_EQ(nbNamed.connectError(), 11001);
    nbNamed.close();

    // Blocking connect to a port without a listener.
    const std::uint16_t port = closedPort();
    SocketChannel refused;
    refused.open(kIPv4);
    EXPECT_EQ(refused.connect(loopback(port)), ConnectResult::Failed);
    EXPECT_EQ(refused.connectError(), 10061);
    refused.close();

    // Non-blocking: either refused at once or in progress and then refused;
    // never taken as connected.
    NonBlockingSocketChannel nbRefused;
    nbRefused.open(kIPv4);
    const ConnectResult r = nbRefused.connect(loopback(port));
    if (r == ConnectResult::InProgress) {
        ASSERT_TRUE(waitFor(nbRefused.fd(), POLLOUT, 2000));
        EXPECT_EQ(nbRefused.finishConnect(), 10061);
    } else {
        EXPECT_EQ(r, ConnectResult::Failed);
        EXPECT_EQ(nbRefused.connectError(), 10061);
    }
    EXPECT_FALSE(nbRefused.isConnected());
    nbRefused.close();

    // Non-blocking connect to a listener.
    Listener listener;
    NonBlockingSocketChannel nb;
    nb.open(kIPv4);
    const ConnectResult ok = nb.connect(loopback(listener.port));
    ASSERT_NE(ok, ConnectResult::Failed);
    if (ok == ConnectResult::InProgress) {
        ASSERT_TRUE(waitFor(nb.fd(), POLLOUT, 2000));
        EXPECT_EQ(nb.finishConnect(), 0);
    }
    EXPECT_TRUE(nb.isConnected());
    EXPECT_EQ(nb.peerAddress().port(), listener.port);
    nb.close();
}

TEST(ServerSocketChannel, AcceptBeforeBindAndWithoutPendingConnection) {
    ServerSocketChannel unbound;
    unbound.open(kIPv4);
    SocketChannel target;
    try {
        unbound.accept(target);
        FAIL() << "accept before bind must throw";
    } catch (const SocketException& e) {
        EXPECT_EQ(e.code(), 0);
        EXPECT_EQ(e.systemText().toNarrow(), "Socket is not bound yet");
        EXPECT_EQ(e.message().toNarrow(), "ServerSocketChannel::accept:isBound");
    }
    unbound.close();

    NonBlockingServerSocketChannel idle;
    idle.open(kIPv4);
    idle.bind(0, 4, htonl(INADDR_LOOPBACK), kIPv4);
    try {
        idle.accept(target);
        FAIL() << "accept without a connection must throw on a non-blocking listener";
    } catch (const SocketException& e) {
        EXPECT_EQ(e.code(), 10035);
        EXPECT_EQ(e.message().toNarrow(), "ServerSocketChannel::accept:isInvalidFd");
    }
    idle.close();
    EXPECT_FALSE(idle.isBound());
}

TEST(ServerSocketChannel, AcceptedDescriptorTakesTheTargetsModeAndClosesOnExec) {
    // An accepted socket does not take the listener's blocking mode: each
    // target kind gets its own from either listener, and attach (of a
    // descriptor not accepted for it) still sets it.
    struct Case {
        bool nonBlockingListener;
        bool nonBlockingTarget;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "listener " << (c.nonBlockingListener ? "non-blocking" : "blocking")
                                        << ", target " << (c.nonBlockingTarget ? "non-blocking" : "blocking"));
        std::unique_ptr<ServerSocketChannel> listener;
        if (c.nonBlockingListener) {
            listener = std::make_unique<NonBlockingServerSocketChannel>();
        } else {
            listener = std::make_unique<ServerSocketChannel>();
        }
        listener->open(kIPv4);
        listener->bind(0, 4, htonl(INADDR_LOOPBACK), kIPv4);
        SocketChannel client;
        client.open(kIPv4);
        ASSERT_EQ(client.connect(loopback(listener->boundPort())), ConnectResult::Connected);
        std::unique_ptr<SocketChannel> served;
        if (c.nonBlockingTarget) {
            served = std::make_unique<NonBlockingSocketChannel>();
        } else {
            served = std::make_unique<SocketChannel>();
        }
        ASSERT_TRUE(listener->accept(*served));
        EXPECT_EQ((fcntl(served->fd(), F_GETFL) & O_NONBLOCK) != 0, c.nonBlockingTarget);
        EXPECT_NE(fcntl(served->fd(), F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_EQ(served->peerAddress().port(), client.localAddress().port());
        EXPECT_EQ(served->localAddress().address().toNarrow(), "127.0.0.1");
        EXPECT_EQ(served->localAddress().port(), listener->boundPort());

        if (c.nonBlockingTarget) {
            // A blocking descriptor attached to a non-blocking channel is
            // made non-blocking.
            const int flags = fcntl(served->fd(), F_GETFL);
            ASSERT_EQ(fcntl(served->fd(), F_SETFL, flags & ~O_NONBLOCK), 0);
            NonBlockingSocketChannel again;
            ASSERT_TRUE(again.attach(::dup(served->fd()), nullptr));
            EXPECT_NE(fcntl(again.fd(), F_GETFL) & O_NONBLOCK, 0);
            again.close();
        }
        served->close();
        client.close();
        listener->close();
    }
}

TEST(SocketApiWrapper, FailuresThrowWithTheStepName) {
    try {
        SocketApiWrapper::send(-1, "x", 1);
        FAIL();
    } catch (const SocketException& e) {
        EXPECT_EQ(e.message().toNarrow(), "SocketApiWrapper::send");
        EXPECT_EQ(e.code(), 10009);
    }
    const int fd = SocketApiWrapper::createStreamSocket(kIPv4);
    ASSERT_NE(fd, -1);
    EXPECT_THROW(SocketApiWrapper::bind(fd, 0, 0, 99), SocketException);
    SocketApiWrapper::setReuseAddress(fd, 1);
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_REUSEADDR), 1);
    SocketApiWrapper::setLinger(fd, true, 3);
    SocketApiWrapper::closeSocket(fd);
    EXPECT_EQ(SocketApiWrapper::createStreamSocket(7), -1);
}

TEST(WakeUpChannelPair, OneWakeUpInFlight) {
    WakeUpChannelPair pair;
    EXPECT_EQ(pair.readFd(), -1);
    pair.wake();  // not set up: nothing happens
    pair.open();
    ASSERT_TRUE(pair.isSetUp());
    const int fd = pair.readFd();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(waitFor(fd, POLLIN, 0));

    // Two wake-ups before a drain send one signal.
    pair.wake();
    pair.wake();
    EXPECT_TRUE(pair.isPending());
    ASSERT_TRUE(waitFor(fd, POLLIN, 0));
    std::uint64_t value = 0;
    ASSERT_EQ(read(fd, &value, sizeof value), static_cast<ssize_t>(sizeof value));
    EXPECT_EQ(value, 1u);

    pair.drain();
    EXPECT_FALSE(pair.isPending());
    pair.wake();
    EXPECT_TRUE(waitFor(fd, POLLIN, 0));
    pair.drain();
    EXPECT_FALSE(waitFor(fd, POLLIN, 0));

    pair.open();  // set up already: same descriptor
    EXPECT_EQ(pair.readFd(), fd);
    pair.close();
    EXPECT_FALSE(pair.isSetUp());
    EXPECT_EQ(pair.readFd(), -1);
}

TEST(WakeUpChannelPair, WakeUpsFromManyThreadsAreNeverLost) {
    WakeUpChannelPair pair;
    pair.open();
    std::atomic<bool> stop{false};
    std::atomic<int> drains{0};
    std::thread dispatcher([&] {
        while (!stop.load()) {
            if (waitFor(pair.readFd(), POLLIN, 10)) {
                pair.drain();
                drains.fetch_add(1);
            }
        }
    });
    std::vector<std::thread> wakers;
    for (int t = 0; t < 4; ++t) {
        wakers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) pair.wake();
        });
    }
    for (std::thread& w : wakers) w.join();
    // Once the dispatcher has caught up, a new wake-up still gets through.
    for (int i = 0; i < 500 && pair.isPending(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(pair.isPending());
    const int before = drains.load();
    pair.wake();
    for (int i = 0; i < 500 && drains.load() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(drains.load(), before);
    stop.store(true);
    dispatcher.join();
    pair.close();
}
