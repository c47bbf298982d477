// The rendezvous messages, the client facade and its analyzer, and the
// rendezvous client manager, against rendezvous servers on loopback
// (support/TestRendezvousServer.h) whose messages are built from the wire
// form. The manager reads an injected clock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "pemra/Packet.h"
#include "pemra/SelectDispatcher.h"
#include "qiv/G2RendezvousClientFacade.h"
#include "qiv/G2RendezvousMessages.h"
#include "qiv/QivRendezvousManager.h"
#include "support/Eventually.h"
#include "support/IdleDispatcher.h"
#include "support/ManualTicks.h"
#include "support/TestRendezvousServer.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/TarvikException.h"

namespace Ovix {
namespace {

using namespace OvixTest;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Bytes bytesOf(const Packet& packet) {
    return Bytes(packet.buffer(), packet.buffer() + packet.totalLength());
}

Bytes fromHex(const char* text) {
    Bytes bytes;
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (const char* p = text; p[0] != 0 && p[1] != 0; p += 2) {
        bytes.push_back(static_cast<std::uint8_t>(digit(p[0]) * 16 + digit(p[1])));
    }
    return bytes;
}

SocketAddress endpoint(const char16_t* address, std::uint16_t port) {
    return SocketAddress(address, port, false);
}

// ---- messages ---------------------------------------------------------------------------------

// The request packets as written from the tag tables, item by item.
void writeKey(G2Archive& a, const char16_t* key) {
    writeKeyItem(a, key);
}

void writeAddress(G2Archive& a, std::uint8_t tag, const char16_t* address, std::uint16_t port) {
    writeEndpoint(a, tag, Endpoint{address, port});
}

// 5407 for key "K1", STUN server 203.0.113.6:3478, mapped 198.51.100.9:40001.
constexpr const char* kHolePunchingGolden =
    "12a400011f1519010000000047915663010000000000000000000000000000000000000000002a00000001000000000034000000"
    "01004c0000003e00000001070000000004000000010000000b075a00000004000000010000000c00940000006400000001077200"
    "000004000000000100000200000000007c000000010588000000020000000200020c00000000020000004b311507a20000000400"
    "0000010000001600e3000000ac0000000100d7000000b60000000105c2000000020000000b00020c000000000b0000003230332e"
    "302e3131332e3602050000000002000000960d170000000000ed000000010019010000f7000000010503010000020000000c0002"
    "0c000000000c0000003139382e35312e3130302e3902050000000002000000419c";
// 5408 for key "K1".
constexpr const char* kRelayGolden =
    "12a40001201596000000000047915663010000000000000000000000000000000000000000002a00000001000000000034000000"
    "01004c0000003e00000001070000000004000000010000000b075a00000004000000010000000c00940000006400000001077200"
    "000004000000000100000200000000007c000000010588000000020000000200020c00000000020000004b311507000000000400"
    "000001000000";

TEST(RendezvousMessages, RequestPacketsAreByteExact) {
    Packet holePunching;
    ASSERT_TRUE(G2RendezvousClientFacade::writeHolePunchingRequestPacket(
        holePunching, G2RendezvousMsgHolePunchingRequest(G2QivKey(u"K1"), endpoint(u"203.0.113.6", 3478),
                                                         endpoint(u"198.51.100.9", 40001))));
    Packet relay;
    ASSERT_TRUE(G2RendezvousClientFacade::writeRelayRequestPacket(relay, G2RendezvousMsgRelayRequest(G2QivKey(u"K1"))));

    EXPECT_EQ(bytesOf(holePunching), fromHex(kHolePunchingGolden));
    EXPECT_EQ(bytesOf(relay), fromHex(kRelayGolden));
    // Header kind 4: magic, 0x0100, the type, the body length, 0.
    const Bytes relayBytes = bytesOf(relay);
    EXPECT_EQ(Bytes(relayBytes.begin(), relayBytes.begin() + 6), (Bytes{0x12, 0xA4, 0x00, 0x01, 0x20, 0x15}));

    // The same packets written item by item from the tag tables: header 1,
    // 11, 12, 21, then 22 and 23 for hole punching only.
    const Packet handHolePunching = archivePacket(5407, Packet::kKind4, [](G2Archive& a) {
        beginMessage(a, u"K1");
        writeAddress(a, 22, u"203.0.113.6", 3478);
        writeAddress(a, 23, u"198.51.100.9", 40001);
        a.pathOut();
    });
    const Packet handRelay = archivePacket(5408, Packet::kKind4, [](G2Archive& a) {
        beginMessage(a, u"K1");
        a.pathOut();
    });
    EXPECT_EQ(bytesOf(holePunching), bytesOf(handHolePunching));
    EXPECT_EQ(bytesOf(relay), bytesOf(handRelay));
}

TEST(RendezvousMessages, Defaults) {
    const G2RendezvousMsgHolePunchingStart holePunchingStart;
    const G2RendezvousMsgRelayStart relayStart;
    const G2RendezvousMsgRequestQivStun stun;
    const G2RendezvousMsgElementRegisterResult registered;
    const G2RendezvousMsgRelayRequest relayRequest;
    struct Case {
        const char* what;
        std::uint32_t value;
        std::uint32_t expected;
    } cases[] = {
        {"header", holePunchingStart.header.value, 1},
        {"hole punching start 11", holePunchingStart.value11, 1},
        {"hole punching start 21", holePunchingStart.value21, 1},
        {"hole punching start result", holePunchingStart.result, 0},
        {"relay start 11", relayStart.value11, 1},
        {"relay start 21", relayStart.value21, 1},
        {"relay start result", relayStart.result, 2},
        {"stun request 21", stun.value21, 1},
        {"register result 11", registered.value11, 1},
        {"register result 12", registered.value12, 1},
        {"relay request 21", relayRequest.value21, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.what;
    EXPECT_TRUE(holePunchingStart.key.key.isEmpty());
    EXPECT_TRUE(relayStart.relayServer.address().isEmpty());
}

TEST(RendezvousMessages, AbsentTagsKeepTheirDefaultsAndCopiesAreWhole) {
    // A relay start with the key only.
    Packet packet = archivePacket(5411, Packet::kKind4, [](G2Archive& a) {
        a.addPath(1);
        a.pathInto(1);
        writeKey(a, u"K7");
        a.pathOut();
    });
    packet.seekBody();
    G2Archive archive;
    archive.attach(packet, false);
    G2RendezvousMsgRelayStart start;
    ASSERT_TRUE(archive.readObject(1, start));
    EXPECT_EQ(start.key.key, G2String(u"K7"));
    EXPECT_EQ(start.header.value, 1u);
    EXPECT_EQ(start.value11, 1u);
    EXPECT_EQ(start.result, 2u);

    start.relayServer = endpoint(u"192.0.2.1", 1080);
    const std::unique_ptr<G2Object> copy = start.clone();
    auto* same = dynamic_cast<G2RendezvousMsgRelayStart*>(copy.get());
    ASSERT_NE(same, nullptr);
    EXPECT_TRUE(*same == start);
}

// ---- analyzer ----------------------------------------------------------------------------------

// Records every listener call.
struct Heard {
    Heard(std::string what, std::int32_t handle, std::u16string key = {}, std::uint32_t a = 0, std::uint32_t b = 0,
          std::u16string address = {}, std::uint16_t port = 0)
        : what(std::move(what)),
          handle(handle),
          key(std::move(key)),
          a(a),
          b(b),
          address(std::move(address)),
          port(port) {}
    std::string what;
    std::int32_t handle;
    std::u16string key;
    std::uint32_t a;
    std::uint32_t b;
    std::u16string address;
    std::uint16_t port;
};

class RecordingListener : public G2RendezvousClientListener {
public:
    void connected(std::int32_t handle, std::int32_t) override { add(Heard("connected", handle)); }
    void disconnected(std::int32_t handle, std::int32_t reason, std::int32_t) override {
        add(Heard("disconnected", handle, u"", static_cast<std::uint32_t>(reason)));
    }
    void holePunchingStarted(std::int32_t handle, const G2RendezvousMsgHolePunchingStart& m) override {
        add(Heard("holePunchingStarted", handle, m.key.key.str(), m.result, m.value21, m.peerAddress.address().str(),
                  m.peerAddress.port()));
    }
    void relayStarted(std::int32_t handle, const G2RendezvousMsgRelayStart& m) override {
        add(Heard("relayStarted", handle, m.key.key.str(), m.result, m.value21, m.relayServer.address().str(),
                  m.relayServer.port()));
    }
    void elementRegisterResultReceived(std::int32_t handle, const G2RendezvousMsgElementRegisterResult& m) override {
        add(Heard("elementRegisterResult", handle, u"", m.value11, m.value12));
    }
    void qivStunRequested(std::int32_t handle, const G2RendezvousMsgRequestQivStun& m) override {
        add(Heard("qivStunRequested", handle, m.key.key.str(), m.value21, 0, m.address22.address().str(),
                  m.address22.port()));
    }
    void echoReplyReceived(std::int32_t handle, std::uint32_t value) override {
        add(Heard("echoReply", handle, u"", value));
    }
    void message5414Received(std::int32_t handle, std::uint32_t value2, std::uint32_t value1) override {
        add(Heard("5414", handle, u"", value2, value1));
    }
    void message5415Received(std::int32_t handle) override { add(Heard("5415", handle)); }

    std::vector<Heard> heard() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }
    bool waitFor(const std::string& what, std::size_t n = 1) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] {
            std::size_t count = 0;
            for (const Heard& h : heard_) count += h.what == what ? 1 : 0;
            return count >= n;
        });
    }
    std::optional<Heard> first(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Heard& h : heard_) {
            if (h.what == what) return h;
        }
        return std::nullopt;
    }

