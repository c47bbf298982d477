#include "tarvik/ClientSession.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "core/runtime/G2HostAdapters.h"
#include "pemra/SessionContext.h"
#include "pemra/SocketAddress.h"
#include "pemra/SocketChannel.h"
#include "pemra/SslContext.h"
#include "product/G2OemCompatibility.h"
#include "product/G2ProductInfo.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "tarvik/ClientFacade.h"
#include "tarvik/ClientPacketAnalyzer.h"
#include "tarvik/DeviceProductServices.h"
#include "tarvik/ProxyConnectionAccess.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

namespace {

constexpr std::size_t kVersionTextBytes = 4;
constexpr std::size_t kMacAddressBytes = 6;
// The client protocol code and device OEM code that never go together.
constexpr std::int32_t kExcludedProtocolCode = 26000;
constexpr std::uint32_t kExcludedDeviceOem = 200;
// Bits of a kind-3 client's login flags.
constexpr std::uint32_t kRestrictedLoginAllowed = 0x4000;
constexpr std::uint32_t kRestrictedLoginExtended = 0x8000;
constexpr std::uint32_t kRestrictedExtendedAuthority = 0x2000;
constexpr std::int32_t kRestrictedLoginFlags = 1;
constexpr std::int32_t kRestrictedExtendedLoginFlags = 129;
// The legacy hello's fixed version and product values.
constexpr std::uint32_t kLegacyHelloValue = 1;
constexpr char kLegacyHelloVersion[] = "0400";

// Consumes n bytes; a packet that ends earlier raises the stream's range error.
void skipBytes(Packet& packet, std::uint32_t n) {
    std::uint8_t scratch[8];
    while (n > 0) {
        const std::uint32_t step = std::min<std::uint32_t>(n, sizeof scratch);
        packet.readBytes(scratch, step);
        n -= step;
    }
}

// The text of a zero-terminated narrow field, decoded with the conversion locale.
G2String decodeField(std::string_view field) {
    G2String text;
    text.decode(field, conversionLocale());
    return text;
}

}  // namespace

ClientSession::ClientSession(ClientFacade& facade)
    : CommonSession(facade, kClientMaxBodyLength), clientFacade_(facade) {}

ClientSession::~ClientSession() = default;

// ---- connection record ------------------------------------------------------------------

SocketAddress ClientSession::connectTarget(const ConnectInfo& info) {
    if (const SocketAddress* proxy = tunnelProxyAddress(info)) return *proxy;
    // The extra text of the address has no field of its own here; the
    // address is all the connect needs.
    return SocketAddress(info.address, info.port, true);
}

void ClientSession::setConnectInfo(const ConnectInfo& info) { setConnectInfo(info, connectTarget(info)); }

void ClientSession::setConnectInfo(const ConnectInfo& info, const SocketAddress& target) {
    setStatus(kConnecting);
    disconnectInfo_.clear();

    connectInfo_ = info;
    if (info.knownProductInfo != nullptr) {
        std::unique_ptr<G2Object> copy = info.knownProductInfo->clone();
        if (auto* product = dynamic_cast<G2ProductInfo*>(copy.get())) {
            copy.release();
            productInfo_.reset(product);
        }
    }

    LoginInfoEx& wide = loginInfoEx();
    wide.userText = info.user;
    wide.passwordText = info.password;
    const G2Locale locale = conversionLocale();
    std::string user = info.user.encode(locale);
    LoginCredential& credential = loginCredential();
    credential.setUserPassword(user, info.password.encode(locale).view());
    wipeString(user);

    credential.tokenText = info.authToken;
    credential.option = info.loginOption;
    if (!info.authToken.isEmpty()) {
        credential.loginMethod =
            info.password.isEmpty() ? LoginCredential::kMethodToken : LoginCredential::kMethodTokenAndPassword;
    }

    if (SessionContext* ctx = context()) ctx->asyncConnect(target);
}

void ClientSession::setDisconnectInfo(const G2OvixDisconnectInfo& info) { disconnectInfo_ = info; }

void ClientSession::sendProxyConnectionInfo() {
    Packet& packet = outgoingPacket();
    makeTunnelRequest(packet, connectInfo_);
    sendPacket(packet, CommonFacade::kDataPriority, 0, true);
}

const VersionInfo& ClientSession::versionInfo() const { return connectInfo_.versionInfo; }

