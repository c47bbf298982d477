#pragma once
// The one object through which the login control uses the remote connection
// service.
//
// QivManagerBase is the service-independent half: a looper thread named
// "QivManager" that runs one periodic step about once a second (server
// re-resolution every kServerRefreshMs, the rendezvous manager's periodic
// step, the history flush, NAT rediscovery every kDiscoveryIntervalMs or at
// the next step after the service server changed, the watch over this
// host's IPv4 addresses), the service server with the STUN server derived
// from it, and this host's NAT information and external address.
//
// QivClientManager owns the rendezvous client manager and the proxy client
// manager (the local proxy on 127.0.0.1), wires them together, hands the
// rendezvous events to the proxy sessions and reports NAT discoveries and
// the proxy sessions' stages to one listener.
//
// Threads: start, stop, setListener and setServerAddress run on the owner's
// thread; the periodic step on the looper; discovery results on the STUN
// endpoint's thread; rendezvous events on the rendezvous dispatcher's. One
// mutex guards the server address, the STUN server address, the NAT
// information and the discovery schedule; it is never held across a call
// into another part, so none of them can wait on it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/runtime/G2Looper.h"
#include "core/text/G2String.h"
#include "pemra/SocketAddress.h"
#include "platform/Ticks.h"
#include "qiv/QivNatDiscoverer.h"
#include "qiv/QivProxyManager.h"
#include "qiv/QivRendezvousManager.h"
#include "records/qiv/G2NatInfo.h"

namespace Ovix {

class QivClientManagerListener;

// What a client manager takes from its surroundings; the defaults are the
// system's.
struct QivManagerEnvironment {
    // This host's IPv4 address texts; false when they cannot be read.
    using HostAddressSource = std::function<bool(std::vector<G2String>&)>;

    // The clock of every schedule (must outlive the manager).
    Platform::TickSource* ticks = &Platform::systemTicks();
    // This host's own address as the NAT discoverer compares it (empty: the
    // host's adapters).
    QivNatDiscoverer::LocalAddressSource localAddress;
    // Empty: the host's adapters, every entry kept.
    HostAddressSource hostAddresses;
    // The STUN server listens on the service server's address, this port.
    std::uint16_t stunPort = 3478;
};

class QivManagerBase : public G2Looper, public QivRendezvousManagerListener, public QivNatDiscovererListener {
public:
    static constexpr std::uint32_t kServerRefreshMs = 180000;
    static constexpr std::uint32_t kDiscoveryIntervalMs = 600000;
    static constexpr std::uint32_t kStepWaitMs = 1000;

    using Environment = QivManagerEnvironment;

    explicit QivManagerBase(Environment environment = {});
    // Stops the looper (a subclass stops it first, while the parts it calls
    // are whole).
    ~QivManagerBase() override;

    // Stores the discovery flag, starts the NAT discoverer when it is set
    // (its endpoint on a random port) and starts the looper without waiting
    // for it.
    void start(bool discoverNat);
    // Stops and joins the looper; stops the NAT discoverer when discovery is
    // enabled. Harmless when not started or already stopped.
    void stop();

    // The looper's affinity mask.
    virtual bool setCpuAffinity(std::uint32_t mask);

    // Stores host, port and extra text and resolves the server address from
    // them (a failed lookup keeps the address text it had). When the server
    // address is resolved, serverAddressChanged follows, with true when
    // host, port or extra text differ from the last ones (texts compared
    // exactly); otherwise the STUN server stays as it was.
    void setServerAddress(const G2String& host, std::uint16_t port, const G2String& extra);

    // Copies, taken under the lock.
    G2NatInfo natInfo() const;
    SocketAddress externalAddress() const;
    SocketAddress serverAddress() const;
    SocketAddress stunServerAddress() const;
    bool rediscoveryForced() const;
    bool natDiscoveryEnabled() const { return discoveryEnabled_.load(); }

    QivNatDiscoverer& natDiscoverer() { return natDiscoverer_; }
    // Periodic steps finished so far (each counted once its wait has been
    // asked for), and the discoveries they started.
    std::uint64_t idleSteps() const { return idleSteps_.load(); }
    std::uint64_t discoveries() const { return discoveries_.load(); }

    virtual QivRendezvousClientManager& rendezvousClientManager() = 0;
    virtual QivProxyClientManager& proxyClientManager() = 0;

