/*
 * Routes the events of the UDT, relay, direct and local-server clients to the client session that
 * owns each handle or key, and starts, stops and pins the threads of those clients.
 * QivProxyManager keeps the session repository and the NAT info that sessions record;
 * QivProxyClientManager adds the local server, the direct client and the connection history, and
 * creates one session per tunnel request. A lookup by channel handle waits while a registration is
 * under way, so an event that races a session entering its new handle still finds it. After each
 * close event, the session leaves the repository once all its paths are idle.
 */
#include "qiv/QivProxyManager.h"

#include <chrono>

#include "pemra/SocketApiWrapper.h"
#include "pemra/SocketException.h"
#include "qiv/G2RendezvousMessages.h"
#include "qiv/QivClientManagerListener.h"
#include "qiv/QivProxyClientSession.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

namespace {

// Given to the UDT client as both of its buffer arguments, with the idle time-out below.
constexpr std::int32_t kUdtBufferSize = 102400;
constexpr std::uint32_t kUdtIdleTimeout = 120000;

// dynamic_pointer_cast yields null both for a null session and for one that is not a client
// session, so callers test the result only for null.
std::shared_ptr<QivProxyClientSession> clientSession(std::shared_ptr<QivProxySession> session) {
    return std::dynamic_pointer_cast<QivProxyClientSession>(std::move(session));
}

}  // namespace

QivClientManagerListener::~QivClientManagerListener() = default;

// ---- QivProxyManager ------------------------------------------------------------------------------------

QivProxyManager::QivProxyManager(std::int32_t udtChannels, std::int32_t relayChannels)
    : udtClient_(udtChannels, kUdtBufferSize, kUdtBufferSize, kUdtIdleTimeout), relayClient_(relayChannels) {
    // The destructor clears both listeners after stop, so no late callback reaches a manager being
    // destroyed.
    udtClient_.setListener(this);
    relayClient_.setListener(this);
}

QivProxyManager::~QivProxyManager() {
    // Qualified, so this class's stop runs even when a derived class overrides it.
    QivProxyManager::stop();
    udtClient_.setListener(nullptr);
    relayClient_.setListener(nullptr);
}

bool QivProxyManager::setCpuAffinity(std::uint32_t mask) {
    // Both clients get the mask even when the first call fails; the result is true only when both
    // succeeded.
    const bool udt = udtClient_.setCpuAffinity(mask);
    const bool relay = relayClient_.dispatcher().setThreadAffinity(mask);
    return udt && relay;
}

bool QivProxyManager::start() {
    // Both clients are started whatever the first result is; relay runs even if UDT failed.
    const bool udt = udtClient_.start();
    const bool relay = relayClient_.start();
    return udt && relay;
}

void QivProxyManager::stop() {
    // Handles are cleared before the clients stop, so events raised during shutdown find no
    // session to route to.
    repository_.clearHandles();
    udtClient_.stop();
    relayClient_.stop();
}

void QivProxyManager::releaseSessions() {
    // Called by the derived destructor after stop, once no client can deliver further events.
    repository_.releaseAll();
}

G2NatInfo QivProxyManager::ownNatInfo() const {
    // The lock keeps the NAT info and external address a matching pair, as setOwnNatInfo writes
    // both under it.
    std::lock_guard<std::mutex> lock(natLock_);
    return ownNatInfo_;
}

SocketAddress QivProxyManager::externalAddress() const {
    std::lock_guard<std::mutex> lock(natLock_);
    return externalAddress_;
}

void QivProxyManager::setOwnNatInfo(const G2NatInfo& natInfo, const SocketAddress& externalAddress) {
    std::lock_guard<std::mutex> lock(natLock_);
    ownNatInfo_ = natInfo;
    externalAddress_ = externalAddress;
}

void QivProxyManager::beginRegistration() {
    std::lock_guard<std::mutex> lock(registrationMutex_);
    // Counts sessions entering a handle; while it is above zero, handle lookups that miss may
    // wait.
    ++registrations_;
}

