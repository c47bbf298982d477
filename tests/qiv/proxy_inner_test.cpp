// The local proxy's two halves on loopback: the listening half with a plain
// socket as the login client, the connecting half with a scripted device.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/archive/G2Archive.h"
#include "core/text/G2Secret.h"
#include "pemra/ChannelConfig.h"
#include "pemra/IOCPDispatcher.h"
#include "pemra/Packet.h"
#include "pemra/SelectDispatcher.h"
#include "pemra/SocketAddress.h"
#include "qiv/G2QivProxyInnerClientFacade.h"
#include "qiv/G2QivProxyInnerServerFacade.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
#include "support/DevicePackets.h"
#include "support/Eventually.h"
#include "support/LocalClient.h"
#include "support/ScriptedDevice.h"
#include "support/SessionLookupHook.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/ProxyConnectionAccess.h"
#include "tarvik/TarvikException.h"

namespace Ovix {
namespace {

using ByteVector = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
using OvixTest::eventually;

constexpr std::uint32_t kIdleTimeout = 120000;

ByteVector bytesOf(const std::string& text) {
    return ByteVector(text.begin(), text.end());
}

ByteVector packetBytes(const Packet& packet) {
    return ByteVector(packet.buffer(), packet.buffer() + packet.totalLength());
}

// A chunk of raw bytes as the proxy sends it.
Packet rawPacket(const ByteVector& bytes) {
    Packet packet;
    packet.setHeaderKind(Packet::kKindRaw);
    packet.writeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    packet.end(false);
    return packet;
}

G2QivProxyConnectionInfo sampleRecord() {
    G2QivProxyConnectionInfo record;
    record.deviceName = G2String(u"front door");
    record.key = G2QivKey(G2String(u"device-key"));
    record.port = 8016;
    record.user = G2String(u"admin");
    record.password = G2Secret(u"secret");
    record.pathOrder = {1, 3};
    return record;
}

ByteVector tunnelRequest(const G2QivProxyConnectionInfo& record) {
    Packet packet;
    makeTunnelRequest(packet, record);
    return packetBytes(packet);
}

using OvixTest::LocalClient;

// ---- the listening half -------------------------------------------------------------------

class TestInnerServer : public G2QivProxyInnerServerFacade, public OvixTest::SessionLookupHook {
public:
    explicit TestInnerServer(Dispatcher& dispatcher) : G2QivProxyInnerServerFacade(4, 0, dispatcher, kIdleTimeout) {}
    ~TestInnerServer() override { stop(); }

    CommonSession* session(std::int32_t channel) override {
        sessionLookedUp();
        return G2QivProxyInnerServerFacade::session(channel);
    }

    void onAccepted(std::int32_t handle) override { accepted.fetch_add(1), lastHandle.store(handle); }
    void onDisconnected(std::int32_t /*handle*/, std::int32_t /*reason*/, std::int32_t /*userValue*/) override {
        disconnected.fetch_add(1);
    }
    void openTunnel(std::int32_t handle, const G2QivProxyConnectionInfo& info) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            opened.push_back(info);
            openedHandle = handle;
        }
        if (answerAtOnce) sendRaw(handle, rawPacket(OvixTest::tunnelResult(0, 2, 0)));
    }
    std::uint32_t forwardFromInner(std::int32_t handle, Packet& chunk) override {
        std::uint32_t next = 65536;
        {
            std::lock_guard<std::mutex> lock(mutex);
            forwarded.insert(forwarded.end(), chunk.buffer(), chunk.buffer() + chunk.totalLength());
            chunkSizes.push_back(chunk.totalLength());
        }
        if (onForward) next = onForward(handle, chunk);
        return next;
    }

    ByteVector forwardedBytes() {
        std::lock_guard<std::mutex> lock(mutex);
        return forwarded;
    }
    std::vector<std::uint32_t> sizes() {
        std::lock_guard<std::mutex> lock(mutex);
        return chunkSizes;
    }
    G2QivProxyInnerServerSession& sessionOf(std::int32_t handle) {
        return dynamic_cast<G2QivProxyInnerServerSession&>(sessionByHandle(handle));
    }

