#include "core/runtime/G2Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include "TempCrashDir.h"
#include "core/runtime/G2Notification.h"
#include "core/support/Journal.h"
#include "platform/Threads.h"

using namespace Ovix;

namespace {

std::string narrow(const G2String& s) { return utf16ToUtf8(s.str()); }

using OvixTest::Journal;

// A thread whose body is a function; every hook is written to a journal
// together with the state it sees.
class TestThread : public G2Thread {
public:
    TestThread(const G2String& name, Journal* journal, G2ThreadManager* manager = nullptr)
        : G2Thread(name, manager), journal_(journal) {}
    std::function<void()> body;

protected:
    void onStarting() override { note("onStarting"); }
    void onStarted() override { note("onStarted"); }
    void threadFunc() override {
        note("threadFunc");
        if (body) body();
    }
    void onFinished() override { note("onFinished"); }
    void onTerminated() override { note("onTerminated"); }

private:
    void note(const char* hook) {
        if (journal_ != nullptr) journal_->add(std::string(hook) + "@" + std::to_string(state()));
    }
    Journal* journal_;
};

// Writes every notification it receives to a journal, with the posting thread.
class Listener : public G2Object {
public:
    explicit Listener(Journal* journal) : journal_(journal) {}
    void onNote(const G2Notification& n) {
        const bool onCaller = Platform::currentThreadId() == callerId;
        journal_->add(narrow(n.name()) + (onCaller ? " (caller)" : ""));
    }
    std::uint32_t callerId = Platform::currentThreadId();

private:
    Journal* journal_;
};

TEST(Thread, LifeCycleStepsAndNotificationsInOrder) {
    Journal journal;
    G2ThreadManager manager(G2String(u"Life"));
    TestThread thread(G2String(u"Quick"), &journal, &manager);
    Listener listener(&journal);
    auto& center = G2NotificationCenter::defaultCenter();
    for (const G2String* n : {&G2ThreadStartingNotification, &G2ThreadStartedNotification,
                              &G2ThreadFinishedNotification, &G2ThreadTerminatedNotification}) {
        center.addObserver(&listener, &Listener::onNote, *n, &thread);
    }
    center.addObserver(&listener, &Listener::onNote, G2ThreadRegisteredNotification, &manager);
    center.addObserver(&listener, &Listener::onNote, G2ThreadUnregisteredNotification, &manager);

    ASSERT_TRUE(thread.run(true));
    thread.join();
    center.removeObserver(&listener);

    EXPECT_FALSE(thread.isAlive());
    EXPECT_FALSE(thread.hasHandle());
    EXPECT_EQ(thread.state(), G2Thread::kStopped);
    EXPECT_EQ(thread.threadId(), 0u);
    EXPECT_TRUE(manager.threads().empty());
    const std::vector<std::string> expected = {
        "onStarting@1",
        "G2ThreadStartingNotification (caller)",
        "G2ThreadRegisteredNotification",
        "onStarted@1",
        "G2ThreadStartedNotification",
        "threadFunc@2",
        "onFinished@5",
        "G2ThreadFinishedNotification",
        "G2ThreadUnregisteredNotification",
        "onTerminated@0",
        "G2ThreadTerminatedNotification",
    };
    EXPECT_EQ(journal.entries(), expected);
}

TEST(Thread, RunWaitsUntilTheThreadHasLeftStarting) {
    std::atomic<bool> release{false};
    TestThread thread(G2String(u"Waiter"), nullptr);
    thread.body = [&] {
        while (!release) G2Thread::sleep(1);
    };
    ASSERT_TRUE(thread.run(true));
    EXPECT_NE(thread.state(), G2Thread::kStarting);
    EXPECT_TRUE(thread.isAlive());
    EXPECT_NE(thread.threadId(), 0u);
    release = true;
    thread.join();
    EXPECT_FALSE(thread.isAlive());
    // A stopped thread runs again.
    release = true;
    ASSERT_TRUE(thread.run(false));
    thread.join();
    EXPECT_FALSE(thread.isAlive());
}

TEST(Thread, AThreadThatAsksForNoStackSizeGetsOneMebibyte) {
    // Small enough that the C library keeps the stacks of ended threads for
    // the next ones.
    TestThread thread(G2String(u"Stack"), nullptr);
    std::size_t stack = 0;
    thread.body = [&stack] {
        pthread_attr_t attr;
        if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return;
        ::pthread_attr_getstacksize(&attr, &stack);
        ::pthread_attr_destroy(&attr);
    };
    ASSERT_TRUE(thread.run(false));
    thread.join();
    EXPECT_EQ(thread.stackSize(), 0u);
    EXPECT_EQ(stack, std::size_t{1} << 20);
}

TEST(Thread, JoinOfANeverStartedThreadReturnsAtOnce) {
    TestThread thread(G2String(u"Idle"), nullptr);
    thread.join();
    thread.stop();
    EXPECT_FALSE(thread.hasHandle());
    EXPECT_FALSE(thread.isAlive());
}

TEST(Thread, PriorityLevels) {
    const struct {
        std::uint32_t priority;
        std::int32_t priorityClass;
        int level;
    } cases[] = {
        {0, 0, -2},  {1, 0, -1},  {49, 0, -1}, {50, 0, 0},  {98, 0, 0},   {99, 0, 1},  {100, 0, 1},
        {500, 0, 1}, {0, 1, 0},   {1, 1, 1},   {49, 1, 1},  {50, 1, 2},   {98, 1, 2},  {99, 1, 15},
        {100, 1, 15}, {0, 2, -2}, {99, -1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(G2Thread::priorityLevel(c.priority, c.priorityClass), c.level)
            << c.priority << "/" << c.priorityClass;
    }
    // Higher levels never give a higher nice value; normal changes nothing.
    const int levels[] = {-2, -1, 0, 1, 2, 15};
    for (int i = 1; i < 6; ++i) EXPECT_LT(G2Thread::niceOffset(levels[i]), G2Thread::niceOffset(levels[i - 1]));
    EXPECT_EQ(G2Thread::niceOffset(0), 0);
}

TEST(Thread, LowestPriorityIsAppliedToTheRunningThread) {
    const int base = Platform::threadNice(Platform::currentThreadId());
    std::atomic<int> seen{-100};
    TestThread thread(G2String(u"Low"), nullptr);
    thread.setPriority(0, 0);
    thread.body = [&] { seen = Platform::threadNice(Platform::currentThreadId()); };
    ASSERT_TRUE(thread.run(false));
    thread.join();
    EXPECT_EQ(seen, std::min(base + G2Thread::niceOffset(-2), 19));
}

// The mask of the first processor this process may run on among the first
// 32; 0 when there is none.
std::uint32_t firstAllowedProcessorMask() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) return 1u << cpu;
    }
    return 0;
}

