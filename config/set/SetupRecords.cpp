/*
 * Defines the archive layouts of SetupVersion and GeneralScheduleItem, plus
 * GeneralScheduleItem::reset. Each layout is a static table that binds members to item numbers and
 * names. The table is built once and returned by reference on every call.
 */
#include "config/set/ConfigLayout.h"
#include "config/set/GeneralScheduleItem.h"
#include "config/set/SetupVersion.h"

namespace Ovix {

const G2RecordLayout& SetupVersion::recordLayout() {
    using C = SetupVersion;
    using namespace G2RecordKit;
    // Item numbers run from 1 to 19 but skip 5 and 12, and list order is not item order: 16
    // follows 17. The last two fields use item 0 and are memoryOnly, so they stay in memory only.
    static constexpr G2RecordField kFields[] = {
        uint32<&C::cameraConfigVersion>(2).named(u"CameraConfigVersion"),
        uint32<&C::systemConfigVersion>(1).named(u"SystemConfigVersion"),
        uint32<&C::networkConfigVersion>(3).named(u"NetworkConfigVersion"),
        uint32<&C::userConfigVersion>(4).named(u"UserConfigVersion"),
        uint32<&C::accountModifyVersion>(6).named(u"AccountModifyVersion"),
        uint32<&C::audioConfigVersion>(7).named(u"AudioConfigVersion"),
        uint32<&C::alarmOutConfigVersion>(8).named(u"AlarmOutConfigVersion"),
        uint32<&C::displayConfigVersion>(9).named(u"DisplayConfigVersion"),
        uint32<&C::remoteControlConfigVersion>(10).named(u"RemoteControlConfigVersion"),
        uint32<&C::recordingConfigVersion>(11).named(u"RecordingConfigVersion"),
        uint32<&C::videoConfigVersion>(13).named(u"VideoConfigVersion"),
        uint32<&C::audioAlarmConfigVersion>(14).named(u"AudioAlarmConfigVersion"),
        uint32<&C::onvifSetupVersion>(15).named(u"OnvifSetupVersion"),
        uint32<&C::thirdPartyConfigVersion>(17).named(u"ThirdPartyConfigVersion"),
        uint32<&C::vaConfigVersion>(16).named(u"VAConfigVersion"),
        uint32<&C::externalDeviceConfigVersion>(18).named(u"ExternalDeviceConfigVersion"),
        uint32<&C::clientIndependentConfigVersion>(19).named(u"ClientIndependentConfigVersion"),
        uint32<&C::eventVersion>(0).memoryOnly().named(u"eventVersion"),
        uint32<&C::onvifVersion>(0).memoryOnly().named(u"onvifVersion"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"SetupVersion", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& GeneralScheduleItem::recordLayout() {
    using C = GeneralScheduleItem;
    using namespace G2RecordKit;
    // Day, Begin and End are items 253, 254 and 255. A subclass layout that writes its own fields
    // first places these three after them.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::day>(253).named(u"Day"),
        uint32<&C::begin>(254).named(u"Begin"),
        uint32<&C::end>(255).named(u"End"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"GeneralScheduleItem", kFields, kConfigRecord);
    return kLayout;
}

// These values restate the member initializers in the header, so the two must be kept in step.
void GeneralScheduleItem::reset() {
    day = 255;
    begin = 0;
    end = 0;
}

}  // namespace Ovix
