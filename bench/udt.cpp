// One-way bulk transfer over UDT on loopback: two UDT client facades (each
// with its own dispatcher and datagram socket, rendezvous connect) against a
// bare program on the UDT library (blocking UDT::socket / bind / connect /
// send / recv, rendezvous too), with the same socket options (UDT and UDP
// buffers of 102400 bytes, flow window 256, segment 1454), the same 16 KiB
// sends and the same 10240-byte receive buffer.
//
// Each iteration moves kBatch bytes from one end to the other and waits until
// the receiver has counted them all. Loopback rates swing widely with the
// library's pacing, so each round also measures the CPU time the process
// spent per GiB moved (both ends, the library's threads included): that is
// where the wrapper's own cost shows. The summary prints the medians of
// alternating rounds and ours / bare for both.

#include <benchmark/benchmark.h>

#include "SummaryReporter.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <udt/udt.h>

#include "pemra/G2UdtSelectDispatcher.h"
#include "pemra/Packet.h"
#include "pemra/SocketAddress.h"
#include "quobra/DatagramSocket.h"
#include "tarvik/G2UdtClientFacade.h"

namespace {

using namespace Ovix;
using namespace std::chrono_literals;

constexpr std::int32_t kBufferSize = 102400;
constexpr int kFlowWindow = 256;
constexpr int kSegmentSize = 1454;
constexpr std::size_t kSendChunk = 16384;
constexpr std::size_t kReceiveChunk = Packet::kDefaultCapacity;
constexpr std::uint64_t kBatch = 8ull << 20;

std::vector<std::uint8_t> makeChunk() {
    std::vector<std::uint8_t> chunk(kSendChunk);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return chunk;
}

// ---- ours: two facades --------------------------------------------------------------------

class CountingFacade : public G2UdtClientFacade {
public:
    explicit CountingFacade(G2UdtSelectDispatcher& dispatcher) : G2UdtClientFacade(1, dispatcher, 120000) {}
    ~CountingFacade() override { stop(); }

    bool onConnected(std::int32_t handle, std::int32_t /*userValue*/) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            handle_ = handle;
        }
        changed_.notify_all();
        return true;
    }
    void onDisconnected(std::int32_t, std::int32_t, std::int32_t) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }
    void onSendCompleted(std::int32_t, std::uint32_t, std::int32_t) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++completions_;
        }
        changed_.notify_all();
    }
    void onRawPacket(std::int32_t, Packet& packet) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            received_ += packet.totalLength();
        }
        changed_.notify_all();
    }

    bool waitConnected() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return handle_ >= 0 || closed_; }) && handle_ >= 0;
    }
    bool waitReceived(std::uint64_t total) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 120s, [&] { return received_ >= total || closed_; }) && received_ >= total;
    }
    std::uint64_t received() {
        std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }
    // Queues total bytes in chunks, waiting for room when the queue is full.
    bool sendAll(const std::vector<std::uint8_t>& chunk, std::uint64_t total) {
        Packet view(false, 0);
        view.setHeaderKind(Packet::kKindRaw);
        std::uint64_t sent = 0;
        while (sent < total) {
            const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk.size(), total - sent));
            view.attachView(const_cast<std::uint8_t*>(chunk.data()), length);
            std::unique_lock<std::mutex> lock(mutex_);
            const std::uint64_t before = completions_;
            lock.unlock();
            if (send(handle_, view)) {
                sent += length;
                continue;
            }
            lock.lock();
            if (closed_) return false;
            changed_.wait_for(lock, 20ms, [&] { return completions_ != before || closed_; });
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int32_t handle_ = -1;
    bool closed_ = false;
    std::uint64_t completions_ = 0;
    std::uint64_t received_ = 0;
};

