// The client manager on loopback: its periodic step is driven one step at a
// time by the test (the looper waits without limit between steps) and its
// clock is a manual one, so the 600000 ms and 180000 ms schedules pass
// without waiting. NAT discovery runs against the system's STUN daemon on a
// pair of 127.0.33.x addresses; this host's own address is set to an outside
// one, so that loopback looks like a full-cone NAT.

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pemra/Packet.h"
#include "pemra/SocketException.h"
#include "qiv/QivClientManager.h"
#include "qiv/QivClientManagerListener.h"
#include "qiv/QivConnectionHistory.h"
#include "qiv/QivConnectionInfo.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
#include "support/DevicePackets.h"
#include "support/Eventually.h"
#include "support/LocalClient.h"
#include "support/ManualTicks.h"
#include "support/StunTestKit.h"
#include "support/TempStateDir.h"
#include "support/TunnelDevice.h"
#include "tarvik/ProxyConnectionAccess.h"

namespace Ovix {
namespace {

using OvixTest::eventually;
using OvixTest::ManualTicks;
using OvixTest::StunDaemon;
using Bytes = std::vector<std::uint8_t>;

// Exercises the client manager end to end on loopback: each test builds a CountingManager through
// the ClientManager fixture, which hands it a manual clock, a fixed local address, a
// test-controlled host-address list and the local STUN daemon's port. A test advances the manager
// with step(), which releases one pass of the looper and then waits until any discovery begun in
// that pass has reported to the Reports listener. Between steps it moves the clock with
// ticks.advance() and changes the server with setServer(), then checks the discovery count, the
// NAT data handed to the proxy sessions and history, the host-address hook, and that stopping
// releases every thread and descriptor.
constexpr char kStunIp[] = "127.0.33.10";
constexpr char kStunAlternateIp[] = "127.0.33.11";
// What loopback looks like from this host's pretended address.
constexpr G2NatInfo::NatType kLoopbackNat = G2NatInfo::kNatFullCone;

// Records what the manager reports; only the NAT results and the numbers of connected paths are
// kept. The mutex covers both lists, because callbacks append to them while the test thread reads
// copies through nat() and connected().
class Reports : public QivClientManagerListener {
public:
    void natDiscovered(const G2NatInfo& own) override {
        std::lock_guard<std::mutex> lock(mutex_);
        nat_.push_back(own);
    }
    void sessionStarted(const G2QivProxyConnectionInfo&) override {}
    void pathStarted(const G2QivProxyConnectionInfo&, std::uint8_t) override {}
    void pathConnected(const G2QivProxyConnectionInfo&, std::uint8_t path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        connected_.push_back(path);
    }
    void pathEnded(const G2QivProxyConnectionInfo&, std::uint8_t, std::int32_t) override {}

    // Returns a copy taken under the lock, so the caller can index it while the manager goes on
    // appending.
    std::vector<G2NatInfo> nat() {
        std::lock_guard<std::mutex> lock(mutex_);
        return nat_;
    }
    std::vector<std::uint8_t> connected() {
        std::lock_guard<std::mutex> lock(mutex_);
        return connected_;
    }
    // Empties both lists between cases, so that a new manager's reports are counted from zero.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        nat_.clear();
        connected_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<G2NatInfo> nat_;
    std::vector<std::uint8_t> connected_;
};

// This host's IPv4 addresses as the test sets them.
class HostAddresses {
public:
    // Replaces the whole list, and step() then lets the manager compare it with the one it last
    // saw.
    void set(std::vector<G2String> addresses) {
        std::lock_guard<std::mutex> lock(mutex_);
        addresses_ = std::move(addresses);
    }
    // Always succeeds. The initial list holds only the same address that environment() reports as
    // the local one.
    bool read(std::vector<G2String>& out) {
        std::lock_guard<std::mutex> lock(mutex_);
        out = addresses_;
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<G2String> addresses_{G2String(u"192.0.2.10")};
};

// Counts the host-address hook; stops before its own part goes.
class CountingManager : public QivClientManager {
public:
    using QivClientManager::QivClientManager;
    // stop() runs while the overridden hook still exists, so the manager's threads are told to end
    // before the derived part is torn down.
    ~CountingManager() override { stop(); }
    int hostChanges() const { return hostChanges_.load(); }

protected:
    // The counter is atomic because the manager's own looper calls the hook while the test reads
    // hostChanges().
    void hostAddressesChanged() override { hostChanges_.fetch_add(1); }

private:
    std::atomic<int> hostChanges_{0};
};

struct ClientManager : ::testing::Test {
    OvixTest::TempStateDir state;
    ManualTicks ticks;
    HostAddresses hosts;
    Reports reports;
    std::unique_ptr<StunDaemon> stund;
    std::unique_ptr<CountingManager> manager;

