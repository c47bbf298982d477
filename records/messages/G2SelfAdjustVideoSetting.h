#pragma once
// The state of a device's self-adjusting video settings: a list of settings,
// a current value, a status byte and values by a one-byte key. Every value is
// four bytes whose meaning is the device's.

#include <cstdint>
#include <map>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2SelfAdjustVideoSettingValue : public G2Record<G2SelfAdjustVideoSettingValue> {
public:
    static const G2RecordLayout& recordLayout();

    // "b1 b2 b3 b4" in decimal.
    G2String toString() const override;

    std::uint8_t valueByte1 = 0;
    std::uint8_t valueByte2 = 0;
    std::uint8_t valueByte3 = 0;
    std::uint8_t valueByte4 = 0;
};

class G2SelfAdjustVideoSetting : public G2Record<G2SelfAdjustVideoSetting> {
public:
    static const G2RecordLayout& recordLayout();

    G2String toString() const override;

    std::uint8_t status = 0;
    std::uint8_t mode = 0;
    std::uint8_t type = 1;
    G2SelfAdjustVideoSettingValue value;
};

class G2SelfAdjustVideoSettingStatus : public G2Record<G2SelfAdjustVideoSettingStatus> {
public:
    static const G2RecordLayout& recordLayout();

    std::vector<G2SelfAdjustVideoSetting> settings;
    G2SelfAdjustVideoSettingValue currentValue;
    std::map<std::uint8_t, G2SelfAdjustVideoSettingValue> valuesByKey;
    std::uint8_t statusByte = 255;
};

}  // namespace Ovix
