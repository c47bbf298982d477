// The server session and analyzer without a network: a recording context
// hands the session the client's bytes and keeps what it sends; the tests
// step the send completions themselves. Covers the OEM rule, the hello and
// its replies, the extended hello, the tunnel description, the two login
// forms, the login results, the kind filters and the responders' send path.

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/crypto/G2Crypto.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "pemra/Packet.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
#include "support/ClientHarness.h"
#include "support/ServerTestSupport.h"
#include "tarvik/ClientPacketAnalyzer.h"
#include "tarvik/ProxyConnectionAccess.h"
#include "tarvik/TarvikException.h"

using namespace Ovix;
using namespace OvixTest;

namespace {

// ---- client packets ------------------------------------------------------------------------

Bytes bytesOf(const Packet& packet) { return Bytes(packet.buffer(), packet.buffer() + packet.totalLength()); }

// Describes one client hello. The defaults give a plain hello whose body is exactly the 16 fixed
// bytes. Each optional field is written only when set, in member order: the kind byte, then the
// address count and addresses, then the archive, then the raw tail.
struct HelloSpec {
    std::uint32_t productType = 6;
    std::uint32_t code = 1;
    std::string text = "0100";
    // One byte written right after the version text. When it is absent, the session reports kind
    // 2, as the optional-fields test checks.
    std::optional<std::uint8_t> kind;
    // When set, a 32-bit count followed by 6 bytes per address. An empty vector still writes a
    // count of 0, which differs from leaving this unset.
    std::optional<std::vector<std::array<std::uint8_t, 6>>> macs;
    // Replaces only the written count, never the addresses written. A count can therefore claim
    // more addresses than the body holds: 0x7FFFFFFF with one address asks for far more bytes than
    // follow.
    std::optional<std::uint32_t> macCountOverride;
    // An archive after the addresses with item 1 = this value, written in
    // place (archive links are positions in the packet).
    std::optional<bool> wantsProduct;
    // Raw bytes after the addresses (junk).
    Bytes tail;
};

// Builds a type-10 packet in the kind-1 header form from the spec. With the default spec it yields
// 5 header bytes plus 16 body bytes, the 21 asserted in the optional-fields test.
Bytes hello(const HelloSpec& spec) {
    Packet p;
    p.begin(10, Packet::kKind1);
    p.writeUInt32(0x198C8C14);
    p.writeUInt32(spec.productType);
    p.writeUInt32(spec.code);
    // The text goes out as exactly 4 bytes with no terminator. A shorter text is padded with zeros
    // and a longer one is cut at 4 characters.
    char text[4] = {};
    for (std::size_t i = 0; i < 4 && i < spec.text.size(); ++i) text[i] = spec.text[i];
    p.writeBytes(text, 4);
    if (spec.kind) p.writeUInt8(*spec.kind);
    if (spec.macs) {
        p.writeUInt32(spec.macCountOverride.value_or(static_cast<std::uint32_t>(spec.macs->size())));
        for (const auto& mac : *spec.macs) p.writeBytes(mac.data(), 6);
    }
    if (spec.wantsProduct) {
        G2Archive archive;
        // The archive in write mode appends at the packet's current position, so it lands after
        // the addresses.
        archive.attach(p, true);
        archive.writeBool(1, *spec.wantsProduct);
        archive.detach();
        // Moves back to the end after the archive is detached, so the tail is written after the
        // archive rather than over it.
        p.seek(p.size());
    }
    if (!spec.tail.empty()) p.writeBytes(spec.tail.data(), static_cast<std::uint32_t>(spec.tail.size()));
    p.end(false);
    return bytesOf(p);
}

// A packet of any type in the new header form, whose body is the given 32-bit words in order. It
// serves as requests, as the extended hello's answer (type 24) and as unexpected first packets.
Bytes kind2(std::uint16_t type, const std::vector<std::uint32_t>& words = {}) {
    Packet p;
    p.begin(type, Packet::kPTypeNew);
    for (std::uint32_t w : words) p.writeUInt32(w);
    p.end(false);
    return bytesOf(p);
}

LoginCredential credentialOf(const char* user, const char* password) {
    LoginCredential c;
    c.setUserPassword(user, password);
    return c;
}

// Uses the client-side analyzer's own builder, so the bytes are those a real client sends for the
// legacy login form. The analyzer is local and holds no state between calls.
Bytes legacyLogin(const char* user, const char* password) {
    ClientPacketAnalyzer analyzer;
    Packet p;
    analyzer.makeLegacyLoginRequest(p, credentialOf(user, password), Packet::kPTypeNew);
    return bytesOf(p);
}

// Builds the archive login form. The option and response text are put on the credential before the
// request is built, so both reach the packet along with the user, password and client key.
Bytes archiveLogin(const char* user, const char* password, const G2String& key, std::uint8_t option,
                   const G2String& response) {
    ClientPacketAnalyzer analyzer;
    LoginCredential c = credentialOf(user, password);
    c.option = option;
    c.responseText = response;
    Packet p;
    analyzer.makeLoginRequest(p, c, key, G2String(), Packet::kPTypeNew, nullptr);
    return bytesOf(p);
}

// ---- the device's replies -----------------------------------------------------------------

// A sent packet, positioned at its body.
struct Reply {
    // Copies the sent bytes into a fresh packet and sets the new header form so type and body
    // offsets are read in that layout. It then seeks to the body, so the first read returns the
    // reply's first body field.
    explicit Reply(const SentPacket& sent) : key(sent.key), priority(sent.priority) {
        packet.writeBytes(sent.bytes.data(), static_cast<std::uint32_t>(sent.bytes.size()));
        packet.setHeaderKind(Packet::kPTypeNew);
        packet.seekBody();
    }
    std::uint16_t type() const { return packet.type(); }

    Packet packet;
    // The key and priority are copied as the session handed them to the context. Hello replies use
    // their own type as key, and later sends in these tests use 0.
    std::int32_t key;
    std::int32_t priority;
};

// What types 20 and 25 carry after their fixed fields.
struct DeviceArchive {
    // hasNetwork is what readObject returned for item 1; hasProduct records only whether item 2 is
    // present, apart from whether catalogueProduct built an object from it.
    bool hasNetwork = false;
    ServerNetworkInfo network;
    bool hasProduct = false;
    std::unique_ptr<G2ProductInfo> product;
    G2String nonce;
};

// Reads from the packet's current position, so the caller must first step past the fixed fields:
// 16 bytes for type 20, 21 for type 25. Items 1, 2 and 4 are read and item 3 is not; the nonce
// stays empty if item 4 is missing.
DeviceArchive readDeviceArchive(Packet& p) {
    DeviceArchive d;
    G2Archive archive;
    archive.attach(p, false);
    d.hasNetwork = archive.readObject(1, d.network);
    d.hasProduct = archive.hasItem(2);
    d.product = catalogueProduct(archive, 2);
    archive.readObject(4, d.nonce);
    archive.detach();
    return d;
}

// ---- the rig -------------------------------------------------------------------------------------

class ServerSessionRig {
public:
    // The facade is built with 2 as its first argument, the same ceiling the connection-limit
    // checks in the stop test report. It gets a 16-camera recorder as its product and is started
    // on the loopback address with port 0.
    ServerSessionRig() : facade(std::make_unique<TestServerFacade>(2, dispatcher)) {
        facade->product = makeNvr(16);
        facade->startServer(0, 0, ServerFacade::loopbackAddress(), false);
    }
    // Releases the facade, with its sessions, while the context and dispatcher still exist.
    ~ServerSessionRig() { facade.reset(); }

