// The client session's hello and its replies, driven without a network: the
// hello in its three forms byte for byte, and each reply type handled as the
// protocol says, with the reasons of every refusal.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pemra/Packet.h"
#include "product/G2ProductInfo.h"
#include "product/models/G2ModelKit.h"
#include "support/ClientHarness.h"
#include "support/DevicePackets.h"
#include "support/HelloGolden.h"
#include "support/TestProducts.h"
#include "tarvik/ClientSession.h"
#include "tarvik/TarvikException.h"

using namespace Ovix;
using namespace OvixTest;

namespace {

// Each value is cut to its low 8 bits by the cast, so callers pass byte values 0 to 255 and, for
// example, 0x198 would become 0x98.
Bytes hex(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// A kind-2 header starts with 0x28 0x36 and carries the type little-endian in bytes 2 and 3, so
// 0x28 0x36 24 0 gives 24. Anything else is read as a kind-1 packet whose first byte is the type.
// An empty packet gives 0xFFFF so it can never match type 0.
std::uint16_t sentType(const SentPacket& p) {
    if (p.bytes.size() >= 8 && p.bytes[0] == 0x28 && p.bytes[1] == 0x36) return static_cast<std::uint16_t>(p.bytes[2] | (p.bytes[3] << 8));
    return p.bytes.empty() ? 0xFFFF : p.bytes[0];
}

// Tests change info before calling start, because start hands info to attach.
class ClientHello : public ::testing::Test {
protected:
    ClientHarness h;
    ConnectInfo info = ClientHarness::basicInfo();

    // The 7 is the caller's user value for this connection. connectAndHello leaves the session
    // waiting for the hello reply.
    void start() {
        h.attach(info, 7);
        h.connectAndHello();
    }
    // The reason onDisconnected reported for the one connection.
    std::int32_t closeAndReason() {
        // The session must have asked to close before the harness reports the socket closed, which
        // is what makes the facade report the disconnect.
        EXPECT_TRUE(h.context().closeRequested);
        h.closed();
        const auto d = h.facade().disconnects();
        EXPECT_EQ(d.size(), 1u);
        // Returns -1 when nothing was reported, so the caller's reason check fails instead of
        // reading an empty list.
        return d.empty() ? -1 : d.back().reason;
    }
};

// ---- the hello on the wire ---------------------------------------------------------------

// The fixed forms, byte for byte (the same bytes the loopback tests read off
// the socket), sent on the data queue, then the wait for the reply.
TEST_F(ClientHello, FixedHelloFormsByteForByte) {
    // A fresh harness per form keeps one form's sent packets and state out of the next.
    for (const HelloForm& form : fixedHelloForms()) {
        SCOPED_TRACE(form.name);
        ClientHarness local;
        ConnectInfo record = ClientHarness::basicInfo();
        applyHelloForm(form, record);
        local.attach(record);
        local.connected();
        ASSERT_EQ(local.context().sent.size(), 1u);
        EXPECT_EQ(local.lastSent().bytes, form.bytes);
        // Priority 1 with key 0 is the data queue, as opposed to the priority-0 queue used for
        // echo answers.
        EXPECT_EQ(local.lastSent().priority, 1);
        EXPECT_EQ(local.lastSent().key, 0);
        EXPECT_EQ(local.session().loginState(), ClientSession::kStateSendingHello);
        // Only once the hello has been written does the session move on to wait for the reply and
        // start receiving.
        local.sendDone();
        EXPECT_EQ(local.session().loginState(), ClientSession::kStateWaitHelloReply);
        EXPECT_TRUE(local.context().receiving());
    }
}

// The full hello: the short form, the client kind, the host's hardware
// addresses (or the facade's fallback when the host has none) and, with a
// product description known in advance, an archive holding only BOOL false.
TEST_F(ClientHello, FullHelloCarriesKindAddressesAndTheProductRequest) {
    // Both runs must produce the short form, kind and addresses; only the run with a known product
    // must add the archive.
    for (const bool known : {false, true}) {
        SCOPED_TRACE(known ? "known product" : "no product");
        ClientHarness local;
        // The fallback is armed so expectFullHello can check the fallback address in case the host
        // reports no hardware address.
        local.facade().fallbackGiven = true;
        local.facade().fallbackAddress = kFallbackHelloAddress;
        G2ProductInfo product;
        ConnectInfo record = ClientHarness::basicInfo();
        record.clientKind = 2;
        if (known) record.knownProductInfo = &product;
        local.attach(record);
        local.connected();
        expectFullHello(local.lastSent().bytes, 2, known);
    }
}

// With waitForDeviceHello set, the session sends no hello and goes straight to waiting for the
// device's packet.
TEST_F(ClientHello, WaitForDeviceHelloSendsNothingAndListens) {
    info.waitForDeviceHello = 1;
    h.attach(info);
    h.connected();
    EXPECT_TRUE(h.context().sent.empty());
    EXPECT_EQ(h.session().loginState(), ClientSession::kStateWaitHelloReply);
    EXPECT_TRUE(h.context().receiving());
}

// attach alone records the connect target and leaves the status at connecting; connected is never
// called here.
TEST_F(ClientHello, ConnectTargetIsTheRecordsAddressAndPort) {
    info.port = 4321;
    h.attach(info);
    ASSERT_TRUE(h.context().connectTarget.has_value());
    EXPECT_EQ(h.context().connectTarget->address(), G2String(u"127.0.0.1"));
    EXPECT_EQ(h.context().connectTarget->port(), 4321);
    EXPECT_EQ(h.session().status(), CommonSession::kConnecting);
}

// ---- refusals ------------------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    Bytes reply;
    std::int32_t reason;
};

// accepted defaults to 1, so only the not-accepted case has to pass it.
Bytes helloWith(std::uint16_t type, std::uint8_t kind, std::uint32_t id, std::int32_t productType,
                std::uint8_t accepted = 1) {
    HelloReply r;
    r.type = type;
    r.headerKind = kind;
    r.protocolId = id;
    r.productType = productType;
    r.accepted = accepted;
    return helloReply(r);
}

Bytes legacyWith(std::uint32_t id, std::int32_t productType) {
    LegacyHelloReply r;
    r.protocolId = id;
    r.productType = productType;
    return legacyHelloReply(r);
}

// Reason 2 is for a reply of the wrong type, 3 for a refused or negative product type, and 4 for a
// wrong identifier or a legacy reply whose product type is not 1.
TEST_F(ClientHello, EachRefusalClosesWithItsReason) {
    const std::vector<RefusalCase> cases = {
        {"type 9", packetOf(9, {}), 2},
        {"type 20 with a negative product type", helloWith(20, 2, kProtocolId, -1), 3},
        {"type 25 not accepted", helloWith(25, 2, kProtocolId, 6, 0), 3},
        {"type 25 refusal with a counted version text", helloRefusal(), 3},
        {"type 20 kind 2 with a wrong identifier", helloWith(20, 2, 0x12345678, 6), 4},
        {"type 25 kind 2 with a wrong identifier", helloWith(25, 2, 0x12345678, 6), 4},
        {"type 10 with a wrong identifier", legacyWith(0x12345678, 1), 4},
        {"type 10 with a product type other than 1", legacyWith(kProtocolId, 6), 4},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClientHarness local;
        local.attach(ClientHarness::basicInfo());
        local.connectAndHello();
        local.deliver(c.reply);
        EXPECT_EQ(local.session().loginState(), ClientSession::kStateRefused);
        EXPECT_EQ(local.context().sent.size(), 1u);  // nothing after the hello
        ASSERT_TRUE(local.context().closeRequested);
        local.closed();
        const auto d = local.facade().disconnects();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].reason, c.reason);
        // The refusal happens before any login, so the report says it was never connected and
        // onConnected is never called.
        EXPECT_FALSE(d[0].connectedBefore);
        EXPECT_TRUE(local.facade().connects().empty());
    }
}

