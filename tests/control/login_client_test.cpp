// The login client against a recorder on loopback: the connected message with
// its packed values (camera count from the video server's capabilities, from
// the legacy table, unknown; and from the sim-recorder program's record), the
// disconnected message with its reasons, the client's behaviour without a
// facade, and the gateway lookup before the login against a test gateway.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "control/LoginClientFacade.h"
#include "control/LoginClientMessages.h"
#include "control/Tolvaris_LoginClient.h"
#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "pemra/SocketAddress.h"
#include "platform/testcontrol/HostTestSupport.h"
#include "product/G2LegacyCameraCount.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "qiv/G2QivElementRecords.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
#include "support/DevicePackets.h"
#include "support/LoginDevice.h"
#include "support/ScriptedDevice.h"
#include "support/SimRecorderProcess.h"
#include "support/TestGateway.h"
#include "tarvik/ProxyConnectionAccess.h"
#include "tarvik/ServerNetworkInfo.h"

using namespace Ovix;
using namespace OvixTest;

namespace {

std::unique_ptr<G2ProductInfo> makeNvr(std::uint8_t cameras) {
    auto nvr = std::make_unique<G2ProductInfo_NVR>(1, 3000, 0, 0, G2String(u"NVR"));
    nvr->deviceCaps.cameraCount = cameras;
    nvr->remoteAccessableCaps.extendedLogin = true;
    return nvr;
}

struct Fixture {
    ControlWindow window;
    LoginDevice device;
    Tolvaris_LoginClient client{window.queue, window.hwnd};

    Fixture() { client.init(1); }
    ~Fixture() { client.stop(); }

    std::int32_t connect(const char* password = "1234") {
        std::int32_t lookup = 77;
        const std::int32_t handle =
            client.connect(G2String(u"dev"), device.connectInfo(password), SocketAddress(), SocketAddress(), 0, &lookup);
        // Without the name service no lookup happens.
        EXPECT_EQ(lookup, 77);
        return handle;
    }

    // The login of "admin" to the device the gateway knows by name; the
    // caller's port (1) is nobody's, so the address must come from the gateway.
    std::int32_t lookUpAndConnect(const TestGateway& gateway, const SocketAddress& localProxy, std::int32_t& code) {
        code = 77;
        return client.connect(G2String(u"Front door"), LoginDevice::connectInfoFor(kDeviceName, 1, "1234"),
                              gateway.address(), localProxy, 0, &code);
    }
    static constexpr const char16_t* kDeviceName = u"front-door";
};

// The gateway's answer for a device at 127.0.0.1:port, reached directly
// (path 2: the address of type 0).
ResultSpec deviceAt(std::uint16_t port) {
    ResultSpec r;
    r.element.addresses = {{0, u"127.0.0.1"}, {1, u"127.0.0.1"}};
    r.element.ports = {{1, port}};
    r.paths = {2};
    return r;
}

}  // namespace

