#pragma once
// The STUN endpoint: one UDP socket and one looper thread that receives
// whatever arrives, answers Binding Requests itself and hands responses on.
// G2StunClient adds the table of outstanding requests, retransmitted on a
// fixed interval until a response, an error response or the retransmission
// limit ends them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "core/runtime/G2Lock.h"
#include "core/runtime/G2Looper.h"
#include "pemra/SocketAddress.h"
#include "platform/Ticks.h"
#include "qiv/G2StunMessage.h"

namespace Ovix {

class DatagramSocket;

class G2StunCommon : public G2Looper {
public:
    static constexpr std::uint16_t kDefaultPort = 3478;
    // Every datagram fits in this many bytes, both ways.
    static constexpr std::uint32_t kDatagramSize = 1024;
    static constexpr std::uint32_t kReceiveTimeoutMs = 100;
    static constexpr std::uint32_t kSendTimeoutMs = 1000;
    static constexpr int kBindAttempts = 1000;
    // Random ports are drawn from kFirstRandomPort to kFirstRandomPort + kRandomPortCount - 1.
    static constexpr std::uint16_t kFirstRandomPort = 5000;
    static constexpr std::uint16_t kRandomPortCount = 50000;

    // Nothing is opened and no thread runs until open. The looper thread is
    // named "G2StunClient" whatever the endpoint's name.
    explicit G2StunCommon(const G2String& name);
    ~G2StunCommon() override;

    // Opens the socket (shared: a socket object of the caller's, opened anew
    // here and left open by close; null: one of the endpoint's own), makes it
    // non-blocking, binds the configured port (0: a random one) and starts
    // the looper. A port that cannot be bound is replaced by random ones, up
    // to kBindAttempts attempts in all. Returns the bound port; 0 when no
    // port could be bound (the endpoint then stays closed). Already open: the
    // current port, nothing else.
    virtual std::uint16_t open(const std::shared_ptr<DatagramSocket>& shared);
    // Stops and waits for the looper, closes an own socket and drops the
    // reference to the socket. Never from a listener callback (the looper
    // thread itself). Not open: nothing.
    virtual void close();
    // A shared socket: drops the reference without closing it (call with the
    // looper suspended, before close).
    void detachSocket();

    // Encodes the message into one datagram and sends it. Errors are dropped.
    virtual void send(const G2StunMessage& message, const SocketAddress& destination);

    // One received datagram: decoded and dispatched when it is a Binding
    // message. A datagram too short for the header raises G2RangeException
    // (the looper drops it).
    virtual void onDatagram(const std::uint8_t* data, std::size_t size, const SocketAddress& sender);

    bool isActive() const { return active_.load(); }
    // The port to bind, after open the port bound.
    std::uint16_t port() const { return port_.load(); }
    // The port the next open binds first (0: a random one).
    void setPort(std::uint16_t port) { port_ = port; }
    const G2String& endpointName() const { return name_; }
    // The socket while open (null otherwise).
    std::shared_ptr<DatagramSocket> socket() const;

    // Where random ports come from (tests); the default draws uniformly from
    // the random-port range with an engine of this endpoint's own.
    void setRandomPortSource(std::function<std::uint16_t()> source);

protected:
    // Answers with a Binding Response carrying the sender as MAPPED-ADDRESS.
    virtual void onBindingRequest(const G2StunMessage& request, const SocketAddress& sender);
    virtual void onBindingResponse(const G2StunMessage& response, const SocketAddress& sender);
    virtual void onBindingErrorResponse(const G2StunMessage& response, const SocketAddress& sender);
    // Waits up to kReceiveTimeoutMs for one datagram and hands it to onDatagram.
    virtual void receiveOnce();
    virtual void dispatchMessage(const G2StunMessage& message, const SocketAddress& sender);

    // receiveOnce, every error dropped.
    void idle() override;

    std::uint16_t randomPort();

private:
    bool bindSomePort(DatagramSocket& socket);

    G2String name_;
    mutable std::mutex socketLock_;  // guards socket_ (the pointer, not the socket)
    std::shared_ptr<DatagramSocket> socket_;
    bool externalSocket_ = false;
    std::atomic<std::uint16_t> port_{kDefaultPort};
    std::atomic<bool> active_{false};
    std::minstd_rand portEngine_;
    std::function<std::uint16_t()> portSource_;
};

// What a G2StunClient reports, on its looper thread.
class G2StunClientListener {
public:
    virtual ~G2StunClientListener();
    // A request ended without a response: timedOut true when its
    // retransmissions ran out, false for a Binding Error Response. request is
    // the copy that was sent.
    virtual void requestFailed(const G2StunMessage& request, bool timedOut) = 0;
    // The Binding Response whose transaction id matches request (from
    // whatever sender).
    virtual void responseReceived(const G2StunMessage& request, const G2StunMessage& response,
                                  const SocketAddress& sender) = 0;
};

class G2StunClient : public G2StunCommon {
public:
    // Both users send with these.
    static constexpr std::uint32_t kRequestIntervalMs = 1000;
    static constexpr int kRetransmissionLimit = 7;

    struct PendingRequest {
        G2StunMessage request;
        SocketAddress destination;
        std::uint32_t interval = 0;
        int retransmissionLimit = 0;
        int retransmissionsDone = 0;
        std::uint32_t lastSend = 0;
    };

    // ticks: the clock of the retransmissions.
    explicit G2StunClient(const G2String& name, Platform::TickSource& ticks = Platform::systemTicks());
    ~G2StunClient() override;

    // The listener (not owned) and the port the next open binds (0: random).
    void setListener(G2StunClientListener* listener, std::uint16_t port);
    G2StunClientListener* listener() const { return listener_.load(); }

    // Registers the request under its transaction id (replacing an entry with
    // that id) and sends it once on the caller's thread. It is sent again
    // every interval ms, at most retransmissionLimit times, then reported as
    // timed out.
    void sendRequest(const G2StunMessage& request, const SocketAddress& destination, std::uint32_t interval,
                     int retransmissionLimit);

    // G2StunCommon::close, then the table is emptied without reports.
    void close() override;

    std::size_t pendingCount() const;
    Platform::TickSource& ticks() const { return ticks_; }

protected:
    void onBindingResponse(const G2StunMessage& response, const SocketAddress& sender) override;
    void onBindingErrorResponse(const G2StunMessage& response, const SocketAddress& sender) override;
    // Sends what is due again and reports what ran out.
    void checkRetransmissions();
    // receiveOnce, then checkRetransmissions.
    void idle() override;

private:
    // The entry's request, when there is one.
    bool pendingRequest(const G2StunMessage::TransactionId& id, G2StunMessage& request) const;
    void removePending(const G2StunMessage::TransactionId& id);

    Platform::TickSource& ticks_;
    std::atomic<G2StunClientListener*> listener_{nullptr};
    mutable G2Mutex lock_{true};
    std::map<G2StunMessage::TransactionId, PendingRequest> pending_;
};

}  // namespace Ovix
