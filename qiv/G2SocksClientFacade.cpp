#include "qiv/G2SocksClientFacade.h"

#include <string>

#include "pemra/Packet.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

namespace {

// A raw packet (no protocol header) holding the bytes.
void fillRaw(Packet& packet, const std::vector<std::uint8_t>& bytes) {
    packet.begin(0, Packet::kKindRaw);
    if (!bytes.empty()) packet.writeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    packet.end(false);
}

bool fitsLengthByte(const G2String& text) {
    std::string narrow = text.encode(G2Locale::Utf8);
    const bool fits = narrow.size() <= G2SocksNegotiation::kMaxFieldBytes;
    wipeString(narrow);
    return fits;
}

bool fitsLengthByte(const G2Secret& secret) {
    return secret.encode(G2Locale::Utf8).size() <= G2SocksNegotiation::kMaxFieldBytes;
}

}  // namespace

// ---- analyzer ------------------------------------------------------------------------------

G2SocksClientPacketAnalyzer::~G2SocksClientPacketAnalyzer() = default;

G2SocksClientPacketAnalyzer& G2SocksClientPacketAnalyzer::shared() {
    static G2SocksClientPacketAnalyzer analyzer;
    return analyzer;
}

bool G2SocksClientPacketAnalyzer::analyze(std::int32_t handle, Packet& chunk, CommonFacade& listener) {
    return forwardChunk(handle, chunk, listener,
                        &chunkHookOf<G2SocksClientEvents, &G2SocksClientEvents::onDataReceived>);
}

// ---- session -------------------------------------------------------------------------------

G2SocksClientSession::G2SocksClientSession(G2SocksClientFacade& facade) : ClientSession(facade), socksFacade_(facade) {
    resetFlow(receivePacket().capacity());
}

G2SocksClientSession::~G2SocksClientSession() = default;

PacketAnalyzer& G2SocksClientSession::packetAnalyzer() {
    return G2SocksClientPacketAnalyzer::shared();
}

std::int32_t G2SocksClientSession::handle() {
    return socksFacade_.handleOfChannel(channel());
}

void G2SocksClientSession::reset() {
    ClientSession::reset();
    {
        std::lock_guard<std::recursive_mutex> lock(negotiationLock_);
        negotiation_.reset();
    }
    resetFlow(receivePacket().capacity());
}

void G2SocksClientSession::onAcquired() {
    setStatus(kConnecting);
    // The facade holds its mutex here and the slot is its alone (nothing
    // receives on it yet). The negotiation lock is not taken: the receive
    // path holds it while it reports into the facade, whose calls take the
    // facade mutex, so taking it here would give the two locks both orders.
    negotiation_.reset();
    resetFlow(receivePacket().capacity());
}

void G2SocksClientSession::connectCompleted(int /*error*/) {
    setStatus(kConnected);
    clientFacade().sessionConnected(*this);
    {
        std::lock_guard<std::recursive_mutex> lock(negotiationLock_);
        const std::vector<std::uint8_t> greeting =
            negotiation_.start(connectInfo().user, connectInfo().password, socksFacade_.chapSecret());
        if (greeting.empty() || !sendMessage(greeting)) {
            // Credentials that no request can carry, or a connection that
            // takes nothing: the negotiation cannot take place.
            negotiation_.reset();
            negotiated(false);
            closeConnection();
            return;
        }
    }
    restartReceive();
}

void G2SocksClientSession::sendCompleted(int /*error*/, std::int32_t key, std::uint32_t totalLength) {
    facade().sessionSendCompleted(*this, key, totalLength);
}

bool G2SocksClientSession::receiveComplete(int /*error*/) {
    packetReceived(receivePacket());
    return false;
}

void G2SocksClientSession::restartReceive() {
    clearPause();
    startRawReceive(*this, window());
}

