#include "platform/Ticks.h"

#include <cstdint>

#include <time.h>

namespace Ovix::Platform {

std::uint32_t tickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

TickSource::~TickSource() = default;

namespace {

class SystemTicks final : public TickSource {
public:
    std::uint32_t now() override { return tickCount(); }
};

}  // namespace

TickSource& systemTicks() {
    static SystemTicks ticks;
    return ticks;
}

Deadline Deadline::in(std::uint32_t ms) {
    Deadline d;
    d.start_ = tickCount();
    d.span_ = ms;
    d.set_ = true;
    return d;
}

std::uint32_t Deadline::left() const {
    if (!set_) return UINT32_MAX;
    const std::uint32_t passed = tickCount() - start_;
    return passed >= span_ ? 0 : span_ - passed;
}

}  // namespace Ovix::Platform
