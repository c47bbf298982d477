#include "support/StunTestKit.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/HexText.h"

extern char** environ;

namespace OvixTest {

using Clock = std::chrono::steady_clock;
constexpr auto kLongWait = std::chrono::seconds(10);

// ---- hand-made STUN bytes ---------------------------------------------------------------

Bytes fromHex(const std::string& hex) {
    Bytes out;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') digits.push_back(c);
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string toHex(const Bytes& bytes) {
    return hexOf(bytes.data(), bytes.size());
}

namespace {

void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32(Bytes& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

std::uint32_t get16(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 8) | b[at + 1];
}

std::string ipOf(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

sockaddr_in sockaddrOf(const std::string& ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

}  // namespace

Bytes stunPacket(std::uint16_t type, const TransactionId& id, const Bytes& attributes,
                 std::optional<std::uint16_t> length) {
    Bytes out;
    put16(out, type);
    put16(out, length ? *length : static_cast<std::uint16_t>(attributes.size()));
    put32(out, 0x2112A442);
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), attributes.begin(), attributes.end());
    return out;
}

Bytes addressAttribute(std::uint16_t type, const std::string& ip, std::uint16_t port) {
    Bytes out;
    put16(out, type);
    put16(out, 8);
    out.push_back(0);
    out.push_back(1);
    put16(out, port);
    const sockaddr_in a = sockaddrOf(ip, port);
    const auto* octets = reinterpret_cast<const std::uint8_t*>(&a.sin_addr);
    out.insert(out.end(), octets, octets + 4);
    return out;
}

Bytes changeRequestAttribute(std::uint32_t flags) {
    Bytes out;
    put16(out, 3);
    put16(out, 4);
    put32(out, flags);
    return out;
}

Bytes errorCodeAttribute(std::uint8_t errorClass, std::uint8_t number, const std::string& reason) {
    Bytes out;
    put16(out, 9);
    put16(out, static_cast<std::uint32_t>(4 + reason.size()));
    put32(out, (std::uint32_t{errorClass} << 8) | number);
    out.insert(out.end(), reason.begin(), reason.end());
    return out;
}

TransactionId testId(std::uint8_t seed) {
    TransactionId id{};
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(seed + i * 17);
    return id;
}

std::optional<ParsedStun> parseStun(const Bytes& d) {
    if (d.size() < 20 || get16(d, 2) + 20u != d.size()) return std::nullopt;
    ParsedStun p;
    p.type = static_cast<std::uint16_t>(get16(d, 0));
    std::copy(d.begin() + 8, d.begin() + 20, p.id.begin());
    std::size_t at = 20;
    while (at + 4 <= d.size()) {
        const std::uint32_t type = get16(d, at);
        const std::uint32_t length = get16(d, at + 2);
        if (at + 4 + length > d.size()) return std::nullopt;
        if (type == 3 && length >= 4) {
            p.changeFlags = (std::uint32_t{d[at + 4]} << 24) | (std::uint32_t{d[at + 5]} << 16) |
                            (std::uint32_t{d[at + 6]} << 8) | d[at + 7];
        } else if (type == 1 && length == 8) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &d[at + 8], text, sizeof text);
            p.mapped = std::make_pair(std::string(text), static_cast<std::uint16_t>(get16(d, at + 6)));
        }
        at += 4 + ((length + 3) & ~3u);
    }
    return p;
}

// ---- UdpPeer ----------------------------------------------------------------------------

UdpPeer::UdpPeer(const std::string& ip, std::uint16_t port) : ip_(ip) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in a = sockaddrOf(ip, port);
    socklen_t size = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    port_ = ntohs(a.sin_port);
}

UdpPeer::~UdpPeer() {
    if (fd_ >= 0) ::close(fd_);
}

Ovix::SocketAddress UdpPeer::address() const {
    return Ovix::SocketAddress(Ovix::G2String(ip_), port_, false);
}

