#pragma once
// The event sub-sections that work on a grid of cells laid over the camera
// image (one byte per cell, row after row): motion and face detection, trip
// zones and auto tracking.

#include <cstdint>
#include <vector>

#include "config/event/EventConfigActionToTake.h"
#include "core/record/G2Record.h"

namespace Ovix {

// The image and grid of a detection sub-section, with the ignore and day
// settings all its items share.
class EventConfigDetectionArea : public G2Record<EventConfigDetectionArea> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t imageSizeX = 0;
    std::uint16_t imageSizeY = 0;
    std::uint16_t gridSizeX = 0;
    std::uint16_t gridSizeY = 0;
    bool useIgnoreTime = false;
    std::int32_t ignoreInterval = -1;
    std::uint32_t dayTimeBegin = 0;
    std::uint32_t dayTimeEnd = 0;
};

// How readily a detection item fires, by day and at night: its items stand
// at the item's own level.
class EventConfigDetectionLevels : public G2Record<EventConfigDetectionLevels> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t sensitivityDay = 1;
    std::uint32_t sensitivityNight = 1;
    std::uint32_t minBlockDay = 1;
    std::uint32_t minBlockNight = 1;
};

// Motion detection. Items that a read adds take the section's grid size as
// read; after a read of the list every item takes it, and a grid that came
// packed is expanded to one byte per cell.
class EventConfigMotion : public G2Record<EventConfigMotion, EventConfigDetectionArea> {
public:
    static const G2RecordLayout& recordLayout();

    class MotionItem : public G2Record<MotionItem> {
    public:
        static const G2RecordLayout& recordLayout();

        // The grid of columns x rows cells of 0.
        explicit MotionItem(std::uint16_t columns = 0, std::uint16_t rows = 0);

        // Expands a grid that this read took from its packed item and that
        // proves packed: by its length (the packed length of the grid size,
        // shorter than the cells) or, failing that, by a cell other than 0
        // and 1. Works packedGridReceived out afresh.
        void unpackMotionGrid();

        bool use = false;
        // The last read expanded a packed grid: the grid then goes out as
        // it is under the packed item's tag, keyed "Unused".
        bool packedGridReceived = false;
        std::vector<std::uint8_t> newGridArea;
        EventConfigDetectionLevels levels;
        bool viewZone = false;
        bool ptzMotion = false;
        // The last read found the PtzMotion item.
        bool ptzMotionPresent = false;
        // The grid size the item was built or last read with.
        std::uint16_t gridColumns = 0;
        std::uint16_t gridRows = 0;
        EventConfigActionToTake action;
        // The last read took the grid from the packed item.
        bool gridFromZoneInfo = false;
    };

    std::vector<MotionItem> motionItem;
};

// Face detection: a grid of one byte per cell, never packed.
class EventConfigFaceDetection : public G2Record<EventConfigFaceDetection, EventConfigDetectionArea> {
public:
    static const G2RecordLayout& recordLayout();

    class FaceDetectionItem : public G2Record<FaceDetectionItem> {
    public:
        static const G2RecordLayout& recordLayout();

        explicit FaceDetectionItem(std::uint16_t columns = 0, std::uint16_t rows = 0);

        bool use = false;
        std::vector<std::uint8_t> newGridArea;
        EventConfigDetectionLevels levels;
        bool viewZone = false;
        std::uint32_t maxDetectCount = 0;
        std::uint16_t gridColumns = 0;
        std::uint16_t gridRows = 0;
        EventConfigActionToTake action;
    };

    std::vector<FaceDetectionItem> faceDetectionItem;
};

class EventConfigTripZone : public G2Record<EventConfigTripZone> {
public:
    static const G2RecordLayout& recordLayout();

    class TripZoneItem : public G2Record<TripZoneItem> {
    public:
        static const G2RecordLayout& recordLayout();

        // Unlike a motion item, the grid starts empty.
        explicit TripZoneItem(std::uint16_t columns = 0, std::uint16_t rows = 0)
            : gridColumns(columns), gridRows(rows) {}

        bool use = false;
        bool viewZone = false;
        std::uint8_t direction = 0;
        std::uint32_t sensitivityDay = 1;
        std::uint32_t sensitivityNight = 1;
        // The section's grid size when the item was created.
        std::uint16_t gridColumns = 0;
        std::uint16_t gridRows = 0;
        std::vector<std::uint8_t> gridArea;
        EventConfigActionToTake action;
    };

    std::int32_t ignoreInterval = -1;
    std::uint32_t dayTimeBegin = 0;
    std::uint32_t dayTimeEnd = 0;
    std::uint16_t gridSizeX = 0;
    std::uint16_t gridSizeY = 0;
    // Items a read adds take the grid size just read; items already there
    // keep theirs.
    std::vector<TripZoneItem> tripZoneItem;
};

// Auto tracking. The list and an item's grid are taken afresh on every read.
class EventConfigAutoTracking : public G2Record<EventConfigAutoTracking> {
public:
    static const G2RecordLayout& recordLayout();

    class AutoTrackingItem : public G2Record<AutoTrackingItem> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        bool useZoom = false;
        std::uint32_t objectSize = 0;
        std::vector<std::uint8_t> gridArea;
        // The item's own grid size; nothing copies the section's into it.
        std::uint16_t gridSizeX = 0;
        std::uint16_t gridSizeY = 0;
        std::int32_t panLimitLeft = 0;
        std::int32_t panLimitRight = 0;
        std::int32_t tiltLimitTop = 0;
        std::int32_t tiltLimitBottom = 0;
        std::int32_t waitingTime = 0;
        EventConfigActionToTake action;
    };

    std::uint16_t imageSizeX = 0;
    std::uint16_t imageSizeY = 0;
    std::uint16_t gridSizeX = 0;
    std::uint16_t gridSizeY = 0;
    std::vector<AutoTrackingItem> autoTrackingItems;
};

}  // namespace Ovix
