#include "core/runtime/G2Lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "TempCrashDir.h"
#include "platform/Threads.h"
#include "support/Eventually.h"

using namespace Ovix;
using namespace std::chrono_literals;
using OvixTest::eventually;

namespace {

// Another thread locks and unlocks the lockable; tells whether it got it.
template <class L>
class Contender {
public:
    explicit Contender(L& lockable)
        : thread_([this, &lockable] {
              lockable.lock();
              got_ = true;
              lockable.unlock();
          }) {}
    ~Contender() { thread_.join(); }
    bool got() const { return got_; }

private:
    std::atomic<bool> got_{false};
    std::thread thread_;
};

TEST(Lock, RecursiveLockHeldUntilTheLastUnlock) {
    G2RecursiveLock lock;
    lock.lock();
    lock.lock();
    lock.lock();
    EXPECT_EQ(lock.recursionCount(), 3);
    Contender<G2RecursiveLock> other(lock);
    lock.unlock();
    lock.unlock();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(other.got()) << "released before the third unlock";
    lock.unlock();
    EXPECT_TRUE(eventually([&] { return other.got(); }));
}

TEST(Lock, BothMutexFormsAreReentrant) {
    for (const bool kernel : {false, true}) {
        SCOPED_TRACE(kernel ? "kernel" : "critical section");
        OvixTest::TempCrashDir dumps;
        G2Mutex mutex(kernel);
        G2RecursiveMutex recursive(kernel);
        mutex.lock();
        mutex.lock();
        recursive.lock();
        recursive.lock();
        mutex.unlock();
        recursive.unlock();
        {
            Contender<G2Mutex> a(mutex);
            Contender<G2RecursiveMutex> b(recursive);
            std::this_thread::sleep_for(10ms);
            EXPECT_FALSE(a.got());
            EXPECT_FALSE(b.got());
            mutex.unlock();
            recursive.unlock();
            EXPECT_TRUE(eventually([&] { return a.got() && b.got(); }));
        }
        EXPECT_TRUE(dumps.files().empty());
    }
}

class StallInterval : public ::testing::Test {
protected:
    void SetUp() override { G2Mutex::setStallInterval(20ms); }
    void TearDown() override { G2Mutex::setStallInterval(G2Mutex::kDefaultStallInterval); }
    OvixTest::TempCrashDir dumps;
};

TEST_F(StallInterval, KernelMutexWaiterDumpsAndStillGetsTheLock) {
    G2Mutex mutex(true);
    mutex.lock();
    std::atomic<std::uint32_t> waiterId{0};
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        waiterId = Platform::currentThreadId();
        mutex.lock();
        got = true;
        mutex.unlock();
    });
    ASSERT_TRUE(eventually([&] { return waiterId != 0; }));
    const std::string name = ".G2Mutex(" + std::to_string(waiterId.load()) + ").";
    // Keep holding until the waiter has reported the stall, twice.
    EXPECT_TRUE(eventually([&] { return dumps.filesContaining(name).size() >= 2; }));
    EXPECT_FALSE(got);
    mutex.unlock();
    waiter.join();
    EXPECT_TRUE(got);
    for (const auto& f : dumps.files()) EXPECT_NE(f.find(name), std::string::npos) << f;
}

TEST_F(StallInterval, CriticalSectionFormNeverDumps) {
    G2Mutex mutex(false);
    mutex.lock();
    {
        Contender<G2Mutex> other(mutex);
        std::this_thread::sleep_for(150ms);  // several stall intervals
        EXPECT_FALSE(other.got());
        mutex.unlock();
    }
    EXPECT_TRUE(dumps.files().empty());
}

// Records the calls it receives.
class CountingLock : public G2AutoLockable {
public:
    void lock() override { ++locks; }
    void unlock() override { ++unlocks; }
    int locks = 0;
    int unlocks = 0;
};

TEST(Lock, ScopedLockReleasesWhenAnExceptionPasses) {
    CountingLock counting;
    G2Lock real;
    try {
        G2ScopedLock a(counting);
        G2ScopedLock b(real);
        EXPECT_EQ(counting.locks, 1);
        EXPECT_EQ(counting.unlocks, 0);
        throw std::runtime_error("leave the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(counting.unlocks, 1);
    Contender<G2Lock> other(real);
    EXPECT_TRUE(eventually([&] { return other.got(); }));
}

TEST(Lock, PlainLockExcludesOtherThreads) {
    G2Lock lock;
    int counter = 0;
    std::thread threads[4];
    for (auto& t : threads) {
        t = std::thread([&] {
            for (int i = 0; i < 1000; ++i) {
                G2ScopedLock guard(lock);
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 4000);
}

}  // namespace
