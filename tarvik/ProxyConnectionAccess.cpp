#include "tarvik/ProxyConnectionAccess.h"

#include "core/G2Archive.h"
#include "pemra/Packet.h"
#include "pemra/SocketAddress.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/TarvikException.h"

#if __has_include("records/G2QivProxyConnectionInfo.h")
#include "records/G2QivProxyConnectionInfo.h"
#define OVIX_HAS_PROXY_CONNECTION_INFO 1
#endif

namespace Ovix {

#ifdef OVIX_HAS_PROXY_CONNECTION_INFO

const SocketAddress* tunnelProxyAddress(const ConnectInfo& info) {
    const G2QivProxyConnectionInfo* description = info.proxyConnectionInfo.get();
    if (description == nullptr || description->tunnelAddress.address().isEmpty()) return nullptr;
    return &description->tunnelAddress;
}

void makeTunnelRequest(Packet& packet, const ConnectInfo& info) {
    const G2QivProxyConnectionInfo* description = info.proxyConnectionInfo.get();
    if (description == nullptr) throw TarvikException(G2String(u"ClientSession::sendProxyConnectionInfo"));
    packet.begin(5500, Packet::kPTypeNew);
    {
        G2Archive archive;
        archive.attach(packet, true);
        archive.writeObject(1, *description);
        archive.detach();
    }
    packet.end(false);
}

#else

// The tunnel description's class is not yet part of the libraries below this
// one: a record that carries a description cannot be served, and says so
// instead of being connected to the device directly.
const SocketAddress* tunnelProxyAddress(const ConnectInfo& info) {
    if (info.proxyConnectionInfo != nullptr) throw TarvikException(G2String(u"ClientSession::setConnectInfo"));
    return nullptr;
}

void makeTunnelRequest(Packet& /*packet*/, const ConnectInfo& /*info*/) {
    throw TarvikException(G2String(u"ClientSession::sendProxyConnectionInfo"));
}

#endif

}  // namespace Ovix
