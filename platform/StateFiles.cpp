#include "platform/StateFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/OwnedDescriptor.h"
#include "platform/SafeWay.h"

namespace Ovix::Platform {

namespace {

std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool isAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::atomic<unsigned> g_tempCounter{0};

}  // namespace

std::string stateDirectory() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); isAbsolute(state)) return std::string(state) + "/ovix";
    const char* home = std::getenv("HOME");
    if (!isAbsolute(home)) {
        home = nullptr;
        if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && isAbsolute(pw->pw_dir)) home = pw->pw_dir;
    }
    if (home == nullptr) return {};
    return std::string(home) + "/.local/state/ovix";
}

std::string statePath(const std::string& name) {
    if (name.empty()) return {};
    if (name[0] == '/') return name;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t slash = name.find('/', start);
        const std::size_t end = slash == std::string::npos ? name.size() : slash;
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return {};
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    const std::string dir = stateDirectory();
    if (dir.empty()) return {};
    return dir + "/" + name;
}

const char* distrustOf(const struct stat& st) {
    if (st.st_uid != ::geteuid()) return "belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "may be written by other users";
    return nullptr;
}

namespace {

// The walk of openPrivateFolder: the folder dir, reached from the root with
// every folder and link on the way checked (walkSafeWay) and dir itself no
// link, opened for reading; create: missing folders are made on the way.
// Invalid with an empty error for a missing folder without create.
OwnedDescriptor openFolderOnSafeWay(const std::string& dir, bool create, std::string& error) {
    std::string path = dir;
    if (path[0] != '/') {
        char here[PATH_MAX];
        if (::getcwd(here, sizeof here) == nullptr) {
            error = errnoText(("cannot open the folder " + dir + ": the working folder").c_str());
            return OwnedDescriptor();
        }
        path = std::string(here) + "/" + dir;
    }
    // A part that cannot be opened or used; its path as walked.
    const auto failure = [&](const std::string& part, int code) {
        error = (create ? "cannot create " : "cannot open the folder ") + dir + ": " +
                (part != dir ? part + ": " : std::string()) + std::strerror(code);
        return OwnedDescriptor();
    };
    // Never through a link as the folder itself: its files would go where
    // the link points, which is not the folder named.
    OwnedDescriptor folder;
    struct stat st {};
    WayStop stop;
    if (!walkSafeWay(path, Way{WayEnd::kFolder, create, false}, folder, st, stop)) {
        if (stop.missing && !create) {
            error.clear();
        } else if (stop.link) {
            error = "the folder " + dir + (stop.part != dir ? " is reached through " + stop.part + ", which" : "") +
                    " is a link, not a folder";
        } else if (stop.why != nullptr) {
            error = "the folder " + dir + " is reached through " + stop.part + ", which " + stop.why;
        } else {
            failure(stop.part, stop.error);
        }
        return OwnedDescriptor();
    }
    // The folder reached, opened for work from the descriptor that was checked.
    OwnedDescriptor opened(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (opened.get() < 0) return failure(dir, errno);
    return opened;
}

}  // namespace

OwnedDescriptor openPrivateFolder(const std::string& dir, bool create, std::string& error) {
    error.clear();
    if (dir.empty()) {
        error = "no folder given";
        return OwnedDescriptor();
    }
    OwnedDescriptor folder = openFolderOnSafeWay(dir, create, error);
    if (folder.get() < 0) return folder;
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0) {
        error = errnoText(("cannot examine the folder " + dir).c_str());
        return OwnedDescriptor();
    }
    if (const char* why = distrustOf(st)) {
        error = "the folder " + dir + " " + why;
        return OwnedDescriptor();
    }
    // Others lose what they may do there; what the user took from itself
    // (a folder made read-only) stays taken.
    if ((st.st_mode & 077) != 0 && ::fchmod(folder.get(), st.st_mode & 07700) != 0) {
        error = errnoText(("cannot make the folder " + dir + " private").c_str());
        return OwnedDescriptor();
    }
    return folder;
}

bool splitFilePath(const std::string& path, std::string& dir, std::string& name) {
    const std::size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos || slash + 1 == path.size()) return false;
    dir = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
    return true;
}

FileRead readPrivateFileAt(int folder, const std::string& name, std::size_t maxBytes, std::vector<std::uint8_t>& bytes,
                           std::string& error) {
    bytes.clear();
    OwnedDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        if (errno == ENOENT) return FileRead::kMissing;
        error = errnoText(("cannot open " + name).c_str());
        return FileRead::kFailed;
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        error = errnoText(("cannot examine " + name).c_str());
        return FileRead::kFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        error = name + " is not a regular file";
        return FileRead::kFailed;
    }
    if (const char* why = distrustOf(st)) {
        error = name + " " + why;
        return FileRead::kFailed;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        error = name + " is larger than " + std::to_string(maxBytes) + " bytes";
        return FileRead::kTooLarge;
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t r = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = errnoText(("cannot read " + name).c_str());
            bytes.clear();
            return FileRead::kFailed;
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    // A file that shrank meanwhile gives what it still held.
    bytes.resize(done);
    return FileRead::kOk;
}

