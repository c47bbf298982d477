#include "tarvik/ServerFacade.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>

#include "config/set/ConfigurationRelay.h"
#include "core/archive/G2PrewrittenObject.h"
#include "core/crypto/G2Crypto.h"
#include "core/runtime/G2Assert.h"
#include "pemra/Dispatcher.h"
#include "pemra/Packet.h"
#include "pemra/ServerSocketChannel.h"
#include "pemra/SessionContext.h"
#include "pemra/SocketChannel.h"
#include "pemra/SocketException.h"
#include "product/G2ProductInfo.h"
#include "tarvik/LoginCredential.h"
#include "tarvik/Packets.h"
#include "tarvik/ServerPacketAnalyzer.h"
#include "tarvik/ServerSession.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

std::uint32_t ServerFacade::loopbackAddress() { return htonl(INADDR_LOOPBACK); }

ServerFacade::ServerFacade(std::int32_t maxChannels, std::uint16_t port, Dispatcher& dispatcher, std::uint32_t timeout)
    : CommonFacade(maxChannels, dispatcher, timeout), listenPort_(port), connectionLimit_(maxChannels) {}

ServerFacade::~ServerFacade() {
    if (_sessions.isMade()) ServerFacade::stop();
}

// ---- sessions and life cycle -----------------------------------------------------------------

CommonSession* ServerFacade::session(std::int32_t channel) {
    return _sessions.at(channel);
}

ServerSession* ServerFacade::createSession() { return new ServerSession(*this); }

bool ServerFacade::startServer(std::uint16_t port, std::int32_t sslMode, std::uint32_t ipv4Address, bool allowIpv6) {
    installRelayConfigurationMaker();
    _sessions.make(maxChannels(), [this] { return createSession(); });
    for (std::int32_t channel = 0; channel < maxChannels(); ++channel) _sessions.at(channel)->setSslMode(sslMode);
    listenPort_.store(port);
    {
        // The contexts of an earlier start were reset when it stopped.
        std::lock_guard<std::mutex> lock(listeningMutex_);
        listeningContexts_.clear();
    }
    const bool listening = dispatcher().listen(this, port, ipv4Address, allowIpv6);
    dispatcher().start();
    armAccepts();
    return listening && dispatcher().isStarted();
}

void ServerFacade::stop() {
    dispatcher().stop();
    _sessions.clear();
    serverOemCode_.store(0);
    loginResultFlags_.store(0);
    productInfoChanged();
    CommonFacade::stop();
}

void ServerFacade::sessionClosed(CommonSession& session, std::int32_t reason) {
    CommonFacade::sessionClosed(session, reason);
    // Accepting resumes when the facade was full.
    armAccepts();
}

// ---- accepting ---------------------------------------------------------------------------------------

void ServerFacade::addListeningContext(SessionContext* context) {
    std::lock_guard<std::mutex> lock(listeningMutex_);
    listeningContexts_.push_back(context);
}

std::vector<SessionContext*> ServerFacade::listeningContexts() {
    std::lock_guard<std::mutex> lock(listeningMutex_);
    return listeningContexts_;
}

void ServerFacade::armAccepts() {
    for (SessionContext* context : listeningContexts()) context->asyncAccept();
}

std::uint16_t ServerFacade::boundPort() {
    for (SessionContext* context : listeningContexts()) {
        if (const ServerSocketChannel* channel = context->serverChannel(); channel != nullptr && channel->isBound()) {
            return channel->boundPort();
        }
    }
    return 0;
}

void ServerFacade::setConnectionLimit(std::int32_t limit) {
    connectionLimit_.store(limit >= 1 && limit <= maxChannels() ? limit : maxChannels());
}

void ServerFacade::acceptCompleted(SocketChannel* channel) {
    std::int32_t slot = -1;
    {
        G2ScopedLock accepting(acceptMutex_);
        std::int32_t handle = ChannelHandleMap::INVALID_HANDLE;
        {
            // Counting, choosing the channel and mapping the handle form one
            // step, so that two accepts (or an accept and a close) cannot
            // both take the last place.
            G2ScopedLock lock(facadeMutex());
            const std::int32_t count = handleMap().count();
            if (_sessions.isMade() && count < connectionLimit() && count < maxChannels()) {
                slot = findFreeChannel();
                if (slot >= 0) {
                    handle = allocateHandle();
                    handleMap().add(slot, handle);
                }
            }
        }
        if (slot < 0) {
            // The facade is full (or every free channel is still being
            // reported closed): the connection is closed without a reply.
            try {
                channel->close(false);
            } catch (const SocketException&) {
            }
        } else {
            ServerSession* s = _sessions.at(slot);
            // The context is bound and the first receive starts with the
            // facade mutex released (see the lock note in the header).
            if (dispatcher().accept(s, channel, idleTimeout())) {
                s->acquire(slot);
            } else {
                // No free context: the dispatcher has closed the channel.
                G2ScopedLock lock(facadeMutex());
                if (handleMap().handleOf(slot) == handle) handleMap().remove(slot);
            }
        }
    }
    armAccepts();
}

void ServerFacade::rejectConnection(Platform::OwnedDescriptor socket) {
    // Refused without a reply, before anything else can fail.
    socket.close();
    armAccepts();
}

