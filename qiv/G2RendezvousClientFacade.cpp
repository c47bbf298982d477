#include "qiv/G2RendezvousClientFacade.h"

#include "core/archive/G2Archive.h"
#include "pemra/Packet.h"
#include "qiv/G2RendezvousMessages.h"

namespace Ovix {

namespace {

// One request in packet: the message as item 1 of the body's archive.
bool writeMessagePacket(Packet& packet, std::uint16_t type, const G2Object& message) {
    packet.begin(type, Packet::kKind4);
    G2Archive archive;
    archive.attach(packet, true);
    archive.writeObject(1, message, G2Archive::noName());
    archive.detach();
    packet.end(false);
    return true;
}

using Deliver = void (*)(std::int32_t handle, Packet& packet, G2RendezvousClientFacade& facade);

// A message read from item 1 of the body (its defaults when the item is
// absent), then handed to the facade.
template <class Message, void (G2RendezvousClientFacade::*Handler)(std::int32_t, const Message&)>
void deliverMessage(std::int32_t handle, Packet& packet, G2RendezvousClientFacade& facade) {
    Message message;
    G2Archive archive;
    archive.attach(packet, false);
    archive.readObject(1, message);
    archive.detach();
    (facade.*Handler)(handle, message);
}

void deliver5414(std::int32_t handle, Packet& packet, G2RendezvousClientFacade& facade) {
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    G2Archive archive;
    archive.attach(packet, false);
    archive.readUInt32(1, value1);
    archive.readUInt32(2, value2);
    archive.detach();
    facade.onMessage5414(handle, value2, value1);
}

void deliver5415(std::int32_t handle, Packet& /*packet*/, G2RendezvousClientFacade& facade) {
    facade.onMessage5415(handle);
}

struct Row {
    std::uint16_t type;
    Deliver deliver;
};

using F = G2RendezvousClientFacade;
constexpr Row kRows[] = {
    {G2RendezvousPacket::kElementRegisterResult,
     &deliverMessage<G2RendezvousMsgElementRegisterResult, &F::onElementRegisterResult>},
    {G2RendezvousPacket::kHolePunchingStart,
     &deliverMessage<G2RendezvousMsgHolePunchingStart, &F::onHolePunchingStart>},
    {G2RendezvousPacket::kRelayStart, &deliverMessage<G2RendezvousMsgRelayStart, &F::onRelayStart>},
    {G2RendezvousPacket::kRequestQivStun, &deliverMessage<G2RendezvousMsgRequestQivStun, &F::onRequestQivStun>},
    {G2RendezvousPacket::kMessage5414, &deliver5414},
    {G2RendezvousPacket::kMessage5415, &deliver5415},
};

}  // namespace

// ---- listener ---------------------------------------------------------------------------------

G2RendezvousClientListener::~G2RendezvousClientListener() = default;

void G2RendezvousClientListener::echoReplyReceived(std::int32_t /*handle*/, std::uint32_t /*value*/) {}

void G2RendezvousClientListener::message5414Received(std::int32_t /*handle*/, std::uint32_t /*value2*/,
                                                     std::uint32_t /*value1*/) {}

void G2RendezvousClientListener::message5415Received(std::int32_t /*handle*/) {}

// ---- session ------------------------------------------------------------------------------------

G2RendezvousClientSession::G2RendezvousClientSession(ClientFacade& facade) : ClientSession(facade) {
    outgoingPacket() = Packet(true, kPacketCapacity);
    receivePacket() = Packet(true, kPacketCapacity);
}

G2RendezvousClientSession::~G2RendezvousClientSession() = default;

// ---- analyzer -----------------------------------------------------------------------------------

G2RendezvousClientPacketAnalyzer::~G2RendezvousClientPacketAnalyzer() = default;

bool G2RendezvousClientPacketAnalyzer::analyze(std::int32_t handle, Packet& packet, CommonFacade& listener) {
    auto* facade = dynamic_cast<G2RendezvousClientFacade*>(&listener);
    if (facade != nullptr) {
        const std::uint16_t type = packet.type();
        for (const Row& row : kRows) {
            if (row.type != type) continue;
            packet.seekBody();
            row.deliver(handle, packet, *facade);
            return true;
        }
    }
    return ClientPacketAnalyzer::analyze(handle, packet, listener);
}

// ---- facade -------------------------------------------------------------------------------------

G2RendezvousClientFacade::G2RendezvousClientFacade(std::int32_t maxChannels, Dispatcher& dispatcher,
                                                   std::uint32_t idleTimeout)
    : ClientFacade(maxChannels, dispatcher, idleTimeout) {}

G2RendezvousClientFacade::~G2RendezvousClientFacade() {
    if (session(0) != nullptr) G2RendezvousClientFacade::stop();
}

void G2RendezvousClientFacade::sendHolePunchingRequest(std::int32_t handle,
                                                       const G2RendezvousMsgHolePunchingRequest& message) {
    sendRequest(
        handle, u"G2RendezvousClientFacade::sendHolePunchingRequest",
        [&message](ClientPacketAnalyzer&, Packet& packet) { return writeHolePunchingRequestPacket(packet, message); });
}

void G2RendezvousClientFacade::sendRelayRequest(std::int32_t handle, const G2RendezvousMsgRelayRequest& message) {
    sendRequest(handle, u"G2RendezvousClientFacade::sendRelayRequest",
                [&message](ClientPacketAnalyzer&, Packet& packet) { return writeRelayRequestPacket(packet, message); });
}

bool G2RendezvousClientFacade::writeHolePunchingRequestPacket(Packet& packet,
                                                              const G2RendezvousMsgHolePunchingRequest& message) {
    return writeMessagePacket(packet, G2RendezvousPacket::kHolePunchingRequest, message);
}

bool G2RendezvousClientFacade::writeRelayRequestPacket(Packet& packet, const G2RendezvousMsgRelayRequest& message) {
    return writeMessagePacket(packet, G2RendezvousPacket::kRelayRequest, message);
}

void G2RendezvousClientFacade::onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) {
    if (auto* l = listener()) l->disconnected(handle, reason, userValue);
}

