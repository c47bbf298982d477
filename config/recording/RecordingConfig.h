#pragma once
// The recording section of a device configuration (category 12): general
// recording settings, the recording schedule, pre-event recording and
// recording to an SD card in the device. A category-driven section: General
// (sub-category 1), Schedule (2), PreEvent (3) and SdRecording (4).

#include <cstdint>
#include <vector>

#include "config/set/BaseConfig.h"
#include "config/set/GeneralScheduleItem.h"
#include "core/record/G2Record.h"
#include "records/media/G2ChannelSet.h"

namespace Ovix {

class RecordingConfigGeneral : public G2Record<RecordingConfigGeneral> {
public:
    static const G2RecordLayout& recordLayout();

    bool recycle = false;
    std::uint16_t eventDwellTime = 0;
    bool useDeInterlace = false;
    std::uint16_t autoDeletionPeriod = 0;
    std::uint16_t timelapseRecordLimit = 0;
    bool recordAudio = false;
    bool usePanicRecord = false;
    std::uint8_t panicRecordDuration = 0;
    std::uint8_t panicRecordIps = 0;
    std::uint8_t panicRecordQuality = 0;
    std::uint8_t panicRecordResolution = 0;
    std::uint8_t resolution = 0;
};

class RecordingConfigSchedule : public G2Record<RecordingConfigSchedule> {
public:
    static const G2RecordLayout& recordLayout();

    // An image rate, a quality, a resolution, a dwell time and a profile.
    class Setting : public G2Record<Setting> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint8_t ips = 0;
        std::uint8_t quality = 0;
        std::uint8_t resolution = 0;
        std::uint16_t dwell = 0;
        std::uint32_t profile = 0;
    };

    // The settings of time-lapse recording and of each kind of event
    // recording for the entry's day and time span; lists read in place.
    class ScheduleItem : public G2Record<ScheduleItem, GeneralScheduleItem> {
    public:
        static const G2RecordLayout& recordLayout();

        std::vector<Setting> timelapseRecord;
        std::vector<Setting> alarmInEventRecord;
        std::vector<Setting> motionEventRecord;
        std::vector<Setting> videoLossEventRecord;
        std::vector<Setting> videoBlindEventRecord;
        std::vector<Setting> textInEventRecord;
    };

    // One mode, rates, qualities, resolutions and profiles for the channels
    // of the set. The channels also go out as a 32-bit mask (channels 32 and
    // above in the set only); a reader takes the set, or the mask where the
    // set is absent.
    class SimpleScheduleItem : public G2Record<SimpleScheduleItem, GeneralScheduleItem> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint8_t mode = 1;
        std::uint8_t ips = 30;
        std::uint8_t timelapseQuality = 2;
        std::uint8_t timelapseResolution = 1;
        std::uint8_t eventIps = 30;
        std::uint8_t eventQuality = 2;
        std::uint8_t eventResolution = 1;
        std::uint32_t timelapseProfile = 0;
        std::uint32_t eventProfile = 0;
        G2ChannelSet channelSet;
    };

    bool scheduleOn = false;
    std::uint8_t mode = 0;
    // Lists read in place.
    std::vector<ScheduleItem> advancedScheduleItem;
    std::vector<SimpleScheduleItem> simpleScheduleItem;
};

class RecordingConfigPreEvent : public G2Record<RecordingConfigPreEvent> {
public:
    static const G2RecordLayout& recordLayout();

    class PreEventItem : public G2Record<PreEventItem> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        RecordingConfigSchedule::Setting setting;
    };

    // Read in place.
    std::vector<PreEventItem> preEventItem;
};

class RecordingConfigSDRecording : public G2Record<RecordingConfigSDRecording> {
public:
    static const G2RecordLayout& recordLayout();

    bool enable = false;
    bool recordAudio = false;
    std::uint32_t preEventDuration = 0;
    std::uint32_t postEventDuration = 0;
    // Bytes in stored order, repeats included.
    std::vector<std::uint8_t> schedule;
    std::uint8_t normalStream = 0;
    std::uint8_t eventStream = 0;
    std::uint8_t schedulePreference = 0;
    std::uint8_t failoverMode = 0;
    // 255 after a read that finds none.
    std::uint8_t overwriteMode = 1;
    // Codes in stored order, repeats included; every read empties it first.
    std::vector<std::uint16_t> vaRecordData;
};

class RecordingConfig : public G2Record<RecordingConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& partsLayout();

    RecordingConfig() : BaseConfig(1) {}

    RecordingConfigGeneral general;
    RecordingConfigSchedule schedule;
    RecordingConfigPreEvent preEvent;
    RecordingConfigSDRecording sdRecording;
};

}  // namespace Ovix
