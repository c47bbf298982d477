/*
 * Builds the record layouts of several network-section records and the section's parts level. Each
 * layout is a static constant table of members with item numbers and names, returned by reference.
 * The parts level lists 24 parts under sub-categories 1 to 25, with 11 unused, each tied to the
 * member it covers; Modem enters as an object rather than a record. The section's own layout only
 * binds that level, so which parts travel depends on the sub-categories selected.
 */
#include "config/network/NetworkConfig.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

using N = NetworkConfig;

const G2RecordLayout& N::Common::recordLayout() {
    using C = N::Common;
    using namespace G2RecordKit;
    // Items 1 to 9 are all used. TransferSpeedIps, the only float, is 8 though it is declared next
    // to transferSpeed.
    static constexpr G2RecordField kFields[] = {
        uint32<&C::transferSpeed>(1).named(u"TransferSpeed"),
        uint32<&C::transferUnit>(2).named(u"TransferUnit"),
        uint32<&C::quality>(3).named(u"Quality"),
        uint32<&C::remoteAudioChannel>(4).named(u"RemoteAudioChannel"),
        uint32<&C::sslState>(5).named(u"SslState"),
        uint32<&C::bandwidthBps>(6).named(u"BandwidthBps"),
        uint32<&C::resolution>(7).named(u"Resolution"),
        float32<&C::transferSpeedIps>(8).named(u"TransferSpeedIps"),
        uint32<&C::remoteVideoChannel>(9).named(u"RemoteVideoChannel"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Common", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Zemna::recordLayout() {
    using C = N::Zemna;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        boolean<&C::useNat>(2).named(u"UseNat"),
        uint32<&C::portNumber>(3).named(u"PortNumber"),
        uint32<&C::key>(4).named(u"Key"),
        text<&C::server>(5).named(u"Server"),
        text<&C::zemnaName>(6).named(u"ZemnaName"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Zemna", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Tolvaris::recordLayout() {
    using C = N::Tolvaris;
    using namespace G2RecordKit;
    // Item 2 is unused; Https is 3.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        boolean<&C::https>(3).named(u"Https"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Tolvaris", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Ddns::recordLayout() {
    using C = N::Ddns;
    using namespace G2RecordKit;
    // Item numbers do not follow table order: Port is 6, placed between Host (2) and User (3).
    // Type and Name, declared first among the members, are the last items, 7 and 8.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        text<&C::host>(2).named(u"Host"),
        uint16<&C::port>(6).named(u"Port"),
        text<&C::user>(3).named(u"User"),
        text<&C::password>(4).named(u"Password"),
        boolean<&C::useNat>(5).named(u"UseNat"),
        uint8<&C::type>(7).named(u"Type"),
        text<&C::name>(8).named(u"Name"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Ddns", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::Rtsp::recordLayout() {
    using C = N::Rtsp;
    using namespace G2RecordKit;
    // The three ports are uint32 items, and the encryption type is a byte at item 7.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        uint32<&C::rtspPortNumber>(2).named(u"RtspPortNumber"),
        uint32<&C::rtpStartPortNumber>(3).named(u"RtpStartPortNumber"),
        uint32<&C::rtpEndPortNumber>(4).named(u"RtpEndPortNumber"),
        boolean<&C::useMobile>(5).named(u"UseMobile"),
        boolean<&C::allowAnonymousUsers>(6).named(u"AllowAnonymousUsers"),
        uint8<&C::rtpEncryptionType>(7).named(u"RtpEncryptionType"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig::Rtsp", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& N::partsLayout() {
    using C = N;
    using namespace G2RecordKit;
    // Modem is bound with object rather than record because it is a plain G2Object without a
    // layout. IEEE8021x is 12, coming straight after IpFiltering at 10.
    static constexpr G2RecordField kParts[] = {
        record<&C::common>(1).named(u"Common"),
        record<&C::lan>(2).named(u"Lan"),
        object<&C::modem>(3).named(u"Modem"),
        record<&C::zemna>(4).named(u"Zemna"),
        record<&C::tolvaris>(5).named(u"Tolvaris"),
        record<&C::callbackServer>(6).named(u"CallbackServer"),
        record<&C::ddns>(7).named(u"Ddns"),
        record<&C::dashboard>(8).named(u"Dashboard"),
        record<&C::rtsp>(9).named(u"Rtsp"),
        record<&C::ipFiltering>(10).named(u"IpFiltering"),
        record<&C::ieee8021x>(12).named(u"Ieee8021x"),
        record<&C::upgradeServer>(13).named(u"UpgradeServer"),
        record<&C::mail>(14).named(u"Mail"),
        record<&C::ftp>(15).named(u"Ftp"),
        record<&C::masterSlave>(16).named(u"MasterSlave"),
        record<&C::sns>(17).named(u"Sns"),
        record<&C::vantor>(18).named(u"Vantor"),
        record<&C::imageTransfer>(19).named(u"ImageTransfer"),
        record<&C::texting>(20).named(u"Texting"),
        record<&C::gps>(21).named(u"Gps"),
        record<&C::pushServer>(22).named(u"PushServer"),
        record<&C::cloud>(23).named(u"Cloud"),
        record<&C::discovery>(24).named(u"Discovery"),
        record<&C::voip>(25).named(u"VoIP"),
    };
    static constexpr G2RecordLayout kLevel = levelOf(u"NetworkConfig", kParts, G2RecordLayout::kNamedRows);
    return kLevel;
}

const G2RecordLayout& N::recordLayout() {
    using C = N;
    // As in the external-device section, the record's only field is the bound parts level.
    static constexpr G2RecordField kFields[] = {boundParts<C>(&C::partsLayout)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkConfig", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
