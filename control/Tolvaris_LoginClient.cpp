#include "control/Tolvaris_LoginClient.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>

#include "control/LoginClientFacade.h"
#include "control/LoginClientMessages.h"
#include "core/object/G2Exception.h"
#include "core/record/VersionInfo.h"
#include "core/runtime/G2HostAdapters.h"
#include "pemra/SocketAddress.h"
#include "platform/StateFiles.h"
#include "product/G2LegacyCameraCount.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "qiv/G2QivElementQuerier.h"
#include "qiv/G2QivElementRecords.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
#include "tarvik/ConnectInfo.h"

namespace Ovix {

namespace {

// Looks the device named by caller's address up at the gateway and adjusts
// the working copy: address and port, and the relay connection information
// for a device reached through the local proxy. The gateway's code (0 found).
// An answer that sends the login through the local proxy when no local proxy
// is given is a failed lookup (1): without a proxy of ours nothing must
// receive the login. The device's TLS certificate and mode are checked
// against its registered name and the port asked for, never against what
// the gateway answered. limitMs bounds the querier's waits; failure tells
// what the gateway did when the lookup failed.
std::int32_t lookupRecorder(ConnectInfo& copy, const G2String& name, const ConnectInfo& caller,
                            const SocketAddress& nameService, const SocketAddress& localProxy, std::uint8_t natType,
                            std::optional<std::uint32_t> limitMs, G2QivElementClient::Failure& failure) {
    G2QivElementQuerier querier;
    querier.setAddress(nameService, G2String());
    if (limitMs) {
        const auto limit = static_cast<std::int32_t>(std::min<std::uint32_t>(*limitMs, INT32_MAX));
        querier.setTimeouts(std::min(querier.waitTimeoutMs(), limit), std::min(querier.totalTimeoutMs(), limit));
    }

    G2QivElementQueryInfo request;
    request.elementName = caller.address;
    G2String local;
    if (!hostIpAddress(local)) local.clear();
    request.requesterAddress = local;
    request.requesterNatInfo.natType = natType;

    G2QivElementQueryResult result;
    const std::int32_t code = querier.query(request, result);
    failure = querier.failure();
    if (code != G2QivElementQuerier::kFound) return code;
    const bool viaProxy = result.type == G2QivElementQueryResult::kTypeProxy;
    if (viaProxy && (!G2QivProxyConnectionInfo::isSet(localProxy) || localProxy.port() == 0)) {
        return G2QivElementQuerier::kExchangeFailed;
    }

    const G2QivElement& element = result.element;
    if (!result.paths.empty()) copy.address = element.addressByType(result.directAddressType());
    copy.port = element.portByType(1);
    copy.tlsPeerName = caller.address;
    copy.tlsPeerPort = caller.port;

    if (viaProxy) {
        auto info = std::make_shared<G2QivProxyConnectionInfo>();
        info->deviceName = caller.address;
        info->port = element.portByType(1);
        info->address0 = element.addressByType(0);
        info->address1 = element.addressByType(1);
        info->natInfo = element.natInfo;
        info->peerId = element.identification;
        info->tunnelAddress = localProxy;
        info->rendezvousServer = result.addressOf(G2QivElementQueryResult::kRendezvousServer);
        info->stunServer = result.addressOf(G2QivElementQueryResult::kStunServer);
        // The user name and password stay blank: the record travels to the
        // device in clear, and the login inside the tunnel carries them.
        info->option = caller.viaRendezvous != 0;
        info->key = result.key;
        info->pathOrder = result.paths;
        info->displayName = name;
        info->mode = G2QivProxyConnectionInfo::kModeLookup;
        copy.proxyConnectionInfo = std::move(info);
    }
    return G2QivElementQuerier::kFound;
}

}  // namespace

Tolvaris_LoginClient::Tolvaris_LoginClient(Com::ComPtr<Ui::IMessageQueue> queue, Ui::Hwnd window)
    : queue_(std::move(queue)), window_(window) {}

Tolvaris_LoginClient::~Tolvaris_LoginClient() {
    if (facade_.load() != nullptr) stop();
    // A facade whose stop failed still goes with its client.
    delete facade_.exchange(nullptr);
}

void Tolvaris_LoginClient::init(std::int32_t channels) {
    try {
        if (facade_.load() == nullptr) facade_.store(new LoginClientFacade(*this, channels, kIdleTimeout));
        facade_.load()->start();
        // The key pair every login sends is made meanwhile, on a thread of its
        // own, so that it is (nearly) ready when the first login asks for it.
        facade_.load()->prepareKeyPair();
    } catch (const G2Exception&) {
        // The dispatcher did not start: the facade stays as far as it got,
        // and every connect reports the failure.
    } catch (const std::bad_alloc&) {
        // No facade: every connect reports the failure.
    }
}

void Tolvaris_LoginClient::stop() {
    LoginClientFacade* facade = facade_.load();
    if (facade == nullptr) return;
    try {
        facade->stop();
    } catch (const G2Exception&) {
        // The worker may still post: the facade stays until the destructor.
        return;
    }
    // The worker has ended: nothing posts any more.
    facade_.store(nullptr);
    delete facade;
}

std::int32_t Tolvaris_LoginClient::connect(const G2String& name, const ConnectInfo& info,
                                           const SocketAddress& nameService, const SocketAddress& localProxy,
                                           std::uint8_t natType, std::int32_t* lookupCode, std::int32_t /*unused*/) {
    LoginClientFacade* facade = facade_.load();
    if (facade == nullptr) return -1;
    ConnectInfo copy(info);
    if (timeLimit_) copy.stateWaitDeadline = Platform::Deadline::in(Platform::lockWaitWithin(*timeLimit_));
    if (!nameService.address().isEmpty()) {
        const std::int32_t code =
            lookupRecorder(copy, name, info, nameService, localProxy, natType, timeLimit_, lookupFailure_);
        if (lookupCode != nullptr) *lookupCode = code;
        if (code != 0) return -1;
    }
    setAddressText(copy.address);
    try {
        return facade->connect(copy, 0);
    } catch (const std::exception&) {
        return -1;
    }
}

void Tolvaris_LoginClient::disconnect(std::int32_t channel) {
    if (LoginClientFacade* facade = facade_.load(); facade != nullptr) facade->disconnectChannel(channel);
}

std::optional<ServerNetworkInfo> Tolvaris_LoginClient::networkInfo(std::int32_t channel) {
    std::lock_guard<std::mutex> lock(reportMutex_);
    const auto found = networkReports_.find(channel);
    if (found == networkReports_.end()) return std::nullopt;
    return found->second;
}

std::int32_t Tolvaris_LoginClient::loginTlsMode(std::int32_t channel) {
    std::lock_guard<std::mutex> lock(reportMutex_);
    const auto found = loginTlsModes_.find(channel);
    return found == loginTlsModes_.end() ? -1 : found->second;
}

bool Tolvaris_LoginClient::startUpgrade(std::int32_t channel, const char* path) {
    LoginClientFacade* facade = facade_.load();
    if (facade == nullptr) return false;
    return facade->startUpgrade(channel, path);
}

void Tolvaris_LoginClient::cancelUpgrade(std::int32_t channel) {
    if (LoginClientFacade* facade = facade_.load(); facade != nullptr) facade->cancelUpgrade(channel);
}

std::string Tolvaris_LoginClient::addressText() {
    std::lock_guard<std::mutex> lock(addressMutex_);
    return connectAddress_;
}

void Tolvaris_LoginClient::setAddressText(const G2String& text) {
    std::string narrow = text.toNarrow();
    std::lock_guard<std::mutex> lock(addressMutex_);
    connectAddress_ = std::move(narrow);
}

// ---- posting ------------------------------------------------------------------------------------

void Tolvaris_LoginClient::post(std::uint32_t message, std::uint32_t wParam, Ui::LParam lParam) {
    if (facade_.load() == nullptr || !queue_) return;
    queue_->PostMessage(window_, message, static_cast<Ui::WParam>(wParam), lParam);
}

void Tolvaris_LoginClient::postConnected(std::int32_t channel) {
    LoginClientFacade* facade = facade_.load();
    if (facade == nullptr) return;
    const VersionInfo* version = facade->versionInfoOf(channel);
    if (version == nullptr) return;
    {
        // Read here, on the worker, while the session still holds what the
        // device sent: the connection may end (and the session be reset)
        // before the control handles the message.
        const ServerNetworkInfo* network = facade->networkInfoOf(channel);
        std::lock_guard<std::mutex> lock(reportMutex_);
        if (network != nullptr) {
            networkReports_.insert_or_assign(channel, *network);
        } else {
            networkReports_.erase(channel);
        }
    }
    std::int32_t cameras = kUnknownCameraCount;
    const auto* server = dynamic_cast<const G2ProductInfo_VideoServer*>(facade->productInfoOf(channel));
    if (server != nullptr) {
        cameras = server->deviceCaps.cameraCount;
    } else {
        cameras = legacyCameraCount(version->productType, version->productCode);
    }
    post(WM_LOGIN_CONNECTED, packHalves(cameras, channel),
         static_cast<Ui::LParam>(packHalves(version->productCode, version->productType)));
}

void Tolvaris_LoginClient::keepEndedConnection(std::int32_t channel) {
    LoginClientFacade* facade = facade_.load();
    if (facade == nullptr) return;
    // Read while the session still holds it, as the network description.
    const std::int32_t mode = facade->loginTlsModeOf(channel);
    std::lock_guard<std::mutex> lock(reportMutex_);
    loginTlsModes_.insert_or_assign(channel, mode);
}

void Tolvaris_LoginClient::postDisconnected(std::int32_t channel, std::int32_t reason, std::int32_t userValue) {
    post(WM_LOGIN_DISCONNECTED, static_cast<std::uint32_t>(channel),
         static_cast<Ui::LParam>(packHalves(userValue, reason)));
}

void Tolvaris_LoginClient::postHelloUnreadable(std::int32_t channel) {
    post(WM_LOGIN_HELLO_UNREADABLE, static_cast<std::uint32_t>(channel), 0);
}

void Tolvaris_LoginClient::postReport(std::map<std::int32_t, std::string>& reports, std::uint32_t message,
                                      std::int32_t channel, const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(reportMutex_);
        reports.insert_or_assign(channel, reason);
    }
    post(message, static_cast<std::uint32_t>(channel), 0);
}

