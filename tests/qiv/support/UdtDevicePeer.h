#pragma once
// A device's end of the UDT path for tests, written directly on the UDT
// library: a rendezvous-mode socket bound to 127.0.0.1 (or on a UDP socket
// whose public address a STUN binding found), which connects to the proxy's
// public address once the rendezvous service has paired the two, and then
// serves the connection as a tunnel device (reads the tunnel request,
// answers, and echoes or forwards as the device is set).

#include <atomic>
#include <cstdint>
#include <thread>

#include "pemra/SocketAddress.h"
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

    int socket_ = -1;
    std::uint16_t port_ = 0;
    Ovix::SocketAddress publicAddress_;
    std::atomic<int> state_{kIdle};
    std::atomic<bool> handedOver_{false};
    std::thread thread_;
};

}  // namespace OvixTest
