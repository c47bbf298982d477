#pragma once
// The setup version of every section of a device configuration, carried
// under one item of the configuration set.

#include <cstdint>

#include "core/record/G2Record.h"

namespace Ovix {

class SetupVersion : public G2Record<SetupVersion> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t systemConfigVersion = 1;
    std::uint32_t cameraConfigVersion = 1;
    std::uint32_t networkConfigVersion = 17;
    std::uint32_t userConfigVersion = 1;
    // Applied to no section by the set.
    std::uint32_t accountModifyVersion = 1;
    std::uint32_t audioConfigVersion = 2;
    std::uint32_t alarmOutConfigVersion = 1;
    std::uint32_t displayConfigVersion = 1;
    std::uint32_t remoteControlConfigVersion = 1;
    // Never archived: the event section's version stays 2.
    std::uint32_t eventVersion = 2;
    std::uint32_t recordingConfigVersion = 1;
    std::uint32_t videoConfigVersion = 3;
    std::uint32_t audioAlarmConfigVersion = 1;
    // Never archived: the ONVIF section's version stays 1.
    std::uint32_t onvifVersion = 1;
    std::uint32_t onvifSetupVersion = 1;
    std::uint32_t thirdPartyConfigVersion = 1;
    std::uint32_t vaConfigVersion = 1;
    std::uint32_t externalDeviceConfigVersion = 1;
    std::uint32_t clientIndependentConfigVersion = 1;
};

}  // namespace Ovix