    // ---- QivNatDiscovererListener -------------------------------------------------------------
    // Stores the type (version and port mapping stay) and the mapped
    // address, hands both to the proxy client manager and suspends the
    // discoverer's endpoint.
    void natDiscovered(const SocketAddress& serverAddress, const SocketAddress& mappedAddress,
                       G2NatInfo::NatType natType) override;

protected:
    // changed: the server differs from the one before.
    virtual void serverAddressChanged(bool changed) = 0;
    // The host's IPv4 addresses changed since the last step; nothing here.
    virtual void hostAddressesChanged() {}

    // The periodic step.
    void idle() override;
    void refreshServerAddress();
    void checkNatDiscovery();
    void checkHostAddresses();

    // For serverAddressChanged: sets the rediscovery flag to forced and the
    // STUN server to the server's numeric address on the STUN port.
    void deriveStunServer(bool forced);
    // For a subclass's start: the own NAT information and external address.
    void setOwnNatInfo(const G2NatInfo& natInfo, const SocketAddress& externalAddress);

    std::uint32_t now() const { return ticks_.now(); }

private:
    // Runs one part of the step; an exception of a part ends only that part.
    template <class Part>
    void runStepPart(Part part);

    Platform::TickSource& ticks_;
    const std::uint16_t stunPort_;
    const QivManagerEnvironment::HostAddressSource hostAddressSource_;

    mutable std::mutex mutex_;
    G2String serverHost_;
    std::uint16_t serverPort_ = 0;
    SocketAddress serverAddress_;
    G2String serverExtra_;
    SocketAddress stunServerAddress_;
    G2NatInfo ownNatInfo_;
    SocketAddress externalAddress_;
    std::uint32_t lastDiscovery_;
    bool rediscoveryForced_ = false;
    std::uint32_t lastServerRefresh_;

    std::atomic<bool> discoveryEnabled_{false};
    QivNatDiscoverer natDiscoverer_;
    // Read and written by the looper only.
    std::vector<G2String> hostAddresses_;
    std::atomic<std::uint64_t> idleSteps_{0};
    std::atomic<std::uint64_t> discoveries_{0};
};

class QivClientManager : public QivManagerBase {
public:
    // The pool sizes of the local proxy, the direct, the UDT and the relay
    // client; the local proxy's port (0: the platform chooses); the
    // connection history's persistence (QivConnectionHistory). No thread
    // runs and no socket is open yet.
    QivClientManager(std::int32_t innerChannels, std::int32_t directChannels, std::int32_t udtChannels,
                     std::int32_t relayChannels, std::uint16_t localPort, bool cookieMode, const G2String& cookieUrl,
                     const G2String& historyFileName, Environment environment = {});
    // Stops everything, then the parts go: proxy client manager, rendezvous
    // client manager, base.
    ~QivClientManager() override;

    // The proxy client manager with its local proxy (a SocketException from
    // the listen propagates, and nothing after it runs), this host's NAT
    // information from the history, the rendezvous client manager, then the
    // base (discoverer and looper).
    void start(bool discoverNat);
    // The base, then the rendezvous client manager, then the proxy client
    // manager.
    void stop();

    // Not owned; null: nothing is reported. The proxy sessions report to it
    // as well.
    void setListener(QivClientManagerListener* listener);
    QivClientManagerListener* listener() const { return listener_.load(); }

    // The rendezvous manager's dispatcher, the proxy client manager's and
    // the looper, all three always; true when all three took the mask.
    bool setCpuAffinity(std::uint32_t mask) override;

    std::uint16_t localPort() const { return localPort_; }
    // The port the local proxy listens on (0 before start).
    std::uint16_t listeningPort() { return proxyClientManager_.boundPort(); }

    QivRendezvousClientManager& rendezvousClientManager() override { return rendezvousClientManager_; }
    QivProxyClientManager& proxyClientManager() override { return proxyClientManager_; }

    // ---- discovery results: the base's step, then the history and the listener ----------------
    void natDiscovered(const SocketAddress& serverAddress, const SocketAddress& mappedAddress,
                       G2NatInfo::NatType natType) override;

    // ---- rendezvous events: to the proxy sessions ----------------------------------------------
    void holePunchingStarted(const G2RendezvousMsgHolePunchingStart& message) override;
    void relayStarted(const G2RendezvousMsgRelayStart& message) override;
    void rendezvousFailed(const G2QivKey& key) override;

protected:
    void serverAddressChanged(bool changed) override;

private:
    const std::uint16_t localPort_;
    QivRendezvousClientManager rendezvousClientManager_;
    QivProxyClientManager proxyClientManager_;
    std::atomic<QivClientManagerListener*> listener_{nullptr};
};

}  // namespace Ovix
