#include "pemra/TlsKnownDevices.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/OwnedDescriptor.h"
#include "platform/StateFiles.h"

namespace Ovix {

namespace {

constexpr char kFileName[] = "known-devices";
constexpr char kDigestName[] = "sha256";
// A file larger than this is not read: no list of devices grows so large.
constexpr std::size_t kMaxFileSize = 1 << 20;
constexpr std::size_t kFingerprintLength = 64;

using Outcome = TlsKnownDevices::Outcome;
using Result = TlsKnownDevices::Result;

Result unusable(const std::string& path, const std::string& why) {
    return {Outcome::kUnusable, "the known-devices file " + path + " " + why +
                                    "; the device's TLS certificate cannot be checked, so the connection is refused"};
}

// Letters, digits and the punctuation of host names and numeric addresses:
// nothing that could break a line of the file.
bool isRecordableHost(const std::string& host) {
    if (host.empty() || host.size() > 255) return false;
    for (const char c : host) {
        const bool ok = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == ':' ||
                        c == '%' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool isFingerprint(const std::string& text) {
    if (text.size() != kFingerprintLength) return false;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

bool sameFingerprint(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Why the file or folder cannot be trusted; null when it can.
const char* distrust(const struct stat& st) {
    if (st.st_uid != ::geteuid()) return "belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "may be written by other users";
    return nullptr;
}

struct Entry {
    std::size_t line = 0;
    std::string text;
    std::string fingerprint;
};

// The first entry for name, if any.
bool findEntry(std::string_view content, const std::string& name, Entry& entry) {
    std::size_t line = 0;
    for (std::size_t start = 0; start < content.size();) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        ++line;
        const std::string_view text = content.substr(start, end - start);
        start = end + 1;
        const std::size_t first = text.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || text[first] == '#') continue;
        // NAME sha256 HEX, separated by blanks.
        std::vector<std::string_view> fields;
        for (std::size_t at = first; at < text.size();) {
            const std::size_t stop = text.find_first_of(" \t\r", at);
            const std::size_t until = stop == std::string_view::npos ? text.size() : stop;
            fields.push_back(text.substr(at, until - at));
            const std::size_t next = text.find_first_not_of(" \t\r", until);
            at = next == std::string_view::npos ? text.size() : next;
        }
        if (fields.size() != 3 || fields[0] != name || fields[1] != kDigestName) continue;
        entry.line = line;
        entry.text = std::string(text.substr(first));
        entry.fingerprint = std::string(fields[2]);
        return true;
    }
    return false;
}

}  // namespace

std::string TlsKnownDevices::defaultPath() {
    return Platform::statePath(kFileName);
}

std::string TlsKnownDevices::entryName(const std::string& host, std::uint16_t port) {
    return "[" + host + "]:" + std::to_string(port);
}

TlsKnownDevices::Result TlsKnownDevices::check(const std::string& path, const std::string& host, std::uint16_t port,
                                               const std::string& fingerprint) {
    if (path.empty()) {
        return {Outcome::kUnusable,
                "there is no place for the known-devices file (set XDG_STATE_HOME or HOME); the device's TLS "
                "certificate cannot be checked, so the connection is refused"};
    }
    if (!isRecordableHost(host)) return unusable(path, "cannot record the address \"" + host + "\"");
    if (!isFingerprint(fingerprint)) return unusable(path, "got no certificate fingerprint from the device");
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return unusable(path, "is not a file path");
    const std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);

    std::string error;
    if (!Platform::makePrivateFolders(dir, error)) return unusable(path, "has no folder: " + error);
    // Processes that meet devices at the same time take turns on the folder.
    const Platform::OwnedDescriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0) return unusable(path, "has no usable folder");
    if (const char* why = distrust(st)) return unusable(path, std::string("is in a folder that ") + why);
    while (::flock(folder.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return unusable(path, std::string("cannot be locked: ") + std::strerror(errno));
    }
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return unusable(path, "is not a regular file");
        if (const char* why = distrust(st)) return unusable(path, why);
    }

    std::vector<std::uint8_t> bytes;
    const Platform::FileRead read = Platform::readPrivateFile(path, kMaxFileSize, bytes, error);
    if (read == Platform::FileRead::kFailed || read == Platform::FileRead::kTooLarge) return unusable(path, error);
    std::string content(bytes.begin(), bytes.end());
    const std::string name = entryName(host, port);
    Entry entry;
    if (findEntry(content, name, entry)) {
        if (sameFingerprint(entry.fingerprint, fingerprint)) return {Outcome::kKnown, {}};
        const std::string line = std::to_string(entry.line);
        return {Outcome::kChanged,
                "the TLS certificate of " + name + " is not the one recorded in " + path + " (line " + line +
                    "): the device now shows SHA-256 " + fingerprint + ", recorded was " + entry.fingerprint +
                    ". Someone may be intercepting the connection, so the login is refused. If the device's "
                    "certificate was replaced on purpose, remove line " +
                    line + " (\"" + entry.text + "\") from " + path + "."};
    }
    if (!content.empty() && content.back() != '\n') content += '\n';
    content += name + " " + kDigestName + " " + fingerprint + "\n";
    if (!Platform::replacePrivateFile(path, content.data(), content.size(), error)) {
        return unusable(path, "cannot be written: " + error);
    }
    return {Outcome::kAdded, "recorded the TLS certificate of " + name + " (SHA-256 " + fingerprint + ") in " + path};
}

}  // namespace Ovix
