#include <cerrno>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pemra/SocketApiWrapper.h"
#include "pemra/SocketChannel.h"
#include "pemra/SocketException.h"
#include "platform/SocketErrors.h"

namespace Ovix {

namespace {

// Linger on, 0 seconds: the close resets the connection.
const linger kHardLinger{1, 0};

// The closing steps of one descriptor: the linger setting of a hard close,
// then the close. False when the platform reported a failure on the way.
bool closeDescriptor(int fd, bool hard) noexcept {
    bool ok = !hard || ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &kHardLinger, sizeof kHardLinger) == 0;
    // The descriptor is released even when close reports an error (EINTR
    // included): it is never closed a second time.
    if (::close(fd) != 0 && errno != EINTR) ok = false;
    return ok;
}

}  // namespace

NetworkChannel::NetworkChannel() = default;

NetworkChannel::~NetworkChannel() = default;

void NetworkChannel::open(int family) {
    close(false);
    const int fd = createSocket(family);
    if (fd == -1) {
        throw SocketException(Platform::lastSocketError(), nullptr, G2String(u"NetworkChannel::open:isInvalidFd"));
    }
    takeDescriptor(fd);
    applyOptions(true);
}

void NetworkChannel::takeDescriptor(int fd) {
    G2ScopedLock guard(mutex_);
    fd_.store(fd);
    ++descriptorSerial_;
}

void NetworkChannel::applyOptions(bool withBuffers) {
    const int fd = fd_.load();
    if (fd == -1) return;
    // A failing option leaves the platform's value; the channel still serves.
    try {
        if (dscp_ != -1) setDscp(fd, dscp_);
    } catch (const SocketException&) {
    }
    try {
        SocketApiWrapper::setNagleAlgorithm(fd, nagle_);
    } catch (const SocketException&) {
    }
    if (!withBuffers) return;
    try {
        if (recvBufSize_ != 0) SocketApiWrapper::setRecvBufSize(fd, recvBufSize_);
    } catch (const SocketException&) {
    }
    try {
        if (sendBufSize_ != 0) SocketApiWrapper::setSendBufSize(fd, sendBufSize_);
    } catch (const SocketException&) {
    }
}

void NetworkChannel::beforeCloseDescriptor(bool /*hard*/) noexcept {}

bool NetworkChannel::closeHeld(std::uint64_t serial, bool hard, bool renew, bool& closed) noexcept {
    closing_.store(true);
    bool ok = true;
    {
        G2ScopedLock guard(mutex_);
        const int fd = fd_.load();
        closed = fd != -1 && (serial == 0 || serial == descriptorSerial_.load());
        if (closed) {
            beforeCloseDescriptor(hard);
            ok = closeDescriptor(fd, hard);
        }
        if (renew) {
            const int fresh = createSocket(AddressFamily::IPv4);
            fd_.store(fresh);
            ++descriptorSerial_;
            ok = ok && fresh != -1;
        } else if (closed) {
            fd_.store(-1);
            reset();
        }
    }
    closing_.store(false);
    return ok;
}

bool NetworkChannel::close(bool hard) noexcept {
    bool closed = false;
    return closeHeld(0, hard, false, closed);
}

bool NetworkChannel::closeIfStill(std::uint64_t serial, bool hard) noexcept {
    bool closed = false;
    closeHeld(serial, hard, false, closed);
    return closed;
}

bool NetworkChannel::closeAndRenew(bool hard) noexcept {
    bool closed = false;
    return closeHeld(0, hard, true, closed);
}

bool NetworkChannel::setPriority(int priority) {
    if (static_cast<unsigned>(priority) > 6u) return false;
    priority_ = priority;
    return true;
}

namespace {

// Applies a socket option to an open descriptor: true when it took (or when
// there is no socket yet: the stored value is applied when one is made).
template <class Apply>
bool applyOption(int fd, Apply apply) {
    if (fd == -1) return true;
    try {
        apply(fd);
        return true;
    } catch (const SocketException&) {
        return false;
    }
}

}  // namespace

bool NetworkChannel::applyDscp(int dscp) {
    if (static_cast<unsigned>(dscp) > 63u) return false;
    dscp_ = dscp;
    return applyOption(fd_.load(), [dscp](int fd) { setDscp(fd, dscp); });
}

bool NetworkChannel::setNagleAlgorithm(int value) {
    nagle_ = value;
    return applyOption(fd_.load(), [value](int fd) { SocketApiWrapper::setNagleAlgorithm(fd, value); });
}

bool NetworkChannel::setRecvBufSize(int size) {
    recvBufSize_ = size;
    return applyOption(fd_.load(), [size](int fd) { SocketApiWrapper::setRecvBufSize(fd, size); });
}

bool NetworkChannel::setSendBufSize(int size) {
    sendBufSize_ = size;
    return applyOption(fd_.load(), [size](int fd) { SocketApiWrapper::setSendBufSize(fd, size); });
}

void NetworkChannel::setReuseAddress(int value) { SocketApiWrapper::setReuseAddress(fd_.load(), value); }

void NetworkChannel::setIPv6Only(int value) { SocketApiWrapper::setIPv6Only(fd_.load(), value); }

void NetworkChannel::setDscp(int fd, int dscp) {
    int domain = AF_INET;
    socklen_t length = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) {
        const int code = Platform::recordSocketErrno();
        throw SocketException(code, nullptr, G2String(u"NetworkChannel::setDscp"));
    }
    const int tos = dscp << 2;
    const int rc = domain == AF_INET6 ? ::setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos)
                                      : ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    if (rc != 0) {
        const int code = Platform::recordSocketErrno();
        throw SocketException(code, nullptr, G2String(u"NetworkChannel::setDscp"));
    }
}

}  // namespace Ovix
