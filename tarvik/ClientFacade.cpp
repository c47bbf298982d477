#include "tarvik/ClientFacade.h"

#include <arpa/inet.h>

#include <new>
#include <string>

#include "config/set/ConfigurationRelay.h"
#include "core/crypto/G2Crypto.h"
#include "core/runtime/G2Assert.h"
#include "pemra/Dispatcher.h"
#include "pemra/Packet.h"
#include "pemra/SocketAddress.h"
#include "records/messages/G2OvixDisconnectInfo.h"
#include "tarvik/ClientPacketAnalyzer.h"
#include "tarvik/ClientSession.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/LoginCredential.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

namespace {

// 2 when the address text is dotted IPv4, else 23.
std::int32_t familyOf(const SocketAddress& address) {
    const std::string text = address.address().toNarrow();
    in_addr parsed{};
    return ::inet_pton(AF_INET, text.c_str(), &parsed) == 1 ? AddressFamily::IPv4 : AddressFamily::IPv6;
}

}  // namespace

ClientFacade::ClientFacade(std::int32_t maxChannels, Dispatcher& dispatcher, std::uint32_t idleTimeout)
    : CommonFacade(maxChannels, dispatcher, idleTimeout) {
    G2ASSERT(maxChannels > 0, "_maxChannels must greater than 0");
}

ClientFacade::~ClientFacade() {
    if (_sessions.isMade()) ClientFacade::stop();
}

// ---- sessions and life cycle ----------------------------------------------------------------

CommonSession* ClientFacade::session(std::int32_t channel) {
    return _sessions.at(channel);
}

ClientSession* ClientFacade::createSession(ClientFacade& owner) { return new ClientSession(owner); }

bool ClientFacade::start() {
    installRelayConfigurationMaker();
    _sessions.make(maxChannels(), [this] { return createSession(*this); });
    dispatcher().start();
    return dispatcher().isStarted();
}

void ClientFacade::stop() {
    dispatcher().stop();
    _sessions.clear();
    CommonFacade::stop();
}

// ---- hooks ------------------------------------------------------------------------------------------

ClientPacketAnalyzer* ClientFacade::packetAnalyzer() { return nullptr; }

ClientPacketAnalyzer* ClientFacade::packetAnalyzerForProduct(const G2ProductInfo* /*product*/) { return nullptr; }

ClientPacketAnalyzer* ClientFacade::packetAnalyzerForVersion(const VersionInfo& /*version*/) { return nullptr; }

bool ClientFacade::sessionConnected(ClientSession& session) {
    const std::int32_t handle = handleOf(session.channel());
    G2ASSERT(handle != ChannelHandleMap::INVALID_HANDLE, "connected handle must VALID");
    return onConnected(handle, session.userValue());
}

bool ClientFacade::fallbackMacAddress(std::uint8_t /*address*/[6]) { return false; }

void ClientFacade::onOvixDisconnectInfo(std::int32_t handle, const G2OvixDisconnectInfo& info) {
    try {
        if (auto* s = dynamic_cast<ClientSession*>(&sessionByHandle(handle))) s->setDisconnectInfo(info);
    } catch (const InvalidHandleException&) {
        // The connection is gone: nothing to keep.
    }
}

// ---- connecting ----------------------------------------------------------------------------------

bool ClientFacade::connect(std::int32_t channel, const ConnectInfo& info, std::int32_t userValue) {
    G2ASSERT(0 <= channel && channel < maxChannels(), "connect channel must VALID");
    G2ASSERT(_sessions.isMade() && _sessions.at(channel)->isReleased(),
             "connect session status must released");
    return connectTo(channel, info, userValue, ClientSession::connectTarget(info));
}

bool ClientFacade::connectTo(std::int32_t channel, const ConnectInfo& info, std::int32_t userValue,
                             const SocketAddress& target) {
    ClientSession* s = _sessions.at(channel);
    // The family of the address the session connects to (the tunnel
    // proxy's, when it goes through one).
    s->setAddressFamily(familyOf(target));
    if (!dispatcher().connect(s, idleTimeout(), info.connectTimeout)) return false;
    s->acquire(channel);
    s->setUserValue(userValue);
    s->setConnectInfo(info, target);
    return true;
}

std::int32_t ClientFacade::connect(const ConnectInfo& info, std::int32_t userValue) {
    // A host name is looked up before the facade mutex is taken, so that the
    // dispatcher's threads are not held up by the resolver.
    const SocketAddress target = ClientSession::connectTarget(info);
    return connectOnFreeChannel(
        [&](std::int32_t channel) { return connectTo(channel, info, userValue, target); });
}

std::int32_t ClientFacade::connectOnFreeChannelImpl(const void* connectOn, ConnectCall call) {
    G2ScopedLock lock(facadeMutex());
    const std::int32_t channel = findFreeChannel();
    if (channel < 0) return -1;
    const std::int32_t handle = allocateHandle();
    handleMap().add(channel, handle);
    bool connected = false;
    try {
        connected = call(connectOn, channel);
    } catch (...) {
        // Clean-up and rethrow: a session that took the channel keeps its
        // handle until it is released.
        if (session(channel)->isReleased()) handleMap().remove(channel);
        throw;
    }
    if (!connected) {
        handleMap().remove(channel);
        return -1;
    }
    return handle;
}

// ---- keys ----------------------------------------------------------------------------------------------

G2String ClientFacade::devicePublicKeyText(std::int32_t handle) {
    try {
        return clientSessionByHandle(handle).devicePublicKeyText();
    } catch (const InvalidHandleException&) {
        return G2String();
    }
}

ClientSession& ClientFacade::clientSessionByHandle(std::int32_t handle) {
    CommonSession& s = sessionByHandle(handle);
    auto* client = dynamic_cast<ClientSession*>(&s);
    if (client == nullptr) throw InvalidHandleException(G2String(u"CommonFacade::sessionByHandle"));
    return *client;
}

// ---- send path -------------------------------------------------------------------------------------

void ClientFacade::sendRequestImpl(std::int32_t handle, const char16_t* senderName, const void* build,
                                   BuildCall call) {
    ClientSession& s = clientSessionByHandle(handle);
    ClientPacketAnalyzer& analyzer = s.clientPacketAnalyzer();
    G2ScopedLock lock(requestPacketMutex());
    Packet& packet = requestPacket();
    if (!call(build, analyzer, packet)) throw UnsupportedPacketTypeException(G2String(senderName));
    sendPacket(handle, packet, kDataPriority, 0, true);
}

}  // namespace Ovix
