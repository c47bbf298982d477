#pragma once
// The network section of a device configuration (category 5): the network
// interfaces and every network service of the device, one record per
// sub-category. A category-driven section: it writes and reads only the
// parts its bound sub-categories select.

#include <cstdint>
#include <map>
#include <vector>

#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"

namespace Ovix {

class NetworkConfig {
public:
    // The device's network interfaces and two tables by port type. Addresses,
    // gateways, masks and DNS servers are text as the device spells them; the
    // codes of the types and methods are the device's, carried unchanged.
    class Lan : public G2Record<Lan> {
    public:
        static const G2RecordLayout& recordLayout();

        class Ipv4Address : public G2Record<Ipv4Address> {
        public:
            static const G2RecordLayout& recordLayout();
            // The same fields as flat items of an interface (its older layout).
            static const G2RecordLayout& flatLayout();

            std::uint32_t lanType = 0;
            G2String ipAddress;
            G2String gateway;
            G2String subnetMask;
            // How DNS servers are taken from DHCP.
            std::uint8_t dnsFromDhcpMethod = 0;
            // A read takes the list afresh: one its item lacks is emptied.
            std::vector<G2String> dnsServer;
        };

        class Ipv6Address : public G2Record<Ipv6Address> {
        public:
            static const G2RecordLayout& recordLayout();

            std::uint32_t lanType = 0;
            G2String ipAddress;
            G2String gateway;
            std::uint16_t subnetPrefixLen = 0;
            std::uint8_t dnsFromDhcpMethod = 0;
            // A read takes the list afresh: one its item lacks is emptied.
            std::vector<G2String> dnsServer;
        };

        class Ipv4AddressAlias : public G2Record<Ipv4AddressAlias> {
        public:
            static const G2RecordLayout& recordLayout();

            std::uint8_t type = 100;  // 100: a new entry
            G2String ipAddress;
            G2String gateway;
            G2String subnetMask;
        };

        class Ipv6AddressAlias : public G2Record<Ipv6AddressAlias> {
        public:
            static const G2RecordLayout& recordLayout();

            G2String ipAddress;
            G2String gateway;
            std::uint16_t subnetPrefixLen = 0;
            // A read takes the list afresh: one its item lacks is emptied.
            std::vector<G2String> dnsServer;
        };

        // One network interface; also the interface settings of other records.
        // Its IPv4 settings travel twice, nested and as flat items, so that
        // peers that know only the older flat layout understand it; a reader
        // takes the flat items when the nested record is absent. An interface
        // without an IP version is in the older layout: a read leaves its
        // aliases and IPv6 settings as they are.
        class NetworkInterface : public G2Record<NetworkInterface> {
        public:
            static const G2RecordLayout& recordLayout();

            NetworkInterface() = default;
            // A default interface, then the assignment below.
            NetworkInterface(const NetworkInterface& other);
            // Copies the IP version, the aliases and the IPv6 settings (and
            // extendedValid) only when the source's extendedValid is set;
            // otherwise the target keeps its own.
            NetworkInterface& operator=(const NetworkInterface& other);

            std::uint8_t ipVersion = 0;
            // Not archived: whether the source of a copy hands over its
            // version, aliases and IPv6 settings.
            bool extendedValid = true;
            G2String adslId;
            G2Secret adslPassword;
            bool useUPnP = false;
            Ipv4Address ipv4Address;
            Ipv6Address ipv6Address;
            // Each read takes the alias lists afresh (an older layout excepted).
            std::vector<Ipv4AddressAlias> ipv4Aliases;
            std::vector<Ipv6AddressAlias> ipv6Aliases;
            // The external (NAT) address and port are in use.
            bool useExternalAddress = false;
            G2String externalIp;
            std::uint16_t externalPort = 0;
        };

        // Read in place: entries the item lacks keep their values.
        std::vector<NetworkInterface> networkInterface;
        // By port type. A read adds what its items carry to what the maps
        // hold, and only when both arrays are there with equal counts.
        std::map<std::uint32_t, std::uint32_t> portMap;
        std::map<std::uint32_t, std::int32_t> dscpMap;
    };
};

}  // namespace Ovix
