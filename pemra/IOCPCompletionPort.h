#pragma once
// A completion port on top of epoll. Each slot (one per connection context)
// carries at most one descriptor and two directions, receive and send. Arming
// a direction asks for the next readiness of that direction to be reported
// once: the descriptor is registered one-shot, so a readiness is handed to
// exactly one waiting thread, which then moves the bytes itself. Completions
// without a descriptor (the key that ends a worker) are posted through an
// event counter inside the same wait set.
//
// One waiting thread at a time sits in the wait set; the others wait behind
// it and are called only for completions it has gathered beyond its own.
// With many threads in the wait set, one readiness that arrives in several
// pieces wakes several of them, and a connection's completions then go from
// thread to thread instead of staying with the one that ran the last. A
// thread that comes back finds the wait set free and takes the next
// completion itself. So that a long completion step (or a thread that does
// not come back) cannot hold the others up, one of the threads behind the
// wait set stands by: when nobody has gone into the wait set for a few
// milliseconds and it is free, it takes it over; while one thread sits in
// the wait set for a whole interval, the one standing by waits without
// time-out until it leaves, so an idle port wakes nobody. Whenever a
// thread leaves the waiting threads (to take a completion or the wait set)
// and none of them stands by, one of them is called to.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Ovix {

class IOCPCompletionPort {
public:
    enum Direction : unsigned { kReceive = 1, kSend = 2 };

    struct Completion {
        // True for a posted completion (key below); false for a readiness of
        // slot in directions.
        bool posted = false;
        std::uintptr_t key = 0;
        std::size_t slot = 0;
        unsigned directions = 0;
    };

    explicit IOCPCompletionPort(std::size_t slots);
    // Closes the port; registered descriptors are not closed.
    ~IOCPCompletionPort();
    IOCPCompletionPort(const IOCPCompletionPort&) = delete;
    IOCPCompletionPort& operator=(const IOCPCompletionPort&) = delete;

    // False when the platform gave no wait set or event counter.
    bool isOpen() const { return epollFd_ != -1 && postFd_ != -1; }
    // Socket error number of a failed construction; 0 when the port is open.
    int openError() const { return openError_; }
    int fd() const { return epollFd_; }

    // Registers fd for slot with nothing armed; the slot's earlier
    // descriptor, if any, is dropped first. False with the socket error
    // number in error when the platform refuses.
    bool associate(std::size_t slot, int fd, int& error);
    // Drops the slot's descriptor from the wait set (before it is closed).
    void dissociate(std::size_t slot);
    // Asks for the next readiness of direction on the slot's descriptor.
    // False with the socket error number when the slot has no descriptor or
    // the platform refuses.
    bool arm(std::size_t slot, Direction direction, int& error);
    bool isArmed(std::size_t slot, Direction direction);
    // True when the slot's descriptor is ready for direction right now (a
    // look without waiting; nothing is armed or reported).
    bool isReady(std::size_t slot, Direction direction);

    // Queues a completion without descriptor; one waiting thread gets it.
    void post(std::uintptr_t key);
    // Forgets the posted completions nobody took.
    void clearPosted();

    // Blocks until a completion arrives. A readiness for a direction that is
    // no longer armed (a late report of a descriptor that was dropped or a
    // spurious hang-up of an unconnected socket) is swallowed here. False
    // with the socket error number when the wait itself fails.
    bool wait(Completion& completion, int& error);
    // Called by a thread that took a completion and will not wait again:
    // another waiting thread is called, so that the wait set is not left
    // without one.
    void leave();
    // How many intervals the thread standing by has waited out (tests).
    std::uint64_t standByIntervals();

private:
    struct Slot {
        std::mutex mutex;
        int fd = -1;
        unsigned armed = 0;
    };

    // Registers the slot's armed directions (caller holds the slot's mutex).
    bool rearmLocked(std::size_t slot, Slot& s, int& error);
    // Turns what the wait set reported into a completion in gathered;
    // false, with gathered untouched, for a report nobody must see.
    bool gather(std::uint64_t tag, std::uint32_t events, Completion& gathered);
    // Calls a waiting thread to take what is gathered or the wait set: one
    // waiting without time-out first, else the one standing by (caller holds
    // waitMutex_).
    void callAnother();
    // When nobody stands by, one waiting without time-out is called to (at
    // most one at a time; caller holds waitMutex_).
    void callStandBy();
    // The wait of the thread standing by (caller holds waitMutex_ through
    // lock); returns when it is called, something is gathered, or the wait
    // set has been free for a whole interval.
    void standBy(std::unique_lock<std::mutex>& lock);

    // How long the standing-by thread waits before it looks again.
    static constexpr std::chrono::milliseconds kStandBy{10};
    // How many reports one wait takes from the wait set.
    static constexpr int kGatherCount = 16;

    int epollFd_ = -1;
    int postFd_ = -1;
    int openError_ = 0;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::mutex postMutex_;
    std::deque<std::uintptr_t> posted_;

    std::mutex waitMutex_;
    std::condition_variable idleCondition_;     // threads waiting without time-out
    std::condition_variable standByCondition_;  // the one standing by
    bool polling_ = false;                      // a thread is in the wait set
    bool standingBy_ = false;                   // a thread waits with a time-out
    int idle_ = 0;                              // threads waiting without time-out
    bool standByCalled_ = false;                // one of them was called to stand by
    bool standingByCalled_ = false;             // the one standing by was called to
    bool standByDormant_ = false;               // it waits for the wait set to be left
    std::uint64_t standByIntervals_ = 0;        // intervals it has waited out
    std::uint64_t polls_ = 0;                   // times a thread went into the wait set
    std::deque<Completion> ready_;  // gathered, not yet taken
};

}  // namespace Ovix
