// The client facade and session against the scripted device on loopback,
// over a select dispatcher: a whole login with ports, product and
// authorities, the hello as it leaves the socket and each form of reply to
// it, TLS in each of the four modes on one stream, the refusals as the
// application sees them, connect failures, the facade's channel and handle
// bookkeeping and its key pair.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>

#include "core/archive/G2Archive.h"
#include "pemra/SelectDispatcher.h"
#include "pemra/SslContext.h"
#include "product/G2ProductInfo.h"
#include "records/messages/G2OvixDisconnectInfo.h"
#include "support/DevicePackets.h"
#include "support/Eventually.h"
#include "support/HelloGolden.h"
#include "support/RewritingRelay.h"
#include "support/ScriptedDevice.h"
#include "support/TestClientFacade.h"
#include "support/TempStateDir.h"
#include "support/TestProducts.h"
#include "tarvik/ClientSession.h"

using namespace Ovix;
using namespace OvixTest;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kIdleTimeout = 20000;

// A port on 127.0.0.1 that refuses connections (bound, not listening).
class ClosedPort {
public:
    ClosedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            socklen_t n = sizeof a;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
            port_ = ntohs(a.sin_port);
        }
    }
    ~ClosedPort() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

ConnectInfo infoFor(const char* host, std::uint16_t port, const char* user = "admin", const char* password = "1234") {
    VersionInfo version;
    version.productType = 6;
    version.productCode = 1;
    version.versionText = u"0100";
    return ConnectInfo(G2String(host), port, G2String(user), G2Secret::decode(password, G2Locale::Utf8), version, 0, 0, 0, 0, 5000, 0, 0,
                       nullptr, nullptr);
}

Bytes u32(std::uint32_t v) {
    return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                 static_cast<std::uint8_t>(v >> 24)};
}

std::uint32_t u32At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at)) | (static_cast<std::uint32_t>(b.at(at + 1)) << 8) |
           (static_cast<std::uint32_t>(b.at(at + 2)) << 16) | (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

// Reads the hello and checks its opening.
bool expectHello(DeviceConnection& c) {
    const auto hello = c.readPacket();
    EXPECT_TRUE(hello.has_value());
    if (!hello) return false;
    EXPECT_EQ(hello->type, 10);
    EXPECT_EQ(hello->kind, 1);
    EXPECT_EQ(u32At(hello->body, 0), kProtocolId);
    return true;
}

class ClientDevice : public ::testing::Test {
protected:
    void SetUp() override { makeFacade(4, 4); }
    void TearDown() override {
        facade.reset();
        dispatcher.reset();
    }

    void makeFacade(std::int32_t channels, std::int32_t contexts) {
        facade.reset();
        dispatcher = std::make_unique<SelectDispatcher>(contexts, 0, G2String(u"ClientDevice"), 65536, 4096);
        dispatcher->setPassTimeout(50);
        facade = std::make_unique<TestClientFacade>(channels, *dispatcher, kIdleTimeout);
        ASSERT_TRUE(facade->start());
    }

    // The handle is removed right after onDisconnected returns.
    bool handlesGone() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (facade->handleCount() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
        return facade->handleCount() == 0;
    }

    void waitForAccepted(int n) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (device.accepted() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
        ASSERT_GE(device.accepted(), n);
    }

    ScopedTestProducts products;
    ScriptedDevice device;
    std::unique_ptr<SelectDispatcher> dispatcher;
    std::unique_ptr<TestClientFacade> facade;
};

// ---- a whole login -------------------------------------------------------------------------------

TEST_F(ClientDevice, AcceptedLoginReportsAuthoritiesPortsAndProduct) {
    TestVideoServerProduct product;
    product.caps.extendedLogin = true;
    product.name = u"NVR-16";
    product.oem = 3;
    std::atomic<bool> echoed{false};
    device.serve([&](DeviceConnection& c) {
        if (!expectHello(c)) return;
        HelloReply r;
        r.productType = 10;
        for (std::size_t i = 0; i < 9; ++i) r.info.network.ports[i] = static_cast<std::uint16_t>(9000 + i);
        r.info.product = &product;
        r.info.nonce = u"0123456789abcdef0123456789abcdef";
        r.info.deviceKey = u"HELLOKEY";
        ASSERT_TRUE(c.send(helloReply(r)));
        const auto login = c.readPacket();
        ASSERT_TRUE(login.has_value());
        EXPECT_EQ(login->type, 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(login->body.data())), "admin");
        LoginReply reply;
        reply.flags = 1;
        reply.deviceKey = u"LOGINKEY";
        G2LoginAuthorities granted;
        granted.authorities = {3, 8, 1000};
        reply.authorities = granted;
        ASSERT_TRUE(c.send(loginReply(reply)));
        ASSERT_TRUE(c.send(packetOf(21, u32(77))));
        const auto echo = c.readPacket();
        ASSERT_TRUE(echo.has_value());
        EXPECT_EQ(echo->type, 22);
        EXPECT_EQ(u32At(echo->body, 0), 77u);
        echoed.store(true);
        EXPECT_TRUE(c.waitForClose());
    });

    const std::int32_t handle = facade->connect(infoFor("127.0.0.1", device.port()), 5);
    ASSERT_GE(handle, CommonFacade::kFirstHandle);
    ASSERT_TRUE(facade->waitForConnects(1));
    const ConnectedSnapshot s = facade->connects()[0];
    EXPECT_EQ(s.handle, handle);
    EXPECT_EQ(s.userValue, 5);
    EXPECT_EQ(s.loginResult, 2);
    EXPECT_EQ(s.authorities, (std::set<std::uint32_t>{3, 8, 1000}));
    EXPECT_EQ(s.ports[ServerNetworkInfo::kAdminPort], 9000);
    EXPECT_EQ(s.ports[ServerNetworkInfo::kWebPort], 9005);
    ASSERT_NE(s.product, nullptr);
    EXPECT_EQ(s.product->name, G2String(u"NVR-16"));
    EXPECT_NE(dynamic_cast<TestVideoServerProduct*>(s.product.get()), nullptr);
    EXPECT_EQ(s.remoteVersion.productType, 10);
    EXPECT_EQ(s.devicePublicKeyText, G2String(u"LOGINKEY"));
    EXPECT_EQ(facade->sessionStatus(handle), CommonSession::kConnected);

    // Once the echo has gone round, log out.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!echoed.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(echoed.load());
    facade->disconnect(handle, true, false);
    ASSERT_TRUE(facade->waitForDisconnects(1));
    const auto d = facade->disconnects();
    EXPECT_EQ(d[0].handle, handle);
    EXPECT_EQ(d[0].reason, 1);
    EXPECT_EQ(d[0].userValue, 5);
    EXPECT_EQ(facade->connects().size(), 1u) << "onConnected exactly once";
    EXPECT_TRUE(device.finish());
    EXPECT_TRUE(handlesGone());
}

