// The network section: the interface with its flat IPv4 copy, its older
// layout and its conditional copy; the LAN maps that merge; round trips of
// every record and secrets kept out of the export.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/network/NetworkConfig.h"
#include "core/archive/G2XmlArchive.h"
#include "core/object/G2Exception.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Lan = NetworkConfig::Lan;
using Interface = Lan::NetworkInterface;

std::string xmlWithSecrets(const G2Object& record) {
    G2XmlArchive xml;
    xml.setTakesSecrets(true);
    record.write(xml);
    return xml.toXml();
}

Bytes built(const std::function<void(ArchiveBuilder&)>& fill) {
    ArchiveBuilder b;
    fill(b);
    return b.bytes();
}

std::vector<std::string> narrowAll(const std::vector<G2String>& texts) {
    std::vector<std::string> out;
    for (const G2String& t : texts) out.push_back(narrow(t));
    return out;
}

TEST(ConfigNetwork, InterfaceWritesItsIpv4SettingsNestedAndFlat) {
    const Interface empty;
    EXPECT_EQ(rootTags(archiveOf(empty)), (std::vector<int>{16, 17, 1, 2, 3, 4, 14, 18, 5, 6, 8, 11, 12, 13}));
    std::vector<std::string> top;
    for (const TreeNode& node : treeNodesOf(empty)) {
        if (node.path.find('/') == std::string::npos) top.push_back(node.line());
    }
    EXPECT_EQ(top, (std::vector<std::string>{"16 IpVersion UINT8", "17 Ipv4Address PATH", "1 LanType UINT32",
                                             "2 IpAddress PATH", "3 Gateway PATH", "4 SubnetMask PATH",
                                             "7 DnsServer ARRAY[0]", "14 DnsFromDhcpMethod UINT8",
                                             "18 Ipv6Address PATH", "5 AdslId PATH", "8 UseUPnP BOOL",
                                             "11 UseExternalAddress BOOL", "12 ExternalIp PATH",
                                             "13 ExternalPort UINT16", "15 Ipv4Aliases ARRAY[0]",
                                             "19 Ipv6Aliases ARRAY[0]"}));
    Interface full;
    full.ipv4Address.lanType = 70000;
    full.ipv4Address.ipAddress = u"10.0.0.2";
    full.ipv4Address.dnsServer = {u"10.0.0.1"};
    full.ipv4Address.dnsFromDhcpMethod = 3;
    full.ipv4Aliases.resize(1);
    full.ipv6Aliases.resize(1);
    const Bytes bytes = archiveOf(full);
    EXPECT_EQ(rootTags(bytes), (std::vector<int>{16, 17, 1, 2, 3, 4, 7, 14, 18, 5, 6, 8, 11, 12, 13, 15, 19}));
    // The flat items carry the nested values.
    Lan::Ipv4Address flat;
    onArchive(bytes, [&](G2Archive& a) { G2RecordKit::read(a, flat, Lan::Ipv4Address::flatLayout()); });
    EXPECT_TRUE(flat == full.ipv4Address);
    EXPECT_EQ(tagsAt(bytes, {18}), (std::vector<int>{1, 2, 3, 4, 6}));
}

