#include "pemra/TlsKnownDevices.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pemra/SslContext.h"
#include "platform/OwnedDescriptor.h"
#include "platform/StateFiles.h"

namespace Ovix {

namespace {

constexpr char kFileName[] = "known-devices";
constexpr char kDigestName[] = "sha256";
// A file larger than this is not read: no list of devices grows so large.
constexpr std::size_t kMaxFileSize = 1 << 20;
constexpr std::size_t kFingerprintLength = 64;
constexpr std::size_t kMaxHostLength = 255;
constexpr char kModeName[] = "tls-mode";
// The user's word that a port leads to a device of its own.
constexpr char kOwnDevice[] = "another-device";
// An entry written without its mode: the device spoke TLS in some mode.
constexpr std::int32_t kUnrecordedMode = -1;

using Outcome = TlsKnownDevices::Outcome;
using Result = TlsKnownDevices::Result;

Result unusable(const std::string& path, const std::string& why) {
    return {Outcome::kUnusable, "the known-devices file " + path + " " + why +
                                    "; the device's TLS certificate cannot be checked, so the connection is refused"};
}

// The one spelling of a device's name: an address, in any form the name
// lookup takes for one (an IPv4 address also as "127.1", "0x7f000001" or
// "0177.0.0.1"), in its written form (an IPv4-mapped IPv6 address as its IPv4
// address); any other name in lower case and without the dots that may end it.
std::string canonicalHost(const std::string& host) {
    // "name." is "name" written out in full: the same device.
    std::string name = host;
    const std::size_t last = name.find_last_not_of('.');
    if (last != std::string::npos) name.erase(last + 1);
    if (name.find('\0') == std::string::npos) {
        in_addr v4{};
        in6_addr v6{};
        char text[INET6_ADDRSTRLEN];
        if (::inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
            if (IN6_IS_ADDR_V4MAPPED(&v6)) {
                std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
                if (::inet_ntop(AF_INET, &v4, text, sizeof text) != nullptr) return text;
            } else if (::inet_ntop(AF_INET6, &v6, text, sizeof text) != nullptr) {
                return text;
            }
        } else {
            // The lookup's own reading of a numeric IPv4 address; it asks no
            // name server.
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_flags = AI_NUMERICHOST;
            addrinfo* found = nullptr;
            if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0) {
                const bool numeric = found != nullptr && found->ai_family == AF_INET;
                if (numeric)
                    std::memcpy(&v4, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, sizeof v4);
                ::freeaddrinfo(found);
                if (numeric && ::inet_ntop(AF_INET, &v4, text, sizeof text) != nullptr) return text;
            }
        }
    }
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// The name as it stands in the file: letters, digits and ".-:_" as they are,
// every other byte as %XX, so that no name can break a line.
std::string recordedName(const std::string& host) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '.' || c == '-' || c == ':' || c == '_') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A device as the file keys it: its name in the one spelling entryName
// gives, as the file writes it, and its port.
struct DeviceKey {
    std::string host;
    std::string port;

    std::string name() const { return "[" + host + "]:" + port; }
};

DeviceKey keyFor(const std::string& host, std::uint16_t port) {
    return {recordedName(canonicalHost(host)), std::to_string(port)};
}

// The device a line's first field names ("[NAME]:PORT", NAME with its %XX
// undone and spelled anew, the port as it stands); false when the field is
// no entry name.
bool keyOf(std::string_view field, DeviceKey& key) {
    const std::size_t close = field.find("]:");
    if (field.empty() || field[0] != '[' || close == std::string_view::npos) return false;
    const std::string_view port = field.substr(close + 2);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
    std::string host;
    for (std::size_t i = 1; i < close; ++i) {
        if (field[i] != '%') {
            host += field[i];
            continue;
        }
        if (i + 2 >= close || hexValue(field[i + 1]) < 0 || hexValue(field[i + 2]) < 0) return false;
        host += static_cast<char>(hexValue(field[i + 1]) * 16 + hexValue(field[i + 2]));
        i += 2;
    }
    key.host = recordedName(canonicalHost(host));
    key.port = std::string(port);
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

// A line of the file that names a device: its entry, "NAME sha256 HEX" or
// "NAME sha256 HEX tls-mode N", or the user's word that the port leads to a
// device of its own, "NAME another-device"; fields separated by blanks.
struct Line {
    std::size_t number = 0;
    // Where the line's text starts and ends in the file.
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
    DeviceKey key;
    bool ownDevice = false;
    std::string fingerprint;
    std::int32_t mode = kUnrecordedMode;

    // The lowest mode the device may use from now on.
    std::int32_t leastMode() const { return mode == kUnrecordedMode ? 1 : mode; }
};

std::vector<Line> deviceLines(std::string_view content) {
    std::vector<Line> lines;
    std::size_t number = 0;
    for (std::size_t start = 0; start < content.size();) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        ++number;
        const std::size_t lineStart = start;
        const std::string_view text = content.substr(start, end - start);
        start = end + 1;
        const std::size_t first = text.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || text[first] == '#') continue;
        std::vector<std::string_view> fields;
        for (std::size_t at = first; at < text.size();) {
            const std::size_t stop = text.find_first_of(" \t\r", at);
            const std::size_t until = stop == std::string_view::npos ? text.size() : stop;
            fields.push_back(text.substr(at, until - at));
            const std::size_t next = text.find_first_not_of(" \t\r", until);
            at = next == std::string_view::npos ? text.size() : next;
        }
        Line line;
        if (fields.size() == 2 && fields[1] == kOwnDevice) {
            line.ownDevice = true;
        } else if ((fields.size() == 3 || fields.size() == 5) && fields[1] == kDigestName) {
            if (fields.size() == 5) {
                if (fields[3] != kModeName || fields[4].size() != 1 || fields[4][0] < '0' || fields[4][0] > '4')
                    continue;
                line.mode = fields[4][0] - '0';
            }
            line.fingerprint = std::string(fields[2]);
        } else {
            continue;
        }
        if (!keyOf(fields[0], line.key)) continue;
        line.number = number;
        line.begin = lineStart;
        line.end = end;
        line.text = std::string(text.substr(first));
        lines.push_back(std::move(line));
    }
    return lines;
}