void ClientSession::reset() {
    loginResult_.store(0);
    loginState_.store(kStateIdle);
    loginFlags_.store(0);
    loginTlsMode_.store(-1);
    setStatus(kClosed);
    setSslMode(0);
    // The next connection chooses its own analyzer: until its login, senders
    // fail as before the first one.
    analyzer_.store(nullptr);
    authorities_.clear();
    secondAuthorities_.clear();
    serverNetworkInfo_.init();
    hasServerNetworkInfo_ = false;
    productInfo_.reset();
    remoteStatus_.reset();
    tunnelPath_.store(0);
    loginErrorCode_.store(0);
    // Nothing of the last device or of the caller's secrets outlives the
    // connection.
    {
        std::lock_guard<std::mutex> lock(keyTextMutex_);
        devicePublicKeyText_.clear();
    }
    connectInfo_.password.clear();
    connectInfo_.authToken.clear();
}

// ---- context callbacks ----------------------------------------------------------------------

void ClientSession::connectCompleted(int /*error*/) {
    if (tunnelProxyAddress(connectInfo_) != nullptr) {
        setLoginState(kStateSendingTunnelRequest);
        try {
            sendProxyConnectionInfo();
        } catch (const TarvikException&) {
            setLoginState(kStateTunnelFailed);
            disconnect(false, false);
        }
        return;
    }
    setLoginState(kStateSendingHello);
    hello();
}

void ClientSession::connectionFailed() {
    facade().sessionClosed(*this, closeReason());
    // Normally the release inside sessionClosed has reset the session; a
    // session whose handle was forgotten (stop) is still bound and is reset here.
    if (!isReleased()) {
        reset();
        overwriteCloseReason(0);
    }
}

void ClientSession::connectionClosed() {
    const std::int32_t recorded = closeReason();
    std::int32_t reason = recorded;
    // A device that never answered the hello timed out: that is said as
    // such, not as a refused hello.
    const bool timedOut = recorded == kReasonIdleQuiet || recorded == kReasonIdleBusy;
    if (loginState_.load() == kStateWaitHelloReply && timedOut) {
        reason = kReasonTimedOut;
    } else if (loginState_.load() == kStateWaitHelloReply && recorded != kReasonLocalClose &&
               recorded != kReasonTlsFailed) {
        reason = kReasonHelloRefused;
        // Bytes came, yet none of them was a hello reply: the peer speaks
        // something else. Told apart from a close without a word.
        if (receivedAnything()) clientFacade_.onHelloUnreadable(*this);
    } else if (disconnectInfo_.reason != 0) {
        reason = disconnectInfo_.reason;
    }
    // The facade releases the session (which resets it); from then on a new
    // connect may already have taken the channel: nothing of the session is
    // touched after this call.
    facade().sessionClosed(*this, reason);
}

void ClientSession::sendCompleted(int /*error*/, std::int32_t key, std::uint32_t totalLength) {
    switch (loginState_.load()) {
        case kStateSendingHello:
            setLoginState(kStateWaitHelloReply);
            restartReceive();
            break;
        case kStateSendingLogin:
            setLoginState(kStateWaitLoginReply);
            restartReceive();
            break;
        case kStateSendingExtendedHello:
            setLoginState(kStateWaitExtendedHelloReply);
            restartReceive();
            break;
        case kStateSendingTunnelRequest:
            setLoginState(kStateWaitTunnelResult);
            restartReceive();
            break;
        case kStateLoggedIn:
            facade().sessionSendCompleted(*this, key, totalLength);
            break;
        default:
            break;
    }
}

void ClientSession::sslConnectCompleted() {
    setSslMode(serverNetworkInfo_.sslMode);
    bool kind1 = false;
    if (productInfo_ != nullptr && connectInfo_.waitForDeviceHello == 0) {
        kind1 = deviceProductServices().videoServerBasicFlag(*productInfo_) == 0;
    }
    login(kind1);
}

void ClientSession::sslConnectFailed() {
    // A device this side refused (its certificate) is told apart from a
    // handshake that failed.
    SessionContext* ctx = context();
    SocketChannel* channel = ctx != nullptr ? ctx->channel() : nullptr;
    const std::string refusal = channel != nullptr ? channel->tlsRefusal() : std::string();
    const std::string failure = channel != nullptr ? channel->tlsFailure() : std::string();
    if (!refusal.empty()) {
        clientFacade_.onClientRefusal(*this, refusal);
    } else if (!failure.empty()) {
        clientFacade_.onTlsFailure(*this, failure);
    }
    overwriteCloseReason(kReasonTlsFailed);
    disconnect(false, false);
}

