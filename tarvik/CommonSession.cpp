#include "tarvik/CommonSession.h"

#include <limits>

#include "core/runtime/G2Assert.h"
#include "pemra/SessionContext.h"
#include "tarvik/CommonFacade.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

CommonSession::CommonSession(CommonFacade& facade, std::uint32_t maxBodyLength)
    : maxBodyLength_(maxBodyLength), facade_(facade) {}

CommonSession::~CommonSession() = default;

void CommonSession::setContext(SessionContext* context) { context_.store(context); }

std::uint16_t CommonSession::status() const {
    G2ScopedLock lock(sessionMutex_);
    return status_;
}

void CommonSession::setStatus(std::uint16_t status) {
    G2ScopedLock lock(sessionMutex_);
    status_ = status;
}

void CommonSession::setCloseReason(std::int32_t reason) {
    std::int32_t mapped = 0;
    switch (reason) {
        case 1:
        case 2:
        case 26:
        case 28:
        case 29:
        case 31:
        case 1100:
        case 1101:
            mapped = reason;
            break;
        case 10038: mapped = 20; break;  // not a socket
        case 10049: mapped = 16; break;  // address not available
        case 10050: mapped = 11; break;  // network down
        case 10051: mapped = 12; break;  // network unreachable
        case 10053: mapped = 17; break;  // connection aborted
        case 10054: mapped = 14; break;  // connection reset
        case 10060: mapped = 13; break;  // timed out
        case 10061: mapped = 10; break;  // connection refused
        case 10064: mapped = 15; break;  // host down
        case 10065: mapped = 16; break;  // host unreachable
        default: mapped = 0; break;
    }
    // First reason wins.
    std::int32_t none = 0;
    closeReason_.compare_exchange_strong(none, mapped);
}

bool CommonSession::checkFilter(std::int32_t key) { return facade_.checkSendFilter(channel(), key); }

// ---- receive machine ----------------------------------------------------------------

bool CommonSession::isStreamedType(std::uint16_t type, std::uint8_t headerKind) {
    switch (type) {
        case 5:
        case 13:
        case 30:
        case 40:
            return headerKind != Packet::kKind3;
        case 28:
        case 32:
        case 35:
        case 80:
        case 172:
        case 20010:
        case 20038:
        case 20039:
        case 22123:
        case 22136:
        case 22197:
        case 22300:
            return true;
        default:
            return false;
    }
}

bool CommonSession::isStreamedType() const {
    return isStreamedType(receivePacket_.type(), receivePacket_.headerKind());
}

void CommonSession::restartReceive() {
    receiveState_.store(kReceiveFirstBytes);
    // The data size starts again at 0, so that it counts only the bytes of
    // this packet: nothing of an earlier packet can be read as part of it. A
    // buffer grown for a large packet goes back to its first size, so that
    // memory follows the packets in flight, not the largest one seen.
    receivePacket_.restoreCapacity();
    receivePacket_.setHeaderKind(Packet::kKind1);
    receivePacket_.resetToHeader();
    if (SessionContext* ctx = context()) ctx->asyncReceive(&receivePacket_);
}

bool CommonSession::receiveComplete(int /*error*/) {
    receivedAnything_.store(true);
    SessionContext* ctx = context();
    switch (receiveState_.load()) {
        case kReceiveFirstBytes: {
            if (receivePacket_.headerKind() == Packet::kKind3) return processHeader();
            const std::uint16_t magic = receivePacket_.peekUInt16(0);
            std::uint8_t kind = Packet::kKind1;
            std::int32_t next = kReceiveFirstBytes;
            if (magic == Packet::kMagicPTypeNew) {
                kind = Packet::kPTypeNew;
                next = kReceiveKind2Header;
            } else if (magic == Packet::kMagicKind4) {
                kind = Packet::kKind4;
                next = kReceiveKind4Header;
            } else if (magic == Packet::kMagicKind5) {
                kind = Packet::kKind5;
                next = kReceiveKind5Header;
            }
            receivePacket_.setHeaderKind(kind);
            if (kind == Packet::kKind1) return processHeader();
            receivePacket_.setTotalLength(Packet::headerSizeOf(kind));
            receiveState_.store(next);
            if (ctx != nullptr) ctx->asyncReceive(&receivePacket_);
            return true;
        }
        case kReceiveKind2Header:
        case kReceiveKind4Header:
        case kReceiveKind5Header:
            return processHeader();
        case kReceiveBody:
        case kReceiveStreamBody:
            packetReceived(receivePacket_);
            return false;
        case kReceiveStreamPrefix:
            if (receivePacket_.bodyLength() > kTlsStreamPrefix) return processHeader();
            packetReceived(receivePacket_);
            return false;
        default:
            G2ASSERT(false, "invalid state");
            return false;
    }
}

