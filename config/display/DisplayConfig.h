#pragma once
// The display section of a device configuration (category 10): what the
// on-screen display and the camera information show, the sequences of the
// primary and secondary displays, and the cameras of the spot monitor with
// the dwell time of each. A flat section.

#include <cstdint>
#include <map>
#include <set>

#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"

namespace Ovix {

class DisplayConfig : public G2Record<DisplayConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();

    DisplayConfig() : BaseConfig(1) {}

    std::set<std::uint8_t> osdField;
    std::set<std::uint8_t> cameraInfoType;
    std::uint16_t cameraInfoDwellTime = 0;
    std::uint8_t primaryDisplaySequenceMode = 0;
    std::uint16_t primaryDisplaySequenceDwellTime = 0;
    // The primary display turns to event monitoring.
    bool primaryDisplayEventMonitoringOn = false;
    std::uint8_t secondaryDisplaySequenceMode = 0;
    std::uint16_t secondaryDisplaySequenceDwellTime = 0;
    // Camera code -> dwell time. A read pairs keys and values by index as far
    // as both arrays go; a key without a value gets no entry.
    std::map<std::uint8_t, std::uint16_t> spotMonitor;
};

}  // namespace Ovix
