#pragma once
// The dispatcher that moves plain data through a completion port: a receive
// or a send is posted and later finished, exactly once, by whichever of a
// pool of completion workers is free. What cannot be such an operation runs
// on two threads that wait for readiness (poll, at most 3 seconds a pass):
// the gate thread accepts on the listening contexts, and the disconnect-and-
// TLS thread connects, watches the connect and idle time-outs, closes
// contexts once their outstanding operations have ended, runs TLS handshakes
// and reads and writes all TLS-protected data.
//
// Contexts are reference counted: the dispatcher's own reference from the
// bind, one per outstanding operation and one per visit of the two poll
// threads. A close shuts the connection down so that outstanding operations
// fail, waits for them to drain, and only then, as the context is freed,
// closes the descriptor, so no operation ever lands on a descriptor number
// that was given out again.

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/runtime/G2Thread.h"
#include "core/text/G2String.h"
#include "pemra/Dispatcher.h"
#include "pemra/PollSet.h"
#include "pemra/WakeUpChannelPair.h"

namespace Ovix {

class IOCPCompletionPort;
struct IocpOperation;
class SessionContextImpl;

class IOCPDispatcher : public Dispatcher {
public:
    // Longest wait of one pass of the two poll threads.
    static constexpr std::uint32_t kDefaultPassTimeout = 3000;
    // Completion key that ends one completion worker.
    static constexpr std::uintptr_t kEndKey = 1;
    // Upper bound of the automatic worker count.
    static constexpr std::int32_t kMaxAutomaticWorkers = 10;

    class WorkerThread : public G2Thread {
    public:
        enum Kind : std::uint8_t { kGate = 0, kDisconnectAndSsl = 1, kCompletionWorker = 2 };

        // An empty name becomes "IOCPDispatcher::WorkerThread".
        WorkerThread(IOCPDispatcher* dispatcher, const G2String& name, std::uint8_t kind);
        ~WorkerThread() override;

        std::uint8_t kind() const { return kind_; }
        bool stopRequested() const { return stopRequested_.load() != 0; }

        // The poll threads: builds this pass's wait set by kind (starting
        // connects and TLS handshakes, closing and timing out on the way);
        // returns its size.
        std::size_t prepareFdSets();
        // Acts on what the wait reported, by kind.
        void processReadyOps();
        // A connecting socket's readiness: 1 when the connect has an outcome
        // (writable, or an error or hang-up), 2 when nothing happened yet.
        static int classifyConnect(short revents);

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

        using ContextStep = void (WorkerThread::*)(std::size_t index, SessionContextImpl& context);

        void runCompletions();
        void runPass();
        // Runs the step of the thread's kind on each of its contexts in use,
        // in index order: listening for the gate, connection for the other
        // poll thread.
        void visitOwnContexts(ContextStep listening, ContextStep connection);
        void prepareListening(std::size_t index, SessionContextImpl& context);
        void prepareConnection(std::size_t index, SessionContextImpl& context);
        void processListening(std::size_t index, SessionContextImpl& context);
        void processConnection(std::size_t index, SessionContextImpl& context);
        void startTlsHandshake(std::size_t index, SessionContextImpl& context, bool accept, short& events);
        void noteTlsStep(std::size_t index, SessionContextImpl& context, bool accept, TlsStep step);
        // False when the context was left (closed, or the read would block).
        bool receiveTls(SessionContextImpl& context);
        void sendTls(SessionContextImpl& context);
        void closeEveryConnection(std::int32_t reason);
        void checkTimeOuts();

        IOCPDispatcher* dispatcher_;
        std::uint8_t kind_;
        std::atomic<std::uint8_t> stopRequested_{1};
        PollSet pollSet_;
        // Per context: the last handshake step wanted to write (else read).
        std::vector<unsigned char> tlsWantsWrite_;
        // The thread requested something of itself since its pass began.
        std::atomic<bool> selfRequest_{false};

        friend class IOCPDispatcher;
    };

    // workerCount above 0 is taken as it is; otherwise 2 x processors + 2,
    // at most 10. The name is not used.
    IOCPDispatcher(std::int32_t clientCount, std::int32_t serverCount, const ChannelConfig& dataQueueConfig,
                   const ChannelConfig& secondQueueConfig, std::int32_t workerCount, const G2String& name);
    // Stops a dispatcher that is still started (its threads must not outlive
    // it), then closes and frees the channels and the port.
    ~IOCPDispatcher() override;

    // The worker count for a requested count and a processor count.
    static std::int32_t workerCountFor(std::int32_t requested, std::int32_t processors);
    // The processor count the automatic worker count is made from: the
    // platform's, unless an override is set.
    static std::int32_t processorCount();
    // 0 = the platform's count again. For tests.
    static void setProcessorCountOverride(std::int32_t processors);

    // Registers a connection socket with the port under the context.
    // False (error = the socket error number) when the platform refuses.
    bool associateIOCP(int socket, SessionContextImpl* context, std::uint32_t* error);
    // Queues a completion without descriptor; a completion worker that takes
    // key kEndKey ends.
    void postCompletion(std::uintptr_t key);

