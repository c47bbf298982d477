#pragma once
// Everything the local proxy needs to reach one device behind NAT: the
// device's addresses and port, the service's rendezvous and STUN servers,
// the login credentials, the device key and the order in which to try the
// paths. The login client sends it in the first packet of its connection to
// the local proxy (the tunnel request), and the proxy forwards it to the
// device over the path that opens.
//
// The record carries the user name and password: its toString is empty, and
// its describe() text shows the password as "***".

#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"
#include "pemra/SocketAddress.h"
#include "records/qiv/G2NatInfo.h"
#include "records/qiv/G2QivKey.h"
#include "records/qiv/G2QivPeerId.h"

namespace Ovix {

class G2QivProxyConnectionInfo : public G2Record<G2QivProxyConnectionInfo> {
public:
    static constexpr std::uint32_t kVersion = 259;
    // Paths of pathOrder.
    enum Path : std::uint8_t {
        kPathDirectAddress1 = 1,  // direct to address1
        kPathDirectAddress0 = 2,  // direct to address0
        kPathUdt = 3,             // UDT after hole punching
        kPathRelay = 4,           // SOCKS5 relay
    };
    static constexpr std::uint8_t kModeNew = 255;
    static constexpr std::uint8_t kModeLookup = 1;

    G2QivProxyConnectionInfo() = default;
    G2QivProxyConnectionInfo(const G2QivProxyConnectionInfo& other) = default;
    G2QivProxyConnectionInfo& operator=(const G2QivProxyConnectionInfo& other) = default;

    static const G2RecordLayout& recordLayout();

    // An address counts as set when its numeric address text is not empty.
    static bool isSet(const SocketAddress& address) { return !address.address().isEmpty(); }

    G2String deviceName;
    std::uint16_t port = 0;
    G2String address0;
    G2String address1;
    G2NatInfo natInfo;
    G2QivPeerId peerId;
    G2String extraText;
    G2String externalAddress;
    SocketAddress tunnelAddress;
    SocketAddress rendezvousServer;
    SocketAddress stunServer;
    G2String user;
    G2Secret password;
    bool option = false;
    G2QivKey key;
    std::vector<std::uint8_t> pathOrder;
    std::uint8_t connectedPath = 0;
    G2String displayName;
    std::uint8_t mode = kModeNew;
    std::uint32_t version = kVersion;
    bool tunnelHandshake = true;
};

}  // namespace Ovix
