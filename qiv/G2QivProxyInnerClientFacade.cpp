#include "qiv/G2QivProxyInnerClientFacade.h"

#include "pemra/Packet.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

namespace {

// The device's answer: u32 status (0 accepted), u32 path, u32 reason.
constexpr std::uint32_t kAccepted = 0;

}  // namespace

// ---- session -------------------------------------------------------------------------------

G2QivProxyInnerClientSession::G2QivProxyInnerClientSession(G2QivProxyInnerClientFacade& facade)
    : ClientSession(facade) {
    resetFlow(receivePacket().capacity());
}

G2QivProxyInnerClientSession::~G2QivProxyInnerClientSession() = default;

PacketAnalyzer& G2QivProxyInnerClientSession::packetAnalyzer() {
    return G2QivProxyInnerClientPacketAnalyzer::shared();
}

void G2QivProxyInnerClientSession::reset() {
    ClientSession::reset();
    tunnelState_.store(kPassThrough);
    resetFlow(receivePacket().capacity());
}

void G2QivProxyInnerClientSession::connectCompleted(int /*error*/) {
    setStatus(kConnected);
    const G2QivProxyConnectionInfo* record = connectInfo().proxyConnectionInfo.get();
    if (record != nullptr && record->tunnelHandshake) {
        tunnelState_.store(kSendingRequest);
        try {
            sendProxyConnectionInfo();
        } catch (const TarvikException&) {
            refuseTunnel();
        }
        return;
    }
    passThrough();
}

void G2QivProxyInnerClientSession::refuseTunnel() {
    tunnelState_.store(kRefused);
    disconnect(false, false);
}

void G2QivProxyInnerClientSession::passThrough() {
    tunnelState_.store(kPassThrough);
    clientFacade().sessionConnected(*this);
    restartReceive();
}

void G2QivProxyInnerClientSession::sendCompleted(int /*error*/, std::int32_t key, std::uint32_t totalLength) {
    switch (tunnelState_.load()) {
    case kPassThrough:
        facade().sessionSendCompleted(*this, key, totalLength);
        return;
    case kSendingRequest:
        tunnelState_.store(kWaitAnswer);
        restartReceive();
        return;
    default:
        return;
    }
}

bool G2QivProxyInnerClientSession::receiveComplete(int error) {
    switch (tunnelState_.load()) {
    case kWaitAnswer:
        return CommonSession::receiveComplete(error);
    case kPassThrough:
        packetReceived(receivePacket());
        return false;
    default:
        return false;
    }
}

void G2QivProxyInnerClientSession::restartReceive() {
    clearPause();
    switch (tunnelState_.load()) {
    case kWaitAnswer:
        CommonSession::restartReceive();
        return;
    case kPassThrough:
        startRawReceive(*this, window());
        return;
    default:
        return;
    }
}

void G2QivProxyInnerClientSession::packetReceived(Packet& packet) {
    switch (tunnelState_.load()) {
    case kWaitAnswer: {
        if (!tunnelAccepted(packet)) {
            refuseTunnel();
            return;
        }
        passThrough();
        return;
    }
    case kPassThrough:
        if (passChunk(*this, packet)) restartReceive();
        return;
    default:
        return;
    }
}

bool G2QivProxyInnerClientSession::tunnelAccepted(Packet& packet) {
    if (packet.type() != kTypeTunnelResult || packet.bodyLength() < 4) return false;
    packet.seekBody();
    return packet.readUInt32() == kAccepted;
}

void G2QivProxyInnerClientSession::setReceiveWindow(std::uint32_t size) {
    if (resume(size)) restartReceive();
}

// ---- facade --------------------------------------------------------------------------------

G2QivProxyInnerClientFacade::G2QivProxyInnerClientFacade(std::int32_t maxChannels, Dispatcher& dispatcher,
                                                         std::uint32_t idleTimeout)
    : ClientFacade(maxChannels, dispatcher, idleTimeout) {}

G2QivProxyInnerClientFacade::~G2QivProxyInnerClientFacade() = default;

ClientSession* G2QivProxyInnerClientFacade::createSession(ClientFacade& /*owner*/) {
    return new G2QivProxyInnerClientSession(*this);
}

ClientPacketAnalyzer* G2QivProxyInnerClientFacade::packetAnalyzer() {
    return &G2QivProxyInnerClientPacketAnalyzer::shared();
}

ClientPacketAnalyzer* G2QivProxyInnerClientFacade::packetAnalyzerForProduct(const G2ProductInfo* /*product*/) {
    return &G2QivProxyInnerClientPacketAnalyzer::shared();
}

ClientPacketAnalyzer* G2QivProxyInnerClientFacade::packetAnalyzerForVersion(const VersionInfo& /*version*/) {
    return &G2QivProxyInnerClientPacketAnalyzer::shared();
}

bool G2QivProxyInnerClientFacade::sendRaw(std::int32_t handle, const Packet& chunk) {
    return sendRawChunk(*this, handle, chunk);
}

void G2QivProxyInnerClientFacade::setReceiveWindow(std::int32_t handle, std::uint32_t size) {
    resumeReceiving(*this, handle, size);
}

}  // namespace Ovix
