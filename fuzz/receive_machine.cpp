// libFuzzer target: arbitrary bytes fed to a session's receive machine in
// splits chosen by the input, under an SSL mode chosen by the input; every
// complete packet goes through the base packet analyzer to a facade. Only
// G2Exceptions may come out (the dispatcher closes that connection on them);
// anything else is a finding.
//
// Input: byte 0 the SSL mode (mod 5), byte 1 the seed of the split sizes,
// then the byte stream.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "core/text/G2String.h"
#include "tarvik/PacketAnalyzer.h"
#include "fuzz/SessionFeed.h"
#include "tests/tarvik/support/FakeContext.h"
#include "tests/tarvik/support/TestFacade.h"

namespace {

std::unique_ptr<Ovix::G2Object> readText(Ovix::G2Archive& archive, std::int32_t tag) {
    auto text = std::make_unique<Ovix::G2String>();
    if (!archive.readObject(static_cast<std::uint8_t>(tag), *text)) return nullptr;
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Ovix::PacketAnalyzer::setObjectReader(&readText);
    OvixTest::NullDispatcher dispatcher;
    Ovix::PacketAnalyzer analyzer;
    // A small body limit keeps every input quick; the limit's own edge is
    // reached all the same.
    OvixTest::TestFacade facade(1, dispatcher, &analyzer, 1 << 16);
    OvixTest::TestSession& session = facade.testSession(0);
    session.analyze = true;
    facade.open();
    OvixTest::FakeContext context;
    context.bind(&session);
    session.setSslMode(data[0] % 5);
    session.restartReceive();

    try {
        OvixFuzz::feedInChunks(data + 2, size - 2, data[1], [&](const std::uint8_t* bytes, std::size_t n) {
            if (!context.deliver(bytes, n)) return false;
            // Keep the recorded traffic from growing with the input.
            session.packets.clear();
            context.sent.clear();
            return true;
        });
    } catch (const Ovix::G2Exception&) {
        // A malformed packet: only this connection would be closed.
    }
    return 0;
}
