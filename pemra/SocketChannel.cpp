#include "pemra/SocketChannel.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/io/G2Stream.h"
#include "pemra/SocketApiWrapper.h"
#include "pemra/SocketException.h"
#include "platform/SocketErrors.h"

namespace Ovix {

// ---- SocketChannel -------------------------------------------------------------

SocketChannel::SocketChannel() = default;

SocketChannel::~SocketChannel() { freeSsl(false); }

int SocketChannel::createSocket(int family) { return SocketApiWrapper::createStreamSocket(family); }

void SocketChannel::reset() noexcept {
    // Sends the closing alert only while the descriptor is still open (a
    // close has already sent it and closed the descriptor by now).
    freeSsl(true);
    connected_.store(false);
    peerAddress_.clear();
    localAddress_.clear();
}

ConnectResult SocketChannel::connect(const SocketAddress& address) {
    const std::string text = address.address().toNarrow();
    sockaddr_storage target{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&target);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
    if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(address.port());
        length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(address.port());
        length = sizeof(sockaddr_in6);
    } else {
        // Host names are resolved before they reach a channel; one that is
        // still a name here did not resolve.
        connectError_ = Platform::SocketError::HostNotFound;
        Platform::setLastSocketError(connectError_);
        connected_.store(false);
        tlsEstablished_.store(false);
        return ConnectResult::Failed;
    }
    ConnectResult result;
    try {
        result = implConnect(reinterpret_cast<const sockaddr*>(&target), length);
    } catch (const SocketException& e) {
        connectError_ = e.code();
        result = ConnectResult::Failed;
    }
    connected_.store(result == ConnectResult::Connected);
    if (result == ConnectResult::Connected) {
        connectError_ = 0;
        updateAddresses(reinterpret_cast<const sockaddr*>(&target));
    }
    tlsEstablished_.store(false);
    return result;
}

ConnectResult SocketChannel::implConnect(const sockaddr* address, unsigned length) {
    const int fd = fd_.load();
    if (::connect(fd, address, length) == 0) return ConnectResult::Connected;
    if (errno == EINTR || errno == EINPROGRESS) {
        // The connect goes on in the background: wait for its outcome.
        pollfd p{fd, POLLOUT, 0};
        int rc;
        do {
            rc = ::poll(&p, 1, -1);
        } while (rc < 0 && errno == EINTR);
        const int pending = SocketApiWrapper::pendingError(fd);
        if (rc > 0 && pending == 0) return ConnectResult::Connected;
        const int code = pending != 0 ? pending : Platform::recordSocketErrno();
        Platform::setLastSocketError(code);
        throw SocketException(code, nullptr, G2String(u"SocketChannel::implConnect"));
    }
    const int code = Platform::recordSocketErrno();
    throw SocketException(code, nullptr, G2String(u"SocketChannel::implConnect"));
}

int SocketChannel::finishConnect() {
    const int fd = fd_.load();
    int code = SocketApiWrapper::pendingError(fd);
    if (code == 0) {
        sockaddr_storage peer{};
        try {
            SocketApiWrapper::getPeerName(fd, peer);
            connected_.store(true);
            connectError_ = 0;
            updateAddresses(reinterpret_cast<const sockaddr*>(&peer));
            return 0;
        } catch (const SocketException& e) {
            code = e.code();
        }
    }
    connectError_ = code;
    Platform::setLastSocketError(code);
    connected_.store(false);
    return code;
}

