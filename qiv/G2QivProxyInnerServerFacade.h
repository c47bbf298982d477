#pragma once
// The local proxy's listening half. The login client connects to it on
// 127.0.0.1, sends the device's connection record as its first packet (the
// tunnel request, type 5500) and, once the proxy has answered (type 5501,
// sent by the owner), runs its recorder protocol through the connection as
// if it talked to the device. This half never decodes that protocol: after
// the first packet, bytes pass in chunks to the owner, which carries them to
// the device, with flow control instead of buffering (qiv/G2QivProxyPassThrough.h).
//
// The facade listens on 127.0.0.1 only and closes any connection whose peer
// is not a loopback address: the tunnel request carries a user name and a
// password and names where the proxy connects.
//
// The facade is abstract: the owner implements openTunnel, forwardFromInner,
// onAccepted and onDisconnected, which run on the dispatcher's worker thread
// with no facade lock held, and stops the facade in its own destructor.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "qiv/G2QivProxyPassThrough.h"
#include "tarvik/ServerFacade.h"
#include "tarvik/ServerNetworkInfo.h"
#include "tarvik/ServerPacketAnalyzer.h"
#include "tarvik/ServerSession.h"

namespace Ovix {

class G2ProductInfo;
class G2QivProxyConnectionInfo;
class G2QivProxyInnerServerFacade;
class SocketAddress;

class G2QivProxyInnerServerSession : public ServerSession, public G2QivProxyPassThrough {
public:
    enum TunnelState : std::int32_t {
        kPassThrough = 0,
        kWaitTunnelRequest = 1,  // a new connection
        kWaitFirstSend = 2,      // the request was handed on; until the first send to the client completes
        kRefused = 3,            // the first packet was no tunnel request, or the peer is not local
    };

    explicit G2QivProxyInnerServerSession(G2QivProxyInnerServerFacade& facade);
    ~G2QivProxyInnerServerSession() override;

    void setReceiveWindow(std::uint32_t size) override;

    std::int32_t tunnelState() const { return tunnelState_.load(); }
    // Bytes of this connection dropped because they were read before the
    // first write to the client began (see receiveComplete); 0 again on
    // every acquisition.
    std::uint64_t discardedBytes() const { return discardedBytes_.load(); }

    // The connection record of a tunnel request (item 1 of the archive in
    // its body; an absent item leaves the record as it is). A malformed
    // archive raises its G2Exception.
    static void readTunnelRequest(Packet& packet, G2QivProxyConnectionInfo& info);

    // ---- Session ----------------------------------------------------------------------------
    // The first send that completes opens the pass-through; bytes held for
    // it are forwarded then.
    void sendCompleted(int error, std::int32_t key, std::uint32_t totalLength) override;
    // While the tunnel opens, what the one raw receive issued after the
    // request brings is dropped when no write to the client had begun when
    // it was read: the client sent it before it could have had the answer.
    // Read once a write had begun, it may be the client's reply to that
    // answer: it is held and forwarded when the write completes.
    bool receiveComplete(int error) override;
    // A record is about to be written: from then on, bytes read while the
    // tunnel opens are held instead of dropped.
    void setSendState(std::int32_t state) override;

    // ---- CommonSession -----------------------------------------------------------------------
    // Logged in at once (no hello from the local client), reported to the
    // owner, then waits for the tunnel request.
    void onAcquired() override;
    void packetReceived(Packet& packet) override;
    void restartReceive() override;
    PacketAnalyzer& packetAnalyzer() override;

private:
    // What becomes of the bytes of a completed receive.
    enum class Received { kForward, kHold, kDiscard, kIgnore };
    Received classifyReceived();
    // Whether the client is on loopback and is a socket of this very process
    // (the login client); any other connection is closed unread.
    bool isOwnClient();

    G2QivProxyInnerServerFacade& innerFacade_;
    std::atomic<std::int32_t> tunnelState_{kWaitTunnelRequest};
    std::atomic<std::uint64_t> discardedBytes_{0};
    // Guards the move from waiting for the first send to pass-through against
    // the receive issued meanwhile; never held while the facade or the
    // context is called.
    std::mutex openingLock_;
    bool openingReceive_ = false;  // the receive issued after the request has not completed
    bool holding_ = false;         // the receive packet holds bytes for the pass-through
    // A record for the client went to be written (set before its write).
    std::atomic<bool> writeBegun_{false};
};

class G2QivProxyInnerServerFacade : public ServerFacade {
public:
    // ServerFacade's arguments (the proxy gives 64 channels, its port, its
    // dispatcher and 120000 ms).
    G2QivProxyInnerServerFacade(std::int32_t maxChannels, std::uint16_t port, Dispatcher& dispatcher,
                                std::uint32_t timeout);
    ~G2QivProxyInnerServerFacade() override;

    // True for 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8 addresses.
    static bool isLoopbackPeer(const SocketAddress& peer);

    // ---- ServerFacade ----------------------------------------------------------------------------
    // Binds 127.0.0.1 whatever address is asked for (no IPv6).
    bool startServer(std::uint16_t port, std::int32_t sslMode, std::uint32_t ipv4Address, bool allowIpv6) override;
    ServerSession* createSession() override;
    ServerPacketAnalyzer& packetAnalyzer() override;
    const G2ProductInfo* productInfo() override;
    const ServerNetworkInfo& serverNetworkInfo() override;
    using ServerFacade::productInfo;
    using ServerFacade::serverNetworkInfo;

    // ---- the tunnel ------------------------------------------------------------------------------
    // The session's first packet was a tunnel request: openTunnel with the
    // session's handle (-1 when its channel has none any more).
    virtual void tunnelRequested(G2QivProxyInnerServerSession& session, const G2QivProxyConnectionInfo& info);
    // The owner starts a tunnel for the record.
    virtual void openTunnel(std::int32_t handle, const G2QivProxyConnectionInfo& info) = 0;
    // The owner sends the chunk towards the device and returns the free send
    // space of the device side afterwards; 0 pauses the connection until
    // setReceiveWindow.
    virtual std::uint32_t forwardFromInner(std::int32_t handle, Packet& chunk) = 0;

    // Writes the chunk to the local client (data queue): false when the
    // queue is full; an unknown handle raises InvalidHandleException.
    bool sendRaw(std::int32_t handle, const Packet& chunk);
    // The handle's session resumes reading (see the session); an unknown
    // handle is ignored.
    void setReceiveWindow(std::int32_t handle, std::uint32_t size);

private:
    std::unique_ptr<G2ProductInfo> productInfo_;
    ServerNetworkInfo serverNetworkInfo_;
};

// Hands every chunk of a pass-through connection to the facade's
// forwardFromInner; what it returns becomes the session's window.
using G2QivProxyInnerServerPacketAnalyzer =
    G2QivProxyChunkAnalyzer<ServerPacketAnalyzer, G2QivProxyInnerServerFacade,
                            &G2QivProxyInnerServerFacade::forwardFromInner>;

}  // namespace Ovix
