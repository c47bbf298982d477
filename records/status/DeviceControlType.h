#pragma once
// The parts of a device-control exchange: each is one kind of control a
// client asks a device to carry out or report on.

#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"
#include "records/analytics/G2Mask.h"
#include "records/analytics/G2RgbColor.h"

namespace Ovix::DeviceControlType {

class AlarmIn : public G2Record<AlarmIn> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t byte1 = 0;
    std::uint32_t value2 = 0;
};

class ZoneInfo : public G2Record<ZoneInfo> {
public:
    static const G2RecordLayout& recordLayout();

    bool flag1 = false;
    std::uint8_t byte2 = 0;
    bool flag3 = true;
    std::int32_t value5 = 0;
    std::vector<G2RectangleMask> masks;
    std::uint32_t value6 = 0;
    std::uint32_t value7 = 0;
    std::uint16_t word8 = 0;
    std::uint16_t word9 = 0;
    std::vector<std::uint8_t> bytes10;
};

class Push : public G2Record<Push> {
public:
    static const G2RecordLayout& recordLayout();

    bool enabled = false;
};

class StayAwake : public G2Record<StayAwake> {
public:
    static const G2RecordLayout& recordLayout();

    std::int32_t value = 0;
};

class StayAwakeStatus : public G2Record<StayAwakeStatus> {
public:
    static const G2RecordLayout& recordLayout();

    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
};

class LedControl : public G2Record<LedControl> {
public:
    // One LED.
    class Unit : public G2Record<Unit> {
    public:
        static const G2RecordLayout& recordLayout();

        std::int32_t id = -1;
        bool flag2 = false;
        std::uint8_t byte3 = 0;
        float real4 = 0.0F;
        G2RgbColor color;
    };

    static const G2RecordLayout& recordLayout();

    std::vector<Unit> units;
};

class TrabAccessControl : public G2Record<TrabAccessControl> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t byte1 = 0;
    std::vector<std::uint8_t> bytes2;
};

}  // namespace Ovix::DeviceControlType
