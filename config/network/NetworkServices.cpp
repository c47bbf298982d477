/*
 * Maps the network service settings onto numbered, named tags of a G2Archive, with one static
 * layout table per structure. Most entries bind a member directly to a tag. A few entries bind the
 * free functions in the anonymous namespace instead. Mail writes a boolean TLS flag at tag 3
 * through writeSmtpTls and reads its connection type through readConnectionType. CallbackServer
 * fits addressTypes to acceptIp through fitAddressTypes. Vantor pairs its MAC set at tag 4 with a
 * single MAC at tag 3 through writePairedMac and readPairedMac.
 */
#include "config/network/NetworkConfig.h"
#include "config/set/ConfigLayout.h"

namespace Ovix {

using N = NetworkConfig;

namespace {

// Older peers read only whether TLS is used. A type other than 0 and 1 goes
// out as "no TLS", as those peers have always been told.
void writeSmtpTls(const N::Mail& mail, G2Archive& archive) {
    // Writes under the name UseSmtpTls at tag 3, the same tag readConnectionType takes the flag
    // from. No member of Mail is bound to tag 3 directly.
    archive.writeBool(3, mail.encryptedConnectionType == 1, u"UseSmtpTls");
}

// The connection type; from a peer that sends none, its TLS flag.
void readConnectionType(N::Mail& mail, G2Archive& archive) {
    // Starts false so that, unless tag 3 supplies a value, the fallback below picks type 0.
    bool tls = false;
    archive.readBool(3, tls);
    // Tag 10 wins whenever its read succeeds; only when that read fails is the type derived from
    // the flag. Example: a peer that sends tag 3 as true and no tag 10 gives type 1, while one
    // that sends tag 10 as 2 keeps 2 whatever tag 3 holds.
    if (!archive.readUInt8(10, mail.encryptedConnectionType)) mail.encryptedConnectionType = tls ? 1 : 0;
}

// Makes addressTypes exactly as long as acceptIp, cutting extra entries or appending new default
// ones. For example, three accept addresses and no types give three default types. The
// CallbackServer layout binds it to tag 6 through absentBy.
void fitAddressTypes(N::CallbackServer& server) { server.addressTypes.resize(server.acceptIp.size()); }

void writePairedMac(const N::Vantor& vantor, G2Archive& archive) {
    // Only the first element, in the set's own iteration order, goes out at tag 3, and nothing is
    // written for an empty set. The whole set is bound separately at tag 4.
    if (!vantor.pairedMacSet.empty()) archive.writeObject(3, *vantor.pairedMacSet.begin(), u"PairedMac");
}

void readPairedMac(N::Vantor& vantor, G2Archive& archive) {
    G2String mac;
    // Adds the single tag-3 MAC to whatever pairedMacSet already holds. When readObject reports
    // failure, the set is left unchanged.
    if (archive.readObject(3, mac)) vantor.pairedMacSet.insert(mac);
}

}  // namespace

// Returns each field to its starting value. pushIgnoreInterval goes back to 30 rather than 0.
// addressTypes is emptied along with acceptIp, so the two lists start at the same length.
void N::CallbackServer::clear() {
    use = false;
    retry = 0;
    pushIgnoreInterval = 30;
    addressTypes.clear();
    acceptIp.clear();
    acceptPort.clear();
}

const G2RecordLayout& N::CallbackServer::recordLayout() {
    using C = N::CallbackServer;
    using namespace G2RecordKit;
    // Array order differs from tag order: retry at tag 3 follows acceptPort at tag 4. addressTypes
    // at tag 6 names fitAddressTypes through absentBy; that function pads or cuts the list to the
    // length of acceptIp.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        textList<&C::acceptIp>(2).named(u"AcceptIp").inPlace(),
        numbers<&C::acceptPort>(4).named(u"AcceptPort"),
        uint32<&C::retry>(3).named(u"Retry"),
        uint16<&C::pushIgnoreInterval>(5).named(u"PushIgnoreInterval"),
        numbers<&C::addressTypes>(6).named(u"AddressTypes").absentBy<&fitAddressTypes>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::CallbackServer", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Dashboard::recordLayout() {
    using C = N::Dashboard;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::account>(1).named(u"Account"),
        text<&C::id>(2).named(u"Id"),
        text<&C::password>(3).named(u"Password"),
        boolean<&C::startDashboard>(4).named(u"StartDashboard"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Dashboard", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::IpFiltering::IpFilter::recordLayout() {
    using C = N::IpFiltering::IpFilter;
    using namespace G2RecordKit;
    // Each filter carries its own ipVersion at tag 4, next to a start address and an end address
    // at tags 2 and 3.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::type>(1).named(u"Type"),
        text<&C::address>(2).named(u"Address"),
        text<&C::addressEnd>(3).named(u"AddressEnd"),
        uint8<&C::ipVersion>(4).named(u"IpVersion"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"NetworkConfig::IpFiltering::IpFilter", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::IpFiltering::IpFilterList::recordLayout() {
    using C = N::IpFiltering::IpFilterList;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {records<&C::filter>(1).named(u"Filter").inPlace()};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"NetworkConfig::IpFiltering::IpFilterList", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::IpFiltering::recordLayout() {
    using C = N::IpFiltering;
    using namespace G2RecordKit;
    // The allow and deny lists sit at tags 7 and 8. Each is an IpFilterList record, which in turn
    // holds its IpFilter records at its own tag 1.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        uint8<&C::policy>(2).named(u"Policy"),
        record<&C::allowList>(7).named(u"AllowList"),
        record<&C::denyList>(8).named(u"DenyList"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::IpFiltering", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::IEEE8021x::recordLayout() {
    using C = N::IEEE8021x;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use8021x>(1).named(u"Use8021x"),
        uint8<&C::typeEap>(2).named(u"TypeEap"),
        uint8<&C::versionEap>(3).named(u"VersionEap"),
        text<&C::identityEap>(4).named(u"IdentityEap"),
        text<&C::passwordEap>(5).named(u"PasswordEap"),
        text<&C::passwordPrivateKey>(6).named(u"PasswordPrivateKey"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::IEEE8021x", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Mail::recordLayout() {
    using C = N::Mail;
    using namespace G2RecordKit;
    // Tag 3 is filled by a step whose read side is nullptr. Writing that tag comes from
    // writeSmtpTls, while reading it happens inside readConnectionType, which is bound to
    // encryptedConnectionType at tag 10 through readBy. sender and recipient are marked concealed.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        boolean<&C::useSmtpLogin>(2).named(u"UseSmtpLogin"),
        step<&writeSmtpTls, nullptr>(),
        uint32<&C::smtpPort>(4).named(u"SmtpPort"),
        text<&C::smtpServer>(5).named(u"SmtpServer"),
        text<&C::sender>(6).named(u"Sender").concealed(),
        textList<&C::recipient>(7).named(u"Recipient").inPlace().concealed(),
        text<&C::username>(8).named(u"Username"),
        text<&C::password>(9).named(u"Password"),
        uint8<&C::encryptedConnectionType>(10).named(u"EncryptedConnectionType").readBy<&readConnectionType>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Mail", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::UpgradeServer::Host::recordLayout() {
    using C = N::UpgradeServer::Host;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        text<&C::address>(1).named(u"Address"),
        uint32<&C::port>(2).named(u"Port"),
        boolean<&C::useZemna>(3).named(u"UseZemna"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"NetworkConfig::UpgradeServer::Host", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::UpgradeServer::recordLayout() {
    using C = N::UpgradeServer;
    using namespace G2RecordKit;
    // host is a list of Host records held in place at tag 2, between the use flag and
    // checkInterval.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        records<&C::host>(2).named(u"Host").inPlace(),
        uint32<&C::checkInterval>(3).named(u"CheckInterval"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::UpgradeServer", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Ftp::Server::recordLayout() {
    using C = N::Ftp::Server;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        text<&C::server>(1).named(u"Server"),
        text<&C::path>(2).named(u"Path"),
        text<&C::username>(3).named(u"Username"),
        text<&C::password>(4).named(u"Password"),
        uint32<&C::port>(5).named(u"Port"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Ftp::Server", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Ftp::recordLayout() {
    using C = N::Ftp;
    using namespace G2RecordKit;
    // Tags 1 to 9 hold single values for this upload job. Tag 10 holds the list of Server records,
    // each laid out by Ftp::Server::recordLayout above.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        uint32<&C::recordMode>(2).named(u"RecordMode"),
        uint32<&C::writeMode>(3).named(u"WriteMode"),
        uint32<&C::frequency>(4).named(u"Frequency"),
        uint32<&C::resolution>(5).named(u"Resolution"),
        uint32<&C::quality>(6).named(u"Quality"),
        uint32<&C::duration>(7).named(u"Duration"),
        uint32<&C::maxCount>(8).named(u"MaxCount"),
        text<&C::baseFile>(9).named(u"BaseFile"),
        records<&C::ftpServer>(10).named(u"FtpServer").inPlace(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Ftp", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::MasterSlave::recordLayout() {
    using C = N::MasterSlave;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::master>(1).named(u"Master"),
        text<&C::masterAddress>(2).named(u"MasterAddress"),
        uint16<&C::masterPort>(3).named(u"MasterPort"),
        boolean<&C::useZemna>(4).named(u"UseZemna"),
        text<&C::zemnaServer>(5).named(u"ZemnaServer"),
        uint16<&C::zemnaPort>(6).named(u"ZemnaPort"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::MasterSlave", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Sns::SnsItem::recordLayout() {
    using C = N::Sns::SnsItem;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        uint32<&C::type>(2).named(u"Type"),
        text<&C::user>(3).named(u"User"),
        text<&C::password>(4).named(u"Password"),
        text<&C::snsAppId>(5).named(u"SnsAppId"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Sns::SnsItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Sns::recordLayout() {
    using C = N::Sns;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {records<&C::snsItem>(1).named(u"SnsItem").inPlace()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Sns", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Vantor::recordLayout() {
    using C = N::Vantor;
    using namespace G2RecordKit;
    // pairedMacSet is bound twice: as a whole text list at tag 4 marked reset, and through the
    // writePairedMac and readPairedMac step marked fallbackFor(4), which carries only one MAC at
    // tag 3.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::acceptPolicy>(1).named(u"AcceptPolicy"),
        uint8<&C::type>(2).named(u"Type"),
        textList<&C::pairedMacSet>(4).named(u"PairedMacSet").reset(),
        step<&writePairedMac, &readPairedMac>().fallbackFor(4),
        boolean<&C::use>(5).named(u"Use"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Vantor", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::ImageTransfer::recordLayout() {
    using C = N::ImageTransfer;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        uint32<&C::duration>(2).named(u"Duration"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::ImageTransfer", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Texting::TextingItem::recordLayout() {
    using C = N::Texting::TextingItem;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        text<&C::phoneNumber>(2).named(u"PhoneNumber").concealed(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"NetworkConfig::Texting::TextingItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Texting::recordLayout() {
    using C = N::Texting;
    using namespace G2RecordKit;
    // use is at tag 2 and the item list at tag 1, the reverse of their order in the array.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(2).named(u"Use"),
        records<&C::textingItem>(1).named(u"TextingItem").inPlace(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Texting", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Gps::recordLayout() {
    using C = N::Gps;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        record<&C::portInfo>(1).named(u"PortInfo"),
        boolean<&C::enableRecording>(2).named(u"EnableRecording"),
        boolean<&C::useGpsTimeSync>(3).named(u"UseGpsTimeSync"),
        uint8<&C::speedUnit>(4).named(u"SpeedUnit"),
        uint32<&C::checkInterval>(5).named(u"CheckInterval"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Gps", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::PushServer::recordLayout() {
    using C = N::PushServer;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        text<&C::address>(2).named(u"Address"),
        uint16<&C::port>(3).named(u"Port"),
        uint16<&C::ignoreInterval>(4).named(u"IgnoreInterval"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::PushServer", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Cloud::GoogleDrive::recordLayout() {
    using C = N::Cloud::GoogleDrive;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        text<&C::username>(2).named(u"Username"),
        text<&C::password>(3).named(u"Password"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"NetworkConfig::Cloud::GoogleDrive", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Cloud::recordLayout() {
    using C = N::Cloud;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {record<&C::googleDrive>(1).named(u"GoogleDrive")};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Cloud", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Discovery::recordLayout() {
    using C = N::Discovery;
    using namespace G2RecordKit;
    // use is bound with uint8 rather than boolean, and scopes is a plain text list at tag 2.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::use>(1).named(u"Use"),
        textList<&C::scopes>(2).named(u"Scopes"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Discovery", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::VoIP::recordLayout() {
    using C = N::VoIP;
    using namespace G2RecordKit;
    // use sits at tag 7, after the six other tags, although it comes first in the array.
    // recipients at tag 6 is a text list marked reset.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(7).named(u"Use"),
        text<&C::server>(1).named(u"Server"),
        uint16<&C::port>(2).named(u"Port"),
        text<&C::id>(3).named(u"Id"),
        text<&C::password>(4).named(u"Password"),
        uint8<&C::type>(5).named(u"Type"),
        textList<&C::recipients>(6).named(u"Recipients").reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::VoIP", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
