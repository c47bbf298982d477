#pragma once
// The UDT dispatcher as a kind of the dispatcher conformance suite. Its
// sessions connect in rendezvous mode to a far UDT endpoint; a bridge copies
// the bytes between that endpoint and a local stream socket, so the suite's
// plain-socket far end (RawSocket) serves for UDT too. The cases built on
// TCP alone (refused and timed-out TCP connects, accepts, TLS, idle timers,
// descriptor numbers, addresses of the TCP descriptor) are left out, each
// with its reason.
//
// Header only: it is included by the conformance suite alone, which also
// gets the library's start-up for its whole run from here.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <udt/udt.h>

#include "LoopbackPeer.h"
#include "TestSession.h"
#include "UdtTestSupport.h"
#include "pemra/G2UdtSelectDispatcher.h"
#include "pemra/G2UdtSessionContextImpl.h"
#include "pemra/G2UdtSocketChannel.h"
#include "pemra/SocketAddress.h"
#include "support/Eventually.h"

namespace Ovix::Test {

inline ::testing::Environment* const kUdtConformanceLibrary =
    ::testing::AddGlobalTestEnvironment(new UdtLibraryEnvironment);

// The far end of one UDT connection: a rendezvous UDT socket on its own
// loopback UDP socket, whose bytes two threads copy to and from one end of a
// local stream socket pair. The other end is the test's RawSocket. The end
// of either side ends the other.
//
// Only the thread that receives from the UDT socket closes it (or the
// destructor, once both threads are gone): the library hands a call the
// socket's state without holding it, and frees that state about a second
// after a close, so a close from one thread while another is inside a call on
// the socket can leave that call working on freed memory.
class UdtBridge {
public:
    explicit UdtBridge(int bufferBytes) {
        if (!udp_.valid()) return;
        udt_ = G2UdtSocketChannel::createUdtSocket(udp_.fd(), bufferBytes, bufferBytes, true, true, AF_INET,
                                                  SOCK_STREAM);
        if (udt_ != -1) udp_.release();
    }
    ~UdtBridge() {
        stop_.store(true);
        if (in_.joinable()) in_.join();
        if (out_.joinable()) out_.join();
        if (udt_ != -1 && !closed_.load()) UDT::close(udt_);
        if (local_ >= 0) ::close(local_);
    }
    UdtBridge(const UdtBridge&) = delete;
    UdtBridge& operator=(const UdtBridge&) = delete;

    bool valid() const { return udt_ != -1; }
    std::uint16_t port() const { return udp_.port(); }

