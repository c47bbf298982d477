#pragma once
// Wakes a dispatcher's poll loop from any thread. One descriptor (an event
// counter) that the dispatcher watches for readability: no port, no
// loop-back connection.

#include <atomic>

#include "core/runtime/G2Lock.h"

namespace Ovix {

class WakeUpChannelPair {
public:
    WakeUpChannelPair();
    // Calls close.
    ~WakeUpChannelPair();
    WakeUpChannelPair(const WakeUpChannelPair&) = delete;
    WakeUpChannelPair& operator=(const WakeUpChannelPair&) = delete;

    // Sets the pair up (nothing when it is set up already). Throws
    // SocketException "WakeUpChannelPair::open" when no descriptor can be made;
    // the pair then stays not set up.
    void open();
    // Any thread: makes readFd() readable unless a wake-up is pending already
    // (at most one is in flight; further ones are absorbed by it).
    void wake();
    // The dispatcher, after readFd() turned readable: consumes the wake-up.
    void drain();
    void close();

    // The descriptor to watch for readability; -1 when not set up.
    int readFd() const { return fd_.load(); }
    bool isSetUp() const { return isSetUp_.load(); }
    bool isPending() const { return pending_.load(); }

private:
    std::atomic<int> fd_{-1};
    std::atomic<bool> pending_{false};
    std::atomic<bool> isSetUp_{false};
    G2Mutex mutex_{true};
};

}  // namespace Ovix
