#include "pemra/IOCPCompletionPort.h"

#include <cerrno>
#include <limits>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/SocketErrors.h"

namespace Ovix {

namespace {

// Tag of the event counter of posted completions in the wait set.
constexpr std::uint64_t kPostedTag = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint32_t kReceiveEvents = EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP;
constexpr std::uint32_t kSendEvents = EPOLLOUT | EPOLLERR | EPOLLHUP;

std::uint32_t eventsOf(unsigned directions) {
    std::uint32_t events = EPOLLONESHOT;
    if ((directions & IOCPCompletionPort::kReceive) != 0) events |= EPOLLIN | EPOLLRDHUP;
    if ((directions & IOCPCompletionPort::kSend) != 0) events |= EPOLLOUT;
    return events;
}

}  // namespace

IOCPCompletionPort::IOCPCompletionPort(std::size_t slots) {
    slots_.reserve(slots);
    for (std::size_t i = 0; i < slots; ++i) slots_.push_back(std::make_unique<Slot>());
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epollFd_ == -1) {
        openError_ = Platform::recordSocketErrno();
        return;
    }
    // A semaphore counter: every read takes one posted completion, and the
    // descriptor stays readable while any is left.
    postFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    if (postFd_ == -1) {
        openError_ = Platform::recordSocketErrno();
        return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kPostedTag;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, postFd_, &ev) != 0) {
        openError_ = Platform::recordSocketErrno();
        ::close(postFd_);
        postFd_ = -1;
    }
}

IOCPCompletionPort::~IOCPCompletionPort() {
    if (postFd_ != -1) ::close(postFd_);
    if (epollFd_ != -1) ::close(epollFd_);
}

bool IOCPCompletionPort::associate(std::size_t slot, int fd, int& error) {
    error = 0;
    if (slot >= slots_.size() || fd == -1 || epollFd_ == -1) {
        error = Platform::SocketError::InvalidArgument;
        return false;
    }
    Slot& s = *slots_[slot];
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.fd != -1) {
        ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, s.fd, nullptr);
        s.fd = -1;
    }
    s.armed = 0;
    // Registered one-shot with nothing asked for: an unconnected socket may
    // report one hang-up, which disarms it until the first arm.
    epoll_event ev{};
    ev.events = EPOLLONESHOT;
    ev.data.u64 = slot;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        error = Platform::recordSocketErrno();
        return false;
    }
    s.fd = fd;
    return true;
}

void IOCPCompletionPort::dissociate(std::size_t slot) {
    if (slot >= slots_.size()) return;
    Slot& s = *slots_[slot];
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.fd != -1 && epollFd_ != -1) ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, s.fd, nullptr);
    s.fd = -1;
    s.armed = 0;
}

bool IOCPCompletionPort::rearmLocked(std::size_t slot, Slot& s, int& error) {
    epoll_event ev{};
    ev.events = eventsOf(s.armed);
    ev.data.u64 = slot;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_MOD, s.fd, &ev) != 0) {
        error = Platform::recordSocketErrno();
        return false;
    }
    return true;
}

bool IOCPCompletionPort::arm(std::size_t slot, Direction direction, int& error) {
    error = 0;
    if (slot >= slots_.size()) {
        error = Platform::SocketError::InvalidArgument;
        return false;
    }
    Slot& s = *slots_[slot];
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.fd == -1) {
        error = Platform::SocketError::NotSocket;
        return false;
    }
    s.armed |= direction;
    if (rearmLocked(slot, s, error)) return true;
    s.armed &= ~static_cast<unsigned>(direction);
    return false;
}

bool IOCPCompletionPort::isArmed(std::size_t slot, Direction direction) {
    if (slot >= slots_.size()) return false;
    Slot& s = *slots_[slot];
    std::lock_guard<std::mutex> guard(s.mutex);
    return (s.armed & direction) != 0;
}

bool IOCPCompletionPort::isReady(std::size_t slot, Direction direction) {
    if (slot >= slots_.size()) return false;
    int fd = -1;
    {
        std::lock_guard<std::mutex> guard(slots_[slot]->mutex);
        fd = slots_[slot]->fd;
    }
    if (fd == -1) return false;
    pollfd p{fd, static_cast<short>(direction == kReceive ? POLLIN | POLLRDHUP : POLLOUT), 0};
    return ::poll(&p, 1, 0) > 0 && p.revents != 0;
}

