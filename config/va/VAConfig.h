#pragma once
// The video-analytics section of a device configuration (category 19): the
// cameras an analytics device works on, and its people-counting, heat-map
// and queue-management setups. A category-driven section with four parts,
// each a list of items (sub-categories 1 to 4).

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "records/analytics/G2Shape.h"
#include "records/network/G2NetworkInfo.h"

namespace Ovix {

class G2ProductInfo;

class VAConfig : public G2Record<VAConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& partsLayout();

    VAConfig() : BaseConfig(1) {}

    // The analysed cameras. A read starts from an empty list.
    class General : public G2Record<General> {
    public:
        static const G2RecordLayout& recordLayout();

        // One analysed camera: how it is reached, what product it is, and the
        // analysis settings that belong to it. A copy shares the product
        // object; the network record's own copy and assignment apply.
        class Item : public G2Record<Item> {
        public:
            static const G2RecordLayout& recordLayout();

            bool use = false;
            G2String name;
            // The registered MAC address, as text.
            G2String registeredMac;
            // Binary form only: the tree form neither writes nor reads it.
            G2NetworkInfo networkInfo;
            // Travels as a complete binary archive of its own (the product
            // under its tag 1) in one BINARY item; a read replaces it, and
            // leaves none when the item is absent or holds no product.
            std::shared_ptr<G2ProductInfo> productInfo;
            std::int32_t camera = -1;
            std::uint8_t cameraType = 0;
            std::set<std::uint32_t> foregroundDetectionTypes;
            std::uint8_t objectTrackSensitivity = 0;
            std::int32_t hostCamera = -1;
            std::vector<G2PolygonF32> dynamicBackgroundArea;
            std::vector<G2PolygonF32> nonTrackingArea;
        };

        std::vector<Item> items;
    };

    // Lines and areas that count people crossing. A read starts from an empty
    // list.
    class PeopleCounting : public G2Record<PeopleCounting> {
    public:
        static const G2RecordLayout& recordLayout();

        class Item : public G2Record<Item> {
        public:
            static const G2RecordLayout& recordLayout();

            bool use = false;
            G2RectangleF32 headPosition;
            G2PolygonF32 allArea;
            G2LineF32 majorAxis;
            float axisAspectRatio = 0.6f;
            // Counted when crossed, from the "in" side to the "out" side.
            G2LineF32 crossingLine;
            G2PointF32 pointIn;
            G2PointF32 pointOut;
        };

        std::vector<Item> items;
    };

    // Heat-map zones. A read starts from an empty list.
    class HeatMap : public G2Record<HeatMap> {
    public:
        static const G2RecordLayout& recordLayout();

        class Item : public G2Record<Item> {
        public:
            static const G2RecordLayout& recordLayout();

            bool use = false;
            // A read starts from an empty list.
            std::vector<G2PolygonF32> zone;
            std::uint16_t cooldown = 0;
            bool useIgnoreTime = false;
            std::uint32_t ignoreTimeBegin = 0;
            std::uint32_t ignoreTimeEnd = 0;
            std::uint16_t recordDuration = 1;
        };

        std::vector<Item> items;
    };

    // Queue zones with their waiting-time and head-count limits. A read
    // starts from an empty list.
    class QueueManagement : public G2Record<QueueManagement> {
    public:
        static const G2RecordLayout& recordLayout();

        class ZoneInfo : public G2Record<ZoneInfo> {
        public:
            static const G2RecordLayout& recordLayout();

            G2PolygonF32 zone;
            float maxWaitTime = 0.0f;
            std::int32_t maxPeople = 0;
            bool useMaxWaitTime = false;
            bool useMaxPeople = false;
            G2LineF32 majorAxis;
            float axisAspectRatio = 0.0f;
            G2String name;
        };

        class Item : public G2Record<Item> {
        public:
            static const G2RecordLayout& recordLayout();

            bool use = false;
            // A read starts from an empty list.
            std::vector<ZoneInfo> zoneInfo;
            float ignoreTime = 0.0f;
            std::uint8_t mode = 0;
            G2RectangleF32 headPosition;
        };

        std::vector<Item> items;
    };

    General general;
    PeopleCounting peopleCounting;
    HeatMap heatMap;
    QueueManagement queueManagement;
};

}  // namespace Ovix
