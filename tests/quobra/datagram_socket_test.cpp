#include "quobra/DatagramSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "pemra/SocketAddress.h"
#include "pemra/SocketException.h"

using namespace Ovix;

namespace {

SocketAddress loopback(std::uint16_t port) { return SocketAddress(G2String("127.0.0.1"), port, false); }

bool isOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

}  // namespace

TEST(DatagramSocket, SendAndReceiveOnLoopback) {
    DatagramSocket a;
    DatagramSocket b;
    a.open();
    b.open();
    b.bind(0);
    EXPECT_TRUE(b.isBound());
    const std::uint16_t port = b.boundPort();
    ASSERT_NE(port, 0);

    const std::string text = "binding request";
    int sent = -1;
    ASSERT_TRUE(a.sendTo(text.data(), text.size(), loopback(port), 1000, sent));
    EXPECT_EQ(sent, static_cast<int>(text.size()));

    char buffer[64] = {};
    SocketAddress from;
    int got = -1;
    ASSERT_TRUE(b.receiveFrom(buffer, sizeof buffer, from, 2000, got));
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), text);
    EXPECT_EQ(from.address().toNarrow(), "127.0.0.1");
    EXPECT_EQ(from.port(), a.boundPort());
    EXPECT_EQ(from.hostName().toNarrow(), "Unknown");

    // A name is looked up as IPv4.
    ASSERT_TRUE(a.sendTo("x", 1, SocketAddress(G2String("localhost"), port, false), 1000, sent));
    ASSERT_TRUE(b.receiveFrom(buffer, sizeof buffer, from, 2000, got));
    EXPECT_EQ(got, 1);
}

TEST(DatagramSocket, TimeOutIsNoError) {
    DatagramSocket s;
    s.open();
    s.bind(0);
    char buffer[16];
    SocketAddress from;
    int got = 12345;
    EXPECT_FALSE(s.receiveFrom(buffer, sizeof buffer, from, 0, got));  // only polls
    EXPECT_EQ(got, 12345);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.receiveFrom(buffer, sizeof buffer, from, 50, got));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_EQ(got, 12345);

    // Waiting works the same in blocking mode, which is restored afterwards.
    s.setBlocking(true);
    EXPECT_FALSE(s.receiveFrom(buffer, sizeof buffer, from, 20, got));
    EXPECT_TRUE(s.isBlocking());
    EXPECT_EQ(fcntl(s.fd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(DatagramSocket, OversizedDatagramRaises) {
    DatagramSocket a;
    DatagramSocket b;
    a.open();
    b.open();
    b.bind(0);
    const std::vector<char> big(100, 'z');
    int sent = 0;
    ASSERT_TRUE(a.sendTo(big.data(), big.size(), loopback(b.boundPort()), 1000, sent));
    char small[10];
    SocketAddress from;
    int got = 0;
    try {
        b.receiveFrom(small, sizeof small, from, 2000, got);
        FAIL() << "a truncated datagram must raise";
    } catch (const SocketException& e) {
        EXPECT_EQ(e.code(), 10040);
        EXPECT_EQ(e.message().toNarrow(), "SocketApiWrapper::recvFrom");
    }
}

TEST(DatagramSocket, EmptyDestinationIsAnError) {
    DatagramSocket s;
    s.open();
    int sent = -7;
    try {
        s.sendTo("x", 1, SocketAddress(), 100, sent);
        FAIL() << "an empty destination must not be sent to (nor broadcast)";
    } catch (const SocketException& e) {
        EXPECT_EQ(e.code(), 10039);
    }
    EXPECT_EQ(sent, -7);
    try {
        s.sendTo("x", 1, SocketAddress(G2String("no-such-host.invalid"), 9, false), 100, sent);
        FAIL() << "an unknown name must raise";
    } catch (const SocketException& e) {
        EXPECT_EQ(e.message().toNarrow(), "SocketApiWrapper::sendTo:getHostByName");
    }
}

TEST(DatagramSocket, OpenCloseAndAttachedLifetime) {
    int fd = -1;
    {
        DatagramSocket attached(true);
        attached.open();
        fd = attached.fd();
        ASSERT_GE(fd, 0);
    }
    EXPECT_TRUE(isOpenDescriptor(fd));  // left open for its other owner
    close(fd);

    // Opening again closes the old socket first, which also ends the
    // attachment.
    DatagramSocket s(true);
    s.open();
    s.open();
    EXPECT_NE(s.fd(), -1);
    EXPECT_FALSE(s.isAttached());
    s.bind(0);
    EXPECT_EQ(s.close(), -1);
    EXPECT_EQ(s.fd(), -1);
    EXPECT_FALSE(s.isBound());
    EXPECT_EQ(s.port(), 0);

    int ownedFd = -1;
    {
        DatagramSocket owned;
        owned.open();
        ownedFd = owned.fd();
    }
    EXPECT_FALSE(isOpenDescriptor(ownedFd));
}

// A UDT connection takes the socket and the descriptor the object held, and
// closes it when it ends: the object must never touch that number again (it
// may name another descriptor by then), yet still tells its port.
TEST(DatagramSocket, AHandOverForgetsTheDescriptorAndKeepsThePort) {
    DatagramSocket s;
    s.open();
    s.bind(0);
    const std::uint16_t port = s.boundPort();
    ASSERT_NE(port, 0);
    close(s.fd());
    s.handOver(port);
    EXPECT_EQ(s.fd(), -1);
    EXPECT_TRUE(s.isAttached());
    EXPECT_EQ(s.boundPort(), port);
    // Opening again ends the attachment: the new socket is the object's own.
    s.open();
    EXPECT_NE(s.fd(), -1);
    EXPECT_FALSE(s.isAttached());
}