// ---- the hello on the wire ------------------------------------------------------------------------

// What the client writes to the socket, against the same golden bytes the
// tests without a network use.
TEST_F(ClientDevice, HelloOnTheWireMatchesTheGoldenBytes) {
    facade->fallbackGiven = true;
    facade->fallbackAddress = kFallbackHelloAddress;
    G2ProductInfo known;
    struct WireHello {
        std::string name;
        std::function<void(ConnectInfo&)> record;
        std::function<void(const Bytes&)> check;
    };
    std::vector<WireHello> cases;
    for (const HelloForm& form : fixedHelloForms()) {
        cases.push_back({form.name, [&form](ConnectInfo& i) { applyHelloForm(form, i); },
                         [&form](const Bytes& sent) { EXPECT_EQ(sent, form.bytes); }});
    }
    cases.push_back({"full, client kind 2", [](ConnectInfo& i) { i.clientKind = 2; },
                     [](const Bytes& sent) { expectFullHello(sent, 2, false); }});
    cases.push_back({"full, product known in advance", [&](ConnectInfo& i) { i.knownProductInfo = &known; },
                     [](const Bytes& sent) { expectFullHello(sent, 0, true); }});

    for (std::size_t n = 0; n < cases.size(); ++n) {
        const WireHello& w = cases[n];
        SCOPED_TRACE(w.name);
        std::mutex sentMutex;
        std::optional<Bytes> sent;
        device.serve([&](DeviceConnection& c) {
            const auto hello = c.readPacket();
            std::lock_guard<std::mutex> lock(sentMutex);
            if (hello) sent = hello->bytes();
        });
        ConnectInfo info = infoFor("127.0.0.1", device.port());
        w.record(info);
        ASSERT_GE(facade->connect(info, 0), 0);
        ASSERT_TRUE(device.finish());
        ASSERT_TRUE(facade->waitForDisconnects(n + 1));
        EXPECT_EQ(facade->disconnects()[n].reason, 2) << "a device that hangs up on the hello refuses it";
        std::lock_guard<std::mutex> lock(sentMutex);
        ASSERT_TRUE(sent.has_value());
        w.check(*sent);
    }
}

// ---- each form of hello reply --------------------------------------------------------------------

// What the application is told: connected (reason -1), with what the session
// held then and the login the device received; or the reason of the
// disconnect.
struct HelloOutcome {
    std::int32_t reason = -1;
    std::int32_t remoteType = 0;
    std::int32_t remoteCode = 0;
    const char16_t* versionText = u"";
    bool network = false;
    std::uint16_t firstPort = 0;
    const char16_t* productName = nullptr;  // nullptr: no product description
    std::uint32_t productOem = 0;
    bool remoteStatus = false;
    const char16_t* nonce = u"";
    std::uint16_t loginType = 0;
    std::uint8_t loginKind = 0;
};

struct HelloReplyCase {
    const char* name;
    std::function<void(ConnectInfo&)> record;  // may be empty
    std::vector<Bytes> replies;                // after the hello (at once when the client waits for the device)
    Bytes extendedRequest;                     // when not empty: what the client must answer, then `answer`
    std::vector<Bytes> answer;
    HelloOutcome outcome;
};

