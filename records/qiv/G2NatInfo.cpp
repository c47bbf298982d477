// NAT information: archive and raw forms and the names of its values.

#include "records/qiv/G2NatInfo.h"

#include "core/record/G2RecordFields.h"

namespace Ovix {

const G2RecordLayout& G2NatInfo::recordLayout() {
    using C = G2NatInfo;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::version>(1),
        uint8<&C::natType>(2),
        uint8<&C::portMapping>(3),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2NatInfo", kFields);
    return kLayout;
}

G2String G2NatInfo::natTypeName(std::uint8_t natType) {
    switch (natType) {
        case kNatUnknown: return G2String(u"Unknown");
        case kNatOpenInternet: return G2String(u"Open Internet");
        case kNatFullCone: return G2String(u"Full Cone");
        case kNatRestrictedCone: return G2String(u"Restricted Cone");
        case kNatPortRestrictedCone: return G2String(u"Port Restricted Cone");
        case kNatSymmetric: return G2String(u"Symmetric");
        case kNatSymmetricUdpFirewall: return G2String(u"Symmetric UDP Firewall");
        case kNatUdpBlocked: return G2String(u"UDP Blocked");
        case kNatDiscoveryFailed: return G2String(u"Discovery Failed");
        default: return G2String();
    }
}

G2String G2NatInfo::portMappingName(std::uint8_t portMapping) {
    switch (portMapping) {
        case kMappingNone: return G2String(u"None");
        case kMappingPortForwarding: return G2String(u"Port Forwarding");
        case kMappingUpnp: return G2String(u"UPnP");
        case kMappingNatPmp: return G2String(u"NAT PMP");
        default: return G2String();
    }
}

G2String G2NatInfo::toString() const {
    return G2String::formatted(u"Type: %@, Port mapping: %@", natTypeName(natType), portMappingName(portMapping));
}

}  // namespace Ovix
