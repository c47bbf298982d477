#include "platform/com/Registry.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/OwnedDescriptor.h"
#include "platform/StateFiles.h"

namespace Ovix::Com {

namespace {

constexpr char kValuesFile[] = ".values";
constexpr char kValuesTemp[] = ".values.tmp";
constexpr char kLockFile[] = ".lock";
constexpr char kHeader[] = "OVIXREG1\n";

[[noreturn]] void fail(const std::string& what) {
    throw RegistryError("registry: " + what);
}

[[noreturn]] void failErrno(const std::string& what) {
    fail(what + ": " + std::strerror(errno));
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        if (b < 0x80) {
            n = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4;
        } else {
            return false;
        }
        if (i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::vector<std::string> splitKey(std::string_view key) {
    std::vector<std::string> parts;
    if (key.empty()) return parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t sep = key.find('\\', start);
        const std::string_view part =
            key.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
        if (!isValidKeyName(part)) fail("invalid key name in \"" + std::string(key) + "\"");
        parts.emplace_back(part);
        if (parts.size() > Registry::kMaxDepth) fail("key path too deep");
        if (sep == std::string_view::npos) break;
        start = sep + 1;
    }
    return parts;
}

// Opens the key directory below root; -1 (invalid Fd) when a key on the way
// does not exist and create is false.
Fd openKey(int root, const std::vector<std::string>& parts, bool create) {
    Fd cur(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!cur.valid()) failErrno("dup");
    for (const std::string& name : parts) {
        int fd = ::openat(cur.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(cur.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
                failErrno("cannot create key " + name);
            fd = ::openat(cur.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            if (errno == ENOENT && !create) return Fd();
            // ELOOP / ENOTDIR: a link or a file where a key should be.
            failErrno("cannot open key " + name);
        }
        cur = Fd(fd);
    }
    return cur;
}

std::string escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool unescape(std::string_view s, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size()) return false;
        switch (s[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

using ValueMap = std::map<std::string, RegValue>;

// Reads a key's values; a missing file is an empty set.
ValueMap readValues(int keyFd) {
    ValueMap values;
    Fd f(::openat(keyFd, kValuesFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!f.valid()) {
        if (errno == ENOENT) return values;
        failErrno("cannot open value file");
    }
    struct stat st {};
    if (::fstat(f.get(), &st) != 0) failErrno("stat value file");
    if (!S_ISREG(st.st_mode)) fail("value file is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > Registry::kMaxValuesFileBytes) fail("value file too large");
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(f.get(), data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failErrno("read value file");
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    const std::string_view header(kHeader);
    if (data.compare(0, header.size(), header) != 0) fail("damaged value file (header)");
    std::size_t pos = header.size();
    while (pos < data.size()) {
        const std::size_t eol = data.find('\n', pos);
        if (eol == std::string::npos) fail("damaged value file (unterminated line)");
        const std::string_view line(data.data() + pos, eol - pos);
        pos = eol + 1;
        const std::size_t t1 = line.find('\t');
        const std::size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
        if (t1 != 1 || t2 == std::string_view::npos || line.find('\t', t2 + 1) != std::string_view::npos)
            fail("damaged value file (fields)");
        std::string name, text;
        if (!unescape(line.substr(2, t2 - 2), name) || !unescape(line.substr(t2 + 1), text))
            fail("damaged value file (escape)");
        if (values.count(name) != 0) fail("damaged value file (duplicate value)");
        if (line[0] == 's') {
            values.emplace(std::move(name), RegValue(std::move(text)));
        } else if (line[0] == 'd') {
            std::uint32_t v = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), v, 10);
            if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
                fail("damaged value file (number)");
            values.emplace(std::move(name), RegValue(v));
        } else {
            fail("damaged value file (type)");
        }
    }
    return values;
}

void writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failErrno("write value file");
        done += static_cast<std::size_t>(n);
    }
}

// Replaces the key's value file atomically (or removes it when empty).
void writeValues(int keyFd, const ValueMap& values) {
    if (values.empty()) {
        if (::unlinkat(keyFd, kValuesFile, 0) != 0 && errno != ENOENT) failErrno("remove value file");
        return;
    }
    std::string data(kHeader);
    for (const auto& [name, v] : values) {
        if (const auto* s = std::get_if<std::string>(&v)) {
            data += "s\t" + escape(name) + "\t" + escape(*s) + "\n";
        } else {
            data += "d\t" + escape(name) + "\t" + std::to_string(std::get<std::uint32_t>(v)) + "\n";
        }
    }
    if (data.size() > Registry::kMaxValuesFileBytes) fail("too many values in one key");
    Fd f(::openat(keyFd, kValuesTemp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!f.valid()) failErrno("create value file");
    writeAll(f.get(), data);
    if (::fsync(f.get()) != 0) failErrno("sync value file");
    f.reset();
    if (::renameat(keyFd, kValuesTemp, keyFd, kValuesFile) != 0) failErrno("replace value file");
}

// The entries of the directory dirFd but "." and "..", each with whether it
// is a directory (a link counts as what it is, never as its target); an
// entry gone before it could be looked at is left out.
std::vector<std::pair<std::string, bool>> listEntries(int dirFd) {
    const int dupFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (dupFd < 0) failErrno("dup");
    DIR* dir = ::fdopendir(dupFd);
    if (dir == nullptr) {
        ::close(dupFd);
        failErrno("list key");
    }
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        entries.emplace_back(e->d_name, S_ISDIR(st.st_mode));
    }
    ::closedir(dir);
    return entries;
}

// Removes the directory name below parent with everything in it, never
// following a link.
void removeTree(int parent, const char* name, int depth) {
    if (depth > static_cast<int>(Registry::kMaxDepth) + 8) fail("key tree too deep to remove");
    Fd d(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!d.valid()) failErrno(std::string("open key ") + name);
    for (const auto& [entry, isDir] : listEntries(d.get())) {
        if (isDir) {
            removeTree(d.get(), entry.c_str(), depth + 1);
        } else if (::unlinkat(d.get(), entry.c_str(), 0) != 0 && errno != ENOENT) {
            failErrno("remove " + entry);
        }
    }
    d.reset();
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) failErrno(std::string("remove key ") + name);
}

}  // namespace

std::string defaultRegistryDirectory() {
    if (const char* e = std::getenv("OVIX_COM_REGISTRY"); e != nullptr && *e != 0) return e;
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && x[0] == '/') {
        base = x;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            home = nullptr;
            if (const passwd* pw = ::getpwuid(::getuid());
                pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
                home = pw->pw_dir;
            }
        }
        // No shared fallback such as /tmp: a folder another user made first
        // would decide which modules get loaded.
        if (home == nullptr) return {};
        base = std::string(home) + "/.local/share";
    }
    return base + "/ovix/com-registry";
}

bool isValidKeyName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name[0] == '.') return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') return false;
    }
    return validUtf8(name);
}

