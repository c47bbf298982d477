#pragma once
// The server half of a SOCKS5 relay as the remote connection service runs
// it, for tests: it asks for the user name and password method, accepts any
// CONNECT request whatever its address (the relay pairs the two ends by the
// password, not by the address), and then either leaves the stream to the
// tunnel device behind it (the stand-in for a relay that already holds the
// device's end), or pairs it with the other end that brought the same
// password (a relay the device reaches from behind its own NAT).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "support/TunnelDevice.h"

namespace OvixTest {

// The server's side of the negotiation up to and including the CONNECT
// request: accept judges the password (any user name goes), and the client
// is told its answer. False when the stream ends, the client offers no
// password method, the password is refused or a request is malformed.
bool socksAcceptUntilConnect(TunnelStream& stream, const std::function<bool(const std::string&)>& accept);
// The reply to the CONNECT request: succeeded.
bool socksConnectSucceeded(TunnelStream& stream);

// The client's side of the negotiation with that password (user name
// "device"): true once the relay says the CONNECT succeeded.
bool socksConnectThrough(TunnelStream& stream, const std::string& password);

// A prelude for TunnelDevice: false (the stream is closed) when the client
// offers no password method, sends another password or a malformed request.
TunnelDevice::Prelude socksRelayPrelude(const std::string& expectedPassword);

// A relay on TCP that pairs its clients: each negotiates with a password;
// the first of a password waits (up to waitMs) for the second; then both are
// told that their CONNECT succeeded and their bytes are spliced.
class PairingRelay : public TcpTunnelDevice {
public:
    explicit PairingRelay(const std::string& address = "127.0.0.1", std::uint16_t port = 0, int waitMs = 60000);
    ~PairingRelay() override;
    // Pairs made so far.
    int pairs();

private:
    struct Waiting {
        TunnelStream* stream = nullptr;
        TunnelStream* partner = nullptr;
        bool done = false;
    };
    void pair(TunnelStream& stream);

    const int waitMs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Waiting*> waiting_;
    int pairs_ = 0;
    bool stopping_ = false;
};

}  // namespace OvixTest
