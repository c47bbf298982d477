#pragma once
// The local proxy's half of one tunnel. The login client has connected to the
// local proxy and sent the device's connection record (the tunnel request);
// the session walks the paths the record lists, in order: direct TCP to
// address1 (path 1) or address0 (path 2), UDT after a STUN binding and hole
// punching through the rendezvous service (path 3), or a SOCKS5 relay that
// the rendezvous service arranges (path 4). The first path that connects
// carries the tunnel; one that connects later is closed again. The login
// client hears the outcome as a tunnel result (type 5501: status, path,
// code), sent by the session for a direct path and for failures, by the
// device itself for paths 3 and 4; from then on bytes pass unchanged both
// ways with flow control, and the connection history learns which path
// worked.
//
// A pass of the walk starts entries until it has started a path that must
// end before the next (2 or 3; 1 when 2 follows, so the session never has two
// direct channels); a relay starts only when no other path is trying or
// connected. Numbers other than 1 to 4 are skipped. When the last path ends
// unconnected the local connection is closed without a result.
//
// Threads and locks: the events arrive on the local proxy's dispatcher, the
// direct and relay clients' workers, the UDT dispatcher, the rendezvous
// thread and the STUN looper. The state lock (recursive) guards the path
// states, the walk and the record. Anything that may wait (a result or a
// tunnel request sent with retry, closing the local connection after it, the
// rendezvous requests) is queued while the state lock is held and runs, in
// order, once the outermost holder lets go of it. A send waits for room on a
// condition that the send completions of both sides signal, up to the idle
// time-out; a wait that runs out closes the tunnel. The handle fields and
// the closing flag are atomic.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "pemra/SocketAddress.h"
#include "platform/Ticks.h"
#include "qiv/QivProxySession.h"
#include "qiv/QivProxySessionRepository.h"
#include "qiv/QivStunClient.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"

namespace Ovix {

class CommonFacade;
class QivClientManagerListener;
class DatagramSocket;
class G2RendezvousMsgHolePunchingStart;
class G2RendezvousMsgRelayStart;
class Packet;
class QivProxyClientManager;

class QivProxyClientSession : public QivProxySession, public QivStunClientListener {
public:
    // Path states.
    enum PathState : std::uint8_t {
        kTrying = 0,
        kConnected = 1,  // carries the tunnel
        kAbandoned = 2,  // the session is closing its channel
        kIdle = 3,       // not started, or ended
    };
    // Tunnel result codes.
    static constexpr std::uint32_t kNoPath = 1000;
    static constexpr std::uint32_t kRefused = 1001;
    static constexpr std::uint32_t kRelayClosed = 1002;
    static constexpr std::uint32_t kRelayRefused = 1003;
    static constexpr std::uint16_t kResultType = 5501;
    // Direct connects give up after this long.
    static constexpr std::uint32_t kDirectConnectTimeout = 5000;
    // The longest wait for room in a send queue.
    static constexpr std::uint32_t kSendWaitMs = 120000;

    explicit QivProxyClientSession(QivProxyClientManager& manager,
                                   Platform::TickSource& ticks = Platform::systemTicks());
    // Stops the STUN client.
    ~QivProxyClientSession() override;

    // Set by the manager before start (and before the session is registered).
    void setInfo(const G2QivProxyConnectionInfo& info);
    void setInnerHandle(std::int32_t handle) { innerHandle_.store(handle); }

    // Reports the session, records the path order and starts the first pass.
    void start();

    // ---- events, from the manager's routing -----------------------------------------------------
    // The local connection has gone.
    void close(std::int32_t reason, std::int32_t userValue);
    // A chunk from the login client; the result is the next read size of the
    // local connection (0 pauses it).
    std::uint32_t sendToPeer(Packet& chunk);
    void innerSendCompleted();
    // The rendezvous service gave the key's requests up.
    void noPath();
    void holePunchingStarted(const G2RendezvousMsgHolePunchingStart& message);
    void relayStarted(const G2RendezvousMsgRelayStart& message);

    void directConnected(std::int32_t userValue);
    void directClosed(std::int32_t reason, std::int32_t userValue);
    std::uint32_t directReceived(Packet& chunk);
    void directSendWindow();

    void udtConnected();
    void udtClosed();
    void udtReceived(Packet& chunk);
    void udtSendWindow();

    void relayConnected();
    void relayClosed(std::int32_t reason);
    void relayNegotiated(bool success);
    void relayTunnelReady(std::uint8_t replyCode);
    std::uint32_t relayReceived(Packet& chunk);
    void relaySendWindow();

    // ---- QivStunClientListener ------------------------------------------------------------------
    void stunMappedAddress(QivStunClient& client, const SocketAddress& local, const SocketAddress& mapped) override;
    void stunFailed(QivStunClient& client, bool timedOut) override;