void UdpPeer::sendTo(const Bytes& bytes, const std::string& ip, std::uint16_t port) const {
    const sockaddr_in a = sockaddrOf(ip, port);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

std::optional<Datagram> UdpPeer::receive(std::chrono::milliseconds wait) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
    Datagram d;
    d.bytes.resize(2048);
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n = ::recvfrom(fd_, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (n < 0) return std::nullopt;
    d.bytes.resize(static_cast<std::size_t>(n));
    d.ip = ipOf(from);
    d.port = ntohs(from.sin_port);
    return d;
}

// ---- recorders --------------------------------------------------------------------------

void StunRecorder::requestFailed(const Ovix::G2StunMessage& request, bool timedOut) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(Event{false, timedOut, request, Ovix::G2StunMessage(), Ovix::SocketAddress()});
    changed_.notify_all();
}

void StunRecorder::responseReceived(const Ovix::G2StunMessage& request, const Ovix::G2StunMessage& response,
                                    const Ovix::SocketAddress& sender) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(Event{true, false, request, response, sender});
    changed_.notify_all();
}

bool StunRecorder::waitFor(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kLongWait, [&] { return events_.size() >= count; });
}

std::vector<StunRecorder::Event> StunRecorder::events() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
}

void NatRecorder::natDiscovered(const Ovix::SocketAddress& server, const Ovix::SocketAddress& mapped,
                                Ovix::G2NatInfo::NatType natType) {
    std::lock_guard<std::mutex> hold(lock_);
    results_.push_back(Result{server, mapped, natType, std::this_thread::get_id()});
    changed_.notify_all();
}

std::optional<NatRecorder::Result> NatRecorder::waitResult(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_for(hold, wait, [&] { return !results_.empty(); })) return std::nullopt;
    return results_.front();
}

std::size_t NatRecorder::count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return results_.size();
}

// ---- ScriptedStunServer -----------------------------------------------------------------

ScriptedStunServer::ScriptedStunServer(const std::string& primaryIp, const std::string& alternateIp, Script script)
    : script_(std::move(script)), ips_{primaryIp, alternateIp} {
    for (int attempt = 0; attempt < 20 && !ok_; ++attempt) {
        sockets_[kPrimary] = std::make_unique<UdpPeer>(primaryIp);
        sockets_[kPrimarySecondPort] = std::make_unique<UdpPeer>(primaryIp);
        if (!sockets_[kPrimary]->ok() || !sockets_[kPrimarySecondPort]->ok()) continue;
        sockets_[kAlternate] = std::make_unique<UdpPeer>(alternateIp, sockets_[kPrimary]->port());
        sockets_[kAlternateSecondPort] = std::make_unique<UdpPeer>(alternateIp, sockets_[kPrimarySecondPort]->port());
        ok_ = sockets_[kAlternate]->ok() && sockets_[kAlternateSecondPort]->ok();
    }
    if (ok_) thread_ = std::thread([this] { run(); });
}

ScriptedStunServer::~ScriptedStunServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

Ovix::SocketAddress ScriptedStunServer::primaryAddress() const {
    return sockets_[kPrimary]->address();
}
std::uint16_t ScriptedStunServer::primaryPort() const {
    return sockets_[kPrimary]->port();
}
std::uint16_t ScriptedStunServer::secondPort() const {
    return sockets_[kPrimarySecondPort]->port();
}

std::vector<ScriptedStunServer::Request> ScriptedStunServer::requests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

bool ScriptedStunServer::waitForRequests(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kLongWait, [&] { return requests_.size() >= count; });
}

void ScriptedStunServer::run() {
    while (!stop_) {
        pollfd polls[4];
        for (int i = 0; i < 4; ++i) polls[i] = pollfd{sockets_[i]->fd(), POLLIN, 0};
        if (::poll(polls, 4, 20) <= 0) continue;
        for (int i = 0; i < 4; ++i) {
            if ((polls[i].revents & POLLIN) == 0) continue;
            if (auto d = sockets_[i]->receive(std::chrono::milliseconds(0))) handle(i, *d);
        }
    }
}

