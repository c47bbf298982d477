#pragma once
// Small files of this user's own state (the connection history, the cookie
// jar): where they live, how they are read without following a link, and how
// they are replaced so that a crash or a full disk never leaves half a file;
// files the user names for a program to write are replaced the same way.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/OwnedDescriptor.h"
#include "platform/Ticks.h"

struct stat;

namespace Ovix::Platform {

// $XDG_STATE_HOME/ovix when that variable holds an absolute path, else
// $HOME/.local/state/ovix (the password database's home when HOME is not
// absolute); empty when there is no home at all. Nothing is created.
std::string stateDirectory();

// A file name of the state: an absolute path stays as it is; a relative one
// is placed under stateDirectory(). Empty for an empty name, for a relative
// name with a ".." part, and when there is no state directory.
std::string statePath(const std::string& name);

// Why a file or folder of this user's state cannot be trusted (it belongs to
// another user, or others may write to it); null when it can.
const char* distrustOf(const struct stat& st);

enum class FileRead { kOk, kMissing, kTooLarge, kFailed };

// Opens the folder dir for work on the files in it, relative to the returned
// descriptor (never again through its path). The folder is reached from the
// root one name at a time (a relative dir from the working folder's place
// below the root): each name is opened from the folder above it, never
// through a link, and checked through its descriptor. A folder on the way
// must belong to root or to this user and be closed to other users' writes
// (a sticky folder of root's, such as /tmp, lets no one rename or remove
// another user's entries, and passes); a link on the way must belong to root
// or to this user, and its text is walked in turn the same way. So no link
// that another user made or could change is followed. dir itself must be a
// folder, not a link, belong to this user and be closed to other users'
// writes; one that others may read or search is tightened (to 0700 from
// 0755: others lose their rights to it, the user keeps those it has).
// create: missing folders are made (mode 0700) on the way; without it a
// missing folder gives an invalid descriptor and an empty error. On failure
// the descriptor is invalid and error holds the reason.
OwnedDescriptor openPrivateFolder(const std::string& dir, bool create, std::string& error);

// Splits path into its folder and its last part; false when path has no
// last part.
bool splitFilePath(const std::string& path, std::string& dir, std::string& name);

// Reads the whole regular file name in folder (a descriptor of
// openPrivateFolder) into bytes (emptied first), never following a link. The
// file must belong to this user and be closed to other users' writes.
// kTooLarge: more than maxBytes; error holds the reason of kFailed and
// kTooLarge.
FileRead readPrivateFileAt(int folder, const std::string& name, std::size_t maxBytes, std::vector<std::uint8_t>& bytes,
                           std::string& error);

// What a replaced file is to hold: writeTo writes all of it to fd, false
// with the reason in error when it cannot.
class FileContent {
public:
    virtual bool writeTo(int fd, std::string& error) const = 0;

protected:
    ~FileContent() = default;
};

// Replaces the file name in folder by content: it goes to a new temporary
// file beside it (mode 0600, never through a link), which is flushed to the
// disk and renamed over the old file. On failure the old file is untouched,
// the temporary file is gone and error holds the reason.
bool replaceFileAt(int folder, const std::string& name, const FileContent& content, std::string& error);

// replaceFileAt with size bytes.
bool replacePrivateFileAt(int folder, const std::string& name, const void* data, std::size_t size, std::string& error);

// replaceFileAt for a file the user names (a relative path is taken from the
// working folder, whose folder is used as it is). Something other than a
// regular file at path (a folder, a link, a device, a pipe) is refused, as
// renaming over it would take it away. error: "PATH: reason".
bool replaceUserFile(const std::string& path, const FileContent& content, std::string& error);

// readPrivateFileAt in the folder of path, opened by openPrivateFolder (a
// missing folder: kMissing).
FileRead readPrivateFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes,
                         std::string& error);

// replacePrivateFileAt in the folder of path, opened (and made when missing)
// by openPrivateFolder.
bool replacePrivateFile(const std::string& path, const void* data, std::size_t size, std::string& error);

// How long a wait for a lock of this user's state lasts when the waiter has
// no deadline of its own: far longer than anyone holds such a lock (to read
// or replace a small file), short enough that a holder that hangs or is
// stopped is reported instead of holding every waiter up with it.
inline constexpr std::uint32_t kStateLockWaitMs = 5000;

// The most a wait for a lock of this user's state ends before the time limit
// of the one waiting (a login's --timeout), so that what it ends in is said
// before the limit runs out.
inline constexpr std::uint32_t kOutcomeReserveMs = 500;

// How long a wait for a lock of the state may last within a limit of which
// limitMs are left: all of it but a tenth (at most kOutcomeReserveMs).
inline std::uint32_t lockWaitWithin(std::uint32_t limitMs) {
    return limitMs - std::min(limitMs / 10, kOutcomeReserveMs);
}

// Takes flock's operation (LOCK_SH or LOCK_EX) on fd, waiting for it no
// longer than deadline (none: kStateLockWaitMs from now); a deadline that has
// passed still takes a lock that is free. The wait polls with short pauses
// (no signal, no thread). False with why, the words to follow the name of
// what is locked: "is locked by another process (waited 2.5 s for it)", or
// "cannot be locked: REASON".
bool lockWithin(int fd, int operation, Deadline deadline, std::string& why);

// Holds the lock file of a file of the state while it lives: "NAME.lock"
// beside the file, in its folder as checked by openPrivateFolder (create:
// made when missing; else a missing folder leaves the lock unheld with an
// empty error). operation is flock's LOCK_SH or LOCK_EX; the lock is waited
// for as lockWithin does, until deadline. error: "PATH is locked by another
// process (...)" when it stayed held.
class StateFileLock {
public:
    StateFileLock(const std::string& path, int operation, bool create, std::string& error, Deadline deadline = {});
    StateFileLock(const StateFileLock&) = delete;
    StateFileLock& operator=(const StateFileLock&) = delete;
    bool held() const { return fd_.get() >= 0; }

private:
    OwnedDescriptor fd_;
};

}  // namespace Ovix::Platform
