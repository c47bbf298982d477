#include "qiv/QivRendezvousManager.h"

#include <utility>

#include "core/object/G2Exception.h"
#include "qiv/G2RendezvousMessages.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

QivRendezvousManagerListener::~QivRendezvousManagerListener() = default;

void QivRendezvousManagerListener::rendezvousFailed(const G2QivKey& /*key*/) {}

// ---- QivRendezvousManager ---------------------------------------------------------------------

QivRendezvousManager::QivRendezvousManager(QivRendezvousManagerListener* listener, std::int32_t channels,
                                           std::uint32_t timeout, std::uint32_t dataQueueSize)
    : dispatcher_(channels, 1, G2String(u"QivRendezvousManagerDispatcher"), dataQueueSize, kSecondQueueSize),
      facade_(channels, dispatcher_, timeout),
      listener_(listener) {
    facade_.setListener(this);
}

QivRendezvousManager::~QivRendezvousManager() {
    facade_.stop();
}

void QivRendezvousManager::connected(std::int32_t /*handle*/, std::int32_t /*userValue*/) {}

void QivRendezvousManager::disconnected(std::int32_t /*handle*/, std::int32_t /*reason*/, std::int32_t /*userValue*/) {}

void QivRendezvousManager::holePunchingStarted(std::int32_t /*handle*/,
                                               const G2RendezvousMsgHolePunchingStart& /*message*/) {}

void QivRendezvousManager::relayStarted(std::int32_t /*handle*/, const G2RendezvousMsgRelayStart& /*message*/) {}

void QivRendezvousManager::elementRegisterResultReceived(std::int32_t /*handle*/,
                                                         const G2RendezvousMsgElementRegisterResult& /*message*/) {}

void QivRendezvousManager::qivStunRequested(std::int32_t /*handle*/, const G2RendezvousMsgRequestQivStun& /*message*/) {
}

void QivRendezvousManager::echoReplyReceived(std::int32_t /*handle*/, std::uint32_t /*value*/) {}

void QivRendezvousManager::message5414Received(std::int32_t /*handle*/, std::uint32_t /*value2*/,
                                               std::uint32_t /*value1*/) {}

void QivRendezvousManager::message5415Received(std::int32_t /*handle*/) {}

bool QivRendezvousManager::start() {
    return facade_.start();
}

void QivRendezvousManager::stop() {
    facade_.stop();
}

bool QivRendezvousManager::setCpuAffinity(std::uint32_t mask) {
    return dispatcher_.setThreadAffinity(mask);
}

void QivRendezvousManager::poll() {}

std::int32_t QivRendezvousManager::connectServer(const SocketAddress& server) {
    // Not started (or stopped): no session to connect with.
    if (facade_.session(0) == nullptr) return -1;
    ConnectInfo info;
    info.address = server.address();
    info.port = server.port();
    info.viaRendezvous = 1;
    try {
        return facade_.connect(info, 0);
    } catch (const G2Exception&) {
        return -1;
    }
}

// ---- QivRendezvousClientManager ---------------------------------------------------------------

bool QivRendezvousClientManager::ServerOrder::operator()(const SocketAddress& a, const SocketAddress& b) const {
    if (a.address().str() != b.address().str()) return a.address().str() < b.address().str();
    return a.port() < b.port();
}

bool QivRendezvousClientManager::sameServer(const SocketAddress& a, const SocketAddress& b) {
    return a.port() == b.port() && a.address() == b.address();
}

QivRendezvousClientManager::QivRendezvousClientManager(QivRendezvousManagerListener* listener,
                                                       Platform::TickSource& ticks)
    : QivRendezvousManager(listener, kChannels, kTimeout, kDataQueueSize), ticks_(ticks) {}

QivRendezvousClientManager::~QivRendezvousClientManager() {
    facade().stop();
}

std::int32_t QivRendezvousClientManager::serverHandle(const SocketAddress& server) {
    auto it = servers_.find(server);
    if (it == servers_.end()) return -1;
    it->second.lastUse = now();
    return it->second.handle;
}

void QivRendezvousClientManager::connectAndStore(const SocketAddress& server, std::vector<G2QivKey>& givenUp) {
    const std::uint32_t tick = now();
    const std::int32_t handle = connectServer(server);
    servers_[server] = ServerEntry{handle, tick};
    if (handle == -1) countLoss(server, givenUp);
}

void QivRendezvousClientManager::countLoss(const SocketAddress& server, std::vector<G2QivKey>& givenUp) {
    for (RequestMap* requests : {&holePunchingRequests_, &relayRequests_}) {
        for (auto it = requests->begin(); it != requests->end();) {
            if (!sameServer(it->second.rendezvousServer, server)) {
                ++it;
            } else if (it->second.attempts > kMaxAttempts) {
                givenUp.push_back(it->first);
                it = requests->erase(it);
            } else {
                ++it->second.attempts;
                ++it;
            }
        }
    }
}

void QivRendezvousClientManager::sendPendingRequests(PendingRequest& request, std::vector<G2QivKey>& givenUp) {
    const std::int32_t handle = serverHandle(request.rendezvousServer);
    if (handle == -1) {
        connectAndStore(request.rendezvousServer, givenUp);
        return;
    }
    if (facade().sessionStatus(handle) != CommonSession::kConnected) return;
    sendRequest(handle, request);
    ++request.attempts;
}

