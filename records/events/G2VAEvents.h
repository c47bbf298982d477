#pragma once
// Events of the people-counting analytics: G2VAEvent adds two values to the
// event; G2PeopleCountSetupEvent carries the counting setup with a still of
// the scene, G2PeopleCountEvent one count.

#include <cstdint>
#include <memory>
#include <vector>

#include "records/analytics/G2Shape.h"
#include "records/events/G2Event.h"
#include "records/media/G2Frame.h"

namespace Ovix {

class G2VAEvent : public G2Record<G2VAEvent, G2Event> {
public:
    static const G2RecordLayout& recordLayout();

    explicit G2VAEvent(std::int32_t code = 0, std::uint32_t parameter = kNoParameter, std::uint8_t extraByte = 0,
                       std::uint32_t vaValue1 = 0, std::uint32_t vaValue2 = 0)
        : G2Record(code, parameter, extraByte), vaValue1(vaValue1), vaValue2(vaValue2) {}

    std::uint32_t vaValue1;
    std::uint32_t vaValue2;
};

class G2PeopleCountSetupEvent : public G2Record<G2PeopleCountSetupEvent, G2VAEvent> {
public:
    static constexpr std::int32_t kCode = 800000;

    static const G2RecordLayout& recordLayout();

    explicit G2PeopleCountSetupEvent(std::uint32_t parameter = kNoParameter, std::uint8_t extraByte = 0,
                                     std::uint32_t vaValue2 = 0)
        : G2Record(kCode, parameter, extraByte, 0, vaValue2) {}

    G2PolygonF32 setupPolygon;
    G2LineF32 setupLine1;
    G2PointF32 setupPoint1;
    G2PointF32 setupPoint2;
    G2RectangleF32 setupRectangle;
    G2LineF32 setupLine2;
    float setupValue = 0;
    // A read points the snapshot at snapshotBuffer, the event's own copy of
    // the payload, which copies of the event share.
    G2Frame snapshot;
    std::shared_ptr<const std::vector<std::uint8_t>> snapshotBuffer;
};

class G2PeopleCountEvent : public G2Record<G2PeopleCountEvent, G2VAEvent> {
public:
    static const G2RecordLayout& recordLayout();

    explicit G2PeopleCountEvent(std::int32_t code = 0, std::uint32_t parameter = kNoParameter,
                                std::uint8_t extraByte = 0, std::uint32_t countValue = 0)
        : G2Record(code, parameter, extraByte), countValue(countValue) {}

    std::uint32_t countValue;
};

}  // namespace Ovix
