// The base packet analyzer and the client's login builders: golden bytes of
// the echo, time-sync and login messages, dispatch of received packets to the
// listener, and short bodies that never read bytes of an earlier packet.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/crypto/G2Crypto.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"
#include "records/events/G2DeviceEvents.h"
#include "pemra/Packet.h"
#include "support/FakeContext.h"
#include "support/TestFacade.h"
#include "tarvik/ClientPacketAnalyzer.h"
#include "tarvik/LoginCredential.h"
#include "tarvik/PacketAnalyzer.h"

using namespace Ovix;
using OvixTest::FakeContext;
using OvixTest::NullDispatcher;
using OvixTest::TestFacade;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Copies only the first totalLength bytes of the buffer, so stale bytes past the declared length
// never enter a comparison.
Bytes bytesOf(const Packet& p) { return Bytes(p.buffer(), p.buffer() + p.totalLength()); }

// Little-endian read of four bytes at offset at; the caller must keep at + 4 within b.size().
std::uint32_t u32At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A listener that records what the analyzer hands it.
class RecordingFacade : public TestFacade {
public:
    // Each override below only appends what it is given, so tests can check both counts and order.
    RecordingFacade(Dispatcher& d, PacketAnalyzer* a) : TestFacade(1, d, a) {}
    void onEchoRequest(std::int32_t handle, std::uint32_t value) override {
        echoRequests.emplace_back(handle, value);
    }
    void onTimeSyncRequest(std::int32_t handle, TimeSyncRecord& record) override {
        timeSyncRequests.emplace_back(handle, record);
    }
    void onTimeSyncStart(std::int32_t handle) override { timeSyncStarts.push_back(handle); }
    // Calls the base first so its objects list fills too, then keeps the dynamic type name and a
    // clone, so later checks do not depend on the passed object; a null object records an empty
    // name and a null copy.
    void onObject(std::int32_t handle, G2Object* object) override {
        TestFacade::onObject(handle, object);
        objectTypes.push_back(object != nullptr ? typeid(*object).name() : "");
        objectCopies.push_back(object != nullptr ? object->clone() : nullptr);
    }

    std::vector<std::pair<std::int32_t, std::uint32_t>> echoRequests;
    std::vector<std::string> objectTypes;
    std::vector<std::unique_ptr<G2Object>> objectCopies;
    std::vector<std::pair<std::int32_t, TimeSyncRecord>> timeSyncRequests;
    std::vector<std::int32_t> timeSyncStarts;
};

// Members are built in declaration order, so the dispatcher and analyzer exist before the listener
// takes them.
struct AnalyzerFixture {
    NullDispatcher dispatcher;
    PacketAnalyzer analyzer;
    RecordingFacade listener{dispatcher, &analyzer};
};

// Copies built bytes into a fresh packet as a receiver would hold them.
Packet received(const Bytes& bytes, std::uint8_t kind = Packet::kPTypeNew) {
    // Sets the header kind and total length from the arguments and rewinds to the start, so the
    // analyzer sees the bytes as a whole packet of that kind.
    Packet p;
    p.writeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    p.setHeaderKind(kind);
    p.setTotalLength(static_cast<std::uint32_t>(bytes.size()));
    p.seek(0);
    return p;
}

// An empty body writes nothing, which gives the 8-byte packet seen in the time-sync start golden.
Bytes kind2(std::uint16_t type, const Bytes& body) {
    Packet p;
    p.begin(type, Packet::kPTypeNew);
    if (!body.empty()) p.writeBytes(body.data(), static_cast<std::uint32_t>(body.size()));
    p.end(false);
    return bytesOf(p);
}

