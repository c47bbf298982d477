#pragma once
// Files for the harnesses that read local files: a private folder made once
// per run (in memory where the system has one, mode 0700) and a whole-file
// write that replaces the previous input.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace OvixFuzz {

// The run's private folder; the process stops when none can be made.
inline const std::string& privateFolder() {
    static const std::string folder = [] {
        char pattern[] = "/dev/shm/ovix-fuzz-XXXXXX";
        char fallback[] = "/tmp/ovix-fuzz-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        if (dir == nullptr) dir = ::mkdtemp(fallback);
        if (dir == nullptr) ::abort();
        return std::string(dir);
    }();
    return folder;
}

// Replaces path's content by the bytes (mode 0600); false when it cannot.
inline bool writeWhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == size;
}

}  // namespace OvixFuzz
