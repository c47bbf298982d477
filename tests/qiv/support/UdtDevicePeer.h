#pragma once
// A device's end of the UDT path for tests, written directly on the UDT
// library: a rendezvous-mode socket on a UDP socket bound to 127.0.0.1 (or on
// one whose public address a STUN binding found), which connects to the
// proxy's public address once the rendezvous service has paired the two, and
// then serves the connection as a tunnel device (reads the tunnel request,
// answers, and echoes or forwards as the device is set). The library gets
// the UDP socket as the proxy's UDT channel gives it its own
// (G2UdtSocketChannel::createUdtSocket).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "pemra/SocketAddress.h"
#include "qiv/G2RendezvousMessages.h"
#include "qiv/QivRendezvousManager.h"
#include "support/TunnelDevice.h"

namespace OvixTest {

class UdtDevicePeer {
public:
    UdtDevicePeer();
    // On a bound UDP socket (the peer takes it over) whose public address is
    // publicAddress.
    UdtDevicePeer(int udpSocket, const Ovix::SocketAddress& publicAddress);
    // Closes the socket (ending a connect under way) and joins the thread.
    ~UdtDevicePeer();
    UdtDevicePeer(const UdtDevicePeer&) = delete;
    UdtDevicePeer& operator=(const UdtDevicePeer&) = delete;

    bool bound() const { return port_ != 0; }
    // The public address: the socket's own on loopback.
    Ovix::SocketAddress address() const;

    // Connects to peer on a thread of its own; once connected the device
    // serves the connection.
    void connect(const Ovix::SocketAddress& peer, TunnelDevice& device);
    bool connected() const { return state_.load() == kConnected; }
    bool failed() const { return state_.load() == kFailed; }

private:
    enum State { kIdle, kConnecting, kConnected, kFailed };

    // The UDT socket on udpSocket (closed when that fails); port is the
    // public one.
    void bindTo(int udpSocket, std::uint16_t port);

    int socket_ = -1;
    // The caller's number of the UDP socket, which the library holds under a
    // number of its own (-1: none); closed with the UDT socket, by the stream
    // once the connection is handed over.
    int keptDescriptor_ = -1;
    std::uint16_t port_ = 0;
    Ovix::SocketAddress publicAddress_;
    std::atomic<int> state_{kIdle};
    std::atomic<bool> handedOver_{false};
    std::thread thread_;
};

// The device's side of hole punching: its own rendezvous client's listener,
// whose start message makes the UDT peer connect to the proxy's public
// address.
class DeviceRendezvous : public Ovix::QivRendezvousManagerListener {
public:
    DeviceRendezvous(UdtDevicePeer& peer, TunnelDevice& device) : peer_(peer), device_(device) {}
    void holePunchingStarted(const Ovix::G2RendezvousMsgHolePunchingStart& message) override {
        if (connectAtOnce.load()) peer_.connect(message.peerAddress, device_);
        std::lock_guard<std::mutex> lock(mutex_);
        proxyAddress_ = message.peerAddress;
        started_ = true;
    }
    void relayStarted(const Ovix::G2RendezvousMsgRelayStart&) override {}
    bool started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }
    Ovix::SocketAddress proxyAddress() {
        std::lock_guard<std::mutex> lock(mutex_);
        return proxyAddress_;
    }
    std::atomic<bool> connectAtOnce{true};

private:
    UdtDevicePeer& peer_;
    TunnelDevice& device_;
    std::mutex mutex_;
    Ovix::SocketAddress proxyAddress_;
    bool started_ = false;
};

}  // namespace OvixTest
