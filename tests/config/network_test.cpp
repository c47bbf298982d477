// The network section: its bound categories and its place in the set; the
// interface with its flat IPv4 copy, its older layout and its conditional
// copy; the LAN maps that merge; the derived and converted items of mail,
// callbacks and pairing; round trips of every record and secrets kept out of
// the export.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/network/NetworkConfig.h"
#include "config/set/ConfigurationSet.h"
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

// Writes the record into an XML archive switched to take secrets, so secret fields appear in the
// text; the tests set this against xmlOf to show which values stay out of an export made without
// the switch.
std::string xmlWithSecrets(const G2Object& record) {
    G2XmlArchive xml;
    xml.setTakesSecrets(true);
    record.write(xml);
    return xml.toXml();
}

// Runs the filler on a fresh builder and returns its bytes, so a case in a brace list can combine
// a shared item sequence with extra items.
Bytes built(const std::function<void(ArchiveBuilder&)>& fill) {
    ArchiveBuilder b;
    fill(b);
    return b.bytes();
}

// Narrows each text in order, so lists of G2String compare directly with vectors of std::string in
// EXPECT_EQ.
std::vector<std::string> narrowAll(const std::vector<G2String>& texts) {
    std::vector<std::string> out;
    for (const G2String& t : texts) out.push_back(narrow(t));
    return out;
}

// A default interface writes its IPv4 settings twice: nested as the path at tag 17, and as flat
// root items at tags 1 to 4 and 14, placed between the version (16) and the IPv6 path (18).
TEST(ConfigNetwork, InterfaceWritesItsIpv4SettingsNestedAndFlat) {
    const Interface empty;
    // Empty arrays write no item, so DNS (7) and the alias arrays (15, 19) are absent here even
    // though the tree below lists them as ARRAY[0]. Tag 6 is written, yet it has no top-level tree
    // line.
    EXPECT_EQ(rootTags(archiveOf(empty)), (std::vector<int>{16, 17, 1, 2, 3, 4, 14, 18, 5, 6, 8, 11, 12, 13}));
    std::vector<std::string> top;
    // A path without '/' is a top-level node; this drops the children of the nested paths 17 and
    // 18.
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
    // 70000 is above 65535, so the equality after the flat read only holds if the flat LanType
    // item keeps its full UINT32 width.
    full.ipv4Address.lanType = 70000;
    full.ipv4Address.ipAddress = u"10.0.0.2";
    full.ipv4Address.dnsServer = {u"10.0.0.1"};
    full.ipv4Address.dnsFromDhcpMethod = 3;
    full.ipv4Aliases.resize(1);
    full.ipv6Aliases.resize(1);
    const Bytes bytes = archiveOf(full);
    // With one DNS server and one alias of each kind, tags 7, 15 and 19 now appear, each at its
    // tree position.
    EXPECT_EQ(rootTags(bytes), (std::vector<int>{16, 17, 1, 2, 3, 4, 7, 14, 18, 5, 6, 8, 11, 12, 13, 15, 19}));
    // The flat items carry the nested values.
    Lan::Ipv4Address flat;
    // Reads an Ipv4Address straight from the root items through flatLayout. Equality with the
    // nested record shows that the flat items carry the same values.
    onArchive(bytes, [&](G2Archive& a) { G2RecordKit::read(a, flat, Lan::Ipv4Address::flatLayout()); });
    EXPECT_TRUE(flat == full.ipv4Address);
    // Inside the IPv6 path, a default Ipv6Address writes tags 1, 2, 3, 4 and 6.
    EXPECT_EQ(tagsAt(bytes, {18}), (std::vector<int>{1, 2, 3, 4, 6}));
}

// An interface without a version (16) or without a nested IPv4 path (17) takes its IPv4 settings
// from the flat items. Whether tag 16 is present decides whether the newer alias and IPv6 items
// are read at all.
TEST(ConfigNetwork, InterfaceReadsTheOlderLayouts) {
    // Shared flat items: LanType 4, address, gateway, mask, two DNS servers and DHCP method 2.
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
    // Without tag 16 the version reads as 0, and even the alias counts and the IPv6 path in the
    // second case are ignored. With a version, absent alias arrays empty the aliases. When path 17
    // is present it replaces the flat values wholesale, and since it has no DNS item the list ends
    // empty.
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
        // The target starts with values the archives mostly do not carry, so each check can tell a
        // kept field from an overwritten one. adslId and the IPv6 prefix length 48 are never
        // written by these archives and must survive every case.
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
        // Two IPv4 aliases and one IPv6 alias remain only in the cases without a version.
        // Otherwise the absent arrays read as empty.
        EXPECT_EQ(target.ipv4Aliases.size(), c.extendedKept ? 2u : 0u);
        EXPECT_EQ(target.ipv6Aliases.size(), c.extendedKept ? 1u : 0u);
    }
}