struct FacadePair {
    FacadePair() {
        if (!sender.start() || !receiver.start()) return;
        DatagramSocket a;
        DatagramSocket b;
        a.open();
        a.bind(0);
        b.open();
        b.bind(0);
        const std::uint16_t portA = a.boundPort();
        const std::uint16_t portB = b.boundPort();
        if (sender.connect(&a, SocketAddress(G2String(u"127.0.0.1"), portB, false), 5000, 0) < 0) return;
        if (receiver.connect(&b, SocketAddress(G2String(u"127.0.0.1"), portA, false), 5000, 0) < 0) return;
        ok = sender.waitConnected() && receiver.waitConnected();
    }
    G2UdtSelectDispatcher senderDispatcher{1, kBufferSize, kBufferSize};
    G2UdtSelectDispatcher receiverDispatcher{1, kBufferSize, kBufferSize};
    CountingFacade sender{senderDispatcher};
    CountingFacade receiver{receiverDispatcher};
    bool ok = false;
};

// ---- bare: the library's own calls ---------------------------------------------------------

UDTSOCKET bareSocket(std::uint16_t& port) {
    UDTSOCKET s = UDT::socket(AF_INET, SOCK_STREAM, 0);
    const int size = kBufferSize;
    const int window = kFlowWindow;
    const int mss = kSegmentSize;
    const bool on = true;
    UDT::setsockopt(s, 0, UDT_FC, &window, sizeof window);
    UDT::setsockopt(s, 0, UDT_SNDBUF, &size, sizeof size);
    UDT::setsockopt(s, 0, UDT_RCVBUF, &size, sizeof size);
    UDT::setsockopt(s, 0, UDP_SNDBUF, &size, sizeof size);
    UDT::setsockopt(s, 0, UDP_RCVBUF, &size, sizeof size);
    UDT::setsockopt(s, 0, UDT_MSS, &mss, sizeof mss);
    UDT::setsockopt(s, 0, UDT_REUSEADDR, &on, sizeof on);
    UDT::setsockopt(s, 0, UDT_RENDEZVOUS, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (UDT::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == UDT::ERROR) return UDT::INVALID_SOCK;
    int length = sizeof address;
    UDT::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return s;
}

bool bareConnect(UDTSOCKET s, std::uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(port);
    return UDT::connect(s, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != UDT::ERROR;
}

struct BarePair {
    BarePair() {
        std::uint16_t portA = 0;
        std::uint16_t portB = 0;
        sender = bareSocket(portA);
        receiver = bareSocket(portB);
        if (sender == UDT::INVALID_SOCK || receiver == UDT::INVALID_SOCK) return;
        bool connectedB = false;
        std::thread other([&] { connectedB = bareConnect(receiver, portA); });
        const bool connectedA = bareConnect(sender, portB);
        other.join();
        if (!connectedA || !connectedB) return;
        reader = std::thread([this] {
            std::vector<char> buffer(kReceiveChunk);
            for (;;) {
                const int n = UDT::recv(receiver, buffer.data(), static_cast<int>(buffer.size()), 0);
                if (n <= 0) break;
                {
                    std::lock_guard<std::mutex> guard(mutex);
                    received += static_cast<std::uint64_t>(n);
                }
                changed.notify_all();
            }
            {
                std::lock_guard<std::mutex> guard(mutex);
                closed = true;
            }
            changed.notify_all();
        });
        ok = true;
    }
    ~BarePair() {
        UDT::close(sender);
        UDT::close(receiver);
        if (reader.joinable()) reader.join();
    }
    bool sendAll(const std::vector<std::uint8_t>& chunk, std::uint64_t total) {
        std::uint64_t sent = 0;
        while (sent < total) {
            const auto length = static_cast<int>(std::min<std::uint64_t>(chunk.size(), total - sent));
            const int n = UDT::send(sender, reinterpret_cast<const char*>(chunk.data()), length, 0);
            if (n <= 0) return false;
            sent += static_cast<std::uint64_t>(n);
        }
        return true;
    }
    bool waitReceived(std::uint64_t total) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 120s, [&] { return received >= total || closed; }) && received >= total;
    }
    std::uint64_t receivedNow() {
        std::lock_guard<std::mutex> guard(mutex);
        return received;
    }

    UDTSOCKET sender = UDT::INVALID_SOCK;
    UDTSOCKET receiver = UDT::INVALID_SOCK;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t received = 0;
    bool closed = false;
    bool ok = false;
};

