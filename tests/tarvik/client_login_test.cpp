// The client session's login, driven without a network: the choice between
// the legacy, the archive and the token login, the password field each
// sends, the login reply in all its forms, and the facade's side of it
// (onConnected once, the senders before and after the login, the disconnect
// statement, the key texts).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/archive/G2Archive.h"
#include "pemra/Packet.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "records/messages/G2OvixDisconnectInfo.h"
#include "records/messages/G2TwoFactorAuthentication.h"
#include "support/ClientHarness.h"
#include "support/DevicePackets.h"
#include "support/TestProducts.h"
#include "tarvik/ClientSession.h"
#include "tarvik/LoginCredential.h"
#include "tarvik/TarvikException.h"

using namespace Ovix;
using namespace OvixTest;

namespace {

// The login request the session sent, taken apart.
struct SentLogin {
    // type stays 0xFFFF and option 0xFF when the packet does not carry them: option is read only
    // from a type-1 archive.
    std::uint16_t type = 0xFFFF;
    std::uint8_t kind = 0;
    std::string user;
    std::string password;  // type 1: the 64-byte field up to its first zero
    Bytes scrambled;       // type 0
    G2String clientKey;    // item 1 (type 1) or 2 (type 4)
    G2String response;     // item 3
    bool hasToken = false; // item 5 (type 1) or 1 (type 4)
    std::uint8_t option = 0xFF;
};

// Reads at most size bytes from offset, stopping at the first zero, so "admin" followed by zeros
// gives "admin".
std::string fieldText(const Bytes& body, std::size_t offset, std::size_t size) {
    std::string out;
    for (std::size_t i = offset; i < offset + size && body[i] != 0; ++i) out.push_back(static_cast<char>(body[i]));
    return out;
}

// Splits off an 8-byte kind-2 header or a 5-byte kind-1 header, using the same test as sentType,
// and reads the body by type. Type 0 is a 16-byte user then the scrambled password. Type 1 is
// user, a 64-byte password field and an archive at offset 80. Type 4 is an archive from the start
// of the body. Any other type gives only type and kind.
SentLogin parseLogin(const SentPacket& sent) {
    SentLogin out;
    DevicePacket p;
    const Bytes& b = sent.bytes;
    if (b.size() >= 8 && b[0] == 0x28 && b[1] == 0x36) {
        p.kind = 2;
        p.type = static_cast<std::uint16_t>(b[2] | (b[3] << 8));
        p.header.assign(b.begin(), b.begin() + 8);
    } else {
        p.kind = 1;
        p.type = b.at(0);
        p.header.assign(b.begin(), b.begin() + 5);
    }
    p.body.assign(b.begin() + static_cast<std::ptrdiff_t>(p.header.size()), b.end());
    out.type = p.type;
    out.kind = p.kind;
    if (p.type == 0) {
        out.user = fieldText(p.body, 0, 16);
        out.scrambled.assign(p.body.begin() + 16, p.body.end());
        return out;
    }
    BodyReader reader(p);
    if (p.type == 1) {
        out.user = fieldText(p.body, 0, 16);
        out.password = fieldText(p.body, 16, 64);
        G2Archive& a = reader.archiveAt(80);
        a.readObject(1, out.clientKey);
        a.readUInt8(2, out.option);
        a.readObject(3, out.response);
        out.hasToken = a.hasItem(5);
    } else if (p.type == 4) {
        G2Archive& a = reader.archiveAt(0);
        out.hasToken = a.hasItem(1);
        a.readObject(2, out.clientKey);
        a.readObject(3, out.response);
    }
    return out;
}

// A harness stepped to the login request: hello sent, the reply given.
class ClientLogin : public ::testing::Test {
protected:
    // The product allows the extended login by default, so toLogin leads to the archive login
    // (type 1) unless a test changes the caps.
    ScopedTestProducts products;
    ClientHarness h;
    ConnectInfo info = ClientHarness::basicInfo();
    TestVideoServerProduct product;
    HelloReply hello;

    ClientLogin() { product.caps.extendedLogin = true; }