Registry::Registry(std::string directory) : dir_(std::move(directory)) {
    if (dir_.empty()) fail("no registry directory: set OVIX_COM_REGISTRY or HOME");
    // The registry names the modules that get loaded: a folder that someone
    // else owns or may write to, or one reached through a link someone else
    // could change, could make this process load theirs.
    std::string error;
    Platform::OwnedDescriptor root = Platform::openPrivateFolder(dir_, true, error);
    if (root.get() < 0) fail(error);
    rootFd_ = root.release();
    lockFd_ = ::openat(rootFd_, kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        const int e = errno;
        ::close(rootFd_);
        errno = e;
        failErrno("cannot open lock file in " + dir_);
    }
}

Registry::~Registry() {
    if (lockFd_ >= 0) ::close(lockFd_);
    if (rootFd_ >= 0) ::close(rootFd_);
}

Registry::Lock::Lock(const Registry& r, bool exclusive) : r_(r) {
    if (r_.lockDepth_ > 0 && (r_.lockExclusive_ || !exclusive)) {
        ++r_.lockDepth_;
        return;
    }
    const int op = exclusive ? LOCK_EX : LOCK_SH;
    while (::flock(r_.lockFd_, op) != 0) {
        if (errno != EINTR) failErrno("lock");
    }
    if (exclusive) r_.lockExclusive_ = true;
    ++r_.lockDepth_;
}