    // Makes a new recording context each time it is called and binds it through the callback the
    // facade runs for channel 0's session. The handle is kept for facade lookups such as
    // accepted() and clientPublicKeyText().
    void attach() {
        context = std::make_unique<RecordingContext>();
        handle = facade->attachForTest(0, [this](CommonSession& s) { context->bind(&s); });
    }
    // The sessions the test facade makes on its channels are RecordingServerSession, which is what
    // makes this cast hold.
    RecordingServerSession& session() { return *static_cast<RecordingServerSession*>(facade->session(0)); }
    std::size_t sentCount() const { return context->sent.size(); }
    // Needs at least one sent packet, since it reads the back of the sent list.
    Reply last() const { return Reply(context->sent.back()); }
    // The context reports the last packet written.
    void sendDone() {
        const SentPacket& s = context->sent.back();
        session().sendCompleted(0, s.key, static_cast<std::uint32_t>(s.bytes.size()));
    }
    void deliver(const Bytes& bytes) { context->deliver(bytes); }
    // Hello (plain client) and its reply sent: waiting for the login.
    void toLogin() {
        attach();
        deliver(hello({}));
        sendDone();
        ASSERT_EQ(session().loginState(), ServerSession::kStateWaitLogin);
    }

    // Members are built in declaration order, so the dispatcher exists before the facade that is
    // constructed with a reference to it.
    IdleDispatcher dispatcher;
    std::unique_ptr<RecordingContext> context;
    std::unique_ptr<TestServerFacade> facade;
    std::int32_t handle = -1;
};

}  // namespace

// ---- the OEM rule ------------------------------------------------------------------------------

TEST(ServerOemRule, CompatiblePairsFollowTheTable) {
    // Each row lists every server OEM code that its client code accepts; the 26000 row accepts the
    // most.
    struct Row {
        std::uint32_t client;
        std::vector<std::uint32_t> servers;
    };
    const std::vector<Row> rows = {
        {15000, {140, 141}}, {15001, {140, 141}}, {18000, {150}}, {19000, {240, 241, 242}},
        {20000, {270}},      {21000, {280}},      {22000, {170, 490}}, {23000, {480}},
        {24000, {520}},      {25000, {510, 511, 550}}, {25010, {510, 550}}, {25020, {510, 511}},
        {26000, {171, 1, 2, 3, 4, 5, 6, 7, 20, 21, 22, 23, 24, 25, 26, 410, 411}},
        {10000, {171}},      {10001, {171}},      {11000, {171}},      {11001, {171}},
    };
    // Every server code any row names, plus some that no row names.
    std::vector<std::uint32_t> all = {0, 8, 19, 27, 100, 200, 409, 412, 490, 999};
    // Adds each listed code to the pool of unlisted ones. Duplicates do no harm, because each
    // check only asks whether a code is in the row.
    for (const Row& row : rows) all.insert(all.end(), row.servers.begin(), row.servers.end());
    // For each row and each pooled code, compatibility must hold exactly when the row lists the
    // code, in both directions.
    for (const Row& row : rows) {
        for (std::uint32_t s : all) {
            const bool expected = std::find(row.servers.begin(), row.servers.end(), s) != row.servers.end();
            EXPECT_EQ(ServerSession::isOemProtocolCompatible(row.client, s), expected) << row.client << " / " << s;
        }
    }
    // Client codes outside the table, including 25030 beside the 25000 series, must be rejected
    // for every pooled server code.
    for (std::uint32_t c : {0u, 1u, 9999u, 12000u, 27000u, 25030u}) {
        for (std::uint32_t s : all) EXPECT_FALSE(ServerSession::isOemProtocolCompatible(c, s)) << c << " / " << s;
    }
}

TEST(ServerOemRule, RestrictedServerCodesAndOemProtocolCodes) {
    // This set is not the union of all rows. For example, 490 is compatible with 22000 and the
    // codes of the 26000 row are compatible with it, yet neither is restricted here.
    const std::vector<std::uint32_t> restricted = {140, 141, 150, 170, 171, 240, 241, 242,
                                                   270, 280, 480, 510, 511, 520, 550};
    for (std::uint32_t s = 0; s < 1000; ++s) {
        const bool expected = std::find(restricted.begin(), restricted.end(), s) != restricted.end();
        EXPECT_EQ(ServerSession::isRestrictedServerOem(s), expected) << s;
    }
    const std::vector<std::uint32_t> codes = {15000, 15001, 18000, 19000, 20000, 21000, 22000,
                                              23000, 24000, 25000, 25010, 25020, 26000};
    // Sweeps 9000 to 29999, so near misses such as 25030 or 15002 are checked as non-codes as
    // well.
    for (std::uint32_t c = 9000; c < 30000; ++c) {
        const bool expected = std::find(codes.begin(), codes.end(), c) != codes.end();
        EXPECT_EQ(ServerSession::isOemProtocolCode(c), expected) << c;
    }
}

// ---- the hello --------------------------------------------------------------------------------------