private:
    void add(Heard h) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            heard_.push_back(std::move(h));
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Heard> heard_;
};

// A facade whose unknown packets are counted (what the base analyzer gets).
class CountingFacade : public G2RendezvousClientFacade {
public:
    using G2RendezvousClientFacade::G2RendezvousClientFacade;
    void onUnknownPacket(std::int32_t, Packet&) override { ++unknown; }
    std::atomic<int> unknown{0};
};

struct AnalyzerFixture : ::testing::Test {
    IdleDispatcher dispatcher;
    CountingFacade facade{1, dispatcher, 1000};
    RecordingListener listener;
    G2RendezvousClientPacketAnalyzer analyzer;

    AnalyzerFixture() { facade.setListener(&listener); }

    bool analyze(Packet packet) { return analyzer.analyze(1234, packet, facade); }
};

using RendezvousAnalyzer = AnalyzerFixture;

TEST_F(RendezvousAnalyzer, StartMessagesInBothHeaderKinds) {
    struct Case {
        std::uint16_t type;
        std::uint8_t kind;
        std::optional<std::uint32_t> result;
        const char* heard;
        std::uint32_t expectedResult;
    } cases[] = {
        {5410, Packet::kKind4, 0u, "holePunchingStarted", 0},
        {5410, Packet::kPTypeNew, 5u, "holePunchingStarted", 5},
        {5410, Packet::kKind4, std::nullopt, "holePunchingStarted", 0},  // absent: go ahead
        {5411, Packet::kKind4, 0u, "relayStarted", 0},
        {5411, Packet::kPTypeNew, 1u, "relayStarted", 1},
        {5411, Packet::kPTypeNew, std::nullopt, "relayStarted", 2},  // absent: refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " kind " << int(c.kind));
        StartMessage start{u"dev-1", c.result, Endpoint{u"198.51.100.7", 9000}};
        const std::size_t before = listener.heard().size();
        EXPECT_TRUE(analyze(archivePacket(c.type, c.kind, [&](G2Archive& a) { writeStartMessage(a, start); })));
        const std::vector<Heard> heard = listener.heard();
        ASSERT_EQ(heard.size(), before + 1);
        const Heard& h = heard.back();
        EXPECT_EQ(h.what, c.heard);
        EXPECT_EQ(h.handle, 1234);
        EXPECT_EQ(h.key, u"dev-1");
        EXPECT_EQ(h.a, c.expectedResult);
        EXPECT_EQ(h.b, 1u);
        EXPECT_EQ(h.address, u"198.51.100.7");
        EXPECT_EQ(h.port, 9000);
    }
}

