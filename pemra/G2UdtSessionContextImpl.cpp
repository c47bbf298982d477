/*
 * Passes a UDT context's connect and its progress queries on to the bound channel, answering false
 * or the non-existent state while no channel is bound.
 */
#include "pemra/G2UdtSessionContextImpl.h"

#include "pemra/G2UdtSocketChannel.h"

namespace Ovix {

G2UdtSessionContextImpl::G2UdtSessionContextImpl(std::uint32_t dataQueueSize) : SessionContextImpl(dataQueueSize) {}

G2UdtSessionContextImpl::~G2UdtSessionContextImpl() = default;

G2UdtSocketChannel* G2UdtSessionContextImpl::udtChannel() {
    // A UDT dispatcher binds its contexts to its own channels only.
    return static_cast<G2UdtSocketChannel*>(channel());
}

bool G2UdtSessionContextImpl::connect(const SocketAddress& address, std::uint32_t timeout) {
    G2UdtSocketChannel* udt = udtChannel();
    // False both when no channel is bound and when the channel cannot start the connect.
    return udt != nullptr && udt->connect(address, timeout);
}

int G2UdtSessionContextImpl::udtState() {
    G2UdtSocketChannel* udt = udtChannel();
    // The worker's fillContext treats this fallback like a refused connect.
    return udt != nullptr ? udt->state() : G2UdtSocketChannel::kUdtNonExist;
}

bool G2UdtSessionContextImpl::isUdtConnecting() {
    G2UdtSocketChannel* udt = udtChannel();
    return udt != nullptr && udt->isConnecting();
}

}  // namespace Ovix