TEST(Thread, AffinityIsStoredAndAppliedWhileRunning) {
    const std::uint32_t mask = firstAllowedProcessorMask();
    ASSERT_NE(mask, 0u);

    std::atomic<bool> release{false};
    TestThread thread(G2String(u"Pinned"), nullptr);
    EXPECT_FALSE(thread.setAffinityMask(mask));  // not running: stored only
    EXPECT_EQ(thread.affinityMask(), mask);
    std::atomic<int> count{-1};
    thread.body = [&] {
        cpu_set_t set;
        pthread_getaffinity_np(pthread_self(), sizeof set, &set);
        count = CPU_COUNT(&set);
        while (!release) G2Thread::sleep(1);
    };
    ASSERT_TRUE(thread.run(true));
    while (count < 0) G2Thread::sleep(1);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(thread.setAffinityMask(mask));
    release = true;
    thread.join();
}

TEST(Thread, AMaskSetRightAfterAStartIsTakenAndReportedSo) {
    const std::uint32_t mask = firstAllowedProcessorMask();
    ASSERT_NE(mask, 0u);
    // The call may come before the new thread has begun, while it begins or
    // once it runs: each time the thread ends up on the one processor, and
    // the call says so.
    for (int round = 0; round < 100; ++round) {
        std::atomic<int> count{-1};
        std::atomic<bool> asked{false};
        TestThread thread(G2String(u"Pinned"), nullptr);
        thread.body = [&] {
            while (!asked) G2Thread::sleep(1);
            cpu_set_t set;
            pthread_getaffinity_np(pthread_self(), sizeof set, &set);
            count = CPU_COUNT(&set);
        };
        ASSERT_TRUE(thread.run(false));
        EXPECT_TRUE(thread.setAffinityMask(mask)) << "round " << round;
        asked = true;
        thread.join();
        ASSERT_EQ(count, 1) << "round " << round;
    }
}

