#include "qiv/QivProxyClientSession.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "core/io/G2Stream.h"
#include "core/text/G2Codec.h"
#include "core/text/G2Secret.h"
#include "pemra/Packet.h"
#include "qiv/G2RendezvousMessages.h"
#include "qiv/QivClientManagerListener.h"
#include "qiv/QivConnectionInfo.h"
#include "qiv/QivProxyManager.h"
#include "quobra/DatagramSocket.h"
#include "records/network/G2NetworkInfo.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/ProxyConnectionAccess.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

namespace {

constexpr std::uint8_t kPathDirect1 = G2QivProxyConnectionInfo::kPathDirectAddress1;
constexpr std::uint8_t kPathDirect2 = G2QivProxyConnectionInfo::kPathDirectAddress0;
constexpr std::uint8_t kPathUdt = G2QivProxyConnectionInfo::kPathUdt;
constexpr std::uint8_t kPathRelay = G2QivProxyConnectionInfo::kPathRelay;
// RFC 1929 carries a password of at most this many bytes.
constexpr std::size_t kMaxRelayPassword = 255;

bool isPath(std::uint8_t path) {
    return path >= kPathDirect1 && path <= kPathRelay;
}

}  // namespace

// Holds the state lock; the outermost scope runs what was deferred once it
// has let go of the lock.
class QivProxyClientSession::StateScope {
public:
    explicit StateScope(QivProxyClientSession& session) : session_(session) {
        session_.stateLock_.lock();
        ++session_.stateDepth_;
    }
    ~StateScope() {
        std::vector<Action> actions;
        if (--session_.stateDepth_ == 0) actions.swap(session_.deferred_);
        session_.stateLock_.unlock();
        for (const Action& action : actions) action();
    }
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

private:
    QivProxyClientSession& session_;
};

QivProxyClientSession::QivProxyClientSession(QivProxyClientManager& manager, Platform::TickSource& ticks)
    : manager_(manager), ticks_(ticks), stunClient_(*this, ticks) {}

QivProxyClientSession::~QivProxyClientSession() {
    stunClient_.stop(false);
}

void QivProxyClientSession::setInfo(const G2QivProxyConnectionInfo& info) {
    StateScope scope(*this);
    info_ = info;
    // The record goes on to the device, in clear and perhaps through the
    // relay; the login inside the tunnel carries its own credentials.
    info_.user.clear();
    info_.password.clear();
}

G2QivProxyConnectionInfo QivProxyClientSession::info() {
    StateScope scope(*this);
    return info_;
}

QivClientManagerListener* QivProxyClientSession::listener() const {
    return manager_.historyListener();
}

std::string QivProxyClientSession::relayPassword(const G2QivKey& key) {
    G2MemoryStream raw(64, true);
    key.writeRaw(raw);
    return base64Encode(raw.buffer(), raw.size());
}

std::uint32_t QivProxyClientSession::udtConnectTimeout(std::uint32_t version) {
    if (version < 257) return 30000;
    if (version < 259) return 15000;
    return 5000;
}

// ---- path states ------------------------------------------------------------------------------------

std::uint8_t QivProxyClientSession::pathState(std::uint8_t path) {
    StateScope scope(*this);
    return isPath(path) ? pathStates_[path] : static_cast<std::uint8_t>(kIdle);
}

void QivProxyClientSession::setPathState(std::uint8_t path, std::uint8_t state) {
    if (isPath(path)) pathStates_[path] = state;
}

bool QivProxyClientSession::allPathsIdle() {
    StateScope scope(*this);
    return std::all_of(pathStates_.begin() + 1, pathStates_.end(), [](std::uint8_t s) { return s == kIdle; });
}

std::uint8_t QivProxyClientSession::tunnelPath() {
    StateScope scope(*this);
    for (std::uint8_t path = kPathDirect1; path <= kPathRelay; ++path) {
        if (pathStates_[path] == kConnected) return path;
    }
    return 0;
}

bool QivProxyClientSession::anyPathConnected() const {
    return std::find(pathStates_.begin() + 1, pathStates_.end(), kConnected) != pathStates_.end();
}

