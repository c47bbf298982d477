#pragma once
// The rendezvous side of the remote connection service client.
//
// QivRendezvousManager is the transport: one rendezvous client facade on a
// select dispatcher of its own ("QivRendezvousManagerDispatcher"), through
// which it connects to rendezvous servers; it ignores every report of the
// facade. QivRendezvousClientManager does the work: it keeps the hole-punching
// and relay requests that proxy sessions placed (one of each kind per peer),
// one connection per rendezvous server, sends each request once its server's
// connection is up, sends the requests of a server again when the connection
// comes back, gives a request up when its server is lost too often, and
// reports the server's start messages and the failures to its listener.
//
// Threads: the facade's reports run on the dispatcher's worker, poll on the
// owner's periodic thread, the two request calls on the proxy sessions'
// threads. One recursive lock guards the requests and the server
// connections; no listener is ever called with it held, so a listener may
// take locks of its own and place new requests from inside its callbacks.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/runtime/G2Lock.h"
#include "pemra/SelectDispatcher.h"
#include "pemra/SocketAddress.h"
#include "platform/Ticks.h"
#include "qiv/G2RendezvousClientFacade.h"
#include "records/qiv/G2QivKey.h"

namespace Ovix {

// What the rendezvous client manager reports (to the client manager, which
// hands it on to the proxy sessions). Called on the rendezvous dispatcher's
// worker thread.
class QivRendezvousManagerListener {
public:
    virtual ~QivRendezvousManagerListener();

    // The server's answer to the peer's pending hole-punching (relay)
    // request; its result is not judged here.
    virtual void holePunchingStarted(const G2RendezvousMsgHolePunchingStart& message) = 0;
    virtual void relayStarted(const G2RendezvousMsgRelayStart& message) = 0;
    // The peer's requests were given up (their server was lost too often).
    // Nothing here.
    virtual void rendezvousFailed(const G2QivKey& key);
};

class QivRendezvousManager : public G2RendezvousClientListener {
public:
    static constexpr std::uint32_t kSecondQueueSize = 1024;

    // The dispatcher gets channels client channels and one listening
    // channel; the facade channels slots and the idle time-out (ms). The
    // listener is not owned.
    QivRendezvousManager(QivRendezvousManagerListener* listener, std::int32_t channels, std::uint32_t timeout,
                         std::uint32_t dataQueueSize);
    // Stops the facade (a subclass stops it first, while it is whole).
    ~QivRendezvousManager() override;
    QivRendezvousManager(const QivRendezvousManager&) = delete;
    QivRendezvousManager& operator=(const QivRendezvousManager&) = delete;

    // ---- G2RendezvousClientListener: nothing here ---------------------------------------------
    void connected(std::int32_t handle, std::int32_t userValue) override;
    void disconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) override;
    void holePunchingStarted(std::int32_t handle, const G2RendezvousMsgHolePunchingStart& message) override;
    void relayStarted(std::int32_t handle, const G2RendezvousMsgRelayStart& message) override;
    void elementRegisterResultReceived(std::int32_t handle,
                                       const G2RendezvousMsgElementRegisterResult& message) override;
    void qivStunRequested(std::int32_t handle, const G2RendezvousMsgRequestQivStun& message) override;
    void echoReplyReceived(std::int32_t handle, std::uint32_t value) override;
    void message5414Received(std::int32_t handle, std::uint32_t value2, std::uint32_t value1) override;
    void message5415Received(std::int32_t handle) override;

    // ---- life cycle ------------------------------------------------------------------------------------
    // Starts the facade (and with it the dispatcher); false when the
    // dispatcher did not start.
    virtual bool start();
    virtual void stop();
    // The dispatcher's worker affinity.
    virtual bool setCpuAffinity(std::uint32_t mask);
    // The periodic step; nothing here.
    virtual void poll();

    // Connects to a rendezvous server (its numeric address text and port,
    // no user or password, the default version, through the rendezvous
    // option); the handle, or -1 when no connect could start (no free
    // channel, an address that does not resolve). The outcome is reported
    // later through connected or disconnected.
    std::int32_t connectServer(const SocketAddress& server);

    G2RendezvousClientFacade& facade() { return facade_; }
    SelectDispatcher& dispatcher() { return dispatcher_; }
    QivRendezvousManagerListener* listener() const { return listener_; }

private:
    SelectDispatcher dispatcher_;
    G2RendezvousClientFacade facade_;
    QivRendezvousManagerListener* listener_;
};