TEST_F(RendezvousAnalyzer, OtherServerMessages) {
    EXPECT_TRUE(analyze(archivePacket(5401, Packet::kKind4, [](G2Archive& a) {
        a.addPath(1);
        a.pathInto(1);
        a.writeUInt32(11, 3);
        a.writeUInt32(12, 4);
        a.pathOut();
    })));
    EXPECT_TRUE(analyze(archivePacket(5412, Packet::kKind4, [](G2Archive& a) {
        a.addPath(1);
        a.pathInto(1);
        writeKey(a, u"dev-2");
        writeAddress(a, 22, u"192.0.2.9", 3478);
        a.pathOut();
    })));
    EXPECT_TRUE(analyze(archivePacket(5414, Packet::kKind4, [](G2Archive& a) {
        a.writeUInt32(1, 7);
        a.writeUInt32(2, 9);
    })));
    EXPECT_TRUE(analyze(archivePacket(5414, Packet::kKind4, [](G2Archive&) {})));
    // 5415's body is not read: any bytes will do.
    Packet notice(true, 64);
    notice.begin(5415, Packet::kKind4);
    notice.writeUInt8(0xEE);
    notice.end(false);
    EXPECT_TRUE(analyze(notice));

    const std::vector<Heard> heard = listener.heard();
    ASSERT_EQ(heard.size(), 5u);
    EXPECT_EQ(heard[0].what, "elementRegisterResult");
    EXPECT_EQ(heard[0].a, 3u);
    EXPECT_EQ(heard[0].b, 4u);
    EXPECT_EQ(heard[1].what, "qivStunRequested");
    EXPECT_EQ(heard[1].key, u"dev-2");
    EXPECT_EQ(heard[1].a, 1u);  // tag 21 absent: its default
    EXPECT_EQ(heard[1].address, u"192.0.2.9");
    EXPECT_EQ(heard[1].port, 3478);
    // Tag 2's value first.
    EXPECT_EQ(heard[2].what, "5414");
    EXPECT_EQ(heard[2].a, 9u);
    EXPECT_EQ(heard[2].b, 7u);
    EXPECT_EQ(heard[3].a, 0u);
    EXPECT_EQ(heard[3].b, 0u);
    EXPECT_EQ(heard[4].what, "5415");
    EXPECT_EQ(facade.unknown.load(), 0);
}

TEST_F(RendezvousAnalyzer, OtherTypesGoToTheClientAnalyzer) {
    StartMessage start{u"dev-1", 0u, Endpoint{u"198.51.100.7", 9000}};
    for (const std::uint16_t type : {5402, 5407, 5408, 5409, 5413}) {
        analyze(archivePacket(type, Packet::kKind4, [&](G2Archive& a) { writeStartMessage(a, start); }));
    }
    EXPECT_TRUE(listener.heard().empty());
    EXPECT_EQ(facade.unknown.load(), 5);
}

