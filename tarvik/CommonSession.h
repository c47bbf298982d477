#pragma once
// The protocol end of one connection, shared by client and server sessions:
// the receive state machine that cuts complete packets of any header kind out
// of the byte stream, the close-reason record, packet sending through the
// connection's context, the connection status and the binding of the session
// to a channel slot of its facade.

#include <atomic>
#include <cstdint>

#include "core/record/VersionInfo.h"
#include "core/runtime/G2Lock.h"
#include "pemra/Packet.h"
#include "pemra/Session.h"
#include "pemra/SocketAddress.h"
#include "tarvik/LoginCredential.h"
#include "tarvik/LoginInfoEx.h"

namespace Ovix {

class CommonFacade;
class G2ProductInfo;
class PacketAnalyzer;
class ServerNetworkInfo;
class SessionContext;

class CommonSession : public Session {
public:
    // Connection status.
    enum Status : std::uint16_t { kConnecting = 0, kConnected = 1, kClosing = 2, kClosed = 3 };

    // Receive states: what the receive under way collects.
    enum ReceiveState : std::int32_t {
        kReceiveIdle = 0,
        kReceiveFirstBytes = 1,    // the first 5 bytes of a packet
        kReceiveKind2Header = 2,   // the rest of a kind-2 header (8 bytes in all)
        kReceiveKind4Header = 3,   // the rest of a kind-4 header (12 bytes)
        kReceiveKind5Header = 4,   // the rest of a kind-5 header (10 bytes)
        kReceiveBody = 5,          // the body of an ordinary packet
        kReceiveStreamBody = 6,    // the body (or its rest) of a streamed packet
        kReceiveStreamPrefix = 7,  // the first 1024 body bytes of a streamed packet (SSL mode 4)
    };

    // Close reasons of the library itself.
    static constexpr std::int32_t kReasonLocalClose = 1;
    // The dispatcher closed a connection that stayed silent too long (on a
    // quiet or a busy dispatcher).
    static constexpr std::int32_t kReasonIdleQuiet = 28;
    static constexpr std::int32_t kReasonIdleBusy = 29;
    // A socket time-out (10060).
    static constexpr std::int32_t kReasonTimedOut = 13;
    // Bytes of a streamed body that still go over TLS in SSL mode 4.
    static constexpr std::uint32_t kTlsStreamPrefix = 1024;
    // The largest body a client session accepts.
    static constexpr std::uint32_t kClientMaxBodyLength = 0xA00000;

    CommonSession(CommonFacade& facade, std::uint32_t maxBodyLength);
    ~CommonSession() override;

    // ---- Session ------------------------------------------------------------------
    void setContext(SessionContext* context) override;
    // Records reason unless one is recorded already (first reason wins),
    // mapped to the library's own numbering.
    void setCloseReason(std::int32_t reason) override;
    // The receive machine. True when it started a further receive whose bytes
    // may be read at once.
    bool receiveComplete(int error) override;
    std::int32_t isIdle() const override { return idle_.load(); }
    std::uint16_t status() const override;
    std::int32_t sslMode() const override { return sslMode_.load(); }
    std::int32_t receiveState() const override { return receiveState_.load(); }
    std::int32_t sendState() const override { return sendState_.load(); }
    void setIdle(std::int32_t idle) override { idle_.store(idle); }
    void setStatus(std::uint16_t status) override;
    void setSslMode(std::int32_t mode) override { sslMode_.store(mode); }
    void setReceiveState(std::int32_t state) override { receiveState_.store(state); }
    void setSendState(std::int32_t state) override { sendState_.store(state); }
    // False when the session's channel has no handle; otherwise the facade's
    // send filter decides (true when none is set).
    bool checkFilter(std::int32_t key) override;

    // ---- hooks of the subclasses -----------------------------------------------------
    // End of acquire / release.
    virtual void onAcquired() = 0;
    virtual void onReleased() = 0;
    // A complete packet is in the receive packet.
    virtual void packetReceived(Packet& packet) = 0;
    // Receive state 1, header kind 1, 5 bytes asked of the context.
    virtual void restartReceive();
    // The context's peer address (empty without a context).
    virtual SocketAddress peerAddress();
    // The analyzer of this connection's protocol variant.
    virtual PacketAnalyzer& packetAnalyzer() = 0;
    // The device's network description and product description, for
    // sessions that learn them (client sessions); null here.
    virtual const ServerNetworkInfo* serverNetworkInfo() const { return nullptr; }
    virtual G2ProductInfo* productInfo() const { return nullptr; }

