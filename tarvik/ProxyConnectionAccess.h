#pragma once
// What a client session reads of a connection record's tunnel description:
// the address of the local tunnel proxy it connects to instead of the device,
// and the tunnel request (packet 5500) that tells the proxy where to go.

#include <memory>

namespace Ovix {

class ConnectInfo;
class Packet;
class SocketAddress;

// The tunnel description's proxy address when the record carries a
// description whose address text is set; null otherwise.
const SocketAddress* tunnelProxyAddress(const ConnectInfo& info);

// Packet 5500, header kind 2, no filler: an archive holding the record's
// tunnel description as object item 1. Throws TarvikException when the
// record carries no description.
void makeTunnelRequest(Packet& packet, const ConnectInfo& info);

}  // namespace Ovix
