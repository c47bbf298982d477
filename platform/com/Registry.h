#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Ticks.h"

// The file-backed class registry.
//
// A tree of keys with named values, laid out like the usual class registry
// ("CLSID\{...}\InprocServer32", "<ProgID>\CLSID", "Component Categories",
// "TypeLib", "Interface"). Each key is a directory below the registry
// directory; a key's values live in one file ".values" inside it, rewritten
// whole (temporary file + rename) for every change. All access takes a lock
// on the file ".lock" (shared to read, exclusive to change), so several
// processes may register at once; a lock that another process holds for
// longer than kStateLockWaitMs (platform/StateFiles.h), or past the deadline
// a host sets (setLockDeadline), is a RegistryError that names the file.
//
// A change (one call, or the calls of one transaction) is made whole or not
// at all, also when the process making it is killed: it is gathered in
// memory, written whole to the journal ".journal" (temporary file
// ".journal.tmp", flushed, then renamed: from then on the change counts), made
// in the tree, and the journal removed. A journal found by whoever takes the
// lock next, reader or writer, is a change that its process did not finish:
// it is finished first (a reader takes the lock for changes for that), so no
// one ever reads a change half made. A change that counts but cannot be made
// in the tree (no room on the disk, a registry that cannot be written) stays
// in the journal: readers read the tree with the journal's change over it,
// keeping the lock for changes while they read, and unfinishedChange() says
// why; no other change is made before it is finished, which the next one to
// use the registry does once it can. A temporary journal is a change that
// never counted; readers pass over it and the next change removes it. No
// file of the registry is waited for: a FIFO in the place of one is refused.
//
// Key paths are key names joined by '\'. Key names are data from modules and
// must stay inside the registry: a name is 1 to 255 bytes of UTF-8 without
// control characters, '/' or '\', and neither "." nor ".." nor anything
// starting with '.'. Names compare exactly (GUIDs are always written in
// upper case). Symbolic links inside the registry are never followed.
//
// Location: $OVIX_COM_REGISTRY when set, else
// ${XDG_DATA_HOME:-$HOME/.local/share}/ovix/com-registry. Modules and hosts
// both find it there, so a program that chooses another registry sets the
// variable before it loads a module.

namespace Ovix::Com {

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value: text (UTF-8) or a 32-bit number.
using RegValue = std::variant<std::string, std::uint32_t>;

std::string defaultRegistryDirectory();

// True when name is an acceptable key name (see above).
bool isValidKeyName(std::string_view name);

class Registry {
public:
    // Opens (and creates, mode 0700) the registry directory, reached as
    // Platform::openPrivateFolder reaches a folder: no link that another user
    // made or could change is followed on the way, and the directory itself
    // is no link, belongs to this user and is closed to other users' writes
    // (others lose their rights to one they may read); and its lock file, a
    // regular file (made when missing; a registry that cannot be written is
    // read with the one it has). Throws RegistryError when it cannot.
    explicit Registry(std::string directory = defaultRegistryDirectory());
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    const std::string& directory() const { return dir_; }

    // Why the change that the registry's journal holds (one that counts)
    // could not be finished when this object last met it, naming the
    // journal; empty when it met none. While it is so, reads see the
    // registry as that change leaves it, and changes fail with the reason.
    const std::string& unfinishedChange() const { return unfinished_; }

    // Waits for the registry's lock until deadline from now on (none: for at
    // most kStateLockWaitMs, platform/StateFiles.h, each time).
    void setLockDeadline(Platform::Deadline deadline) { lockDeadline_ = deadline; }

    // Every operation below throws RegistryError on a bad key path, an I/O
    // failure or a damaged value file. The empty value name is the key's
    // default value.

    void createKey(std::string_view key);
    bool keyExists(std::string_view key) const;
    // Removes a key with everything below it; false when it did not exist.
    bool deleteTree(std::string_view key);
    std::vector<std::string> subKeys(std::string_view key) const;

