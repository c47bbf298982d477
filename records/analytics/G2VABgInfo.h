#pragma once
// The background information of a device's video-analytics functions (packet
// 422): per key, the geometry of heat-map, people-counting and
// queue-management analytics.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "records/analytics/G2Shape.h"
#include "records/media/G2ChannelSet.h"
#include "records/media/G2Spot.h"

namespace Ovix {

class G2VAPeopleCountBgInfo : public G2Record<G2VAPeopleCountBgInfo> {
public:
    static const G2RecordLayout& recordLayout();

    G2LineF32 crossingLine;
    G2PointF32 pointIn;
    G2PointF32 pointOut;
    std::uint32_t auxValue = 0;
    G2Spot spot;
};

class G2VAHeatMapBgInfo : public G2Record<G2VAHeatMapBgInfo> {
public:
    class ZoneInfo : public G2Record<ZoneInfo> {
    public:
        static const G2RecordLayout& recordLayout();

        G2PolygonF32 area;
        std::uint32_t auxValue = 0;
    };

    static const G2RecordLayout& recordLayout();

    std::vector<ZoneInfo> zones;
    G2Spot spot;
};

class G2VAQueueManagementBgInfo : public G2Record<G2VAQueueManagementBgInfo> {
public:
    // A heat-map zone with a name.
    class ZoneInfo : public G2Record<ZoneInfo, G2VAHeatMapBgInfo::ZoneInfo> {
    public:
        static const G2RecordLayout& recordLayout();

        G2String name;
    };

    static const G2RecordLayout& recordLayout();

    std::vector<ZoneInfo> zones;
    G2Spot spot;
};

// A copy (and a clone) shares the background objects with its source; a read
// makes new ones.
class G2VABgInfo : public G2Record<G2VABgInfo> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t kind = 1;
    std::map<std::int32_t, std::shared_ptr<G2VAHeatMapBgInfo>> heatMapBgInfos;
    std::map<std::int32_t, std::shared_ptr<G2VAPeopleCountBgInfo>> peopleCountBgInfos;
    std::map<std::int32_t, std::shared_ptr<G2VAQueueManagementBgInfo>> queueManagementBgInfos;
    std::int32_t auxValue = -1;
    G2ChannelSet firstChannelSet;
    G2ChannelSet secondChannelSet;
    G2ChannelSet thirdChannelSet;
};

}  // namespace Ovix
