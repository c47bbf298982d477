#include "qiv/QivRelayClient.h"

namespace Ovix {

QivRelayClientListener::~QivRelayClientListener() = default;

QivRelayClient::QivRelayClient(std::int32_t channels)
    : PortDispatcherHolder(channels), G2SocksClientFacade(channels, portDispatcherPart, kIdleTimeout) {}

QivRelayClient::~QivRelayClient() {
    stop();
}

void QivRelayClient::onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t /*userValue*/) {
    if (QivRelayClientListener* l = listener_.load()) l->relayDisconnected(handle, reason);
}

void QivRelayClient::onSendCompleted(std::int32_t handle, std::uint32_t freeBytes, std::int32_t key) {
    if (QivRelayClientListener* l = listener_.load()) l->relaySendWindow(handle, freeBytes, key);
}

bool QivRelayClient::onConnected(std::int32_t handle, std::int32_t /*userValue*/) {
    if (QivRelayClientListener* l = listener_.load()) l->relayConnected(handle);
    return true;
}

void QivRelayClient::onNegotiated(std::int32_t handle, bool success) {
    if (QivRelayClientListener* l = listener_.load()) l->relayNegotiated(handle, success);
}

void QivRelayClient::onTunnelReady(std::int32_t handle, std::uint8_t replyCode) {
    if (QivRelayClientListener* l = listener_.load()) l->relayTunnelReady(handle, replyCode);
}

std::uint32_t QivRelayClient::onDataReceived(std::int32_t handle, Packet& packet) {
    QivRelayClientListener* l = listener_.load();
    return l != nullptr ? l->relayReceived(handle, packet) : 0;
}

}  // namespace Ovix
