#pragma once
// What an application holds to talk the recorder protocol, on either end: a
// fixed number of channel slots (one session per slot, made by the subclass),
// a handle for every live connection, one shared request packet in which every
// request and control packet is built, the answers to the echo and time-sync
// exchanges every connection carries, and the report of each connection's end.
//
// Locks, in this order: a session's release mutex, then the facade mutex
// (the handle map), then the channel lock (the closing set), then the
// process-wide handle counter's lock. The request-packet mutex is taken
// before them when a request is built and sent. A client facade's connect
// holds the facade mutex while it binds a session to a context, and a
// disconnect and a send by handle hold the session's release mutex while
// they hand the close or the packet to the session's context: the context's
// locks, the send filter and the dispatcher's wake-up come after them.
//
// A handle names one connection: a call that reaches a session by its handle
// (a disconnect, every send, the questions about its send room, the local
// proxy's resume of reading) holds the session bound by its release mutex,
// looks at the handle again under the facade mutex and acts only when the
// handle still maps to the session's channel and the session is bound, so
// that nothing meant for one connection reaches another. Between the first
// look-up and the use, the connection may have ended and been reported, and
// the channel may have taken its next connection, or another channel's new
// connection the context the released session still points at; an accepted
// connection's handle is mapped before its session is bound to its context.
// No application callback runs with the facade mutex or the channel lock
// held.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <memory>
#include <set>

#include "core/text/G2Secret.h"
#include "core/record/VersionInfo.h"
#include "core/runtime/G2Lock.h"
#include "pemra/Packet.h"
#include "tarvik/ChannelHandleMap.h"

namespace Ovix {

class CommonSession;
class Dispatcher;
class G2Object;
class G2ProductInfo;
class ServerNetworkInfo;
struct TimeSyncRecord;

class CommonFacade {
public:
    // Decides whether a queued packet of a connection is sent (handle, key).
    using SendFilter = bool (*)(std::int32_t handle, std::int32_t key);

    static constexpr std::int32_t kFirstHandle = 1000;
    static constexpr std::int32_t kHandleLimit = 0x7fffffff;  // never handed out
    // Send priorities: the data queue and the control queue.
    static constexpr std::int32_t kDataPriority = 1;
    static constexpr std::int32_t kControlPriority = 0;

    // maxChannels above 0 (checked by assertion). The dispatcher is not owned.
    CommonFacade(std::int32_t maxChannels, Dispatcher& dispatcher, std::uint32_t idleTimeout);
    // Frees the members; stops nothing (the subclasses' destructors do).
    virtual ~CommonFacade();
    CommonFacade(const CommonFacade&) = delete;
    CommonFacade& operator=(const CommonFacade&) = delete;

    // ---- virtual operations -------------------------------------------------------
    // The session of a channel slot.
    virtual CommonSession* session(std::int32_t channel) = 0;
    // Forgets every handle and empties the closing set. Connections closed
    // afterwards are not reported.
    virtual void stop();
    // The application's end-of-connection callback. The handle still maps to
    // the connection's channel and its session still holds what the
    // connection left; the channel is not free yet (a connect made from here
    // finds no place on it).
    virtual void onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) = 0;
    // After onDisconnected, once the ended connection's channel is free
    // again: its handle is forgotten and its session released, so that a
    // connect made from here on finds the channel. channel is the one the
    // connection had. What waits on the channel (a login made again as soon
    // as the end is known) is told here. Nothing by default.
    virtual void onChannelFreed(std::int32_t handle, std::int32_t channel, std::int32_t reason, std::int32_t userValue);
    // Control sends (the connection's control queue).
    virtual void sendEchoReply(std::int32_t handle, std::uint32_t value);
    virtual void sendEchoRequest(std::int32_t handle, std::uint32_t value);
    // Answers with an echo reply; a full control queue drops the answer.
    virtual void onEchoRequest(std::int32_t handle, std::uint32_t value);
    virtual void onEchoReply(std::int32_t handle, std::uint32_t value);
    virtual void onUnknownPacket(std::int32_t handle, Packet& packet);
    virtual void onSendCompleted(std::int32_t handle, std::uint32_t freeBytes, std::int32_t key);
    // object may be null; it belongs to the caller and is destroyed after the call.
    virtual void onObject(std::int32_t handle, G2Object* object);
    // Sets the record's extra value to timeSyncValue and answers; protocol
    // exceptions are dropped.
    virtual void onTimeSyncRequest(std::int32_t handle, TimeSyncRecord& record);
    // Sends a time-sync request; protocol exceptions are dropped.
    virtual void onTimeSyncStart(std::int32_t handle);
    virtual void onTimeSyncResponse(std::int32_t handle, const TimeSyncRecord& record);
    virtual std::int32_t timeSyncValue();
    // Called by the sessions. sessionClosed reports the close (onDisconnected),
    // frees the slot, then says that it is free (onChannelFreed); subclasses
    // that override it call this body first.
    virtual void sessionClosed(CommonSession& session, std::int32_t reason);
    // False when the session's channel has lost its handle (the session then
    // stops receiving); otherwise the analyzer's result.
    virtual bool sessionPacketReceived(CommonSession& session, Packet& packet);
    virtual void sessionSendCompleted(CommonSession& session, std::int32_t key, std::uint32_t length);

