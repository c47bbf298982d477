#pragma once
// A step that a test facade runs inside its look-up of a channel's session
// (its session() override calls sessionLookedUp): what happens between a
// call's look-up of a handle and its use of the session. The step runs on the
// thread that set it, so that a facade on a running dispatcher can take one
// while its own threads look up sessions too (those look-ups are only
// counted).

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace OvixTest {

class SessionLookupHook {
public:
    // Runs step once, at this thread's next look-up of a channel's session
    // after lookupsBefore more.
    void atNextSessionLookup(std::function<void()> step, int lookupsBefore = 0) {
        std::lock_guard<std::mutex> lock(stepMutex_);
        step_ = std::move(step);
        stepThread_ = std::this_thread::get_id();
        lookupsBefore_ = lookupsBefore;
    }

    // Look-ups of a channel's session so far, on every thread.
    std::atomic<int> sessionLookups{0};

protected:
    void sessionLookedUp() {
        ++sessionLookups;
        std::function<void()> step;
        {
            std::lock_guard<std::mutex> lock(stepMutex_);
            if (!step_ || std::this_thread::get_id() != stepThread_) return;
            if (lookupsBefore_ > 0) {
                --lookupsBefore_;
                return;
            }
            // Taken before it runs, so that the step's own look-ups do not run it again.
            step = std::exchange(step_, nullptr);
        }
        step();
    }

private:
    std::mutex stepMutex_;
    std::function<void()> step_;
    std::thread::id stepThread_;
    int lookupsBefore_ = 0;
};

}  // namespace OvixTest
