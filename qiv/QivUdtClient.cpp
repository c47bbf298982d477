#include "qiv/QivUdtClient.h"

namespace Ovix {

QivUdtClientListener::~QivUdtClientListener() = default;

QivUdtClient::QivUdtClient(std::int32_t channels, std::int32_t sendBufferSize, std::int32_t receiveBufferSize,
                           std::uint32_t idleTimeout)
    : UdtDispatcherHolder(channels, sendBufferSize, receiveBufferSize),
      G2UdtClientFacade(channels, udtDispatcherPart, idleTimeout) {}

QivUdtClient::~QivUdtClient() {
    stop();
}

bool QivUdtClient::setCpuAffinity(std::uint32_t mask) {
    return udtDispatcherPart.setThreadAffinity(mask);
}

void QivUdtClient::onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t /*userValue*/) {
    if (QivUdtClientListener* l = listener_.load()) l->udtDisconnected(handle, reason);
}

void QivUdtClient::onSendCompleted(std::int32_t handle, std::uint32_t freeBytes, std::int32_t key) {
    if (QivUdtClientListener* l = listener_.load()) l->udtSendWindow(handle, freeBytes, key);
}

bool QivUdtClient::onConnected(std::int32_t handle, std::int32_t /*userValue*/) {
    if (QivUdtClientListener* l = listener_.load()) l->udtConnected(handle);
    return true;
}

void QivUdtClient::onRawPacket(std::int32_t handle, Packet& packet) {
    if (QivUdtClientListener* l = listener_.load()) l->udtReceived(handle, packet);
}

}  // namespace Ovix
