#include "qiv/G2QivProxyPassThrough.h"

#include <algorithm>
#include <mutex>

#include "core/runtime/G2Lock.h"
#include "pemra/Packet.h"
#include "pemra/SessionContext.h"
#include "tarvik/CommonFacade.h"
#include "tarvik/CommonSession.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

G2QivProxyPassThrough::~G2QivProxyPassThrough() = default;

bool G2QivProxyPassThrough::isPaused() const {
    std::lock_guard<std::mutex> lock(receiveLock_);
    return pending_;
}

void G2QivProxyPassThrough::resetFlow(std::uint32_t window) {
    std::lock_guard<std::mutex> lock(receiveLock_);
    window_.store(window);
    pending_ = false;
    resumedWindow_ = 0;
}

void G2QivProxyPassThrough::clearPause() {
    std::lock_guard<std::mutex> lock(receiveLock_);
    pending_ = false;
}

void G2QivProxyPassThrough::beforeForward() {
    std::lock_guard<std::mutex> lock(receiveLock_);
    resumedWindow_ = 0;
}

bool G2QivProxyPassThrough::afterForward(bool ok) {
    std::lock_guard<std::mutex> lock(receiveLock_);
    if (ok) return true;
    if (resumedWindow_ != 0) {
        window_.store(resumedWindow_);
        resumedWindow_ = 0;
        return true;
    }
    pending_ = true;
    return false;
}

bool G2QivProxyPassThrough::passChunk(CommonSession& session, Packet& chunk) {
    beforeForward();
    const bool ok = session.facade().sessionPacketReceived(session, chunk);
    return afterForward(ok);
}

bool G2QivProxyPassThrough::resume(std::uint32_t size) {
    std::lock_guard<std::mutex> lock(receiveLock_);
    if (!pending_) {
        // The newest report holds: a 0 drops a size an older one left.
        resumedWindow_ = size;
        return false;
    }
    if (size == 0) return false;
    pending_ = false;
    window_.store(size);
    return true;
}

void G2QivProxyPassThrough::startRawReceive(CommonSession& session, std::uint32_t window) {
    session.setReceiveState(CommonSession::kReceiveBody);
    Packet& packet = session.receivePacket();
    packet.reset();
    packet.setHeaderKind(Packet::kKindRaw);
    packet.setTotalLength(std::min(window, packet.capacity()));
    if (SessionContext* ctx = session.context()) ctx->asyncReceive(&packet);
}

bool forwardChunk(std::int32_t handle, Packet& chunk, CommonFacade& facade, G2QivProxyChunkHook hook) {
    chunk.end(false);
    const std::uint32_t next = hook(facade, handle, chunk);
    try {
        if (auto* flow = dynamic_cast<G2QivProxyPassThrough*>(&facade.sessionByHandle(handle))) flow->setWindow(next);
    } catch (const InvalidHandleException&) {
        // The connection is gone; its next read never comes.
    }
    return next != 0;
}

void resumeReceiving(CommonFacade& facade, std::int32_t handle, std::uint32_t size) {
    // Held bound while reading restarts, so that a resume meant for a
    // connection that has ended reaches no other (a gone one is ignored).
    std::unique_lock<G2Mutex> held;
    if (auto* flow = dynamic_cast<G2QivProxyPassThrough*>(facade.holdConnection(handle, held))) {
        flow->setReceiveWindow(size);
    }
}

bool sendRawChunk(CommonFacade& facade, std::int32_t handle, const Packet& chunk) {
    try {
        return facade.sendPacket(handle, chunk, CommonFacade::kDataPriority, 0, true);
    } catch (const QueueOverflowException&) {
        return false;
    }
}

}  // namespace Ovix
