#include "tarvik/ProxyConnectionAccess.h"

#include "core/archive/G2Archive.h"
#include "pemra/Packet.h"
#include "pemra/SocketAddress.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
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
    makeTunnelRequest(packet, *description);
}

void makeTunnelRequest(Packet& packet, const G2QivProxyConnectionInfo& description) {
    packet.begin(kTunnelRequestType, Packet::kPTypeNew);
    {
        G2Archive archive;
        archive.attach(packet, true);
        archive.writeObject(1, description);
        archive.detach();
    }
    // The archive leaves the position at its last write; the body ends after
    // its last byte.
    packet.seek(packet.size());
    packet.end(false);
}

}  // namespace Ovix
