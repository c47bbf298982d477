#include "platform/ui/MessageQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace Ovix::Ui {

using Com::ComPtr;
using Com::E_ABORT;
using Com::E_INVALIDARG;
using Com::E_OUTOFMEMORY;
using Com::E_POINTER;
using Com::S_FALSE;
using Com::S_OK;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<Hwnd> g_nextHwnd{0x100};

Hwnd newHwnd() {
  Hwnd h = g_nextHwnd.fetch_add(1, std::memory_order_relaxed);
  if (h == 0) h = g_nextHwnd.fetch_add(1, std::memory_order_relaxed);
  return h;
}

Clock::time_point deadlineAfter(std::uint32_t ms) {
  return ms == kInfinite ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
}

class MessageQueueImpl final : public Com::Object<IMessageQueue> {
 public:
  MessageQueueImpl() {
    efd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (efd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  }
  ~MessageQueueImpl() override { ::close(efd_); }

  HRESULT PostMessage(Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (hwnd != 0 && windows_.count(hwnd) == 0) return E_INVALIDARG;
    if (posted_.size() >= kMaxPosted) return E_OUTOFMEMORY;
    posted_.push_back(Message{hwnd, message, wParam, lParam});
    signalLocked();
    return S_OK;
  }

  HRESULT PostQuitMessage(std::int32_t exitCode) override {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
    quitCode_ = exitCode;
    signalLocked();
    return S_OK;
  }

  int EventFd() override { return efd_; }

  HRESULT CreateWindow(IWindowProc* proc, Hwnd* hwnd) override {
    if (proc == nullptr || hwnd == nullptr) return E_POINTER;
    if (HRESULT hr = apartment_.check(); Com::failed(hr)) return hr;
    std::lock_guard<std::mutex> lock(mu_);
    Hwnd h = newHwnd();
    while (windows_.count(h) != 0) h = newHwnd();
    windows_.emplace(h, ComPtr<IWindowProc>(proc));
    *hwnd = h;
    return S_OK;
  }

  HRESULT DestroyWindow(Hwnd hwnd) override {
    if (HRESULT hr = apartment_.check(); Com::failed(hr)) return hr;
    ComPtr<IWindowProc> gone;  // released after the lock
    {
      std::lock_guard<std::mutex> lock(mu_);
      const auto it = windows_.find(hwnd);
      if (it == windows_.end()) return E_INVALIDARG;
      gone = std::move(it->second);
      windows_.erase(it);
      posted_.erase(std::remove_if(posted_.begin(), posted_.end(),
                                   [hwnd](const Message& m) { return m.hwnd == hwnd; }),
                    posted_.end());
      drainIfEmptyLocked();
    }
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                  timers_.end());
    return S_OK;
  }

