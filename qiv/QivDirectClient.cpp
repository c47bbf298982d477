#include "qiv/QivDirectClient.h"

namespace Ovix {

QivDirectClientListener::~QivDirectClientListener() = default;

QivDirectClient::QivDirectClient(std::int32_t channels, QivDirectClientListener& listener)
    : PortDispatcherHolder(channels),
      G2QivProxyInnerClientFacade(channels, portDispatcherPart, kIdleTimeout),
      listener_(listener) {}

QivDirectClient::~QivDirectClient() {
    stop();
}

bool QivDirectClient::onConnected(std::int32_t handle, std::int32_t userValue) {
    listener_.directConnected(handle, userValue);
    return true;
}

void QivDirectClient::onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) {
    listener_.directDisconnected(handle, reason, userValue);
}

void QivDirectClient::onSendCompleted(std::int32_t handle, std::uint32_t freeBytes, std::int32_t key) {
    listener_.directSendWindow(handle, freeBytes, key);
}

std::uint32_t QivDirectClient::rawPacketReceived(std::int32_t handle, Packet& chunk) {
    return listener_.directReceived(handle, chunk);
}

}  // namespace Ovix
