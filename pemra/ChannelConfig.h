#pragma once
// Sizes of one send queue of a connection context.

#include <cstdint>

namespace Ovix {

struct ChannelConfig {
    // The queue's capacity in bytes.
    std::uint32_t capacity = 0;
    // The queue's buffer starts at reserve bytes and grows up to capacity.
    bool realloc = false;
    // Initial buffer size of a growing queue.
    std::uint32_t reserve = 0;
};

}  // namespace Ovix
