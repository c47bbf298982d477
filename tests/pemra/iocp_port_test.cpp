// The completion port on epoll: an armed direction is reported exactly once,
// the two directions of a descriptor are independent, a shut-down connection
// completes what is armed, and reports for a dropped descriptor never reach
// a waiter.

#include "pemra/IOCPCompletionPort.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

using namespace Ovix;

namespace {

constexpr std::uintptr_t kMarker = 77;

class IocpPort : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(port.isOpen());
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        int error = 0;
        ASSERT_TRUE(port.associate(0, fds[0], error)) << error;
    }
    void TearDown() override {
        port.dissociate(0);
        ::close(fds[0]);
        ::close(fds[1]);
    }

    // The next completion; a marker posted behind whatever is pending makes
    // "nothing else was pending" observable without a time-out.
    IOCPCompletionPort::Completion next() {
        IOCPCompletionPort::Completion c;
        int error = 0;
        EXPECT_TRUE(port.wait(c, error)) << error;
        return c;
    }
    void expectOnlyMarkerPending() {
        port.post(kMarker);
        const auto c = next();
        EXPECT_TRUE(c.posted);
        EXPECT_EQ(c.key, kMarker);
    }
    void arm(IOCPCompletionPort::Direction d) {
        int error = 0;
        ASSERT_TRUE(port.arm(0, d, error)) << error;
    }

    IOCPCompletionPort port{2};
    int fds[2] = {-1, -1};
};

// Threads waiting on a port that stay busy with every readiness they take
// until released (or a bound); the end releases them, posts an end for each
// (with a call, should the wait set have been left without one) and joins.
class BusyWaiters {
public:
    BusyWaiters(IOCPCompletionPort& port, int count) : port_(port) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                IOCPCompletionPort::Completion c;
                int error = 0;
                while (port_.wait(c, error)) {
                    if (c.posted) return;
                    taken_.fetch_add(1);
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (!release_.load() && std::chrono::steady_clock::now() < until) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
            });
        }
    }
    ~BusyWaiters() {
        release_.store(true);
        for (std::size_t i = 0; i < threads_.size(); ++i) {
            port_.post(kMarker);
            port_.leave();
        }
        for (auto& t : threads_) t.join();
    }
    int taken() const { return taken_.load(); }
    // True once count readinesses have been taken (within 10 s).
    bool waitUntilTaken(int count) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (taken_.load() < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return taken_.load() >= count;
    }

private:
    IOCPCompletionPort& port_;
    std::atomic<int> taken_{0};
    std::atomic<bool> release_{false};
    std::vector<std::thread> threads_;
};

TEST_F(IocpPort, ArmedReceiveIsReportedOnceEvenWhileDataStaysUnread) {
    arm(IOCPCompletionPort::kReceive);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    auto c = next();
    EXPECT_FALSE(c.posted);
    EXPECT_EQ(c.slot, 0u);
    EXPECT_EQ(c.directions, unsigned{IOCPCompletionPort::kReceive});
    // Still readable, but not asked for again.
    expectOnlyMarkerPending();
    arm(IOCPCompletionPort::kReceive);
    c = next();
    EXPECT_EQ(c.directions, unsigned{IOCPCompletionPort::kReceive});
}

TEST_F(IocpPort, DirectionsAreReportedIndependently) {
    arm(IOCPCompletionPort::kReceive);
    arm(IOCPCompletionPort::kSend);
    // Writable at once, nothing to read yet.
    auto c = next();
    EXPECT_EQ(c.directions, unsigned{IOCPCompletionPort::kSend});
    EXPECT_TRUE(port.isArmed(0, IOCPCompletionPort::kReceive));
    EXPECT_FALSE(port.isArmed(0, IOCPCompletionPort::kSend));
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    c = next();
    EXPECT_EQ(c.directions, unsigned{IOCPCompletionPort::kReceive});
    expectOnlyMarkerPending();
}

