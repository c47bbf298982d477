#pragma once
// A client facade whose connections go to a SOCKS version 5 server and become
// plain byte tunnels: in place of the recorder protocol's hello and login a
// session runs the SOCKS negotiation (qiv/G2SocksNegotiation.h) with the user
// name and password of its connection record, and receives raw bytes instead
// of framed packets.
//
// The facade's user hears of each step through the SOCKS client's events
// (qiv/G2SocksClientEvents.h): onConnected, then onNegotiated; after a
// successful negotiation it sends the CONNECT request (sendConnectRequest),
// hears onTunnelReady, and from then on sends tunnel bytes with send and
// receives them through onDataReceived, whose result is the largest next
// receive (0 pauses the connection until setReceiveWindow). A negotiation
// that fails is reported and its connection closed.
//
// Every event runs on a worker thread of the facade's dispatcher with no
// facade lock held; connect, sendConnectRequest and send may be called from
// any thread.

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/text/G2Secret.h"
#include "qiv/G2QivProxyPassThrough.h"
#include "qiv/G2SocksClientEvents.h"
#include "qiv/G2SocksNegotiation.h"
#include "tarvik/ClientFacade.h"
#include "tarvik/ClientPacketAnalyzer.h"
#include "tarvik/ClientSession.h"

namespace Ovix {

class G2SocksClientFacade;

// Hands the bytes of an open tunnel to the facade's onDataReceived.
// Stateless: one instance serves every session.
class G2SocksClientPacketAnalyzer : public ClientPacketAnalyzer {
public:
    G2SocksClientPacketAnalyzer() = default;
    ~G2SocksClientPacketAnalyzer() override;

    static G2SocksClientPacketAnalyzer& shared();

    bool analyze(std::int32_t handle, Packet& chunk, CommonFacade& listener) override;
};

class G2SocksClientSession : public ClientSession, public G2QivProxyPassThrough, private G2SocksNegotiation::Peer {
public:
    explicit G2SocksClientSession(G2SocksClientFacade& facade);
    ~G2SocksClientSession() override;

    // Resumes a tunnel paused by onDataReceived's 0 (G2QivProxyPassThrough).
    void setReceiveWindow(std::uint32_t size) override;
    // ClientSession's reset; the negotiation back to idle, a fresh window.
    void reset() override;

    // ---- Session ----------------------------------------------------------------------------
    // Reports the connection, sends the greeting and starts receiving.
    void connectCompleted(int error) override;
    // Straight to the facade's send completion.
    void sendCompleted(int error, std::int32_t key, std::uint32_t totalLength) override;
    // Every completed receive is handed on as it is.
    bool receiveComplete(int error) override;

    // ---- CommonSession -----------------------------------------------------------------------
    void onAcquired() override;
    // The negotiation's bytes, or the tunnel's.
    void packetReceived(Packet& packet) override;
    // A raw receive of at most the window.
    void restartReceive() override;
    PacketAnalyzer& packetAnalyzer() override;

private:
    // ---- G2SocksNegotiation::Peer ---------------------------------------------------------------
    bool sendMessage(const std::vector<std::uint8_t>& message) override;
    void negotiated(bool success) override;
    void tunnelReady(std::uint8_t replyCode) override;
    void closeConnection() override;

    std::int32_t handle();

    G2SocksClientFacade& socksFacade_;
    // Guards the negotiation; held while it reports (recursive, since a
    // report may lead back into the session on the same thread).
    std::recursive_mutex negotiationLock_;
    G2SocksNegotiation negotiation_;
};

class G2SocksClientFacade : public ClientFacade, public G2SocksClientEvents {
public:
    // ClientFacade's arguments.
    G2SocksClientFacade(std::int32_t maxChannels, Dispatcher& dispatcher, std::uint32_t idleTimeout);
    ~G2SocksClientFacade() override;

    // ---- ClientFacade ----------------------------------------------------------------------------
    ClientSession* createSession(ClientFacade& owner) override;
    ClientPacketAnalyzer* packetAnalyzer() override;
    ClientPacketAnalyzer* packetAnalyzerForProduct(const G2ProductInfo* product) override;
    ClientPacketAnalyzer* packetAnalyzerForVersion(const VersionInfo& version) override;

    // Connects to the SOCKS server of the record; the record's user name and
    // password are the credentials. The handle, or -1 when the user name or
    // the password is longer than 255 UTF-8 bytes (nothing is sent), no
    // channel is free or the connect cannot be started.
    std::int32_t connect(const ConnectInfo& server, std::int32_t userValue);
    // The CONNECT request for the target record (its address kind, address
    // and relay port); false when the handle is unknown, the queue is full or
    // the target has no address form (nothing is sent then).
    bool sendConnectRequest(std::int32_t handle, const G2NetworkInfo& target);
    // Tunnel bytes (data queue): false when the queue is full; an unknown
    // handle raises InvalidHandleException.
    bool send(std::int32_t handle, const Packet& packet);
    // The handle's tunnel resumes receiving with at most size bytes a time
    // when onDataReceived had paused it; an unknown handle is ignored.
    void setReceiveWindow(std::int32_t handle, std::uint32_t size);

    // The handle of a channel, read without the facade mutex: a session
    // reports its negotiation holding its negotiation lock, which connect
    // takes while holding the facade mutex.
    std::int32_t handleOfChannel(std::int32_t channel) { return handleMap().handleOf(channel); }

    // The secret of the challenge-response method; method 03 is offered to
    // the servers of later connections only while it is not empty.
    void setChapSecret(const G2Secret& secret);
    G2Secret chapSecret() const;

private:
    mutable std::mutex secretLock_;
    G2Secret chapSecret_;
};

}  // namespace Ovix