class QivRendezvousClientManager : public QivRendezvousManager {
public:
    // At most this many rendezvous servers at a time.
    static constexpr std::int32_t kChannels = 4;
    static constexpr std::uint32_t kTimeout = 120000;
    static constexpr std::uint32_t kDataQueueSize = 102400;
    // Servers without a connection are connected again at most this often (ms).
    static constexpr std::uint32_t kRefreshInterval = 10000;
    // A request whose server is lost while its attempts are above this is
    // given up.
    static constexpr std::uint32_t kMaxAttempts = 2;

    enum RequestKind : std::uint32_t { kHolePunching = 0, kRelay = 1 };

    struct PendingRequest {
        std::uint32_t kind = kHolePunching;
        G2QivKey key;
        SocketAddress rendezvousServer;
        SocketAddress stunServer;     // hole punching only
        SocketAddress mappedAddress;  // hole punching only
        // One per send and one per loss of the server's connection.
        std::uint32_t attempts = 0;
    };

    // listener: not owned. ticks: the clock of the refreshes (must outlive
    // the manager).
    explicit QivRendezvousClientManager(QivRendezvousManagerListener* listener,
                                        Platform::TickSource& ticks = Platform::systemTicks());
    // Stops the facade first: its reports come here.
    ~QivRendezvousClientManager() override;

    // Called by proxy sessions: places the peer's request of that kind
    // (replacing an earlier one) and sends it at once when its server's
    // connection is up, otherwise connects to the server when no connect is
    // under way; the request is then sent when connected arrives.
    void requestHolePunching(const G2QivKey& key, const SocketAddress& rendezvousServer,
                             const SocketAddress& stunServer, const SocketAddress& mappedAddress);
    void requestRelay(const G2QivKey& key, const SocketAddress& rendezvousServer);

    // Once every kRefreshInterval: connects to every server that pending
    // requests wait for and that has no connection under way.
    void poll() override;

    // ---- facade reports -------------------------------------------------------------------------------
    // Sends the requests waiting for that connection's server.
    void connected(std::int32_t handle, std::int32_t userValue) override;
    // Forgets the connection and counts the loss against its server's
    // requests; those given up are reported after the lock is released.
    void disconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) override;
    // Settle the peer's pending request of that kind and report the message;
    // a message without a pending request is dropped.
    void holePunchingStarted(std::int32_t handle, const G2RendezvousMsgHolePunchingStart& message) override;
    void relayStarted(std::int32_t handle, const G2RendezvousMsgRelayStart& message) override;

    // ---- for tests and diagnostics ---------------------------------------------------------------------
    // Copies, taken under the lock.
    std::optional<PendingRequest> pendingRequest(RequestKind kind, const G2QivKey& key);
    // The handle of the server's connection entry (-1 when the connect
    // could not start); nothing when the server has no entry.
    std::optional<std::int32_t> serverConnection(const SocketAddress& server);
    std::size_t serverConnectionCount();

private:
    struct ServerEntry {
        std::int32_t handle = -1;
        std::uint32_t lastUse = 0;
    };
    // Numeric address text, then port.
    struct ServerOrder {
        bool operator()(const SocketAddress& a, const SocketAddress& b) const;
    };
    using RequestMap = std::map<G2QivKey, PendingRequest>;
    // The same server as the map sees it: numeric address text and port (the
    // host name kept beside them takes no part).
    static bool sameServer(const SocketAddress& a, const SocketAddress& b);

    std::uint32_t now() const { return ticks_.now(); }
    // The server's handle (its last use set to now); -1 without an entry.
    std::int32_t serverHandle(const SocketAddress& server);
    // Connects to the server and stores the outcome as its entry; a connect
    // that cannot start counts as a loss of the server. Under the lock.
    void connectAndStore(const SocketAddress& server, std::vector<G2QivKey>& givenUp);
    // Counts one loss against every request of the server; those already
    // past kMaxAttempts are removed and their keys noted. Under the lock.
    void countLoss(const SocketAddress& server, std::vector<G2QivKey>& givenUp);
    // Sends the request when its server's connection is up, or connects.
    // Under the lock.
    void sendPendingRequests(PendingRequest& request, std::vector<G2QivKey>& givenUp);
    void sendRequest(std::int32_t handle, PendingRequest& request);
    void placeRequest(PendingRequest request);
    // Calls rendezvousFailed for each key; never under the lock.
    void reportGivenUp(const std::vector<G2QivKey>& givenUp);

    G2RecursiveLock lock_;
    std::map<SocketAddress, ServerEntry, ServerOrder> servers_;
    std::uint32_t lastRefresh_ = 0;
    RequestMap holePunchingRequests_;
    RequestMap relayRequests_;
    Platform::TickSource& ticks_;
};

}  // namespace Ovix