TEST(ServerSessionHello, ReplyTypeFollowsTheOemRule) {
    struct Row {
        std::uint32_t clientCode;
        std::uint32_t serverOem;
        std::uint16_t reply;
        bool refusal;
        std::int32_t state;
    };
    // 1/0 and 10000/171 get the plain reply 20, as do 22000/490 and 26000/3, which the table
    // allows. 15000/140, an allowed pair with a restricted server code, gets the empty request 23.
    // 10000/140 and 18000/0, which the table rejects, get refusal 25.
    const Row rows[] = {
        {1, 0, 20, false, ServerSession::kStateSendingHelloReply},
        {10000, 0, 20, false, ServerSession::kStateSendingHelloReply},
        {10000, 171, 20, false, ServerSession::kStateSendingHelloReply},
        {22000, 490, 20, false, ServerSession::kStateSendingHelloReply},
        {26000, 3, 20, false, ServerSession::kStateSendingHelloReply},
        {15000, 140, 23, false, ServerSession::kStateSendingExtendedHelloRequest},
        {10000, 140, 25, true, ServerSession::kStateClosing},
        {18000, 0, 25, true, ServerSession::kStateClosing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.clientCode << " / " << row.serverOem);
        // A fresh rig for each row keeps one row's state and sent packets out of the next.
        ServerSessionRig rig;
        // The server OEM code is set before the session is attached and the hello delivered.
        rig.facade->setServerOemCode(row.serverOem);
        rig.attach();
        HelloSpec spec;
        spec.code = row.clientCode;
        rig.deliver(hello(spec));
        ASSERT_EQ(rig.sentCount(), 1u);
        Reply r = rig.last();
        EXPECT_EQ(r.type(), row.reply);
        EXPECT_EQ(r.key, row.reply);  // the reply's own type is its key
        EXPECT_EQ(r.priority, 1);
        EXPECT_EQ(rig.session().loginState(), row.state);
        // The client's code is recorded even when the hello is refused.
        EXPECT_EQ(rig.session().remoteVersionInfo().productCode, static_cast<std::int32_t>(row.clientCode));
        if (row.reply == 23) {
            EXPECT_EQ(r.packet.bodyLength(), 0u);
        }
        if (row.refusal) {
            // The refusal body has the same 21-byte shape as the accepted type 25: the leading
            // word, 0xFFFFFFFF, 0, the four-character text, a byte 0 and 0xFFFFFFFF. Nothing
            // follows, so it carries no archive.
            EXPECT_EQ(r.packet.readUInt32(), 0x198C8C14u);
            EXPECT_EQ(r.packet.readUInt32(), 0xFFFFFFFFu);
            EXPECT_EQ(r.packet.readUInt32(), 0u);
            G2String text;
            text.readRaw(r.packet);
            EXPECT_EQ(text, G2String(u"0412"));
            EXPECT_EQ(r.packet.readUInt8(), 0);
            EXPECT_EQ(r.packet.readUInt32(), 0xFFFFFFFFu);
            EXPECT_EQ(r.packet.remaining(), 0);
            // The refusal is followed by the close.
            rig.sendDone();
            EXPECT_TRUE(rig.context->closeRequested);
        }
    }
}

TEST(ServerSessionHello, AcceptedReplyCarriesVersionDescriptionsAndNonce) {
    ServerSessionRig rig;
    rig.attach();
    rig.deliver(hello({}));
    Reply r = rig.last();
    ASSERT_EQ(r.type(), 20);
    // The fixed part of reply 20 is three words and the four-byte text, 16 bytes in all; the
    // archive starts right after it.
    EXPECT_EQ(r.packet.readUInt32(), 0x198C8C14u);
    EXPECT_EQ(r.packet.readUInt32(), 10u);
    EXPECT_EQ(r.packet.readUInt32(), 1u);
    // Five zeroed chars, so the four bytes read become a terminated string for EXPECT_STREQ.
    char text[5] = {};
    r.packet.readBytes(text, 4);
    EXPECT_STREQ(text, "0412");
    DeviceArchive d = readDeviceArchive(r.packet);
    EXPECT_TRUE(d.hasNetwork);
    EXPECT_EQ(d.network, rig.facade->network());
    ASSERT_NE(d.product, nullptr);
    // The cast checks that the description was rebuilt as the recorder type, not only as the base
    // product.
    auto* nvr = dynamic_cast<G2ProductInfo_NVR*>(d.product.get());
    ASSERT_NE(nvr, nullptr);
    EXPECT_EQ(nvr->deviceCaps.cameraCount, 16);
    // The nonce is 32 characters and is the same one kept in the session's login credential. The
    // archive-login test relies on this when it expects method 2.
    EXPECT_EQ(d.nonce.length(), 32u);
    EXPECT_EQ(d.nonce, rig.session().loginCredential().nonceText);
}

namespace {

// Hellos of a plain client on the channels of one facade, each with a
// context of its own; the reply to each.
class HelloChannels {
public:
    // The contexts are owned through unique_ptr, so each object keeps its address as the vector
    // grows, and the reference captured by the bind callback stays valid.
    HelloChannels(TestServerFacade& facade, std::uint32_t clientCode = 1) : facade_(facade), code_(clientCode) {}
    // Attaches a new context on the channel and sends a hello with the stored client code. If the
    // server asks for the extended hello, it completes that request and answers it before
    // returning the final reply. Example: server 140 with code 15000 gives 23, then type 24
    // carrying 15000 gives 25.
    Reply helloOn(std::int32_t channel) {
        contexts_.push_back(std::make_unique<RecordingContext>());
        RecordingContext& context = *contexts_.back();
        facade_.attachForTest(channel, [&context](CommonSession& s) { context.bind(&s); });
        HelloSpec spec;
        spec.code = code_;
        context.deliver(hello(spec));
        // Hello replies use their type as key, so key 23 marks the extended hello's request.
        if (context.sent.back().key == 23) {
            // The extended hello's request: answered with a code the server accepts.
            auto& session = *static_cast<RecordingServerSession*>(facade_.session(channel));
            // The session must see the request's send complete before it waits for type 24.
            session.sendCompleted(0, 23, static_cast<std::uint32_t>(context.sent.back().bytes.size()));
            context.deliver(kind2(24, {code_}));
        }
        return Reply(context.sent.back());
    }

private:
    TestServerFacade& facade_;
    std::uint32_t code_;
    std::vector<std::unique_ptr<RecordingContext>> contexts_;
};

// The reply as writing every item of it afresh gives it: the fields that open
// types 20 and 25, then the archive of the descriptions and the reply's nonce.
Bytes replyWrittenAfresh(Reply& reply, TestServerFacade& facade, bool network) {
    const std::uint16_t type = reply.type();
    // Rewinds to the body first, since earlier reads may have moved the position.
    reply.packet.seekBody();
    reply.packet.skip(type == 25 ? 21 : 16);
    const DeviceArchive sent = readDeviceArchive(reply.packet);
    Packet p;
    p.begin(type, Packet::kPTypeNew);
    p.writeUInt32(0x198C8C14);
    p.writeUInt32(10);
    p.writeUInt32(1);
    p.writeBytes("0412", 4);
    if (type == 25) {
        p.writeUInt8(1);
        p.writeUInt32(facade.serverOemCode());
    }
    G2Archive archive;
    archive.attach(p, true);
    if (network) archive.writeObject(1, facade.network());
    // Items 2 and 3 are written only when the facade holds them, which covers the rows without a
    // product or without an extra object.
    if (facade.product != nullptr) archive.writeObject(2, *facade.product);
    if (facade.helloExtra != nullptr) archive.writeObject(3, *facade.helloExtra);
    archive.writeObject(4, sent.nonce);
    archive.detach();
    // As in hello(), the packet is moved back to its end after the archive so that end() closes
    // the whole body.
    p.seek(p.size());
    p.end(false);
    return bytesOf(p);
}

}  // namespace