void ClientSession::onAcquired() {}

void ClientSession::onReleased() { reset(); }

PacketAnalyzer& ClientSession::packetAnalyzer() { return clientPacketAnalyzer(); }

ClientPacketAnalyzer& ClientSession::clientPacketAnalyzer() {
    ClientPacketAnalyzer* analyzer = analyzer_.load();
    if (analyzer == nullptr) throw NullPacketAnalyzerException(G2String(u"ClientSession::packetAnalyzer"));
    return *analyzer;
}

// ---- hello ----------------------------------------------------------------------------------------

void ClientSession::hello() {
    const ConnectInfo& info = connectInfo_;
    if (info.waitForDeviceHello != 0) {
        setLoginState(kStateWaitHelloReply);
        restartReceive();
        return;
    }
    Packet& packet = outgoingPacket();
    packet.begin(kTypeHello, Packet::kKind1);
    if (info.legacyHello != 0) {
        packet.fill(0, 8);
        packet.writeUInt32(kProtocolId);
        packet.writeUInt32(kLegacyHelloValue);
        packet.writeUInt32(kLegacyHelloValue);
        packet.writeBytes(kLegacyHelloVersion, kVersionTextBytes);
        packet.fill(0, 2);
    } else {
        const VersionInfo& version = versionInfo();
        packet.writeUInt32(kProtocolId);
        packet.writeUInt32(static_cast<std::uint32_t>(version.productType));
        packet.writeUInt32(static_cast<std::uint32_t>(version.protocolCode()));
        // Exactly four bytes: a shorter text is followed by zeros.
        char text[kVersionTextBytes] = {};
        const std::string narrow = version.versionText.toNarrow();
        std::memcpy(text, narrow.data(), std::min(narrow.size(), kVersionTextBytes));
        packet.writeBytes(text, kVersionTextBytes);
        if (info.shortHello == 0) {
            packet.writeUInt8(info.clientKind);
            std::vector<std::vector<std::uint8_t>> addresses;
            hostMacAddresses(addresses, false);
            if (addresses.empty()) {
                std::uint8_t fallback[kMacAddressBytes] = {};
                if (clientFacade_.fallbackMacAddress(fallback)) addresses.emplace_back(fallback, fallback + kMacAddressBytes);
            }
            packet.writeUInt32(static_cast<std::uint32_t>(addresses.size()));
            for (std::vector<std::uint8_t>& address : addresses) {
                address.resize(kMacAddressBytes, 0);
                packet.writeBytes(address.data(), kMacAddressBytes);
            }
            if (productInfo_ != nullptr) {
                // The device need not send its product description.
                G2Archive archive;
                archive.attach(packet, true);
                archive.writeBool(1, false);
                archive.detach();
            }
        }
    }
    packet.end(false);
    sendPacket(packet, CommonFacade::kDataPriority, 0, true);
}

// ---- receiving ---------------------------------------------------------------------------------

void ClientSession::packetReceived(Packet& packet) {
    packet.seekBody();
    const std::uint16_t type = packet.type();
    switch (loginState_.load()) {
        case kStateWaitHelloReply:
            switch (type) {
                case kTypeHelloRefused:
                    refuse(kReasonHelloRefused);
                    return;
                case kTypeHello:
                    handleLegacyHelloReply(packet);
                    return;
                case kTypeHelloReply:
                case kTypeExtendedHelloReply:
                    handleHelloReply(packet);
                    return;
                case kTypeExtendedHelloRequest:
                    handleExtendedHelloRequest();
                    return;
                default:
                    restartReceive();
                    return;
            }
        case kStateWaitExtendedHelloReply:
            if (type != kTypeExtendedHelloReply) {
                restartReceive();
                return;
            }
            handleHelloReply(packet);
            return;
        case kStateWaitLoginReply:
            handleLoginReply(packet);
            return;
        case kStateLoggedIn:
            if (facade().sessionPacketReceived(*this, packet)) restartReceive();
            return;
        case kStateWaitTunnelResult:
            handleTunnelResult(packet);
            return;
        default:
            overwriteCloseReason(0);
            disconnect(false, false);
            return;
    }
}

void ClientSession::refuse(std::int32_t reason) {
    setLoginState(kStateRefused);
    overwriteCloseReason(reason);
    disconnect(false, false);
}

void ClientSession::readRemoteVersionText(Packet& packet) {
    char text[kVersionTextBytes + 1] = {};
    packet.readBytes(text, kVersionTextBytes);
    remoteVersionInfo().versionText = G2String(std::string(text));
}

