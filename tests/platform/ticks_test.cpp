#include "platform/Ticks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(Ticks, AdvancesWithWallTime) {
    const std::uint32_t a = Ovix::Platform::tickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint32_t elapsed = Ovix::Platform::tickCount() - a;
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 5000u);
}
