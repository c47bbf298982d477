#pragma once
// The proxy's relay client (path 4): a SOCKS5 client with a completion-port
// dispatcher of its own ("QivRelayClientDispatcher") that hands every channel
// event to one listener, the proxy manager, which routes it to the proxy
// session by handle. The proxy sessions call connect, send and disconnect
// directly.
//
// The hooks run on the dispatcher's worker threads. The listener is set
// before the facade starts and not changed while it runs.

#include <atomic>
#include <cstdint>

#include "qiv/G2SocksClientFacade.h"
#include "qiv/QivClientParts.h"

namespace Ovix {

class Packet;

class QivRelayClientListener {
public:
    virtual ~QivRelayClientListener();
    virtual void relayConnected(std::int32_t handle) = 0;
    virtual void relayDisconnected(std::int32_t handle, std::int32_t reason) = 0;
    virtual void relayNegotiated(std::int32_t handle, bool success) = 0;
    virtual void relayTunnelReady(std::int32_t handle, std::uint8_t replyCode) = 0;
    // Tunnel bytes; the result is the largest next receive (0 stops it).
    virtual std::uint32_t relayReceived(std::int32_t handle, Packet& packet) = 0;
    // A send completed: the channel's free send space and the send's key.
    virtual void relaySendWindow(std::int32_t handle, std::uint32_t freeBytes, std::int32_t key) = 0;
};

class QivRelayClient : private QivClientParts::PortDispatcherHolder, public G2SocksClientFacade {
public:
    static constexpr std::uint32_t kIdleTimeout = 120000;

    explicit QivRelayClient(std::int32_t channels);
    // Stops the facade (and its dispatcher) while the listener may still be told.
    ~QivRelayClient() override;

    // Not owned; null: events are dropped (and no tunnel bytes are read).
    void setListener(QivRelayClientListener* listener) { listener_.store(listener); }
    QivRelayClientListener* listener() const { return listener_.load(); }

    // ---- hooks, forwarded to the listener ------------------------------------------------
    void onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) override;
    void onSendCompleted(std::int32_t handle, std::uint32_t freeBytes, std::int32_t key) override;
    bool onConnected(std::int32_t handle, std::int32_t userValue) override;
    void onNegotiated(std::int32_t handle, bool success) override;
    void onTunnelReady(std::int32_t handle, std::uint8_t replyCode) override;
    std::uint32_t onDataReceived(std::int32_t handle, Packet& packet) override;

private:
    std::atomic<QivRelayClientListener*> listener_{nullptr};
};

}  // namespace Ovix
