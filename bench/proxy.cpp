// Bulk transfer through the local proxy on loopback, beside socat as a plain
// TCP relay, in the same run: a client socket sends to the proxy, which
// carries the bytes over path 1 (direct TCP to the device) or path 4 (a
// SOCKS5 relay that the rendezvous service names) to a device that counts
// them; the peer run sends through `socat TCP-LISTEN:A,bind=127.0.0.1
// TCP:127.0.0.1:B` to the same kind of counting target.
//
// Each iteration moves kBatch bytes and waits until the device has counted
// them all. Beside the throughput each round measures the CPU seconds per
// GiB of the whole setup: this process (client, proxy, device, and the relay
// stand-in on path 4) plus the socat process in the peer's rounds. The
// summary prints the medians of alternating rounds and ours / socat for both.
//
// Then a paused reader: 16 MiB sent into an echoing tunnel whose client
// reads nothing until every buffer on the way is full; the CPU the setup
// spends in the following 2 s of standstill, through the proxy (path 1) and
// through socat.
//
// Path 3 (UDT) is measured by bench/udt beside a bare program on the library.

#include <benchmark/benchmark.h>

#include "SummaryReporter.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pemra/Packet.h"
#include "qiv/QivProxyClientSession.h"
#include "qiv/QivProxyManager.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
#include "support/LocalClient.h"
#include "support/RelayStandIn.h"
#include "support/StartProgram.h"
#include "support/TestRendezvousServer.h"
#include "support/TunnelDevice.h"
#include "tarvik/ProxyConnectionAccess.h"

