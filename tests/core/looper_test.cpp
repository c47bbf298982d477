#include "core/runtime/G2Looper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/object/G2Exception.h"
#include "core/runtime/G2Notification.h"
#include "core/support/Journal.h"
#include "support/Eventually.h"

using namespace Ovix;
using namespace std::chrono_literals;
using OvixTest::eventually;

namespace {

std::string narrow(const G2String& s) { return utf16ToUtf8(s.str()); }

using OvixTest::Journal;

class TestLooper : public G2Looper {
public:
    explicit TestLooper(Journal* journal) : G2Looper(G2String(u"TestLooper")), journal_(journal) {}
    ~TestLooper() override {
        stop();
        join();
    }
    std::atomic<int> idles{0};
    std::function<bool(G2Invocation*, G2MemoryStream&)> handler;

    using G2Looper::quitRequested;

protected:
    void idle() override {
        ++idles;
        G2Thread::sleep(1);
    }
    bool handleRequest(G2Invocation* request, G2MemoryStream& reply) override {
        journal_->add("handle " + narrow(request->toString()));
        return handler ? handler(request, reply) : true;
    }
    void onSuspending() override { journal_->add("onSuspending@" + std::to_string(state())); }
    void onSuspended() override { journal_->add("onSuspended@" + std::to_string(state())); }
    void onResumed() override { journal_->add("onResumed@" + std::to_string(state())); }

private:
    Journal* journal_;
};

class RecordingResponder : public G2RequestResponder {
public:
    RecordingResponder(std::string label, Journal* journal) : label_(std::move(label)), journal_(journal) {}
    void respond(const G2String& className, std::uint32_t requestId, int status, G2MemoryStream& reply) override {
        journal_->add(label_ + " " + narrow(className) + " #" + std::to_string(requestId) + " status " +
                      std::to_string(status) + " at " + std::to_string(reply.position()));
        if (status == G2RequestResponder::kFailed) {
            G2Exception e;
            e.readRaw(reply);
            journal_->add(label_ + " exception " + narrow(e.message()) + " " + std::to_string(e.code()));
        }
    }

private:
    std::string label_;
    Journal* journal_;
};

// Records the looper notifications of one looper.
class Listener : public G2Object {
public:
    Listener(Journal* journal, G2Looper* looper) : journal_(journal) {
        auto& center = G2NotificationCenter::defaultCenter();
        for (const G2String* n : {&G2LooperSuspendingNotification, &G2LooperSuspendedNotification,
                                  &G2LooperResumedNotification}) {
            center.addObserver(this, &Listener::onNote, *n, looper);
        }
    }
    ~Listener() override { G2NotificationCenter::defaultCenter().removeObserver(this); }
    void onNote(const G2Notification& n) { journal_->add(narrow(n.name())); }

private:
    Journal* journal_;
};

G2Invocation makeInvocation(const char16_t* method, std::int32_t arg) {
    G2Invocation inv;
    inv.setClassName(G2String(u"Player"));
    inv.setMethodName(G2String(method));
    inv.arguments().writeInt32(1, arg);
    return inv;
}

TEST(Looper, SameIdPostedTwiceRunsOnceWithTheSecondInvocation) {
    Journal journal;
    TestLooper looper(&journal);
    RecordingResponder first("first", &journal), second("second", &journal);
    G2Invocation a = makeInvocation(u"seek", 1), b = makeInvocation(u"play", 2), c = makeInvocation(u"stop", 3);
    looper.invokeRequest(7, &a, &first);
    looper.invokeRequest(7, &b, &second);
    looper.invokeRequest(8, &c, nullptr);
    EXPECT_EQ(looper.pendingRequestCount(), 2u);
    ASSERT_TRUE(looper.run(true));
    ASSERT_TRUE(eventually([&] { return looper.pendingRequestCount() == 0 && journal.entries().size() == 4; }));
    looper.stop();
    looper.join();
    auto entries = journal.entries();
    // Requests run in map order: keep the order of each request's own steps only.
    std::vector<std::string> ofSeven;
    for (auto& e : entries) {
        if (e.find("#7") != std::string::npos || e.find("play") != std::string::npos ||
            e.find("seek") != std::string::npos) {
            ofSeven.push_back(e);
        }
    }
    const std::vector<std::string> expected = {
        "second Player #7 status 1 at 0",
        "handle Player.play(2)",
        "second Player #7 status 2 at 0",
    };
    EXPECT_EQ(ofSeven, expected);
    EXPECT_NE(std::find(entries.begin(), entries.end(), "handle Player.stop(3)"), entries.end());
}

TEST(Looper, HandlerExceptionBecomesStatusFiveAndTheLoopGoesOn) {
    Journal journal;
    TestLooper looper(&journal);
    RecordingResponder responder("r", &journal);
    looper.handler = [](G2Invocation* inv, G2MemoryStream&) -> bool {
        if (narrow(inv->methodName()) == "bad") throw G2Exception(G2String(u"Player::bad"), 9);
        return false;
    };
    ASSERT_TRUE(looper.run(true));
    G2Invocation bad = makeInvocation(u"bad", 0);
    looper.invokeRequest(1, &bad, &responder);
    ASSERT_TRUE(eventually([&] { return journal.entries().size() == 4; }));
    G2Invocation refused = makeInvocation(u"nope", 0);
    looper.invokeRequest(2, &refused, &responder);
    ASSERT_TRUE(eventually([&] { return journal.entries().size() == 7; }));
    const std::vector<std::string> expected = {
        "r Player #1 status 1 at 0", "handle Player.bad(0)",     "r Player #1 status 5 at 0",
        "r exception Player::bad 9", "r Player #2 status 1 at 0", "handle Player.nope(0)",
        "r Player #2 status 4 at 0",
    };
    EXPECT_EQ(journal.entries(), expected);
}

TEST(Looper, HandlerMayPostToItsOwnLooper) {
    Journal journal;
    TestLooper looper(&journal);
    looper.handler = [&looper](G2Invocation* inv, G2MemoryStream&) {
        if (narrow(inv->methodName()) == "first") {
            G2Invocation next = makeInvocation(u"second", 2);
            looper.invokeRequest(2, &next, nullptr);  // would deadlock under a held queue lock
        }
        return true;
    };
    ASSERT_TRUE(looper.run(true));
    G2Invocation first = makeInvocation(u"first", 1);
    looper.invokeRequest(1, &first, nullptr);
    ASSERT_TRUE(eventually([&] { return journal.entries().size() == 2; }));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"handle Player.first(1)", "handle Player.second(2)"}));
}

