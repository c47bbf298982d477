// The login client against a recorder on loopback: the connected message with
// its packed values (camera count from the video server's capabilities, from
// the legacy table, unknown), the disconnected message with its reasons, and
// the client's behaviour without a facade.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "control/LoginClientFacade.h"
#include "control/LoginClientMessages.h"
#include "control/Tolvaris_LoginClient.h"
#include "pemra/SocketAddress.h"
#include "product/G2LegacyCameraCount.h"
#include "product/G2ProductInfoRecorders.h"
#include "support/LoginDevice.h"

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
};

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
        ASSERT_NE(f.client.networkInfo(0), nullptr);
        EXPECT_EQ(f.client.networkInfo(0)->ports[0], 8200);
        EXPECT_EQ(f.client.networkInfo(1), nullptr);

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
        for (int i = 0; i < 2000 && f.client.networkInfo(0) != nullptr; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(f.client.networkInfo(0), nullptr);
    }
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

TEST(LoginClient, WithoutAFacadeNothingHappens) {
    ControlWindow window;
    Tolvaris_LoginClient client(window.queue, window.hwnd);
    ConnectInfo info;
    std::int32_t lookup = 5;
    EXPECT_EQ(client.connect(G2String(u"x"), info, SocketAddress(), SocketAddress(), 0, &lookup), -1);
    EXPECT_EQ(lookup, 5);
    EXPECT_EQ(client.networkInfo(0), nullptr);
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