void ScriptedStunServer::handle(int index, const Datagram& d) {
    const std::optional<ParsedStun> parsed = parseStun(d.bytes);
    if (!parsed || parsed->type != 0x0001) return;
    Request request{static_cast<Socket>(index), *parsed, d.ip, d.port};
    const Action action = script_.action(request);
    {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(request);
        if (action == Action::Drop) ++dropped_;
        changed_.notify_all();
    }
    const UdpPeer& in = *sockets_[index];
    switch (action) {
    case Action::Drop:
        return;
    case Action::Error:
        in.sendTo(stunPacket(0x0111, parsed->id, errorCodeAttribute(4, 0, "Bad Request")), d.ip, d.port);
        return;
    case Action::Answer:
    case Action::AnswerWithoutMapped:
        break;
    }
    int out = index;
    if (parsed->changeFlags & 4) out ^= 2;
    if (parsed->changeFlags & 2) out ^= 1;
    const UdpPeer& from = *sockets_[out];
    Bytes attributes;
    if (action == Action::Answer) {
        const int shift = index >= kAlternate ? script_.alternateMappingShift : 0;
        attributes = addressAttribute(1, d.ip, static_cast<std::uint16_t>(d.port + shift));
    }
    const Bytes source = addressAttribute(4, from.ip(), from.port());
    attributes.insert(attributes.end(), source.begin(), source.end());
    if (script_.changedAddress) {
        const UdpPeer& changed = *sockets_[kAlternateSecondPort];
        const Bytes c = addressAttribute(5, changed.ip(), changed.port());
        attributes.insert(attributes.end(), c.begin(), c.end());
    }
    from.sendTo(stunPacket(0x0101, parsed->id, attributes), d.ip, d.port);
}

NatRecorder::Result runDiscovery(Ovix::QivNatDiscoverer& discoverer, const Ovix::SocketAddress& serverAddress,
                                 NatRecorder& recorder, ManualTicks& ticks, const ScriptedStunServer& server) {
    discoverer.discoverNatBehavior(serverAddress);
    int advanced = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        if (auto r = recorder.waitResult(std::chrono::milliseconds(20))) return *r;
        // One interval on for each request the server let fall: the next
        // transmission, or the time-out after the last, follows at once.
        for (; advanced < server.dropped(); ++advanced) {
            ticks.advance(Ovix::G2StunClient::kRequestIntervalMs + 1);
        }
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "the discovery gave no result";
            return NatRecorder::Result{};
        }
    }
}

// ---- StunDaemon -------------------------------------------------------------------------

namespace {

const char* programOf(StunDaemon::Kind kind) {
    return kind == StunDaemon::kStund ? "stund" : "turnserver";
}

// A port free on both addresses right now.
std::uint16_t freePortOnBoth(const std::string& a, const std::string& b) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        UdpPeer first(a);
        if (!first.ok()) continue;
        UdpPeer second(b, first.port());
        if (second.ok()) return first.port();
    }
    return 0;
}

}  // namespace

bool StunDaemon::installed(Kind kind) {
    return !ChildProcess::findProgram(programOf(kind)).empty();
}

StunDaemon::StunDaemon(Kind kind, const std::string& primaryIp, const std::string& alternateIp,
                       std::uint16_t primaryPort)
    : ips_{primaryIp, alternateIp}, fixedPort_(primaryPort) {
    char pattern[] = "/tmp/ovix-stun-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        failure_ = "no temporary directory";
        return;
    }
    dir_ = pattern;
    if (!installed(kind)) {
        failure_ = std::string(programOf(kind)) + " is not installed (scripts/setup installs it)";
        return;
    }
    for (int attempt = 0; attempt < 3 && !process_.running(); ++attempt) {
        if (launch(kind)) return;
    }
    if (failure_.empty()) failure_ = std::string(programOf(kind)) + " did not answer";
}

StunDaemon::~StunDaemon() {
    process_.stop();
    if (!dir_.empty()) {
        for (const char* f : {"/out.log", "/turn.log", "/turn.pid", "/turndb"}) ::unlink((dir_ + f).c_str());
        ::rmdir(dir_.c_str());
    }
}

Ovix::SocketAddress StunDaemon::primaryAddress() const {
    return Ovix::SocketAddress(Ovix::G2String(ips_[0]), ports_[0], false);
}