TEST_F(RendezvousAnalyzer, MessageWithoutItemOneIsDeliveredWithItsDefaults) {
    EXPECT_TRUE(analyze(archivePacket(5411, Packet::kKind4, [](G2Archive& a) { a.writeUInt32(3, 1); })));
    const std::optional<Heard> h = listener.first("relayStarted");
    ASSERT_TRUE(h.has_value());
    EXPECT_TRUE(h->key.empty());
    EXPECT_EQ(h->a, 2u);
}

TEST_F(RendezvousAnalyzer, MalformedBodiesRaiseAndReachNoListener) {
    struct Case {
        const char* what;
        Packet packet;
    } cases[] = {
        {"empty body", archivePacket(5410, Packet::kKind4, [](G2Archive&) {})},
        {"result of the wrong type", archivePacket(5410, Packet::kKind4,
                                                   [](G2Archive& a) {
                                                       a.addPath(1);
                                                       a.pathInto(1);
                                                       a.writeUInt8(22, 0);
                                                       a.pathOut();
                                                   })},
        {"5414 item of the wrong type", archivePacket(5414, Packet::kKind4, [](G2Archive& a) { a.writeUInt16(1, 7); })},
    };
    // The first case: a body of zero bytes.
    cases[0].packet.begin(5410, Packet::kKind4);
    cases[0].packet.end(false);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(analyze(c.packet), G2Exception);
    }
    // Bytes that are no archive at all.
    Packet garbage(true, 64);
    garbage.begin(5411, Packet::kPTypeNew);
    for (int i = 0; i < 40; ++i) garbage.writeUInt8(static_cast<std::uint8_t>(0xA5 ^ i));
    garbage.end(false);
    EXPECT_THROW(analyze(garbage), G2Exception);
    EXPECT_TRUE(listener.heard().empty());
}

TEST_F(RendezvousAnalyzer, NothingHappensWithoutAListener) {
    facade.setListener(nullptr);
    StartMessage start{u"dev-1", 0u, Endpoint{u"198.51.100.7", 9000}};
    EXPECT_TRUE(analyze(archivePacket(5410, Packet::kKind4, [&](G2Archive& a) { writeStartMessage(a, start); })));
    EXPECT_TRUE(analyze(archivePacket(5414, Packet::kKind4, [](G2Archive&) {})));
    EXPECT_TRUE(listener.heard().empty());
}

// ---- facade on loopback ---------------------------------------------------------------------------

ConnectInfo serverInfo(const TestRendezvousServer& server) {
    ConnectInfo info;
    info.address = u"127.0.0.1";
    info.port = server.port();
    info.viaRendezvous = 1;
    return info;
}

struct FacadeFixture : ::testing::Test {
    TestRendezvousServer server;
    SelectDispatcher dispatcher{4, 1, G2String(u"QivRendezvousManagerDispatcher"), 102400, 1024};
    RecordingListener listener;
    std::unique_ptr<G2RendezvousClientFacade> facade;

    void SetUp() override {
        ASSERT_TRUE(server.start());
        facade = std::make_unique<G2RendezvousClientFacade>(4, dispatcher, 120000);
        facade->setListener(&listener);
        ASSERT_TRUE(facade->start());
    }
    void TearDown() override { facade.reset(); }

    std::int32_t connect() {
        const std::int32_t handle = facade->connect(serverInfo(server), 0);
        EXPECT_NE(handle, -1);
        return handle;
    }
};

using RendezvousFacade = FacadeFixture;

TEST_F(RendezvousFacade, RequestsOnTheWireAndStartsBack) {
    RendezvousAnswer kind2;
    kind2.headerKind = Packet::kPTypeNew;
    kind2.address = Endpoint{u"198.51.100.20", 50000};
    server.setHolePunchingAnswer(kind2);
    RendezvousAnswer noResult;
    noResult.result = std::nullopt;
    noResult.address = Endpoint{u"203.0.113.30", 1080};
    server.setRelayAnswer(noResult);

    const std::int32_t handle = connect();
    ASSERT_TRUE(listener.waitFor("connected"));
    EXPECT_EQ(listener.first("connected")->handle, handle);
    // Logged in with an empty user name.
    ASSERT_EQ(server.loginUsers(), std::vector<std::string>{""});

    facade->sendHolePunchingRequest(
        handle, G2RendezvousMsgHolePunchingRequest(G2QivKey(u"dev-9"), endpoint(u"203.0.113.6", 3478),
                                                   endpoint(u"198.51.100.9", 40001)));
    facade->sendRelayRequest(handle, G2RendezvousMsgRelayRequest(G2QivKey(u"dev-9")));
    ASSERT_TRUE(server.waitForRequests(2));
    const std::vector<RendezvousRequest> requests = server.requests();
    EXPECT_EQ(requests[0].type, 5407);
    EXPECT_EQ(requests[0].headerKind, 4);
    EXPECT_EQ(requests[0].tags, (std::vector<std::uint8_t>{1, 11, 12, 21, 22, 23}));
    EXPECT_EQ(requests[0].headerValue, 1u);
    EXPECT_EQ(requests[0].value11, 1u);
    EXPECT_EQ(requests[0].value21, 1u);
    EXPECT_EQ(requests[0].keyVersion, 256u);
    EXPECT_EQ(requests[0].key, u"dev-9");
    EXPECT_EQ(requests[0].stunServer, (Endpoint{u"203.0.113.6", 3478}));
    EXPECT_EQ(requests[0].mappedAddress, (Endpoint{u"198.51.100.9", 40001}));
    EXPECT_EQ(requests[1].type, 5408);
    EXPECT_EQ(requests[1].tags, (std::vector<std::uint8_t>{1, 11, 12, 21}));
    EXPECT_EQ(requests[1].key, u"dev-9");

    ASSERT_TRUE(listener.waitFor("relayStarted"));
    ASSERT_TRUE(listener.waitFor("holePunchingStarted"));
    const Heard holePunching = *listener.first("holePunchingStarted");
    EXPECT_EQ(holePunching.handle, handle);
    EXPECT_EQ(holePunching.key, u"dev-9");
    EXPECT_EQ(holePunching.a, 0u);
    EXPECT_EQ(holePunching.address, u"198.51.100.20");
    EXPECT_EQ(holePunching.port, 50000);
    const Heard relay = *listener.first("relayStarted");
    EXPECT_EQ(relay.a, 2u);
    EXPECT_EQ(relay.address, u"203.0.113.30");

    // The server's other messages reach the listener too.
    server.send(server.logins().at(0), 5414, Packet::kKind4, [](G2Archive& a) {
        a.writeUInt32(1, 7);
        a.writeUInt32(2, 9);
    });
    ASSERT_TRUE(listener.waitFor("5414"));
    EXPECT_EQ(listener.first("5414")->a, 9u);
    facade->sendEchoRequest(handle, 77);
    ASSERT_TRUE(listener.waitFor("echoReply"));
    EXPECT_EQ(listener.first("echoReply")->a, 77u);
}