// What the file knows of a device: its entry (the first one), whether the
// user said that its port leads to a device of its own, and the entries of
// its address's other ports. A port without an entry of its own or that
// word is held to those: one address is one device unless the user says
// otherwise.
struct Known {
    const Line* entry = nullptr;
    bool ownDevice = false;
    std::vector<const Line*> otherPorts;
};

Known knownOf(const std::vector<Line>& lines, const DeviceKey& key) {
    Known known;
    for (const Line& line : lines) {
        if (line.key.host != key.host) continue;
        if (line.key.port != key.port) {
            if (!line.ownDevice) known.otherPorts.push_back(&line);
        } else if (line.ownDevice) {
            known.ownDevice = true;
        } else if (known.entry == nullptr) {
            known.entry = &line;
        }
    }
    return known;
}

// Where the entry of another port stands: "port P (FILE, line N)".
std::string whereKnown(const Line& entry, const std::string& path) {
    return "port " + entry.key.port + " (" + path + ", line " + std::to_string(entry.number) + ")";
}

// How the user says that the port of key leads to a device of its own.
std::string ownDeviceAdvice(const DeviceKey& key, const std::string& path) {
    return "If port " + key.port + " leads to a different device (one address may forward its ports to several), " +
           "add the line \"" + key.name() + " " + kOwnDevice + "\" to " + path + ".";
}

std::string entryLine(const std::string& name, const std::string& fingerprint, std::int32_t mode) {
    return name + " " + kDigestName + " " + fingerprint + " " + kModeName + " " + std::to_string(mode);
}

// The file's folder, checked (and locked with lock), and the file's content.
struct OpenedFile {
    Platform::OwnedDescriptor folder;
    std::string name;
    std::string content;
    bool missing = false;
};

