#pragma once
// The four lockables. G2Mutex and G2RecursiveMutex are re-entrant in both of
// their forms; the kernel form (constructor argument true) notices a stall: a
// wait that lasts the stall interval (30 minutes) writes a crash dump named
// "G2Mutex(<thread id>)" and waits on. G2Lock is not re-entrant; G2RecursiveLock
// is, through its own owner id and count. Both pairs have lock and unlock, so
// std::lock_guard and std::unique_lock work with them too.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <variant>

#include "core/object/G2Object.h"

namespace Ovix {

class G2MutexLockable : public G2Object {
public:
    ~G2MutexLockable() override;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

// The re-entrant mutex shared by G2Mutex and G2RecursiveMutex.
class G2MutexCore {
public:
    explicit G2MutexCore(bool kernel);
    G2MutexCore(const G2MutexCore&) = delete;
    G2MutexCore& operator=(const G2MutexCore&) = delete;
    void lock();
    void unlock();
    bool isKernel() const { return kernel_; }

private:
    std::variant<std::recursive_mutex, std::recursive_timed_mutex> mutex_;
    bool kernel_;
};

class G2Mutex : public G2MutexLockable {
public:
    // kernel true: the stall-reporting form; false: the plain (critical-section) form.
    explicit G2Mutex(bool kernel);
    ~G2Mutex() override;
    G2Mutex(const G2Mutex&) = delete;
    G2Mutex& operator=(const G2Mutex&) = delete;

    void lock() override { core_.lock(); }
    void unlock() override { core_.unlock(); }

    bool isKernel() const { return core_.isKernel(); }

    // The wait after which a kernel-form lock writes a stall dump, for the
    // whole process (both classes). Default 30 minutes; tests shorten it.
    static void setStallInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds stallInterval();
    static constexpr std::chrono::milliseconds kDefaultStallInterval{1800000};

private:
    G2MutexCore core_;
};

// Same behaviour as G2Mutex, a type of its own.
class G2RecursiveMutex : public G2MutexLockable {
public:
    explicit G2RecursiveMutex(bool kernel);
    ~G2RecursiveMutex() override;
    G2RecursiveMutex(const G2RecursiveMutex&) = delete;
    G2RecursiveMutex& operator=(const G2RecursiveMutex&) = delete;

    void lock() override { core_.lock(); }
    void unlock() override { core_.unlock(); }

    bool isKernel() const { return core_.isKernel(); }

private:
    G2MutexCore core_;
};

class G2AutoLockable : public G2Object {
public:
    ~G2AutoLockable() override;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

// Not re-entrant: a thread must not lock it while holding it.
class G2Lock : public G2AutoLockable {
public:
    G2Lock();
    ~G2Lock() override;
    G2Lock(const G2Lock&) = delete;
    G2Lock& operator=(const G2Lock&) = delete;

    void lock() override;
    void unlock() override;

private:
    std::mutex mutex_;
};

// Re-entrant for its owner thread; only the owner may unlock it.
class G2RecursiveLock : public G2AutoLockable {
public:
    G2RecursiveLock();
    ~G2RecursiveLock() override;
    G2RecursiveLock(const G2RecursiveLock&) = delete;
    G2RecursiveLock& operator=(const G2RecursiveLock&) = delete;

    void lock() override;
    void unlock() override;

    // Number of locks the owner holds (for its owner only).
    std::int32_t recursionCount() const { return count_; }

private:
    std::int32_t count_ = 0;
    std::atomic<std::uint32_t> owner_{0};  // kernel thread id, 0 = no owner
    std::mutex mutex_;
};

// Holds a lockable for one scope, also when an exception leaves it.
class G2ScopedLock {
public:
    explicit G2ScopedLock(G2MutexLockable& lockable) : mutex_(&lockable) { lockable.lock(); }
    explicit G2ScopedLock(G2AutoLockable& lockable) : auto_(&lockable) { lockable.lock(); }
    ~G2ScopedLock() {
        if (mutex_ != nullptr) {
            mutex_->unlock();
        } else {
            auto_->unlock();
        }
    }
    G2ScopedLock(const G2ScopedLock&) = delete;
    G2ScopedLock& operator=(const G2ScopedLock&) = delete;

private:
    G2MutexLockable* mutex_ = nullptr;
    G2AutoLockable* auto_ = nullptr;
};

}  // namespace Ovix
