#pragma once
// A recorder stand-in on 127.0.0.1 driven by byte-level scripts. The device
// accepts connections on an ephemeral port and runs a script (a function of
// the connection) on its own thread for each one. A script reads the client's
// packets, answers with packets built by DevicePackets.h (or any bytes), can
// start TLS as the server, switch the SSL mode that decides which bytes travel
// over TLS, answer the tunnel handshake, and close.
//
// Every wait is bounded; a script that fails an expectation records it with
// the GoogleTest macros (they are thread-safe) and returns.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_st SSL;

namespace OvixTest {

using Bytes = std::vector<std::uint8_t>;

// One packet as the client sent it.
struct DevicePacket {
    std::uint8_t kind = 0;  // header kind: 1 or 2
    std::uint16_t type = 0;
    Bytes header;
    Bytes body;

    Bytes bytes() const;
};

// The server side of TLS for the device: a certificate made at run time,
// TLS 1.2 at most, no session tickets, no renegotiation, no read-ahead, so
// that TLS and clear bytes can share one stream.
bool deviceTlsAvailable();
// The devices' certificate (issued for "localhost") as PEM text; empty when
// TLS is unavailable.
std::string deviceCertificatePem();
// Sets up the library's TLS client context as well (once), so that client
// sessions of the tests can run TLS against the device; false on failure.
bool setUpClientTls();

class DeviceConnection {
public:
    explicit DeviceConnection(int fd);
    ~DeviceConnection();
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    // The SSL mode that decides what goes over TLS once TLS runs (0 to 4,
    // the client's meaning): 1 headers only; 2 everything but the bodies of
    // streamed types; 3 everything; 4 as 2, with the first 1024 bytes of
    // streamed bodies over TLS.
    void setTlsMode(int mode) { tlsMode_ = mode; }
    int tlsMode() const { return tlsMode_; }
    // The server handshake on this connection; false on failure.
    bool startTls();
    bool tlsRunning() const { return ssl_ != nullptr; }

    // The next packet of the client (header kinds 1 and 2), read as the TLS
    // mode says; nothing on time-out, end of stream or error.
    std::optional<DevicePacket> readPacket(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends one packet built by DevicePackets.h, split between TLS and clear
    // bytes as the TLS mode says.
    bool send(const Bytes& packet);
    // Bytes as they are, in clear.
    bool sendClear(const Bytes& bytes);
    // The next n bytes in clear; nothing on time-out, end of stream or error.
    std::optional<Bytes> readBytes(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when the client closes the connection within the time-out (what
    // arrives before is discarded).
    bool waitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void close();
    int fd() const { return fd_; }

private:
    bool readExact(void* buffer, std::size_t n, bool tls);
    bool writeAll(const void* data, std::size_t n, bool tls);
    bool setTimeout(std::chrono::milliseconds timeout);

    int fd_ = -1;
    SSL* ssl_ = nullptr;
    int tlsMode_ = 0;
};

class ScriptedDevice {
public:
    using Script = std::function<void(DeviceConnection&)>;

    // Listens on 127.0.0.1 with a platform-chosen port.
    ScriptedDevice();
    // Stops accepting, closes the connections and joins the thread.
    ~ScriptedDevice();
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    std::uint16_t port() const { return port_; }

    // Serves the next `connections` connections, one after the other, each
    // with the script, on the device's thread. A previous serve still
    // running is stopped first.
    void serve(Script script, int connections = 1);
    // Stops serving: no further accept, the connection being served is shut
    // down, the thread joined.
    void stopServing();
    // Waits until the scripts have run; false on time-out.
    bool finish(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Connections accepted so far.
    int accepted() const { return accepted_.load(); }

private:
    void run(Script script, int connections);

    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{true};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    int activeFd_ = -1;
};

}  // namespace OvixTest
