#include "qiv/QivClientManager.h"

#include <exception>
#include <utility>

#include "core/object/G2Exception.h"
#include "core/runtime/G2HostAdapters.h"
#include "qiv/QivClientManagerListener.h"

namespace Ovix {

namespace {

bool systemHostAddresses(std::vector<G2String>& out) {
    return hostIpAddresses(out, false);
}

}  // namespace

// ---- QivManagerBase ------------------------------------------------------------------------------

QivManagerBase::QivManagerBase(Environment environment)
    : G2Looper(G2String(u"QivManager")),
      ticks_(*environment.ticks),
      stunPort_(environment.stunPort),
      hostAddressSource_(environment.hostAddresses ? std::move(environment.hostAddresses)
                                                   : QivManagerEnvironment::HostAddressSource(&systemHostAddresses)),
      lastDiscovery_(ticks_.now() - kDiscoveryIntervalMs),
      lastServerRefresh_(ticks_.now()),
      natDiscoverer_(this, ticks_, std::move(environment.localAddress)) {
    setSuspendTimeout(kStepWaitMs);
}

QivManagerBase::~QivManagerBase() {
    QivManagerBase::stop();
}

void QivManagerBase::start(bool discoverNat) {
    discoveryEnabled_ = discoverNat;
    // A discoverer without an endpoint never discovers: checkNatDiscovery
    // waits for it to be started.
    if (discoverNat) natDiscoverer_.start();
    if (!hasHandle()) run(false);
}

void QivManagerBase::stop() {
    G2Looper::stop();
    join();
    if (discoveryEnabled_.load()) natDiscoverer_.stop();
}

bool QivManagerBase::setCpuAffinity(std::uint32_t mask) {
    return setAffinityMask(mask);
}

void QivManagerBase::setServerAddress(const G2String& host, std::uint16_t port, const G2String& extra) {
    // The lookup runs without the lock, on a copy of the stored address: a
    // failed lookup leaves its address text as it was.
    SocketAddress address;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        address = serverAddress_;
    }
    address.setAddress(host, port, true);
    bool changed = false;
    bool resolved = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        changed = host != serverHost_ || port != serverPort_ || extra != serverExtra_;
        serverHost_ = host;
        serverPort_ = port;
        serverAddress_ = address;
        serverExtra_ = extra;
        resolved = !serverAddress_.isUnresolved();
    }
    if (resolved) serverAddressChanged(changed);
}

G2NatInfo QivManagerBase::natInfo() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ownNatInfo_;
}

SocketAddress QivManagerBase::externalAddress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return externalAddress_;
}

SocketAddress QivManagerBase::serverAddress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serverAddress_;
}

SocketAddress QivManagerBase::stunServerAddress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stunServerAddress_;
}

bool QivManagerBase::rediscoveryForced() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rediscoveryForced_;
}

void QivManagerBase::setOwnNatInfo(const G2NatInfo& natInfo, const SocketAddress& externalAddress) {
    std::lock_guard<std::mutex> lock(mutex_);
    ownNatInfo_ = natInfo;
    externalAddress_ = externalAddress;
}

void QivManagerBase::deriveStunServer(bool forced) {
    std::lock_guard<std::mutex> lock(mutex_);
    rediscoveryForced_ = forced;
    // An address that never resolved has no text: discovery then pauses.
    stunServerAddress_ = SocketAddress(serverAddress_.address(), stunPort_, true);
}

template <class Part>
void QivManagerBase::runStepPart(Part part) {
    try {
        part();
    } catch (const G2Exception&) {
        // The part reports its own failures; the next step tries again.
    } catch (const std::exception&) {}
}

void QivManagerBase::idle() {
    runStepPart([this] { refreshServerAddress(); });
    runStepPart([this] { rendezvousClientManager().poll(); });
    runStepPart([this] { proxyClientManager().flushHistory(); });
    runStepPart([this] { checkNatDiscovery(); });
    runStepPart([this] { checkHostAddresses(); });
    suspend();
    idleSteps_.fetch_add(1);
}

void QivManagerBase::refreshServerAddress() {
    G2String host;
    std::uint16_t port = 0;
    const std::uint32_t start = now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (static_cast<std::uint32_t>(start - lastServerRefresh_) <= kServerRefreshMs) return;
        host = serverHost_;
        port = serverPort_;
    }
    const SocketAddress fresh(host, port, true);
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A setServerAddress that came meanwhile holds the newer texts.
        if (host == serverHost_ && port == serverPort_ && !(fresh == serverAddress_)) {
            serverAddress_ = fresh;
            changed = true;
        }
        lastServerRefresh_ = now();
    }
    if (changed) serverAddressChanged(true);
}