// The same wrong identifier that is refused with reason 4 behind a kind-2 header goes through
// behind a kind-1 header.
TEST_F(ClientHello, KindOneReplyNeedsNoIdentifier) {
    start();
    h.deliver(helloWith(20, 1, 0x12345678, 6));
    EXPECT_EQ(h.session().loginState(), ClientSession::kStateSendingLogin);
    EXPECT_FALSE(h.context().closeRequested);
}

// The refusal comes from the product's OEM code 200 in the reply archive; every other field keeps
// its default.
TEST_F(ClientHello, ClientCode26000NeverServesOem200) {
    info.versionInfo.oemCode = 171;  // protocol code 26000
    start();
    G2ProductInfo product;
    product.oem = 200;
    HelloReply r;
    r.info.product = &product;
    h.deliver(helloReply(r));
    EXPECT_EQ(closeAndReason(), 3);
}

TEST_F(ClientHello, OtherPacketsWhileWaitingAreIgnored) {
    start();
    // Type 22 is not a hello reply, so it must neither close the connection nor stop reception;
    // the default reply that follows still moves the session to the login.
    h.deliver(packetOf(22, hex({1, 2, 3, 4})));
    EXPECT_EQ(h.session().loginState(), ClientSession::kStateWaitHelloReply);
    EXPECT_TRUE(h.context().receiving());
    EXPECT_FALSE(h.context().closeRequested);
    h.deliver(helloReply(HelloReply{}));
    EXPECT_EQ(h.session().loginState(), ClientSession::kStateSendingLogin);
}