    std::atomic<int> accepted{0};
    std::atomic<int> disconnected{0};
    std::atomic<std::int32_t> lastHandle{-1};
    bool answerAtOnce = true;
    std::function<std::uint32_t(std::int32_t, Packet&)> onForward;
    std::mutex mutex;
    std::vector<G2QivProxyConnectionInfo> opened;
    std::int32_t openedHandle = -1;
    ByteVector forwarded;
    std::vector<std::uint32_t> chunkSizes;
};

struct InnerServer : ::testing::Test {
    SelectDispatcher dispatcher{4, 1, G2String(u"QivProxyClientManagerDispatcher"), 102400, 4096};
    std::unique_ptr<TestInnerServer> server;
    std::uint16_t port = 0;

    void SetUp() override {
        dispatcher.setPassTimeout(100);
        server = std::make_unique<TestInnerServer>(dispatcher);
        // Whatever address is asked for, the proxy binds the loopback address.
        ASSERT_TRUE(server->startServer(0, 0, 0, true));
        port = server->boundPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override { server.reset(); }

    std::size_t openedCount() {
        std::lock_guard<std::mutex> lock(server->mutex);
        return server->opened.size();
    }
    // Connects, sends the tunnel request and reads the proxy's answer.
    std::unique_ptr<LocalClient> openTunnel() {
        auto client = std::make_unique<LocalClient>(port);
        EXPECT_TRUE(client->connected());
        EXPECT_TRUE(client->send(tunnelRequest(sampleRecord())));
        const ByteVector answer = OvixTest::tunnelResult(0, 2, 0);
        EXPECT_EQ(client->read(answer.size()), answer);
        return client;
    }
    // The handle of the tunnel opened last.
    std::int32_t openedHandle() {
        std::lock_guard<std::mutex> lock(server->mutex);
        return server->openedHandle;
    }

    // A tunnel whose client leaves at the server's next look-up of a
    // session: its end is reported, the next client opens a tunnel on the
    // same channel, then then() runs, all before the look-up returns.
    struct Replaced {
        std::unique_ptr<LocalClient> first;
        std::int32_t ended = -1;
        std::unique_ptr<LocalClient> next;
        std::int32_t nextHandle = -1;
    };
    void replaceAtNextLookup(Replaced& r, std::function<void()> then = {}) {
        r.first = openTunnel();
        r.ended = openedHandle();
        ASSERT_GE(r.ended, 0);
        server->atNextSessionLookup([this, &r, then] {
            r.first.reset();
            ASSERT_TRUE(eventually([&] { return server->disconnected.load() == 1; }));
            r.next = openTunnel();
            r.nextHandle = openedHandle();
            if (then) then();
        });
    }
};

TEST_F(InnerServer, TunnelRequestOpensATunnelAndBytesPassBothWays) {
    auto client = openTunnel();
    ASSERT_TRUE(eventually([&] { return openedCount() == 1; }));
    std::int32_t handle = -1;
    {
        std::lock_guard<std::mutex> lock(server->mutex);
        EXPECT_EQ(server->opened[0].deviceName, G2String(u"front door"));
        EXPECT_EQ(server->opened[0].key.key, G2String(u"device-key"));
        EXPECT_EQ(server->opened[0].password, G2Secret(u"secret"));
        handle = server->openedHandle;
    }
    EXPECT_EQ(handle, server->lastHandle.load());
    EXPECT_EQ(server->accepted.load(), 1);

    // A hello and anything after it pass unparsed.
    const ByteVector upstream = bytesOf(std::string("\x0a\x20\x00\x00\x00", 5) + std::string(5000, 'u'));
    ASSERT_TRUE(client->send(upstream));
    ASSERT_TRUE(eventually([&] { return server->forwardedBytes().size() == upstream.size(); }));
    EXPECT_EQ(server->forwardedBytes(), upstream);

    const ByteVector downstream = bytesOf(std::string(3000, 'd'));
    ASSERT_TRUE(server->sendRaw(handle, rawPacket(downstream)));
    EXPECT_EQ(client->read(downstream.size()), downstream);
}

TEST_F(InnerServer, AFirstPacketThatIsNoTunnelRequestClosesWithoutAnswer) {
    LocalClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(
        client.send(bytesOf(std::string("\x0a\x04\x00\x00\x00"
                                        "abcd",
                                        9))));  // a hello
    EXPECT_TRUE(client.closedWithoutAnswer());
    EXPECT_EQ(openedCount(), 0u);
    EXPECT_TRUE(eventually([&] { return server->disconnected.load() == 1; }));
}

TEST_F(InnerServer, ARequestWithoutItem1OpensADefaultTunnel) {
    LocalClient client(port);
    Packet packet;
    packet.begin(5500, Packet::kPTypeNew);
    {
        G2Archive archive;
        archive.attach(packet, true);
        archive.detach();
    }
    packet.seek(packet.size());
    packet.end(false);
    ASSERT_TRUE(client.send(packetBytes(packet)));
    ASSERT_TRUE(eventually([&] { return openedCount() == 1; }));
    std::lock_guard<std::mutex> lock(server->mutex);
    EXPECT_TRUE(server->opened[0].key.key.isEmpty());
    EXPECT_TRUE(server->opened[0].pathOrder.empty());
}

TEST_F(InnerServer, BytesBeforeTheProxysFirstWriteAreDiscarded) {
    server->answerAtOnce = false;
    LocalClient client(port);
    ByteVector first = tunnelRequest(sampleRecord());
    const ByteVector early = bytesOf("early bytes");
    first.insert(first.end(), early.begin(), early.end());
    ASSERT_TRUE(client.send(first));
    ASSERT_TRUE(eventually([&] { return openedCount() == 1; }));
    std::int32_t handle = -1;
    {
        std::lock_guard<std::mutex> lock(server->mutex);
        handle = server->openedHandle;
    }
    EXPECT_EQ(server->sessionOf(handle).tunnelState(), G2QivProxyInnerServerSession::kWaitFirstSend);
    // The early bytes are read and dropped before anything is written to
    // the client; bytes read once a write has begun would be kept.
    ASSERT_TRUE(eventually([&] { return server->sessionOf(handle).discardedBytes() == early.size(); }));
    const ByteVector answer = OvixTest::tunnelResult(0, 2, 0);
    ASSERT_TRUE(server->sendRaw(handle, rawPacket(answer)));
    ASSERT_EQ(client.read(answer.size()), answer);
    ASSERT_TRUE(eventually(
        [&] { return server->sessionOf(handle).tunnelState() == G2QivProxyInnerServerSession::kPassThrough; }));
    const ByteVector late = bytesOf("late bytes");
    ASSERT_TRUE(client.send(late));
    ASSERT_TRUE(eventually([&] { return !server->forwardedBytes().empty(); }));
    ASSERT_TRUE(eventually([&] { return server->forwardedBytes().size() >= late.size(); }));
    EXPECT_EQ(server->forwardedBytes(), late);
    EXPECT_EQ(server->sessionOf(handle).discardedBytes(), early.size());
}

// The client's reply to the proxy's answer may be read before the answer's
// send completion has been handled: on a dispatcher that reads on another
// thread meanwhile, the reply is read while the tunnel still opens. It must
// reach the device all the same.
struct OpeningGate {
    // Read on another thread while the completion waits.
    bool concurrentReads = false;
    std::atomic<bool> replySent{false};
    std::atomic<bool> readWhileOpening{false};

