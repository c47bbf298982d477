/*
 * Defines how the LAN part of the network settings is copied and how each of its structures maps
 * to numbered, named tags of a G2Archive. Each recordLayout builds a field table at compile time
 * and returns a reference to a function-local static, so every call yields the same object. The
 * layouts nest: Lan holds a list of NetworkInterface records and two maps, and NetworkInterface
 * refers to the Ipv4Address, Ipv6Address and alias layouts. Ipv4Address has two tables, a nested
 * one and a flat one with different tags, and NetworkInterface binds its ipv4Address member
 * through both.
 */
#include "config/network/NetworkConfig.h"
#include "config/set/ConfigLayout.h"

namespace Ovix {

using Lan = NetworkConfig::Lan;

// Runs the default constructor first and then the assignment operator. So when other.extendedValid
// is false, ipVersion, extendedValid, ipv6Address and both alias lists keep their
// default-constructed values rather than other's.
Lan::NetworkInterface::NetworkInterface(const NetworkInterface& other) : NetworkInterface() { *this = other; }

Lan::NetworkInterface& Lan::NetworkInterface::operator=(const NetworkInterface& other) {
    if (this == &other) return *this;
    adslId = other.adslId;
    adslPassword = other.adslPassword;
    useUPnP = other.useUPnP;
    ipv4Address = other.ipv4Address;
    useExternalAddress = other.useExternalAddress;
    externalIp = other.externalIp;
    externalPort = other.externalPort;
    // The extended group (ipVersion, extendedValid, ipv6Address and both alias lists) is copied as
    // one block, and only from a source whose extendedValid is true. From any other source this
    // object's own extended values stay as they were, so assigning a plain interface over an
    // extended one leaves the old extended fields in place.
    if (other.extendedValid) {
        ipVersion = other.ipVersion;
        extendedValid = other.extendedValid;
        ipv4Aliases = other.ipv4Aliases;
        ipv6Address = other.ipv6Address;
        ipv6Aliases = other.ipv6Aliases;
    }
    return *this;
}

const G2RecordLayout& Lan::Ipv4Address::recordLayout() {
    using C = Lan::Ipv4Address;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::lanType>(1).named(u"LanType"),
        text<&C::ipAddress>(2).named(u"IpAddress"),
        text<&C::gateway>(3).named(u"Gateway"),
        text<&C::subnetMask>(4).named(u"SubnetMask"),
        textList<&C::dnsServer>(5).named(u"DnsServer").reset(),
        uint8<&C::dnsFromDhcpMethod>(6).named(u"DnsFromDhcpMethod"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Lan::Ipv4Address", kFields, kConfigRecord);
    return kLayout;
}

// Binds the same members as recordLayout, with the same tags 1 to 4, but dnsServer sits at tag 7
// and dnsFromDhcpMethod at 14 instead of 5 and 6. The table is built with levelOf rather than
// layoutOf. NetworkInterface reaches it through the inlineRecord entry for ipv4Address.
const G2RecordLayout& Lan::Ipv4Address::flatLayout() {
    using C = Lan::Ipv4Address;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::lanType>(1).named(u"LanType"),
        text<&C::ipAddress>(2).named(u"IpAddress"),
        text<&C::gateway>(3).named(u"Gateway"),
        text<&C::subnetMask>(4).named(u"SubnetMask"),
        textList<&C::dnsServer>(7).named(u"DnsServer").reset(),
        uint8<&C::dnsFromDhcpMethod>(14).named(u"DnsFromDhcpMethod"),
    };
    static constexpr G2RecordLayout kLevel = levelOf(u"NetworkConfig::Lan::Ipv4Address", kFields, kConfigRecord);
    return kLevel;
}

const G2RecordLayout& Lan::Ipv6Address::recordLayout() {
    using C = Lan::Ipv6Address;
    using namespace G2RecordKit;
    // subnetPrefixLen is a 16-bit number at tag 4, where Ipv4Address keeps a subnetMask text. In
    // this array, tag 6 comes before tag 5.
    static constexpr G2RecordField kFields[] = {
        uint32<&C::lanType>(1).named(u"LanType"),
        text<&C::ipAddress>(2).named(u"IpAddress"),
        text<&C::gateway>(3).named(u"Gateway"),
        uint16<&C::subnetPrefixLen>(4).named(u"SubnetPrefixLen"),
        uint8<&C::dnsFromDhcpMethod>(6).named(u"DnsFromDhcpMethod"),
        textList<&C::dnsServer>(5).named(u"DnsServer").reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Lan::Ipv6Address", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& Lan::Ipv4AddressAlias::recordLayout() {
    using C = Lan::Ipv4AddressAlias;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::type>(1).named(u"Type"),
        text<&C::ipAddress>(2).named(u"IpAddress"),
        text<&C::gateway>(3).named(u"Gateway"),
        text<&C::subnetMask>(4).named(u"SubnetMask"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"NetworkConfig::Lan::Ipv4AddressAlias", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& Lan::Ipv6AddressAlias::recordLayout() {
    using C = Lan::Ipv6AddressAlias;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        text<&C::ipAddress>(1).named(u"IpAddress"),
        text<&C::gateway>(2).named(u"Gateway"),
        uint16<&C::subnetPrefixLen>(4).named(u"SubnetPrefixLen"),
        textList<&C::dnsServer>(3).named(u"DnsServer").reset(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"NetworkConfig::Lan::Ipv6AddressAlias", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& Lan::NetworkInterface::recordLayout() {
    using C = Lan::NetworkInterface;
    using namespace G2RecordKit;
    // ipVersion at tag 16 carries absentAs(0), and the IPv6 record and both alias lists name that
    // tag through readWith(16). ipv4Address is bound twice: as a nested record at tag 17, and as
    // an inline entry over flatLayout marked fallbackFor(17) and noEquality.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::ipVersion>(16).named(u"IpVersion").absentAs(0),
        record<&C::ipv4Address>(17).named(u"Ipv4Address"),
        inlineRecord<&C::ipv4Address>(&Ipv4Address::flatLayout).named(u"Ipv4Address").fallbackFor(17).noEquality(),
        record<&C::ipv6Address>(18).named(u"Ipv6Address").readWith(16),
        text<&C::adslId>(5).named(u"AdslId"),
        text<&C::adslPassword>(6).named(u"AdslPassword"),
        boolean<&C::useUPnP>(8).named(u"UseUPnP"),
        boolean<&C::useExternalAddress>(11).named(u"UseExternalAddress"),
        text<&C::externalIp>(12).named(u"ExternalIp"),
        uint16<&C::externalPort>(13).named(u"ExternalPort"),
        records<&C::ipv4Aliases>(15).named(u"Ipv4Aliases").reset().readWith(16),
        records<&C::ipv6Aliases>(19).named(u"Ipv6Aliases").reset().readWith(16),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"NetworkConfig::Lan::NetworkInterface", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& Lan::recordLayout() {
    using C = Lan;
    using namespace G2RecordKit;
    // networkInterface is a list of NetworkInterface records at tag 1. portMap uses tag 2 for keys
    // and tag 3 for values, and dscpMap uses tags 4 and 5; both maps carry the same equalNonZero,
    // valuesNeeded and merge options.
    static constexpr G2RecordField kFields[] = {
        records<&C::networkInterface>(1).named(u"NetworkInterface").inPlace(),
        map<&C::portMap>(2, 3).named(u"PortType", u"PortValue").equalNonZero().valuesNeeded().merge(),
        map<&C::dscpMap>(4, 5).named(u"DscpPortType", u"DscpValue").equalNonZero().valuesNeeded().merge(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Lan", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