// Address lists are replaced, not merged. An absent DNS item clears the old list, and a present
// one replaces it.
TEST(ConfigNetwork, AddressListsAreTakenAfreshAndNewAliasesStartAsNewEntries) {
    Lan::Ipv4Address v4;
    v4.dnsServer = {u"a"};
    // An IPv4 record with only LanType: the old DNS entry "a" is gone.
    readArchive(ArchiveBuilder().u32(1, 1).bytes(), v4);
    EXPECT_TRUE(v4.dnsServer.empty());
    Lan::Ipv6Address v6;
    v6.dnsServer = {u"a"};
    // The same for IPv6, read with only the prefix length (tag 4).
    readArchive(ArchiveBuilder().u16(4, 64).bytes(), v6);
    EXPECT_TRUE(v6.dnsServer.empty());
    Lan::Ipv6AddressAlias alias6;
    alias6.dnsServer = {u"a"};
    // The alias's list becomes exactly {b, c}; the old "a" is not kept.
    readArchive(ArchiveBuilder().texts(3, {u"b", u"c"}).bytes(), alias6);
    EXPECT_EQ(narrowAll(alias6.dnsServer), (std::vector<std::string>{"b", "c"}));

    Interface withAliases;
    withAliases.ipv4Aliases.resize(1);
    withAliases.ipv4Aliases[0].type = 1;
    withAliases.ipv4Aliases[0].gateway = u"gone";
    // Count item 15 with two entries. Entries are paths from tag 2 on, so entry 0 is at tag 2
    // (address only) and entry 1 at tag 3 (type 5 at tag 1 only).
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
    // The old entry 0 (type 1, gateway "gone") is not read in place. It starts over as a fresh
    // alias, so its type is 100 even though the item carries none, and its gateway is empty.
    EXPECT_EQ(withAliases.ipv4Aliases[0].type, 100);
    EXPECT_TRUE(withAliases.ipv4Aliases[0].gateway.empty());
    EXPECT_EQ(narrow(withAliases.ipv4Aliases[0].ipAddress), "10.0.0.7");
    EXPECT_EQ(withAliases.ipv4Aliases[1].type, 5);
}

// Assigning from a source whose extendedValid is false copies only the older fields. The target
// keeps its version, aliases and IPv6 settings, and its extendedValid reads true afterwards.
TEST(ConfigNetwork, InterfaceCopiesItsNewerPartsOnlyFromAnExtendedSource) {
    Interface source = dirty<Interface>(1);
    // The source's version must differ from the default 0; otherwise the copy-construction check
    // below would prove nothing.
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
    // extendedValid is true after assigning from a source where it was false.
    EXPECT_TRUE(target.extendedValid);
    EXPECT_TRUE(target.ipv4Aliases == before.ipv4Aliases);
    EXPECT_TRUE(target.ipv6Address == before.ipv6Address);
    EXPECT_TRUE(target.ipv6Aliases == before.ipv6Aliases);
    // A copy is a default interface with the source assigned to it.
    const Interface copy(source);
    EXPECT_EQ(copy.ipVersion, 0);
    EXPECT_TRUE(copy.ipv6Address == Lan::Ipv6Address());
    EXPECT_TRUE(copy.ipv4Address == source.ipv4Address);
    // With extendedValid true, assignment copies every field, and the two interfaces compare
    // equal.
    source.extendedValid = true;
    target = source;
    EXPECT_TRUE(target == source);
}