bool QivProxyClientSession::anyPathTrying() const {
    return std::find(pathStates_.begin() + 1, pathStates_.end(), kTrying) != pathStates_.end();
}

bool QivProxyClientSession::directInPlay() const {
    const auto inPlay = [](std::uint8_t s) { return s == kTrying || s == kConnected; };
    return inPlay(pathStates_[kPathDirect1]) || inPlay(pathStates_[kPathDirect2]);
}

std::uint8_t QivProxyClientSession::directPath() const {
    return pathStates_[kPathDirect1] == kIdle ? kPathDirect2 : kPathDirect1;
}

// ---- starting and the walk ----------------------------------------------------------------------------

void QivProxyClientSession::start() {
    StateScope scope(*this);
    if (QivClientManagerListener* l = listener()) l->sessionStarted(info_);
    info_.externalAddress = manager_.externalAddress().address();
    pendingPaths_.assign(info_.pathOrder.begin(), info_.pathOrder.end());
    recordPathOrder();
    startNextPath(0);
}

void QivProxyClientSession::recordPathOrder() {
    QivConnectionInfo entry;
    manager_.history().lookup(info_.peerId, entry);
    entry.peerId = info_.peerId;
    entry.pathOrders.byPort[info_.port] = info_.pathOrder;
    manager_.history().update(entry);
}

void QivProxyClientSession::startNextPath(std::uint8_t ended) {
    std::erase(activePaths_, ended);
    // A path that ends while a pass is starting paths is seen by that pass.
    if (walking_) return;
    walking_ = true;
    while (!pendingPaths_.empty() && activePaths_.empty() && !anyPathConnected() && !closing_.load()) {
        // One pass.
        while (!pendingPaths_.empty() && !closing_.load()) {
            const std::uint8_t path = pendingPaths_.front();
            if (!isPath(path)) {
                pendingPaths_.pop_front();
                continue;
            }
            // A relay starts only when no other path is trying or connected.
            if (path == kPathRelay && (!activePaths_.empty() || anyPathConnected())) break;
            pendingPaths_.pop_front();
            activePaths_.push_back(path);
            if (QivClientManagerListener* l = listener()) l->pathStarted(info_, path);
            startPath(path);
            const bool stillActive = std::find(activePaths_.begin(), activePaths_.end(), path) != activePaths_.end();
            const bool directNext =
                path == kPathDirect1 && !pendingPaths_.empty() && pendingPaths_.front() == kPathDirect2;
            if (stillActive && (path == kPathDirect2 || path == kPathUdt || directNext)) break;
        }
    }
    walking_ = false;
    if (pendingPaths_.empty() && activePaths_.empty() && !anyPathConnected() && !closing_.load()) {
        // Every listed path has failed: no result for that.
        closing_.store(true);
        closeInner(false);
    }
}

void QivProxyClientSession::startPath(std::uint8_t path) {
    switch (path) {
    case kPathDirect1:
        connectDirect(true);
        break;
    case kPathDirect2:
        connectDirect(false);
        break;
    case kPathUdt:
        startUdtPath();
        break;
    case kPathRelay:
        startRelayPath();
        break;
    default:
        break;
    }
}

// ---- direct paths ---------------------------------------------------------------------------------------

void QivProxyClientSession::connectDirect(bool first) {
    const std::uint8_t path = first ? kPathDirect1 : kPathDirect2;
    const G2String& address = first ? info_.address1 : info_.address0;
    auto record = std::make_shared<G2QivProxyConnectionInfo>(info_);
    record->tunnelAddress = SocketAddress(address, info_.port, true);
    ConnectInfo connect(address, info_.port, info_.user, info_.password, VersionInfo(), 0, 0, 0, 0,
                        kDirectConnectTimeout, 0, 0, nullptr, nullptr);
    connect.proxyConnectionInfo = record;
    setPathState(path, kTrying);
    const std::int32_t handle = openChannel(directHandle_, &QivProxySessionRepository::mapDirect,
                                            [&] { return manager_.directClient().connect(connect, 0); });
    if (handle < 0) {
        setPathState(path, kIdle);
        startNextPath(path);
    }
}