// Rows already run over loopback above are left out: type 9, a hang-up, the
// counted type-25 refusal, a wrong identifier, the TLS modes.
TEST_F(ClientDevice, EachHelloReplyFormGivesItsOutcome) {
    TestVideoServerProduct product;
    product.name = u"DVR-8";
    product.oem = 4;
    TestVideoServerProduct oem200;
    oem200.oem = 200;
    G2String status(u"running");

    const auto legacy = [](const std::string& version, std::int32_t productType, std::uint16_t port) {
        LegacyHelloReply r;
        r.productType = productType;
        r.productCode = 9;
        r.versionText = version;
        r.info.network.ports[0] = port;
        return legacyHelloReply(r);
    };
    HelloReply withArchive;
    withArchive.info.network.ports[0] = 7100;
    withArchive.info.product = &product;
    withArchive.info.status = &status;
    withArchive.info.nonce = u"0123456789abcdef0123456789abcdef";
    HelloReply noArchive;
    noArchive.info.present = false;
    HelloReply oldTypeWithGap;
    oldTypeWithGap.productType = 1;
    oldTypeWithGap.gapBytes = 20;
    oldTypeWithGap.info.network.ports[0] = 7200;
    HelloReply legacyType18;
    legacyType18.productType = 18;
    legacyType18.info.present = false;
    HelloReply negative;
    negative.productType = -1;
    HelloReply kindOne;
    kindOne.headerKind = 1;
    kindOne.protocolId = 0x12345678;
    kindOne.versionText = "0301";
    HelloReply excluded;
    excluded.info.product = &oem200;
    HelloReply accepted25;
    accepted25.type = 25;
    accepted25.versionText = "0205";
    accepted25.oemCode = 140;
    accepted25.info.network.ports[0] = 7300;
    HelloReply refused25 = accepted25;
    refused25.accepted = 0;
    HelloReply earlier20;
    earlier20.versionText = "0111";
    HelloReply plain20;
    plain20.info.network.ports[0] = 7400;
    const Bytes type24 = {0x28, 0x36, 24, 0, 4, 0, 0, 0, 0x98, 0x3A, 0, 0};  // protocol code 15000 of OEM 140
    const auto oem = [](std::int32_t code) { return [code](ConnectInfo& i) { i.versionInfo.oemCode = code; }; };

    const std::vector<HelloReplyCase> cases = {
        {"type 10, version 4 and later reads as code 3", {}, {legacy("0412", 1, 7000)}, {}, {},
         {.remoteType = 1, .remoteCode = 3, .versionText = u"0412", .network = true, .firstPort = 7000,
          .loginKind = 1}},
        {"type 10 before version 4 keeps its code", {}, {legacy("0310", 1, 7001)}, {}, {},
         {.remoteType = 1, .remoteCode = 9, .versionText = u"0310", .network = true, .firstPort = 7001,
          .loginKind = 1}},
        {"type 10 with a product type other than 1", {}, {legacy("0412", 6, 7000)}, {}, {}, {.reason = 4}},
        {"type 20 with network record, product, status and nonce", {}, {helloReply(withArchive)}, {}, {},
         {.remoteType = 6, .remoteCode = 1, .versionText = u"0100", .network = true, .firstPort = 7100,
          .productName = u"DVR-8", .productOem = 4, .remoteStatus = true,
          .nonce = u"0123456789abcdef0123456789abcdef", .loginKind = 2}},
        {"type 20 without the device archive", {}, {helloReply(noArchive)}, {}, {},
         {.remoteType = 6, .remoteCode = 1, .versionText = u"0100", .loginKind = 2}},
        {"type 20 of product type 1, twenty bytes before the archive", {}, {helloReply(oldTypeWithGap)}, {}, {},
         {.remoteType = 1, .remoteCode = 1, .versionText = u"0100", .network = true, .firstPort = 7200,
          .loginKind = 2}},
        {"type 20 of legacy product type 18 without archive, restricted client", oem(140),
         {helloReply(legacyType18)}, {}, {},
         {.remoteType = 18, .remoteCode = 1, .versionText = u"0100", .productName = u"", .productOem = 140,
          .loginKind = 2}},
        {"type 20 with a negative product type", {}, {helloReply(negative)}, {}, {}, {.reason = 3}},
        {"type 20 behind a kind-1 header needs no identifier", {}, {helloReply(kindOne)}, {}, {},
         {.remoteType = 6, .remoteCode = 1, .versionText = u"0301", .network = true, .loginKind = 2}},
        {"client code 26000 never serves OEM 200", oem(171), {helloReply(excluded)}, {}, {}, {.reason = 3}},
        {"other packets before the reply are passed over", {}, {packetOf(22, u32(1)), helloReply(plain20)}, {}, {},
         {.remoteType = 6, .remoteCode = 1, .versionText = u"0100", .network = true, .firstPort = 7400,
          .loginKind = 2}},
        {"type 25 accepted", {}, {helloReply(accepted25)}, {}, {},
         {.remoteType = 6, .remoteCode = 1, .versionText = u"0205", .network = true, .firstPort = 7300,
          .loginKind = 2}},
        {"type 25 not accepted", {}, {helloReply(refused25)}, {}, {}, {.reason = 3}},
        {"type 23, answered with 24, then 25 accepted", oem(140), {packetOf(23, {})}, type24,
         {helloReply(accepted25)},
         {.remoteType = 6, .remoteCode = 1, .versionText = u"0205", .network = true, .firstPort = 7300,
          .loginKind = 2}},
        {"type 23, then a type 20 (passed over) and 25", oem(140), {packetOf(23, {})}, type24,
         {helloReply(earlier20), helloReply(accepted25)},
         {.remoteType = 6, .remoteCode = 1, .versionText = u"0205", .network = true, .firstPort = 7300,
          .loginKind = 2}},
        {"type 23, then the type-25 refusal", oem(140), {packetOf(23, {})}, type24, {helloRefusal()},
         {.reason = 3}},
        {"device speaks first: the client sends no hello", [](ConnectInfo& i) { i.waitForDeviceHello = 1; },
         {helloReply(plain20)}, {}, {},
         {.remoteType = 6, .remoteCode = 1, .versionText = u"0100", .network = true, .firstPort = 7400,
          .loginKind = 2}},
    };

    std::size_t connected = 0;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const HelloReplyCase& hc = cases[n];
        SCOPED_TRACE(hc.name);
        const HelloOutcome& want = hc.outcome;
        const bool connects = want.reason < 0;
        ConnectInfo info = infoFor("127.0.0.1", device.port());
        if (hc.record) hc.record(info);
        const bool deviceFirst = info.waitForDeviceHello != 0;
        std::optional<DevicePacket> login;
        device.serve([&](DeviceConnection& c) {
            if (!deviceFirst && !expectHello(c)) return;
            for (const Bytes& b : hc.replies) ASSERT_TRUE(c.send(b));
            if (!hc.extendedRequest.empty()) {
                const auto request = c.readPacket();
                ASSERT_TRUE(request.has_value());
                EXPECT_EQ(request->bytes(), hc.extendedRequest);
                for (const Bytes& b : hc.answer) ASSERT_TRUE(c.send(b));
            }
            if (connects) {
                login = c.readPacket();
                ASSERT_TRUE(login.has_value());
                ASSERT_TRUE(c.send(loginReply(LoginReply{})));
            }
            EXPECT_TRUE(c.waitForClose());
        });
        const std::int32_t handle = facade->connect(info, 3);
        ASSERT_GE(handle, 0);
        if (connects) {
            ASSERT_TRUE(facade->waitForConnects(connected + 1));
            ++connected;
            facade->disconnect(handle, false, false);
        }
        ASSERT_TRUE(facade->waitForDisconnects(n + 1));
        ASSERT_TRUE(device.finish());
        EXPECT_EQ(facade->connects().size(), connected);
        const DisconnectEvent d = facade->disconnects()[n];
        EXPECT_EQ(d.handle, handle);
        if (!connects) {
            EXPECT_EQ(d.reason, want.reason);
            continue;
        }
        EXPECT_EQ(d.reason, 1);
        const ConnectedSnapshot s = facade->connects()[connected - 1];
        EXPECT_EQ(s.handle, handle);
        EXPECT_EQ(s.remoteVersion.productType, want.remoteType);
        EXPECT_EQ(s.remoteVersion.productCode, want.remoteCode);
        EXPECT_EQ(s.remoteVersion.versionText, G2String(want.versionText));
        EXPECT_EQ(s.hasNetwork, want.network);
        EXPECT_EQ(s.ports[0], want.firstPort);
        if (want.productName == nullptr) {
            EXPECT_EQ(s.product, nullptr);
        } else if (s.product == nullptr) {
            ADD_FAILURE() << "no product description";
        } else {
            EXPECT_EQ(s.product->name, G2String(want.productName));
            EXPECT_EQ(s.product->oem, want.productOem);
        }
        EXPECT_EQ(s.hasRemoteStatus, want.remoteStatus);
        EXPECT_EQ(s.nonceText, G2String(want.nonce));
        ASSERT_TRUE(login.has_value());
        EXPECT_EQ(login->type, want.loginType);
        EXPECT_EQ(login->kind, want.loginKind);
    }
    EXPECT_TRUE(handlesGone());
}

// ---- TLS in each mode, on the same stream ---------------------------------------------------------

class ClientDeviceTls : public ClientDevice, public ::testing::WithParamInterface<int> {};

