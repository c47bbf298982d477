#pragma once
// The device events with fields of their own: text input, disk, user-defined,
// GPS position, security-service provider, camera recording failure, licence
// plate recognition, NFO and system-log events. Each is made by
// G2Event::createForCode from its code.

#include <array>
#include <cstdint>
#include <vector>

#include "core/time/G2Time.h"
#include "records/analytics/G2Shape.h"
#include "records/events/G2Event.h"

namespace Ovix {

class G2TextInEvent : public G2Record<G2TextInEvent, G2Event> {
public:
    static constexpr std::int32_t kCode = 302;

    static const G2RecordLayout& recordLayout();

    G2TextInEvent() : G2Record(kCode) {}

    // A valid spot and text bytes.
    bool isValid() const;
    // Clears the spot and empties the text bytes.
    void clear();

    std::uint8_t textInKind = 3;
    std::uint8_t textInOption = 0;
    std::vector<std::uint8_t> textData;
    std::uint16_t textInNumber = 0;
    bool textInFlag = false;
};

class G2DiskEvent : public G2Record<G2DiskEvent, G2Event> {
public:
    static const G2RecordLayout& recordLayout();

    std::int32_t diskValue1 = -1;
    std::int32_t diskValue2 = -1;
    std::int32_t diskValue3 = -1;
};

class G2UserDefinedEvent : public G2Record<G2UserDefinedEvent, G2Event> {
public:
    static constexpr std::int32_t kCode = 600000;

    static const G2RecordLayout& recordLayout();

    explicit G2UserDefinedEvent(std::uint16_t userValue = 0, std::uint32_t parameter = kNoParameter,
                                std::uint8_t extraByte = 0)
        : G2Record(kCode, parameter, extraByte), userValue(userValue) {}

    std::uint16_t userValue;
};

class G2GpsEvent : public G2Record<G2GpsEvent, G2Event> {
public:
    static constexpr std::int32_t kCode = 1100000102;
    // gpsFlag: sent as a BOOL holding its negation (0 true, 1 false); 2 is
    // not sent at all.
    static constexpr std::uint8_t kFlagNotSent = 2;

    static const G2RecordLayout& recordLayout();

    G2GpsEvent() : G2Record(kCode) {}

    // A valid spot.
    bool isValid() const;
    // Clears the spot, zeroes the values, makes the time invalid and empties
    // the data; the flag stays.
    void clear();

    float gpsValue1 = 0;
    float gpsValue2 = 0;
    float gpsValue3 = 0;
    float gpsValue4 = 0;
    G2Time gpsTime;
    std::vector<std::uint8_t> gpsData;
    std::uint8_t gpsFlag = 0;
};

// Events of a security-service provider.
class G2MalvoEvent : public G2Record<G2MalvoEvent, G2Event> {
public:
    static const G2RecordLayout& recordLayout();

    std::array<std::uint8_t, 2> malvoBytes1{};
    std::uint8_t malvoByte = 0;
    std::array<std::uint8_t, 2> malvoBytes2{};
};

class G2CameraRecordBadEvent : public G2Record<G2CameraRecordBadEvent, G2Event> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t recordBadValue = 0;
};

// A recognised licence plate.
class G2AnprEvent : public G2Record<G2AnprEvent, G2Event> {
public:
    static constexpr std::int32_t kCode = 810001;

    static const G2RecordLayout& recordLayout();

    explicit G2AnprEvent(std::uint32_t parameter = kNoParameter) : G2Record(kCode, parameter) {}

    // { "recognitionSpot": ..., "carBox": ..., "plateBox": ..., "plateNumber": ... }
    G2String toString() const override;

    G2Spot recognitionSpot;
    G2RectangleF32 carBox;
    G2RectangleF32 plateBox;
    G2String plateNumber;
};

class G2NfoEvent : public G2Record<G2NfoEvent, G2Event> {
public:
    static const G2RecordLayout& recordLayout();

    G2String nfoText;
    std::uint32_t nfoValue1 = 0;
    std::uint32_t nfoValue2 = 0;
};

class G2SystemLogEvent : public G2Record<G2SystemLogEvent, G2Event> {
public:
    static constexpr std::int32_t kCode = 300023;

    static const G2RecordLayout& recordLayout();

    explicit G2SystemLogEvent(std::uint32_t logValue = 0) : G2Record(kCode), logValue(logValue) {}

    std::uint8_t logKind = 0;
    std::uint32_t logValue;
};

}  // namespace Ovix
