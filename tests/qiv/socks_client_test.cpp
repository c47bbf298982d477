// The SOCKS5 client: the bytes of its requests, the negotiation's outcome
// whatever the segmentation of the server's replies, the relay client
// against a scripted server (every method, refusals, malformed replies, a
// paused tunnel) and tunnels through the system's SOCKS servers to an echo
// target.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/G2Secret.h"
#include "pemra/Packet.h"
#include "qiv/G2SocksNegotiation.h"
#include "qiv/QivRelayClient.h"
#include "records/network/G2NetworkInfo.h"
#include "support/ScriptedDevice.h"
#include "support/SocksReplay.h"
#include "support/SocksTestKit.h"
#include "support/StunTestKit.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/TarvikException.h"

namespace Ovix {
namespace {

using namespace std::chrono_literals;
using OvixTest::Bytes;
using OvixTest::eventually;
using OvixTest::fromHex;
using OvixTest::toHex;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A CONNECT target: the relay port goes in entry 9 of the port list; every
// other entry holds a port the request must not take.
G2NetworkInfo target(std::int32_t addressType, const G2String& address, std::uint16_t relayPort) {
    G2NetworkInfo info;
    info.addressType = addressType;
    info.address = address;
    info.port.fill(0x1111);
    info.port[9] = relayPort;
    return info;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// HMAC-MD5 of the whole challenge, computed here without the code under test.
Bytes hmacMd5Of(const std::string& key, const Bytes& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out, &length);
    return Bytes(out, out + length);
}

const std::string kChapSecret = "chap secret";
// A challenge with a zero byte in its middle: it is hashed whole.
const Bytes kChallenge = fromHex("11 22 33 44 55 66 77 00 88 99 AA BB CC DD EE FF");

// ---- messages ------------------------------------------------------------------------------

TEST(SocksMessages, RequestsHaveTheirBytes) {
    using N = G2SocksNegotiation;
    const std::string longName(256, 'n');
    struct Case {
        const char* what;
        std::optional<std::vector<std::uint8_t>> bytes;
        const char* hex;  // nullptr: nothing can be sent
    };
    const Case cases[] = {
        {"greeting", N::writeGreetingPacket({0, 2}), "05 02 00 02"},
        {"greeting with the challenge method", N::writeGreetingPacket({0, 2, 3}), "05 03 00 02 03"},
        {"empty user", N::writeUserPasswordPacket("", "pw"), "01 00 02 70 77"},
        {"user and password", N::writeUserPasswordPacket("ab", "c"), "01 02 61 62 01 63"},
        {"password of 256 bytes", N::writeUserPasswordPacket("", longName), ""},
        {"algorithms offered", N::writeChapAlgorithmsPacket(), "01 01 11 01 85"},
        {"challenge response", N::writeChapResponsePacket(Bytes(16, 0xAB)),
         "01 02 02 00 04 10 AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB"},
        {"default target", N::writeConnectRequestPacket(G2NetworkInfo{}), "05 01 00 01 FF FF FF FF 00 00"},
        {"IPv4 target", N::writeConnectRequestPacket(target(0, G2String(u"127.0.0.1"), 8080)),
         "05 01 00 01 7F 00 00 01 1F 90"},
        {"short IPv4 form", N::writeConnectRequestPacket(target(-1, G2String(u"10.1"), 1)),
         "05 01 00 01 0A 00 00 01 00 01"},
        {"invalid IPv4 text", N::writeConnectRequestPacket(target(0, G2String(u"relay.lan"), 2)),
         "05 01 00 01 FF FF FF FF 00 02"},
        {"host name", N::writeConnectRequestPacket(target(2, G2String(u"relay.lan"), 443)),
         "05 01 00 03 09 72 65 6C 61 79 2E 6C 61 6E 01 BB"},
        {"host name of 256 bytes", N::writeConnectRequestPacket(target(2, G2String(longName), 1)), nullptr},
        {"address kind 5", N::writeConnectRequestPacket(target(5, G2String(u"::1"), 1)), nullptr},
        {"address kind 7", N::writeConnectRequestPacket(target(7, G2String(u"a"), 1)), nullptr},
    };
    for (const Case& c : cases) {
        if (c.hex == nullptr) {
            EXPECT_FALSE(c.bytes.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(c.bytes.has_value()) << c.what;
        EXPECT_EQ(toHex(*c.bytes), toHex(fromHex(c.hex))) << c.what;
    }
}

// ---- the negotiation, cut into every segmentation ----------------------------------------------

struct Scenario {
    const char* what;
    bool chapSecret;
    Bytes server;         // everything the server sends, in one stream
    std::string outcome;  // the peer's log after the greeting
    G2SocksNegotiation::State state;
    Bytes tunnelBytes;    // what is left for the tunnel
};

std::vector<Scenario> scenarios() {
    const Bytes ipv4Reply = fromHex("05 00 00 01 7F 00 00 01 1F 90");
    const Bytes chapMessages = fromHex("01 01 11 01 85") + fromHex("01 01 03 10") + kChallenge;
    const std::string response =
        "send " + toHex(fromHex("01 02 02 00 04 10") + hmacMd5Of(kChapSecret, kChallenge)) + "\n";
    using N = G2SocksNegotiation;
    return {
        {"no authentication", false, fromHex("05 00") + ipv4Reply + bytesOf("data"), "negotiated\ntunnel 0\n",
         N::kTunnelOpen, bytesOf("data")},
        {"user and password", false, fromHex("05 02 01 00") + ipv4Reply,
         "send " + toHex(fromHex("01 00 02 70 77")) + "\nnegotiated\ntunnel 0\n", N::kTunnelOpen, {}},
        {"refused password", false, fromHex("05 02 01 01") + ipv4Reply,
         "send " + toHex(fromHex("01 00 02 70 77")) + "\nrefused\nclose\n", N::kEnded, {}},
        {"no acceptable method", false, fromHex("05 FF") + ipv4Reply, "refused\nclose\n", N::kEnded, {}},
        {"a method not offered", false, fromHex("05 03") + chapMessages, "refused\nclose\n", N::kEnded, {}},
        {"malformed method selection", false, fromHex("04 00"), "refused\nclose\n", N::kEnded, {}},
        {"challenge-response", true,
         fromHex("05 03") + chapMessages + fromHex("01 01 00 01 00") +
             fromHex("05 00 00 03 09 72 65 6C 61 79 2E 6C 61 6E 01 BB") + bytesOf("x"),
         "send " + toHex(fromHex("01 01 11 01 85")) + "\n" + response + "negotiated\ntunnel 0\n", N::kTunnelOpen,
         bytesOf("x")},
        {"challenge refused", true, fromHex("05 03") + chapMessages + fromHex("01 01 00 01 01"),
         "send " + toHex(fromHex("01 01 11 01 85")) + "\n" + response + "refused\nclose\n", N::kEnded, {}},
        {"algorithm reply without attributes", true, fromHex("05 03 01 00"),
         "send " + toHex(fromHex("01 01 11 01 85")) + "\nrefused\nclose\n", N::kEnded, {}},
        {"challenge of another attribute type", true, fromHex("05 03 01 01 11 01 85 01 01 04 01 00"),
         "send " + toHex(fromHex("01 01 11 01 85")) + "\nrefused\nclose\n", N::kEnded, {}},
        {"several attributes, the first one counts", true,
         fromHex("05 03 01 02 11 01 85 07 02 AA BB") + fromHex("01 01 03 10") + kChallenge +
             fromHex("01 02 00 01 00 09 00") + ipv4Reply,
         "send " + toHex(fromHex("01 01 11 01 85")) + "\n" + response + "negotiated\ntunnel 0\n", N::kTunnelOpen,
         {}},
        {"refused CONNECT", false, fromHex("05 00 05 05 00 01 00 00 00 00 00 00") + bytesOf("dropped"),
         "negotiated\ntunnel 5\n", N::kIdle, {}},
        {"IPv6 bound address", false,
         fromHex("05 00 05 00 00 04 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 00 50") + bytesOf("v6"),
         "negotiated\ntunnel 0\n", N::kTunnelOpen, bytesOf("v6")},
        {"unknown address type", false, fromHex("05 00 05 00 00 07 00 00 00 00 00 00"),
         "negotiated\ntunnel 1\nclose\n", N::kEnded, {}},
        {"malformed CONNECT reply", false, fromHex("05 00 04 00 00 01 00 00 00 00 00 00"),
         "negotiated\ntunnel 1\nclose\n", N::kEnded, {}},
    };
}

// Runs the scenario with the server's stream cut at the given offsets.
std::string outcomeOf(const Scenario& s, const std::vector<std::size_t>& cuts) {
    return OvixTest::replaySocksReplies(s.chapSecret ? u"chap secret" : u"", s.server, cuts);
}

TEST(SocksNegotiation, EverySegmentationOfTheRepliesGivesTheSameOutcome) {
    for (const Scenario& s : scenarios()) {
        SCOPED_TRACE(s.what);
        const std::string expected =
            s.outcome + "state " + std::to_string(s.state) + "\ntunnel bytes " + toHex(s.tunnelBytes);
        const std::size_t n = s.server.size();
        EXPECT_EQ(outcomeOf(s, {}), expected) << "in one piece";
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < n; ++i) everyByte.push_back(i);
        EXPECT_EQ(outcomeOf(s, everyByte), expected) << "one byte a time";
        // Every cut into two and three pieces.
        for (std::size_t a = 1; a < n; ++a) {
            ASSERT_EQ(outcomeOf(s, {a}), expected) << "cut at " << a;
            for (std::size_t b = a + 1; b < n; ++b) {
                ASSERT_EQ(outcomeOf(s, {a, b}), expected) << "cut at " << a << " and " << b;
            }
        }
    }
}

TEST(SocksNegotiation, CredentialsTooLongForTheirLengthByteSendNothing) {
    G2SocksNegotiation negotiation;
    const std::string longest(255, 'p');
    EXPECT_EQ(negotiation.start(G2String(), G2Secret::decode(longest, G2Locale::Utf8), G2Secret()).size(), 4u);
    const struct {
        const char* what;
        std::string user;
        std::string password;
    } refused[] = {
        {"password of 256 bytes", "", std::string(256, 'p')},
        {"user of 256 bytes", std::string(256, 'u'), "p"},
        {"password of 128 two-byte characters", "", [] {
             std::string s;
             for (int i = 0; i < 128; ++i) s += "\xC3\xA9";
             return s;
         }()},
    };
    for (const auto& c : refused) {
        EXPECT_TRUE(negotiation.start(G2String(c.user), G2Secret::decode(c.password, G2Locale::Utf8), G2Secret()).empty()) << c.what;
        EXPECT_EQ(negotiation.state(), G2SocksNegotiation::kIdle) << c.what;
    }
}

// ---- the relay client against a scripted server ----------------------------------------------------

// The relay client's events as lines (every handle they name is kept apart);
// the tunnel's bytes apart.
class TunnelRecorder : public QivRelayClientListener {
public:
    void relayConnected(std::int32_t h) override { add(h, "connected"); }
    void relayDisconnected(std::int32_t h, std::int32_t) override { add(h, "disconnected"); }
    void relayNegotiated(std::int32_t h, bool success) override {
        add(h, success ? "negotiated" : "refused");
        if (success && !client->sendConnectRequest(h, target)) add(h, "CONNECT request not sent");
    }
    void relayTunnelReady(std::int32_t h, std::uint8_t code) override { add(h, "tunnel " + std::to_string(code)); }
    std::uint32_t relayReceived(std::int32_t h, Packet& p) override {
        std::lock_guard<std::mutex> lock(mutex_);
        handles_.push_back(h);
        received_.insert(received_.end(), p.buffer(), p.buffer() + p.totalLength());
        return received_.size() >= pauseAfter.load() ? 0 : 4000;
    }
    void relaySendWindow(std::int32_t, std::uint32_t, std::int32_t) override {}

    // Forgets what was recorded; reads go on.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
        handles_.clear();
        received_.clear();
        pauseAfter = SIZE_MAX;
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    Bytes received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // True when every event named this handle.
    bool allFor(std::int32_t h) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::int32_t seen : handles_) {
            if (seen != h) return false;
        }
        return true;
    }
    bool waitLines(std::size_t n) {
        return eventually([&] { return lines().size() >= n; });
    }
    bool waitReceived(std::size_t n) {
        return eventually([&] { return received().size() >= n; });
    }

