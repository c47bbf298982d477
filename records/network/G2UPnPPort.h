#pragma once
// The ports a device forwards through UPnP: one port setting with two texts,
// and one port query. The meaning of the numbers and texts is the device's.

#include <cstdint>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2UPnPPortSet : public G2Record<G2UPnPPortSet> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t port1 = 0;
    std::uint16_t port2 = 0;
    std::int32_t intValue = 0;
    std::uint32_t uintValue = 0;
    G2String text1;
    G2String text2;
    // Kept with the setting in memory, never sent.
    std::uint16_t extra1 = 0;
    std::uint16_t extra2 = 0;
    std::uint8_t extraFlag = 0;
};

class G2UPnPPortInquiry : public G2Record<G2UPnPPortInquiry> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t port1 = 0;
    std::uint16_t port2 = 0;
    std::uint8_t code = 12;
};

}  // namespace Ovix