TEST_F(IocpPort, ShutdownCompletesWhatIsArmed) {
    // Fill the far end so that a send waits.
    std::vector<char> chunk(65536, 'a');
    while (::write(fds[0], chunk.data(), chunk.size()) > 0) {
    }
    arm(IOCPCompletionPort::kReceive);
    arm(IOCPCompletionPort::kSend);
    ASSERT_EQ(::shutdown(fds[0], SHUT_RDWR), 0);
    unsigned seen = 0;
    while (seen != (IOCPCompletionPort::kReceive | IOCPCompletionPort::kSend)) {
        const auto c = next();
        ASSERT_FALSE(c.posted);
        EXPECT_EQ(seen & c.directions, 0u) << "a direction was reported twice";
        seen |= c.directions;
    }
    expectOnlyMarkerPending();
}

TEST_F(IocpPort, ReportsOfADroppedDescriptorAreSwallowed) {
    arm(IOCPCompletionPort::kReceive);
    port.dissociate(0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    expectOnlyMarkerPending();
    int error = 0;
    EXPECT_FALSE(port.arm(0, IOCPCompletionPort::kReceive, error));
    EXPECT_NE(error, 0);
}

TEST_F(IocpPort, OneReadinessReachesExactlyOneOfManyWaiters) {
    constexpr int kWaiters = 4;
    std::atomic<int> readiness{0};
    std::atomic<int> markers{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            IOCPCompletionPort::Completion c;
            int error = 0;
            while (port.wait(c, error)) {
                if (c.posted) {
                    markers.fetch_add(1);
                    return;
                }
                readiness.fetch_add(1);
            }
        });
    }
    for (int round = 0; round < 50; ++round) {
        int error = 0;
        EXPECT_TRUE(port.arm(0, IOCPCompletionPort::kReceive, error));
        EXPECT_EQ(::write(fds[1], "x", 1), 1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (readiness.load() <= round && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        char b;
        EXPECT_EQ(::read(fds[0], &b, 1), 1);
        if (readiness.load() != round + 1) break;  // reported below
    }
    for (int i = 0; i < kWaiters; ++i) port.post(kMarker);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(readiness.load(), 50);
    EXPECT_EQ(markers.load(), kWaiters);
}

// While nothing happens, the threads behind the wait set sleep: the one
// standing by gives up its 10 ms intervals once a thread has sat in the wait
// set for a whole one, and a readiness after the quiet still reaches a
// waiter, whose long step the one standing by again covers.
TEST_F(IocpPort, AnIdlePortWakesNobodyAndStillServesWhatComesAfter) {
    int other[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, other), 0);
    int error = 0;
    ASSERT_TRUE(port.associate(1, other[0], error)) << error;
    {
        BusyWaiters waiters(port, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::uint64_t before = port.standByIntervals();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // At 10 ms an interval, 30 would have passed.
        EXPECT_LE(port.standByIntervals() - before, 2u);
        // The first readiness keeps its taker busy; the second is taken by
        // the one standing by, which takes the wait set over.
        arm(IOCPCompletionPort::kReceive);
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
        EXPECT_TRUE(waiters.waitUntilTaken(1));
        ASSERT_TRUE(port.arm(1, IOCPCompletionPort::kReceive, error)) << error;
        ASSERT_EQ(::write(other[1], "y", 1), 1);
        EXPECT_TRUE(waiters.waitUntilTaken(2));
    }
    port.dissociate(1);
    ::close(other[0]);
    ::close(other[1]);
}

// A thread that holds on to its completion for long does not keep the
// others from the wait set: another readiness is taken by another waiter
// while the first is still busy.
TEST_F(IocpPort, AWaiterBusyForLongLeavesTheWaitSetToAnother) {
    int other[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, other), 0);
    int error = 0;
    ASSERT_TRUE(port.associate(1, other[0], error)) << error;
    std::atomic<bool> secondTaken{false};
    std::atomic<bool> firstSawSecond{false};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            IOCPCompletionPort::Completion c;
            int waitError = 0;
            while (port.wait(c, waitError)) {
                if (c.posted) return;
                if (c.slot == 1) {
                    secondTaken.store(true);
                    continue;
                }
                // The busy step: it ends only once the other readiness has
                // been taken (or after a bound).
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!secondTaken.load() && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                firstSawSecond.store(secondTaken.load());
            }
        });
    }
    // All three are waiting before the first readiness, and the busy step
    // has begun before the second.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    arm(IOCPCompletionPort::kReceive);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(port.arm(1, IOCPCompletionPort::kReceive, error)) << error;
    ASSERT_EQ(::write(other[1], "y", 1), 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!firstSawSecond.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(firstSawSecond.load());
    for (std::size_t i = 0; i < waiters.size(); ++i) port.post(kMarker);
    for (auto& t : waiters) t.join();
    port.dissociate(1);
    ::close(other[0]);
    ::close(other[1]);
}

