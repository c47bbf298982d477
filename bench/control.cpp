// What one login through the login control costs, beside a bare client in
// the same run. The control module is registered into a registry of its own
// and hosted in this process (a UI-thread message queue, recording UI
// services); sim-recorder runs beside it on 127.0.0.1.
//
//   ours     IFire, IConnect until the Connected event, IFinalize: the wall
//            time of IFire, and the process's CPU time and wall time of the
//            whole login. The login's own key pair is timed where it is made:
//            this program exports EVP_PKEY_generate, which the module's calls
//            bind to, and adds the CPU time of the calling thread to a count.
//            The rest of the login's CPU is its remainder.
//   bare     a plain TCP connect that sends the hello and the login the
//            control sent (recorded once through a relay of this program) and
//            reads a reply to each: the same bytes, nothing else.
//   key      one 2048-bit RSA key pair made on this thread, for reference: a
//            pair's cost varies widely with the prime search, so the aim is
//            checked against the pair the login itself made.
//
// Each figure is the median of the rounds (OVIX_BENCH_CONTROL_ROUNDS, 7 by
// default), ours, bare and key in turn in each round. The last lines compare
// ours with the aims: IFire under 20 ms, the login's CPU beyond its own key
// pair at most 10 ms. The host's load averages are printed with them.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BlockingSocket.h"
#include "core/crypto/G2Crypto.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Loader.h"
#include "platform/com/Registry.h"
#include "platform/com/ServiceSite.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/RecordingUi.h"
#include "support/SimRecorderProcess.h"

// ---- the key pairs made in this process ------------------------------------------------------

namespace {

// The key pairs made so far and the CPU time of the threads that made them,
// in nanoseconds.
std::atomic<std::uint64_t> keyPairsMade{0};
std::atomic<std::uint64_t> keyPairCpuNs{0};

std::uint64_t threadCpuNs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

}  // namespace

// Every key generation in the process, the module's included, comes here
// (the executable exports it) and goes on to the library's own.
extern "C" int EVP_PKEY_generate(EVP_PKEY_CTX* ctx, EVP_PKEY** key) {
    using Generate = int (*)(EVP_PKEY_CTX*, EVP_PKEY**);
    static const Generate real = reinterpret_cast<Generate>(::dlsym(RTLD_NEXT, "EVP_PKEY_generate"));
    if (real == nullptr) return -1;
    const std::uint64_t start = threadCpuNs();
    const int result = real(ctx, key);
    keyPairCpuNs.fetch_add(threadCpuNs() - start);
    keyPairsMade.fetch_add(1);
    return result;
}

