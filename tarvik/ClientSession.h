#pragma once
// The client end of one connection to a recorder or camera. Given a
// connection record it connects (to the device, or to the local tunnel proxy,
// which it first tells where to go), sends the hello, reads the device's
// hello reply (version, network description, product description, status),
// starts TLS when the device asks for it, chooses the packet analyzer, sends
// one of the three login requests and reads the login reply. From then on it
// hands every packet to its facade.
//
// Every callback runs on the dispatcher thread of the session's context; the
// hello, the tunnel request and the login are built in the session's own
// outgoing packet there. The facade's connect fills the connection record on
// the application's thread before the connect is requested.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/text/G2String.h"
#include "pemra/SessionContext.h"
#include "records/messages/G2OvixDisconnectInfo.h"
#include "tarvik/CommonSession.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/G2LoginAuthorities.h"
#include "tarvik/ServerNetworkInfo.h"

namespace Ovix {

class ClientFacade;
class ClientPacketAnalyzer;
class G2Archive;
class G2Object;
class G2ProductInfo;

class ClientSession : public CommonSession {
public:
    // States of the hello and login.
    enum LoginState : std::int32_t {
        kStateIdle = 0,
        kStateWaitHelloReply = 1,        // hello sent (or none sent)
        kStateSendingHello = 2,
        kStateWaitLoginReply = 3,
        kStateSendingLogin = 4,
        kStateLoggedIn = 5,
        kStateRefused = 6,               // a failure is recorded, the connection is closing
        kStateSendingExtendedHello = 7,  // the answer to type 23
        kStateWaitExtendedHelloReply = 8,
        kStateSendingTunnelRequest = 9,  // packet 5500
        kStateWaitTunnelResult = 10,     // packet 5501
        kStateTunnelFailed = 11,
    };

    // Packet types of the hello and login.
    enum PacketType : std::uint16_t {
        kTypeLoginReply = 3,
        kTypeHelloRefused = 9,
        kTypeDisconnectNoticeOld = 17,
        kTypeHello = 10,
        kTypeHelloReply = 20,
        kTypeExtendedHelloRequest = 23,
        kTypeExtendedHello = 24,
        kTypeExtendedHelloReply = 25,
        kTypeDisconnectNotice = 357,
        kTypeTwoFactorMessage = 434,
        kTypeTwoFactorCancelResult = 437,
        kTypeLoginReplyAlternative = 3002,
        kTypeTunnelRequest = 5500,
        kTypeTunnelResult = 5501,
    };

    // The protocol identifier that opens a hello and its replies.
    static constexpr std::uint32_t kProtocolId = 0x198C8C14;

    // Close reasons this session records.
    static constexpr std::int32_t kReasonHelloRefused = 2;      // refused hello, or closed while waiting for it
    static constexpr std::int32_t kReasonDeviceRefused = 3;     // no analyzer, or the device refused the client
    static constexpr std::int32_t kReasonLoginFailed = 4;       // wrong identifier, refused login, ...
    static constexpr std::int32_t kReasonRestrictedClient = 25; // kind-3 client without flag bit 14
    static constexpr std::int32_t kReasonTlsFailed = 27;

    explicit ClientSession(ClientFacade& facade);
    ~ClientSession() override;

    // Called by the facade's connect right after acquire: keeps a copy of the
    // record, prepares the credentials and requests the connect to
    // connectTarget(info).
    void setConnectInfo(const ConnectInfo& info);
    // The same with the target already worked out by the caller.
    void setConnectInfo(const ConnectInfo& info, const SocketAddress& target);
    // Where a record's connection goes: the tunnel proxy when the record's
    // tunnel description names one, else the device's address and port (a
    // host name is resolved here).
    static SocketAddress connectTarget(const ConnectInfo& info);
    // Replaces the last reason the device gave for closing (packets 17 and 357).
    void setDisconnectInfo(const G2OvixDisconnectInfo& info);
    // Packet 5500 holding the record's tunnel description, sent on the data queue.
    void sendProxyConnectionInfo();

    // The client's own version (that of the connection record).
    virtual const VersionInfo& versionInfo() const;
    // Back to the unconnected state: login result, state and flags 0, status
    // closed, SSL mode 0, no analyzer, authorities cleared, network
    // description zeroed, product description and status released, tunnel
    // path and login error code 0.
    virtual void reset();

    // ---- Session ----------------------------------------------------------------------
    void connectCompleted(int error) override;
    void connectionFailed() override;
    void connectionClosed() override;
    void sendCompleted(int error, std::int32_t key, std::uint32_t totalLength) override;
    void sslConnectCompleted() override;
    void sslConnectFailed() override;

