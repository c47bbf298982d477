/*
 * Builds the record layouts of the remote-control section and of the port and remote-display
 * records it embeds, each a constant table of tagged, named fields made once and returned by
 * reference. The section lists its fields directly, with no boundParts walk, so its binding to
 * sub-categories plays no part in what is written.
 */
#include "config/remote/RemoteControlConfig.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& PortDevice::recordLayout() {
    using C = PortDevice;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::portType>(1).named(u"PortType"),
        uint8<&C::baudRate>(2).named(u"BaudRate"),
        uint8<&C::dataBit>(3).named(u"DataBit"),
        uint8<&C::stopBit>(4).named(u"StopBit"),
        uint8<&C::parity>(5).named(u"Parity"),
        uint16<&C::tcpPort>(6).named(u"TcpPort"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"PortDevice", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& RdsConfig::recordLayout() {
    using C = RdsConfig;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::manualConfig>(1).named(u"ManualConfig"),
        uint16<&C::displayWidth>(2).named(u"DisplayWidth"),
        uint16<&C::displayHeight>(3).named(u"DisplayHeight"),
        uint16<&C::guiWidth>(4).named(u"GuiWidth"),
        uint16<&C::guiHeight>(5).named(u"GuiHeight"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RdsConfig", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& RemoteControlConfig::recordLayout() {
    using C = RemoteControlConfig;
    using namespace G2RecordKit;
    // The embedded records sit at tags 2 and 4, between the scalar fields at 1 and 3, and each is
    // written through its own layout above.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::remoteControlProduct>(1).named(u"RemoteControlProduct"),
        record<&C::portDevice>(2).named(u"PortDevice"),
        boolean<&C::use>(3).named(u"Use"),
        record<&C::rdsConfig>(4).named(u"RdsConfig"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RemoteControlConfig", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