G2String ClientSession::devicePublicKeyText() const {
    std::lock_guard<std::mutex> lock(keyTextMutex_);
    return devicePublicKeyText_;
}

void ClientSession::readDevicePublicKeyText(G2Archive& archive, std::uint8_t tag) {
    {
        std::lock_guard<std::mutex> lock(keyTextMutex_);
        devicePublicKeyText_.clear();
    }
    G2String text;
    archive.readObject(tag, text);
    std::lock_guard<std::mutex> lock(keyTextMutex_);
    devicePublicKeyText_ = std::move(text);
}

void ClientSession::handleLegacyHelloReply(Packet& packet) {
    skipBytes(packet, 8);
    if (packet.readUInt32() != kProtocolId) {
        refuse(kReasonLoginFailed);
        return;
    }
    VersionInfo& remote = remoteVersionInfo();
    remote.productType = static_cast<std::int32_t>(packet.readUInt32());
    remote.productCode = static_cast<std::int32_t>(packet.readUInt32());
    readRemoteVersionText(packet);
    skipBytes(packet, 2);
    if (remote.textMajor() >= 4) remote.productCode = 3;
    if (remote.productType != 1) {
        refuse(kReasonLoginFailed);
        return;
    }
    readDeviceInfo(packet);
    continueAfterHello(true);
}

bool ClientSession::readHelloReplyHead(Packet& packet) {
    const std::uint32_t id = packet.readUInt32();
    if (packet.headerKind() != Packet::kKind1 && id != kProtocolId) {
        refuse(kReasonLoginFailed);
        return false;
    }
    VersionInfo& remote = remoteVersionInfo();
    remote.productType = static_cast<std::int32_t>(packet.readUInt32());
    remote.productCode = static_cast<std::int32_t>(packet.readUInt32());
    // A refusal carries the version text in its counted form.
    if (packet.type() == kTypeExtendedHelloReply && remote.productType == -1 && packet.bodyLength() > 21) {
        skipBytes(packet, 2);
    }
    readRemoteVersionText(packet);
    return true;
}

void ClientSession::handleHelloReply(Packet& packet) {
    const bool extended = loginState_.load() == kStateWaitExtendedHelloReply;
    if (!readHelloReplyHead(packet)) return;
    if (packet.type() == kTypeHelloReply) {
        if (remoteVersionInfo().productType < 0) {
            refuse(kReasonDeviceRefused);
            return;
        }
    } else {
        const std::uint8_t accepted = packet.readUInt8();
        packet.readUInt32();  // the device's OEM code; not used
        if (accepted == 0) {
            refuse(kReasonDeviceRefused);
            return;
        }
    }
    readDeviceInfo(packet);
    if (!extended && productInfo_ != nullptr && versionInfo().protocolCode() == kExcludedProtocolCode &&
        productInfo_->oem == kExcludedDeviceOem) {
        refuse(kReasonDeviceRefused);
        return;
    }
    continueAfterHello(false);
}

void ClientSession::handleExtendedHelloRequest() {
    std::unique_ptr<ClientPacketAnalyzer> temporary(new (std::nothrow) ClientPacketAnalyzer());
    if (temporary == nullptr) {
        refuse(kReasonLoginFailed);
        return;
    }
    Packet& packet = outgoingPacket();
    temporary->makeType24(packet, static_cast<std::uint32_t>(versionInfo().protocolCode()));
    setLoginState(kStateSendingExtendedHello);
    sendPacket(packet, CommonFacade::kDataPriority, 0, true);
}

bool ClientSession::hasDeviceInfo(const Packet& packet) const {
    const std::int32_t type = remoteVersionInfo().productType;
    const std::int32_t remaining = packet.remaining();
    if (type == 6 || (type >= 10 && type != 14)) return remaining > 0;
    if (type == 0 || type == 1) return remaining > 20;
    return false;
}

