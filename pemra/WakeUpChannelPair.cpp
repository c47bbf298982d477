#include "pemra/WakeUpChannelPair.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

#include "pemra/SocketException.h"
#include "platform/SocketErrors.h"

namespace Ovix {

WakeUpChannelPair::WakeUpChannelPair() = default;

WakeUpChannelPair::~WakeUpChannelPair() { close(); }

void WakeUpChannelPair::open() {
    G2ScopedLock guard(mutex_);
    if (isSetUp_) return;
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        const int code = Platform::recordSocketErrno();
        throw SocketException(code, nullptr, G2String(u"WakeUpChannelPair::open"));
    }
    fd_ = fd;
    pending_ = false;
    isSetUp_ = true;
}

void WakeUpChannelPair::wake() {
    G2ScopedLock guard(mutex_);
    if (!isSetUp_ || pending_) return;
    const std::uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(fd_.load(), &one, sizeof one);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof one)) {
        pending_ = true;
    } else {
        Platform::recordSocketErrno();
    }
}

void WakeUpChannelPair::drain() {
    G2ScopedLock guard(mutex_);
    if (!isSetUp_ || !pending_) return;
    std::uint64_t value = 0;
    ssize_t n;
    do {
        n = ::read(fd_.load(), &value, sizeof value);
    } while (n < 0 && errno == EINTR);
    // Nothing to read means the counter is empty already: no wake-up is
    // outstanding any more either way.
    if (n == static_cast<ssize_t>(sizeof value) || (n < 0 && errno == EAGAIN)) {
        pending_ = false;
    } else {
        Platform::recordSocketErrno();
    }
}

void WakeUpChannelPair::close() {
    G2ScopedLock guard(mutex_);
    if (!isSetUp_) return;
    ::close(fd_.load());
    fd_ = -1;
    pending_ = false;
    isSetUp_ = false;
}

}  // namespace Ovix
