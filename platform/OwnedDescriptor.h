#pragma once
// A descriptor (a socket, a file) with exactly one owner: it is closed when
// its owner lets it go without having closed it or given it up, so a
// descriptor handed over can never be leaked by a receiver that fails
// half-way, nor closed twice.

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace Ovix::Platform {

class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int fd = -1) noexcept : fd_(fd) {}
    ~OwnedDescriptor() { close(); }
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.release()) {}
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = other.release();
        }
        return *this;
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    // The caller owns the descriptor from now on.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor now; false when the platform reported a failure
    // (the descriptor is given up all the same).
    bool close() noexcept {
        const int fd = release();
        return fd == -1 || ::close(fd) == 0 || errno == EINTR;
    }

private:
    int fd_;
};

}  // namespace Ovix::Platform