void ClientSession::readDeviceInfo(Packet& packet) {
    VersionInfo& remote = remoteVersionInfo();
    const DeviceProductServices& services = deviceProductServices();
    if (!hasDeviceInfo(packet)) {
        const std::int32_t clientOem = versionInfo().oemCode;
        if (isRestrictedOem(static_cast<std::uint32_t>(clientOem))) remote.oemCode = clientOem;
        std::unique_ptr<G2ProductInfo> legacy = services.createLegacyProductInfo(remote);
        productInfo_ = std::move(legacy);
        return;
    }
    G2Archive archive;
    const std::uint32_t position = packet.position();
    const std::uint16_t type = packet.type();
    if ((type == kTypeHelloReply || type == kTypeExtendedHelloReply) &&
        (remote.productType == 0 || remote.productType == 1)) {
        try {
            packet.seek(position + 20);
            archive.attach(packet, false);
        } catch (const G2Exception&) {
            packet.seek(position);
            archive.attach(packet, false);
        }
    } else {
        archive.attach(packet, false);
    }
    if (archive.readObject(1, serverNetworkInfo_)) hasServerNetworkInfo_ = true;
    if (productInfo_ == nullptr) {
        std::unique_ptr<G2ProductInfo> product = services.createProductInfo(archive, 2);
        productInfo_ = std::move(product);
    }
    remoteStatus_ = services.createRemoteStatus(archive, 3);
    G2String nonce;
    archive.readObject(4, nonce);
    loginCredential().nonceText = nonce;
    readDevicePublicKeyText(archive, 5);
    archive.detach();
}

TlsPeer ClientSession::tlsPeer() const {
    TlsPeer peer;
    const bool named = !connectInfo_.tlsPeerName.isEmpty();
    peer.name = (named ? connectInfo_.tlsPeerName : connectInfo_.address).toNarrow();
    peer.port = named ? connectInfo_.tlsPeerPort : connectInfo_.port;
    peer.mode = serverNetworkInfo_.sslMode;
    peer.deadline = connectInfo_.stateWaitDeadline;
    return peer;
}

void ClientSession::continueAfterHello(bool kind1) {
    // The mode comes in clear from the device: one that would expose the
    // login is refused here, before the login is made.
    const TlsPeer peer = tlsPeer();
    std::string refusal;
    if (!admitTlsMode(peer.name, peer.port, peer.mode, refusal, peer.deadline)) {
        clientFacade_.onClientRefusal(*this, refusal);
        refuse(kReasonTlsFailed);
        return;
    }
    if (serverNetworkInfo_.sslMode != 0) {
        if (SessionContext* ctx = context()) {
            ctx->setTlsPeer(peer);
            ctx->asyncSslConnect();
        }
        return;
    }
    login(kind1);
}

// ---- login ---------------------------------------------------------------------------------------

void ClientSession::login(bool kind1) {
    ClientPacketAnalyzer* analyzer = clientFacade_.packetAnalyzerForVersion(remoteVersionInfo());
    if (analyzer == nullptr) analyzer = clientFacade_.packetAnalyzerForProduct(productInfo_.get());
    analyzer_.store(analyzer);
    if (analyzer == nullptr) {
        refuse(kReasonDeviceRefused);
        return;
    }

    LoginCredential& credential = loginCredential();
    Packet& packet = outgoingPacket();
    // The login request carries the password: its buffers are wiped when let go.
    packet.setWipesOnRelease(true);
    const std::uint8_t headerKind = kind1 ? Packet::kKind1 : Packet::kPTypeNew;
    const G2ProductInfoCaps::RemoteAccessableCaps* caps =
        productInfo_ != nullptr ? deviceProductServices().remoteAccessableCaps(*productInfo_) : nullptr;

    if (caps == nullptr || !caps->extendedLogin) {
        analyzer->makeLegacyLoginRequest(packet, credential, headerKind);
    } else {
        if (credential.loginMethod == LoginCredential::kMethodToken) {
            credential.newResponseText();
        } else {
            const G2Locale locale = conversionLocale();
            if (connectInfo_.viaRendezvous == 0) {
                // The field as the locale sees it, there and back.
                credential.setPassword(G2Secret::decode(credential.passwordText(), locale).encode(locale).view());
            }
            const bool plainClientSkips = connectInfo_.clientKind == ConnectInfo::kClientKindPlain &&
                                          caps->value23 != 0 && caps->list24.count(0) != 0;
            if (!plainClientSkips && !credential.nonceText.isEmpty()) {
                credential.newResponseText();
                const G2Secret composite = credential.challengePassword(
                    decodeField(credential.userText()), G2Secret::decode(credential.passwordText(), locale));
                credential.setPassword(composite.encode(locale).view());
            }
        }
        if (credential.loginMethod == LoginCredential::kMethodToken) {
            analyzer->makeEncryptedLoginRequest(packet, credential, clientFacade_.publicKeyText(),
                                                devicePublicKeyText_, connectInfo_.extraLoginObject);
        } else {
            analyzer->makeLoginRequest(packet, credential, clientFacade_.publicKeyText(), devicePublicKeyText_,
                                       headerKind, connectInfo_.extraLoginObject);
        }
    }
    setLoginState(kStateSendingLogin);
    loginTlsMode_.store(serverNetworkInfo_.sslMode);
    sendPacket(packet, CommonFacade::kDataPriority, 0, true);
}

