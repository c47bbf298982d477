// Logins per second: N clients log in to an in-process server facade as fast
// as they can, beside a ceiling in the same run.
//
//   ours     a ServerFacade (a recorder of 16 cameras, legacy login allowed,
//            every password accepted) on the select dispatcher (one worker),
//            or, when OVIX_BENCH_LOGIN_WORKERS asks, the completion-port
//            dispatcher (W workers). Each client connects,
//            sends the short hello, reads the hello reply (with the device's
//            network and product description), sends a legacy login, reads
//            the login result and closes.
//   ceiling  a minimal epoll server with W threads doing the same traffic
//            shape: connect, two request/reply exchanges of the same sizes,
//            close; it only echoes.
//
// Both sides close with a reset (linger 0), so that the run does not fill the
// host's ephemeral ports with TIME_WAIT entries. Each figure runs three
// rounds, ours and the ceiling in a random order. The summary prints the
// median logins per second of both and the ratio for each client count and
// worker count, beside the failed logins of each (over all rounds), and the
// host's load averages before and after the run.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "BlockingSocket.h"
#include "core/text/G2String.h"
#include "pemra/IOCPDispatcher.h"
#include "pemra/Packet.h"
#include "pemra/SelectDispatcher.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "support/HelloGolden.h"
#include "tarvik/ClientPacketAnalyzer.h"
#include "tarvik/LoginCredential.h"
#include "tarvik/ServerFacade.h"
#include "tarvik/ServerNetworkInfo.h"
#include "tarvik/ServerPacketAnalyzer.h"

namespace {

using namespace Ovix;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kChannels = 64;
// Logins each client makes per benchmark iteration.
constexpr int kLoginsPerClient = 50;

// ---- blocking socket helpers ----------------------------------------------------------------

using OvixBench::connectLoopback;
using OvixBench::readAll;
using OvixBench::sendAll;

// One kind-2 packet: its 8-byte header, then its body.
bool readPacket(int fd, Bytes& body) {
    std::uint8_t header[8];
    if (!readAll(fd, header, sizeof header)) return false;
    const std::uint32_t length = header[4] | header[5] << 8 | header[6] << 16 | static_cast<std::uint32_t>(header[7]) << 24;
    if (length > (1u << 20)) return false;
    body.resize(length);
    return length == 0 || readAll(fd, body.data(), length);
}

// What a client sends: the hello and the legacy login.
struct Requests {
    Bytes hello;
    Bytes login;
};

Requests makeRequests() {
    Requests r;
    r.hello = OvixTest::fixedHelloForms()[1].bytes;
    LoginCredential credential;
    credential.setUserPassword("admin", "bench");
    Packet p;
    ClientPacketAnalyzer analyzer;
    analyzer.makeLegacyLoginRequest(p, credential, Packet::kPTypeNew);
    r.login.assign(p.buffer(), p.buffer() + p.totalLength());
    return r;
}

// One login (or its ceiling's traffic); false on any failure. The hello
// reply of ours is a kind-2 packet, as is the ceiling's echo (see below).
bool oneLogin(std::uint16_t port, const Requests& requests, Bytes& scratch) {
    const int fd = connectLoopback(port, true);
    if (fd < 0) return false;
    const bool ok = sendAll(fd, requests.hello.data(), requests.hello.size()) && readPacket(fd, scratch) &&
                    sendAll(fd, requests.login.data(), requests.login.size()) && readPacket(fd, scratch);
    ::close(fd);
    return ok;
}

// Runs clients threads of kLoginsPerClient logins each; the failures.
int runClients(int clients, std::uint16_t port, const Requests& requests) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(clients));
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            Bytes scratch;
            for (int i = 0; i < kLoginsPerClient; ++i) {
                if (!oneLogin(port, requests, scratch)) failures.fetch_add(1);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    return failures.load();
}

// ---- ours ---------------------------------------------------------------------------------------

