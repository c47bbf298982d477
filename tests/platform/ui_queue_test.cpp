// The UI thread's message queue and its nested modal loop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <poll.h>

#include "platform/Threads.h"
#include "platform/ui/MessageQueue.h"

using namespace Ovix::Ui;
using Ovix::Com::ComPtr;
using Ovix::Com::E_ABORT;
using Ovix::Com::E_INVALIDARG;
using Ovix::Com::E_OUTOFMEMORY;
using Ovix::Com::RPC_E_WRONG_THREAD;
using Ovix::Com::S_FALSE;
using Ovix::Com::S_OK;

namespace {

struct Got {
    Hwnd hwnd;
    std::uint32_t msg;
    WParam w;
    LParam l;
    std::uint32_t thread;
};

class Queue : public ::testing::Test {
protected:
    void SetUp() override { q = createMessageQueue(); }

    Hwnd window(std::function<void(const Got&)> extra = {}) {
        Hwnd h = 0;
        auto proc = makeWindowProc([this, extra](Hwnd hw, std::uint32_t m, WParam w, LParam l) -> LResult {
            got.push_back({hw, m, w, l, Ovix::Platform::currentThreadId()});
            if (extra) extra(got.back());
            return static_cast<LResult>(m) + 1;
        });
        EXPECT_EQ(q->CreateWindow(proc.get(), &h), S_OK);
        EXPECT_NE(h, 0u);
        return h;
    }

    bool readable() {
        pollfd p{q->EventFd(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

    ComPtr<IMessageQueue> q;
    std::vector<Got> got;
};

}  // namespace

TEST_F(Queue, PostsFromManyThreadsArriveOnTheUiThreadInEachPostersOrder) {
    const Hwnd h = window();
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([this, h, t] {
            for (int i = 0; i < kEach; ++i)
                ASSERT_EQ(q->PostMessage(h, WM_USER + static_cast<std::uint32_t>(t), static_cast<WParam>(i), t), S_OK);
        });
    }
    for (auto& p : posters) p.join();
    EXPECT_EQ(q->RunModalLoop([&] { return got.size() == kThreads * kEach; }, 0, 5000), S_OK);
    std::vector<int> next(kThreads, 0);
    for (const Got& g : got) {
        const int t = static_cast<int>(g.l);
        EXPECT_EQ(g.msg, WM_USER + static_cast<std::uint32_t>(t));
        EXPECT_EQ(g.w, static_cast<WParam>(next[static_cast<std::size_t>(t)]++));
        EXPECT_EQ(g.thread, Ovix::Platform::currentThreadId());
    }
}

TEST_F(Queue, PeekGetFilterAndDispatch) {
    const Hwnd a = window();
    const Hwnd b = window();
    ASSERT_EQ(q->PostMessage(a, WM_USER + 1, 1, 2), S_OK);
    ASSERT_EQ(q->PostMessage(b, WM_USER + 2, 3, 4), S_OK);
    ASSERT_EQ(q->PostMessage(0, WM_USER + 3, 5, 6), S_OK);  // thread message
    Message m;
    ASSERT_EQ(q->PeekMessage(&m, b, false), S_OK);
    EXPECT_EQ(m.message, WM_USER + 2u);
    ASSERT_EQ(q->PeekMessage(&m, b, true), S_OK);
    EXPECT_EQ(q->PeekMessage(&m, b, true), S_FALSE);
    EXPECT_EQ(q->DispatchMessage(m), static_cast<LResult>(WM_USER + 2 + 1));
    ASSERT_EQ(q->GetMessage(&m, 0, 0), S_OK);
    EXPECT_EQ(m.hwnd, a);
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(m.lParam, 2);
    ASSERT_EQ(q->GetMessage(&m, 0, 0), S_OK);
    EXPECT_EQ(m.hwnd, 0u);
    EXPECT_EQ(q->DispatchMessage(m), 0);  // thread messages have no handler
    EXPECT_EQ(q->GetMessage(&m, 0, 20), S_FALSE);
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(Queue, TheEventFdSignalsWaitingMessages) {
    const Hwnd h = window();
    EXPECT_FALSE(readable());
    ASSERT_EQ(q->PostMessage(h, WM_USER, 0, 0), S_OK);
    ASSERT_EQ(q->PostMessage(h, WM_USER, 0, 0), S_OK);
    EXPECT_TRUE(readable());
    Message m;
    ASSERT_EQ(q->PeekMessage(&m, 0, true), S_OK);
    EXPECT_TRUE(readable());  // one is left
    ASSERT_EQ(q->PeekMessage(&m, 0, true), S_OK);
    EXPECT_FALSE(readable());
    // A post from another thread wakes a poller.
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        q->PostMessage(h, WM_USER, 0, 0);
    });
    pollfd p{q->EventFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 5000), 1);
    t.join();
    q->PostQuitMessage(0);
    EXPECT_TRUE(readable());
}