void ClientSession::handleLoginReply(Packet& packet) {
    authorities_.clear();
    const std::uint16_t type = packet.type();
    // A device may explain itself, or ask for a second factor, before it answers the login.
    if (type == kTypeDisconnectNotice || type == kTypeDisconnectNoticeOld || type == kTypeTwoFactorMessage ||
        type == kTypeTwoFactorCancelResult) {
        if (facade().sessionPacketReceived(*this, packet)) restartReceive();
        return;
    }
    if (type != kTypeLoginReply && type != kTypeLoginReplyAlternative) {
        restartReceive();
        return;
    }
    // The device answered the login under the mode its hello named, taking
    // it or refusing it: only now is that mode its own word, not one a path
    // may have rewritten in clear.
    const TlsPeer peer = tlsPeer();
    rememberTlsMode(peer.name, peer.port, loginTlsMode_.load(), peer.deadline);

    ClientPacketAnalyzer& analyzer = clientPacketAnalyzer();
    std::int32_t result = 0;
    if (packet.remaining() < 4) {
        const auto value = static_cast<std::int8_t>(packet.readUInt8());
        result = analyzer.convertFlags(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
        loginResult_.store(result);
    } else {
        const std::uint32_t flags = packet.readUInt32();
        if (type == kTypeLoginReply) {
            result = analyzer.convertFlags(flags);
            loginResult_.store(result);
            loginFlags_.store(static_cast<std::int32_t>(flags));
            if (result != 0 && connectInfo_.clientKind == ConnectInfo::kClientKindRestricted) {
                if ((flags & kRestrictedLoginAllowed) == 0) {
                    overwriteCloseReason(kReasonRestrictedClient);
                    disconnect(false, false);
                    return;
                }
                loginFlags_.store(kRestrictedLoginFlags);
                if ((flags & kRestrictedLoginExtended) != 0) {
                    loginFlags_.store(kRestrictedExtendedLoginFlags);
                    authorities_.addLegacyAuthority(kRestrictedExtendedAuthority);
                }
            }
        } else {
            result = flags == 0 ? 3 : 0;
            loginResult_.store(result);
            loginFlags_.store(result);
        }
    }

    if (result == 0) {
        if (packet.remaining() >= 4) loginErrorCode_.store(static_cast<std::int32_t>(packet.readUInt32()));
        setLoginState(kStateRefused);
        std::int32_t reason = kReasonLoginFailed;
        if (packet.remaining() > 0) {
            // The device's statement of why, when it sent a readable one.
            try {
                G2Archive archive;
                archive.attach(packet, false);
                archive.readObject(1, disconnectInfo_);
                archive.detach();
                if (disconnectInfo_.reason != 0) reason = disconnectInfo_.reason;
            } catch (const G2Exception&) {
                reason = kReasonLoginFailed;
            }
        }
        overwriteCloseReason(reason);
        disconnect(false, false);
        return;
    }

    if (packet.remaining() > 4) {
        packet.readUInt32();  // not used
        try {
            G2Archive archive;
            archive.attach(packet, false);
            readDevicePublicKeyText(archive, 2);
            archive.readObject(4, authorities_);
            archive.detach();
        } catch (const G2Exception&) {
            // A malformed archive leaves the login as the flags made it.
        } catch (const std::exception&) {
        }
    }
    if (authorities_.authorities.empty()) {
        authorities_.addLegacyAuthorities(static_cast<std::uint32_t>(loginFlags_.load()));
    }
    setLoginState(kStateLoggedIn);
    setStatus(kConnected);
    clientFacade_.sessionConnected(*this);
    restartReceive();
}

void ClientSession::handleTunnelResult(Packet& packet) {
    const std::uint32_t result = packet.readUInt32();
    tunnelPath_.store(static_cast<std::int32_t>(packet.readUInt32()));
    if (result == 0) {
        setLoginState(kStateSendingHello);
        hello();
        return;
    }
    const auto reason = static_cast<std::int32_t>(packet.readUInt32());
    setLoginState(kStateTunnelFailed);
    overwriteCloseReason(reason);
    disconnect(false, false);
}

}  // namespace Ovix
