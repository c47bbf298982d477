/*
 * Builds static, constexpr field tables so the alarm-input, PIR and text-input records can be
 * written and read. Each recordLayout pairs a member with a numeric tag and a key, and record<>
 * and records<> point nested records and lists at their own item layout. Each table and layout is
 * built once, as a function-local static, and handed out by reference. Modifiers change how a read
 * treats an entry: reset() is set on the combined-event sets and the network-loss time, fresh()
 * with reset() on the PIR list, and inPlace() on the other lists.
 */
#include "config/event/EventConfigInputs.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& EventConfigAlarmIn::AlarmInItem::recordLayout() {
    using C = AlarmInItem;
    using namespace G2RecordKit;
    // Of the five entries only CombinedEvents carries reset(); a new entry whose value must not
    // carry over from an earlier read needs it as well.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        text<&C::title>(2).named(u"Title"),
        uint8<&C::type>(3).named(u"Type"),
        record<&C::action>(4).named(u"Action"),
        numbers<&C::combinedEvents>(5).named(u"CombinedEvents").reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigAlarmIn::AlarmInItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigAlarmIn::recordLayout() {
    using C = EventConfigAlarmIn;
    using namespace G2RecordKit;
    // This list has tag 1 and inPlace(), not the fresh() of the PIR list; NetworkLossIgnoreTime
    // uses float32<> to match its float member, and reset() decides what it holds when a read
    // lacks it.
    static constexpr G2RecordField kFields[] = {
        records<&C::alarmInItem>(1).named(u"AlarmInItem").inPlace(),
        int8<&C::panicRecordAlarmIn>(2).named(u"PanicRecordAlarmIn"),
        float32<&C::networkLossIgnoreTime>(3).named(u"NetworkLossIgnoreTime").reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigAlarmIn", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigPIR::PIRItem::recordLayout() {
    using C = PIRItem;
    using namespace G2RecordKit;
    // The tags here do not follow list order: ActivityPeriod has tag 5 yet stands second, so a new
    // entry takes the next unused tag, 6, not the next position.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        uint8<&C::activityPeriod>(5).named(u"ActivityPeriod"),
        uint32<&C::sensitivity>(2).named(u"Sensitivity"),
        record<&C::action>(3).named(u"Action"),
        numbers<&C::combinedEvents>(4).named(u"CombinedEvents").reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigPIR::PIRItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigPIR::recordLayout() {
    using C = EventConfigPIR;
    using namespace G2RecordKit;
    // The ignore-window fields take tags 1 to 4 and the item list takes tag 5; of all the lists in
    // this file, only this one has fresh() together with reset().
    static constexpr G2RecordField kFields[] = {
        boolean<&C::useIgnoreTime>(1).named(u"UseIgnoreTime"),
        uint32<&C::ignoreTimeBegin>(2).named(u"IgnoreTimeBegin"),
        uint32<&C::ignoreTimeEnd>(3).named(u"IgnoreTimeEnd"),
        int32<&C::ignoreInterval>(4).named(u"IgnoreInterval"),
        records<&C::pirItem>(5).named(u"PIRItem").fresh().reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigPIR", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigTextIn::TextInItem::TextInSetup::recordLayout() {
    using C = TextInSetup;
    using namespace G2RecordKit;
    // CaseSensitive, tag 9, is listed before IgnoreString, tag 8; tags 1 to 10 are each used once,
    // so 11 is the next free one. PortDevice is a nested record laid out by its own type.
    static constexpr G2RecordField kFields[] = {
        record<&C::portDevice>(1).named(u"PortDevice"),
        uint8<&C::textInProduct>(2).named(u"TextInProduct"),
        boolean<&C::allowAnyCharacter>(3).named(u"AllowAnyCharacter"),
        text<&C::transStart>(4).named(u"TransStart"),
        text<&C::transEnd>(5).named(u"TransEnd"),
        uint8<&C::moreLines>(6).named(u"MoreLines"),
        text<&C::delimiter>(7).named(u"Delimiter"),
        boolean<&C::caseSensitive>(9).named(u"CaseSensitive"),
        text<&C::ignoreString>(8).named(u"IgnoreString"),
        uint32<&C::timeOut>(10).named(u"TimeOut"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"EventConfigTextIn::TextInItem::TextInSetup", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigTextIn::TextInItem::recordLayout() {
    using C = TextInItem;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        record<&C::textInSetup>(1).named(u"TextInSetup"),
        text<&C::title>(2).named(u"Title"),
        record<&C::action>(3).named(u"Action"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigTextIn::TextInItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigTextIn::recordLayout() {
    using C = EventConfigTextIn;
    using namespace G2RecordKit;
    // A single-entry table: the section holds only its list of text inputs, under tag 1.
    static constexpr G2RecordField kFields[] = {records<&C::textIn>(1).named(u"TextIn").inPlace()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigTextIn", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
