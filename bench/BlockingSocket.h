#pragma once
// Whole sends and reads on a blocking socket, for the benchmarks' bare
// peers (header only).

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace OvixBench {

// False when the peer went away before all n bytes were sent.
inline bool sendAll(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// False when the stream ended or failed before all n bytes came.
inline bool readAll(int fd, std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, data, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        data += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace OvixBench
