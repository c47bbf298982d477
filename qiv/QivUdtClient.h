#pragma once
// The proxy's UDT client (path 3): a UDT client facade with a dispatcher of
// its own that hands every channel event to one listener, the proxy manager,
// which routes it to the proxy session by handle. The proxy sessions call
// connect, send and disconnect directly.
//
// The hooks run on the dispatcher's worker thread. The listener is set before
// the facade starts and not changed while it runs.

#include <atomic>
#include <cstdint>

#include "pemra/G2UdtSelectDispatcher.h"
#include "tarvik/G2UdtClientFacade.h"

namespace Ovix {

class Packet;

class QivUdtClientListener {
public:
    virtual ~QivUdtClientListener();
    virtual void udtConnected(std::int32_t handle) = 0;
    virtual void udtDisconnected(std::int32_t handle, std::int32_t reason) = 0;
    // One chunk as it arrived; the packet is reused once the call returns.
    virtual void udtReceived(std::int32_t handle, Packet& packet) = 0;
    // A send completed: the channel's free send space and the send's key.
    virtual void udtSendWindow(std::int32_t handle, std::uint32_t freeBytes, std::int32_t key) = 0;
};

namespace QivClientParts {
// Made before the facade that works on it, gone after it.
struct UdtDispatcherHolder {
    UdtDispatcherHolder(std::int32_t channels, std::int32_t sendBufferSize, std::int32_t receiveBufferSize)
        : udtDispatcherPart(channels, sendBufferSize, receiveBufferSize) {}
    G2UdtSelectDispatcher udtDispatcherPart;
};
}  // namespace QivClientParts

class QivUdtClient : private QivClientParts::UdtDispatcherHolder, public G2UdtClientFacade {
public:
    // The proxy manager gives (its UDT channel count, 102400, 102400, 120000).
    QivUdtClient(std::int32_t channels, std::int32_t sendBufferSize, std::int32_t receiveBufferSize,
                 std::uint32_t idleTimeout);
    // Stops the facade (and its dispatcher) while the listener may still be told.
    ~QivUdtClient() override;

    // Not owned; null: events are dropped.
    void setListener(QivUdtClientListener* listener) { listener_.store(listener); }
    QivUdtClientListener* listener() const { return listener_.load(); }

    // The dispatcher's processor mask; its result.
    bool setCpuAffinity(std::uint32_t mask);

    // ---- hooks, forwarded to the listener ------------------------------------------------
    void onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) override;
    void onSendCompleted(std::int32_t handle, std::uint32_t freeBytes, std::int32_t key) override;
    bool onConnected(std::int32_t handle, std::int32_t userValue) override;
    void onRawPacket(std::int32_t handle, Packet& packet) override;

private:
    std::atomic<QivUdtClientListener*> listener_{nullptr};
};

}  // namespace Ovix
