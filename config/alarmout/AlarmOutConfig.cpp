#include "config/alarmout/AlarmOutConfig.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& AlarmOutConfigAlarmOutItem::recordLayout() {
    using C = AlarmOutConfigAlarmOutItem;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::type>(1).named(u"Type"),
        text<&C::title>(2).named(u"Title"),
        boolean<&C::use>(3).named(u"Use"),
        uint8<&C::trait>(4).named(u"Trait"),
        int32<&C::itemDwellTime>(5).named(u"ItemDwellTime"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"AlarmOutConfigAlarmOutItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& AlarmOutConfigScheduleItem::recordLayout() {
    using C = AlarmOutConfigScheduleItem;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::camera>(1).named(u"Camera"),
        uint8<&C::mode>(2).named(u"Mode"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"AlarmOutConfigScheduleItem", kFields, kConfigRecord | G2RecordLayout::kBaseAfter);
    return kLayout;
}

const G2RecordLayout& AlarmOutConfig::recordLayout() {
    using C = AlarmOutConfig;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::dwellTime>(1).named(u"DwellTime"),
        records<&C::alarmOutList>(3).named(u"AlarmOutList"),
        records<&C::scheduleList>(2).named(u"ScheduleList"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"AlarmOutConfig", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

}  // namespace Ovix