TEST_P(ClientDeviceTls, LoginEchoAndStreamedBodyInMode) {
    ASSERT_TRUE(setUpClientTls());
    const int mode = GetParam();
    Bytes streamed(5000);
    for (std::size_t i = 0; i < streamed.size(); ++i) streamed[i] = static_cast<std::uint8_t>(i * 7 + mode);
    device.serve([&](DeviceConnection& c) {
        if (!expectHello(c)) return;
        HelloReply r;
        r.info.network.sslMode = mode;
        ASSERT_TRUE(c.send(helloReply(r)));
        ASSERT_TRUE(c.startTls());
        c.setTlsMode(mode);
        const auto login = c.readPacket();
        ASSERT_TRUE(login.has_value());
        EXPECT_EQ(login->type, 0);
        EXPECT_EQ(login->body.size(), 26u);
        ASSERT_TRUE(c.send(loginReply(LoginReply{})));
        ASSERT_TRUE(c.send(packetOf(21, u32(100 + static_cast<std::uint32_t>(mode)))));
        const auto echo = c.readPacket();
        ASSERT_TRUE(echo.has_value());
        EXPECT_EQ(echo->type, 22);
        EXPECT_EQ(u32At(echo->body, 0), 100u + static_cast<std::uint32_t>(mode));
        ASSERT_TRUE(c.send(packetOf(22300, streamed)));
        ASSERT_TRUE(c.send(packetOf(22, u32(1000 + static_cast<std::uint32_t>(mode)))));
        EXPECT_TRUE(c.waitForClose());
    });

    const std::int32_t handle = facade->connect(infoFor("127.0.0.1", device.port()), 0);
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(facade->waitForConnects(1));
    EXPECT_EQ(facade->connects()[0].sslMode, mode);
    ASSERT_TRUE(facade->waitForEchoReplies(1));
    EXPECT_EQ(facade->echoReplies(), std::vector<std::uint32_t>{1000u + static_cast<std::uint32_t>(mode)});
    const auto unknown = facade->unknownPackets();
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].type, 22300);
    EXPECT_EQ(unknown[0].body, streamed);
    facade->disconnect(handle, false, false);
    ASSERT_TRUE(facade->waitForDisconnects(1));
    EXPECT_EQ(facade->disconnects()[0].reason, 1);
    EXPECT_TRUE(device.finish());
}

INSTANTIATE_TEST_SUITE_P(Modes, ClientDeviceTls, ::testing::Values(1, 2, 3, 4));

// ---- pinned devices: certificate and TLS mode ------------------------------------------------------

namespace {

// While it lives, the client context checks devices as settings say, with a
// known-devices file of its own; afterwards it checks nothing, as
// setUpClientTls left it.
class ClientTlsContext {
public:
    explicit ClientTlsContext(TlsClientSettings settings) {
        freeSslContext();
        settings.knownDevicesFile = file();
        setTlsClientSettings(settings);
        ok_ = createSslContext(false, nullptr, nullptr, nullptr);
    }
    ~ClientTlsContext() {
        freeSslContext();
        TlsClientSettings settings;
        settings.verify = TlsVerify::kNone;
        setTlsClientSettings(settings);
        createSslContext(false, nullptr, nullptr, nullptr);
    }
    ClientTlsContext(const ClientTlsContext&) = delete;
    ClientTlsContext& operator=(const ClientTlsContext&) = delete;

    bool ok() const { return ok_; }
    const TempStateDir& state() const { return state_; }
    std::string file() const { return state_.stateFile("known-devices"); }
    std::string content() const {
        const auto bytes = TempStateDir::readBytes(file());
        return std::string(bytes.begin(), bytes.end());
    }

private:
    TempStateDir state_;
    bool ok_ = false;
};

bool localhostIsIpv4Loopback() {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo("localhost", nullptr, &hints, &list) != 0 || list == nullptr) return false;
    const bool v4 = list->ai_family == AF_INET &&
                    reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    ::freeaddrinfo(list);
    return v4;
}

// How a device answers a login request that reached it.
enum class Answer {
    kTakes,
    kRefuses,  // a wrong password, in the device's own reply
    kNone,     // it closes the connection without a reply
};

// A device that answers the hello with mode and, when the client speaks TLS,
// answers its login; login tells whether a login request reached it.
ScriptedDevice::Script loggingDevice(int mode, std::atomic<bool>& login, Answer answer = Answer::kTakes) {
    return [mode, &login, answer](DeviceConnection& c) {
        if (!expectHello(c)) return;
        HelloReply r;
        r.info.network.sslMode = mode;
        ASSERT_TRUE(c.send(helloReply(r)));
        if (mode != 0) {
            if (!c.startTls()) return;  // the client hung up first
            c.setTlsMode(mode);
        }
        const auto request = c.readPacket(3s);
        if (!request.has_value()) return;
        login.store(request->type == 0);
        if (answer == Answer::kNone) return;
        LoginReply reply;
        if (answer == Answer::kRefuses) reply.flags = 0;
        c.send(loginReply(reply));
        c.waitForClose();
    };
}

// Where the hello reply names the TLS mode: the one byte in which two
// replies that differ only in their mode differ; 0 when there is no one
// such byte.
std::size_t helloModeOffset() {
    HelloReply asked;
    asked.info.network.sslMode = 1;
    HelloReply raised = asked;
    raised.info.network.sslMode = 4;
    const Bytes clear = helloReply(asked);
    const Bytes tampered = helloReply(raised);
    if (clear.size() != tampered.size()) return 0;
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < clear.size(); ++i) {
        if (clear[i] != tampered[i]) differ.push_back(i);
    }
    return differ.size() == 1 ? differ[0] : 0;
}

class ClientDeviceModes : public ClientDevice {
protected:
    // Logs in to host on a device whose hello asks for mode: whether the
    // login reached the device; reason: the disconnection's. refusals holds
    // what the session said when it refused the device itself.
    bool logIn(const char* host, int mode, std::int32_t& reason, Answer answer = Answer::kTakes) {
        return logInAt(device, device.port(), host, mode, reason, answer);
    }
    // The same with the device serving, reached at port (its own, or a
    // path's that leads to it).
    bool logInAt(ScriptedDevice& serving, std::uint16_t port, const char* host, int mode, std::int32_t& reason,
                 Answer answer = Answer::kTakes) {
        makeFacade(1, 1);
        std::atomic<bool> login{false};
        serving.serve(loggingDevice(mode, login, answer));
        const std::int32_t handle = facade->connect(infoFor(host, port), 0);
        EXPECT_GE(handle, 0);
        EXPECT_TRUE(eventually([&] { return !facade->connects().empty() || !facade->disconnects().empty(); }));
        if (!facade->connects().empty()) facade->disconnect(handle, false, false);
        EXPECT_TRUE(facade->waitForDisconnects(1));
        reason = facade->disconnects().empty() ? -1 : facade->disconnects()[0].reason;
        refusals = facade->refusals();
        EXPECT_TRUE(serving.finish());
        return login.load();
    }

