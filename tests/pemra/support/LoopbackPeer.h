#pragma once
// Plain blocking sockets on 127.0.0.1 that play the far end of a connection
// in dispatcher tests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ovix::Test {

class RawSocket {
public:
    RawSocket() = default;
    explicit RawSocket(int fd) : fd_(fd) {}
    ~RawSocket();
    RawSocket(RawSocket&& other) noexcept;
    RawSocket& operator=(RawSocket&& other) noexcept;
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    // Blocking connect to 127.0.0.1:port; an invalid socket on failure.
    static RawSocket connectTo(std::uint16_t port);

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool sendAll(const void* data, std::size_t length);
    bool sendAll(const std::vector<std::uint8_t>& data) { return sendAll(data.data(), data.size()); }
    // Exactly n bytes within the time-out; false on time-out, error or end.
    bool recvExact(void* buffer, std::size_t n, std::chrono::milliseconds timeout);
    std::vector<std::uint8_t> recvExact(std::size_t n, std::chrono::milliseconds timeout);
    // True when the peer's end arrives within the time-out (data before it
    // is discarded).
    bool waitForEnd(std::chrono::milliseconds timeout);
    // True when nothing arrives within the time-out and the connection stays.
    bool staysQuiet(std::chrono::milliseconds timeout);
    void close();

private:
    int fd_ = -1;
};

class RawListener {
public:
    // Listens on 127.0.0.1 with a platform-chosen port.
    explicit RawListener(int backlog = 128);
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }
    // An invalid socket on time-out.
    RawSocket accept(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 that refuses connections: bound without listening, so
// no one else can listen on it while this object lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Raises the soft limit of open descriptors to the hard limit; returns the
// soft limit in force afterwards.
std::size_t raiseDescriptorLimit();

}  // namespace Ovix::Test