void Tolvaris_LoginClient::postClientRefusal(std::int32_t channel, const std::string& reason) {
    postReport(refusalReports_, WM_LOGIN_CLIENT_REFUSAL, channel, reason);
}

void Tolvaris_LoginClient::postTlsFailure(std::int32_t channel, const std::string& reason) {
    postReport(tlsFailures_, WM_LOGIN_TLS_FAILURE, channel, reason);
}

namespace {

// The report of the channel, taken out of reports (empty when none waits).
std::string takeReport(std::map<std::int32_t, std::string>& reports, std::int32_t channel) {
    const auto found = reports.find(channel);
    if (found == reports.end()) return {};
    std::string reason = std::move(found->second);
    reports.erase(found);
    return reason;
}

}  // namespace

std::string Tolvaris_LoginClient::takeClientRefusal(std::int32_t channel) {
    std::lock_guard<std::mutex> lock(reportMutex_);
    return takeReport(refusalReports_, channel);
}

std::string Tolvaris_LoginClient::takeTlsFailure(std::int32_t channel) {
    std::lock_guard<std::mutex> lock(reportMutex_);
    return takeReport(tlsFailures_, channel);
}

std::string Tolvaris_LoginClient::takeUpgradeFailure(std::int32_t channel) {
    std::lock_guard<std::mutex> lock(reportMutex_);
    return takeReport(upgradeFailures_, channel);
}

void Tolvaris_LoginClient::postUpgradeProgress(std::int32_t channel, std::int64_t done, std::int64_t total) {
    const std::int64_t percent = total > 0 ? done * 100 / total : 100;
    post(WM_UPGRADE_PROGRESS, static_cast<std::uint32_t>(channel), static_cast<Ui::LParam>(percent));
}

void Tolvaris_LoginClient::postUpgradeError(std::int32_t channel, std::int32_t error, const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(reportMutex_);
        if (reason.empty()) {
            upgradeFailures_.erase(channel);
        } else {
            upgradeFailures_.insert_or_assign(channel, reason);
        }
    }
    post(WM_UPGRADE_ERROR, static_cast<std::uint32_t>(channel), error);
}

void Tolvaris_LoginClient::postUpgradeSucceeded(std::int32_t channel) {
    post(WM_UPGRADE_SUCCEEDED, static_cast<std::uint32_t>(channel), 0);
}

}  // namespace Ovix