namespace {

using namespace Ovix;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSendChunk = 65536;
constexpr std::uint64_t kBatch = 32ull << 20;
constexpr std::size_t kPausedPayload = 16u << 20;
constexpr char kCpuPerGib[] = "cpu_s_per_GiB";

double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds of another process so far (0 when it cannot be read).
double childCpuSeconds(pid_t pid) {
    if (pid <= 0) return 0;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        fields.push_back(text.substr(at, space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// One way through: a client connection and the device behind it.
struct Route {
    virtual ~Route() = default;
    bool ok = false;
    std::unique_ptr<OvixTest::LocalClient> client;
    OvixTest::TcpTunnelDevice target{"127.0.0.1"};
    virtual double peerCpuSeconds() { return 0; }
    double setupCpuSeconds() { return processCpuSeconds() + peerCpuSeconds(); }

    bool sendBatch(const Bytes& chunk) {
        const std::uint64_t goal = target.bytesReceived() + kBatch;
        for (std::uint64_t sent = 0; sent < kBatch; sent += chunk.size()) {
            if (!client->send(chunk)) return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (target.bytesReceived() < goal) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(100us);
        }
        return true;
    }
};

Bytes requestOf(const G2QivProxyConnectionInfo& info) {
    Packet packet;
    makeTunnelRequest(packet, info);
    return Bytes(packet.buffer(), packet.buffer() + packet.totalLength());
}

// Path 1 or 4 through the proxy; the device counts (sink) or echoes.
struct ProxyRoute : Route {
    ProxyRoute(std::uint8_t path, bool sink) {
        target.setSink(sink);
        manager = std::make_unique<QivProxyClientManager>(4, 4, 2, 4, 0, true, G2String(), G2String());
        manager->start(0);
        G2QivProxyConnectionInfo info;
        info.key = G2QivKey(G2String(u"bench-device"));
        info.port = target.port();
        info.address1 = G2String(u"127.0.0.1");
        info.pathOrder = {path};
        if (path == G2QivProxyConnectionInfo::kPathRelay) {
            // The device itself stands in for the relay.
            target.setPrelude(OvixTest::socksRelayPrelude(QivProxyClientSession::relayPassword(info.key)));
            if (!server.start()) return;
            OvixTest::RendezvousAnswer answer;
            answer.address = OvixTest::Endpoint{u"127.0.0.1", target.port()};
            server.setRelayAnswer(answer);
            rendezvous = std::make_unique<QivRendezvousClientManager>(manager.get());
            if (!rendezvous->start()) return;
            manager->setRendezvousManager(rendezvous.get());
            info.rendezvousServer = server.address();
        }
        client = std::make_unique<OvixTest::LocalClient>(manager->boundPort());
        if (!client->connected() || !client->send(requestOf(info))) return;
        const Bytes answer = client->read(20);
        ok = answer.size() == 20 && answer[8] == 0;
    }
    ~ProxyRoute() override {
        client.reset();
        if (manager) manager->setRendezvousManager(nullptr);
        rendezvous.reset();
        manager.reset();
    }

    OvixTest::TestRendezvousServer server;
    std::unique_ptr<QivProxyClientManager> manager;
    std::unique_ptr<QivRendezvousClientManager> rendezvous;
};

// The same through socat, which the route starts and stops.
struct SocatRoute : Route {
    explicit SocatRoute(bool sink) {
        target.setSink(sink);
        target.setHandshake(false);
        // A free port for socat: bound, read back and let go.
        const std::uint16_t port = OvixTest::TcpTunnelDevice("127.0.0.1").port();
        // Its messages go with the benchmark's; it reads nothing.
        pid = OvixTest::startProgram({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                                      "TCP:127.0.0.1:" + std::to_string(target.port())},
                                     {.out = STDOUT_FILENO, .err = STDERR_FILENO});
        if (pid < 0) return;
        for (int attempt = 0; attempt < 200 && !ok; ++attempt) {
            client = std::make_unique<OvixTest::LocalClient>(port);
            ok = client->connected();
            if (!ok) std::this_thread::sleep_for(10ms);
        }
    }
    ~SocatRoute() override {
        client.reset();
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    double peerCpuSeconds() override { return childCpuSeconds(pid); }

    pid_t pid = -1;
};

// The routes of the transfer rounds, made at their first round and ended
// before the program exits (socat with them).
std::map<std::string, std::unique_ptr<Route>> g_routes;

Route& routeNamed(const std::string& name) {
    std::unique_ptr<Route>& route = g_routes[name];
    if (!route) {
        if (name == "socat") {
            route = std::make_unique<SocatRoute>(true);
        } else {
            route = std::make_unique<ProxyRoute>(
                name == "path1" ? G2QivProxyConnectionInfo::kPathDirectAddress1 : G2QivProxyConnectionInfo::kPathRelay,
                true);
        }
    }
    return *route;
}

void transfer(benchmark::State& state, const std::string& name) {
    Route& route = routeNamed(name);
    if (!route.ok) {
        state.SkipWithError("no route");
        return;
    }
    const Bytes chunk(kSendChunk, 0x5a);
    const double cpuBefore = route.setupCpuSeconds();
    for (auto _ : state) {
        if (!route.sendBatch(chunk)) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    const double cpu = route.setupCpuSeconds() - cpuBefore;
    const double gib = static_cast<double>(state.iterations() * kBatch) / double(1ull << 30);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
    if (gib > 0) state.counters[kCpuPerGib] = cpu / gib;
}

// CPU milliseconds the setup spends during 2 s while the route's reader
// reads nothing and the echo stands still; then everything is read back and
// compared. A negative value: the route failed or the echo came back wrong.
double pausedReaderCpuMs(Route& route) {
    if (!route.ok) return -1;
    Bytes payload(kPausedPayload);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    std::thread writer([&] { route.client->send(payload); });
    // Until every buffer on the way is full and the bytes stand still.
    for (int slice = 0; slice < 100; ++slice) {
        const double start = route.setupCpuSeconds();
        std::this_thread::sleep_for(100ms);
        if (route.setupCpuSeconds() - start < 0.002) break;
    }
    const double before = route.setupCpuSeconds();
    std::this_thread::sleep_for(2s);
    const double spent = route.setupCpuSeconds() - before;
    const Bytes back = route.client->read(payload.size(), 60s);
    writer.join();
    return back == payload ? spent * 1000 : -1;
}

void printRatio(const OvixBench::SummaryReporter& reporter, const char* ours, const char* peer) {
    const double a = reporter.median(ours);
    const double b = reporter.median(peer);
    const double aCpu = reporter.median(ours, kCpuPerGib);
    const double bCpu = reporter.median(peer, kCpuPerGib);
    std::printf("%-8s %12.1f %12.1f %8.2f %16.2f %16.2f %8.2f\n", ours, a / 1048576.0, b / 1048576.0,
                b > 0 ? a / b : 0.0, aCpu, bCpu, bCpu > 0 ? aCpu / bCpu : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    constexpr int kRounds = 9;
    for (int round = 0; round < kRounds; ++round) {
        for (const char* name : {"path1", "path4", "socat"}) {
            benchmark::RegisterBenchmark(name, [name](benchmark::State& state) { transfer(state, name); })
                ->UseRealTime()
                ->MinTime(1.0);
        }
    }
    benchmark::Initialize(&argc, argv);
    OvixBench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_routes.clear();

    double oursPaused = -1;
    double socatPaused = -1;
    {
        ProxyRoute route(G2QivProxyConnectionInfo::kPathDirectAddress1, false);
        oursPaused = pausedReaderCpuMs(route);
    }
    {
        SocatRoute route(false);
        socatPaused = pausedReaderCpuMs(route);
    }

    std::printf("\nmedian of %d alternating rounds, %llu MiB per iteration, one way\n", kRounds,
                static_cast<unsigned long long>(kBatch >> 20));
    std::printf("%-8s %12s %12s %8s %16s %16s %8s\n", "route", "ours MiB/s", "socat MiB/s", "ratio", "ours CPU s/GiB",
                "socat CPU s/GiB", "ratio");
    printRatio(reporter, "path1", "socat");
    printRatio(reporter, "path4", "socat");
    std::printf("\nreader paused for 2 s (%zu MiB echoed, -1: failed or not byte-exact): CPU ms of the setup\n",
                kPausedPayload >> 20);
    std::printf("path1 %8.1f   socat %8.1f   (aim for ours: under 40)\n", oursPaused, socatPaused);
    benchmark::Shutdown();
    return 0;
}
