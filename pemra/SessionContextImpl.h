#pragma once
// The session context of the select and completion-port dispatchers: the
// request flags a dispatcher's worker acts on, the two send queues of the
// connection, the TLS policy that decides which records travel over TLS, and
// the idle and connect time-outs.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/runtime/G2Lock.h"
#include "pemra/ChannelConfig.h"
#include "pemra/IocpOperation.h"
#include "pemra/SendQueue.h"
#include "pemra/SessionContext.h"
#include "pemra/SocketAddress.h"
#include "platform/OwnedDescriptor.h"

namespace Ovix {

class Acceptor;
class Dispatcher;
class Packet;
class ServerSocketChannel;
class Session;
class SocketChannel;

class SessionContextImpl : public SessionContext {
public:
    // Request and state bits of flags().
    enum Flag : std::uint32_t {
        kAcceptRequested = 0x1,
        kConnectRequested = 0x2,
        kReceivePlain = 0x4,
        kSendPlain = 0x8,
        kCloseRequested = 0x10,
        kConnecting = 0x20,
        kSslAcceptRequested = 0x40,
        kSslAccepting = 0x80,
        kSslConnectRequested = 0x100,
        kSslConnecting = 0x200,
        kReceiveTls = 0x400,
        kSendTls = 0x800,
    };

    enum Status : std::uint16_t { kStatusConnecting = 0, kStatusConnected = 1, kStatusClosing = 2, kStatusClosed = 3 };

    // Send states handed to the session for the record about to be written.
    enum SendState : std::int32_t {
        kSendHeaderSecond = 1,  // header of a split packet, second queue
        kSendHeaderData = 2,    // header of a split packet, data queue
        kSendKey20 = 3,
        kSendKey25 = 4,
        kSendOther = 5,
        kSendPlainBody = 6,     // body of a plain-body type
        kSendPlainBodyTls = 7,  // the same in SSL mode 4: first 1024 bytes over TLS
    };

    // Keys of records.
    static constexpr std::int32_t kHeaderKey = -1;
    static constexpr std::int32_t kTimeSyncResponseKey = 112;
    // In SSL mode 4, the bytes of a plain-body record that still go over TLS.
    static constexpr std::uint32_t kTlsPrefixLength = 1024;

    // Queues without realloc and with reserve 1024.
    SessionContextImpl(std::uint32_t dataQueueSize, std::uint32_t secondQueueSize);
    SessionContextImpl(const ChannelConfig& dataQueueConfig, const ChannelConfig& secondQueueConfig);
    // Second queue of 1024 bytes.
    explicit SessionContextImpl(std::uint32_t dataQueueSize);
    ~SessionContextImpl() override;

    // Binds a connection context (the caller then protects it).
    void init(SocketChannel* channel, Dispatcher* dispatcher, Session* session, std::uint32_t idleTimeout,
              std::uint32_t connectTimeout);
    // Binds a listening context (protected here).
    void initListen(ServerSocketChannel* serverChannel, Dispatcher* dispatcher, Acceptor* acceptor);
    // Frees the context: queues emptied, channels closed, flags and time-outs
    // cleared, no reference counted. No session is told.
    void reset();
    // When the last reference goes, the context is freed without telling the
    // session (its connect failed, and it heard of that already).
    void freeQuietlyOnLastRelease() { freeQuietly_.store(true); }

    // SessionContext
    void closeCompleted() override;
    std::uint16_t status() const override { return status_.load(std::memory_order_acquire); }
    bool isIdle() override;
    bool isClosing() override;
    void asyncAccept() override;
    void asyncConnect(const SocketAddress& target) override;
    void asyncClose() override;
    bool asyncSend(const Packet& packet, std::int32_t priority, std::int32_t key, bool copy) override;
    bool asyncSends(const std::vector<const Packet*>& packets, std::int32_t priority, std::int32_t key,
                    bool copy) override;
    void asyncReceive(Packet* packet) override;
    void asyncSslAccept() override;
    void asyncSslConnect() override;
    void setTlsPeer(const TlsPeer& peer) override;
    bool isAbleToSend(std::uint32_t size, std::int32_t priority) override;
    std::uint32_t pendingCount() override;
    std::uint32_t freeSendBufferSize() override;
    std::uint32_t maxSendBufferSize() override;
    std::uint32_t largestPacket(std::int32_t priority, std::int32_t key) override;
    SocketAddress localAddress() override;
    SocketAddress peerAddress() override;
    void setCloseFlags(bool drainBeforeClose, bool hardClose) override;
    ServerSocketChannel* serverChannel() override { return serverChannel_; }
    SocketChannel* channel() override { return channel_; }
    void setIdleTimeout(std::uint32_t milliseconds) override;
    void setLastActivityTick(std::uint32_t tick) override;
    void setDeadline(std::uint32_t milliseconds) override;

    // Completion steps, called by the dispatcher's worker.
    void onConnected();
    void onConnectFailed(std::int32_t reason);
    void setConnecting();
    void onSslConnectCompleted();
    void onSslConnectFailed();
    void setSslConnecting();
    void onSslAcceptCompleted();
    void onSslAcceptFailed();
    void setSslAccepting();
    void onAcceptCompleted(SocketChannel* channel);
    void onAcceptFailed(Platform::OwnedDescriptor socket);
    void onClosed();

    // Chooses the next record to write (caller holds the send mutex); false
    // when there is none.
    bool prepareSend();
    // After a write that moved at least one byte. True: more is to be written.
    bool onSent();
    // After a read that moved at least one byte. True: a further receive was
    // requested and may be read at once.
    bool onReceived();
    // The record to write next (caller holds the send mutex). A time-sync
    // response is stamped with the current time and tick before its first
    // byte leaves.
    Packet* sendBuffer();

