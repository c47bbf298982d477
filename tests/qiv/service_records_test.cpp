#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "pemra/Packet.h"
#include "qiv/G2QivElementRecords.h"
#include "records/qiv/G2NatInfo.h"
#include "records/qiv/G2QivKey.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
#include "tarvik/ProxyConnectionAccess.h"

namespace Ovix {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const G2MemoryStream& s) { return Bytes(s.buffer(), s.buffer() + s.size()); }

// An archive holding object as item 1.
Bytes archiveOf(const G2Object& object) {
    G2MemoryStream stream(256, true);
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeObject(1, object);
    archive.detach();
    return bytesOf(stream);
}

// Reads item 1 of an archive into object.
bool readItem1(Bytes bytes, G2Object& object) {
    G2MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    G2Archive archive;
    archive.attach(stream, false);
    return archive.readObject(1, object);
}

// Builds an archive by hand: fill writes the items of item 1.
template <class Fill>
Bytes handArchive(Fill fill) {
    G2MemoryStream stream(256, true);
    G2Archive archive;
    archive.attach(stream, true);
    archive.addPath(1);
    archive.pathInto(1);
    fill(archive);
    archive.pathOut();
    archive.detach();
    return bytesOf(stream);
}

// Tags and types of the top-level items of a record written at the root.
struct TopItems : G2Archive::Scanner {
    void onItem(std::uint8_t tag, std::uint8_t type, const void*) override {
        if (depth == 0) items.push_back({tag, type});
    }
    std::vector<std::pair<std::uint8_t, std::uint8_t>> items;
};

TopItems topItemsOf(const G2Object& record) {
    G2MemoryStream stream(256, true);
    G2Archive archive;
    archive.attach(stream, true);
    record.write(archive);
    TopItems scanner;
    archive.scan(scanner);
    return scanner;
}

std::vector<std::uint8_t> tagsOf(const TopItems& items) {
    std::vector<std::uint8_t> tags;
    for (const auto& [tag, type] : items.items) tags.push_back(tag);
    return tags;
}

Bytes rawOf(const G2Object& object, std::uint8_t order = G2Stream::kLittleEndian) {
    G2MemoryStream stream(64, true);
    stream.setByteOrder(order);
    object.writeRaw(stream);
    return bytesOf(stream);
}

template <class T>
T fromRaw(Bytes bytes, std::uint8_t order = G2Stream::kLittleEndian) {
    G2MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    stream.setByteOrder(order);
    T value;
    value.readRaw(stream);
    return value;
}

void expectSameEndpoint(const SocketAddress& a, const SocketAddress& b) {
    EXPECT_EQ(a.address(), b.address());
    EXPECT_EQ(a.port(), b.port());
}

// ---- G2NatInfo ---------------------------------------------------------------------------

TEST(NatInfo, DefaultsNamesAndText) {
    const G2NatInfo info;
    EXPECT_EQ(info.version, 256u);
    EXPECT_EQ(info.natType, 0);
    EXPECT_EQ(info.portMapping, 0);

    const char16_t* const kNatNames[] = {u"Unknown",   u"Open Internet",          u"Full Cone",
                                         u"Restricted Cone", u"Port Restricted Cone", u"Symmetric",
                                         u"Symmetric UDP Firewall", u"UDP Blocked", u"Discovery Failed"};
    for (std::uint8_t t = 0; t <= 8; ++t) EXPECT_EQ(G2NatInfo::natTypeName(t), G2String(kNatNames[t])) << int(t);
    EXPECT_TRUE(G2NatInfo::natTypeName(9).isEmpty());
    EXPECT_TRUE(G2NatInfo::natTypeName(255).isEmpty());

    EXPECT_EQ(G2NatInfo::portMappingName(0), G2String(u"None"));
    EXPECT_EQ(G2NatInfo::portMappingName(1), G2String(u"Port Forwarding"));
    EXPECT_EQ(G2NatInfo::portMappingName(2), G2String(u"UPnP"));
    EXPECT_TRUE(G2NatInfo::portMappingName(3).isEmpty());
    EXPECT_EQ(G2NatInfo::portMappingName(4), G2String(u"NAT PMP"));
    EXPECT_TRUE(G2NatInfo::portMappingName(5).isEmpty());

    EXPECT_EQ(G2NatInfo(2, 2).toString(), G2String(u"Type: Full Cone, Port mapping: UPnP"));
    EXPECT_EQ(G2NatInfo(9, 3).toString(), G2String(u"Type: , Port mapping: "));
}

