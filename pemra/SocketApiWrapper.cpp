#include "pemra/SocketApiWrapper.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include "pemra/SocketAddress.h"
#include "pemra/SocketException.h"
#include "platform/SocketErrors.h"

namespace Ovix {

namespace {

// Records errno as the thread's last socket error and throws with it.
[[noreturn]] void throwLast(const char16_t* message) {
    const int code = Platform::recordSocketErrno();
    throw SocketException(code, nullptr, G2String(message));
}

[[noreturn]] void throwCode(int code, const char16_t* message) {
    Platform::setLastSocketError(code);
    throw SocketException(code, nullptr, G2String(message));
}

void setIntOption(int fd, int level, int name, int value, const char16_t* message) {
    if (::setsockopt(fd, level, name, &value, sizeof value) != 0) throwLast(message);
}

int createSocket(int family, int type) {
    SocketApiWrapper::initialize();
    const int af = SocketApiWrapper::platformFamily(family);
    if (af < 0) {
        Platform::setLastSocketError(Platform::SocketError::AddressFamilyNotSupported);
        return -1;
    }
    const int fd = ::socket(af, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Platform::recordSocketErrno();
        return -1;
    }
    return fd;
}

// getaddrinfo with one retry on a temporary failure. Returns the socket error
// number of the failure, 0 on success.
int lookUp(const std::string& host, int platformFamily, addrinfo** result) {
    addrinfo hints{};
    hints.ai_family = platformFamily;
    hints.ai_socktype = SOCK_STREAM;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, result);
    if (rc == EAI_AGAIN) {
        rc = ::getaddrinfo(host.c_str(), nullptr, &hints, result);
    }
    if (rc != 0) {
        *result = nullptr;
        return Platform::socketErrorFromResolver(rc, errno);
    }
    return 0;
}

}  // namespace

void SocketApiWrapper::initialize() {
    static std::once_flag once;
    std::call_once(once, [] {});
}

int SocketApiWrapper::platformFamily(int family) {
    switch (family) {
        case AddressFamily::IPv4:
            return AF_INET;
        case AddressFamily::IPv6:
            return AF_INET6;
        default:
            return -1;
    }
}

int SocketApiWrapper::familyOf(int platformFamily) {
    switch (platformFamily) {
        case AF_INET:
            return AddressFamily::IPv4;
        case AF_INET6:
            return AddressFamily::IPv6;
        default:
            return -1;
    }
}

int SocketApiWrapper::createStreamSocket(int family) { return createSocket(family, SOCK_STREAM); }

int SocketApiWrapper::createDatagramSocket(int family) { return createSocket(family, SOCK_DGRAM); }

int SocketApiWrapper::createNonBlockingStreamSocket(int family) {
    const int fd = createStreamSocket(family);
    if (fd == -1) return -1;
    try {
        configureBlocking(fd, false);
    } catch (const SocketException&) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SocketApiWrapper::closeSocket(int fd) {
    // Linux releases the descriptor even when close reports EINTR: never retry.
    if (::close(fd) != 0 && errno != EINTR) throwLast(u"SocketApiWrapper::closeSocket");
}

void SocketApiWrapper::configureBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) throwLast(u"SocketApiWrapper::configureBlocking");
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) != 0) throwLast(u"SocketApiWrapper::configureBlocking");
}

