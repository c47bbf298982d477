#include "pemra/TlsKnownDevices.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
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
// An entry written without its mode (the first versions wrote them so): the
// device spoke TLS in a mode nobody recorded. It protects less than any mode
// (pemra/SslContext.h orders them by what they protect).
constexpr std::int32_t kUnrecordedMode = -1;
// What such an entry holds its device to: the lowest mode that encrypts the
// login, so that no path can lower it to one that sends the password in
// clear. A device that really uses mode 1 is recorded so by its user.
constexpr std::int32_t kLeastUnrecordedMode = 2;
// What some editors leave at the start of a file: no part of its first line,
// and kept as it is.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// How a line reads, for the messages that ask for one to be mended.
constexpr char kLineForms[] =
    "An entry reads \"[NAME]:PORT sha256 HEX tls-mode N\", \"[NAME]:PORT tls-mode N\" or \"[NAME]:PORT "
    "another-device\", and # begins a comment";
// At most this many bytes of a field are shown in a message.
constexpr std::size_t kMaxShown = 40;
// At most this many lines that cannot be read are described in one message.
constexpr std::size_t kMaxDescribed = 3;

using Outcome = TlsKnownDevices::Outcome;
using Result = TlsKnownDevices::Result;

// Of two modes, the one that protects more.
std::int32_t strongerMode(std::int32_t a, std::int32_t b) {
    return protectsLess(a, b) ? b : a;
}

// What follows when the file cannot be used before the login.
constexpr char kCannotCheck[] = "; the device's TLS certificate cannot be checked, so the connection is refused";