void QivManagerBase::checkNatDiscovery() {
    SocketAddress stunServer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool due = static_cast<std::uint32_t>(now() - lastDiscovery_) > kDiscoveryIntervalMs;
        if (!discoveryEnabled_.load() || stunServerAddress_.address().empty() || !natDiscoverer_.isStarted() ||
            natDiscoverer_.state() != QivNatDiscoverer::kIdle) {
            return;
        }
        if (!due && !rediscoveryForced_) return;
        stunServer = stunServerAddress_;
        lastDiscovery_ = now();
        rediscoveryForced_ = false;
    }
    discoveries_.fetch_add(1);
    natDiscoverer_.resumeClient();
    // The result comes through natDiscovered, on the endpoint's thread (or
    // here, at once, when the host has no IPv4 address).
    natDiscoverer_.discoverNatBehavior(stunServer);
}

void QivManagerBase::checkHostAddresses() {
    std::vector<G2String> addresses;
    if (!hostAddressSource_(addresses)) return;
    if (!hostAddresses_.empty() && addresses != hostAddresses_) hostAddressesChanged();
    hostAddresses_ = std::move(addresses);
}

void QivManagerBase::natDiscovered(const SocketAddress& /*serverAddress*/, const SocketAddress& mappedAddress,
                                   G2NatInfo::NatType natType) {
    G2NatInfo own;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ownNatInfo_.natType = natType;
        externalAddress_ = mappedAddress;
        own = ownNatInfo_;
    }
    proxyClientManager().setOwnNatInfo(own, mappedAddress);
    natDiscoverer_.suspendClient();
}

// ---- QivClientManager ----------------------------------------------------------------------------

QivClientManager::QivClientManager(std::int32_t innerChannels, std::int32_t directChannels, std::int32_t udtChannels,
                                   std::int32_t relayChannels, std::uint16_t localPort, bool cookieMode,
                                   const G2String& cookieUrl, const G2String& historyFileName, Environment environment)
    : QivManagerBase(environment),
      localPort_(localPort),
      rendezvousClientManager_(this, *environment.ticks),
      proxyClientManager_(innerChannels, directChannels, udtChannels, relayChannels, localPort, cookieMode, cookieUrl,
                          historyFileName, *environment.ticks) {}

QivClientManager::~QivClientManager() {
    stop();
}

void QivClientManager::start(bool discoverNat) {
    proxyClientManager_.setRendezvousManager(&rendezvousClientManager_);
    proxyClientManager_.start(0);
    const G2NatInfo stored = proxyClientManager_.natInfo();
    setOwnNatInfo(stored, SocketAddress(proxyClientManager_.externalAddressText(), 0, true));
    rendezvousClientManager_.start();
    QivManagerBase::start(discoverNat);
}

void QivClientManager::stop() {
    QivManagerBase::stop();
    rendezvousClientManager_.stop();
    proxyClientManager_.stop();
}

void QivClientManager::setListener(QivClientManagerListener* listener) {
    listener_.store(listener);
    proxyClientManager_.setHistoryListener(listener);
}

bool QivClientManager::setCpuAffinity(std::uint32_t mask) {
    const bool rendezvous = rendezvousClientManager_.setCpuAffinity(mask);
    const bool proxy = proxyClientManager_.setCpuAffinity(mask);
    const bool looper = QivManagerBase::setCpuAffinity(mask);
    return rendezvous && proxy && looper;
}

void QivClientManager::serverAddressChanged(bool changed) {
    deriveStunServer(changed);
}

void QivClientManager::natDiscovered(const SocketAddress& serverAddress, const SocketAddress& mappedAddress,
                                     G2NatInfo::NatType natType) {
    QivManagerBase::natDiscovered(serverAddress, mappedAddress, natType);
    const G2NatInfo own = natInfo();
    proxyClientManager_.storeNatInfo(own, mappedAddress.address());
    if (QivClientManagerListener* listener = listener_.load()) listener->natDiscovered(own);
}

void QivClientManager::holePunchingStarted(const G2RendezvousMsgHolePunchingStart& message) {
    proxyClientManager_.holePunchingStarted(message);
}

void QivClientManager::relayStarted(const G2RendezvousMsgRelayStart& message) {
    proxyClientManager_.relayStarted(message);
}

void QivClientManager::rendezvousFailed(const G2QivKey& key) {
    proxyClientManager_.rendezvousFailed(key);
}

}  // namespace Ovix