// The product description is written once for every hello reply; the replies
// keep the very bytes of writing it afresh, in both reply forms, with and
// without the items around it, for the first reply and the later ones.
TEST(ServerSessionHello, RepliesKeepTheBytesOfTheDescriptionWrittenAfresh) {
    struct Row {
        const char* name;
        // A captureless lambda converts to this function pointer, so each row can make a fresh
        // product.
        std::unique_ptr<G2ProductInfo> (*product)();
        std::uint32_t serverOem;  // 140: the extended hello and type 25
        bool network;
        bool extra;
    };
    const Row rows[] = {
        {"recorder", [] { return makeNvr(16); }, 0, true, false},
        {"recorder, type 25", [] { return makeNvr(8, false); }, 140, true, false},
        {"plain product with codes, no network record",
         [] {
             auto p = std::make_unique<G2ProductInfo>(2, 1, 1000, 7, G2String(u"plain"));
             p->addModelCode(1001);
             p->functionCodes = {3, 9};
             p->softwareVersion = u"2.1";
             return p;
         },
         0, false, true},
        {"video server with an extra object",
         [] {
             std::unique_ptr<G2ProductInfo> p =
                 std::make_unique<G2ProductInfo_VideoServer>(1, 2000, 0, G2String(u"vs"));
             return p;
         },
         140, true, true},
        {"no product", [] { return std::unique_ptr<G2ProductInfo>(); }, 0, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IdleDispatcher dispatcher;
        // Each row has its own dispatcher and a facade with three channels, so the first reply and
        // the two later ones are compared.
        TestServerFacade facade(3, dispatcher);
        facade.product = row.product();
        const G2String extra(u"extra object");
        if (row.extra) facade.helloExtra = &extra;
        // The same flag is passed to replyWrittenAfresh, so the expected bytes include item 1
        // exactly when the facade sends it.
        facade.packetAnalyzer().setSendsNetworkRecord(row.network);
        facade.startServer(0, 0, ServerFacade::loopbackAddress(), false);
        facade.setServerOemCode(row.serverOem);
        // With server code 140, hellos use client code 15000 and go through the extended hello to
        // reach type 25. Otherwise the plain client 1 gets type 20.
        HelloChannels hellos(facade, row.serverOem == 140 ? 15000 : 1);
        for (std::int32_t channel = 0; channel < 3; ++channel) {
            Reply reply = hellos.helloOn(channel);
            ASSERT_EQ(reply.type(), row.serverOem == 140 ? 25 : 20);
            // Copies the whole packet, header included, so the comparison also covers the type and
            // length fields.
            const Bytes sent(reply.packet.buffer(), reply.packet.buffer() + reply.packet.totalLength());
            EXPECT_EQ(sent, replyWrittenAfresh(reply, facade, row.network)) << "channel " << channel;
        }
    }
}

// A description changed in place is sent once the facade is told; one
// replaced by another is sent at once; stop forgets the one kept.
TEST(ServerSessionHello, ReplyFollowsTheDescriptionWhenItChanges) {
    IdleDispatcher dispatcher;
    TestServerFacade facade(5, dispatcher);
    facade.product = makeNvr(16);
    facade.startServer(0, 0, ServerFacade::loopbackAddress(), false);
    HelloChannels hellos(facade);
    // Skips the 16 fixed bytes of reply 20 and returns the recorder's camera count, or -1 if no
    // recorder description came back.
    const auto camerasSent = [&](std::int32_t channel) {
        Reply reply = hellos.helloOn(channel);
        reply.packet.skip(16);
        const DeviceArchive d = readDeviceArchive(reply.packet);
        const auto* nvr = dynamic_cast<const G2ProductInfo_NVR*>(d.product.get());
        return nvr != nullptr ? static_cast<int>(nvr->deviceCaps.cameraCount) : -1;
    };
    EXPECT_EQ(camerasSent(0), 16);
    auto& nvr = static_cast<G2ProductInfo_NVR&>(*facade.product);
    // Changes the held description in place. The next reply still shows 16 until
    // productInfoChanged() is called, after which it shows 8.
    nvr.deviceCaps.cameraCount = 8;
    EXPECT_EQ(camerasSent(1), 16);  // not told yet: the description made before
    facade.productInfoChanged();
    EXPECT_EQ(camerasSent(2), 8);
    // Assigning a different description object is picked up at the next hello without any notice.
    facade.product = makeNvr(4);
    EXPECT_EQ(camerasSent(3), 4);

    // After stop the held object is changed in place without notice, yet the restarted server
    // sends 2. Stop therefore drops the description it kept. Channel 0 is reused, and
    // HelloChannels gives it a new context.
    facade.stop();
    static_cast<G2ProductInfo_NVR&>(*facade.product).deviceCaps.cameraCount = 2;
    facade.startServer(0, 0, ServerFacade::loopbackAddress(), false);
    EXPECT_EQ(camerasSent(0), 2);
}

TEST(ServerSessionHello, OptionalFieldsOfTheHello) {
    {
        SCOPED_TRACE("16 body bytes");
        ServerSessionRig rig;
        rig.attach();
        const Bytes bytes = hello({});
        // 5 header bytes and 16 body bytes: the hello with no optional field at all.
        ASSERT_EQ(bytes.size(), 5u + 16u);
        rig.deliver(bytes);
        // Without the optional fields, the kind defaults to 2, the address list is empty and the
        // product description is wanted.
        EXPECT_EQ(rig.session().clientKind(), 2);
        EXPECT_TRUE(rig.session().macAddresses().empty());
        EXPECT_TRUE(rig.session().wantsProductInfo());
        Reply r = rig.last();
        r.packet.seek(r.packet.headerSize() + 16);
        EXPECT_TRUE(readDeviceArchive(r.packet).hasProduct);
    }
    {
        SCOPED_TRACE("kind, two addresses, product not wanted");
        ServerSessionRig rig;
        rig.attach();
        HelloSpec spec;
        spec.kind = 'p';
        // Each address comes back as 12 uppercase hex digits without separators.
        spec.macs = std::vector<std::array<std::uint8_t, 6>>{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E},
                                                             {0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03}};
        // With the product not wanted, the reply's archive still has item 1 but no item 2.
        spec.wantsProduct = false;
        rig.deliver(hello(spec));
        EXPECT_EQ(rig.session().clientKind(), 'p');
        EXPECT_EQ(rig.session().macAddresses(), (std::vector<G2String>{u"001A2B3C4D5E", u"ABCDEF010203"}));
        EXPECT_FALSE(rig.session().wantsProductInfo());
        Reply r = rig.last();
        r.packet.seek(r.packet.headerSize() + 16);
        DeviceArchive d = readDeviceArchive(r.packet);
        EXPECT_TRUE(d.hasNetwork);
        EXPECT_FALSE(d.hasProduct);
    }
    {
        SCOPED_TRACE("address count 0, malformed archive");
        ServerSessionRig rig;
        rig.attach();
        HelloSpec spec;
        spec.kind = 0;
        spec.macs = std::vector<std::array<std::uint8_t, 6>>{};
        // Bytes after a zero address count that are not a valid archive still leave the hello
        // accepted. Product wanted keeps its default of true and one type-20 reply is sent.
        spec.tail = {0x47, 0x91, 0x56, 0x63, 0x01, 0xFF, 0xFF};
        rig.deliver(hello(spec));
        EXPECT_TRUE(rig.session().macAddresses().empty());
        EXPECT_TRUE(rig.session().wantsProductInfo());
        ASSERT_EQ(rig.sentCount(), 1u);
        EXPECT_EQ(rig.last().type(), 20);
    }
}