    // Creates missing keys on the way.
    void setValue(std::string_view key, std::string_view name, const RegValue& value);
    void setString(std::string_view key, std::string_view name, std::string_view text) {
        setValue(key, name, RegValue(std::string(text)));
    }
    void setDword(std::string_view key, std::string_view name, std::uint32_t v) { setValue(key, name, RegValue(v)); }
    // false when the key or the value did not exist.
    bool deleteValue(std::string_view key, std::string_view name);

    std::optional<RegValue> value(std::string_view key, std::string_view name) const;
    std::optional<std::string> getString(std::string_view key, std::string_view name = {}) const;
    std::optional<std::uint32_t> getDword(std::string_view key, std::string_view name) const;
    // All values of a key in name order (empty when the key does not exist).
    std::vector<std::pair<std::string, RegValue>> values(std::string_view key) const;

    // Runs f with the registry locked for changes, as one change: readers
    // (here and in other processes) see all of f's changes once f has
    // returned, or none; reads inside f see f's own changes. When f throws,
    // none of the changes f made is kept and the exception goes on; a nested
    // transaction that throws takes back its own changes only. A Registry
    // object belongs to one thread at a time.
    template <class F>
    void transaction(F&& f) {
        Lock lock(*this, true);
        Change change(*this);
        f(*this);
        change.commit();
    }

    // Runs f with the registry locked for reading and returns what f returns:
    // every read in f sees the same registry, with no change of another
    // process between them (so a group of keys written by one transaction is
    // seen whole or not at all). f makes no changes.
    template <class F>
    decltype(auto) reading(F&& f) const {
        Lock lock(*this, false);
        return f(*this);
    }

    // Limits on stored data.
    static constexpr std::size_t kMaxValueNameBytes = 16383;
    static constexpr std::size_t kMaxValueBytes = 1 << 20;
    static constexpr std::size_t kMaxValuesFileBytes = 4 << 20;
    static constexpr std::size_t kMaxDepth = 32;
    // The largest change one transaction may make, as written to the journal.
    static constexpr std::size_t kMaxChangeBytes = 64 << 20;

private:
    struct Pending;
    using KeyPath = std::vector<std::string>;

    class Lock {
    public:
        Lock(const Registry& r, bool exclusive);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        const Registry& r_;
    };
    friend class Lock;

    // The changes of a transaction while it runs: committed by the
    // outermost, or dropped (a nested one goes back to where it began).
    class Change {
    public:
        explicit Change(Registry& r);
        ~Change();
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;
        void commit();

    private:
        Registry& r_;
        std::unique_ptr<Pending> saved_;  // a nested change: the changes before it
        bool outermost_ = false;
        bool done_ = false;
    };

    // What reads see over the tree: this object's transaction's changes, or
    // an unfinished change of the journal (nothing else).
    const Pending& pending() const;
    // Writes a change to the journal and makes it in the tree; one that
    // counts but cannot be made stays in the journal (unfinished_).
    void writeChange(const Pending& change);
    // Takes flock's operation on the lock file within lockDeadline_.
    void take(int operation) const;
    // Takes the lock to read, with a change that its process did not finish
    // finished first, or read as made when it cannot be (journaled_).
    void takeToRead() const;
    // Under the lock for changes: finishes a change that its process did not
    // finish (one that cannot be finished is a RegistryError), and removes a
    // temporary journal.
    void finishInterruptedChange() const;
    void letGo() const;

    std::string dir_;
    int rootFd_ = -1;
    int lockFd_ = -1;
    Platform::Deadline lockDeadline_;
    mutable int lockDepth_ = 0;
    mutable bool lockExclusive_ = false;
    std::unique_ptr<Pending> pending_;
    // While a reader holds the lock: the change of a journal it could not
    // finish.
    mutable std::unique_ptr<Pending> journaled_;
    mutable std::string unfinished_;
};

}  // namespace Ovix::Com