TEST(NatInfo, EqualityCountsEveryField) {
    G2NatInfo a(4, 1);
    G2NatInfo b(4, 1);
    EXPECT_TRUE(a == b);
    b.version = 257;
    EXPECT_FALSE(a == b);
    b = a;
    b.portMapping = 2;
    EXPECT_FALSE(a == b);
}

TEST(NatInfo, RawFormIsSixBytes) {
    const G2NatInfo info(5, 4);
    EXPECT_EQ(rawOf(info), (Bytes{0x00, 0x01, 0x00, 0x00, 0x05, 0x04}));
    EXPECT_EQ(rawOf(info, G2Stream::kBigEndian), (Bytes{0x00, 0x00, 0x01, 0x00, 0x05, 0x04}));
    EXPECT_TRUE(fromRaw<G2NatInfo>(rawOf(info)) == info);
    EXPECT_TRUE(fromRaw<G2NatInfo>(rawOf(info, G2Stream::kBigEndian), G2Stream::kBigEndian) == info);
    EXPECT_THROW(fromRaw<G2NatInfo>(Bytes{0x00, 0x01, 0x00, 0x00, 0x05}), G2RangeException);
}

TEST(NatInfo, ArchiveFormAndAbsentTags) {
    EXPECT_EQ(tagsOf(topItemsOf(G2NatInfo(3, 1))), (std::vector<std::uint8_t>{1, 2, 3}));
    G2NatInfo back;
    ASSERT_TRUE(readItem1(archiveOf(G2NatInfo(3, 1)), back));
    EXPECT_TRUE(back == G2NatInfo(3, 1));

    // Only tag 2: the other fields keep what they had.
    G2NatInfo kept(7, 4);
    kept.version = 300;
    ASSERT_TRUE(readItem1(handArchive([](G2Archive& a) { a.writeUInt8(2, 6); }), kept));
    EXPECT_EQ(kept.version, 300u);
    EXPECT_EQ(kept.natType, 6);
    EXPECT_EQ(kept.portMapping, 4);
}

// ---- G2QivKey ----------------------------------------------------------------------------

TEST(QivKey, OrderIsCodeUnitOrderOfTheText) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool less;
    };
    const Case kCases[] = {
        {u"ABC", u"ABCD", true},  // a proper prefix is smaller
        {u"ABCD", u"ABC", false},
        {u"A", u"a", true},       // upper case first
        {u"a", u"B", false},
        {u"", u"0", true},
        {u"same", u"same", false},
        {u"\u00e9", u"\uac00", true},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(G2QivKey(c.a) < G2QivKey(c.b), c.less) << G2String(c.a).toNarrow() << " " << G2String(c.b).toNarrow();
    }
    // The version takes no part.
    G2QivKey older(u"K");
    older.version = 1;
    EXPECT_FALSE(older < G2QivKey(u"K"));
    EXPECT_FALSE(G2QivKey(u"K") < older);
}

TEST(QivKey, RawAndArchiveForms) {
    const G2QivKey key(u"abc");
    EXPECT_EQ(rawOf(key), (Bytes{0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 'a', 'b', 'c'}));
    EXPECT_EQ(fromRaw<G2QivKey>(rawOf(key)).key, key.key);
    // The length counts UTF-8 bytes.
    const G2QivKey wide(u"\u00e9\uac00");
    EXPECT_EQ(rawOf(wide).size(), 4u + 2u + 2u + 3u);
    EXPECT_EQ(fromRaw<G2QivKey>(rawOf(wide)).key, wide.key);

    EXPECT_EQ(tagsOf(topItemsOf(key)), (std::vector<std::uint8_t>{1, 2}));
    G2QivKey back;
    back.version = 9;
    ASSERT_TRUE(readItem1(archiveOf(key), back));
    EXPECT_TRUE(back == key);
    EXPECT_TRUE(key.toString().isEmpty());
}

// ---- G2QivProxyConnectionInfo ------------------------------------------------------------