TEST_F(Queue, DestroyedWindowsLoseTheirMessagesAndRefusePosts) {
    const Hwnd h = window();
    const Hwnd other = window();
    ASSERT_EQ(q->PostMessage(h, WM_USER, 0, 0), S_OK);
    ASSERT_EQ(q->PostMessage(other, WM_USER, 0, 0), S_OK);
    ASSERT_EQ(q->SetTimer(h, 7, 1), S_OK);
    ASSERT_EQ(q->DestroyWindow(h), S_OK);
    EXPECT_EQ(q->DestroyWindow(h), E_INVALIDARG);
    EXPECT_EQ(q->PostMessage(h, WM_USER, 0, 0), E_INVALIDARG);
    EXPECT_EQ(q->PostMessage(12345, WM_USER, 0, 0), E_INVALIDARG);
    EXPECT_EQ(q->SetTimer(h, 7, 10), E_INVALIDARG);
    EXPECT_EQ(q->RunModalLoop({}, 0, 30), S_FALSE);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, other);
}

TEST_F(Queue, AHandlerMayPostAndDestroyItsOwnWindow) {
    Hwnd h = 0;
    int calls = 0;
    auto proc = makeWindowProc([&](Hwnd hw, std::uint32_t m, WParam, LParam) -> LResult {
        ++calls;
        if (m == WM_USER) q->PostMessage(hw, WM_USER + 1, 0, 0);
        if (m == WM_USER + 1) q->DestroyWindow(hw);
        return 0;
    });
    ASSERT_EQ(q->CreateWindow(proc.get(), &h), S_OK);
    proc.reset();  // the queue holds the handler
    ASSERT_EQ(q->PostMessage(h, WM_USER, 0, 0), S_OK);
    EXPECT_EQ(q->RunModalLoop([&] { return calls == 2; }, 0, 5000), S_OK);
    EXPECT_EQ(q->PostMessage(h, WM_USER, 0, 0), E_INVALIDARG);
}

TEST_F(Queue, TimersArePeriodicAndYieldToPostedMessages) {
    const Hwnd h = window();
    EXPECT_EQ(q->TimeToNextTimer(), kInfinite);
    ASSERT_EQ(q->SetTimer(h, 5, 10), S_OK);
    EXPECT_LE(q->TimeToNextTimer(), 10u);
    EXPECT_EQ(q->SetTimer(h, 5, 0), E_INVALIDARG);
    auto timers = [&] {
        int n = 0;
        for (const Got& g : got) n += g.msg == WM_TIMER && g.w == 5 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(q->RunModalLoop([&] { return timers() >= 3; }, 0, 5000), S_OK);
    // A due timer does not jump ahead of a posted message.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    ASSERT_EQ(q->PostMessage(h, WM_USER, 0, 0), S_OK);
    Message m;
    ASSERT_EQ(q->GetMessage(&m, 0, 0), S_OK);
    EXPECT_EQ(m.message, WM_USER);
    ASSERT_EQ(q->GetMessage(&m, 0, 0), S_OK);
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(q->KillTimer(h, 5), S_OK);
    EXPECT_EQ(q->KillTimer(h, 5), E_INVALIDARG);
    const int before = timers();
    EXPECT_EQ(q->RunModalLoop({}, 0, 40), S_FALSE);
    EXPECT_EQ(timers(), before);
}

TEST_F(Queue, ModalLoopsNestAndKeepDispatching) {
    std::vector<std::string> trail;
    Hwnd h = 0;
    bool innerDone = false;
    auto proc = makeWindowProc([&](Hwnd hw, std::uint32_t m, WParam w, LParam) -> LResult {
        trail.push_back("msg " + std::to_string(w));
        if (m == WM_USER && w == 1) {
            // A dialog inside a handler: messages keep flowing in its loop.
            q->PostMessage(hw, WM_USER, 2, 0);
            q->PostMessage(hw, WM_USER + 1, 3, 0);
            trail.push_back("inner " + std::to_string(q->RunModalLoop([&] { return innerDone; }, 0, 5000)));
        }
        if (m == WM_USER + 1) innerDone = true;
        return 0;
    });
    ASSERT_EQ(q->CreateWindow(proc.get(), &h), S_OK);
    ASSERT_EQ(q->PostMessage(h, WM_USER, 1, 0), S_OK);
    ASSERT_EQ(q->PostMessage(h, WM_USER, 4, 0), S_OK);
    EXPECT_EQ(q->RunModalLoop([&] { return trail.size() >= 5; }, 0, 5000), S_OK);
    // The inner loop took messages 4, 2 and 3 in queue order, then ended.
    EXPECT_EQ(trail, (std::vector<std::string>{"msg 1", "msg 4", "msg 2", "msg 3", "inner 0"}));
}

TEST_F(Queue, AModalLoopWithAFilterLeavesOtherWindowsWaiting) {
    const Hwnd a = window();
    const Hwnd b = window();
    ASSERT_EQ(q->PostMessage(b, WM_USER, 1, 0), S_OK);
    ASSERT_EQ(q->PostMessage(a, WM_USER, 2, 0), S_OK);
    EXPECT_EQ(q->RunModalLoop([&] { return !got.empty(); }, a, 1000), S_OK);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, a);
    EXPECT_EQ(q->RunModalLoop({}, a, 30), S_FALSE);  // b's message is not for this loop
    Message m;
    EXPECT_EQ(q->PeekMessage(&m, 0, false), S_OK);
    EXPECT_EQ(m.hwnd, b);
}