    // Starts the far end's connect to the session's UDP port and the
    // copying; returns the test's end of the stream (invalid on failure).
    RawSocket start(std::uint16_t sessionPort) {
        int pair[2];
        if (udt_ == -1 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return RawSocket();
        local_ = pair[0];
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        peer.sin_port = htons(sessionPort);
        if (UDT::connect(udt_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == UDT::ERROR) {
            ::close(pair[1]);
            return RawSocket();
        }
        in_ = std::thread([this] { fromUdt(); });
        out_ = std::thread([this] { toUdt(); });
        return RawSocket(pair[1]);
    }

    // True once the far end's rendezvous has finished. The two ends finish
    // it apart: the session may be connected while this end still waits for
    // the last handshake, and a session closed in between is never heard of
    // here (the library ignores a close that comes before the handshake).
    bool waitConnected() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kUdtRendezvousTtl);
        while (!stop_.load() && std::chrono::steady_clock::now() < until) {
            const UDTSTATUS state = UDT::getsockstate(udt_);
            if (state == CONNECTED) return true;
            if (state != CONNECTING) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

private:
    // UDT to the local stream; the stream's write side ends with the
    // connection. Also closes the UDT socket once the test closed its end.
    void fromUdt() {
        if (waitConnected()) {
            std::vector<char> buffer(65536);
            const int timeout = 50;
            bool on = true;
            UDT::setsockopt(udt_, 0, UDT_RCVSYN, &on, sizeof on);
            UDT::setsockopt(udt_, 0, UDT_RCVTIMEO, &timeout, sizeof timeout);
            while (!stop_.load()) {
                if (localEnded_.load()) {
                    closed_.store(true);
                    UDT::close(udt_);
                    break;
                }
                const int n = UDT::recv(udt_, buffer.data(), static_cast<int>(buffer.size()), 0);
                if (n == UDT::ERROR) {
                    if (UDT::getlasterror_code() == CUDTException::ETIMEOUT) continue;
                    break;
                }
                if (!writeAll(buffer.data(), static_cast<std::size_t>(n))) break;
            }
        }
        ::shutdown(local_, SHUT_WR);
    }

    // The local stream to UDT; its end asks fromUdt to close the UDT socket.
    void toUdt() {
        if (!waitConnected()) return;
        const int timeout = 50;
        bool on = true;
        UDT::setsockopt(udt_, 0, UDT_SNDSYN, &on, sizeof on);
        UDT::setsockopt(udt_, 0, UDT_SNDTIMEO, &timeout, sizeof timeout);
        std::vector<char> buffer(65536);
        while (!stop_.load()) {
            pollfd p{local_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(local_, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                // The test closed its end: so does the far end. This thread
                // makes no UDT call after this.
                localEnded_.store(true);
                return;
            }
            std::size_t done = 0;
            while (done < static_cast<std::size_t>(n) && !stop_.load()) {
                const int sent =
                    UDT::send(udt_, buffer.data() + done, static_cast<int>(static_cast<std::size_t>(n) - done), 0);
                if (sent == UDT::ERROR) {
                    if (UDT::getlasterror_code() == CUDTException::ETIMEOUT) continue;
                    return;
                }
                done += static_cast<std::size_t>(sent);
            }
        }
    }

    bool writeAll(const char* data, std::size_t length) {
        while (length > 0) {
            const ssize_t n = ::send(local_, data, length, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += n;
            length -= static_cast<std::size_t>(n);
        }
        return true;
    }

    LoopbackUdpSocket udp_;
    int udt_ = -1;
    int local_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> localEnded_{false};
    std::atomic<bool> closed_{false};
    std::thread in_;
    std::thread out_;
};

// A UDT dispatcher that keeps the bridges of its connections until it goes.
class ConformanceUdtDispatcher : public G2UdtSelectDispatcher {
public:
    ConformanceUdtDispatcher(std::int32_t count, std::int32_t bufferBytes)
        : G2UdtSelectDispatcher(count, bufferBytes, bufferBytes) {}
    ~ConformanceUdtDispatcher() override {
        stop();
        bridges_.clear();
    }
    void keep(std::unique_ptr<UdtBridge> bridge) { bridges_.push_back(std::move(bridge)); }

private:
    std::vector<std::unique_ptr<UdtBridge>> bridges_;
};

struct UdtDispatcherKind {
    static std::unique_ptr<Dispatcher> make(std::int32_t clients, std::int32_t /*servers*/, std::uint32_t dataQueue,
                                            std::uint32_t /*secondQueue*/) {
        return std::make_unique<ConformanceUdtDispatcher>(clients, static_cast<std::int32_t>(dataQueue));
    }
    // The worker's select always waits 10 ms at most.
    static void setPassTimeout(Dispatcher& /*dispatcher*/, std::uint32_t /*ms*/) {}
    static std::vector<std::uint32_t> threadIds(Dispatcher& dispatcher) {
        return {static_cast<G2UdtSelectDispatcher&>(dispatcher).worker().threadId()};
    }
    // No idle timer: the cases that would use these are left out.
    static constexpr std::int32_t kQuietIdleReason = 0;
    static constexpr std::int32_t kBusyIdleReason = 0;

    // A connected session and the test's end of the bridge to its far end.
    static RawSocket connectPair(Dispatcher& dispatcher, TestSession& session, std::uint32_t idleTimeout) {
        auto& udt = static_cast<ConformanceUdtDispatcher&>(dispatcher);
        auto bridge = std::make_unique<UdtBridge>(udt.sendBufferSize());
        EXPECT_TRUE(bridge->valid());
        LoopbackUdpSocket udp;
        const std::uint16_t sessionPort = udp.port();
        if (!udt.bindSession(&session, udp.fd(), idleTimeout, 10000)) {
            ADD_FAILURE() << "no UDT channel or context for the session";
            return RawSocket();
        }
        udp.release();
        session.context()->asyncConnect(SocketAddress(G2String(u"127.0.0.1"), bridge->port(), false));
        RawSocket peer = bridge->start(sessionPort);
        EXPECT_TRUE(peer.valid());
        EXPECT_TRUE(session.waitForConnect());
        // Both ends, so that what the test does next reaches the far end.
        EXPECT_TRUE(bridge->waitConnected());
        EXPECT_EQ(session.connects(), 1) << "reasons: " << ::testing::PrintToString(session.reasons());
        udt.keep(std::move(bridge));
        return peer;
    }

    // True once bytes the test's end sent have reached the session's UDT
    // socket: the bridge carries them on its own threads, so they may still
    // be on their way after the test's send returned.
    static bool waitUntilReadable(TestSession& session) {
        auto* context = dynamic_cast<G2UdtSessionContextImpl*>(session.contextImpl());
        if (context == nullptr || context->udtChannel() == nullptr) return false;
        const int socket = context->udtChannel()->udtSocket();
        return OvixTest::eventually([socket] {
            std::int32_t packets = 0;
            int length = sizeof packets;
            return UDT::getsockopt(socket, 0, UDT_RCVDATA, &packets, &length) != UDT::ERROR && packets > 0;
        });
    }

    // Why a case does not apply to UDT, or null when it does.
    static const char* skipReason(std::string_view test) {
        struct Skip {
            const char* test;
            const char* reason;
        };
        static constexpr Skip kSkips[] = {
            {"ConnectSucceeds", "it checks the addresses of the TCP descriptor; a UDT channel has none"},
            {"RefusedConnectGives10061AndFreesTheContext",
             "a rendezvous peer cannot refuse: an unanswered UDT connect runs to its time-out"},
            {"ConnectTimeOutGives10060", "a UDT connect that times out reports -1 (udt_dispatcher_test)"},
            {"IdleConnectionOnQuietDispatcherClosesWithQuietReason", "the UDT dispatcher keeps no idle timer"},
            {"IdleConnectionOnBusyDispatcherClosesWithBusyReason", "the UDT dispatcher keeps no idle timer"},
            {"GracefulPeerCloseGivesReasonZero",
             "it starts with a refused TCP connect; the UDT peer's close is in udt_dispatcher_test"},
            {"ElevenHundredConnectionsAboveDescriptor1023",
             "UDT sockets are library ids, never polled by descriptor number"},
            {"ConnectFromACloseCallbackStartsWithoutWaitingForThePass",
             "it makes a TCP connect; the UDT worker is never woken, it polls every 10 ms"},
            {"AcceptsThroughItsListeningContext", "UDT connections are never accepted"},
            {"AnAcceptorFailingOnARefusalLeavesNoConnectionOpen", "UDT connections are never accepted"},
            {"AnAcceptorFailingAfterItClosedTheChannelDoesNotLoseItsNextConnection",
             "UDT connections are never accepted"},
            {"TlsModesCarryPacketsIntact", "a UDT channel never carries TLS"},
            {"TlsDeviceIsPinnedOnFirstContactAndRefusedWithAnotherCertificate", "a UDT channel never carries TLS"},
        };
        for (const Skip& skip : kSkips) {
            if (test == skip.test) return skip.reason;
        }
        return nullptr;
    }
};

}  // namespace Ovix::Test