namespace {

using namespace Ovix::Com;
using namespace Ovix::Ui;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

const char kProgId[] = "TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1";
constexpr DispId kIFire = 1;
constexpr DispId kIConnect = 2;
constexpr DispId kIFinalize = 4;
constexpr DispId kConnectedEvent = 1;
const char kUser[] = "admin";
const char kPassword[] = "Bench-pass-42";

// The CPU time of the whole process (every thread), in milliseconds.
double processCpuMs() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string loadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// ---- sockets --------------------------------------------------------------------------------

using OvixBench::connectLoopback;
using OvixBench::readAll;
using OvixBench::sendAll;

// One kind-2 packet (8-byte header, u32 body length at offset 4), whole.
bool readPacket(int fd, Bytes& packet) {
    packet.resize(8);
    if (!readAll(fd, packet.data(), 8)) return false;
    const std::uint32_t length = packet[4] | packet[5] << 8 | packet[6] << 16 |
                                 static_cast<std::uint32_t>(packet[7]) << 24;
    if (length > (1u << 22)) return false;
    packet.resize(8 + length);
    return length == 0 || readAll(fd, packet.data() + 8, length);
}

// The length of the packet at offset at of bytes (kind 2: u16 magic, u16
// type, u32 body length; else kind 1: byte type, u32 body length); 0 when it
// is not whole there.
std::size_t packetAt(const Bytes& bytes, std::size_t at) {
    const bool kind2 = bytes.size() >= at + 2 && bytes[at] == 0x28 && bytes[at + 1] == 0x36;
    const std::size_t header = kind2 ? 8 : 5;
    if (bytes.size() < at + header) return 0;
    const std::size_t l = at + header - 4;
    const std::size_t length = bytes[l] | bytes[l + 1] << 8 | bytes[l + 2] << 16 |
                               static_cast<std::size_t>(bytes[l + 3]) << 24;
    return bytes.size() >= at + header + length ? header + length : 0;
}

// ---- sim-recorder ---------------------------------------------------------------------------

// sim-recorder serving kUser with the password in passwordFile, its output
// drained once it listens.
std::unique_ptr<OvixTest::SimRecorderProcess> startSimRecorder(const std::string& passwordFile) {
    auto sim = std::make_unique<OvixTest::SimRecorderProcess>(
        OVIX_SIM_RECORDER,
        std::vector<std::string>{"--listen", "127.0.0.1:0", "--user", kUser, "--password-file", passwordFile,
                                 "--product", "nvr16"},
        900);
    sim->drainOutput();
    return sim;
}

// A relay on 127.0.0.1 for one connection to target: what the client sends
// is kept, so that the bare client can send the same bytes.
class RecordingRelay {
public:
    explicit RecordingRelay(std::uint16_t target) : target_(target) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0) return;
        socklen_t n = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~RecordingRelay() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    Bytes sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

private:
    void run() {
        pollfd l{listener_, POLLIN, 0};
        while (!stop_.load() && ::poll(&l, 1, 50) <= 0) {
        }
        if (stop_.load()) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = connectLoopback(target_);
        if (client < 0 || server < 0) {
            if (client >= 0) ::close(client);
            if (server >= 0) ::close(server);
            return;
        }
        std::uint8_t buf[16384];
        while (!stop_.load()) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0) continue;
            bool ended = false;
            for (int i = 0; i < 2 && !ended; ++i) {
                if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t r = ::recv(p[i].fd, buf, sizeof buf, 0);
                if (r <= 0 || !sendAll(p[1 - i].fd, buf, static_cast<std::size_t>(r))) {
                    ended = true;
                    break;
                }
                if (i == 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    sent_.insert(sent_.end(), buf, buf + r);
                }
            }
            if (ended) break;
        }
        ::close(client);
        ::close(server);
    }

    std::uint16_t target_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    Bytes sent_;
};

// ---- ours: the control ----------------------------------------------------------------------

struct Figures {
    double fireMs = 0;
    double fireCpuMs = 0;  // the CPU of IFire on the calling thread
    double loginCpuMs = 0;
    double loginWallMs = 0;
    double keyPairCpuMs = 0;  // the CPU of the key pairs made during the login
    std::uint64_t keyPairs = 0;
    bool connected = false;
};

class ControlHost {
public:
    explicit ControlHost(const std::string& registryDir)
        : registry_(registryDir), loader_(registry_), queue_(createMessageQueue()), site_(make<ServiceSite>()) {
        ui_ = make<RecordingUi>(queue_);
        site_->offer(IMessageQueue::iid, ComPtr<IUnknown>(queue_.get()));
        site_->offer(IUiServices::iid, ComPtr<IUnknown>(ui_.get()));
    }
    ~ControlHost() { site_->clear(); }

    // One login to port: IFire, IConnect until Connected, IFinalize.
    Figures login(std::uint16_t port) {
        Figures f;
        ComPtr<IUnknown> object;
        if (failed(loader_.createInstance(kProgId, IUnknown::iid, object.putVoid()))) {
            std::fprintf(stderr, "the control could not be made: %s\n", loader_.lastError().c_str());
            return f;
        }
        ComPtr<IDispatch> control = object.as<IDispatch>();
        object.as<IObjectWithSite>()->SetSite(site_.get());
        Guid eventsIid;
        object.as<IProvideClassInfo2>()->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &eventsIid);
        ComPtr<IConnectionPoint> events;
        object.as<IConnectionPointContainer>()->FindConnectionPoint(eventsIid, events.put());
        bool connected = false;
        auto sink = make<DispatchSink>(eventsIid, [&connected](DispId id, const std::vector<Variant>&) {
            if (id == kConnectedEvent) connected = true;
        });
        std::uint32_t cookie = 0;
        events->Advise(sink.get(), &cookie);

