#pragma once
// The records of the gateway element query: the request
// (G2QivElementQueryInfo), the registration record of one device
// (G2QivElement) and the gateway's answer (G2QivElementQueryResult).
// Every archive item is written with an empty item name; none of these
// records has a raw form.

#include <cstdint>
#include <map>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"
#include "pemra/SocketAddress.h"
#include "qiv/G2QivTagMap.h"
#include "records/qiv/G2NatInfo.h"
#include "records/qiv/G2QivKey.h"
#include "records/qiv/G2QivPeerId.h"

namespace Ovix {

// What the requester asks the gateway: the registered name to look up and
// the requester's own address and NAT type.
class G2QivElementQueryInfo : public G2Record<G2QivElementQueryInfo> {
public:
    static constexpr std::uint32_t kVersion = 256;

    G2QivElementQueryInfo() = default;
    G2QivElementQueryInfo(const G2QivElementQueryInfo& other) = default;
    G2QivElementQueryInfo& operator=(const G2QivElementQueryInfo& other) = default;

    static const G2RecordLayout& recordLayout();
    void writeRaw(G2Stream& stream) const override;
    void readRaw(G2Stream& stream) override;

    std::uint32_t version = kVersion;
    G2String elementName;
    G2String requesterAddress;  // the requesting host's IPv4 address text
    G2NatInfo requesterNatInfo;
};

// The registration record of one device.
class G2QivElement : public G2Record<G2QivElement> {
public:
    static constexpr std::uint32_t kVersion = 259;

    G2QivElement() = default;
    G2QivElement(const G2QivElement& other) = default;
    G2QivElement& operator=(const G2QivElement& other) = default;

    static const G2RecordLayout& recordLayout();
    void writeRaw(G2Stream& stream) const override;
    void readRaw(G2Stream& stream) override;

    // The address of that type; "0" when there is none.
    G2String addressByType(std::uint8_t type) const;
    // The port of that type; 0 when there is none.
    std::uint16_t portByType(std::uint8_t type) const;
    // Whether the address of that type names a host: present, not empty, not
    // "0" and not an unspecified address (0.0.0.0, ::), which would reach the
    // local host.
    bool hasAddress(std::uint8_t type) const;
    static bool isUsableAddress(const G2String& address);

    std::uint32_t version = kVersion;
    G2String text2;   // carried, not interpreted
    G2String text3;   // carried, not interpreted
    std::uint32_t value4 = 0;  // carried, not interpreted
    std::uint32_t value5 = 0;  // carried, not interpreted
    G2QivPeerId identification;
    G2QivTagMap<G2String> addresses;
    std::map<std::uint8_t, std::uint16_t> ports;
    G2NatInfo natInfo;
};

// The gateway's answer to a query.
class G2QivElementQueryResult : public G2Record<G2QivElementQueryResult> {
public:
    static constexpr std::uint32_t kVersion = 257;
    // result values
    static constexpr std::uint32_t kFound = 0;
    static constexpr std::uint32_t kRefusedNotRegistered = 3;
    // type: the device is reached through the service's local proxy.
    static constexpr std::uint8_t kTypeProxy = 3;
    // Kinds of serviceAddresses.
    static constexpr std::uint8_t kRendezvousServer = 1;
    static constexpr std::uint8_t kStunServer = 3;

    G2QivElementQueryResult() = default;
    G2QivElementQueryResult(const G2QivElementQueryResult& other) = default;
    G2QivElementQueryResult& operator=(const G2QivElementQueryResult& other) = default;

    static const G2RecordLayout& recordLayout();
    void writeRaw(G2Stream& stream) const override;
    void readRaw(G2Stream& stream) override;

    // A copy of that kind's address; an empty SocketAddress when there is none.
    SocketAddress addressOf(std::uint8_t kind) const;
    // The type of the element's address a direct connection goes to: 0 when
    // the path list starts with 2, else 1.
    std::uint8_t directAddressType() const;

    std::uint32_t version = kVersion;
    std::uint32_t result = kFound;
    std::uint8_t type = 0;
    G2QivElement element;
    G2QivTagMap<SocketAddress> serviceAddresses;
    G2QivKey key;
    std::vector<std::uint8_t> paths;
    G2Time time9;     // carried, not interpreted
    G2Time time10;    // carried, not interpreted
    G2String text11;  // carried, not interpreted
};

}  // namespace Ovix
