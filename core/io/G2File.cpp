#include "core/io/G2File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/text/G2String.h"

namespace Ovix {

G2File::~G2File() { close(); }

bool G2File::openPath(const G2String& path, int flags) {
    bool ok = true;
    const std::string narrow = utf16ToUtf8(path.str(), &ok);
    // A path that is not valid text, or that would be cut short at an
    // embedded zero, names some other file: refuse it.
    if (!ok || narrow.empty() || narrow.find('\0') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    // Only a regular file has positions and an end: anything else is refused
    // before it is opened (opening a device may do something of its own), and
    // again once open, for a path that changed in between. The open does not
    // wait, so that a FIFO nobody writes to cannot hold the caller.
    struct stat st {};
    if (::stat(narrow.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    int fd;
    do {
        fd = ::open(narrow.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, S_IRUSR | S_IWUSR);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) return false;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else if (const int status = ::fcntl(fd, F_GETFL); status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return false;
    }
    fd_ = fd;
    return true;
}

bool G2File::open(const G2String& path, bool readWrite) {
    return openPath(path, readWrite ? O_RDWR : O_RDONLY);
}

bool G2File::openForWrite(const G2String& path) {
    return openPath(path, O_RDWR | O_CREAT | O_TRUNC);
}

void G2File::close() {
    if (fd_ != -1) {
        // Linux releases the descriptor even when close reports EINTR; never retry.
        ::close(fd_);
        fd_ = -1;
    }
}

std::int64_t G2File::tell() const {
    if (fd_ == -1) return -1;
    return ::lseek(fd_, 0, SEEK_CUR);
}

bool G2File::seek(std::int64_t offset, int origin) {
    int whence;
    switch (origin) {
        case kFromStart: whence = SEEK_SET; break;
        case kFromCurrent: whence = SEEK_CUR; break;
        case kFromEnd: whence = SEEK_END; break;
        default: return false;
    }
    return fd_ != -1 && ::lseek(fd_, offset, whence) != -1;
}

std::int64_t G2File::write(const void* data, std::uint32_t count) {
    if (fd_ == -1) return -1;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, p + done, count - static_cast<std::uint32_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) return -1;
        done += n;
    }
    return done;
}

std::int64_t G2File::read(void* data, std::uint32_t count) {
    if (fd_ == -1) return -1;
    ssize_t n;
    do {
        n = ::read(fd_, data, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool G2File::truncate(std::int64_t size) {
    if (fd_ == -1 || size < 0) return false;
    int r;
    do {
        r = ::ftruncate(fd_, size);
    } while (r == -1 && errno == EINTR);
    return r == 0;
}

}  // namespace Ovix