        const std::uint64_t pairsStart = keyPairsMade.load();
        const std::uint64_t pairCpuStart = keyPairCpuNs.load();
        const double cpuStart = processCpuMs();
        const std::uint64_t fireCpuStart = threadCpuNs();
        const auto start = Clock::now();
        invokeMethod(control.get(), kIFire, {Variant::i2(0), Variant::i2(0)});
        f.fireMs = msSince(start);
        f.fireCpuMs = static_cast<double>(threadCpuNs() - fireCpuStart) / 1e6;
        const auto p = Variant::i2(static_cast<std::int16_t>(port));
        invokeMethod(control.get(), kIConnect,
                     {Variant::bstr("bench"), Variant::bstr("127.0.0.1"), Variant::bstr(kUser),
                      Variant::bstr(kPassword), p, p, p, Variant::boolean(false), Variant::bstr(""), Variant::i2(0),
                      Variant::i2(0)});
        queue_->RunModalLoop([&connected] { return connected; }, 0, 20000);
        invokeMethod(control.get(), kIFinalize, {});
        f.loginWallMs = msSince(start);
        f.loginCpuMs = processCpuMs() - cpuStart;
        f.keyPairCpuMs = static_cast<double>(keyPairCpuNs.load() - pairCpuStart) / 1e6;
        f.keyPairs = keyPairsMade.load() - pairsStart;
        f.connected = connected;

        events->Unadvise(cookie);
        object.as<IObjectWithSite>()->SetSite(nullptr);
        return f;
    }

private:
    Registry registry_;
    ComLoader loader_;
    ComPtr<IMessageQueue> queue_;
    ComPtr<RecordingUi> ui_;
    ComPtr<ServiceSite> site_;
};

// ---- bare: the same bytes over a plain socket ------------------------------------------------

struct Exchange {
    Bytes hello;
    Bytes login;
};

// The hello and the login out of what the control sent.
std::optional<Exchange> splitRecorded(const Bytes& sent) {
    const std::size_t first = packetAt(sent, 0);
    if (first == 0) return std::nullopt;
    const std::size_t second = packetAt(sent, first);
    if (second == 0) return std::nullopt;
    Exchange e;
    e.hello.assign(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(first));
    e.login.assign(sent.begin() + static_cast<std::ptrdiff_t>(first),
                   sent.begin() + static_cast<std::ptrdiff_t>(first + second));
    return e;
}

Figures bareLogin(std::uint16_t port, const Exchange& e) {
    Figures f;
    Bytes reply;
    const double cpuStart = processCpuMs();
    const auto start = Clock::now();
    const int fd = connectLoopback(port);
    if (fd >= 0) {
        f.connected = sendAll(fd, e.hello.data(), e.hello.size()) && readPacket(fd, reply) &&
                      sendAll(fd, e.login.data(), e.login.size()) && readPacket(fd, reply);
        ::close(fd);
    }
    f.loginWallMs = msSince(start);
    f.loginCpuMs = processCpuMs() - cpuStart;
    return f;
}

double keyPairCpuMs() {
    const double start = processCpuMs();
    Ovix::RsaKeyPair pair(2048);
    const double spent = processCpuMs() - start;
    if (pair.publicKey.isEmpty()) return -1;
    return spent;
}

}  // namespace

