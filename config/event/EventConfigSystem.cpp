/*
 * Lays out the device's self-monitoring event record for writing and reading. One static table
 * maps each switch, threshold, interval list and action to a numeric tag and a key. The
 * record-check schedule entries get a table of their own.
 */
#include "config/event/EventConfigSystem.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& EventConfigSystem::RecordCheckSchedule::recordLayout() {
    using C = RecordCheckSchedule;
    using namespace G2RecordKit;
    // Day, begin, end and interval take tags 1 to 4 in order; the uint8, uint32 and uint16 helpers
    // match the member types.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::day>(1).named(u"Day"),
        uint32<&C::beginTime>(2).named(u"BeginTime"),
        uint32<&C::endTime>(3).named(u"EndTime"),
        uint16<&C::interval>(4).named(u"Interval"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"EventConfigSystem::RecordCheckSchedule", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigSystem::recordLayout() {
    using C = EventConfigSystem;
    using namespace G2RecordKit;
    // The 32 entries use tags 1 to 32 once each but are listed out of order: the switches with
    // tags 24 to 27 stand next to the actions they go with, and CheckSystemAlive, tag 24, comes
    // first. A new entry takes tag 33.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::checkSystemAlive>(24).named(u"CheckSystemAlive"),
        uint16<&C::systemAliveCheckInterval>(1).named(u"SystemAliveCheckInterval"),
        record<&C::systemAliveAction>(2).named(u"SystemAliveAction"),
        record<&C::panicRecordAction>(3).named(u"PanicRecordAction"),
        record<&C::systemBootUpAction>(4).named(u"SystemBootUpAction"),
        record<&C::systemRestartAction>(5).named(u"SystemRestartAction"),
        numbers<&C::alarmInCheckInterval>(8).named(u"AlarmInCheckInterval"),
        records<&C::recordCheckSchedule>(6).named(u"RecordCheckSchedule").inPlace(),
        record<&C::recordCheckAction>(7).named(u"RecordCheckAction"),
        boolean<&C::checkAlarmInBad>(25).named(u"CheckAlarmInBad"),
        record<&C::alarmInBadAction>(9).named(u"AlarmInBadAction"),
        uint8<&C::diskAlmostFullPercent>(10).named(u"DiskAlmostFullPercent"),
        record<&C::diskAlmostFullAction>(11).named(u"DiskAlmostFullAction"),
        record<&C::diskFullAction>(12).named(u"DiskFullAction"),
        uint8<&C::diskBadPercent>(13).named(u"DiskBadPercent"),
        record<&C::diskBadAction>(14).named(u"DiskBadAction"),
        uint8<&C::temperatureType>(15).named(u"TemperatureType"),
        uint8<&C::diskTemperature>(16).named(u"DiskTemperature"),
        record<&C::diskSmartAction>(17).named(u"DiskSmartAction"),
        record<&C::diskConfigChangeAction>(18).named(u"DiskConfigChangeAction"),
        boolean<&C::checkFanError>(27).named(u"CheckFanError"),
        record<&C::fanErrorAction>(19).named(u"FanErrorAction"),
        boolean<&C::checkDiskInOut>(26).named(u"CheckDiskInOut"),
        record<&C::diskInOutAction>(20).named(u"DiskInOutAction"),
        record<&C::estaIscsiDisconntAction>(21).named(u"EstaIscsiDisconntAction"),
        boolean<&C::recordCheckScheduleOn>(22).named(u"RecordCheckScheduleOn"),
        record<&C::diskTemperatureAction>(23).named(u"DiskTemperatureAction"),
        record<&C::upgradeFoundAction>(28).named(u"UpgradeFoundAction"),
        record<&C::upgradeSuccessAction>(29).named(u"UpgradeSuccessAction"),
        record<&C::upgradeFailAction>(30).named(u"UpgradeFailAction"),
        record<&C::dayAction>(31).named(u"DayAction"),
        record<&C::nightAction>(32).named(u"NightAction"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigSystem", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
