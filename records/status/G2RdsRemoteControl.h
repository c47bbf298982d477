#pragma once
// Remote operation of a device's own user interface: the request to take
// control and its answer, keyboard and mouse input, and moving the pointer
// back to its origin.

#include <cstdint>

#include "core/record/G2Record.h"
#include "records/analytics/G2Shape.h"

namespace Ovix {

class G2RdsRemoteControlRequest : public G2Record<G2RdsRemoteControlRequest> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t byte1 = 0;
    std::int32_t value2 = 0;
};

class G2RdsRemoteControlResponse : public G2Record<G2RdsRemoteControlResponse> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t byte1 = 0;
    std::int32_t value2 = -1;
    std::uint32_t value3 = 0;
    std::int32_t value4 = 0;
};

class G2RdsRemoteControlKeyboard : public G2Record<G2RdsRemoteControlKeyboard> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::uint32_t value3 = 0;
    std::uint32_t value4 = 0;
};

class G2RdsRemoteControlMouse : public G2Record<G2RdsRemoteControlMouse> {
public:
    static const G2RecordLayout& recordLayout();

    G2PointF32 position;
    std::uint32_t value2 = 0;
    std::int8_t byte3 = 0;
    std::uint32_t value4 = 0;
};

class G2RdsRemoteControlMouseMoveToOriginRequest : public G2Record<G2RdsRemoteControlMouseMoveToOriginRequest> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t byte1 = 0;
    G2PointF32 point;
};

class G2RdsRemoteControlMouseMoveToOriginResponse : public G2Record<G2RdsRemoteControlMouseMoveToOriginResponse> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t byte1 = 0;
    std::int32_t value2 = -1;
};

}  // namespace Ovix