void QivProxyClientSession::directConnected(std::int32_t /*userValue*/) {
    StateScope scope(*this);
    const std::uint8_t path = directPath();
    // A late direct connection after the login client has gone serves nobody.
    if (innerHandle_.load() < 0) {
        closeChannel(manager_.directClient(), directHandle_.load(), false);
        return;
    }
    if (takeTunnel(path, manager_.directClient(), directHandle_.load())) sendResult(0, path, 0);
}

void QivProxyClientSession::directClosed(std::int32_t reason, std::int32_t /*userValue*/) {
    StateScope scope(*this);
    const std::uint8_t path = directPath();
    const std::uint8_t was = pathStates_[path];
    setPathState(path, kIdle);
    if (!anyPathConnected() && !anyPathTrying()) reportPathEnded(path, reason);
    manager_.repository().unmapDirect(directHandle_.load());
    directHandle_.store(-1);
    signalRoom();
    if (closing_.load()) return;
    if (was == kConnected) {
        closing_.store(true);
        closeInner(true);
        return;
    }
    if (udtRefused_ && !directInPlay()) {
        refuseUdtPath();
        return;
    }
    startNextPath(path);
}

std::uint32_t QivProxyClientSession::directReceived(Packet& chunk) {
    const std::int32_t handle = directHandle_.load();
    if (!sendToInner(chunk)) {
        closeChannel(manager_.directClient(), handle, true);
        return 0;
    }
    return manager_.innerMaxSendBufferSize(innerHandle_.load());
}

void QivProxyClientSession::directSendWindow() {
    passSendWindow(manager_.directClient(), directHandle_.load());
}

// ---- the UDT path -----------------------------------------------------------------------------------------

void QivProxyClientSession::startUdtPath() {
    if (!G2QivProxyConnectionInfo::isSet(info_.stunServer)) {
        startNextPath(kPathUdt);
        return;
    }
    if (!G2QivProxyConnectionInfo::isSet(info_.rendezvousServer) || manager_.rendezvousManager() == nullptr) {
        // Without a rendezvous service the path cannot go on.
        if (activePaths_.size() == 1 && !anyPathConnected()) {
            std::erase(activePaths_, kPathUdt);
            noPath();
        } else {
            startNextPath(kPathUdt);
        }
        return;
    }
    setPathState(kPathUdt, kTrying);
    udpSocket_ = std::make_shared<DatagramSocket>();
    if (!stunClient_.setSocket(udpSocket_)) {
        endUdtPath();
        return;
    }
    stunClient_.start(info_.stunServer);
}

void QivProxyClientSession::stunMappedAddress(QivStunClient& client, const SocketAddress& /*local*/,
                                              const SocketAddress& mapped) {
    client.finish(true);
    G2QivKey key;
    SocketAddress rendezvousServer;
    SocketAddress stunServer;
    {
        StateScope scope(*this);
        mappedAddress_ = mapped;
        QivRendezvousClientManager* rendezvous = manager_.rendezvousManager();
        if (closing_.load() || rendezvous == nullptr) {
            endUdtPath();
            return;
        }
        key = info_.key;
        rendezvousServer = info_.rendezvousServer;
        stunServer = info_.stunServer;
        defer([this, key, rendezvousServer, stunServer, mapped] {
            if (QivRendezvousClientManager* r = manager_.rendezvousManager()) {
                r->requestHolePunching(key, rendezvousServer, stunServer, mapped);
            }
        });
    }
}

void QivProxyClientSession::stunFailed(QivStunClient& client, bool /*timedOut*/) {
    client.finish(true);
    udtClosed();
}

void QivProxyClientSession::holePunchingStarted(const G2RendezvousMsgHolePunchingStart& message) {
    // The binding is over either way; the socket stays with the session.
    stunClient_.stop(false);
    StateScope scope(*this);
    if (pathStates_[kPathUdt] != kTrying) return;
    if (message.result == 2) {
        if (directInPlay()) {
            udtRefused_ = true;
        } else {
            refuseUdtPath();
        }
        return;
    }
    connectUdt(message);
}

