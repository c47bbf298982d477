#include "support/TestClientFacade.h"

#include "core/runtime/G2Lock.h"
#include "pemra/Packet.h"
#include "product/G2ProductInfo.h"
#include "tarvik/ClientSession.h"

namespace OvixTest {

TestClientFacade::TestClientFacade(std::int32_t channels, Ovix::Dispatcher& dispatcher, std::uint32_t idleTimeout)
    : ClientFacade(channels, dispatcher, idleTimeout) {}

TestClientFacade::~TestClientFacade() {
    // The sessions call back into this object: stop while it is whole.
    stop();
}

Ovix::CommonSession* TestClientFacade::session(std::int32_t channel) {
    sessionLookedUp();
    return ClientFacade::session(channel);
}

bool TestClientFacade::onConnected(std::int32_t handle, std::int32_t userValue) {
    ConnectedSnapshot s;
    s.handle = handle;
    s.userValue = userValue;
    Ovix::ClientSession& session = clientSessionByHandle(handle);
    s.loginState = session.loginState();
    s.loginResult = session.loginResult();
    s.loginFlags = session.loginFlags();
    s.status = session.status();
    s.sslMode = session.sslMode();
    s.authorities = session.authorities().authorities;
    const Ovix::ServerNetworkInfo* network = serverNetworkInfo(handle);
    s.networkFromFacade = network == session.serverNetworkInfo();
    s.hasNetwork = network != nullptr;
    if (network != nullptr) {
        for (std::size_t i = 0; i < s.ports.size(); ++i) s.ports[i] = network->ports[i];
        s.networkSslMode = network->sslMode;
    }
    Ovix::G2ProductInfo* product = productInfo(handle);
    s.productFromFacade = product == session.productInfo();
    if (product != nullptr) {
        std::unique_ptr<Ovix::G2Object> copy = product->clone();
        s.product.reset(dynamic_cast<Ovix::G2ProductInfo*>(copy.release()));
    }
    s.hasRemoteStatus = session.remoteStatus() != nullptr;
    s.remoteVersion = versionInfo(handle);
    s.devicePublicKeyText = devicePublicKeyText(handle);
    s.nonceText = session.loginCredential().nonceText;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connects_.push_back(std::move(s));
        connectedHandles_.insert(handle);
    }
    changed_.notify_all();
    if (whenConnected) whenConnected(handle);
    return true;
}

void TestClientFacade::onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        disconnects_.push_back({handle, reason, userValue, connectedHandles_.count(handle) != 0});
    }
    changed_.notify_all();
}

Ovix::ClientPacketAnalyzer* TestClientFacade::packetAnalyzerForProduct(const Ovix::G2ProductInfo* /*product*/) {
    productAsked.fetch_add(1);
    return analyzerChoice == AnalyzerChoice::ByProduct ? &analyzer_ : nullptr;
}

Ovix::ClientPacketAnalyzer* TestClientFacade::packetAnalyzerForVersion(const Ovix::VersionInfo& /*version*/) {
    versionAsked.fetch_add(1);
    return analyzerChoice == AnalyzerChoice::ByVersion ? &analyzer_ : nullptr;
}

bool TestClientFacade::fallbackMacAddress(std::uint8_t address[6]) {
    if (!fallbackGiven) return false;
    for (std::size_t i = 0; i < 6; ++i) address[i] = fallbackAddress[i];
    return true;
}

void TestClientFacade::onUnknownPacket(std::int32_t handle, Ovix::Packet& packet) {
    UnknownPacket u;
    u.handle = handle;
    u.type = packet.type();
    const std::uint8_t* body = packet.buffer() + packet.headerSize();
    u.body.assign(body, body + packet.bodyLength());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        unknown_.push_back(std::move(u));
    }
    changed_.notify_all();
}