void IOCPCompletionPort::post(std::uintptr_t key) {
    {
        std::lock_guard<std::mutex> guard(postMutex_);
        posted_.push_back(key);
    }
    const std::uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(postFd_, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

void IOCPCompletionPort::clearPosted() {
    std::lock_guard<std::mutex> guard(postMutex_);
    posted_.clear();
    std::uint64_t value = 0;
    while (postFd_ != -1 && ::read(postFd_, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
    }
}

bool IOCPCompletionPort::gather(std::uint64_t tag, std::uint32_t events, Completion& gathered) {
    if (tag == kPostedTag) {
        std::uint64_t value = 0;
        ssize_t r;
        do {
            r = ::read(postFd_, &value, sizeof value);
        } while (r < 0 && errno == EINTR);
        // Another thread took it first.
        if (r != static_cast<ssize_t>(sizeof value)) return false;
        std::lock_guard<std::mutex> guard(postMutex_);
        if (posted_.empty()) return false;
        gathered.posted = true;
        gathered.key = posted_.front();
        posted_.pop_front();
        return true;
    }
    const auto slot = static_cast<std::size_t>(tag);
    if (slot >= slots_.size()) return false;
    Slot& s = *slots_[slot];
    std::lock_guard<std::mutex> guard(s.mutex);
    unsigned fired = 0;
    if ((events & kReceiveEvents) != 0) fired |= kReceive;
    if ((events & kSendEvents) != 0) fired |= kSend;
    fired &= s.armed;
    s.armed &= ~fired;
    // The report disarmed the descriptor: what is still asked for is
    // registered again.
    if (s.armed != 0 && s.fd != -1) {
        int ignored = 0;
        rearmLocked(slot, s, ignored);
    }
    if (fired == 0) return false;
    gathered.slot = slot;
    gathered.directions = fired;
    return true;
}

void IOCPCompletionPort::callAnother() {
    if (idle_ > 0) {
        idleCondition_.notify_one();
    } else if (standingBy_) {
        standingByCalled_ = true;
        standByCondition_.notify_one();
    }
}

void IOCPCompletionPort::standBy(std::unique_lock<std::mutex>& lock) {
    standingByCalled_ = false;
    for (;;) {
        // Timed out, the post is kept while threads still come back to the
        // wait set: it is taken over only once nobody has waited in it for a
        // whole interval.
        const std::uint64_t seen = polls_;
        const bool timedOut = standByCondition_.wait_for(lock, kStandBy) == std::cv_status::timeout;
        if (!timedOut || standingByCalled_ || !ready_.empty()) break;
        ++standByIntervals_;
        if (polls_ != seen) continue;
        if (!polling_) break;
        // One thread has sat in the wait set for the whole interval: it sees
        // whatever comes, and there is nothing to take over until it leaves.
        // No more intervals until then (an idle port wakes nobody).
        standByDormant_ = true;
        standByCondition_.wait(lock, [this] { return !standByDormant_ || standingByCalled_ || !ready_.empty(); });
        standByDormant_ = false;
        if (standingByCalled_ || !ready_.empty()) break;
    }
    standingByCalled_ = false;
}

std::uint64_t IOCPCompletionPort::standByIntervals() {
    std::lock_guard<std::mutex> guard(waitMutex_);
    return standByIntervals_;
}

void IOCPCompletionPort::callStandBy() {
    if (standingBy_ || standByCalled_ || idle_ == 0) return;
    standByCalled_ = true;
    idleCondition_.notify_one();
}

void IOCPCompletionPort::leave() {
    std::lock_guard<std::mutex> guard(waitMutex_);
    callAnother();
}

bool IOCPCompletionPort::wait(Completion& completion, int& error) {
    std::unique_lock<std::mutex> lock(waitMutex_);
    for (;;) {
        if (!ready_.empty()) {
            completion = ready_.front();
            ready_.pop_front();
            // More gathered, or a posted completion that may have company in
            // the counter: another thread is called. A lone readiness is not
            // passed on: the thread that takes it comes back to the wait set.
            if (!ready_.empty() || completion.posted) callAnother();
            // Should it not come back soon, one behind must stand by.
            callStandBy();
            return true;
        }
        if (polling_) {
            if (!standingBy_) {
                standingBy_ = true;
                standBy(lock);
                standingBy_ = false;
            } else {
                ++idle_;
                idleCondition_.wait(lock);
                --idle_;
                // Whatever it was called for, this thread looks at everything
                // afresh, the stand-by post included.
                standByCalled_ = false;
            }
            continue;
        }
        callStandBy();
        polling_ = true;
        ++polls_;
        lock.unlock();
        epoll_event events[kGatherCount];
        const int n = ::epoll_wait(epollFd_, events, kGatherCount, -1);
        const int waitErrno = errno;
        Completion gathered[kGatherCount] = {};
        int count = 0;
        for (int i = 0; i < n; ++i) {
            if (gather(events[i].data.u64, events[i].events, gathered[count])) ++count;
        }
        lock.lock();
        polling_ = false;
        // A thread standing by that gave up its interval while this one sat
        // in the wait set starts a new one from now.
        if (standByDormant_) {
            standByDormant_ = false;
            standByCondition_.notify_one();
        }
        if (n < 0 && waitErrno != EINTR) {
            errno = waitErrno;
            error = Platform::recordSocketErrno();
            callAnother();
            return false;
        }
        ready_.insert(ready_.end(), gathered, gathered + count);
    }
}

}  // namespace Ovix