void QivProxyClientSession::refuseUdtPath() {
    udtRefused_ = false;
    setPathState(kPathUdt, kIdle);
    std::erase(activePaths_, kPathUdt);
    if (anyPathConnected()) return;
    failTunnel(kPathUdt, kRefused);
}

void QivProxyClientSession::connectUdt(const G2RendezvousMsgHolePunchingStart& message) {
    if (closing_.load() || anyPathConnected()) {
        setPathState(kPathUdt, kIdle);
        std::erase(activePaths_, kPathUdt);
        return;
    }
    if (message.result != 0 || udpSocket_ == nullptr) {
        endUdtPath();
        return;
    }
    const std::int32_t handle = openChannel(udtHandle_, &QivProxySessionRepository::mapUdt, [&] {
        return manager_.udtClient().connect(udpSocket_.get(), message.peerAddress, udtConnectTimeout(info_.version), 0);
    });
    if (handle < 0) endUdtPath();
}

void QivProxyClientSession::udtConnected() {
    StateScope scope(*this);
    if (!takeTunnel(kPathUdt, manager_.udtClient(), udtHandle_.load())) return;
    const std::uint8_t direct = directPath();
    if (pathStates_[direct] == kTrying) {
        setPathState(direct, kAbandoned);
        closeChannel(manager_.directClient(), directHandle_.load(), false);
    }
    defer([this] { sendTunnelRequest(kPathUdt); });
}

void QivProxyClientSession::udtClosed() {
    StateScope scope(*this);
    endUdtPath();
}

void QivProxyClientSession::endUdtPath() {
    const std::uint8_t was = pathStates_[kPathUdt];
    setPathState(kPathUdt, kIdle);
    if (!anyPathConnected() && !anyPathTrying()) reportPathEnded(kPathUdt, 0);
    manager_.repository().unmapUdt(udtHandle_.load());
    udtHandle_.store(-1);
    signalRoom();
    if (closing_.load()) {
        std::erase(activePaths_, kPathUdt);
        return;
    }
    if (was == kConnected) {
        closing_.store(true);
        closeInner(true);
        return;
    }
    startNextPath(kPathUdt);
}

void QivProxyClientSession::udtReceived(Packet& chunk) {
    const std::int32_t handle = udtHandle_.load();
    if (!sendToInner(chunk)) closeChannel(manager_.udtClient(), handle, true);
}

void QivProxyClientSession::udtSendWindow() {
    passSendWindow(manager_.udtClient(), udtHandle_.load());
}

// ---- the relay path ---------------------------------------------------------------------------------------

void QivProxyClientSession::startRelayPath() {
    QivRendezvousClientManager* rendezvous = manager_.rendezvousManager();
    if (!G2QivProxyConnectionInfo::isSet(info_.rendezvousServer) || rendezvous == nullptr) {
        std::erase(activePaths_, kPathRelay);
        noPath();
        return;
    }
    setPathState(kPathRelay, kTrying);
    const G2QivKey key = info_.key;
    const SocketAddress server = info_.rendezvousServer;
    defer([this, key, server] {
        if (QivRendezvousClientManager* r = manager_.rendezvousManager()) r->requestRelay(key, server);
    });
}

void QivProxyClientSession::relayStarted(const G2RendezvousMsgRelayStart& message) {
    StateScope scope(*this);
    if (closing_.load() || pathStates_[kPathRelay] != kTrying) return;
    if (anyPathConnected()) {
        // Another path carries the tunnel: the relay ends quietly.
        setPathState(kPathRelay, kIdle);
        std::erase(activePaths_, kPathRelay);
        return;
    }
    if (message.result == 0) {
        connectRelay(message);
        return;
    }
    setPathState(kPathRelay, kIdle);
    std::erase(activePaths_, kPathRelay);
    failTunnel(kPathRelay, message.result == 1 ? kRelayRefused : kRefused);
}

