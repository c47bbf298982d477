#pragma once
// The proxy's client of the direct paths (1 and 2): the connecting half of
// the local proxy on a completion-port dispatcher of its own
// ("QivRelayClientDispatcher"), which hands every channel event to one
// listener, the proxy client manager, which routes it to the proxy session
// by handle.
//
// The hooks run on the dispatcher's worker threads. The listener is set at
// construction and outlives the client.

#include <cstdint>

#include "qiv/G2QivProxyInnerClientFacade.h"
#include "qiv/QivClientParts.h"

namespace Ovix {

class Packet;

class QivDirectClientListener {
public:
    virtual ~QivDirectClientListener();
    virtual void directConnected(std::int32_t handle, std::int32_t userValue) = 0;
    virtual void directDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) = 0;
    // Tunnel bytes from the device; the result is the largest next receive
    // (0 pauses the channel until setReceiveWindow).
    virtual std::uint32_t directReceived(std::int32_t handle, Packet& packet) = 0;
    // A send completed: the channel's free send space and the send's key.
    virtual void directSendWindow(std::int32_t handle, std::uint32_t freeBytes, std::int32_t key) = 0;
};

class QivDirectClient : private QivClientParts::PortDispatcherHolder, public G2QivProxyInnerClientFacade {
public:
    static constexpr std::uint32_t kIdleTimeout = 120000;

    QivDirectClient(std::int32_t channels, QivDirectClientListener& listener);
    // Stops the facade (and its dispatcher) while the listener may still be told.
    ~QivDirectClient() override;

    // ---- hooks, forwarded to the listener ------------------------------------------------
    bool onConnected(std::int32_t handle, std::int32_t userValue) override;
    void onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) override;
    void onSendCompleted(std::int32_t handle, std::uint32_t freeBytes, std::int32_t key) override;
    std::uint32_t rawPacketReceived(std::int32_t handle, Packet& chunk) override;

private:
    QivDirectClientListener& listener_;
};

}  // namespace Ovix
