// libFuzzer target: arbitrary bytes as a SOCKS server's replies to the
// client's negotiation, cut at arbitrary points. The first byte chooses
// whether the client offers the challenge method, the second how the rest is
// cut; the rest is the server's stream. The negotiation must take every
// segmentation the same way: its outcome cut must equal its outcome in one
// piece. Anything else (a crash, a difference) is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/qiv/support/SocksReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 200000) return 0;
    const std::u16string secret = (data[0] & 1) != 0 ? u"chap secret" : u"";
    const std::vector<std::uint8_t> server(data + 2, data + size);
    // Piece lengths from 1 to the second byte's low bits + 1, drawn from a
    // small generator seeded with the whole second byte.
    std::uint32_t state = data[1] | 0x100u;
    const std::size_t longest = (data[1] & 0x1F) + 1u;
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < server.size();) {
        state = state * 1103515245u + 12345u;
        at += 1 + (state >> 16) % longest;
        cuts.push_back(at);
    }
    const std::string whole = OvixTest::replaySocksReplies(secret, server, {});
    const std::string cut = OvixTest::replaySocksReplies(secret, server, cuts);
    if (whole != cut) std::abort();
    return 0;
}
