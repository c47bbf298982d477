#pragma once
// Network alarms: the event (codes 1000000 and 1000001) and the exchange in
// which a client asks for an alarm's information and the device answers.

#include <array>
#include <cstdint>

#include "core/time/G2Time.h"
#include "records/events/G2Event.h"

namespace Ovix {

class G2NetworkAlarmEvent : public G2Record<G2NetworkAlarmEvent, G2Event> {
public:
    static const G2RecordLayout& recordLayout();

    std::array<std::int8_t, 2> alarmBytes{};
    std::int32_t alarmNumber = -1;
    G2Time alarmTime;
    std::int64_t alarmId = -1;
};

class G2NetworkAlarmInfoRequest : public G2Record<G2NetworkAlarmInfoRequest> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t infoKind = 0;
    std::uint32_t infoValue = 0;
    G2NetworkAlarmEvent alarmEvent;
};

class G2NetworkAlarmInfoResponse : public G2Record<G2NetworkAlarmInfoResponse> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t infoKind = 0;
    std::uint16_t infoStatus = 1;
    std::uint32_t infoValue = 0;
    G2NetworkAlarmEvent alarmEvent;
};

}  // namespace Ovix
