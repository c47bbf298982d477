#pragma once
#include <cstdint>

namespace Ovix::Platform {

// Milliseconds of a monotonic clock, cut to 32 bits. Compare two ticks only
// through their unsigned difference, so the wrap after 49.7 days is harmless.
std::uint32_t tickCount();

// Where a component with time-outs reads its ticks. Components take one at
// construction (the system's by default); tests hand in one they move by hand,
// so that a time-out passes without waiting for it.
class TickSource {
public:
    virtual ~TickSource();
    // The current tick count (same rules as tickCount); callable from any thread.
    virtual std::uint32_t now() = 0;
};

// tickCount() as a TickSource, for the whole process.
TickSource& systemTicks();

// A moment on the tick clock by which a wait must end, or none (the wait then
// keeps to a bound of its own). A copy names the same moment on any thread.
class Deadline {
public:
    Deadline() = default;
    // ms from now.
    static Deadline in(std::uint32_t ms);
    bool isSet() const { return set_; }
    // The milliseconds left, 0 once the moment has passed; for none, the
    // largest count.
    std::uint32_t left() const;

private:
    std::uint32_t start_ = 0;
    std::uint32_t span_ = 0;
    bool set_ = false;
};

}  // namespace Ovix::Platform
