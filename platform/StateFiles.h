#pragma once
// Small files of this user's own state (the connection history, the cookie
// jar): where they live, how they are read without following a link, and how
// they are replaced so that a crash or a full disk never leaves half a file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ovix::Platform {

// $XDG_STATE_HOME/ovix when that variable holds an absolute path, else
// $HOME/.local/state/ovix (the password database's home when HOME is not
// absolute); empty when there is no home at all. Nothing is created.
std::string stateDirectory();

// A file name of the state: an absolute path stays as it is; a relative one
// is placed under stateDirectory(). Empty for an empty name, for a relative
// name with a ".." part, and when there is no state directory.
std::string statePath(const std::string& name);

// Makes every missing folder of dir with mode 0700; false with the reason in
// error when one cannot be made.
bool makePrivateFolders(const std::string& dir, std::string& error);

enum class FileRead { kOk, kMissing, kTooLarge, kFailed };

// Reads the whole regular file at path into bytes (emptied first), never
// following a link in its last part. kTooLarge: more than maxBytes; error
// holds the reason of kFailed and kTooLarge.
FileRead readPrivateFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes,
                         std::string& error);

// Replaces the file at path by size bytes: the missing folders above it are
// made (mode 0700), the bytes go to a new temporary file beside it (mode
// 0600, never through a link), which is flushed to the disk and renamed over
// the old file. On failure the old file is untouched, the temporary file is
// gone and error holds the reason.
bool replacePrivateFile(const std::string& path, const void* data, std::size_t size, std::string& error);

}  // namespace Ovix::Platform
