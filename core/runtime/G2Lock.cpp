#include "core/runtime/G2Lock.h"

#include "core/runtime/G2CrashDump.h"
#include "core/text/G2String.h"
#include "platform/Threads.h"

namespace Ovix {
namespace {

std::atomic<std::int64_t> g_stallIntervalMs{G2Mutex::kDefaultStallInterval.count()};

// Tries of a contended kernel-form lock before it waits in the kernel.
constexpr int kSpinTries = 200;

void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

G2MutexLockable::~G2MutexLockable() = default;
G2AutoLockable::~G2AutoLockable() = default;

G2MutexCore::G2MutexCore(bool kernel)
    : mutex_(kernel ? decltype(mutex_)(std::in_place_index<1>) : decltype(mutex_)(std::in_place_index<0>)),
      kernel_(kernel) {}

void G2MutexCore::lock() {
    if (!kernel_) {
        std::get<0>(mutex_).lock();
        return;
    }
    auto& m = std::get<1>(mutex_);
    // Held only briefly, as a rule (a queue push, one write): a short spin
    // takes it without putting this thread to sleep and waking it again.
    for (int spin = 0; spin < kSpinTries; ++spin) {
        if (m.try_lock()) return;
        spinPause();
    }
    // A wait that lasts the stall interval is reported and the wait goes on,
    // so a deadlock leaves a trace without changing what the program does.
    // The system clock form of the timed wait (pthread_mutex_timedlock), which
    // the thread sanitizer follows; a clock step only changes when a stall
    // is reported.
    while (!m.try_lock_until(std::chrono::system_clock::now() + G2Mutex::stallInterval())) {
        G2String name;
        name.format(u"G2Mutex(%d)", Platform::currentThreadId());
        writeCrashDump(name);
    }
}

void G2MutexCore::unlock() {
    if (kernel_) {
        std::get<1>(mutex_).unlock();
    } else {
        std::get<0>(mutex_).unlock();
    }
}

G2Mutex::G2Mutex(bool kernel) : core_(kernel) {}
G2Mutex::~G2Mutex() = default;

G2RecursiveMutex::G2RecursiveMutex(bool kernel) : core_(kernel) {}
G2RecursiveMutex::~G2RecursiveMutex() = default;

void G2Mutex::setStallInterval(std::chrono::milliseconds interval) {
    g_stallIntervalMs.store(interval.count() > 0 ? interval.count() : 1, std::memory_order_relaxed);
}

std::chrono::milliseconds G2Mutex::stallInterval() {
    return std::chrono::milliseconds(g_stallIntervalMs.load(std::memory_order_relaxed));
}

G2Lock::G2Lock() = default;
G2Lock::~G2Lock() = default;
void G2Lock::lock() { mutex_.lock(); }
void G2Lock::unlock() { mutex_.unlock(); }

G2RecursiveLock::G2RecursiveLock() = default;
G2RecursiveLock::~G2RecursiveLock() = default;

void G2RecursiveLock::lock() {
    const std::uint32_t self = Platform::currentThreadId();
    // Only the owner can find its own id here, so the count needs no lock.
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++count_;
        return;
    }
    mutex_.lock();
    owner_.exchange(self, std::memory_order_relaxed);
    count_ = 1;
}

void G2RecursiveLock::unlock() {
    if (--count_ != 0) return;
    // Clear the owner before releasing, so an id found in owner_ always
    // belongs to the thread that holds the lock.
    owner_.exchange(0, std::memory_order_relaxed);
    mutex_.unlock();
}

}  // namespace Ovix
