#pragma once
// Replays a SOCKS server's replies into a client negotiation, cut at given
// offsets, and tells what happened as text: every message the client sent,
// every report, the final state and the bytes left for the tunnel. Header
// only: the fuzz target uses it as well.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text/G2Secret.h"
#include "core/text/G2String.h"
#include "qiv/G2SocksNegotiation.h"
#include "HexText.h"

namespace OvixTest {

class SocksReplayPeer : public Ovix::G2SocksNegotiation::Peer {
public:
    bool sendMessage(const std::vector<std::uint8_t>& message) override {
        log += "send " + hexOf(message.data(), message.size()) + "\n";
        return true;
    }
    void negotiated(bool success) override { log += success ? "negotiated\n" : "refused\n"; }
    void tunnelReady(std::uint8_t code) override { log += "tunnel " + std::to_string(code) + "\n"; }
    void closeConnection() override { log += "close\n"; }
    std::string log;
};

// The client offers the challenge method when chapSecret is not empty; its
// password is "pw" and its user name empty. The greeting is not in the text.
inline std::string replaySocksReplies(const std::u16string& chapSecret, const std::vector<std::uint8_t>& server,
                                      const std::vector<std::size_t>& cuts) {
    Ovix::G2SocksNegotiation negotiation;
    SocksReplayPeer peer;
    negotiation.start(Ovix::G2String(), Ovix::G2Secret(u"pw"), Ovix::G2Secret(chapSecret));
    std::size_t from = 0;
    std::vector<std::uint8_t> tunnel;
    auto feed = [&](std::size_t to) {
        negotiation.received(server.data() + from, to - from, peer);
        const std::vector<std::uint8_t> left = negotiation.takeTunnelBytes();
        tunnel.insert(tunnel.end(), left.begin(), left.end());
        from = to;
        if (negotiation.state() == Ovix::G2SocksNegotiation::kTunnelOpen) {
            // Once the tunnel is open the session hands every later byte on itself.
            tunnel.insert(tunnel.end(), server.begin() + static_cast<std::ptrdiff_t>(to), server.end());
            from = server.size();
        }
    };
    for (std::size_t cut : cuts) {
        if (cut > from && cut < server.size()) feed(cut);
    }
    if (from < server.size()) feed(server.size());
    return peer.log + "state " + std::to_string(negotiation.state()) + "\ntunnel bytes " +
           hexOf(tunnel.data(), tunnel.size());
}

}  // namespace OvixTest