TEST(ServerSessionHello, AddressCountBeyondTheBodyIsRefusedBeforeAnythingIsMade) {
    ServerSessionRig rig;
    rig.attach();
    HelloSpec spec;
    spec.kind = 0;
    spec.macs = std::vector<std::array<std::uint8_t, 6>>{{1, 2, 3, 4, 5, 6}};
    // A count of 0x7FFFFFFF needs far more bytes than the single address present. The exception
    // leaves deliver before any reply is sent or any address is stored.
    spec.macCountOverride = 0x7FFFFFFF;
    EXPECT_THROW(rig.deliver(hello(spec)), G2RangeException);
    EXPECT_EQ(rig.sentCount(), 0u);
    EXPECT_TRUE(rig.session().macAddresses().empty());
}

TEST(ServerSessionHello, AnyOtherFirstPacketClosesTheConnection) {
    // None of these types is the hello. That includes 24, the extended hello's answer, which is
    // only taken after request 23. Each closes the connection without a reply.
    for (std::uint16_t type : {0, 1, 21, 24, 111, 5200}) {
        SCOPED_TRACE(type);
        ServerSessionRig rig;
        rig.attach();
        rig.deliver(kind2(type, {1, 2}));
        EXPECT_EQ(rig.sentCount(), 0u);
        EXPECT_TRUE(rig.context->closeRequested);
        EXPECT_EQ(rig.session().loginState(), ServerSession::kStateClosing);
    }
}

TEST(ServerSessionHello, ExtendedHelloIsAnsweredByTheServerOemCode) {
    struct Row {
        std::uint32_t answer;
        bool accepted;
    };
    // Both 15001 and 15000 are listed as compatible with server 140, while 18000 and 10000 are
    // not; only the first two are accepted.
    for (const Row row : {Row{15001, true}, Row{15000, true}, Row{18000, false}, Row{10000, false}}) {
        SCOPED_TRACE(row.answer);
        ServerSessionRig rig;
        rig.facade->setServerOemCode(140);
        rig.attach();
        HelloSpec spec;
        spec.code = 15000;
        rig.deliver(hello(spec));
        ASSERT_EQ(rig.last().type(), 23);
        rig.sendDone();
        EXPECT_EQ(rig.session().loginState(), ServerSession::kStateWaitExtendedHello);
        rig.deliver(kind2(24, {row.answer}));
        ASSERT_EQ(rig.sentCount(), 2u);
        Reply r = rig.last();
        EXPECT_EQ(r.type(), 25);
        // Unlike request 23, which uses its type as key, the type-25 reply here is sent with key
        // 0.
        EXPECT_EQ(r.key, 0);
        if (row.accepted) {
            EXPECT_EQ(r.packet.readUInt32(), 0x198C8C14u);
            EXPECT_EQ(r.packet.readUInt32(), 10u);
            EXPECT_EQ(r.packet.readUInt32(), 1u);
            // Reads the four-byte version text as one word, just to move past it.
            r.packet.readUInt32();  // version text
            // After the fixed 16 bytes, type 25 carries the byte 1 and the server OEM code (140)
            // before the archive.
            EXPECT_EQ(r.packet.readUInt8(), 1);
            EXPECT_EQ(r.packet.readUInt32(), 140u);
            DeviceArchive d = readDeviceArchive(r.packet);
            EXPECT_TRUE(d.hasNetwork);
            EXPECT_TRUE(d.hasProduct);
            EXPECT_EQ(d.nonce, rig.session().loginCredential().nonceText);
            rig.sendDone();
            EXPECT_EQ(rig.session().loginState(), ServerSession::kStateWaitLogin);
        } else {
            r.packet.readUInt32();
            // A rejected answer gets a type-25 refusal whose second word is 0xFFFFFFFF. The close
            // follows once that send completes.
            EXPECT_EQ(r.packet.readUInt32(), 0xFFFFFFFFu);
            rig.sendDone();
            EXPECT_TRUE(rig.context->closeRequested);
        }
    }
}

TEST(ServerSessionHello, OtherPacketWhileWaitingForTheExtendedHelloCloses) {
    ServerSessionRig rig;
    rig.facade->setServerOemCode(140);
    rig.attach();
    HelloSpec spec;
    spec.code = 15000;
    rig.deliver(hello(spec));
    rig.sendDone();
    rig.deliver(kind2(21, {5}));
    // Only request 23 was ever sent: the type-21 packet gets no reply and ends the session.
    EXPECT_EQ(rig.sentCount(), 1u);
    EXPECT_TRUE(rig.context->closeRequested);
    EXPECT_EQ(rig.session().loginState(), ServerSession::kStateClosing);
}

// ---- the tunnel description ------------------------------------------------------------------------------

TEST(ServerSessionTunnel, DescriptionIsAnsweredAndNamesThePeerWhenNumeric) {
    struct Row {
        const char16_t* external;
        const char* expected;  // null: the context's peer (here the empty address)
    };
    for (const Row row : {Row{u"192.0.2.7", "192.0.2.7"}, Row{u"2001:db8::5", "2001:db8::5"},
                          Row{u"peer.invalid", nullptr}, Row{u"10.0.0.1", nullptr}}) {
        SCOPED_TRACE(G2String(row.external).toNarrow());
        ServerSessionRig rig;
        rig.attach();
        G2QivProxyConnectionInfo info;
        info.connectedPath = 3;
        info.address1 = u"10.0.0.1";
        info.externalAddress = row.external;
        Packet p;
        makeTunnelRequest(p, info);
        rig.deliver(bytesOf(p));
        ASSERT_EQ(rig.sentCount(), 1u);
        Reply r = rig.last();
        // Reply 5501 has a 12-byte body: 0, the connectedPath value 3, and 0.
        EXPECT_EQ(r.type(), 5501);
        EXPECT_EQ(r.packet.bodyLength(), 12u);
        EXPECT_EQ(r.packet.readUInt32(), 0u);
        EXPECT_EQ(r.packet.readUInt32(), 3u);
        EXPECT_EQ(r.packet.readUInt32(), 0u);
        EXPECT_EQ(rig.session().loginState(), ServerSession::kStateSendingProxyResult);
        EXPECT_TRUE(rig.session().isProxied());
        const SocketAddress peer = rig.session().peerAddress();
        if (row.expected != nullptr) {
            EXPECT_EQ(peer.address().toNarrow(), row.expected);
            EXPECT_EQ(peer.port(), 0);
        } else {
            EXPECT_TRUE(peer.address().isEmpty());
        }
        // The tunnel reply's completion returns the session to waiting for a hello, which is then
        // handled as on a direct connection.
        rig.sendDone();
        EXPECT_EQ(rig.session().loginState(), ServerSession::kStateWaitHello);
        // The hello follows as usual.
        rig.deliver(hello({}));
        EXPECT_EQ(rig.last().type(), 20);
    }
}