    // Skips the whole fixture when the daemon binary is missing. Otherwise it starts the daemon on
    // two loopback addresses, a primary and an alternate, and fails at once if it did not come up.
    void SetUp() override {
        if (!StunDaemon::installed(StunDaemon::kStund)) GTEST_SKIP() << "stund is not installed (scripts/setup)";
        stund = std::make_unique<StunDaemon>(StunDaemon::kStund, kStunIp, kStunAlternateIp);
        ASSERT_TRUE(stund->ok()) << stund->failure();
    }
    // The manager keeps pointers to ticks, hosts and reports, so it is destroyed first, before the
    // fixture's other members.
    void TearDown() override { manager.reset(); }

    // The local address is a fixed non-loopback one, while STUN on loopback sees 127.0.0.1. That
    // mismatch is what makes discovery report a NAT. The host list is read through hosts, so tests
    // can change it while the manager runs.
    QivManagerEnvironment environment(std::uint16_t stunPort) {
        QivManagerEnvironment env;
        env.ticks = &ticks;
        env.localAddress = [](G2String& out) {
            out = G2String(u"192.0.2.10");
            return true;
        };
        env.hostAddresses = [this](std::vector<G2String>& out) { return hosts.read(out); };
        env.stunPort = stunPort;
        return env;
    }