    void beforeOpening() const {
        eventually([this] { return replySent.load() && (!concurrentReads || readWhileOpening.load()); }, 5s);
    }
};

// Holds the first send completion back until the client has sent its reply
// and, where another thread can read meanwhile, until the reply has been read.
class GatedSession : public G2QivProxyInnerServerSession {
public:
    GatedSession(G2QivProxyInnerServerFacade& facade, OpeningGate& gate)
        : G2QivProxyInnerServerSession(facade), gate_(gate) {}

    void sendCompleted(int error, std::int32_t key, std::uint32_t totalLength) override {
        if (tunnelState() == kWaitFirstSend) gate_.beforeOpening();
        G2QivProxyInnerServerSession::sendCompleted(error, key, totalLength);
    }
    bool receiveComplete(int error) override {
        const bool opening = tunnelState() == kWaitFirstSend;
        const bool more = G2QivProxyInnerServerSession::receiveComplete(error);
        if (opening) gate_.readWhileOpening.store(true);
        return more;
    }

private:
    OpeningGate& gate_;
};

class GatedInnerServer : public TestInnerServer {
public:
    GatedInnerServer(Dispatcher& dispatcher, OpeningGate& gate) : TestInnerServer(dispatcher), gate_(gate) {}
    // Stopped before this level is gone: the workers call into it.
    ~GatedInnerServer() override { stop(); }
    ServerSession* createSession() override { return new GatedSession(*this, gate_); }

private:
    OpeningGate& gate_;
};

TEST(InnerServerDispatchers, AReplySentOnReadingTheAnswerIsForwarded) {
    struct Case {
        const char* dispatcher;
        bool completionPort;
    };
    const Case cases[] = {{"select", false}, {"completion port", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dispatcher);
        std::unique_ptr<Dispatcher> dispatcher;
        if (c.completionPort) {
            auto iocp = std::make_unique<IOCPDispatcher>(4, 1, ChannelConfig{102400, false, 1024},
                                                         ChannelConfig{4096, false, 1024}, 3,
                                                         G2String(u"QivProxyClientManagerDispatcher"));
            iocp->setPassTimeout(100);
            dispatcher = std::move(iocp);
        } else {
            auto select =
                std::make_unique<SelectDispatcher>(4, 1, G2String(u"QivProxyClientManagerDispatcher"), 102400, 4096);
            select->setPassTimeout(100);
            dispatcher = std::move(select);
        }
        OpeningGate gate;
        gate.concurrentReads = c.completionPort;
        GatedInnerServer server(*dispatcher, gate);
        server.answerAtOnce = false;
        ASSERT_TRUE(server.startServer(0, 0, 0, false));

        LocalClient client(server.boundPort());
        ASSERT_TRUE(client.send(tunnelRequest(sampleRecord())));
        ASSERT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> lock(server.mutex);
            return !server.opened.empty();
        }));
        std::int32_t handle = -1;
        {
            std::lock_guard<std::mutex> lock(server.mutex);
            handle = server.openedHandle;
        }
        // The answer leaves from another thread, as a path's answer does.
        const ByteVector answer = OvixTest::tunnelResult(0, 2, 0);
        ASSERT_TRUE(server.sendRaw(handle, rawPacket(answer)));
        ASSERT_EQ(client.read(answer.size()), answer);
        const ByteVector hello = bytesOf(std::string("\x0a\x20\x00\x00\x00", 5) + "hello");
        ASSERT_TRUE(client.send(hello));
        gate.replySent.store(true);

        EXPECT_TRUE(eventually([&] { return server.forwardedBytes() == hello; }, 5s));
        EXPECT_EQ(server.forwardedBytes(), hello);
        EXPECT_EQ(server.sessionOf(handle).discardedBytes(), 0u);
    }
}

