// libFuzzer target: one received packet through the client's dispatch.
// Input: a u16 packet type (little-endian), then the body. Every row of the
// catalogue reads its body and calls its handler on a facade that keeps
// nothing; only G2Exceptions may come out (the session closes that
// connection on them), anything else is a finding. Seeds: every row written
// with sample values (fuzz/seeds/client_dispatch).

#include <cstddef>
#include <cstdint>

#include "core/object/G2Exception.h"
#include "pemra/Packet.h"
#include "tarvik/ClientFacade.h"
#include "tarvik/ClientPacketAnalyzer.h"
#include "tests/tarvik/support/FuzzPacket.h"
#include "tests/tarvik/support/TestFacade.h"

namespace {

class QuietClient : public Ovix::ClientFacade {
public:
    explicit QuietClient(Ovix::Dispatcher& dispatcher) : ClientFacade(1, dispatcher, 1000) {}
    bool onConnected(std::int32_t, std::int32_t) override { return true; }
    void onDisconnected(std::int32_t, std::int32_t, std::int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static OvixTest::NullDispatcher dispatcher;
    static QuietClient client(dispatcher);
    static Ovix::ClientPacketAnalyzer analyzer;
    Ovix::Packet packet(true, 64);
    if (!OvixTest::packetFromInput(data, size, packet)) return 0;
    try {
        analyzer.analyze(1000, packet, client);
    } catch (const Ovix::G2Exception&) {
    }
    return 0;
}