G2QivProxyConnectionInfo filledInfo() {
    G2QivProxyConnectionInfo info;
    info.deviceName = u"front-door";
    info.port = 8016;
    info.address0 = u"192.0.2.10";
    info.address1 = u"198.51.100.20";
    info.natInfo = G2NatInfo(4, 2);
    info.peerId.bytes = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    info.extraText = u"extra";
    info.externalAddress = u"203.0.113.7";
    info.tunnelAddress = SocketAddress(u"127.0.0.1", 8176, false);
    info.rendezvousServer = SocketAddress(u"203.0.113.5", 9010, false);
    info.stunServer = SocketAddress(u"203.0.113.6", 3478, false);
    info.user = u"admin";
    info.password = G2Secret(u"secret");
    info.option = true;
    info.key = G2QivKey(u"00ABCDEF");
    info.pathOrder = {1, 3, 4};
    info.connectedPath = 3;
    info.displayName = u"Front door";
    info.mode = 1;
    info.version = 259;
    info.tunnelHandshake = false;
    return info;
}

void expectSameInfo(const G2QivProxyConnectionInfo& a, const G2QivProxyConnectionInfo& b) {
    EXPECT_EQ(a.deviceName, b.deviceName);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.address0, b.address0);
    EXPECT_EQ(a.address1, b.address1);
    EXPECT_TRUE(a.natInfo == b.natInfo);
    EXPECT_EQ(a.peerId.bytes, b.peerId.bytes);
    EXPECT_EQ(a.extraText, b.extraText);
    EXPECT_EQ(a.externalAddress, b.externalAddress);
    expectSameEndpoint(a.tunnelAddress, b.tunnelAddress);
    expectSameEndpoint(a.rendezvousServer, b.rendezvousServer);
    expectSameEndpoint(a.stunServer, b.stunServer);
    EXPECT_EQ(a.user, b.user);
    EXPECT_EQ(a.password, b.password);
    EXPECT_EQ(a.option, b.option);
    EXPECT_EQ(a.key.key, b.key.key);
    EXPECT_EQ(a.key.version, b.key.version);
    EXPECT_EQ(a.pathOrder, b.pathOrder);
    EXPECT_EQ(a.connectedPath, b.connectedPath);
    EXPECT_EQ(a.displayName, b.displayName);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.tunnelHandshake, b.tunnelHandshake);
}

TEST(ProxyConnectionInfo, NewRecord) {
    const G2QivProxyConnectionInfo info;
    EXPECT_EQ(info.version, 259u);
    EXPECT_EQ(info.mode, 255);
    EXPECT_TRUE(info.tunnelHandshake);
    EXPECT_EQ(info.connectedPath, 0);
    EXPECT_EQ(info.port, 0);
    EXPECT_TRUE(info.peerId.isZero());
    EXPECT_FALSE(info.option);
    EXPECT_TRUE(info.pathOrder.empty());
    EXPECT_FALSE(G2QivProxyConnectionInfo::isSet(info.tunnelAddress));
    EXPECT_TRUE(info.natInfo == G2NatInfo());
    EXPECT_EQ(info.key.version, 256u);
}

TEST(ProxyConnectionInfo, WriteOrderAndItemTypes) {
    const TopItems items = topItemsOf(filledInfo());
    EXPECT_EQ(tagsOf(items),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
    const std::uint8_t kTypes[] = {
        G2Archive::PATH,   G2Archive::UINT16, G2Archive::PATH, G2Archive::PATH,  G2Archive::PATH,  G2Archive::PATH,
        G2Archive::PATH,   G2Archive::PATH,   G2Archive::PATH, G2Archive::PATH,  G2Archive::PATH,  G2Archive::BOOL,
        G2Archive::PATH,   G2Archive::PATH,   G2Archive::PATH, G2Archive::PATH,  G2Archive::UINT8, G2Archive::PATH,
        G2Archive::UINT8,  G2Archive::UINT32, G2Archive::BOOL,
    };
    for (std::size_t i = 0; i < items.items.size(); ++i) EXPECT_EQ(items.items[i].second, kTypes[i]) << i + 1;

    // An empty path list writes no tag 14.
    G2QivProxyConnectionInfo noPaths = filledInfo();
    noPaths.pathOrder.clear();
    EXPECT_EQ(tagsOf(topItemsOf(noPaths)),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21}));
}

