#pragma once
// Commands a client gives a device: an operation with per-channel analytics
// commands, a fisheye view change, and the status of an elevator. The meaning
// of the kinds, modes and values is the device's.

#include <cstdint>
#include <map>
#include <set>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2OperationVACommand : public G2Record<G2OperationVACommand> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t commandKind = 1;
    std::set<std::uint16_t> commandTargets;
};

class G2OperationCommand : public G2Record<G2OperationCommand> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t operationKind = 1;
    std::uint8_t operationMode = 0;
    std::map<std::int32_t, G2OperationVACommand> vaCommands;
};

class G2FishEyeControl : public G2Record<G2FishEyeControl> {
public:
    static const G2RecordLayout& recordLayout();

    std::int32_t fisheyeTarget = -1;
    std::int32_t fisheyeValue1 = -1;
    std::int16_t fisheyeCommand = -1;
    std::int32_t fisheyeValue2 = -1;
    std::int32_t fisheyeValue3 = -1;
    std::int32_t fisheyeValue4 = -1;
};

class G2ElevatorStatusInfo : public G2Record<G2ElevatorStatusInfo> {
public:
    static const G2RecordLayout& recordLayout();

    std::int16_t elevatorNumber = -1;
    float elevatorValue = 0;
    std::uint8_t elevatorByte1 = 0;
    std::uint8_t elevatorByte2 = 0;
    std::uint8_t elevatorByte3 = 0;
    G2String elevatorText;
};

}  // namespace Ovix
