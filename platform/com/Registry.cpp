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

using Platform::OwnedDescriptor;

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

using KeyPath = std::vector<std::string>;

std::string joinKey(const KeyPath& parts) {
    std::string key;
    for (const std::string& p : parts) key += (key.empty() ? "" : "\\") + p;
    return key;
}

// Whether key lies below above (not at it).
bool isBelow(const KeyPath& key, const KeyPath& above) {
    return key.size() > above.size() && std::equal(above.begin(), above.end(), key.begin());
}

// The registry's folder as the functions below reach it: open at fd, named
// by path in what they say.
struct Folder {
    int fd;
    const std::string& path;

    // Where a key (its first n names) is in the folder.
    std::string placeOf(const KeyPath& key, std::size_t n) const {
        std::string place = path;
        for (std::size_t i = 0; i < n && i < key.size(); ++i) place += "/" + key[i];
        return place;
    }
    std::string placeOf(const KeyPath& key) const { return placeOf(key, key.size()); }
};

// The first n names of key as a key, that cannot be opened (doing) for
// errno's reason: a file or a link in its place is said as such, with what
// to do.
[[noreturn]] void failKey(const Folder& reg, const KeyPath& key, std::size_t n, const char* doing) {
    const KeyPath part(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(n));
    if (errno == ENOTDIR || errno == ELOOP)
        fail(reg.placeOf(part) + ", the place of the key " + joinKey(part) +
             ", is no folder (a file or a link): move it away to use the registry");
    failErrno(std::string(doing) + " the key " + joinKey(part) + " (" + reg.placeOf(part) + ")");
}

