#pragma once
// The dispatcher that does all I/O of its sessions on one worker thread
// around a readiness wait (poll) of at most 3 seconds. Other threads only
// record requests in the contexts and wake the worker; the worker connects,
// accepts, steps TLS handshakes, reads into the sessions' packets, writes
// the queues' front records, closes what is to be closed and watches the
// idle and connect time-outs.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/runtime/G2Thread.h"
#include "core/text/G2String.h"
#include "pemra/Dispatcher.h"
#include "pemra/PollSet.h"
#include "pemra/WakeUpChannelPair.h"

namespace Ovix {

class SessionContextImpl;

class SelectDispatcher : public Dispatcher {
public:
    // Longest wait of one pass; it bounds how late a time-out is noticed
    // when nothing else happens.
    static constexpr std::uint32_t kDefaultPassTimeout = 3000;

    class WorkerThread : public G2Thread {
    public:
        WorkerThread(SelectDispatcher* dispatcher, const G2String& name);
        ~WorkerThread() override;

        // Builds this pass's wait set from the contexts' flags (starting
        // connects and TLS handshakes on the way); returns its size.
        std::size_t prepareFdSets();
        // Acts on what the wait reported, context by context.
        void processReadyOps();

    protected:
        void onStarting() override;
        void threadFunc() override;
        void requestStop() override;

    private:
        enum Ready : unsigned {
            kReadReady = PollSet::kRead,
            kWriteReady = PollSet::kWrite,
            kExceptReady = PollSet::kExcept
        };

        // One pass; false when the loop is to end.
        void runPass();
        void prepareContext(std::size_t index, SessionContextImpl& context);
        void processContext(std::size_t index, SessionContextImpl& context);
        enum class ReadResult {
            kDone,           // read what there was (or the session wants no more)
            kPausedForSend,  // the session queued an answer; more may wait to be read
            kLeft,           // closed, or nothing could be read: next context
        };
        enum class WriteResult { kDone, kBlocked, kClosed };
        // What one connection may still read in this pass.
        struct ReadBudget {
            std::uint32_t bytes;
            std::uint32_t reads;
        };
        // Reads while the session asks for more and, on a plain channel,
        // while bytes wait (up to the budget, which it lowers).
        ReadResult receive(SessionContextImpl& context, bool& handled, ReadBudget& budget);
        // Writes the front records while the socket takes them (up to a
        // budget). writable: the wait reported the socket writable.
        WriteResult send(SessionContextImpl& context, bool& handled, bool writable);
        static bool mayWriteAtOnce(SessionContextImpl& context);
        void noteTlsStep(std::size_t index, SessionContextImpl& context, bool accept, TlsStep step);
        void closeContext(SessionContextImpl& context);
        void closeContext(SessionContextImpl& context, std::int32_t reason);
        // After a session callback threw: only this connection is closed,
        // at once.
        void abandonContext(SessionContextImpl& context);
        void closeEveryConnection(std::int32_t reason);
        void checkTimeOuts();
        short eventsForHandshake(std::size_t index) const;

        SelectDispatcher* dispatcher_;
        std::atomic<std::uint8_t> stopRequested_{1};
        PollSet pollSet_;
        // Per context: the last handshake step wanted to write (else read).
        std::vector<unsigned char> tlsWantsWrite_;
        // The context whose session is being told of its close.
        SessionContextImpl* telling_ = nullptr;

        friend class SelectDispatcher;
    };

    // A name that is empty becomes "SelectDispatcher::WorkerThread".
    SelectDispatcher(std::int32_t clientCount, std::int32_t serverCount, const G2String& name,
                     std::uint32_t dataQueueSize, std::uint32_t secondQueueSize);
    SelectDispatcher(std::int32_t clientCount, std::int32_t serverCount, const ChannelConfig& dataQueueConfig,
                     const ChannelConfig& secondQueueConfig, const G2String& name);
    // Stops a dispatcher that is still started (the worker must not outlive
    // it), then closes and frees the channels.
    ~SelectDispatcher() override;

    void startWorkers() override;
    void stopWorkers() override;
    void asyncSend(SessionContextImpl* context, Packet* packet) override;
    void asyncReceive(SessionContextImpl* context, Packet* packet) override;
    void asyncConnect(SessionContextImpl* context, const SocketAddress& target) override;
    void asyncAccept(SessionContextImpl* context) override;
    void asyncClose(SessionContextImpl* context) override;
    void asyncSslAccept(SessionContextImpl* context) override;
    void asyncSslConnect(SessionContextImpl* context) override;

    void setThreadPriority(std::uint32_t priority, std::int32_t priorityClass) override;
    bool setChannelPriority(int priority) override;
    bool setChannelDscp(int dscp) override;
    bool setChannelNagleAlgorithm(int value) override;
    bool setThreadAffinity(std::uint32_t mask) override;
    bool setChannelRecvBufSize(int size) override;

    // The longest wait of one pass in milliseconds (tests shorten it).
    void setPassTimeout(std::uint32_t milliseconds) { passTimeout_.store(milliseconds); }
    std::uint32_t passTimeout() const { return passTimeout_.load(); }

    WorkerThread& worker() { return worker_; }
    WakeUpChannelPair& wakeup() { return wakeup_; }

private:
    // Wakes the worker; the worker itself only notes that its next wait
    // must not block (it looks at every context before that wait).
    void wakeWorker();
    // Sessions are told on the worker: it closes the connection there.
    void closeAbandoned(SessionContextImpl& context) override;

    WakeUpChannelPair wakeup_;
    WorkerThread worker_;
    std::atomic<std::uint32_t> passTimeout_{kDefaultPassTimeout};
    // The worker requested something of itself since its pass began.
    std::atomic<bool> selfRequest_{false};
};

}  // namespace Ovix
