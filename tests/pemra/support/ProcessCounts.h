#pragma once
// Counts of the process's open descriptors and threads, for tests that check
// nothing is left behind, and the numbers of its descriptors.

#include <algorithm>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Ovix::Test {

inline std::size_t countEntries(const char* directory) {
    std::size_t count = 0;
    DIR* dir = ::opendir(directory);
    if (dir == nullptr) return 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    return count;
}

// Open descriptors of the process (the directory's own one included).
inline std::size_t openDescriptorCount() { return countEntries("/proc/self/fd"); }
inline std::size_t threadCount() { return countEntries("/proc/self/task"); }

inline bool descriptorIsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// The numbers of this process's descriptors that refer to the file of stat.
inline std::vector<int> descriptorsOf(const struct stat& file) {
    std::vector<int> numbers;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return numbers;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::stoi(entry->d_name);
        struct stat other{};
        if (fd != ::dirfd(dir) && ::fstat(fd, &other) == 0 && other.st_dev == file.st_dev &&
            other.st_ino == file.st_ino) {
            numbers.push_back(fd);
        }
    }
    ::closedir(dir);
    return numbers;
}

// None of 64 descriptors opened now (and closed again) gets number.
inline bool newDescriptorsMiss(int number) {
    std::vector<int> opened;
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) opened.push_back(fd);
    }
    const bool missed = std::find(opened.begin(), opened.end(), number) == opened.end();
    for (const int fd : opened) ::close(fd);
    return missed;
}

}  // namespace Ovix::Test
