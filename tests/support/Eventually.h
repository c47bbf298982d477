#pragma once
// Waiting for what another thread finishes: the condition is checked every
// two milliseconds until it holds or the time is up. The limit only matters
// when a test fails; a passing test waits as long as the condition takes.

#include <chrono>
#include <thread>

namespace OvixTest {

inline constexpr std::chrono::milliseconds kEventuallyLimit{20000};

// True as soon as cond() holds; false when it still does not after limit.
template <class Cond>
bool eventually(Cond&& cond, std::chrono::milliseconds limit = kEventuallyLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace OvixTest