// ---- the login ----------------------------------------------------------------------------------------------

TEST(ServerSessionLogin, LegacyLoginIsClosedWithoutReplyUnlessAllowed) {
    ServerSessionRig rig;
    rig.toLogin();
    // Without setLegacyLoginAllowed, the legacy form gets no reply: the count stays at 1, the
    // hello reply. The facade records no login attempt.
    rig.deliver(legacyLogin("admin", "1234"));
    EXPECT_EQ(rig.sentCount(), 1u);
    EXPECT_TRUE(rig.context->closeRequested);
    EXPECT_EQ(rig.session().loginState(), ServerSession::kStateClosing);
    EXPECT_TRUE(rig.facade->logins().empty());
}

TEST(ServerSessionLogin, LegacyLoginHashesForAnArchiveLoginProduct) {
    struct Row {
        bool remote;
        bool extended;
        std::int32_t method;
        bool hashed;
    };
    // A recorder made with second argument true gets method 1 and the password as a SHA-256 hex
    // digest. One made with false, and the plain product, get method 0 and the password as typed.
    for (const Row row : {Row{true, true, 1, true}, Row{true, false, 0, false}, Row{false, false, 0, false}}) {
        SCOPED_TRACE(testing::Message() << row.remote << row.extended);
        ServerSessionRig rig;
        rig.facade->setLegacyLoginAllowed(true);
        if (row.remote) {
            rig.facade->product = makeNvr(4, row.extended);
        } else {
            rig.facade->product = std::make_unique<G2ProductInfo>(2, 1, 1000, 0, G2String(u"plain"));
        }
        rig.toLogin();
        rig.deliver(legacyLogin("admin", "1234"));
        const auto logins = rig.facade->logins();
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].user, "admin");
        EXPECT_EQ(logins[0].method, row.method);
        G2String digest;
        // The expected digest is the SHA-256 hex of the password text "1234".
        sha256Hex(digest, G2String(u"1234"));
        EXPECT_EQ(logins[0].password, row.hashed ? digest.toNarrow() : std::string("1234"));
        EXPECT_EQ(rig.session().loginCredential().authResult, ServerFacade::kLoginAcceptedFull);
        ASSERT_EQ(rig.sentCount(), 2u);
        // The login reply is type 3, sent after the hello reply, so two packets in all.
        EXPECT_EQ(rig.last().type(), 3);
    }
}

TEST(ServerSessionLogin, ArchiveLoginReadsKeyOptionAndResponse) {
    ServerSessionRig rig;
    rig.facade->decide = [](const LoginCredential&) { return ServerFacade::kLoginAcceptedFull; };
    rig.toLogin();
    rig.deliver(archiveLogin("operator", "secret", u"A1B2C3", 7, u"RESPONSE"));
    const auto logins = rig.facade->logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].user, "operator");
    EXPECT_EQ(logins[0].password, "secret");
    EXPECT_EQ(logins[0].option, 7);
    EXPECT_EQ(logins[0].response, G2String(u"RESPONSE"));
    // The client key from the login is also kept per handle, which clientPublicKeyText() returns.
    EXPECT_EQ(logins[0].clientKey, G2String(u"A1B2C3"));
    EXPECT_EQ(logins[0].method, 2);  // the hello gave a nonce
    EXPECT_FALSE(logins[0].withExtra);
    EXPECT_EQ(rig.facade->clientPublicKeyText(rig.handle), G2String(u"A1B2C3"));
}

TEST(ServerSessionLogin, ResultDecidesTheReplyAndWhatFollows) {
    struct Row {
        std::int32_t result;
        std::uint32_t lowBits;
        std::int32_t stateAfterReply;
        bool accepted;
    };
    // Result 0 is refused and 1 to 3 are accepted. The first reply word is the flags times 4 plus
    // the low bits: with flags 5 it is 20 for results 0 and 1, and 23 for results 2 and 3.
    const Row rows[] = {
        {0, 0, ServerSession::kStateSendingLoginRefused, false},
        {1, 0, ServerSession::kStateSendingLoginAccepted, true},
        {2, 3, ServerSession::kStateSendingLoginAccepted, true},
        {3, 3, ServerSession::kStateSendingLoginAccepted, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        ServerSessionRig rig;
        rig.facade->setLoginResultFlags(5);
        // The lambda captures the row by reference; it is only called while this iteration's rig
        // exists.
        rig.facade->decide = [&row](const LoginCredential&) { return row.result; };
        rig.toLogin();
        rig.deliver(archiveLogin("admin", "1234", u"", 0, u""));
        ASSERT_EQ(rig.sentCount(), 2u);
        Reply r = rig.last();
        EXPECT_EQ(r.type(), 3);
        EXPECT_EQ(r.packet.readUInt32(), 5u * 4u + row.lowBits);
        EXPECT_EQ(r.packet.readUInt32(), 0u);
        G2Archive archive;
        archive.attach(r.packet, false);
        ASSERT_TRUE(archive.hasItem(2));
        G2String text;
        archive.readObject(2, text);
        archive.detach();
        // Only result 3 puts the facade's public key text into item 2; the other results send it
        // empty.
        if (row.result == 3) {
            EXPECT_FALSE(text.isEmpty());
            EXPECT_EQ(text, rig.facade->publicKeyText());
        } else {
            EXPECT_TRUE(text.isEmpty());
        }
        EXPECT_EQ(rig.session().loginState(), row.stateAfterReply);
        rig.sendDone();
        if (row.accepted) {
            EXPECT_EQ(rig.session().loginState(), ServerSession::kStateLoggedIn);
            EXPECT_EQ(rig.session().status(), CommonSession::kConnected);
            // The facade lists the handle as accepted only after the login reply's send completes,
            // and a refusal never adds it.
            EXPECT_EQ(rig.facade->accepted(), std::vector<std::int32_t>{rig.handle});
            EXPECT_FALSE(rig.context->closeRequested);
        } else {
            EXPECT_TRUE(rig.context->closeRequested);
            EXPECT_TRUE(rig.facade->accepted().empty());
        }
    }
}

TEST(ServerSessionLogin, NoReplyKeepsTheLoginPendingUntilTheFacadeCompletesIt) {
    ServerSessionRig rig;
    // With kLoginNoReply nothing is sent, and the session stays in the authenticating state until
    // sendLoginResult is called.
    rig.facade->decide = [](const LoginCredential&) { return ServerFacade::kLoginNoReply; };
    rig.toLogin();
    rig.deliver(archiveLogin("admin", "1234", u"", 0, u""));
    EXPECT_EQ(rig.sentCount(), 1u);
    EXPECT_EQ(rig.session().loginState(), ServerSession::kStateAuthenticating);
    rig.session().sendLoginResult(ServerFacade::kLoginAcceptedFull, 0, 9);
    ASSERT_EQ(rig.sentCount(), 2u);
    Reply r = rig.last();
    // With no flags set the first word is 3, and the second word carries the call's last argument,
    // 9.
    EXPECT_EQ(r.packet.readUInt32(), 3u);
    EXPECT_EQ(r.packet.readUInt32(), 9u);
    rig.sendDone();
    EXPECT_EQ(rig.session().loginState(), ServerSession::kStateLoggedIn);
}

TEST(ServerSessionLogin, ProductOfOem200AuthenticatesWithExtra) {
    ServerSessionRig rig;
    // A recorder made with 200 as its third argument makes the login go through the variant with
    // the extra value. The reply's second word then carries the facade's extraValue instead of 0.
    rig.facade->product = makeNvr(8, true, 200);
    rig.facade->extraValue = 0x55;
    rig.toLogin();
    rig.deliver(archiveLogin("admin", "1234", u"", 0, u""));
    const auto logins = rig.facade->logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].withExtra);
    Reply r = rig.last();
    r.packet.readUInt32();
    EXPECT_EQ(r.packet.readUInt32(), 0x55u);
}