bool CommonSession::processHeader() {
    SessionContext* ctx = context();
    const std::uint32_t bodyLength = receivePacket_.bodyLength();
    if (bodyLength > maxBodyLength_) {
        if (ctx != nullptr) ctx->asyncClose();
        return false;
    }
    if (bodyLength == 0) {
        packetReceived(receivePacket_);
        return false;
    }
    const std::uint32_t headerSize = receivePacket_.headerSize();
    if (!isStreamedType()) {
        receiveState_.store(kReceiveBody);
        receivePacket_.seekBodyToReceive();
    } else if (receiveState_.load() == kReceiveStreamPrefix) {
        // The first chunk is in; the position stays after it.
        receiveState_.store(kReceiveStreamBody);
        receivePacket_.setTotalLength(headerSize + bodyLength);
    } else if (sslMode_.load() == 4) {
        receiveState_.store(kReceiveStreamPrefix);
        receivePacket_.seekBodyToReceive();
        if (bodyLength > kTlsStreamPrefix) receivePacket_.setTotalLength(headerSize + kTlsStreamPrefix);
    } else {
        receiveState_.store(kReceiveStreamBody);
        receivePacket_.seekBodyToReceive();
    }
    if (ctx != nullptr) ctx->asyncReceive(&receivePacket_);
    return returnForMode();
}

bool CommonSession::returnForMode() const {
    switch (sslMode_.load()) {
        case 3:
            return true;
        case 2:
        case 4:
            return receiveState_.load() != kReceiveStreamBody;
        default:
            return false;
    }
}

// ---- binding and sending ----------------------------------------------------------------

void CommonSession::acquire(std::int32_t channel) {
    release();
    channel_.store(channel);
    idle_.store(0);
    onAcquired();
}

void CommonSession::release() {
    if (channel_.load() == -1) return;
    {
        // Waits for a send or close by handle that holds the session bound.
        G2ScopedLock lock(releaseMutex_);
        if (channel_.load() == -1) return;
        channel_.store(-1);
    }
    idle_.store(1);
    receiveState_.store(kReceiveIdle);
    sendState_.store(0);
    closeReason_.store(0);
    receivedAnything_.store(false);
    outgoingPacket_.restoreCapacity();
    receivePacket_.restoreCapacity();
    remoteVersionInfo_.reset();
    loginCredential_.reset();
    loginInfoEx_.reset();
    onReleased();
}

void CommonSession::disconnect(bool drainBeforeClose, bool hardClose) {
    setStatus(kClosing);
    if (SessionContext* ctx = context()) {
        ctx->setCloseFlags(drainBeforeClose, hardClose);
        ctx->asyncClose();
    }
}

void CommonSession::sendPacket(const Packet& packet, std::int32_t priority, std::int32_t key, bool copy) {
    SessionContext* ctx = context();
    // Without a context the session is not bound: like an idle context, the
    // packet is dropped.
    if (ctx == nullptr) return;
    if (!ctx->asyncSend(packet, priority, key, copy)) {
        throw QueueOverflowException(G2String(u"CommonSession::sendPacket"));
    }
}

bool CommonSession::isAbleToSend(std::uint32_t size, std::int32_t priority) {
    SessionContext* ctx = context();
    return ctx != nullptr && ctx->isAbleToSend(size, priority);
}

std::uint32_t CommonSession::freeSendBufferSize() {
    SessionContext* ctx = context();
    return ctx != nullptr ? ctx->freeSendBufferSize() : 0;
}

std::uint32_t CommonSession::maxSendBufferSize() {
    SessionContext* ctx = context();
    return ctx != nullptr ? ctx->maxSendBufferSize() : 0;
}

std::uint32_t CommonSession::largestPacket(std::int32_t priority, std::int32_t key) {
    SessionContext* ctx = context();
    return ctx != nullptr ? ctx->largestPacket(priority, key) : std::numeric_limits<std::uint32_t>::max();
}

SocketAddress CommonSession::peerAddress() {
    SessionContext* ctx = context();
    return ctx != nullptr ? ctx->peerAddress() : SocketAddress();
}

}  // namespace Ovix
