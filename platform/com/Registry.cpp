#include "platform/com/Registry.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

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
constexpr char kJournal[] = ".journal";
constexpr char kJournalTemp[] = ".journal.tmp";
constexpr char kHeader[] = "OVIXREG1\n";
constexpr char kJournalHeader[] = "OVIXJRN1\n";
constexpr char kJournalEnd[] = "end";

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

// Reads one line of values ("s\tNAME\tTEXT" or "d\tNAME\tNUMBER") into
// values; false when it is damaged, with what is wrong in why.
bool readValueLine(std::string_view line, ValueMap& values, const char*& why) {
    const std::size_t t1 = line.find('\t');
    const std::size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    if (t1 != 1 || t2 == std::string_view::npos || line.find('\t', t2 + 1) != std::string_view::npos) {
        why = "fields";
        return false;
    }
    std::string name, text;
    if (!unescape(line.substr(2, t2 - 2), name) || !unescape(line.substr(t2 + 1), text)) {
        why = "escape";
        return false;
    }
    if (values.count(name) != 0) {
        why = "duplicate value";
        return false;
    }
    if (line[0] == 's') {
        values.emplace(std::move(name), RegValue(std::move(text)));
    } else if (line[0] == 'd') {
        std::uint32_t v = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v, 10);
        if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) {
            why = "number";
            return false;
        }
        values.emplace(std::move(name), RegValue(v));
    } else {
        why = "type";
        return false;
    }
    return true;
}

// The lines of values, as a value file holds them after its header.
std::string valueLines(const ValueMap& values) {
    std::string data;
    for (const auto& [name, v] : values) {
        if (const auto* s = std::get_if<std::string>(&v)) {
            data += "s\t" + escape(name) + "\t" + escape(*s) + "\n";
        } else {
            data += "d\t" + escape(name) + "\t" + std::to_string(std::get<std::uint32_t>(v)) + "\n";
        }
    }
    return data;
}

// The whole regular file name in the folder dirFd, of at most maxBytes;
// false when there is none.
bool readWholeFile(int dirFd, const char* name, std::size_t maxBytes, const char* what, std::string& data) {
    Fd f(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!f.valid()) {
        if (errno == ENOENT) return false;
        failErrno(std::string("cannot open ") + what);
    }
    struct stat st {};
    if (::fstat(f.get(), &st) != 0) failErrno(std::string("stat ") + what);
    if (!S_ISREG(st.st_mode)) fail(std::string(what) + " is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) fail(std::string(what) + " too large");
    data.assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(f.get(), data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failErrno(std::string("read ") + what);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return true;
}

// Reads a key's values; a missing file is an empty set.
ValueMap readValues(int keyFd) {
    ValueMap values;
    std::string data;
    if (!readWholeFile(keyFd, kValuesFile, Registry::kMaxValuesFileBytes, "value file", data)) return values;
    const std::string_view header(kHeader);
    if (data.compare(0, header.size(), header) != 0) fail("damaged value file (header)");
    std::size_t pos = header.size();
    while (pos < data.size()) {
        const std::size_t eol = data.find('\n', pos);
        if (eol == std::string::npos) fail("damaged value file (unterminated line)");
        const char* why = nullptr;
        if (!readValueLine(std::string_view(data.data() + pos, eol - pos), values, why))
            fail(std::string("damaged value file (") + why + ")");
        pos = eol + 1;
    }
    return values;
}

void writeAll(int fd, const std::string& data, const char* what) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failErrno(std::string("write ") + what);
        done += static_cast<std::size_t>(n);
    }
}

