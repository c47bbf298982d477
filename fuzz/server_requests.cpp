// libFuzzer target: one request of a logged-in client through the server's
// dispatch. Input: a u16 packet type (little-endian), then the body. Every
// row of the catalogue reads its body and calls its handler on a facade that
// answers nothing; only G2Exceptions may come out (the session closes that
// connection on them), anything else is a finding. Seeds: every row written
// with sample values (fuzz/seeds/server_requests).

#include <cstddef>
#include <cstdint>

#include "core/object/G2Exception.h"
#include "pemra/Packet.h"
#include "tests/tarvik/support/FuzzPacket.h"
#include "tests/tarvik/support/OneSessionServer.h"
#include "tests/tarvik/support/TestFacade.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static OvixTest::NullDispatcher dispatcher;
    static OvixTest::OneSessionServer server(dispatcher);
    Ovix::Packet packet(true, 64);
    if (!OvixTest::packetFromInput(data, size, packet)) return 0;
    try {
        server.packetAnalyzer().analyze(OvixTest::OneSessionServer::kHandle, packet, server);
    } catch (const Ovix::G2Exception&) {
    }
    return 0;
}
