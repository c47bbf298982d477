#pragma once
// A device's live video-analytics results for one moment: people counting
// (packet 412), queue management (packet 420) and heat map (packet 383).

#include <cstdint>
#include <map>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "records/analytics/G2Shape.h"
#include "records/media/G2Spot.h"

namespace Ovix {

class G2PeopleCountLiveInfo : public G2Record<G2PeopleCountLiveInfo> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t value1 = 16;
    std::int32_t value2 = -1;
    std::int32_t value6 = -1;
    std::int32_t value3 = -1;
    std::int32_t value4 = -1;
    G2Spot spot;
    // Of a repeated key the first rectangle stays.
    std::map<G2String, G2RectangleF32> rectangles;
};

class G2QueueManagementLiveInfo : public G2Record<G2QueueManagementLiveInfo> {
public:
    class Object : public G2Record<Object> {
    public:
        static const G2RecordLayout& recordLayout();

        G2String text;
        G2RectangleF32 rectangle;
        std::uint32_t value3 = 0;
    };

    static const G2RecordLayout& recordLayout();

    std::uint8_t value1 = 16;
    std::int32_t value2 = -1;
    std::int32_t value6 = -1;
    // Of a repeated key the last object stays.
    std::map<G2String, Object> objects;
    // Not in the raw form.
    G2Spot spot;
    std::uint32_t value7 = 0;
};

class G2HeatMapLiveInfo : public G2Record<G2HeatMapLiveInfo> {
public:
    static const G2RecordLayout& recordLayout();

    // Above 16, the raw form carries neither value2 to value4 nor values.
    std::uint8_t value1 = 16;
    std::int32_t value2 = -1;
    std::int32_t value8 = -1;
    std::uint16_t value3 = 0;
    std::uint16_t value4 = 0;
    std::int32_t value7 = -1;
    std::vector<std::uint8_t> values;
    G2Spot spot;
    std::uint8_t value9 = 0;
};

}  // namespace Ovix