    // ---- state, for the manager and tests ---------------------------------------------------------
    std::uint8_t pathState(std::uint8_t path);
    bool allPathsIdle();
    // The lowest path that carries the tunnel; 0 when none.
    std::uint8_t tunnelPath();
    bool isClosing() const { return closing_.load(); }
    std::int32_t innerHandle() const { return innerHandle_.load(); }
    std::int32_t directHandle() const { return directHandle_.load(); }
    std::int32_t udtHandle() const { return udtHandle_.load(); }
    std::int32_t relayHandle() const { return relayHandle_.load(); }
    // A copy of the record (its connected path and external address as set).
    G2QivProxyConnectionInfo info();

    // The relay password: the base64 text of the key's raw form.
    static std::string relayPassword(const G2QivKey& key);
    // The UDT connect time-out for a record version.
    static std::uint32_t udtConnectTimeout(std::uint32_t version);

private:
    class StateScope;
    using Action = std::function<void()>;

    // ---- under the state lock ---------------------------------------------------------------------
    void setPathState(std::uint8_t path, std::uint8_t state);
    bool anyPathConnected() const;
    bool anyPathTrying() const;
    bool directInPlay() const;
    // The path the direct channel serves: 2 when path 1 is idle, else 1.
    std::uint8_t directPath() const;
    void startNextPath(std::uint8_t ended);
    void startPath(std::uint8_t path);
    void connectDirect(bool first);
    void startUdtPath();
    void startRelayPath();
    void connectUdt(const G2RendezvousMsgHolePunchingStart& message);
    void connectRelay(const G2RendezvousMsgRelayStart& message);
    void endUdtPath();
    // A refused hole punching: the failure answered, path 3 idle.
    void refuseUdtPath();
    using MapHandle = bool (QivProxySessionRepository::*)(std::int32_t, const QivProxySession&);
    // Connects (connect gives the handle or -1) and enters the handle in the
    // field and the repository, marked as a registration under way, so that
    // no event of the channel is lost before.
    std::int32_t openChannel(std::atomic<std::int32_t>& field, MapHandle map,
                             const std::function<std::int32_t()>& connect);
    // The path's channel has connected: it carries the tunnel, unless
    // another path does already; then it is closed and false returned.
    bool takeTunnel(std::uint8_t path, CommonFacade& client, std::int32_t handle);
    void recordPathResult(std::uint8_t path);
    void recordPathOrder();
    void reportPathEnded(std::uint8_t path, std::int32_t reason);
    // The tunnel has failed: the result (1, path, code) and the local
    // connection closed.
    void failTunnel(std::uint8_t path, std::uint32_t code);

    // ---- anywhere -----------------------------------------------------------------------------------
    // Runs now, or, while the state lock is held, once it is let go.
    void defer(Action action);
    void sendResult(std::uint32_t status, std::uint32_t path, std::uint32_t code);
    void closeInner(bool drainBeforeClose);
    void closeChannel(CommonFacade& client, std::int32_t handle, bool drainBeforeClose);
    // The tunnel request to the device on the UDT or relay channel.
    void sendTunnelRequest(std::uint8_t path);
    // Repeats trySend until it succeeds, waiting for a send completion
    // between attempts; false when stop() holds or the wait runs out.
    bool sendWithRetry(const std::function<bool()>& trySend, const std::function<bool()>& stop);
    // Wakes the senders waiting for room.
    void signalRoom();
    // A chunk from the device to the login client; false when the local
    // connection is gone or its queue never had room.
    bool sendToInner(const Packet& chunk);
    // Hands the device channel's free send space to the local connection.
    void passSendWindow(CommonFacade& client, std::int32_t handle);
    QivClientManagerListener* listener() const;

    QivProxyClientManager& manager_;
    Platform::TickSource& ticks_;

    std::atomic<std::int32_t> innerHandle_{-1};
    std::atomic<std::int32_t> udtHandle_{-1};
    std::atomic<std::int32_t> relayHandle_{-1};
    std::atomic<std::int32_t> directHandle_{-1};
    std::atomic<bool> closing_{false};

    std::recursive_mutex stateLock_;
    std::int32_t stateDepth_ = 0;
    std::vector<Action> deferred_;
    G2QivProxyConnectionInfo info_;
    SocketAddress mappedAddress_;
    std::shared_ptr<DatagramSocket> udpSocket_;
    std::deque<std::uint8_t> pendingPaths_;
    std::vector<std::uint8_t> activePaths_;
    std::array<std::uint8_t, 5> pathStates_{kIdle, kIdle, kIdle, kIdle, kIdle};
    // A hole punching was refused while a direct path was in play: path 3
    // fails when that direct path ends unconnected.
    bool udtRefused_ = false;
    bool walking_ = false;

    std::mutex sendLock_;
    std::mutex roomLock_;
    std::condition_variable roomChanged_;
    std::uint64_t roomEpoch_ = 0;

    QivStunClient stunClient_;
};

}  // namespace Ovix