void QivProxyManager::endRegistration() {
    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        --registrations_;
    }
    // Notified after the lock is let go; every waiter re-checks the count itself.
    registrationDone_.notify_all();
}

template <class Lookup>
std::shared_ptr<QivProxyClientSession> QivProxyManager::registered(Lookup lookup) {
    // A hit returns at once; a miss returns null at once when no registration is under way.
    if (auto session = clientSession(lookup())) return session;
    {
        std::unique_lock<std::mutex> lock(registrationMutex_);
        if (registrations_ == 0) return nullptr;
        // Waits up to kRegistrationWaitMs for the count to reach zero, then looks up once more.
        // Example: an event for handle 7 arrives after the connect but before the repository
        // entry; the first lookup misses, the count is 1, endRegistration drops it to 0, and the
        // second lookup finds the session. If the wait runs out, the second lookup may still miss.
        registrationDone_.wait_for(lock, std::chrono::milliseconds(kRegistrationWaitMs),
                                   [&] { return registrations_ == 0; });
    }
    return clientSession(lookup());
}

std::shared_ptr<QivProxyClientSession> QivProxyManager::sessionByUdt(std::int32_t handle) {
    // A negative handle (-1 is the unset field value) returns null without a lookup or a wait.
    if (handle < 0) return nullptr;
    return registered([&] { return repository_.sessionByUdt(handle); });
}

std::shared_ptr<QivProxyClientSession> QivProxyManager::sessionByRelay(std::int32_t handle) {
    if (handle < 0) return nullptr;
    return registered([&] { return repository_.sessionByRelay(handle); });
}

std::shared_ptr<QivProxyClientSession> QivProxyManager::sessionByDirect(std::int32_t handle) {
    if (handle < 0) return nullptr;
    return registered([&] { return repository_.sessionByDirect(handle); });
}

std::shared_ptr<QivProxyClientSession> QivProxyManager::sessionByKey(const G2QivKey& key) {
    // Key lookups never wait for registrations.
    return clientSession(repository_.sessionByKey(key));
}

void QivProxyManager::removeWhenIdle(const std::shared_ptr<QivProxyClientSession>& session) {
    // A session with a path still trying or connected stays registered, so that path's later
    // events are still delivered.
    if (session->allPathsIdle()) repository_.removeSession(session.get());
}

void QivProxyManager::relayConnected(std::int32_t handle) {
    if (auto session = sessionByRelay(handle)) session->relayConnected();
}

void QivProxyManager::relayDisconnected(std::int32_t handle, std::int32_t reason) {
    if (auto session = sessionByRelay(handle)) {
        session->relayClosed(reason);
        removeWhenIdle(session);
    }
}

void QivProxyManager::relayNegotiated(std::int32_t handle, bool success) {
    if (auto session = sessionByRelay(handle)) session->relayNegotiated(success);
}

void QivProxyManager::relayTunnelReady(std::int32_t handle, std::uint8_t replyCode) {
    if (auto session = sessionByRelay(handle)) session->relayTunnelReady(replyCode);
}

std::uint32_t QivProxyManager::relayReceived(std::int32_t handle, Packet& packet) {
    auto session = sessionByRelay(handle);
    // Gives 0 when no session owns the handle.
    return session != nullptr ? session->relayReceived(packet) : 0;
}

void QivProxyManager::relaySendWindow(std::int32_t handle, std::uint32_t /*freeBytes*/, std::int32_t /*key*/) {
    if (auto session = sessionByRelay(handle)) session->relaySendWindow();
}

void QivProxyManager::udtConnected(std::int32_t handle) {
    if (auto session = sessionByUdt(handle)) session->udtConnected();
}

void QivProxyManager::udtDisconnected(std::int32_t handle, std::int32_t /*reason*/) {
    if (auto session = sessionByUdt(handle)) {
        session->udtClosed();
        removeWhenIdle(session);
    }
}