TEST_F(InnerServer, AZeroWindowPausesReadingUntilTheOtherSideHasRoom) {
    // The hook owns what it reads: its last call may still run after the
    // forwarded bytes are complete and the test has returned.
    auto full = std::make_shared<std::atomic<bool>>(true);
    server->onForward = [full](std::int32_t, Packet&) -> std::uint32_t { return full->load() ? 0 : 4000; };
    auto client = openTunnel();
    std::int32_t handle = server->lastHandle.load();

    ASSERT_TRUE(client->send(bytesOf("first")));
    ASSERT_TRUE(eventually([&] { return server->sessionOf(handle).isPaused(); }));
    const ByteVector rest = bytesOf(std::string(10000, 'r'));
    ASSERT_TRUE(client->send(rest));
    // Paused: what comes now is not read, and a resume with 0 changes nothing.
    server->setReceiveWindow(handle, 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server->forwardedBytes(), bytesOf("first"));
    EXPECT_TRUE(server->sessionOf(handle).isPaused());

    full->store(false);
    server->setReceiveWindow(handle, 4000);
    ASSERT_TRUE(eventually([&] { return server->forwardedBytes().size() == 5 + rest.size(); }));
    const std::vector<std::uint32_t> sizes = server->sizes();
    for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_LE(sizes[i], 4000u);
    EXPECT_FALSE(server->sessionOf(handle).isPaused());
}