void QivProxyClientSession::connectRelay(const G2RendezvousMsgRelayStart& message) {
    const std::string password = relayPassword(message.key);
    if (password.size() > kMaxRelayPassword) {
        setPathState(kPathRelay, kIdle);
        std::erase(activePaths_, kPathRelay);
        failTunnel(kPathRelay, kRelayClosed);
        return;
    }
    const std::u16string passwordText(password.begin(), password.end());
    ConnectInfo server(message.relayServer.address(), message.relayServer.port(), G2String(), G2Secret(passwordText),
                       VersionInfo(), 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    const std::int32_t handle = openChannel(relayHandle_, &QivProxySessionRepository::mapRelay,
                                            [&] { return manager_.relayClient().connect(server, 0); });
    if (handle < 0) {
        setPathState(kPathRelay, kIdle);
        std::erase(activePaths_, kPathRelay);
        closing_.store(true);
        closeInner(false);
    }
}

void QivProxyClientSession::relayConnected() {
    StateScope scope(*this);
    takeTunnel(kPathRelay, manager_.relayClient(), relayHandle_.load());
}

void QivProxyClientSession::relayNegotiated(bool success) {
    const std::int32_t handle = relayHandle_.load();
    bool sent = false;
    if (success) {
        try {
            sent = manager_.relayClient().sendConnectRequest(handle, G2NetworkInfo{});
        } catch (const TarvikException&) {
            sent = false;
        }
    }
    if (!sent) closeChannel(manager_.relayClient(), handle, false);
}

void QivProxyClientSession::relayTunnelReady(std::uint8_t replyCode) {
    if (replyCode != 0) {
        closeChannel(manager_.relayClient(), relayHandle_.load(), false);
        return;
    }
    StateScope scope(*this);
    defer([this] { sendTunnelRequest(kPathRelay); });
}

void QivProxyClientSession::relayClosed(std::int32_t reason) {
    StateScope scope(*this);
    const std::uint8_t was = pathStates_[kPathRelay];
    setPathState(kPathRelay, kIdle);
    std::erase(activePaths_, kPathRelay);
    if (!anyPathConnected() && !anyPathTrying()) reportPathEnded(kPathRelay, reason);
    manager_.repository().unmapRelay(relayHandle_.load());
    relayHandle_.store(-1);
    signalRoom();
    // While another path carries the tunnel the relay ends quietly.
    if (closing_.load() || (was != kConnected && anyPathConnected())) return;
    failTunnel(kPathRelay, kRelayClosed);
}

std::uint32_t QivProxyClientSession::relayReceived(Packet& chunk) {
    const std::int32_t handle = relayHandle_.load();
    if (handle >= 0 && innerHandle_.load() >= 0 && !sendToInner(chunk)) {
        closeChannel(manager_.relayClient(), handle, true);
    }
    return manager_.innerMaxSendBufferSize(innerHandle_.load());
}

void QivProxyClientSession::relaySendWindow() {
    passSendWindow(manager_.relayClient(), relayHandle_.load());
}

// ---- outcomes ------------------------------------------------------------------------------------------------

std::int32_t QivProxyClientSession::openChannel(std::atomic<std::int32_t>& field, MapHandle map,
                                                const std::function<std::int32_t()>& connect) {
    const QivProxyManager::Registration registration(manager_);
    const std::int32_t handle = connect();
    if (handle >= 0) {
        field.store(handle);
        (manager_.repository().*map)(handle, *this);
    }
    return handle;
}

bool QivProxyClientSession::takeTunnel(std::uint8_t path, CommonFacade& client, std::int32_t handle) {
    if (anyPathConnected()) {
        closeChannel(client, handle, false);
        return false;
    }
    recordPathResult(path);
    return true;
}

void QivProxyClientSession::recordPathResult(std::uint8_t path) {
    setPathState(path, kConnected);
    std::erase(activePaths_, path);
    info_.connectedPath = path;
    QivConnectionInfo entry;
    manager_.history().lookup(info_.peerId, entry);
    entry.deviceName = info_.deviceName;
    entry.firstAddress = info_.address1;
    entry.secondAddress = info_.address0;
    entry.peerNat = info_.natInfo;
    entry.peerId = info_.peerId;
    entry.externalAddress = manager_.externalAddress().address();
    entry.furtherText = G2String();
    entry.ownNat = manager_.ownNatInfo();
    entry.pathResults[info_.port] = path;
    manager_.history().update(entry);
    if (QivClientManagerListener* l = listener()) l->pathConnected(info_, path);
}

void QivProxyClientSession::reportPathEnded(std::uint8_t path, std::int32_t reason) {
    if (QivClientManagerListener* l = listener()) l->pathEnded(info_, path, reason);
}

void QivProxyClientSession::failTunnel(std::uint8_t path, std::uint32_t code) {
    closing_.store(true);
    signalRoom();
    sendResult(1, path, code);
    closeInner(true);
}

void QivProxyClientSession::noPath() {
    StateScope scope(*this);
    failTunnel(1, kNoPath);
    // A relay still waiting for the rendezvous service waits for nothing now.
    if (pathStates_[kPathRelay] == kTrying && relayHandle_.load() < 0) {
        setPathState(kPathRelay, kIdle);
        std::erase(activePaths_, kPathRelay);
    }
}

void QivProxyClientSession::defer(Action action) {
    {
        std::lock_guard<std::recursive_mutex> lock(stateLock_);
        if (stateDepth_ > 0) {
            deferred_.push_back(std::move(action));
            return;
        }
    }
    action();
}

void QivProxyClientSession::sendResult(std::uint32_t status, std::uint32_t path, std::uint32_t code) {
    defer([this, status, path, code] {
        Packet packet;
        packet.begin(kResultType, Packet::kPTypeNew);
        packet.writeUInt32(status);
        packet.writeUInt32(path);
        packet.writeUInt32(code);
        packet.end(false);
        const std::int32_t inner = innerHandle_.load();
        try {
            sendWithRetry(
                [&] {
                    return manager_.isAbleToSendInner(inner, packet.totalLength()) && manager_.sendRaw(inner, packet);
                },
                [&] { return innerHandle_.load() != inner; });
        } catch (const TarvikException&) {
            // The local connection has gone: nobody to tell.
        }
    });
}

void QivProxyClientSession::closeInner(bool drainBeforeClose) {
    defer([this, drainBeforeClose] {
        try {
            manager_.disconnectInner(innerHandle_.load(), drainBeforeClose);
        } catch (const TarvikException&) {
            // Gone already.
        }
    });
}

void QivProxyClientSession::closeChannel(CommonFacade& client, std::int32_t handle, bool drainBeforeClose) {
    if (handle < 0) return;
    try {
        client.disconnect(handle, drainBeforeClose, false);
    } catch (const TarvikException&) {
        // Gone already.
    }
}

void QivProxyClientSession::sendTunnelRequest(std::uint8_t path) {
    Packet packet;
    makeTunnelRequest(packet, info());
    const bool udt = path == kPathUdt;
    const std::int32_t handle = udt ? udtHandle_.load() : relayHandle_.load();
    bool sent = false;
    try {
        sent = sendWithRetry(
            [&] {
                if (udt) {
                    return manager_.udtClient().isAbleToSend(handle, packet.totalLength()) &&
                           manager_.udtClient().send(handle, packet);
                }
                return manager_.relayClient().isAbleToSend(handle, packet.totalLength()) &&
                       manager_.relayClient().send(handle, packet);
            },
            [&] { return (udt ? udtHandle_.load() : relayHandle_.load()) != handle; });
    } catch (const TarvikException&) {
        sent = false;
    }
    if (!sent && udt) closeInner(true);
}

bool QivProxyClientSession::sendWithRetry(const std::function<bool()>& trySend, const std::function<bool()>& stop) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendWaitMs);
    std::unique_lock<std::mutex> lock(roomLock_);
    for (;;) {
        const std::uint64_t seen = roomEpoch_;
        lock.unlock();
        if (stop()) return false;
        if (trySend()) return true;
        lock.lock();
        if (!roomChanged_.wait_until(lock, deadline, [&] { return roomEpoch_ != seen; })) return false;
    }
}

