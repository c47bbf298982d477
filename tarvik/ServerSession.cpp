#include "tarvik/ServerSession.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "core/runtime/G2Assert.h"
#include "pemra/Packet.h"
#include "pemra/SessionContext.h"
#include "product/G2ProductInfo.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "tarvik/ServerFacade.h"
#include "tarvik/ServerPacketAnalyzer.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

namespace {

constexpr std::uint32_t kMacAddressBytes = 6;

// One hardware address as 12 upper-case hex digits.
G2String macText(const std::uint8_t (&bytes)[kMacAddressBytes]) {
    char text[2 * kMacAddressBytes + 1] = {};
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return G2String(text);
}

// True when text is a numeric IPv4 or IPv6 address.
bool isNumericAddress(const G2String& text) {
    const std::string narrow = text.toNarrow();
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, narrow.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, narrow.c_str(), &v6) == 1;
}

}  // namespace

ServerSession::ServerSession(ServerFacade& facade) : CommonSession(facade, kMaxBodyLength), serverFacade_(facade) {}

ServerSession::~ServerSession() = default;

// ---- the OEM rule ------------------------------------------------------------------------------

bool ServerSession::isOemProtocolCode(std::uint32_t protocolCode) {
    switch (protocolCode) {
        case 15000: case 15001: case 18000: case 19000: case 20000: case 21000: case 22000:
        case 23000: case 24000: case 25000: case 25010: case 25020: case 26000:
            return true;
        default:
            return false;
    }
}

bool ServerSession::isRestrictedServerOem(std::uint32_t oemCode) {
    switch (oemCode) {
        case 140: case 141: case 150: case 170: case 171: case 240: case 241: case 242:
        case 270: case 280: case 480: case 510: case 511: case 520: case 550:
            return true;
        default:
            return false;
    }
}

bool ServerSession::isOemProtocolCompatible(std::uint32_t c, std::uint32_t s) {
    switch (c) {
        case 15000:
        case 15001:
            return s == 140 || s == 141;
        case 18000:
            return s == 150;
        case 19000:
            return s == 240 || s == 241 || s == 242;
        case 20000:
            return s == 270;
        case 21000:
            return s == 280;
        case 22000:
            return s == 170 || s == 490;
        case 23000:
            return s == 480;
        case 24000:
            return s == 520;
        case 25000:
            return s == 510 || s == 511 || s == 550;
        case 25010:
            return s == 510 || s == 550;
        case 25020:
            return s == 510 || s == 511;
        case 26000:
            return s == 171 || (s >= 1 && s <= 7) || (s >= 20 && s <= 26) || s == 410 || s == 411;
        case 10000:
        case 10001:
        case 11000:
        case 11001:
            return s == 171;
        default:
            return false;
    }
}

// ---- context callbacks ---------------------------------------------------------------------------

void ServerSession::connectCompleted(int /*error*/) {
    G2ASSERT(false, "server session must not implement connectCompleted");
}

void ServerSession::connectionFailed() { G2ASSERT(false, "server session must not implement connectionFailed"); }

void ServerSession::connectionClosed() {
    setStatus(kClosed);
    proxied_.store(false);
    wantsProductInfo_.store(true);
    // The facade releases the session (which clears the close reason and
    // wipes the credential). From then on the channel may already serve a new
    // connection: nothing of the session is touched after this call.
    serverFacade_.sessionClosed(*this, closeReason());
}

void ServerSession::sslAcceptCompleted() { restartReceive(); }

void ServerSession::sslAcceptFailed() { closeAfterRefusal(); }

void ServerSession::onAcquired() {
    loginState_.store(kStateWaitHello);
    analyzer_.store(&serverFacade_.packetAnalyzer());
    // A connection that never logs in must not hold its channel until the
    // idle time-out: the hello and the login have a deadline of their own.
    if (SessionContext* ctx = context()) ctx->setDeadline(serverFacade_.loginDeadline());
    restartReceive();
}

