#include "control/module/Tolvaris_LoginCtrl.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "control/LoginClientMessages.h"
#include "control/LoginProductCodes.h"
#include "control/MessageTables.h"
#include "control/ProgressDlg.h"
#include "control/Tolvaris_LoginClient.h"
#include "control/module/ModuleIds.h"
#include "core/crypto/G2Crypto.h"
#include "core/record/VersionInfo.h"
#include "core/text/G2Codec.h"
#include "core/text/G2Secret.h"
#include "pemra/SocketAddress.h"
#include "pemra/SocketException.h"
#include "pemra/SslContext.h"
#include "platform/Log.h"
#include "platform/Ticks.h"
#include "platform/com/ServiceSite.h"
#include "platform/ui/TerminalUi.h"
#include "qiv/QivClientManager.h"
#include "qiv/QivConnectionHistory.h"
#include "qiv/ZemnaQuerier.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/ServerNetworkInfo.h"

namespace Ovix {

using Com::Bstr;
using Com::HRESULT;

namespace {

// Module-wide values, shared by every control of the process.
std::atomic<std::int32_t> oemCode{0};

// The customer web-service endpoints; the test one is kept for reference.
constexpr char16_t kTrabEndpoint[] = u"https://trab.example.com:2443/web/TRABWebService.jws";
[[maybe_unused]] constexpr char16_t kTrabTestEndpoint[] = u"http://trab-test.example.com:18080/web/TRABWebService.jws";

constexpr char16_t kTitle[] = u"LoginCtrl";
constexpr char16_t kUpgradeUser[] = u"adminupgrade";
constexpr char16_t kTrabUser[] = u"TRAB";
constexpr char16_t kUpgradeFilter[] = u"Upgrade Files (*.rui)|*.rui|All Files (*.*)|*.*||";

// Ports reported when the device sent no network record.
constexpr std::uint16_t kDefaultWatchPort = 8016;
constexpr std::uint16_t kDefaultSearchPort = 10019;
constexpr std::uint16_t kDefaultAdminPort = 8200;
constexpr std::uint16_t kDefaultAudioPort = 8116;
constexpr std::uint16_t kDefaultWebPort = 12088;

// IFinalize waits this long at most for the disconnection to be handled.
constexpr std::uint32_t kFinalizeWaitMs = 10000;
constexpr auto kFinalizeSleep = std::chrono::milliseconds(100);

// The login client's facade has one channel.
constexpr std::int32_t kChannel = 0;

// The client manager's pools: local proxy, direct, UDT and relay channels.
constexpr std::int32_t kManagerChannels = 64;

// The local proxy's first port: OVIX_LOCAL_PROXY_PORT when it holds a port
// number (0: one the system chooses), else the usual one.
std::uint16_t firstLocalPort() {
    const char* text = std::getenv("OVIX_LOCAL_PROXY_PORT");
    if (text == nullptr || *text == 0) return CTolvaris_LoginCtrl::kFirstLocalPort;
    std::uint32_t value = 0;
    for (const char* p = text; *p != 0; ++p) {
        if (*p < '0' || *p > '9') return CTolvaris_LoginCtrl::kFirstLocalPort;
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        if (value > 0xFFFF) return CTolvaris_LoginCtrl::kFirstLocalPort;
    }
    return static_cast<std::uint16_t>(value);
}

// The crypto and TLS set-up is process-wide: the first control makes it,
// the last one to go takes it down, so one control going does not pull the
// TLS context from under another.
std::mutex setupMutex;
std::int32_t liveControls = 0;

// The host chooses how devices' TLS certificates are checked through
// OVIX_TLS_VERIFY ("pin", the default; "ca"; "none"), and the lowest TLS mode
// a device may ask for through OVIX_MIN_TLS_MODE ("0", the default, to "4");
// an unknown value keeps the default.
TlsClientSettings tlsSettingsFromEnvironment() {
    TlsClientSettings settings;
    if (const char* text = std::getenv("OVIX_TLS_VERIFY"); text != nullptr) {
        TlsVerify verify = TlsVerify::kPin;
        if (parseTlsVerify(text, verify)) settings.verify = verify;
    }
    if (const char* text = std::getenv("OVIX_MIN_TLS_MODE"); text != nullptr) {
        std::int32_t mode = 0;
        if (parseTlsMode(text, mode)) settings.minTlsMode = mode;
    }
    return settings;
}

void acquireProcessSetup() {
    std::lock_guard<std::mutex> lock(setupMutex);
    if (liveControls++ == 0) {
        initializeCrypto();
        initializeSslLibrary();
        setTlsClientSettings(tlsSettingsFromEnvironment());
        createSslContext(false, nullptr, nullptr, nullptr);
    }
    setConversionLocale(G2Locale::Utf8);
}

void releaseProcessSetup() {
    std::lock_guard<std::mutex> lock(setupMutex);
    if (--liveControls == 0) {
        freeSslContext();
        cleanupSslLibrary();
        cleanupCrypto();
    }
}

const Com::Event<std::int16_t, std::int16_t, std::int16_t, std::int16_t> Connected{
    1, "Connected", {"channel", "classId", "typeId", "cameraCount"}};
const Com::Event<std::int16_t> Disconnected{2, "Disconnected", {"channel"}};
const Com::Event<std::int16_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t> NetworkInfo{
    3, "NetworkInfo", {"channel", "watch_port", "search_port", "admin_port", "audio_port", "tolvaris_port"}};
const Com::Event<Bstr> Address{4, "Address", {"strAddr"}};
// Declared for pages that connect to it; never fired.
const Com::Event<std::int16_t, Bstr> DisconnectedWithReason{5, "DisconnectedWithReason", {"channel", "reason"}};

Com::TypeDesc eventsDescription() {
    return Com::describeEvents(LoginModule::kEventsIid, "_DTolvaris_LoginEvents", Connected, Disconnected,
                               NetworkInfo, Address, DisconnectedWithReason);
}

// The handle a page sees: never negative for a connection that started.
std::int16_t pageHandle(std::int32_t handle) {
    if (handle < 0) return -1;
    return static_cast<std::int16_t>(handle & 0x7FFF);
}

// What the name server did, as the host's outcome sink takes it.
Ui::LookupFailure lookupFailureOf(G2QivElementClient::Failure failure) {
    switch (failure) {
    case G2QivElementClient::Failure::kNoAnswer:
        return Ui::LookupFailure::kNoAnswer;
    case G2QivElementClient::Failure::kClosed:
        return Ui::LookupFailure::kClosed;
    case G2QivElementClient::Failure::kNotAReply:
        return Ui::LookupFailure::kNotAReply;
    case G2QivElementClient::Failure::kNone:
        break;
    }
    return Ui::LookupFailure::kOther;
}

bool readInt(Com::IPropertyBag* bag, const char16_t* name, std::int32_t* out) {
    Com::Variant value;
    if (Com::failed(bag->Read(name, &value))) return false;
    Com::Variant number;
    if (Com::failed(value.changeType(Com::VarType::I4, number))) return false;
    *out = number.asI4();
    return true;
}

}  // namespace

// ---- TrabAuthenticator ---------------------------------------------------------------------------

TrabAuthenticator::TrabAuthenticator() : endpoint(kTrabEndpoint) { settings.locale = conversionLocale(); }

TrabAuthenticator::~TrabAuthenticator() = default;

// ---- construction --------------------------------------------------------------------------------

struct CTolvaris_LoginCtrl::ConnectRequest {
    G2String name;
    G2String address;
    G2String user;
    G2Secret password;
    G2Secret token;
    bool adminUpgrade = false;
    std::int16_t adminPort = 0;
    std::int16_t watchPort = 0;
    bool useZemna = false;
    G2String zemnaServer;
    std::int16_t zemnaPort = 0;
    std::int32_t productCode = 1;
    std::uint8_t loginMode = 0;

