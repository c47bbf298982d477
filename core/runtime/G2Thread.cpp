#include "core/runtime/G2Thread.h"

#include <algorithm>
#include <cstdio>

#include "core/runtime/G2Assert.h"
#include "core/runtime/G2Invocation.h"
#include "core/runtime/G2Notification.h"
#include "platform/Threads.h"

namespace Ovix {

namespace {

// The stack of a thread whose stack size is 0. The C library keeps the
// stacks of ended threads for the next ones only up to 40 MiB in all, so at
// its own default of 8 MiB nearly every start of a manager's three dozen
// threads mapped a fresh stack and faulted its pages in again. The deepest
// path a thread runs, a record read at its nesting limit, needs a small
// part of this one.
constexpr std::size_t kDefaultStackBytes = std::size_t{1} << 20;

void postNotification(const G2String& name, G2Object* sender, std::uintptr_t userValue = 0) {
    G2NotificationCenter::defaultCenter().post(G2Notification(name, sender, userValue));
}

}  // namespace

// ---- G2ThreadManager ---------------------------------------------------------

G2ThreadManager::G2ThreadManager(const G2String& name) : name_(name) {}

G2ThreadManager::~G2ThreadManager() = default;

G2ThreadManager& G2ThreadManager::defaultManager() {
    // The centre is made first so that it outlives the manager at exit.
    G2NotificationCenter::defaultCenter();
    static G2ThreadManager manager(G2String(u"DefaultManager"));
    return manager;
}

void G2ThreadManager::registerThread(G2Thread* thread) {
    G2ScopedLock guard(lock_);
    threads_.push_back(thread);
    postNotification(G2ThreadRegisteredNotification, this, reinterpret_cast<std::uintptr_t>(thread));
}

void G2ThreadManager::unregisterThread(G2Thread* thread) {
    G2ScopedLock guard(lock_);
    threads_.erase(std::remove(threads_.begin(), threads_.end(), thread), threads_.end());
    postNotification(G2ThreadUnregisteredNotification, this, reinterpret_cast<std::uintptr_t>(thread));
}

std::vector<G2Thread*> G2ThreadManager::threads() const {
    G2ScopedLock guard(lock_);
    return threads_;
}

G2String G2ThreadManager::toString() const {
    G2ScopedLock guard(lock_);
    G2String text = G2String::formatted(u"\"%@\"={ ", name_);
    for (std::size_t i = 0; i < threads_.size(); ++i) {
        if (i > 0) text += u", ";
        text.appendFormat(u"[%@]", threads_[i]);
    }
    text += u" }";
    return text;
}

// ---- G2Thread ------------------------------------------------------------------

struct G2Thread::PendingRequest {
    std::uint32_t id = 0;
    G2Invocation invocation;
    G2MemoryStream reply;  // empty (no buffer) when the entry is made
    G2RequestResponder* responder = nullptr;
};

G2Thread::G2Thread(const G2String& name, G2ThreadManager* manager)
    : name_(name), manager_(manager != nullptr ? manager : &G2ThreadManager::defaultManager()) {}

G2Thread::~G2Thread() {
    if (hasHandle()) {
        // An ended thread only needs its platform handle released; one that
        // still runs is let go (its owner broke the stop-and-join rule).
        if (isAlive()) {
            ::pthread_detach(handle_);
        } else {
            ::pthread_join(handle_, nullptr);
        }
    }
}

bool G2Thread::run(bool waitWhileStarting) {
    if (hasHandle()) {
        // The previous run ended without a join: release its handle now.
        ::pthread_join(handle_, nullptr);
        hasHandle_.store(false, std::memory_order_release);
    }
    const bool starting = safeInvoke([this] {
        setState(kStarting);
        onStarting();
        postNotification(G2ThreadStartingNotification, this);
    });
    if (starting) {
        pthread_attr_t attr;
        ::pthread_attr_init(&attr);
        ::pthread_attr_setstacksize(&attr, stackSize_ != 0 ? stackSize_ : kDefaultStackBytes);
        pthread_t handle{};
        const int rc = ::pthread_create(&handle, &attr, &G2Thread::threadProc, this);
        ::pthread_attr_destroy(&attr);
        if (rc == 0) {
            handle_ = handle;
            hasHandle_.store(true, std::memory_order_release);
            if (waitWhileStarting) {
                while (state() == kStarting) Platform::yieldProcessor();
            }
            return true;
        }
        std::printf("G2Thread::run Failed %s(%d)\n", name_.toNarrow().c_str(), rc);
        std::fflush(stdout);
    }
    setState(kStopped);
    return false;
}

void* G2Thread::threadProc(void* arg) {
    auto* self = static_cast<G2Thread*>(arg);
    // A write to a closed socket must give EPIPE, not end the process.
    Platform::blockSigpipe();
    Platform::setCurrentThreadName(utf16ToUtf8(self->name_.str()).c_str());
    if (self->safeInvoke([self] { self->startedStep(); })) {
        self->safeInvoke([self] { self->bodyStep(); });
    }
    self->safeInvoke([self] { self->endStep(); });
    // Last of all the id is cleared: a join returns once it is, and the owner
    // may then destroy the object, so nothing may run on it afterwards.
    self->threadId_.store(0, std::memory_order_release);
    return nullptr;
}

void G2Thread::startedStep() {
    const std::uint32_t tid = Platform::currentThreadId();
    baseNice_.store(Platform::threadNice(tid));
    threadId_.store(tid);
    manager_->registerThread(this);
    const std::uint32_t mask = affinityMask_.load();
    if (mask != 0) Platform::setThreadAffinity(::pthread_self(), mask);
    applyPriority();
}

void G2Thread::bodyStep() {
    onStarted();
    postNotification(G2ThreadStartedNotification, this);
    setState(kRunning);
    threadFunc();
    setState(kFinished);
    onFinished();
    postNotification(G2ThreadFinishedNotification, this);
}

void G2Thread::endStep() {
    // The thread id stays set until the thread procedure's last step.
    setState(kStopped);
    manager_->unregisterThread(this);
    onTerminated();
    postNotification(G2ThreadTerminatedNotification, this);
}

bool G2Thread::isAlive() const { return state() == kStarting || threadId() != 0; }

void G2Thread::stop() {
    if (isAlive()) requestStop();
}

void G2Thread::join() {
    G2ASSERT(threadId() != Platform::currentThreadId(), "a thread must not join itself");
    if (!hasHandle()) return;
    while (isAlive()) Platform::sleepMs(10);
    ::pthread_join(handle_, nullptr);
    hasHandle_.store(false, std::memory_order_release);
}

void G2Thread::sleep(std::uint32_t milliseconds) { Platform::sleepMs(milliseconds); }

int G2Thread::priorityLevel(std::uint32_t priority, std::int32_t priorityClass) {
    if (priorityClass == 1) {
        if (priority == 0) return 0;
        if (priority < 50) return 1;
        if (priority < 99) return 2;
        return 15;
    }
    if (priority == 0) return -2;
    if (priority < 50) return -1;
    if (priority < 99) return 0;
    return 1;
}

int G2Thread::niceOffset(int level) {
    switch (level) {
        case -2: return 10;
        case -1: return 5;
        case 0: return 0;
        case 1: return -5;
        case 2: return -10;
        default: return -20;  // time critical
    }
}

void G2Thread::applyPriority() {
    const std::uint32_t tid = threadId();
    if (tid == 0) return;
    const int level = priorityLevel(priority_.load(), priorityClass_.load());
    // Raising needs privileges; a refusal leaves the thread as it is.
    Platform::setThreadNice(tid, baseNice_.load() + niceOffset(level));
}

void G2Thread::setPriority(std::uint32_t priority, std::int32_t priorityClass) {
    priority_ = priority;
    priorityClass_ = priorityClass;
    // The running thread is reached through its id (0 when it does not run).
    applyPriority();
}

bool G2Thread::setAffinityMask(std::uint32_t mask) {
    // Sequentially consistent with the start step's id store and mask load:
    // either this call sees the thread's id or the thread sees this mask.
    affinityMask_.store(mask);
    const std::uint32_t tid = threadId_.load();
    // A thread made but not yet begun applies the stored mask as it begins.
    if (tid == 0) return hasHandle() && state() == kStarting;
    // The thread itself may run before its creator has stored the handle.
    if (tid == Platform::currentThreadId()) return Platform::setThreadAffinity(::pthread_self(), mask);
    if (hasHandle() && isAlive()) return Platform::setThreadAffinity(handle_, mask);
    return false;
}

void G2Thread::setState(std::int32_t state) {
    G2ScopedLock guard(stateLock_);
    state_.store(state, std::memory_order_release);
}

bool G2Thread::changeState(std::int32_t expected, std::int32_t desired) {
    G2ScopedLock guard(stateLock_);
    if (state_.load(std::memory_order_acquire) != expected) return false;
    state_.store(desired, std::memory_order_release);
    return true;
}

void G2Thread::invokeRequest(std::uint32_t requestId, G2Invocation* request, G2RequestResponder* responder) {
    G2ScopedLock guard(requestLock_);
    auto& entry = requests_[requestId];
    if (!entry) entry = std::make_unique<PendingRequest>();
    entry->id = requestId;
    if (request != nullptr) {
        entry->invocation = *request;
    } else {
        entry->invocation = G2Invocation();
    }
    entry->responder = responder;
}

std::size_t G2Thread::pendingRequestCount() const {
    G2ScopedLock guard(requestLock_);
    return requests_.size();
}

bool G2Thread::hasPendingRequests() const { return pendingRequestCount() != 0; }

void G2Thread::runPendingRequests(std::uint32_t maxRequests) {
    std::vector<std::unique_ptr<PendingRequest>> batch;
    {
        G2ScopedLock guard(requestLock_);
        for (auto it = requests_.begin(); it != requests_.end() && batch.size() < maxRequests;) {
            batch.push_back(std::move(it->second));
            it = requests_.erase(it);
        }
    }
    for (auto& r : batch) performRequest(r->id, &r->invocation, r->responder, r->reply);
}

G2String G2Thread::toString() const { return G2String::formatted(u"\"%@\"(%u)", name_, threadId()); }

}  // namespace Ovix
