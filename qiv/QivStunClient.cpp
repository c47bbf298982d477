#include "qiv/QivStunClient.h"

#include "pemra/SocketAddress.h"
#include "qiv/G2StunMessage.h"

namespace Ovix {

QivStunClientListener::~QivStunClientListener() = default;

QivStunClient::QivStunClient(QivStunClientListener& session, Platform::TickSource& ticks)
    : session_(session), endpoint_(G2String(u"Stun:QivStunClient"), ticks) {}

QivStunClient::~QivStunClient() {
    endpoint_.close();
}

bool QivStunClient::setSocket(const std::shared_ptr<DatagramSocket>& socket) {
    endpoint_.setListener(this, 0);
    return endpoint_.open(socket) != 0;
}

void QivStunClient::start(const SocketAddress& stunServer) {
    G2StunMessage request(G2StunMessage::kBindingRequest);
    request.updateLength();
    endpoint_.sendRequest(request, stunServer, G2StunClient::kRequestIntervalMs, G2StunClient::kRetransmissionLimit);
}

void QivStunClient::finish(bool detach) {
    endpoint_.suspend();
    if (detach) endpoint_.detachSocket();
}

void QivStunClient::stop(bool detach) {
    if (detach) endpoint_.detachSocket();
    endpoint_.close();
}

void QivStunClient::requestFailed(const G2StunMessage& /*request*/, bool timedOut) {
    session_.stunFailed(*this, timedOut);
}

void QivStunClient::responseReceived(const G2StunMessage& /*request*/, const G2StunMessage& response,
                                     const SocketAddress& /*sender*/) {
    const auto* mappedAttribute = response.attributeAs<G2StunAddressAttribute>(G2StunAttribute::kMappedAddress);
    if (mappedAttribute == nullptr) {
        // The binding is answered but names no mapping: path 3 cannot go on.
        session_.stunFailed(*this, false);
        return;
    }
    const SocketAddress mapped(mappedAttribute->addressText(), mappedAttribute->port, true);
    SocketAddress local;
    local.setPort(endpoint_.port());
    session_.stunMappedAddress(*this, local, mapped);
}

}  // namespace Ovix