TEST_F(InnerServer, AResumeDuringTheForwardThatPausesIsNotLost) {
    // The other side's send completes (and resumes) after its free space was
    // read as 0 but before the session pauses: reading must go on.
    // The hook owns what it uses (see above); the server outlives every call,
    // as its destructor stops the dispatcher first.
    auto calls = std::make_shared<std::atomic<int>>(0);
    TestInnerServer* inner = server.get();
    server->onForward = [calls, inner](std::int32_t handle, Packet&) -> std::uint32_t {
        if (calls->fetch_add(1) == 0) {
            std::thread resumer([inner, handle] { inner->setReceiveWindow(handle, 4000); });
            resumer.join();
            return 0;
        }
        return 4000;
    };
    auto client = openTunnel();
    ASSERT_TRUE(client->send(bytesOf("first")));
    ASSERT_TRUE(eventually([&] { return calls->load() == 1; }));
    const ByteVector rest = bytesOf(std::string(9000, 'r'));
    ASSERT_TRUE(client->send(rest));
    EXPECT_TRUE(eventually([&] { return server->forwardedBytes().size() == 5 + rest.size(); }));
}

TEST_F(InnerServer, AZeroReportAfterAResumeDuringTheForwardDropsIt) {
    // The resume during the forward was read before the forwarded chunk took
    // the room; the 0 read after it is newer: the session pauses.
    // The hook owns what it uses, as above: a forward may still run while the
    // fixture lets the server go.
    auto calls = std::make_shared<std::atomic<int>>(0);
    TestInnerServer* inner = server.get();
    server->onForward = [calls, inner](std::int32_t handle, Packet&) -> std::uint32_t {
        if (calls->fetch_add(1) == 0) {
            std::thread reports([inner, handle] {
                inner->setReceiveWindow(handle, 4000);
                inner->setReceiveWindow(handle, 0);
            });
            reports.join();
            return 0;
        }
        return 4000;
    };
    auto client = openTunnel();
    const std::int32_t handle = server->lastHandle.load();
    ASSERT_TRUE(client->send(bytesOf("first")));
    ASSERT_TRUE(eventually([&] { return server->sessionOf(handle).isPaused(); }));
    const ByteVector rest = bytesOf(std::string(9000, 'r'));
    ASSERT_TRUE(client->send(rest));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server->forwardedBytes(), bytesOf("first"));

    server->setReceiveWindow(handle, 4000);
    EXPECT_TRUE(eventually([&] { return server->forwardedBytes().size() == 5 + rest.size(); }));
}

TEST_F(InnerServer, AChunkForAnEndedConnectionDoesNotReachTheChannelsNextOne) {
    // sendRaw carries the proxy's bytes to a local connection (the device's
    // bytes and the tunnel's result). Between its look-up of the handle and
    // the send, the local client leaves, its end is reported, and the next
    // local client is accepted on the same channel: the chunk counts its
    // handle as gone and never reaches the next client, whose own bytes
    // come first.
    Replaced r;
    replaceAtNextLookup(r);
    EXPECT_THROW(server->sendRaw(r.ended, rawPacket(bytesOf("for the client that left"))), InvalidHandleException);
    ASSERT_NE(r.next, nullptr);
    ASSERT_NE(r.nextHandle, r.ended);
    EXPECT_EQ(server->handleOf(0), r.nextHandle);
    ASSERT_TRUE(server->sendRaw(r.nextHandle, rawPacket(bytesOf("own"))));
    EXPECT_EQ(r.next->read(3), bytesOf("own"));
}