// False with the refusal in failure when the file cannot be used.
// The wait for the lock ends by deadline (platform/StateFiles.h).
bool openFile(const std::string& path, bool create, int lock, Platform::Deadline deadline, OpenedFile& opened,
              Result& failure) {
    std::string dir;
    if (!Platform::splitFilePath(path, dir, opened.name)) {
        failure = unusable(path, "is not a file path");
        return false;
    }
    std::string error;
    opened.folder = Platform::openPrivateFolder(dir, create, error);
    if (opened.folder.get() < 0) {
        if (!create && error.empty()) {
            opened.missing = true;
            return true;
        }
        failure = unusable(path, "has no usable folder: " + error);
        return false;
    }
    // Processes that meet devices at the same time take turns on the folder.
    if (lock != 0 && !Platform::lockWithin(opened.folder.get(), lock, deadline, error)) {
        failure = unusable(path, error);
        return false;
    }
    std::vector<std::uint8_t> bytes;
    const Platform::FileRead read =
        Platform::readPrivateFileAt(opened.folder.get(), opened.name, kMaxFileSize, bytes, error);
    if (read == Platform::FileRead::kFailed || read == Platform::FileRead::kTooLarge) {
        failure = unusable(path, "cannot be read: " + error);
        return false;
    }
    opened.missing = read == Platform::FileRead::kMissing;
    opened.content.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

std::string TlsKnownDevices::defaultPath() {
    return Platform::statePath(kFileName);
}

std::string TlsKnownDevices::entryName(const std::string& host, std::uint16_t port) {
    return keyFor(host, port).name();
}

TlsKnownDevices::Result TlsKnownDevices::check(const std::string& path, const std::string& host, std::uint16_t port,
                                               const std::string& fingerprint, std::int32_t tlsMode,
                                               Platform::Deadline deadline) {
    if (path.empty()) {
        return {Outcome::kUnusable,
                "there is no place for the known-devices file (set XDG_STATE_HOME or HOME); the device's TLS "
                "certificate cannot be checked, so the connection is refused"};
    }
    if (host.empty() || host.size() > kMaxHostLength) return unusable(path, "cannot record the name \"" + host + "\"");
    if (!isFingerprint(fingerprint)) return unusable(path, "got no certificate fingerprint from the device");
    if (!isTlsMode(tlsMode)) return {Outcome::kBadMode, unknownTlsModeRefusal(host, port, tlsMode)};
    // A handshake took place: the device speaks TLS, even when it named mode 0.
    const std::int32_t mode = std::max(tlsMode, 1);

    OpenedFile file;
    Result failure;
    if (!openFile(path, true, LOCK_EX, deadline, file, failure)) return failure;
    std::string& content = file.content;
    const DeviceKey key = keyFor(host, port);
    const std::string name = key.name();
    const std::vector<Line> lines = deviceLines(content);
    const Known known = knownOf(lines, key);
    Outcome outcome = Outcome::kAdded;
    if (const Line* entry = known.entry) {
        if (!sameFingerprint(entry->fingerprint, fingerprint)) {
            const std::string line = std::to_string(entry->number);
            return {Outcome::kChanged,
                    "the TLS certificate of " + name + " is not the one recorded in " + path + " (line " + line +
                        "): the device now shows SHA-256 " + fingerprint + ", recorded was " + entry->fingerprint +
                        ". Someone may be intercepting the connection, so the login is refused. If the device's "
                        "certificate was replaced on purpose, remove line " +
                        line + " (\"" + entry->text + "\") from " + path + "."};
        }
        if (entry->mode >= mode) return {Outcome::kKnown, {}};
        // The device now uses a higher mode: that one is remembered.
        content.replace(entry->begin, entry->end - entry->begin, entryLine(name, entry->fingerprint, mode));
        outcome = Outcome::kKnown;
    } else {
        if (!known.ownDevice && !known.otherPorts.empty() &&
            std::none_of(known.otherPorts.begin(), known.otherPorts.end(),
                         [&](const Line* other) { return sameFingerprint(other->fingerprint, fingerprint); })) {
            return {Outcome::kChanged,
                    "the TLS certificate of " + name + " is none of those recorded for its address: it is known " +
                        "with another certificate at " + whereKnown(*known.otherPorts.front(), path) +
                        ", and the device shows SHA-256 " + fingerprint +
                        ". Someone may be intercepting the connection, so the login is refused. " +
                        ownDeviceAdvice(key, path)};
        }
        if (!content.empty() && content.back() != '\n') content += '\n';
        content += entryLine(name, fingerprint, mode) + "\n";
    }
    std::string error;
    if (!Platform::replacePrivateFileAt(file.folder.get(), file.name, content.data(), content.size(), error)) {
        return unusable(path, "cannot be written: " + error);
    }
    if (outcome == Outcome::kKnown) return {Outcome::kKnown, {}};
    return {Outcome::kAdded, "recorded the TLS certificate of " + name + " (SHA-256 " + fingerprint + ") in " + path};
}

TlsKnownDevices::Result TlsKnownDevices::checkMode(const std::string& path, const std::string& host, std::uint16_t port,
                                                   std::int32_t tlsMode, Platform::Deadline deadline) {
    if (!isTlsMode(tlsMode)) return {Outcome::kBadMode, unknownTlsModeRefusal(host, port, tlsMode)};
    // Without a file nothing was ever recorded.
    if (path.empty()) return {Outcome::kKnown, {}};
    OpenedFile file;
    Result failure;
    if (!openFile(path, false, 0, deadline, file, failure)) return failure;
    if (file.missing) return {Outcome::kKnown, {}};
    const DeviceKey key = keyFor(host, port);
    const std::vector<Line> lines = deviceLines(file.content);
    const Known known = knownOf(lines, key);
    if (const Line* entry = known.entry) {
        const std::int32_t recorded = entry->leastMode();
        if (tlsMode >= recorded) return {Outcome::kKnown, {}};
        const std::string line = std::to_string(entry->number);
        return {Outcome::kChanged,
                key.name() + " now offers TLS mode " + std::to_string(tlsMode) + ", but " + path + " (line " + line +
                    ") records that it used TLS mode " + std::to_string(recorded) +
                    ". Someone may be turning TLS off to read the login, so it is refused. If the device's TLS mode "
                    "was lowered on purpose, remove line " +
                    line + " (\"" + entry->text + "\") from " + path + "."};
    }
    if (known.ownDevice) return {Outcome::kKnown, {}};
    const Line* highest = nullptr;
    for (const Line* other : known.otherPorts) {
        if (highest == nullptr || other->leastMode() > highest->leastMode()) highest = other;
    }
    if (highest == nullptr || tlsMode >= highest->leastMode()) return {Outcome::kKnown, {}};
    return {Outcome::kChanged,
            key.name() + " offers TLS mode " + std::to_string(tlsMode) + ", but its address is known with TLS mode " +
                std::to_string(highest->leastMode()) + " at " + whereKnown(*highest, path) +
                ". Someone may be turning TLS off to read the login, so it is refused before anything secret is " +
                "sent. " + ownDeviceAdvice(key, path)};
}

}  // namespace Ovix