TEST_F(RendezvousFacade, SendingOnAClosedHandleRaisesAndSendsNothing) {
    const std::int32_t handle = connect();
    ASSERT_TRUE(listener.waitFor("connected"));
    ASSERT_TRUE(server.waitForLogins(1));
    server.drop(server.logins().at(0));
    ASSERT_TRUE(listener.waitFor("disconnected"));
    // The handle is forgotten once the listener has heard of the close.
    ASSERT_TRUE(eventually([&] { return facade->handleCount() == 0; }));
    EXPECT_THROW(facade->sendRelayRequest(handle, G2RendezvousMsgRelayRequest(G2QivKey(u"dev-1"))),
                 InvalidHandleException);
    EXPECT_THROW(facade->sendHolePunchingRequest(handle, G2RendezvousMsgHolePunchingRequest()), InvalidHandleException);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(RendezvousFacade, RefusedLoginEndsTheConnection) {
    server.setRefuseLogins(true);
    const std::int32_t handle = connect();
    ASSERT_TRUE(listener.waitFor("disconnected"));
    EXPECT_EQ(listener.first("disconnected")->handle, handle);
    EXPECT_FALSE(listener.first("connected").has_value());
    EXPECT_EQ(server.refusedLogins(), 1);
}

TEST_F(RendezvousFacade, MalformedStartClosesOnlyItsConnection) {
    const std::int32_t first = connect();
    const std::int32_t second = connect();
    ASSERT_TRUE(listener.waitFor("connected", 2));
    ASSERT_TRUE(server.waitForLogins(2));
    server.sendBody(server.logins().at(0), 5410, Packet::kKind4, Bytes(30, 0x5A));
    ASSERT_TRUE(listener.waitFor("disconnected"));
    EXPECT_FALSE(listener.first("holePunchingStarted").has_value());
    const std::int32_t closed = listener.first("disconnected")->handle;
    EXPECT_TRUE(closed == first || closed == second);
    const std::int32_t open = closed == first ? second : first;
    facade->sendRelayRequest(open, G2RendezvousMsgRelayRequest(G2QivKey(u"dev-3")));
    EXPECT_TRUE(listener.waitFor("relayStarted"));
}

// ---- manager -----------------------------------------------------------------------------------------

class ManagerListener : public QivRendezvousManagerListener {
public:
    void holePunchingStarted(const G2RendezvousMsgHolePunchingStart& m) override {
        if (onHolePunching) onHolePunching(m);
        add("holePunchingStarted", m.key, m.result);
    }
    void relayStarted(const G2RendezvousMsgRelayStart& m) override { add("relayStarted", m.key, m.result); }
    void rendezvousFailed(const G2QivKey& key) override {
        if (onFailed) onFailed(key);
        add("rendezvousFailed", key, 0);
    }

    struct Event {
        std::string what;
        std::u16string key;
        std::uint32_t result = 0;
    };
    std::vector<Event> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::size_t count(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        return countLocked(what);
    }
    bool waitFor(const std::string& what, std::size_t n = 1) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return countLocked(what) >= n; });
    }

    std::function<void(const G2RendezvousMsgHolePunchingStart&)> onHolePunching;
    std::function<void(const G2QivKey&)> onFailed;

private:
    std::size_t countLocked(const std::string& what) const {
        std::size_t n = 0;
        for (const Event& e : events_) n += e.what == what ? 1 : 0;
        return n;
    }
    void add(const char* what, const G2QivKey& key, std::uint32_t result) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back({what, key.key.str(), result});
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

