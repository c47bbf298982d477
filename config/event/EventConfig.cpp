/*
 * Sets out the event section as a table of fifteen parts, sub-categories 1 to 15, one per kind of
 * event. The table is bound as the section's only field, so the bound sub-categories decide which
 * parts are written and read.
 */
#include "config/event/EventConfig.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& EventConfig::partsLayout() {
    using C = EventConfig;
    using namespace G2RecordKit;
    // Each part's number is its sub-category, and its name is the row name; some names differ from
    // their members in case, e.g. Tripzone for tripZone and VALoss for vaLoss.
    static constexpr G2RecordField kParts[] = {
        record<&C::alarmIn>(1).named(u"AlarmIn"),
        record<&C::motion>(2).named(u"Motion"),
        record<&C::videoLoss>(3).named(u"VideoLoss"),
        record<&C::videoBlind>(4).named(u"VideoBlind"),
        record<&C::textIn>(5).named(u"TextIn"),
        record<&C::system>(6).named(u"System"),
        record<&C::audio>(7).named(u"Audio"),
        record<&C::tripZone>(8).named(u"Tripzone"),
        record<&C::tampering>(9).named(u"Tampering"),
        record<&C::notificationSchedule>(10).named(u"NotificationSchedule"),
        record<&C::faceDetection>(11).named(u"FaceDetection"),
        record<&C::networkFailover>(12).named(u"NetworkFailover"),
        record<&C::vaLoss>(13).named(u"VALoss"),
        record<&C::pir>(14).named(u"PIR"),
        record<&C::autoTracking>(15).named(u"AutoTracking"),
    };
    static constexpr G2RecordLayout kLevel = levelOf(u"EventConfig", kParts, G2RecordLayout::kNamedRows);
    return kLevel;
}

const G2RecordLayout& EventConfig::recordLayout() {
    using C = EventConfig;
    // The single bound field routes every write and read through the parts table above.
    static constexpr G2RecordField kFields[] = {boundParts<C>(&C::partsLayout)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfig", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