    QivRelayClient* client = nullptr;
    G2NetworkInfo target;  // of the CONNECT request sent after a successful negotiation
    // Once this many bytes arrived, each chunk is answered with 0 (the
    // tunnel pauses); before, with 4000.
    std::atomic<std::size_t> pauseAfter{SIZE_MAX};

private:
    void add(std::int32_t h, const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        handles_.push_back(h);
        lines_.push_back(line);
    }

    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::int32_t> handles_;
    Bytes received_;
};

ConnectInfo serverRecord(std::uint16_t port, const std::string& password) {
    ConnectInfo info;
    info.address = G2String(u"127.0.0.1");
    info.port = port;
    info.password = G2Secret::decode(password, G2Locale::Utf8);
    info.connectTimeout = 5000;
    return info;
}

struct RelayTunnel : ::testing::Test {
    void SetUp() override {
        recorder.client = &client;
        client.setListener(&recorder);
        ASSERT_TRUE(client.start());
    }
    std::int32_t connect(const std::string& password = "pw") {
        return client.connect(serverRecord(device.port(), password), 0);
    }

    OvixTest::ScriptedDevice device;
    // The listener outlives the client, which stops when it goes.
    TunnelRecorder recorder;
    QivRelayClient client{2};
};

// How the scripted server writes each reply.
enum class Writes { kWhole, kByteByByte };

// A client that closes on a refused or malformed reply may close before the
// rest of that reply is written: such a write may then fail (mayBeClosed).
void write(OvixTest::DeviceConnection& c, const Bytes& bytes, Writes writes, bool mayBeClosed) {
    if (writes == Writes::kWhole) {
        EXPECT_TRUE(c.sendClear(bytes) || mayBeClosed);
        return;
    }
    for (std::uint8_t b : bytes) {
        if (!c.sendClear(Bytes{b})) {
            EXPECT_TRUE(mayBeClosed);
            return;
        }
    }
}

struct Step {
    Bytes expected;  // what the client sends
    Bytes reply;     // what the server answers
};

struct Exchange {
    const char* what;
    bool chapSecret;
    std::vector<Step> steps;
    std::vector<std::string> lines;  // the listener's, in order
    std::string tunnelBytes;         // what reaches relayReceived
    bool closedByClient;
};

TEST_F(RelayTunnel, EachMethodRefusalAndMalformedReplyEndsAsItShould) {
    const Bytes greeting = fromHex("05 02 00 02");
    const Bytes chapGreeting = fromHex("05 03 00 02 03");
    const Bytes password = fromHex("01 00 02 70 77");
    const Bytes defaultConnect = fromHex("05 01 00 01 FF FF FF FF 00 00");
    const Bytes opened = fromHex("05 00 00 01 7F 00 00 01 1F 90");
    const Bytes ping = bytesOf("ping");
    const Bytes chapResponse = fromHex("01 02 02 00 04 10") + hmacMd5Of(kChapSecret, kChallenge);
    const Exchange exchanges[] = {
        {"no authentication", false,
         {{greeting, fromHex("05 00")}, {defaultConnect, opened + bytesOf("hello")}, {ping, bytesOf("pong")}},
         {"connected", "negotiated", "tunnel 0"}, "hellopong", false},
        {"user name and password", false,
         {{greeting, fromHex("05 02")}, {password, fromHex("01 00")}, {defaultConnect, opened}, {ping, bytesOf("pong")}},
         {"connected", "negotiated", "tunnel 0"}, "pong", false},
        {"challenge-response, algorithm and challenge in one write", true,
         {{chapGreeting, fromHex("05 03")},
          {fromHex("01 01 11 01 85"), fromHex("01 01 11 01 85 01 01 03 10") + kChallenge},
          {chapResponse, fromHex("01 01 00 01 00")},
          {defaultConnect, fromHex("05 00 00 03 09 72 65 6C 61 79 2E 6C 61 6E 01 BB") + bytesOf("hello")},
          {ping, bytesOf("pong")}},
         {"connected", "negotiated", "tunnel 0"}, "hellopong", false},
        {"refused CONNECT", false,
         {{greeting, fromHex("05 00")}, {defaultConnect, fromHex("05 05 00 01 00 00 00 00 00 00") + bytesOf("no")}},
         {"connected", "negotiated", "tunnel 5"}, "", false},
        {"no acceptable method", false, {{greeting, fromHex("05 FF")}}, {"connected", "refused", "disconnected"}, "",
         true},
        {"refused password", false, {{greeting, fromHex("05 02")}, {password, fromHex("01 01")}},
         {"connected", "refused", "disconnected"}, "", true},
        {"malformed method selection", false, {{greeting, fromHex("04 00")}},
         {"connected", "refused", "disconnected"}, "", true},
        {"malformed CONNECT reply", false,
         {{greeting, fromHex("05 00")}, {defaultConnect, fromHex("05 00 00 09 00 00")}},
         {"connected", "negotiated", "tunnel 1", "disconnected"}, "", true},
    };
    for (Writes writes : {Writes::kWhole, Writes::kByteByByte}) {
        for (const Exchange& e : exchanges) {
            SCOPED_TRACE(std::string(e.what) + (writes == Writes::kWhole ? ", whole replies" : ", byte by byte"));
            recorder.clear();
            client.setChapSecret(e.chapSecret ? G2Secret(u"chap secret") : G2Secret());
            device.serve([&](OvixTest::DeviceConnection& c) {
                for (const Step& step : e.steps) {
                    const std::optional<Bytes> got = c.readBytes(step.expected.size());
                    ASSERT_TRUE(got.has_value());
                    EXPECT_EQ(toHex(*got), toHex(step.expected));
                    write(c, step.reply, writes, e.closedByClient && &step == &e.steps.back());
                }
                EXPECT_TRUE(c.waitForClose());
            });
            const std::int32_t h = connect();
            ASSERT_GE(h, 0);
            ASSERT_TRUE(recorder.waitLines(e.lines.size()));
            if (e.lines.back() == "tunnel 0") {
                // The tunnel's first bytes go once it is open.
                Packet p;
                p.setHeaderKind(Packet::kKindRaw);
                p.writeBytes(ping.data(), static_cast<std::uint32_t>(ping.size()));
                p.end(false);
                ASSERT_TRUE(client.send(h, p));
                EXPECT_TRUE(recorder.waitReceived(e.tunnelBytes.size()));
            }
            EXPECT_EQ(recorder.lines(), e.lines);
            EXPECT_EQ(recorder.received(), bytesOf(e.tunnelBytes));
            if (!e.closedByClient) {
                client.disconnect(h, false, false);
                ASSERT_TRUE(recorder.waitLines(e.lines.size() + 1));
                EXPECT_EQ(recorder.lines().back(), "disconnected");
            }
            EXPECT_TRUE(device.finish());
            EXPECT_TRUE(recorder.allFor(h));
        }
    }
}

TEST_F(RelayTunnel, CredentialsTooLongAreRefusedBeforeAnythingIsSent) {
    EXPECT_EQ(client.connect(serverRecord(device.port(), std::string(256, 'p')), 0), -1);
    ConnectInfo longUser = serverRecord(device.port(), "pw");
    longUser.user = G2String(std::string(256, 'u'));
    EXPECT_EQ(client.connect(longUser, 0), -1);
    // The longest password that fits reaches the server whole.
    const std::string longest(255, 'p');
    device.serve([&](OvixTest::DeviceConnection& c) {
        ASSERT_TRUE(c.readBytes(4).has_value());
        EXPECT_TRUE(c.sendClear(fromHex("05 02")));
        const std::optional<Bytes> request = c.readBytes(3 + longest.size());
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(toHex(*request), toHex(fromHex("01 00 FF") + bytesOf(longest)));
    });
    ASSERT_GE(connect(longest), 0);
    EXPECT_TRUE(device.finish());
    EXPECT_EQ(device.accepted(), 1);
}

TEST_F(RelayTunnel, AZeroReadSizePausesTheTunnelUntilResumed) {
    std::atomic<bool> sendMore{false};
    device.serve([&](OvixTest::DeviceConnection& c) {
        ASSERT_TRUE(c.readBytes(4).has_value());
        EXPECT_TRUE(c.sendClear(fromHex("05 00")));
        ASSERT_TRUE(c.readBytes(10).has_value());
        EXPECT_TRUE(c.sendClear(fromHex("05 00 00 01 7F 00 00 01 1F 90") + bytesOf("first")));
        ASSERT_TRUE(eventually([&] { return sendMore.load(); }));
        EXPECT_TRUE(c.sendClear(bytesOf("second")));
        EXPECT_TRUE(c.waitForClose());
    });
    recorder.pauseAfter = 5;
    const std::int32_t h = connect();
    ASSERT_GE(h, 0);
    ASSERT_TRUE(recorder.waitReceived(5));
    sendMore = true;
    // Paused: nothing more is read.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder.received(), bytesOf("first"));

    recorder.pauseAfter = SIZE_MAX;
    client.setReceiveWindow(h, 4000);
    EXPECT_TRUE(recorder.waitReceived(11));
    EXPECT_EQ(recorder.received(), bytesOf("firstsecond"));
    client.disconnect(h, false, false);
    EXPECT_TRUE(device.finish());
}

// ---- through the system's SOCKS servers -----------------------------------------------------------

// Sends bytes through the tunnel in chunks, waiting for room when the queue is full.
bool sendAll(QivRelayClient& client, std::int32_t h, const Bytes& bytes) {
    constexpr std::size_t kChunk = 4000;
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        Packet p;
        p.setHeaderKind(Packet::kKindRaw);
        const std::size_t n = std::min(kChunk, bytes.size() - at);
        p.writeBytes(bytes.data() + at, static_cast<std::uint32_t>(n));
        p.end(false);
        if (!eventually([&] { return client.send(h, p); })) return false;
    }
    return true;
}