TEST(Looper, IdleRunsAgainAndAgainWhenNothingIsDue) {
    Journal journal;
    TestLooper looper(&journal);
    ASSERT_TRUE(looper.run(true));
    EXPECT_TRUE(eventually([&] { return looper.idles > 5; }));
}

TEST(Looper, SuspendAndResumeInOrder) {
    Journal journal;
    TestLooper looper(&journal);
    Listener listener(&journal, &looper);
    ASSERT_TRUE(looper.run(true));
    looper.suspend();
    ASSERT_TRUE(eventually([&] { return looper.state() == G2Thread::kSuspended; }));
    const int idlesWhileSuspended = looper.idles;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(looper.idles, idlesWhileSuspended);
    looper.resume();
    ASSERT_TRUE(eventually([&] { return journal.entries().size() == 6; }));
    const std::vector<std::string> expected = {
        "onSuspending@3", "G2LooperSuspendingNotification", "onSuspended@4",
        "G2LooperSuspendedNotification", "onResumed@2", "G2LooperResumedNotification",
    };
    EXPECT_EQ(journal.entries(), expected);
    EXPECT_TRUE(eventually([&] { return looper.idles > idlesWhileSuspended; }));
}

TEST(Looper, SuspendOfAStoppedLooperDoesNothing) {
    Journal journal;
    TestLooper looper(&journal);
    Listener listener(&journal, &looper);
    looper.suspend();
    looper.resume();
    EXPECT_EQ(looper.state(), G2Thread::kStopped);
    EXPECT_TRUE(journal.entries().empty());
}