// Every waiter in turn takes a readiness and stays busy with it: each next
// readiness must still reach one of the threads left waiting, however the
// stand-by post has moved between them (a taken post that is not handed on
// leaves the rest waiting for good).
TEST_F(IocpPort, EachWaiterBusyForLongInTurnLeavesTheWaitSetToTheNext) {
    constexpr int kWaiters = 5;
    IOCPCompletionPort many(kWaiters);
    ASSERT_TRUE(many.isOpen());
    std::vector<std::array<int, 2>> pairs(kWaiters, {-1, -1});
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pairs[i].data()), 0);
        int error = 0;
        ASSERT_TRUE(many.associate(i, pairs[i][0], error)) << error;
    }
    {
        // Busy until the test ends (or a bound).
        BusyWaiters waiters(many, kWaiters);
        // All are waiting before the first readiness.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int round = 0; round < kWaiters; ++round) {
            int error = 0;
            EXPECT_TRUE(many.arm(static_cast<std::size_t>(round), IOCPCompletionPort::kReceive, error)) << error;
            EXPECT_EQ(::write(pairs[static_cast<std::size_t>(round)][1], "x", 1), 1);
            waiters.waitUntilTaken(round + 1);
            EXPECT_EQ(waiters.taken(), round + 1) << "readiness " << round << " was not taken";
            if (waiters.taken() != round + 1) break;
        }
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        many.dissociate(i);
        ::close(pairs[i][0]);
        ::close(pairs[i][1]);
    }
}

// Threads that end after their completion without waiting again (as
// workers do when they are stopped) hand the wait set on: the posted
// completions of the rest still reach them.
TEST_F(IocpPort, ThreadsThatLeaveAfterTheirCompletionHandTheWaitSetOn) {
    constexpr int kWaiters = 4;
    std::atomic<int> ended{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            IOCPCompletionPort::Completion c;
            int error = 0;
            if (port.wait(c, error)) port.leave();
            ended.fetch_add(1);
        });
    }
    // Lone readinesses, one at a time, once all are waiting (a thread that
    // starts late finds the wait set free): none is passed on by the thread
    // that takes it, and that thread does not come back.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int round = 0; round < kWaiters - 1; ++round) {
        int error = 0;
        EXPECT_TRUE(port.arm(0, IOCPCompletionPort::kReceive, error)) << error;
        EXPECT_EQ(::write(fds[1], "x", 1), 1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ended.load() <= round && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        char b;
        EXPECT_EQ(::read(fds[0], &b, 1), 1);
        EXPECT_EQ(ended.load(), round + 1) << "readiness " << round << " was not taken";
        if (ended.load() != round + 1) break;
    }
    // Enough for every thread still waiting, and a call for each should the
    // wait set have been left without one (the fault looked for).
    for (int i = 0; i < kWaiters; ++i) {
        port.post(kMarker);
        port.leave();
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(ended.load(), kWaiters);
}

}  // namespace