TEST(ProxyConnectionInfo, ArchiveRoundTrip) {
    const G2QivProxyConnectionInfo info = filledInfo();
    G2QivProxyConnectionInfo back;
    ASSERT_TRUE(readItem1(archiveOf(info), back));
    expectSameInfo(back, info);
    // Addresses come back with their address text and port only.
    EXPECT_TRUE(back.tunnelAddress.hostName().isEmpty());

    // Path numbers outside 1..4 are carried as they are.
    G2QivProxyConnectionInfo odd;
    odd.pathOrder = {0, 9, 2, 255};
    G2QivProxyConnectionInfo oddBack;
    ASSERT_TRUE(readItem1(archiveOf(odd), oddBack));
    EXPECT_EQ(oddBack.pathOrder, odd.pathOrder);
}

TEST(ProxyConnectionInfo, AbsentTagsKeepFieldsButThePathListIsEmptied) {
    G2QivProxyConnectionInfo target = filledInfo();
    ASSERT_TRUE(readItem1(handArchive([](G2Archive& a) { a.writeObject(1, G2String(u"other")); }), target));
    G2QivProxyConnectionInfo expected = filledInfo();
    expected.deviceName = u"other";
    expected.pathOrder.clear();
    expectSameInfo(target, expected);

    // A writer that knows no tag 21 leaves tunnelHandshake true in a new record.
    G2QivProxyConnectionInfo fresh;
    ASSERT_TRUE(readItem1(handArchive([](G2Archive& a) { a.writeUInt32(20, 258); }), fresh));
    EXPECT_TRUE(fresh.tunnelHandshake);
    EXPECT_EQ(fresh.version, 258u);
}

TEST(ProxyConnectionInfo, IdentificationArrayRules) {
    // Fewer than six: a range error out of read; fields before it keep their new values.
    G2QivProxyConnectionInfo shortId;
    const Bytes shortArchive = handArchive([](G2Archive& a) {
        a.writeObject(1, G2String(u"name"));
        a.writeUInt16(2, 40000);
        const std::uint8_t four[] = {1, 2, 3, 4};
        a.writeUInt8Array(6, four, 4);
        a.writeUInt8(17, 2);
    });
    EXPECT_THROW(readItem1(shortArchive, shortId), G2RangeException);
    EXPECT_EQ(shortId.deviceName, G2String(u"name"));
    EXPECT_EQ(shortId.port, 40000);
    EXPECT_TRUE(shortId.peerId.isZero());
    EXPECT_EQ(shortId.connectedPath, 0);

    // More than six: the first six count.
    G2QivProxyConnectionInfo longId;
    ASSERT_TRUE(readItem1(handArchive([](G2Archive& a) {
        const std::uint8_t eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
        a.writeUInt8Array(6, eight, 8);
    }), longId));
    EXPECT_EQ(longId.peerId.bytes, (G2QivPeerId::Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(longId.peerId.toString(), G2String(u"010203040506"));
}

TEST(ProxyConnectionInfo, ItemOfTheWrongTypeRaises) {
    G2QivProxyConnectionInfo info;
    const Bytes wrongPort = handArchive([](G2Archive& a) {
        a.writeObject(1, G2String(u"name"));
        a.writeUInt32(2, 8016);  // UINT32 where a UINT16 belongs
    });
    try {
        readItem1(wrongPort, info);
        FAIL() << "no exception";
    } catch (const G2Exception& e) {
        EXPECT_TRUE(e.code() == G2Archive::kTypeMismatch || e.code() == G2Archive::kSizeMismatch) << e.code();
    }
    EXPECT_EQ(info.deviceName, G2String(u"name"));
}

TEST(ProxyConnectionInfo, NoRawFormNoTextAndCopies) {
    const G2QivProxyConnectionInfo info = filledInfo();
    EXPECT_TRUE(rawOf(info).empty());
    G2QivProxyConnectionInfo target = filledInfo();
    Bytes someBytes{1, 2, 3, 4, 5, 6, 7, 8};
    G2MemoryStream stream(someBytes.data(), 8, 8);
    target.readRaw(stream);
    EXPECT_EQ(stream.position(), 0u);
    expectSameInfo(target, info);
    // The credentials never show in the text form, and the password not in
    // the debugging description either.
    EXPECT_TRUE(info.toString().isEmpty());
    const std::string described = info.describe().toNarrow();
    EXPECT_EQ(described.find("secret"), std::string::npos) << described;
    EXPECT_NE(described.find("***"), std::string::npos) << described;

    G2QivProxyConnectionInfo copy(info);
    expectSameInfo(copy, info);
    G2QivProxyConnectionInfo assigned;
    assigned = info;
    expectSameInfo(assigned, info);
    G2QivProxyConnectionInfo& self = assigned;
    assigned = self;
    expectSameInfo(assigned, info);
    const std::unique_ptr<G2Object> cloned = info.clone();
    ASSERT_NE(dynamic_cast<G2QivProxyConnectionInfo*>(cloned.get()), nullptr);
    expectSameInfo(*static_cast<G2QivProxyConnectionInfo*>(cloned.get()), info);
}

TEST(ProxyConnectionInfo, TunnelRequestPacket) {
    G2QivProxyConnectionInfo info = filledInfo();
    // Lengths that are no multiple of four show that the body is not padded.
    for (const char16_t* name : {u"a", u"ab", u"abc", u"abcd"}) {
        info.deviceName = name;
        // The archive's links are stream positions: the expected body is
        // written behind the 8 header bytes, as in the packet.
        G2MemoryStream expected(256, true);
        expected.fill(0, 8);
        {
            G2Archive archive;
            archive.attach(expected, true);
            archive.writeObject(1, info);
            archive.detach();
        }
        const Bytes body(expected.buffer() + 8, expected.buffer() + expected.size());

        Packet packet;
        makeTunnelRequest(packet, info);
        const Bytes bytes(packet.buffer(), packet.buffer() + packet.totalLength());
        ASSERT_EQ(bytes.size(), 8 + body.size());
        const auto n = static_cast<std::uint32_t>(body.size());
        const Bytes header{0x28, 0x36, 0x7C, 0x15, std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16),
                           std::uint8_t(n >> 24)};
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), header);
        EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.end()), body);
        EXPECT_EQ(packet.type(), 5500);
        EXPECT_EQ(packet.bodyLength(), n);

        packet.seekBody();
        G2Archive archive;
        archive.attach(packet, false);
        G2QivProxyConnectionInfo back;
        ASSERT_TRUE(archive.readObject(1, back));
        expectSameInfo(back, info);
    }
}