    // A login to host whose device asks for mode, refused by this side: no
    // login reaches the device, the reason is 27, and the one refusal told
    // says saying.
    void expectRefused(const char* host, int mode, const std::string& saying) {
        expectRefusedAt(device, device.port(), host, mode, saying);
    }
    void expectRefusedAt(ScriptedDevice& serving, std::uint16_t port, const char* host, int mode,
                         const std::string& saying) {
        std::int32_t reason = 0;
        EXPECT_FALSE(logInAt(serving, port, host, mode, reason));
        EXPECT_EQ(reason, ClientSession::kReasonTlsFailed);
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_NE(refusals[0].find(saying), std::string::npos) << refusals[0];
    }

    // A client context that pins devices in a known-devices file of its own;
    // null when TLS cannot be set up.
    static std::unique_ptr<ClientTlsContext> pinning() {
        if (!setUpClientTls()) return nullptr;
        TlsClientSettings settings;
        settings.verify = TlsVerify::kPin;
        auto context = std::make_unique<ClientTlsContext>(settings);
        return context->ok() ? std::move(context) : nullptr;
    }

    // A client context that checks devices against authorities, the
    // devices' own certificate (issued for "localhost") being the one;
    // null when TLS cannot be set up.
    std::unique_ptr<ClientTlsContext> trustingDevices() {
        const std::string pem = deviceCertificatePem();
        if (!setUpClientTls() || pem.empty()) return nullptr;
        const std::string caFile = authorities_.path() + "/device.pem";
        TempStateDir::writeBytes(caFile, std::vector<std::uint8_t>(pem.begin(), pem.end()));
        TlsClientSettings settings;
        settings.verify = TlsVerify::kCa;
        settings.caFile = caFile;
        auto context = std::make_unique<ClientTlsContext>(settings);
        return context->ok() ? std::move(context) : nullptr;
    }

    std::vector<std::string> refusals;

private:
    TempStateDir authorities_;
};

}  // namespace

// The TLS mode travels in clear in the hello reply: anyone on the path can
// lower it. A device that once spoke TLS gets no login in a lower mode, and
// the device is known by the name it was asked for, not by an address.
TEST_F(ClientDeviceModes, PinnedDeviceOfferingALowerTlsModeGetsNoLogin) {
    const auto pins = pinning();
    ASSERT_NE(pins, nullptr);
    if (!localhostIsIpv4Loopback()) GTEST_SKIP() << "localhost does not name 127.0.0.1 first here";
    std::int32_t reason = 0;
    // First contact in mode 2: the certificate is recorded under the name
    // as given, with the mode.
    EXPECT_TRUE(logIn("localhost", 2, reason));
    const std::string entry = "[localhost]:" + std::to_string(device.port()) + " sha256 ";
    EXPECT_EQ(pins->content().rfind(entry, 0), 0u) << pins->content();
    EXPECT_NE(pins->content().find(" tls-mode 2\n"), std::string::npos) << pins->content();
    // A lower mode, even with the same certificate: no login, reason 27,
    // and the line of the file that says so.
    for (const int lower : {0, 1}) {
        SCOPED_TRACE(lower);
        expectRefused("localhost", lower, pins->file() + " (line 1)");
    }
    // The same or a higher mode is fine, and the higher one is remembered.
    EXPECT_TRUE(logIn("localhost", 2, reason));
    EXPECT_TRUE(logIn("localhost", 3, reason));
    EXPECT_NE(pins->content().find(" tls-mode 3\n"), std::string::npos) << pins->content();
    EXPECT_FALSE(logIn("localhost", 2, reason));
    // Reached by its address, it is another entry: first contact.
    EXPECT_TRUE(logIn("127.0.0.1", 1, reason));
}

// The mode comes in clear in the hello: it is the device's word only once
// the device has answered a login made under it, by taking it or by
// refusing it itself. The handshake alone shows only that it speaks TLS, so
// a login that ends before the answer leaves mode 1 remembered: with the
// pinned certificate, or alone when the certificate is checked against
// authorities.
TEST_F(ClientDeviceModes, ADeviceShowsItsTlsModeOnlyByAnsweringTheLogin) {
    struct Case {
        const char* name;
        Answer answer;
        int remembered;
    };
    const Case cases[] = {
        {"takes the login", Answer::kTakes, 3},
        {"refuses the login itself", Answer::kRefuses, 3},
        {"closes without an answer", Answer::kNone, 1},
    };
    const std::string port = std::to_string(device.port());
    // Authorities check the certificate against the name it is issued for.
    const bool caToo = localhostIsIpv4Loopback();
    for (const bool pinned : {true, false}) {
        if (!pinned && !caToo) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pinned ? "pin, " : "ca, ") + c.name);
            const auto context = pinned ? pinning() : trustingDevices();
            ASSERT_NE(context, nullptr);
            std::int32_t reason = 0;
            EXPECT_TRUE(logIn(pinned ? "127.0.0.1" : "localhost", 3, reason, c.answer));
            const std::string mode = " tls-mode " + std::to_string(c.remembered) + "\n";
            const std::string content = context->content();
            if (pinned) {
                EXPECT_EQ(content.rfind("[127.0.0.1]:" + port + " sha256 ", 0), 0u) << content;
                EXPECT_NE(content.find(mode), std::string::npos) << content;
            } else {
                EXPECT_EQ(content, "[localhost]:" + port + mode);
            }
        }
    }
}

