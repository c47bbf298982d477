#pragma once
// A proxy session's STUN binding for path 3: on the session's UDP socket
// (shared with the UDT connect that follows), it asks the service's STUN
// server for the socket's public mapping and reports the answer to the
// session. The endpoint never closes the shared socket.
//
// requestFailed and responseReceived run on the endpoint's looper thread and
// call the session there; the session then only suspends the endpoint
// (finish), since stop waits for that thread to end.

#include <cstdint>
#include <memory>

#include "platform/Ticks.h"
#include "qiv/G2StunClient.h"

namespace Ovix {

class DatagramSocket;
class QivStunClient;
class SocketAddress;

class QivStunClientListener {
public:
    virtual ~QivStunClientListener();
    // local: an empty host with the socket's bound port; mapped: the public
    // address the server saw.
    virtual void stunMappedAddress(QivStunClient& client, const SocketAddress& local, const SocketAddress& mapped) = 0;
    // timedOut: the retransmissions ran out; false: an error response, or a
    // response without a mapped address.
    virtual void stunFailed(QivStunClient& client, bool timedOut) = 0;
};

class QivStunClient : public G2StunClientListener {
public:
    // ticks: the clock of the retransmissions.
    explicit QivStunClient(QivStunClientListener& session, Platform::TickSource& ticks = Platform::systemTicks());
    // Closes the endpoint when still open (the shared socket stays open).
    ~QivStunClient() override;
    QivStunClient(const QivStunClient&) = delete;
    QivStunClient& operator=(const QivStunClient&) = delete;

    // (Re)opens the shared socket on a random port from 5000 to 54999 and
    // starts the looper. False when no port could be bound (nothing runs).
    bool setSocket(const std::shared_ptr<DatagramSocket>& socket);
    // A Binding Request to the server, sent at once and again every 1000 ms,
    // at most 7 more times.
    void start(const SocketAddress& stunServer);
    // Suspends the looper (no more receiving or retransmitting); with detach
    // the endpoint lets go of the shared socket. Safe on the looper's thread.
    void finish(bool detach);
    // With detach the endpoint lets go of the shared socket first; then the
    // looper is stopped and waited for. Never on the looper's thread.
    void stop(bool detach);

    // The bound port (0 before setSocket).
    std::uint16_t port() const { return endpoint_.port(); }
    G2StunClient& endpoint() { return endpoint_; }

    // ---- G2StunClientListener ----------------------------------------------------------
    void requestFailed(const G2StunMessage& request, bool timedOut) override;
    void responseReceived(const G2StunMessage& request, const G2StunMessage& response,
                          const SocketAddress& sender) override;

private:
    QivStunClientListener& session_;
    G2StunClient endpoint_;
};

}  // namespace Ovix
