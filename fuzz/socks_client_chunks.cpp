// libFuzzer target: the SOCKS client session's receive path, fed a server's
// bytes in chunks chosen by the input as a dispatcher hands them over: the
// chunks go to the negotiation (method selection, authentication, CONNECT
// reply) and, once the tunnel is open, through the session's packet analyzer
// to the facade. The facade asks for the tunnel as soon as the negotiation
// succeeds and takes every tunnel chunk. Sends are completed at once. Nothing
// may crash; each input ends with the connection's close, which must free
// the channel for the next one.
//
// Input: byte 0 options (bit 0 offer the challenge method, bit 1 a user name,
// bits 2-3 the target's address form), byte 1 the seed of the chunk sizes,
// then the server's bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/object/G2Exception.h"
#include "core/text/G2Secret.h"
#include "pemra/Packet.h"
#include "qiv/G2SocksClientFacade.h"
#include "records/network/G2NetworkInfo.h"
#include "tarvik/ClientSession.h"
#include "tarvik/ConnectInfo.h"
#include "tests/support/IdleDispatcher.h"
#include "fuzz/SessionFeed.h"
#include "tests/tarvik/support/FakeContext.h"

namespace {

using namespace Ovix;

class FuzzSocksFacade : public OvixFuzz::AttachableFacade<G2SocksClientFacade> {
public:
    explicit FuzzSocksFacade(Dispatcher& dispatcher) : AttachableFacade(1, dispatcher, 1000) {}
    ~FuzzSocksFacade() override { stop(); }

    bool onConnected(std::int32_t, std::int32_t) override { return true; }
    void onDisconnected(std::int32_t, std::int32_t, std::int32_t) override {}
    void onNegotiated(std::int32_t handle, bool success) override {
        if (success) sendConnectRequest(handle, target);
    }
    std::uint32_t onDataReceived(std::int32_t, Packet& packet) override {
        tunnelBytes += packet.totalLength();
        return 65536;
    }

    G2NetworkInfo target;
    std::size_t tunnelBytes = 0;
};

FuzzSocksFacade& facade() {
    static OvixTest::IdleDispatcher dispatcher;
    static FuzzSocksFacade* instance = [] {
        auto* f = new FuzzSocksFacade(dispatcher);
        f->start();
        return f;
    }();
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    FuzzSocksFacade& f = facade();
    const std::uint8_t options = data[0];
    f.setChapSecret(G2Secret((options & 1) != 0 ? u"chap secret" : u""));
    const std::int32_t kinds[] = {0, -1, 2, 7};
    f.target.addressType = kinds[(options >> 2) & 3];
    f.target.address = f.target.addressType == 2 ? G2String(u"recorder.example") : G2String(u"192.0.2.7");
    f.target.port[0] = 8200;

    ConnectInfo info;
    info.address = u"127.0.0.1";
    info.port = 1080;
    info.user = (options & 2) != 0 ? G2String(u"user") : G2String();
    info.password = G2Secret(u"pw");

    OvixTest::FakeContext context;
    auto& session = *static_cast<ClientSession*>(f.session(0));
    context.bind(&session);
    std::size_t done = 0;
    try {
        f.attach(info);
        session.connectCompleted(0);
        OvixFuzz::completeSends(session, context, done);
        if (!context.closeRequested) {
            OvixFuzz::feedInChunks(data + 2, size - 2, data[1], [&](const std::uint8_t* bytes, std::size_t n) {
                // One completed raw receive, as the dispatcher hands it over.
                Packet packet(true, static_cast<std::uint32_t>(n));
                packet.begin(0, Packet::kKindRaw);
                packet.writeBytes(bytes, static_cast<std::uint32_t>(n));
                packet.end(false);
                session.packetReceived(packet);
                OvixFuzz::completeSends(session, context, done);
                return !context.closeRequested;
            });
        }
    } catch (const G2Exception&) {
        // The dispatcher closes a connection whose session raised.
    }
    // The connection ends; the session is free for the next input.
    session.connectionClosed();
    if (!session.isReleased()) __builtin_trap();
    return 0;
}