void ServerSession::setLoginState(std::int32_t state) {
    loginState_.store(state);
    if (state == kStateLoggedIn || state == kStateTwoFactor) {
        if (SessionContext* ctx = context()) ctx->setDeadline(0);
    }
}

void ServerSession::onReleased() { loginState_.store(kStateIdle); }

PacketAnalyzer& ServerSession::packetAnalyzer() { return serverPacketAnalyzer(); }

ServerPacketAnalyzer& ServerSession::serverPacketAnalyzer() {
    ServerPacketAnalyzer* analyzer = analyzer_.load();
    if (analyzer == nullptr) throw NullPacketAnalyzerException(G2String(u"ServerSession::packetAnalyzer"));
    return *analyzer;
}

void ServerSession::closeAfterRefusal() {
    loginState_.store(kStateClosing);
    disconnect(false, false);
}

// ---- receiving -------------------------------------------------------------------------------------

void ServerSession::packetReceived(Packet& packet) {
    packet.seekBody();
    const std::uint16_t type = packet.type();
    switch (loginState_.load()) {
        case kStateWaitHello:
            if (type == kTypeTunnelRequest) {
                handleTunnelRequest(packet);
            } else if (type == ServerPacketAnalyzer::kHello) {
                handleHello(packet);
            } else {
                // Nothing else may open a connection: it is closed rather
                // than left open without reading.
                closeAfterRefusal();
            }
            return;
        case kStateWaitLogin:
            if (type == ServerPacketAnalyzer::kLegacyLoginRequest || type == ServerPacketAnalyzer::kLoginRequest) {
                handleLogin(packet);
            } else {
                closeAfterRefusal();
            }
            return;
        case kStateLoggedIn:
            if (facade().sessionPacketReceived(*this, packet)) restartReceive();
            return;
        case kStateWaitExtendedHello:
            if (type == ServerPacketAnalyzer::kExtendedHello) {
                handleExtendedHello(packet);
            } else {
                closeAfterRefusal();
            }
            return;
        case kStateTwoFactor:
            if (type == kTypeTwoFactorCancel) {
                if (facade().sessionPacketReceived(*this, packet)) restartReceive();
            } else {
                closeAfterRefusal();
            }
            return;
        default:
            disconnect(false, false);
            return;
    }
}

void ServerSession::handleTunnelRequest(Packet& packet) {
    loginState_.store(kStateSendingProxyResult);
    G2QivProxyConnectionInfo info;
    {
        G2Archive archive;
        archive.attach(packet, false);
        archive.readObject(1, info);
        archive.detach();
    }
    {
        std::lock_guard<std::mutex> lock(infoMutex_);
        proxyConnectionInfo_ = std::move(info);
    }
    proxied_.store(true);
    sendProxyResult(0);
}

void ServerSession::readHelloTail(Packet& packet) {
    clientKind_.store(packet.remaining() > 0 ? packet.readUInt8() : kDefaultClientKind);

    std::vector<G2String> addresses;
    if (packet.remaining() > 0) {
        const std::uint32_t count = packet.readUInt32();
        // The count is checked against the bytes there before anything is made.
        const auto available = static_cast<std::uint32_t>(std::max(packet.remaining(), 0));
        if (count > available / kMacAddressBytes) {
            throw G2RangeException(G2String(u"ServerSession::packetReceived"), 0,
                                   static_cast<std::int32_t>(available / kMacAddressBytes),
                                   static_cast<std::int32_t>(std::min<std::uint32_t>(count, 0x7fffffffu)));
        }
        addresses.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t bytes[kMacAddressBytes];
            packet.readBytes(bytes, kMacAddressBytes);
            addresses.push_back(macText(bytes));
        }
    }
    {
        std::lock_guard<std::mutex> lock(infoMutex_);
        macAddresses_ = std::move(addresses);
    }

    bool wants = true;
    if (packet.remaining() > 0) {
        try {
            G2Archive archive;
            archive.attach(packet, false);
            archive.readBool(1, wants);
            archive.detach();
        } catch (const G2Exception&) {
            // A malformed optional archive is ignored.
            wants = true;
        }
    }
    wantsProductInfo_.store(wants);
}

