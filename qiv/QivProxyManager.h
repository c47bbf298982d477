#pragma once
// The local proxy of the remote connection service client.
//
// QivProxyManager owns the UDT client (path 3), the relay client (path 4)
// and the proxy session repository, keeps this host's NAT information and
// external address as the sessions record them, and routes the UDT, relay
// and rendezvous events to the session they belong to.
//
// QivProxyClientManager adds the listening half of the local proxy (on
// 127.0.0.1, with a select dispatcher of its own), the direct client
// (paths 1 and 2) and the connection history. Every connection the login
// client makes to it and opens with a tunnel request gets a proxy session of
// its own (qiv/QivProxyClientSession.h); two tunnels to one device are two
// sessions, and every handle leads only to the session that made it.
//
// Routing: each event looks its session up by handle (or by key for the
// rendezvous events, which reach the newest session of the key), holds a
// share of it for the call, and drops the event when there is none. A session
// marks the connect call and the entry of the channel's handle as a
// registration under way; an event whose handle is not found waits for the
// registrations under way before it looks again, so a channel's first events
// always find the session that started it. After a close event the session is
// removed once all four of its paths are idle.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/text/G2String.h"
#include "pemra/SelectDispatcher.h"
#include "pemra/SocketAddress.h"
#include "platform/Ticks.h"
#include "qiv/G2QivProxyInnerServerFacade.h"
#include "qiv/QivConnectionHistory.h"
#include "qiv/QivDirectClient.h"
#include "qiv/QivProxySessionRepository.h"
#include "qiv/QivRelayClient.h"
#include "qiv/QivRendezvousManager.h"
#include "qiv/QivUdtClient.h"
#include "records/qiv/G2NatInfo.h"

