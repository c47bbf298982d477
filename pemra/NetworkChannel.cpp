#include <netinet/in.h>
#include <sys/socket.h>

#include "pemra/SocketApiWrapper.h"
#include "pemra/SocketChannel.h"
#include "pemra/SocketException.h"
#include "platform/SocketErrors.h"

namespace Ovix {

NetworkChannel::NetworkChannel() = default;

NetworkChannel::~NetworkChannel() = default;

void NetworkChannel::open(int family) {
    close(false);
    const int fd = createSocket(family);
    if (fd == -1) {
        throw SocketException(Platform::lastSocketError(), nullptr, G2String(u"NetworkChannel::open:isInvalidFd"));
    }
    fd_.store(fd);
    applyOptions(true);
}

void NetworkChannel::applyOptions(bool withBuffers) {
    const int fd = fd_.load();
    if (fd == -1) return;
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

void NetworkChannel::beforeCloseDescriptor(bool /*hard*/) {}

void NetworkChannel::close(bool hard) {
    closing_.store(true);
    {
        G2ScopedLock guard(mutex_);
        const int fd = fd_.load();
        if (fd != -1) {
            beforeCloseDescriptor(hard);
            try {
                if (hard) SocketApiWrapper::setLinger(fd, true, 0);
            } catch (const SocketException&) {
            }
            try {
                SocketApiWrapper::closeSocket(fd);
            } catch (const SocketException&) {
            }
            fd_.store(-1);
            reset();
        }
    }
    closing_.store(false);
}

void NetworkChannel::closeAndRenew(bool hard) {
    closing_.store(true);
    {
        G2ScopedLock guard(mutex_);
        const int fd = fd_.load();
        if (fd != -1) {
            beforeCloseDescriptor(hard);
            try {
                if (hard) SocketApiWrapper::setLinger(fd, true, 0);
            } catch (const SocketException&) {
            }
            try {
                SocketApiWrapper::closeSocket(fd);
            } catch (const SocketException&) {
            }
        }
        fd_.store(createSocket(AddressFamily::IPv4));
    }
    closing_.store(false);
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
