// Proxy sessions end to end on loopback: a plain socket as the login client
// on the local proxy, tunnel devices (echoing after the tunnel request) as
// the far end of each path: on TCP for the direct paths, behind a SOCKS5
// relay stand-in (and the system's SOCKS server) for the relay path, on the
// UDT library for the UDT path, with the test rendezvous server arranging
// both and the system's STUN daemon for the binding.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/text/G2Secret.h"
#include "pemra/G2UdtSelectDispatcher.h"
#include "pemra/Packet.h"
#include "pemra/SocketAddress.h"
#include "qiv/G2RendezvousMessages.h"
#include "qiv/QivClientManagerListener.h"
#include "qiv/QivConnectionInfo.h"
#include "qiv/QivProxyClientSession.h"
#include "qiv/QivProxyManager.h"
#include "records/qiv/G2NatInfo.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
#include "support/DevicePackets.h"
#include "support/Eventually.h"
#include "support/LocalClient.h"
#include "support/ManualTicks.h"
#include "support/RelayStandIn.h"
#include "support/SocksTestKit.h"
#include "support/StunTestKit.h"
#include "support/TestRendezvousServer.h"
#include "support/TunnelDevice.h"
#include "support/UdtDevicePeer.h"
#include "tarvik/ProxyConnectionAccess.h"
#include "tests/pemra/support/UdtTestSupport.h"