// The port map is read as a key array (2) and a value array (3), paired by position and merged
// into the existing map. Example: keys {2, 1} with values {8554, 80} over {2: 554} give {1: 80, 2:
// 8554}.
TEST(ConfigNetwork, LanMapsAddWhatBothArraysCarry) {
    using Ports = std::map<std::uint32_t, std::uint32_t>;
    struct Case {
        const char* name;
        Bytes archive;
        Ports ports;
    };
    // When the two arrays differ in length (3 keys, 2 values), nothing is merged, and {2: 554}
    // stays as it was. The same holds when the key array is missing.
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
        // Every case starts from {2: 554}, so the result shows what the merge keeps as well as
        // what it adds.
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
    // The DSCP map pairs UINT32 keys with signed INT32 values. The key 3 with -2 is added, and the
    // old key 7 stays, giving two entries in each array.
    readArchive(ArchiveBuilder().u32s(4, {3}).i32s(5, {-2}).bytes(), dscp);
    EXPECT_EQ(dscp.dscpMap, (std::map<std::uint32_t, std::int32_t>{{3, -2}, {7, 1}}));
    EXPECT_EQ(treeLinesOf(dscp),
              (std::vector<std::string>{"1 NetworkInterface ARRAY[0]", "2 PortType ARRAY[0]", "3 PortValue ARRAY[0]",
                                        "4 DscpPortType UINT32[2]", "5 DscpValue INT32[2]"}));
}

// An empty Lan writes no items at all, yet its tree still names all five arrays.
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
    // Two interface entries; entry 0's path carries only version 1.
    readArchive(ArchiveBuilder()
                    .count(1, 2, [](ArchiveBuilder& in) { in.path(2, [](ArchiveBuilder& e) { e.u8(16, 1); }); })
                    .bytes(),
                held);
    ASSERT_EQ(held.networkInterface.size(), 2u);
    // Unlike the IPv4 aliases, interface entries are read in place: entry 0 keeps its adslId
    // "line" and takes version 1, and entry 1 is appended.
    EXPECT_EQ(narrow(held.networkInterface[0].adslId), "line");
    EXPECT_EQ(held.networkInterface[0].ipVersion, 1);
}

// The ADSL password is missing from a plain XML export, present when secrets are asked for, and
// shown as *** by describe.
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
    // The binary form carries the password, so reading it back gives an equal Lan.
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
    // SCOPED_TRACE tags any failure inside check with the record's name.
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// The section's default version is 17. With the default category list, nothing is written, even
// with a port map and a modem record set.
TEST(ConfigNetwork, OnlyTheBoundCategoriesTravelInTheirListOrder) {
    NetworkConfig section;
    EXPECT_EQ(section.version, 17u);
    section.lan.portMap = {{1, 80}};
    section.modem = NetworkConfig::Modem();
    EXPECT_TRUE(itemsOf(section).empty());
    NetworkConfig untouched = dirty<NetworkConfig>(2);
    const NetworkConfig before = untouched;
    // An archive holding a LAN path at tag 2 leaves the dirtied section equal to its earlier copy.
    readArchive(ArchiveBuilder().path(2, [](ArchiveBuilder& lan) { lan.u32s(2, {9}).u32s(3, {9}); }).bytes(),
                untouched);
    EXPECT_TRUE(untouched == before);

    // Only the categories in subCategories are written. Here 3 gives the Modem path, while 11
    // yields neither an item nor a tree line.
    section.subCategories = std::vector<std::uint8_t>{3, 11};
    EXPECT_EQ(itemsOf(section), (std::vector<std::string>{"3 PATH"}));
    EXPECT_EQ(treeLinesOf(section), (std::vector<std::string>{"3 Modem PATH"}));
    // Items follow the list's order, so 14 is written before 13. The entries 0 and 26 produce
    // nothing.
    section.subCategories = std::vector<std::uint8_t>{14, 13, 0, 26};
    EXPECT_EQ(rootTags(archiveOf(section)), (std::vector<int>{14, 13}));
    EXPECT_EQ(treeNodesOf(section)[0].line(), "14 Mail PATH");

    NetworkConfig back = dirty<NetworkConfig>(3);
    const NetworkConfig::Lan lan = back.lan;
    // Bound to 2 and 12, but the archive holds only 12. IEEE 802.1X takes EAP type 4, and the LAN,
    // with no path present, stays unchanged.
    back.subCategories = std::vector<std::uint8_t>{2, 12};
    readArchive(ArchiveBuilder().path(12, [](ArchiveBuilder& x) { x.u8(2, 4); }).bytes(), back);
    EXPECT_TRUE(back.lan == lan);
    EXPECT_EQ(back.ieee8021x.typeEap, 4);
}

