#pragma once
// Threads with a start/stop life cycle of virtual hooks, a 0-100 priority,
// an optional processor affinity and a queue of requests, registered with a
// thread manager while they run. Each step of the life cycle is announced on
// the default notification centre.

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <pthread.h>

#include "core/runtime/G2Lock.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2Thread;
class G2Invocation;

// A named registry of the threads that run.
class G2ThreadManager : public G2Object {
public:
    explicit G2ThreadManager(const G2String& name);
    ~G2ThreadManager() override;
    G2ThreadManager(const G2ThreadManager&) = delete;
    G2ThreadManager& operator=(const G2ThreadManager&) = delete;

    // The process-wide manager named "DefaultManager", made on first use.
    static G2ThreadManager& defaultManager();

    // Both post their notification (sender: this manager, user value: the
    // thread) while the manager's lock is held: a handler of those two must
    // not register or unregister a thread with the same manager.
    void registerThread(G2Thread* thread);
    void unregisterThread(G2Thread* thread);

    const G2String& name() const { return name_; }
    // The registered threads in registration order.
    std::vector<G2Thread*> threads() const;

    // "\"<name>\"={ [<thread>], [<thread>] }"
    G2String toString() const override;

private:
    G2String name_;
    std::vector<G2Thread*> threads_;
    mutable G2Lock lock_;
};

class G2Thread : public G2Object {
public:
    // Values of state().
    enum State : std::int32_t {
        kStopped = 0,
        kStarting = 1,
        kRunning = 2,
        kSuspendRequested = 3,  // loopers only
        kSuspended = 4,         // loopers only
        kFinished = 5,          // the body returned, the end step has not run yet
    };

    // A null manager selects G2ThreadManager::defaultManager().
    explicit G2Thread(const G2String& name, G2ThreadManager* manager = nullptr);
    // Destroying a thread neither stops nor joins it: call stop and join first.
    // Pending requests are discarded.
    ~G2Thread() override;
    G2Thread(const G2Thread&) = delete;
    G2Thread& operator=(const G2Thread&) = delete;

    // Starts the thread; with waitWhileStarting, returns only once the new
    // thread has left the starting state. False when the start failed. Must
    // not be called while isAlive().
    bool run(bool waitWhileStarting);
    // True from the start until the thread has run its last step.
    bool isAlive() const;
    // Asks a live thread's body to return (requestStop).
    void stop();
    // Asks the body to return; the default does nothing.
    virtual void requestStop() {}
    // Waits until the thread has ended (10 ms at a time) and forgets its
    // handle. Returns at once when none is stored. A thread must not join
    // itself (that would never return; it is a failed assertion instead).
    void join();

    static void sleep(std::uint32_t milliseconds);

    // Stores the priority (0-100, default 50) and class (1 = raised mapping);
    // applied at once to a running thread.
    void setPriority(std::uint32_t priority, std::int32_t priorityClass);
    // Stores the processor mask (0 = the platform's choice); applied at once
    // to a running thread, with the platform's verdict as result; a thread
    // made but not yet begun applies it as it begins (true); false when the
    // thread does not run.
    bool setAffinityMask(std::uint32_t mask);

    const G2String& name() const { return name_; }
    std::uint32_t threadId() const { return threadId_.load(std::memory_order_acquire); }
    std::uint32_t priority() const { return priority_; }
    std::int32_t priorityClass() const { return priorityClass_; }
    std::uint32_t affinityMask() const { return affinityMask_; }
    std::uint32_t stackSize() const { return stackSize_; }
    G2ThreadManager* manager() const { return manager_; }
    std::int32_t state() const { return state_.load(std::memory_order_acquire); }
    // True between run and join (a platform thread handle is held).
    bool hasHandle() const { return hasHandle_.load(std::memory_order_acquire); }

    // Windows thread priority level of (priority, class): lowest -2, below
    // normal -1, normal 0, above normal 1, highest 2, time critical 15.
    static int priorityLevel(std::uint32_t priority, std::int32_t priorityClass);
    // The change of nice value that stands for a level (normal: 0; higher
    // levels lower the nice value, which needs privileges and is best effort).
    static int niceOffset(int level);

    // Queues a request for this thread under requestId; a request with an id
    // still pending replaces that entry's invocation and responder (its reply
    // stream stays). Only loopers carry queued requests out.
    void invokeRequest(std::uint32_t requestId, G2Invocation* request, G2RequestResponder* responder) override;
    // Number of requests waiting.
    std::size_t pendingRequestCount() const;

    // "\"<name>\"(<thread id>)"
    G2String toString() const override;

protected:
    virtual void onStarting() {}
    virtual void onStarted() {}
    virtual void threadFunc() = 0;
    virtual void onFinished() {}
    virtual void onTerminated() {}

    void setState(std::int32_t state);
    // Sets desired when the state is expected (under the state lock); tells
    // whether it did.
    bool changeState(std::int32_t expected, std::int32_t desired);
    bool hasPendingRequests() const;
    // Carries out up to maxRequests queued requests (in no particular order)
    // on the calling thread, reporting to each request's responder. The
    // requests are taken out of the queue first and run without the queue's
    // lock, so a handler may queue further requests on this same thread.
    void runPendingRequests(std::uint32_t maxRequests);

private:
    struct PendingRequest;
    static void* threadProc(void* self);
    void startedStep();
    void bodyStep();
    void endStep();
    void applyPriority();

    std::atomic<std::uint32_t> threadId_{0};
    pthread_t handle_{};                 // valid while hasHandle_
    std::atomic<bool> hasHandle_{false};
    G2String name_;
    std::atomic<std::uint32_t> priority_{50};
    std::atomic<std::int32_t> priorityClass_{0};
    std::atomic<std::uint32_t> affinityMask_{0};
    std::uint32_t stackSize_ = 0;  // 0: a stack of 1 MiB
    G2ThreadManager* manager_;
    std::atomic<std::int32_t> state_{kStopped};
    G2Lock stateLock_;
    std::atomic<int> baseNice_{0};  // the nice value the running thread started with

    std::unordered_map<std::uint32_t, std::unique_ptr<PendingRequest>> requests_;
    mutable G2Lock requestLock_;
};

}  // namespace Ovix
