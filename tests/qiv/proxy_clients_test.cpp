// The proxy's path clients: the UDT client and the relay client hand every
// event to their listener; the STUN client learns a session socket's mapping
// and leaves the socket to the UDT connect that follows.

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pemra/Packet.h"
#include "pemra/SocketAddress.h"
#include "qiv/QivRelayClient.h"
#include "qiv/QivStunClient.h"
#include "qiv/QivUdtClient.h"
#include "quobra/DatagramSocket.h"
#include "support/ManualTicks.h"
#include "support/StunTestKit.h"
#include "tarvik/CommonSession.h"

namespace Ovix {
namespace {

using namespace std::chrono_literals;
using OvixTest::eventually;

// Every listener call as a line of text.
class Calls {
public:
    void add(std::string line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool has(const std::string& line) {
        for (const std::string& l : lines()) {
            if (l == line) return true;
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

std::string text(const Packet& packet) {
    return std::string(reinterpret_cast<const char*>(packet.buffer()), packet.totalLength());
}

class UdtRecorder : public QivUdtClientListener {
public:
    void udtConnected(std::int32_t h) override { calls.add("connected " + std::to_string(h)); }
    void udtDisconnected(std::int32_t h, std::int32_t r) override {
        calls.add("disconnected " + std::to_string(h) + " " + std::to_string(r));
    }
    void udtReceived(std::int32_t h, Packet& p) override { calls.add("received " + std::to_string(h) + " " + text(p)); }
    void udtSendWindow(std::int32_t h, std::uint32_t free, std::int32_t key) override {
        calls.add("window " + std::to_string(h) + " " + std::to_string(free) + " " + std::to_string(key));
    }
    Calls calls;
};

class RelayRecorder : public QivRelayClientListener {
public:
    void relayConnected(std::int32_t h) override { calls.add("connected " + std::to_string(h)); }
    void relayDisconnected(std::int32_t h, std::int32_t r) override {
        calls.add("disconnected " + std::to_string(h) + " " + std::to_string(r));
    }
    void relayNegotiated(std::int32_t h, bool ok) override {
        calls.add("negotiated " + std::to_string(h) + " " + std::to_string(ok));
    }
    void relayTunnelReady(std::int32_t h, std::uint8_t code) override {
        calls.add("tunnel " + std::to_string(h) + " " + std::to_string(code));
    }
    std::uint32_t relayReceived(std::int32_t h, Packet& p) override {
        calls.add("received " + std::to_string(h) + " " + text(p));
        return 4000;
    }
    void relaySendWindow(std::int32_t h, std::uint32_t free, std::int32_t key) override {
        calls.add("window " + std::to_string(h) + " " + std::to_string(free) + " " + std::to_string(key));
    }
    Calls calls;
};

Packet chunk(const std::string& bytes) {
    Packet packet;
    packet.setHeaderKind(Packet::kKindRaw);
    packet.writeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    packet.end(false);
    return packet;
}

SocketAddress loopback(std::uint16_t port) {
    return SocketAddress(G2String(u"127.0.0.1"), port, false);
}

// A started UDT client with its recorder.
struct UdtEnd {
    UdtEnd() { client.setListener(&recorder); }
    UdtRecorder recorder;
    QivUdtClient client{2, 102400, 102400, 120000};
    bool connectedOn(std::int32_t handle) { return recorder.calls.has("connected " + std::to_string(handle)); }
};

void openBound(DatagramSocket& socket) {
    socket.open();
    socket.bind(0);
}

// ---- UDT client ------------------------------------------------------------------------------

TEST(UdtClient, EveryHookReachesTheListenerAndNothingHappensWithoutOne) {
    QivUdtClient client(2, 102400, 102400, 120000);
    Packet data = chunk("abc");
    EXPECT_TRUE(client.onConnected(1000, 7));
    client.onRawPacket(1000, data);
    client.onSendCompleted(1000, 500, 3);
    client.onDisconnected(1000, 14, 7);

    UdtRecorder recorder;
    client.setListener(&recorder);
    EXPECT_TRUE(client.onConnected(1000, 7));
    client.onRawPacket(1000, data);
    client.onSendCompleted(1000, 500, 3);
    client.onDisconnected(1000, 14, 7);
    EXPECT_EQ(recorder.calls.lines(), (std::vector<std::string>{"connected 1000", "received 1000 abc",
                                                                "window 1000 500 3", "disconnected 1000 14"}));
}

TEST(UdtClient, TwoClientsConnectOnLoopbackAndCarryBytes) {
    UdtEnd a;
    UdtEnd b;
    ASSERT_TRUE(a.client.start());
    ASSERT_TRUE(b.client.start());
    DatagramSocket socketA;
    DatagramSocket socketB;
    openBound(socketA);
    openBound(socketB);
    const std::int32_t handleA = a.client.connect(&socketA, loopback(socketB.boundPort()), 5000, 0);
    const std::int32_t handleB = b.client.connect(&socketB, loopback(socketA.boundPort()), 5000, 0);
    ASSERT_GE(handleA, 0);
    ASSERT_GE(handleB, 0);
    ASSERT_TRUE(eventually([&] { return a.connectedOn(handleA) && b.connectedOn(handleB); }));
    ASSERT_TRUE(a.client.send(handleA, chunk("through the hole")));
    EXPECT_TRUE(
        eventually([&] { return b.recorder.calls.has("received " + std::to_string(handleB) + " through the hole"); }));
    a.client.disconnect(handleA, false, false);
    EXPECT_TRUE(eventually([&] {
        return a.recorder.calls.has("disconnected " + std::to_string(handleA) + " " +
                                    std::to_string(CommonSession::kReasonLocalClose));
    }));
}

// ---- relay client ----------------------------------------------------------------------------

TEST(RelayClient, EveryHookReachesTheListenerAndTunnelBytesWaitForOne) {
    QivRelayClient client(2);
    Packet data = chunk("tunnel");
    // Without a listener a relay packet is answered with 0: receiving stops.
    EXPECT_EQ(client.onDataReceived(1000, data), 0u);
    client.onNegotiated(1000, true);

    RelayRecorder recorder;
    client.setListener(&recorder);
    EXPECT_TRUE(client.onConnected(1000, 0));
    client.onNegotiated(1000, false);
    client.onTunnelReady(1000, 5);
    EXPECT_EQ(client.onDataReceived(1000, data), 4000u);
    client.onSendCompleted(1000, 800, 2);
    client.onDisconnected(1000, 10, 0);
    EXPECT_EQ(recorder.calls.lines(),
              (std::vector<std::string>{"connected 1000", "negotiated 1000 0", "tunnel 1000 5", "received 1000 tunnel",
                                        "window 1000 800 2", "disconnected 1000 10"}));
}

// ---- STUN client -----------------------------------------------------------------------------

class StunOutcome : public QivStunClientListener {
public:
    void stunMappedAddress(QivStunClient& client, const SocketAddress& local, const SocketAddress& mapped) override {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("mapped " + mapped.address().toNarrow() + ":" + std::to_string(mapped.port()) + " local [" +
                         local.address().toNarrow() + "]:" + std::to_string(local.port()));
        // The session lets go of the socket from inside the callback.
        client.finish(true);
    }
    void stunFailed(QivStunClient& client, bool timedOut) override {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::string("failed ") + (timedOut ? "timed out" : "answered"));
        client.finish(true);
    }
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::mutex mutex;
    std::vector<std::string> events;
};

struct StunClient : ::testing::Test {
    OvixTest::UdpPeer server{"127.0.0.1"};
    OvixTest::ManualTicks ticks;
    StunOutcome recorder;
    std::shared_ptr<DatagramSocket> socket = std::make_shared<DatagramSocket>();
    QivStunClient client{recorder, ticks};

    // The next request the server receives.
    std::optional<OvixTest::ParsedStun> nextRequest(OvixTest::Datagram& from) {
        const auto d = server.receive(5s);
        if (!d) return std::nullopt;
        from = *d;
        return OvixTest::parseStun(d->bytes);
    }
    void waitEvents(std::size_t n) {
        ASSERT_TRUE(eventually([&] { return recorder.taken().size() >= n; }));
    }
};

TEST_F(StunClient, ReportsTheMappedAddressAndLeavesTheSocketForTheUdtConnect) {
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(client.setSocket(socket));
    EXPECT_GE(client.port(), G2StunCommon::kFirstRandomPort);
    EXPECT_LT(client.port(), G2StunCommon::kFirstRandomPort + G2StunCommon::kRandomPortCount);
    client.start(server.address());
    OvixTest::Datagram from;
    const auto request = nextRequest(from);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->type, G2StunMessage::kBindingRequest);
    EXPECT_EQ(from.port, client.port());
    server.sendTo(OvixTest::stunPacket(G2StunMessage::kBindingResponse, request->id,
                                       OvixTest::addressAttribute(1, "203.0.113.9", 61000)),
                  from.ip, from.port);
    waitEvents(1);
    EXPECT_EQ(recorder.taken()[0], "mapped 203.0.113.9:61000 local []:" + std::to_string(client.port()));

    // The socket stays open after stop, and the UDT connect takes it.
    client.stop(false);
    ASSERT_TRUE(socket->fd() >= 0 && ::fcntl(socket->fd(), F_GETFD) != -1);
    UdtEnd a;
    UdtEnd b;
    ASSERT_TRUE(a.client.start());
    ASSERT_TRUE(b.client.start());
    DatagramSocket peer;
    openBound(peer);
    const std::int32_t handleA = a.client.connect(socket.get(), loopback(peer.boundPort()), 5000, 0);
    ASSERT_GE(handleA, 0);
    ASSERT_GE(b.client.connect(&peer, loopback(client.port()), 5000, 0), 0);
    EXPECT_TRUE(socket->isAttached());
    EXPECT_TRUE(eventually([&] { return a.connectedOn(handleA); }));
}

TEST_F(StunClient, AnErrorResponseAndAnAnswerWithoutMappingFail) {
    ASSERT_TRUE(client.setSocket(socket));
    client.start(server.address());
    OvixTest::Datagram from;
    auto request = nextRequest(from);
    ASSERT_TRUE(request.has_value());
    server.sendTo(OvixTest::stunPacket(G2StunMessage::kBindingErrorResponse, request->id,
                                       OvixTest::errorCodeAttribute(4, 0, "Bad Request")),
                  from.ip, from.port);
    waitEvents(1);
    EXPECT_EQ(recorder.taken()[0], "failed answered");

    // A new binding on a fresh endpoint: the answer names no mapping.
    client.stop(false);
    ASSERT_TRUE(client.setSocket(socket));
    client.start(server.address());
    request = nextRequest(from);
    ASSERT_TRUE(request.has_value());
    server.sendTo(OvixTest::stunPacket(G2StunMessage::kBindingResponse, request->id), from.ip, from.port);
    waitEvents(2);
    EXPECT_EQ(recorder.taken()[1], "failed answered");

    // Path 3 ends here: the UDT bind never took the socket, so the session's
    // socket object closes it when it goes.
    client.stop(false);
    const int fd = socket->fd();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(socket->isAttached());
    socket.reset();
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST_F(StunClient, EightUnansweredSendsTimeOut) {
    ASSERT_TRUE(client.setSocket(socket));
    client.start(server.address());
    int sends = 0;
    // Each interval on the manual clock brings one more send; the ninth never comes.
    for (int round = 0; round < 40 && recorder.taken().empty(); ++round) {
        while (server.receive(100ms)) ++sends;
        ticks.advance(G2StunClient::kRequestIntervalMs + 1);
    }
    waitEvents(1);
    while (server.receive(100ms)) ++sends;
    EXPECT_EQ(recorder.taken()[0], "failed timed out");
    EXPECT_EQ(sends, 1 + G2StunClient::kRetransmissionLimit);
}

}  // namespace
}  // namespace Ovix