TEST(ServerSessionLogin, OtherPacketInsteadOfTheLoginCloses) {
    ServerSessionRig rig;
    rig.toLogin();
    rig.deliver(kind2(21, {1}));
    EXPECT_EQ(rig.sentCount(), 1u);
    EXPECT_TRUE(rig.context->closeRequested);
    EXPECT_EQ(rig.session().loginState(), ServerSession::kStateClosing);
}

TEST(ServerSessionLogin, ShortLoginBodyRaisesAndAuthenticatesNobody) {
    ServerSessionRig rig;
    rig.toLogin();
    Bytes login = archiveLogin("admin", "1234", u"", 0, u"");
    // Cut inside the password field and fix the length field.
    login.resize(8 + 30);
    login[4] = 30;
    login[5] = login[6] = login[7] = 0;
    // The parse raises out of deliver; no login reaches the facade and no reply follows the hello
    // reply.
    EXPECT_ANY_THROW(rig.deliver(login));
    EXPECT_TRUE(rig.facade->logins().empty());
    EXPECT_EQ(rig.sentCount(), 1u);
}

// ---- after the login -------------------------------------------------------------------------------------------

TEST(ServerSessionTraffic, KindFiltersDropRequestsOfRestrictedClients) {
    struct Row {
        std::optional<std::uint8_t> kind;
        bool echoAnswered;
    };
    // No kind (read as 2) and kind 3 get the echo: type 21 answered by type 22 with the same word
    // and priority 0. Kinds 'x' and 'p' drop it, since 21 is not among the types their filters
    // pass.
    for (const Row row : {Row{std::nullopt, true}, Row{std::uint8_t{3}, true}, Row{std::uint8_t{'x'}, false},
                          Row{std::uint8_t{'p'}, false}}) {
        SCOPED_TRACE(row.kind.value_or(2));
        ServerSessionRig rig;
        rig.attach();
        HelloSpec spec;
        spec.kind = row.kind;
        // The hello is built by hand rather than through toLogin so it can carry the row's kind.
        rig.deliver(hello(spec));
        rig.sendDone();
        rig.deliver(archiveLogin("admin", "1234", u"", 0, u""));
        rig.sendDone();
        ASSERT_EQ(rig.session().loginState(), ServerSession::kStateLoggedIn);
        rig.deliver(kind2(21, {0xABCD}));
        if (row.echoAnswered) {
            ASSERT_EQ(rig.sentCount(), 3u);
            Reply r = rig.last();
            EXPECT_EQ(r.type(), 22);
            EXPECT_EQ(r.priority, 0);
            EXPECT_EQ(r.packet.readUInt32(), 0xABCDu);
        } else {
            EXPECT_EQ(rig.sentCount(), 2u);
        }
        // A dropped request does not close the session; it keeps receiving.
        EXPECT_TRUE(rig.context->receiving());
    }
}

TEST(ServerSessionTraffic, AliasedAndUnknownTypesReachTheBase) {
    ServerSessionRig rig;
    rig.toLogin();
    rig.deliver(archiveLogin("admin", "1234", u"", 0, u""));
    rig.sendDone();
    // Type 24 is aliased to 16 after the login, yet the facade's unknown-packet report keeps the
    // type as received: 24, then 9999.
    rig.deliver(kind2(24, {1}));
    rig.deliver(kind2(9999, {}));
    const auto unknown = rig.facade->unknownPackets();
    ASSERT_EQ(unknown.size(), 2u);
    EXPECT_EQ(unknown[0].second, 24);
    EXPECT_EQ(unknown[1].second, 9999);
}

TEST(ServerSessionTraffic, TwoFactorStatePassesOnlyItsCancelResult) {
    ServerSessionRig rig;
    rig.toLogin();
    // Forces the two-factor state directly. There, type 437 goes on to the facade and the session
    // keeps receiving, while type 21 closes it.
    rig.session().forceLoginState(ServerSession::kStateTwoFactor);
    rig.deliver(kind2(437, {}));
    EXPECT_EQ(rig.facade->unknownPackets().size(), 1u);
    EXPECT_TRUE(rig.context->receiving());
    rig.deliver(kind2(21, {1}));
    EXPECT_TRUE(rig.context->closeRequested);
}

TEST(ServerPacketAnalyzerTest, AliasesFiltersAndUnmappedHandle) {
    const std::pair<std::uint16_t, std::uint16_t> aliases[] = {
        {24, 16}, {2152, 16}, {2202, 16}, {29, 105}, {2151, 15}, {2201, 15}, {2203, 104}, {21, 21}, {310, 310}};
    for (const auto& [from, to] : aliases) EXPECT_EQ(ServerPacketAnalyzer::aliasedType(from), to) << from;

    // Every type below 6000 is checked. 'x' passes only four types and 'p' only five, while kind 2
    // passes all of them.
    for (std::uint16_t type = 0; type < 6000; ++type) {
        const bool x = type == 302 || type == 347 || type == 360 || type == 152;
        const bool p = type == 364 || type == 366 || type == 368 || type == 370 || type == 372;
        EXPECT_EQ(ServerPacketAnalyzer::passesKindFilter('x', type), x) << type;
        EXPECT_EQ(ServerPacketAnalyzer::passesKindFilter('p', type), p) << type;
        EXPECT_TRUE(ServerPacketAnalyzer::passesKindFilter(2, type));
    }

    IdleDispatcher dispatcher;
    TestServerFacade facade(1, dispatcher);
    Packet p;
    p.begin(21, Packet::kPTypeNew);
    p.writeUInt32(1);
    p.end(false);
    // A handle the facade never issued raises InvalidHandleException from the analyzer.
    EXPECT_THROW(facade.analyzer().analyze(4711, p, facade), InvalidHandleException);
}