TEST(ConfigNetwork, InterfaceReadsTheOlderLayouts) {
    const auto flatItems = [](ArchiveBuilder& in) {
        in.u32(1, 4).text(2, u"192.168.1.9").text(3, u"192.168.1.1").text(4, u"255.255.255.0");
        in.texts(7, {u"8.8.8.8", u"1.1.1.1"}).u8(14, 2);
    };
    struct Case {
        const char* name;
        Bytes archive;
        int ipVersion;
        const char* ipAddress;
        std::vector<std::string> dns;
        bool extendedKept;  // aliases and IPv6 settings as they were
    };
    const Case cases[] = {
        {"no version, no nested IPv4", built(flatItems), 0, "192.168.1.9", {"8.8.8.8", "1.1.1.1"}, true},
        {"no version: newer items are not read",
         built([&](ArchiveBuilder& b) {
             flatItems(b);
             b.count(15, 0).count(19, 0).path(18, [](ArchiveBuilder& v6) { v6.u16(4, 64); });
         }),
         0, "192.168.1.9", {"8.8.8.8", "1.1.1.1"}, true},
        {"a version, no nested IPv4",
         built([&](ArchiveBuilder& b) {
             b.u8(16, 1);
             flatItems(b);
         }),
         1, "192.168.1.9", {"8.8.8.8", "1.1.1.1"}, false},
        {"flat items without the DNS list", ArchiveBuilder().u8(16, 1).u32(1, 4).text(2, u"10.1.1.1").bytes(), 1,
         "10.1.1.1", {}, false},
        {"the nested record wins",
         built([&](ArchiveBuilder& b) {
             b.u8(16, 2).path(17, [](ArchiveBuilder& v4) { v4.text(2, u"172.16.0.5"); });
             flatItems(b);
         }),
         2, "172.16.0.5", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Interface target;
        target.ipVersion = 9;
        target.ipv4Address.ipAddress = u"old";
        target.ipv4Address.dnsServer = {u"9.9.9.9"};
        target.ipv4Aliases.resize(2);
        target.ipv6Aliases.resize(1);
        target.ipv6Address.subnetPrefixLen = 48;
        target.adslId = u"kept";
        readArchive(c.archive, target);
        EXPECT_EQ(target.ipVersion, c.ipVersion);
        EXPECT_EQ(narrow(target.ipv4Address.ipAddress), c.ipAddress);
        EXPECT_EQ(narrowAll(target.ipv4Address.dnsServer), c.dns);
        EXPECT_EQ(narrow(target.adslId), "kept");
        EXPECT_EQ(target.ipv6Address.subnetPrefixLen, 48);
        EXPECT_EQ(target.ipv4Aliases.size(), c.extendedKept ? 2u : 0u);
        EXPECT_EQ(target.ipv6Aliases.size(), c.extendedKept ? 1u : 0u);
    }
}

TEST(ConfigNetwork, AddressListsAreTakenAfreshAndNewAliasesStartAsNewEntries) {
    Lan::Ipv4Address v4;
    v4.dnsServer = {u"a"};
    readArchive(ArchiveBuilder().u32(1, 1).bytes(), v4);
    EXPECT_TRUE(v4.dnsServer.empty());
    Lan::Ipv6Address v6;
    v6.dnsServer = {u"a"};
    readArchive(ArchiveBuilder().u16(4, 64).bytes(), v6);
    EXPECT_TRUE(v6.dnsServer.empty());
    Lan::Ipv6AddressAlias alias6;
    alias6.dnsServer = {u"a"};
    readArchive(ArchiveBuilder().texts(3, {u"b", u"c"}).bytes(), alias6);
    EXPECT_EQ(narrowAll(alias6.dnsServer), (std::vector<std::string>{"b", "c"}));

    Interface withAliases;
    withAliases.ipv4Aliases.resize(1);
    withAliases.ipv4Aliases[0].type = 1;
    withAliases.ipv4Aliases[0].gateway = u"gone";
    readArchive(ArchiveBuilder()
                    .u8(16, 1)
                    .count(15, 2,
                           [](ArchiveBuilder& in) {
                               in.path(2, [](ArchiveBuilder& e) { e.text(2, u"10.0.0.7"); })
                                   .path(3, [](ArchiveBuilder& e) { e.u8(1, 5); });
                           })
                    .bytes(),
                withAliases);
    ASSERT_EQ(withAliases.ipv4Aliases.size(), 2u);
    EXPECT_EQ(withAliases.ipv4Aliases[0].type, 100);
    EXPECT_TRUE(withAliases.ipv4Aliases[0].gateway.empty());
    EXPECT_EQ(narrow(withAliases.ipv4Aliases[0].ipAddress), "10.0.0.7");
    EXPECT_EQ(withAliases.ipv4Aliases[1].type, 5);
}

TEST(ConfigNetwork, InterfaceCopiesItsNewerPartsOnlyFromAnExtendedSource) {
    Interface source = dirty<Interface>(1);
    ASSERT_NE(source.ipVersion, 0);
    Interface target = dirty<Interface>(2);
    const Interface before = target;
    source.extendedValid = false;
    target = source;
    EXPECT_TRUE(target.adslId == source.adslId);
    EXPECT_TRUE(target.adslPassword == source.adslPassword);
    EXPECT_EQ(target.useUPnP, source.useUPnP);
    EXPECT_TRUE(target.ipv4Address == source.ipv4Address);
    EXPECT_EQ(target.useExternalAddress, source.useExternalAddress);
    EXPECT_TRUE(target.externalIp == source.externalIp);
    EXPECT_EQ(target.externalPort, source.externalPort);
    EXPECT_EQ(target.ipVersion, before.ipVersion);
    EXPECT_TRUE(target.extendedValid);
    EXPECT_TRUE(target.ipv4Aliases == before.ipv4Aliases);
    EXPECT_TRUE(target.ipv6Address == before.ipv6Address);
    EXPECT_TRUE(target.ipv6Aliases == before.ipv6Aliases);
    // A copy is a default interface with the source assigned to it.
    const Interface copy(source);
    EXPECT_EQ(copy.ipVersion, 0);
    EXPECT_TRUE(copy.ipv6Address == Lan::Ipv6Address());
    EXPECT_TRUE(copy.ipv4Address == source.ipv4Address);
    source.extendedValid = true;
    target = source;
    EXPECT_TRUE(target == source);
}

TEST(ConfigNetwork, LanMapsAddWhatBothArraysCarry) {
    using Ports = std::map<std::uint32_t, std::uint32_t>;
    struct Case {
        const char* name;
        Bytes archive;
        Ports ports;
    };
    const Case cases[] = {
        {"a new key joins the old ones", ArchiveBuilder().u32s(2, {1}).u32s(3, {80}).bytes(), {{1, 80}, {2, 554}}},
        {"an old key takes the new value", ArchiveBuilder().u32s(2, {2, 1}).u32s(3, {8554, 80}).bytes(),
         {{1, 80}, {2, 8554}}},
        {"three types, two values", ArchiveBuilder().u32s(2, {1, 2, 3}).u32s(3, {1, 2}).bytes(), {{2, 554}}},
        {"both empty", ArchiveBuilder().u32s(2, {}).u32s(3, {}).bytes(), {{2, 554}}},
        {"no types", ArchiveBuilder().u32s(3, {1}).bytes(), {{2, 554}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lan lan;
        lan.portMap = {{2, 554}};
        readArchive(c.archive, lan);
        EXPECT_EQ(lan.portMap, c.ports);
    }
    // A type array without its values: the archive's missing-item error, for
    // either map.
    for (const std::uint8_t keyTag : {2, 4}) {
        Lan lan;
        try {
            readArchive(ArchiveBuilder().u32s(keyTag, {1}).bytes(), lan);
            ADD_FAILURE() << "no error for tag " << int(keyTag);
        } catch (const G2Exception& e) {
            EXPECT_EQ(e.code(), G2Archive::kNoItem);
        }
    }
    Lan dscp;
    dscp.dscpMap = {{7, 1}};
    readArchive(ArchiveBuilder().u32s(4, {3}).i32s(5, {-2}).bytes(), dscp);
    EXPECT_EQ(dscp.dscpMap, (std::map<std::uint32_t, std::int32_t>{{3, -2}, {7, 1}}));
    EXPECT_EQ(treeLinesOf(dscp),
              (std::vector<std::string>{"1 NetworkInterface ARRAY[0]", "2 PortType ARRAY[0]", "3 PortValue ARRAY[0]",
                                        "4 DscpPortType UINT32[2]", "5 DscpValue INT32[2]"}));
}

TEST(ConfigNetwork, EmptyLanMapsAreEmptyNodesOfTheTreeOnly) {
    const Lan lan;
    EXPECT_TRUE(itemsOf(lan).empty());
    EXPECT_EQ(treeLinesOf(lan),
              (std::vector<std::string>{"1 NetworkInterface ARRAY[0]", "2 PortType ARRAY[0]", "3 PortValue ARRAY[0]",
                                        "4 DscpPortType ARRAY[0]", "5 DscpValue ARRAY[0]"}));
    // The interfaces are read in place: what an entry's item lacks stays.
    Lan held;
    held.networkInterface.resize(1);
    held.networkInterface[0].adslId = u"line";
    readArchive(ArchiveBuilder()
                    .count(1, 2, [](ArchiveBuilder& in) { in.path(2, [](ArchiveBuilder& e) { e.u8(16, 1); }); })
                    .bytes(),
                held);
    ASSERT_EQ(held.networkInterface.size(), 2u);
    EXPECT_EQ(narrow(held.networkInterface[0].adslId), "line");
    EXPECT_EQ(held.networkInterface[0].ipVersion, 1);
}

TEST(ConfigNetwork, TheAdslPasswordStaysOutOfTheExport) {
    Lan lan;
    lan.networkInterface.resize(1);
    lan.networkInterface[0].adslPassword = G2Secret(u"dsl-very-secret");
    EXPECT_EQ(xmlOf(lan).find("dsl-very-secret"), std::string::npos);
    EXPECT_NE(xmlWithSecrets(lan).find("dsl-very-secret"), std::string::npos);
    const std::string text = describe(lan, Lan::recordLayout());
    EXPECT_EQ(text.find("dsl-very-secret"), std::string::npos) << text;
    EXPECT_NE(text.find("AdslPassword=***"), std::string::npos) << text;
    Lan back;
    readArchive(archiveOf(lan), back);
    EXPECT_TRUE(back == lan);
}

TEST(ConfigNetwork, LanRecordsRoundTrip) {
    const RoundTrip cases[] = {
        roundTrip<Lan::Ipv4Address>("Ipv4Address"),
        roundTrip<Lan::Ipv6Address>("Ipv6Address"),
        roundTrip<Lan::Ipv4AddressAlias>("Ipv4AddressAlias"),
        roundTrip<Lan::Ipv6AddressAlias>("Ipv6AddressAlias"),
        roundTrip<Interface>("NetworkInterface"),
        roundTrip<Lan>("Lan"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

}  // namespace
}  // namespace OvixTest
