#include "tarvik/G2UdtClientFacade.h"

#include "core/runtime/G2Assert.h"
#include "core/runtime/G2Lock.h"
#include "pemra/G2UdtSelectDispatcher.h"
#include "pemra/Packet.h"
#include "pemra/SocketAddress.h"
#include "pemra/UdtLibrary.h"
#include "quobra/DatagramSocket.h"
#include "tarvik/G2UdtClientSession.h"

namespace Ovix {

// ---- analyzer --------------------------------------------------------------------------------

G2UdtClientPacketAnalzyer::~G2UdtClientPacketAnalzyer() = default;

bool G2UdtClientPacketAnalzyer::analyze(std::int32_t handle, Packet& packet, CommonFacade& listener) {
    // Kind 0 has no length field: this only fixes the total length to the
    // bytes received and rewinds.
    packet.end(false);
    if (auto* facade = dynamic_cast<G2UdtClientFacade*>(&listener)) facade->onRawPacket(handle, packet);
    return true;
}

// ---- facade ------------------------------------------------------------------------------------

G2UdtClientFacade::G2UdtClientFacade(std::int32_t maxChannels, G2UdtSelectDispatcher& dispatcher,
                                     std::uint32_t idleTimeout)
    : ClientFacade(maxChannels, dispatcher, idleTimeout), udtDispatcher_(dispatcher) {}

G2UdtClientFacade::~G2UdtClientFacade() { shutdown(); }

void G2UdtClientFacade::stop() { shutdown(); }

void G2UdtClientFacade::shutdown() {
    // The worker must be gone before the library shuts down: it polls,
    // reads and writes UDT sockets until the dispatcher's stop returns.
    ClientFacade::stop();
    if (udtStarted_.exchange(false)) udtCleanup();
}

bool G2UdtClientFacade::start() {
    if (!udtStarted_.load()) {
        if (!udtStartup()) return false;
        udtStarted_.store(true);
    }
    return ClientFacade::start();
}

void G2UdtClientFacade::onDisconnected(std::int32_t /*handle*/, std::int32_t /*reason*/, std::int32_t /*userValue*/) {}

ClientSession* G2UdtClientFacade::createSession(ClientFacade& owner) { return new G2UdtClientSession(owner); }

bool G2UdtClientFacade::onConnected(std::int32_t /*handle*/, std::int32_t /*userValue*/) { return true; }

ClientPacketAnalyzer* G2UdtClientFacade::packetAnalyzer() { return &analyzer_; }

void G2UdtClientFacade::onRawPacket(std::int32_t /*handle*/, Packet& /*packet*/) {}

std::int32_t G2UdtClientFacade::connect(DatagramSocket* datagramSocket, const SocketAddress& peer,
                                        std::uint32_t connectTimeout, std::int32_t userValue) {
    return connectOnFreeChannel([&](std::int32_t channel) {
        return connect(channel, datagramSocket, peer, connectTimeout, userValue);
    });
}

bool G2UdtClientFacade::connect(std::int32_t channel, DatagramSocket* datagramSocket, const SocketAddress& peer,
                                std::uint32_t connectTimeout, std::int32_t userValue) {
    const std::int32_t _maxChannels = maxChannels();
    G2ASSERT(0 <= channel && channel < _maxChannels, "connect channel must VALID");
    auto* udtSession = dynamic_cast<G2UdtClientSession*>(session(channel));
    G2ASSERT(udtSession != nullptr && udtSession->isReleased(), "connect session status must released");
    if (datagramSocket == nullptr || datagramSocket->fd() < 0) return false;
    const std::uint16_t port = datagramSocket->boundPort();
    if (!udtDispatcher_.bindSession(udtSession, datagramSocket->fd(), idleTimeout(), connectTimeout)) return false;
    // The UDT connection holds the socket from now on, and closes the
    // descriptor the object held when it ends.
    datagramSocket->handOver(port);
    udtSession->acquire(channel);
    udtSession->setUserValue(userValue);
    udtSession->connectTo(peer);
    return true;
}

bool G2UdtClientFacade::send(std::int32_t handle, const Packet& packet) {
    // An empty packet is refused here: the send queue treats one as a
    // contract violation.
    if (packet.remaining() == 0) return false;
    try {
        G2ScopedLock lock(requestPacketMutex());
        return sendPacket(handle, packet, kDataPriority, 0, true);
    } catch (...) {
        return false;
    }
}

}  // namespace Ovix