// A path in between passes the real handshake through and rewrites the mode
// in the hello, 1 to 4. The login it breaks was never answered under mode 4,
// so mode 4 is not remembered (for a device met before, at a first contact,
// or at a port held to its address's entries), and the device itself,
// still at mode 1, is logged in to as before.
TEST_F(ClientDeviceModes, APathThatRaisesTheHelloModeLocksNoDeviceOut) {
    const std::size_t modeByte = helloModeOffset();
    ASSERT_NE(modeByte, 0u);
    struct Case {
        const char* name;
        bool metBefore;    // a login to the device through the first path came first
        bool anotherPort;  // the tampering path is a second port of the address
    };
    const Case cases[] = {
        {"a device met before at mode 1", true, false},
        {"a first contact", false, false},
        {"a port held to its address's entries", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pins = pinning();
        ASSERT_NE(pins, nullptr);
        RewritingRelay first(device.port());
        RewritingRelay second(device.port());
        ASSERT_NE(first.port(), 0);
        ASSERT_NE(second.port(), 0);
        RewritingRelay& path = c.anotherPort ? second : first;
        std::int32_t reason = 0;
        if (c.metBefore) {
            EXPECT_TRUE(logInAt(device, first.port(), "127.0.0.1", 1, reason));
            EXPECT_NE(pins->content().find(" tls-mode 1\n"), std::string::npos) << pins->content();
        }
        path.rewriteDeviceByte(modeByte, 1, 4);
        logInAt(device, path.port(), "127.0.0.1", 1, reason);
        EXPECT_EQ(path.rewritten(), 1);
        EXPECT_TRUE(facade->connects().empty());
        const std::string entry = "[127.0.0.1]:" + std::to_string(path.port()) + " sha256 ";
        EXPECT_NE(pins->content().find(entry), std::string::npos) << pins->content();
        EXPECT_EQ(pins->content().find(" tls-mode 4"), std::string::npos) << pins->content();
        // The device itself, through a path that passes everything on.
        path.passThrough();
        EXPECT_TRUE(logInAt(device, path.port(), "127.0.0.1", 1, reason));
        EXPECT_EQ(reason, 1);
        EXPECT_TRUE(refusals.empty()) << refusals.front();
        EXPECT_EQ(pins->content().find(" tls-mode 4"), std::string::npos) << pins->content();
    }
}

// Modes 2 to 4 frame a login alike, so a device at mode 2 answers a login
// that a path made under mode 4 by rewriting the hello, and mode 4 is
// remembered. The device's own login at mode 2 is then refused, and the
// refusal says to record mode 2 on the line that holds mode 4, not to
// remove it (which would make the next login a first contact, where a path
// may show a certificate of its own): followed once, the device is logged in
// to again, its certificate pinned as at its first contact.
TEST_F(ClientDeviceModes, ARefusalAfterAPathRaisedTheModeIsSetRightKeepingThePin) {
    const std::size_t modeByte = helloModeOffset();
    ASSERT_NE(modeByte, 0u);
    const auto pins = pinning();
    ASSERT_NE(pins, nullptr);
    RewritingRelay path(device.port());
    ASSERT_NE(path.port(), 0);
    const std::string file = pins->file();
    std::int32_t reason = 0;
    EXPECT_TRUE(logInAt(device, path.port(), "127.0.0.1", 2, reason));
    const std::string pinnedAt2 = pins->content();
    const std::string entry = "[127.0.0.1]:" + std::to_string(path.port()) + " sha256 ";
    ASSERT_EQ(pinnedAt2.rfind(entry, 0), 0u) << pinnedAt2;
    ASSERT_EQ(pinnedAt2.find(" tls-mode 2\n"), pinnedAt2.size() - 12) << pinnedAt2;
    // One login through the path that raises the mode: the device answers it.
    path.rewriteDeviceByte(modeByte, 2, 4);
    EXPECT_TRUE(logInAt(device, path.port(), "127.0.0.1", 2, reason));
    EXPECT_EQ(path.rewritten(), 1);
    const std::string line = pinnedAt2.substr(0, pinnedAt2.size() - 2) + "4";
    EXPECT_EQ(pins->content(), line + "\n");
    // The device itself: refused, with the advice that keeps the pin.
    path.passThrough();
    expectRefusedAt(device, path.port(), "127.0.0.1", 2,
                    "If the device's TLS mode was lowered on purpose, replace line 1 of " + file + " with \"" +
                        line.substr(0, line.size() - 1) + "2\".");
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].find("remove"), std::string::npos) << refusals[0];
    // The advice followed.
    const std::string followed = pins->content().substr(0, pins->content().size() - 2) + "2\n";
    TempStateDir::writeBytes(file, std::vector<std::uint8_t>(followed.begin(), followed.end()));
    EXPECT_TRUE(logInAt(device, path.port(), "127.0.0.1", 2, reason));
    EXPECT_TRUE(refusals.empty()) << refusals.front();
    EXPECT_EQ(pins->content(), pinnedAt2);
}

// The ports of an address are one device: a login to a port without an
// entry of its own (the admin port of a device pinned at its watch port)
// meets the pins of the address's other ports. A path that answers with a
// lower mode, or with a certificate of its own, gets no login; once the user
// says in the file that the port leads to another device, the port is
// logged in to and pinned as a device of its own.
TEST_F(ClientDeviceModes, AnotherPortOfAPinnedAddressGetsNoLoginUntilSaidToBeAnotherDevice) {
    const auto pins = pinning();
    ASSERT_NE(pins, nullptr);
    const ClosedPort watch;
    ASSERT_NE(watch.port(), 0);
    const std::string file = pins->file();
    const std::string at = "[127.0.0.1]:" + std::to_string(device.port());
    const std::string known =
        "[127.0.0.1]:" + std::to_string(watch.port()) + " sha256 " + std::string(64, '0') + " tls-mode 4\n";
    TempStateDir::writeBytes(file, std::vector<std::uint8_t>(known.begin(), known.end()));
    const std::string where = " at port " + std::to_string(watch.port()) + " (" + file + ", line 1)";
    struct Case {
        int mode;
        std::string saying;
    };
    const Case cases[] = {
        {0, at + " offers TLS mode 0, but its address is known with TLS mode 4" + where},
        {2, at + " offers TLS mode 2, but its address is known with TLS mode 4" + where},
        {4, "the TLS certificate of " + at + " is none of those recorded for its address: it is known with " +
                "another certificate" + where},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        expectRefused("127.0.0.1", c.mode, c.saying);
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_NE(refusals[0].find("add the line \"" + at + " another-device\" to " + file), std::string::npos)
            << refusals[0];
        EXPECT_EQ(pins->content(), known);
    }
    const std::string word = at + " another-device\n";
    const std::string withWord = known + word;
    TempStateDir::writeBytes(file, std::vector<std::uint8_t>(withWord.begin(), withWord.end()));
    std::int32_t reason = 0;
    EXPECT_TRUE(logIn("127.0.0.1", 0, reason));
    EXPECT_EQ(pins->content(), withWord);
    EXPECT_TRUE(logIn("127.0.0.1", 4, reason));
    EXPECT_EQ(pins->content().rfind(withWord + at + " sha256 ", 0), 0u) << pins->content();
    // From then on the port is held to its own entry.
    expectRefused("127.0.0.1", 0, at + " now offers TLS mode 0, but " + file + " (line 3)");
}

// With authorities, the certificate must be issued for the name the device
// was asked for (it is issued for "localhost"), not for the address the name
// led to.
TEST_F(ClientDeviceModes, CaModeChecksTheCertificateAgainstTheNameAsGiven) {
    const auto context = trustingDevices();
    ASSERT_NE(context, nullptr);
    if (!localhostIsIpv4Loopback()) GTEST_SKIP() << "localhost does not name 127.0.0.1 first here";
    std::int32_t reason = 0;
    EXPECT_TRUE(logIn("localhost", 3, reason));
    EXPECT_TRUE(refusals.empty());
    // Said in the verifier's words, as this side's refusal.
    expectRefused("127.0.0.1", 3, "the device's TLS certificate is not valid for 127.0.0.1: IP address mismatch");
}