bool StunDaemon::launch(Kind kind) {
    if (fixedPort_ != 0) {
        ports_[0] = fixedPort_;
        ports_[1] = static_cast<std::uint16_t>(fixedPort_ + 1);
    } else {
        ports_[0] = freePortOnBoth(ips_[0], ips_[1]);
        ports_[1] = freePortOnBoth(ips_[0], ips_[1]);
    }
    if (ports_[0] == 0 || ports_[1] == 0 || ports_[0] == ports_[1]) return false;
    const std::string p = std::to_string(ports_[0]);
    const std::string q = std::to_string(ports_[1]);
    std::vector<std::string> args;
    if (kind == kStund) {
        args = {ChildProcess::findProgram("stund"), "-h", ips_[0], "-a", ips_[1], "-p", p, "-o", q};
    } else {
        args = {ChildProcess::findProgram("turnserver"),
                "-n",
                "--stun-only",
                "--no-cli",
                "--no-tls",
                "--no-dtls",
                "--no-tcp",
                "--no-tcp-relay",
                "-m",
                "1",
                "--listening-ip",
                ips_[0],
                "--listening-ip",
                ips_[1],
                "--listening-port",
                p,
                "--alt-listening-port",
                q,
                "--pidfile",
                dir_ + "/turn.pid",
                "--log-file",
                dir_ + "/turn.log",
                "--simple-log",
                "--no-stdout-log",
                "--userdb",
                dir_ + "/turndb"};
    }
    if (!process_.start(args, dir_ + "/out.log")) {
        failure_ = "cannot start " + args[0];
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < deadline) {
        // Ended at once (a port taken after all): try other ports.
        if (process_.exited()) return false;
        if (answers()) return true;
    }
    process_.stop();
    return false;
}

bool StunDaemon::answers() const {
    UdpPeer probe("127.0.0.1");
    const TransactionId id = testId(0xA5);
    probe.sendTo(stunPacket(0x0001, id), ips_[0], ports_[0]);
    const std::optional<Datagram> d = probe.receive(std::chrono::milliseconds(100));
    if (!d) return false;
    const std::optional<ParsedStun> parsed = parseStun(d->bytes);
    return parsed && parsed->type == 0x0101 && parsed->id == id;
}

namespace {

// The network namespace a process runs in, as its link text; empty when it
// cannot be read.
std::string networkNamespaceOf(const std::string& pid) {
    char link[128] = {};
    const ssize_t n = ::readlink(("/proc/" + pid + "/ns/net").c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::vector<std::string> foreignStunDaemons() {
    std::vector<std::string> found;
    // A daemon in a namespace of its own (another test's private network)
    // never sees this host's addresses.
    const std::string ownNamespace = networkNamespaceOf("self");
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* e = ::readdir(proc)) {
        const std::string pid = e->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string comm;
        std::getline(std::ifstream("/proc/" + pid + "/comm"), comm);
        if (comm != "stund" && comm != "turnserver") continue;
        std::string stat;
        std::getline(std::ifstream("/proc/" + pid + "/stat"), stat);
        const std::size_t close = stat.rfind(") ");
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;  // ended
        const std::string theirNamespace = networkNamespaceOf(pid);
        if (!ownNamespace.empty() && !theirNamespace.empty() && theirNamespace != ownNamespace) continue;
        std::ifstream cmdFile("/proc/" + pid + "/cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(cmdFile)), std::istreambuf_iterator<char>());
        for (char& c : cmdline) {
            if (c == '\0') c = ' ';
        }
        bool sameUser = false;
        std::ifstream status("/proc/" + pid + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Uid:", 0) == 0) {
                std::istringstream fields(line.substr(4));
                unsigned uid = 0;
                fields >> uid;
                sameUser = uid == ::getuid();
            }
        }
        const bool loopbackOnly = cmdline.find(" 127.0.") != std::string::npos;
        if (!sameUser || !loopbackOnly) found.push_back(pid + " " + cmdline);
    }
    ::closedir(proc);
    return found;
}

}  // namespace OvixTest