Result unusable(const std::string& path, const std::string& why) {
    return {Outcome::kUnusable, "the known-devices file " + path + " " + why + kCannotCheck};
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

// The length of the UTF-8 sequence at the start of text and its character;
// 0 when it is none (cut short, overlong, a surrogate, past U+10FFFF).
std::size_t utf8Character(std::string_view text, char32_t& character) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    if (lead < 0x80) {
        length = 1;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
    }
    if (length == 0 || length > text.size()) return 0;
    character = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        character = character << 6 | (next & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (character < kLeast[length] || character > 0x10FFFF || (character >= 0xD800 && character < 0xE000)) return 0;
    return length;
}

// Characters a terminal does not show as themselves: controls, those that
// reorder the text around them (bidirectional controls), that end a line,
// or that are not seen at all, so that a quote could read as another text.
bool playsTricks(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD || c == 0x61C || c == 0x200B || c == 0x200E ||
           c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

// Part of a line as a message shows it: at most limit bytes (a character is
// not cut), text as the file has it, in its own language too, and the tab
// as itself, so that a line quoted whole can be found, and copied, as the
// file has it; every byte of what could play tricks on a terminal, and of
// what is no UTF-8, as %XX (as the file escapes names).
std::string shown(std::string_view text, std::size_t limit = kMaxShown) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t i = 0;
    while (i < text.size() && i < limit) {
        char32_t character = 0;
        const std::size_t length = utf8Character(text.substr(i), character);
        if (length != 0 && (character == '\t' || !playsTricks(character))) {
            out += text.substr(i, length);
            i += length;
            continue;
        }
        for (const std::size_t end = i + std::max<std::size_t>(length, 1); i < end; ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    if (i < text.size()) out += "...";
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

// A number in decimal digits (leading zeros allowed) no greater than max.
bool readNumber(std::string_view text, std::uint32_t max, std::uint32_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > max) return false;
    }
    return true;
}

// The device a line's first field names, "[NAME]:PORT" (NAME with its %XX
// undone and spelled anew, PORT in decimal digits, leading zeros allowed);
// empty, or why the field names none. Of a field that names no device,
// key.host is left empty; of one whose port cannot be read, key.port.
std::string readKey(std::string_view field, DeviceKey& key) {
    const std::size_t close = field.find(']');
    if (field.empty() || field[0] != '[' || close == std::string_view::npos || close == 1) {
        return "\"" + shown(field) + "\" names no device: a line begins with \"[NAME]:PORT\"";
    }
    std::string host;
    for (std::size_t i = 1; i < close; ++i) {
        // A '%' that escapes no byte is itself: the first versions wrote an
        // address's zone so ("fe80::1%eth0").
        if (field[i] == '%' && i + 2 < close && hexValue(field[i + 1]) >= 0 && hexValue(field[i + 2]) >= 0) {
            host += static_cast<char>(hexValue(field[i + 1]) * 16 + hexValue(field[i + 2]));
            i += 2;
        } else {
            host += field[i];
        }
    }
    key.host = recordedName(canonicalHost(host));
    const std::string_view rest = field.substr(close + 1);
    if (rest.size() < 2 || rest[0] != ':') return "its port is missing: a line begins with \"[NAME]:PORT\"";
    std::uint32_t port = 0;
    if (!readNumber(rest.substr(1), 65535, port)) {
        return "its port \"" + shown(rest.substr(1)) + "\" is not a number from 0 to 65535";
    }
    key.port = std::to_string(port);
    return {};
}

bool isFingerprint(std::string_view text) {
    if (text.size() != kFingerprintLength) return false;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

// Fingerprints in hex digits, or the file's words, in any case.
bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A line of the file that is neither blank nor a comment. It names a device:
// its entry, "NAME sha256 HEX" or "NAME sha256 HEX tls-mode N"; the mode
// alone, "NAME tls-mode N", for a device whose certificate is not pinned; or
// the user's word that the port leads to a device of its own, "NAME
// another-device"; fields separated by blanks, the words in any case, and a
// field that begins with '#' begins a comment.
struct Line {
    std::size_t number = 0;
    // Where the line begins in the file and where its end begins: what a
    // message quotes as the whole line, blanks and comment as written.
    std::size_t begin = 0;
    std::size_t stop = 0;
    // Where the line's last field ends in the file: a mode is added there to
    // a line without one.
    std::size_t end = 0;
    // Where the digits of its mode stand in the file (on a line with a
    // mode): a new mode is written there, and nothing else changes.
    std::size_t modeBegin = 0;
    std::size_t modeEnd = 0;
    // Why the line cannot be read; empty when it can.
    std::string problem;
    // The device it names; on a line that cannot be read, as far as it can
    // be made out (see readKey).
    DeviceKey key;
    // Of a line that cannot be read: the devices its later fields name (an
    // entry run on after another where a line end was lost).
    std::vector<DeviceKey> alsoNamed;
    bool ownDevice = false;
    // Empty on a line of the mode alone.
    std::string fingerprint;
    // Where it stands in the file.
    std::size_t fingerprintBegin = 0;
    std::int32_t mode = kUnrecordedMode;
    // Of a line that cannot be read and holds a fingerprint: the lines it
    // reads as again (more than one where entries were run together), each
    // fingerprint pinned, what cannot be read made a comment; empty when no
    // such lines can be made of it.
    std::vector<std::string> mended;
    // How they were made: a part of the line made a comment, entries put on
    // lines of their own, an entry left without its mode.
    bool mendedByComment = false;
    bool mendedBySplit = false;
    bool mendedWithoutMode = false;
    // Whether it holds a fingerprint, or the word that one follows: a line
    // never to be advised removed; and whether that fingerprint can be read.
    bool holdsPin = false;
    bool fingerprintReadable = false;

    bool readable() const { return problem.empty(); }
    bool isEntry() const { return readable() && !ownDevice; }
    // An entry that records a certificate.
    bool pinned() const { return isEntry() && !fingerprint.empty(); }
    // The lowest mode the device may use from now on.
    std::int32_t leastMode() const { return mode == kUnrecordedMode ? kLeastUnrecordedMode : mode; }
};

// Where a field (a view of content) stands in content.
std::size_t offsetIn(std::string_view content, std::string_view field) {
    return static_cast<std::size_t>(field.data() - content.data());
}

// What follows the name on a line: empty, or why it cannot be read. The
// fields are views of content.
std::string readFields(std::string_view content, const std::vector<std::string_view>& fields, Line& line) {
    if (fields.size() < 2) return "nothing follows the name";
    if (sameLetters(fields[1], kOwnDevice)) {
        if (fields.size() > 2) {
            return "\"" + shown(fields[2]) + "\" follows \"another-device\" (a comment begins with #)";
        }
        line.ownDevice = true;
        return {};
    }
    // "tls-mode N" after the name, or after the fingerprint at.
    auto readMode = [content, &fields, &line](std::size_t at) -> std::string {
        std::uint32_t mode = 0;
        if (fields.size() <= at + 1) return "\"tls-mode\" is not followed by the mode";
        if (!readNumber(fields[at + 1], kMaxTlsMode, mode)) {
            return "its TLS mode \"" + shown(fields[at + 1]) + "\" is none of 0 to " + std::to_string(kMaxTlsMode);
        }
        if (fields.size() > at + 2) {
            return "\"" + shown(fields[at + 2]) + "\" follows the TLS mode (a comment begins with #)";
        }
        line.mode = static_cast<std::int32_t>(mode);
        line.modeBegin = offsetIn(content, fields[at + 1]);
        line.modeEnd = line.modeBegin + fields[at + 1].size();
        return {};
    };
    if (sameLetters(fields[1], kModeName)) return readMode(1);
    if (!sameLetters(fields[1], kDigestName)) {
        return "\"" + shown(fields[1]) +
               "\" follows the name, where \"sha256\", \"tls-mode\" or \"another-device\" belongs";
    }
    if (fields.size() < 3) return "\"sha256\" is not followed by the fingerprint";
    if (!isFingerprint(fields[2])) return "its fingerprint \"" + shown(fields[2]) + "\" is not 64 hex digits";
    line.fingerprint = std::string(fields[2]);
    line.fingerprintBegin = offsetIn(content, fields[2]);
    if (fields.size() == 3) return {};
    if (!sameLetters(fields[3], kModeName)) {
        return "\"" + shown(fields[3]) + "\" follows the fingerprint, where \"tls-mode\" or a comment belongs";
    }
    return readMode(3);
}

// Of the fields of a line (or of a part of one, from begin to stop) that
// cannot be read and hold a fingerprint: the line as it reads again, its
// fields up to the last that can be read as an entry that pins that
// fingerprint, and the rest a comment, as the user wrote it; empty when no
// such entry can be made of its fields (its name or port cannot be read,
// say). Nothing is dropped: what follows becomes words of the comment.
std::string mendedFields(std::string_view content, const std::vector<std::string_view>& fields, std::size_t begin,
                         std::size_t stop, Line& line) {
    // An entry that pins has at most these fields: NAME sha256 HEX tls-mode N.
    constexpr std::size_t kMostFields = 5;
    if (std::none_of(fields.begin(), fields.end(), isFingerprint)) return {};
    for (std::size_t count = std::min(fields.size() - 1, kMostFields); count >= 3; --count) {
        const std::vector<std::string_view> kept(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(count));
        Line probe;
        if (!readKey(kept[0], probe.key).empty() || !readFields(content, kept, probe).empty() || !probe.pinned()) {
            continue;
        }
        const std::size_t keptEnd = offsetIn(content, kept.back()) + kept.back().size();
        const std::size_t rest = offsetIn(content, fields[count]);
        line.mendedByComment = true;
        line.mendedWithoutMode = line.mendedWithoutMode || probe.mode == kUnrecordedMode;
        return std::string(content.substr(begin, keptEnd - begin)) + " # " +
               std::string(content.substr(rest, stop - rest));
    }
    return {};
}

// Mends a line that cannot be read (see Line::mended). Its entries begin at
// the fields starts names: more than one where entries were run together,
// each then put on a line of its own, and each read, or mended, alone.
void mendLine(std::string_view content, const std::vector<std::string_view>& fields,
              const std::vector<std::size_t>& starts, Line& line) {
    std::vector<std::string> parts;
    for (std::size_t p = 0; p < starts.size(); ++p) {
        const auto first = fields.begin() + static_cast<std::ptrdiff_t>(starts[p]);
        const auto last =
            p + 1 < starts.size() ? fields.begin() + static_cast<std::ptrdiff_t>(starts[p + 1]) : fields.end();
        const std::vector<std::string_view> part(first, last);
        const std::size_t begin = p == 0 ? line.begin : offsetIn(content, part.front());
        const std::size_t stop =
            p + 1 < starts.size() ? offsetIn(content, part.back()) + part.back().size() : line.stop;
        Line probe;
        if (starts.size() > 1 && readKey(part[0], probe.key).empty() && readFields(content, part, probe).empty()) {
            line.mendedWithoutMode = line.mendedWithoutMode || (probe.pinned() && probe.mode == kUnrecordedMode);
            parts.emplace_back(content.substr(begin, stop - begin));
            continue;
        }
        std::string mended = mendedFields(content, part, begin, stop, line);
        if (mended.empty()) return;
        parts.push_back(std::move(mended));
    }
    line.mendedBySplit = parts.size() > 1;
    line.mended = std::move(parts);
}

// Where the line end at `at` ends: a line ends in LF, in CRLF or in CR
// alone (as some editors and converted files end them).
std::size_t afterLineEnd(std::string_view content, std::size_t at) {
    if (at >= content.size()) return content.size();
    return content.compare(at, 2, "\r\n") == 0 ? at + 2 : at + 1;
}

// The line end of the file's last line that has one, which a line added to
// it ends with too; LF in a file without one.
std::string_view lineEndOf(std::string_view content) {
    const std::size_t last = content.find_last_of("\r\n");
    if (last == std::string_view::npos) return "\n";
    if (content[last] == '\r') return "\r";
    return last > 0 && content[last - 1] == '\r' ? "\r\n" : "\n";
}

std::vector<Line> deviceLines(std::string_view content) {
    static constexpr char kBlanks[] = " \t";
    std::vector<Line> lines;
    std::size_t number = 0;
    const std::size_t begin = content.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    for (std::size_t start = begin; start < content.size();) {
        const std::size_t end = std::min(content.find_first_of("\r\n", start), content.size());
        ++number;
        const std::size_t lineStart = start;
        const std::string_view text = content.substr(start, end - start);
        start = afterLineEnd(content, end);
        const std::size_t first = text.find_first_not_of(kBlanks);
        if (first == std::string_view::npos || text[first] == '#') continue;
        std::vector<std::string_view> fields;
        std::size_t last = first;
        for (std::size_t at = first; at < text.size() && text[at] != '#';) {
            const std::size_t stop = text.find_first_of(kBlanks, at);
            last = stop == std::string_view::npos ? text.size() : stop;
            fields.push_back(text.substr(at, last - at));
            const std::size_t next = text.find_first_not_of(kBlanks, last);
            at = next == std::string_view::npos ? text.size() : next;
        }
        Line line;
        line.number = number;
        line.begin = lineStart;
        line.stop = end;
        line.end = lineStart + last;
        line.problem = readKey(fields[0], line.key);
        if (line.problem.empty()) line.problem = readFields(content, fields, line);
        if (!line.problem.empty()) {
            // A field after the first that names a device begins an entry
            // run on after the line's own.
            std::vector<std::size_t> starts{0};
            for (std::size_t i = 1; i < fields.size(); ++i) {
                DeviceKey named;
                if (!readKey(fields[i], named).empty()) continue;
                starts.push_back(i);
                line.alsoNamed.push_back(named);
            }
            if (starts.size() > 1) {
                line.problem = "\"" + shown(fields[starts[1]]) +
                               "\" begins another entry on it, where each stands on a line of its own";
            }
            line.fingerprintReadable = std::any_of(fields.begin(), fields.end(), isFingerprint);
            line.holdsPin = line.fingerprintReadable ||
                            std::any_of(fields.begin(), fields.end(),
                                        [](std::string_view field) { return sameLetters(field, kDigestName); });
            mendLine(content, fields, starts, line);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// What the file knows of a device: its entry (the first one that pins a
// certificate), the lines of its mode alone, every line of its own (a device
// written twice, in two spellings of its name, say, is held by each),
// whether the user said that its port leads to a device of its own, and the
// entries of its address's other ports. A port without lines of its own or
// that word is held to those of ports not said to lead to another device:
// one address is one device unless the user says otherwise.
//
// A line that cannot be read may be about the device: when it names its
// name and port, in its first field or in a later one (an entry run on after
// another); and, for a port without an entry of its own (whose login
// depends on the other ports' lines), when it names another port of the
// name, a port that cannot be read, or no device that can be made out.
struct Known {
    const Line* entry = nullptr;
    std::vector<const Line*> modes;
    // Its entries and lines of its mode, in the file's order.
    std::vector<const Line*> own;
    bool ownDevice = false;
    // The entries that hold a port without its own.
    std::vector<const Line*> held;
    // Every entry of the address's other ports, other devices' too: a port
    // held to the address may show any of their certificates.
    std::vector<const Line*> otherPorts;
    // Lines that cannot be read and may be about the device, and the others.
    std::vector<const Line*> unreadable;
    std::vector<const Line*> unrelated;

    bool hasOwnLines() const { return !own.empty(); }

    // The lines whose modes the device is held to: its own or, without
    // those and unless its port leads to a device of its own, those of its
    // address's other ports.
    const std::vector<const Line*>& holding() const { return own.empty() && !ownDevice ? held : own; }

    // Whether the certificates of more than one device hold the port: its
    // address's other ports pin several, and it has no entry of its own.
    bool heldBySeveral() const {
        if (entry != nullptr || ownDevice) return false;
        const Line* first = nullptr;
        for (const Line* line : held) {
            if (!line->pinned()) continue;
            if (first == nullptr) first = line;
            if (!sameLetters(first->fingerprint, line->fingerprint)) return true;
        }
        return false;
    }

    // The line of the mode that protects most among those (the first of
    // them), null when none holds the device.
    const Line* modeHolder() const {
        const Line* strongest = nullptr;
        for (const Line* line : holding()) {
            if (strongest == nullptr || protectsLess(strongest->leastMode(), line->leastMode())) strongest = line;
        }
        return strongest;
    }

    // The lowest mode the device may use: its holder's, 0 without one.
    std::int32_t heldMode() const {
        const Line* holder = modeHolder();
        return holder != nullptr ? holder->leastMode() : 0;
    }

    // Whether remembering mode changes what the device's own lines hold: it
    // protects more than every mode they record and no less than what they
    // hold it to (an entry without its mode holds its device to more than it
    // records).
    bool raisedBy(std::int32_t mode) const {
        if (!hasOwnLines()) return true;
        std::int32_t recorded = kUnrecordedMode;
        for (const Line* line : holding()) recorded = strongerMode(recorded, line->mode);
        return protectsLess(recorded, mode) && !protectsLess(mode, heldMode());
    }
};

Known knownOf(const std::vector<Line>& lines, const DeviceKey& key) {
    Known known;
    std::vector<std::string_view> otherDevices;
    for (const Line& line : lines) {
        if (line.readable() && line.ownDevice && line.key.host == key.host) otherDevices.push_back(line.key.port);
    }
    for (const Line& line : lines) {
        if (!line.readable() || line.key.host != key.host) continue;
        if (line.key.port != key.port) {
            if (line.ownDevice) continue;
            known.otherPorts.push_back(&line);
            if (std::find(otherDevices.begin(), otherDevices.end(), line.key.port) == otherDevices.end())
                known.held.push_back(&line);
        } else if (line.ownDevice) {
            known.ownDevice = true;
        } else {
            known.own.push_back(&line);
            if (!line.pinned()) {
                known.modes.push_back(&line);
            } else if (known.entry == nullptr) {
                known.entry = &line;
            }
        }
    }
    const auto names = [&key, &known](const DeviceKey& named) {
        return named.host == key.host && (named.port == key.port || known.entry == nullptr);
    };
    for (const Line& line : lines) {
        if (line.readable()) continue;
        const bool about = (line.key.host.empty() ? known.entry == nullptr : names(line.key)) ||
                           std::any_of(line.alsoNamed.begin(), line.alsoNamed.end(), names);
        (about ? known.unreadable : known.unrelated).push_back(&line);
    }
    return known;
}

// "FILE, line N, cannot be read: WHAT", for the first few lines.
std::string unreadLines(const std::string& path, const std::vector<const Line*>& lines) {
    std::string text = "the known-devices file " + path;
    for (std::size_t i = 0; i < lines.size() && i < kMaxDescribed; ++i) {
        text += (i == 0 ? ", line " : "; line ") + std::to_string(lines[i]->number) +
                (i == 0 ? ", cannot be read: " : ": ") + lines[i]->problem;
    }
    if (lines.size() > kMaxDescribed) {
        text += "; and " + std::to_string(lines.size() - kMaxDescribed) + " more lines cannot be read";
    }
    return text;
}

// A line as it must read, quoted whole: what the user writes in place of a
// line, as the file's reader takes it. A line that holds a quote mark is
// followed by how many characters it holds, so that where it ends is plain.
std::string quotedLine(std::string_view text) {
    const std::string shownText = shown(text, std::string_view::npos);
    std::string quoted = "\"" + shownText + "\"";
    if (shownText.find('"') != std::string::npos) {
        const auto characters = std::count_if(shownText.begin(), shownText.end(),
                                              [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        quoted += " (" + std::to_string(characters) + " characters between the outer quote marks)";
    }
    return quoted;
}

// The whole line, blanks and comment as written, with the bytes of the
// file from `from` to `to` (on that line) replaced by with.
std::string lineReplacing(std::string_view content, const Line& line, std::size_t from, std::size_t to,
                          const std::string& with) {
    std::string text(content.substr(line.begin, line.stop - line.begin));
    text.replace(from - line.begin, to - from, with);
    return text;
}

// The line with mode recorded: in place of the digits of its mode, or as
// "tls-mode N" after its last field when it has none; the rest as written.
std::string lineWithMode(std::string_view content, const Line& line, std::int32_t mode) {
    const std::string digits = std::to_string(mode);
    if (line.mode == kUnrecordedMode) {
        return lineReplacing(content, line, line.end, line.end, " " + std::string(kModeName) + " " + digits);
    }
    return lineReplacing(content, line, line.modeBegin, line.modeEnd, digits);
}

// A line of the file and the whole line the user is to write in its place
// (the lines, where entries run together are to stand on lines of their own).
struct Replacement {
    std::size_t number;
    std::vector<std::string> texts;
};

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return text;
}

// "replace line N of FILE with "TEXT"", "... and line M with "TEXT"", "line N
// with the lines "TEXT" and "TEXT"": each line quoted whole as it must read,
// its comment, blanks and case as the user wrote them, so that the advice
// done word for word gives lines the file reads, wherever their parts stand.
std::string replaceAdvice(const std::vector<Replacement>& lines, const std::string& path) {
    std::vector<std::string> each;
    for (const Replacement& line : lines) {
        std::vector<std::string> quoted;
        for (const std::string& text : line.texts) quoted.push_back(quotedLine(text));
        each.push_back("line " + std::to_string(line.number) + (each.empty() ? " of " + path : "") + " with " +
                       (quoted.size() > 1 ? "the lines " : "") + listed(quoted));
    }
    return "replace " + listed(each);
}

// "line N" or "lines N and M".
std::string lineNumbers(const std::vector<const Line*>& lines) {
    std::vector<std::string> numbers;
    for (const Line* line : lines) numbers.push_back(std::to_string(line->number));
    return (lines.size() == 1 ? "line " : "lines ") + listed(numbers);
}

// How the user mends the lines that cannot be read (the first few, those
// the message describes). A line that holds a fingerprint is never to be
// removed: its device's next login would be a first contact, at which any
// certificate is taken. Where its fields make entries that pin it, the line
// is quoted as the lines it reads as again, each entry on a line of its own
// and what cannot be read a comment; else it is to be mended keeping its
// fingerprint, or writing it whole where that is what cannot be read. Any
// other line may be mended or removed.
std::string mendAdvice(const std::vector<const Line*>& lines, const std::string& path) {
    std::vector<Replacement> mended;
    std::vector<const Line*> modeless;
    std::vector<const Line*> keeping;
    std::vector<const Line*> broken;
    std::vector<const Line*> others;
    bool commented = false;
    bool split = false;
    for (std::size_t i = 0; i < lines.size() && i < kMaxDescribed; ++i) {
        const Line* line = lines[i];
        if (!line->mended.empty()) {
            mended.push_back({line->number, line->mended});
            commented = commented || line->mendedByComment;
            split = split || line->mendedBySplit;
            if (line->mendedWithoutMode) modeless.push_back(line);
        } else if (!line->holdsPin) {
            others.push_back(line);
        } else {
            (line->fingerprintReadable ? keeping : broken).push_back(line);
        }
    }
    std::string advice;
    if (!mended.empty()) {
        std::vector<std::string> done{mended.size() == 1 && !split ? "the certificate it pins stays pinned"
                                                                   : "each certificate stays pinned"};
        if (commented) done.emplace_back("what could not be read becomes a comment");
        if (split) done.emplace_back("each entry stands on a line of its own");
        advice += "To mend " + std::string(mended.size() == 1 ? "it" : "them") + ", " + replaceAdvice(mended, path) +
                  ": " + listed(done) + ". ";
        if (!modeless.empty()) {
            advice += "Mended so, " + lineNumbers(modeless) + " of " + path +
                      (modeless.size() == 1 ? " records no TLS mode, which holds its device"
                                            : " record no TLS mode, which holds their devices") +
                      " to TLS mode " + std::to_string(kLeastUnrecordedMode) + " until a login shows more. ";
        }
    }
    // Removed, a line that holds a fingerprint would drop its device's pin.
    const std::string dropsPin =
        ": removed, a line that holds one drops its device's pin, and the device's next "
        "login is a first contact, at which any certificate is taken. ";
    if (!keeping.empty()) {
        advice += "Mend " + lineNumbers(keeping) + " of " + path + ", keeping " +
                  (keeping.size() == 1 ? "its fingerprint" : "their fingerprints") + (broken.empty() ? dropsPin : ". ");
    }
    if (!broken.empty()) {
        advice += "Mend " + lineNumbers(broken) + " of " + path + " with " +
                  (broken.size() == 1 ? "its SHA-256 fingerprint" : "each one's SHA-256 fingerprint") +
                  " written whole, 64 hex digits (the one its device shows)" + dropsPin;
    }
    if (!others.empty()) advice += "Mend or remove " + lineNumbers(others) + " of " + path + ". ";
    return advice + kLineForms + ".";
}

// The refusal of a login that lines which cannot be read may be about.
Result unreadRefusal(const std::string& path, const DeviceKey& key, const std::vector<const Line*>& lines) {
    const bool one = lines.size() == 1;
    return {Outcome::kUnusable, unreadLines(path, lines) + ". " + (one ? "It" : "Each") + " may be about " +
                                    key.name() + ", so the login is refused rather than taken for a first contact. " +
                                    mendAdvice(lines, path)};
}

// What the user is told of lines that cannot be read and are about other
// devices; empty when there are none.
std::string unreadWarning(const std::string& path, const std::vector<const Line*>& lines) {
    if (lines.empty()) return {};
    return unreadLines(path, lines) + ". A login to a device " + (lines.size() == 1 ? "it" : "one of them") +
           " may be about is refused until it is mended. " + mendAdvice(lines, path);
}

// Where the entry of another port stands: "port P (FILE, line N)".
std::string whereKnown(const Line& entry, const std::string& path) {
    return "port " + entry.key.port + " (" + path + ", line " + std::to_string(entry.number) + ")";
}

// How the user pins a renewed certificate: each line that records the old
// one, quoted whole with the new fingerprint in place of the old, its mode
// and comment kept. A line removed instead would drop the mode it records,
// and make the next login a first contact, at which any certificate is taken.
std::string renewalAdvice(std::string_view content, const std::vector<const Line*>& lines,
                          const std::string& fingerprint, const std::string& path) {
    std::vector<Replacement> renewed;
    for (const Line* line : lines) {
        renewed.push_back({line->number, {lineReplacing(content, *line, line->fingerprintBegin,
                                                        line->fingerprintBegin + kFingerprintLength, fingerprint)}});
    }
    return "If the device's certificate was replaced on purpose, " + replaceAdvice(renewed, path) +
           ", so that the new one is pinned in its place.";
}

// How the user says that the port of key leads to a device of its own.
std::string ownDeviceAdvice(const DeviceKey& key, const std::string& path) {
    return "If port " + key.port + " leads to a different device (one address may forward its ports to several), " +
           "add the line \"" + key.name() + " " + kOwnDevice + "\" to " + path + ".";
}

// Which line pins which certificate, of the entries of an address's ports
// that pin several: "SHA-256 A at port P (FILE, line N) and port Q (line
// M); SHA-256 B at port R (line K)".
std::string pinsOf(const std::vector<const Line*>& lines, const std::string& path) {
    std::vector<std::string> certificates;
    std::vector<const Line*> said;
    for (const Line* line : lines) {
        if (!line->pinned() || std::any_of(said.begin(), said.end(), [line](const Line* other) {
                return sameLetters(other->fingerprint, line->fingerprint);
            })) {
            continue;
        }
        std::vector<std::string> where;
        for (const Line* same : lines) {
            if (!same->pinned() || !sameLetters(same->fingerprint, line->fingerprint)) continue;
            where.push_back("port " + same->key.port + " (" + (said.empty() && where.empty() ? path + ", " : "") +
                            "line " + std::to_string(same->number) + ")");
        }
        said.push_back(line);
        certificates.push_back("SHA-256 " + line->fingerprint + " at " + listed(where));
    }
    std::string text;
    for (const std::string& certificate : certificates) text += (text.empty() ? "" : "; ") + certificate;
    return text;
}

// Of a port held to an address whose ports pin several devices'
// certificates: which line is which, and that the refusal cannot tell which
// device the port leads to.
std::string severalDevices(const DeviceKey& key, const std::vector<const Line*>& held, const std::string& path) {
    return "Its address's ports pin the certificates of several devices: " + pinsOf(held, path) + "; port " +
           key.port + " has no entry of its own.";
}

// What someone on the path gains by offering the device's name offered in
// place of held, the mode it is held to.
std::string stepDownRisk(std::int32_t offered, std::int32_t held) {
    if (offered == 0) {
        return "Someone may be turning TLS off to read the login, password included, and to answer in the device's "
               "place";
    }
    if (offered == 1) return "Someone may be lowering the mode to read the login, password included, in clear";
    const std::string what = offered == 4 ? "streamed media past the first 1024 bytes of each body"
                             : held == 4  ? "the first 1024 bytes of each body of streamed media"
                                          : "streamed media";
    return "Someone may be lowering the mode to read " + what + ", which TLS mode " + std::to_string(held) +
           " encrypts (the login stays encrypted)";
}

// What a device let in at mode gives up, said with the advice that lets it
// in: nothing that mode does not keep is promised. Where no certificate of
// the device is pinned (its lines record its mode alone), none is said to be
// checked.
std::string modeGivesUp(std::int32_t mode, const std::string& name, bool pinned) {
    const std::string unpinned = pinned ? ""
                                        : " No certificate of it is pinned in the file: unless it is checked "
                                          "against certificate authorities, its next login takes whichever "
                                          "certificate it meets.";
    switch (mode) {
    case 0:
        return "At TLS mode 0 nothing is encrypted and no certificate is checked: the login, password included, "
               "then goes in clear to whatever answers at " +
               name + ".";
    case 1:
        return std::string(pinned ? "At TLS mode 1 the certificate is still checked, but the login"
                                  : "At TLS mode 1 the login") +
               ", password included, then travels in clear past anyone on the path." + unpinned;
    case 2:
        return std::string(pinned ? "At TLS mode 2 the login stays encrypted and the certificate checked"
                                  : "At TLS mode 2 the login stays encrypted") +
               ", but the bodies of streamed media then travel in clear." + unpinned;
    case 4:
        return std::string(pinned ? "At TLS mode 4 the login stays encrypted and the certificate checked"
                                  : "At TLS mode 4 the login stays encrypted") +
               ", but of each body of streamed media only the first 1024 bytes are encrypted." + unpinned;
    default:
        return {};
    }
}

// How the user records that the device uses tlsMode after all, on the
// lines that hold it to a mode that protects more: each quoted whole as it
// must read, tlsMode in place of its mode, or after its last field when it
// has none. Nothing else of a line changes, so that a certificate it pins
// stays pinned: a line removed would make the device's next login a first
// contact, at which a path may show a certificate of its own. The advice
// ends with what the lower mode gives up.
std::string lowerModeAdvice(std::string_view content, const std::vector<const Line*>& lines, std::int32_t tlsMode,
                            const std::string& path, const std::string& name, bool pinned) {
    std::vector<Replacement> lowered;
    bool recorded = false;
    for (const Line* line : lines) {
        recorded = recorded || line->mode != kUnrecordedMode;
        lowered.push_back({line->number, {lineWithMode(content, *line, tlsMode)}});
    }
    // An entry without its mode may be of a device that always used mode 1.
    return std::string(!recorded && tlsMode == 1 ? "If the device really uses TLS mode 1, "
                                                 : "If the device's TLS mode was lowered on purpose, ") +
           replaceAdvice(lowered, path) + ". " + modeGivesUp(tlsMode, name, pinned);
}

// Why an entry without its mode holds its device to a mode that encrypts
// the login, as the refusals say it.
std::string unrecordedModeText() {
    return "(the line was written by an earlier version), and a mode below " + std::to_string(kLeastUnrecordedMode) +
           " sends the login, password included, in clear";
}

std::string entryLine(const std::string& name, const std::string& fingerprint, std::int32_t mode) {
    return name + " " + kDigestName + " " + fingerprint + " " + kModeName + " " + std::to_string(mode);
}

std::string modeLine(const std::string& name, std::int32_t mode) {
    return name + " " + kModeName + " " + std::to_string(mode);
}

// Records mode on line in content: the line as a refusal's advice quotes
// it with that mode. Every other byte of the file stays as the user wrote it.
void setMode(std::string& content, const Line& line, std::int32_t mode) {
    content.replace(line.begin, line.stop - line.begin, lineWithMode(content, line, mode));
}

// Adds a line at the end of the file, ended as the file's lines are.
void appendLine(std::string& content, const std::string& text) {
    const std::string_view end = lineEndOf(content);
    if (!content.empty() && content.back() != '\n' && content.back() != '\r' && content != kByteOrderMark)
        content += end;
    content += text;
    content += end;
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
    const std::int32_t shown = strongerMode(tlsMode, 1);

    OpenedFile file;
    Result failure;
    if (!openFile(path, true, LOCK_EX, deadline, file, failure)) return failure;
    std::string& content = file.content;
    const DeviceKey key = keyFor(host, port);
    const std::string name = key.name();
    const std::vector<Line> lines = deviceLines(content);
    const Known known = knownOf(lines, key);
    if (!known.unreadable.empty()) return unreadRefusal(path, key, known.unreadable);
    const std::string warning = unreadWarning(path, known.unrelated);
    Outcome outcome = Outcome::kAdded;
    if (const Line* entry = known.entry) {
        if (!sameLetters(entry->fingerprint, fingerprint)) {
            // Every line of the name that records the old certificate: the
            // device's other ports, which a renewal changed as well.
            std::vector<const Line*> old;
            for (const Line& line : lines) {
                if (line.isEntry() && line.key.host == key.host && sameLetters(line.fingerprint, entry->fingerprint))
                    old.push_back(&line);
            }
            return {Outcome::kChanged,
                    "the TLS certificate of " + name + " is not the one recorded in " + path + " (line " +
                        std::to_string(entry->number) + "): the device now shows SHA-256 " + fingerprint +
                        ", recorded was " + entry->fingerprint +
                        ". Someone may be intercepting the connection, so the login is refused. " +
                        renewalAdvice(content, old, fingerprint, path)};
        }
        // The line is rewritten only to raise what it holds the device to.
        if (!known.raisedBy(shown)) return {Outcome::kKnown, {}, warning};
        // The device has shown a mode that protects more: that one is remembered.
        setMode(content, *entry, shown);
        outcome = Outcome::kKnown;
    } else {
        // The certificates that hold the port: a line of the mode alone pins none.
        std::vector<const Line*> pins;
        if (!known.ownDevice) {
            std::copy_if(known.held.begin(), known.held.end(), std::back_inserter(pins),
                         [](const Line* other) { return other->pinned(); });
        }
        if (!pins.empty() && std::none_of(known.otherPorts.begin(), known.otherPorts.end(), [&](const Line* other) {
                return other->pinned() && sameLetters(other->fingerprint, fingerprint);
            })) {
            // Which device's certificate was renewed, if one was, cannot be
            // told here: no advice rewrites the lines of another.
            if (known.heldBySeveral()) {
                return {Outcome::kChanged,
                        "the TLS certificate of " + name + " is none of those recorded for its address, and the " +
                            "device shows SHA-256 " + fingerprint +
                            ". Someone may be intercepting the connection, so the login is refused. " +
                            severalDevices(key, pins, path) +
                            " If the certificate of one of those devices was replaced on purpose, a login at its " +
                            "own port names the lines to write anew. " + ownDeviceAdvice(key, path)};
            }
            return {Outcome::kChanged,
                    "the TLS certificate of " + name + " is none of those recorded for its address: it is known " +
                        "with another certificate at " + whereKnown(*pins.front(), path) +
                        ", and the device shows SHA-256 " + fingerprint +
                        ". Someone may be intercepting the connection, so the login is refused. " +
                        renewalAdvice(content, pins, fingerprint, path) + " " + ownDeviceAdvice(key, path)};
        }
        // The entry keeps the mode the device was held to before it had
        // one: a first contact lowers nothing.
        appendLine(content, entryLine(name, fingerprint, strongerMode(shown, known.heldMode())));
    }
    std::string error;
    if (!Platform::replacePrivateFileAt(file.folder.get(), file.name, content.data(), content.size(), error)) {
        return unusable(path, "cannot be written: " + error);
    }
    if (outcome == Outcome::kKnown) return {Outcome::kKnown, {}, warning};
    return {Outcome::kAdded, "recorded the TLS certificate of " + name + " (SHA-256 " + fingerprint + ") in " + path,
            warning};
}

TlsKnownDevices::Result TlsKnownDevices::recordMode(const std::string& path, const std::string& host,
                                                    std::uint16_t port, std::int32_t tlsMode,
                                                    Platform::Deadline deadline) {
    if (!isTlsMode(tlsMode)) return {Outcome::kBadMode, unknownTlsModeRefusal(host, port, tlsMode)};
    // Every device may use mode 0 or more: nothing to remember.
    if (tlsMode == 0) return {Outcome::kKnown, {}};
    const std::string name = entryName(host, port);
    const std::string forgotten =
        "; the TLS mode " + std::to_string(tlsMode) + " that " + name + " answered in is not remembered";
    if (path.empty()) {
        return {Outcome::kUnusable,
                "there is no place for the known-devices file (set XDG_STATE_HOME or HOME)" + forgotten};
    }
    if (host.empty() || host.size() > kMaxHostLength) {
        return {Outcome::kUnusable,
                "the known-devices file " + path + " cannot record the name \"" + host + "\"" + forgotten};
    }
    OpenedFile file;
    Result failure;
    if (!openFile(path, true, LOCK_EX, deadline, file, failure)) {
        // Said for a refusal: nothing is refused once the device has answered.
        std::string& message = failure.message;
        const std::string_view refused = kCannotCheck;
        if (message.size() >= refused.size() &&
            message.compare(message.size() - refused.size(), refused.size(), refused) == 0) {
            message.erase(message.size() - refused.size());
        }
        message += forgotten;
        return failure;
    }
    std::string& content = file.content;
    const DeviceKey key = keyFor(host, port);
    const std::vector<Line> lines = deviceLines(content);
    const Known known = knownOf(lines, key);
    if (!known.raisedBy(tlsMode)) return {Outcome::kKnown, {}};
    // A port without lines of its own keeps the mode it was held to.
    const std::int32_t mode = strongerMode(tlsMode, known.heldMode());
    Outcome outcome = Outcome::kKnown;
    if (const Line* entry = known.entry) {
        setMode(content, *entry, mode);
    } else if (!known.modes.empty()) {
        setMode(content, *known.modes.front(), mode);
    } else {
        appendLine(content, modeLine(key.name(), mode));
        outcome = Outcome::kAdded;
    }
    std::string error;
    if (!Platform::replacePrivateFileAt(file.folder.get(), file.name, content.data(), content.size(), error)) {
        return {Outcome::kUnusable, "the known-devices file " + path + " cannot be written: " + error + forgotten};
    }
    if (outcome == Outcome::kKnown) return {Outcome::kKnown, {}};
    return {Outcome::kAdded, "remembered TLS mode " + std::to_string(mode) + " for " + name + " in " + path};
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
    if (!known.unreadable.empty()) return unreadRefusal(path, key, known.unreadable);
    const std::string warning = unreadWarning(path, known.unrelated);
    const std::string offers = " TLS mode " + std::to_string(tlsMode);
    const Line* holder = known.modeHolder();
    if (holder == nullptr || !protectsLess(tlsMode, holder->leastMode())) return {Outcome::kKnown, {}, warning};
    // Every line that holds the device to a mode that protects more: of
    // those it is held to (its own, else its address's), and of the name's
    // other ports that pin its entry's certificate (the same device's watch
    // and admin ports). All of them are set right when its mode was lowered
    // on purpose.
    std::vector<const Line*> above;
    for (const Line* line : known.holding()) {
        if (protectsLess(tlsMode, line->leastMode())) above.push_back(line);
    }
    if (const Line* entry = known.entry) {
        for (const Line& line : lines) {
            if (line.pinned() && line.key.host == key.host && line.key.port != key.port &&
                sameLetters(line.fingerprint, entry->fingerprint) && protectsLess(tlsMode, line.leastMode())) {
                above.push_back(&line);
            }
        }
    }
    std::sort(above.begin(), above.end(), [](const Line* a, const Line* b) { return a->number < b->number; });
    // Whether a certificate is checked at the port: its entry's, or those of
    // its address's other ports.
    const bool pinned =
        known.entry != nullptr || (!known.ownDevice && std::any_of(known.held.begin(), known.held.end(),
                                                                   [](const Line* line) { return line->pinned(); }));
    const std::string risk = ". " + stepDownRisk(tlsMode, holder->leastMode());
    std::string advice;
    if (known.heldBySeveral() && !known.hasOwnLines()) {
        // Which device the port leads to is known only once its certificate
        // is checked, after this: its own line lowers the port alone.
        advice = severalDevices(key, known.held, path) + " If it leads to one of those devices and its TLS mode " +
                 "was lowered on purpose, add the line \"" + modeLine(key.name(), tlsMode) + "\" to " + path +
                 ": that lowers port " + key.port + " alone, and the lines of the other ports stay as they are. " +
                 modeGivesUp(tlsMode, key.name(), pinned);
    } else {
        advice = lowerModeAdvice(file.content, above, tlsMode, path, key.name(), pinned);
    }
    if (known.hasOwnLines()) {
        return {Outcome::kChanged,
                key.name() + " now offers" + offers + ", but " + path + " (line " + std::to_string(holder->number) +
                    ") records " +
                    (holder->mode == kUnrecordedMode ? "no TLS mode for it " + unrecordedModeText()
                                                     : "that it used TLS mode " + std::to_string(holder->mode)) +
                    risk + ", so it is refused. " + advice};
    }
    return {Outcome::kChanged,
            key.name() + " offers" + offers + ", but its address is known " +
                (holder->mode == kUnrecordedMode
                     ? "at " + whereKnown(*holder, path) + " with no TLS mode recorded " + unrecordedModeText()
                     : "with TLS mode " + std::to_string(holder->mode) + " at " + whereKnown(*holder, path)) +
                risk + ", so it is refused before anything secret is sent. " + advice + " " +
                ownDeviceAdvice(key, path)};
}

}  // namespace Ovix
