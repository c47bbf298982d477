#pragma once
// The dispatcher of UDT connections: a fixed pool of UDT channels and
// contexts, and one worker thread that polls every UDT socket with the
// library's select every 10 ms. Nothing wakes the worker: requests only set
// flags in the contexts, which the next pass sees. The worker starts the
// connects and follows their progress, reads into the sessions' packets,
// writes the queues' front records and closes what is to be closed.
//
// A session is bound to a UDP socket that is already open with bindSession;
// the session then asks its context to connect (rendezvous) to the peer.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/runtime/G2Thread.h"
#include "pemra/Dispatcher.h"

namespace Ovix {

class G2UdtSessionContextImpl;
class G2UdtSocketChannel;

class G2UdtSelectDispatcher : public Dispatcher {
public:
    // Longest wait of the library's select in one pass (ms).
    static constexpr std::uint32_t kPassTimeout = 10;
    // Close reason given to every connection when the select fails.
    static constexpr std::int32_t kReasonSelectFailed = 31;
    // The reason a failed connect reports.
    static constexpr std::int32_t kReasonConnectFailed = -1;

    class WorkerThread : public G2Thread {
    public:
        explicit WorkerThread(G2UdtSelectDispatcher* dispatcher);
        ~WorkerThread() override;

        // One pass over the contexts: closes those whose close is due,
        // starts requested connects and follows the ones under way, and
        // fills the read and write sets (nothing goes into the except set).
        void fillSets(std::set<int>& readSet, std::set<int>& writeSet, std::set<int>& exceptSet);
        // Serves the sockets the select reported.
        void processReadyOps(const std::set<int>& readSet, const std::set<int>& writeSet);

    protected:
        void onStarting() override;
        void threadFunc() override;
        void requestStop() override;

    private:
        void runPass();
        void fillContext(G2UdtSessionContextImpl& context, std::set<int>& readSet, std::set<int>& writeSet);
        void processContext(G2UdtSessionContextImpl& context, const std::set<int>& readSet,
                            const std::set<int>& writeSet);
        void selectFailed();
        // Channels closed, the session told, the context freed. Exceptions
        // of the session do not keep the context from being freed.
        void closeContext(G2UdtSessionContextImpl& context);
        void failConnect(G2UdtSessionContextImpl& context);
        // SessionContextImpl::reset, whose one failure (no memory for a
        // queue's first buffer) leaves the context free all the same.
        void freeContext(G2UdtSessionContextImpl& context);

        G2UdtSelectDispatcher* dispatcher_;
        std::atomic<std::uint8_t> stopRequested_{0};
        std::set<int> readSet_;
        std::set<int> writeSet_;
        std::set<int> exceptSet_;
    };

    // count channels and contexts; sendBufferSize bytes are the UDT and UDP
    // send buffers of every channel and the data-queue capacity of every
    // context, recvBufferSize the UDT and UDP receive buffers.
    G2UdtSelectDispatcher(std::int32_t count, std::int32_t sendBufferSize, std::int32_t recvBufferSize);
    // Stops a dispatcher that is still started, then closes and frees the channels.
    ~G2UdtSelectDispatcher() override;

    void closeAllChannels() override;
    void startWorkers() override;
    void stopWorkers() override;
    // The worker sees every request on its next pass: nothing to do.
    void asyncSend(SessionContextImpl* context, Packet* packet) override;
    void asyncReceive(SessionContextImpl* context, Packet* packet) override;
    void asyncConnect(SessionContextImpl* context, const SocketAddress& target) override;
    void asyncAccept(SessionContextImpl* context) override;
    void asyncClose(SessionContextImpl* context) override;
    void asyncSslAccept(SessionContextImpl* context) override;
    void asyncSslConnect(SessionContextImpl* context) override;

    // Binds session to a free context and a new UDT socket on the UDP socket
    // whose descriptor is datagramSocket. On success the library owns the
    // socket (it closes it when the UDT socket is gone) through a number of
    // its own, and the caller's number is closed with the UDT socket, so the
    // caller must no longer use or close it; on failure it is still the
    // caller's. False
    // when no context is free or no UDT socket could be bound.
    bool bindSession(Session* session, int datagramSocket, std::uint32_t idleTimeout,
                     std::uint32_t connectTimeout) override;

    void setThreadPriority(std::uint32_t priority, std::int32_t priorityClass) override;
    // Pins the worker, and the library's threads made from now on (the
    // mask is process-wide). Result: the worker's.
    bool setThreadAffinity(std::uint32_t mask) override;

    // The first channel that is closed and bound to no context, opened on
    // the UDP socket; null when none is free or opening fails.
    G2UdtSocketChannel* takeChannel(int datagramSocket);
    // The first idle context, bound to channel and session; null when none.
    G2UdtSessionContextImpl* takeContext(G2UdtSocketChannel* channel, Session* session, std::uint32_t idleTimeout,
                                         std::uint32_t connectTimeout);

    std::int32_t sendBufferSize() const { return sendBufferSize_; }
    std::int32_t recvBufferSize() const { return recvBufferSize_; }
    G2UdtSocketChannel* udtChannel(std::int32_t index) const;
    G2UdtSessionContextImpl* udtContext(std::int32_t index) const;
    WorkerThread& worker() { return worker_; }
    // Passes the worker has made since the dispatcher was made (tests).
    std::uint64_t passCount() const { return passes_.load(); }

private:
    // The worker waits here while no context is in use, until a session is
    // bound or the worker is asked to stop: without a connection nothing
    // needs a pass.
    void waitForConnection(const std::atomic<std::uint8_t>& stopRequested);
    void wakeWorker();
    bool anyContextInUse() const;

    // True when a context in use holds channel.
    bool isBound(const G2UdtSocketChannel* channel) const;

    std::int32_t sendBufferSize_;
    std::int32_t recvBufferSize_;
    std::vector<std::unique_ptr<G2UdtSocketChannel>> channels_;
    std::mutex idleMutex_;
    std::condition_variable idleWake_;
    // A bind or a stop happened since the worker's pass began.
    bool wakePending_ = false;
    std::atomic<std::uint64_t> passes_{0};
    WorkerThread worker_;
};

}  // namespace Ovix