Registry::Lock::~Lock() {
    if (--r_.lockDepth_ == 0) {
        ::flock(r_.lockFd_, LOCK_UN);
        r_.lockExclusive_ = false;
    }
}

void Registry::createKey(std::string_view key) {
    const auto parts = splitKey(key);
    Lock lock(*this, true);
    openKey(rootFd_, parts, true);
}

bool Registry::keyExists(std::string_view key) const {
    const auto parts = splitKey(key);
    Lock lock(*this, false);
    return openKey(rootFd_, parts, false).valid();
}

bool Registry::deleteTree(std::string_view key) {
    auto parts = splitKey(key);
    if (parts.empty()) fail("cannot delete the root key");
    const std::string last = parts.back();
    parts.pop_back();
    Lock lock(*this, true);
    Fd parent = openKey(rootFd_, parts, false);
    if (!parent.valid()) return false;
    struct stat st {};
    if (::fstatat(parent.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        failErrno("stat key " + last);
    }
    if (!S_ISDIR(st.st_mode)) fail("not a key: " + last);
    removeTree(parent.get(), last.c_str(), 0);
    return true;
}

std::vector<std::string> Registry::subKeys(std::string_view key) const {
    const auto parts = splitKey(key);
    Lock lock(*this, false);
    Fd k = openKey(rootFd_, parts, false);
    std::vector<std::string> out;
    if (!k.valid()) return out;
    for (const auto& [entry, isDir] : listEntries(k.get())) {
        if (isDir && isValidKeyName(entry)) out.push_back(entry);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void Registry::setValue(std::string_view key, std::string_view name, const RegValue& value) {
    if (name.size() > kMaxValueNameBytes) fail("value name too long");
    if (const auto* s = std::get_if<std::string>(&value); s != nullptr && s->size() > kMaxValueBytes)
        fail("value too large");
    const auto parts = splitKey(key);
    Lock lock(*this, true);
    Fd k = openKey(rootFd_, parts, true);
    ValueMap values = readValues(k.get());
    values[std::string(name)] = value;
    writeValues(k.get(), values);
}

bool Registry::deleteValue(std::string_view key, std::string_view name) {
    const auto parts = splitKey(key);
    Lock lock(*this, true);
    Fd k = openKey(rootFd_, parts, false);
    if (!k.valid()) return false;
    ValueMap values = readValues(k.get());
    if (values.erase(std::string(name)) == 0) return false;
    writeValues(k.get(), values);
    return true;
}

std::optional<RegValue> Registry::value(std::string_view key, std::string_view name) const {
    const auto parts = splitKey(key);
    Lock lock(*this, false);
    Fd k = openKey(rootFd_, parts, false);
    if (!k.valid()) return std::nullopt;
    ValueMap values = readValues(k.get());
    const auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> Registry::getString(std::string_view key, std::string_view name) const {
    auto v = value(key, name);
    if (!v) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&*v)) return std::move(*s);
    return std::nullopt;
}

std::optional<std::uint32_t> Registry::getDword(std::string_view key, std::string_view name) const {
    auto v = value(key, name);
    if (!v) return std::nullopt;
    if (auto* d = std::get_if<std::uint32_t>(&*v)) return *d;
    return std::nullopt;
}

std::vector<std::pair<std::string, RegValue>> Registry::values(std::string_view key) const {
    const auto parts = splitKey(key);
    Lock lock(*this, false);
    Fd k = openKey(rootFd_, parts, false);
    std::vector<std::pair<std::string, RegValue>> out;
    if (!k.valid()) return out;
    for (auto& [n, v] : readValues(k.get())) out.emplace_back(n, v);
    return out;
}

}  // namespace Ovix::Com
