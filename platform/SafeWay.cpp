#include "platform/SafeWay.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ovix::Platform {

namespace {

// Why a folder or a link on a way from the root, or the file or place at its
// end, could be changed by someone but this user and the system: it belongs
// to another user, or others may write to it. A link's own mode means
// nothing: only its owner, and whoever may write the folder that holds it,
// can change it. A folder of root's with the sticky bit (the system's
// temporary folder) is open to everyone's writes, yet only the owner of an
// entry may rename or remove it, and the entries below it are checked in
// turn: on the way (stickyPasses) it passes. Null when the part can be
// trusted.
const char* distrustOf(const struct stat& st, bool stickyPasses) {
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) return "belongs to another user";
    if (S_ISLNK(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return nullptr;
    if (stickyPasses && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0) return nullptr;
    return "may be written by other users";
}

// Links followed on a way at most, as many as the kernel follows.
constexpr int kMaxWayLinks = 40;

// Puts the names of path on top of the names still to walk (the next one
// last), leaving out empty ones and ".".
void pushNames(std::string_view path, std::vector<std::string>& names) {
    const std::size_t below = names.size();
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.emplace_back(name);
        start = end + 1;
    }
    std::reverse(names.begin() + static_cast<std::ptrdiff_t>(below), names.end());
}

}  // namespace

bool walkSafeWay(std::string_view path, const Way& way, OwnedDescriptor& reached, struct stat& st, WayStop& stop) {
    const auto failed = [&](const std::string& part, int code) {
        stop = {part, nullptr, code};
        return false;
    };
    // Whether the part (its path as walked) of status st cannot be trusted.
    const auto distrusted = [&](const std::string& part) {
        const char* why = distrustOf(st, true);
        if (why != nullptr) stop = {part, why};
        return why != nullptr;
    };
    // Examines and checks the part open at fd.
    const auto examine = [&](const OwnedDescriptor& fd, const std::string& part) {
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return failed(part, errno);
        return !distrusted(part);
    };
    const int folderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int entryFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    OwnedDescriptor folder;
    std::vector<std::string> where;  // the folder's names from the root
    const auto folderPath = [&] {
        std::string part;
        for (const std::string& w : where) part += "/" + w;
        return part.empty() ? std::string("/") : part;
    };
    const auto fromRoot = [&] {
        folder = OwnedDescriptor(::open("/", folderFlags));
        where.clear();
        return examine(folder, "/");
    };
    // The folder a walk to a place ends in, open at folder: one that others
    // may add names to, sticky or not, could get the file looked for by name.
    const auto closedEnd = [&] {
        if (::fstat(folder.get(), &st) != 0) return failed(folderPath(), errno);
        const char* why = distrustOf(st, false);
        if (why != nullptr) stop = {folderPath(), why};
        return why == nullptr;
    };
    if (!fromRoot()) return false;
    std::vector<std::string> names;
    pushNames(path, names);
    for (int links = 0; !names.empty();) {
        std::string name = std::move(names.back());
        names.pop_back();
        if (name == "..") {
            OwnedDescriptor parent(::openat(folder.get(), "..", folderFlags));
            if (!where.empty()) where.pop_back();
            if (!examine(parent, folderPath())) return false;
            folder = std::move(parent);
            continue;
        }
        const bool last = names.empty();
        const std::string part = (where.empty() ? std::string() : folderPath()) + "/" + name;
        OwnedDescriptor entry(::openat(folder.get(), name.c_str(), entryFlags));
        if (entry.get() < 0 && errno == ENOENT && way.create) {
            if (::mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return failed(part, errno);
            entry = OwnedDescriptor(::openat(folder.get(), name.c_str(), entryFlags));
        }
        const bool missing = entry.get() < 0 && errno == ENOENT;
        if (entry.get() < 0 || ::fstat(entry.get(), &st) != 0) {
            failed(part, errno);
            stop.missing = missing;
            return way.end == WayEnd::kPlace && (stop.error == ENOENT || stop.error == ENOTDIR) && closedEnd();
        }
        const bool link = S_ISLNK(st.st_mode);
        if (link && last && !way.followLastLink) {
            stop = {part};
            stop.link = true;
            return false;
        }
        // A walk to a folder checks only the folders and links on the way:
        // the folder it leads to is the caller's to check, and a name that is
        // no folder ends the walk unchecked.
        const bool checked = way.end != WayEnd::kFolder || link || (S_ISDIR(st.st_mode) && !last);
        if (checked && distrusted(part)) return false;
        if (link) {
            if (++links > kMaxWayLinks) return failed(part, ELOOP);
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(entry.get(), "", target.data(), target.size());
            if (length < 0) return failed(part, errno);
            if (static_cast<std::size_t>(length) >= target.size()) return failed(part, ENAMETOOLONG);
            target.resize(static_cast<std::size_t>(length));
            if (!target.empty() && target[0] == '/' && !fromRoot()) return false;
            pushNames(target, names);
            continue;
        }
        if (last && way.end == WayEnd::kPlace && !S_ISDIR(st.st_mode)) return closedEnd();
        if (last && way.end == WayEnd::kFile) {
            reached =
                OwnedDescriptor(::openat(folder.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
            if (!examine(reached, part)) return false;
            if (S_ISREG(st.st_mode)) return true;
            stop = {part};
            stop.notRegular = true;
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            failed(part, ENOTDIR);
            return way.end == WayEnd::kPlace && closedEnd();
        }
        folder = std::move(entry);
        where.push_back(std::move(name));
    }
    switch (way.end) {
    case WayEnd::kFolder:
        reached = std::move(folder);
        return true;
    case WayEnd::kPlace:
        return closedEnd();
    case WayEnd::kFile:
        break;
    }
    // A path of no names but the root's is a folder.
    stop = {"/"};
    stop.notRegular = true;
    return false;
}

}  // namespace Ovix::Platform
