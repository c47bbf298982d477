#include "pemra/UdtLibrary.h"

#include <atomic>
#include <mutex>

#include <pthread.h>
#include <udt/udt.h>

namespace Ovix {

namespace {

std::atomic<std::uint32_t> g_affinityMask{0};

// The library counts its start-ups too, but lets a surplus clean-up drive its
// count below zero; this count keeps the calls paired.
std::mutex g_startupMutex;
int g_startups = 0;

}  // namespace

bool udtStartup() {
    std::lock_guard<std::mutex> guard(g_startupMutex);
    int result;
    {
        UdtAffinityScope scope;
        result = UDT::startup();
    }
    if (result != 0) return false;
    ++g_startups;
    return true;
}

void udtCleanup() {
    std::lock_guard<std::mutex> guard(g_startupMutex);
    if (g_startups == 0) return;
    --g_startups;
    UDT::cleanup();
}

int udtStartupCount() {
    std::lock_guard<std::mutex> guard(g_startupMutex);
    return g_startups;
}

void setUdtAffinityMask(std::uint32_t mask) { g_affinityMask.store(mask); }

std::uint32_t udtAffinityMask() { return g_affinityMask.load(); }

UdtAffinityScope::UdtAffinityScope() {
    CPU_ZERO(&saved_);
    const std::uint32_t mask = udtAffinityMask();
    if (mask == 0) return;
    if (::pthread_getaffinity_np(::pthread_self(), sizeof saved_, &saved_) != 0) return;
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    for (int cpu = 0; cpu < 32; ++cpu) {
        if ((mask & (1u << cpu)) != 0) CPU_SET(cpu, &wanted);
    }
    // A mask naming no usable processor is refused by the kernel; the
    // library's threads then keep the caller's set.
    applied_ = ::pthread_setaffinity_np(::pthread_self(), sizeof wanted, &wanted) == 0;
}

UdtAffinityScope::~UdtAffinityScope() {
    if (applied_) ::pthread_setaffinity_np(::pthread_self(), sizeof saved_, &saved_);
}

}  // namespace Ovix
