#include "qiv/QivNatDiscoverer.h"

#include "core/runtime/G2Assert.h"
#include "core/runtime/G2HostAdapters.h"

namespace Ovix {

namespace {

// What an address text that is not dotted IPv4 converts to (as inet_addr).
constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;

SocketAddress addressOf(const G2StunAddressAttribute& attribute, std::uint16_t port) {
    return SocketAddress(attribute.addressText(), port, false);
}

}  // namespace

QivNatDiscovererListener::~QivNatDiscovererListener() = default;

QivNatDiscoverer::QivNatDiscoverer(QivNatDiscovererListener* listener, Platform::TickSource& ticks,
                                   LocalAddressSource localAddress)
    : client_(G2String(u"Stun:QivNatDiscoverer"), ticks),
      listener_(listener),
      localAddressSource_(localAddress ? std::move(localAddress) : LocalAddressSource(&hostIpAddress)) {}

QivNatDiscoverer::~QivNatDiscoverer() {
    stop();
}

bool QivNatDiscoverer::start() {
    if (started_.load()) return true;
    client_.setListener(this, 0);
    const std::uint16_t port = client_.open(nullptr);
    if (port == 0) return false;
    localPort_ = port;
    started_ = true;
    return true;
}

void QivNatDiscoverer::stop() {
    if (!started_.exchange(false)) return;
    client_.close();
    // A discovery still running is abandoned without a report; after a new
    // start the discoverer can run the next one.
    state_ = kIdle;
}

void QivNatDiscoverer::suspendClient() {
    client_.suspend();
}

void QivNatDiscoverer::resumeClient() {
    client_.resume();
}

void QivNatDiscoverer::discoverNatBehavior(const SocketAddress& serverAddress) {
    if (!(state_.load() == kIdle && started_.load())) {
        g2AssertFailed("_state == STATE_IDLE && _started", G2String(u"!!!"), __PRETTY_FUNCTION__, "QivNatDiscoverer",
                       111);
    }
    serverAddress_ = serverAddress;
    changedAddress_ = SocketAddress();
    mappedAddress_ = SocketAddress();
    G2String local;
    if (!localAddressSource_(local)) {
        finish(G2NatInfo::kNatDiscoveryFailed);
        return;
    }
    localAddress_ = kNoAddress;
    G2StunAddressAttribute::parseIpv4(local, localAddress_);
    state_ = kTest1;
    sendTest(serverAddress_, false, false);
}

void QivNatDiscoverer::sendTest(const SocketAddress& destination, bool changeIp, bool changePort) {
    G2StunMessage request(G2StunMessage::kBindingRequest);
    if (changeIp || changePort) {
        const std::uint32_t flags =
            (changeIp ? G2StunAttribute::kChangeIp : 0u) + (changePort ? G2StunAttribute::kChangePort : 0u);
        request.setAttribute(G2StunUint32Attribute(G2StunAttribute::kChangeRequest, flags));
    }
    request.updateLength();
    client_.sendRequest(request, destination, G2StunClient::kRequestIntervalMs, G2StunClient::kRetransmissionLimit);
}

void QivNatDiscoverer::finish(G2NatInfo::NatType natType) {
    if (listener_ != nullptr) listener_->natDiscovered(serverAddress_, mappedAddress_, natType);
    state_ = kIdle;
}

void QivNatDiscoverer::responseReceived(const G2StunMessage&, const G2StunMessage& response, const SocketAddress&) {
    const auto* mapped = response.attributeAs<G2StunAddressAttribute>(G2StunAttribute::kMappedAddress);
    switch (state_.load()) {
    case kTest1: {
        const auto* changed = response.attributeAs<G2StunAddressAttribute>(G2StunAttribute::kChangedAddress);
        if (mapped == nullptr || changed == nullptr) {
            finish(G2NatInfo::kNatDiscoveryFailed);
            return;
        }
        mappedAddress_ = addressOf(*mapped, mapped->port);
        // The alternate address is tried on the primary port.
        changedAddress_ = addressOf(*changed, serverAddress_.port());
        state_ = mapped->address != localAddress_ ? kTest2Nat : kTest2Public;
        sendTest(serverAddress_, true, true);
        return;
    }
    case kTest2Public:
        finish(G2NatInfo::kNatOpenInternet);
        return;
    case kTest2Nat:
        finish(G2NatInfo::kNatFullCone);
        return;
    case kTest1Changed:
        if (mapped == nullptr) {
            finish(G2NatInfo::kNatDiscoveryFailed);
        } else if (mapped->addressText() == mappedAddress_.address() && mapped->port == mappedAddress_.port()) {
            state_ = kTest3;
            sendTest(changedAddress_, false, true);
        } else {
            finish(G2NatInfo::kNatSymmetric);
        }
        return;
    case kTest3:
        finish(G2NatInfo::kNatRestrictedCone);
        return;
    default:
        return;
    }
}

void QivNatDiscoverer::requestFailed(const G2StunMessage&, bool) {
    switch (state_.load()) {
    case kTest1:
        finish(G2NatInfo::kNatUdpBlocked);
        return;
    case kTest2Public:
        finish(G2NatInfo::kNatSymmetricUdpFirewall);
        return;
    case kTest2Nat:
        state_ = kTest1Changed;
        sendTest(changedAddress_, false, false);
        return;
    case kTest1Changed:
        finish(G2NatInfo::kNatDiscoveryFailed);
        return;
    case kTest3:
        finish(G2NatInfo::kNatPortRestrictedCone);
        return;
    default:
        return;
    }
}

}  // namespace Ovix