// Opens the folder of a key; invalid when a key on the way does not exist,
// unless make: then the keys missing on the way are made.
OwnedDescriptor openKey(const Folder& reg, const KeyPath& key, bool make) {
    OwnedDescriptor cur(::fcntl(reg.fd, F_DUPFD_CLOEXEC, 0));
    if (cur.get() < 0) failErrno("dup");
    for (std::size_t n = 0; n < key.size(); ++n) {
        const char* name = key[n].c_str();
        int fd = ::openat(cur.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && make) {
            if (::mkdirat(cur.get(), name, 0700) != 0 && errno != EEXIST) failKey(reg, key, n + 1, "cannot make");
            fd = ::openat(cur.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            if (errno == ENOENT && !make) return OwnedDescriptor();
            failKey(reg, key, n + 1, "cannot open");
        }
        cur = OwnedDescriptor(fd);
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

// Whether a key's values fit in one value file.
bool fitInAValueFile(const ValueMap& values) {
    return values.empty() || std::strlen(kHeader) + valueLines(values).size() <= Registry::kMaxValuesFileBytes;
}

// What became of reading a whole file.
enum class Whole { kRead, kMissing, kNotRegular, kTooLarge };

// Reads the whole regular file name in the folder dirFd (path names it), of
// at most maxBytes, never waiting for a writer: a FIFO, like a link or a
// folder, is no regular file. A failure to read it is a RegistryError.
Whole readWholeFile(int dirFd, const char* name, std::size_t maxBytes, const std::string& path, std::string& data) {
    OwnedDescriptor f(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (f.get() < 0) {
        if (errno == ENOENT) return Whole::kMissing;
        if (errno == ELOOP) return Whole::kNotRegular;
        failErrno("cannot open " + path);
    }
    struct stat st {};
    if (::fstat(f.get(), &st) != 0) failErrno("cannot examine " + path);
    if (!S_ISREG(st.st_mode)) return Whole::kNotRegular;
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return Whole::kTooLarge;
    data.assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(f.get(), data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failErrno("cannot read " + path);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return Whole::kRead;
}

// Reads a key's values (its folder open at keyFd, at place in the registry's
// folder); a missing file is an empty set.
ValueMap readValues(int keyFd, const std::string& place) {
    const std::string path = place + "/" + kValuesFile;
    // A file that holds no values: its key is of no use until it goes.
    const auto damaged = [&path](const std::string& what) {
        fail("the value file " + path + " " + what +
             ": move it away to use the registry (its key then holds no values)");
    };
    ValueMap values;
    std::string data;
    const Whole read = readWholeFile(keyFd, kValuesFile, Registry::kMaxValuesFileBytes, path, data);
    if (read == Whole::kMissing) return values;
    if (read == Whole::kNotRegular) damaged("is not a regular file");
    if (read == Whole::kTooLarge) damaged("is larger than " + std::to_string(Registry::kMaxValuesFileBytes) + " bytes");
    const std::string_view header(kHeader);
    if (data.compare(0, header.size(), header) != 0) damaged("is damaged (header)");
    std::size_t pos = header.size();
    while (pos < data.size()) {
        const std::size_t eol = data.find('\n', pos);
        if (eol == std::string::npos) damaged("is damaged (unterminated line)");
        const char* why = nullptr;
        if (!readValueLine(std::string_view(data.data() + pos, eol - pos), values, why))
            damaged(std::string("is damaged (") + why + ")");
        pos = eol + 1;
    }
    return values;
}

void writeAll(int fd, const std::string& data, const std::string& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failErrno("cannot write " + path);
        done += static_cast<std::size_t>(n);
    }
}

// Removes the entry name of the folder dirFd (flags as unlinkat takes them)
// when it is there; false with errno when it cannot. An entry that is not
// there is gone, also from a filesystem that cannot be written.
bool removeEntry(int dirFd, const char* name, int flags) {
    if (::unlinkat(dirFd, name, flags) == 0 || errno == ENOENT) return true;
    const int error = errno;
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return true;
    errno = error;
    return false;
}

// Replaces the file name in the folder dirFd (at folder in what is said) by
// data, through the file temp beside it: a new file, never one left in its
// place by a process killed while it wrote (that one, a FIFO or a link as
// well, goes first), written whole and flushed to the disk, then renamed
// over name. On failure no temp stays.
void replaceFile(int dirFd, const char* temp, const char* name, const std::string& folder, const std::string& data) {
    const std::string tempPath = folder + "/" + temp;
    if (!removeEntry(dirFd, temp, 0)) failErrno("cannot remove " + tempPath);
    OwnedDescriptor f(::openat(dirFd, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (f.get() < 0) failErrno("cannot write " + tempPath);
    try {
        writeAll(f.get(), data, tempPath);
        if (::fsync(f.get()) != 0) failErrno("cannot write " + tempPath);
        if (!f.close()) failErrno("cannot write " + tempPath);
        if (::renameat(dirFd, temp, dirFd, name) != 0) failErrno("cannot replace " + folder + "/" + name);
    } catch (const RegistryError&) {
        ::unlinkat(dirFd, temp, 0);
        throw;
    }
}

// Replaces the key's value file atomically (or removes it when empty).
void writeValues(int keyFd, const std::string& place, const ValueMap& values) {
    const std::string path = place + "/" + kValuesFile;
    if (values.empty()) {
        if (!removeEntry(keyFd, kValuesFile, 0)) failErrno("cannot remove " + path);
        // What a process killed while writing left.
        if (!removeEntry(keyFd, kValuesTemp, 0)) failErrno("cannot remove " + place + "/" + kValuesTemp);
        return;
    }
    const std::string data = kHeader + valueLines(values);
    if (data.size() > Registry::kMaxValuesFileBytes) fail("too many values in one key (" + place + ")");
    replaceFile(keyFd, kValuesTemp, kValuesFile, place, data);
}

// The entries of the directory dirFd but "." and "..", each with whether it
// is a directory (a link counts as what it is, never as its target); an
// entry gone before it could be looked at is left out.
std::vector<std::pair<std::string, bool>> listEntries(int dirFd, const std::string& place) {
    const int dupFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (dupFd < 0) failErrno("dup");
    DIR* dir = ::fdopendir(dupFd);
    if (dir == nullptr) {
        ::close(dupFd);
        failErrno("cannot list " + place);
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

// Removes the directory name below parent (at place) with everything in it,
// never following a link.
void removeTree(int parent, const char* name, const std::string& place, int depth) {
    if (depth > static_cast<int>(Registry::kMaxDepth) + 8) fail("key tree too deep to remove: " + place);
    OwnedDescriptor d(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (d.get() < 0) failErrno("cannot open " + place);
    for (const auto& [entry, isDir] : listEntries(d.get(), place)) {
        if (isDir) {
            removeTree(d.get(), entry.c_str(), place + "/" + entry, depth + 1);
        } else if (!removeEntry(d.get(), entry.c_str(), 0)) {
            failErrno("cannot remove " + place + "/" + entry);
        }
    }
    d.close();
    if (!removeEntry(parent, name, AT_REMOVEDIR)) failErrno("cannot remove " + place);
}

// Removes the key with everything below it, when it is there.
void removeKey(const Folder& reg, const KeyPath& key) {
    const OwnedDescriptor parent = openKey(reg, KeyPath(key.begin(), key.end() - 1), false);
    if (parent.get() < 0) return;
    struct stat st {};
    if (::fstatat(parent.get(), key.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        failErrno("cannot examine the key " + joinKey(key) + " (" + reg.placeOf(key) + ")");
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        failKey(reg, key, key.size(), "cannot remove");
    }
    removeTree(parent.get(), key.back().c_str(), reg.placeOf(key), 0);
}

// One step of a change as the journal holds it.
struct JournalStep {
    enum Kind { kRemove, kMake, kValues } kind;
    KeyPath key;
    ValueMap values;  // kValues
};

// Reads the journal of the registry, handing its steps to onStep in order
// (onStep(JournalStep&&)); false when there is none. A journal that cannot
// be a change's is a RegistryError that says so, and stays.
template <class OnStep>
bool readJournal(const Folder& reg, OnStep&& onStep) {
    const std::string path = reg.path + "/" + kJournal;
    const auto damaged = [&path](const std::string& why) {
        fail("damaged journal " + path + " (" + why +
             "): a change cannot be finished; move the file away to use the registry as it is");
    };
    std::string data;
    const Whole read = readWholeFile(reg.fd, kJournal, Registry::kMaxChangeBytes, path, data);
    if (read == Whole::kMissing) return false;
    if (read == Whole::kNotRegular) damaged("not a regular file");
    if (read == Whole::kTooLarge)
        damaged("larger than any change, " + std::to_string(Registry::kMaxChangeBytes) + " bytes");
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
        // No change sets more, and no reader could ever make it.
        if (!fitInAValueFile(step.values)) damaged("more values for a key than its value file holds");
        onStep(std::move(step));
    }
    if (pos != data.size()) damaged("after its end");
    return true;
}

// Why a change that counts (its journal is whole) is not made in the tree.
std::string unfinished(const std::string& dir, const RegistryError& e) {
    std::string why = e.what();
    if (why.rfind("registry: ", 0) == 0) why.erase(0, std::strlen("registry: "));
    return "registry: the change recorded in " + dir + "/" + kJournal + " cannot be finished yet (" + why + ")";
}

}  // namespace

// A change, kept apart from the tree: a transaction's until it is written,
// or one the journal holds that cannot be made in the tree yet. Reads see the
// tree with the change over it.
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

    // The change that the registry's journal holds (its steps made one after
    // the other); false when there is none (readJournal).
    bool readJournal(const Folder& reg) {
        return Ovix::Com::readJournal(reg, [this](JournalStep&& step) {
            if (step.kind == JournalStep::kRemove) {
                remove(step.key);
                return;
            }
            mark(step.key);
            if (step.kind == JournalStep::kValues) {
                Key& k = made[step.key];
                k.valuesSet = true;
                k.values = std::move(step.values);
            }
        });
    }

    // Makes the change in the tree, in the order of its journal (again,
    // should a part of it be made already: each key is set to what the change
    // leaves, whatever it held), then removes the journal: the change is
    // finished.
    void finish(const Folder& reg) const {
        for (const KeyPath& key : removed) removeKey(reg, key);
        for (const auto& [key, k] : made) {
            const OwnedDescriptor folder = openKey(reg, key, true);
            if (k.valuesSet) writeValues(folder.get(), reg.placeOf(key), k.values);
        }
        if (!removeEntry(reg.fd, kJournal, 0)) failErrno("cannot remove " + reg.path + "/" + kJournal);
    }

    bool empty() const { return removed.empty() && made.empty(); }

    // Whether key lies in a removed tree (the tree's key itself included):
    // what the tree holds there is gone.
    bool hidden(const KeyPath& key) const {
        for (std::size_t n = 1; n <= key.size(); ++n)
            if (removed.count(KeyPath(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(n))) != 0) return true;
        return false;
    }

    bool exists(const Folder& reg, const KeyPath& key) const {
        if (key.empty() || made.count(key) != 0) return true;
        if (hidden(key)) return false;
        return openKey(reg, key, false).get() >= 0;
    }

    // The values of a key that exists.
    ValueMap values(const Folder& reg, const KeyPath& key) const {
        if (const auto it = made.find(key); it != made.end() && it->second.valuesSet) return it->second.values;
        if (hidden(key)) return {};
        const OwnedDescriptor k = openKey(reg, key, false);
        return k.get() >= 0 ? readValues(k.get(), reg.placeOf(key)) : ValueMap();
    }

    // The names of the keys right below a key that exists.
    std::vector<std::string> children(const Folder& reg, const KeyPath& key) const {
        std::set<std::string> names;
        if (!hidden(key)) {
            if (const OwnedDescriptor k = openKey(reg, key, false); k.get() >= 0) {
                for (const auto& [entry, isDir] : listEntries(k.get(), reg.placeOf(key))) {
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

    // Marks key and the keys above it as there after the change.
    void mark(const KeyPath& key) {
        for (std::size_t n = 1; n <= key.size(); ++n)
            made.try_emplace(KeyPath(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(n)));
    }

    // mark, where a file or a link in the place of one of the keys fails
    // now, before anything is written.
    void make(const Folder& reg, const KeyPath& key) {
        OwnedDescriptor cur(::fcntl(reg.fd, F_DUPFD_CLOEXEC, 0));
        if (cur.get() < 0) failErrno("dup");
        for (std::size_t n = 1; n <= key.size(); ++n) {
            const KeyPath part(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(n));
            if (removed.count(part) != 0) break;  // made anew below a removed tree
            const int fd = ::openat(cur.get(), key[n - 1].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) break;
            if (fd < 0) failKey(reg, key, n, "cannot open");
            cur = OwnedDescriptor(fd);
        }
        mark(key);
    }

    void setValues(const Folder& reg, const KeyPath& key, ValueMap values) {
        if (!fitInAValueFile(values)) fail("too many values in one key (" + joinKey(key) + ")");
        make(reg, key);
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
    OwnedDescriptor root = Platform::openPrivateFolder(dir_, true, error);
    if (root.get() < 0) fail(error);
    // A registry that cannot be written is still read: the lock is taken on
    // a lock file open to read as well. Only a regular file is taken: a FIFO
    // would be locked all the same, and a socket, a device, a link or a
    // folder is no lock file either. Each is refused before it is opened,
    // and once open, should one have taken the file's place meanwhile.
    const std::string lockPath = dir_ + "/" + kLockFile;
    const auto notRegular = [&lockPath] {
        fail("the lock file " + lockPath + " is not a regular file: move it away to use the registry");
    };
    struct stat st {};
    if (::fstatat(root.get(), kLockFile, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) notRegular();
    OwnedDescriptor lock(::openat(root.get(), kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (lock.get() < 0 && (errno == EROFS || errno == EACCES)) {
        const int refused = errno;
        lock = OwnedDescriptor(::openat(root.get(), kLockFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (lock.get() < 0 && errno == ENOENT) errno = refused;
    }
    if (lock.get() < 0) failErrno("cannot open the lock file " + lockPath);
    if (::fstat(lock.get(), &st) != 0) failErrno("cannot examine the lock file " + lockPath);
    if (!S_ISREG(st.st_mode)) notRegular();
    rootFd_ = root.release();
    lockFd_ = lock.release();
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
    try {
        if (exclusive) {
            r_.take(LOCK_EX);
            r_.finishInterruptedChange();
        } else {
            r_.takeToRead();
        }
    } catch (...) {
        if (r_.lockDepth_ == 0) r_.letGo();
        throw;
    }
    if (exclusive) r_.lockExclusive_ = true;
    ++r_.lockDepth_;
}

Registry::Lock::~Lock() {
    if (--r_.lockDepth_ == 0) r_.letGo();
}

void Registry::take(int operation) const {
    std::string why;
    if (!Platform::lockWithin(lockFd_, operation, lockDeadline_, why)) fail(dir_ + "/" + kLockFile + " " + why);
}

void Registry::letGo() const {
    ::flock(lockFd_, LOCK_UN);
    lockExclusive_ = false;
    journaled_.reset();
}

namespace {

// What a reader says of a change that counts but is not finished (why).
std::string readAsMade(const std::string& why) {
    return why + "; it is read as made, and the next use of the registry finishes it once that is mended";
}

}  // namespace

void Registry::takeToRead() const {
    const Folder reg{rootFd_, dir_};
    int operation = LOCK_SH;
    while (true) {
        take(operation);
        struct stat st {};
        if (::fstatat(rootFd_, kJournal, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
            unfinished_.clear();
            return;
        }
        // A change that its process did not finish is finished first, under
        // the lock for changes.
        if (operation == LOCK_SH) {
            operation = LOCK_EX;
            continue;
        }
        auto change = std::make_unique<Pending>();
        if (change->readJournal(reg)) {
            try {
                change->finish(reg);
            } catch (const RegistryError& e) {
                // It counts all the same: read as made, never in part, while
                // the lock for changes keeps anyone from changing it.
                unfinished_ = readAsMade(unfinished(dir_, e));
                journaled_ = std::move(change);
                return;
            }
        }
        operation = LOCK_SH;
    }
}

void Registry::finishInterruptedChange() const {
    journaled_.reset();
    const Folder reg{rootFd_, dir_};
    Pending change;
    if (change.readJournal(reg)) {
        try {
            change.finish(reg);
        } catch (const RegistryError& e) {
            const std::string why = unfinished(dir_, e);
            unfinished_ = readAsMade(why);
            throw RegistryError(why +
                                ", and no other change can be made before it is; once that is mended, the next use "
                                "of the registry finishes it");
        }
    }
    unfinished_.clear();
    // A change that never counted.
    if (!removeEntry(rootFd_, kJournalTemp, 0))
        fail("cannot remove " + dir_ + "/" + kJournalTemp + " (" + std::strerror(errno) +
             "), the journal of a change that never counted: move it away to change the registry");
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
    if (pending_) return *pending_;
    return journaled_ ? *journaled_ : nothing;
}

void Registry::writeChange(const Pending& change) {
    const std::string text = change.journal();
    if (text.size() > kMaxChangeBytes) fail("change too large");
    // Once it is renamed, the change counts: whoever comes next finishes it
    // should this process not.
    replaceFile(rootFd_, kJournalTemp, kJournal, dir_, text);
    // The rename reaches the disk with the folder.
    ::fsync(rootFd_);
    const Folder reg{rootFd_, dir_};
    try {
        change.finish(reg);
        unfinished_.clear();
    } catch (const RegistryError& e) {
        // It counts all the same: every reader finds it whole, as made.
        unfinished_ = readAsMade(unfinished(dir_, e));
    }
}

void Registry::createKey(std::string_view key) {
    const auto parts = splitKey(key);
    transaction([&](Registry& r) { r.pending_->make(Folder{rootFd_, dir_}, parts); });
}

bool Registry::keyExists(std::string_view key) const {
    const auto parts = splitKey(key);
    Lock lock(*this, false);
    return pending().exists(Folder{rootFd_, dir_}, parts);
}

bool Registry::deleteTree(std::string_view key) {
    const auto parts = splitKey(key);
    if (parts.empty()) fail("cannot delete the root key");
    bool found = false;
    transaction([&](Registry& r) {
        found = r.pending_->exists(Folder{rootFd_, dir_}, parts);
        if (found) r.pending_->remove(parts);
    });
    return found;
}

std::vector<std::string> Registry::subKeys(std::string_view key) const {
    const auto parts = splitKey(key);
    Lock lock(*this, false);
    const Folder reg{rootFd_, dir_};
    const Pending& view = pending();
    if (!view.exists(reg, parts)) return {};
    return view.children(reg, parts);
}

void Registry::setValue(std::string_view key, std::string_view name, const RegValue& value) {
    if (name.size() > kMaxValueNameBytes) fail("value name too long");
    if (const auto* s = std::get_if<std::string>(&value); s != nullptr && s->size() > kMaxValueBytes)
        fail("value too large");
    const auto parts = splitKey(key);
    transaction([&](Registry& r) {
        const Folder reg{rootFd_, dir_};
        ValueMap values = r.pending_->exists(reg, parts) ? r.pending_->values(reg, parts) : ValueMap();
        values[std::string(name)] = value;
        r.pending_->setValues(reg, parts, std::move(values));
    });
}

bool Registry::deleteValue(std::string_view key, std::string_view name) {
    const auto parts = splitKey(key);
    bool found = false;
    transaction([&](Registry& r) {
        const Folder reg{rootFd_, dir_};
        if (!r.pending_->exists(reg, parts)) return;
        ValueMap values = r.pending_->values(reg, parts);
        found = values.erase(std::string(name)) != 0;
        if (found) r.pending_->setValues(reg, parts, std::move(values));
    });
    return found;
}

std::optional<RegValue> Registry::value(std::string_view key, std::string_view name) const {
    const auto parts = splitKey(key);
    Lock lock(*this, false);
    const Folder reg{rootFd_, dir_};
    const Pending& view = pending();
    if (!view.exists(reg, parts)) return std::nullopt;
    ValueMap values = view.values(reg, parts);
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
    const Folder reg{rootFd_, dir_};
    const Pending& view = pending();
    std::vector<std::pair<std::string, RegValue>> out;
    if (!view.exists(reg, parts)) return out;
    for (auto& [n, v] : view.values(reg, parts)) out.emplace_back(n, v);
    return out;
}

}  // namespace Ovix::Com