void ServerSession::handleHello(Packet& packet) {
    ServerPacketAnalyzer& analyzer = serverPacketAnalyzer();
    VersionInfo& remote = remoteVersionInfo();
    analyzer.readHello(remote, packet);
    readHelloTail(packet);
    loginCredential().newNonceText();

    const auto c = static_cast<std::uint32_t>(remote.productCode);
    const std::uint32_t s = serverFacade_.serverOemCode();
    const bool a = isOemProtocolCode(c);
    const bool b = isRestrictedServerOem(s);
    std::uint16_t reply = ServerPacketAnalyzer::kHelloReply;
    if (a && b) {
        reply = ServerPacketAnalyzer::kExtendedHelloRequest;
        loginState_.store(kStateSendingExtendedHelloRequest);
    } else if (a != b && !isOemProtocolCompatible(c, s)) {
        reply = ServerPacketAnalyzer::kExtendedHelloReply;  // the refusal
        loginState_.store(kStateClosing);
    } else {
        loginState_.store(kStateSendingHelloReply);
    }

    Packet& out = outgoingPacket();
    switch (reply) {
        case ServerPacketAnalyzer::kExtendedHelloRequest:
            analyzer.makeExtendedHelloRequest(out);
            break;
        case ServerPacketAnalyzer::kExtendedHelloReply:
            analyzer.makeHelloRefusal(out);
            break;
        default: {
            const auto product = wantsProductInfo_.load() ? serverFacade_.helloProduct() : nullptr;
            analyzer.makeHelloReply(out, serverFacade_.serverNetworkInfo(), product.get(),
                                    serverFacade_.helloExtraObject(0), loginCredential().nonceText);
            break;
        }
    }
    sendPacket(out, CommonFacade::kDataPriority, reply, true);
}

void ServerSession::handleExtendedHello(Packet& packet) {
    ServerPacketAnalyzer& analyzer = serverPacketAnalyzer();
    std::uint32_t c = 0;
    analyzer.readExtendedHello(c, packet);
    const std::uint32_t s = serverFacade_.serverOemCode();
    const bool ok = !isRestrictedServerOem(s) || isOemProtocolCompatible(c, s);
    loginState_.store(ok ? kStateSendingHelloReply : kStateClosing);
    Packet& out = outgoingPacket();
    if (ok) {
        const auto product = wantsProductInfo_.load() ? serverFacade_.helloProduct() : nullptr;
        analyzer.makeExtendedHelloReply(out, 1, s, serverFacade_.serverNetworkInfo(), product.get(),
                                        serverFacade_.helloExtraObject(0), loginCredential().nonceText);
    } else {
        analyzer.makeHelloRefusal(out);
    }
    sendPacket(out, CommonFacade::kDataPriority, 0, true);
}

void ServerSession::handleLogin(Packet& packet) {
    {
        std::lock_guard<std::mutex> lock(infoMutex_);
        clientPublicKeyText_.clear();
    }
    ServerPacketAnalyzer& analyzer = serverPacketAnalyzer();
    LoginCredential& credential = loginCredential();
    const G2ProductInfo* product = serverFacade_.productInfo();

    if (packet.type() == ServerPacketAnalyzer::kLegacyLoginRequest) {
        if (!serverFacade_.legacyLoginAllowed()) {
            closeAfterRefusal();
            return;
        }
        const auto* remote = dynamic_cast<const G2ProductInfo_RemoteAccessable*>(product);
        const bool hash = remote != nullptr && remote->remoteAccessableCaps.extendedLogin;
        analyzer.readLegacyLoginRequest(credential, packet, hash);
    } else {
        G2String keyText;
        analyzer.readLoginRequest(credential, keyText, packet);
        std::lock_guard<std::mutex> lock(infoMutex_);
        clientPublicKeyText_ = std::move(keyText);
    }

    loginState_.store(kStateAuthenticating);
    std::int32_t result = ServerFacade::kLoginRefused;
    std::uint32_t extra = 0;
    if (product != nullptr && product->oem == ServerFacade::kExtraAuthenticationOem) {
        result = serverFacade_.authenticateSessionWithExtra(*this, credential, extra);
    } else {
        result = serverFacade_.authenticateSession(*this, credential);
    }
    credential.authResult = result;
    if (result == ServerFacade::kLoginNoReply || loginState_.load() == kStateTwoFactor) return;
    sendLoginResult(result, serverFacade_.loginResultFlags(), extra);
}

