#pragma once
// The event sub-sections for audio detection, the notification schedule and
// network failover.

#include <cstdint>
#include <vector>

#include "config/event/EventConfigActionToTake.h"
#include "config/set/GeneralScheduleItem.h"
#include "core/record/G2Record.h"

namespace Ovix {

// Audio detection. Besides the list, the first item also stands at the
// section's own level, for readers of the one-item form; a section read
// without the list takes its one item from there.
class EventConfigAudio : public G2Record<EventConfigAudio> {
public:
    static const G2RecordLayout& recordLayout();

    class AudioItem : public G2Record<AudioItem> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        std::uint8_t sensitivity = 1;
        float activationTime = 0.0f;
        bool useIgnoreTime = false;
        std::uint32_t ignoreTimeBegin = 0;
        std::uint32_t ignoreTimeEnd = 0;
        std::uint8_t ignoreInterval = 0;
        EventConfigActionToTake action;
    };

    std::vector<AudioItem> audioItem;
};

class EventConfigNotificationSchedule : public G2Record<EventConfigNotificationSchedule> {
public:
    static const G2RecordLayout& recordLayout();

    class ScheduleItem : public G2Record<ScheduleItem, GeneralScheduleItem> {
    public:
        static const G2RecordLayout& recordLayout();

        EventConfigActionToTake action;
        // One value per camera.
        std::vector<std::int16_t> audioAlarmForCamera;
    };

    std::vector<ScheduleItem> notificationScheduleItem;
};

class EventConfigNetworkFailover : public G2Record<EventConfigNetworkFailover> {
public:
    static const G2RecordLayout& recordLayout();

    class Item : public G2Record<Item> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        EventConfigActionToTake action;
    };

    std::vector<Item> item;
};

}  // namespace Ovix
