#pragma once
// The process-wide side of the UDT library: its counted start-up and
// clean-up, and the processor mask given to the threads the library makes
// (its garbage-collection thread at start-up, a send and a receive thread for
// every UDP socket a UDT socket is bound to). Linux threads take the
// processor set of the thread that creates them, so the calls that create
// library threads run with the calling thread bound to the mask for their
// duration (UdtAffinityScope).

#include <cstdint>

#include <sched.h>

namespace Ovix {

// The library gives up a rendezvous connect this long (ms) after it began.
// A connect time-out of 0, or one above this, counts as this value: the
// library would no longer be trying after it.
inline constexpr std::uint32_t kUdtRendezvousTtl = 30000;

// Counted start-up (the first one starts the library's garbage-collection
// thread, under the processor mask). False when the library refused.
bool udtStartup();
// Counted clean-up; the last one stops the library's thread, which closes
// every UDT socket left and the UDP sockets they own. Stop every UDT
// dispatcher first. A clean-up without a start-up does nothing.
void udtCleanup();
// Number of start-ups not yet cleaned up.
int udtStartupCount();

// The process-wide processor mask for the library's threads (bit n =
// processor n; 0 = the platform's choice). It applies to threads the library
// creates after the call.
void setUdtAffinityMask(std::uint32_t mask);
std::uint32_t udtAffinityMask();

// While alive, binds the calling thread to udtAffinityMask() (when it is not
// 0) and restores the thread's own processor set afterwards.
class UdtAffinityScope {
public:
    UdtAffinityScope();
    ~UdtAffinityScope();
    UdtAffinityScope(const UdtAffinityScope&) = delete;
    UdtAffinityScope& operator=(const UdtAffinityScope&) = delete;

    // True when the mask was applied.
    bool applied() const { return applied_; }

private:
    cpu_set_t saved_;
    bool applied_ = false;
};

}  // namespace Ovix