// ---- element records ---------------------------------------------------------------------

TEST(ElementRecords, ElementRoundTripAndLookups) {
    G2QivElement element;
    element.text2 = u"t2";
    element.value5 = 77;
    element.identification.bytes = {9, 8, 7, 6, 5, 4};
    element.addresses[1] = u"198.51.100.20";
    element.addresses[0] = u"192.0.2.10";
    element.ports[1] = 8016;
    element.ports[2] = 10019;
    element.natInfo = G2NatInfo(5, 0);
    EXPECT_EQ(tagsOf(topItemsOf(element)), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    G2QivElement back;
    ASSERT_TRUE(readItem1(archiveOf(element), back));
    EXPECT_TRUE(back == element);
    EXPECT_EQ(back.addressByType(0), G2String(u"192.0.2.10"));
    EXPECT_EQ(back.addressByType(1), G2String(u"198.51.100.20"));
    EXPECT_EQ(back.addressByType(2), G2String(u"0"));
    EXPECT_EQ(back.portByType(1), 8016);
    EXPECT_EQ(back.portByType(3), 0);

    // Without tags 7 to 10 the maps are left out, and a reader keeps its own.
    const G2QivElement empty;
    EXPECT_EQ(tagsOf(topItemsOf(empty)), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 11}));
    G2QivElement kept = element;
    ASSERT_TRUE(readItem1(archiveOf(empty), kept));
    EXPECT_EQ(kept.addresses, element.addresses);
    EXPECT_EQ(kept.ports, element.ports);
    G2QivElement fresh;
    ASSERT_TRUE(readItem1(archiveOf(empty), fresh));
    EXPECT_EQ(fresh.addressByType(0), G2String(u"0"));
    EXPECT_EQ(fresh.addressByType(1), G2String(u"0"));
}

