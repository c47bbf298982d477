#pragma once
// The packet of a dispatch fuzz input: a u16 type (little-endian), then the
// body; header kind 2, positioned on the body. False for inputs too short or
// too long to be one.

#include <cstddef>
#include <cstdint>

#include "pemra/Packet.h"

namespace OvixTest {

inline bool packetFromInput(const std::uint8_t* data, std::size_t size, Ovix::Packet& packet) {
    if (size < 2 || size > 65536) return false;
    packet.begin(static_cast<std::uint16_t>(data[0] | data[1] << 8), Ovix::Packet::kPTypeNew);
    if (size > 2) packet.writeBytes(data + 2, static_cast<std::uint32_t>(size - 2));
    packet.end(false);
    packet.seekBody();
    return true;
}

}  // namespace OvixTest
