#pragma once
// The login client's end of the local proxy in tests: a plain blocking TCP
// socket with bounded reads.

#include <chrono>
#include <cstdint>
#include <vector>

namespace OvixTest {

class LocalClient {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit LocalClient(std::uint16_t port, const char* to = "127.0.0.1");
    ~LocalClient();
    LocalClient(const LocalClient&) = delete;
    LocalClient& operator=(const LocalClient&) = delete;

    bool connected() const { return connected_; }
    bool send(const Bytes& bytes);
    // Exactly n bytes; fewer on time-out or end of stream.
    Bytes read(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // True when the peer closes the connection without sending anything.
    bool closedWithoutAnswer(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Shuts down the sending direction.
    void shutdownSend();
    void close();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace OvixTest
