#pragma once
// The wait set of a thread that waits for readiness with poll: its wake-up
// descriptor first, then the descriptors of the contexts that wait for
// something this pass, each found again by the context's index.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <poll.h>

namespace Ovix {

class PollSet {
public:
    // What a watched descriptor is ready for. A failure or hang-up counts as
    // ready for what was waited for (the read or the write then reports the
    // socket's error); an invalid descriptor is exceptional.
    enum Readiness : unsigned { kRead = 1, kWrite = 2, kExcept = 4 };
    static unsigned readinessOf(short events, short revents);

    // Starts a pass over contexts: only wakeFd is watched.
    void begin(int wakeFd, std::size_t contexts);
    // Watches fd for events on behalf of context index; nothing when events
    // is 0 or fd is -1.
    void watch(std::size_t index, int fd, short events);
    // The context's entry no longer counts this pass.
    void forget(std::size_t index);
    std::size_t size() const { return fds_.size(); }

    // Waits at most timeoutMs; a signal does not cut the wait short. The
    // number of ready descriptors, or -1 with errno.
    int wait(std::uint32_t timeoutMs);
    // The wake-up descriptor is readable.
    bool woken() const;
    // Readiness of the context's entry; 0 for a context without one
    // (bound after the pass began, or nothing to wait for).
    unsigned readiness(std::size_t index) const;
    // What poll reported for the context's entry, 0 without one.
    short reported(std::size_t index) const;
    // The context's entry waits for all of events.
    bool watchedFor(std::size_t index, short events) const;

private:
    const pollfd* entry(std::size_t index) const;

    std::vector<pollfd> fds_;
    // Per context: its entry in fds_ this pass, or -1.
    std::vector<int> slots_;
};

}  // namespace Ovix