    // A manager not started yet; its looper will wait between steps without
    // limit.
    void makeManager(const G2String& historyFile = G2String(), std::uint16_t stunPort = 0) {
        // Without a history file the manager runs in cookie mode. The fifth constructor argument
        // is the listening port: with 0 the started manager still reports a nonzero port, which
        // the port-in-use test relies on.
        const bool cookieMode = historyFile.empty();
        manager = std::make_unique<CountingManager>(4, 4, 4, 4, 0, cookieMode, G2String(), historyFile,
                                                    environment(stunPort != 0 ? stunPort : stund->primaryPort()));
        manager->setListener(&reports);
        // With a zero suspend timeout each pass after the first has to be released by resume(),
        // which only step() does.
        manager->setSuspendTimeout(0);
    }
    // Started: one step runs now, then one per step().
    void startManager(bool discover, const G2String& historyFile = G2String(), std::uint16_t stunPort = 0) {
        // Builds a manager only if none exists, so a test may call makeManager() first to take
        // measurements before the start.
        if (!manager) makeManager(historyFile, stunPort);
        manager->start(discover);
        // The first pass runs on start; waiting for it keeps setServer() and step() from racing
        // it.
        ASSERT_TRUE(eventually([&] { return manager->idleSteps() >= 1; }));
    }
    void step() {
        // The idle-step counter is read before resume(), so a pass that ends quickly is still seen
        // as a new one.
        const std::uint64_t before = manager->idleSteps();
        manager->resume();
        ASSERT_TRUE(eventually([&] { return manager->idleSteps() > before; }));
        // A discovery that step started has reported.
        ASSERT_TRUE(eventually([&] {
            return manager->natDiscoverer().state() == QivNatDiscoverer::kIdle &&
                   reports.nat().size() == manager->discoveries();
        }));
    }
    // Port 9000 is the server's own port. The STUN server address is derived from the same IP and
    // the environment's STUN port, as the next tests check.
    void setServer(const char* extra) { manager->setServerAddress(G2String(kStunIp), 9000, G2String(extra)); }
};

// ---- discovery scheduling -------------------------------------------------------------------------------

struct Op {
    enum Kind { kSet, kStep, kAdvance, kExpect } kind;
    const char* extra = "";
    std::uint32_t value = 0;
};
// Each Op is one scripted action: kSet calls setServer with its extra text, kStep calls step(),
// kAdvance moves the clock by value milliseconds, and kExpect checks that discoveries and reports
// both equal value.
Op setOp(const char* extra = "") {
    return {Op::kSet, extra, 0};
}
Op stepOp() {
    return {Op::kStep};
}
Op advanceOp(std::uint32_t ms) {
    return {Op::kAdvance, "", ms};
}
Op expectOp(std::uint32_t n) {
    return {Op::kExpect, "", n};
}

TEST_F(ClientManager, DiscoveriesFollowTheServerAddressAndThePeriod) {
    struct Case {
        const char* name;
        bool discover;
        std::vector<Op> ops;
    };
    // In the last case a discovery at period + 1 ms after the first one, but none at exactly
    // period ms, shows that the period has to be strictly exceeded.
    const std::uint32_t period = QivManagerBase::kDiscoveryIntervalMs;
    // In the "set, not added" case the first setOp("other") changes the server and forces a
    // rediscovery. The second finds the server already equal and clears the flag again, so the
    // step discovers nothing and the count stays at 1.
    const Case cases[] = {
        {"without a server address nothing is discovered",
         true,
         {stepOp(), advanceOp(period + 1), stepOp(), advanceOp(period + 1), stepOp(), expectOp(0)}},
        {"started without discovery nothing is discovered", false, {setOp(), stepOp(), expectOp(0)}},
        {"the first step after the server is set discovers", true, {setOp(), stepOp(), expectOp(1)}},
        {"the same server again forces nothing", true, {setOp(), stepOp(), setOp(), stepOp(), expectOp(1)}},
        {"another extra text forces a rediscovery", true, {setOp(), stepOp(), setOp("other"), stepOp(), expectOp(2)}},
        {"the forced flag is set, not added: the same server again cancels it",
         true,
         {setOp(), stepOp(), setOp("other"), setOp("other"), stepOp(), expectOp(1)}},
        {"re-resolving a server that did not change forces nothing",
         true,
         {setOp(), stepOp(), advanceOp(QivManagerBase::kServerRefreshMs + 1), stepOp(), expectOp(1)}},
        {"the next discovery comes after more than the period",
         true,
         {setOp(), stepOp(), advanceOp(period), stepOp(), expectOp(1), advanceOp(1), stepOp(), expectOp(2)}},
    };
    // Every case gets a fresh manager, because startManager() only builds one when the previous
    // case has reset it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startManager(c.discover);
        for (const Op& op : c.ops) {
            switch (op.kind) {
            case Op::kSet:
                setServer(op.extra);
                break;
            case Op::kStep:
                step();
                break;
            case Op::kAdvance:
                ticks.advance(op.value);
                break;
            case Op::kExpect:
                EXPECT_EQ(manager->discoveries(), op.value);
                EXPECT_EQ(reports.nat().size(), op.value);
                break;
            }
            // A fatal failure in step() leaves the manager in an unknown state, so the whole test
            // ends instead of running the remaining cases on it.
            if (HasFatalFailure()) return;
        }
        // Without discovery a changed server stays marked.
        if (c.discover) {
            EXPECT_FALSE(manager->rediscoveryForced());
        }
        // The discoverer runs exactly when the manager was started with discovery on.
        EXPECT_EQ(manager->natDiscoverer().isStarted(), c.discover);
        // Destroying the manager and clearing the reports lets the next case's startManager()
        // build and count from scratch.
        manager.reset();
        reports.clear();
    }
}

// Before any server is set, the STUN address is empty. After setServer it is the daemon's primary
// address, because the server IP is the daemon's and the environment's STUN port is the daemon's
// primary port.
TEST_F(ClientManager, TheStunServerIsTheServersAddressOnTheStunPort) {
    startManager(true);
    EXPECT_EQ(manager->stunServerAddress().address(), G2String());
    setServer("");
    EXPECT_EQ(manager->serverAddress(), SocketAddress(G2String(kStunIp), 9000, true));
    EXPECT_EQ(manager->stunServerAddress(), stund->primaryAddress());
    // A changed server forces a rediscovery at the next step.
    EXPECT_TRUE(manager->rediscoveryForced());
}

// The manager is built by hand with no listener, and the step is done without step(), because the
// discovery never finishes and step()'s wait for an idle discoverer would never succeed.
TEST_F(ClientManager, ARunningDiscoveryIsNeverInterrupted) {
    // A STUN server that never answers; the manual clock stands still, so
    // the first test of the discovery waits until the manager stops.
    OvixTest::UdpPeer silent(kStunIp);
    ASSERT_TRUE(silent.ok());
    // The STUN port given to the manager is the silent UDP peer's port, so its requests go there
    // and are never answered.
    manager =
        std::make_unique<CountingManager>(4, 4, 4, 4, 0, true, G2String(), G2String(), environment(silent.port()));
    manager->setSuspendTimeout(0);
    manager->start(true);
    ASSERT_TRUE(eventually([&] { return manager->idleSteps() >= 1; }));
    setServer("");
    std::uint64_t steps = manager->idleSteps();
    manager->resume();
    ASSERT_TRUE(eventually([&] { return manager->idleSteps() > steps; }));
    ASSERT_EQ(manager->discoveries(), 1u);
    ASSERT_NE(manager->natDiscoverer().state(), QivNatDiscoverer::kIdle);
    // Proves that the discovery really sent its first request, so the non-idle state is not just a
    // discovery that has not begun.
    ASSERT_TRUE(silent.receive(std::chrono::seconds(10)).has_value()) << "the first test was sent";

    // A changed server while a discovery is running: the next pass must neither start a second
    // discovery nor drop the forced flag.
    setServer("other");
    steps = manager->idleSteps();
    manager->resume();
    ASSERT_TRUE(eventually([&] { return manager->idleSteps() > steps; }));
    EXPECT_EQ(manager->discoveries(), 1u);
    // The forced rediscovery waits for the running one to end.
    EXPECT_TRUE(manager->rediscoveryForced());
}

// ---- what a discovery changes --------------------------------------------------------------------------

TEST_F(ClientManager, ADiscoveryReachesTheProxySessionsTheHistoryAndTheListener) {
    // Until the first discovery the NAT type is unknown; after it, the listener gets exactly one
    // result, tagged with the current record version.
    startManager(true);
    EXPECT_EQ(manager->natInfo().natType, G2NatInfo::kNatUnknown);
    setServer("");
    step();
    ASSERT_EQ(reports.nat().size(), 1u);
    EXPECT_EQ(reports.nat()[0].natType, kLoopbackNat);
    EXPECT_EQ(reports.nat()[0].version, G2NatInfo::kVersion);

    const G2NatInfo own = manager->natInfo();
    EXPECT_EQ(own.natType, kLoopbackNat);
    // Loopback keeps ports unchanged, so the external port is the discoverer's own local port.
    EXPECT_EQ(manager->externalAddress().address(), G2String(u"127.0.0.1"));
    EXPECT_EQ(manager->externalAddress().port(), manager->natDiscoverer().localPort());
    QivProxyClientManager& proxy = manager->proxyClientManager();
    EXPECT_EQ(proxy.ownNatInfo(), own);
    EXPECT_EQ(proxy.externalAddress().address(), G2String(u"127.0.0.1"));
    // natInfo() on the proxy manager reads the value stored in its history, while ownNatInfo() is
    // the value handed to it directly. Both must match the manager's.
    EXPECT_EQ(proxy.natInfo(), own) << "stored in the history";
    EXPECT_EQ(proxy.externalAddressText(), G2String(u"127.0.0.1"));

    // The next proxied connection carries them: in its record to the device
    // and in its history entry.
    OvixTest::TcpTunnelDevice device("127.0.0.1");
    ASSERT_TRUE(device.listening());
    // Both device addresses are loopback and the path order holds only path 1, so the tunnel has
    // exactly one path to try.
    G2QivProxyConnectionInfo info;
    info.deviceName = G2String(u"gate camera");
    info.key = G2QivKey(G2String(u"device-key"));
    info.peerId = G2QivPeerId(G2QivPeerId::Bytes{1, 2, 3, 4, 5, 6});
    info.port = device.port();
    info.address1 = G2String(u"127.0.0.1");
    info.address0 = G2String(u"127.0.0.1");
    info.pathOrder = {1};
    Packet request;
    makeTunnelRequest(request, info);
    // The request goes through the manager's local proxy port, like any client's. The 20-byte
    // reply must be the expected tunnel result before the device and history are checked.
    OvixTest::LocalClient client(manager->listeningPort());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(Bytes(request.buffer(), request.buffer() + request.totalLength())));
    ASSERT_EQ(client.read(20), OvixTest::tunnelResult(0, 1, 0));
    ASSERT_EQ(device.records().size(), 1u);
    EXPECT_EQ(device.records()[0].externalAddress, G2String(u"127.0.0.1"));
    EXPECT_EQ(reports.connected(), (std::vector<std::uint8_t>{1})) << "the proxy sessions report to the listener";
    // The history entry is keyed by the peer id from the connection info, and it keeps the
    // external address and own NAT that were current when the path connected.
    QivConnectionInfo entry;
    ASSERT_TRUE(proxy.history().lookup(info.peerId, entry));
    EXPECT_EQ(entry.externalAddress, G2String(u"127.0.0.1"));
    EXPECT_EQ(entry.ownNat, own);
}

TEST_F(ClientManager, StartedWithoutDiscoveryTheNatInformationIsTheHistorysOwn) {
    // A plain file name. A history file also turns cookie mode off in makeManager().
    const G2String file(u"client-manager-history.db");
    startManager(true, file);
    setServer("");
    step();
    ASSERT_EQ(reports.nat().size(), 1u);
    // The history is written once it has been quiet long enough.
    ticks.advance(QivConnectionHistory::kMaxDirtyMs + 1);
    step();
    ASSERT_FALSE(manager->proxyClientManager().history().isDirty());
    manager.reset();
    reports.clear();

    // Same history file, but discovery off: the NAT type and external address come from the file,
    // and the listener hears nothing.
    startManager(false, file);
    setServer("");
    step();
    EXPECT_EQ(manager->natInfo().natType, kLoopbackNat);
    // The history keeps the external address only as text, so after a reload its port is 0.
    EXPECT_EQ(manager->externalAddress(), SocketAddress(G2String(u"127.0.0.1"), 0, true));
    EXPECT_EQ(manager->proxyClientManager().ownNatInfo().natType, kLoopbackNat);
    EXPECT_EQ(manager->discoveries(), 0u);
    EXPECT_TRUE(reports.nat().empty());
}

TEST_F(ClientManager, OnlyALaterChangeOfTheHostAddressesCallsTheHook) {
    // Even with discovery off the looper polls the host addresses. The first list read is kept as
    // the reference, and only a later difference calls the hook.
    startManager(false);
    EXPECT_EQ(manager->hostChanges(), 0) << "the first list is only stored";
    step();
    EXPECT_EQ(manager->hostChanges(), 0);
    hosts.set({G2String(u"192.0.2.10"), G2String(u"198.51.100.7")});
    step();
    EXPECT_EQ(manager->hostChanges(), 1);
    step();
    EXPECT_EQ(manager->hostChanges(), 1);
    // Same two addresses in swapped order: the lists are compared as ordered sequences, so this
    // counts as a change.
    hosts.set({G2String(u"198.51.100.7"), G2String(u"192.0.2.10")});
    step();
    EXPECT_EQ(manager->hostChanges(), 2) << "the order counts";
}

// ---- life cycle ----------------------------------------------------------------------------------------

std::size_t entriesOf(const char* folder) {
    // Entries starting with '.' are skipped, which leaves out "." and "..". A folder that cannot
    // be opened counts 0. The descriptor opened by opendir shows up in /proc/self/fd, but it does
    // so on every call, so comparisons between calls still hold.
    std::size_t n = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (dirent* e = ::readdir(dir)) {
            if (e->d_name[0] != '.') ++n;
        }
        ::closedir(dir);
    }
    return n;
}