// ---- replies -------------------------------------------------------------------------------------------

void ServerSession::sendProxyResult(std::uint32_t result) {
    std::uint8_t path = 0;
    {
        std::lock_guard<std::mutex> lock(infoMutex_);
        path = proxyConnectionInfo_.connectedPath;
    }
    Packet& out = outgoingPacket();
    out.begin(kTypeTunnelResult, Packet::kPTypeNew);
    out.writeUInt32(result);
    out.writeUInt32(path);
    out.writeUInt32(0);
    out.end(false);
    sendPacket(out, CommonFacade::kDataPriority, 0, true);
}

void ServerSession::sendLoginResult(std::int32_t result, std::uint32_t flags, std::uint32_t extra) {
    std::uint32_t code = flags * 4;
    if (result == ServerFacade::kLoginAcceptedFull || result == ServerFacade::kLoginAcceptedWithKey) code |= 3;
    G2String text;
    if (result == ServerFacade::kLoginAcceptedWithKey) text = serverFacade_.publicKeyText();
    Packet& out = outgoingPacket();
    serverPacketAnalyzer().makeLoginResult(out, code, extra, text);
    loginState_.store(result != ServerFacade::kLoginRefused ? kStateSendingLoginAccepted : kStateSendingLoginRefused);
    sendPacket(out, CommonFacade::kDataPriority, 0, true);
}

// ---- sending -------------------------------------------------------------------------------------------

void ServerSession::sendCompleted(int /*error*/, std::int32_t key, std::uint32_t totalLength) {
    switch (loginState_.load()) {
        case kStateSendingHelloReply:
            loginState_.store(kStateWaitLogin);
            if (sslMode() != 0) {
                if (SessionContext* ctx = context()) ctx->asyncSslAccept();
            } else {
                restartReceive();
            }
            break;
        case kStateAuthenticating:
            break;
        case kStateSendingLoginAccepted:
            setLoginState(kStateLoggedIn);
            setStatus(kConnected);
            serverFacade_.sessionAccepted(*this);
            restartReceive();
            break;
        case kStateSendingLoginRefused:
            closeAfterRefusal();
            break;
        case kStateLoggedIn:
            facade().sessionSendCompleted(*this, key, totalLength);
            break;
        case kStateSendingExtendedHelloRequest:
            loginState_.store(kStateWaitExtendedHello);
            restartReceive();
            break;
        case kStateSendingProxyResult:
            loginState_.store(kStateWaitHello);
            restartReceive();
            break;
        case kStateTwoFactor:
            restartReceive();
            break;
        default:
            disconnect(false, false);
            break;
    }
}

// ---- look-ups --------------------------------------------------------------------------------------------

SocketAddress ServerSession::peerAddress() {
    if (proxied_.load()) {
        std::lock_guard<std::mutex> lock(infoMutex_);
        const G2String& external = proxyConnectionInfo_.externalAddress;
        if (proxyConnectionInfo_.address1 != external && isNumericAddress(external)) {
            proxiedPeerAddress_.setAddress(external, 0, false);
            return proxiedPeerAddress_;
        }
    }
    return CommonSession::peerAddress();
}

std::vector<G2String> ServerSession::macAddresses() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return macAddresses_;
}

G2String ServerSession::clientPublicKeyText() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return clientPublicKeyText_;
}

G2QivProxyConnectionInfo ServerSession::proxyConnectionInfo() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return proxyConnectionInfo_;
}

}  // namespace Ovix
