#pragma once
// A device-control exchange: the command, its result, a request for the
// state of a control and that state. The type code selects the one part a
// record writes; a record whose type selects a shared part it does not hold
// cannot be written (G2Exception).

#include <cstdint>
#include <memory>

#include "core/record/G2Record.h"
#include "records/status/DeviceControlType.h"
#include "records/status/G2RdsRemoteControl.h"

namespace Ovix {

class G2DeviceControl : public G2Record<G2DeviceControl> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t type = 0;
    std::int32_t number = 0;
    DeviceControlType::AlarmIn alarmIn;
    DeviceControlType::ZoneInfo zoneInfo;
    DeviceControlType::Push push;
    DeviceControlType::StayAwake stayAwake;
    DeviceControlType::LedControl ledControl;
    std::shared_ptr<G2RdsRemoteControlRequest> remoteRequest;
    std::shared_ptr<G2RdsRemoteControlKeyboard> keyboard;
    std::shared_ptr<G2RdsRemoteControlMouse> mouse;
    std::shared_ptr<G2RdsRemoteControlMouseMoveToOriginRequest> moveToOrigin;
    std::shared_ptr<DeviceControlType::TrabAccessControl> accessControl;
};

class G2DeviceControlResult : public G2Record<G2DeviceControlResult> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t type = 0;
    std::uint8_t code = 0;
    std::int32_t number = 0;
    std::uint32_t value = 1;
    DeviceControlType::StayAwakeStatus stayAwakeStatus;
    DeviceControlType::LedControl ledControl;
    std::shared_ptr<G2RdsRemoteControlResponse> remoteResponse;
    std::shared_ptr<G2RdsRemoteControlMouseMoveToOriginResponse> moveToOriginResponse;
};

class G2DeviceControlStatus : public G2Record<G2DeviceControlStatus> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t type = 0;
    std::int32_t number = 0;
    DeviceControlType::ZoneInfo zoneInfo;
    DeviceControlType::Push push;
    DeviceControlType::StayAwakeStatus stayAwakeStatus;
    DeviceControlType::LedControl ledControl;
    std::shared_ptr<DeviceControlType::TrabAccessControl> accessControl;
};

class G2DeviceControlStatusRequest : public G2Record<G2DeviceControlStatusRequest> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t type = 0;
    std::int32_t number = 0;
    DeviceControlType::ZoneInfo zoneInfo;
};

}  // namespace Ovix
