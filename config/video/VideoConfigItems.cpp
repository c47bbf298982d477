// The records inside the video section's parts: PTZ, privacy masks, MAT,
// fish-eye regions and the multi-view area of a stream.

#include "config/set/ConfigLayout.h"
#include "config/video/VideoConfig.h"

namespace Ovix {

// The record type of each StreamConfig's multiViewInfo member: one nested rectangle plus three
// 16-bit digital PTZ values. It holds no list, so its layout carries no in-place flag.
const G2RecordLayout& VideoConfigMultiViewInfo::recordLayout() {
    using C = VideoConfigMultiViewInfo;
    using namespace G2RecordKit;
    // Each entry binds a member to an item number and a name. The area is one nested rectangle
    // record, not four separate numbers.
    static constexpr G2RecordField kFields[] = {
        record<&C::area>(1).named(u"Area"),
        int16<&C::digitalPtzEncScale>(2).named(u"DigitalPtzEncScale"),
        int16<&C::digitalPtzOffsetX>(3).named(u"DigitalPtzOffsetX"),
        int16<&C::digitalPtzOffsetY>(4).named(u"DigitalPtzOffsetY"),
    };
    // A function-local static constexpr layout is built once, at compile time. Every call
    // therefore returns the same object, and no order of static initialisation matters. Every
    // layout below follows the same pattern.
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VideoConfigMultiViewInfo", kFields, kConfigRecord);
    return kLayout;
}

// Numbering here starts at 2.
const G2RecordLayout& VideoConfigFishEyeInfo::RegionInfo::recordLayout() {
    using C = VideoConfigFishEyeInfo::RegionInfo;
    using namespace G2RecordKit;
    // outputRect (11) is listed ahead of the zoom fraction (12, 13), although it is the last
    // member. The list order does not follow the member order, so keep each number paired with its
    // member when moving an entry.
    static constexpr G2RecordField kFields[] = {
        uint32<&C::transMode>(2).named(u"TransMode"),
        int32<&C::topAngle>(3).named(u"TopAngle"),
        int32<&C::bottomAngle>(4).named(u"BottomAngle"),
        int32<&C::panValue>(5).named(u"PanValue"),
        int32<&C::tiltValue>(6).named(u"TiltValue"),
        int32<&C::roiX>(7).named(u"RoiX"),
        int32<&C::roiY>(8).named(u"RoiY"),
        int32<&C::orientation>(9).named(u"Orientation"),
        int32<&C::horRange>(10).named(u"HorRange"),
        record<&C::outputRect>(11).named(u"OutputRect"),
        int32<&C::zoomNum>(12).named(u"ZoomNum"),
        int32<&C::zoomDenom>(13).named(u"ZoomDenom"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"VideoConfigFishEyeInfo::RegionInfo", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& VideoConfigFishEyeInfo::recordLayout() {
    using C = VideoConfigFishEyeInfo;
    using namespace G2RecordKit;
    // Use takes the highest number, 19, yet is listed first, and the other numbers start at 12.
    // For the map, ids {4, 7} with indexes {0, 1} give {4:0, 7:1}. Two ids with three indexes, or
    // two empty arrays, leave the map empty. Ids {4, 4} with indexes {0, 1} give {4:1}.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(19).named(u"Use"),
        uint32<&C::mountedPosition>(12).named(u"MountedPosition"),
        uint16<&C::regionComposition>(13).named(u"RegionComposition"),
        records<&C::region>(14).named(u"Region"),
        map<&C::streamRegions>(15, 16).named(u"StreamId", u"RegionIndex").equalNonZero().clearWhenBoth(),
        uint16<&C::width>(17).named(u"Width"),
        uint16<&C::height>(18).named(u"Height"),
    };
    // The flag is what makes the region list one of the lists the header marks as read in place.
    // The other two layouts here that carry lists but no flag are the multi-view area (which has
    // none) and MAT.
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"VideoConfigFishEyeInfo", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

const G2RecordLayout& VideoConfigPtz::Scan::recordLayout() {
    using C = VideoConfigPtz::Scan;
    using namespace G2RecordKit;
    // Seven items numbered 1 to 7 in member order, two per source line. Title is text; the rest
    // are fixed-width numbers, with both preset bounds signed.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::valid>(1).named(u"Valid"),         text<&C::title>(2).named(u"Title"),
        int16<&C::presetFrom>(3).named(u"PresetFrom"), int16<&C::presetTo>(4).named(u"PresetTo"),
        uint8<&C::speed>(5).named(u"Speed"),           uint16<&C::dwellTime>(6).named(u"DwellTime"),
        uint8<&C::direction>(7).named(u"Direction"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VideoConfigPtz::Scan", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& VideoConfigPtz::Tour::Item::recordLayout() {
    using C = VideoConfigPtz::Tour::Item;
    using namespace G2RecordKit;
    // Three items numbered 1 to 3, following member order.
    static constexpr G2RecordField kFields[] = {
        uint16<&C::command>(1).named(u"Command"),
        uint8<&C::speed>(2).named(u"Speed"),
        uint16<&C::dwellTime>(3).named(u"DwellTime"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VideoConfigPtz::Tour::Item", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& VideoConfigPtz::Tour::recordLayout() {
    using C = VideoConfigPtz::Tour;
    using namespace G2RecordKit;
    // tourItem takes number 4, and no entry in this layout uses number 3.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::valid>(1).named(u"Valid"),
        text<&C::title>(2).named(u"Title"),
        records<&C::tourItem>(4).named(u"TourItem"),
    };
    // The in-place flag covers tourItem, the only list in a tour.
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"VideoConfigPtz::Tour", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

const G2RecordLayout& VideoConfigPtz::Preset::Item::recordLayout() {
    using C = VideoConfigPtz::Preset::Item;
    using namespace G2RecordKit;
    // name (2) is listed before zoom (3), though zoom is the earlier member.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::valid>(1).named(u"Valid"),
        text<&C::name>(2).named(u"Name"),
        uint32<&C::zoom>(3).named(u"Zoom"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VideoConfigPtz::Preset::Item", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& VideoConfigPtz::Preset::recordLayout() {
    using C = VideoConfigPtz::Preset;
    using namespace G2RecordKit;
    // The preset record is nothing but its item list, so the flag below is what puts that list in
    // place.
    static constexpr G2RecordField kFields[] = {records<&C::presetItem>(1).named(u"PresetItem")};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"VideoConfigPtz::Preset", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

const G2RecordLayout& VideoConfigPtz::Pattern::Item::recordLayout() {
    using C = VideoConfigPtz::Pattern::Item;
    using namespace G2RecordKit;
    // Two items, validity and name; a pattern item has no zoom, unlike a preset item.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::valid>(1).named(u"Valid"),
        text<&C::name>(2).named(u"Name"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VideoConfigPtz::Pattern::Item", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& VideoConfigPtz::Pattern::recordLayout() {
    using C = VideoConfigPtz::Pattern;
    using namespace G2RecordKit;
    // As with Preset, a single list field, numbered 1.
    static constexpr G2RecordField kFields[] = {records<&C::patternItem>(1).named(u"PatternItem")};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"VideoConfigPtz::Pattern", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

const G2RecordLayout& VideoConfigPtz::recordLayout() {
    using C = VideoConfigPtz;
    using namespace G2RecordKit;
    // Scan (2) is listed before Tour (1). Preset and pattern are whole nested records at 11 and
    // 12, while scans and tours are lists held directly here. reset() on RestoreOperation is what
    // empties the set before each read; being a std::set, it keeps one copy of any code that
    // appears twice.
    static constexpr G2RecordField kFields[] = {
        records<&C::scan>(2).named(u"Scan"),
        records<&C::tour>(1).named(u"Tour"),
        uint16<&C::autoRunCommand>(3).named(u"AutoRunCommand"),
        uint16<&C::autoRunWaitTime>(4).named(u"AutoRunWaitTime"),
        uint8<&C::autoPanDirection>(5).named(u"AutoPanDirection"),
        uint8<&C::autoFlip>(6).named(u"AutoFlip"),
        uint8<&C::tiltRange>(7).named(u"TiltRange"),
        uint8<&C::homeFuncMode>(8).named(u"HomeFuncMode"),
        uint16<&C::homeFuncPreset>(9).named(u"HomeFuncPreset"),
        numbers<&C::restoreOperation>(10).named(u"RestoreOperation").reset(),
        record<&C::preset>(11).named(u"Preset"),
        record<&C::pattern>(12).named(u"Pattern"),
        uint16<&C::resetInterval>(13).named(u"ResetInterval"),
        uint8<&C::azimuth>(14).named(u"Azimuth"),
    };
    // The flag covers scan and tour; each nested record's lists are governed by that record's own
    // layout.
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"VideoConfigPtz", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

const G2RecordLayout& VideoConfigPrivacyMask::PrivacyMaskItem::recordLayout() {
    using C = VideoConfigPrivacyMask::PrivacyMaskItem;
    using namespace G2RecordKit;
    // Use (2) is listed before the masks (1). The 32-bit and 64-bit rectangle lists are separate
    // items of different record types, so neither is derived from the other.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(2).named(u"Use"),
        records<&C::privacyMask>(1).named(u"PrivacyMask"),
        records<&C::privacyMaskAbsolute>(3).named(u"PrivacyMaskAbsolute"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"VideoConfigPrivacyMask::PrivacyMaskItem", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

// Only privacyMaskItem is a list; numbers 2 to 6 are the per-camera limit and the grid dimensions.
const G2RecordLayout& VideoConfigPrivacyMask::recordLayout() {
    using C = VideoConfigPrivacyMask;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        records<&C::privacyMaskItem>(1).named(u"PrivacyMaskItem"),
        uint32<&C::maxMasksForCamera>(2).named(u"MaxMasksForCamera"),
        uint32<&C::unitCellWidth>(3).named(u"UnitCellWidth"),
        uint32<&C::unitCellHeight>(4).named(u"UnitCellHeight"),
        uint16<&C::gridSizeX>(5).named(u"GridSizeX"),
        uint16<&C::gridSizeY>(6).named(u"GridSizeY"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"VideoConfigPrivacyMask", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

const G2RecordLayout& VideoConfigMat::recordLayout() {
    using C = VideoConfigMat;
    using namespace G2RecordKit;
    // Numbers run 1, 2, 3, 6, 7, 8 and then 4 for the frame-rate list; no entry uses 5.
    // sensitivityNight (6) follows inactivityPeriod here, although it is declared before it.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::matOn>(1).named(u"MatOn"),
        uint32<&C::sensitivityDay>(2).named(u"SensitivityDay"),
        uint32<&C::inactivityPeriod>(3).named(u"InactivityPeriod"),
        uint32<&C::sensitivityNight>(6).named(u"SensitivityNight"),
        uint32<&C::dayTimeBegin>(7).named(u"DayTimeBegin"),
        uint32<&C::dayTimeEnd>(8).named(u"DayTimeEnd"),
        numbers<&C::streamFrameRate>(4).named(u"StreamFrameRate"),
    };
    // Plain kConfigRecord, without kListsInPlace. streamFrameRate is therefore the one list in
    // this file that the header does not mark as read in place.
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VideoConfigMat", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
