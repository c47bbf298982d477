#pragma once
// What kind of NAT a host sits behind and how its port is mapped, as the
// remote connection service and its clients exchange it.

#include <cstdint>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2NatInfo : public G2Record<G2NatInfo> {
public:
    static constexpr std::uint32_t kVersion = 256;

    // NAT behaviour.
    enum NatType : std::uint8_t {
        kNatUnknown = 0,
        kNatOpenInternet = 1,
        kNatFullCone = 2,
        kNatRestrictedCone = 3,
        kNatPortRestrictedCone = 4,
        kNatSymmetric = 5,
        kNatSymmetricUdpFirewall = 6,
        kNatUdpBlocked = 7,
        kNatDiscoveryFailed = 8,
    };
    // How the host's port is mapped (3 has no meaning).
    enum PortMapping : std::uint8_t {
        kMappingNone = 0,
        kMappingPortForwarding = 1,
        kMappingUpnp = 2,
        kMappingNatPmp = 4,
    };

    // Version 256, NAT type 0, port mapping 0.
    G2NatInfo() = default;
    G2NatInfo(std::uint8_t natType, std::uint8_t portMapping) : natType(natType), portMapping(portMapping) {}
    G2NatInfo(const G2NatInfo& other) = default;
    G2NatInfo& operator=(const G2NatInfo& other) = default;

    static const G2RecordLayout& recordLayout();

    // The names of the tables; the empty text for a value without one.
    static G2String natTypeName(std::uint8_t natType);
    static G2String portMappingName(std::uint8_t portMapping);

    // "Type: <NAT type name>, Port mapping: <port mapping name>"
    G2String toString() const override;

    std::uint32_t version = kVersion;
    std::uint8_t natType = kNatUnknown;
    std::uint8_t portMapping = kMappingNone;
};

}  // namespace Ovix
