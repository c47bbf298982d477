#pragma once
// Counts of the process's open descriptors and threads, for tests that check
// nothing is left behind.

#include <cstddef>
#include <dirent.h>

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

}  // namespace Ovix::Test