TEST(Thread, NameIsCutForThePlatformAndSigpipeIsBlocked) {
    std::string name;
    bool sigpipeBlocked = false;
    TestThread thread(G2String(u"IOCP_Disconnect_And_SSL"), nullptr);
    thread.body = [&] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        sigset_t set;
        pthread_sigmask(SIG_BLOCK, nullptr, &set);
        sigpipeBlocked = sigismember(&set, SIGPIPE) == 1;
    };
    ASSERT_TRUE(thread.run(false));
    thread.join();
    EXPECT_EQ(name, "IOCP_Disconnect");  // 15 bytes
    EXPECT_TRUE(sigpipeBlocked);
}

TEST(Thread, TextForms) {
    TestThread worker(G2String(u"Worker"), nullptr);
    EXPECT_EQ(narrow(worker.toString()), "\"Worker\"(0)");
    G2ThreadManager empty(G2String(u"DefaultManager"));
    EXPECT_EQ(narrow(empty.toString()), "\"DefaultManager\"={  }");

    G2ThreadManager manager(G2String(u"M"));
    TestThread a(G2String(u"A"), nullptr, &manager), b(G2String(u"B"), nullptr, &manager);
    manager.registerThread(&a);
    manager.registerThread(&b);
    EXPECT_EQ(narrow(manager.toString()), "\"M\"={ [\"A\"(0)], [\"B\"(0)] }");
    manager.unregisterThread(&a);
    EXPECT_EQ(narrow(manager.toString()), "\"M\"={ [\"B\"(0)] }");
    manager.unregisterThread(&b);
}

TEST(Thread, WithoutAManagerTheDefaultOneIsUsed) {
    TestThread thread(G2String(u"D"), nullptr);
    EXPECT_EQ(thread.manager(), &G2ThreadManager::defaultManager());
    EXPECT_EQ(narrow(G2ThreadManager::defaultManager().name()), "DefaultManager");
}

// Survives a failing body: the end step still runs.
class SurvivingThread : public TestThread {
public:
    using TestThread::TestThread;
    void onStdException(const std::exception& e) override { caught = e.what(); }
    std::string caught;
};

TEST(Thread, FailedBodyIsDumpedHandledAndTheEndStepStillRuns) {
    OvixTest::TempCrashDir dumps;
    Journal journal;
    SurvivingThread thread(G2String(u"Failing"), &journal);
    thread.body = [] { throw std::runtime_error("body failed"); };
    ASSERT_TRUE(thread.run(false));
    thread.join();
    EXPECT_EQ(thread.caught, "body failed");
    EXPECT_EQ(thread.state(), G2Thread::kStopped);
    const std::vector<std::string> expected = {"onStarting@1", "onStarted@1", "threadFunc@2", "onTerminated@0"};
    EXPECT_EQ(journal.entries(), expected);
    EXPECT_EQ(dumps.filesContaining("SurvivingThread").size(), 1u);
}

TEST(Thread, JoiningItselfIsAFailedAssertion) {
    OvixTest::TempCrashDir dumps;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TestThread thread(G2String(u"Self"), nullptr);
            thread.body = [&thread] { thread.join(); };
            thread.run(false);
            for (;;) G2Thread::sleep(100);
        },
        "a thread must not join itself");
}

}  // namespace