// Inside a ConfigurationSet the section lives at path 5 with category type 5. Its category list is
// built from the paths present, taking only those below 26 and sorting them ascending.
TEST(ConfigNetwork, TheSetBindsTheSectionAndDerivesItsCategoriesBelow26) {
    ConfigurationSet set;
    readArchive(ArchiveBuilder()
                    .path(5,
                          [](ArchiveBuilder& s) {
                              s.path(2, [](ArchiveBuilder& lan) { lan.u32s(2, {1}).u32s(3, {8080}); });
                              s.path(25, [](ArchiveBuilder& voip) { voip.u16(2, 5060); });
                              // The paths arrive in the order 2, 25, 26, 3. The list becomes {2,
                              // 3, 25}: 26 is dropped and 3 moves ahead of 25.
                              s.path(26, [](ArchiveBuilder&) {}).path(3, [](ArchiveBuilder&) {});
                          })
                    .bytes(),
                set);
    EXPECT_EQ(set.networkConfig.categoryType, 5);
    EXPECT_EQ(set.networkConfig.subCategories, (std::vector<std::uint8_t>{2, 3, 25}));
    EXPECT_EQ(set.networkConfig.version, 17u);
    EXPECT_EQ(set.networkConfig.lan.portMap, (std::map<std::uint32_t, std::uint32_t>{{1, 8080}}));
    EXPECT_EQ(set.networkConfig.voip.port, 5060);
    ConfigurationSet back;
    readArchive(archiveOf(set), back);
    EXPECT_TRUE(back.networkConfig == set.networkConfig);
    // Written back, the section's paths follow the derived list: 2, 3, 25.
    EXPECT_EQ(tagsAt(archiveOf(set), {5}), (std::vector<int>{2, 3, 25}));
}

