#include "qiv/G2QivProxyInnerServerFacade.h"

#include <string>
#include <utility>

#include "core/archive/G2Archive.h"
#include "pemra/Packet.h"
#include "pemra/SessionContext.h"
#include "pemra/SocketAddress.h"
#include "pemra/SocketChannel.h"
#include "platform/PeerProcess.h"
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

bool G2QivProxyInnerServerSession::isOwnClient() {
    if (!G2QivProxyInnerServerFacade::isLoopbackPeer(CommonSession::peerAddress())) return false;
    // Loopback is open to every user of the host: only this process's own
    // login client may have the proxy open paths for it.
    SessionContext* ctx = context();
    SocketChannel* channel = ctx != nullptr ? ctx->channel() : nullptr;
    return channel != nullptr && Platform::isPeerInThisProcess(channel->fd());
}

void G2QivProxyInnerServerSession::onAcquired() {
    if (!isOwnClient()) {
        tunnelState_.store(kRefused);
        setLoginState(kStateClosing);
        disconnect(false, false);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(openingLock_);
        tunnelState_.store(kWaitTunnelRequest);
        openingReceive_ = false;
        holding_ = false;
        writeBegun_.store(false);
    }
    discardedBytes_.store(0);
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
    if (tunnelState_.load() == kWaitTunnelRequest) return CommonSession::receiveComplete(error);
    switch (classifyReceived()) {
    case Received::kForward:
        packetReceived(receivePacket());
        break;
    case Received::kDiscard:
        discardedBytes_.fetch_add(receivePacket().position());
        break;
    case Received::kHold:
    case Received::kIgnore:
        break;
    }
    // No further receive here: pass-through restarts its own, and the tunnel's
    // first completed send restarts it otherwise.
    return false;
}

G2QivProxyInnerServerSession::Received G2QivProxyInnerServerSession::classifyReceived() {
    std::lock_guard<std::mutex> lock(openingLock_);
    openingReceive_ = false;
    switch (tunnelState_.load()) {
    case kPassThrough:
        return Received::kForward;
    case kWaitFirstSend:
        // A write has begun: the bytes may be the client's reply to it, so
        // they are kept. None has: the client sent them before anything
        // could have reached it.
        if (writeBegun_.load()) {
            holding_ = true;
            return Received::kHold;
        }
        return Received::kDiscard;
    default:
        return Received::kIgnore;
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
        {
            std::lock_guard<std::mutex> lock(openingLock_);
            // The first send completed meanwhile and restarted receiving.
            if (tunnelState_.load() != kWaitFirstSend) return;
            openingReceive_ = true;
        }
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
    case kWaitFirstSend: {
        bool held = false;
        bool receiving = false;
        {
            std::lock_guard<std::mutex> lock(openingLock_);
            tunnelState_.store(kPassThrough);
            held = std::exchange(holding_, false);
            receiving = openingReceive_;
        }
        if (held) {
            packetReceived(receivePacket());
        } else if (!receiving) {
            // An outstanding receive forwards its bytes when it completes.
            restartReceive();
        }
        return;
    }
    default:
        return;
    }
}

void G2QivProxyInnerServerSession::setSendState(std::int32_t state) {
    ServerSession::setSendState(state);
    if (!writeBegun_.load()) writeBegun_.store(true);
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