void QivRendezvousClientManager::sendRequest(std::int32_t handle, PendingRequest& request) {
    try {
        if (request.kind == kHolePunching) {
            facade().sendHolePunchingRequest(
                handle, G2RendezvousMsgHolePunchingRequest(request.key, request.stunServer, request.mappedAddress));
        } else if (request.kind == kRelay) {
            facade().sendRelayRequest(handle, G2RendezvousMsgRelayRequest(request.key));
        }
    } catch (const TarvikException&) {
        // The connection went away or its queue is full: the request is sent
        // again once the server is connected again.
    }
}

void QivRendezvousClientManager::placeRequest(PendingRequest request) {
    std::vector<G2QivKey> givenUp;
    {
        G2ScopedLock lock(lock_);
        RequestMap& requests = request.kind == kHolePunching ? holePunchingRequests_ : relayRequests_;
        const G2QivKey key = request.key;
        PendingRequest& placed = requests.insert_or_assign(key, std::move(request)).first->second;
        sendPendingRequests(placed, givenUp);
    }
    reportGivenUp(givenUp);
}

void QivRendezvousClientManager::requestHolePunching(const G2QivKey& key, const SocketAddress& rendezvousServer,
                                                     const SocketAddress& stunServer,
                                                     const SocketAddress& mappedAddress) {
    PendingRequest request;
    request.kind = kHolePunching;
    request.key = key;
    request.rendezvousServer = rendezvousServer;
    request.stunServer = stunServer;
    request.mappedAddress = mappedAddress;
    placeRequest(std::move(request));
}

void QivRendezvousClientManager::requestRelay(const G2QivKey& key, const SocketAddress& rendezvousServer) {
    PendingRequest request;
    request.kind = kRelay;
    request.key = key;
    request.rendezvousServer = rendezvousServer;
    placeRequest(std::move(request));
}

void QivRendezvousClientManager::poll() {
    std::vector<G2QivKey> givenUp;
    {
        G2ScopedLock lock(lock_);
        if (now() - lastRefresh_ < kRefreshInterval) return;
        // Each server that requests wait for is connected once, in the order
        // of the requests (hole punching first, then relays, by key).
        std::vector<SocketAddress> waiting;
        for (const RequestMap* requests : {&holePunchingRequests_, &relayRequests_}) {
            for (const auto& [key, request] : *requests) {
                const SocketAddress& server = request.rendezvousServer;
                auto entry = servers_.find(server);
                if (entry != servers_.end() && entry->second.handle != -1) continue;
                bool listed = false;
                for (const SocketAddress& w : waiting) listed = listed || sameServer(w, server);
                if (!listed) waiting.push_back(server);
            }
        }
        for (const SocketAddress& server : waiting) connectAndStore(server, givenUp);
        lastRefresh_ = now();
    }
    reportGivenUp(givenUp);
}

void QivRendezvousClientManager::connected(std::int32_t handle, std::int32_t /*userValue*/) {
    std::vector<G2QivKey> givenUp;
    {
        G2ScopedLock lock(lock_);
        for (RequestMap* requests : {&holePunchingRequests_, &relayRequests_}) {
            for (auto& [key, request] : *requests) {
                auto entry = servers_.find(request.rendezvousServer);
                if (entry != servers_.end() && entry->second.handle == handle) sendPendingRequests(request, givenUp);
            }
        }
    }
    reportGivenUp(givenUp);
}

void QivRendezvousClientManager::disconnected(std::int32_t handle, std::int32_t /*reason*/,
                                              std::int32_t /*userValue*/) {
    std::vector<G2QivKey> givenUp;
    {
        G2ScopedLock lock(lock_);
        auto entry = servers_.begin();
        while (entry != servers_.end() && entry->second.handle != handle) ++entry;
        // A handle without an entry (the connect's own -1 was stored) loses
        // nothing.
        if (entry == servers_.end()) return;
        const SocketAddress server = entry->first;
        servers_.erase(entry);
        countLoss(server, givenUp);
    }
    reportGivenUp(givenUp);
}

void QivRendezvousClientManager::holePunchingStarted(std::int32_t /*handle*/,
                                                     const G2RendezvousMsgHolePunchingStart& message) {
    {
        G2ScopedLock lock(lock_);
        if (holePunchingRequests_.erase(message.key) == 0) return;
    }
    if (auto* l = listener()) l->holePunchingStarted(message);
}

void QivRendezvousClientManager::relayStarted(std::int32_t /*handle*/, const G2RendezvousMsgRelayStart& message) {
    {
        G2ScopedLock lock(lock_);
        if (relayRequests_.erase(message.key) == 0) return;
    }
    if (auto* l = listener()) l->relayStarted(message);
}

void QivRendezvousClientManager::reportGivenUp(const std::vector<G2QivKey>& givenUp) {
    QivRendezvousManagerListener* l = listener();
    if (l == nullptr) return;
    for (const G2QivKey& key : givenUp) l->rendezvousFailed(key);
}

std::optional<QivRendezvousClientManager::PendingRequest> QivRendezvousClientManager::pendingRequest(
    RequestKind kind, const G2QivKey& key) {
    G2ScopedLock lock(lock_);
    const RequestMap& requests = kind == kHolePunching ? holePunchingRequests_ : relayRequests_;
    auto it = requests.find(key);
    if (it == requests.end()) return std::nullopt;
    return it->second;
}

std::optional<std::int32_t> QivRendezvousClientManager::serverConnection(const SocketAddress& server) {
    G2ScopedLock lock(lock_);
    auto it = servers_.find(server);
    if (it == servers_.end()) return std::nullopt;
    return it->second.handle;
}

std::size_t QivRendezvousClientManager::serverConnectionCount() {
    G2ScopedLock lock(lock_);
    return servers_.size();
}

}  // namespace Ovix