int main() {
    int rounds = 7;
    if (const char* text = std::getenv("OVIX_BENCH_CONTROL_ROUNDS"); text != nullptr) {
        rounds = std::max(1, std::atoi(text));
    }
    char dirTemplate[] = "/tmp/ovix-bench-control-XXXXXX";
    const char* dir = ::mkdtemp(dirTemplate);
    if (dir == nullptr) return 1;
    const std::string registryDir = std::string(dir) + "/reg";
    const std::string passwordFile = std::string(dir) + "/password";
    {
        std::ofstream(passwordFile) << kPassword << "\n";
        std::filesystem::permissions(passwordFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // The module finds its registry through the environment.
    ::setenv("OVIX_COM_REGISTRY", registryDir.c_str(), 1);
    std::string error;
    int status = 0;
    {
        if (failed(registerServer(OVIX_LOGIN_MODULE, &error))) {
            std::fprintf(stderr, "the module did not register: %s\n", error.c_str());
            status = 1;
        }
        const std::unique_ptr<OvixTest::SimRecorderProcess> simProcess = startSimRecorder(passwordFile);
        OvixTest::SimRecorderProcess& sim = *simProcess;
        if (status == 0 && sim.port() == 0) {
            std::fprintf(stderr, "sim-recorder did not start\n");
            status = 1;
        }
        std::optional<ControlHost> host;
        if (status == 0) host.emplace(registryDir);
        // One login through the relay: the bytes of the bare client, and a
        // first run of every path.
        std::optional<Exchange> exchange;
        if (status == 0) {
            RecordingRelay relay(sim.port());
            const Figures first = host->login(relay.port());
            exchange = splitRecorded(relay.sent());
            if (!first.connected || !exchange) {
                const Bytes sent = relay.sent();
                std::fprintf(stderr, "the first login did not go through (connected %d, %zu bytes sent:",
                             first.connected ? 1 : 0, sent.size());
                for (std::size_t i = 0; i < sent.size() && i < 16; ++i) std::fprintf(stderr, " %02x", sent[i]);
                std::fprintf(stderr, ")\n");
                status = 1;
            }
        }
        const std::string loadBefore = loadAverage();
        std::vector<double> fire, fireCpu, cpu, wall, ownKey, remainder, bareCpu, bareWall, key;
        int failures = 0;
        std::uint64_t mostPairs = 0;
        for (int r = 0; status == 0 && r < rounds; ++r) {
            const Figures ours = host->login(sim.port());
            if (!ours.connected) ++failures;
            fire.push_back(ours.fireMs);
            fireCpu.push_back(ours.fireCpuMs);
            cpu.push_back(ours.loginCpuMs);
            wall.push_back(ours.loginWallMs);
            ownKey.push_back(ours.keyPairCpuMs);
            remainder.push_back(ours.loginCpuMs - ours.keyPairCpuMs);
            mostPairs = std::max(mostPairs, ours.keyPairs);
            const Figures bare = bareLogin(sim.port(), *exchange);
            if (!bare.connected) ++failures;
            bareCpu.push_back(bare.loginCpuMs);
            bareWall.push_back(bare.loginWallMs);
            key.push_back(keyPairCpuMs());
            std::printf("round %d: IFire %.1f ms (%.1f ms CPU), login %.1f ms CPU %.1f ms wall, "
                        "its %llu key pair(s) %.1f ms CPU, remainder %.1f ms CPU; "
                        "bare %.2f ms CPU %.2f ms wall; key pair %.1f ms CPU\n",
                        r + 1, ours.fireMs, ours.fireCpuMs, ours.loginCpuMs, ours.loginWallMs,
                        static_cast<unsigned long long>(ours.keyPairs), ours.keyPairCpuMs, remainder.back(),
                        bare.loginCpuMs, bare.loginWallMs, key.back());
        }
        if (status == 0) {
            std::printf("\nmedian of %d rounds (failed logins: %d)\n", rounds, failures);
            std::printf("%-26s %12s %12s\n", "", "CPU ms", "wall ms");
            std::printf("%-26s %12.1f %12.1f\n", "ours (IFire..IFinalize)", median(cpu), median(wall));
            std::printf("%-26s %12.1f\n", "  its own key pair", median(ownKey));
            std::printf("%-26s %12.1f\n", "  remainder", median(remainder));
            std::printf("%-26s %12.2f %12.2f\n", "bare (same bytes)", median(bareCpu), median(bareWall));
            std::printf("%-26s %12.1f\n", "one 2048-bit key pair", median(key));
            std::printf("key pairs made by one login: at most %llu\n", static_cast<unsigned long long>(mostPairs));
            std::printf("IFire: %.1f ms (aim: under 20); %.1f ms CPU on the calling thread\n", median(fire),
                        median(fireCpu));
            std::printf("login CPU beyond its own key pair: %.1f ms (aim: at most 10)\n", median(remainder));
            std::printf("load average (1, 5, 15 min) before: %s, after: %s\n", loadBefore.c_str(),
                        loadAverage().c_str());
            if (failures > 0) status = 1;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return status;
}
