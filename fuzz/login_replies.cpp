// libFuzzer target: arbitrary hello and login replies fed to a client
// session, in splits chosen by the input, after a hello of a form chosen by
// the input. The session answers as it would on a connection (extended
// hello, TLS start, login request of any of the three forms); every send and
// TLS request is completed at once. Only G2Exceptions may leave the session
// (the dispatcher closes that connection on them); anything else is a
// finding. Each input ends with the connection's close, which must reset the
// session for the next one.
//
// Input: byte 0 options, byte 1 the seed of the split sizes, then the bytes
// the device sends.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/object/G2Exception.h"
#include "core/runtime/G2Lock.h"
#include "product/G2ProductInfo.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "tarvik/ClientFacade.h"
#include "tarvik/ClientPacketAnalyzer.h"
#include "tarvik/ClientSession.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/DeviceProductServices.h"
#include "tests/support/IdleDispatcher.h"
#include "fuzz/SessionFeed.h"
#include "tests/tarvik/support/FakeContext.h"

namespace {

using namespace Ovix;

class FuzzFacade : public OvixFuzz::AttachableFacade<ClientFacade> {
public:
    explicit FuzzFacade(Dispatcher& dispatcher) : AttachableFacade(1, dispatcher, 1000) {}
    ~FuzzFacade() override { stop(); }

    bool onConnected(std::int32_t, std::int32_t) override { return true; }
    void onDisconnected(std::int32_t, std::int32_t, std::int32_t) override {}
    ClientPacketAnalyzer* packetAnalyzerForVersion(const VersionInfo&) override {
        return withAnalyzer ? &analyzer_ : nullptr;
    }

    bool withAnalyzer = true;

private:
    ClientPacketAnalyzer analyzer_;
};

class FuzzContext : public OvixTest::FakeContext {
public:
    void asyncSslConnect() override { ++tlsRequests; }
    int tlsRequests = 0;
};

// The product steering of this input.
G2ProductInfoCaps::RemoteAccessableCaps g_caps;
bool g_remote = false;
std::int32_t g_basicFlag = -1;

const G2ProductInfoCaps::RemoteAccessableCaps* fuzzCaps(const G2ProductInfo&) { return g_remote ? &g_caps : nullptr; }
std::int32_t fuzzBasicFlag(const G2ProductInfo&) { return g_basicFlag; }

const DeviceProductServices& fuzzServices() {
    static const DeviceProductServices services{
        catalogueDeviceProductServices().createProductInfo, defaultDeviceProductServices().createLegacyProductInfo,
        &fuzzCaps, &fuzzBasicFlag, defaultDeviceProductServices().createRemoteStatus,
    };
    return services;
}

FuzzFacade& facade() {
    static OvixTest::IdleDispatcher dispatcher;
    static FuzzFacade* instance = [] {
        auto* f = new FuzzFacade(dispatcher);
        f->start();  // the key pair, once
        setDeviceProductServices(&fuzzServices());
        return f;
    }();
    return *instance;
}

// Completes the sends and TLS requests the session made.
void completeRequests(ClientSession& session, FuzzContext& context, std::size_t& done, bool tlsOk) {
    OvixFuzz::completeSends(session, context, done);
    while (context.tlsRequests > 0) {
        --context.tlsRequests;
        if (tlsOk) {
            session.sslConnectCompleted();
        } else {
            session.sslConnectFailed();
        }
        OvixFuzz::completeSends(session, context, done);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    FuzzFacade& f = facade();
    const std::uint8_t options = data[0];

    ConnectInfo info;
    info.address = u"127.0.0.1";
    info.port = 9;
    info.user = u"admin";
    if ((options & 0x40) == 0) info.password = G2Secret(u"secret");
    if ((options & 0x20) != 0) info.authToken = G2Secret(u"TOKEN");
    info.versionInfo.productType = 6;
    info.versionInfo.versionText = u"0100";
    info.versionInfo.oemCode = (options & 0x10) != 0 ? 171 : 0;
    info.legacyHello = (options & 0x01) != 0;
    info.waitForDeviceHello = (options & 0x02) != 0;
    info.clientKind = (options & 0x04) != 0 ? ConnectInfo::kClientKindRestricted : ConnectInfo::kClientKindPlain;
    g_remote = (options & 0x08) != 0;
    g_caps.extendedLogin = true;
    g_caps.value23 = 1;
    g_caps.list24 = {0};
    g_basicFlag = (options & 0x80) != 0 ? 0 : -1;
    f.withAnalyzer = (data[1] & 0x80) == 0;
    const bool tlsOk = (data[1] & 0x40) == 0;

    FuzzContext context;
    auto& session = *static_cast<ClientSession*>(f.session(0));
    context.bind(&session);
    std::size_t done = 0;
    try {
        f.attach(info);
        session.connectCompleted(0);
        completeRequests(session, context, done, tlsOk);
        if (!context.closeRequested) {
            OvixFuzz::feedInChunks(data + 2, size - 2, data[1], [&](const std::uint8_t* bytes, std::size_t n) {
                context.deliver(bytes, n);
                completeRequests(session, context, done, tlsOk);
                return !context.closeRequested;
            });
        }
    } catch (const G2Exception&) {
        // A malformed reply: the dispatcher closes this connection.
    }
    // The connection ends; the session is free for the next input.
    session.connectionClosed();
    if (!session.isReleased()) __builtin_trap();
    return 0;
}