TEST(AnalyzerBuilders, EchoAndTimeSyncGoldenBytes) {
    PacketAnalyzer a;
    Packet p;
    // 0x01020304 appears as 04 03 02 01 after the 8-byte header, and the builder leaves the packet
    // rewound to position 0.
    ASSERT_TRUE(a.makeEchoRequest(p, 0x01020304));
    EXPECT_EQ(bytesOf(p), (Bytes{0x28, 0x36, 0x15, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(p.position(), 0u);
    ASSERT_TRUE(a.makeEchoReply(p, 7));
    EXPECT_EQ(bytesOf(p), (Bytes{0x28, 0x36, 0x16, 0x00, 0x04, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(a.makeTimeSyncStart(p));
    EXPECT_EQ(bytesOf(p), (Bytes{0x28, 0x36, 0x78, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // A 16-byte total leaves an 8-byte body, the same two 4-byte values the dispatch test sends
    // for type 111.
    ASSERT_TRUE(a.makeTimeSyncRequest(p));
    EXPECT_EQ(p.totalLength(), 16u);
    EXPECT_EQ(p.type(), 111);

    TimeSyncRecord r;
    r[0] = 1;
    r[1] = 2;
    r[2] = 3;
    r[3] = 4;
    // Index 8 gets all ones so the check at offset 32 shows where r[8] lands.
    r[8] = 0xFFFFFFFFu;
    ASSERT_TRUE(a.makeTimeSyncResponse(p, r));
    const Bytes b = bytesOf(p);
    // Offsets 8 to 20 hold r[0] to r[3], and offset 32, the seventh 4-byte value of the 28-byte
    // body, holds r[8]; offsets 24 and 28 are left unchecked.
    ASSERT_EQ(b.size(), 8u + 28u);
    EXPECT_EQ(p.type(), 112);
    EXPECT_EQ(p.bodyLength(), 28u);
    EXPECT_EQ(u32At(b, 8), 1u);
    EXPECT_EQ(u32At(b, 12), 2u);
    EXPECT_EQ(u32At(b, 16), 3u);
    EXPECT_EQ(u32At(b, 20), 4u);
    EXPECT_EQ(u32At(b, 32), 0xFFFFFFFFu);
}

TEST(AnalyzerBuilders, ObjectMessageCarriesAnArchiveAtTheBodyStart) {
    PacketAnalyzer a;
    Packet p;
    // The archive's magic must be the first body word; seekBody then attaching there reads the
    // text back under tag 1.
    ASSERT_TRUE(a.makeObject(p, G2String(u"hello")));
    EXPECT_EQ(p.type(), 5200);
    EXPECT_EQ(p.bodyLength(), p.totalLength() - 8);
    EXPECT_EQ(p.peekUInt32(8), G2Archive::kMagic);
    p.seekBody();
    G2Archive archive;
    archive.attach(p, false);
    G2String s;
    ASSERT_TRUE(archive.readObject(1, s));
    EXPECT_EQ(s, G2String(u"hello"));
}

TEST(AnalyzerDispatch, EchoTimeSyncAndUnknownTypesReachTheirListener) {
    AnalyzerFixture f;
    // All packets use handle 1500; types 21, 22, 120 and 111 reach the echo request, echo reply,
    // time-sync start and time-sync request callbacks, as the counts below show.
    Packet echo = received(kind2(21, {7, 0, 0, 0}));
    EXPECT_TRUE(f.analyzer.analyze(1500, echo, f.listener));
    Packet reply = received(kind2(22, {9, 0, 0, 0}));
    f.analyzer.analyze(1500, reply, f.listener);
    Packet start = received(kind2(120, {}));
    f.analyzer.analyze(1500, start, f.listener);
    Packet request = received(kind2(111, {1, 0, 0, 0, 2, 0, 0, 0}));
    f.analyzer.analyze(1500, request, f.listener);
    ASSERT_EQ(f.listener.echoRequests.size(), 1u);
    EXPECT_EQ(f.listener.echoRequests[0], std::make_pair(1500, 7u));
    ASSERT_EQ(f.listener.echoReplies.size(), 1u);
    EXPECT_EQ(f.listener.echoReplies[0].second, 9u);
    EXPECT_EQ(f.listener.timeSyncStarts.size(), 1u);
    ASSERT_EQ(f.listener.timeSyncRequests.size(), 1u);
    const TimeSyncRecord& r = f.listener.timeSyncRequests[0].second;
    EXPECT_EQ(r[0], 1u);
    EXPECT_EQ(r[1], 2u);
    // Only two values were sent, so r[8] is expected to be all ones, the same value the response
    // test expects when the seventh value is absent.
    EXPECT_EQ(r[8], 0xFFFFFFFFu);

    // Types with no handler still return true, are left at position 0, and land in the base
    // listener's unknown list with their type as the second member.
    for (std::uint16_t type : {24, 29, 2151}) {
        Packet other = received(kind2(type, {1, 2, 3}));
        EXPECT_TRUE(f.analyzer.analyze(1500, other, f.listener));
        EXPECT_EQ(other.position(), 0u);  // handed on untouched
    }
    ASSERT_EQ(f.listener.unknown.size(), 3u);
    EXPECT_EQ(f.listener.unknown[2].second, 2151);
}

TEST(AnalyzerDispatch, TimeSyncResponseReadsTheSeventhValueOnlyWhenExactlyFourBytesRemain) {
    struct Case {
        std::size_t bodyLength;
        std::uint32_t r8;
    };
    // Only the 28-byte body leaves exactly four bytes after the six values at offsets 0 to 20, so
    // only it yields 77 for r[8]; with 24 or 32 bytes r[8] stays all ones although body[24] is 77
    // in the 32 case too.
    for (const Case c : {Case{24, 0xFFFFFFFFu}, Case{28, 77u}, Case{32, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(c.bodyLength);
        AnalyzerFixture f;
        Bytes body(c.bodyLength, 0);
        // Sets the low byte of each 4-byte slot, so the value at offset 4k reads k + 1; for 28
        // bytes offset 24 briefly gets 7 before being set to 77.
        for (std::size_t i = 0; i + 4 <= c.bodyLength; i += 4) body[i] = static_cast<std::uint8_t>(i / 4 + 1);
        if (c.bodyLength >= 28) body[24] = 77;
        Packet p = received(kind2(112, body));
        f.analyzer.analyze(1, p, f.listener);
        ASSERT_EQ(f.listener.timeSyncResponses.size(), 1u);
        const TimeSyncRecord& r = f.listener.timeSyncResponses[0].second;
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(r[i], i + 1);
        EXPECT_EQ(r[8], c.r8);
    }
}

TEST(AnalyzerDispatch, ShortBodyRaisesAndNeverReadsAnEarlierPacket) {
    // Through a session: a full echo request, then one whose body is 2 bytes.
    NullDispatcher d;
    PacketAnalyzer analyzer;
    RecordingFacade facade(d, &analyzer);
    // Analysis is switched on and the fake context bound before restartReceive, so deliver feeds
    // bytes through the session to the analyzer and this facade.
    auto& session = facade.testSession(0);
    session.analyze = true;
    facade.open();
    FakeContext ctx;
    ctx.bind(&session);
    session.restartReceive();
    const Bytes first = kind2(21, {0xAA, 0xBB, 0xCC, 0xDD});
    ASSERT_TRUE(ctx.deliver(first.data(), first.size()));
    ASSERT_EQ(facade.echoRequests.size(), 1u);
    const Bytes second = kind2(21, {0x11, 0x22});
    // A 2-byte body cannot hold the 4-byte echo value; the read throws instead of taking the
    // missing bytes from what the first packet left behind, and no second echo is recorded.
    EXPECT_THROW(ctx.deliver(second.data(), second.size()), G2RangeException);
    EXPECT_EQ(facade.echoRequests.size(), 1u);

    // The same for a packet whose buffer holds more bytes than its total length.
    AnalyzerFixture f;
    Packet p = received(kind2(111, {1, 0, 0, 0, 2, 0, 0, 0}));
    // Total length 12 ends the packet after the first value while the buffer still holds the
    // second, so reading the second value must throw and no request reaches the listener.
    p.pokeUInt32(4, 4);  // body length 4: the second value is not part of it
    p.setTotalLength(12);
    EXPECT_THROW(f.analyzer.analyze(1, p, f.listener), G2RangeException);
    EXPECT_TRUE(f.listener.timeSyncRequests.empty());
}

std::unique_ptr<G2Object> readString(G2Archive& archive, std::int32_t tag) {
    auto s = std::make_unique<G2String>();
    if (!archive.readObject(static_cast<std::uint8_t>(tag), *s)) return nullptr;
    return s;
}

TEST(AnalyzerDispatch, ObjectMessageGoesThroughTheObjectReader) {
    AnalyzerFixture f;
    PacketAnalyzer builder;
    // By default the object is an event, of the class its code names.
    G2GpsEvent gps;
    gps.gpsValue1 = 2.5f;
    gps.gpsData = {1, 2};
    Packet builtEvent;
    // Built with makeObject and read with the default reader, the event must arrive as a
    // G2GpsEvent equal to the original, checked through the listener's clone.
    builder.makeObject(builtEvent, gps);
    {
        Packet p = received(bytesOf(builtEvent));
        f.analyzer.analyze(3, p, f.listener);
    }
    ASSERT_EQ(f.listener.objectTypes.size(), 1u);
    EXPECT_EQ(f.listener.objectTypes[0], typeid(G2GpsEvent).name());
    const auto* received0 = dynamic_cast<const G2GpsEvent*>(f.listener.objectCopies[0].get());
    ASSERT_NE(received0, nullptr);
    EXPECT_TRUE(*received0 == gps);

    Packet built;
    builder.makeObject(built, G2String(u"event"));
    const Bytes bytes = bytesOf(built);
    // The reader is set through a static call, so every analyzer sees it; with null the listener
    // is still called, but with a null object.
    PacketAnalyzer::setObjectReader(nullptr);
    {
        Packet p = received(bytes);
        f.analyzer.analyze(3, p, f.listener);
    }
    PacketAnalyzer::setObjectReader(&readString);
    {
        Packet p = received(bytes);
        f.analyzer.analyze(3, p, f.listener);
    }
    // Restores the event reader, so the analyzer is back on its default before the remaining
    // checks.
    PacketAnalyzer::setObjectReader(&PacketAnalyzer::readEvent);
    ASSERT_EQ(f.listener.objects.size(), 3u);
    EXPECT_FALSE(f.listener.objects[1].second);  // no reader: a null object
    EXPECT_TRUE(f.listener.objects[2].second);

    // A text where an event is expected: its first item is no event code.
    {
        Packet p = received(bytes);
        // With the event reader back, the text's first item is no event code, so analyze throws
        // before any listener call and the object count stays at 3.
        EXPECT_THROW(f.analyzer.analyze(3, p, f.listener), G2Exception);
    }
    EXPECT_EQ(f.listener.objects.size(), 3u);

    // A body that is no archive raises; the listener is not called.
    Packet bad = received(kind2(5200, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                      22, 23, 24, 25, 26, 27, 28, 29, 30}));
    // Thirty bytes with no archive magic at the body start make analyze throw before the listener
    // is reached.
    EXPECT_THROW(f.analyzer.analyze(3, bad, f.listener), G2Exception);
    EXPECT_EQ(f.listener.objects.size(), 3u);
}

TEST(ClientAnalyzer, ConvertFlags) {
    ClientPacketAnalyzer a;
    for (std::uint32_t v : {1u, 5u}) EXPECT_EQ(a.convertFlags(v), 2) << v;
    for (std::uint32_t v : {2u, 3u, 6u, 0xFFu}) EXPECT_EQ(a.convertFlags(v), 3) << v;
    for (std::uint32_t v : {0u, 4u}) EXPECT_EQ(a.convertFlags(v), 0) << v;
}

TEST(ClientAnalyzer, ConvertTime) {
    ClientPacketAnalyzer a;
    // 2020-03-04 05:06:07 in the protocol packing.
    const std::uint32_t packed = 20u | (3u << 6) | (4u << 10) | (5u << 15) | (6u << 20) | (7u << 26);
    EXPECT_EQ(a.convertTime(packed), G2Time(2020, 3, 4, 5, 6, 7).toTimeT());
}

TEST(Scrambler, RoundTripsAnyField) {
    std::uint8_t field[LoginCredential::kPasswordFieldSize] = {};
    // Seeds step by 17 to vary the bytes; only the first 10 bytes carry data, and byte 10 must
    // stay 0 both scrambled and unscrambled.
    for (int seed = 0; seed < 256; seed += 17) {
        for (std::size_t i = 0; i < 10; ++i) field[i] = static_cast<std::uint8_t>(seed * 31 + i * 101);
        std::uint8_t scrambled[11];
        std::uint8_t back[11];
        scramblePasswordField(scrambled, field);
        EXPECT_EQ(scrambled[10], 0);
        unscramblePasswordField(back, scrambled);
        EXPECT_EQ(0, std::memcmp(back, field, 10));
        EXPECT_EQ(back[10], 0);
    }
}

TEST(LoginBuilders, LegacyLoginBytes) {
    LoginCredential c;
    c.setUserPassword("admin", "pass");
    ClientPacketAnalyzer a;
    Packet p;
    ASSERT_TRUE(a.makeLegacyLoginRequest(p, c, Packet::kKind1));
    // 5 + 16 + 10 = 31 bytes with the 5-byte header; the new header kind gives 8 + 26, so only the
    // header differs between kinds.
    const Bytes expected = {
        0x00, 0x1A, 0x00, 0x00, 0x00,                                                      // kind 1, type 0, 26
        'a',  'd',  'm',  'i',  'n',  0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0,  // user field
        0x70, 0x9C, 0xE9, 0x24, 0xEC, 0x27, 0x62, 0x9D, 0xD8, 0x13,                        // scrambled
    };
    EXPECT_EQ(bytesOf(p), expected);
    ASSERT_TRUE(a.makeLegacyLoginRequest(p, c, Packet::kPTypeNew));
    EXPECT_EQ(p.totalLength(), 8u + 26u);
    EXPECT_EQ(p.type(), 0);
}

struct LoginBody {
    G2String clientKey;
    std::uint8_t option = 0;
    G2String response;
    bool hasExtra = false;
    G2String extra;
    bool hasToken = false;
    G2MemoryStream token;
};

// Reads the login archive from offset at; only when the key tag is 1 is an option byte read under
// tag 2. hasExtra and hasToken are readObject's answers, so an absent item leaves them false.
LoginBody readLoginArchive(Packet& p, std::uint32_t at, std::uint8_t keyTag, std::uint8_t responseTag,
                           std::uint8_t extraTag, std::uint8_t tokenTag) {
    LoginBody b;
    p.seek(at);
    G2Archive archive;
    archive.attach(p, false);
    archive.readObject(keyTag, b.clientKey);
    if (keyTag == 1) archive.readUInt8(2, b.option);
    archive.readObject(responseTag, b.response);
    b.hasExtra = archive.readObject(extraTag, b.extra);
    b.hasToken = archive.readObject(tokenTag, b.token);
    return b;
}

TEST(LoginBuilders, LoginType1Bytes) {
    LoginCredential c;
    c.setUserPassword("operator", std::string(70, 'p'));
    c.option = 0x1234;
    c.responseText = G2String(u"R0123456789");
    ClientPacketAnalyzer a;
    Packet p;
    ASSERT_TRUE(a.makeLoginRequest(p, c, G2String(u"C1A2"), G2String(), Packet::kPTypeNew, nullptr));
    const Bytes b = bytesOf(p);
    EXPECT_EQ(p.type(), 1);
    EXPECT_EQ(p.bodyLength(), p.totalLength() - 8);
    // The 16-byte user field starts the body, then a 64-byte password field, so the archive begins
    // at 8 + 16 + 64 = 88; option 0x1234 comes back as 0x34 because it is read as one byte.
    EXPECT_EQ(0, std::memcmp(b.data() + 8, "operator\0\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(Bytes(b.begin() + 24, b.begin() + 88), Bytes(64, 'p'));  // cut to 64, in clear
    EXPECT_EQ(u32At(b, 88), G2Archive::kMagic);
    LoginBody body = readLoginArchive(p, 88, 1, 3, 4, 5);
    EXPECT_EQ(body.clientKey, G2String(u"C1A2"));
    EXPECT_EQ(body.option, 0x34);
    EXPECT_EQ(body.response, G2String(u"R0123456789"));
    EXPECT_FALSE(body.hasExtra);
    EXPECT_FALSE(body.hasToken);  // login method 1

    // Header kind 1, an extra object, method 5 with a key that does not import.
    c.loginMethod = LoginCredential::kMethodTokenAndPassword;
    c.tokenText = G2Secret(u"tok");
    const G2String extra(u"extra");
    ASSERT_TRUE(a.makeLoginRequest(p, c, G2String(u"C1A2"), G2String(u"XYZ"), Packet::kKind1, &extra));
    EXPECT_EQ(p.peekUInt8(0), 1);
    // Under header kind 1 the length at offset 1 counts everything after the 5-byte header, and
    // the archive starts after the same 80 bytes of user and password fields.
    EXPECT_EQ(p.peekUInt32(1), p.totalLength() - 5);
    body = readLoginArchive(p, 5 + 80, 1, 3, 4, 5);
    EXPECT_TRUE(body.hasExtra);
    EXPECT_EQ(body.extra, extra);
    ASSERT_TRUE(body.hasToken);
    // The token item is written even when sealing produced no bytes, so it is present but empty.
    EXPECT_EQ(body.token.size(), 0u);
}

TEST(LoginBuilders, SealedTokenDecryptsWithTheDevicesKey) {
    // sealToken encrypts with the public key; decrypting with the private key must give nonce,
    // token and response joined by colons, read back as raw text.
    RsaKeyPair device(1024);
    ASSERT_FALSE(device.publicKey.isEmpty());
    LoginCredential c;
    c.nonceText = G2String(u"N1");
    c.tokenText = G2Secret(u"T2");
    c.responseText = G2String(u"R3");
    G2MemoryStream block(1024, true);
    ClientPacketAnalyzer::sealToken(c, device.publicKey, block);
    ASSERT_GT(block.size(), 0u);
    RsaCipher cipher;
    ASSERT_TRUE(importRsaPrivateKeyHex(device.privateKey, cipher));
    G2MemoryStream plain(1024, true);
    block.seek(0);
    ASSERT_TRUE(cipher.decryptStream(block, plain));
    plain.seek(0);
    G2String text;
    text.readRaw(plain);
    EXPECT_EQ(text, G2String(u"N1:T2:R3"));
}

TEST(LoginBuilders, LoginType4Bytes) {
    LoginCredential c;
    c.setUserPassword("", "");
    c.loginMethod = LoginCredential::kMethodToken;
    c.tokenText = G2Secret(u"token");
    c.responseText = G2String(u"resp");
    ClientPacketAnalyzer a;
    Packet p;
    const G2String extra(u"x");
    ASSERT_TRUE(a.makeEncryptedLoginRequest(p, c, G2String(u"CK"), G2String(), &extra));
    EXPECT_EQ(p.headerKind(), Packet::kPTypeNew);
    EXPECT_EQ(p.type(), 4);
    EXPECT_EQ(p.peekUInt32(8), G2Archive::kMagic);  // the archive starts the body
    // This request uses other tags: key 2, response 3, extra 7 and token 1, and no option byte is
    // read because the key tag is not 1.
    LoginBody body = readLoginArchive(p, 8, 2, 3, 7, 1);
    EXPECT_EQ(body.clientKey, G2String(u"CK"));
    EXPECT_EQ(body.response, G2String(u"resp"));
    EXPECT_TRUE(body.hasExtra);
    ASSERT_TRUE(body.hasToken);
    EXPECT_EQ(body.token.size(), 0u);  // no device key
    ASSERT_TRUE(a.makeEncryptedLoginRequest(p, c, G2String(u"CK"), G2String(), nullptr));
    body = readLoginArchive(p, 8, 2, 3, 7, 1);
    // Without an extra object no item is written under tag 7.
    EXPECT_FALSE(body.hasExtra);
}

}  // namespace
