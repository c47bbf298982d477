#pragma once
// An endpoint: host text (numeric IPv4, numeric IPv6 or a host name) and port.

#include <cstdint>

#include "core/object/G2Object.h"
#include "core/text/G2String.h"

struct sockaddr;

namespace Ovix {

// Address family numbers used throughout the network layer. They are turned
// into the platform's own values only at the socket calls.
namespace AddressFamily {
inline constexpr int IPv4 = 2;
inline constexpr int IPv6 = 23;
}  // namespace AddressFamily

class SocketAddress : public G2Object {
public:
    SocketAddress();
    // Default fields, then setAddress(host, port, resolve).
    SocketAddress(const G2String& host, std::uint16_t port, bool resolve);
    SocketAddress(const SocketAddress& other) = default;
    SocketAddress& operator=(const SocketAddress& other) = default;
    ~SocketAddress() override;

    // All four fields equal (texts compared exactly).
    bool operator==(const SocketAddress& other) const;

    // Both texts empty, port 0, unresolved.
    void clear();

    // Numeric host: normalised numeric text, resolved. Host name: looked up
    // when resolve is set (IPv6 when the host prefers it, else IPv4); kept as
    // the unresolved name otherwise or when the lookup fails. The host name
    // field is never changed here.
    void setAddress(const G2String& host, std::uint16_t port, bool resolve);
    // From a socket address of the platform (accept, recvfrom, getsockname,
    // getpeername). Host name "Unknown", resolved.
    void setFromSockaddr(const sockaddr* address);
    // Host name and address of localAddress(), the given port, resolved.
    void setLocal(std::uint16_t port);

    // The process-wide local address: the machine's host name and its chosen
    // IPv4 address. Computed once; throws SocketException
    // "SocketAddress::localAddress" when the host name cannot be read (the next
    // call tries again).
    static const SocketAddress& localAddress();

    const G2String& hostName() const { return hostName_; }
    const G2String& address() const { return address_; }
    std::uint16_t port() const { return port_; }
    bool isUnresolved() const { return unresolved_; }
    void setPort(std::uint16_t port) { port_ = port; }

    // Archive: tag 1 address (object), tag 2 port (UINT16). Host name and the
    // unresolved flag are not written; read leaves them as they were.
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    // "address : <address>, port : <port>"
    G2String toString() const override;

private:
    G2String hostName_;
    G2String address_;
    std::uint16_t port_ = 0;
    bool unresolved_ = true;
};

}  // namespace Ovix
