#pragma once
// The remote-control section of a device configuration (category 11): the
// remote-control product, the port it is attached through, whether it is in
// use, and the sizes of the remote display. A flat section: it writes and
// reads every field whatever sub-categories are selected.

#include <cstdint>

#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"

namespace Ovix {

// Serial or TCP port settings; also part of the PTZ, GPS and text-input
// settings of other sections.
class PortDevice : public G2Record<PortDevice> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t portType = 0;
    std::uint8_t baudRate = 5;  // a baud-rate code, not the rate
    std::uint8_t dataBit = 8;
    std::uint8_t stopBit = 1;
    std::uint8_t parity = 0;
    std::uint16_t tcpPort = 0;
};

// Remote display settings.
class RdsConfig : public G2Record<RdsConfig> {
public:
    static const G2RecordLayout& recordLayout();

    // The sizes below are set by hand.
    bool manualConfig = false;
    std::uint16_t displayWidth = 0;
    std::uint16_t displayHeight = 0;
    std::uint16_t guiWidth = 0;
    std::uint16_t guiHeight = 0;
};

class RemoteControlConfig : public G2Record<RemoteControlConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();

    RemoteControlConfig() : BaseConfig(1) {}

    std::uint8_t remoteControlProduct = 0;
    PortDevice portDevice;
    bool use = false;
    RdsConfig rdsConfig;
};

}  // namespace Ovix