// ---- closing while the hello is pending --------------------------------------------------------

TEST_F(ClientHello, ClosingWhileWaitingReportsTwoUnlessLocalOrTls) {
    start();
    // Reason 10054 is a reset from the far side, which the session turns into reason 2.
    h.session().setCloseReason(10054);  // reset by the device
    h.closed();
    ASSERT_EQ(h.facade().disconnects().size(), 1u);
    EXPECT_EQ(h.facade().disconnects()[0].reason, 2) << "a device that hangs up on the hello refuses it";

    ClientHarness local;
    const std::int32_t handle = local.attach(ClientHarness::basicInfo());
    local.connectAndHello();
    // Here the caller's own disconnect during the wait is reported as reason 1.
    local.facade().disconnect(handle, false, false);
    local.closed();
    ASSERT_EQ(local.facade().disconnects().size(), 1u);
    EXPECT_EQ(local.facade().disconnects()[0].reason, 1);
}

// ---- accepted replies ------------------------------------------------------------------------------

TEST_F(ClientHello, LegacyReplyOfVersion4SetsCode3AndLogsInWithKindOne) {
    // A legacy reply with product code 9 and version text "0412" leaves product code 3 in the
    // remote version information.
    start();
    LegacyHelloReply r;
    r.productCode = 9;
    r.versionText = "0412";
    r.info.present = false;
    h.deliver(legacyHelloReply(r));
    EXPECT_EQ(h.session().remoteVersionInfo().productCode, 3);
    EXPECT_EQ(h.session().remoteVersionInfo().versionText, G2String(u"0412"));
    ASSERT_EQ(h.context().sent.size(), 2u);
    const SentPacket& login = h.lastSent();
    EXPECT_EQ(login.bytes[0], 0) << "type 0 behind a kind-1 header";
    // The kind-1 header is 5 bytes. The type-0 body is a 16-byte user field plus the 10 scrambled
    // bytes that parseLogin in the login tests takes apart.
    EXPECT_EQ(login.bytes.size(), 5u + 26u);
}

TEST_F(ClientHello, ExtendedHelloIsAnsweredWithTheProtocolCode) {
    info.versionInfo.oemCode = 140;
    start();
    h.deliver(packetOf(23, {}));
    ASSERT_EQ(h.context().sent.size(), 2u);
    // Type 24 with a 4-byte body, the 32-bit length sitting in header bytes 4 to 7. The body 0x98
    // 0x3A 0 0 is 15000 little-endian (0x3A * 256 + 0x98), the protocol code that OEM code 140
    // gives.
    EXPECT_EQ(h.lastSent().bytes, hex({0x28, 0x36, 24, 0, 4, 0, 0, 0, 0x98, 0x3A, 0, 0}));
    EXPECT_EQ(h.session().loginState(), ClientSession::kStateSendingExtendedHello);
    h.sendDone();
    EXPECT_EQ(h.session().loginState(), ClientSession::kStateWaitExtendedHelloReply);
    // No analyzer has been picked yet, so asking for it throws.
    EXPECT_THROW(h.session().packetAnalyzer(), NullPacketAnalyzerException);

    // While the session waits for the extended reply it accepts only type 25; a type-20 reply
    // leaves the state as it is.
    h.deliver(helloReply(HelloReply{}));  // type 20 is not the answer: ignored
    EXPECT_EQ(h.session().loginState(), ClientSession::kStateWaitExtendedHelloReply);
    HelloReply accepted;
    accepted.type = 25;
    accepted.oemCode = 140;
    h.deliver(helloReply(accepted));
    EXPECT_EQ(h.session().loginState(), ClientSession::kStateSendingLogin);
}

// A type-25 refusal after the extended hello closes the connection with reason 3, like a refusal
// of the plain hello.
TEST_F(ClientHello, ExtendedHelloRefusedWithReason3) {
    start();
    h.deliver(packetOf(23, {}));
    h.sendDone();
    h.deliver(helloRefusal());
    EXPECT_EQ(closeAndReason(), 3);
}

