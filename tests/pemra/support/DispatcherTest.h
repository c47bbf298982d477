#pragma once
// The fixture the dispatcher suites share: the dispatcher under test, the
// sessions it serves (alive as long as the fixture), and connects of a
// session to a far end on 127.0.0.1.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <utility>
#include <vector>

#include "LoopbackPeer.h"
#include "TestSession.h"
#include "core/text/G2String.h"
#include "pemra/SocketAddress.h"

namespace Ovix::Test {

template <class D>
class DispatcherTest : public ::testing::Test {
protected:
    // idleTimeout: the idle time-out of a connect that names none.
    explicit DispatcherTest(std::uint32_t idleTimeout) : idleTimeout_(idleTimeout) {}

    void TearDown() override {
        // Before the sessions go: no thread of the dispatcher may call them later.
        if (dispatcher) dispatcher->stop();
        dispatcher.reset();
    }

    template <class S = TestSession, class... Args>
    S& add(Args&&... args) {
        auto owned = std::make_unique<S>(std::forward<Args>(args)...);
        S& session = *owned;
        sessions.push_back(std::move(owned));
        return session;
    }

    // Binds session and asks its context to connect to 127.0.0.1:port.
    bool connect(TestSession& session, std::uint16_t port) { return connect(session, port, idleTimeout_); }
    bool connect(TestSession& session, std::uint16_t port, std::uint32_t idleTimeout,
                 std::uint32_t connectTimeout = 10000) {
        session.setAddressFamily(AddressFamily::IPv4);
        if (!dispatcher->connect(&session, idleTimeout, connectTimeout)) return false;
        session.context()->asyncConnect(SocketAddress(G2String(u"127.0.0.1"), port, false));
        return true;
    }

    // A connected session and the raw socket of its far end.
    RawSocket connectPair(RawListener& listener, TestSession& session) {
        return connectPair(listener, session, idleTimeout_);
    }
    RawSocket connectPair(RawListener& listener, TestSession& session, std::uint32_t idleTimeout) {
        using namespace std::chrono_literals;
        EXPECT_TRUE(connect(session, listener.port(), idleTimeout));
        RawSocket peer = listener.accept(10s);
        EXPECT_TRUE(peer.valid());
        EXPECT_TRUE(session.waitForConnect());
        return peer;
    }

    std::vector<std::unique_ptr<TestSession>> sessions;
    std::unique_ptr<D> dispatcher;

private:
    const std::uint32_t idleTimeout_;
};

// Connects non-blocking sockets to listener, which never accepts, until one
// hangs because the accept queue is full (hanging is then true) or eight have
// completed; the sockets stay in fillers.
inline void fillAcceptQueue(const RawListener& listener, std::vector<RawSocket>& fillers, bool& hanging) {
    hanging = false;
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
}

}  // namespace Ovix::Test
