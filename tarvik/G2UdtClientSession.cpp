#include "tarvik/G2UdtClientSession.h"

#include "pemra/Packet.h"
#include "pemra/SessionContext.h"
#include "tarvik/ClientFacade.h"
#include "tarvik/ClientPacketAnalyzer.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

G2UdtClientSession::G2UdtClientSession(ClientFacade& facade) : ClientSession(facade) {
    outgoingPacket().setHeaderKind(Packet::kKindRaw);
    receivePacket().setHeaderKind(Packet::kKindRaw);
}

G2UdtClientSession::~G2UdtClientSession() = default;

void G2UdtClientSession::connectTo(const SocketAddress& peer) {
    setStatus(kConnecting);
    if (SessionContext* ctx = context()) ctx->asyncConnect(peer);
}

void G2UdtClientSession::connectCompleted(int /*error*/) {
    setStatus(kConnected);
    clientFacade().sessionConnected(*this);
    restartReceive();
}

void G2UdtClientSession::sendCompleted(int /*error*/, std::int32_t key, std::uint32_t totalLength) {
    facade().sessionSendCompleted(*this, key, totalLength);
}

void G2UdtClientSession::packetReceived(Packet& packet) {
    if (facade().sessionPacketReceived(*this, packet)) restartReceive();
}

void G2UdtClientSession::restartReceive() {
    setReceiveState(kReceiveBody);
    Packet& packet = receivePacket();
    packet.reset();
    if (SessionContext* ctx = context()) ctx->asyncReceive(&packet);
}

PacketAnalyzer& G2UdtClientSession::packetAnalyzer() {
    ClientPacketAnalyzer* analyzer = clientFacade().packetAnalyzer();
    if (analyzer == nullptr) throw NullPacketAnalyzerException(G2String(u"ClientSession::packetAnalyzer"));
    return *analyzer;
}

}  // namespace Ovix