void QivProxyClientSession::signalRoom() {
    {
        std::lock_guard<std::mutex> lock(roomLock_);
        ++roomEpoch_;
    }
    roomChanged_.notify_all();
}

bool QivProxyClientSession::sendToInner(const Packet& chunk) {
    const std::int32_t inner = innerHandle_.load();
    try {
        return sendWithRetry(
            [&] { return manager_.isAbleToSendInner(inner, chunk.totalLength()) && manager_.sendRaw(inner, chunk); },
            [&] { return innerHandle_.load() != inner; });
    } catch (const TarvikException&) {
        return false;
    }
}

void QivProxyClientSession::passSendWindow(CommonFacade& client, std::int32_t handle) {
    signalRoom();
    if (handle < 0) return;
    std::lock_guard<std::mutex> lock(sendLock_);
    try {
        manager_.setInnerReceiveWindow(innerHandle_.load(), client.freeSendBufferSize(handle));
    } catch (const TarvikException&) {
        // The channel has gone; its close event follows.
    }
}

void QivProxyClientSession::innerSendCompleted() {
    signalRoom();
}

// ---- the login client's side -----------------------------------------------------------------------------------

std::uint32_t QivProxyClientSession::sendToPeer(Packet& chunk) {
    const std::uint8_t path = tunnelPath();
    CommonFacade* client = nullptr;
    std::atomic<std::int32_t>* handleField = nullptr;
    switch (path) {
    case kPathDirect1:
    case kPathDirect2:
        client = &manager_.directClient(), handleField = &directHandle_;
        break;
    case kPathUdt:
        client = &manager_.udtClient(), handleField = &udtHandle_;
        break;
    case kPathRelay:
        client = &manager_.relayClient(), handleField = &relayHandle_;
        break;
    default:
        return 0;  // no path yet: the chunk is dropped and reading pauses
    }
    const std::int32_t handle = handleField->load();
    if (handle < 0) {
        closeInner(path <= kPathDirect2);
        return 0;
    }
    try {
        const bool sent = sendWithRetry(
            [&] {
                if (!client->isAbleToSend(handle, chunk.totalLength())) return false;
                switch (path) {
                case kPathUdt:
                    return manager_.udtClient().send(handle, chunk);
                case kPathRelay:
                    return manager_.relayClient().send(handle, chunk);
                default:
                    return manager_.directClient().sendRaw(handle, chunk);
                }
            },
            [&] { return handleField->load() != handle || closing_.load(); });
        if (!sent) {
            if (!closing_.load()) closeInner(false);
            return 0;
        }
        // Room reports are read under sendLock_ too: one the local connection
        // still remembers was read before this point, possibly before this
        // chunk was queued. With no room left now, it must wait for a newer
        // one instead of reading more than fits.
        std::lock_guard<std::mutex> lock(sendLock_);
        const std::uint32_t room = client->freeSendBufferSize(handle);
        if (room == 0) manager_.setInnerReceiveWindow(innerHandle_.load(), 0);
        return room;
    } catch (const TarvikException&) {
        closeInner(path <= kPathDirect2);
        return 0;
    }
}

void QivProxyClientSession::close(std::int32_t /*reason*/, std::int32_t /*userValue*/) {
    {
        StateScope scope(*this);
        const std::uint8_t path = tunnelPath();
        if ((path == kPathDirect1 || path == kPathDirect2) && directHandle_.load() >= 0) {
            closeChannel(manager_.directClient(), directHandle_.load(), true);
        }
        manager_.repository().unmapInner(innerHandle_.load());
        innerHandle_.store(-1);
        closing_.store(true);
        if (path == kPathUdt && udtHandle_.load() >= 0) {
            setPathState(kPathUdt, kAbandoned);
            closeChannel(manager_.udtClient(), udtHandle_.load(), false);
        } else if (path == kPathRelay && relayHandle_.load() >= 0) {
            setPathState(kPathRelay, kAbandoned);
            closeChannel(manager_.relayClient(), relayHandle_.load(), false);
        }
    }
    signalRoom();
    stunClient_.stop(false);
    // A STUN binding still running ends the UDT path now.
    StateScope scope(*this);
    if (pathStates_[kPathUdt] == kTrying && udtHandle_.load() < 0) endUdtPath();
}

}  // namespace Ovix
