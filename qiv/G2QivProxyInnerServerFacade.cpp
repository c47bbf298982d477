#include "qiv/G2QivProxyInnerServerFacade.h"

#include <string>

#include "core/archive/G2Archive.h"
#include "pemra/Packet.h"
#include "pemra/SocketAddress.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
#include "tarvik/ChannelHandleMap.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

// ---- session -------------------------------------------------------------------------------

G2QivProxyInnerServerSession::G2QivProxyInnerServerSession(G2QivProxyInnerServerFacade& facade)
    : ServerSession(facade), innerFacade_(facade) {}

G2QivProxyInnerServerSession::~G2QivProxyInnerServerSession() = default;

PacketAnalyzer& G2QivProxyInnerServerSession::packetAnalyzer() {
    return innerFacade_.packetAnalyzer();
}

void G2QivProxyInnerServerSession::onAcquired() {
    if (!G2QivProxyInnerServerFacade::isLoopbackPeer(CommonSession::peerAddress())) {
        tunnelState_.store(kRefused);
        setLoginState(kStateClosing);
        disconnect(false, false);
        return;
    }
    tunnelState_.store(kWaitTunnelRequest);
    resetFlow(receivePacket().capacity());
    setLoginState(kStateLoggedIn);
    setStatus(kConnected);
    serverFacade().sessionAccepted(*this);
    restartReceive();
}

void G2QivProxyInnerServerSession::restartReceive() {
    clearPause();
    if (tunnelState_.load() == kWaitTunnelRequest) {
        CommonSession::restartReceive();
    } else {
        startRawReceive(*this, window());
    }
}

bool G2QivProxyInnerServerSession::receiveComplete(int error) {
    switch (tunnelState_.load()) {
    case kWaitTunnelRequest:
        return CommonSession::receiveComplete(error);
    case kPassThrough:
        packetReceived(receivePacket());
        return false;
    default:
        // Nothing the client sends before the tunnel is open is kept.
        return false;
    }
}

void G2QivProxyInnerServerSession::packetReceived(Packet& packet) {
    switch (tunnelState_.load()) {
    case kWaitTunnelRequest: {
        if (packet.type() != kTypeTunnelRequest) {
            tunnelState_.store(kRefused);
            disconnect(false, false);
            return;
        }
        tunnelState_.store(kWaitFirstSend);
        G2QivProxyConnectionInfo info;
        readTunnelRequest(packet, info);
        innerFacade_.tunnelRequested(*this, info);
        restartReceive();
        return;
    }
    case kPassThrough:
        if (passChunk(*this, packet)) restartReceive();
        return;
    default:
        return;
    }
}

void G2QivProxyInnerServerSession::readTunnelRequest(Packet& packet, G2QivProxyConnectionInfo& info) {
    packet.seekBody();
    G2Archive archive;
    archive.attach(packet, false);
    archive.readObject(1, info);
    archive.detach();
}

void G2QivProxyInnerServerSession::sendCompleted(int /*error*/, std::int32_t key, std::uint32_t totalLength) {
    switch (tunnelState_.load()) {
    case kPassThrough:
        facade().sessionSendCompleted(*this, key, totalLength);
        return;
    case kWaitFirstSend:
        tunnelState_.store(kPassThrough);
        restartReceive();
        return;
    default:
        return;
    }
}

void G2QivProxyInnerServerSession::setReceiveWindow(std::uint32_t size) {
    if (resume(size)) restartReceive();
}

// ---- facade --------------------------------------------------------------------------------

G2QivProxyInnerServerFacade::G2QivProxyInnerServerFacade(std::int32_t maxChannels, std::uint16_t port,
                                                         Dispatcher& dispatcher, std::uint32_t timeout)
    : ServerFacade(maxChannels, port, dispatcher, timeout), productInfo_(std::make_unique<G2ProductInfo_Dummy>()) {}

G2QivProxyInnerServerFacade::~G2QivProxyInnerServerFacade() = default;

bool G2QivProxyInnerServerFacade::isLoopbackPeer(const SocketAddress& peer) {
    const std::u16string& text = peer.address().str();
    const auto startsWith = [&text](std::u16string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; };
    return startsWith(u"127.") || text == u"::1" || startsWith(u"::ffff:127.");
}

bool G2QivProxyInnerServerFacade::startServer(std::uint16_t port, std::int32_t sslMode, std::uint32_t /*ipv4Address*/,
                                              bool /*allowIpv6*/) {
    return ServerFacade::startServer(port, sslMode, loopbackAddress(), false);
}

ServerSession* G2QivProxyInnerServerFacade::createSession() {
    return new G2QivProxyInnerServerSession(*this);
}

ServerPacketAnalyzer& G2QivProxyInnerServerFacade::packetAnalyzer() {
    return G2QivProxyInnerServerPacketAnalyzer::shared();
}

const G2ProductInfo* G2QivProxyInnerServerFacade::productInfo() {
    return productInfo_.get();
}

const ServerNetworkInfo& G2QivProxyInnerServerFacade::serverNetworkInfo() {
    return serverNetworkInfo_;
}

void G2QivProxyInnerServerFacade::tunnelRequested(G2QivProxyInnerServerSession& session,
                                                  const G2QivProxyConnectionInfo& info) {
    openTunnel(handleOf(session.channel()), info);
}

bool G2QivProxyInnerServerFacade::sendRaw(std::int32_t handle, const Packet& chunk) {
    return sendRawChunk(*this, handle, chunk);
}

void G2QivProxyInnerServerFacade::setReceiveWindow(std::int32_t handle, std::uint32_t size) {
    resumeReceiving(*this, handle, size);
}

}  // namespace Ovix