int SocketApiWrapper::send(int fd, const void* data, std::size_t length) {
    ssize_t n;
    do {
        n = ::send(fd, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throwLast(u"SocketApiWrapper::send");
    return static_cast<int>(n);
}

int SocketApiWrapper::recv(int fd, void* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ::recv(fd, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throwLast(u"SocketApiWrapper::recv");
    return static_cast<int>(n);
}

int SocketApiWrapper::recvFrom(int fd, void* buffer, std::size_t size, SocketAddress& source) {
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    ssize_t n;
    do {
        fromLength = sizeof from;
        n = ::recvfrom(fd, buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throwLast(u"SocketApiWrapper::recvFrom");
    source.setFromSockaddr(reinterpret_cast<const sockaddr*>(&from));
    if (static_cast<std::size_t>(n) > size) {
        // The datagram did not fit and its tail is lost.
        throwCode(Platform::SocketError::MessageTooLong, u"SocketApiWrapper::recvFrom");
    }
    return static_cast<int>(n);
}

int SocketApiWrapper::accept(int fd, SocketAddress& peer) {
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    int s;
    do {
        fromLength = sizeof from;
        s = ::accept4(fd, reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR);
    if (s < 0) throwLast(u"SocketApiWrapper::accept");
    peer.setFromSockaddr(reinterpret_cast<const sockaddr*>(&from));
    return s;
}

void SocketApiWrapper::listen(int fd, int backlog) {
    if (::listen(fd, backlog) != 0) throwLast(u"SocketApiWrapper::listen");
}

void SocketApiWrapper::bind(int fd, std::uint16_t port, std::uint32_t ipv4Address, int family) {
    int rc;
    if (family == AddressFamily::IPv4) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = ipv4Address;
        rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    } else if (family == AddressFamily::IPv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_any;
        rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    } else {
        throwCode(Platform::SocketError::AddressFamilyNotSupported, u"SocketApiWrapper::bind");
    }
    if (rc != 0) throwLast(u"SocketApiWrapper::bind");
}

void SocketApiWrapper::getSocketName(int fd, sockaddr_storage& address) {
    std::memset(&address, 0, sizeof address);
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throwLast(u"SocketApiWrapper::getSocketName");
    }
}

void SocketApiWrapper::getPeerName(int fd, sockaddr_storage& address) {
    std::memset(&address, 0, sizeof address);
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throwLast(u"SocketApiWrapper::getPeerName");
    }
}

void SocketApiWrapper::setReuseAddress(int fd, int value) {
    setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, value == 1 ? 1 : 0, u"SocketApiWrapper::setReuseAddress");
}

void SocketApiWrapper::setRecvBufSize(int fd, int size) {
    setIntOption(fd, SOL_SOCKET, SO_RCVBUF, size, u"SocketApiWrapper::setRecvBufSize");
}

void SocketApiWrapper::setSendBufSize(int fd, int size) {
    setIntOption(fd, SOL_SOCKET, SO_SNDBUF, size, u"SocketApiWrapper::setSendBufSize");
}

void SocketApiWrapper::setNagleAlgorithm(int fd, int value) {
    setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, value != 1 ? 1 : 0, u"SocketApiWrapper::setNagleAlgorithm");
}

void SocketApiWrapper::setLinger(int fd, bool on, int seconds) {
    linger l{};
    l.l_onoff = on ? 1 : 0;
    l.l_linger = static_cast<std::uint16_t>(seconds);
    if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) throwLast(u"SocketApiWrapper::setLinger");
}

void SocketApiWrapper::setIPv6Only(int fd, int value) {
    setIntOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, value == 1 ? 1 : 0, u"SocketApiWrapper::setIPv6Only");
}

int SocketApiWrapper::sendTo(int fd, const void* data, std::size_t length, const SocketAddress& destination) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(destination.port());
    const std::string text = destination.address().toNarrow();
    if (text.empty()) {
        // An empty destination is a caller's mistake, not a broadcast.
        throwCode(Platform::SocketError::DestinationRequired, u"SocketApiWrapper::sendTo:address");
    }
    if (::inet_pton(AF_INET, text.c_str(), &to.sin_addr) != 1) {
        std::string numeric;
        if (!getHostByName(text, numeric, 16, AddressFamily::IPv4)) {
            throwCode(Platform::lastSocketError(), u"SocketApiWrapper::sendTo:getHostByName");
        }
        if (numeric.empty() || ::inet_pton(AF_INET, numeric.c_str(), &to.sin_addr) != 1) {
            throwCode(Platform::SocketError::HostNotFound, u"SocketApiWrapper::sendTo:getHostByName");
        }
    }
    ssize_t n;
    do {
        n = ::sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throwLast(u"SocketApiWrapper::sendTo:sendTo");
    return static_cast<int>(n);
}

int SocketApiWrapper::pendingError(int fd) {
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) {
        return Platform::recordSocketErrno();
    }
    return Platform::socketErrorFromErrno(err);
}

bool SocketApiWrapper::getHostByName(const std::string& host, std::string& out, std::size_t maxLength, int family) {
    addrinfo* result = nullptr;
    const int af = platformFamily(family);
    const int error = lookUp(host, af < 0 ? AF_UNSPEC : af, &result);
    if (error != 0) {
        Platform::setLastSocketError(error);
        return false;
    }
    for (const addrinfo* p = result; p != nullptr; p = p->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const char* converted = nullptr;
        if (p->ai_family == AF_INET) {
            converted = ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr, text,
                                    sizeof text);
        } else if (p->ai_family == AF_INET6) {
            converted = ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(p->ai_addr)->sin6_addr,
                                    text, sizeof text);
        } else {
            continue;
        }
        if (converted != nullptr && maxLength > 0) {
            out.assign(text, std::min(std::strlen(text), maxLength - 1));
        }
        break;
    }
    ::freeaddrinfo(result);
    return true;
}

bool SocketApiWrapper::probeIpv6Preferred() {
    // A documentation-range literal: a numeric lookup that never leaves the
    // host unless the resolver synthesises IPv6 addresses for IPv4 ones.
    addrinfo* result = nullptr;
    if (lookUp("192.0.2.1", AF_UNSPEC, &result) != 0) return false;
    bool ipv6 = false;
    for (const addrinfo* p = result; p != nullptr; p = p->ai_next) {
        if (p->ai_family == AF_INET) break;
        if (p->ai_family == AF_INET6) {
            ipv6 = true;
            break;
        }
    }
    ::freeaddrinfo(result);
    return ipv6;
}

}  // namespace Ovix