namespace Ovix {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using OvixTest::eventually;
using OvixTest::LocalClient;
using OvixTest::TcpTunnelDevice;

constexpr std::size_t kResultSize = 20;

// Every listener call as a line of text.
class Stages : public QivClientManagerListener {
public:
    void natDiscovered(const G2NatInfo&) override { add("nat"); }
    void sessionStarted(const G2QivProxyConnectionInfo&) override { add("session"); }
    void pathStarted(const G2QivProxyConnectionInfo&, std::uint8_t path) override {
        add("start " + std::to_string(path));
    }
    void pathConnected(const G2QivProxyConnectionInfo&, std::uint8_t path) override {
        add("connect " + std::to_string(path));
    }
    void pathEnded(const G2QivProxyConnectionInfo&, std::uint8_t path, std::int32_t) override {
        add("end " + std::to_string(path));
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    void add(std::string line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return bytes;
}

G2QivProxyConnectionInfo record(std::vector<std::uint8_t> pathOrder, std::uint16_t port,
                                const char16_t* address1 = u"127.0.0.1", const char16_t* address0 = u"127.0.0.1") {
    G2QivProxyConnectionInfo info;
    info.deviceName = G2String(u"gate camera");
    info.key = G2QivKey(G2String(u"device-key"));
    info.peerId = G2QivPeerId(G2QivPeerId::Bytes{1, 2, 3, 4, 5, 6});
    info.port = port;
    info.address1 = G2String(address1);
    info.address0 = G2String(address0);
    info.user = G2String(u"admin");
    info.password = G2Secret(u"secret");
    info.pathOrder = std::move(pathOrder);
    return info;
}

Bytes tunnelRequest(const G2QivProxyConnectionInfo& info) {
    Packet packet;
    makeTunnelRequest(packet, info);
    return Bytes(packet.buffer(), packet.buffer() + packet.totalLength());
}

// An unused port on 127.0.0.2: connects there are refused at once.
std::uint16_t refusedPort() {
    TcpTunnelDevice probe("127.0.0.2");
    return probe.port();
}

// A login client on the local proxy at port that has sent its tunnel request.
std::unique_ptr<LocalClient> openTunnel(std::uint16_t port, const G2QivProxyConnectionInfo& info) {
    auto client = std::make_unique<LocalClient>(port);
    EXPECT_TRUE(client->connected());
    EXPECT_TRUE(client->send(tunnelRequest(info)));
    return client;
}

struct ProxySessions : ::testing::Test {
    Stages stages;
    std::unique_ptr<QivProxyClientManager> manager;
    std::uint16_t port = 0;

    void SetUp() override {
        manager = std::make_unique<QivProxyClientManager>(64, 64, 4, 4, 0, true, G2String(), G2String());
        manager->setHistoryListener(&stages);
        manager->start(0);
        port = manager->boundPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override { manager.reset(); }

    std::unique_ptr<LocalClient> open(const G2QivProxyConnectionInfo& info) { return openTunnel(port, info); }
    bool allSessionsGone() {
        return eventually([&] { return manager->repository().sessionCount() == 0; });
    }
};

// The offset of the first byte where the two differ (the shorter one's size
// when one is the start of the other).
std::size_t firstDifference(const Bytes& a, const Bytes& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return i;
    }
    return a.size() == b.size() ? a.size() : n;
}

// Sends payload and reads as much back at once (the device echoes): true
// when every byte came back in order.
bool echoes(LocalClient& client, const Bytes& payload) {
    std::thread writer([&] { client.send(payload); });
    const Bytes back = client.read(payload.size(), 30s);
    writer.join();
    return back == payload;
}

// Loopback is open to every user of the host: a tunnel request from another
// process (here a child of this one) is closed unanswered, and the proxy
// opens no path for it.
TEST_F(ProxySessions, ATunnelRequestFromAnotherProcessIsClosedUnanswered) {
    TcpTunnelDevice device("127.0.0.1");
    ASSERT_TRUE(device.listening());
    const Bytes request = tunnelRequest(record({1}, device.port()));
    const std::uint16_t proxyPort = port;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only plain system calls in the child of a threaded process.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(proxyPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) ::_exit(2);
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            ::_exit(3);
        }
        std::uint8_t answer[64];
        const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
        // Closed without an answer: an orderly end, or a reset (the request
        // was never read).
        if (n == 0 || (n < 0 && errno == ECONNRESET)) ::_exit(0);
        ::_exit(n > 0 ? 4 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "4: answered, 5: left open or failed";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(device.requests(), 0);
    EXPECT_TRUE(stages.lines().empty());
    EXPECT_TRUE(allSessionsGone());
    // This process's own client is still served.
    auto client = open(record({1}, device.port()));
    EXPECT_EQ(client->read(kResultSize), OvixTest::tunnelResult(0, 1, 0));
}

TEST_F(ProxySessions, DirectPathsCarryTheTunnelByteExact) {
    // Two devices on one port: path 1 goes to address1, path 2 to address0.
    TcpTunnelDevice first("127.0.0.1");
    TcpTunnelDevice second("127.0.0.2", first.port());
    ASSERT_TRUE(first.listening());
    ASSERT_TRUE(second.listening());
    struct Case {
        std::vector<std::uint8_t> order;
        const char16_t* address1;
        const char16_t* address0;
        std::uint8_t path;  // the path that carries the tunnel
        TcpTunnelDevice* device;
        std::vector<std::string> stages;
    };
    const Case cases[] = {
        {{1}, u"127.0.0.1", u"127.0.0.2", 1, &first, {"session", "start 1", "connect 1"}},
        {{2}, u"127.0.0.1", u"127.0.0.2", 2, &second, {"session", "start 2", "connect 2"}},
        // Path 2 starts only once path 1 has ended.
        {{1, 2}, u"127.0.0.3", u"127.0.0.2", 2, &second, {"session", "start 1", "end 1", "start 2", "connect 2"}},
        // Numbers that name no path are skipped.
        {{0, 9, 1}, u"127.0.0.1", u"127.0.0.2", 1, &first, {"session", "start 1", "connect 1"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(round);
        Stages stages;
        manager->setHistoryListener(&stages);
        const int before = c.device->requests();
        G2QivProxyConnectionInfo info = record(c.order, first.port(), c.address1, c.address0);
        info.peerId.bytes[0] = static_cast<std::uint8_t>(10 + round++);
        auto client = open(info);
        ASSERT_EQ(client->read(kResultSize), OvixTest::tunnelResult(0, c.path, 0));
        ASSERT_TRUE(eventually([&] { return c.device->requests() == before + 1; }));
        const G2QivProxyConnectionInfo seen = c.device->records().back();
        EXPECT_EQ(seen.tunnelAddress.address(), G2String(c.path == 1 ? c.address1 : c.address0));
        EXPECT_EQ(seen.tunnelAddress.port(), first.port());
        // The proxy forwards no credentials, whatever its client sent.
        EXPECT_TRUE(seen.user.isEmpty());
        EXPECT_TRUE(seen.password.isEmpty());

        EXPECT_TRUE(echoes(*client, pattern(300000, static_cast<std::uint8_t>(round))));

        QivConnectionInfo entry;
        ASSERT_TRUE(manager->history().lookup(info.peerId, entry));
        EXPECT_EQ(entry.pathResults[first.port()], c.path);
        EXPECT_EQ(entry.pathOrders.byPort[first.port()], c.order);
        EXPECT_EQ(entry.deviceName, G2String(u"gate camera"));
        EXPECT_EQ(stages.lines(), c.stages);
        client.reset();
        EXPECT_TRUE(allSessionsGone());
        manager->setHistoryListener(&this->stages);
    }
}

TEST_F(ProxySessions, FailuresAnswerAsTheOutcomeTableSays) {
    TcpTunnelDevice refusing("127.0.0.1");
    refusing.setAnswer(OvixTest::TunnelDevice::Answer::kRefuse);
    const std::uint16_t nowhere = refusedPort();
    const SocketAddress stun(G2String(u"127.0.0.1"), 3478, false);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> order;
        std::uint16_t port;
        bool withStun;
        std::optional<Bytes> result;  // nothing: closed without an answer
    };
    const Case cases[] = {
        {"an empty path list", {}, nowhere, false, std::nullopt},
        {"the only path is refused", {1}, nowhere, false, std::nullopt},
        {"both direct paths fail", {1, 2}, nowhere, false, std::nullopt},
        {"the device refuses the tunnel", {1}, refusing.port(), false, std::nullopt},
        {"no path number is known", {9, 0}, nowhere, false, std::nullopt},
        {"a relay without rendezvous server", {4}, nowhere, false, OvixTest::tunnelResult(1, 1, 1000)},
        {"a relay after a failed direct path", {1, 4}, nowhere, false, OvixTest::tunnelResult(1, 1, 1000)},
        {"UDT without STUN server", {3}, nowhere, false, std::nullopt},
        {"UDT without rendezvous server", {3}, nowhere, true, OvixTest::tunnelResult(1, 1, 1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        G2QivProxyConnectionInfo info = record(c.order, c.port);
        if (c.withStun) info.stunServer = stun;
        auto client = open(info);
        if (c.result.has_value()) {
            EXPECT_EQ(client->read(kResultSize), *c.result);
        }
        EXPECT_TRUE(client->closedWithoutAnswer());
        EXPECT_TRUE(allSessionsGone());
    }
}

TEST_F(ProxySessions, EitherEndClosingClosesTheOther) {
    TcpTunnelDevice device("127.0.0.1");
    {
        auto client = open(record({1}, device.port()));
        ASSERT_EQ(client->read(kResultSize), OvixTest::tunnelResult(0, 1, 0));
        ASSERT_TRUE(echoes(*client, pattern(1000, 1)));
        client.reset();
        EXPECT_TRUE(eventually([&] { return device.finished() == 1; }));
        EXPECT_TRUE(allSessionsGone());
    }
    {
        auto client = open(record({2}, device.port()));
        ASSERT_EQ(client->read(kResultSize), OvixTest::tunnelResult(0, 2, 0));
        ASSERT_TRUE(echoes(*client, pattern(1000, 2)));
        device.stopAll();
        EXPECT_TRUE(client->closedWithoutAnswer());
        EXPECT_TRUE(allSessionsGone());
    }
}

TEST_F(ProxySessions, TwoTunnelsToOneDeviceStaySeparate) {
    TcpTunnelDevice device("127.0.0.1");
    auto one = open(record({1}, device.port()));
    ASSERT_EQ(one->read(kResultSize), OvixTest::tunnelResult(0, 1, 0));
    auto two = open(record({1}, device.port()));
    ASSERT_EQ(two->read(kResultSize), OvixTest::tunnelResult(0, 1, 0));
    EXPECT_EQ(manager->repository().sessionCount(), 2u);
    const Bytes a = pattern(200000, 3);
    const Bytes b = pattern(200000, 4);
    std::thread other([&] { EXPECT_TRUE(echoes(*two, b)); });
    EXPECT_TRUE(echoes(*one, a));
    other.join();
    // The first going leaves the second working.
    one.reset();
    EXPECT_TRUE(eventually([&] { return manager->repository().sessionCount() == 1; }));
    EXPECT_TRUE(echoes(*two, pattern(5000, 5)));
}

TEST_F(ProxySessions, SixtyFourTunnelsRunAtOnce) {
    TcpTunnelDevice device("127.0.0.1");
    constexpr int kTunnels = 64;
    std::vector<std::unique_ptr<LocalClient>> clients;
    for (int i = 0; i < kTunnels; ++i) {
        G2QivProxyConnectionInfo info = record({static_cast<std::uint8_t>(1 + i % 2)}, device.port());
        info.key = G2QivKey(G2String(u"device-" + std::u16string(1, static_cast<char16_t>(u'A' + i))));
        clients.push_back(open(info));
    }
    for (int i = 0; i < kTunnels; ++i) {
        ASSERT_EQ(clients[i]->read(kResultSize), OvixTest::tunnelResult(0, 1 + i % 2, 0)) << i;
    }
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kTunnels; ++i) {
        threads.emplace_back([&, i] {
            if (echoes(*clients[i], pattern(64 * 1024, static_cast<std::uint8_t>(i)))) good.fetch_add(1);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good.load(), kTunnels);
    clients.clear();
    EXPECT_TRUE(allSessionsGone());
}

// Until the device has seen nothing new for a while: the bytes stand still.
void waitUntilStill(TcpTunnelDevice& device) {
    std::uint64_t seen = device.bytesReceived();
    for (int slice = 0; slice < 100; ++slice) {
        std::this_thread::sleep_for(100ms);
        const std::uint64_t now = device.bytesReceived();
        if (now == seen) return;
        seen = now;
    }
}

// More bytes than the buffers on a tunnel's way hold: the system grows a TCP
// connection's buffers up to the largest sizes it allows (some systems let a
// receive buffer grow to 32 MiB), and the tunnel has a connection on either
// side of the proxy.
std::size_t moreThanTheBuffersHold() {
    std::size_t most = 0;
    for (const char* name : {"/proc/sys/net/ipv4/tcp_rmem", "/proc/sys/net/ipv4/tcp_wmem"}) {
        std::ifstream in(name);
        std::size_t low = 0, initial = 0, largest = 0;
        if (in >> low >> initial >> largest) most += largest;
    }
    return std::clamp<std::size_t>(2 * most, 16 << 20, 256 << 20);
}

TEST_F(ProxySessions, AReaderPausedForTwoSecondsLosesNothing) {
    TcpTunnelDevice device("127.0.0.1");
    auto client = open(record({1}, device.port()));
    ASSERT_EQ(client->read(kResultSize), OvixTest::tunnelResult(0, 1, 0));
    // More than every buffer on the way holds: the device's echo backs up to
    // the proxy, which stops reading from it, and the proxy's reading from
    // the client stops in turn.
    const Bytes payload = pattern(moreThanTheBuffersHold(), 6);
    std::thread writer([&] { client->send(payload); });
    waitUntilStill(device);
    EXPECT_LT(device.bytesReceived(), payload.size());
    std::this_thread::sleep_for(2s);
    const Bytes back = client->read(payload.size(), 60s);
    writer.join();
    EXPECT_EQ(firstDifference(back, payload), payload.size());
    EXPECT_EQ(back.size(), payload.size());
}

// A send completion on the device's side that comes while a chunk from the
// client is on its way (after it was read, before it is sent) reports the
// room from before that send. The step below makes one come there for every
// chunk. When the chunk then fills the device's queue, reading must pause
// until a newer report: the proxy's thread never waits for room on the
// device's side, so a second tunnel works while the first is backed up.
TEST_F(ProxySessions, ARoomReportOlderThanAChunkNeitherStallsTheProxyNorLosesBytes) {
    TcpTunnelDevice device("127.0.0.1");
    QivProxyClientManager proxy(8, 8, 1, 1, 0, true, G2String(), G2String());
    std::atomic<int> lateReports{0};
    proxy.setBeforeForward([&](QivProxyClientSession& session) {
        session.directSendWindow();
        lateReports.fetch_add(1);
    });
    proxy.start(0);
    auto client = openTunnel(proxy.boundPort(), record({1}, device.port()));
    ASSERT_EQ(client->read(kResultSize), OvixTest::tunnelResult(0, 1, 0));
    const Bytes payload = pattern(16 << 20, 7);
    std::thread writer([&] { client->send(payload); });
    waitUntilStill(device);
    EXPECT_LT(device.bytesReceived(), payload.size());
    EXPECT_GT(lateReports.load(), 0);

    auto other = openTunnel(proxy.boundPort(), record({1}, device.port()));
    EXPECT_EQ(other->read(kResultSize), OvixTest::tunnelResult(0, 1, 0));
    const Bytes small = pattern(5000, 8);
    EXPECT_TRUE(other->send(small));
    EXPECT_EQ(other->read(small.size()), small);

    const Bytes back = client->read(payload.size(), 60s);
    writer.join();
    EXPECT_EQ(firstDifference(back, payload), payload.size());
    EXPECT_EQ(back.size(), payload.size());
}

// ---- paths 3 and 4, arranged through a rendezvous server -------------------------------------------

using OvixTest::Endpoint;
using OvixTest::RendezvousAnswer;

struct ServicePaths : ProxySessions {
    OvixTest::TestRendezvousServer server;
    std::unique_ptr<QivRendezvousClientManager> rendezvous;

    void SetUp() override {
        ProxySessions::SetUp();
        ASSERT_TRUE(server.start());
        rendezvous = std::make_unique<QivRendezvousClientManager>(manager.get());
        ASSERT_TRUE(rendezvous->start());
        manager->setRendezvousManager(rendezvous.get());
    }
    void TearDown() override {
        manager->setRendezvousManager(nullptr);
        rendezvous.reset();
        server.stop();
        ProxySessions::TearDown();
    }
    G2QivProxyConnectionInfo serviceRecord(std::vector<std::uint8_t> order, std::uint16_t devicePort = 0) {
        G2QivProxyConnectionInfo info = record(std::move(order), devicePort);
        info.rendezvousServer = server.address();
        return info;
    }
    static RendezvousAnswer relayAt(std::uint16_t port, std::optional<std::uint32_t> result = 0u) {
        RendezvousAnswer answer;
        answer.result = result;
        answer.address = Endpoint{u"127.0.0.1", port};
        return answer;
    }
};

// A proxy of its own beside the fixture's, with one direct, one UDT and one
// relay channel and the clock given, that reaches the rendezvous service.
struct SmallProxy {
    explicit SmallProxy(Platform::TickSource& ticks = Platform::systemTicks())
        : manager(4, 1, 1, 1, 0, true, G2String(), G2String(), ticks), rendezvous(&manager) {
        manager.setHistoryListener(&stages);
        manager.start(0);
        started = rendezvous.start();
        manager.setRendezvousManager(&rendezvous);
    }
    ~SmallProxy() { manager.setRendezvousManager(nullptr); }
    std::unique_ptr<LocalClient> open(const G2QivProxyConnectionInfo& info) {
        return openTunnel(manager.boundPort(), info);
    }

    Stages stages;
    QivProxyClientManager manager;
    QivRendezvousClientManager rendezvous;
    bool started = false;
};

const std::string& keyPassword() {
    static const std::string password = QivProxyClientSession::relayPassword(G2QivKey(G2String(u"device-key")));
    return password;
}

TEST_F(ServicePaths, TheRelayCarriesTheTunnelByteExact) {
    TcpTunnelDevice relay("127.0.0.1");
    relay.setPrelude(OvixTest::socksRelayPrelude(keyPassword()));
    server.setRelayAnswer(relayAt(relay.port()));
    G2QivProxyConnectionInfo info = serviceRecord({4});
    auto client = open(info);
    // The device's own answer passes through.
    ASSERT_EQ(client->read(kResultSize), OvixTest::tunnelResult(0, 4, 0));
    EXPECT_TRUE(echoes(*client, pattern(400000, 9)));
    ASSERT_EQ(relay.records().size(), 1u);
    EXPECT_EQ(relay.records()[0].connectedPath, 4);
    EXPECT_EQ(stages.lines(), (std::vector<std::string>{"session", "start 4", "connect 4"}));
    client.reset();
    EXPECT_TRUE(allSessionsGone());
}

// A relay that pairs the proxy's end with the device's, which comes from
// behind the device's own NAT with the same key.
TEST_F(ServicePaths, APairingRelayJoinsTheProxyToTheDeviceThatBringsTheSameKey) {
    OvixTest::PairingRelay relay("127.0.0.1", 0, 20000);
    ASSERT_TRUE(relay.listening());
    OvixTest::TunnelDevice device;
    std::thread deviceEnd([&] {
        std::unique_ptr<OvixTest::TunnelStream> stream = OvixTest::connectTcp("127.0.0.1", relay.port());
        if (stream && OvixTest::socksConnectThrough(*stream, keyPassword())) device.serve(std::move(stream));
    });
    server.setRelayAnswer(relayAt(relay.port()));
    auto client = open(serviceRecord({4}));
    ASSERT_EQ(client->read(kResultSize), OvixTest::tunnelResult(0, 4, 0));
    EXPECT_TRUE(echoes(*client, pattern(200000, 18)));
    EXPECT_EQ(relay.pairs(), 1);
    deviceEnd.join();
    client.reset();
    EXPECT_TRUE(allSessionsGone());
}

TEST_F(ServicePaths, APairingRelayLetsAnEndWhosePartnerNeverComesGo) {
    OvixTest::PairingRelay relay("127.0.0.1", 0, 200);
    ASSERT_TRUE(relay.listening());
    server.setRelayAnswer(relayAt(relay.port()));
    auto client = open(serviceRecord({4}));
    EXPECT_EQ(client->read(kResultSize), OvixTest::tunnelResult(1, 4, 1002));
    EXPECT_TRUE(client->closedWithoutAnswer());
    EXPECT_EQ(relay.pairs(), 0);
    EXPECT_TRUE(allSessionsGone());
}

TEST_F(ServicePaths, RelayFailuresAnswerAsTheOutcomeTableSays) {
    TcpTunnelDevice wrongKey("127.0.0.1");
    wrongKey.setPrelude(OvixTest::socksRelayPrelude("another key"));
    OvixTest::SocksPeer socks(OvixTest::SocksPeer::kPasswordServer, keyPassword());
    ASSERT_TRUE(socks.ok()) << socks.failure();
    const std::uint16_t nowhere = refusedPort();
    struct Case {
        const char* what;
        RendezvousAnswer answer;
        Bytes result;
    };
    const Case cases[] = {
        {"refused with result 1", relayAt(nowhere, 1u), OvixTest::tunnelResult(1, 4, 1003)},
        {"refused with result 2", relayAt(nowhere, 2u), OvixTest::tunnelResult(1, 4, 1001)},
        {"a start without result", relayAt(nowhere, std::nullopt), OvixTest::tunnelResult(1, 4, 1001)},
        {"an unknown result", relayAt(nowhere, 7u), OvixTest::tunnelResult(1, 4, 1001)},
        {"the relay cannot be reached", relayAt(nowhere), OvixTest::tunnelResult(1, 4, 1002)},
        {"the relay refuses the key", relayAt(wrongKey.port()), OvixTest::tunnelResult(1, 4, 1002)},
        // A SOCKS server that knows the key but cannot reach the default target.
        {"the relay refuses the CONNECT", relayAt(socks.port()), OvixTest::tunnelResult(1, 4, 1002)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.setRelayAnswer(c.answer);
        auto client = open(serviceRecord({4}));
        EXPECT_EQ(client->read(kResultSize), c.result);
        EXPECT_TRUE(client->closedWithoutAnswer());
        EXPECT_TRUE(allSessionsGone());
    }
}

TEST_F(ServicePaths, AKeyTooLongForTheRelayPasswordFailsThePath) {
    TcpTunnelDevice relay("127.0.0.1");
    server.setRelayAnswer(relayAt(relay.port()));
    G2QivProxyConnectionInfo info = serviceRecord({4});
    // 190 units of three UTF-8 bytes each: far beyond 255 bytes of Base64.
    info.key = G2QivKey(G2String(std::u16string(190, u'\u20ac')));
    auto client = open(info);
    EXPECT_EQ(client->read(kResultSize), OvixTest::tunnelResult(1, 4, 1002));
    EXPECT_TRUE(client->closedWithoutAnswer());
    EXPECT_EQ(relay.accepted(), 0);
}

TEST_F(ServicePaths, RelayEventsWhileADirectPathCarriesTheTunnelEndQuietly) {
    TcpTunnelDevice device("127.0.0.1");
    // The relay request is never answered; the direct path wins.
    server.setRelayAnswer(RendezvousAnswer::ignore());
    auto client = open(serviceRecord({4, 1}, device.port()));
    ASSERT_EQ(client->read(kResultSize), OvixTest::tunnelResult(0, 1, 0));
    ASSERT_TRUE(server.waitForRequests(1));
    // A late refusal of the relay changes nothing in the live stream.
    G2RendezvousMsgRelayStart refusal;
    refusal.key = G2QivKey(G2String(u"device-key"));
    refusal.result = 2;
    manager->relayStarted(refusal);
    EXPECT_TRUE(echoes(*client, pattern(100000, 11)));
    client.reset();
    EXPECT_TRUE(allSessionsGone());
}

TEST_F(ServicePaths, ARequestTheRendezvousServiceGivesUpAnswersNoPath) {
    server.setRelayAnswer(RendezvousAnswer::ignore());
    auto client = open(serviceRecord({4}));
    ASSERT_TRUE(server.waitForRequests(1));
    manager->rendezvousFailed(G2QivKey(G2String(u"device-key")));
    EXPECT_EQ(client->read(kResultSize), OvixTest::tunnelResult(1, 1, 1000));
    EXPECT_TRUE(client->closedWithoutAnswer());
    EXPECT_TRUE(allSessionsGone());
}

TEST_F(ServicePaths, AFailedStunBindingEndsTheUdtPathAndTheWalkGoesOn) {
    OvixTest::ScriptedStunServer::Script script;
    script.action = [](const OvixTest::ScriptedStunServer::Request&) {
        return OvixTest::ScriptedStunServer::Action::Error;
    };
    OvixTest::ScriptedStunServer stun("127.0.0.1", "127.0.0.2", script);
    ASSERT_TRUE(stun.ok());
    TcpTunnelDevice device("127.0.0.1");
    G2QivProxyConnectionInfo info = serviceRecord({3, 1}, device.port());
    info.stunServer = stun.primaryAddress();
    auto client = open(info);
    EXPECT_EQ(client->read(kResultSize), OvixTest::tunnelResult(0, 1, 0));
    EXPECT_EQ(stages.lines(), (std::vector<std::string>{"session", "start 3", "end 3", "start 1", "connect 1"}));
    EXPECT_TRUE(echoes(*client, pattern(10000, 13)));
}

TEST_F(ServicePaths, AStunServerThatNeverAnswersEndsTheUdtPathAfterEightSends) {
    OvixTest::ScriptedStunServer::Script script;
    script.action = [](const OvixTest::ScriptedStunServer::Request&) {
        return OvixTest::ScriptedStunServer::Action::Drop;
    };
    OvixTest::ScriptedStunServer stun("127.0.0.1", "127.0.0.2", script);
    ASSERT_TRUE(stun.ok());
    OvixTest::ManualTicks ticks;
    SmallProxy proxy(ticks);
    ASSERT_TRUE(proxy.started);
    TcpTunnelDevice device("127.0.0.1");
    G2QivProxyConnectionInfo info = serviceRecord({3, 1}, device.port());
    info.stunServer = stun.primaryAddress();
    auto client = proxy.open(info);
    // Each send moves the clock on by one interval.
    for (std::size_t sends = 1; sends <= 8; ++sends) {
        ASSERT_TRUE(stun.waitForRequests(sends)) << sends;
        if (sends == 8) {
            // Still binding: the walk has not gone on.
            EXPECT_TRUE(client->read(kResultSize, 200ms).empty());
        }
        ticks.advance(1001);
    }
    EXPECT_EQ(client->read(kResultSize), OvixTest::tunnelResult(0, 1, 0));
    EXPECT_EQ(stun.requests().size(), 8u);
    EXPECT_EQ(proxy.stages.lines(), (std::vector<std::string>{"session", "start 3", "end 3", "start 1", "connect 1"}));
    EXPECT_TRUE(echoes(*client, pattern(10000, 14)));
}

TEST_F(ServicePaths, AClientWithoutAFreeChannelRefusesTheConnectAtOnce) {
    SmallProxy proxy;
    ASSERT_TRUE(proxy.started);
    TcpTunnelDevice device("127.0.0.1");
    TcpTunnelDevice relay("127.0.0.1");
    relay.setPrelude(OvixTest::socksRelayPrelude(keyPassword()));
    server.setRelayAnswer(relayAt(relay.port()));
    // The one direct channel.
    auto direct = proxy.open(serviceRecord({1}, device.port()));
    ASSERT_EQ(direct->read(kResultSize), OvixTest::tunnelResult(0, 1, 0));
    // No direct channel is left: path 1 ends at once and the walk goes on to
    // the relay, which takes the one relay channel.
    auto relayed = proxy.open(serviceRecord({1, 4}, device.port()));
    ASSERT_EQ(relayed->read(kResultSize), OvixTest::tunnelResult(0, 4, 0));
    // No relay channel is left: the local connection closes without a result.
    auto refused = proxy.open(serviceRecord({4}));
    EXPECT_TRUE(refused->closedWithoutAnswer());
    EXPECT_TRUE(eventually([&] { return proxy.manager.repository().sessionCount() == 2; }));
    // The two tunnels carry on.
    EXPECT_TRUE(echoes(*direct, pattern(50000, 15)));
    EXPECT_TRUE(echoes(*relayed, pattern(50000, 16)));
}

struct UdtPath : ServicePaths {
    std::unique_ptr<OvixTest::StunDaemon> stun;
    OvixTest::TunnelDevice device;
    OvixTest::UdtDevicePeer peer;
    std::unique_ptr<OvixTest::DeviceRendezvous> deviceSide;
    std::unique_ptr<QivRendezvousClientManager> deviceRendezvous;

    void SetUp() override {
        ServicePaths::SetUp();
        if (!OvixTest::StunDaemon::installed(OvixTest::StunDaemon::kStund)) GTEST_SKIP() << "no STUN daemon";
        stun = std::make_unique<OvixTest::StunDaemon>(OvixTest::StunDaemon::kStund, "127.0.0.1", "127.0.0.2");
        ASSERT_TRUE(stun->ok()) << stun->failure();
        ASSERT_TRUE(peer.bound());
        server.setPairing(true);
        deviceSide = std::make_unique<OvixTest::DeviceRendezvous>(peer, device);
        deviceRendezvous = std::make_unique<QivRendezvousClientManager>(deviceSide.get());
        ASSERT_TRUE(deviceRendezvous->start());
    }
    void TearDown() override {
        deviceRendezvous.reset();
        ServicePaths::TearDown();
    }
    G2QivProxyConnectionInfo udtRecord(std::vector<std::uint8_t> order, std::uint16_t devicePort = 0) {
        G2QivProxyConnectionInfo info = serviceRecord(std::move(order), devicePort);
        info.stunServer = stun->primaryAddress();
        return info;
    }
    // The device asks for hole punching with its own address.
    void deviceRequests() {
        deviceRendezvous->requestHolePunching(G2QivKey(G2String(u"device-key")), server.address(),
                                              stun->primaryAddress(), peer.address());
    }
};

TEST_F(UdtPath, HolePunchingThenUdtCarriesTheTunnelByteExact) {
    deviceRequests();
    G2QivProxyConnectionInfo info = udtRecord({3});
    auto client = open(info);
    ASSERT_EQ(client->read(kResultSize, 30s), OvixTest::tunnelResult(0, 3, 0));
    EXPECT_TRUE(echoes(*client, pattern(300000, 12)));
    QivConnectionInfo entry;
    ASSERT_TRUE(manager->history().lookup(info.peerId, entry));
    EXPECT_EQ(entry.pathResults[info.port], 3);
    EXPECT_EQ(stages.lines(), (std::vector<std::string>{"session", "start 3", "connect 3"}));
    client.reset();
    EXPECT_TRUE(allSessionsGone());
}

// The UDT dispatcher's worker makes no passes while the proxy has no UDT
// tunnel, carries the one opened later, and sleeps again once it is gone.
TEST_F(UdtPath, TheUdtDispatcherSleepsWhileNoUdtTunnelExists) {
    auto& udt = static_cast<G2UdtSelectDispatcher&>(manager->udtClient().dispatcher());
    const auto passesOver = [&udt](std::chrono::milliseconds span) {
        const std::uint64_t before = udt.passCount();
        std::this_thread::sleep_for(span);
        return udt.passCount() - before;
    };
    // At its 10 ms a pass, 30 would follow.
    EXPECT_LE(passesOver(300ms), 1u);
    deviceRequests();
    auto client = open(udtRecord({3}));
    ASSERT_EQ(client->read(kResultSize, 30s), OvixTest::tunnelResult(0, 3, 0));
    EXPECT_TRUE(echoes(*client, pattern(100000, 17)));
    EXPECT_GE(passesOver(100ms), 2u);
    client.reset();
    EXPECT_TRUE(allSessionsGone());
    EXPECT_TRUE(eventually([&] { return passesOver(300ms) <= 1u; }, 10s));
}

TEST_F(UdtPath, AUdtPathThatConnectsAfterCloseIsClosedAgain) {
    deviceSide->connectAtOnce.store(false);
    deviceRequests();
    auto client = open(udtRecord({3}));
    // The proxy is connecting towards the device when the login client leaves.
    ASSERT_TRUE(eventually([&] { return deviceSide->started(); }));
    std::shared_ptr<QivProxySession> session = manager->repository().sessionByKey(G2QivKey(G2String(u"device-key")));
    ASSERT_NE(session, nullptr);
    auto& proxySession = dynamic_cast<QivProxyClientSession&>(*session);
    ASSERT_TRUE(eventually([&] { return proxySession.udtHandle() >= 0; }));
    client.reset();
    ASSERT_TRUE(eventually([&] { return proxySession.isClosing(); }));
    session.reset();
    // Now the device connects: the proxy still sends its tunnel request, then
    // finds nobody for the answer and closes the channel.
    peer.connect(deviceSide->proxyAddress(), device);
    EXPECT_TRUE(eventually([&] { return device.requests() == 1; }));
    EXPECT_TRUE(eventually([&] { return device.finished() == 1; }, 30s));
    EXPECT_TRUE(allSessionsGone());
}

TEST_F(UdtPath, HolePunchingOutcomesAnswerAsTheOutcomeTableSays) {
    server.setPairing(false);
    struct Case {
        const char* what;
        RendezvousAnswer answer;
        std::optional<Bytes> result;
    };
    RendezvousAnswer refused;
    refused.result = 2u;
    RendezvousAnswer failed;
    failed.result = 1u;
    const Case cases[] = {
        {"refused", refused, OvixTest::tunnelResult(1, 3, 1001)},
        {"another result ends the path", failed, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.setHolePunchingAnswer(c.answer);
        auto client = open(udtRecord({3}));
        if (c.result.has_value()) {
            EXPECT_EQ(client->read(kResultSize, 30s), *c.result);
        }
        EXPECT_TRUE(client->closedWithoutAnswer(30s));
        EXPECT_TRUE(allSessionsGone());
    }
}

TEST_F(UdtPath, AUdtConnectThatTimesOutEndsThePathAndTheWalkGoesOn) {
    server.setPairing(false);
    // The hole punching names a peer that never answers.
    OvixTest::UdpPeer silent("127.0.0.1");
    ASSERT_TRUE(silent.ok());
    RendezvousAnswer answer;
    answer.address = Endpoint{u"127.0.0.1", silent.port()};
    server.setHolePunchingAnswer(answer);
    TcpTunnelDevice direct("127.0.0.1");
    G2QivProxyConnectionInfo info = udtRecord({3, 1}, direct.port());
    ASSERT_EQ(QivProxyClientSession::udtConnectTimeout(info.version), 5000u);
    auto client = open(info);
    EXPECT_EQ(client->read(kResultSize, 30s), OvixTest::tunnelResult(0, 1, 0));
    EXPECT_EQ(stages.lines(), (std::vector<std::string>{"session", "start 3", "end 3", "start 1", "connect 1"}));
    EXPECT_TRUE(echoes(*client, pattern(10000, 17)));
}

TEST_F(UdtPath, ARefusalWhileADirectPathTriesFailsWhenThatPathFails) {
    server.setPairing(false);
    RendezvousAnswer refused;
    refused.result = 2u;
    server.setHolePunchingAnswer(refused);
    // A device that holds the direct path's tunnel request unanswered until
    // the refusal has come, then closes.
    std::atomic<bool> release{false};
    TcpTunnelDevice holding("127.0.0.1");
    holding.setPrelude([&](OvixTest::TunnelStream&) {
        eventually([&] { return release.load(); });
        return false;
    });
    auto client = open(udtRecord({1, 3}, holding.port()));
    ASSERT_TRUE(server.waitForRequests(1));
    const G2QivKey key(G2String(u"device-key"));
    ASSERT_TRUE(eventually(
        [&] { return !rendezvous->pendingRequest(QivRendezvousClientManager::kHolePunching, key).has_value(); }));
    release.store(true);
    EXPECT_EQ(client->read(kResultSize, 30s), OvixTest::tunnelResult(1, 3, 1001));
    EXPECT_TRUE(client->closedWithoutAnswer(30s));
    EXPECT_TRUE(allSessionsGone());
}

TEST(UdtDevicePeer, NewDescriptorsDoNotTakeTheNumberOfTheLibrarysSocket) {
    // A device process opens descriptors all along (a connection to the
    // service each tunnel forwards to, the next attempt's UDP socket): none
    // may get the number the library receives on, while the peer holds its
    // socket and once the library has closed it.
    Ovix::Test::LoopbackUdpSocket udp;
    ASSERT_TRUE(udp.valid());
    struct stat file{};
    ASSERT_EQ(::fstat(udp.fd(), &file), 0);
    const int given = udp.fd();
    const std::uint16_t port = udp.port();
    auto peer =
        std::make_unique<OvixTest::UdtDevicePeer>(udp.release(), SocketAddress(G2String(u"127.0.0.1"), port, false));
    ASSERT_TRUE(peer->bound());
    // The library receives on the number other than the caller's, or on the
    // caller's when there is no other.
    std::vector<int> holders = Ovix::Test::descriptorsOf(file);
    std::erase(holders, given);
    ASSERT_LE(holders.size(), 1u);
    const int library = holders.empty() ? given : holders.front();
    EXPECT_TRUE(Ovix::Test::newDescriptorsMiss(library));
    peer.reset();
    ASSERT_TRUE(eventually([&] { return Ovix::Test::descriptorsOf(file).empty(); }, 15s));
    EXPECT_TRUE(Ovix::Test::newDescriptorsMiss(library));
}

}  // namespace
}  // namespace Ovix
