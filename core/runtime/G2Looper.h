#pragma once
// The looper thread: carries out the requests queued on it, suspends itself on
// request, and otherwise calls idle. G2Condition is the auto-reset event on
// which it sleeps while suspended.

#include <atomic>
#include <condition_variable>
#include <cstdint>

#include "core/runtime/G2Invocation.h"
#include "core/runtime/G2Lock.h"
#include "core/runtime/G2Thread.h"

namespace Ovix {

// Auto-reset event: one signal releases one wait; a signal given before the
// wait starts is kept.
class G2Condition : public G2Object {
public:
    G2Condition();
    ~G2Condition() override;
    G2Condition(const G2Condition&) = delete;
    G2Condition& operator=(const G2Condition&) = delete;

    void signal();
    void reset();
    // Waits for a signal, at most timeoutMs milliseconds (0 = no limit); true
    // when signalled, false on time-out. The condition is unsignalled after.
    bool wait(std::uint32_t timeoutMs);

private:
    bool signalled_ = false;
    G2Lock lock_;
    std::condition_variable_any event_;
};

class G2Looper : public G2Thread {
public:
    explicit G2Looper(const G2String& name, G2ThreadManager* manager = nullptr);
    ~G2Looper() override;

    // Asks the looper to suspend itself at its next turn (after any queued
    // requests). Only a running looper (state 2) is affected; from the
    // starting state it waits until the looper runs. onSuspending and the
    // suspending notification run on the caller's thread, always before the
    // looper's onSuspended and suspended notification.
    void suspend();
    // Ends a suspension (also one requested but not yet begun); nothing while
    // the looper runs.
    void resume();
    // Sets quit and wakes a suspended looper; the loop ends at its next turn.
    void requestStop() override;

    // One suspended wait at most this long (0: until resumed or stopped).
    std::uint32_t suspendTimeout() const { return suspendTimeout_.load(); }
    void setSuspendTimeout(std::uint32_t ms) { suspendTimeout_ = ms; }
    std::uint32_t maxRequestsPerTurn() const { return maxRequestsPerTurn_; }

protected:
    void threadFunc() override;
    // Clears quit so that a stopped looper can run again; subclasses that
    // replace it call it.
    void onTerminated() override;

    // One pass of the subclass's work when nothing else is due.
    virtual void idle() = 0;
    virtual void onSuspending() {}
    virtual void onSuspended() {}
    virtual void onResumed() {}

    bool quitRequested() const { return quit_.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint32_t> suspendTimeout_{0};
    std::atomic<bool> quit_{false};
    G2Condition condition_;
    G2Lock announceLock_;
    const std::uint32_t maxRequestsPerTurn_ = 0xFFFFFFFFu;
};

}  // namespace Ovix
