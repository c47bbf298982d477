/*
 * Sets out the display section as one flat record: eight single settings under items 1 to 8, then
 * the spot monitor map split into camera codes under item 9 and dwell times under item 10.
 */
#include "config/display/DisplayConfig.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& DisplayConfig::recordLayout() {
    using C = DisplayConfig;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        numbers<&C::osdField>(1).named(u"OsdField"),
        numbers<&C::cameraInfoType>(2).named(u"CameraInfoType"),
        uint16<&C::cameraInfoDwellTime>(3).named(u"CameraInfoDwellTime"),
        uint8<&C::primaryDisplaySequenceMode>(4).named(u"PrimaryDisplaySequenceMode"),
        uint16<&C::primaryDisplaySequenceDwellTime>(5).named(u"PrimaryDisplaySequenceDwellTime"),
        boolean<&C::primaryDisplayEventMonitoringOn>(6).named(u"PrimaryDisplayEventMonitoringOn"),
        uint8<&C::secondaryDisplaySequenceMode>(7).named(u"SecondaryDisplaySequenceMode"),
        uint16<&C::secondaryDisplaySequenceDwellTime>(8).named(u"SecondaryDisplaySequenceDwellTime"),
        map<&C::spotMonitor>(9, 10)
            .named(u"SpotMonitorCamera", u"SpotMonitorCameraDwellTime")
            .pairByIndex()
            .clearWhenBoth(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"DisplayConfig", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
