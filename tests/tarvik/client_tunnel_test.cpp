// The tunnel handshake of a connection made through the local proxy: the
// session connects to the proxy's address, sends the tunnel description as
// packet 5500, and goes on with the hello when packet 5501 reports success,
// or closes with the reason it carries.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "pemra/SelectDispatcher.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
#include "support/ClientHarness.h"
#include "support/DevicePackets.h"
#include "support/ScriptedDevice.h"
#include "support/TestClientFacade.h"
#include "tarvik/ClientSession.h"

using namespace Ovix;
using namespace OvixTest;

namespace {

std::shared_ptr<G2QivProxyConnectionInfo> descriptionFor(std::uint16_t proxyPort) {
    auto d = std::make_shared<G2QivProxyConnectionInfo>();
    d->deviceName = u"camera-7";
    d->port = 9000;
    d->tunnelAddress = SocketAddress(G2String(u"127.0.0.1"), proxyPort, true);
    d->pathOrder = {1, 3, 4};
    return d;
}

// The description packet 5500 carries, read back.
G2QivProxyConnectionInfo readRequest(const Bytes& bytes) {
    DevicePacket p;
    p.kind = 2;
    p.type = static_cast<std::uint16_t>(bytes.at(2) | (bytes.at(3) << 8));
    p.header.assign(bytes.begin(), bytes.begin() + 8);
    p.body.assign(bytes.begin() + 8, bytes.end());
    EXPECT_EQ(p.type, 5500);
    BodyReader reader(p);
    G2QivProxyConnectionInfo out;
    reader.archiveAt(0).readObject(1, out);
    return out;
}

TEST(ClientTunnel, DescriptionGoesFirstAndSuccessLeadsToTheHello) {
    ClientHarness h;
    ConnectInfo info = ClientHarness::basicInfo();
    info.address = u"device.example";  // not where the session connects
    info.proxyConnectionInfo = descriptionFor(8176);
    h.attach(info);
    ASSERT_TRUE(h.context().connectTarget.has_value());
    EXPECT_EQ(h.context().connectTarget->port(), 8176);
    EXPECT_EQ(h.context().connectTarget->address(), G2String(u"127.0.0.1"));

    h.connected();
    EXPECT_EQ(h.session().loginState(), ClientSession::kStateSendingTunnelRequest);
    ASSERT_EQ(h.context().sent.size(), 1u);
    const G2QivProxyConnectionInfo sent = readRequest(h.lastSent().bytes);
    EXPECT_EQ(sent.deviceName, G2String(u"camera-7"));
    EXPECT_EQ(sent.port, 9000);
    EXPECT_EQ(sent.pathOrder, (std::vector<std::uint8_t>{1, 3, 4}));
    EXPECT_EQ(sent.tunnelAddress.address(), G2String(u"127.0.0.1"));
    EXPECT_EQ(sent.tunnelAddress.port(), 8176);
    EXPECT_EQ(h.lastSent().priority, 1);
    h.sendDone();
    EXPECT_EQ(h.session().loginState(), ClientSession::kStateWaitTunnelResult);

    h.deliver(tunnelResult(0, 3));
    EXPECT_EQ(h.session().tunnelPath(), 3);
    EXPECT_EQ(h.session().loginState(), ClientSession::kStateSendingHello);
    ASSERT_EQ(h.context().sent.size(), 2u);
    EXPECT_EQ(h.lastSent().bytes.at(0), 10) << "the hello follows";
}

TEST(ClientTunnel, FailureClosesWithTheReasonOfTheResult) {
    ClientHarness h;
    ConnectInfo info = ClientHarness::basicInfo();
    info.proxyConnectionInfo = descriptionFor(8176);
    h.attach(info);
    h.connectAndHello();
    h.deliver(tunnelResult(1, 2, 13));
    EXPECT_EQ(h.session().loginState(), ClientSession::kStateTunnelFailed);
    EXPECT_EQ(h.session().tunnelPath(), 2);
    ASSERT_TRUE(h.context().closeRequested);
    EXPECT_EQ(h.context().sent.size(), 1u);
    h.closed();
    ASSERT_EQ(h.facade().disconnects().size(), 1u);
    EXPECT_EQ(h.facade().disconnects()[0].reason, 13);
}

TEST(ClientTunnel, DescriptionWithoutProxyAddressConnectsDirectly) {
    ClientHarness h;
    ConnectInfo info = ClientHarness::basicInfo();
    info.port = 4000;
    info.proxyConnectionInfo = std::make_shared<G2QivProxyConnectionInfo>();
    h.attach(info);
    EXPECT_EQ(h.context().connectTarget->port(), 4000);
    h.connected();
    EXPECT_EQ(h.lastSent().bytes.at(0), 10);
}

// Over loopback: the scripted device plays the local proxy.
TEST(ClientTunnel, ThroughTheProxyOnLoopback) {
    ScriptedDevice proxy;
    SelectDispatcher dispatcher(2, 0, G2String(u"ClientTunnel"), 65536, 4096);
    dispatcher.setPassTimeout(50);
    auto facade = std::make_unique<TestClientFacade>(2, dispatcher, 20000);
    ASSERT_TRUE(facade->start());

    for (const bool succeed : {true, false}) {
        SCOPED_TRACE(succeed);
        proxy.serve([succeed](DeviceConnection& c) {
            const auto request = c.readPacket();
            ASSERT_TRUE(request.has_value());
            EXPECT_EQ(request->type, 5500);
            EXPECT_EQ(readRequest(request->bytes()).deviceName, G2String(u"camera-7"));
            if (!succeed) {
                ASSERT_TRUE(c.send(tunnelResult(1, 4, 17)));
                EXPECT_TRUE(c.waitForClose());
                return;
            }
            ASSERT_TRUE(c.send(tunnelResult(0, 1)));
            const auto hello = c.readPacket();
            ASSERT_TRUE(hello.has_value());
            EXPECT_EQ(hello->type, 10);
            ASSERT_TRUE(c.send(helloReply(HelloReply{})));
            ASSERT_TRUE(c.readPacket().has_value());
            ASSERT_TRUE(c.send(loginReply(LoginReply{})));
            EXPECT_TRUE(c.waitForClose());
        });
        ConnectInfo info = ClientHarness::basicInfo();
        info.address = u"no-such-host.invalid";
        info.proxyConnectionInfo = descriptionFor(proxy.port());
        const std::size_t before = facade->disconnects().size();
        const std::int32_t handle = facade->connect(info, 0);
        ASSERT_GE(handle, 0);
        if (succeed) {
            ASSERT_TRUE(facade->waitForConnects(1));
            facade->disconnect(handle, false, false);
        }
        ASSERT_TRUE(facade->waitForDisconnects(before + 1));
        EXPECT_EQ(facade->disconnects().back().reason, succeed ? 1 : 17);
        EXPECT_TRUE(proxy.finish());
    }
    facade.reset();
}

}  // namespace