TEST(RelayPeers, TunnelsThroughTheSystemsServersCarryBytesUnchanged) {
    const std::string password = "c2VjcmV0IGtleQ==";
    OvixTest::SocksPeer echo(OvixTest::SocksPeer::kEchoTarget);
    ASSERT_TRUE(echo.ok()) << echo.failure();
    struct Case {
        const char* what;
        OvixTest::SocksPeer::Kind kind;
        std::uint8_t defaultTargetReply;  // the server's answer to a CONNECT to 255.255.255.255:0
    };
    const Case cases[] = {
        {"first server with a password", OvixTest::SocksPeer::kPasswordServer, 3},
        {"first server without authentication", OvixTest::SocksPeer::kOpenServer, 3},
        {"second server", OvixTest::SocksPeer::kSecondServer, 8},
    };
    std::mt19937 random(7);
    Bytes payload(200000);
    for (auto& b : payload) b = static_cast<std::uint8_t>(random());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OvixTest::SocksPeer server(c.kind, password);
        ASSERT_TRUE(server.ok()) << server.failure();
        TunnelRecorder recorder;
        QivRelayClient client(2);
        recorder.client = &client;
        client.setListener(&recorder);
        ASSERT_TRUE(client.start());

        recorder.target = target(0, G2String(u"127.0.0.1"), echo.port());
        std::int32_t h = client.connect(serverRecord(server.port(), password), 0);
        ASSERT_GE(h, 0);
        ASSERT_TRUE(recorder.waitLines(3));
        ASSERT_EQ(recorder.lines(), (std::vector<std::string>{"connected", "negotiated", "tunnel 0"}));
        ASSERT_TRUE(sendAll(client, h, payload));
        ASSERT_TRUE(recorder.waitReceived(payload.size()));
        EXPECT_TRUE(recorder.received() == payload) << "the echo differs";
        client.disconnect(h, false, false);
        ASSERT_TRUE(recorder.waitLines(4));

        recorder.clear();
        recorder.target = G2NetworkInfo{};
        h = client.connect(serverRecord(server.port(), password), 0);
        ASSERT_GE(h, 0);
        ASSERT_TRUE(recorder.waitLines(3));
        const std::vector<std::string> lines = recorder.lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
                  (std::vector<std::string>{"connected", "negotiated", "tunnel " + std::to_string(c.defaultTargetReply)}));
        // A server may close after its failure reply; otherwise the client does.
        try {
            client.disconnect(h, false, false);
        } catch (const InvalidHandleException&) {
        }
        ASSERT_TRUE(recorder.waitLines(4));
        EXPECT_EQ(recorder.lines().back(), "disconnected");
        client.stop();
    }
}

TEST(RelayPeers, AWrongPasswordIsRefusedAndTheConnectionClosed) {
    OvixTest::SocksPeer server(OvixTest::SocksPeer::kPasswordServer, "right");
    ASSERT_TRUE(server.ok()) << server.failure();
    TunnelRecorder recorder;
    QivRelayClient client(1);
    recorder.client = &client;
    client.setListener(&recorder);
    ASSERT_TRUE(client.start());
    const std::int32_t h = client.connect(serverRecord(server.port(), "wrong"), 0);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(recorder.waitLines(3));
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"connected", "refused", "disconnected"}));
    EXPECT_TRUE(recorder.allFor(h));
    client.stop();
}

}  // namespace
}  // namespace Ovix