namespace Ovix {

class QivClientManagerListener;
class QivProxyClientSession;

class QivProxyManager : public QivRelayClientListener,
                        public QivUdtClientListener,
                        public QivRendezvousManagerListener {
public:
    // The UDT client gets (udtChannels, 102400, 102400, 120000), the relay
    // client relayChannels.
    QivProxyManager(std::int32_t udtChannels, std::int32_t relayChannels);
    ~QivProxyManager() override;
    QivProxyManager(const QivProxyManager&) = delete;
    QivProxyManager& operator=(const QivProxyManager&) = delete;

    // ---- QivRelayClientListener ---------------------------------------------------------------
    void relayConnected(std::int32_t handle) override;
    void relayDisconnected(std::int32_t handle, std::int32_t reason) override;
    void relayNegotiated(std::int32_t handle, bool success) override;
    void relayTunnelReady(std::int32_t handle, std::uint8_t replyCode) override;
    std::uint32_t relayReceived(std::int32_t handle, Packet& packet) override;
    void relaySendWindow(std::int32_t handle, std::uint32_t freeBytes, std::int32_t key) override;

    // ---- QivUdtClientListener -----------------------------------------------------------------
    void udtConnected(std::int32_t handle) override;
    void udtDisconnected(std::int32_t handle, std::int32_t reason) override;
    void udtReceived(std::int32_t handle, Packet& packet) override;
    void udtSendWindow(std::int32_t handle, std::uint32_t freeBytes, std::int32_t key) override;

    // ---- QivRendezvousManagerListener: to the newest session of the key ----------------------
    void rendezvousFailed(const G2QivKey& key) override;
    void holePunchingStarted(const G2RendezvousMsgHolePunchingStart& message) override;
    void relayStarted(const G2RendezvousMsgRelayStart& message) override;

    // ---- life cycle ---------------------------------------------------------------------------
    // The dispatchers of the UDT and the relay client; true when both took it.
    virtual bool setCpuAffinity(std::uint32_t mask);
    // Starts the UDT client, then the relay client; false when one did not start.
    virtual bool start();
    // Empties the repository's handle indices (channel events reach no
    // session any more; the sessions stay registered), stops the UDT client,
    // then the relay client.
    virtual void stop();

    // The service through which sessions ask for hole punching and relays
    // (not owned; null: paths 3 and 4 end as without a rendezvous server).
    void setRendezvousManager(QivRendezvousClientManager* manager) { rendezvousManager_.store(manager); }
    QivRendezvousClientManager* rendezvousManager() const { return rendezvousManager_.load(); }

    G2NatInfo ownNatInfo() const;
    SocketAddress externalAddress() const;
    void setOwnNatInfo(const G2NatInfo& natInfo, const SocketAddress& externalAddress);

    QivUdtClient& udtClient() { return udtClient_; }
    QivRelayClient& relayClient() { return relayClient_; }
    QivProxySessionRepository& repository() { return repository_; }
    // A session brackets a connect call and the entry of its handle with
    // these; a routed event whose handle is not found waits (at most
    // kRegistrationWaitMs) while such a registration is under way, then
    // looks again. No lock is held across the connect call.
    class Registration {
    public:
        explicit Registration(QivProxyManager& manager) : manager_(manager) { manager_.beginRegistration(); }
        ~Registration() { manager_.endRegistration(); }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        QivProxyManager& manager_;
    };
    void beginRegistration();
    void endRegistration();
    static constexpr std::uint32_t kRegistrationWaitMs = 2000;

protected:
    // The session of a path handle, looked up under the registration lock.
    std::shared_ptr<QivProxyClientSession> sessionByUdt(std::int32_t handle);
    std::shared_ptr<QivProxyClientSession> sessionByRelay(std::int32_t handle);
    std::shared_ptr<QivProxyClientSession> sessionByDirect(std::int32_t handle);
    std::shared_ptr<QivProxyClientSession> sessionByKey(const G2QivKey& key);
    // Removes the session when all its paths are idle.
    void removeWhenIdle(const std::shared_ptr<QivProxyClientSession>& session);
    // Releases every session; called by a subclass's destructor once its
    // clients are stopped.
    void releaseSessions();

private:
    QivUdtClient udtClient_;
    QivRelayClient relayClient_;
    std::atomic<QivRendezvousClientManager*> rendezvousManager_{nullptr};
    mutable std::mutex natLock_;
    G2NatInfo ownNatInfo_;
    SocketAddress externalAddress_;
    // The session of a handle in an index, waiting out registrations under way.
    template <class Lookup>
    std::shared_ptr<QivProxyClientSession> registered(Lookup lookup);

    std::mutex registrationMutex_;
    std::condition_variable registrationDone_;
    std::int32_t registrations_ = 0;
    QivProxySessionRepository repository_;
};

namespace QivClientParts {
// Made before the inner server facade that works on it, gone after it.
struct InnerDispatcherHolder {
    explicit InnerDispatcherHolder(std::int32_t channels);
    SelectDispatcher innerDispatcherPart;
};
}  // namespace QivClientParts

class QivProxyClientManager : public QivProxyManager,
                              private QivClientParts::InnerDispatcherHolder,
                              public G2QivProxyInnerServerFacade,
                              public QivDirectClientListener {
public:
    static constexpr std::uint32_t kIdleTimeout = 120000;

    // The pool sizes of the local proxy, the direct client, the UDT and the
    // relay client; the port the local proxy listens on (0: the platform
    // chooses); the connection history's persistence (QivConnectionHistory).
    // The own NAT information and external address come from the history.
    // ticks: the clock of the history's writes and of the sessions' STUN
    // retransmissions.
    QivProxyClientManager(std::int32_t innerChannels, std::int32_t directChannels, std::int32_t udtChannels,
                          std::int32_t relayChannels, std::uint16_t localPort, bool cookieMode,
                          const G2String& cookieUrl, const G2String& historyFileName,
                          Platform::TickSource& ticks = Platform::systemTicks());
    ~QivProxyClientManager() override;

    // The path clients, the direct client, then the local proxy on
    // 127.0.0.1 and the local port. Raises SocketException when the port
    // cannot be bound.
    void start(std::int32_t tlsMode);
    // The path clients (QivProxyManager::stop), the direct client, then the
    // local proxy.
    void stop() override;
    bool setCpuAffinity(std::uint32_t mask) override;
    // The history's periodic write.
    void flushHistory();

    // The history's stored NAT information and external address text; and
    // storing new ones (after a NAT discovery).
    G2NatInfo natInfo() const;
    G2String externalAddressText() const;
    void storeNatInfo(const G2NatInfo& natInfo, const G2String& externalAddress);

    // ---- what sessions use of the local connection ------------------------------------------------
    // Closes it (drainBeforeClose as given); an unknown handle raises
    // InvalidHandleException.
    void disconnectInner(std::int32_t handle, bool drainBeforeClose);
    bool isAbleToSendInner(std::int32_t handle, std::uint32_t size);
    // The largest send of the connection; 1 when the handle is unknown.
    std::uint32_t innerMaxSendBufferSize(std::int32_t handle);
    // The connection resumes reading when it had paused; an unknown handle
    // is ignored.
    void setInnerReceiveWindow(std::int32_t handle, std::uint32_t freeBytes);
    // A step run on the local proxy's thread before each chunk from a local
    // connection is sent on (none by default). Set it before connections come.
    using ForwardStep = std::function<void(QivProxyClientSession&)>;
    void setBeforeForward(ForwardStep step) { beforeForward_ = std::move(step); }

    QivDirectClient& directClient() { return directClient_; }
    QivConnectionHistory& history() { return history_; }
    // Not owned; null: nothing is reported.
    void setHistoryListener(QivClientManagerListener* listener) { historyListener_.store(listener); }
    QivClientManagerListener* historyListener() const { return historyListener_.load(); }
    std::uint16_t localPort() const { return localPort_; }

    // ---- G2QivProxyInnerServerFacade --------------------------------------------------------------
    void onAccepted(std::int32_t handle) override;
    void onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) override;
    void onSendCompleted(std::int32_t handle, std::uint32_t freeBytes, std::int32_t key) override;
    void openTunnel(std::int32_t handle, const G2QivProxyConnectionInfo& info) override;
    std::uint32_t forwardFromInner(std::int32_t handle, Packet& chunk) override;

    // ---- QivDirectClientListener ------------------------------------------------------------------
    void directConnected(std::int32_t handle, std::int32_t userValue) override;
    void directDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) override;
    std::uint32_t directReceived(std::int32_t handle, Packet& packet) override;
    void directSendWindow(std::int32_t handle, std::uint32_t freeBytes, std::int32_t key) override;

private:
    std::shared_ptr<QivProxyClientSession> sessionByInner(std::int32_t handle);

    const std::uint16_t localPort_;
    Platform::TickSource& ticks_;
    QivDirectClient directClient_;
    QivConnectionHistory history_;
    std::atomic<QivClientManagerListener*> historyListener_{nullptr};
    ForwardStep beforeForward_;
};

}  // namespace Ovix