// The first run creates whatever the libraries keep for the rest of the process. Only after it are
// the baseline thread and descriptor counts taken, so they are not mistaken for leaks.
TEST_F(ClientManager, StoppingLeavesNoThreadOrDescriptorBehind) {
    // Once, so that what the libraries keep for the whole process exists.
    startManager(true);
    setServer("");
    step();
    manager.reset();
    reports.clear();

    const std::size_t threads = entriesOf("/proc/self/task");
    const std::size_t descriptors = entriesOf("/proc/self/fd");
    makeManager();
    // Made, the parts hold their wake-up descriptors, no socket and no thread.
    const std::size_t made = entriesOf("/proc/self/fd");
    EXPECT_EQ(entriesOf("/proc/self/task"), threads);
    startManager(true);
    EXPECT_GT(entriesOf("/proc/self/task"), threads);
    // Only checked for a true result, while the manager's threads exist.
    EXPECT_TRUE(manager->setCpuAffinity(1));
    setServer("other");
    step();
    ASSERT_EQ(manager->discoveries(), 1u);
    const std::uint16_t port = manager->listeningPort();
    // stop() may let threads end asynchronously, so the counts are polled with eventually rather
    // than read once.
    manager->stop();
    EXPECT_TRUE(eventually([&] { return entriesOf("/proc/self/task") == threads; }))
        << entriesOf("/proc/self/task") << " threads, " << threads << " before";
    EXPECT_TRUE(eventually([&] { return entriesOf("/proc/self/fd") == made; }))
        << entriesOf("/proc/self/fd") << " descriptors, " << made << " before the start";
    EXPECT_FALSE(OvixTest::LocalClient(port).connected()) << "the local proxy listens no more";
    // Stop, then destruction, is harmless.
    manager.reset();
    EXPECT_EQ(entriesOf("/proc/self/task"), threads);
    EXPECT_EQ(entriesOf("/proc/self/fd"), descriptors);
}

TEST_F(ClientManager, APortInUseFailsTheStartWithASocketException) {
    startManager(false);
    // The port chosen by the first manager is taken for as long as that manager runs.
    const std::uint16_t taken = manager->listeningPort();
    ASSERT_NE(taken, 0);
    // The fifth argument asks for the port that is already in use. The failed manager lives on the
    // stack, so its destructor calls stop() on a manager whose start failed.
    CountingManager second(4, 4, 4, 4, taken, true, G2String(), G2String(), environment(stund->primaryPort()));
    EXPECT_THROW(second.start(true), SocketException);
    EXPECT_FALSE(second.isAlive()) << "no looper after a failed start";
    EXPECT_FALSE(second.natDiscoverer().isStarted());
}

}  // namespace
}  // namespace Ovix
