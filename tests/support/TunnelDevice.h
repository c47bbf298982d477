#pragma once
// A device end of proxy tunnels for tests and benchmarks: it reads the tunnel
// request (type 5500), keeps the connection record, answers as set (accept
// with a 5501 of status 0, refuse, or close without answer) and then echoes
// every byte back until the peer closes, or only counts them (a sink), or
// hands the stream to a body of its own (a forward to the device's service,
// a relay). A
// prelude may run first on each connection (a relay's handshake), and the
// tunnel request may be left out (a plain target). Many connections are
// served at once, each on its own thread. The transport is a byte stream: TCP
// here, anything else through TunnelStream.
//
// Every wait is bounded; what the device saw is read back as copies.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "records/qiv/G2QivProxyConnectionInfo.h"

namespace OvixTest {

// One connection of the device: blocking reads and writes with a time-out.
class TunnelStream {
public:
    virtual ~TunnelStream();
    // Up to size bytes; 0 at the end of the stream, on error or time-out.
    virtual std::size_t readSome(std::uint8_t* buffer, std::size_t size) = 0;
    virtual bool writeAll(const std::uint8_t* data, std::size_t size) = 0;
    virtual void close() = 0;
};

// A TCP connection as a stream; it owns the descriptor.
std::unique_ptr<TunnelStream> tcpStream(int fd);
// A TCP connection to a numeric IPv4 address and port, made within
// timeoutMs; null when it fails.
std::unique_ptr<TunnelStream> connectTcp(const std::string& address, std::uint16_t port, int timeoutMs = 5000);
// Copies the bytes of each stream to the other until either ends or fails,
// then closes both.
void splice(TunnelStream& a, TunnelStream& b);

class TunnelDevice {
public:
    enum class Answer { kAccept, kRefuse, kSilentClose };
    // Runs first on each connection; false closes it.
    using Prelude = std::function<bool(TunnelStream&)>;
    // Runs after the tunnel request in place of the echo; the stream is
    // closed when it returns.
    using Body = std::function<void(TunnelStream&)>;

    TunnelDevice();
    // Stops accepting, closes every connection and joins the threads.
    virtual ~TunnelDevice();
    TunnelDevice(const TunnelDevice&) = delete;
    TunnelDevice& operator=(const TunnelDevice&) = delete;

    void setAnswer(Answer answer) { answer_.store(answer); }
    // Set before the first connection.
    void setPrelude(Prelude prelude) { prelude_ = std::move(prelude); }
    void setBody(Body body) { body_ = std::move(body); }
    // After the prelude (and the tunnel request, when the handshake is on)
    // the bytes go both ways to a TCP service at address:port (a connection
    // of its own for each tunnel) instead of being echoed: the device is
    // then a real one listening there. Set before the first connection.
    void setForward(const std::string& address, std::uint16_t port);
    void setForwardTo(std::uint16_t port) { setForward("127.0.0.1", port); }
    void setHandshake(bool on) { handshake_ = on; }
    void setSink(bool on) { sink_ = on; }
    // Tunnel bytes received so far, on every connection.
    std::uint64_t bytesReceived() const { return bytes_.load(); }
    // Connections that brought a tunnel request, and their records.
    int requests() const { return requests_.load(); }
    std::vector<Ovix::G2QivProxyConnectionInfo> records();
    // Connections whose echo ended (the peer closed).
    int finished() const { return finished_.load(); }

    // Runs one connection on a thread of the device (which owns the stream).
    void serve(std::unique_ptr<TunnelStream> stream);
    void stopAll();

private:
    void run(TunnelStream& stream);
    // Reads the tunnel request and answers it; true when the tunnel is open.
    bool answerRequest(TunnelStream& stream);

    Prelude prelude_;
    Body body_;
    bool handshake_ = true;
    bool sink_ = false;
    std::atomic<Answer> answer_{Answer::kAccept};
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<int> requests_{0};
    std::atomic<int> finished_{0};
    std::mutex mutex_;
    std::vector<Ovix::G2QivProxyConnectionInfo> records_;
    std::vector<std::shared_ptr<TunnelStream>> streams_;
    std::vector<std::thread> threads_;
    bool stopped_ = false;
};

// The device on TCP: listens on an IPv4 address and port (0: chosen).
class TcpTunnelDevice : public TunnelDevice {
public:
    explicit TcpTunnelDevice(const std::string& address = "127.0.0.1", std::uint16_t port = 0);
    ~TcpTunnelDevice() override;

    bool listening() const { return listenFd_ >= 0; }
    std::uint16_t port() const { return port_; }
    int accepted() const { return accepted_.load(); }

protected:
    // Listens, but accepts only from startAccepting on: a derived device
    // sets itself up first, as connections may come at once.
    struct Deferred {};
    TcpTunnelDevice(const std::string& address, std::uint16_t port, Deferred);
    void startAccepting();

private:
    void acceptLoop();

    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptThread_;
};

}  // namespace OvixTest