    // What every connect method passes alike.
    ConnectRequest(const Bstr& callUser, Bstr&& callPassword, std::int16_t callAdminPort,
                   std::int16_t callWatchPort, bool callUseZemna, const Bstr& callZemnaServer,
                   std::int16_t callZemnaPort, std::int32_t callProductCode, std::uint8_t callLoginMode)
        : user(callUser),
          password(callPassword),
          adminUpgrade(callUser == kUpgradeUser),
          adminPort(callAdminPort),
          watchPort(callWatchPort),
          useZemna(callUseZemna),
          zemnaServer(callZemnaServer),
          zemnaPort(callZemnaPort),
          productCode(callProductCode),
          loginMode(callLoginMode) {
        wipeString(callPassword);
    }
};

CTolvaris_LoginCtrl::CTolvaris_LoginCtrl()
    : zemnaQuerier_(std::make_unique<ZemnaQuerier>()),
      events_(Com::make<Com::ConnectionPoint>(this, eventsDescription())) {
    localPort_ = firstLocalPort();
    acquireProcessSetup();
    oemCode.store(0);
}

CTolvaris_LoginCtrl::~CTolvaris_LoginCtrl() {
    // The login client's worker stops before the TLS context it may use goes.
    progressDialog_.reset();
    stopLoginClient();
    stopClientManager();
    releaseProcessSetup();
    if (window_ != 0 && queue_) queue_->DestroyWindow(window_);
    events_->detach();
}

const Com::DispatchTable<CTolvaris_LoginCtrl>& CTolvaris_LoginCtrl::dispatchTable() {
    static const Com::DispatchTable<CTolvaris_LoginCtrl> table = [] {
        Com::DispatchTable<CTolvaris_LoginCtrl> t(LoginModule::kDispatchIid, "_DTolvaris_Login");
        t.method(1, "IFire", &CTolvaris_LoginCtrl::IFire, {"langId", "oemId"})
            .method(2, "IConnect", &CTolvaris_LoginCtrl::IConnect,
                    {"strName", "strAddr", "strUser", "strPasswd", "adminPort", "watchPort", "searchPort", "useZemna",
                     "strZemnaServerAddr", "zemnaServerPort", "oem"})
            .method(3, "IDisconnect", &CTolvaris_LoginCtrl::IDisconnect, {"channel"})
            .method(4, "IFinalize", &CTolvaris_LoginCtrl::IFinalize)
            .method(5, "IConnectEx", &CTolvaris_LoginCtrl::IConnectEx,
                    {"strAddr", "strUser", "strPasswd", "adminPort", "watchPort", "searchPort", "useZemna",
                     "strZemnaServerAddr", "zemnaServerPort"})
            .method(6, "IConnectExTRAB", &CTolvaris_LoginCtrl::IConnectExTRAB,
                    {"strAddr", "strUser", "strPasswd", "adminPort", "watchPort", "searchPort", "useZemna",
                     "strZemnaServerAddr", "zemnaServerPort", "strToken"});
        return t;
    }();
    return table;
}

// ---- window --------------------------------------------------------------------------------------

bool CTolvaris_LoginCtrl::ensureWindow() {
    // Without a host's queue the control keeps one of its own on this thread
    // (not the thread's shared one, which would keep the module loaded).
    if (!queue_) queue_ = Ui::createMessageQueue();
    if (!ui_) ui_ = Ui::createTerminalUi(queue_, {});
    if (window_ != 0) return true;
    CTolvaris_LoginCtrl* self = this;  // the window goes before the control does
    auto proc = Ui::makeWindowProc([self](Ui::Hwnd, std::uint32_t message, Ui::WParam wParam, Ui::LParam lParam) {
        return self->onMessage(message, wParam, lParam);
    });
    return Com::succeeded(queue_->CreateWindow(proc.get(), &window_)) && window_ != 0;
}

void CTolvaris_LoginCtrl::stopLoginClient() {
    if (!loginClient_) return;
    loginClient_->stop();
    loginClient_.reset();
}

void CTolvaris_LoginCtrl::stopClientManager() {
    if (!clientManager_) return;
    clientManager_->stop();
    clientManager_.reset();
}

void CTolvaris_LoginCtrl::createRelayManager() {
    std::uint16_t port = localPort_;
    for (std::uint32_t attempt = 0; attempt < kLocalPortAttempts; ++attempt) {
        try {
            auto manager = std::make_unique<QivClientManager>(kManagerChannels, kManagerChannels, kManagerChannels,
                                                              kManagerChannels, port, true, G2String(),
                                                              G2String(QivConnectionHistory::kDefaultFileName));
            manager->start(true);
            manager->setListener(this);
            // Port 0 leaves the choice to the system: the port it chose is
            // where the next IFire starts.
            localPort_ = port != 0 ? port : manager->listeningPort();
            clientManager_ = std::move(manager);
            return;
        } catch (const SocketException&) {
            // The port is in use: that manager is gone, the next port follows.
        } catch (const G2Exception&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
        if (port == 0 || port == 0xFFFF) break;
        ++port;
    }
    // No manager: the next IFire searches from the same first port again.
}

void CTolvaris_LoginCtrl::showError(const G2String& text) {
    if (!ui_) return;
    std::int32_t result = 0;
    ui_->MessageBox(kTitle, text.str(), Ui::MB_OK | Ui::MB_ICONERROR, &result);
}

// ---- automation ----------------------------------------------------------------------------------

void CTolvaris_LoginCtrl::IFire(std::int16_t langId, std::int16_t oemId) {
    if (static_cast<std::uint16_t>(langId) < kLanguageCount) stringTable.selectLanguageTable(static_cast<std::uint16_t>(langId));
    oemCode.store(oemId);
    // A connection of the old login client goes with it: nothing is left
    // for IFinalize to wait for.
    stopLoginClient();
    connectionHandle_ = -1;
    upgradeMode_ = 0;
    stopClientManager();
    createRelayManager();
    // Without a window the login client could not report anything: no
    // login client then, and every connect call fails with "No Device".
    if (ensureWindow()) {
        loginClient_ = std::make_unique<Tolvaris_LoginClient>(queue_, window_);
        loginClient_->init(1);
    }
    state_ = 0;
}

std::int16_t CTolvaris_LoginCtrl::IConnect(Bstr strName, Bstr strAddr, Bstr strUser, Bstr strPasswd,
                                           std::int16_t adminPort, std::int16_t watchPort, std::int16_t /*searchPort*/,
                                           bool useZemna, Bstr strZemnaServerAddr, std::int16_t zemnaServerPort,
                                           std::int16_t oem) {
    ConnectRequest request(strUser, std::move(strPasswd), adminPort, watchPort, useZemna, strZemnaServerAddr,
                           zemnaServerPort, shortTableProductCode(oem), 0);
    request.name = strName;
    request.address = strAddr;
    return connect(request);
}

std::int16_t CTolvaris_LoginCtrl::IConnectEx(Bstr strAddr, Bstr strUser, Bstr strPasswd, std::int16_t adminPort,
                                             std::int16_t watchPort, std::int16_t /*searchPort*/, bool useZemna,
                                             Bstr strZemnaServerAddr, std::int16_t zemnaServerPort) {
    ConnectRequest request(strUser, std::move(strPasswd), adminPort, watchPort, useZemna, strZemnaServerAddr,
                           zemnaServerPort, longTableProductCode(oemCode.load()), 2);
    request.address = strAddr;
    return connect(request);
}

std::int16_t CTolvaris_LoginCtrl::IConnectExTRAB(Bstr strAddr, Bstr strUser, Bstr strPasswd, std::int16_t adminPort,
                                                 std::int16_t watchPort, std::int16_t /*searchPort*/, bool useZemna,
                                                 Bstr strZemnaServerAddr, std::int16_t zemnaServerPort,
                                                 Bstr strToken) {
    // The user the device sees is always the token's; the upload mode still
    // follows the page's user.
    ConnectRequest request(strUser, std::move(strPasswd), adminPort, watchPort, useZemna, strZemnaServerAddr,
                           zemnaServerPort, shortTableProductCode(oemCode.load()), 2);
    request.user = kTrabUser;
    G2String address = urlDecode(G2String(strAddr), false, conversionLocale());
    const std::int32_t amp = address.findFirstOf(G2String(u"&"));
    if (amp >= 0) address = address.substring(0, static_cast<std::uint32_t>(amp));
    request.address = address;
    request.token = G2Secret(strToken);
    wipeString(strToken);
    return connect(request);
}

std::int16_t CTolvaris_LoginCtrl::connect(const ConnectRequest& request) {
    if (state_ != 0 || !loginClient_) return -1;
    // A refused call leaves the handle of a connection already under way
    // alone: IFinalize must still be able to close it.
    const auto refuse = [this](std::int32_t lookupCode) -> std::int16_t {
        if (outcome_)
            outcome_->ConnectFailed(lookupCode, lookupCode != 0 ? lookupFailureOf(loginClient_->lookupFailure())
                                                                : Ui::LookupFailure::kOther);
        showError(stringTable.message(kMessageNoDevice));
        return -1;
    };
    // A login stays under way until its Disconnected is handled here: the
    // login client frees its channel a moment before it posts Disconnected,
    // and a login started in between would be ended by that Disconnected.
    if (connectionHandle_ >= 0) return refuse(0);
    const std::uint16_t port = static_cast<std::uint16_t>(request.adminUpgrade ? request.adminPort : request.watchPort);
    // Without the remote connection service's client manager there is no
    // service server to set and the host's NAT type is unknown (0).
    SocketAddress nameService;
    if (request.useZemna) {
        const auto zemnaPort = static_cast<std::uint16_t>(request.zemnaPort);
        nameService.setAddress(request.zemnaServer, zemnaPort, true);
        if (clientManager_) clientManager_->setServerAddress(request.zemnaServer, zemnaPort, G2String());
    }
    VersionInfo version;
    version.productType = kLoginControlProductType;
    version.productCode = request.productCode;
    version.versionText = G2String(kLoginControlVersionText);
    ConnectInfo info(request.address, port, request.user, request.password, version, 0, 0, 0, 0, 0, 0,
                     0, nullptr, nullptr);
    info.loginOption = request.loginMode;
    info.authToken = request.token;
    // Without a client manager no local proxy of ours listens. With no proxy
    // address, a device the gateway says is reached only through the proxy
    // is a failed lookup, not a login sent to whatever listens on
    // localAddress_:localPort_.
    SocketAddress localProxy;
    std::uint8_t natType = 0;
    if (clientManager_) {
        localProxy.setAddress(localAddress_, localPort_, true);
        natType = clientManager_->natInfo().natType;
    }
    // The lookup blocks this thread, and the TLS checks the login client's
    // worker: their waits last no longer than the host waits.
    std::optional<std::uint32_t> limit;
    if (auto timeLimit = Com::queryService<Ui::ITimeLimit>(site_.get(), Ui::ITimeLimit::iid)) {
        std::uint32_t left = 0;
        if (timeLimit->TimeLeft(&left) == Com::S_OK) limit = left;
    }
    loginClient_->setTimeLimit(limit);
    std::int32_t lookupCode = 0;
    const std::int32_t handle =
        loginClient_->connect(request.name, info, nameService, localProxy, natType, &lookupCode);
    if (handle < 0) return refuse(lookupCode);
    // The mode belongs to the connection that started: a refused call
    // neither sets it (the next login would run the upload) nor clears it
    // (for a connection already under way).
    upgradeMode_ = request.adminUpgrade ? 1 : 0;
    connectionHandle_ = handle;
    return pageHandle(handle);
}

void CTolvaris_LoginCtrl::IDisconnect(std::int16_t channel) {
    if (loginClient_) loginClient_->disconnect(channel);
}

void CTolvaris_LoginCtrl::IFinalize() {
    if (connectionHandle_ < 0) return;
    if (loginClient_) loginClient_->disconnect(kChannel);
    const std::uint32_t start = Platform::tickCount();
    do {
        Ui::Message message;
        if (queue_ && window_ != 0 && queue_->PeekMessage(&message, window_, true) == Com::S_OK) {
            queue_->DispatchMessage(message);
        }
        std::this_thread::sleep_for(kFinalizeSleep);
    } while (connectionHandle_ >= 0 && Platform::tickCount() - start < kFinalizeWaitMs);
}

// ---- window messages -----------------------------------------------------------------------------

Ui::LResult CTolvaris_LoginCtrl::onMessage(std::uint32_t message, Ui::WParam wParam, Ui::LParam lParam) {
    switch (message) {
    case WM_LOGIN_CONNECTED: onConnected(wParam, lParam); break;
    case WM_LOGIN_DISCONNECTED: onDisconnected(wParam, lParam); break;
    case WM_LOGIN_HELLO_UNREADABLE:
        helloUnreadable_ = true;
        if (outcome_) outcome_->HelloUnreadable(static_cast<std::int16_t>(static_cast<std::uint32_t>(wParam) & 0xFFFF));
        break;
    case WM_LOGIN_CLIENT_REFUSAL: onClientRefusal(wParam); break;
    case WM_LOGIN_TLS_FAILURE: onTlsFailure(wParam); break;
    case WM_UPGRADE_PROGRESS: onUpgradeProgress(lParam); break;
    case WM_UPGRADE_SUCCEEDED: onUpgradeSucceeded(); break;
    case WM_UPGRADE_ERROR: onUpgradeError(wParam, lParam); break;
    case WM_UPGRADE_CANCEL: onUpgradeCancel(); break;
    default: break;
    }
    return 0;
}

void CTolvaris_LoginCtrl::onConnected(Ui::WParam wParam, Ui::LParam lParam) {
    const auto w = static_cast<std::uint32_t>(wParam);
    const auto l = static_cast<std::uint32_t>(lParam);
    const auto channel = static_cast<std::int16_t>(w & 0xFFFF);
    const auto cameraCount = static_cast<std::int16_t>(w >> 16);
    const auto classId = static_cast<std::int16_t>(l & 0xFFFF);
    const auto typeId = static_cast<std::int16_t>(l >> 16);
    state_ = 2;
    upgradeFinished_ = 0;
    const std::optional<ServerNetworkInfo> network = loginClient_ ? loginClient_->networkInfo(channel) : std::nullopt;
    if (outcome_) outcome_->LoggedIn(channel, network ? network->sslMode : 0);
    if (upgradeMode_ != 0) {
        runUpgrade(channel);
        return;
    }
    std::uint16_t watch = kDefaultWatchPort;
    std::uint16_t search = kDefaultSearchPort;
    std::uint16_t admin = kDefaultAdminPort;
    std::uint16_t audio = kDefaultAudioPort;
    std::uint16_t web = kDefaultWebPort;
    if (network) {
        watch = network->ports[ServerNetworkInfo::kWatchPort];
        search = network->ports[ServerNetworkInfo::kSearchPort];
        admin = network->ports[ServerNetworkInfo::kAdminPort];
        audio = network->ports[ServerNetworkInfo::kAudioPort];
        web = network->ports[ServerNetworkInfo::kWebPort];
    }
    const Bstr address = loginClient_ ? Com::fromUtf8(loginClient_->addressText()) : Bstr();
    events_->fire(NetworkInfo, channel, watch, search, admin, audio, web);
    events_->fire(Address, address);
    events_->fire(Connected, channel, classId, typeId, cameraCount);
}

void CTolvaris_LoginCtrl::runUpgrade(std::int16_t channel) {
    std::u16string path;
    if (!ui_ || ui_->OpenFileDialog(kUpgradeFilter, Ui::OFN_HIDEREADONLY, &path) != Com::S_OK) {
        if (loginClient_) loginClient_->disconnect(channel);
        return;
    }
    // Narrow paths of this system are UTF-8: nothing of the name is lost.
    upgradeFile_ = Com::toUtf8(path);
    if (loginClient_) loginClient_->startUpgrade(channel, upgradeFile_.c_str());
    openProgressDialog();
}

void CTolvaris_LoginCtrl::openProgressDialog() {
    if (!progressDialog_) progressDialog_ = std::make_unique<ProgressDlg>(ui_, window_);
    progressDialog_->setRange(0, 100);
    progressDialog_->setPos(0);
    progressDialog_->doModal();
}

void CTolvaris_LoginCtrl::onDisconnected(Ui::WParam wParam, Ui::LParam lParam) {
    const auto channel = static_cast<std::int16_t>(static_cast<std::uint32_t>(wParam) & 0xFFFF);
    const auto reason = static_cast<std::int32_t>(static_cast<std::uint32_t>(lParam) & 0xFFFF);
    if (outcome_) outcome_->ConnectionClosed(channel, reason, loginClient_ ? loginClient_->loginTlsMode(channel) : -1);
    if (reason != 1 && upgradeFinished_ == 0) {
        if (upgradeMode_ != 0 && progressDialog_) progressDialog_->enableCancel();
        // A peer that answered the hello with something else is no recorder:
        // its close reason says only that the connection ended in the hello.
        showError(helloUnreadable_ ? G2String(stringTable.message(kMessageProtocolError)) : reasonText(reason));
    }
    helloUnreadable_ = false;
    state_ = 0;
    events_->fire(Disconnected, channel);
    upgradeMode_ = 0;
    connectionHandle_ = -1;
}

void CTolvaris_LoginCtrl::onClientRefusal(Ui::WParam wParam) {
    const auto channel = static_cast<std::int16_t>(static_cast<std::uint32_t>(wParam) & 0xFFFF);
    // Taken even without a sink, so that no reason outlives its login.
    const std::string reason = loginClient_ ? loginClient_->takeClientRefusal(channel) : std::string();
    if (outcome_ && !reason.empty()) outcome_->ClientRefused(channel, Com::fromUtf8(reason));
}

void CTolvaris_LoginCtrl::onTlsFailure(Ui::WParam wParam) {
    const auto channel = static_cast<std::int16_t>(static_cast<std::uint32_t>(wParam) & 0xFFFF);
    // Taken even without a sink that hears it, as a refusal's reason.
    const std::string reason = loginClient_ ? loginClient_->takeTlsFailure(channel) : std::string();
    const auto sink = outcome_.as<Ui::IOutcomeSink2>();
    if (sink && !reason.empty()) sink->TlsFailed(channel, Com::fromUtf8(reason));
}

void CTolvaris_LoginCtrl::onUpgradeProgress(Ui::LParam percent) {
    if (!progressDialog_) {
        openProgressDialog();
        return;
    }
    progressDialog_->setPos(static_cast<std::int32_t>(percent));
    if (percent == 100) progressDialog_->showUpgrading();
}

void CTolvaris_LoginCtrl::onUpgradeSucceeded() {
    upgradeFinished_ = 1;
    if (progressDialog_) progressDialog_->showSucceeded();
}

void CTolvaris_LoginCtrl::onUpgradeError(Ui::WParam wParam, Ui::LParam code) {
    const auto channel = static_cast<std::int32_t>(static_cast<std::uint32_t>(wParam));
    // Taken even without a sink, so that no reason outlives its upload.
    const std::string why = loginClient_ ? loginClient_->takeUpgradeFailure(channel) : std::string();
    if (progressDialog_) progressDialog_->end(0);
    if (loginClient_) loginClient_->disconnect(kChannel);
    const bool told =
        outcome_ && outcome_->UpgradeFailed(static_cast<std::int32_t>(code), Com::fromUtf8(why)) == Com::S_OK;
    // A host that does not tell it: the log says what the message box cannot.
    if (!told && !why.empty()) Platform::logLine("upgrade file " + upgradeFile_ + " not sent: " + why);
    showError(upgradeErrorText(static_cast<std::int32_t>(code)));
}

void CTolvaris_LoginCtrl::onUpgradeCancel() {
    if (progressDialog_) progressDialog_->end(0);
    if (loginClient_) {
        loginClient_->cancelUpgrade(kChannel);
        loginClient_->disconnect(kChannel);
    }
}

// ---- COM-lite interfaces -------------------------------------------------------------------------

HRESULT CTolvaris_LoginCtrl::FindConnectionPoint(const Com::Guid& iid, Com::IConnectionPoint** out) {
    if (out == nullptr) return Com::E_POINTER;
    *out = nullptr;
    if (HRESULT hr = apartment().check(); Com::failed(hr)) return hr;
    if (iid != LoginModule::kEventsIid) return Com::CONNECT_E_NOCONNECTION;
    *out = Com::ComPtr<Com::IConnectionPoint>(events_).detach();
    return Com::S_OK;
}

HRESULT CTolvaris_LoginCtrl::GetClassInfo(Com::ITypeInfo** out) {
    if (out == nullptr) return Com::E_POINTER;
    *out = Com::makeTypeInfo(LoginModule::typeLibraryClass()).detach();
    return Com::S_OK;
}

HRESULT CTolvaris_LoginCtrl::GetGUID(std::uint32_t kind, Com::Guid* out) {
    if (out == nullptr) return Com::E_POINTER;
    if (kind != Com::GUIDKIND_DEFAULT_SOURCE_DISP_IID) return Com::E_INVALIDARG;
    *out = LoginModule::kEventsIid;
    return Com::S_OK;
}

HRESULT CTolvaris_LoginCtrl::SetSite(Com::IUnknown* site) {
    if (HRESULT hr = apartment().check(); Com::failed(hr)) return hr;
    site_ = Com::ComPtr<Com::IUnknown>(site);
    // The queue and the UI services are taken once, before the window is
    // made on that queue; a later site does not move the window.
    if (site != nullptr && window_ == 0) {
        if (auto queue = Com::queryService<Ui::IMessageQueue>(site, Ui::IMessageQueue::iid)) queue_ = queue;
        if (auto ui = Com::queryService<Ui::IUiServices>(site, Ui::IUiServices::iid)) ui_ = ui;
    }
    outcome_ = site != nullptr ? Com::queryService<Ui::IOutcomeSink>(site, Ui::IOutcomeSink::iid)
                               : Com::ComPtr<Ui::IOutcomeSink>();
    return Com::S_OK;
}

HRESULT CTolvaris_LoginCtrl::GetSite(const Com::Guid& iid, void** out) {
    if (out == nullptr) return Com::E_POINTER;
    *out = nullptr;
    return site_ ? site_->QueryInterface(iid, out) : Com::E_FAIL;
}

HRESULT CTolvaris_LoginCtrl::Draw(Ui::ICanvas* canvas, const Ui::Rect& bounds) {
    if (canvas == nullptr) return Com::E_POINTER;
    canvas->FillRect(bounds, Ui::kWhite);
    canvas->Ellipse(bounds);
    return Com::S_OK;
}

HRESULT CTolvaris_LoginCtrl::GetClassID(Com::Guid* clsid) {
    if (clsid == nullptr) return Com::E_POINTER;
    *clsid = LoginModule::kControlClsid;
    return Com::S_OK;
}

HRESULT CTolvaris_LoginCtrl::InitNew() {
    extent_ = Ui::Rect{0, 0, 2540, 2540};
    return Com::S_OK;
}

HRESULT CTolvaris_LoginCtrl::Load(Com::IPropertyBag* bag) {
    if (bag == nullptr) return Com::E_POINTER;
    std::int32_t version = LoginModule::kVersionStamp;
    readInt(bag, u"_Version", &version);  // every saved version loads alike
    std::int32_t value = 0;
    if (readInt(bag, u"_ExtentX", &value) && value >= 0) extent_.right = value;
    if (readInt(bag, u"_ExtentY", &value) && value >= 0) extent_.bottom = value;
    return Com::S_OK;
}

HRESULT CTolvaris_LoginCtrl::Save(Com::IPropertyBag* bag) {
    if (bag == nullptr) return Com::E_POINTER;
    bag->Write(u"_Version", Com::Variant::i4(LoginModule::kVersionStamp));
    bag->Write(u"_ExtentX", Com::Variant::i4(extent_.right));
    bag->Write(u"_ExtentY", Com::Variant::i4(extent_.bottom));
    bag->Write(u"_StockProps", Com::Variant::i4(0));
    return Com::S_OK;
}

HRESULT CTolvaris_LoginCtrl::GetPages(std::vector<Com::Guid>* pages) {
    if (pages == nullptr) return Com::E_POINTER;
    *pages = {LoginModule::kPropPageClsid};
    return Com::S_OK;
}

// ---- client manager reports ----------------------------------------------------------------------

void CTolvaris_LoginCtrl::natDiscovered(const G2NatInfo&) {}
void CTolvaris_LoginCtrl::sessionStarted(const G2QivProxyConnectionInfo&) {}
void CTolvaris_LoginCtrl::pathStarted(const G2QivProxyConnectionInfo&, std::uint8_t) {}
void CTolvaris_LoginCtrl::pathConnected(const G2QivProxyConnectionInfo&, std::uint8_t) {}
void CTolvaris_LoginCtrl::pathEnded(const G2QivProxyConnectionInfo&, std::uint8_t, std::int32_t) {}

}  // namespace Ovix