void QivProxyManager::udtReceived(std::int32_t handle, Packet& packet) {
    if (auto session = sessionByUdt(handle)) session->udtReceived(packet);
}

void QivProxyManager::udtSendWindow(std::int32_t handle, std::uint32_t /*freeBytes*/, std::int32_t /*key*/) {
    if (auto session = sessionByUdt(handle)) session->udtSendWindow();
}

void QivProxyManager::rendezvousFailed(const G2QivKey& key) {
    // The rendezvous service gave up on the key; the session learns that no rendezvous path is
    // coming.
    if (auto session = sessionByKey(key)) session->noPath();
}

void QivProxyManager::holePunchingStarted(const G2RendezvousMsgHolePunchingStart& message) {
    if (auto session = sessionByKey(message.key)) session->holePunchingStarted(message);
}

void QivProxyManager::relayStarted(const G2RendezvousMsgRelayStart& message) {
    if (auto session = sessionByKey(message.key)) session->relayStarted(message);
}

// ---- QivProxyClientManager ----------------------------------------------------------------------------

QivClientParts::InnerDispatcherHolder::InnerDispatcherHolder(std::int32_t channels)
    : innerDispatcherPart(channels, 1, dataQueueConfig(), secondQueueConfig(),
                          G2String(u"QivProxyClientManagerDispatcher")) {}

QivProxyClientManager::QivProxyClientManager(std::int32_t innerChannels, std::int32_t directChannels,
                                             std::int32_t udtChannels, std::int32_t relayChannels,
                                             std::uint16_t localPort, bool cookieMode, const G2String& cookieUrl,
                                             const G2String& historyFileName, Platform::TickSource& ticks)
    : QivProxyManager(udtChannels, relayChannels),
      InnerDispatcherHolder(innerChannels),
      G2QivProxyInnerServerFacade(innerChannels, localPort, innerDispatcherPart, kIdleTimeout),
      localPort_(localPort),
      ticks_(ticks),
      directClient_(directChannels, *this),
      history_(historyFileName, cookieMode, cookieUrl, ticks) {
    // Seeds the NAT info sessions record from the stored history (port 0), so it is present before
    // the first storeNatInfo.
    setOwnNatInfo(history_.natInfo(), SocketAddress(history_.externalAddress(), 0, true));
}

QivProxyClientManager::~QivProxyClientManager() {
    QivProxyClientManager::stop();
    releaseSessions();
}

void QivProxyClientManager::start(std::int32_t tlsMode) {
    // The path clients and the direct client are running when the local server fails to start; the
    // exception leaves them for stop to end.
    QivProxyManager::start();
    directClient_.start();
    if (!startServer(localPort_, tlsMode, 0, SocketApiWrapper::probeIpv6Preferred())) {
        throw SocketException(10048, nullptr, G2String(u"QivProxyClientManager::start"));
    }
}

void QivProxyClientManager::stop() {
    // The UDT and relay handles are cleared first, then the direct client and finally the local
    // server stop.
    QivProxyManager::stop();
    directClient_.stop();
    G2QivProxyInnerServerFacade::stop();
}

bool QivProxyClientManager::setCpuAffinity(std::uint32_t mask) {
    // All three pools get the mask; the result is true only when each call succeeded.
    const bool inner = innerDispatcherPart.setThreadAffinity(mask);
    const bool direct = directClient_.dispatcher().setThreadAffinity(mask);
    const bool paths = QivProxyManager::setCpuAffinity(mask);
    return inner && direct && paths;
}

void QivProxyClientManager::flushHistory() {
    history_.flush();
}

G2NatInfo QivProxyClientManager::natInfo() const {
    return history_.natInfo();
}

G2String QivProxyClientManager::externalAddressText() const {
    return history_.externalAddress();
}

