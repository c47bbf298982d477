#pragma once
// What the remote connection service client reports to its owner: NAT
// discovery results and the stages of every proxied connection attempt.
// Called synchronously on the thread where the stage happened (the proxy's
// dispatcher, a path client's worker, the rendezvous or STUN thread); the
// connection record handed over is the session's, valid for the call only.

#include <cstdint>

namespace Ovix {

class G2NatInfo;
class G2QivProxyConnectionInfo;

class QivClientManagerListener {
public:
    virtual ~QivClientManagerListener();
    // This host's NAT information after a discovery, once stored.
    virtual void natDiscovered(const G2NatInfo& own) = 0;
    virtual void sessionStarted(const G2QivProxyConnectionInfo& info) = 0;
    // path: 1 and 2 direct, 3 UDT, 4 relay.
    virtual void pathStarted(const G2QivProxyConnectionInfo& info, std::uint8_t path) = 0;
    virtual void pathConnected(const G2QivProxyConnectionInfo& info, std::uint8_t path) = 0;
    // reason: the channel's close reason (0 for the UDT path).
    virtual void pathEnded(const G2QivProxyConnectionInfo& info, std::uint8_t path, std::int32_t reason) = 0;
};

}  // namespace Ovix
