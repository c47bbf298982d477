#include "pemra/SessionContextImpl.h"

#include <mutex>
#include <utility>

#include "core/runtime/G2Assert.h"
#include "core/time/G2Time.h"
#include "pemra/Acceptor.h"
#include "pemra/Dispatcher.h"
#include "pemra/Packet.h"
#include "pemra/ServerSocketChannel.h"
#include "pemra/Session.h"
#include "pemra/SocketChannel.h"
#include "pemra/SslContext.h"
#include "platform/Ticks.h"

namespace Ovix {

namespace {

constexpr std::uint32_t kListenQueueSize = 1024;
constexpr std::uint32_t kQueueReserve = 1024;

std::uint32_t now() { return Platform::tickCount(); }

// Offsets of the send time and tick inside a time-sync response body.
constexpr std::uint32_t kTimeSyncStampOffset = 16;
constexpr std::uint32_t kTimeSyncStampLength = 8;

}  // namespace

SessionContextImpl::SessionContextImpl(std::uint32_t dataQueueSize, std::uint32_t secondQueueSize)
    : secondQueue_(secondQueueSize, false, kQueueReserve), dataQueue_(dataQueueSize, false, kQueueReserve) {
    reset();
}

SessionContextImpl::SessionContextImpl(const ChannelConfig& dataQueueConfig, const ChannelConfig& secondQueueConfig)
    : secondQueue_(secondQueueConfig.capacity, secondQueueConfig.realloc, secondQueueConfig.reserve),
      dataQueue_(dataQueueConfig.capacity, dataQueueConfig.realloc, dataQueueConfig.reserve) {
    reset();
}

SessionContextImpl::SessionContextImpl(std::uint32_t dataQueueSize)
    : SessionContextImpl(dataQueueSize, kListenQueueSize) {}

SessionContextImpl::~SessionContextImpl() = default;

// ---- binding --------------------------------------------------------------------

void SessionContextImpl::init(SocketChannel* channel, Dispatcher* dispatcher, Session* session,
                              std::uint32_t idleTimeout, std::uint32_t connectTimeout) {
    G2ScopedLock send(sendMutex_);
    G2ScopedLock idle(idleMutex_);
    channel_ = channel;
    dispatcher_ = dispatcher;
    session_ = session;
    idleTimeout_.store(idleTimeout);
    connectTimeout_.store(connectTimeout);
    deadline_.store(0);
    lastActivityTick_.store(now());
    secondQueue_.reset();
    dataQueue_.reset();
    sendPacket_ = nullptr;
    savedTotalLength_ = 0;
    {
        G2ScopedLock state(stateMutex_);
        flags_.store(0);
    }
    idle_.store(false, std::memory_order_release);
}

void SessionContextImpl::initListen(ServerSocketChannel* serverChannel, Dispatcher* dispatcher, Acceptor* acceptor) {
    {
        G2ScopedLock send(sendMutex_);
        G2ScopedLock idle(idleMutex_);
        serverChannel_ = serverChannel;
        dispatcher_ = dispatcher;
        acceptor_ = acceptor;
        lastActivityTick_.store(now());
        secondQueue_.reset();
        dataQueue_.reset();
        {
            G2ScopedLock state(stateMutex_);
            flags_.store(0);
        }
    }
    protect();
    G2ScopedLock idle(idleMutex_);
    idle_.store(false, std::memory_order_release);
}

void SessionContextImpl::reset() {
    Dispatcher* dispatcher = dispatcher_;
    const bool connection = channel_ != nullptr;
    {
        // Binding waits until the freeing is whole: the channel goes back to
        // the pool a moment before the context shows free, and an accept
        // that took the channel meanwhile must find the context free too
        // (with every other context held, it would refuse the connection).
        std::unique_lock<std::recursive_mutex> binding;
        if (connection && dispatcher != nullptr) {
            binding = std::unique_lock<std::recursive_mutex>(dispatcher->bindMutex());
        }
        resetLocked();
    }
    // Its channel is back in the pool: a listening context waiting for one
    // accepts again.
    if (connection && dispatcher != nullptr) dispatcher->connectionFreed();
}

void SessionContextImpl::resetLocked() {
    // The send mutex first: a send that is being queued finishes before the
    // queues are emptied, and none starts on the freed context.
    G2ScopedLock send(sendMutex_);
    G2ScopedLock idle(idleMutex_);
    // The channels are closed before the context shows free, so whoever
    // finds the context free finds its channel back in the pool too.
    closeChannels();
    // No reference is counted on into the next use: one that was, released
    // while the context is bound again, would free the new connection.
    unprotect();
    status_.store(kStatusClosed, std::memory_order_release);
    idle_.store(true, std::memory_order_release);
    {
        G2ScopedLock io(ioMutex_);
        closing_.store(false, std::memory_order_release);
    }
    disconnectPosted_.store(false);
    freeQuietly_.store(false);
    receiveOp_.operation.store(IocpOperation::kNone);
    sendOp_.operation.store(IocpOperation::kNone);
    secondQueue_.reset();
    dataQueue_.reset();
    drainBeforeClose_.store(false);
    hardClose_.store(false);
    {
        G2ScopedLock state(stateMutex_);
        flags_.store(0);
    }
    idleTimeout_.store(0);
    lastActivityTick_.store(0);
    connectStartTick_.store(0);
    connectTimeout_.store(0);
    deadline_.store(0);
}

// ---- flags ----------------------------------------------------------------------

std::uint32_t SessionContextImpl::flags() { return flags_.load(std::memory_order_acquire); }

bool SessionContextImpl::testFlag(std::uint32_t bits) { return (flags_.load(std::memory_order_acquire) & bits) != 0; }

void SessionContextImpl::changeFlags(std::uint32_t clear, std::uint32_t set) noexcept {
    // One atomic step, so no mutex is needed for it; the state mutex still
    // orders a change against isCloseReady and the connect target.
    std::uint32_t old = flags_.load(std::memory_order_relaxed);
    while (!flags_.compare_exchange_weak(old, (old & ~clear) | set, std::memory_order_acq_rel,
                                         std::memory_order_relaxed)) {
    }
}

bool SessionContextImpl::sendInProgress() { return testFlag(kSendPlain | kSendTls); }

// ---- queries --------------------------------------------------------------------

// One word each: read without the mutex that guards its changes. Whoever acts
// on the answer re-checks under the mutex of that action where it matters
// (a send under the send mutex, which a reset also holds).
bool SessionContextImpl::isIdle() { return idle_.load(std::memory_order_acquire); }

bool SessionContextImpl::isClosing() { return closing_.load(std::memory_order_acquire); }

SendQueue* SessionContextImpl::queueOf(std::int32_t priority) {
    if (priority == 1) return &dataQueue_;
    if (priority == 0) return &secondQueue_;
    return nullptr;
}

bool SessionContextImpl::isAbleToSend(std::uint32_t size, std::int32_t priority) {
    return (priority == 1 ? dataQueue_ : secondQueue_).hasRoom(size);
}

std::uint32_t SessionContextImpl::pendingCount() {
    G2ScopedLock queue(dataQueue_.queueLock());
    return dataQueue_.pendingCount();
}

std::uint32_t SessionContextImpl::freeSendBufferSize() { return dataQueue_.freeSize(); }

std::uint32_t SessionContextImpl::maxSendBufferSize() {
    const std::uint32_t capacity = dataQueue_.queueCapacity();
    return capacity > 10 ? capacity - 10 : 0;
}

std::uint32_t SessionContextImpl::largestPacket(std::int32_t priority, std::int32_t key) {
    const SendQueue* queue = queueOf(priority);
    if (queue == nullptr) return 0;
    // As asyncSend measures: the packet and its record header must stay below
    // the room of the empty queue, and a packet sent as a header and a body
    // apart needs room for two more record headers.
    G2ScopedLock send(sendMutex_);
    const bool split = session_ != nullptr && needsSplit(key);
    const std::uint32_t overhead = SendQueue::kRecordHeaderSize * (split ? 3 : 1) + 1;
    const std::uint32_t capacity = queue->queueCapacity();
    return capacity > overhead ? capacity - overhead : 0;
}

SocketAddress SessionContextImpl::localAddress() {
    SocketChannel* ch = channel_;
    if (ch == nullptr) return SocketAddress();
    // The channel's mutex keeps a close from clearing the address under us.
    G2ScopedLock guard(ch->mutex());
    return ch->localAddress();
}

SocketAddress SessionContextImpl::peerAddress() {
    SocketChannel* ch = channel_;
    if (ch == nullptr) return SocketAddress();
    G2ScopedLock guard(ch->mutex());
    return ch->peerAddress();
}

SocketAddress SessionContextImpl::targetAddress() {
    G2ScopedLock state(stateMutex_);
    return targetAddress_;
}

void SessionContextImpl::setCloseFlags(bool drainBeforeClose, bool hardClose) {
    drainBeforeClose_.store(drainBeforeClose);
    hardClose_.store(hardClose);
}

void SessionContextImpl::setIdleTimeout(std::uint32_t milliseconds) { idleTimeout_.store(milliseconds); }

void SessionContextImpl::setLastActivityTick(std::uint32_t tick) { lastActivityTick_.store(tick); }

void SessionContextImpl::setDeadline(std::uint32_t milliseconds) {
    deadlineStartTick_.store(now());
    deadline_.store(milliseconds);
}

// ---- requests -------------------------------------------------------------------

void SessionContextImpl::asyncAccept() {
    if (isIdle() || isClosing()) return;
    // Asked for already: whoever set the flag woke the accepting thread, which
    // watches the socket from its next wait on (a server re-arms its accepts
    // after every accept and every close, most of them while one is pending).
    if (testFlag(kAcceptRequested)) return;
    changeFlags(0, kAcceptRequested);
    dispatcher_->requestAccept(this);
}

void SessionContextImpl::asyncConnect(const SocketAddress& target) {
    if (isIdle() || isClosing()) return;
    status_.store(kStatusConnecting, std::memory_order_release);
    const SocketAddress copy(target);
    {
        G2ScopedLock state(stateMutex_);
        targetAddress_ = copy;
        tlsPeer_ = TlsPeer();
        changeFlags(0, kConnectRequested);
    }
    dispatcher_->requestConnect(this, copy);
}

void SessionContextImpl::asyncClose() {
    G2ScopedLock idle(idleMutex_);
    if (idle_.load() || isClosing()) return;
    status_.store(kStatusClosing, std::memory_order_release);
    changeFlags(0, kCloseRequested);
    dispatcher_->requestClose(this);
}

void SessionContextImpl::asyncReceive(Packet* packet) {
    if (isIdle() || isClosing()) return;
    if (!isTlsMode(session_->sslMode())) {
        closeForUnknownTlsMode();
        return;
    }
    G2ScopedLock receive(receiveMutex_);
    changeFlags(0, useTlsForReceive() ? kReceiveTls : kReceivePlain);
    receivePacket_ = packet;
    dispatcher_->requestReceive(this, packet);
}

void SessionContextImpl::asyncSslAccept() {
    if (isIdle() || isClosing()) return;
    changeFlags(0, kSslAcceptRequested);
    dispatcher_->requestSslAccept(this);
}

void SessionContextImpl::setTlsPeer(const TlsPeer& peer) {
    G2ScopedLock state(stateMutex_);
    tlsPeer_ = peer;
}

TlsPeer SessionContextImpl::tlsPeer() {
    G2ScopedLock state(stateMutex_);
    if (!tlsPeer_.name.empty()) return tlsPeer_;
    TlsPeer peer;
    peer.name = targetAddress_.address().toNarrow();
    peer.port = targetAddress_.port();
    peer.mode = session_ != nullptr ? session_->sslMode() : 0;
    return peer;
}

void SessionContextImpl::asyncSslConnect() {
    if (isIdle() || isClosing()) return;
    if (channel_ != nullptr) channel_->setTlsPeerName(tlsPeer().name);
    changeFlags(0, kSslConnectRequested);
    dispatcher_->requestSslConnect(this);
}

bool SessionContextImpl::mayGrowQueue() {
    // A dispatcher that writes from the queue's buffer without the send mutex
    // must not see the buffer move under a send in flight.
    return !(dispatcher_->sendsOutsideSendMutex() && sendInProgress());
}

void SessionContextImpl::requestSendLocked() { dispatcher_->requestSend(this, sendPacket_); }

bool SessionContextImpl::asyncSend(const Packet& packet, std::int32_t priority, std::int32_t key, bool copy) {
    if (isIdle() || isClosing() || drainBeforeClose_.load()) return true;
    G2ScopedLock send(sendMutex_);
    // Checked again under the send mutex: a reset that ran meanwhile freed
    // the context (it holds the same mutex).
    if (isIdle()) return true;
    G2ASSERT(packet.remaining() > 0, u"push packet size must greater than 0");
    SendQueue* queue = queueOf(priority);
    const bool mayGrow = mayGrowQueue();
    bool pushed = false;
    const std::uint32_t headerSize = packet.headerSize();
    if (needsSplit(key) && headerSize > 0 && packet.totalLength() >= headerSize && packet.position() == 0) {
        const std::uint32_t bodyLength = packet.totalLength() - headerSize;
        const std::uint32_t need = headerSize + bodyLength + SendQueue::kRecordHeaderSize +
                                   (bodyLength > 0 ? SendQueue::kRecordHeaderSize : 0);
        if (queue == nullptr || !isAbleToSend(need, priority)) return false;
        auto* bytes = const_cast<std::uint8_t*>(packet.buffer());
        Packet header(false, 0);
        header.setHeaderKind(packet.headerKind());
        header.attachView(bytes, headerSize);
        pushed = queue->push(header, kHeaderKey, copy, mayGrow, false);
        if (pushed && bodyLength > 0) {
            Packet body(false, 0);
            body.setHeaderKind(Packet::kKindRaw);
            body.attachView(bytes + headerSize, bodyLength);
            pushed = queue->push(body, key, copy, mayGrow, false);
            // Header and body travel together or not at all.
            if (!pushed) queue->withdrawLast();
        }
    } else {
        if (queue == nullptr) return false;
        pushed = queue->push(packet, key, copy, mayGrow, false);
    }
    if (pushed) {
        if (!session_->checkFilter(key)) {
            queue->withdrawLast();
        } else if (!sendInProgress() && prepareSend()) {
            requestSendLocked();
        }
    }
    return pushed;
}

bool SessionContextImpl::asyncSends(const std::vector<const Packet*>& packets, std::int32_t priority,
                                    std::int32_t key, bool copy) {
    if (isIdle() || isClosing() || drainBeforeClose_.load()) return true;
    G2ScopedLock send(sendMutex_);
    if (isIdle()) return true;
    G2ASSERT(packets.size() > 0, u"push packets size must greater than 0");
    SendQueue* queue = queueOf(priority);
    if (queue == nullptr) return false;
    const bool mayGrow = mayGrowQueue();
    bool pushed = false;
    for (const Packet* packet : packets) {
        pushed = queue->push(*packet, key, copy, mayGrow, false);
    }
    if (pushed && !sendInProgress() && prepareSend()) requestSendLocked();
    return pushed;
}

// ---- TLS policy -----------------------------------------------------------------

bool SessionContextImpl::isPlainBodyType(std::int32_t key) {
    switch (key) {
        case 5: case 13: case 28: case 30: case 38: case 40: case 80: case 172:
        case 20010: case 20038: case 20039: case 22123: case 22136: case 22197: case 22300:
            return true;
        default:
            return false;
    }
}

bool SessionContextImpl::needsSplit(std::int32_t key, std::int32_t sslMode) {
    if (key == 20 || key == 23 || key == 24 || key == 25) return false;
    if (sslMode == 1) return true;
    if (sslMode == 2 || sslMode == 4) return isPlainBodyType(key);
    return false;
}

bool SessionContextImpl::needsSplit(std::int32_t key) { return needsSplit(key, session_->sslMode()); }

std::int32_t SessionContextImpl::sendStateFor(std::int32_t key, bool fromSecondQueue, std::int32_t sslMode) {
    if (key == kHeaderKey) return fromSecondQueue ? kSendHeaderSecond : kSendHeaderData;
    if (key == 20) return kSendKey20;
    if (key == 25) return kSendKey25;
    if (isPlainBodyType(key)) return sslMode == 4 ? kSendPlainBodyTls : kSendPlainBody;
    return kSendOther;
}

bool SessionContextImpl::tlsForSend(std::int32_t sslMode, std::int32_t sendState, bool tlsEstablished) {
    if (!tlsEstablished || sendState == kSendKey20 || sendState == kSendKey25) return false;
    switch (sslMode) {
        case 3: return true;
        case 2: case 4: return sendState != kSendPlainBody;
        case 1: return sendState == kSendHeaderSecond || sendState == kSendHeaderData;
        default: return false;
    }
}

bool SessionContextImpl::tlsForReceive(std::int32_t sslMode, std::int32_t receiveState, bool tlsEstablished) {
    if (!tlsEstablished) return false;
    switch (sslMode) {
        case 3: return true;
        case 2: case 4: return receiveState != 6;
        case 1: return receiveState >= 1 && receiveState <= 4;
        default: return false;
    }
}

bool SessionContextImpl::useTlsForSend() {
    const bool tls = channel_ != nullptr && channel_->isTlsEstablished();
    return tlsForSend(session_->sslMode(), session_->sendState(), tls);
}

bool SessionContextImpl::useTlsForReceive() {
    const bool tls = channel_ != nullptr && channel_->isTlsEstablished();
    return tlsForReceive(session_->sslMode(), session_->receiveState(), tls);
}

void SessionContextImpl::closeForUnknownTlsMode() {
    // Which bytes such a mode keeps in TLS is not known: none may move, in
    // clear or otherwise, and nothing queued waits to be written.
    drainBeforeClose_.store(false);
    asyncClose();
}

// ---- send path ------------------------------------------------------------------

bool SessionContextImpl::prepareSend() {
    if (isIdle() || isClosing()) return false;
    const bool secondHas = !secondQueue_.isEmpty();
    const bool dataHas = !dataQueue_.isEmpty();
    // A header that left from the data queue is followed by its body before
    // anything of the second queue.
    if (secondHas && !(session_->sendState() == kSendHeaderData && dataHas)) {
        sendingQueue_ = 0;
        sendPacket_ = secondQueue_.lockedFront(sendKey_);
    } else if (dataHas) {
        sendingQueue_ = 1;
        sendPacket_ = dataQueue_.lockedFront(sendKey_);
    }
    if (sendPacket_ == nullptr || sendPacket_->remaining() <= 0) return false;
    const std::int32_t mode = session_->sslMode();
    if (!isTlsMode(mode)) {
        closeForUnknownTlsMode();
        return false;
    }
    const std::int32_t state = sendStateFor(sendKey_, sendingQueue_ == 0, mode);
    session_->setSendState(state);
    if (useTlsForSend()) {
        if (state == kSendPlainBodyTls && sendPacket_->totalLength() > kTlsPrefixLength) {
            savedTotalLength_ = sendPacket_->totalLength();
            sendPacket_->setTotalLength(kTlsPrefixLength);
        } else {
            savedTotalLength_ = 0;
        }
        changeFlags(0, kSendTls);
    } else {
        changeFlags(0, kSendPlain);
    }
    return true;
}

bool SessionContextImpl::onSent() {
    lastActivityTick_.store(now());
    std::int32_t key = 0;
    std::uint32_t total = 0;
    {
        G2ScopedLock send(sendMutex_);
        total = sendPacket_->totalLength();
        if (sendPacket_->remaining() > 0) {
            requestSendLocked();
            return true;
        }
        if (session_->sendState() == kSendPlainBodyTls && savedTotalLength_ > 0) {
            // The first bytes went over TLS; the rest of the body goes in clear.
            session_->setSendState(kSendPlainBody);
            sendPacket_->setTotalLength(savedTotalLength_);
            savedTotalLength_ = 0;
            changeFlags(kSendTls, kSendPlain);
            requestSendLocked();
            return true;
        }
        key = sendKey_;
        (sendingQueue_ == 0 ? secondQueue_ : dataQueue_).popFront(key);
    }
    if (key != kHeaderKey) session_->sendCompleted(0, key, total);
    G2ScopedLock send(sendMutex_);
    changeFlags(kSendTls | kSendPlain, 0);
    if ((!secondQueue_.isEmpty() || !dataQueue_.isEmpty()) && prepareSend()) {
        requestSendLocked();
        return true;
    }
    return false;
}

Packet* SessionContextImpl::sendBuffer() {
    G2ASSERT(sendPacket_ != nullptr, u"send buffer must not null");
    if (!(sendPacket_->remaining() > 0)) {
        G2String message;
        message.format(
            u"send buffer must remain data. ops %d, sending state %d, key %d, type %d, buffer size %d, pos %d, "
            u"limit %d",
            static_cast<int>(flags()), static_cast<int>(session_->sendState()), static_cast<int>(sendKey_),
            static_cast<int>(sendPacket_->type()), static_cast<int>(sendPacket_->capacity()),
            static_cast<int>(sendPacket_->position()), static_cast<int>(sendPacket_->totalLength()));
        g2AssertFailed("_sendBuffer->remains()", message, __PRETTY_FUNCTION__, __FILE__, __LINE__);
    }
    if (sendKey_ == kTimeSyncResponseKey) {
        // The response carries the moment it leaves. It is stamped only
        // while none of its bytes has been written: a partly written record
        // must go on where it stopped.
        std::uint32_t offset = 0;
        bool stamp = false;
        if (session_->sslMode() == 1) {
            // In SSL mode 1 the body travels as a record of its own (its
            // header went before it), so the record starts at the body.
            offset = kTimeSyncStampOffset;
            stamp = true;
        } else if (sendPacket_->isPTypeNew()) {
            offset = Packet::headerSizeOf(Packet::kPTypeNew) + kTimeSyncStampOffset;
            stamp = true;
        } else {
            G2ASSERT(false, u"time sync packet type must be PTYPE_NEW");
        }
        if (stamp && sendPacket_->position() == 0 &&
            sendPacket_->totalLength() >= offset + kTimeSyncStampLength) {
            sendPacket_->pokeUInt32(offset, G2Time::now().packedValue());
            sendPacket_->pokeUInt32(offset + 4, now());
        }
    }
    return sendPacket_;
}

// ---- receive path ---------------------------------------------------------------

bool SessionContextImpl::onReceived() {
    lastActivityTick_.store(now());
    G2ScopedLock receive(receiveMutex_);
    const std::uint8_t kind = receivePacket_->headerKind();
    const bool raw = kind == Packet::kKindRaw || kind == 6 || kind == Packet::kKind7;
    if (receivePacket_->remaining() > 0 && !raw) {
        dispatcher_->requestReceive(this, receivePacket_);
        return false;
    }
    changeFlags(kReceiveTls | kReceivePlain, 0);
    return session_->receiveComplete(0);
}

// ---- completion steps -----------------------------------------------------------

void SessionContextImpl::onConnected() {
    status_.store(kStatusConnected, std::memory_order_release);
    changeFlags(kConnectRequested | kConnecting, 0);
    session_->connectCompleted(0);
}

void SessionContextImpl::onConnectFailed(std::int32_t reason) {
    changeFlags(kConnectRequested | kConnecting, 0);
    session_->setCloseReason(reason);
    session_->connectionFailed();
}

void SessionContextImpl::setConnecting() { changeFlags(kConnectRequested, kConnecting); }

void SessionContextImpl::onSslConnectCompleted() {
    changeFlags(kSslConnectRequested | kSslConnecting, 0);
    // The device's certificate is checked against the peer as the user named it.
    const TlsPeer peer = tlsPeer();
    if (channel_ == nullptr || !channel_->checkTlsPeer(peer.name, peer.port, peer.deadline)) {
        session_->sslConnectFailed();
        return;
    }
    session_->sslConnectCompleted();
}

void SessionContextImpl::onSslConnectFailed() {
    changeFlags(kSslConnectRequested | kSslConnecting, 0);
    session_->sslConnectFailed();
}

void SessionContextImpl::setSslConnecting() { changeFlags(kSslConnectRequested, kSslConnecting); }

void SessionContextImpl::onSslAcceptCompleted() {
    changeFlags(kSslAcceptRequested | kSslAccepting, 0);
    session_->sslAcceptCompleted();
}

void SessionContextImpl::onSslAcceptFailed() {
    changeFlags(kSslAcceptRequested | kSslAccepting, 0);
    session_->sslAcceptFailed();
}

void SessionContextImpl::setSslAccepting() { changeFlags(kSslAcceptRequested, kSslAccepting); }

void SessionContextImpl::onAcceptCompleted(SocketChannel* channel) {
    changeFlags(kAcceptRequested, 0);
    acceptor_->acceptCompleted(channel);
}

void SessionContextImpl::onAcceptFailed(Platform::OwnedDescriptor socket) {
    changeFlags(kAcceptRequested, 0);
    acceptor_->rejectConnection(std::move(socket));
}

void SessionContextImpl::onClosed() {
    changeFlags(kCloseRequested, 0);
    session_->connectionClosed();
}

void SessionContextImpl::closeCompleted() {
    if (freeQuietly_.exchange(false)) {
        reset();
        return;
    }
    changeFlags(kCloseRequested, 0);
    session_->connectionClosed();
    reset();
}

// ---- tests and helpers ----------------------------------------------------------

bool SessionContextImpl::isCloseReady() {
    if ((flags_.load(std::memory_order_acquire) & kCloseRequested) == 0) return false;
    G2ScopedLock state(stateMutex_);
    if ((flags_.load() & kCloseRequested) == 0) return false;
    if (!drainBeforeClose_.load()) return true;
    return secondQueue_.isEmpty() && dataQueue_.isEmpty();
}

// The stamp is read before the clock: read after it, a stamp that another
// thread set meanwhile could lie past the time read, and the difference
// would wrap into a time-out.
bool SessionContextImpl::idleTimedOut() {
    const std::uint32_t last = lastActivityTick_.load();
    const std::uint32_t deadline = deadline_.load();
    const std::uint32_t deadlineStart = deadlineStartTick_.load();
    const std::uint32_t tick = now();
    if (deadline != 0 && static_cast<std::uint32_t>(tick - deadlineStart) > deadline) return true;
    return static_cast<std::uint32_t>(tick - last) > idleTimeout_.load();
}

void SessionContextImpl::startConnectTimer() { connectStartTick_.store(now()); }

bool SessionContextImpl::connectTimedOut() {
    const std::uint32_t timeout = connectTimeout_.load();
    const std::uint32_t start = connectStartTick_.load();
    return timeout != 0 && static_cast<std::uint32_t>(now() - start) > timeout;
}

void SessionContextImpl::closeChannels() {
    const bool hard = hardClose_.load();
    if (channel_ != nullptr && channel_->isOpen()) channel_->close(hard);
    if (serverChannel_ != nullptr && serverChannel_->isOpen()) serverChannel_->close(hard);
}

void SessionContextImpl::closeChannelsLocked() {
    G2ScopedLock io(ioMutex_);
    closing_.store(true, std::memory_order_release);
    const bool hard = hardClose_.load();
    if (channel_ != nullptr && channel_->isOpen()) channel_->closeAndRenew(hard);
    if (serverChannel_ != nullptr && serverChannel_->isOpen()) serverChannel_->closeAndRenew(hard);
}

}  // namespace Ovix
