#pragma once
// Something other than a regular file laid where a program expects one of
// its files, for the tables that check each kind is refused alike.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace OvixTest {

enum class OddFile {
    kFifo,          // a FIFO nobody writes to
    kSocket,        // a unix socket nobody listens on
    kLinkToDevice,  // a link to /dev/null
    kLinkToFile,    // a link to a regular file beside it
    kFolder,        // a folder with something in it
};

inline constexpr OddFile kOddFiles[] = {OddFile::kFifo, OddFile::kSocket, OddFile::kLinkToDevice, OddFile::kLinkToFile,
                                        OddFile::kFolder};

inline const char* oddFileName(OddFile kind) {
    switch (kind) {
    case OddFile::kFifo:
        return "a FIFO";
    case OddFile::kSocket:
        return "a unix socket";
    case OddFile::kLinkToDevice:
        return "a link to a device";
    case OddFile::kLinkToFile:
        return "a link to a regular file";
    case OddFile::kFolder:
        return "a folder";
    }
    return "?";
}

// Puts kind at path in the place of what was there. A failure is fatal to
// the calling test (check HasFatalFailure).
inline void layOddFile(const std::string& path, OddFile kind) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    switch (kind) {
    case OddFile::kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path << ": " << std::strerror(errno);
        break;
    case OddFile::kSocket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path) << path;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const int error = errno;
        ::close(fd);
        ASSERT_EQ(bound, 0) << path << ": " << std::strerror(error);
        break;
    }
    case OddFile::kLinkToDevice:
        ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0) << path << ": " << std::strerror(errno);
        break;
    case OddFile::kLinkToFile: {
        const std::string target = path + ".target";
        std::ofstream(target) << "";
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0) << target;
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path << ": " << std::strerror(errno);
        break;
    }
    case OddFile::kFolder:
        ASSERT_TRUE(std::filesystem::create_directories(path + "/inside")) << path;
        break;
    }
}

}  // namespace OvixTest
