#pragma once
// The network section of a device configuration (category 5): the network
// interfaces and every network service of the device, one record per
// sub-category. A category-driven section: it writes and reads only the
// parts its bound sub-categories select.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "config/remote/RemoteControlConfig.h"
#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"

namespace Ovix {

class NetworkConfig : public G2Record<NetworkConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& partsLayout();

    // Remote transfer: speed, quality, resolution, bandwidth, the remote
    // audio and video channels and the SSL state. The codes are the device's.
    class Common : public G2Record<Common> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint32_t transferSpeed = 0;  // in transferUnit
        float transferSpeedIps = 0;       // images per second
        std::uint32_t transferUnit = 0;
        std::uint32_t quality = 0;
        std::uint32_t remoteAudioChannel = 0;
        std::uint32_t sslState = 0;
        std::uint32_t bandwidthBps = 0;
        std::uint32_t resolution = 0;
        std::uint32_t remoteVideoChannel = 0;
    };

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

    // No settings: travels as an empty item, and a read takes nothing from it.
    class Modem : public G2Object {
    public:
        friend bool operator==(const Modem&, const Modem&) { return true; }
    };

    // Registration with the name service, which maps a registered device name
    // to the device's current address.
    class Zemna : public G2Record<Zemna> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        bool useNat = false;  // the device sits behind a router
        std::uint32_t portNumber = 0;
        std::uint32_t key = 0;
        G2String server;
        G2String zemnaName;
    };

    // The web viewer.
    class Tolvaris : public G2Record<Tolvaris> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        bool https = false;
    };

    // The addresses and ports accepted for callbacks.
    class CallbackServer : public G2Record<CallbackServer> {
    public:
        static const G2RecordLayout& recordLayout();

        // Off, no retries, the default interval and no addresses.
        void clear();

        bool use = false;
        // One address type per entry of acceptIp: a read without them keeps
        // as many as there are addresses, new ones 0.
        std::vector<std::uint8_t> addressTypes;
        std::vector<G2String> acceptIp;
        std::vector<std::uint16_t> acceptPort;
        std::uint32_t retry = 0;
        // Repeated callbacks within it are suppressed.
        std::uint16_t pushIgnoreInterval = 30;
    };

    // Registration with a dynamic-DNS provider.
    class Ddns : public G2Record<Ddns> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint8_t type = 0;  // the provider
        bool use = false;
        G2String name;  // the host name kept registered
        G2String host;  // the provider's server
        std::uint16_t port = 0;
        G2String user;
        G2Secret password;
        bool useNat = false;  // register the router's public address
    };

    // A dashboard-service account.
    class Dashboard : public G2Record<Dashboard> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint32_t account = 0;
        G2String id;
        G2Secret password;
        bool startDashboard = false;
    };

    // The RTSP service; its ports travel as 32-bit items.
    class Rtsp : public G2Record<Rtsp> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        std::uint32_t rtspPortNumber = 0;
        std::uint32_t rtpStartPortNumber = 0;
        std::uint32_t rtpEndPortNumber = 0;
        bool useMobile = false;
        bool allowAnonymousUsers = false;
        std::uint8_t rtpEncryptionType = 0;
    };

    // Allow and deny lists of client addresses.
    class IpFiltering : public G2Record<IpFiltering> {
    public:
        static const G2RecordLayout& recordLayout();

        class IpFilter : public G2Record<IpFilter> {
        public:
            static const G2RecordLayout& recordLayout();

            std::uint8_t type = 0;
            std::uint8_t ipVersion = 0;
            G2String address;     // or the first address of a range
            G2String addressEnd;  // the last address of a range
        };

        class IpFilterList : public G2Record<IpFilterList> {
        public:
            static const G2RecordLayout& recordLayout();

            // Read in place.
            std::vector<IpFilter> filter;
        };

        bool use = false;
        std::uint8_t policy = 0;  // which list governs access
        IpFilterList allowList;
        IpFilterList denyList;
    };

    // Port-based network access control with EAP.
    class IEEE8021x : public G2Record<IEEE8021x> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use8021x = false;
        std::uint8_t typeEap = 0;
        std::uint8_t versionEap = 0;
        G2String identityEap;
        G2Secret passwordEap;
        G2Secret passwordPrivateKey;
    };

    // E-mail over SMTP. Older peers know only whether TLS is used: that flag
    // travels beside the connection type, derived from it, and gives it when
    // an older peer sends no type.
    class Mail : public G2Record<Mail> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        bool useSmtpLogin = false;
        // 0 plain, 1 TLS; other codes are the device's.
        std::uint8_t encryptedConnectionType = 0;
        std::uint32_t smtpPort = 25;
        G2String smtpServer;
        G2String sender;
        std::vector<G2String> recipient;
        G2String username;
        G2Secret password;
    };

    // Servers the device checks for upgrades.
    class UpgradeServer : public G2Record<UpgradeServer> {
    public:
        static const G2RecordLayout& recordLayout();

        class Host : public G2Record<Host> {
        public:
            static const G2RecordLayout& recordLayout();

            // A device name when useZemna is set, resolved through the name
            // service.
            G2String address;
            bool useZemna = false;
            std::uint32_t port = 0;
        };

        bool use = false;
        // Read in place.
        std::vector<Host> host;
        std::uint32_t checkInterval = 0;
    };

    // Upload to FTP servers.
    class Ftp : public G2Record<Ftp> {
    public:
        static const G2RecordLayout& recordLayout();

        class Server : public G2Record<Server> {
        public:
            static const G2RecordLayout& recordLayout();

            G2String server;
            G2String path;
            G2String username;
            G2Secret password;
            std::uint32_t port = 0;
        };

        bool use = false;
        std::uint32_t recordMode = 0;
        std::uint32_t writeMode = 0;
        std::uint32_t frequency = 0;
        std::uint32_t resolution = 0;
        std::uint32_t quality = 0;
        std::uint32_t duration = 0;
        std::uint32_t maxCount = 0;
        G2String baseFile;
        // Read in place.
        std::vector<Server> ftpServer;
    };

    // The link of this device to a master device.
    class MasterSlave : public G2Record<MasterSlave> {
    public:
        static const G2RecordLayout& recordLayout();

        bool master = true;
        G2String masterAddress = G2String(u"127.0.0.1");  // this device
        std::uint16_t masterPort = 0;
        bool useZemna = false;  // reach the master through the name service
        G2String zemnaServer;
        std::uint16_t zemnaPort = 0;
    };

    // Social-network accounts.
    class Sns : public G2Record<Sns> {
    public:
        static const G2RecordLayout& recordLayout();

        class SnsItem : public G2Record<SnsItem> {
        public:
            static const G2RecordLayout& recordLayout();

            bool use = false;
            std::uint32_t type = 0;
            G2String user;
            G2Secret password;
            G2String snsAppId;
        };

        // Read in place.
        std::vector<SnsItem> snsItem;
    };

    // The devices paired with this one, by MAC address. The smallest address
    // also travels alone, for peers that know one paired device only; a read
    // takes it when the set is absent. A read without either empties the set.
    class Vantor : public G2Record<Vantor> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        std::uint8_t acceptPolicy = 0;
        std::uint8_t type = 0;
        std::set<G2String> pairedMacSet;
    };

    class ImageTransfer : public G2Record<ImageTransfer> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        std::uint32_t duration = 0;
    };

    // Text messages to phone numbers.
    class Texting : public G2Record<Texting> {
    public:
        static const G2RecordLayout& recordLayout();

        class TextingItem : public G2Record<TextingItem> {
        public:
            static const G2RecordLayout& recordLayout();

            bool use = false;
            G2String phoneNumber;
        };

        bool use = false;
        // Read in place.
        std::vector<TextingItem> textingItem;
    };

    // A GPS receiver on a serial or TCP port.
    class Gps : public G2Record<Gps> {
    public:
        static const G2RecordLayout& recordLayout();

        PortDevice portInfo;
        bool enableRecording = false;
        bool useGpsTimeSync = false;
        std::uint8_t speedUnit = 1;
        std::uint32_t checkInterval = 0;
    };

    class PushServer : public G2Record<PushServer> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        G2String address;
        std::uint16_t port = 0;
        // Repeated pushes within it are suppressed.
        std::uint16_t ignoreInterval = 0;
    };

    // Cloud storage.
    class Cloud : public G2Record<Cloud> {
    public:
        static const G2RecordLayout& recordLayout();

        class GoogleDrive : public G2Record<GoogleDrive> {
        public:
            static const G2RecordLayout& recordLayout();

            bool use = false;
            G2String username;
            G2Secret password;
        };

        GoogleDrive googleDrive;
    };

    // Device discovery.
    class Discovery : public G2Record<Discovery> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint8_t use = 0;  // a mode, not a switch
        // A read without them keeps the scopes.
        std::set<G2String> scopes;
    };

    // Calls through a VoIP server.
    class VoIP : public G2Record<VoIP> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        std::uint8_t type = 0;
        G2String server;
        std::uint16_t port = 0;
        G2String id;
        G2Secret password;
        // A read takes the list afresh: one its item lacks is emptied.
        std::vector<G2String> recipients;
    };

    NetworkConfig() : BaseConfig(17) {}

    Common common;
    Lan lan;
    Modem modem;
    Zemna zemna;
    Tolvaris tolvaris;
    CallbackServer callbackServer;
    Ddns ddns;
    Dashboard dashboard;
    Rtsp rtsp;
    IpFiltering ipFiltering;
    IEEE8021x ieee8021x;
    Mail mail;
    UpgradeServer upgradeServer;
    Ftp ftp;
    MasterSlave masterSlave;
    Sns sns;
    Vantor vantor;
    ImageTransfer imageTransfer;
    Texting texting;
    Gps gps;
    PushServer pushServer;
    Cloud cloud;
    Discovery discovery;
    VoIP voip;
};

}  // namespace Ovix
