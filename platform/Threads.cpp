#include "platform/Threads.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace Ovix::Platform {
namespace {

thread_local std::uint32_t t_tid = 0;

void forgetTidInChild() {
    t_tid = 0;
}

}  // namespace

std::uint32_t currentThreadId() {
    if (t_tid == 0) {
        static std::once_flag once;
        std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, &forgetTidInChild); });
        t_tid = static_cast<std::uint32_t>(::gettid());
    }
    return t_tid;
}

void setCurrentThreadName(const char* utf8) {
    char name[16] = {};
    std::size_t n = utf8 != nullptr ? std::strlen(utf8) : 0;
    if (n > 15) {
        n = 15;
        // Do not cut a multi-byte character: back up to its lead byte.
        while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    }
    if (n > 0) std::memcpy(name, utf8, n);
    ::pthread_setname_np(::pthread_self(), name);
}

void blockSigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int threadNice(std::uint32_t tid) {
    errno = 0;
    const int v = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return errno == 0 ? v : 0;
}

bool setThreadNice(std::uint32_t tid, int nice) {
    if (nice < -20) nice = -20;
    if (nice > 19) nice = 19;
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

bool setThreadAffinity(pthread_t thread, std::uint32_t mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned i = 0; i < 32; ++i) {
        if ((mask & (1u << i)) != 0) CPU_SET(i, &set);
    }
    return ::pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}

void yieldProcessor() {
    ::sched_yield();
}

void sleepMs(std::uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

}  // namespace Ovix::Platform
