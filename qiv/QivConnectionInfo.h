#pragma once
// What the local proxy remembers of one peer device: which path last
// connected for which service port, which path order was last tried there,
// the peer's addresses and NAT, and this host's own NAT and external address
// at the time. The connection history keeps one per peer id.

#include <cstdint>
#include <map>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "records/qiv/G2NatInfo.h"
#include "records/qiv/G2QivPeerId.h"

namespace Ovix {

// Service port -> the path order last tried on that port.
class QivPathOrders : public G2Record<QivPathOrders> {
public:
    using Map = std::map<std::uint16_t, std::vector<std::uint8_t>>;

    static const G2RecordLayout& recordLayout();

    // "{port: [path, ...], ...}"
    G2String toString() const override;

    Map byPort;
};

class QivConnectionInfo : public G2Record<QivConnectionInfo> {
public:
    // Path number of the relay, which the history never stores as a result.
    static constexpr std::uint8_t kRelayPath = 4;

    QivConnectionInfo() = default;
    QivConnectionInfo(const QivConnectionInfo& other) = default;
    QivConnectionInfo& operator=(const QivConnectionInfo& other) = default;

    static const G2RecordLayout& recordLayout();

    // A copy whose path results hold no relay result (what is stored).
    QivConnectionInfo withoutRelayResults() const;

    G2String deviceName;
    G2String secondText;
    // Service port -> the path (1-4) that last connected on it.
    std::map<std::uint16_t, std::uint8_t> pathResults;
    QivPathOrders pathOrders;
    // Target of direct path 1 (the connection record's address1).
    G2String firstAddress;
    // Target of direct path 2 (the connection record's address0).
    G2String secondAddress;
    G2NatInfo peerNat;
    G2QivPeerId peerId;
    G2String externalAddress;
    G2String furtherText;
    G2NatInfo ownNat;
};

}  // namespace Ovix