long SocketChannel::implRead(int fd, void* buffer, std::uint32_t size) {
    ssize_t n;
    do {
        n = ::recv(fd, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Platform::recordSocketErrno();
    return static_cast<long>(n);
}

long SocketChannel::implWrite(int fd, const void* data, std::uint32_t length) {
    ssize_t n;
    do {
        n = ::send(fd, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Platform::recordSocketErrno();
    return static_cast<long>(n);
}

int SocketChannel::read(G2MemoryStream& stream) {
    const std::uint32_t count = stream.transferRoom(true);
    if (count == 0) {
        Platform::setLastSocketError(Platform::SocketError::InvalidArgument);
        return -1;
    }
    const long n = implRead(fd_.load(), stream.buffer() + stream.position(), count);
    if (n > 0) stream.skip(static_cast<std::uint32_t>(n));
    return static_cast<int>(n);
}

int SocketChannel::write(G2MemoryStream& stream) {
    const std::uint32_t count = stream.transferRoom(false);
    if (count == 0) {
        Platform::setLastSocketError(Platform::SocketError::InvalidArgument);
        return -1;
    }
    const long n = implWrite(fd_.load(), stream.buffer() + stream.position(), count);
    if (n > 0) stream.seek(stream.position() + static_cast<std::uint32_t>(n));
    return static_cast<int>(n);
}

bool SocketChannel::adopt(int fd, const sockaddr* peer, bool /*inMode*/) {
    // A channel looks free to the pool as soon as its descriptor is gone,
    // while the close that took it may still be resetting it on another
    // worker: attaching waits for that close to finish.
    G2ScopedLock guard(mutex_);
    tlsEstablished_.store(false);
    fd_.store(fd);
    ++descriptorSerial_;
    applyOptions(false);
    // Few connections are ever asked for their local address: it is looked
    // up then, not at every accept.
    localAddress_.clear();
    peerAddress_.setFromSockaddr(peer);
    return true;
}

void SocketChannel::updateAddresses(const sockaddr* peer) {
    sockaddr_storage local{};
    try {
        SocketApiWrapper::getSocketName(fd_.load(), local);
    } catch (const SocketException&) {
        localAddress_.clear();
        peerAddress_.clear();
        return;
    }
    localAddress_.setFromSockaddr(reinterpret_cast<const sockaddr*>(&local));
    peerAddress_.setFromSockaddr(peer);
}

const SocketAddress& SocketChannel::localAddress() {
    // Filled on first asking, perhaps by two threads at once.
    G2ScopedLock guard(mutex_);
    if (localAddress_.isUnresolved()) {
        sockaddr_storage a{};
        try {
            SocketApiWrapper::getSocketName(fd_.load(), a);
            localAddress_.setFromSockaddr(reinterpret_cast<const sockaddr*>(&a));
        } catch (const SocketException&) {
            localAddress_.clear();
        }
    }
    return localAddress_;
}

const SocketAddress& SocketChannel::peerAddress() {
    if (peerAddress_.isUnresolved()) {
        sockaddr_storage a{};
        try {
            SocketApiWrapper::getPeerName(fd_.load(), a);
            peerAddress_.setFromSockaddr(reinterpret_cast<const sockaddr*>(&a));
        } catch (const SocketException&) {
            peerAddress_.clear();
        }
    }
    return peerAddress_;
}

// ---- NonBlockingSocketChannel ------------------------------------------------------

NonBlockingSocketChannel::NonBlockingSocketChannel() = default;

NonBlockingSocketChannel::~NonBlockingSocketChannel() = default;

int NonBlockingSocketChannel::createSocket(int family) {
    return SocketApiWrapper::createNonBlockingStreamSocket(family);
}

bool NonBlockingSocketChannel::adopt(int fd, const sockaddr* peer, bool inMode) {
    const bool result = SocketChannel::adopt(fd, peer, inMode);
    if (!inMode) SocketApiWrapper::configureBlocking(fd, false);
    return result;
}

ConnectResult NonBlockingSocketChannel::implConnect(const sockaddr* address, unsigned length) {
    // An interrupted non-blocking connect goes on in the background, as one
    // in progress does.
    const int rc = ::connect(fd_.load(), address, length);
    if (rc == 0) return ConnectResult::Connected;
    if (errno == EINPROGRESS || errno == EAGAIN || errno == EINTR) {
        Platform::setLastSocketError(Platform::SocketError::WouldBlock);
        return ConnectResult::InProgress;
    }
    const int code = Platform::recordSocketErrno();
    throw SocketException(code, nullptr, G2String(u"SocketException"));
}

}  // namespace Ovix
