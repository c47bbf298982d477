#include "pemra/ServerSocketChannel.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pemra/SocketApiWrapper.h"
#include "pemra/SocketException.h"
#include "platform/SocketErrors.h"

namespace Ovix {

ServerSocketChannel::ServerSocketChannel() = default;

ServerSocketChannel::~ServerSocketChannel() = default;

int ServerSocketChannel::createSocket(int family) { return SocketApiWrapper::createStreamSocket(family); }

void ServerSocketChannel::reset() noexcept {
    bound_ = false;
    localAddress_.clear();
}

void ServerSocketChannel::bind(std::uint16_t port, int backlog, std::uint32_t ipv4Address, int family) {
    bound_ = false;
    const int fd = fd_.load();
    SocketApiWrapper::bind(fd, port, ipv4Address, family);
    if (port == 0) {
        sockaddr_storage a{};
        SocketApiWrapper::getSocketName(fd, a);
        if (a.ss_family == AF_INET) {
            port = ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
        } else if (a.ss_family == AF_INET6) {
            port = ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
        }
    }
    localAddress_.setLocal(port);
    bound_ = true;
    SocketApiWrapper::listen(fd, backlog);
}

int ServerSocketChannel::implAccept(sockaddr_storage& peer, bool nonBlocking) {
    const int flags = SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
    socklen_t length = sizeof peer;
    int s;
    do {
        length = sizeof peer;
        s = ::accept4(fd_.load(), reinterpret_cast<sockaddr*>(&peer), &length, flags);
    } while (s < 0 && errno == EINTR);
    if (s < 0) Platform::recordSocketErrno();
    return s;
}

bool ServerSocketChannel::accept(SocketChannel& target) {
    if (!bound_) {
        Platform::setLastSocketError(0);
        throw SocketException(0, "Socket is not bound yet", G2String(u"ServerSocketChannel::accept:isBound"));
    }
    sockaddr_storage peer{};
    // Accepted straight into the target's blocking mode (an accepted socket
    // does not take the listener's), so the target need not set it.
    const int fd = implAccept(peer, target.isNonBlocking());
    if (fd == -1) {
        throw SocketException(Platform::lastSocketError(), nullptr,
                              G2String(u"ServerSocketChannel::accept:isInvalidFd"));
    }
    try {
        return target.attachInMode(fd, reinterpret_cast<const sockaddr*>(&peer));
    } catch (...) {
        // The target could not take the descriptor (its set-up failed,
        // whatever it threw): the descriptor is not leaked, and the failure
        // passes on to the caller.
        if (target.fd() == fd) {
            target.close(true);
        } else {
            ::close(fd);
        }
        throw;
    }
}

NonBlockingServerSocketChannel::NonBlockingServerSocketChannel() = default;

NonBlockingServerSocketChannel::~NonBlockingServerSocketChannel() = default;

int NonBlockingServerSocketChannel::createSocket(int family) {
    return SocketApiWrapper::createNonBlockingStreamSocket(family);
}

}  // namespace Ovix
