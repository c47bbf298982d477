#pragma once
// Listening TCP channels.

#include <cstdint>

#include "pemra/SocketAddress.h"
#include "pemra/SocketChannel.h"

struct sockaddr_storage;

namespace Ovix {

class ServerSocketChannel : public NetworkChannel {
public:
    ServerSocketChannel();
    ~ServerSocketChannel() override;

    int createSocket(int family) override;
    // Not bound, address cleared.
    void reset() noexcept override;

    // Binds (family 2 with the given IPv4 address in network byte order, 0 =
    // any; family 23 on the IPv6 any-address), reads back a platform-chosen
    // port, sets the local address and listens. Exceptions pass to the caller.
    void bind(std::uint16_t port, int backlog, std::uint32_t ipv4Address, int family);
    // Accepts one connection into target (its attach). Throws SocketException
    // "ServerSocketChannel::accept:isBound" (code 0) before bind, and
    // "ServerSocketChannel::accept:isInvalidFd" when the accept fails.
    bool accept(SocketChannel& target);

    // The machine's local address with the bound port.
    const SocketAddress& localAddress() const { return localAddress_; }
    // The port the socket is really bound to.
    std::uint16_t boundPort() const { return localAddress_.port(); }
    bool isBound() const { return bound_; }

protected:
    // The new descriptor (close-on-exec; non-blocking when asked), -1 on
    // failure (lastSocketError()).
    virtual int implAccept(sockaddr_storage& peer, bool nonBlocking);

private:
    SocketAddress localAddress_;
    bool bound_ = false;
};

class NonBlockingServerSocketChannel : public ServerSocketChannel {
public:
    NonBlockingServerSocketChannel();
    ~NonBlockingServerSocketChannel() override;

    int createSocket(int family) override;
};

}  // namespace Ovix
