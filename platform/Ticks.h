#pragma once
#include <cstdint>

namespace Ovix::Platform {

// Milliseconds of a monotonic clock, cut to 32 bits. Compare two ticks only
// through their unsigned difference, so the wrap after 49.7 days is harmless.
std::uint32_t tickCount();

}  // namespace Ovix::Platform
