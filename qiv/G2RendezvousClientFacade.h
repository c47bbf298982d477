#pragma once
// The client end of the conversation with rendezvous servers. A connection
// to a rendezvous server is an ordinary client connection of the recorder
// protocol (hello and login, unchanged); afterwards the client sends its two
// requests and receives the server's messages as packets whose body is an
// archive holding the message as item 1. The facade sends with header kind
// 4; it reads whatever header kind the server uses.
//
// Every listener call and the analyzer run on the worker thread of the
// facade's dispatcher. The two senders may be called from any thread; they
// are serialised by the facade's request-packet mutex. The listener is set
// once, before start.

#include <atomic>
#include <cstdint>

#include "tarvik/ClientFacade.h"
#include "tarvik/ClientPacketAnalyzer.h"
#include "tarvik/ClientSession.h"

namespace Ovix {

class G2RendezvousClientFacade;
class G2RendezvousMsgElementRegisterResult;
class G2RendezvousMsgHolePunchingRequest;
class G2RendezvousMsgHolePunchingStart;
class G2RendezvousMsgRelayRequest;
class G2RendezvousMsgRelayStart;
class G2RendezvousMsgRequestQivStun;
class Packet;

// What the facade reports. The messages belong to the caller and live only
// for the call: a listener copies what it keeps.
class G2RendezvousClientListener {
public:
    virtual ~G2RendezvousClientListener();

    // A connection has logged in and is ready for requests.
    virtual void connected(std::int32_t handle, std::int32_t userValue) = 0;
    // A connection has ended (or never came up).
    virtual void disconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) = 0;
    virtual void holePunchingStarted(std::int32_t handle, const G2RendezvousMsgHolePunchingStart& message) = 0;
    virtual void relayStarted(std::int32_t handle, const G2RendezvousMsgRelayStart& message) = 0;
    virtual void elementRegisterResultReceived(std::int32_t handle,
                                               const G2RendezvousMsgElementRegisterResult& message) = 0;
    virtual void qivStunRequested(std::int32_t handle, const G2RendezvousMsgRequestQivStun& message) = 0;
    // The value of an echo reply. Nothing here.
    virtual void echoReplyReceived(std::int32_t handle, std::uint32_t value);
    // Packet 5414: its items 2 and 1, in that order. Nothing here.
    virtual void message5414Received(std::int32_t handle, std::uint32_t value2, std::uint32_t value1);
    // Packet 5415. Nothing here.
    virtual void message5415Received(std::int32_t handle);
};

// The session of one connection to a rendezvous server: a client session
// whose packets start small (the messages are short).
class G2RendezvousClientSession : public ClientSession {
public:
    static constexpr std::uint32_t kPacketCapacity = 1024;

    explicit G2RendezvousClientSession(ClientFacade& facade);
    ~G2RendezvousClientSession() override;
};

// Decodes the rendezvous messages and hands each to the facade; every other
// packet type goes to the client analyzer. Stateless.
class G2RendezvousClientPacketAnalyzer : public ClientPacketAnalyzer {
public:
    G2RendezvousClientPacketAnalyzer() = default;
    ~G2RendezvousClientPacketAnalyzer() override;

    // A body that is not a valid archive, or an item of the wrong type,
    // raises the archive's G2Exception and reaches no listener. A message
    // whose item 1 is absent is delivered with its defaults.
    bool analyze(std::int32_t handle, Packet& packet, CommonFacade& listener) override;
};

class G2RendezvousClientFacade : public ClientFacade {
public:
    // The dispatcher is not owned and must outlive the facade.
    G2RendezvousClientFacade(std::int32_t maxChannels, Dispatcher& dispatcher, std::uint32_t idleTimeout);
    // Stops the facade while it is whole (the sessions call back into it).
    ~G2RendezvousClientFacade() override;

    // Not owned; null (the default) makes every report go nowhere.
    void setListener(G2RendezvousClientListener* listener) { listener_.store(listener); }
    G2RendezvousClientListener* listener() const { return listener_.load(); }

    // ---- sending ---------------------------------------------------------------------------
    // Packets 5407 and 5408 on the connection's data queue. An unmapped
    // handle raises InvalidHandleException, a full queue
    // QueueOverflowException, a connection not logged in yet
    // NullPacketAnalyzerException; nothing is retried.
    void sendHolePunchingRequest(std::int32_t handle, const G2RendezvousMsgHolePunchingRequest& message);
    void sendRelayRequest(std::int32_t handle, const G2RendezvousMsgRelayRequest& message);
    // The packet of a request: header kind 4, body = an archive holding the
    // message as item 1 (empty name), no padding. Always true.
    static bool writeHolePunchingRequestPacket(Packet& packet, const G2RendezvousMsgHolePunchingRequest& message);
    static bool writeRelayRequestPacket(Packet& packet, const G2RendezvousMsgRelayRequest& message);

    // ---- ClientFacade hooks -------------------------------------------------------------------
    void onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) override;
    void onEchoReply(std::int32_t handle, std::uint32_t value) override;
    ClientSession* createSession(ClientFacade& owner) override;
    bool onConnected(std::int32_t handle, std::int32_t userValue) override;
    // The facade's own analyzer, whatever the server's version or product.
    ClientPacketAnalyzer* packetAnalyzerForProduct(const G2ProductInfo* product) override;
    ClientPacketAnalyzer* packetAnalyzerForVersion(const VersionInfo& version) override;

    // ---- called by the analyzer: on to the listener (nothing without one) ---------------------
    virtual void onElementRegisterResult(std::int32_t handle, const G2RendezvousMsgElementRegisterResult& message);
    virtual void onRequestQivStun(std::int32_t handle, const G2RendezvousMsgRequestQivStun& message);
    virtual void onMessage5414(std::int32_t handle, std::uint32_t value2, std::uint32_t value1);
    virtual void onMessage5415(std::int32_t handle);
    void onHolePunchingStart(std::int32_t handle, const G2RendezvousMsgHolePunchingStart& message);
    void onRelayStart(std::int32_t handle, const G2RendezvousMsgRelayStart& message);

private:
    G2RendezvousClientPacketAnalyzer analyzer_;
    std::atomic<G2RendezvousClientListener*> listener_{nullptr};
};

}  // namespace Ovix