class BenchServer : public ServerFacade {
public:
    BenchServer(Dispatcher& dispatcher) : ServerFacade(kChannels, 0, dispatcher, 20000) {
        VersionInfo version;
        version.productType = 10;
        version.productCode = 1;
        version.versionText = u"0412";
        analyzer_.setVersionInfo(version);
        network_.ports = {8200, 8016, 10019, 0, 8116, 12088, 0, 0, 0};
        product_ = std::make_unique<G2ProductInfo_NVR>(1, 3000, 0, 0, G2String(u"BENCH-NVR16"));
        product_->deviceCaps.cameraCount = 16;
        product_->softwareVersion = u"1.0.0";
        setLegacyLoginAllowed(true);
    }
    ~BenchServer() override { stop(); }
    ServerPacketAnalyzer& packetAnalyzer() override { return analyzer_; }
    const G2ProductInfo* productInfo() override { return product_.get(); }
    const ServerNetworkInfo& serverNetworkInfo() override { return network_; }
    void onAccepted(std::int32_t) override {}
    std::int32_t authenticate(std::int32_t, LoginCredential&) override { return kLoginAcceptedFull; }
    void onDisconnected(std::int32_t, std::int32_t, std::int32_t) override {}

private:
    ServerPacketAnalyzer analyzer_;
    ServerNetworkInfo network_;
    std::unique_ptr<G2ProductInfo_NVR> product_;
};

std::unique_ptr<Dispatcher> makeDispatcher(int workers) {
    // workers 0: the select dispatcher (one worker thread).
    // Connections of kChannels, one listening channel (two, as sim-recorder has).
    if (workers == 0) return std::make_unique<SelectDispatcher>(kChannels, 2, G2String(u"Logins"), 65536, 4096);
    return std::make_unique<IOCPDispatcher>(kChannels, 2, ChannelConfig{65536, false, 4096},
                                            ChannelConfig{4096, false, 4096}, workers, G2String(u"Logins"));
}

// ---- the ceiling ---------------------------------------------------------------------------------

// An epoll server with threads workers, each with its own epoll set and its
// own listening socket (SO_REUSEPORT spreads the connections). Every
// connection reads one request (the client's hello or login, framed as the
// client frames it) and answers with a kind-2 packet of the size ours sends.
class CeilingServer {
public:
    CeilingServer(int threads, const Requests& requests, std::size_t helloReplySize, std::size_t loginReplySize)
        : requests_(requests) {
        helloReply_ = packetOfSize(helloReplySize);
        loginReply_ = packetOfSize(loginReplySize);
        for (int i = 0; i < threads; ++i) {
            const int fd = listenOn(port_);
            if (fd < 0) break;
            if (port_ == 0) port_ = boundPort(fd);
            listeners_.push_back(fd);
        }
        for (int fd : listeners_) workers_.emplace_back([this, fd] { serve(fd); });
    }
    ~CeilingServer() {
        stop_.store(true);
        for (std::thread& t : workers_) t.join();
        for (int fd : listeners_) ::close(fd);
    }
    std::uint16_t port() const { return port_; }

private:
    struct Connection {
        Bytes in;
        int step = 0;  // 0 the hello, 1 the login
    };

    static Bytes packetOfSize(std::size_t body) {
        Bytes b(8 + body, 0);
        b[0] = 0x28;
        b[1] = 0x36;
        b[4] = static_cast<std::uint8_t>(body);
        b[5] = static_cast<std::uint8_t>(body >> 8);
        return b;
    }
    static int listenOn(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 512) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    static std::uint16_t boundPort(int fd) {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }

    void serve(int listener) {
        const int ep = ::epoll_create1(0);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listener;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
        std::map<int, Connection> connections;
        epoll_event events[64];
        std::uint8_t buffer[4096];
        while (!stop_.load()) {
            const int n = ::epoll_wait(ep, events, 64, 50);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == listener) {
                    for (;;) {
                        const int c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
                        if (c < 0) break;
                        const int one = 1;
                        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                        epoll_event cev{};
                        cev.events = EPOLLIN;
                        cev.data.fd = c;
                        ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                        connections[c] = Connection{};
                    }
                    continue;
                }
                Connection& conn = connections[fd];
                const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
                if (r <= 0) {
                    ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                    ::close(fd);
                    connections.erase(fd);
                    continue;
                }
                conn.in.insert(conn.in.end(), buffer, buffer + r);
                const Bytes& expected = conn.step == 0 ? requests_.hello : requests_.login;
                if (conn.in.size() < expected.size()) continue;
                conn.in.erase(conn.in.begin(), conn.in.begin() + static_cast<std::ptrdiff_t>(expected.size()));
                const Bytes& reply = conn.step == 0 ? helloReply_ : loginReply_;
                sendAll(fd, reply.data(), reply.size());
                ++conn.step;
            }
        }
        for (auto& [fd, conn] : connections) ::close(fd);
        ::close(ep);
    }

    const Requests& requests_;
    Bytes helloReply_;
    Bytes loginReply_;
    std::uint16_t port_ = 0;
    std::vector<int> listeners_;
    std::vector<std::thread> workers_;
    std::atomic<bool> stop_{false};
};

// The sizes of the replies ours sends, measured once.
struct ReplySizes {
    std::size_t hello = 0;
    std::size_t login = 0;
};

// ---- the benchmarks -----------------------------------------------------------------------------

std::mutex g_resultsMutex;
// logins per second by (ours?, clients, workers), one entry per repetition.
std::map<std::tuple<bool, int, int>, std::vector<double>> g_results;
// failed logins by (ours?, clients, workers), over every repetition.
std::map<std::tuple<bool, int, int>, std::int64_t> g_failures;

void record(benchmark::State& state, bool ours, int clients, int workers, double seconds, std::int64_t logins,
            std::int64_t failures) {
    const double rate = seconds > 0 ? static_cast<double>(logins) / seconds : 0;
    state.counters["logins_per_second"] = rate;
    state.counters["failures"] = static_cast<double>(failures);
    std::lock_guard<std::mutex> lock(g_resultsMutex);
    g_results[{ours, clients, workers}].push_back(rate);
    g_failures[{ours, clients, workers}] += failures;
}

ReplySizes measureReplies(std::uint16_t port, const Requests& requests) {
    ReplySizes sizes;
    const int fd = connectLoopback(port, true);
    Bytes body;
    if (fd < 0) return sizes;
    if (sendAll(fd, requests.hello.data(), requests.hello.size()) && readPacket(fd, body)) sizes.hello = body.size();
    if (sendAll(fd, requests.login.data(), requests.login.size()) && readPacket(fd, body)) sizes.login = body.size();
    ::close(fd);
    return sizes;
}

const Requests& requests() {
    static const Requests r = makeRequests();
    return r;
}

// The sizes of ours, measured once on a server of its own, so that a ceiling
// may run before any of ours.
const ReplySizes& replySizes() {
    static const ReplySizes sizes = [] {
        auto dispatcher = makeDispatcher(0);
        BenchServer server(*dispatcher);
        if (!server.startServer(0, 0, ServerFacade::loopbackAddress(), false)) return ReplySizes();
        const ReplySizes measured = measureReplies(server.boundPort(), requests());
        server.stop();
        return measured;
    }();
    return sizes;
}

void BM_Ours(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    const int workers = static_cast<int>(state.range(1));
    auto dispatcher = makeDispatcher(workers);
    BenchServer server(*dispatcher);
    if (!server.startServer(0, 0, ServerFacade::loopbackAddress(), false)) {
        state.SkipWithError("the server did not start");
        return;
    }
    const std::uint16_t port = server.boundPort();
    std::int64_t logins = 0;
    std::int64_t failed = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int failures = runClients(clients, port, requests());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        logins += static_cast<std::int64_t>(clients) * kLoginsPerClient - failures;
        failed += failures;
    }
    record(state, true, clients, workers, seconds, logins, failed);
    server.stop();
}