// With authorities no certificate is pinned, but what a device has shown of
// its mode is remembered all the same, under the name it was asked for and
// held across the ports of that name: a path that answers for it in clear
// (mode 0, with no certificate to show) or in a lower mode gets no login.
TEST_F(ClientDeviceModes, CaModeRefusesAModeBelowTheOneTheDeviceShowed) {
    const auto context = trustingDevices();
    ASSERT_NE(context, nullptr);
    if (!localhostIsIpv4Loopback()) GTEST_SKIP() << "localhost does not name 127.0.0.1 first here";
    const std::string file = context->file();
    const std::string port = std::to_string(device.port());
    const std::string at = "[localhost]:" + port;
    std::int32_t reason = 0;
    EXPECT_TRUE(logIn("localhost", 4, reason));
    EXPECT_EQ(context->content(), at + " tls-mode 4\n");
    for (const int lower : {0, 2}) {
        SCOPED_TRACE(lower);
        expectRefused(
            "localhost", lower,
            at + " now offers TLS mode " + std::to_string(lower) + ", but " + file +
                " (line 1) records that it used TLS mode 4. " +
                (lower == 0 ? "Someone may be turning TLS off to read the login, password included, and to answer "
                              "in the device's place"
                            : "Someone may be lowering the mode to read the first 1024 bytes of each body of streamed "
                              "media, which TLS mode 4 encrypts (the login stays encrypted)") +
                ", so it is refused. If the device's TLS mode was lowered on purpose, replace line 1 of " + file +
                " with \"" + at + " tls-mode " + std::to_string(lower) + "\". At TLS mode " + std::to_string(lower));
    }
    ScriptedDevice otherPort;
    expectRefusedAt(otherPort, otherPort.port(), "localhost", 0,
                    "[localhost]:" + std::to_string(otherPort.port()) +
                        " offers TLS mode 0, but its address is known with TLS mode 4 at port " + port + " (" + file +
                        ", line 1).");
    // The device itself, at its mode.
    EXPECT_TRUE(logIn("localhost", 4, reason));
    EXPECT_TRUE(refusals.empty());
    EXPECT_EQ(context->content(), at + " tls-mode 4\n");
}

// A lowest TLS mode refuses a device that asks for less before the login,
// whether it is pinned or not. Less is in what the mode protects: a lowest
// mode of 3, which encrypts everything, refuses mode 4, and one of 4 lets
// mode 3 in.
TEST_F(ClientDeviceModes, ADeviceBelowTheLowestTlsModeGetsNoLogin) {
    ASSERT_TRUE(setUpClientTls());
    struct Case {
        int lowest;
        std::vector<int> refused;
        std::vector<int> admitted;
    };
    // Below is in what the modes protect, from least to most: 0, 1, 2, 4, 3.
    for (const Case& c : {Case{2, {0, 1}, {2}}, Case{3, {4, 2}, {3}}, Case{4, {2}, {4, 3}}}) {
        TlsClientSettings settings;
        settings.verify = TlsVerify::kNone;
        settings.minTlsMode = c.lowest;
        ClientTlsContext context(settings);
        ASSERT_TRUE(context.ok());
        for (const int mode : c.refused) {
            SCOPED_TRACE("lowest " + std::to_string(c.lowest) + ", mode " + std::to_string(mode));
            expectRefused("127.0.0.1", mode, "below the lowest mode allowed (" + std::to_string(c.lowest) + ")");
        }
        for (const int mode : c.admitted) {
            SCOPED_TRACE("lowest " + std::to_string(c.lowest) + ", mode " + std::to_string(mode));
            std::int32_t reason = 0;
            EXPECT_TRUE(logIn("127.0.0.1", mode, reason));
        }
    }
}

// The mode comes in clear, so the path can rewrite it to one the protocol
// does not have: such a hello gets no handshake and no login (which would
// then leave in clear), even from a device pinned at mode 4, and the pin
// stays as it was.
TEST_F(ClientDeviceModes, AHelloNamingATlsModeThatDoesNotExistGetsNoLogin) {
    const auto pins = pinning();
    ASSERT_NE(pins, nullptr);
    std::int32_t reason = 0;
    EXPECT_TRUE(logIn("127.0.0.1", 4, reason));
    const std::string pinned = pins->content();
    EXPECT_NE(pinned.find(" tls-mode 4\n"), std::string::npos) << pinned;
    for (const int unknown : {5, 255, -1}) {
        SCOPED_TRACE(unknown);
        expectRefused("127.0.0.1", unknown,
                      "[127.0.0.1]:" + std::to_string(device.port()) + " sent a malformed hello: it names TLS mode " +
                          std::to_string(unknown) + ",");
        EXPECT_EQ(pins->content(), pinned);
    }
}

// A device found through the remote connection service is pinned under its
// registered name and the port asked for, whatever address the gateway gave.
TEST_F(ClientDeviceModes, ARegisteredNameIsPinnedAsNamed) {
    const auto pins = pinning();
    ASSERT_NE(pins, nullptr);
    makeFacade(1, 1);
    std::atomic<bool> login{false};
    device.serve(loggingDevice(2, login));
    ConnectInfo info = infoFor("127.0.0.1", device.port());
    info.tlsPeerName = G2String(u"front door");
    info.tlsPeerPort = 8016;
    const std::int32_t handle = facade->connect(info, 0);
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(facade->waitForConnects(1));
    facade->disconnect(handle, false, false);
    ASSERT_TRUE(facade->waitForDisconnects(1));
    EXPECT_TRUE(device.finish());
    EXPECT_TRUE(login.load());
    EXPECT_EQ(pins->content().rfind("[front%20door]:8016 sha256 ", 0), 0u) << pins->content();
}

// ---- refusals as the application sees them -------------------------------------------------------

struct WireRefusal {
    const char* name;
    std::uint8_t clientKind;
    std::function<void(DeviceConnection&)> script;
    std::int32_t reason;
};

