#pragma once
// A path between a client and a device, for tests: a TCP relay on a
// loopback address with a platform-chosen port that forwards each
// connection it accepts to a device on 127.0.0.1, one connection at a time,
// on its own thread. It passes every byte through, or rewrites one byte of
// what the device sends (a field of a reply that travels in clear), as
// someone on the path can, or resets the connection once so many bytes came
// from the client (a path that breaks in the middle of an upload). A
// connection ends when either end closes it; every wait is bounded.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace OvixTest {

class RewritingRelay {
public:
    // Listens on address (127.0.0.x) and forwards to 127.0.0.1:target.
    explicit RewritingRelay(std::uint16_t target, const std::string& address = "127.0.0.1");
    // Stops accepting, ends the connection being relayed and joins the thread.
    ~RewritingRelay();
    RewritingRelay(const RewritingRelay&) = delete;
    RewritingRelay& operator=(const RewritingRelay&) = delete;

    // 0 when the relay could not listen.
    std::uint16_t port() const { return port_; }

    // From the next connection on: the byte at offset of what the device
    // sends (counted from the connection's first byte) goes on as to when it
    // is from.
    void rewriteDeviceByte(std::size_t offset, std::uint8_t from, std::uint8_t to);
    // From the next connection on: once the device has sent something (its
    // hello reply), the first count bytes the client sends after it go on,
    // and at the next one both ends are reset (closed without the closing
    // handshake, as a path that breaks does). With 0 the client's login
    // never reaches the device.
    void resetAfterClientBytes(std::size_t count);
    // From the next connection on: every byte as it is.
    void passThrough();
    // Bytes rewritten so far.
    int rewritten() const { return rewritten_.load(); }
    // Connections reset so far.
    int resets() const { return resets_.load(); }

private:
    struct Rewrite {
        bool on = false;
        std::size_t offset = 0;
        std::uint8_t from = 0;
        std::uint8_t to = 0;
        // The client bytes after the device's first that go on before the
        // reset (none: no reset).
        std::optional<std::size_t> resetAfter;
    };

    void run();
    // Relays one connection; client is -1 afterwards when it was reset.
    void relay(int& client, const Rewrite& rewrite);

    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t target_ = 0;
    std::mutex mutex_;
    Rewrite rewrite_;
    std::atomic<bool> stop_{false};
    std::atomic<int> rewritten_{0};
    std::atomic<int> resets_{0};
    std::thread thread_;
};

}  // namespace OvixTest