void BM_Ceiling(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    const int workers = static_cast<int>(state.range(1));
    const ReplySizes& sizes = replySizes();
    if (sizes.hello == 0 || sizes.login == 0) {
        state.SkipWithError("the sizes of our replies are unknown");
        return;
    }
    CeilingServer server(workers == 0 ? 1 : workers, requests(), sizes.hello, sizes.login);
    std::int64_t logins = 0;
    std::int64_t failed = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int failures = runClients(clients, server.port(), requests());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        logins += static_cast<std::int64_t>(clients) * kLoginsPerClient - failures;
        failed += failures;
    }
    record(state, false, clients, workers, seconds, logins, failed);
}

}  // namespace

// The host's load averages ("1.00 2.00 3.00"), or "?".
std::string loadAverage() {
    char text[64] = {};
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (f == nullptr) return "?";
    const bool read = std::fgets(text, sizeof text, f) != nullptr;
    std::fclose(f);
    if (!read) return "?";
    std::string all(text);
    // The first three fields.
    std::size_t end = 0;
    for (int i = 0; i < 3 && end != std::string::npos; ++i) end = all.find(' ', end + (i > 0 ? 1 : 0));
    return all.substr(0, end);
}

// The worker counts to run: 0 (the select dispatcher) unless
// OVIX_BENCH_LOGIN_WORKERS lists others ("0,1,2,4"; above 0 the completion-port
// dispatcher with that many workers).
std::vector<int> workerCounts() {
    std::vector<int> counts;
    const char* text = std::getenv("OVIX_BENCH_LOGIN_WORKERS");
    for (const char* at = text; at != nullptr && *at != '\0';) {
        char* end = nullptr;
        const long n = std::strtol(at, &end, 10);
        if (end == at || n < 0 || n > 16) break;
        counts.push_back(static_cast<int>(n));
        at = *end == ',' ? end + 1 : end;
    }
    if (counts.empty()) counts.push_back(0);
    return counts;
}

// Each pair of arguments runs ours, then the ceiling (whose replies take the
// sizes ours measured): client counts 1, 8 and 32, for each worker count.
int main(int argc, char** argv) {
    for (int workers : workerCounts()) {
        for (int clients : {1, 8, 32}) {
            for (auto [name, fn] : {std::pair{"ours", &BM_Ours}, std::pair{"ceiling", &BM_Ceiling}}) {
                benchmark::RegisterBenchmark(name, fn)
                    ->Args({clients, workers})
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(1.0);
            }
        }
    }
    // Three rounds of each figure, ours and the ceiling in a random order, so
    // that a change in the host's load falls on both alike (flags given on
    // the command line come after these and win).
    std::vector<char*> args{argv[0]};
    char repetitions[] = "--benchmark_repetitions=3";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    args.push_back(repetitions);
    args.push_back(interleaving);
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    const std::string loadBefore = loadAverage();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string loadAfter = loadAverage();
    std::printf("\nlogins per second (median of repetitions)\n");
    std::printf("%-10s %8s %12s %12s %8s %10s %10s\n", "dispatcher", "clients", "ours", "ceiling", "ratio",
                "ours fail", "ceil fail");
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::int64_t total = 0;
    for (const auto& [key, rates] : g_results) {
        const auto& [ours, clients, workers] = key;
        if (!ours) continue;
        const double a = median(rates);
        const double c = median(g_results[{false, clients, workers}]);
        const std::string name = workers == 0 ? "select" : "iocp/" + std::to_string(workers);
        std::printf("%-10s %8d %12.0f %12.0f %8.2f %10lld %10lld\n", name.c_str(), clients, a, c, c > 0 ? a / c : 0.0,
                    static_cast<long long>(g_failures[key]),
                    static_cast<long long>(g_failures[{false, clients, workers}]));
        total += g_failures[key] + g_failures[{false, clients, workers}];
    }
    // A figure of a run in which a login failed is not valid.
    if (total > 0) std::printf("failed logins: %lld (the figures of this run are not valid)\n",
                               static_cast<long long>(total));
    // Other work on the host moves both figures: its load goes with them.
    std::printf("load average (1, 5, 15 min) before the run: %s, after: %s\n", loadBefore.c_str(),
                loadAfter.c_str());
    return 0;
}