TEST(ConfigNetwork, ScalarRecordsKeepTheirWidthsAndAbsentValues) {
    // Widths: ports are 32-bit in some records and 16-bit in others.
    EXPECT_EQ(itemsOf(NetworkConfig::Zemna()),
              (std::vector<std::string>{"1 BOOL", "2 BOOL", "3 UINT32", "4 UINT32", "5 PATH", "5/1 UINT16", "6 PATH",
                                        "6/1 UINT16"}));
    // Ddns writes tag 6 right after tag 2, ahead of 3.
    EXPECT_EQ(rootTags(archiveOf(NetworkConfig::Ddns())), (std::vector<int>{1, 2, 6, 3, 4, 5, 7, 8}));
    EXPECT_EQ(rootTags(archiveOf(NetworkConfig::Tolvaris())), (std::vector<int>{1, 3}));
    EXPECT_EQ(rootTags(archiveOf(NetworkConfig::Common())), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    NetworkConfig::Ddns ddns;
    try {
        // Tag 6 of Ddns is not a UINT32, so a UINT32 item there fails with kTypeMismatch instead
        // of being skipped.
        readArchive(ArchiveBuilder().u32(6, 80).bytes(), ddns);
        ADD_FAILURE() << "no error";
    } catch (const G2Exception& e) {
        EXPECT_EQ(e.code(), G2Archive::kTypeMismatch);
    }
    NetworkConfig::Ddns partial = dirty<NetworkConfig::Ddns>(1);
    NetworkConfig::Ddns expected = partial;
    // Only use and host are sent. Every other field keeps its dirtied value, as the comparison
    // with the adjusted copy shows.
    readArchive(ArchiveBuilder().boolean(1, !partial.use).text(2, u"ddns.example").bytes(), partial);
    expected.use = !expected.use;
    expected.host = u"ddns.example";
    EXPECT_TRUE(partial == expected);

    NetworkConfig::Tolvaris tolvaris;
    // Tolvaris writes only tags 1 and 3, and a BOOL at tag 2 is not read into it.
    readArchive(ArchiveBuilder().boolean(2, true).bytes(), tolvaris);
    EXPECT_TRUE(tolvaris == NetworkConfig::Tolvaris());
    NetworkConfig::Common common;
    common.transferSpeedIps = 7.5f;
    NetworkConfig::Common back;
    readArchive(archiveOf(common), back);
    EXPECT_EQ(back.transferSpeedIps, 7.5f);
    // An archive without the float leaves 7.5 in place, so an absent scalar keeps its old value.
    readArchive(ArchiveBuilder().u32(1, 3).bytes(), back);
    EXPECT_EQ(back.transferSpeedIps, 7.5f);
}

// Mail writes a BOOL at tag 3 that is true only for connection type 1: types 0 and 2 give false.
TEST(ConfigNetwork, MailCarriesItsTlsFlagForOlderPeers) {
    for (const auto& [type, tls] : std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, false}}) {
        NetworkConfig::Mail mail;
        mail.encryptedConnectionType = static_cast<std::uint8_t>(type);
        // Starts as the opposite of the expected flag, so the check fails unless readBool
        // overwrites it.
        bool written = !tls;
        onArchive(archiveOf(mail), [&](G2Archive& a) { ASSERT_TRUE(a.readBool(3, written)); });
        EXPECT_EQ(written, tls) << type;
    }
    // Tag 7 is never written by a default Mail.
    EXPECT_EQ(rootTags(archiveOf(NetworkConfig::Mail())), (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 9, 10}));
    EXPECT_EQ(NetworkConfig::Mail().smtpPort, 25u);
    struct Case {
        const char* name;
        Bytes archive;
        int type;
    };
    // Reading maps the flag to type 1 or 0, and with neither item the type falls from 7 to 0. A
    // type item at tag 10 overrides the flag: true with type 2 gives 2.
    const Case cases[] = {
        {"the flag alone", ArchiveBuilder().boolean(3, true).bytes(), 1},
        {"the flag off", ArchiveBuilder().boolean(3, false).bytes(), 0},
        {"neither", ArchiveBuilder().bytes(), 0},
        {"the type wins", ArchiveBuilder().boolean(3, true).u8(10, 2).bytes(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkConfig::Mail mail;
        mail.encryptedConnectionType = 7;
        mail.recipient = {u"ops@example.org"};
        readArchive(c.archive, mail);
        EXPECT_EQ(mail.encryptedConnectionType, c.type);
        // The recipient list is absent from every archive and keeps its one entry, unlike the
        // interface address lists.
        EXPECT_EQ(mail.recipient.size(), 1u);
    }
}

// A fresh CallbackServer ignores pushes for 30, while a PushServer defaults to 0.
TEST(ConfigNetwork, CallbackAddressTypesFollowTheAddresses) {
    const NetworkConfig::CallbackServer fresh;
    EXPECT_EQ(fresh.pushIgnoreInterval, 30);
    EXPECT_EQ(NetworkConfig::PushServer().ignoreInterval, 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> before;
        Bytes archive;
        std::vector<std::uint8_t> after;
    };
    // The address types follow the address count at tag 2. Missing entries are added as 0, surplus
    // ones are dropped, and an explicit tag 6 replaces them outright, even with two types for one
    // address.
    const Case cases[] = {
        {"three addresses into a new record", {}, ArchiveBuilder().texts(2, {u"a", u"b", u"c"}).bytes(), {0, 0, 0}},
        {"kept where they reach", {5, 6}, ArchiveBuilder().texts(2, {u"a", u"b", u"c"}).bytes(), {5, 6, 0}},
        {"surplus dropped", {5, 6, 7}, ArchiveBuilder().texts(2, {u"a"}).bytes(), {5}},
        {"sent with them", {5}, ArchiveBuilder().texts(2, {u"a"}).u8s(6, {2, 3}).bytes(), {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkConfig::CallbackServer server;
        server.addressTypes = c.before;
        readArchive(c.archive, server);
        EXPECT_EQ(server.addressTypes, c.after);
    }
    NetworkConfig::CallbackServer full = dirty<NetworkConfig::CallbackServer>(1);
    // Tag 4 is written between 2 and 3.
    EXPECT_EQ(rootTags(archiveOf(full)), (std::vector<int>{1, 2, 4, 3, 5, 6}));
    full.clear();
    // clear() returns every field to the fresh defaults.
    EXPECT_TRUE(full == fresh);
}

TEST(ConfigNetwork, NotificationListsAndTheirOrder) {
    NetworkConfig::Texting texting;
    texting.textingItem.resize(1);
    // Texting writes its item array (2) ahead of tag 1, and VoIP writes tag 7 first.
    EXPECT_EQ(rootTags(archiveOf(texting)), (std::vector<int>{2, 1}));
    EXPECT_EQ(rootTags(archiveOf(NetworkConfig::VoIP())), (std::vector<int>{7, 1, 2, 3, 4, 5}));
    NetworkConfig::VoIP voip;
    voip.recipients = {u"100"};
    // An archive with only the port clears the VoIP recipients, since absent lists are taken as
    // empty.
    readArchive(ArchiveBuilder().u16(2, 5060).bytes(), voip);
    EXPECT_TRUE(voip.recipients.empty());
    NetworkConfig::Sns sns;
    // Two SNS entries, with only entry 0 carrying type 4. Entry 1 is a default item, whose use
    // flag is false.
    readArchive(ArchiveBuilder()
                    .count(1, 2, [](ArchiveBuilder& in) { in.path(2, [](ArchiveBuilder& e) { e.u32(2, 4); }); })
                    .bytes(),
                sns);
    ASSERT_EQ(sns.snsItem.size(), 2u);
    EXPECT_FALSE(sns.snsItem[1].use);
    EXPECT_EQ(sns.snsItem[0].type, 4u);
}

TEST(ConfigNetwork, FileServicesAndAddressFilters) {
    // An empty host array writes no item but keeps its tree node at 2. Each Host holds a path at 1
    // with a UINT16 at 1/1.
    EXPECT_EQ(itemsOf(NetworkConfig::UpgradeServer()), (std::vector<std::string>{"1 BOOL", "3 UINT32"}));
    EXPECT_EQ(treeLinesOf(NetworkConfig::UpgradeServer()),
              (std::vector<std::string>{"1 Use BOOL", "2 Host ARRAY[0]", "3 CheckInterval UINT32"}));
    EXPECT_EQ(itemsOf(NetworkConfig::UpgradeServer::Host()),
              (std::vector<std::string>{"1 PATH", "1/1 UINT16", "2 UINT32", "3 BOOL"}));
    EXPECT_EQ(rootTags(archiveOf(NetworkConfig::Cloud())), (std::vector<int>{1}));

    NetworkConfig::Ftp ftp;
    ftp.ftpServer.resize(3);
    for (std::size_t i = 0; i < 3; ++i) ftp.ftpServer[i].port = static_cast<std::uint32_t>(21 + i);
    // The FTP server array is at tag 10. Two entries over three existing ones, with entry 0
    // carrying only the path "up".
    readArchive(ArchiveBuilder()
                    .count(10, 2, [](ArchiveBuilder& in) { in.path(2, [](ArchiveBuilder& e) { e.text(2, u"up"); }); })
                    .bytes(),
                ftp);
    // Servers are read in place: entries 0 and 1 keep their ports 21 and 22 while entry 0 takes
    // the path, and the third server is dropped.
    ASSERT_EQ(ftp.ftpServer.size(), 2u);
    EXPECT_EQ(ftp.ftpServer[0].port, 21u);
    EXPECT_EQ(narrow(ftp.ftpServer[0].path), "up");
    EXPECT_EQ(ftp.ftpServer[1].port, 22u);

    const NetworkConfig::IpFiltering filtering;
    // The allow and deny lists are paths 7 and 8, each holding a Filter array at tag 1.
    EXPECT_EQ(itemsOf(filtering), (std::vector<std::string>{"1 BOOL", "2 UINT8", "7 PATH", "8 PATH"}));
    const std::vector<std::string> tree = treeLinesOf(filtering);
    EXPECT_NE(std::find(tree.begin(), tree.end(), "7/1 Filter ARRAY[0]"), tree.end());
    EXPECT_NE(std::find(tree.begin(), tree.end(), "8/1 Filter ARRAY[0]"), tree.end());
    EXPECT_EQ(rootTags(archiveOf(NetworkConfig::IpFiltering::IpFilter())), (std::vector<int>{1, 2, 3, 4}));
    NetworkConfig::IpFiltering deny;
    deny.denyList.filter.resize(3);
    deny.denyList.filter[0].ipVersion = 6;
    // The deny list gets one filter that carries only an address.
    readArchive(ArchiveBuilder()
                    .path(8,
                          [](ArchiveBuilder& list) {
                              list.count(1, 1, [](ArchiveBuilder& in) {
                                  in.path(2, [](ArchiveBuilder& e) { e.text(2, u"10.0.0.0"); });
                              });
                          })
                    .bytes(),
                deny);
    // The filter list shrinks from three to one, and entry 0 is read in place, keeping ipVersion
    // 6.
    ASSERT_EQ(deny.denyList.filter.size(), 1u);
    EXPECT_EQ(deny.denyList.filter[0].ipVersion, 6);
    EXPECT_EQ(narrow(deny.denyList.filter[0].address), "10.0.0.0");
}

TEST(ConfigNetwork, PairedDevicesAndDiscoveryScopes) {
    using Set = std::set<std::string>;
    // Collects the paired MACs as narrowed strings, so cases compare without regard to order.
    const auto macs = [](const NetworkConfig::Vantor& v) {
        Set out;
        for (const G2String& m : v.pairedMacSet) out.insert(narrow(m));
        return out;
    };
    NetworkConfig::Vantor pair;
    pair.pairedMacSet = {u"00:1A:2B:3C:4D:5F", u"00:1A:2B:3C:4D:5E"};
    const Bytes bytes = archiveOf(pair);
    // Pairing writes the set at tag 4 plus one MAC at tag 3. Inside tag 4 the items are 1, 2 and 3
    // for two entries.
    EXPECT_EQ(rootTags(bytes), (std::vector<int>{1, 2, 4, 3, 5}));
    EXPECT_EQ(tagsAt(bytes, {4}), (std::vector<int>{1, 2, 3}));
    NetworkConfig::Vantor single;
    // Tag 3 holds the lowest MAC in the set (…5E rather than …5F), and the first entry of the
    // array at 4/2 is that same address.
    onArchive(bytes, [&](G2Archive& a) {
        G2String first;
        ASSERT_TRUE(a.readObject(3, first));
        EXPECT_EQ(narrow(first), "00:1A:2B:3C:4D:5E");
        G2String listed;
        a.pathInto(4);
        a.readObject(2, listed);
        a.pathOut();
        EXPECT_EQ(narrow(listed), "00:1A:2B:3C:4D:5E");
    });
    // With an empty set, neither tag 3 nor tag 4 is written.
    EXPECT_EQ(rootTags(archiveOf(NetworkConfig::Vantor())), (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(itemsOf(NetworkConfig::Vantor()).back(), "5 BOOL");
    EXPECT_EQ(itemsOf(NetworkConfig::Discovery())[0], "1 UINT8");

    struct Case {
        const char* name;
        Bytes archive;
        Set after;
    };
    // The single MAC is used only when the array is missing, and the old "ZZ" never survives. With
    // neither item the set ends empty, and a repeated entry collapses to one.
    const Case cases[] = {
        {"the single entry alone", ArchiveBuilder().text(3, u"AA").bytes(), {"AA"}},
        {"neither", ArchiveBuilder().bytes(), {}},
        {"the set wins", ArchiveBuilder().texts(4, {u"BB", u"CC"}).text(3, u"AA").bytes(), {"BB", "CC"}},
        {"a repeated entry", ArchiveBuilder().texts(4, {u"BB", u"BB"}).bytes(), {"BB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkConfig::Vantor v;
        v.pairedMacSet = {u"ZZ"};
        readArchive(c.archive, v);
        EXPECT_EQ(macs(v), c.after);
    }
    NetworkConfig::Discovery discovery;
    discovery.scopes = {u"onvif://scope"};
    // An archive without scopes keeps the old scope.
    readArchive(ArchiveBuilder().u8(1, 2).bytes(), discovery);
    EXPECT_EQ(discovery.scopes.size(), 1u);
    // Scopes form a set, so {b, a, b} becomes {a, b}.
    readArchive(ArchiveBuilder().texts(2, {u"b", u"a", u"b"}).bytes(), discovery);
    EXPECT_EQ(discovery.scopes, (std::set<G2String>{u"a", u"b"}));

    // MasterSlave defaults to master mode with the loopback address.
    const NetworkConfig::MasterSlave master;
    EXPECT_TRUE(master.master);
    EXPECT_EQ(narrow(master.masterAddress), "127.0.0.1");
    EXPECT_EQ(NetworkConfig::Gps().speedUnit, 1);
}

// Every password of the section: in the binary form as the device expects,
// never in the export unless asked, never in the text form; phone numbers and
// mail addresses are hidden from the text form only.
TEST(ConfigNetwork, PasswordsStayOutOfTheExportUnlessSecretsAreAsked) {
    const G2Secret secret(u"net-very-secret");
    NetworkConfig section;
    section.lan.networkInterface.resize(1);
    section.lan.networkInterface[0].adslPassword = secret;
    section.ddns.password = secret;
    section.mail.password = secret;
    section.sns.snsItem.resize(1);
    section.sns.snsItem[0].password = secret;
    section.voip.password = secret;
    section.ftp.ftpServer.resize(1);
    section.ftp.ftpServer[0].password = secret;
    section.cloud.googleDrive.password = secret;
    section.ieee8021x.passwordEap = secret;
    section.ieee8021x.passwordPrivateKey = secret;
    section.dashboard.password = secret;
    section.texting.textingItem.resize(1);
    section.texting.textingItem[0].phoneNumber = u"+15550100";
    section.mail.sender = u"desk@example.org";
    section.mail.recipient = {u"ops@example.org"};
    std::vector<std::uint8_t> all;
    // Binds every category from 1 to 25, so all of the section's records are written.
    for (std::uint8_t id = 1; id <= 25; ++id) all.push_back(id);
    section.subCategories = all;

    const std::string xml = xmlOf(section);
    EXPECT_EQ(xml.find("net-very-secret"), std::string::npos) << xml;
    std::size_t shown = 0;
    const std::string withSecrets = xmlWithSecrets(section);
    for (std::size_t at = withSecrets.find("net-very-secret"); at != std::string::npos;
         at = withSecrets.find("net-very-secret", at + 1))
        ++shown;
    // Ten passwords are set above, and each appears exactly once when secrets are asked for.
    EXPECT_EQ(shown, 10u);
    const std::string text = describe(section, NetworkConfig::recordLayout());
    EXPECT_EQ(text.find("net-very-secret"), std::string::npos) << text;
    // describe also hides the phone number and the mail addresses, which the XML export keeps.
    EXPECT_EQ(text.find("15550100"), std::string::npos) << text;
    EXPECT_EQ(text.find("example.org"), std::string::npos) << text;
    NetworkConfig back;
    // The reading side must be bound to the same categories, because only bound categories are
    // read.
    back.subCategories = all;
    readArchive(archiveOf(section), back);
    EXPECT_TRUE(back == section);
    NetworkConfig fromXml;
    fromXml.subCategories = all;
    // A plain export read back lacks the passwords, so they come back empty, while the phone
    // number survives.
    readXml(xml, fromXml);
    EXPECT_TRUE(fromXml.ddns.password.isEmpty());
    EXPECT_EQ(narrow(fromXml.texting.textingItem[0].phoneNumber), "+15550100");
}

TEST(ConfigNetwork, EveryRecordRoundTrips) {
    using N = NetworkConfig;
    const RoundTrip cases[] = {
        roundTrip<N::Common>("Common"),
        roundTrip<N::Zemna>("Zemna"),
        roundTrip<N::Tolvaris>("Tolvaris"),
        roundTrip<N::CallbackServer>("CallbackServer"),
        roundTrip<N::Ddns>("Ddns"),
        roundTrip<N::Dashboard>("Dashboard"),
        roundTrip<N::Rtsp>("Rtsp"),
        roundTrip<N::IpFiltering::IpFilter>("IpFilter"),
        roundTrip<N::IpFiltering::IpFilterList>("IpFilterList"),
        roundTrip<N::IpFiltering>("IpFiltering"),
        roundTrip<N::IEEE8021x>("IEEE8021x"),
        roundTrip<N::Mail>("Mail"),
        roundTrip<N::UpgradeServer::Host>("Host"),
        roundTrip<N::UpgradeServer>("UpgradeServer"),
        roundTrip<N::Ftp::Server>("Ftp::Server"),
        roundTrip<N::Ftp>("Ftp"),
        roundTrip<N::MasterSlave>("MasterSlave"),
        roundTrip<N::Sns::SnsItem>("SnsItem"),
        roundTrip<N::Sns>("Sns"),
        roundTrip<N::Vantor>("Vantor"),
        roundTrip<N::ImageTransfer>("ImageTransfer"),
        roundTrip<N::Texting::TextingItem>("TextingItem"),
        roundTrip<N::Texting>("Texting"),
        roundTrip<N::Gps>("Gps"),
        roundTrip<N::PushServer>("PushServer"),
        roundTrip<N::Cloud::GoogleDrive>("GoogleDrive"),
        roundTrip<N::Cloud>("Cloud"),
        roundTrip<N::Discovery>("Discovery"),
        roundTrip<N::VoIP>("VoIP"),
    };
    // Each record type on its own, traced by name.
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    // The whole section, bound to every category, through the binary form
    // and through XML with its secrets.
    std::vector<std::uint8_t> all;
    for (std::uint8_t id = 1; id <= 25; ++id) all.push_back(id);
    N sent = dirty<N>(2);
    sent.subCategories = all;
    N back;
    back.subCategories = all;
    // The whole section, bound to every category, read back from the binary form.
    readArchive(archiveOf(sent), back);
    EXPECT_TRUE(back == sent) << describe(back, N::recordLayout());
    N fromXml;
    fromXml.subCategories = all;
    G2XmlArchive xml;
    // Loads the XML written with secrets and enables secrets before reading, so the passwords are
    // taken in and the section compares equal.
    xml.fromXml(xmlWithSecrets(sent));
    xml.setTakesSecrets(true);
    fromXml.read(xml);
    EXPECT_TRUE(fromXml == sent) << describe(fromXml, N::recordLayout());
}

}  // namespace
}  // namespace OvixTest