// ---- the facade ------------------------------------------------------------------------------------------------------

TEST(ServerFacadeTest, ResponderSendPathFollowsItsFailurePolicy) {
    using F = TestServerFacade::WriterFailure;
    struct Row {
        F policy;
        bool writer;
        bool sent;
        bool raises;
    };
    // With a writer, kRaise and kSkip both send. Without one, kRaise throws and sends nothing,
    // kSkip sends nothing without throwing, and both send-anyway policies send.
    const Row rows[] = {
        {F::kRaise, true, true, false},      {F::kRaise, false, false, true},
        {F::kSendAnyway, false, true, false}, {F::kSendAnywayQuietly, false, true, false},
        {F::kSkip, false, false, false},     {F::kSkip, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.policy));
        ServerSessionRig rig;
        rig.toLogin();
        const std::size_t before = rig.sentCount();
        if (row.raises) {
            EXPECT_THROW(rig.facade->respond(rig.handle, row.policy, row.writer, 77), UnsupportedPacketTypeException);
        } else {
            EXPECT_NO_THROW(rig.facade->respond(rig.handle, row.policy, row.writer, 77));
        }
        EXPECT_EQ(rig.sentCount(), before + (row.sent ? 1u : 0u));
        if (row.sent) {
            Reply r = rig.last();
            // Each response sent is type 21 with priority 1 and key 0.
            EXPECT_EQ(r.type(), 21);
            EXPECT_EQ(r.priority, 1);
            EXPECT_EQ(r.key, 0);
        }
    }
    // An unmapped handle raises, except for the quiet responders; the
    // request packet is free again afterwards (another thread can use it).
    ServerSessionRig rig;
    rig.toLogin();
    EXPECT_THROW(rig.facade->respond(999999, F::kRaise, true, 1), InvalidHandleException);
    EXPECT_THROW(rig.facade->respond(999999, F::kSkip, true, 1), InvalidHandleException);
    // Only the quiet send-anyway policy ignores an unmapped handle; kRaise and kSkip both throw
    // for it.
    EXPECT_NO_THROW(rig.facade->respond(999999, F::kSendAnywayQuietly, true, 1));
    // The call on another thread must return within ten seconds after the calls that threw; get()
    // then rethrows anything it raised.
    auto other = std::async(std::launch::async, [&] { rig.facade->respond(rig.handle, F::kRaise, true, 2); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    other.get();
    EXPECT_EQ(rig.last().type(), 21);
}

TEST(ServerFacadeTest, KeyPairHalvesBelongTogether) {
    IdleDispatcher dispatcher;
    TestServerFacade facade(1, dispatcher);
    const G2Secret& privateText = facade.privateKeyText();
    const G2String publicText = facade.publicKeyText();
    ASSERT_FALSE(publicText.isEmpty());
    ASSERT_FALSE(privateText.isEmpty());
    // Two calls return the same object, so the public key text is kept by the facade, not rebuilt
    // on each call.
    EXPECT_EQ(&facade.publicKeyText(), &facade.publicKeyText());
    RsaCipher encryptor;
    RsaCipher decryptor;
    // Text encrypted with the public half and decrypted with the private half must give back the
    // same text, which shows the two halves form one pair.
    ASSERT_TRUE(importRsaPublicKeyHex(publicText, encryptor));
    ASSERT_TRUE(importRsaPrivateKeyHex(privateText, decryptor));
    G2String cipherText;
    ASSERT_TRUE(encryptor.encryptToHex(G2String(u"hello device"), cipherText));
    G2String plain;
    ASSERT_TRUE(decryptor.decryptFromHex(cipherText, plain));
    EXPECT_EQ(plain, G2String(u"hello device"));
}

TEST(ServerFacadeTest, StopClearsSettingsAndSessionsAndLookupsOfUnknownHandlesAreQuiet) {
    ServerSessionRig rig;
    rig.facade->setServerOemCode(140);
    rig.facade->setLoginResultFlags(3);
    rig.facade->setLegacyLoginAllowed(true);
    // An unknown handle gives empty key text rather than an exception.
    EXPECT_EQ(rig.facade->clientPublicKeyText(424242), G2String());
    EXPECT_EQ(rig.facade->boundPort(), 0);  // nothing bound on this dispatcher

    // A limit of 1 is kept, while 0 and 3 both give 2, the channel count the rig's facade was
    // built with.
    rig.facade->setConnectionLimit(1);
    EXPECT_EQ(rig.facade->connectionLimit(), 1);
    rig.facade->setConnectionLimit(0);
    EXPECT_EQ(rig.facade->connectionLimit(), 2);
    rig.facade->setConnectionLimit(3);
    EXPECT_EQ(rig.facade->connectionLimit(), 2);

    // Stop resets the server OEM code and login result flags to 0 and removes the session on
    // channel 0.
    rig.facade->stop();
    EXPECT_EQ(rig.facade->serverOemCode(), 0u);
    EXPECT_EQ(rig.facade->loginResultFlags(), 0u);
    EXPECT_EQ(rig.facade->session(0), nullptr);
}

TEST(ServerFacadeTest, ClosedConnectionIsReportedAndItsChannelFreed) {
    ServerSessionRig rig;
    rig.toLogin();
    rig.deliver(archiveLogin("admin", "1234", u"", 0, u""));
    rig.sendDone();
    ASSERT_EQ(rig.facade->accepted().size(), 1u);
    // A recorded close reason of 10054 reaches the facade's disconnect report as 14.
    rig.session().setCloseReason(10054);
    rig.session().connectionClosed();
    const auto closes = rig.facade->disconnects();
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].handle, rig.handle);
    EXPECT_EQ(closes[0].reason, 14);
    // The closed session is released and reset: idle state, reason 0, no user. Its handle is
    // freed, so a lookup by that handle raises.
    EXPECT_TRUE(rig.session().isReleased());
    EXPECT_EQ(rig.session().loginState(), ServerSession::kStateIdle);
    EXPECT_EQ(rig.session().closeReason(), 0);
    EXPECT_EQ(rig.session().loginCredential().userText(), "");
    EXPECT_EQ(rig.facade->handleCount(), 0);
    EXPECT_THROW(rig.facade->sessionByHandle(rig.handle), InvalidHandleException);
}

TEST(ServerSessionDeath, ServerSessionNeverConnects) {
    // A server session only accepts connections, so a connect completion aborts the process with
    // this message. The session is built directly on the facade, without a channel.
    EXPECT_DEATH(
        {
            IdleDispatcher dispatcher;
            TestServerFacade facade(1, dispatcher);
            ServerSession session(facade);
            session.connectCompleted(0);
        },
        "server session must not implement connectCompleted");
}
