/*
 * Sets out the action record that every event item nests: fourteen items numbered 1 to 14, with
 * the alarm-release mask taking number 14 though it is listed second.
 */
#include "config/event/EventConfigActionToTake.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& EventConfigActionToTake::recordLayout() {
    using C = EventConfigActionToTake;
    using namespace G2RecordKit;
    // The four reset masks (alarmOutChannel, alarmOutOffChannel, recordChannels, notifyMask)
    // become 0 when their item is missing rather than keeping a value from an earlier read.
    static constexpr G2RecordField kFields[] = {
        uint32<&C::alarmOutChannel>(1).named(u"AlarmOutChannel").reset(),
        uint32<&C::alarmOutOffChannel>(14).named(u"AlarmOutOffChannel").reset(),
        int32<&C::audioAlarm>(2).named(u"AudioAlarm"),
        boolean<&C::ftpUpload>(3).named(u"FtpUpload"),
        uint32<&C::recordChannels>(4).named(u"RecordChannels").reset(),
        int8<&C::ptzPreset>(5).named(u"PtzPreset"),
        int8<&C::spotMonitor>(6).named(u"SpotMonitor"),
        boolean<&C::attachImageOnMail>(7).named(u"AttachImageOnMail"),
        uint32<&C::notifyMask>(8).named(u"NotifyMask").reset(),
        boolean<&C::useAudioAlarm>(9).named(u"UseAudioAlarm"),
        uint8<&C::irCutFilter>(10).named(u"IrCutFilter"),
        uint8<&C::blackAndWhiteMode>(11).named(u"BlackAndWhiteMode"),
        numbers<&C::ptzPresetAllCamera>(12).named(u"PtzPresetAllCamera"),
        boolean<&C::imageTransfer>(13).named(u"ImageTransfer"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigActionToTake", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
