#pragma once
#include <cstdint>
#include <functional>

#include "platform/com/Base.h"
#include "platform/com/Object.h"

// Window messages on Linux: each UI thread has a message queue; a "window"
// is a handler registered with the queue under a handle. Any thread may post
// a message to a window; only the queue's own thread takes messages out and
// dispatches them to the window's handler. Dialogs, message boxes and waits
// on the UI thread run the one nested modal loop, which keeps dispatching.
//
// A module has its own copy of this library, so the queue it must use is the
// host's: it gets the queue as an interface (from its site, service id
// IMessageQueue::iid) and calls only through it.

namespace Ovix::Ui {

using Com::HRESULT;

using Hwnd = std::uint32_t;  // 0: no window (a thread message)
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

inline constexpr std::uint32_t WM_NULL = 0x0000;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_TIMER = 0x0113;
inline constexpr std::uint32_t WM_USER = 0x0400;

struct Message {
    Hwnd hwnd = 0;
    std::uint32_t message = WM_NULL;
    WParam wParam = 0;
    LParam lParam = 0;
};

// A window's message handler.
struct IWindowProc : Com::IUnknown {
    using Base = Com::IUnknown;
    static constexpr Com::Guid iid = Com::makeGuid("{F1E7B6C8-6A2E-4408-B0B8-473DF0C9D4BB}");

    virtual LResult WindowProc(Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam) = 0;

protected:
    ~IWindowProc() = default;
};

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

struct IMessageQueue : Com::IUnknown {
    using Base = Com::IUnknown;
    static constexpr Com::Guid iid = Com::makeGuid("{13D7E000-C193-4AD7-A093-AE812D74876D}");

    // --- Any thread.

    // Appends a message for a window (or a thread message for hwnd 0).
    // E_INVALIDARG for a window that does not exist (any more);
    // E_OUTOFMEMORY when the queue already holds kMaxPosted messages.
    virtual HRESULT PostMessage(Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam) = 0;
    // Asks the thread's loops to end: the outermost GetMessage returns WM_QUIT
    // with wParam = exitCode; modal loops end early and leave the request for
    // the loops outside them.
    virtual HRESULT PostQuitMessage(std::int32_t exitCode) = 0;
    // Readable (EPOLLIN/POLLIN) when posted messages or a quit may be
    // waiting; taking messages resets it. Timers do not signal it: see
    // TimeToNextTimer.
    virtual int EventFd() = 0;

    // --- Owning thread only (RPC_E_WRONG_THREAD elsewhere).

    // Registers a window; *hwnd receives its handle. The queue holds a
    // reference to proc until DestroyWindow.
    virtual HRESULT CreateWindow(IWindowProc* proc, Hwnd* hwnd) = 0;
    // Unregisters a window; its queued messages and timers go with it.
    virtual HRESULT DestroyWindow(Hwnd hwnd) = 0;
    // A periodic timer: WM_TIMER (wParam = id) to hwnd every ms
    // milliseconds, produced when no posted message is waiting. Setting an
    // existing id again restarts it.
    virtual HRESULT SetTimer(Hwnd hwnd, WParam id, std::uint32_t ms) = 0;
    virtual HRESULT KillTimer(Hwnd hwnd, WParam id) = 0;
    // Milliseconds to the next timer (0 when one is due), kInfinite for none.
    virtual std::uint32_t TimeToNextTimer() = 0;

    // Looks at the next message for filter (0: any window or thread
    // message, including WM_QUIT). S_OK with *msg, S_FALSE when there is
    // none; remove takes it out of the queue.
    virtual HRESULT PeekMessage(Message* msg, Hwnd filter, bool remove) = 0;
    // Waits up to timeoutMs (kInfinite: no limit) for the next message for
    // filter and takes it out. S_OK with *msg, S_FALSE on time-out.
    virtual HRESULT GetMessage(Message* msg, Hwnd filter, std::uint32_t timeoutMs) = 0;
    // Calls the window's handler (outside any lock of the queue). Messages
    // for unknown windows and thread messages are dropped (result 0).
    virtual LResult DispatchMessage(const Message& msg) = 0;

    // The nested modal loop: dispatches messages for filter until done()
    // returns true (checked before each wait and after each message), until
    // timeoutMs passed, or until a quit is requested. S_OK when done, S_FALSE
    // on time-out, E_ABORT on quit (the quit stays pending for the outer
    // loops). done may be empty (run until time-out or quit). Loops nest:
    // a handler may run another modal loop.
    virtual HRESULT RunModalLoop(const std::function<bool()>& done, Hwnd filter, std::uint32_t timeoutMs) = 0;

protected:
    ~IMessageQueue() = default;
};

inline constexpr std::size_t kMaxPosted = 10000;

// Makes a queue owned by the calling thread.
Com::ComPtr<IMessageQueue> createMessageQueue();

// The calling thread's queue in this module, made on first use and kept
// until the thread ends. A hosted module uses the host's queue instead.
Com::ComPtr<IMessageQueue> currentThreadQueue();

// A window handler from a function (lives in the calling module).
Com::ComPtr<IWindowProc> makeWindowProc(std::function<LResult(Hwnd, std::uint32_t, WParam, LParam)> fn);

}  // namespace Ovix::Ui