// The reply is built by hand because its layout differs from what helloReply writes.
TEST_F(ClientHello, Type25WithProductTypeMinusOneSkipsTheCountBeforeTheText) {
    start();
    Ovix::Packet p;
    p.begin(25, Packet::kPTypeNew);
    p.writeUInt32(kProtocolId);
    // Product type 0xFFFFFFFF is -1 as a signed value, the case in which a 16-bit count precedes
    // the version text.
    p.writeUInt32(0xFFFFFFFFu);
    p.writeUInt32(0);
    // 0xBEEF is not the text's length of 4, so the text only reads as "0412" if the session skips
    // this count rather than using it.
    p.writeUInt16(0xBEEF);
    p.writeBytes("0412", 4);
    p.writeUInt8(1);
    p.writeUInt32(0);
    p.end(false);
    // 4 + 4 + 4 + 2 + 4 + 1 + 4 = 23 bytes of body.
    ASSERT_EQ(p.bodyLength(), 23u);
    h.deliver(Bytes(p.buffer(), p.buffer() + p.totalLength()));
    EXPECT_EQ(h.session().remoteVersionInfo().versionText, G2String(u"0412"));
    EXPECT_EQ(h.session().loginState(), ClientSession::kStateSendingLogin);
}

TEST_F(ClientHello, DeviceInfoIsReadFromTheReplyArchive) {
    ScopedTestProducts products;
    start();
    TestVideoServerProduct product;
    product.name = u"NVR";
    product.oem = 5;
    G2String status(u"status");
    HelloReply r;
    r.info.network.sslMode = 0;
    // Ports 8000 to 8008, so index 1 must read back as 8001.
    for (std::size_t i = 0; i < 9; ++i) r.info.network.ports[i] = static_cast<std::uint16_t>(8000 + i);
    r.info.product = &product;
    r.info.status = &status;
    r.info.nonce = u"0123456789abcdef0123456789abcdef";
    r.info.deviceKey = u"ABCDEF";
    h.deliver(helloReply(r));
    const ClientSession& s = h.session();
    EXPECT_EQ(s.serverNetworkInfo()->ports[1], 8001);
    ASSERT_NE(s.productInfo(), nullptr);
    // The product is rebuilt from the archive as its own class, not as the base description.
    EXPECT_NE(dynamic_cast<TestVideoServerProduct*>(s.productInfo()), nullptr);
    EXPECT_EQ(s.productInfo()->name, G2String(u"NVR"));
    ASSERT_NE(s.remoteStatus(), nullptr);
    EXPECT_EQ(h.session().loginCredential().nonceText, r.info.nonce);
    EXPECT_EQ(s.devicePublicKeyText(), G2String(u"ABCDEF"));
}

// Product types 0 and 1 put 20 bytes before the archive; a device that
// leaves them out is read from where it stands.
TEST_F(ClientHello, OldProductTypesReadTheArchiveTwentyBytesOnOrInPlace) {
    // Each gap must give the same network ports and nonce, whether the 20 bytes are there or not.
    for (const std::uint32_t gap : {20u, 0u}) {
        SCOPED_TRACE(gap);
        ClientHarness local;
        local.attach(ClientHarness::basicInfo());
        local.connectAndHello();
        HelloReply r;
        r.productType = 1;
        r.gapBytes = gap;
        r.info.network.ports[0] = 7777;
        r.info.nonce = u"n";
        local.deliver(helloReply(r));
        EXPECT_EQ(local.session().serverNetworkInfo()->ports[0], 7777);
        EXPECT_EQ(local.session().loginCredential().nonceText, G2String(u"n"));
    }
}

// The reply has no device information, so the client's OEM code 140 ends up both in the remote
// version and in the catalogue product made for type 18.
TEST_F(ClientHello, WithoutDeviceInfoARestrictedClientLendsItsOemCode) {
    ScopedTestProducts products;
    info.versionInfo.oemCode = 140;
    start();
    HelloReply r;
    r.productType = 18;  // a legacy type the test catalogue knows
    r.info.present = false;
    h.deliver(helloReply(r));
    EXPECT_EQ(h.session().remoteVersionInfo().oemCode, 140);
    ASSERT_NE(h.session().productInfo(), nullptr);
    EXPECT_EQ(h.session().productInfo()->oem, 140u);
}

