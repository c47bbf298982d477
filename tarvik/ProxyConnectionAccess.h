#pragma once
// What a client session reads of a connection record's tunnel description:
// the address of the local tunnel proxy it connects to instead of the device,
// and the tunnel request (packet 5500) that tells the proxy where to go.

#include <cstdint>

namespace Ovix {

class ConnectInfo;
class G2QivProxyConnectionInfo;
class Packet;
class SocketAddress;

// Packet type of the tunnel request.
inline constexpr std::uint16_t kTunnelRequestType = 5500;

// The tunnel description's proxy address when the record carries a
// description whose address text is set; null otherwise.
const SocketAddress* tunnelProxyAddress(const ConnectInfo& info);

// Packet 5500, header kind 2, no filler: an archive holding the record's
// tunnel description as object item 1. Throws TarvikException when the
// record carries no description.
void makeTunnelRequest(Packet& packet, const ConnectInfo& info);

// Packet 5500, header kind 2, body = an archive holding the record as item 1,
// not padded.
void makeTunnelRequest(Packet& packet, const G2QivProxyConnectionInfo& description);

}  // namespace Ovix
