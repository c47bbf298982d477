/*
 * A one-connection-at-a-time TCP relay. The constructor binds and listens, then starts a thread in
 * which run() polls for a client. For each accepted client, run() copies the current Rewrite under
 * the mutex and hands it to relay(), which opens a connection to the target and copies bytes both
 * ways until one side closes, stop is set, or 30 seconds pass. The setters only change the shared
 * Rewrite, so a change applies from the next accepted connection on.
 */
#include "support/RewritingRelay.h"

#include <chrono>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/TestGateway.h"

namespace OvixTest {

namespace {

// No connection is relayed longer than this.
constexpr auto kConnectionLimit = std::chrono::seconds(30);
// Poll interval in milliseconds; it is also how often both loops look at stop_, so stopping waits
// about this long per loop.
constexpr int kPollMs = 50;

// Closes fd so that its peer gets a reset, not the closing handshake; fd is
// -1 afterwards.
void resetAndClose(int& fd) {
    // Linger on with a zero time makes close() drop unsent data and send a reset.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
    fd = -1;
}

}  // namespace

// Any failing step returns with port_ still 0 and no thread started, so the destructor has nothing
// to join.
RewritingRelay::RewritingRelay(std::uint16_t target, const std::string& address) : target_(target) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t size = sizeof a;
    if (listenFd_ < 0 || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 4) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        return;
    }
    port_ = ntohs(a.sin_port);
    // Started last, so run() sees listenFd_ already listening.
    thread_ = std::thread([this] { run(); });
}

RewritingRelay::~RewritingRelay() {
    // Both run() and relay() check stop_ after each poll round, so join() returns once the current
    // round ends.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

void RewritingRelay::rewriteDeviceByte(std::size_t offset, std::uint8_t from, std::uint8_t to) {
    std::lock_guard<std::mutex> guard(mutex_);
    rewrite_ = Rewrite{true, offset, from, to, std::nullopt};
}

void RewritingRelay::resetAfterClientBytes(std::size_t count) {
    std::lock_guard<std::mutex> guard(mutex_);
    rewrite_ = Rewrite{};
    rewrite_.resetAfter = count;
}

void RewritingRelay::passThrough() {
    std::lock_guard<std::mutex> guard(mutex_);
    rewrite_ = Rewrite{};
}

void RewritingRelay::run() {
    while (!stop_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) != 1) continue;
        int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Rewrite rewrite;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // A snapshot per connection: setters called during a relay do not affect it.
            rewrite = rewrite_;
        }
        relay(client, rewrite);
        // relay() sets client to -1 when it reset it, so it is not closed twice.
        if (client >= 0) ::close(client);
    }
}

void RewritingRelay::relay(int& client, const Rewrite& rewrite) {
    int device = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (device < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(target_);
    if (::connect(device, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(device);
        return;
    }
    std::size_t fromDevice = 0;
    std::size_t clientAfterDevice = 0;
    std::vector<std::uint8_t> buffer(16384);
    const auto until = std::chrono::steady_clock::now() + kConnectionLimit;
    bool open = true;
    while (open && !stop_.load() && std::chrono::steady_clock::now() < until) {
        pollfd p[2] = {{client, POLLIN, 0}, {device, POLLIN, 0}};
        // Time-outs and poll errors just retry; the loop is still bounded by until.
        if (::poll(p, 2, kPollMs) <= 0) continue;
        for (int i = 0; i < 2 && open; ++i) {
            // revents also reports hang-ups and errors; recv then returns 0 or -1, which ends the
            // relay.
            if (p[i].revents == 0) continue;
            const ssize_t n = ::recv(p[i].fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                open = false;
                break;
            }
            const auto count = static_cast<std::size_t>(n);
            // Client bytes that arrive before the device's first byte are not counted. For
            // example, with resetAfter 10, clientAfterDevice 6 and count 8, the sum 14 is over 10,
            // so 4 bytes go on and then both ends are reset. A sum of exactly 10 still passes, and
            // the next client byte resets with 0 sent.
            if (p[i].fd == client && fromDevice > 0 && rewrite.resetAfter) {
                if (clientAfterDevice + count > *rewrite.resetAfter) {
                    OvixTest::sendAllTo(device, buffer.data(), *rewrite.resetAfter - clientAfterDevice);
                    resetAndClose(client);
                    resetAndClose(device);
                    resets_.fetch_add(1);
                    return;
                }
                clientAfterDevice += count;
            }
            if (p[i].fd == device) {
                // offset counts across reads. With offset 20, fromDevice 16 and count 10, the byte
                // is buffer[4], and it changes only if it equals from.
                if (rewrite.on && rewrite.offset >= fromDevice && rewrite.offset < fromDevice + count) {
                    std::uint8_t& byte = buffer[rewrite.offset - fromDevice];
                    if (byte == rewrite.from) {
                        byte = rewrite.to;
                        rewritten_.fetch_add(1);
                    }
                }
                fromDevice += count;
            }
            // A failed forward ends the relay like a close.
            open = OvixTest::sendAllTo(p[i].fd == device ? client : device, buffer.data(), count);
        }
    }
    ::close(device);
}

}  // namespace OvixTest
