#include "core/runtime/G2Looper.h"

#include <chrono>
#include <mutex>

#include "core/runtime/G2Notification.h"
#include "platform/Threads.h"

namespace Ovix {

// ---- G2Condition -------------------------------------------------------------

G2Condition::G2Condition() = default;
G2Condition::~G2Condition() = default;

void G2Condition::signal() {
    {
        G2ScopedLock guard(lock_);
        signalled_ = true;
    }
    event_.notify_one();
}

void G2Condition::reset() {
    G2ScopedLock guard(lock_);
    signalled_ = false;
}

bool G2Condition::wait(std::uint32_t timeoutMs) {
    std::unique_lock<G2Lock> guard(lock_);
    bool result = true;
    if (timeoutMs == 0) {
        event_.wait(guard, [this] { return signalled_; });
    } else {
        result = event_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return signalled_; });
    }
    signalled_ = false;
    return result;
}

// ---- G2Looper ------------------------------------------------------------------

G2Looper::G2Looper(const G2String& name, G2ThreadManager* manager) : G2Thread(name, manager) {}

G2Looper::~G2Looper() = default;

void G2Looper::threadFunc() {
    auto& center = G2NotificationCenter::defaultCenter();
    while (!quitRequested()) {
        if (hasPendingRequests()) {
            runPendingRequests(maxRequestsPerTurn_);
        } else if (state() == kSuspendRequested) {
            // The suspension begins once its request has been announced.
            { G2ScopedLock announced(announceLock_); }
            // A stop that came before the request may have had its wake-up
            // cleared by the request's reset of the condition: the quit flag
            // it set is seen here, and the looper never waits for it.
            if (quitRequested()) break;
            setState(kSuspended);
            onSuspended();
            center.post(G2Notification(G2LooperSuspendedNotification, this, 0));
            condition_.wait(suspendTimeout_.load());
            condition_.reset();
            if (quitRequested()) break;
            setState(kRunning);
            onResumed();
            center.post(G2Notification(G2LooperResumedNotification, this, 0));
        } else {
            idle();
        }
    }
}

void G2Looper::suspend() {
    while (state() == kStarting) Platform::yieldProcessor();
    if (state() != kRunning) return;
    condition_.reset();
    // Held while the request is announced, so that the looper's own news of
    // the suspension always comes after it.
    G2ScopedLock announcing(announceLock_);
    if (!changeState(kRunning, kSuspendRequested)) return;
    onSuspending();
    G2NotificationCenter::defaultCenter().post(G2Notification(G2LooperSuspendingNotification, this, 0));
}

void G2Looper::resume() {
    if (state() != kRunning) condition_.signal();
}

void G2Looper::requestStop() {
    quit_.store(true, std::memory_order_release);
    // Always wake the wait: a looper seen running here may be about to
    // suspend, and a stop must not be lost in that wait. A signal left over
    // is harmless, as every suspension resets the condition first; a reset
    // that clears this signal comes before the looper checks quit again.
    condition_.signal();
}

void G2Looper::onTerminated() { quit_.store(false, std::memory_order_release); }

}  // namespace Ovix