void QivProxyClientManager::storeNatInfo(const G2NatInfo& natInfo, const G2String& externalAddress) {
    // Persists the finding and updates the in-memory copy, so later sessions use it.
    history_.storeNatInfo(natInfo, externalAddress);
    // New sessions record what was found last.
    setOwnNatInfo(natInfo, SocketAddress(externalAddress, 0, true));
}

void QivProxyClientManager::disconnectInner(std::int32_t handle, bool drainBeforeClose) {
    disconnect(handle, drainBeforeClose, false);
}

bool QivProxyClientManager::isAbleToSendInner(std::int32_t handle, std::uint32_t size) {
    return isAbleToSend(handle, size);
}

std::uint32_t QivProxyClientManager::innerMaxSendBufferSize(std::int32_t handle) {
    try {
        return maxSendBufferSize(handle);
    } catch (const TarvikException&) {
        // A failed lookup gives 1 rather than propagating the exception, so callers never see 0
        // from a failure.
        return 1;
    }
}

void QivProxyClientManager::setInnerReceiveWindow(std::int32_t handle, std::uint32_t freeBytes) {
    setReceiveWindow(handle, freeBytes);
}

std::shared_ptr<QivProxyClientSession> QivProxyClientManager::sessionByInner(std::int32_t handle) {
    if (handle < 0) return nullptr;
    // Inner lookups never wait for registrations; openTunnel maps the inner handle before the
    // session starts.
    return clientSession(repository().sessionByInner(handle));
}

void QivProxyClientManager::onAccepted(std::int32_t /*handle*/) {}

void QivProxyClientManager::openTunnel(std::int32_t handle, const G2QivProxyConnectionInfo& info) {
    if (handle < 0) return;
    // Key, record and inner handle are set before the session enters the repository, so no lookup
    // sees it half set up.
    auto session = std::make_shared<QivProxyClientSession>(*this, ticks_);
    session->setKey(info.key);
    session->setInfo(info);
    session->setInnerHandle(handle);
    // start runs only when both adding the session and mapping the handle succeeded.
    if (!repository().addSession(session) || !repository().mapInner(handle, *session)) return;
    session->start();
}

std::uint32_t QivProxyClientManager::forwardFromInner(std::int32_t handle, Packet& chunk) {
    auto session = sessionByInner(handle);
    // 0 when no session owns the handle, the value that, from sendToPeer, pauses reading the local
    // connection.
    if (session == nullptr) return 0;
    // An optional hook that sees the session before each chunk is forwarded.
    if (beforeForward_) beforeForward_(*session);
    return session->sendToPeer(chunk);
}

void QivProxyClientManager::onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) {
    if (auto session = sessionByInner(handle)) {
        // The session closes first; removal follows only when none of its paths is still active.
        session->close(reason, userValue);
        removeWhenIdle(session);
    }
}

void QivProxyClientManager::onSendCompleted(std::int32_t handle, std::uint32_t /*freeBytes*/, std::int32_t /*key*/) {
    // Wakes the session's senders waiting for room in the local connection's queue.
    if (auto session = sessionByInner(handle)) session->innerSendCompleted();
}

void QivProxyClientManager::directConnected(std::int32_t handle, std::int32_t userValue) {
    if (auto session = sessionByDirect(handle)) session->directConnected(userValue);
}

void QivProxyClientManager::directDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) {
    if (auto session = sessionByDirect(handle)) {
        session->directClosed(reason, userValue);
        removeWhenIdle(session);
    }
}

std::uint32_t QivProxyClientManager::directReceived(std::int32_t handle, Packet& packet) {
    auto session = sessionByDirect(handle);
    return session != nullptr ? session->directReceived(packet) : 0;
}

void QivProxyClientManager::directSendWindow(std::int32_t handle, std::uint32_t /*freeBytes*/, std::int32_t /*key*/) {
    if (auto session = sessionByDirect(handle)) session->directSendWindow();
}

}  // namespace Ovix