TEST_F(InnerServer, AResumeForAnEndedConnectionDoesNotRestartTheChannelsNextOne) {
    // The other side's room report resumes reading on a local connection.
    // Between its look-up of the handle and the resume, the local client
    // leaves, its end is reported, and the next local client is accepted on
    // the same channel and pauses, as its other side has no room: the
    // resume counts its handle as gone, and the next client's bytes wait
    // until its own resume.
    auto room = std::make_shared<std::atomic<std::uint32_t>>(0);
    server->onForward = [room](std::int32_t, Packet&) -> std::uint32_t { return room->load(); };
    Replaced r;
    replaceAtNextLookup(r, [&] {
        ASSERT_TRUE(r.next->send(bytesOf("paused")));
        ASSERT_TRUE(eventually([&] { return server->sessionOf(r.nextHandle).isPaused(); }));
    });
    server->setReceiveWindow(r.ended, 4000);
    ASSERT_NE(r.next, nullptr);
    ASSERT_NE(r.nextHandle, r.ended);
    const std::size_t before = server->forwardedBytes().size();
    ASSERT_TRUE(r.next->send(bytesOf("waits")));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server->forwardedBytes().size(), before);
    EXPECT_TRUE(server->sessionOf(r.nextHandle).isPaused());
    // Its own resume lets them through.
    room->store(4000);
    server->setReceiveWindow(r.nextHandle, 4000);
    EXPECT_TRUE(eventually([&] { return server->forwardedBytes().size() == before + 5; }));
}

TEST_F(InnerServer, ListensOnTheLoopbackAddressOnly) {
    ifaddrs* list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    std::string outside;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        if (std::string(text).rfind("127.", 0) != 0) {
            outside = text;
            break;
        }
    }
    ::freeifaddrs(list);
    if (outside.empty()) GTEST_SKIP() << "no address outside 127.0.0.0/8 on this host";
    LocalClient fromOutside(port, outside.c_str());
    EXPECT_FALSE(fromOutside.connected());
    EXPECT_EQ(server->accepted.load(), 0);
}

TEST(InnerServerPeers, OnlyLoopbackPeersAreServed) {
    struct Case {
        const char16_t* address;
        bool loopback;
    };
    const Case cases[] = {
        {u"127.0.0.1", true},        {u"127.4.5.6", true}, {u"::1", true},
        {u"::ffff:127.0.0.1", true}, {u"10.0.0.1", false}, {u"192.168.1.127", false},
        {u"::ffff:10.0.0.1", false}, {u"1270::1", false},  {u"", false},
    };
    for (const Case& c : cases) {
        SocketAddress peer;
        peer.setAddress(G2String(c.address), 1234, false);
        EXPECT_EQ(G2QivProxyInnerServerFacade::isLoopbackPeer(peer), c.loopback) << G2String(c.address).toNarrow();
    }
}

// ---- the connecting half --------------------------------------------------------------------

class TestInnerClient : public G2QivProxyInnerClientFacade {
public:
    explicit TestInnerClient(Dispatcher& dispatcher) : G2QivProxyInnerClientFacade(4, dispatcher, kIdleTimeout) {}
    ~TestInnerClient() override { stop(); }

    bool onConnected(std::int32_t /*handle*/, std::int32_t /*userValue*/) override {
        connected.fetch_add(1);
        return true;
    }
    void onDisconnected(std::int32_t /*handle*/, std::int32_t /*reason*/, std::int32_t /*userValue*/) override {
        disconnected.fetch_add(1);
    }
    std::uint32_t rawPacketReceived(std::int32_t /*handle*/, Packet& chunk) override {
        std::lock_guard<std::mutex> lock(mutex);
        received.insert(received.end(), chunk.buffer(), chunk.buffer() + chunk.totalLength());
        return 65536;
    }
    ByteVector receivedBytes() {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    std::atomic<int> connected{0};
    std::atomic<int> disconnected{0};
    std::mutex mutex;
    ByteVector received;
};

struct InnerClient : ::testing::Test {
    SelectDispatcher dispatcher{4, 0, G2String(u"QivRelayClientDispatcher"), 102400, 4096};
    std::unique_ptr<TestInnerClient> client;
    OvixTest::ScriptedDevice device;