namespace {

// replaceFileAt; false with the reason in reason, and renaming when the
// rename failed (else the temporary file could not be made or written).
bool replaceAt(int folder, const std::string& name, const FileContent& content, std::string& reason, bool& renaming) {
    renaming = false;
    const std::string temp = name + ".tmp." + std::to_string(::getpid()) + "." +
                             std::to_string(g_tempCounter.fetch_add(1, std::memory_order_relaxed));
    OwnedDescriptor file(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        reason = std::strerror(errno);
        return false;
    }
    bool ok = content.writeTo(file.get(), reason);
    if (ok && ::fsync(file.get()) != 0) {
        reason = std::strerror(errno);
        ok = false;
    }
    if (!file.close() && ok) {
        reason = std::strerror(errno);
        ok = false;
    }
    if (ok && ::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
        reason = std::strerror(errno);
        renaming = true;
        ok = false;
    }
    if (!ok) {
        ::unlinkat(folder, temp.c_str(), 0);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    ::fsync(folder);
    return true;
}

class BytesContent final : public FileContent {
public:
    BytesContent(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    bool writeTo(int fd, std::string& error) const override {
        if (writeAll(fd, data_, size_)) return true;
        error = std::strerror(errno);
        return false;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace

bool replaceFileAt(int folder, const std::string& name, const FileContent& content, std::string& error) {
    if (name.empty() || name.find('/') != std::string::npos) {
        error = "not a file name: " + name;
        return false;
    }
    std::string reason;
    bool renaming = false;
    if (replaceAt(folder, name, content, reason, renaming)) return true;
    error = (renaming ? "cannot replace " : "cannot write ") + name + ": " + reason;
    return false;
}

bool replacePrivateFileAt(int folder, const std::string& name, const void* data, std::size_t size, std::string& error) {
    return replaceFileAt(folder, name, BytesContent(data, size), error);
}

bool replaceUserFile(const std::string& path, const FileContent& content, std::string& error) {
    std::string dir = ".";
    std::string name = path;
    if (path.find('/') != std::string::npos && !splitFilePath(path, dir, name)) {
        error = path + ": " + std::strerror(EISDIR);
        return false;
    }
    const OwnedDescriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        error = path + ": " + (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        return false;
    }
    std::string reason;
    bool renaming = false;
    if (replaceAt(folder.get(), name, content, reason, renaming)) return true;
    error = path + ": " + reason;
    return false;
}

FileRead readPrivateFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes,
                         std::string& error) {
    bytes.clear();
    std::string dir;
    std::string name;
    if (!splitFilePath(path, dir, name)) {
        error = "not a file path: " + path;
        return FileRead::kFailed;
    }
    const OwnedDescriptor folder = openPrivateFolder(dir, false, error);
    if (folder.get() < 0) return error.empty() ? FileRead::kMissing : FileRead::kFailed;
    return readPrivateFileAt(folder.get(), name, maxBytes, bytes, error);
}

bool replacePrivateFile(const std::string& path, const void* data, std::size_t size, std::string& error) {
    std::string dir;
    std::string name;
    if (!splitFilePath(path, dir, name)) {
        error = "not a file path: " + path;
        return false;
    }
    const OwnedDescriptor folder = openPrivateFolder(dir, true, error);
    if (folder.get() < 0) return false;
    return replacePrivateFileAt(folder.get(), name, data, size, error);
}

bool lockWithin(int fd, int operation, Deadline deadline, std::string& why) {
    // The longest pause between two tries: a lock let go is taken soon after.
    constexpr std::uint32_t kLongestPauseMs = 50;
    const Deadline until = deadline.isSet() ? deadline : Deadline::in(kStateLockWaitMs);
    const std::uint32_t start = tickCount();
    std::uint32_t pause = 1;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            why = std::string("cannot be locked: ") + std::strerror(errno);
            return false;
        }
        const std::uint32_t left = until.left();
        if (left == 0) {
            char waited[32];
            std::snprintf(waited, sizeof waited, "%.1f", static_cast<double>(tickCount() - start) / 1000.0);
            why = std::string("is locked by another process (waited ") + waited + " s for it)";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(pause, left)));
        pause = std::min(pause * 2, kLongestPauseMs);
    }
}

StateFileLock::StateFileLock(const std::string& path, int operation, bool create, std::string& error,
                             Deadline deadline) {
    std::string dir;
    std::string name;
    if (!splitFilePath(path, dir, name)) {
        error = "not a file path: " + path;
        return;
    }
    const OwnedDescriptor folder = openPrivateFolder(dir, create, error);
    if (folder.get() < 0) return;
    OwnedDescriptor lock(
        ::openat(folder.get(), (name + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        error = "cannot open the lock of " + path + ": " + std::strerror(errno);
        return;
    }
    std::string why;
    if (!lockWithin(lock.get(), operation, deadline, why)) {
        error = path + " " + why;
        return;
    }
    fd_ = std::move(lock);
}

}  // namespace Ovix::Platform