  HRESULT SetTimer(Hwnd hwnd, WParam id, std::uint32_t ms) override {
    if (HRESULT hr = apartment_.check(); Com::failed(hr)) return hr;
    if (ms == 0 || ms == kInfinite) return E_INVALIDARG;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (windows_.count(hwnd) == 0) return E_INVALIDARG;
    }
    const auto due = Clock::now() + std::chrono::milliseconds(ms);
    for (Timer& t : timers_) {
      if (t.hwnd == hwnd && t.id == id) {
        t.intervalMs = ms;
        t.due = due;
        return S_OK;
      }
    }
    timers_.push_back(Timer{hwnd, id, ms, due});
    return S_OK;
  }

  HRESULT KillTimer(Hwnd hwnd, WParam id) override {
    if (HRESULT hr = apartment_.check(); Com::failed(hr)) return hr;
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->hwnd == hwnd && it->id == id) {
        timers_.erase(it);
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }

  std::uint32_t TimeToNextTimer() override {
    if (!apartment_.isCurrent()) return kInfinite;
    const auto due = nextTimerDue(0);
    if (due == Clock::time_point::max()) return kInfinite;
    const auto now = Clock::now();
    if (due <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return ms >= static_cast<long long>(kInfinite) ? kInfinite - 1 : static_cast<std::uint32_t>(ms);
  }

  HRESULT PeekMessage(Message* msg, Hwnd filter, bool remove) override {
    if (msg == nullptr) return E_POINTER;
    if (HRESULT hr = apartment_.check(); Com::failed(hr)) return hr;
    std::lock_guard<std::mutex> lock(mu_);
    return takeLocked(*msg, filter, remove, true) ? S_OK : S_FALSE;
  }

  HRESULT GetMessage(Message* msg, Hwnd filter, std::uint32_t timeoutMs) override {
    if (msg == nullptr) return E_POINTER;
    if (HRESULT hr = apartment_.check(); Com::failed(hr)) return hr;
    return next(*msg, filter, deadlineAfter(timeoutMs), true) == Next::Got ? S_OK : S_FALSE;
  }

  LResult DispatchMessage(const Message& msg) override {
    if (!apartment_.isCurrent() || msg.hwnd == 0) return 0;
    ComPtr<IWindowProc> proc;
    {
      std::lock_guard<std::mutex> lock(mu_);
      const auto it = windows_.find(msg.hwnd);
      if (it == windows_.end()) return 0;
      proc = it->second;
    }
    return proc->WindowProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
  }

  HRESULT RunModalLoop(const std::function<bool()>& done, Hwnd filter,
                       std::uint32_t timeoutMs) override {
    if (HRESULT hr = apartment_.check(); Com::failed(hr)) return hr;
    const auto deadline = deadlineAfter(timeoutMs);
    while (true) {
      if (done && done()) return S_OK;
      Message m;
      switch (next(m, filter, deadline, false)) {
        case Next::Got: DispatchMessage(m); break;
        case Next::Quit: return E_ABORT;
        case Next::Timeout: return S_FALSE;
      }
    }
  }

 private:
  struct Timer {
    Hwnd hwnd;
    WParam id;
    std::uint32_t intervalMs;
    Clock::time_point due;
  };
  enum class Next { Got, Quit, Timeout };

  void signalLocked() {
    ++seq_;
    cv_.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(efd_, &one, sizeof one);
  }

  void drainIfEmptyLocked() {
    if (!posted_.empty() || quit_) return;
    std::uint64_t v = 0;
    [[maybe_unused]] const ssize_t n = ::read(efd_, &v, sizeof v);
  }

  Clock::time_point nextTimerDue(Hwnd filter) const {
    auto due = Clock::time_point::max();
    for (const Timer& t : timers_)
      if (filter == 0 || t.hwnd == filter) due = std::min(due, t.due);
    return due;
  }

  // Takes the next message for filter: the quit request (only without a
  // filter and when quitIsMessage), a posted message, then a due timer.
  bool takeLocked(Message& out, Hwnd filter, bool remove, bool quitIsMessage) {
    if (filter == 0 && quit_ && quitIsMessage) {
      out = Message{0, WM_QUIT, static_cast<WParam>(static_cast<std::uint32_t>(quitCode_)), 0};
      if (remove) {
        quit_ = false;
        drainIfEmptyLocked();
      }
      return true;
    }
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
      if (filter == 0 || it->hwnd == filter) {
        out = *it;
        if (remove) {
          posted_.erase(it);
          drainIfEmptyLocked();
        }
        return true;
      }
    }
    drainIfEmptyLocked();
    const auto now = Clock::now();
    Timer* best = nullptr;
    for (Timer& t : timers_)
      if ((filter == 0 || t.hwnd == filter) && t.due <= now && (best == nullptr || t.due < best->due))
        best = &t;
    if (best == nullptr) return false;
    out = Message{best->hwnd, WM_TIMER, best->id, 0};
    if (remove) best->due = now + std::chrono::milliseconds(best->intervalMs);
    return true;
  }

  Next next(Message& out, Hwnd filter, Clock::time_point deadline, bool quitIsMessage) {
    std::unique_lock<std::mutex> lock(mu_);
    while (true) {
      if (!quitIsMessage && quit_) return Next::Quit;
      if (takeLocked(out, filter, true, quitIsMessage)) return Next::Got;
      const auto now = Clock::now();
      if (now >= deadline) return Next::Timeout;
      // Waits are cut to an hour so a wait "forever" never hands the clock
      // an end it cannot represent.
      const auto wakeAt =
          std::min({deadline, nextTimerDue(filter), now + std::chrono::hours(1)});
      const std::uint64_t seen = seq_;
      cv_.wait_until(lock, wakeAt, [&] { return seq_ != seen; });
    }
  }

  Com::Apartment apartment_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t seq_ = 0;
  std::deque<Message> posted_;
  bool quit_ = false;
  std::int32_t quitCode_ = 0;
  std::map<Hwnd, ComPtr<IWindowProc>> windows_;
  std::vector<Timer> timers_;  // owning thread only
  int efd_ = -1;
};

class FunctionWindowProc final : public Com::Object<IWindowProc> {
 public:
  explicit FunctionWindowProc(std::function<LResult(Hwnd, std::uint32_t, WParam, LParam)> fn)
      : fn_(std::move(fn)) {}
  LResult WindowProc(Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam) override {
    return fn_ ? fn_(hwnd, message, wParam, lParam) : 0;
  }

 private:
  std::function<LResult(Hwnd, std::uint32_t, WParam, LParam)> fn_;
};

}  // namespace

ComPtr<IMessageQueue> createMessageQueue() { return Com::make<MessageQueueImpl>(); }

ComPtr<IMessageQueue> currentThreadQueue() {
  thread_local ComPtr<IMessageQueue> queue = createMessageQueue();
  return queue;
}

ComPtr<IWindowProc> makeWindowProc(std::function<LResult(Hwnd, std::uint32_t, WParam, LParam)> fn) {
  return Com::make<FunctionWindowProc>(std::move(fn));
}

}  // namespace Ovix::Ui