    void SetUp() override {
        dispatcher.setPassTimeout(100);
        client = std::make_unique<TestInnerClient>(dispatcher);
        ASSERT_TRUE(client->start());
    }
    void TearDown() override {
        device.stopServing();
        client.reset();
    }
    // A direct path's connection record: the device's address as the target.
    std::int32_t connect(bool handshake) {
        auto record = std::make_shared<G2QivProxyConnectionInfo>(sampleRecord());
        record->tunnelHandshake = handshake;
        record->tunnelAddress = SocketAddress(G2String(u"127.0.0.1"), device.port(), true);
        ConnectInfo info(G2String(u"127.0.0.1"), device.port(), record->user, record->password,
                         VersionInfo(), 0, 0, 0, 0, 5000, 0, 0, nullptr, nullptr);
        info.proxyConnectionInfo = record;
        return client->connect(info, 0);
    }
};

TEST_F(InnerClient, TheDeviceAcceptsTheTunnelThenBytesPassBothWays) {
    std::atomic<bool> gotRequest{false};
    G2QivProxyConnectionInfo seen;
    const ByteVector fromDevice = OvixTest::packetOf(20, bytesOf(std::string(2000, 'h')));
    const ByteVector toDevice = OvixTest::packetOf(1, bytesOf("login"));
    device.serve([&](OvixTest::DeviceConnection& c) {
        const auto request = c.readPacket();
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->type, 5500);
        // The archive's links count from the start of the packet.
        ByteVector whole = request->bytes();
        G2MemoryStream stream(whole.data(), static_cast<std::uint32_t>(whole.size()),
                              static_cast<std::uint32_t>(whole.size()));
        stream.seek(static_cast<std::uint32_t>(request->header.size()));
        G2Archive archive;
        archive.attach(stream, false);
        archive.readObject(1, seen);
        gotRequest = true;
        ASSERT_TRUE(c.send(OvixTest::tunnelResult(0, 1, 0)));
        ASSERT_TRUE(c.send(fromDevice));
        const auto login = c.readPacket();
        ASSERT_TRUE(login.has_value());
        EXPECT_EQ(login->bytes(), toDevice);
    });
    const std::int32_t handle = connect(true);
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(eventually([&] { return client->connected.load() == 1; }));
    EXPECT_TRUE(gotRequest.load());
    EXPECT_EQ(seen.deviceName, G2String(u"front door"));
    ASSERT_TRUE(eventually([&] { return client->receivedBytes().size() == fromDevice.size(); }));
    EXPECT_EQ(client->receivedBytes(), fromDevice);
    ASSERT_TRUE(client->sendRaw(handle, rawPacket(toDevice)));
    EXPECT_TRUE(device.finish());
}

TEST_F(InnerClient, ARefusedTunnelIsClosedAndNeverReportedConnected) {
    const ByteVector answers[] = {
        OvixTest::tunnelResult(1, 1, 1001),              // refused
        OvixTest::packetOf(20, bytesOf("hello reply")),  // another packet first
        OvixTest::packetOf(5501, bytesOf("\x00\x00")),   // too short for a status
    };
    int expectedDisconnects = 0;
    for (const ByteVector& answer : answers) {
        device.serve([&](OvixTest::DeviceConnection& c) {
            ASSERT_TRUE(c.readPacket().has_value());
            ASSERT_TRUE(c.send(answer));
            EXPECT_TRUE(c.waitForClose());
        });
        ASSERT_GE(connect(true), 0);
        ++expectedDisconnects;
        EXPECT_TRUE(eventually([&] { return client->disconnected.load() == expectedDisconnects; }));
        EXPECT_TRUE(device.finish());
        EXPECT_EQ(client->connected.load(), 0);
    }
}

TEST_F(InnerClient, WithoutTheHandshakeTheConnectionIsReportedAtOnce) {
    const ByteVector toDevice = OvixTest::packetOf(10, bytesOf("hello"));
    device.serve([&](OvixTest::DeviceConnection& c) {
        // The first thing to arrive is the proxied bytes, no tunnel request.
        const auto first = c.readPacket();
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->bytes(), toDevice);
    });
    const std::int32_t handle = connect(false);
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(eventually([&] { return client->connected.load() == 1; }));
    ASSERT_TRUE(client->sendRaw(handle, rawPacket(toDevice)));
    EXPECT_TRUE(device.finish());
}

}  // namespace
}  // namespace Ovix