    // ---- handle look-ups ---------------------------------------------------------------
    // The session of handle's connection, held bound: null unless, with the
    // session's release mutex taken, the handle still maps to the session's
    // channel and the session is bound. held then keeps the release mutex,
    // so that the session stays bound (see the note at the top) while the
    // caller uses it; the caller takes no lock that comes before it.
    CommonSession* holdConnection(std::int32_t handle, std::unique_lock<G2Mutex>& held);
    // Throws InvalidHandleException "CommonFacade::sessionByHandle".
    CommonSession& sessionByHandle(std::int32_t handle);
    // The close is reported later through sessionClosed with reason 1. A
    // handle whose connection ended before the close could be asked for, or
    // whose session is not bound yet, counts as unmapped (see the note at the
    // top).
    void disconnect(std::int32_t handle, bool drainBeforeClose, bool hardClose);
    bool isAbleToSend(std::int32_t handle, std::uint32_t size);
    std::uint32_t freeSendBufferSize(std::int32_t handle);
    std::uint32_t maxSendBufferSize(std::int32_t handle);
    // 3 (closed) for an unmapped handle.
    std::uint16_t sessionStatus(std::int32_t handle);
    // The device's version; the default version for an unmapped handle.
    const VersionInfo& versionInfo(std::int32_t handle);
    // Null for an unmapped handle or a session that has none.
    const ServerNetworkInfo* serverNetworkInfo(std::int32_t handle);
    G2ProductInfo* productInfo(std::int32_t handle);

    // ---- channels and handles --------------------------------------------------------
    std::int32_t handleOf(std::int32_t channel);
    std::int32_t handleCount();
    // The lowest released channel not being reported closed; -1 when none.
    // Callers hold the facade mutex.
    std::int32_t findFreeChannel();
    // Draws handles until one is not mapped in this facade.
    std::int32_t allocateHandle();
    // The process-wide counter: 1000, 1001, ... 0x7ffffffe, then 1000 again.
    static std::int32_t nextHandleId();
    // Sets the counter's next value (tests and tools).
    static void setNextHandleId(std::int32_t next);

    // ---- sending -----------------------------------------------------------------------------
    // The one send by handle: the control sends, the requests and answers of
    // the subclasses and the raw chunks of the local proxy all end here.
    // InvalidHandleException "CommonFacade::sessionByHandle" for a handle
    // that is unmapped, whose connection ended before the packet could be
    // queued, or whose session is not bound yet (see the note at the top);
    // QueueOverflowException passes to the caller; true otherwise (also when
    // the connection drops the packet while closing).
    bool sendPacket(std::int32_t handle, const Packet& packet, std::int32_t priority, std::int32_t key, bool copy);
    void sendTimeSyncRequest(std::int32_t handle);
    void sendTimeSyncResponse(std::int32_t handle, const TimeSyncRecord& record);

    // Asked by the sessions before a queued packet is sent; takes no lock.
    bool checkSendFilter(std::int32_t channel, std::int32_t key);
    void setSendFilter(SendFilter filter);

    // ---- keys -------------------------------------------------------------------------------
    // Bits of the facade's RSA key pair.
    static constexpr int kKeyPairBits = 2048;
    // Hex texts of the facade's 2048-bit RSA key pair, made once per facade,
    // at the first call of either (a call while the pair is being made waits
    // for it).
    const G2String& publicKeyText();
    const G2Secret& privateKeyText();
    // Starts making the key pair on a thread of its own, so that it is ready
    // (or nearly) when a login first asks for it; nothing when it was made or
    // started already. Without a thread the pair is made at the first need.
    void prepareKeyPair();
    // True once the key pair exists.
    bool hasKeyPair() const { return keyPairMade_.load(); }

    std::int32_t maxChannels() const { return _maxChannels; }
    Dispatcher& dispatcher() const { return dispatcher_; }
    std::uint32_t idleTimeout() const { return idleTimeout_; }
    std::int32_t connectionLimit() const { return connectionLimit_; }
    const VersionInfo& defaultVersion() const { return defaultVersion_; }

protected:
    // The channel of handle under the facade mutex; -1 when unmapped.
    std::int32_t channelOfHandle(std::int32_t handle);
    // One control packet built in the request packet and sent on the control queue.
    template <class Build>
    void controlSend(std::int32_t handle, const Build& build);

    G2Mutex& facadeMutex() { return facadeMutex_; }
    ChannelHandleMap& handleMap() { return handleMap_; }
    G2Mutex& requestPacketMutex() { return requestPacketMutex_; }
    Packet& requestPacket() { return requestPacket_; }

private:
    std::atomic<SendFilter> sendFilter_{nullptr};
    std::int32_t _maxChannels;
    Dispatcher& dispatcher_;
    G2Mutex facadeMutex_{false};
    ChannelHandleMap handleMap_;
    G2Mutex requestPacketMutex_{true};
    Packet requestPacket_{true, Packet::kDefaultCapacity};
    std::uint32_t idleTimeout_;
    VersionInfo defaultVersion_;
    std::int32_t connectionLimit_;
    G2Lock channelLock_;
    std::set<std::int32_t> closingChannels_;
    G2String _publicKeyText;
    G2Secret _privateKeyText;
    std::once_flag keyPairOnce_;
    std::atomic<bool> keyPairMade_{false};
    // The thread prepareKeyPair started; joined when the facade goes.
    struct KeyPairMaker;
    std::mutex keyPairMakerMutex_;
    std::unique_ptr<KeyPairMaker> keyPairMaker_;
};

}  // namespace Ovix