struct ManagerFixture : ::testing::Test {
    ManagerListener listener;
    // Far enough from 0 that the first poll refreshes at once.
    ManualTicks ticks{100000};
    std::vector<std::unique_ptr<TestRendezvousServer>> servers;
    std::unique_ptr<QivRendezvousClientManager> manager;

    void SetUp() override {
        manager = std::make_unique<QivRendezvousClientManager>(&listener, ticks);
        ASSERT_TRUE(manager->start());
    }
    void TearDown() override {
        manager.reset();
        servers.clear();
    }

    TestRendezvousServer& addServer() {
        servers.push_back(std::make_unique<TestRendezvousServer>());
        EXPECT_TRUE(servers.back()->start());
        return *servers.back();
    }
    std::uint32_t attempts(QivRendezvousClientManager::RequestKind kind, const char16_t* key) {
        auto r = manager->pendingRequest(kind, G2QivKey(key));
        return r ? r->attempts : 999;
    }
    bool pending(QivRendezvousClientManager::RequestKind kind, const char16_t* key) {
        return manager->pendingRequest(kind, G2QivKey(key)).has_value();
    }
    // The server's entry is gone once the manager has heard of the close.
    bool waitForNoEntry(const TestRendezvousServer& server) {
        return eventually([&] { return !manager->serverConnection(server.address()).has_value(); });
    }
    // A closed connection's context is free again (its channel is back).
    bool waitForFreeContext() {
        return eventually([&] { return manager->dispatcher().findFreeConnectionContext() != nullptr; });
    }
    void poll(std::uint32_t advanceMs) {
        ticks.advance(advanceMs);
        manager->poll();
    }
};

using RendezvousManager = ManagerFixture;
constexpr auto kHolePunching = QivRendezvousClientManager::kHolePunching;
constexpr auto kRelay = QivRendezvousClientManager::kRelay;

TEST(RendezvousManagerSettings, Values) {
    EXPECT_EQ(QivRendezvousClientManager::kChannels, 4);
    EXPECT_EQ(QivRendezvousClientManager::kTimeout, 120000u);
    EXPECT_EQ(QivRendezvousClientManager::kDataQueueSize, 102400u);
    EXPECT_EQ(QivRendezvousClientManager::kRefreshInterval, 10000u);
    EXPECT_EQ(QivRendezvousManager::kSecondQueueSize, 1024u);
}

TEST_F(RendezvousManager, RequestsAreSentWhenConnectedOrAtOnce) {
    TestRendezvousServer& server = addServer();
    const RendezvousAnswer silent = RendezvousAnswer::ignore();
    server.setHolePunchingAnswer(silent);

    // No connection yet: the request connects and waits for connected.
    manager->requestHolePunching(G2QivKey(u"A"), server.address(), endpoint(u"203.0.113.6", 3478),
                                 endpoint(u"198.51.100.9", 40001));
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.loginUsers(), std::vector<std::string>{""});
    const RendezvousRequest sent = server.requests().at(0);
    EXPECT_EQ(sent.type, 5407);
    EXPECT_EQ(sent.key, u"A");
    EXPECT_EQ(sent.stunServer, (Endpoint{u"203.0.113.6", 3478}));
    EXPECT_EQ(sent.mappedAddress, (Endpoint{u"198.51.100.9", 40001}));
    ASSERT_TRUE(eventually([&] { return attempts(kHolePunching, u"A") == 1; }));

    // Connected now: sent inside the call.
    manager->requestRelay(G2QivKey(u"B"), server.address());
    EXPECT_EQ(attempts(kRelay, u"B"), 1u);
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_EQ(server.requests().at(1).type, 5408);
    EXPECT_EQ(server.logins().size(), 1u);
    EXPECT_EQ(manager->serverConnectionCount(), 1u);

    // The server answers both; each settles its own request.
    const std::int32_t connection = server.logins().at(0);
    server.send(connection, 5411, Packet::kKind4, [](G2Archive& a) { writeStartMessage(a, {u"B", 0u, {}}); });
    server.send(connection, 5410, Packet::kPTypeNew, [](G2Archive& a) {
        writeStartMessage(a, {u"A", 0u, Endpoint{u"198.51.100.50", 41000}});
    });
    ASSERT_TRUE(listener.waitFor("holePunchingStarted"));
    ASSERT_TRUE(listener.waitFor("relayStarted"));
    EXPECT_FALSE(pending(kHolePunching, u"A"));
    EXPECT_FALSE(pending(kRelay, u"B"));
}