TEST_F(ClientHello, WithoutDeviceInfoALegacyDeviceGetsItsCatalogueProduct) {
    // The library's own catalogue: legacy type 21 is a keyboard model, type
    // 20 a type-5 model built with OEM code 0, type 18 a recorder model of
    // the family files; a code the legacy table lacks gives no product.
    struct Case {
        std::int32_t type, code;
        const char16_t* model;  // null: no product
        std::uint32_t oem;
    };
    // Each entry gives the legacy type and code, the model expected (or none) and the OEM code it
    // must carry. Code 14 of type 18 gives no product.
    const Case cases[] = {{21, 1, u"G2ProductInfo_M80001", 140}, {20, 2, u"G2ProductInfo_M800002", 0}, {18, 1, u"G2ProductInfo_M60001", 140},
                          {18, 14, nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ClientHarness local;
        auto restricted = ClientHarness::basicInfo();
        restricted.versionInfo.oemCode = 140;  // lent to a device without device information
        local.attach(restricted);
        local.connectAndHello();
        HelloReply r;
        r.productType = c.type;
        r.productCode = c.code;
        r.info.present = false;
        local.deliver(helloReply(r));
        const G2ProductInfo* product = local.session().productInfo();
        // A type and code pair without a catalogue entry must leave the product null and still not
        // stop the login.
        if (c.model == nullptr) {
            EXPECT_EQ(product, nullptr);
            continue;
        }
        ASSERT_NE(product, nullptr);
        EXPECT_EQ(modelDesignation(*product), G2String(c.model));
        EXPECT_EQ(product->oem, c.oem);
    }
}

// ---- TLS --------------------------------------------------------------------------------------------

TEST_F(ClientHello, DeviceSslModeStartsTlsBeforeTheLogin) {
    start();
    HelloReply r;
    // sslMode 2 makes the session ask for a TLS handshake and hold the login back until it ends.
    r.info.network.sslMode = 2;
    h.deliver(helloReply(r));
    EXPECT_EQ(h.context().sslConnectRequests, 1);
    EXPECT_EQ(h.context().sent.size(), 1u) << "no login before the handshake";
    // The session reports sslMode 0 until the handshake succeeds, and only then takes over the
    // device's mode.
    EXPECT_EQ(h.session().sslMode(), 0);
    h.tlsDone(true);
    EXPECT_EQ(h.session().sslMode(), 2);
    EXPECT_EQ(h.context().sent.size(), 2u);
    // This reply carries no product, so the login sent after TLS is the legacy type 0.
    EXPECT_EQ(sentType(h.lastSent()), 0);
}

TEST_F(ClientHello, FailedHandshakeReports27) {
    start();
    HelloReply r;
    r.info.network.sslMode = 1;
    h.deliver(helloReply(r));
    // A failed handshake closes with reason 27 instead of sending a login.
    h.tlsDone(false);
    EXPECT_EQ(closeAndReason(), 27);
}

TEST_F(ClientHello, AfterTlsAVideoServerWithoutBasicFlagGetsAKindOneLogin) {
    ScopedTestProducts products;
    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        ClientHarness local;
        local.attach(ClientHarness::basicInfo());
        local.connectAndHello();
        TestVideoServerProduct product;
        // Only the product's basic flag changes between runs. Without it the login after TLS uses
        // a kind-1 header, with it kind 2 (first byte 0x28).
        product.basicFlag1 = flag;
        HelloReply r;
        r.info.network.sslMode = 3;
        r.info.product = &product;
        local.deliver(helloReply(r));
        local.tlsDone(true);
        const Bytes& login = local.lastSent().bytes;
        ASSERT_FALSE(login.empty());
        if (flag) {
            EXPECT_EQ(login[0], 0x28) << "kind 2";
        } else {
            EXPECT_EQ(login[0], 0) << "type 0 behind a kind-1 header";
        }
    }
}

// ---- reset between connections ------------------------------------------------------------------

TEST_F(ClientHello, ASessionIsResetWhenItsConnectionEnds) {
    ScopedTestProducts products;
    start();
    TestVideoServerProduct product;
    HelloReply r;
    r.info.product = &product;
    r.info.deviceKey = u"KEY";
    h.deliver(helloReply(r));
    h.sendDone();
    // The full path to the logged-in state, so that every piece the reset must clear has been
    // filled in.
    h.deliver(loginReply(LoginReply{}));
    ASSERT_EQ(h.facade().connects().size(), 1u);
    h.facade().disconnect(h.handle(), false, false);
    h.closed();
    const ClientSession& s = h.session();
    // After the close the session holds no product, key, password, analyzer or handle, and is idle
    // and closed.
    EXPECT_TRUE(s.isReleased());
    EXPECT_EQ(s.loginState(), ClientSession::kStateIdle);
    EXPECT_EQ(s.status(), CommonSession::kClosed);
    EXPECT_EQ(s.productInfo(), nullptr);
    EXPECT_TRUE(s.devicePublicKeyText().isEmpty());
    EXPECT_TRUE(s.connectInfo().password.isEmpty()) << "the caller's password does not outlive the connection";
    EXPECT_THROW(h.session().packetAnalyzer(), NullPacketAnalyzerException);
    EXPECT_EQ(h.facade().handleCount(), 0);
}

}  // namespace