    void startWorkers() override;
    void stopWorkers() override;
    void asyncSend(SessionContextImpl* context, Packet* packet) override;
    void asyncReceive(SessionContextImpl* context, Packet* packet) override;
    void asyncConnect(SessionContextImpl* context, const SocketAddress& target) override;
    void asyncAccept(SessionContextImpl* context) override;
    void asyncClose(SessionContextImpl* context) override;
    void asyncSslAccept(SessionContextImpl* context) override;
    void asyncSslConnect(SessionContextImpl* context) override;

    // Registers the socket of a newly bound connection with the port.
    bool registerConnection(SessionContextImpl& context) override;

    bool setChannelNagleAlgorithm(int value) override;
    bool setThreadAffinity(std::uint32_t mask) override;
    bool setChannelRecvBufSize(int size) override;

    std::int32_t workerCount() const { return workerCount_; }
    // workerCount() completion workers, then the gate thread, then the
    // disconnect-and-TLS thread.
    const std::vector<std::unique_ptr<WorkerThread>>& workers() const { return workers_; }
    WorkerThread& gateThread() { return *workers_[static_cast<std::size_t>(workerCount_)]; }
    WorkerThread& sslThread() { return *workers_[static_cast<std::size_t>(workerCount_) + 1]; }
    WakeUpChannelPair& gateWakeup() { return gateWakeup_; }
    WakeUpChannelPair& sslWakeup() { return sslWakeup_; }
    // The port's wait-set descriptor; -1 when it could not be made.
    int completionPort() const;

    void setPassTimeout(std::uint32_t milliseconds) { passTimeout_.store(milliseconds); }
    std::uint32_t passTimeout() const { return passTimeout_.load(); }
    // The longest the close sequence waits, per pass, for outstanding
    // operations of a closing context (101 sleeps of 1 ms by default).
    static constexpr int kCloseWaitSleeps = 101;

private:
    struct ContextState;

    // Index of a context in the pool; -1 for a foreign one.
    std::int32_t indexOf(const SessionContextImpl* context) const;
    ContextState& stateOf(std::size_t index);
    bool isOwnThread() const;
    // Wakes a poll thread; the thread itself only notes that its next wait
    // must not block.
    void wakeThread(WorkerThread& thread, WakeUpChannelPair& wakeup);
    void wakeSslThread();
    void post(SessionContextImpl* context, Packet* packet, bool receive);
    // The completion steps of the workers.
    void complete(std::size_t index, unsigned directions);
    void completeReceive(std::size_t index, SessionContextImpl& context);
    void completeSend(std::size_t index, SessionContextImpl& context);
    // A completion that arrived after the close was asked for: dropped.
    void dropCompletion(SessionContextImpl& context, IocpOperation& op);
    // False when the completion is not for the outstanding operation, or is
    // dropped because the close was asked for or the context was freed.
    bool takesCompletion(SessionContextImpl& context, IocpOperation& op, std::int32_t operation);
    // Asks the descriptor's next readiness again after a spurious report.
    bool rearm(std::size_t index, bool receive);
    // An operation that found no data or room waits for the next readiness.
    // On a completion worker the arming waits until that worker is about to
    // wait on the port itself: bytes that arrive meanwhile are then most
    // likely taken by the worker that is running already, not handed to a
    // sleeping one. False when the arming failed at once.
    bool waitAgain(std::size_t index, bool receive);
    // Moves the operations left waiting whose descriptor is ready now to
    // the worker's own list; true when there was one.
    bool takeReadyWaiting();
    // Arms what this worker's completion steps left waiting; an operation
    // that cannot be armed closes its connection.
    void armWaiting();

    // Shared with the poll threads.
    // The close sequence of a context whose close is ready (the caller holds
    // a visit reference): shut down, drain, give up the own reference (the
    // descriptor is closed when the context is freed).
    void closeSequence(std::size_t index, SessionContextImpl& context);
    // A connect that failed: the session is told, the context freed when the
    // caller's visit ends.
    void failConnect(std::size_t index, SessionContextImpl& context, std::int32_t reason);
    // Records reason with the session and asks for the close.
    void closeWithReason(SessionContextImpl& context, std::int32_t reason);
    // GenericProtector::release; when the session's close callback throws,
    // the context is still freed.
    void releaseReference(SessionContextImpl& context);
    bool isClosingContext(std::size_t index, SessionContextImpl& context);

    std::unique_ptr<IOCPCompletionPort> port_;
    std::int32_t workerCount_ = 0;
    WakeUpChannelPair gateWakeup_;
    WakeUpChannelPair sslWakeup_;
    std::vector<std::unique_ptr<WorkerThread>> workers_;
    std::vector<std::unique_ptr<ContextState>> states_;
    // Context -> its index in the pool; made once, read-only afterwards.
    std::unordered_map<const SessionContextImpl*, std::int32_t> indexes_;
    std::atomic<std::uint32_t> passTimeout_{kDefaultPassTimeout};
};

}  // namespace Ovix