    // ---- binding and sending ---------------------------------------------------------
    // release, then binds to channel (idle 0), then onAcquired.
    void acquire(std::int32_t channel);
    // Nothing when released already (the release mutex is not taken then:
    // a session being acquired is released, and acquire may run under the
    // facade mutex). Otherwise unbinds (channel -1, idle 1), clears the
    // receive and send states and the close reason, shrinks both packets,
    // resets the remote version, wipes the credentials, then onReleased. The
    // status is kept.
    void release();
    // Taken by release while it unbinds the session from its channel. A
    // facade's send or close by handle holds it from its check of the handle
    // until the context has the packet or the close: the session stays bound
    // meanwhile, and its context (freed only after the session is released)
    // stays with its connection. Taken before the facade mutex and the
    // context's locks.
    G2Mutex& releaseMutex() { return releaseMutex_; }
    // Status closing; the flags go to the context, which then closes.
    void disconnect(bool drainBeforeClose, bool hardClose);
    // Hands the packet to the context's send queue of the priority (1 data,
    // 0 control). Throws QueueOverflowException "CommonSession::sendPacket"
    // when the context refuses it.
    void sendPacket(const Packet& packet, std::int32_t priority, std::int32_t key, bool copy);
    bool isAbleToSend(std::uint32_t size, std::int32_t priority);
    std::uint32_t freeSendBufferSize();
    std::uint32_t maxSendBufferSize();
    // The context's largestPacket; without a context (where a send is
    // dropped) no packet is too long.
    std::uint32_t largestPacket(std::int32_t priority, std::int32_t key);

    // Streamed types: their bodies are received (and under SSL modes 2 and 4
    // passed) apart from the header.
    static bool isStreamedType(std::uint16_t type, std::uint8_t headerKind);
    bool isStreamedType() const;

    // ---- state -------------------------------------------------------------------------
    std::int32_t channel() const { return channel_.load(); }
    bool isReleased() const { return channel_.load() == -1; }
    std::uint32_t maxBodyLength() const { return maxBodyLength_; }
    std::int32_t userValue() const { return userValue_.load(); }
    void setUserValue(std::int32_t value) { userValue_.store(value); }
    std::int32_t closeReason() const { return closeReason_.load(); }
    // Writes the close reason over any recorded before.
    void overwriteCloseReason(std::int32_t reason) { closeReason_.store(reason); }
    // Whether the peer sent anything since the session was acquired.
    bool receivedAnything() const { return receivedAnything_.load(); }
    SessionContext* context() const { return context_.load(); }
    CommonFacade& facade() const { return facade_; }

    Packet& outgoingPacket() { return outgoingPacket_; }
    Packet& receivePacket() { return receivePacket_; }
    VersionInfo& remoteVersionInfo() { return remoteVersionInfo_; }
    const VersionInfo& remoteVersionInfo() const { return remoteVersionInfo_; }
    LoginCredential& loginCredential() { return loginCredential_; }
    LoginInfoEx& loginInfoEx() { return loginInfoEx_; }

protected:
    // Reads the body length of the header just received and starts the body
    // receive (or delivers an empty body, or closes on an over-long one).
    bool processHeader();

private:
    bool returnForMode() const;

    std::uint32_t maxBodyLength_;
    std::atomic<std::int32_t> channel_{-1};
    G2Mutex releaseMutex_{false};
    mutable G2Mutex sessionMutex_{false};
    std::atomic<std::int32_t> userValue_{0};
    std::atomic<std::int32_t> idle_{1};
    std::uint16_t status_ = kClosed;
    std::atomic<std::int32_t> sslMode_{0};
    std::atomic<std::int32_t> receiveState_{kReceiveIdle};
    std::atomic<std::int32_t> sendState_{0};
    std::atomic<SessionContext*> context_{nullptr};
    CommonFacade& facade_;
    Packet outgoingPacket_{true, Packet::kDefaultCapacity};
    Packet receivePacket_{true, Packet::kDefaultCapacity};
    VersionInfo remoteVersionInfo_;
    LoginCredential loginCredential_;
    LoginInfoEx loginInfoEx_;
    std::atomic<std::int32_t> closeReason_{0};
    std::atomic<bool> receivedAnything_{false};
};

}  // namespace Ovix
