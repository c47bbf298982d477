#pragma once
// What a SOCKS5 client facade reports besides a client facade's connect,
// close and send completions: the end of the method negotiation and
// authentication, the CONNECT reply, and the bytes of the open tunnel. The
// SOCKS5 client facade calls them on its dispatcher's threads; a subclass
// overrides what it needs.

#include <cstdint>

namespace Ovix {

class Packet;

class G2SocksClientEvents {
public:
    virtual ~G2SocksClientEvents();

    // The negotiation ended; success false: the server refused.
    virtual void onNegotiated(std::int32_t handle, bool success);
    // The CONNECT reply; 0 means the tunnel is open.
    virtual void onTunnelReady(std::int32_t handle, std::uint8_t replyCode);
    // Tunnel bytes arrived; the result is the largest next receive on the
    // connection (0 stops receiving). Here 0.
    virtual std::uint32_t onDataReceived(std::int32_t handle, Packet& packet);
};

}  // namespace Ovix
