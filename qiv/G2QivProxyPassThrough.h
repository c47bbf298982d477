#pragma once
// What the two halves of the local proxy share once a tunnel is open: the
// bytes of a connection pass through in chunks, without a protocol header,
// and flow control replaces buffering. The window is the largest chunk the
// connection reads next: the free send space the other side reported for
// the chunk before. A window of 0 pauses reading until a resume with a
// non-zero size arrives from the other side's send completions.
//
// The pause decision and the resume are atomic with respect to each other
// under the flow's lock, which is never held while the connection's context
// is called (the context's receive lock is taken before it on the receive
// path, so the two locks keep one order). A resume that arrives while a chunk
// is being handed on, before the pause that chunk leads to, is remembered:
// reading then goes on with that size instead of waiting for good. A later
// report of 0 (the room that chunk's own send took) drops it again.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Ovix {

class CommonFacade;
class CommonSession;
class Packet;

class G2QivProxyPassThrough {
public:
    G2QivProxyPassThrough() = default;
    virtual ~G2QivProxyPassThrough();
    G2QivProxyPassThrough(const G2QivProxyPassThrough&) = delete;
    G2QivProxyPassThrough& operator=(const G2QivProxyPassThrough&) = delete;

    std::uint32_t window() const { return window_.load(); }
    // The size the analyzer took from the other side for the next chunk.
    void setWindow(std::uint32_t size) { window_.store(size); }
    bool isPaused() const;
    // Resumes reading with chunks of at most size bytes when the connection
    // had paused; nothing for size 0 then. While the connection reads, the
    // size is remembered for the pause its chunk may lead to (0: nothing is).
    // From any thread.
    virtual void setReceiveWindow(std::uint32_t size) = 0;

protected:
    // A new connection: the window, not paused, nothing remembered.
    void resetFlow(std::uint32_t window);
    // Restart of receiving: no longer paused.
    void clearPause();
    // Hands one received chunk to the session's facade (its analyzer):
    // true when reading goes on now (the other side has room, or a resume came
    // meanwhile); false when the session pauses.
    bool passChunk(CommonSession& session, Packet& chunk);
    // A resume from another thread: true when the caller restarts receiving.
    // Reports are taken in the order the other side read its free space.
    bool resume(std::uint32_t size);

    // A receive of at most min(window, capacity) raw bytes into the session's
    // emptied receive packet.
    static void startRawReceive(CommonSession& session, std::uint32_t window);

private:
    void beforeForward();
    bool afterForward(bool ok);

    mutable std::mutex receiveLock_;
    std::atomic<std::uint32_t> window_{0};
    bool pending_ = false;
    // A resume that came while the session was reading (0: none).
    std::uint32_t resumedWindow_ = 0;
};

// The analyzers' shared step: ends the chunk (its total length becomes the
// bytes received), hands it to hook, stores the returned size as the
// window of the handle's session (an unknown handle is ignored) and returns
// whether it is not 0.
using G2QivProxyChunkHook = std::uint32_t (*)(CommonFacade& facade, std::int32_t handle, Packet& chunk);
bool forwardChunk(std::int32_t handle, Packet& chunk, CommonFacade& facade, G2QivProxyChunkHook hook);

// A chunk hook that calls Hook on the facade when it is a Facade (0 otherwise).
template <class Facade, std::uint32_t (Facade::*Hook)(std::int32_t, Packet&)>
std::uint32_t chunkHookOf(CommonFacade& facade, std::int32_t handle, Packet& chunk) {
    auto* owner = dynamic_cast<Facade*>(&facade);
    return owner != nullptr ? (owner->*Hook)(handle, chunk) : 0;
}

// The analyzer of a pass-through connection: every chunk goes to Hook of the
// connection's facade (a Facade) through forwardChunk, whose answer it gives
// (false, the session pauses, when the hook returned 0). Stateless: one
// instance serves every session.
template <class Analyzer, class Facade, std::uint32_t (Facade::*Hook)(std::int32_t, Packet&)>
class G2QivProxyChunkAnalyzer : public Analyzer {
public:
    static G2QivProxyChunkAnalyzer& shared() {
        static G2QivProxyChunkAnalyzer analyzer;
        return analyzer;
    }

    bool analyze(std::int32_t handle, Packet& chunk, CommonFacade& listener) override {
        return forwardChunk(handle, chunk, listener, &chunkHookOf<Facade, Hook>);
    }
};

// setReceiveWindow of the handle's session; an unknown handle is ignored.
void resumeReceiving(CommonFacade& facade, std::int32_t handle, std::uint32_t size);

// Queues the chunk on the handle's data queue: false when the queue is full;
// an unknown handle raises InvalidHandleException.
bool sendRawChunk(CommonFacade& facade, std::int32_t handle, const Packet& chunk);

}  // namespace Ovix
