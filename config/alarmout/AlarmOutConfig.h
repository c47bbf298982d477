#pragma once
// The alarm-output section of a device configuration (category 9): a dwell
// time, one entry per alarm output and the schedule entries. A flat section:
// every field travels whatever sub-categories are selected.

#include <cstdint>
#include <vector>

#include "config/set/BaseConfig.h"
#include "config/set/GeneralScheduleItem.h"
#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class AlarmOutConfigAlarmOutItem : public G2Record<AlarmOutConfigAlarmOutItem> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t type = 0;
    G2String title;
    bool use = false;
    std::uint8_t trait = 0;
    // This output's own dwell time.
    std::int32_t itemDwellTime = -1;
};

// The output's mode on one camera for the entry's day and time span.
class AlarmOutConfigScheduleItem : public G2Record<AlarmOutConfigScheduleItem, GeneralScheduleItem> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t camera = 0;
    std::uint8_t mode = 0;
};

class AlarmOutConfig : public G2Record<AlarmOutConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();

    AlarmOutConfig() : BaseConfig(1) {}

    std::uint16_t dwellTime = 0;
    // Lists are read in place: elements a read keeps keep what their items lack.
    std::vector<AlarmOutConfigAlarmOutItem> alarmOutList;
    std::vector<AlarmOutConfigScheduleItem> scheduleList;
};

}  // namespace Ovix