TEST(LoginClient, ConnectedCarriesCameraCountProductCodeAndType) {
    ASSERT_EQ(legacyCameraCount(10, 4), 16);
    ASSERT_EQ(legacyCameraCount(10, 99), -1);
    struct Row {
        const char* what;
        bool catalogue;     // the client reads the description with the catalogue
        bool videoServer;   // the device describes itself as a recorder with 24 cameras
        std::int32_t code;  // the hello's product code (type 10)
        std::uint32_t cameras;
    };
    const Row rows[] = {
        {"video server: its own count wins over the table", true, true, 4, 24},
        {"no video server: the legacy table", false, false, 4, 16},
        {"no video server, pair unknown", false, false, 99, 0xFFFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedCatalogue services(row.catalogue);
        Fixture f;
        f.device.setVersion(10, row.code);
        f.device.product = row.videoServer ? makeNvr(24) : std::make_unique<G2ProductInfo>(2, 1, 1000, 0, G2String(u"x"));
        ASSERT_TRUE(f.device.start());
        const std::int32_t handle = f.connect();
        ASSERT_GE(handle, 1000);
        EXPECT_EQ(f.client.addressText(), "127.0.0.1");

        Posted connected;
        ASSERT_TRUE(f.window.waitFor(WM_LOGIN_CONNECTED, &connected));
        EXPECT_EQ(connected.message, 2024u);
        EXPECT_EQ(connected.wParam, (row.cameras << 16) | 0u);
        EXPECT_EQ(connected.lParam, static_cast<std::intptr_t>((static_cast<std::uint32_t>(row.code) << 16) | 10u));
        ASSERT_TRUE(f.client.networkInfo(0).has_value());
        EXPECT_EQ(f.client.networkInfo(0)->ports[0], 8200);
        EXPECT_FALSE(f.client.networkInfo(1).has_value());

        // One channel: a second connection is refused while the first lives.
        EXPECT_EQ(f.connect(), -1);

        // A local logout: reason 1, user value 0.
        f.client.disconnect(0);
        Posted disconnected;
        ASSERT_TRUE(f.window.waitFor(WM_LOGIN_DISCONNECTED, &disconnected));
        EXPECT_EQ(disconnected.message, 2025u);
        EXPECT_EQ(disconnected.wParam, 0u);
        EXPECT_EQ(disconnected.lParam, 1);
        // The slot is freed right after the report.
        for (int i = 0; i < 2000 && f.client.facade()->isValidHandle(handle); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(f.client.facade()->isValidHandle(handle));
    }
}

TEST(LoginClient, ADeviceThatClosesRightAfterTheLoginStillReportsItsPorts) {
    ScopedCatalogue services;
    Fixture f;
    f.device.network().ports = {9001, 9002, 9003, 0, 9004, 9005, 0, 0, 0};
    f.device.closeAfterLogin = true;
    ASSERT_TRUE(f.device.start());
    const std::int32_t handle = f.connect();
    ASSERT_GE(handle, 1000);
    ASSERT_TRUE(f.window.waitFor(WM_LOGIN_CONNECTED));
    ASSERT_TRUE(f.window.waitFor(WM_LOGIN_DISCONNECTED));
    // By the time the control would read them the session has been reset.
    for (int i = 0; i < 2000 && f.client.facade()->isValidHandle(handle); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(f.client.facade()->isValidHandle(handle));
    const std::optional<ServerNetworkInfo> network = f.client.networkInfo(0);
    ASSERT_TRUE(network.has_value());
    EXPECT_EQ(network->ports[ServerNetworkInfo::kWatchPort], 9002);
    EXPECT_EQ(network->ports[ServerNetworkInfo::kSearchPort], 9003);
    EXPECT_EQ(network->ports[ServerNetworkInfo::kAdminPort], 9001);
    EXPECT_EQ(network->ports[ServerNetworkInfo::kAudioPort], 9004);
    EXPECT_EQ(network->ports[ServerNetworkInfo::kWebPort], 9005);
}

TEST(LoginClient, DisconnectedCarriesTheReason) {
    ScopedCatalogue services;
    // A refused login: reason 4.
    {
        Fixture f;
        f.device.product = makeNvr(8);
        ASSERT_TRUE(f.device.start());
        ASSERT_GE(f.connect("wrong"), 0);
        Posted disconnected;
        ASSERT_TRUE(f.window.waitFor(WM_LOGIN_DISCONNECTED, &disconnected));
        EXPECT_EQ(disconnected.wParam, 0u);
        EXPECT_EQ(disconnected.lParam, 4);
        EXPECT_FALSE(f.window.waitFor(WM_LOGIN_CONNECTED, nullptr, std::chrono::milliseconds(50)));
    }
    // The device closes a logged-in connection: the peer's close records no reason (0).
    {
        Fixture f;
        f.device.product = makeNvr(8);
        ASSERT_TRUE(f.device.start());
        ASSERT_GE(f.connect(), 0);
        ASSERT_TRUE(f.window.waitFor(WM_LOGIN_CONNECTED));
        f.device.dropConnections();
        Posted disconnected;
        ASSERT_TRUE(f.window.waitFor(WM_LOGIN_DISCONNECTED, &disconnected));
        EXPECT_EQ(disconnected.wParam, 0u);
        EXPECT_EQ(disconnected.lParam, 0);
    }
    // Nothing listens: the connect fails on the worker and is reported.
    {
        Fixture f;
        ConnectInfo info = f.device.connectInfo();  // the device never started: port 0 is refused
        info.port = 1;
        const std::int32_t handle =
            f.client.connect(G2String(u"dev"), info, SocketAddress(), SocketAddress(), 0, nullptr);
        if (handle >= 0) {
            Posted disconnected;
            ASSERT_TRUE(f.window.waitFor(WM_LOGIN_DISCONNECTED, &disconnected));
            EXPECT_NE(disconnected.lParam, 0);
        }
        EXPECT_FALSE(f.window.waitFor(WM_LOGIN_CONNECTED, nullptr, std::chrono::milliseconds(50)));
    }
}

TEST(LoginClient, ADisconnectWhileTheConnectionEndsDoesNothing) {
    // A page's IDisconnect followed by IFinalize disconnects the one channel
    // twice, and the connection may end between the two: the second finds its
    // handle valid and then gone. Here the device ends the connection while
    // the page's thread keeps asking to disconnect it.
    ScopedCatalogue services;
    int thrown = 0;
    for (int round = 0; round < 30 && thrown == 0; ++round) {
        Fixture f;
        f.device.product = makeNvr(8);
        ASSERT_TRUE(f.device.start());
        ASSERT_GE(f.connect(), 0);
        ASSERT_TRUE(f.window.waitFor(WM_LOGIN_CONNECTED));
        std::atomic<bool> ended{false};
        std::thread page([&] {
            while (!ended.load()) {
                try {
                    f.client.disconnect(0);
                } catch (...) {
                    ++thrown;
                }
            }
        });
        f.device.dropConnections();
        const bool reported = f.window.waitFor(WM_LOGIN_DISCONNECTED);
        // A little longer, across the release of the connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ended = true;
        page.join();
        ASSERT_TRUE(reported) << "round " << round;
    }
    EXPECT_EQ(thrown, 0);
}

TEST(LoginClient, WithoutAFacadeNothingHappens) {
    ControlWindow window;
    Tolvaris_LoginClient client(window.queue, window.hwnd);
    ConnectInfo info;
    std::int32_t lookup = 5;
    EXPECT_EQ(client.connect(G2String(u"x"), info, SocketAddress(), SocketAddress(), 0, &lookup), -1);
    EXPECT_EQ(lookup, 5);
    EXPECT_FALSE(client.networkInfo(0).has_value());
    EXPECT_FALSE(client.startUpgrade(0, "/nonexistent.rui"));
    client.disconnect(0);
    client.cancelUpgrade(0);
    client.postDisconnected(0, 1, 0);
    client.postUpgradeError(0, 12);
    window.pump(std::chrono::milliseconds(20));
    EXPECT_TRUE(window.posted.empty());

    // After stop the facade is gone again and the posts stop.
    client.init(1);
    ASSERT_NE(client.facade(), nullptr);
    client.stop();
    EXPECT_EQ(client.facade(), nullptr);
    client.postUpgradeSucceeded(0);
    window.pump(std::chrono::milliseconds(20));
    EXPECT_TRUE(window.posted.empty());
}

TEST(LoginClient, PostedValuesArePackedAsThirtyTwoBitHalves) {
    ControlWindow window;
    Tolvaris_LoginClient client(window.queue, window.hwnd);
    client.init(1);
    // Unknown handle: channel -1 travels as its 32-bit pattern; packed halves keep 16 bits.
    client.postDisconnected(-1, 10054, 0x12345);
    client.postUpgradeProgress(0, 51200, 99952);
    client.postUpgradeProgress(0, 0, 0);
    client.postUpgradeError(0, -3);
    client.postUpgradeSucceeded(0);
    window.pump(std::chrono::milliseconds(50));
    client.stop();
    ASSERT_EQ(window.posted.size(), 5u);
    EXPECT_EQ(window.posted[0].message, WM_LOGIN_DISCONNECTED);
    EXPECT_EQ(window.posted[0].wParam, 0xFFFFFFFFu);
    EXPECT_EQ(window.posted[0].lParam, static_cast<std::intptr_t>((0x2345u << 16) | 10054u));
    EXPECT_EQ(window.posted[1].message, WM_UPGRADE_PROGRESS);
    EXPECT_EQ(window.posted[1].lParam, 51);
    EXPECT_EQ(window.posted[2].lParam, 100);
    EXPECT_EQ(window.posted[3].message, WM_UPGRADE_ERROR);
    EXPECT_EQ(window.posted[3].lParam, -3);
    EXPECT_EQ(window.posted[4].message, WM_UPGRADE_SUCCEEDED);
    EXPECT_EQ(window.posted[4].lParam, 0);
}

TEST(LoginClient, ConnectedCarriesTheCameraCountOfTheSimRecorder) {
    // sim-recorder's hello says type 10, code 1, a pair the legacy table does
    // not know: the count can only come from the device's record.
    ASSERT_EQ(legacyCameraCount(10, 1), -1);
    HostTest::TempDir tmp;
    const std::string passwordFile = tmp.write("pw", "Corr3ct-horse\n");
    struct Row {
        const char* product;
        std::uint32_t cameras;
    };
    for (const Row& row : {Row{"nvr16", 16}, Row{"dvr4", 4}, Row{"ipcam", 1}}) {
        SCOPED_TRACE(row.product);
        SimRecorderProcess sim(OVIX_SIM_RECORDER, {"--listen", "127.0.0.1:0", "--user", "admin", "--password-file",
                                                   passwordFile, "--product", row.product});
        ASSERT_NE(sim.port(), 0) << sim.output();
        ScopedCatalogue services;
        ControlWindow window;
        Tolvaris_LoginClient client(window.queue, window.hwnd);
        client.init(1);
        const ConnectInfo info =
            LoginDevice::connectInfoFor(u"127.0.0.1", static_cast<std::uint16_t>(sim.port()), "Corr3ct-horse");
        ASSERT_GE(client.connect(G2String(u"sim"), info, SocketAddress(), SocketAddress(), 0, nullptr), 1000);

        Posted connected;
        ASSERT_TRUE(window.waitFor(WM_LOGIN_CONNECTED, &connected)) << sim.output();
        EXPECT_EQ(connected.wParam, (row.cameras << 16) | 0u);
        EXPECT_EQ(connected.lParam, static_cast<std::intptr_t>((1u << 16) | 10u));

        client.disconnect(0);
        Posted disconnected;
        ASSERT_TRUE(window.waitFor(WM_LOGIN_DISCONNECTED, &disconnected));
        EXPECT_EQ(disconnected.wParam, 0u);
        EXPECT_EQ(disconnected.lParam, 1);
        client.stop();
    }
}

// ---- the gateway lookup before the login ----

// Answers that must not lead anywhere: every one names a stand-in listener
// as the device, which must see no connection.
TEST(LoginClientLookup, FailedLookupsConnectNowhere) {
    ScriptedDevice standIn;
    const auto answerOf = [](std::uint32_t result, std::uint8_t type) {
        return [result, type](std::uint16_t port) {
            ResultSpec r = deviceAt(port);
            r.result = result;
            r.type = type;
            return resultReply(r);
        };
    };
    struct Row {
        const char* what;
        std::function<Bytes(std::uint16_t port)> reply;
        std::int32_t code;
    };
    const Row rows[] = {
        {"not registered", answerOf(3, 0), 201},
        {"refused", answerOf(7, 0), 202},
        {"larger than the reply buffer",
         [](std::uint16_t) { return kind4Header(1024, 10240 - kGatewayHeaderSize + 1); }, 1},
        {"element without an address",
         [](std::uint16_t port) {
             ResultSpec r = deviceAt(port);
             r.element.addresses.clear();
             return resultReply(r);
         },
         1},
        {"through the local proxy, none given", answerOf(0, 3), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedCatalogue services;
        Fixture f;
        standIn.serve([](DeviceConnection&) {});
        TestGateway gateway(answer(row.reply(standIn.port())));
        std::int32_t code = 0;
        EXPECT_EQ(f.lookUpAndConnect(gateway, SocketAddress(), code), -1);
        EXPECT_EQ(code, row.code);
        f.window.pump(std::chrono::milliseconds(100));
        EXPECT_TRUE(f.window.posted.empty());
        standIn.stopServing();
        EXPECT_EQ(standIn.accepted(), 0);
    }
}

TEST(LoginClientLookup, FoundDeviceIsReachedWhereTheGatewaySays) {
    ScopedCatalogue services;
    Fixture f;
    f.device.product = makeNvr(8);
    ASSERT_TRUE(f.device.start());
    TestGateway gateway(answer(resultReply(deviceAt(f.device.boundPort()))));
    std::int32_t code = 0;
    ASSERT_GE(f.lookUpAndConnect(gateway, SocketAddress(), code), 1000);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(f.client.addressText(), "127.0.0.1");
    Posted connected;
    ASSERT_TRUE(f.window.waitFor(WM_LOGIN_CONNECTED, &connected));
    EXPECT_EQ(connected.wParam, (8u << 16) | 0u);

    // The gateway was asked for the device by the caller's address.
    Bytes request = gateway.request();
    ASSERT_GT(request.size(), kGatewayHeaderSize);
    G2MemoryStream stream(request.data(), static_cast<std::uint32_t>(request.size()),
                          static_cast<std::uint32_t>(request.size()));
    stream.seek(kGatewayHeaderSize);
    G2Archive archive;
    archive.attach(stream, false);
    G2QivElementQueryInfo asked;
    ASSERT_TRUE(archive.readObject(1, asked));
    EXPECT_EQ(asked.elementName, G2String(Fixture::kDeviceName));
}

TEST(LoginClientLookup, ThroughTheLocalProxyTheTunnelRequestCarriesNoPassword) {
    ScopedCatalogue services;
    Fixture f;
    // The stand-in for the local proxy reads the tunnel request, then reports
    // that the device cannot be reached (path 4, reason 17).
    ScriptedDevice proxy;
    G2QivProxyConnectionInfo seen;
    bool read = false;
    proxy.serve([&seen, &read](DeviceConnection& c) {
        const auto request = c.readPacket();
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->type, kTunnelRequestType);
        BodyReader reader(*request);
        read = reader.archiveAt(0).readObject(1, seen);
        EXPECT_TRUE(c.send(tunnelResult(1, 4, 17)));
        EXPECT_TRUE(c.waitForClose());
    });
    ResultSpec r;
    r.type = 3;
    r.element.addresses = {{0, u"10.0.0.5"}, {1, u"198.51.100.20"}};
    r.element.ports = {{1, 8016}};
    r.services = {{1, SocketAddress(u"203.0.113.5", 9010, false)}};
    r.key = u"00ABCDEF";
    r.paths = {1, 3, 4};
    TestGateway gateway(answer(resultReply(r)));
    std::int32_t code = 0;
    ASSERT_GE(f.lookUpAndConnect(gateway, SocketAddress(G2String(u"127.0.0.1"), proxy.port(), false), code), 1000);
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(proxy.finish());
    ASSERT_TRUE(read);
    EXPECT_EQ(seen.deviceName, G2String(Fixture::kDeviceName));
    // The record travels on to the device in clear: the login inside the
    // tunnel carries the credentials, the record none.
    EXPECT_TRUE(seen.user.isEmpty());
    EXPECT_TRUE(seen.password.isEmpty());
    EXPECT_EQ(seen.displayName, G2String(u"Front door"));
    EXPECT_EQ(seen.port, 8016);
    EXPECT_EQ(seen.address1, G2String(u"198.51.100.20"));
    EXPECT_EQ(seen.peerId.toString(), G2String(u"001a2b3c4d5e"));
    EXPECT_EQ(seen.rendezvousServer.port(), 9010);
    EXPECT_EQ(seen.key.key, G2String(u"00ABCDEF"));
    EXPECT_EQ(seen.pathOrder, (std::vector<std::uint8_t>{1, 3, 4}));
    EXPECT_EQ(seen.tunnelAddress.port(), proxy.port());
    EXPECT_EQ(seen.mode, G2QivProxyConnectionInfo::kModeLookup);

    Posted disconnected;
    ASSERT_TRUE(f.window.waitFor(WM_LOGIN_DISCONNECTED, &disconnected));
    EXPECT_EQ(disconnected.lParam, 17);
    EXPECT_FALSE(f.window.waitFor(WM_LOGIN_CONNECTED, nullptr, std::chrono::milliseconds(50)));
}