    // ---- CommonSession ----------------------------------------------------------------
    void onAcquired() override;
    // The session is free again: it is reset here, while its channel cannot
    // be taken by a new connection yet.
    void onReleased() override;
    void packetReceived(Packet& packet) override;
    // Throws NullPacketAnalyzerException "ClientSession::packetAnalyzer"
    // until the login step has chosen an analyzer.
    PacketAnalyzer& packetAnalyzer() override;
    // Null when the device's hello reply carried no network record.
    const ServerNetworkInfo* serverNetworkInfo() const override {
        return hasServerNetworkInfo_ ? &serverNetworkInfo_ : nullptr;
    }
    G2ProductInfo* productInfo() const override { return productInfo_.get(); }

    // The same analyzer as the client's analyzer class.
    ClientPacketAnalyzer& clientPacketAnalyzer();

    // ---- state (read on the dispatcher thread, or once the connection is
    // known to be quiet) ----------------------------------------------------------------
    ClientFacade& clientFacade() const { return clientFacade_; }
    std::int32_t loginState() const { return loginState_.load(); }
    std::int32_t loginResult() const { return loginResult_.load(); }
    std::int32_t loginFlags() const { return loginFlags_.load(); }
    std::int32_t tunnelPath() const { return tunnelPath_.load(); }
    std::int32_t loginErrorCode() const { return loginErrorCode_.load(); }
    // The TLS mode the login request (user name and password) went under,
    // the one the device's hello asked for (0: none, in clear); -1 until a
    // login request is sent.
    std::int32_t loginTlsMode() const { return loginTlsMode_.load(); }
    const G2LoginAuthorities& authorities() const { return authorities_; }
    const ConnectInfo& connectInfo() const { return connectInfo_; }
    const G2OvixDisconnectInfo& disconnectInfo() const { return disconnectInfo_; }
    const std::shared_ptr<G2ProductInfo>& productInfoShared() const { return productInfo_; }
    // The device status of the hello reply (see DeviceProductServices).
    const std::shared_ptr<G2Object>& remoteStatus() const { return remoteStatus_; }
    // The device's public-key text from its hello or login reply (a copy;
    // safe from any thread).
    G2String devicePublicKeyText() const;

protected:
    // Sends the hello in the form the record asks for (or none).
    void hello();
    // Chooses the analyzer and sends the login request; kind1: the request
    // goes with header kind 1.
    void login(bool kind1);
    // The network description, product description, status, nonce and device
    // key of a hello reply, or the legacy product when it carries none.
    void readDeviceInfo(Packet& packet);
    bool hasDeviceInfo(const Packet& packet) const;
    // TLS when the device asks for it, otherwise the login.
    void continueAfterHello(bool kind1);
    // The device as the user named it, with the TLS mode of its hello reply.
    TlsPeer tlsPeer() const;
    // Records reason, enters the refused state and closes.
    void refuse(std::int32_t reason);
    void setLoginState(std::int32_t state) { loginState_.store(state); }

private:
    void handleHelloReply(Packet& packet);
    void handleLegacyHelloReply(Packet& packet);
    void handleExtendedHelloRequest();
    // Steps 1 to 4 of the type-20 and type-25 replies: false when refused.
    bool readHelloReplyHead(Packet& packet);
    void handleLoginReply(Packet& packet);
    void handleTunnelResult(Packet& packet);
    // The four version bytes of a hello reply as the remote version text.
    void readRemoteVersionText(Packet& packet);
    // Reads item tag of archive as the device's key text (empty when absent).
    void readDevicePublicKeyText(G2Archive& archive, std::uint8_t tag);

    ClientFacade& clientFacade_;
    std::atomic<ClientPacketAnalyzer*> analyzer_{nullptr};
    std::atomic<std::int32_t> loginState_{kStateIdle};
    std::atomic<std::int32_t> loginResult_{0};
    std::atomic<std::int32_t> loginFlags_{0};
    std::atomic<std::int32_t> loginTlsMode_{-1};
    G2LoginAuthorities authorities_;
    G2LoginAuthorities secondAuthorities_;
    ConnectInfo connectInfo_;
    G2OvixDisconnectInfo disconnectInfo_;
    ServerNetworkInfo serverNetworkInfo_;
    bool hasServerNetworkInfo_ = false;
    std::shared_ptr<G2ProductInfo> productInfo_;
    std::shared_ptr<G2Object> remoteStatus_;
    std::atomic<std::int32_t> tunnelPath_{0};
    std::atomic<std::int32_t> loginErrorCode_{0};
    // Written on the dispatcher thread; copied out for other threads under
    // its own mutex.
    mutable std::mutex keyTextMutex_;
    G2String devicePublicKeyText_;
};

}  // namespace Ovix
