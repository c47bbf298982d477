#pragma once
// The I/O state of one connection as a session sees it, and the reference
// count that keeps a context alive while operations on it are outstanding.

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/G2Lock.h"
#include "pemra/SocketAddress.h"
#include "platform/Ticks.h"

namespace Ovix {

class Packet;
class ServerSocketChannel;
class SocketChannel;

// A mutex-guarded reference count. When the last reference goes,
// closeCompleted runs (outside the lock).
class GenericProtector {
public:
    GenericProtector();
    virtual ~GenericProtector();
    GenericProtector(const GenericProtector&) = delete;
    GenericProtector& operator=(const GenericProtector&) = delete;

    virtual void closeCompleted() = 0;

    // count = 1.
    void protect();
    // When the count is at least 1: count + 1, true; else false.
    bool addRef();
    // count - 1; at 0, closeCompleted.
    void release();
    // count = 0 without closeCompleted: for an object that is freed another
    // way, so that no reference of its earlier use is counted afterwards.
    void unprotect();
    std::int32_t protectCount();

private:
    G2Mutex protectMutex_{true};
    std::int32_t protectCount_ = 0;
};

// A client's TLS peer as the user named it: the name and port its
// certificate is checked and pinned against (not the address a lookup or a
// local proxy gave), the TLS mode it asked for, and by when the checks'
// waits for this user's known-devices file must end (none: their own bound).
struct TlsPeer {
    std::string name;
    std::uint16_t port = 0;
    std::int32_t mode = 0;
    Platform::Deadline deadline;
};

class SessionContext : public GenericProtector {
public:
    SessionContext();
    ~SessionContext() override;

    // 0 connecting, 1 connected, 2 closing, 3 closed.
    virtual std::uint16_t status() const = 0;
    // True while the context is free.
    virtual bool isIdle() = 0;
    // True while its channels are being closed.
    virtual bool isClosing() = 0;

    // Requests; the dispatcher's worker carries them out and reports through
    // the session. Ignored on an idle or closing context (but see asyncClose).
    virtual void asyncAccept() = 0;
    virtual void asyncConnect(const SocketAddress& target) = 0;
    virtual void asyncClose() = 0;
    // Copies the packet (from its position) into the queue of the priority
    // (1 data queue, 0 second queue). False: no room, or another priority.
    // True also when the packet is dropped because the context is idle,
    // closing or draining before a close.
    virtual bool asyncSend(const Packet& packet, std::int32_t priority, std::int32_t key, bool copy) = 0;
    virtual bool asyncSends(const std::vector<const Packet*>& packets, std::int32_t priority, std::int32_t key,
                            bool copy) = 0;
    // Fills the packet from its position up to its total length.
    virtual void asyncReceive(Packet* packet) = 0;
    virtual void asyncSslAccept() = 0;
    virtual void asyncSslConnect() = 0;
    // The peer the next asyncSslConnect checks; without one (and after each
    // asyncConnect) the address connected to stands for it.
    virtual void setTlsPeer(const TlsPeer& /*peer*/) {}

    virtual bool isAbleToSend(std::uint32_t size, std::int32_t priority) = 0;
    virtual std::uint32_t pendingCount() = 0;
    virtual std::uint32_t freeSendBufferSize() = 0;
    virtual std::uint32_t maxSendBufferSize() = 0;
    // The longest packet (header and body) of key that asyncSend takes on the
    // queue of the priority when that queue is empty: a longer one is refused
    // however long the sender waits.
    virtual std::uint32_t largestPacket(std::int32_t /*priority*/, std::int32_t /*key*/) { return maxSendBufferSize(); }
    virtual SocketAddress localAddress() = 0;
    virtual SocketAddress peerAddress() = 0;
    // drainBeforeClose: a close waits until both queues are empty and new
    // sends are dropped meanwhile. hardClose: the channel is reset (linger 0).
    virtual void setCloseFlags(bool drainBeforeClose, bool hardClose) = 0;
    virtual ServerSocketChannel* serverChannel() = 0;
    virtual SocketChannel* channel() = 0;
    virtual void setIdleTimeout(std::uint32_t milliseconds) = 0;
    virtual void setLastActivityTick(std::uint32_t tick) = 0;
    // The connection is closed as timed out once this long has passed from
    // now, however busy it is; 0 takes the deadline away.
    virtual void setDeadline(std::uint32_t milliseconds) = 0;
};

}  // namespace Ovix
