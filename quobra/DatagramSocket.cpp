#include "quobra/DatagramSocket.h"

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "pemra/SocketAddress.h"
#include "pemra/SocketApiWrapper.h"
#include "pemra/SocketException.h"
#include "platform/SocketErrors.h"
#include "platform/Ticks.h"

namespace Ovix {

DatagramSocket::DatagramSocket(bool attached) : attached_(attached) {}

DatagramSocket::~DatagramSocket() {
    if (!attached_) close();
}

void DatagramSocket::open() {
    // A hand-over ended the attachment to the socket it gave away.
    if (fd_ != -1 || handedOver_) close();
    const int fd = SocketApiWrapper::createDatagramSocket(AddressFamily::IPv4);
    if (fd == -1) {
        throw SocketException(Platform::lastSocketError(), nullptr, G2String(u"DatagramSocket::open"));
    }
    fd_ = fd;
}

int DatagramSocket::close() noexcept {
    if (fd_ != -1) {
        try {
            SocketApiWrapper::closeSocket(fd_);
        } catch (const SocketException&) {
            // The platform reported a failure (EIO); the descriptor is
            // released all the same, and the socket is closed for its owner.
        }
    }
    fd_ = -1;
    bound_ = false;
    blocking_ = false;
    port_ = 0;
    attached_ = false;
    handedOver_ = false;
    handedPort_ = 0;
    return -1;
}

void DatagramSocket::handOver(std::uint16_t boundPort) noexcept {
    fd_ = -1;
    blocking_ = false;
    attached_ = true;
    handedOver_ = true;
    handedPort_ = boundPort;
}

void DatagramSocket::bind(std::uint16_t port) {
    SocketApiWrapper::bind(fd_, port, htonl(INADDR_ANY), AddressFamily::IPv4);
    port_ = port;
    bound_ = true;
}

std::uint16_t DatagramSocket::boundPort() const {
    if (fd_ == -1) return handedPort_;
    sockaddr_storage a{};
    try {
        SocketApiWrapper::getSocketName(fd_, a);
    } catch (const SocketException&) {
        return 0;
    }
    return a.ss_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port) : 0;
}

void DatagramSocket::setBlocking(bool blocking) {
    if (blocking == blocking_) return;
    SocketApiWrapper::configureBlocking(fd_, blocking);
    blocking_ = blocking;
}

int DatagramSocket::waitFor(short events, std::uint32_t timeoutMs, const char16_t* message) {
    // A socket this object set to blocking waits in non-blocking mode and is
    // put back before the transfer.
    const bool wasBlocking = blocking_;
    if (wasBlocking) {
        SocketApiWrapper::configureBlocking(fd_, false);
        blocking_ = false;
    }
    const std::uint32_t start = Platform::tickCount();
    pollfd p{fd_, events, 0};
    int rc;
    int err = 0;
    for (;;) {
        const std::uint32_t elapsed = Platform::tickCount() - start;
        const int wait = elapsed >= timeoutMs ? 0 : static_cast<int>(timeoutMs - elapsed);
        rc = ::poll(&p, 1, wait);
        if (rc >= 0 || errno != EINTR) {
            err = errno;
            break;
        }
    }
    if (wasBlocking && !blocking_) {
        SocketApiWrapper::configureBlocking(fd_, true);
        blocking_ = true;
    }
    if (rc < 0) {
        const int code = Platform::socketErrorFromErrno(err);
        Platform::setLastSocketError(code);
        throw SocketException(code, nullptr, G2String(message));
    }
    if (rc > 0 && (p.revents & POLLNVAL) != 0) {
        Platform::setLastSocketError(Platform::SocketError::NotSocket);
        throw SocketException(Platform::SocketError::NotSocket, nullptr, G2String(message));
    }
    return rc > 0 ? 1 : 0;
}

bool DatagramSocket::sendTo(const void* data, std::size_t length, const SocketAddress& destination,
                            std::uint32_t timeoutMs, int& bytesSent) {
    if (waitFor(POLLOUT, timeoutMs, u"DatagramSocket::sendTo:select") == 0) return false;
    bytesSent = SocketApiWrapper::sendTo(fd_, data, length, destination);
    return true;
}

bool DatagramSocket::receiveFrom(void* buffer, std::size_t size, SocketAddress& source, std::uint32_t timeoutMs,
                                 int& bytesRead) {
    if (waitFor(POLLIN, timeoutMs, u"DatagramSocket::receiveFrom:select") == 0) return false;
    bytesRead = SocketApiWrapper::recvFrom(fd_, buffer, size, source);
    return true;
}

}  // namespace Ovix