// Replaces the key's value file atomically (or removes it when empty).
void writeValues(int keyFd, const ValueMap& values) {
    if (values.empty()) {
        if (::unlinkat(keyFd, kValuesFile, 0) != 0 && errno != ENOENT) failErrno("remove value file");
        // What a process killed while writing left.
        if (::unlinkat(keyFd, kValuesTemp, 0) != 0 && errno != ENOENT) failErrno("remove value file");
        return;
    }
    const std::string data = kHeader + valueLines(values);
    if (data.size() > Registry::kMaxValuesFileBytes) fail("too many values in one key");
    Fd f(::openat(keyFd, kValuesTemp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!f.valid()) failErrno("create value file");
    writeAll(f.get(), data, "value file");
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
    // The copy shares its place in the folder with dirFd: from the start.
    ::rewinddir(dir);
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

// Opens the key below root, making the keys missing on the way.
Fd makeKey(int root, const std::vector<std::string>& parts) {
    Fd cur(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!cur.valid()) failErrno("dup");
    for (const std::string& name : parts) {
        int fd = ::openat(cur.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (::mkdirat(cur.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
                failErrno("cannot create key " + name);
            fd = ::openat(cur.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) failErrno("cannot open key " + name);
        cur = Fd(fd);
    }
    return cur;
}

// Removes the key below root with everything below it, when it is there.
void removeKey(int root, std::vector<std::string> parts) {
    const std::string last = parts.back();
    parts.pop_back();
    Fd parent = openKey(root, parts, false);
    if (!parent.valid()) return;
    struct stat st {};
    if (::fstatat(parent.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        failErrno("stat key " + last);
    }
    if (!S_ISDIR(st.st_mode)) fail("not a key: " + last);
    removeTree(parent.get(), last.c_str(), 0);
}

std::string joinKey(const std::vector<std::string>& parts) {
    std::string key;
    for (const std::string& p : parts) key += (key.empty() ? "" : "\\") + p;
    return key;
}

// Whether key lies below above (not at it).
bool isBelow(const std::vector<std::string>& key, const std::vector<std::string>& above) {
    return key.size() > above.size() && std::equal(above.begin(), above.end(), key.begin());
}

// One step of a change as the journal holds it.
struct JournalStep {
    enum Kind { kRemove, kMake, kValues } kind;
    std::vector<std::string> key;
    ValueMap values;  // kValues
};

// Reads the journal of the registry in dir (open at root): its steps, in
// order; false when there is none.
bool readJournal(int root, const std::string& dir, std::vector<JournalStep>& steps) {
    std::string data;
    if (!readWholeFile(root, kJournal, Registry::kMaxChangeBytes, "journal", data)) return false;
    const auto damaged = [&dir](const char* why) {
        fail("damaged journal " + dir + "/" + kJournal + " (" + why +
             "): a change cannot be finished; move the file away to use the registry as it is");
    };
    const std::string_view header(kJournalHeader);
    if (data.compare(0, header.size(), header) != 0) damaged("header");
    std::size_t pos = header.size();
    const auto nextLine = [&](std::string_view& line) {
        const std::size_t eol = data.find('\n', pos);
        if (eol == std::string::npos) return false;
        line = std::string_view(data.data() + pos, eol - pos);
        pos = eol + 1;
        return true;
    };
    std::string_view line;
    while (true) {
        if (!nextLine(line)) damaged("unterminated");
        if (line == kJournalEnd) break;
        JournalStep step;
        const std::size_t t1 = line.find('\t');
        if (t1 != 1) damaged("step");
        std::string_view key = line.substr(2);
        std::size_t count = 0;
        if (line[0] == 'v') {
            const std::size_t t2 = key.find('\t');
            if (t2 == std::string_view::npos) damaged("step");
            const std::string_view number = key.substr(t2 + 1);
            const auto r = std::from_chars(number.data(), number.data() + number.size(), count, 10);
            if (number.empty() || r.ec != std::errc() || r.ptr != number.data() + number.size()) damaged("count");
            key = key.substr(0, t2);
            step.kind = JournalStep::kValues;
        } else if (line[0] == 'c') {
            step.kind = JournalStep::kRemove;
        } else if (line[0] == 'k') {
            step.kind = JournalStep::kMake;
        } else {
            damaged("step");
        }
        try {
            step.key = splitKey(key);
        } catch (const RegistryError&) {
            damaged("key");
        }
        if (step.kind == JournalStep::kRemove && step.key.empty()) damaged("key");
        for (std::size_t i = 0; i < count; ++i) {
            const char* why = nullptr;
            if (!nextLine(line) || !readValueLine(line, step.values, why)) damaged("value");
        }
        steps.push_back(std::move(step));
    }
    if (pos != data.size()) damaged("after its end");
    return true;
}

// Makes the change of the journal in the tree (again, should a part of it be
// made already: each step sets its keys to what the change leaves, whatever
// they held), then removes the journal. False when there is none.
bool finishJournal(int root, const std::string& dir) {
    std::vector<JournalStep> steps;
    if (!readJournal(root, dir, steps)) return false;
    for (const JournalStep& step : steps) {
        switch (step.kind) {
        case JournalStep::kRemove:
            removeKey(root, step.key);
            break;
        case JournalStep::kMake:
            makeKey(root, step.key);
            break;
        case JournalStep::kValues:
            writeValues(makeKey(root, step.key).get(), step.values);
            break;
        }
    }
    if (::unlinkat(root, kJournal, 0) != 0) failErrno("remove journal");
    return true;
}

}  // namespace

// A transaction's changes, kept apart from the tree until they are written.
// Reads in the transaction see the tree with these changes over it.
struct Registry::Pending {
    struct Key {
        bool valuesSet = false;
        ValueMap values;  // when valuesSet: all values the key holds after the change
    };
    // Keys removed with everything below them; none lies below another.
    std::set<KeyPath> removed;
    // The keys the change makes or sets the values of, with every key above
    // them: each is there after the change.
    std::map<KeyPath, Key> made;

    bool empty() const { return removed.empty() && made.empty(); }

    // Whether key lies in a removed tree (the tree's key itself included):
    // what the tree holds there is gone.
    bool hidden(const KeyPath& key) const {
        for (std::size_t n = 1; n <= key.size(); ++n)
            if (removed.count(KeyPath(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(n))) != 0) return true;
        return false;
    }

    bool exists(int root, const KeyPath& key) const {
        if (key.empty() || made.count(key) != 0) return true;
        if (hidden(key)) return false;
        return openKey(root, key, false).valid();
    }

    // The values of a key that exists.
    ValueMap values(int root, const KeyPath& key) const {
        if (const auto it = made.find(key); it != made.end() && it->second.valuesSet) return it->second.values;
        if (hidden(key)) return {};
        const Fd k = openKey(root, key, false);
        return k.valid() ? readValues(k.get()) : ValueMap();
    }

    // The names of the keys right below a key that exists.
    std::vector<std::string> children(int root, const KeyPath& key) const {
        std::set<std::string> names;
        if (!hidden(key)) {
            if (const Fd k = openKey(root, key, false); k.valid()) {
                for (const auto& [entry, isDir] : listEntries(k.get())) {
                    if (!isDir || !isValidKeyName(entry)) continue;
                    KeyPath child = key;
                    child.push_back(entry);
                    if (removed.count(child) == 0) names.insert(entry);
                }
            }
        }
        for (auto it = made.upper_bound(key); it != made.end() && isBelow(it->first, key); ++it)
            if (it->first.size() == key.size() + 1) names.insert(it->first.back());
        return std::vector<std::string>(names.begin(), names.end());
    }

    // Marks key and the keys above it as there after the change. A file or a
    // link where one of them should be fails now, before anything is
    // written.
    void make(int root, const KeyPath& key) {
        Fd cur(::fcntl(root, F_DUPFD_CLOEXEC, 0));
        if (!cur.valid()) failErrno("dup");
        for (std::size_t n = 1; n <= key.size(); ++n) {
            const KeyPath part(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(n));
            if (removed.count(part) != 0) break;  // made anew below a removed tree
            const int fd = ::openat(cur.get(), key[n - 1].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) break;
            if (fd < 0) failErrno("cannot open key " + key[n - 1]);
            cur = Fd(fd);
        }
        for (std::size_t n = 1; n <= key.size(); ++n)
            made.try_emplace(KeyPath(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(n)));
    }

    void setValues(int root, const KeyPath& key, ValueMap values) {
        if (!values.empty() && std::strlen(kHeader) + valueLines(values).size() > Registry::kMaxValuesFileBytes)
            fail("too many values in one key");
        make(root, key);
        Key& k = made[key];
        k.valuesSet = true;
        k.values = std::move(values);
    }

    void remove(const KeyPath& key) {
        for (auto it = made.lower_bound(key); it != made.end() && (it->first == key || isBelow(it->first, key));)
            it = made.erase(it);
        for (auto it = removed.upper_bound(key); it != removed.end() && isBelow(*it, key);) it = removed.erase(it);
        if (!hidden(key)) removed.insert(key);
    }

    // The journal of the change: the trees removed, then the keys made and
    // the values set, each key after the keys above it.
    std::string journal() const {
        std::string text = kJournalHeader;
        for (const KeyPath& key : removed) text += "c\t" + joinKey(key) + "\n";
        for (const auto& [key, k] : made) {
            if (!k.valuesSet) {
                text += "k\t" + joinKey(key) + "\n";
                continue;
            }
            text += "v\t" + joinKey(key) + "\t" + std::to_string(k.values.size()) + "\n";
            text += valueLines(k.values);
        }
        text += std::string(kJournalEnd) + "\n";
        return text;
    }
};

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
    // A change that its process did not finish is finished first, under the
    // lock for changes; a reader then takes its shared lock again.
    int op = exclusive ? LOCK_EX : LOCK_SH;
    try {
        while (true) {
            std::string why;
            if (!Platform::lockWithin(r_.lockFd_, op, {}, why)) fail(r_.dir_ + "/" + kLockFile + " " + why);
            struct stat st {};
            if (op == LOCK_SH && ::fstatat(r_.rootFd_, kJournal, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
                break;
            if (op == LOCK_SH) {
                op = LOCK_EX;
                continue;
            }
            r_.finishInterruptedChange();
            if (exclusive) break;
            op = LOCK_SH;
        }
    } catch (...) {
        if (r_.lockDepth_ == 0) ::flock(r_.lockFd_, LOCK_UN);
        throw;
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

void Registry::finishInterruptedChange() const {
    if (::unlinkat(rootFd_, kJournalTemp, 0) != 0 && errno != ENOENT) failErrno("remove temporary journal");
    finishJournal(rootFd_, dir_);
}

Registry::Change::Change(Registry& r) : r_(r) {
    if (r_.pending_) {
        saved_ = std::make_unique<Pending>(*r_.pending_);
    } else {
        r_.pending_ = std::make_unique<Pending>();
        outermost_ = true;
    }
}

Registry::Change::~Change() {
    if (done_) return;
    if (outermost_) {
        r_.pending_.reset();
    } else {
        r_.pending_ = std::move(saved_);
    }
}

void Registry::Change::commit() {
    done_ = true;
    if (!outermost_) return;
    const std::unique_ptr<Pending> change = std::move(r_.pending_);
    if (!change->empty()) r_.writeChange(*change);
}

const Registry::Pending& Registry::pending() const {
    static const Pending nothing;
    return pending_ ? *pending_ : nothing;
}

void Registry::writeChange(const Pending& change) {
    const std::string text = change.journal();
    if (text.size() > kMaxChangeBytes) fail("change too large");
    {
        Fd f(::openat(rootFd_, kJournalTemp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!f.valid()) failErrno("create journal");
        try {
            writeAll(f.get(), text, "journal");
            if (::fsync(f.get()) != 0) failErrno("sync journal");
            f.reset();
            // From here on the change counts: whoever comes next finishes it
            // should this process not.
            if (::renameat(rootFd_, kJournalTemp, rootFd_, kJournal) != 0) failErrno("write journal");
        } catch (const RegistryError&) {
            ::unlinkat(rootFd_, kJournalTemp, 0);
            throw;
        }
    }
    if (::fsync(rootFd_) != 0) failErrno("sync journal");
    finishJournal(rootFd_, dir_);
}

void Registry::createKey(std::string_view key) {
    const auto parts = splitKey(key);
    transaction([&](Registry& r) { r.pending_->make(rootFd_, parts); });
}

bool Registry::keyExists(std::string_view key) const {
    const auto parts = splitKey(key);
    Lock lock(*this, false);
    return pending().exists(rootFd_, parts);
}

bool Registry::deleteTree(std::string_view key) {
    const auto parts = splitKey(key);
    if (parts.empty()) fail("cannot delete the root key");
    bool found = false;
    transaction([&](Registry& r) {
        found = r.pending_->exists(rootFd_, parts);
        if (found) r.pending_->remove(parts);
    });
    return found;
}

std::vector<std::string> Registry::subKeys(std::string_view key) const {
    const auto parts = splitKey(key);
    Lock lock(*this, false);
    const Pending& view = pending();
    if (!view.exists(rootFd_, parts)) return {};
    return view.children(rootFd_, parts);
}

void Registry::setValue(std::string_view key, std::string_view name, const RegValue& value) {
    if (name.size() > kMaxValueNameBytes) fail("value name too long");
    if (const auto* s = std::get_if<std::string>(&value); s != nullptr && s->size() > kMaxValueBytes)
        fail("value too large");
    const auto parts = splitKey(key);
    transaction([&](Registry& r) {
        ValueMap values = r.pending_->exists(rootFd_, parts) ? r.pending_->values(rootFd_, parts) : ValueMap();
        values[std::string(name)] = value;
        r.pending_->setValues(rootFd_, parts, std::move(values));
    });
}

bool Registry::deleteValue(std::string_view key, std::string_view name) {
    const auto parts = splitKey(key);
    bool found = false;
    transaction([&](Registry& r) {
        if (!r.pending_->exists(rootFd_, parts)) return;
        ValueMap values = r.pending_->values(rootFd_, parts);
        found = values.erase(std::string(name)) != 0;
        if (found) r.pending_->setValues(rootFd_, parts, std::move(values));
    });
    return found;
}

std::optional<RegValue> Registry::value(std::string_view key, std::string_view name) const {
    const auto parts = splitKey(key);
    Lock lock(*this, false);
    const Pending& view = pending();
    if (!view.exists(rootFd_, parts)) return std::nullopt;
    ValueMap values = view.values(rootFd_, parts);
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
    const Pending& view = pending();
    std::vector<std::pair<std::string, RegValue>> out;
    if (!view.exists(rootFd_, parts)) return out;
    for (auto& [n, v] : view.values(rootFd_, parts)) out.emplace_back(n, v);
    return out;
}

}  // namespace Ovix::Com