// ---- sessions' calls ------------------------------------------------------------------------------------

std::int32_t ServerFacade::handleOfSession(const CommonSession& session) {
    G2ScopedLock lock(facadeMutex());
    return handleMap().handleOf(session.channel());
}

void ServerFacade::sessionAccepted(ServerSession& session) {
    const std::int32_t handle = handleOfSession(session);
    if (handle == ChannelHandleMap::INVALID_HANDLE) return;
    onAccepted(handle);
}

std::int32_t ServerFacade::authenticateSession(ServerSession& session, LoginCredential& credential) {
    const std::int32_t handle = handleOfSession(session);
    if (handle == ChannelHandleMap::INVALID_HANDLE) return kLoginRefused;
    return authenticate(handle, credential);
}

std::int32_t ServerFacade::authenticateSessionWithExtra(ServerSession& session, LoginCredential& credential,
                                                        std::uint32_t& extra) {
    const std::int32_t handle = handleOfSession(session);
    if (handle == ChannelHandleMap::INVALID_HANDLE) return kLoginRefused;
    return authenticateWithExtra(handle, credential, extra);
}

std::int32_t ServerFacade::authenticateWithExtra(std::int32_t /*handle*/, LoginCredential& /*credential*/,
                                                 std::uint32_t& /*extra*/) {
    return kLoginRefused;
}

std::int32_t ServerFacade::authenticate(std::int32_t /*handle*/, LoginCredential& /*credential*/) {
    return kLoginRefused;
}

const G2Object* ServerFacade::helloExtraObject(std::int32_t /*which*/) { return nullptr; }

std::shared_ptr<const G2PrewrittenObject> ServerFacade::helloProduct() {
    const G2ProductInfo* product = productInfo();
    if (product == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(helloProductMutex_);
    if (helloProduct_ == nullptr || helloProductSource_ != product) {
        helloProduct_ = std::make_shared<const G2PrewrittenObject>(*product);
        helloProductSource_ = product;
    }
    return helloProduct_;
}

void ServerFacade::productInfoChanged() {
    std::lock_guard<std::mutex> lock(helloProductMutex_);
    helloProduct_.reset();
    helloProductSource_ = nullptr;
}

ServerSession& ServerFacade::serverSessionByHandle(std::int32_t handle) {
    auto* server = dynamic_cast<ServerSession*>(&sessionByHandle(handle));
    if (server == nullptr) throw InvalidHandleException(G2String(u"CommonFacade::sessionByHandle"));
    return *server;
}

// ---- keys ----------------------------------------------------------------------------------------------------

G2String ServerFacade::clientPublicKeyText(std::int32_t handle) {
    try {
        return serverSessionByHandle(handle).clientPublicKeyText();
    } catch (const InvalidHandleException&) {
        return G2String();
    }
}

// ---- responders' send path ------------------------------------------------------------------------------------

std::uint32_t ServerFacade::largestAnswerBody(std::int32_t handle) {
    const std::uint32_t largest = serverSessionByHandle(handle).largestPacket(kDataPriority, 0);
    const std::uint32_t header = Packet::headerSizeOf(Packet::kPTypeNew);
    return largest > header ? largest - header : 0;
}

void ServerFacade::sendResponseImpl(std::int32_t handle, const char16_t* responderName, WriterFailure onFailure,
                                    const void* write, WriteCall call) {
    try {
        ServerSession& s = serverSessionByHandle(handle);
        ServerPacketAnalyzer& analyzer = s.serverPacketAnalyzer();
        std::uint32_t unsendable = 0;
        {
            G2ScopedLock lock(requestPacketMutex());
            Packet& packet = requestPacket();
            const bool written = call(write, analyzer, packet);
            if (!written && onFailure == WriterFailure::kRaise) {
                throw UnsupportedPacketTypeException(G2String(responderName));
            }
            if (written || onFailure != WriterFailure::kSkip) {
                // The queue would refuse it every time, not only while full.
                if (packet.totalLength() > s.largestPacket(kDataPriority, 0)) {
                    unsendable = packet.totalLength();
                } else {
                    sendPacket(handle, packet, kDataPriority, 0, true);
                }
            }
        }
        if (unsendable != 0) {
            disconnect(handle, true, false);
            throw QueueOverflowException(G2String(u"ServerFacade::sendResponse"), 0,
                                         static_cast<std::int32_t>(std::min<std::uint32_t>(unsendable, INT32_MAX)));
        }
    } catch (const TarvikException&) {
        if (onFailure != WriterFailure::kSendAnywayQuietly) throw;
    }
}

void ServerFacade::sendVantor2ControlCommandResult(std::int32_t handle, const G2Vantor2ControlCommandResult& result) {
    G2Vantor2ControlCommandResult sealed = result;
    sealed.encryptFields(clientPublicKeyText(handle));
    respond<Packets::Vantor2ControlCommandResult>(handle, sealed);
}

void ServerFacade::sendObject(std::int32_t handle, const G2Object& object) {
    sendResponse(handle, u"ServerFacade::sendObject", WriterFailure::kRaise,
                 [&object](ServerPacketAnalyzer& analyzer, Packet& packet) { return analyzer.makeObject(packet, object); });
}

}  // namespace Ovix
