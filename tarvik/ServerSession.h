#pragma once
// The device end of one accepted connection: it answers the client's hello
// (after the OEM rule has decided whether the two belong together), reads the
// login, lets its facade authenticate it, sends the login result and from
// then on hands every packet to the facade. A connection that comes through
// the local tunnel proxy may first send its tunnel description (type 5500),
// which is answered with type 5501 before the hello.
//
// Every callback runs on the dispatcher thread of the session's context;
// replies are built in the session's own outgoing packet there. The state of
// the hello and login is kept without a lock (one connection's callbacks
// never run at once); what other threads may read (key text, addresses) is
// guarded by the session's own mutex.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/text/G2String.h"
#include "pemra/SocketAddress.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
#include "tarvik/CommonSession.h"

namespace Ovix {

class ServerFacade;
class ServerPacketAnalyzer;

class ServerSession : public CommonSession {
public:
    // States of the hello and login.
    enum LoginState : std::int32_t {
        kStateIdle = 0,                         // constructed or released
        kStateWaitHello = 1,                    // waiting for the hello or the tunnel description
        kStateSendingHelloReply = 2,            // hello accepted, reply being sent
        kStateWaitLogin = 3,
        kStateAuthenticating = 4,               // login received, authentication pending
        kStateSendingLoginAccepted = 5,
        kStateSendingLoginRefused = 6,
        kStateLoggedIn = 7,                     // normal traffic
        kStateClosing = 8,                      // closing after a refusal or an unexpected packet
        kStateSendingExtendedHelloRequest = 9,  // type 23 being sent
        kStateWaitExtendedHello = 10,           // waiting for type 24
        kStateSendingProxyResult = 12,          // 5501 being sent
        kStateTwoFactor = 14,                   // logged in, only type 437 passed on
    };

    // Packet types this session handles itself.
    enum PacketType : std::uint16_t {
        kTypeTwoFactorCancel = 437,
        kTypeTunnelRequest = 5500,
        kTypeTunnelResult = 5501,
    };

    // The largest body an accepted connection may send (10 MiB).
    static constexpr std::uint32_t kMaxBodyLength = 0xA00000;
    // The client kind when the hello ends after the version text.
    static constexpr std::uint8_t kDefaultClientKind = 2;

    explicit ServerSession(ServerFacade& facade);
    ~ServerSession() override;

    // ---- Session --------------------------------------------------------------------------
    // A server session never connects: both end the process by assertion.
    void connectCompleted(int error) override;
    void connectionFailed() override;
    void connectionClosed() override;
    void sendCompleted(int error, std::int32_t key, std::uint32_t totalLength) override;
    void sslAcceptCompleted() override;
    void sslAcceptFailed() override;

    // ---- CommonSession --------------------------------------------------------------------
    // Waits for the hello with the facade's analyzer.
    void onAcquired() override;
    void onReleased() override;
    void packetReceived(Packet& packet) override;
    // For a connection through the tunnel proxy whose description names an
    // external address other than its second address, that address (port 0)
    // when it is numeric; otherwise the context's peer. Host names are never
    // looked up here.
    SocketAddress peerAddress() override;
    // Throws NullPacketAnalyzerException "ServerSession::packetAnalyzer"
    // before the session was first acquired.
    PacketAnalyzer& packetAnalyzer() override;
    ServerPacketAnalyzer& serverPacketAnalyzer();

    // ---- replies ------------------------------------------------------------------------------
    // Type 5501: u32 result, u32 the description's connected path, u32 0;
    // sent on the data queue.
    void sendProxyResult(std::uint32_t result);
    // Type 3: code = flags x 4, or 3 when result is 2 or 3; result 3 carries
    // the facade's public-key text. State 5 when result is not 0, else 6
    // (the connection is closed once the reply is sent). A facade that
    // answered -1 to its authentication calls this to complete the login.
    void sendLoginResult(std::int32_t result, std::uint32_t flags, std::uint32_t extra);

    // ---- the OEM rule --------------------------------------------------------------------------
    // Client protocol codes of the OEM builds.
    static bool isOemProtocolCode(std::uint32_t protocolCode);
    // Server OEM codes that serve only their own clients.
    static bool isRestrictedServerOem(std::uint32_t oemCode);
    // True exactly for the client codes and server OEM codes that go together.
    static bool isOemProtocolCompatible(std::uint32_t protocolCode, std::uint32_t oemCode);

    // ---- state -------------------------------------------------------------------------------------
    ServerFacade& serverFacade() const { return serverFacade_; }
    std::int32_t loginState() const { return loginState_.load(); }
    std::uint8_t clientKind() const { return clientKind_.load(); }
    bool wantsProductInfo() const { return wantsProductInfo_.load(); }
    bool isProxied() const { return proxied_.load(); }
    // Copies, safe from any thread.
    std::vector<G2String> macAddresses() const;
    G2String clientPublicKeyText() const;
    G2QivProxyConnectionInfo proxyConnectionInfo() const;

protected:
    // Entering a logged-in state (7 or 14) ends the login deadline.
    void setLoginState(std::int32_t state);
    // State 8 and a close without draining.
    void closeAfterRefusal();

private:
    void handleHello(Packet& packet);
    void handleExtendedHello(Packet& packet);
    void handleLogin(Packet& packet);
    void handleTunnelRequest(Packet& packet);
    // The optional fields after the hello's version text.
    void readHelloTail(Packet& packet);
    // The type-25 reply to an extended hello (accepted or refused).
    void sendHelloReply(std::uint16_t type, std::int32_t key);

    ServerFacade& serverFacade_;
    std::atomic<ServerPacketAnalyzer*> analyzer_{nullptr};
    std::atomic<std::int32_t> loginState_{kStateIdle};
    std::atomic<bool> proxied_{false};
    std::atomic<std::uint8_t> clientKind_{kDefaultClientKind};
    std::atomic<bool> wantsProductInfo_{true};
    mutable std::mutex infoMutex_;
    G2QivProxyConnectionInfo proxyConnectionInfo_;
    SocketAddress proxiedPeerAddress_;
    std::vector<G2String> macAddresses_;
    G2String clientPublicKeyText_;
};

}  // namespace Ovix