    // Up to the login request; false when none was sent.
    bool toLogin(bool withProduct = true) {
        // User value 42 is what the connected snapshot must report later.
        h.attach(info, 42);
        h.connectAndHello();
        if (withProduct) hello.info.product = &product;
        h.deliver(helloReply(hello));
        // False when the hello reply did not lead to a login, for example when no analyzer could
        // be chosen.
        if (h.session().loginState() != ClientSession::kStateSendingLogin) return false;
        h.sendDone();
        return h.session().loginState() == ClientSession::kStateWaitLoginReply;
    }
    SentLogin login() { return parseLogin(h.lastSent()); }
    std::int32_t closeAndReason() {
        EXPECT_TRUE(h.context().closeRequested);
        h.closed();
        const auto d = h.facade().disconnects();
        return d.empty() ? -1 : d.back().reason;
    }
};

// ---- which login ----------------------------------------------------------------------------------

TEST_F(ClientLogin, LegacyLoginWithoutARemotelyAccessibleProduct) {
    struct Case {
        const char* name;
        bool withProduct;
        bool extended;
    };
    // Both the missing product and a product without the extended login fall back to the legacy
    // type 0, still behind a kind-2 header.
    for (const Case& c : {Case{"no product", false, false}, Case{"caps tag 1 false", true, false}}) {
        SCOPED_TRACE(c.name);
        ClientHarness local;
        local.attach(ClientHarness::basicInfo("admin", "1234"));
        local.connectAndHello();
        TestVideoServerProduct p;
        p.caps.extendedLogin = c.extended;
        HelloReply r;
        if (c.withProduct) r.info.product = &p;
        local.deliver(helloReply(r));
        const SentLogin l = parseLogin(local.lastSent());
        EXPECT_EQ(l.type, 0);
        EXPECT_EQ(l.kind, 2);
        EXPECT_EQ(l.user, "admin");
        ASSERT_EQ(l.scrambled.size(), 10u);
        // The expected bytes come from scrambling "1234" padded with zeros to the full password
        // field. Only the 10 bytes sent are compared.
        std::uint8_t field[LoginCredential::kPasswordFieldSize] = {};
        std::memcpy(field, "1234", 4);
        std::uint8_t expected[11];
        scramblePasswordField(expected, field);
        EXPECT_TRUE(std::equal(l.scrambled.begin(), l.scrambled.end(), expected));
    }
}

// The nonce in the hello reply is what turns the password field into the composite text.
TEST_F(ClientLogin, ArchiveLoginCarriesTheCompositeField) {
    info = ClientHarness::basicInfo("admin", "abcd");
    hello.info.nonce = u"0123456789abcdef0123456789ABCDEF";
    ASSERT_TRUE(toLogin());
    const SentLogin l = login();
    EXPECT_EQ(l.type, 1);
    EXPECT_EQ(l.kind, 2);
    EXPECT_EQ(l.user, "admin");
    ASSERT_EQ(l.response.length(), 32u);
    // 5 + 1 + 4 + 1 + 32 + 1 characters, then the first 20 of the response.
    const std::string expected =
        "admin:abcd:0123456789abcdef0123456789ABCDEF:" + l.response.substring(0, 20).toNarrow();
    EXPECT_EQ(l.password, expected);
    // The 44 characters before the response plus its first 20 fill the 64-byte field exactly, so
    // no zero terminates it.
    EXPECT_EQ(l.password.size(), 64u);
    EXPECT_EQ(l.clientKey, h.facade().publicKeyText());
    EXPECT_FALSE(l.clientKey.isEmpty());
    // Option 0 and no token block: without an auth token the type-1 login carries neither.
    EXPECT_EQ(l.option, 0);
    EXPECT_FALSE(l.hasToken);
}

// Without a nonce the password field carries the plain password and the archive has no response.
TEST_F(ClientLogin, WithoutANonceThePasswordGoesAsItIs) {
    ASSERT_TRUE(toLogin());
    const SentLogin l = login();
    EXPECT_EQ(l.type, 1);
    EXPECT_EQ(l.password, "1234");
    EXPECT_TRUE(l.response.isEmpty());
}

TEST_F(ClientLogin, PlainClientSkipsTheCompositeWhenTheDeviceSaysSo) {
    // A plain client whose device reports value23 1 and list24 {0, 3} sends the plain password
    // even though a nonce was given.
    info.clientKind = ConnectInfo::kClientKindPlain;
    product.caps.value23 = 1;
    product.caps.list24 = {0, 3};
    hello.info.nonce = u"nonce";
    ASSERT_TRUE(toLogin());
    EXPECT_EQ(login().password, "1234");
}

TEST_F(ClientLogin, TokenLoginsChooseFourOrOne) {
    struct Case {
        const char* password;
        std::uint16_t type;
    };
    // With a token, an empty password gives type 4 and a non-empty one type 1. Both carry the
    // token item, the 32-character response to the nonce and the facade's public key.
    for (const Case& c : {Case{"", 4}, Case{"1234", 1}}) {
        SCOPED_TRACE(c.type);
        ClientHarness local;
        ConnectInfo record = ClientHarness::basicInfo("admin", c.password);
        record.authToken = G2Secret(u"TOKEN");
        local.attach(record);
        local.connectAndHello();
        HelloReply r;
        r.info.product = &product;
        r.info.nonce = u"N";
        local.deliver(helloReply(r));
        const SentLogin l = parseLogin(local.lastSent());
        EXPECT_EQ(l.type, c.type);
        EXPECT_TRUE(l.hasToken) << "the sealed token block is written even when empty";
        EXPECT_EQ(l.response.length(), 32u);
        EXPECT_EQ(l.clientKey, local.facade().publicKeyText());
    }
}

TEST_F(ClientLogin, NoAnalyzerRefusesWith3AndTheProductHookIsAskedSecond) {
    // With no analyzer on offer, both hooks are asked once, no login is sent and the close reports
    // 3.
    h.facade().analyzerChoice = TestClientFacade::AnalyzerChoice::None;
    EXPECT_FALSE(toLogin());
    EXPECT_EQ(h.facade().versionAsked.load(), 1);
    EXPECT_EQ(h.facade().productAsked.load(), 1);
    EXPECT_EQ(closeAndReason(), 3);

    ClientHarness local;
    // When the product hook supplies the analyzer, the login goes ahead and the session uses the
    // facade's own analyzer.
    local.facade().analyzerChoice = TestClientFacade::AnalyzerChoice::ByProduct;
    local.attach(ClientHarness::basicInfo());
    local.connectAndHello();
    local.deliver(helloReply(HelloReply{}));
    EXPECT_EQ(local.session().loginState(), ClientSession::kStateSendingLogin);
    EXPECT_EQ(&local.session().clientPacketAnalyzer(), &local.facade().analyzer());
}

// ---- the login reply ----------------------------------------------------------------------------

struct ReplyCase {
    const char* name;
    Bytes reply;
    bool accepted;
    // Only one of result and reason is checked, depending on accepted; authorities are checked
    // only when the set is non-empty.
    std::int32_t result;      // accepted: the access level
    std::int32_t reason;      // refused: the reason reported
    std::set<std::uint32_t> authorities;
};

G2LoginAuthorities authoritiesOf(std::initializer_list<std::uint32_t> ids) {
    G2LoginAuthorities a;
    a.authorities = ids;
    return a;
}

TEST_F(ClientLogin, EachReplyFormGivesItsOutcome) {
    G2OvixDisconnectInfo statement;
    statement.reason = 7;
    LoginReply withList;
    withList.authorities = authoritiesOf({5, 9});
    LoginReply flagsOnly;
    // 0x12 is 0x10 | 0x02, which is where the legacy authorities {2, 0x10} come from.
    flagsOnly.flags = 0x12;  // access 3, legacy authorities of the flags
    // Resetting second leaves the optional second value out of the reply.
    flagsOnly.second.reset();
    flagsOnly.withArchive = false;
    LoginReply refusedBare;
    refusedBare.flags = 0;
    refusedBare.second.reset();
    refusedBare.withArchive = false;
    LoginReply refusedWithStatement;
    refusedWithStatement.flags = 0;
    refusedWithStatement.second = 9;
    // The refusal carries a disconnect statement whose reason 7 must become the reported reason.
    refusedWithStatement.disconnectInfo = &statement;
    LoginReply refusedWithGarbage;
    refusedWithGarbage.flags = 0;
    refusedWithGarbage.withArchive = false;
    LoginReply alternativeOk;
    // Type 3002 is the alternative reply: flags 0 is accepted there, while flags 5 below is
    // refused.
    alternativeOk.type = 3002;
    alternativeOk.flags = 0;
    alternativeOk.withArchive = false;
    alternativeOk.second.reset();
    LoginReply alternativeRefused = alternativeOk;
    alternativeRefused.flags = 5;

    Bytes garbage = loginReply(refusedWithGarbage);
    for (std::uint8_t b : {0xDE, 0xAD, 0xBE, 0xEF, 0x01}) garbage.push_back(b);
    // Five bytes appended after the refusal, then the low byte of the 32-bit body length in byte 4
    // is rewritten so the header covers them. That is enough here because the body stays under 256
    // bytes.
    garbage[4] = static_cast<std::uint8_t>(garbage.size() - 8);

    Bytes malformedArchive = loginReply(withList);
    // Byte 16 is the ninth byte of the body after the 8-byte header. Corrupting the archive there
    // still gives an accepted login with access 2 and authority {1}.
    malformedArchive[8 + 8] ^= 0xFF;  // the archive's magic

    const std::vector<ReplyCase> cases = {
        {"authority list", loginReply(withList), true, 2, 0, {5, 9}},
        {"flags only", loginReply(flagsOnly), true, 3, 0, {2, 0x10}},
        {"one byte 0x01", loginReplyByte(0x01), true, 2, 0, {}},
        {"one byte 0xFF", loginReplyByte(0xFF), true, 3, 0, {}},
        {"malformed archive", malformedArchive, true, 2, 0, {1}},
        {"3002 with flags 0", loginReply(alternativeOk), true, 3, 0, {1, 2}},
        {"one byte 0x00", loginReplyByte(0x00), false, 0, 4, {}},
        {"flags 0 only", loginReply(refusedBare), false, 0, 4, {}},
        {"statement with code 7", loginReply(refusedWithStatement), false, 0, 7, {}},
        {"unreadable statement", garbage, false, 0, 4, {}},
        {"3002 with other flags", loginReply(alternativeRefused), false, 0, 4, {}},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClientHarness local;
        // User value 3 is what each accepted snapshot must carry.
        local.attach(ClientHarness::basicInfo(), 3);
        local.connectAndHello();
        local.deliver(helloReply(HelloReply{}));
        local.sendDone();
        local.deliver(c.reply);
        if (c.accepted) {
            ASSERT_EQ(local.facade().connects().size(), 1u);
            const ConnectedSnapshot s = local.facade().connects()[0];
            EXPECT_EQ(s.loginResult, c.result);
            EXPECT_EQ(s.loginState, ClientSession::kStateLoggedIn);
            EXPECT_EQ(s.status, CommonSession::kConnected);
            EXPECT_EQ(s.userValue, 3);
            if (!c.authorities.empty()) {
                EXPECT_EQ(s.authorities, c.authorities);
            }
            EXPECT_TRUE(local.context().receiving());
            EXPECT_FALSE(local.context().closeRequested);
        } else {
            EXPECT_TRUE(local.facade().connects().empty());
            EXPECT_EQ(local.session().loginState(), ClientSession::kStateRefused);
            ASSERT_TRUE(local.context().closeRequested);
            local.closed();
            ASSERT_EQ(local.facade().disconnects().size(), 1u);
            EXPECT_EQ(local.facade().disconnects()[0].reason, c.reason);
        }
    }
}

// The second value 0x55 is kept as the login error code, and the statement is kept whole: its
// reason 7 is what the close reports.
TEST_F(ClientLogin, RefusalKeepsTheErrorCodeAndTheStatement) {
    ASSERT_TRUE(toLogin());
    G2OvixDisconnectInfo statement;
    statement.reason = 7;
    statement.auxValue = 99;
    LoginReply r;
    r.flags = 0;
    r.second = 0x55;
    r.disconnectInfo = &statement;
    h.deliver(loginReply(r));
    EXPECT_EQ(h.session().loginErrorCode(), 0x55);
    EXPECT_EQ(h.session().disconnectInfo().auxValue, 99u);
    EXPECT_EQ(closeAndReason(), 7);
}

// A restricted client is accepted only with bit 14 (0x4000) in the flags. 0x0001 lacks it and is
// refused with reason 25, while 0x4001 and 0xC001 go through with their own login flags and
// authorities.
TEST_F(ClientLogin, RestrictedClientNeedsFlagBit14) {
    struct Case {
        std::uint32_t flags;
        bool accepted;
        std::int32_t loginFlags;
        std::set<std::uint32_t> authorities;
    };
    for (const Case& c : {Case{0x0001, false, 0, {}}, Case{0x4001, true, 1, {1}}, Case{0xC001, true, 129, {0x2000}}}) {
        SCOPED_TRACE(c.flags);
        ClientHarness local;
        ConnectInfo record = ClientHarness::basicInfo();
        record.clientKind = ConnectInfo::kClientKindRestricted;
        local.attach(record);
        local.connectAndHello();
        local.deliver(helloReply(HelloReply{}));
        local.sendDone();
        LoginReply r;
        r.flags = c.flags;
        local.deliver(loginReply(r));
        if (!c.accepted) {
            EXPECT_TRUE(local.facade().connects().empty());
            // The refused path reports its close directly; the restricted refusal is checked
            // through the disconnect reason alone.
            local.closed();
            ASSERT_EQ(local.facade().disconnects().size(), 1u);
            EXPECT_EQ(local.facade().disconnects()[0].reason, 25);
            continue;
        }
        ASSERT_EQ(local.facade().connects().size(), 1u);
        EXPECT_EQ(local.facade().connects()[0].loginFlags, c.loginFlags);
        EXPECT_EQ(local.facade().connects()[0].authorities, c.authorities);
    }
}

TEST_F(ClientLogin, NoticesBeforeTheReplyGoToTheFacadeAndOthersAreIgnored) {
    ASSERT_TRUE(toLogin());
    G2OvixDisconnectInfo notice;
    notice.reason = 5;
    // Type 357 carries a disconnect notice, which is handled while the login reply is awaited.
    h.deliver(objectPacket(357, notice));
    // Type 22 is neither kept as unknown nor reported as an echo reply in this state.
    h.deliver(packetOf(22, {1, 0, 0, 0}));  // an echo reply: not for this state
    EXPECT_EQ(h.session().loginState(), ClientSession::kStateWaitLoginReply);
    // The notice reached onOvixDisconnectInfo, which keeps it in the session.
    EXPECT_EQ(h.session().disconnectInfo().reason, 5);
    EXPECT_TRUE(h.facade().unknownPackets().empty());
    EXPECT_TRUE(h.facade().echoReplies().empty());
    h.deliver(loginReply(LoginReply{}));
    EXPECT_EQ(h.facade().connects().size(), 1u);
}

// Before the login reply only type 437 reaches the facade and 431 is dropped. Once logged in, 431
// and 433 arrive too.
TEST_F(ClientLogin, BeforeTheReplyOnlyTheTwoFactorCancelResultIsDelivered) {
    ASSERT_TRUE(toLogin());
    G2TwoFactorAuthenticationResult result;
    result.byte1 = 1;
    G2TwoFactorAuthenticationCancelResult cancel;
    cancel.byte1 = 2;
    h.deliver(objectPacket(431, result));
    h.deliver(objectPacket(437, cancel));
    EXPECT_EQ(h.facade().twoFactorAnswers(), std::vector<std::uint16_t>{437});
    h.deliver(loginReply(LoginReply{}));
    ASSERT_EQ(h.facade().connects().size(), 1u);
    h.deliver(objectPacket(431, result));
    h.deliver(objectPacket(433, result));
    EXPECT_EQ(h.facade().twoFactorAnswers(), (std::vector<std::uint16_t>{437, 431, 433}));
}

TEST_F(ClientLogin, ConnectedOnceThenPacketsGoToTheAnalyzer) {
    // The hello and the login reply each carry a device key, and the login reply's key is the one
    // the snapshot must show.
    hello.info.deviceKey = u"HELLOKEY";
    ASSERT_TRUE(toLogin());
    LoginReply r;
    r.deviceKey = u"LOGINKEY";
    h.deliver(loginReply(r));
    ASSERT_EQ(h.facade().connects().size(), 1u);
    const ConnectedSnapshot s = h.facade().connects()[0];
    EXPECT_EQ(s.handle, h.handle());
    EXPECT_EQ(s.userValue, 42);
    EXPECT_TRUE(s.productFromFacade);
    EXPECT_TRUE(s.networkFromFacade);
    EXPECT_EQ(s.devicePublicKeyText, G2String(u"LOGINKEY"));
    EXPECT_NE(dynamic_cast<TestVideoServerProduct*>(s.product.get()), nullptr);

    // The answer is type 22 on priority 0 with the request's 4 body bytes echoed back.
    h.deliver(packetOf(21, {7, 0, 0, 0}));  // echo request: answered on the control queue
    ASSERT_GE(h.context().sent.size(), 3u);
    EXPECT_EQ(h.lastSent().priority, 0);
    EXPECT_EQ(h.lastSent().bytes, (Bytes{0x28, 0x36, 22, 0, 4, 0, 0, 0, 7, 0, 0, 0}));
    // An echo reply after the login reaches the facade with its value 9 and does not call
    // onConnected a second time.
    h.deliver(packetOf(22, {9, 0, 0, 0}));
    EXPECT_EQ(h.facade().echoReplies(), std::vector<std::uint32_t>{9});
    EXPECT_EQ(h.facade().connects().size(), 1u);

    h.facade().disconnect(h.handle(), false, false);
    h.closed();
    ASSERT_EQ(h.facade().disconnects().size(), 1u);
    // A caller's disconnect reports reason 1, and connectedBefore is true because the login had
    // succeeded.
    EXPECT_EQ(h.facade().disconnects()[0].reason, 1);
    EXPECT_TRUE(h.facade().disconnects()[0].connectedBefore);
}

// ---- the facade's side --------------------------------------------------------------------------

TEST_F(ClientLogin, ARequestOnAnEndedConnectionDoesNotReachTheChannelsNextOne) {
    // Every request of a client facade (the login client's firmware upload
    // too: its header, chunks and cancel) is built and sent through one send
    // path. Between the request's look-up of its handle and its send (at each
    // look-up it makes), the connection ends, is reported, and the channel's
    // next connection logs in: the request counts its handle as gone, and
    // the next connection gets nothing of it.
    const G2String object(u"request");
    ASSERT_TRUE(toLogin());
    h.deliver(loginReply(LoginReply{}));
    // A first send counts the handle look-ups one request makes, so every one of them can be
    // interrupted in turn.
    h.facade().sessionLookups = 0;
    h.facade().sendObject(h.handle(), object);
    const int lookups = h.facade().sessionLookups;
    ASSERT_GE(lookups, 1);
    for (int at = 0; at < lookups; ++at) {
        SCOPED_TRACE(at);
        const std::int32_t ended = h.handle();
        std::size_t sentBefore = 0;
        // The callback runs at look-up number at: it closes the connection and logs in the next
        // one on the same harness, so h.handle() changes. sentBefore is taken after that login, so
        // any packet the old request leaked would show up.
        h.facade().atNextSessionLookup(
            [&] {
                h.closed();
                ASSERT_TRUE(toLogin());
                h.deliver(loginReply(LoginReply{}));
                sentBefore = h.context().sent.size();
            },
            at);
        // The request made with the ended handle must throw and add nothing to the new
        // connection's sent packets.
        EXPECT_THROW(h.facade().sendObject(ended, object), InvalidHandleException);
        ASSERT_NE(h.handle(), ended);
        EXPECT_EQ(h.context().sent.size(), sentBefore);
        // Its own request reaches it.
        h.facade().sendObject(h.handle(), object);
        EXPECT_EQ(h.context().sent.size(), sentBefore + 1);
    }
}

TEST_F(ClientLogin, SendersFailBeforeTheLoginAndOnUnknownHandles) {
    const G2String object(u"request");
    // No session exists for an unknown handle, so the send throws before anything is built.
    EXPECT_THROW(h.facade().sendObject(123456, object), InvalidHandleException);
    h.attach(info);
    h.connectAndHello();
    // Before the login the send fails in the session's packetAnalyzer, and the exception's message
    // names that method.
    try {
        h.facade().sendObject(h.handle(), object);
        ADD_FAILURE() << "no analyzer before the login step";
    } catch (const NullPacketAnalyzerException& e) {
        EXPECT_EQ(e.message(), G2String(u"ClientSession::packetAnalyzer"));
    }
    h.deliver(helloReply(hello));
    h.sendDone();
    const std::size_t before = h.context().sent.size();
    h.deliver(loginReply(LoginReply{}));
    h.facade().sendObject(h.handle(), object);
    ASSERT_EQ(h.context().sent.size(), before + 1);
    EXPECT_EQ(h.lastSent().priority, 1);
    EXPECT_EQ(h.lastSent().key, 0);
    // The type's bytes are little-endian: 0x50, then 0x14.
    EXPECT_EQ(h.lastSent().bytes[2], 0x50);  // type 5200 = 0x1450
    EXPECT_EQ(h.lastSent().bytes[3], 0x14);

    // A builder that refuses the object throws UnsupportedPacketTypeException with the message
    // "sendObject".
    h.facade().refuseBuild = true;
    try {
        h.facade().sendObject(h.handle(), object);
        ADD_FAILURE() << "the builder refused";
    } catch (const UnsupportedPacketTypeException& e) {
        EXPECT_EQ(e.message(), G2String(u"sendObject"));
    }
    h.facade().refuseBuild = false;
    // A full queue gives QueueOverflowException, and the next send still works once sends are
    // allowed again.
    h.context().refuseSends = true;
    EXPECT_THROW(h.facade().sendObject(h.handle(), object), QueueOverflowException);
    h.context().refuseSends = false;
    h.facade().sendObject(h.handle(), object);  // the request packet is free again
    // Only the two successful sends were added; the three failed ones left nothing queued.
    EXPECT_EQ(h.context().sent.size(), before + 2);
}

TEST_F(ClientLogin, DisconnectStatementIsKeptByDefault) {
    ASSERT_TRUE(toLogin());
    h.deliver(loginReply(LoginReply{}));
    G2OvixDisconnectInfo statement;
    statement.reason = 5;
    statement.texts = {G2String(u"maintenance")};
    statement.extraBytes = {1, 2};
    // The statement is kept equal to what was given, including its texts and extra bytes.
    h.facade().onOvixDisconnectInfo(h.handle(), statement);
    EXPECT_EQ(h.session().disconnectInfo(), statement);
    // For an unknown handle the statement is dropped without an exception and the key text is
    // empty.
    EXPECT_NO_THROW(h.facade().onOvixDisconnectInfo(999999, statement));
    EXPECT_TRUE(h.facade().devicePublicKeyText(999999).isEmpty());
    // The device's own reason is what the close reports.
    h.facade().disconnect(h.handle(), false, false);
    h.closed();
    // After the statement, the caller's own disconnect reports the statement's reason 5 instead of
    // 1.
    EXPECT_EQ(h.facade().disconnects().at(0).reason, 5);
}

// Repeated calls give the same key text, and a second facade makes its own, different pair.
TEST_F(ClientLogin, KeyPairIsMadeOncePerFacade) {
    ClientHarness other;
    const G2String first = h.facade().publicKeyText();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_FALSE(h.facade().privateKeyText().isEmpty());
    EXPECT_EQ(h.facade().publicKeyText(), first);
    EXPECT_NE(other.facade().publicKeyText(), first);
}

// With the catalogue's own classes: a recorder description that takes the
// archive login gets one, and after TLS its basic flag picks the header.
TEST(ClientLoginCatalogue, RecorderDescriptionSteersTheLogin) {
    // The catalogue services are global, so they are set for this test and cleared at its end.
    setDeviceProductServices(&catalogueDeviceProductServices());
    struct Case {
        bool extended;
        bool basicFlag;
        std::uint16_t type;
        std::uint8_t kind;
    };
    // Extended login without the basic flag gives type 1 behind kind 1, with the flag type 1
    // behind kind 2, and without the extended login type 0 behind kind 1.
    for (const Case& c : {Case{true, false, 1, 1}, Case{true, true, 1, 2}, Case{false, false, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << c.extended << c.basicFlag);
        ClientHarness h;
        h.attach(ClientHarness::basicInfo());
        h.connectAndHello();
        G2ProductInfo_VideoServer recorder(1, 1000, 0, G2String(u"DVR"));
        recorder.remoteAccessableCaps.extendedLogin = c.extended;
        recorder.basicInfo.flag1 = c.basicFlag;
        HelloReply r;
        r.info.product = &recorder;
        r.info.network.sslMode = 3;
        h.deliver(helloReply(r));
        // The recorder must be rebuilt as its catalogue class before the TLS step picks the login.
        ASSERT_NE(dynamic_cast<G2ProductInfo_VideoServer*>(h.session().productInfo()), nullptr);
        h.tlsDone(true);
        const SentLogin l = parseLogin(h.lastSent());
        EXPECT_EQ(l.type, c.type);
        EXPECT_EQ(l.kind, c.kind);
    }
    setDeviceProductServices(nullptr);
}

// Before start, the first callers may come from two dispatcher threads at
// once: they get one pair.
TEST(ClientFacadeKeys, ConcurrentFirstUseMakesOnePair) {
    IdleDispatcher dispatcher;
    TestClientFacade facade(1, dispatcher);
    G2String a;
    G2Secret b;
    // One thread asks for the public key and the other for the private key at the same time. Both
    // must end up with halves of the one pair that later calls return.
    std::thread first([&] { a = facade.publicKeyText(); });
    std::thread second([&] { b = facade.privateKeyText(); });
    first.join();
    second.join();
    EXPECT_EQ(a, facade.publicKeyText());
    EXPECT_TRUE(b == facade.privateKeyText());
    EXPECT_FALSE(a.isEmpty());
    EXPECT_FALSE(b.isEmpty());
    // The two halves of the pair are compared as UTF-16 units and must differ.
    EXPECT_TRUE(std::u16string_view(a.str()) != b.units());
}

// A pair prepared ahead on a thread of its own is the one the facade's
// callers get; a facade destroyed while its pair is being made waits for it.
TEST(ClientFacadeKeys, PreparedPairIsTheOneEveryCallerGets) {
    IdleDispatcher dispatcher;
    {
        TestClientFacade facade(1, dispatcher);
        EXPECT_FALSE(facade.hasKeyPair());
        // Preparing twice, and once more after the pair exists, must leave the first pair in
        // place: the public key stays the same.
        facade.prepareKeyPair();
        facade.prepareKeyPair();
        const G2String key = facade.publicKeyText();
        EXPECT_TRUE(facade.hasKeyPair());
        EXPECT_FALSE(key.isEmpty());
        EXPECT_FALSE(facade.privateKeyText().isEmpty());
        facade.prepareKeyPair();
        EXPECT_EQ(facade.publicKeyText(), key);
    }
    TestClientFacade gone(1, dispatcher);
    // This facade is destroyed right after asking for a pair; the test passes if that destruction
    // waits for the pair and returns.
    gone.prepareKeyPair();
}

}  // namespace