void G2RendezvousClientFacade::onEchoReply(std::int32_t handle, std::uint32_t value) {
    if (auto* l = listener()) l->echoReplyReceived(handle, value);
}

ClientSession* G2RendezvousClientFacade::createSession(ClientFacade& owner) {
    return new G2RendezvousClientSession(owner);
}

bool G2RendezvousClientFacade::onConnected(std::int32_t handle, std::int32_t userValue) {
    if (auto* l = listener()) l->connected(handle, userValue);
    return true;
}

ClientPacketAnalyzer* G2RendezvousClientFacade::packetAnalyzerForProduct(const G2ProductInfo* /*product*/) {
    return &analyzer_;
}

ClientPacketAnalyzer* G2RendezvousClientFacade::packetAnalyzerForVersion(const VersionInfo& /*version*/) {
    return &analyzer_;
}

void G2RendezvousClientFacade::onElementRegisterResult(std::int32_t handle,
                                                       const G2RendezvousMsgElementRegisterResult& message) {
    if (auto* l = listener()) l->elementRegisterResultReceived(handle, message);
}

void G2RendezvousClientFacade::onRequestQivStun(std::int32_t handle, const G2RendezvousMsgRequestQivStun& message) {
    if (auto* l = listener()) l->qivStunRequested(handle, message);
}

void G2RendezvousClientFacade::onMessage5414(std::int32_t handle, std::uint32_t value2, std::uint32_t value1) {
    if (auto* l = listener()) l->message5414Received(handle, value2, value1);
}

void G2RendezvousClientFacade::onMessage5415(std::int32_t handle) {
    if (auto* l = listener()) l->message5415Received(handle);
}

void G2RendezvousClientFacade::onHolePunchingStart(std::int32_t handle,
                                                   const G2RendezvousMsgHolePunchingStart& message) {
    if (auto* l = listener()) l->holePunchingStarted(handle, message);
}

void G2RendezvousClientFacade::onRelayStart(std::int32_t handle, const G2RendezvousMsgRelayStart& message) {
    if (auto* l = listener()) l->relayStarted(handle, message);
}

}  // namespace Ovix
