// The people-counting, heat-map and queue-management parts of the
// video-analytics section.

#include "config/set/ConfigLayout.h"
#include "config/va/VAConfig.h"

namespace Ovix {

// Layouts of the people-counting, heat-map and queue-management parts of the video-analytics
// section. Each part is a list of items under tag 1, marked fresh and reset. Each item maps its
// members to numbered tags with the names the tree form uses. Nested lists of polygons or zone
// records are marked the same way, plus noEmptyNode. Tags need not be contiguous: both the
// heat-map item and the queue item jump from 2 to 6.
const G2RecordLayout& VAConfig::PeopleCounting::Item::recordLayout() {
    using C = Item;
    using namespace G2RecordKit;
    // The shapes are nested records with layouts of their own; only the flag and the aspect ratio
    // are plain values here.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        record<&C::headPosition>(2).named(u"HeadPosition"),
        record<&C::allArea>(3).named(u"AllArea"),
        record<&C::majorAxis>(4).named(u"MajorAxis"),
        float32<&C::axisAspectRatio>(5).named(u"AxisAspectRatio"),
        record<&C::crossingLine>(6).named(u"CrossingLine"),
        record<&C::pointIn>(7).named(u"PointIn"),
        record<&C::pointOut>(8).named(u"PointOut"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VAConfig::PeopleCounting::Item", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& VAConfig::PeopleCounting::recordLayout() {
    using C = PeopleCounting;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {records<&C::items>(1).named(u"Item").fresh().reset()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VAConfig::PeopleCounting", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& VAConfig::HeatMap::Item::recordLayout() {
    using C = Item;
    using namespace G2RecordKit;
    // Zone here is a list of polygons, unlike the single polygon a queue zone holds.
    // recordDuration's absentAs(1) matches its member default.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        records<&C::zone>(2).named(u"Zone").fresh().reset().noEmptyNode(),
        uint16<&C::cooldown>(6).named(u"Cooldown"),
        boolean<&C::useIgnoreTime>(7).named(u"UseIgnoreTime"),
        uint32<&C::ignoreTimeBegin>(8).named(u"IgnoreTimeBegin"),
        uint32<&C::ignoreTimeEnd>(9).named(u"IgnoreTimeEnd"),
        uint16<&C::recordDuration>(10).named(u"RecordDuration").absentAs(1),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VAConfig::HeatMap::Item", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& VAConfig::HeatMap::recordLayout() {
    using C = HeatMap;
    using namespace G2RecordKit;
    // Same list shape as the people-counting part; the three part layouts differ only in item type
    // and layout name.
    static constexpr G2RecordField kFields[] = {records<&C::items>(1).named(u"Item").fresh().reset()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VAConfig::HeatMap", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& VAConfig::QueueManagement::ZoneInfo::recordLayout() {
    using C = ZoneInfo;
    using namespace G2RecordKit;
    // Each limit and its use flag travel as separate items, so a limit's value is carried even
    // when its flag is off.
    static constexpr G2RecordField kFields[] = {
        record<&C::zone>(1).named(u"Zone"),
        float32<&C::maxWaitTime>(2).named(u"MaxWaitTime"),
        int32<&C::maxPeople>(3).named(u"MaxPeople"),
        boolean<&C::useMaxWaitTime>(4).named(u"UseMaxWaitTime"),
        boolean<&C::useMaxPeople>(5).named(u"UseMaxPeople"),
        record<&C::majorAxis>(6).named(u"MajorAxis"),
        float32<&C::axisAspectRatio>(7).named(u"AxisAspectRatio"),
        text<&C::name>(8).named(u"Name"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"VAConfig::QueueManagement::ZoneInfo", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& VAConfig::QueueManagement::Item::recordLayout() {
    using C = Item;
    using namespace G2RecordKit;
    // mode's absentAs(0) matches its member default; each zone entry is a nested record of
    // ZoneInfo's layout.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        records<&C::zoneInfo>(2).named(u"ZoneInfo").fresh().reset().noEmptyNode(),
        float32<&C::ignoreTime>(6).named(u"IgnoreTime"),
        uint8<&C::mode>(7).named(u"Mode").absentAs(0),
        record<&C::headPosition>(8).named(u"HeadPosition"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VAConfig::QueueManagement::Item", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& VAConfig::QueueManagement::recordLayout() {
    using C = QueueManagement;
    using namespace G2RecordKit;
    // Tag 1 again: every part keeps its list under the same tag, and the part's own tag comes from
    // the section's parts layout.
    static constexpr G2RecordField kFields[] = {records<&C::items>(1).named(u"Item").fresh().reset()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VAConfig::QueueManagement", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