    // Close requested and, when draining, both queues empty.
    bool isCloseReady();
    // Idle longer than the idle time-out, or past the deadline.
    bool idleTimedOut();
    void startConnectTimer();
    bool connectTimedOut();
    void closeChannels();
    // For dispatchers whose operations may still be outstanding on the
    // descriptor: marks the context closing, then closes each channel and
    // gives it a fresh descriptor.
    void closeChannelsLocked();
    void lockSend() { sendMutex_.lock(); }
    void unlockSend() { sendMutex_.unlock(); }

    // Flag tests (one atomic read) and changes (one atomic step).
    std::uint32_t flags();
    bool testFlag(std::uint32_t bits);
    void changeFlags(std::uint32_t clear, std::uint32_t set) noexcept;

    // TLS policy.
    static bool isPlainBodyType(std::int32_t key);
    static bool needsSplit(std::int32_t key, std::int32_t sslMode);
    static std::int32_t sendStateFor(std::int32_t key, bool fromSecondQueue, std::int32_t sslMode);
    static bool tlsForSend(std::int32_t sslMode, std::int32_t sendState, bool tlsEstablished);
    static bool tlsForReceive(std::int32_t sslMode, std::int32_t receiveState, bool tlsEstablished);
    bool needsSplit(std::int32_t key);
    bool useTlsForSend();
    bool useTlsForReceive();
    // The session's SSL mode is none of the protocol's (0 to 4): the
    // connection is closed at once, before a byte moves.
    void closeForUnknownTlsMode();

    Session* session() const { return session_; }
    Acceptor* acceptor() const { return acceptor_; }
    Dispatcher* dispatcher() const { return dispatcher_; }
    Packet* receivePacket() const { return receivePacket_; }
    Packet* currentSendPacket() const { return sendPacket_; }
    std::int32_t sendKey() const { return sendKey_; }
    std::int32_t sendingQueue() const { return sendingQueue_; }
    SendQueue& dataQueue() { return dataQueue_; }
    SendQueue& secondQueue() { return secondQueue_; }
    // A copy, read under the state mutex.
    SocketAddress targetAddress();
    bool drainBeforeClose() const { return drainBeforeClose_.load(); }
    bool hardClose() const { return hardClose_.load(); }
    std::uint32_t idleTimeout() const { return idleTimeout_.load(); }
    std::uint32_t lastActivityTick() const { return lastActivityTick_.load(); }
    std::uint32_t connectStartTick() const { return connectStartTick_.load(); }
    std::uint32_t connectTimeout() const { return connectTimeout_.load(); }
    std::uint32_t savedTotalLength() const { return savedTotalLength_; }
    bool disconnectPosted() const { return disconnectPosted_.load(); }
    void setDisconnectPosted(bool value) { disconnectPosted_.store(value); }
    IocpOperation& receiveOp() { return receiveOp_; }
    IocpOperation& sendOp() { return sendOp_; }

    G2Mutex& stateMutex() { return stateMutex_; }
    // The peer set by setTlsPeer, else the address connected to.
    TlsPeer tlsPeer();
    G2Mutex& idleMutex() { return idleMutex_; }
    G2Mutex& sendMutex() { return sendMutex_; }
    G2Mutex& receiveMutex() { return receiveMutex_; }
    G2Mutex& ioMutex() { return ioMutex_; }

private:
    // reset under the context's send and idle mutexes.
    void resetLocked();
    SendQueue* queueOf(std::int32_t priority);
    bool sendInProgress();
    bool mayGrowQueue();
    void requestSendLocked();

    IocpOperation receiveOp_;
    IocpOperation sendOp_;
    std::atomic<std::uint16_t> status_{kStatusClosed};
    Dispatcher* dispatcher_ = nullptr;
    // flags_ changes in single atomic steps; idle_ is changed under
    // idleMutex_ and read without it (one word).
    std::atomic<std::uint32_t> flags_{0};
    std::atomic<bool> idle_{true};
    std::int32_t sendingQueue_ = 1;
    SendQueue secondQueue_;
    SendQueue dataQueue_;
    Packet* receivePacket_ = nullptr;
    Packet* sendPacket_ = nullptr;
    Acceptor* acceptor_ = nullptr;
    Session* session_ = nullptr;
    ServerSocketChannel* serverChannel_ = nullptr;
    SocketChannel* channel_ = nullptr;
    std::int32_t sendKey_ = 0;
    G2Mutex stateMutex_{true};
    G2Mutex idleMutex_{true};
    G2Mutex sendMutex_{true};
    G2Mutex receiveMutex_{true};
    G2Mutex ioMutex_{true};
    SocketAddress targetAddress_;
    // Guarded by stateMutex_.
    TlsPeer tlsPeer_;
    std::atomic<bool> closing_{false};  // changed under ioMutex_
    std::atomic<bool> disconnectPosted_{false};
    std::atomic<bool> freeQuietly_{false};
    std::atomic<bool> drainBeforeClose_{false};
    std::atomic<bool> hardClose_{false};
    std::atomic<std::uint32_t> idleTimeout_{0};
    std::atomic<std::uint32_t> lastActivityTick_{0};
    std::atomic<std::uint32_t> connectStartTick_{0};
    std::atomic<std::uint32_t> connectTimeout_{0};
    // 0: no deadline.
    std::atomic<std::uint32_t> deadline_{0};
    std::atomic<std::uint32_t> deadlineStartTick_{0};
    std::uint32_t savedTotalLength_ = 0;
};

}  // namespace Ovix
