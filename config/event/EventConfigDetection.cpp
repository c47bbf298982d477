/*
 * Sets out the detection sections (motion, face detection, trip zone and auto tracking) and the
 * hooks that run around their reads and writes. Items that a read adds are sized from their
 * section's grid size. After the motion or face list is read, a step gives every item that size,
 * and for motion it expands a packed grid. A motion item's grid goes out twice: under item 2,
 * packed or raw once a packed grid came in, and whole under item 9. On a read, item 2 is only a
 * fallback, and noteGridSource records whether it filled the grid, so unpacking acts only on that
 * data.
 */
#include "config/event/EventConfigDetection.h"

#include <algorithm>

#include "config/event/MotionGrid.h"
#include "config/set/ConfigLayout.h"
#include "core/archive/G2TreedArchive.h"
#include "core/record/G2DecodeBudget.h"

namespace Ovix {

namespace {

using MotionItem = EventConfigMotion::MotionItem;
using FaceDetectionItem = EventConfigFaceDetection::FaceDetectionItem;

// Items a read adds take the section's grid size as read so far. Their grid
// stays empty: the item's own read empties it first, and a peer's grid size
// alone never sizes memory.
template <class Item>
void sizedFromSection(const EventConfigDetectionArea& section, Item& item) {
    item.gridColumns = section.gridSizeX;
    item.gridRows = section.gridSizeY;
}

// Does the same as sizedFromSection, but for the trip zone section and its items, which take their
// size from the trip zone's own gridSizeX and gridSizeY.
void sizedTripZone(const EventConfigTripZone& section, EventConfigTripZone::TripZoneItem& item) {
    item.gridColumns = section.gridSizeX;
    item.gridRows = section.gridSizeY;
}

// After the list was read, every item takes the section's grid size; motion
// items then expand a grid that came packed.
void motionItemsRead(EventConfigMotion& section, G2Archive& archive) {
    // Without item 9 no list was read, so the items keep their sizes and grids untouched.
    if (!archive.hasItem(9)) return;
    for (MotionItem& item : section.motionItem) {
        sizedFromSection(section, item);
        // Runs after the size is set because unpackMotionGrid computes the cell count and packed
        // length from gridColumns and gridRows.
        item.unpackMotionGrid();
    }
}

void faceItemsRead(EventConfigFaceDetection& section, G2Archive& archive) {
    if (!archive.hasItem(9)) return;
    // Face items only take the size; their grid is read as is from item 2 and never unpacked.
    for (FaceDetectionItem& item : section.faceDetectionItem) sizedFromSection(section, item);
}

// The grid under tag 2: the packed form, or the cells as they are
// ("Unused") once a packed grid was received. A grid beyond the packed
// form's reach goes out under tag 9 only.
void writeZoneInfo(const MotionItem& item, G2Archive& archive) {
    const bool tree = archive.isTreedArchive();
    // An empty grid writes nothing in a flat archive and an empty ZoneInfo list in a treed one.
    if (item.newGridArea.empty()) {
        if (auto* treed = dynamic_cast<G2TreedArchive*>(&archive)) treed->writeEmptyList(2, u"ZoneInfo");
        return;
    }
    const auto count = static_cast<std::uint32_t>(item.newGridArea.size());
    // A grid that came packed was expanded on read, so it goes back as its cells, named Unused in
    // a treed archive, and is not repacked.
    if (item.packedGridReceived) {
        archive.writeUInt8Array(2, item.newGridArea.data(), count, tree ? G2String(u"Unused") : G2String());
        return;
    }
    // Past kMaxPackedGridCells nothing goes under item 2 and the grid leaves only under item 9.
    // The product is taken in 64 bits because two 16-bit sizes multiplied as int, e.g. 65535 ×
    // 65535, exceed int's range.
    if (std::uint64_t(item.gridColumns) * item.gridRows > kMaxPackedGridCells) return;
    const std::vector<std::uint8_t> packed = packMotionGrid(item.newGridArea, item.gridColumns, item.gridRows);
    archive.writeUInt8Array(2, packed.data(), static_cast<std::uint32_t>(packed.size()),
                            tree ? G2String(u"ZoneInfo") : G2String());
}

void noteGridSource(MotionItem& item, G2Archive& archive) {
    // This is true only when item 9 is absent and item 2 is there, that is, when the fallback
    // filled the grid; unpackMotionGrid unpacks nothing unless it is set.
    item.gridFromZoneInfo = !archive.hasItem(9) && archive.hasItem(2);
}

void notePtzMotion(MotionItem& item, G2Archive& archive) {
    // Records whether item 10 was present, which ptzMotion alone cannot show because a missing
    // item and false look the same.
    item.ptzMotionPresent = archive.hasItem(10);
}

}  // namespace

// The grid starts with columns × rows cells, all 0; e.g. 16 × 12 gives 192 zeroed cells.
EventConfigMotion::MotionItem::MotionItem(std::uint16_t columns, std::uint16_t rows)
    : newGridArea(std::size_t(columns) * rows, 0), gridColumns(columns), gridRows(rows) {}

EventConfigFaceDetection::FaceDetectionItem::FaceDetectionItem(std::uint16_t columns, std::uint16_t rows)
    : newGridArea(std::size_t(columns) * rows, 0), gridColumns(columns), gridRows(rows) {}

void EventConfigMotion::MotionItem::unpackMotionGrid() {
    // The note is taken and cleared at once, so each read's note serves one unpack only.
    const bool fromZoneInfo = gridFromZoneInfo;
    gridFromZoneInfo = false;
    const std::uint64_t cells = std::uint64_t(gridColumns) * gridRows;
    // The flag is cleared before any early return, so a grid read from item 9, or one too large,
    // is treated as whole cells and packed again on the next write if it fits.
    packedGridReceived = false;
    // Only grids that came from item 2 and fit within kMaxPackedGridCells can be taken as packed.
    if (!fromZoneInfo || cells > kMaxPackedGridCells) return;
    const std::uint64_t packedLength = packedGridBytes(gridColumns, gridRows);
    // The grid is taken as packed when its length equals the packed length and that length is
    // below the cell count, or when any byte exceeds 1, which whole cells of 0 and 1 never hold.
    // For example, {0,1,3,0} counts as packed by the second test.
    packedGridReceived = (newGridArea.size() == packedLength && packedLength < cells) ||
                         std::any_of(newGridArea.begin(), newGridArea.end(), [](std::uint8_t v) { return v > 1; });
    if (!packedGridReceived) return;
    // The full cell count is charged to the decode budget before the grid expands to that many
    // bytes.
    G2RecordKit::chargeDecode(cells);
    newGridArea = Ovix::unpackMotionGrid(newGridArea, gridColumns, gridRows);
}

const G2RecordLayout& EventConfigDetectionArea::recordLayout() {
    using C = EventConfigDetectionArea;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::imageSizeX>(1).named(u"ImageSizeX"),
        uint16<&C::imageSizeY>(2).named(u"ImageSizeY"),
        uint16<&C::gridSizeX>(3).named(u"GridSizeX"),
        uint16<&C::gridSizeY>(4).named(u"GridSizeY"),
        boolean<&C::useIgnoreTime>(5).named(u"UseIgnoreTime"),
        int32<&C::ignoreInterval>(6).named(u"IgnoreInterval"),
        uint32<&C::dayTimeBegin>(7).named(u"DayTimeBegin"),
        uint32<&C::dayTimeEnd>(8).named(u"DayTimeEnd"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigDetectionArea", kFields, kConfigRecord);
    return kLayout;
}

// Numbered 3 to 6 because the motion and face items inline these fields into their own level,
// between the grid (2) and ViewZone (7).
const G2RecordLayout& EventConfigDetectionLevels::recordLayout() {
    using C = EventConfigDetectionLevels;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::sensitivityDay>(3).named(u"SensitivityDay"),
        uint32<&C::sensitivityNight>(4).named(u"SensitivityNight"),
        uint32<&C::minBlockDay>(5).named(u"MinBlockDay"),
        uint32<&C::minBlockNight>(6).named(u"MinBlockNight"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigDetectionLevels", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigMotion::MotionItem::recordLayout() {
    using C = MotionItem;
    using namespace G2RecordKit;
    // Both grid fields fill newGridArea: item 9 whole, and item 2 through writeZoneInfo on a write
    // and as the fallback on a read. The two note steps follow the items they check.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        numbers<&C::newGridArea>(2).named(u"ZoneInfo").writtenBy<&writeZoneInfo>().fallbackFor(9).reset().noEquality(),
        numbers<&C::newGridArea>(9).named(u"NewGridArea"),
        step<nullptr, &noteGridSource>(),
        inlineRecord<&C::levels>().named(u"Levels"),
        boolean<&C::viewZone>(7).named(u"ViewZone"),
        boolean<&C::ptzMotion>(10).named(u"PtzMotion"),
        step<nullptr, &notePtzMotion>(),
        record<&C::action>(8).named(u"Action"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigMotion::MotionItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigMotion::recordLayout() {
    using C = EventConfigMotion;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        records<&C::motionItem>(9).named(u"MotionItem").inPlaceFrom<&sizedFromSection<MotionItem>>(),
        step<nullptr, &motionItemsRead>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigMotion", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigFaceDetection::FaceDetectionItem::recordLayout() {
    using C = FaceDetectionItem;
    using namespace G2RecordKit;
    // The face grid has a single reset item, 2, unlike the motion item's pair of items 2 and 9.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        numbers<&C::newGridArea>(2).named(u"NewGridArea").reset(),
        inlineRecord<&C::levels>().named(u"Levels"),
        boolean<&C::viewZone>(7).named(u"ViewZone"),
        record<&C::action>(8).named(u"Action"),
        uint32<&C::maxDetectCount>(9).named(u"MaxDetectCount"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"EventConfigFaceDetection::FaceDetectionItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigFaceDetection::recordLayout() {
    using C = EventConfigFaceDetection;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        records<&C::faceDetectionItem>(9).named(u"FaceDetectionItem").inPlaceFrom<&sizedFromSection<FaceDetectionItem>>(),
        step<nullptr, &faceItemsRead>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigFaceDetection", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigTripZone::TripZoneItem::recordLayout() {
    using C = TripZoneItem;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        uint32<&C::sensitivityDay>(2).named(u"SensitivityDay"),
        uint32<&C::sensitivityNight>(3).named(u"SensitivityNight"),
        boolean<&C::viewZone>(4).named(u"ViewZone"),
        numbers<&C::gridArea>(5).named(u"GridArea"),
        record<&C::action>(6).named(u"Action"),
        uint8<&C::direction>(7).named(u"Direction"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigTripZone::TripZoneItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigTripZone::recordLayout() {
    using C = EventConfigTripZone;
    using namespace G2RecordKit;
    // GridSizeX and GridSizeY are listed before the list though numbered after it, so
    // sizedTripZone sees them when it sizes new items.
    static constexpr G2RecordField kFields[] = {
        int32<&C::ignoreInterval>(1).named(u"IgnoreInterval"),
        uint32<&C::dayTimeBegin>(2).named(u"DayTimeBegin"),
        uint32<&C::dayTimeEnd>(3).named(u"DayTimeEnd"),
        uint16<&C::gridSizeX>(5).named(u"GridSizeX"),
        uint16<&C::gridSizeY>(6).named(u"GridSizeY"),
        records<&C::tripZoneItem>(4).named(u"TripZoneItem").inPlaceFrom<&sizedTripZone>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigTripZone", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigAutoTracking::AutoTrackingItem::recordLayout() {
    using C = AutoTrackingItem;
    using namespace G2RecordKit;
    // Each auto-tracking item carries its own grid size under items 5 and 6 and is not sized from
    // the section; GridArea is taken afresh on each read.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        boolean<&C::useZoom>(2).named(u"UseZoom"),
        uint32<&C::objectSize>(3).named(u"ObjectSize"),
        numbers<&C::gridArea>(4).named(u"GridArea").reset().noEmptyNode(),
        uint16<&C::gridSizeX>(5).named(u"GridSizeX"),
        uint16<&C::gridSizeY>(6).named(u"GridSizeY"),
        int32<&C::panLimitLeft>(7).named(u"PanLimitLeft"),
        int32<&C::panLimitRight>(8).named(u"PanLimitRight"),
        int32<&C::tiltLimitTop>(9).named(u"TiltLimitTop"),
        int32<&C::tiltLimitBottom>(10).named(u"TiltLimitBottom"),
        int32<&C::waitingTime>(11).named(u"WaitingTime"),
        record<&C::action>(12).named(u"Action"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"EventConfigAutoTracking::AutoTrackingItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigAutoTracking::recordLayout() {
    using C = EventConfigAutoTracking;
    using namespace G2RecordKit;
    // The item list starts from nothing on each read, and no sizing hook runs for new items,
    // unlike the motion, face and trip zone lists.
    static constexpr G2RecordField kFields[] = {
        uint16<&C::imageSizeX>(1).named(u"ImageSizeX"),
        uint16<&C::imageSizeY>(2).named(u"ImageSizeY"),
        uint16<&C::gridSizeX>(3).named(u"GridSizeX"),
        uint16<&C::gridSizeY>(4).named(u"GridSizeY"),
        records<&C::autoTrackingItems>(5).named(u"AutoTrackingItems").fresh().reset().noEmptyNode(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigAutoTracking", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
