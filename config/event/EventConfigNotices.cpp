/*
 * Lays out the audio, notification-schedule and network-failover records for writing and reading,
 * with one static table of tagged, keyed entries per type. The audio section adds a step entry
 * backed by two helper functions. On write, the step repeats the first list item at the section's
 * own level. On read, it rebuilds a one-item list from that level when the list's tag is absent.
 */
#include "config/event/EventConfigNotices.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

namespace {

// The first item again at the section's level, beside the list.
void writeFirstItem(const EventConfigAudio& section, G2Archive& archive) {
    // Writes nothing extra for an empty list; otherwise the item's tags 1 to 8 sit beside the
    // list's tag 200 in the same archive.
    if (!section.audioItem.empty()) section.audioItem.front().write(archive);
}

// Without the list, the section holds exactly one item, read from its level.
void readOneItemForm(EventConfigAudio& section, G2Archive& archive) {
    // Tag 200 is the list's tag in the layout below; the list entry stands before this step, so
    // when the list came, this step leaves it alone.
    if (archive.hasItem(200)) return;
    // resize(1) drops every item past the first and keeps the first object, which the read then
    // fills from the section's level; an empty list gains one default item.
    section.audioItem.resize(1);
    section.audioItem.front().read(archive);
}

}  // namespace

const G2RecordLayout& EventConfigAudio::AudioItem::recordLayout() {
    using C = AudioItem;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        uint8<&C::sensitivity>(2).named(u"Sensitivity"),
        float32<&C::activationTime>(3).named(u"ActivationTime"),
        boolean<&C::useIgnoreTime>(4).named(u"UseIgnoreTime"),
        uint32<&C::ignoreTimeBegin>(5).named(u"IgnoreTimeBegin"),
        uint32<&C::ignoreTimeEnd>(6).named(u"IgnoreTimeEnd"),
        uint8<&C::ignoreInterval>(7).named(u"IgnoreInterval"),
        record<&C::action>(8).named(u"Action"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigAudio::AudioItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigAudio::recordLayout() {
    using C = EventConfigAudio;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        records<&C::audioItem>(200).named(u"AudioItem").inPlace(),
        step<&writeFirstItem, &readOneItemForm>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigAudio", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigNotificationSchedule::ScheduleItem::recordLayout() {
    using C = ScheduleItem;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        record<&C::action>(1).named(u""),
        numbers<&C::audioAlarmForCamera>(2).named(u"AudioAlarmForCamera"),
    };
    // Unlike the other layouts in this file, the flags add kBaseAfter; this item derives from
    // GeneralScheduleItem.
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigNotificationSchedule::ScheduleItem", kFields,
                                                          kConfigRecord | G2RecordLayout::kBaseAfter);
    return kLayout;
}

const G2RecordLayout& EventConfigNotificationSchedule::recordLayout() {
    using C = EventConfigNotificationSchedule;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        records<&C::notificationScheduleItem>(1).named(u"NotificationScheduleItem").inPlace(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigNotificationSchedule", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigNetworkFailover::Item::recordLayout() {
    using C = Item;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        record<&C::action>(2).named(u"Action"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigNetworkFailover::Item", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigNetworkFailover::recordLayout() {
    using C = EventConfigNetworkFailover;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {records<&C::item>(1).named(u"Item").inPlace()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigNetworkFailover", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
