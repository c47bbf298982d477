/*
 * Keeps a poll descriptor array whose first entry is the wake-up descriptor, plus a table mapping
 * each context index to its entry or -1. A pass calls begin, then watch or forget per context,
 * then wait; afterwards readiness, reported and watchedFor find the entry through that table and
 * read what poll wrote back.
 */
#include "pemra/PollSet.h"

#include <cerrno>

#include "platform/Ticks.h"

namespace Ovix {

unsigned PollSet::readinessOf(short events, short revents) {
    if (revents == 0) return 0;
    if ((revents & POLLNVAL) != 0) return kExcept;
    const bool failed = (revents & (POLLERR | POLLHUP)) != 0;
    unsigned ready = 0;
    if ((events & POLLIN) != 0 && ((revents & POLLIN) != 0 || failed)) ready |= kRead;
    if ((events & POLLOUT) != 0 && ((revents & POLLOUT) != 0 || failed)) ready |= kWrite;
    // An error or urgent data that matched nothing waited for becomes kExcept; with events POLLIN
    // and revents POLLHUP the result is kRead instead.
    if (ready == 0 && (failed || (revents & POLLPRI) != 0)) ready = kExcept;
    return ready;
}

void PollSet::begin(int wakeFd, std::size_t contexts) {
    fds_.clear();
    fds_.push_back(pollfd{wakeFd, POLLIN, 0});
    slots_.assign(contexts, -1);
}

void PollSet::watch(std::size_t index, int fd, short events) {
    if (events == 0 || fd == -1 || index >= slots_.size()) return;
    // The slot is the entry's position before the push, never 0, which the wake-up descriptor
    // holds.
    slots_[index] = static_cast<int>(fds_.size());
    fds_.push_back(pollfd{fd, events, 0});
}

void PollSet::forget(std::size_t index) {
    // The fds_ entry stays, so poll still watches it; only lookups miss it.
    if (index < slots_.size()) slots_[index] = -1;
}

int PollSet::wait(std::uint32_t timeoutMs) {
    const std::uint32_t start = Platform::tickCount();
    for (;;) {
        const std::uint32_t elapsed = Platform::tickCount() - start;
        // Unsigned tick subtraction survives counter wrap; timeout 3000 with 1200 elapsed leaves
        // 1800.
        const int left = elapsed >= timeoutMs ? 0 : static_cast<int>(timeoutMs - elapsed);
        const int n = ::poll(fds_.data(), static_cast<nfds_t>(fds_.size()), left);
        // A signal is not a failure: the wait goes on for what is left of it.
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool PollSet::woken() const { return !fds_.empty() && (fds_[0].revents & POLLIN) != 0; }

const pollfd* PollSet::entry(std::size_t index) const {
    const int slot = index < slots_.size() ? slots_[index] : -1;
    return slot < 0 ? nullptr : &fds_[static_cast<std::size_t>(slot)];
}

unsigned PollSet::readiness(std::size_t index) const {
    const pollfd* p = entry(index);
    return p == nullptr ? 0 : readinessOf(p->events, p->revents);
}

short PollSet::reported(std::size_t index) const {
    const pollfd* p = entry(index);
    return p == nullptr ? 0 : p->revents;
}

bool PollSet::watchedFor(std::size_t index, short events) const {
    const pollfd* p = entry(index);
    return p != nullptr && (p->events & events) == events;
}

}  // namespace Ovix
