#pragma once
#include <cstdint>

#include <pthread.h>

// Thread primitives behind the runtime's threads and locks.

namespace Ovix::Platform {

// Kernel id of the calling thread (never 0). Cached per thread; stays right
// in the child of a fork.
std::uint32_t currentThreadId();

// Names the calling thread for debuggers and ps (UTF-8, cut to the 15 bytes
// the kernel keeps, on a character boundary).
void setCurrentThreadName(const char* utf8);

// Blocks SIGPIPE for the calling thread, so a write to a closed socket or
// pipe gives EPIPE instead of ending the process.
void blockSigpipe();

// Nice value of a thread (by kernel id); 0 when it cannot be read.
int threadNice(std::uint32_t tid);
// Sets a thread's nice value, clamped to -20..19. Raising the priority needs
// privileges; false when the kernel refused.
bool setThreadNice(std::uint32_t tid, int nice);

// Binds a thread to the processors of mask (bit n = processor n). False when
// the kernel refused (no such processor, thread gone).
bool setThreadAffinity(pthread_t thread, std::uint32_t mask);

// Gives up the rest of the time slice.
void yieldProcessor();
// Suspends the calling thread for ms milliseconds.
void sleepMs(std::uint32_t ms);

}  // namespace Ovix::Platform