TEST_F(ClientDevice, RefusalsReachOnDisconnectedWithTheirReasons) {
    setUpClientTls();
    G2OvixDisconnectInfo statement;
    statement.reason = 7;
    const auto answerHello = [](DeviceConnection& c, const Bytes& reply) {
        if (!expectHello(c)) return false;
        return c.send(reply);
    };
    const std::vector<WireRefusal> cases = {
        {"hello refused (type 9)", 0, [&](DeviceConnection& c) { answerHello(c, packetOf(9, {})); c.waitForClose(); }, 2},
        {"device hangs up on the hello", 0, [&](DeviceConnection& c) { expectHello(c); c.close(); }, 2},
        {"client refused in the hello reply", 0,
         [&](DeviceConnection& c) { answerHello(c, helloRefusal()); c.waitForClose(); }, 3},
        {"wrong protocol identifier", 0,
         [&](DeviceConnection& c) {
             HelloReply r;
             r.protocolId = 1;
             answerHello(c, helloReply(r));
             c.waitForClose();
         },
         4},
        {"wrong password", 0,
         [&](DeviceConnection& c) {
             answerHello(c, helloReply(HelloReply{}));
             c.readPacket();
             LoginReply r;
             r.flags = 0;
             c.send(loginReply(r));
             c.waitForClose();
         },
         4},
        {"refused with the device's reason", 0,
         [&](DeviceConnection& c) {
             answerHello(c, helloReply(HelloReply{}));
             c.readPacket();
             LoginReply r;
             r.flags = 0;
             r.disconnectInfo = &statement;
             c.send(loginReply(r));
             c.waitForClose();
         },
         7},
        {"restricted client without bit 14", 3,
         [&](DeviceConnection& c) {
             answerHello(c, helloReply(HelloReply{}));
             c.readPacket();
             c.send(loginReply(LoginReply{}));
             c.waitForClose();
         },
         25},
        {"TLS asked for but never spoken", 0,
         [&](DeviceConnection& c) {
             HelloReply r;
             r.info.network.sslMode = 1;
             answerHello(c, helloReply(r));
             c.sendClear(Bytes(64, 0x55));
             c.waitForClose();
         },
         27},
    };
    for (const WireRefusal& w : cases) {
        SCOPED_TRACE(w.name);
        makeFacade(1, 1);
        device.serve(w.script);
        ConnectInfo info = infoFor("127.0.0.1", device.port());
        info.clientKind = w.clientKind;
        const std::int32_t handle = facade->connect(info, 9);
        ASSERT_GE(handle, 0);
        ASSERT_TRUE(facade->waitForDisconnects(1));
        const auto d = facade->disconnects();
        EXPECT_EQ(d[0].handle, handle);
        EXPECT_EQ(d[0].reason, w.reason);
        EXPECT_EQ(d[0].userValue, 9);
        EXPECT_TRUE(facade->connects().empty());
        EXPECT_TRUE(device.finish());
    }
}

// ---- connect failures -------------------------------------------------------------------------------

TEST_F(ClientDevice, ClosedPortGivesReason10) {
    ClosedPort closed;
    const std::int32_t handle = facade->connect(infoFor("127.0.0.1", closed.port()), 1);
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(facade->waitForDisconnects(1));
    EXPECT_EQ(facade->disconnects()[0].reason, 10);
    EXPECT_EQ(facade->disconnects()[0].handle, handle);
    EXPECT_TRUE(handlesGone());
}

// A name that does not resolve fails with the connect itself, not after a
// time-out (the facade's idle time-out is 20 s, the record's connect
// time-out 5 s).
TEST_F(ClientDevice, UnresolvableNameFailsAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    const std::int32_t handle = facade->connect(infoFor("no-such-host.invalid", 80), 1);
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(facade->waitForDisconnects(1, 4s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_EQ(facade->disconnects()[0].reason, 0);
    EXPECT_TRUE(facade->connects().empty());
}

// The family is chosen before the dispatcher opens the channel; a
// dispatcher without contexts refuses every connect, so the session stays
// put for the look.
TEST_F(ClientDevice, AddressFamilyFollowsTheAddressText) {
    makeFacade(1, 0);
    struct Case {
        const char* host;
        std::int32_t family;
    };
    for (const Case& c : {Case{"127.0.0.1", AddressFamily::IPv4}, Case{"::1", AddressFamily::IPv6},
                          Case{"no-such-host.invalid", AddressFamily::IPv6}}) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(facade->connect(infoFor(c.host, 80), 0), -1);
        EXPECT_EQ(facade->session(0)->addressFamily(), c.family);
        EXPECT_EQ(facade->handleCount(), 0);
    }
}

// ---- channels and handles ---------------------------------------------------------------------------

TEST_F(ClientDevice, BusyChannelsAndRefusingDispatcherGiveMinusOne) {
    makeFacade(2, 1);  // two channels, one context
    device.serve([](DeviceConnection& c) { c.waitForClose(); });
    const std::int32_t first = facade->connect(infoFor("127.0.0.1", device.port()), 0);
    ASSERT_GE(first, 0);
    waitForAccepted(1);
    EXPECT_EQ(facade->connect(infoFor("127.0.0.1", device.port()), 0), -1) << "no free context";
    EXPECT_EQ(facade->handleCount(), 1) << "the refused connect's handle is removed again";

    makeFacade(1, 2);  // one channel
    device.serve([](DeviceConnection& c) { c.waitForClose(); });
    ASSERT_GE(facade->connect(infoFor("127.0.0.1", device.port()), 0), 0);
    waitForAccepted(2);
    EXPECT_EQ(facade->connect(infoFor("127.0.0.1", device.port()), 0), -1) << "no free channel";
    EXPECT_EQ(facade->handleCount(), 1);
    facade->stop();
    EXPECT_EQ(facade->handleCount(), 0);
    EXPECT_EQ(facade->session(0), nullptr);
}

// A started facade has no key pair until a login needs one; the first
// login makes it, and every login of the facade carries that same public key.
TEST_F(ClientDevice, KeyPairIsMadeByTheFirstLoginAndEveryLoginCarriesIt) {
    EXPECT_FALSE(facade->hasKeyPair());
    EXPECT_EQ(facade->handleCount(), 0);
    std::vector<G2String> keys;
    std::mutex keysMutex;
    TestRemoteProduct product;
    product.caps.extendedLogin = true;
    device.serve(
        [&](DeviceConnection& c) {
            if (!expectHello(c)) return;
            HelloReply r;
            r.info.product = &product;
            ASSERT_TRUE(c.send(helloReply(r)));
            const auto login = c.readPacket();
            ASSERT_TRUE(login.has_value());
            ASSERT_EQ(login->type, 1);
            BodyReader reader(*login);
            G2String key;
            reader.archiveAt(80).readObject(1, key);
            std::lock_guard<std::mutex> lock(keysMutex);
            keys.push_back(key);
        },
        2);
    ASSERT_GE(facade->connect(infoFor("127.0.0.1", device.port()), 0), 0);
    ASSERT_TRUE(facade->waitForDisconnects(1));
    ASSERT_GE(facade->connect(infoFor("127.0.0.1", device.port()), 0), 0);
    ASSERT_TRUE(facade->waitForDisconnects(2));
    ASSERT_TRUE(device.finish());
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(facade->hasKeyPair());
    EXPECT_FALSE(keys[0].isEmpty());
    EXPECT_EQ(keys[0], facade->publicKeyText());
    EXPECT_EQ(keys[1], keys[0]);
}

}  // namespace
