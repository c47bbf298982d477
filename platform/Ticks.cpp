#include "platform/Ticks.h"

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

}  // namespace Ovix::Platform
