#include "tarvik/ProxyConnectionAccess.h"

#include "pemra/SocketAddress.h"
#include "records/G2QivProxyConnectionInfo.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

const SocketAddress* tunnelProxyAddress(const ConnectInfo& info) {
    const G2QivProxyConnectionInfo* description = info.proxyConnectionInfo.get();
    if (description == nullptr || !G2QivProxyConnectionInfo::isSet(description->tunnelAddress)) return nullptr;
    return &description->tunnelAddress;
}

void makeTunnelRequest(Packet& packet, const ConnectInfo& info) {
    const G2QivProxyConnectionInfo* description = info.proxyConnectionInfo.get();
    if (description == nullptr) throw TarvikException(G2String(u"ClientSession::sendProxyConnectionInfo"));
    G2QivProxyConnectionInfo::makeTunnelRequest(packet, *description);
}

}  // namespace Ovix
