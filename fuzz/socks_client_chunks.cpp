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
#include "core/runtime/G2Lock.h"
#include "core/text/G2Secret.h"
#include "pemra/Packet.h"
#include "qiv/G2SocksClientFacade.h"
#include "records/network/G2NetworkInfo.h"
#include "tarvik/ClientSession.h"
#include "tarvik/ConnectInfo.h"
#include "tests/support/IdleDispatcher.h"
#include "tests/tarvik/support/FakeContext.h"

namespace {

using namespace Ovix;

class FuzzSocksFacade : public G2SocksClientFacade {
public:
    explicit FuzzSocksFacade(Dispatcher& dispatcher) : G2SocksClientFacade(1, dispatcher, 1000) {}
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

    // Binds channel 0 with a new handle and hands the session the record.
    void attach(const ConnectInfo& info) {
        G2ScopedLock lock(facadeMutex());
        handleMap().add(0, allocateHandle());
        session(0)->acquire(0);
        static_cast<ClientSession*>(session(0))->setConnectInfo(info);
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
    auto completeSends = [&] {
        while (done < context.sent.size()) {
            const OvixTest::SentRecord& r = context.sent[done++];
            session.sendCompleted(0, r.key, static_cast<std::uint32_t>(r.bytes.size()));
        }
    };
    try {
        f.attach(info);
        session.connectCompleted(0);
        completeSends();
        std::uint32_t state = 0x9E3779B9u ^ data[1];
        std::size_t at = 2;
        while (at < size && !context.closeRequested) {
            state = state * 1103515245u + 12345u;
            const std::size_t chunk = 1 + (state >> 16) % 64;
            const std::size_t n = chunk < size - at ? chunk : size - at;
            // One completed raw receive, as the dispatcher hands it over.
            Packet packet(true, static_cast<std::uint32_t>(n));
            packet.begin(0, Packet::kKindRaw);
            packet.writeBytes(data + at, static_cast<std::uint32_t>(n));
            packet.end(false);
            session.packetReceived(packet);
            at += n;
            completeSends();
        }
    } catch (const G2Exception&) {
        // The dispatcher closes a connection whose session raised.
    }
    // The connection ends; the session is free for the next input.
    session.connectionClosed();
    if (!session.isReleased()) __builtin_trap();
    return 0;
}