TEST(Looper, ResumeWhileRunningIsNotKeptForTheNextSuspension) {
    Journal journal;
    TestLooper looper(&journal);
    ASSERT_TRUE(looper.run(true));
    looper.resume();  // running: nothing
    looper.suspend();
    ASSERT_TRUE(eventually([&] { return looper.state() == G2Thread::kSuspended; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(looper.state(), G2Thread::kSuspended);
    looper.resume();
    EXPECT_TRUE(eventually([&] { return looper.state() == G2Thread::kRunning; }));
}

TEST(Looper, ResumeBeforeTheSuspensionBeginsIsHeld) {
    Journal journal;
    TestLooper looper(&journal);
    looper.handler = [](G2Invocation*, G2MemoryStream&) {
        G2Thread::sleep(30);  // keeps the looper busy while suspend and resume come in
        return true;
    };
    ASSERT_TRUE(looper.run(true));
    G2Invocation inv = makeInvocation(u"slow", 0);
    looper.invokeRequest(1, &inv, nullptr);
    ASSERT_TRUE(eventually([&] { return looper.pendingRequestCount() == 0; }));
    looper.suspend();  // state 3 while the request still runs
    looper.resume();   // held by the condition
    EXPECT_TRUE(eventually([&] {
        auto e = journal.entries();
        return std::find(e.begin(), e.end(), "onResumed@2") != e.end();
    }));
}

TEST(Looper, StopWhileSuspendedEndsAtOnceWithoutResuming) {
    Journal journal;
    TestLooper looper(&journal);
    Listener listener(&journal, &looper);
    ASSERT_TRUE(looper.run(true));
    looper.suspend();
    ASSERT_TRUE(eventually([&] { return looper.state() == G2Thread::kSuspended; }));
    looper.stop();
    looper.join();
    EXPECT_FALSE(looper.isAlive());
    for (const auto& e : journal.entries()) {
        EXPECT_EQ(e.find("Resumed"), std::string::npos) << e;
        EXPECT_EQ(e.find("onResumed"), std::string::npos) << e;
    }
    // quit was cleared at the end: the looper runs again.
    EXPECT_FALSE(looper.quitRequested());
    ASSERT_TRUE(looper.run(true));
    const int idles = looper.idles;
    EXPECT_TRUE(eventually([&] { return looper.idles > idles; }));
}

TEST(Looper, SuspendTimeoutResumesByItself) {
    Journal journal;
    TestLooper looper(&journal);
    looper.setSuspendTimeout(10);
    Listener listener(&journal, &looper);
    ASSERT_TRUE(looper.run(true));
    looper.suspend();
    EXPECT_TRUE(eventually([&] {
        auto e = journal.entries();
        return std::find(e.begin(), e.end(), "G2LooperResumedNotification") != e.end();
    }));
}

// The pattern of a manager looper: one pass of work in idle, then a
// suspension until resumed or the time-out passes.
class PassLooper : public TestLooper {
public:
    using TestLooper::TestLooper;

protected:
    void idle() override {
        ++idles;
        suspend();
    }
};

TEST(Looper, IdleMaySuspendItsOwnLooper) {
    Journal journal;
    PassLooper looper(&journal);
    looper.setSuspendTimeout(5);
    ASSERT_TRUE(looper.run(true));
    EXPECT_TRUE(eventually([&] { return looper.idles >= 3; }));
    looper.stop();
    looper.join();
    const auto entries = journal.entries();
    ASSERT_GE(entries.size(), 6u);
    for (std::size_t i = 0; i + 3 <= entries.size(); i += 3) {
        EXPECT_EQ(entries[i], "onSuspending@3");
        EXPECT_EQ(entries[i + 1], "onSuspended@4");
        EXPECT_EQ(entries[i + 2], "onResumed@2");
    }
}

TEST(Looper, StopRacingASuspensionNeverHangs) {
    Journal journal;
    for (int i = 0; i < 100; ++i) {
        TestLooper looper(&journal);
        ASSERT_TRUE(looper.run(true));
        std::thread suspender([&] { looper.suspend(); });
        looper.stop();
        suspender.join();
        looper.join();  // a lost stop would hang here
        ASSERT_FALSE(looper.isAlive());
    }
}

TEST(Condition, SignalIsKeptUntilOneWaitTakesIt) {
    G2Condition condition;
    condition.signal();
    EXPECT_TRUE(condition.wait(0));    // at once
    EXPECT_FALSE(condition.wait(10));  // unsignalled after the wait
    condition.signal();
    condition.reset();
    EXPECT_FALSE(condition.wait(10));
    std::thread signaller([&] {
        std::this_thread::sleep_for(10ms);
        condition.signal();
    });
    EXPECT_TRUE(condition.wait(0));
    signaller.join();
}

TEST(Invocation, TextShowsClassMethodAndArguments) {
    G2Invocation none;
    none.setClassName(G2String(u"Player"));
    none.setMethodName(G2String(u"seek"));
    EXPECT_EQ(narrow(none.toString()), "Player.seek()");

    const G2Invocation copyOfNone = none;
    EXPECT_EQ(narrow(copyOfNone.toString()), "Player.seek()");
    G2Invocation w;
    w.setClassName(G2String(u"Player"));
    w.setMethodName(G2String(u"seek"));
    w.arguments().writeInt32(1, 7);
    w.arguments().writeBool(2, true);
    EXPECT_EQ(narrow(w.toString()), "Player.seek(7, true)");

    G2Invocation all;
    all.setClassName(G2String(u"C"));
    all.setMethodName(G2String(u"m"));
    G2Archive& a = all.arguments();
    a.writeInt8(1, -8);
    a.writeUInt8(2, 200);
    a.writeInt16(3, -16);
    a.writeUInt16(4, 60000);
    a.writeUInt32(5, 4000000000u);
    a.writeInt64(6, -(1LL << 40));
    a.writeUInt64(7, 1ULL << 63);
    a.writeFloat32(8, 1.5f);
    a.writeFloat64(9, 0.25);
    const std::uint8_t bytes[2] = {1, 2};
    a.writeBinary(10, bytes, 2);
    a.writeObject(11, G2String(u"inner"));
    a.writeBool(12, false);
    a.writeInt32(14, 99);  // after a gap: not shown
    EXPECT_EQ(narrow(all.toString()),
              "C.m(-8, 200, -16, 60000, 4000000000, -1099511627776, 9223372036854775808, 1.5, 0.25, [binary], "
              "[object], false)");
}

TEST(Invocation, CopyIsReadableAndSerialisedFormsRoundTrip) {
    G2Invocation original = makeInvocation(u"seek", 42);
    G2Invocation copy;
    copy = original;
    std::int32_t value = 0;
    EXPECT_TRUE(copy.arguments().readInt32(1, value));
    EXPECT_EQ(value, 42);

    G2MemoryStream archiveStream(64, true);
    G2Archive out;
    out.attach(archiveStream, true);
    out.writeObject(5, original);
    archiveStream.seek(0);
    G2Archive in;
    in.attach(archiveStream, false);
    G2Invocation fromArchive;
    ASSERT_TRUE(in.readObject(5, fromArchive));
    EXPECT_EQ(narrow(fromArchive.toString()), "Player.seek(42)");
    value = 0;
    EXPECT_TRUE(fromArchive.arguments().readInt32(1, value));
    EXPECT_EQ(value, 42);

    G2MemoryStream raw(64, true);
    original.writeRaw(raw);
    raw.seek(0);
    G2Invocation fromRaw;
    fromRaw.readRaw(raw);
    EXPECT_EQ(narrow(fromRaw.toString()), "Player.seek(42)");
}

}  // namespace
