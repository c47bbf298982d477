#pragma once
// A tick source that only moves when a test moves it.

#include <atomic>
#include <cstdint>

#include "platform/Ticks.h"

namespace OvixTest {

class ManualTicks final : public Ovix::Platform::TickSource {
public:
    explicit ManualTicks(std::uint32_t start = 1000) : now_(start) {}

    std::uint32_t now() override { return now_.load(); }
    void advance(std::uint32_t ms) { now_.fetch_add(ms); }
    void set(std::uint32_t ticks) { now_.store(ticks); }

private:
    std::atomic<std::uint32_t> now_;
};

}  // namespace OvixTest