void G2SocksClientSession::packetReceived(Packet& packet) {
    bool tunnel = false;
    std::vector<std::uint8_t> firstTunnelBytes;
    {
        std::lock_guard<std::recursive_mutex> lock(negotiationLock_);
        tunnel = negotiation_.state() == G2SocksNegotiation::kTunnelOpen;
        if (!tunnel) {
            packet.end(false);
            negotiation_.received(packet.buffer(), packet.totalLength(), *this);
            // An ended negotiation has closed the connection: nothing more is read.
            if (negotiation_.state() == G2SocksNegotiation::kEnded) return;
            firstTunnelBytes = negotiation_.takeTunnelBytes();
        }
    }
    if (tunnel) {
        if (passChunk(*this, packet)) restartReceive();
        return;
    }
    if (!firstTunnelBytes.empty()) {
        // The first tunnel bytes came with the CONNECT reply.
        Packet first(true, static_cast<std::uint32_t>(firstTunnelBytes.size()));
        fillRaw(first, firstTunnelBytes);
        if (!passChunk(*this, first)) return;
    }
    restartReceive();
}

void G2SocksClientSession::setReceiveWindow(std::uint32_t size) {
    if (resume(size)) restartReceive();
}

bool G2SocksClientSession::sendMessage(const std::vector<std::uint8_t>& message) {
    Packet& packet = outgoingPacket();
    fillRaw(packet, message);
    try {
        sendPacket(packet, CommonFacade::kDataPriority, 0, true);
        return true;
    } catch (const TarvikException&) {
        return false;
    }
}

void G2SocksClientSession::negotiated(bool success) {
    const std::int32_t h = handle();
    if (h != ChannelHandleMap::INVALID_HANDLE) socksFacade_.onNegotiated(h, success);
}

void G2SocksClientSession::tunnelReady(std::uint8_t replyCode) {
    const std::int32_t h = handle();
    if (h != ChannelHandleMap::INVALID_HANDLE) socksFacade_.onTunnelReady(h, replyCode);
}

void G2SocksClientSession::closeConnection() {
    disconnect(false, false);
}

// ---- facade --------------------------------------------------------------------------------

G2SocksClientFacade::G2SocksClientFacade(std::int32_t maxChannels, Dispatcher& dispatcher, std::uint32_t idleTimeout)
    : ClientFacade(maxChannels, dispatcher, idleTimeout) {}

G2SocksClientFacade::~G2SocksClientFacade() = default;

ClientSession* G2SocksClientFacade::createSession(ClientFacade& /*owner*/) {
    return new G2SocksClientSession(*this);
}

ClientPacketAnalyzer* G2SocksClientFacade::packetAnalyzer() {
    return &G2SocksClientPacketAnalyzer::shared();
}

ClientPacketAnalyzer* G2SocksClientFacade::packetAnalyzerForProduct(const G2ProductInfo* /*product*/) {
    return &G2SocksClientPacketAnalyzer::shared();
}

ClientPacketAnalyzer* G2SocksClientFacade::packetAnalyzerForVersion(const VersionInfo& /*version*/) {
    return &G2SocksClientPacketAnalyzer::shared();
}

std::int32_t G2SocksClientFacade::connect(const ConnectInfo& server, std::int32_t userValue) {
    if (!fitsLengthByte(server.user) || !fitsLengthByte(server.password)) return -1;
    return ClientFacade::connect(server, userValue);
}

bool G2SocksClientFacade::sendConnectRequest(std::int32_t handle, const G2NetworkInfo& target) {
    const std::optional<std::vector<std::uint8_t>> request = G2SocksNegotiation::writeConnectRequestPacket(target);
    if (!request) return false;
    try {
        G2ScopedLock lock(requestPacketMutex());
        Packet& packet = requestPacket();
        fillRaw(packet, *request);
        return sendPacket(handle, packet, kDataPriority, 0, true);
    } catch (const TarvikException&) {
        return false;
    }
}

bool G2SocksClientFacade::send(std::int32_t handle, const Packet& packet) {
    return sendRawChunk(*this, handle, packet);
}

void G2SocksClientFacade::setReceiveWindow(std::int32_t handle, std::uint32_t size) {
    resumeReceiving(*this, handle, size);
}

void G2SocksClientFacade::setChapSecret(const G2Secret& secret) {
    std::lock_guard<std::mutex> lock(secretLock_);
    chapSecret_ = secret;
}

G2Secret G2SocksClientFacade::chapSecret() const {
    std::lock_guard<std::mutex> lock(secretLock_);
    return chapSecret_;
}

}  // namespace Ovix
