#pragma once
// The events a device raises about itself: system alive, boot-up and
// restart, alarm-input checks, disks, fans, iSCSI, the recording check with
// its schedule, upgrades, day and night. Each has its actions and, where it
// needs one, a switch or a threshold.

#include <cstdint>
#include <vector>

#include "config/event/EventConfigActionToTake.h"
#include "core/record/G2Record.h"

namespace Ovix {

class EventConfigSystem : public G2Record<EventConfigSystem> {
public:
    static const G2RecordLayout& recordLayout();

    class RecordCheckSchedule : public G2Record<RecordCheckSchedule> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint8_t day = 255;
        std::uint32_t beginTime = 0;
        std::uint32_t endTime = 0;
        std::uint16_t interval = 0;
    };

    bool checkSystemAlive = false;
    std::uint16_t systemAliveCheckInterval = 0;
    EventConfigActionToTake systemAliveAction;
    EventConfigActionToTake panicRecordAction;
    EventConfigActionToTake systemBootUpAction;
    EventConfigActionToTake systemRestartAction;
    bool checkAlarmInBad = false;
    std::vector<std::uint16_t> alarmInCheckInterval;
    EventConfigActionToTake alarmInBadAction;
    std::uint8_t diskAlmostFullPercent = 50;
    EventConfigActionToTake diskAlmostFullAction;
    EventConfigActionToTake diskFullAction;
    std::uint8_t diskBadPercent = 50;
    EventConfigActionToTake diskBadAction;
    std::uint8_t temperatureType = 0;
    std::uint8_t diskTemperature = 50;
    EventConfigActionToTake diskTemperatureAction;
    EventConfigActionToTake diskSmartAction;
    EventConfigActionToTake diskConfigChangeAction;
    bool checkFanError = false;
    EventConfigActionToTake fanErrorAction;
    bool checkDiskInOut = false;
    EventConfigActionToTake diskInOutAction;
    bool recordCheckScheduleOn = false;
    std::vector<RecordCheckSchedule> recordCheckSchedule;
    EventConfigActionToTake recordCheckAction;
    EventConfigActionToTake estaIscsiDisconntAction;
    EventConfigActionToTake upgradeFoundAction;
    EventConfigActionToTake upgradeSuccessAction;
    EventConfigActionToTake upgradeFailAction;
    EventConfigActionToTake dayAction;
    EventConfigActionToTake nightAction;
};

}  // namespace Ovix