TEST_F(Queue, QuitEndsEveryModalLoopAndReachesTheOutermostGet) {
    std::vector<HRESULT> results;
    Hwnd h = 0;
    auto proc = makeWindowProc([&](Hwnd, std::uint32_t, WParam w, LParam) -> LResult {
        if (w == 1) {
            q->PostQuitMessage(7);
            results.push_back(q->RunModalLoop({}, 0, kInfinite));  // ends at once
        }
        return 0;
    });
    ASSERT_EQ(q->CreateWindow(proc.get(), &h), S_OK);
    ASSERT_EQ(q->PostMessage(h, WM_USER, 1, 0), S_OK);
    results.push_back(q->RunModalLoop({}, 0, 5000));
    EXPECT_EQ(results, (std::vector<HRESULT>{E_ABORT, E_ABORT}));
    // A filtered look does not take the quit; the outermost GetMessage does.
    Message m;
    EXPECT_EQ(q->PeekMessage(&m, h, true), S_FALSE);
    ASSERT_EQ(q->GetMessage(&m, 0, 0), S_OK);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(q->GetMessage(&m, 0, 0), S_FALSE);
    EXPECT_EQ(q->RunModalLoop({}, 0, 10), S_FALSE);  // loops run normally again
}

TEST_F(Queue, OwnerOnlyCallsAreRefusedOnOtherThreads) {
    const Hwnd h = window();
    ASSERT_EQ(q->PostMessage(h, WM_USER, 0, 0), S_OK);
    std::vector<HRESULT> r;
    LResult dispatched = -1;
    std::thread t([&] {
        Message m;
        Hwnd other = 0;
        auto proc = makeWindowProc([](Hwnd, std::uint32_t, WParam, LParam) -> LResult { return 0; });
        r.push_back(q->PeekMessage(&m, 0, true));
        r.push_back(q->GetMessage(&m, 0, 0));
        r.push_back(q->CreateWindow(proc.get(), &other));
        r.push_back(q->DestroyWindow(h));
        r.push_back(q->SetTimer(h, 1, 10));
        r.push_back(q->RunModalLoop({}, 0, 0));
        dispatched = q->DispatchMessage(Message{h, WM_USER, 0, 0});
        r.push_back(q->PostMessage(h, WM_USER + 1, 0, 0));  // posting is for everyone
    });
    t.join();
    EXPECT_EQ(r, (std::vector<HRESULT>{RPC_E_WRONG_THREAD, RPC_E_WRONG_THREAD, RPC_E_WRONG_THREAD, RPC_E_WRONG_THREAD,
                                       RPC_E_WRONG_THREAD, RPC_E_WRONG_THREAD, S_OK}));
    EXPECT_EQ(dispatched, 0);
    EXPECT_TRUE(got.empty());
}

TEST_F(Queue, AFullQueueRefusesMorePosts) {
    const Hwnd h = window();
    for (std::size_t i = 0; i < kMaxPosted; ++i) ASSERT_EQ(q->PostMessage(h, WM_USER, i, 0), S_OK);
    EXPECT_EQ(q->PostMessage(h, WM_USER, 0, 0), E_OUTOFMEMORY);
    Message m;
    ASSERT_EQ(q->GetMessage(&m, 0, 0), S_OK);
    EXPECT_EQ(q->PostMessage(h, WM_USER, 0, 0), S_OK);
}

TEST(ThreadQueue, EachThreadHasItsOwn) {
    auto mine = currentThreadQueue();
    EXPECT_EQ(mine.get(), currentThreadQueue().get());
    IMessageQueue* theirs = nullptr;
    std::thread t([&] { theirs = currentThreadQueue().get(); });
    t.join();
    EXPECT_NE(theirs, mine.get());
}