void TestClientFacade::onTwoFactorAuthenticationResult431(std::int32_t /*handle*/,
                                                          const Ovix::G2TwoFactorAuthenticationResult& /*result*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    twoFactorAnswers_.push_back(431);
}

void TestClientFacade::onTwoFactorAuthenticationResult433(std::int32_t /*handle*/,
                                                          const Ovix::G2TwoFactorAuthenticationResult& /*result*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    twoFactorAnswers_.push_back(433);
}

void TestClientFacade::onTwoFactorAuthenticationCancelResult(
    std::int32_t /*handle*/, const Ovix::G2TwoFactorAuthenticationCancelResult& /*result*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    twoFactorAnswers_.push_back(437);
}

std::vector<std::uint16_t> TestClientFacade::twoFactorAnswers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return twoFactorAnswers_;
}

void TestClientFacade::onEchoReply(std::int32_t /*handle*/, std::uint32_t value) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        echoReplies_.push_back(value);
    }
    changed_.notify_all();
}

void TestClientFacade::onUpgradeResponse(std::int32_t handle, std::uint32_t type, std::uint32_t code) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        upgradeAnswers_.push_back({handle, type, code});
    }
    changed_.notify_all();
}

std::vector<UpgradeAnswer> TestClientFacade::upgradeAnswers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return upgradeAnswers_;
}

bool TestClientFacade::waitForUpgradeAnswers(std::size_t n, std::chrono::milliseconds timeout) {
    return waitFor([this, n] { return upgradeAnswers_.size() >= n; }, timeout);
}

std::int32_t TestClientFacade::attachForTest(std::int32_t channel, const Ovix::ConnectInfo& info,
                                            std::int32_t userValue) {
    Ovix::G2ScopedLock lock(facadeMutex());
    const std::int32_t handle = allocateHandle();
    handleMap().add(channel, handle);
    Ovix::CommonSession* s = session(channel);
    s->acquire(channel);
    s->setUserValue(userValue);
    static_cast<Ovix::ClientSession*>(s)->setConnectInfo(info);
    return handle;
}

void TestClientFacade::sendObject(std::int32_t handle, const Ovix::G2Object& object) {
    sendRequest(handle, u"sendObject", [this, &object](Ovix::ClientPacketAnalyzer& analyzer, Ovix::Packet& packet) {
        if (refuseBuild) return false;
        return analyzer.makeObject(packet, object);
    });
}

bool TestClientFacade::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, pred);
}

bool TestClientFacade::waitForDisconnects(std::size_t n, std::chrono::milliseconds timeout) {
    return waitFor([this, n] { return disconnects_.size() >= n; }, timeout);
}

bool TestClientFacade::waitForConnects(std::size_t n, std::chrono::milliseconds timeout) {
    return waitFor([this, n] { return connects_.size() >= n; }, timeout);
}

bool TestClientFacade::waitForEchoReplies(std::size_t n, std::chrono::milliseconds timeout) {
    return waitFor([this, n] { return echoReplies_.size() >= n; }, timeout);
}

bool TestClientFacade::waitForUnknownPackets(std::size_t n, std::chrono::milliseconds timeout) {
    return waitFor([this, n] { return unknown_.size() >= n; }, timeout);
}

std::vector<ConnectedSnapshot> TestClientFacade::connects() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connects_;
}

void TestClientFacade::onClientRefusal(Ovix::ClientSession& /*session*/, const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refusals_.push_back(reason);
    }
    changed_.notify_all();
}

std::vector<std::string> TestClientFacade::refusals() {
    std::lock_guard<std::mutex> lock(mutex_);
    return refusals_;
}

std::vector<DisconnectEvent> TestClientFacade::disconnects() {
    std::lock_guard<std::mutex> lock(mutex_);
    return disconnects_;
}

std::vector<UnknownPacket> TestClientFacade::unknownPackets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return unknown_;
}

std::vector<std::uint32_t> TestClientFacade::echoReplies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return echoReplies_;
}

}  // namespace OvixTest