TEST(ElementRecords, MapArraysOfDifferentLengths) {
    G2QivElement element;
    element.addresses[5] = u"stale";
    ASSERT_TRUE(readItem1(handArchive([](G2Archive& a) {
        const std::uint8_t addressKeys[] = {0, 1, 2};
        a.writeUInt8Array(7, addressKeys, 3);
        const G2String texts[] = {u"192.0.2.1", u"192.0.2.2"};
        a.writeObjects(8, std::begin(texts), std::end(texts));
        const std::uint8_t portKeys[] = {1, 2};
        a.writeUInt8Array(9, portKeys, 2);
        const std::uint16_t ports[] = {8016};
        a.writeUInt16Array(10, ports, 1);
    }), element));
    // The map is rebuilt; a key without a text is left out.
    EXPECT_EQ(element.addresses.size(), 2u);
    EXPECT_EQ(element.addressByType(1), G2String(u"192.0.2.2"));
    EXPECT_EQ(element.addressByType(2), G2String(u"0"));
    EXPECT_EQ(element.addressByType(5), G2String(u"0"));
    EXPECT_EQ(element.portByType(1), 8016);
    EXPECT_EQ(element.portByType(2), 0);

    // Keys with no value list at all.
    G2QivElement noTexts;
    ASSERT_TRUE(readItem1(handArchive([](G2Archive& a) {
        const std::uint8_t keys[] = {1};
        a.writeUInt8Array(7, keys, 1);
    }), noTexts));
    EXPECT_TRUE(noTexts.addresses.empty());
}

TEST(ElementRecords, UsableAddresses) {
    struct Case {
        const char16_t* text;
        bool usable;
    };
    const Case kCases[] = {
        {u"192.0.2.10", true}, {u"device.example", true}, {u"2001:db8::1", true}, {u"::1", true},
        {u"", false},          {u"0", false},             {u"0.0.0.0", false},    {u"0x0", false},
        {u"0.0", false},       {u"::", false},            {u"::ffff:0.0.0.0", false},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(G2QivElement::isUsableAddress(G2String(c.text)), c.usable) << G2String(c.text).toNarrow();
    }
    G2QivElement element;
    element.addresses[1] = u"0";
    EXPECT_FALSE(element.hasAddress(1));
    EXPECT_FALSE(element.hasAddress(0));
    element.addresses[0] = u"192.0.2.10";
    EXPECT_TRUE(element.hasAddress(0));
}

TEST(ElementRecords, ResultRoundTripAndServiceAddresses) {
    G2QivElementQueryResult result;
    result.result = 0;
    result.type = 3;
    result.element.addresses[1] = u"198.51.100.20";
    result.serviceAddresses[1] = SocketAddress(u"203.0.113.5", 9010, false);
    result.serviceAddresses[3] = SocketAddress(u"203.0.113.6", 3478, false);
    result.key = G2QivKey(u"00ABCDEF");
    result.paths = {2, 3};
    result.text11 = u"carried";
    EXPECT_EQ(tagsOf(topItemsOf(result)), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    G2QivElementQueryResult back;
    ASSERT_TRUE(readItem1(archiveOf(result), back));
    EXPECT_EQ(back.type, 3);
    EXPECT_TRUE(back.element == result.element);
    EXPECT_EQ(back.key.key, result.key.key);
    EXPECT_EQ(back.paths, result.paths);
    EXPECT_EQ(back.text11, result.text11);
    expectSameEndpoint(back.addressOf(1), result.serviceAddresses[1]);
    expectSameEndpoint(back.addressOf(3), result.serviceAddresses[3]);
    EXPECT_FALSE(G2QivProxyConnectionInfo::isSet(back.addressOf(2)));
    EXPECT_EQ(back.directAddressType(), 0);
    back.paths = {1};
    EXPECT_EQ(back.directAddressType(), 1);
    back.paths.clear();
    EXPECT_EQ(back.directAddressType(), 1);

    // Empty map and path list: not written; a reader keeps its own.
    const G2QivElementQueryResult empty;
    EXPECT_EQ(tagsOf(topItemsOf(empty)), (std::vector<std::uint8_t>{1, 2, 3, 4, 7, 9, 10, 11}));
    G2QivElementQueryResult kept = result;
    ASSERT_TRUE(readItem1(archiveOf(empty), kept));
    EXPECT_EQ(kept.paths, result.paths);
    EXPECT_EQ(kept.serviceAddresses.size(), 2u);
}

TEST(ElementRecords, QueryInfoForm) {
    G2QivElementQueryInfo info;
    info.elementName = u"front-door";
    info.requesterAddress = u"192.0.2.55";
    info.requesterNatInfo.natType = G2NatInfo::kNatSymmetric;
    EXPECT_EQ(tagsOf(topItemsOf(info)), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    G2QivElementQueryInfo back;
    ASSERT_TRUE(readItem1(archiveOf(info), back));
    EXPECT_TRUE(back == info);
    EXPECT_EQ(back.version, 256u);
}

}  // namespace
}  // namespace Ovix
