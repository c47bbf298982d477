#pragma once
// The event sub-sections that react to inputs: alarm inputs, PIR sensors and
// text arriving from an external device on a serial or TCP port.

#include <cstdint>
#include <set>
#include <vector>

#include "config/event/EventConfigActionToTake.h"
#include "config/remote/RemoteControlConfig.h"
#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class EventConfigAlarmIn : public G2Record<EventConfigAlarmIn> {
public:
    static const G2RecordLayout& recordLayout();

    class AlarmInItem : public G2Record<AlarmInItem> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        G2String title;
        std::uint8_t type = 0;
        EventConfigActionToTake action;
        // Taken afresh on every read.
        std::set<std::int32_t> combinedEvents;
    };

    std::vector<AlarmInItem> alarmInItem;
    std::int8_t panicRecordAlarmIn = -1;
    // 0 after a read that lacks it.
    float networkLossIgnoreTime = 0.0f;
};

// PIR sensors with an ignore window. The list is taken afresh on every read.
class EventConfigPIR : public G2Record<EventConfigPIR> {
public:
    static const G2RecordLayout& recordLayout();

    class PIRItem : public G2Record<PIRItem> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        std::uint8_t activityPeriod = 2;
        std::uint32_t sensitivity = 0;
        EventConfigActionToTake action;
        // Taken afresh on every read.
        std::set<std::int32_t> combinedEvents;
    };

    bool useIgnoreTime = false;
    std::uint32_t ignoreTimeBegin = 0;
    std::uint32_t ignoreTimeEnd = 0;
    std::int32_t ignoreInterval = 0;
    std::vector<PIRItem> pirItem;
};

// Text inputs: a stream of text split into transactions by a start and an
// end text.
class EventConfigTextIn : public G2Record<EventConfigTextIn> {
public:
    static const G2RecordLayout& recordLayout();

    class TextInItem : public G2Record<TextInItem> {
    public:
        static const G2RecordLayout& recordLayout();

        // The port the text arrives on and how it is split.
        class TextInSetup : public G2Record<TextInSetup> {
        public:
            static const G2RecordLayout& recordLayout();

            PortDevice portDevice;
            std::uint8_t textInProduct = 1;
            bool allowAnyCharacter = false;
            G2String transStart;
            G2String transEnd;
            std::uint8_t moreLines = 0;
            G2String delimiter;
            G2String ignoreString;
            bool caseSensitive = false;
            std::uint32_t timeOut = 0;
        };

        TextInSetup textInSetup;
        G2String title;
        EventConfigActionToTake action;
    };

    std::vector<TextInItem> textIn;
};

}  // namespace Ovix
