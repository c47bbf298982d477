// libFuzzer target: the server half of a session before the login, fed from
// its first byte in splits chosen by the input: the hello (and its tail:
// client kind, address count and addresses, optional archive), the extended
// hello, the legacy and current login requests with their archive tails and
// the tunnel request read before the login. Every send is completed at once.
// Only G2Exceptions may leave the session (the dispatcher closes that
// connection on them); anything else is a finding. Each input ends with the
// connection's close, which must free the channel for the next one.
//
// Input: byte 0 options (bits 0-1 the server's OEM code, bit 2 a refusing
// authentication, bit 3 a hello archive from the application), byte 1 the
// seed of the split sizes, then the client's bytes.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/object/G2Exception.h"
#include "core/text/G2String.h"
#include "product/G2ProductInfo.h"
#include "fuzz/SessionFeed.h"
#include "tests/support/IdleDispatcher.h"
#include "tests/tarvik/support/FakeContext.h"
#include "tests/tarvik/support/ServerTestSupport.h"

namespace {

using namespace Ovix;

OvixTest::TestServerFacade& facade() {
    static OvixTest::IdleDispatcher dispatcher;
    static OvixTest::TestServerFacade* instance = [] {
        auto* f = new OvixTest::TestServerFacade(1, dispatcher);
        f->product = std::make_unique<G2ProductInfo>(2, 1, 1000, 0, G2String(u"fuzz"));
        f->startServer(0, 0, ServerFacade::loopbackAddress(), false);
        return f;
    }();
    return *instance;
}

const G2String kHelloExtra(u"extra");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    OvixTest::TestServerFacade& f = facade();
    const std::uint8_t options = data[0];
    const std::uint32_t oemCodes[] = {0, 140, 171, 490};
    f.setServerOemCode(oemCodes[options & 3]);
    f.acceptResult = (options & 4) != 0 ? ServerFacade::kLoginRefused : ServerFacade::kLoginAcceptedFull;
    f.helloExtra = (options & 8) != 0 ? &kHelloExtra : nullptr;

    OvixTest::FakeContext context;
    f.attachForTest(0, [&](CommonSession& s) { context.bind(&s); });
    auto& session = static_cast<ServerSession&>(*f.session(0));
    std::size_t done = 0;
    try {
        OvixFuzz::feedInChunks(data + 2, size - 2, data[1], [&](const std::uint8_t* bytes, std::size_t n) {
            context.deliver(bytes, n);
            OvixFuzz::completeSends(session, context, done);
            return !context.closeRequested;
        });
    } catch (const G2Exception&) {
        // A malformed request: the dispatcher closes this connection.
    }
    // The connection ends; the channel is free for the next input.
    session.connectionClosed();
    if (!session.isReleased()) __builtin_trap();
    return 0;
}