TEST_F(RendezvousManager, SecondRequestReplacesTheFirstAndOneStartSettlesBoth) {
    TestRendezvousServer& server = addServer();
    const RendezvousAnswer silent = RendezvousAnswer::ignore();
    server.setRelayAnswer(silent);
    manager->requestRelay(G2QivKey(u"K"), server.address());
    ASSERT_TRUE(server.waitForRequests(1));
    manager->requestRelay(G2QivKey(u"K"), server.address());
    manager->requestRelay(G2QivKey(u"Z"), server.address());
    ASSERT_TRUE(server.waitForRequests(3));
    EXPECT_EQ(attempts(kRelay, u"K"), 1u);  // the new request, sent once

    const std::int32_t connection = server.logins().at(0);
    auto start = [&](std::uint16_t type, const char16_t* key) {
        server.send(connection, type, Packet::kKind4, [key](G2Archive& a) {
            writeStartMessage(a, {key, 0u, Endpoint{u"203.0.113.30", 1080}});
        });
    };
    start(5411, u"K");
    start(5411, u"K");
    start(5411, u"other");  // no request for that peer
    start(5410, u"K");      // no request of that kind
    start(5411, u"Z");      // handled after all the others
    ASSERT_TRUE(listener.waitFor("relayStarted", 2));
    const std::vector<ManagerListener::Event> events = listener.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].key, u"K");
    EXPECT_EQ(events[1].key, u"Z");
    EXPECT_FALSE(pending(kRelay, u"K"));
}

TEST_F(RendezvousManager, GivenUpAfterOneReconnection) {
    TestRendezvousServer& server = addServer();
    const RendezvousAnswer drop = RendezvousAnswer::drop();
    server.setRelayAnswer(drop);
    manager->poll();  // the first refresh: nothing waits yet

    manager->requestRelay(G2QivKey(u"K"), server.address());
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(waitForNoEntry(server));
    EXPECT_EQ(attempts(kRelay, u"K"), 2u);  // sent once, lost once
    ASSERT_TRUE(waitForFreeContext());

    // Not before 10 s.
    poll(9999);
    EXPECT_EQ(manager->serverConnectionCount(), 0u);
    poll(1);
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(listener.waitFor("rendezvousFailed"));
    EXPECT_EQ(listener.events().at(0).key, u"K");
    EXPECT_FALSE(pending(kRelay, u"K"));
    EXPECT_EQ(server.logins().size(), 2u);
    EXPECT_EQ(listener.count("relayStarted"), 0u);
}

TEST_F(RendezvousManager, LostConnectionsCountOnlyForTheirServer) {
    TestRendezvousServer& lost = addServer();
    TestRendezvousServer& kept = addServer();
    const RendezvousAnswer silent = RendezvousAnswer::ignore();
    lost.setRelayAnswer(silent);
    kept.setRelayAnswer(silent);
    manager->requestRelay(G2QivKey(u"L"), lost.address());
    manager->requestRelay(G2QivKey(u"M"), kept.address());
    ASSERT_TRUE(lost.waitForRequests(1));
    ASSERT_TRUE(kept.waitForRequests(1));
    lost.drop(lost.logins().at(0));
    ASSERT_TRUE(waitForNoEntry(lost));
    EXPECT_EQ(attempts(kRelay, u"L"), 2u);
    EXPECT_EQ(attempts(kRelay, u"M"), 1u);
}

TEST_F(RendezvousManager, FifthServerWaitsForAFreeChannel) {
    // Keys order the requests: the fifth server's request comes first.
    const char16_t* keys[] = {u"D1", u"D2", u"D3", u"D4"};
    const RendezvousAnswer silent = RendezvousAnswer::ignore();
    for (const char16_t* key : keys) {
        TestRendezvousServer& server = addServer();
        server.setRelayAnswer(silent);
        manager->requestRelay(G2QivKey(key), server.address());
        ASSERT_TRUE(server.waitForRequests(1));
    }
    TestRendezvousServer& fifth = addServer();
    manager->poll();  // the first refresh finds every server connected

    manager->requestRelay(G2QivKey(u"A5"), fifth.address());
    EXPECT_EQ(manager->serverConnection(fifth.address()), std::optional<std::int32_t>(-1));
    EXPECT_EQ(attempts(kRelay, u"A5"), 1u);  // the failed connect counts

    // One server goes away; its channel is free again at the next refresh.
    servers[0]->drop(servers[0]->logins().at(0));
    ASSERT_TRUE(waitForNoEntry(*servers[0]));
    ASSERT_TRUE(waitForFreeContext());
    poll(10000);
    ASSERT_TRUE(listener.waitFor("relayStarted"));
    EXPECT_EQ(listener.events().at(0).key, u"A5");
    EXPECT_EQ(fifth.logins().size(), 1u);
    // The lost server's request still waits, its connect refused this time.
    EXPECT_EQ(manager->serverConnection(servers[0]->address()), std::optional<std::int32_t>(-1));
    EXPECT_EQ(attempts(kRelay, u"D1"), 3u);
}

TEST_F(RendezvousManager, ServerThatNeverConnectsIsGivenUp) {
    // A port nothing listens on: each connect fails and counts.
    std::uint16_t port = 0;
    {
        TestRendezvousServer gone;
        ASSERT_TRUE(gone.start());
        port = gone.port();
    }
    const SocketAddress nowhere = endpoint(u"127.0.0.1", port);
    manager->poll();
    manager->requestHolePunching(G2QivKey(u"N"), nowhere, SocketAddress(), SocketAddress());
    ASSERT_TRUE(eventually([&] { return !manager->serverConnection(nowhere).has_value(); }));
    EXPECT_EQ(attempts(kHolePunching, u"N"), 1u);
    for (std::uint32_t expected = 2; expected <= 3; ++expected) {
        ASSERT_TRUE(waitForFreeContext());
        poll(10000);
        ASSERT_TRUE(eventually([&] { return !manager->serverConnection(nowhere).has_value(); }));
        EXPECT_EQ(attempts(kHolePunching, u"N"), expected);
    }
    ASSERT_TRUE(waitForFreeContext());
    poll(10000);
    ASSERT_TRUE(listener.waitFor("rendezvousFailed"));
    EXPECT_FALSE(pending(kHolePunching, u"N"));
}

