#pragma once
// The local proxy's connecting half for the direct paths: it connects to the
// device, sends the connection record first (the tunnel request, type 5500)
// when the record asks for the handshake, waits for the device's answer
// (type 5501 with status 0) and only then reports the connection; from then
// on bytes pass in chunks to the owner, which writes them to the local
// client, with flow control instead of buffering
// (qiv/G2QivProxyPassThrough.h). A device that refuses the tunnel, or
// answers anything else first, is disconnected and never reported as
// connected.
//
// The facade is abstract: the owner implements rawPacketReceived,
// onConnected and onDisconnected, which run on the dispatcher's worker
// threads with no facade lock held, and stops the facade in its own
// destructor.

#include <atomic>
#include <cstdint>

#include "qiv/G2QivProxyPassThrough.h"
#include "tarvik/ClientFacade.h"
#include "tarvik/ClientPacketAnalyzer.h"
#include "tarvik/ClientSession.h"

namespace Ovix {

class G2QivProxyInnerClientFacade;

class G2QivProxyInnerClientSession : public ClientSession, public G2QivProxyPassThrough {
public:
    enum TunnelState : std::int32_t {
        kPassThrough = 0,
        kSendingRequest = 1,  // the connection record is being sent
        kWaitAnswer = 2,      // waiting for the device's 5501
        kRefused = 3,
    };

    explicit G2QivProxyInnerClientSession(G2QivProxyInnerClientFacade& facade);
    ~G2QivProxyInnerClientSession() override;

    void setReceiveWindow(std::uint32_t size) override;

    std::int32_t tunnelState() const { return tunnelState_.load(); }

    // True for the device's answer that opens the tunnel: type 5501 whose
    // body starts with a status of 0.
    static bool tunnelAccepted(Packet& packet);

    // ClientSession's reset, then pass-through state and a fresh window.
    void reset() override;

    // ---- Session ----------------------------------------------------------------------------
    void connectCompleted(int error) override;
    void sendCompleted(int error, std::int32_t key, std::uint32_t totalLength) override;
    bool receiveComplete(int error) override;

    // ---- CommonSession -----------------------------------------------------------------------
    void packetReceived(Packet& packet) override;
    void restartReceive() override;
    PacketAnalyzer& packetAnalyzer() override;

private:
    // The tunnel is refused: the connection closes.
    void refuseTunnel();
    // The tunnel is open (or none was asked for): the facade hears of the
    // connection and the bytes pass through from now on.
    void passThrough();

    std::atomic<std::int32_t> tunnelState_{kPassThrough};
};

class G2QivProxyInnerClientFacade : public ClientFacade {
public:
    // ClientFacade's arguments.
    G2QivProxyInnerClientFacade(std::int32_t maxChannels, Dispatcher& dispatcher, std::uint32_t idleTimeout);
    ~G2QivProxyInnerClientFacade() override;

    // ---- ClientFacade ----------------------------------------------------------------------------
    ClientSession* createSession(ClientFacade& owner) override;
    // The shared pass-through analyzer, whatever the device's product or version.
    ClientPacketAnalyzer* packetAnalyzer() override;
    ClientPacketAnalyzer* packetAnalyzerForProduct(const G2ProductInfo* product) override;
    ClientPacketAnalyzer* packetAnalyzerForVersion(const VersionInfo& version) override;

    // The owner writes the chunk to the local client and returns how much the
    // next read may take; 0 pauses the connection until setReceiveWindow.
    virtual std::uint32_t rawPacketReceived(std::int32_t handle, Packet& chunk) = 0;

    // Writes the chunk to the device (data queue): false when the queue is
    // full; an unknown handle raises InvalidHandleException.
    bool sendRaw(std::int32_t handle, const Packet& chunk);
    // The handle's session resumes reading (see the session); an unknown
    // handle is ignored.
    void setReceiveWindow(std::int32_t handle, std::uint32_t size);
};

// Hands every chunk of a pass-through connection to the facade's rawPacketReceived.
using G2QivProxyInnerClientPacketAnalyzer =
    G2QivProxyChunkAnalyzer<ClientPacketAnalyzer, G2QivProxyInnerClientFacade,
                            &G2QivProxyInnerClientFacade::rawPacketReceived>;

}  // namespace Ovix
