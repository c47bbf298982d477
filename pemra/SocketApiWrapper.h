#pragma once
// Static functions over the platform's socket calls. Each returns the call's
// result or throws SocketException with the socket error number (see
// platform/SocketErrors.h) and a message naming the function. Interrupted
// calls are retried; sends never raise SIGPIPE.

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/socket.h>

namespace Ovix {

class SocketAddress;

class SocketApiWrapper {
public:
    SocketApiWrapper() = delete;

    // Once per process; nothing needs starting on this platform.
    static void initialize();

    // Stream / datagram socket of the family (2 or 23), close-on-exec; -1 on
    // failure (the thread's last socket error says why).
    static int createStreamSocket(int family);
    static int createDatagramSocket(int family);
    // A stream socket in non-blocking mode; -1 when either step fails (the
    // socket is then closed).
    static int createNonBlockingStreamSocket(int family);
    static bool isInvalidFd(int fd) { return fd == -1; }

    static void closeSocket(int fd);
    static void configureBlocking(int fd, bool blocking);
    // Bytes sent.
    static int send(int fd, const void* data, std::size_t length);
    // Bytes read, 0 at the peer's end.
    static int recv(int fd, void* buffer, std::size_t size);
    // One datagram; fills source. A datagram longer than size raises with
    // the message-too-long error (10040) instead of being cut silently.
    static int recvFrom(int fd, void* buffer, std::size_t size, SocketAddress& source);
    // The new descriptor (close-on-exec); fills peer.
    static int accept(int fd, SocketAddress& peer);
    static void listen(int fd, int backlog);
    // family 2: IPv4 with the given address (network byte order, 0 = any);
    // family 23: IPv6 any-address (ipv4Address ignored); other families raise.
    static void bind(int fd, std::uint16_t port, std::uint32_t ipv4Address, int family);
    static void getSocketName(int fd, sockaddr_storage& address);
    static void getPeerName(int fd, sockaddr_storage& address);
    static void setReuseAddress(int fd, int value);
    static void setRecvBufSize(int fd, int size);
    static void setSendBufSize(int fd, int size);
    // TCP no-delay = (value != 1): 1 keeps Nagle's algorithm on.
    static void setNagleAlgorithm(int fd, int value);
    static void setLinger(int fd, bool on, int seconds);
    static void setIPv6Only(int fd, int value);
    // IPv4 datagram to destination: a dotted address, or a name looked up as
    // IPv4. An empty destination raises (10039); nothing is broadcast by
    // default. Bytes sent.
    static int sendTo(int fd, const void* data, std::size_t length, const SocketAddress& destination);
    // Pending error of the socket (SO_ERROR) as a socket error number, 0 when
    // none; used to judge a non-blocking connect once the socket is writable.
    static int pendingError(int fd);

    // Looks host up (family 2 or 23; any other value: both) with one retry on
    // a temporary failure. The first IPv4 or IPv6 result is stored into out as
    // numeric text of at most maxLength - 1 characters. True also when the
    // lookup gave neither family (out untouched); false when it failed.
    static bool getHostByName(const std::string& host, std::string& out, std::size_t maxLength, int family);
    // True when the host's resolver answers an IPv4 literal with an IPv6
    // address (an IPv6-only network with address synthesis).
    static bool probeIpv6Preferred();

    // Platform family value of 2 / 23 (-1 for anything else), and back.
    static int platformFamily(int family);
    static int familyOf(int platformFamily);
};

}  // namespace Ovix