// Made on first use and kept for the whole run (the library stays started
// by the facades and by main).
FacadePair& facadePair() {
    static FacadePair pair;
    return pair;
}
BarePair& barePair() {
    static BarePair pair;
    return pair;
}

constexpr char kCpuPerGib[] = "cpu_s_per_GiB";

// CPU time of every thread of the process so far.
double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

template <class Pair>
void transfer(benchmark::State& state, Pair& pair, std::uint64_t (*received)(Pair&),
              bool (*send)(Pair&, const std::vector<std::uint8_t>&, std::uint64_t),
              bool (*wait)(Pair&, std::uint64_t)) {
    if (!pair.ok) {
        state.SkipWithError("no connection");
        return;
    }
    const std::vector<std::uint8_t> chunk = makeChunk();
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        const std::uint64_t target = received(pair) + kBatch;
        if (!send(pair, chunk, kBatch) || !wait(pair, target)) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    const double cpu = processCpuSeconds() - cpuBefore;
    const double gib = static_cast<double>(state.iterations() * kBatch) / double(1ull << 30);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
    if (gib > 0) state.counters[kCpuPerGib] = cpu / gib;
}

void facadeTransfer(benchmark::State& state) {
    transfer<FacadePair>(
        state, facadePair(), [](FacadePair& p) { return p.receiver.received(); },
        [](FacadePair& p, const std::vector<std::uint8_t>& c, std::uint64_t n) { return p.sender.sendAll(c, n); },
        [](FacadePair& p, std::uint64_t n) { return p.receiver.waitReceived(n); });
}

void bareTransfer(benchmark::State& state) {
    transfer<BarePair>(
        state, barePair(), [](BarePair& p) { return p.receivedNow(); },
        [](BarePair& p, const std::vector<std::uint8_t>& c, std::uint64_t n) { return p.sendAll(c, n); },
        [](BarePair& p, std::uint64_t n) { return p.waitReceived(n); });
}

}  // namespace

int main(int argc, char** argv) {
    UDT::startup();
    constexpr int kRounds = 15;
    for (int round = 0; round < kRounds; ++round) {
        benchmark::RegisterBenchmark("facade/udt", facadeTransfer)->UseRealTime()->MinTime(1.0);
        benchmark::RegisterBenchmark("bare/udt", bareTransfer)->UseRealTime()->MinTime(1.0);
    }
    benchmark::Initialize(&argc, argv);
    OvixBench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.median("facade/udt");
    const double bare = reporter.median("bare/udt");
    std::printf("\nmedian of %d alternating rounds, %llu MiB per iteration, one way\n", kRounds,
                static_cast<unsigned long long>(kBatch >> 20));
    std::printf("%14s %14s %10s\n", "facade MiB/s", "bare MiB/s", "ratio");
    if (ours > 0 && bare > 0) std::printf("%14.1f %14.1f %10.2f\n", ours / 1048576.0, bare / 1048576.0, ours / bare);
    const double oursCpu = reporter.median("facade/udt", kCpuPerGib);
    const double bareCpu = reporter.median("bare/udt", kCpuPerGib);
    std::printf("%14s %14s %10s\n", "facade CPU s/GiB", "bare CPU s/GiB", "ratio");
    if (oursCpu > 0 && bareCpu > 0) std::printf("%14.2f %14.2f %10.2f\n", oursCpu, bareCpu, oursCpu / bareCpu);
    benchmark::Shutdown();
    // The pairs are static: their sockets go with the library's clean-up.
    std::fflush(stdout);
    std::_Exit(0);
}