TEST_F(RendezvousManager, RefusedLoginCountsAsALoss) {
    TestRendezvousServer& server = addServer();
    server.setRefuseLogins(true);
    manager->requestRelay(G2QivKey(u"R"), server.address());
    ASSERT_TRUE(eventually([&] { return server.refusedLogins() == 1; }));
    ASSERT_TRUE(waitForNoEntry(server));
    EXPECT_EQ(attempts(kRelay, u"R"), 1u);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(RendezvousManager, PairedHolePunchingOnOneServer) {
    TestRendezvousServer& server = addServer();
    server.setPairing(true);
    // This side, and the device on a connection of its own.
    manager->requestHolePunching(G2QivKey(u"P"), server.address(), endpoint(u"203.0.113.6", 3478),
                                 endpoint(u"198.51.100.9", 40001));
    ASSERT_TRUE(server.waitForRequests(1));
    SelectDispatcher deviceDispatcher{1, 1, G2String(u"device"), 65536, 1024};
    RecordingListener device;
    G2RendezvousClientFacade deviceFacade(1, deviceDispatcher, 120000);
    deviceFacade.setListener(&device);
    ASSERT_TRUE(deviceFacade.start());
    const std::int32_t handle = deviceFacade.connect(serverInfo(server), 0);
    ASSERT_TRUE(device.waitFor("connected"));
    deviceFacade.sendHolePunchingRequest(
        handle, G2RendezvousMsgHolePunchingRequest(G2QivKey(u"P"), endpoint(u"203.0.113.6", 3478),
                                                   endpoint(u"192.0.2.44", 50500)));
    ASSERT_TRUE(device.waitFor("holePunchingStarted"));
    ASSERT_TRUE(listener.waitFor("holePunchingStarted"));
    EXPECT_EQ(device.first("holePunchingStarted")->address, u"198.51.100.9");
    EXPECT_EQ(device.first("holePunchingStarted")->port, 40001);
    deviceFacade.stop();
}

// The listener is never called with the manager's lock held: a listener that
// takes a lock of its own and places requests under it (as a proxy session
// does) and another thread that holds that lock while it places a request
// cannot deadlock. Under ThreadSanitizer a lock-order inversion would be
// reported here.
TEST_F(RendezvousManager, ListenersRunWithoutTheManagersLock) {
    TestRendezvousServer& server = addServer();
    const RendezvousAnswer silent = RendezvousAnswer::ignore();
    server.setHolePunchingAnswer(silent);
    const RendezvousAnswer drop = RendezvousAnswer::drop();
    server.setRelayAnswer(drop);
    std::mutex sessionLock;
    manager->poll();

    // Another thread must get the manager's lock while a listener runs.
    auto managerIsFree = [&] {
        std::atomic<bool> done{false};
        std::thread other([&] {
            manager->pendingRequest(kRelay, G2QivKey(u"R"));
            done = true;
        });
        const bool free = eventually([&] { return done.load(); }, 10s);
        other.join();
        return free;
    };
    std::atomic<int> freeInCallbacks{0};
    listener.onHolePunching = [&](const G2RendezvousMsgHolePunchingStart&) {
        std::lock_guard<std::mutex> lock(sessionLock);
        // The session's reaction: the relay, placed under its own lock.
        manager->requestRelay(G2QivKey(u"R"), server.address());
        if (managerIsFree()) ++freeInCallbacks;
    };
    listener.onFailed = [&](const G2QivKey&) {
        std::lock_guard<std::mutex> lock(sessionLock);
        if (managerIsFree()) ++freeInCallbacks;
    };

    {
        // The session's order: its own lock, then the manager's.
        std::lock_guard<std::mutex> lock(sessionLock);
        manager->requestHolePunching(G2QivKey(u"H"), server.address(), SocketAddress(), SocketAddress());
    }
    ASSERT_TRUE(server.waitForRequests(1));
    server.send(server.logins().at(0), 5410, Packet::kKind4, [](G2Archive& a) {
        writeStartMessage(a, {u"H", 0u, {}});
    });
    ASSERT_TRUE(listener.waitFor("holePunchingStarted"));
    EXPECT_EQ(freeInCallbacks.load(), 1);

    // The relay was sent from the callback and its connection dropped; one
    // reconnection later it is given up.
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(waitForNoEntry(server));
    ASSERT_TRUE(waitForFreeContext());
    poll(10000);
    ASSERT_TRUE(listener.waitFor("rendezvousFailed"));
    EXPECT_EQ(freeInCallbacks.load(), 2);
    EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
}  // namespace Ovix
