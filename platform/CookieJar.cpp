#include "platform/CookieJar.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/Log.h"
#include "platform/StateFiles.h"

namespace Ovix::Platform {

namespace {

constexpr std::string_view kFileHeader = "# cookie jar\n";

struct Url {
    std::string host;
    std::string path;  // begins with '/'
};

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool parseUrl(std::string_view url, Url& out) {
    std::string_view rest;
    if (startsWithNoCase(url, "http://")) {
        rest = url.substr(7);
    } else if (startsWithNoCase(url, "https://")) {
        rest = url.substr(8);
    } else {
        return false;
    }
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view path = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    if (host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view after = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!after.empty() && after.front() != ':') return false;
        for (char c : host.substr(1, host.size() - 2)) {
            const bool ok = (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.';
            if (!ok) return false;
        }
    } else {
        const std::size_t colon = host.find(':');
        if (colon != std::string_view::npos) {
            for (char c : host.substr(colon + 1)) {
                if (c < '0' || c > '9') return false;
            }
            host = host.substr(0, colon);
        }
        if (host.empty()) return false;
        for (char c : host) {
            const char l = lower(c);
            const bool ok = (l >= 'a' && l <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
            if (!ok) return false;
        }
    }
    out.host.clear();
    for (char c : host) out.host.push_back(lower(c));
    path = path.substr(0, path.find_first_of("?#"));
    out.path = path.empty() ? "/" : std::string(path);
    return true;
}

// The folder a cookie set for urlPath belongs to.
std::string defaultFolder(const std::string& urlPath) {
    const std::size_t last = urlPath.rfind('/');
    if (last == std::string::npos || last == 0) return "/";
    return urlPath.substr(0, last);
}

bool folderHolds(const std::string& folder, const std::string& urlPath) {
    if (urlPath.compare(0, folder.size(), folder) != 0) return false;
    return urlPath.size() == folder.size() || folder.back() == '/' || urlPath[folder.size()] == '/';
}

bool validName(std::string_view name) {
    if (name.empty() || name.size() > CookieJar::kMaxNameBytes) return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '=' || c == ';' || c == ',') return false;
    }
    return true;
}

bool validValue(std::string_view value) {
    if (value.size() > CookieJar::kMaxValueBytes) return false;
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ';') return false;
    }
    return true;
}

bool validFolder(std::string_view folder) {
    if (folder.empty() || folder.front() != '/') return false;
    for (char c : folder) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == ';') return false;
    }
    return true;
}

int monthNumber(std::string_view token) {
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3) return 0;
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (startsWithNoCase(token, kMonths[i])) return static_cast<int>(i) + 1;
    }
    return 0;
}

}  // namespace

CookieJar::CookieJar(std::string path) : path_(std::move(path)) {}

CookieJar& CookieJar::userJar() {
    static CookieJar jar(statePath("cookies.txt"));
    return jar;
}

void CookieJar::setClock(std::function<std::int64_t()> clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = std::move(clock);
}

std::int64_t CookieJar::now() const {
    if (clock_) return clock_();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool CookieJar::parseDate(std::string_view text, std::int64_t& seconds) {
    // Tokens of letters or digits; the time is the token with two colons.
    int day = -1;
    int month = 0;
    int year = -1;
    int hour = -1;
    int minute = 0;
    int second = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto isDelimiter = [](char c) { return c == ' ' || c == ',' || c == '-' || c == '\t' || c == '/'; };
        while (i < text.size() && isDelimiter(text[i])) ++i;
        std::size_t end = i;
        while (end < text.size() && !isDelimiter(text[end])) ++end;
        const std::string_view token = text.substr(i, end - i);
        i = end;
        if (token.empty()) continue;
        if (token.find(':') != std::string_view::npos) {
            int h = 0, m = 0, s = 0;
            char c1 = 0, c2 = 0;
            const std::string t(token);
            if (std::sscanf(t.c_str(), "%2d%c%2d%c%2d", &h, &c1, &m, &c2, &s) != 5 || c1 != ':' || c2 != ':') {
                return false;
            }
            hour = h;
            minute = m;
            second = s;
        } else if (token[0] >= '0' && token[0] <= '9') {
            int value = 0;
            const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
            if (ec != std::errc() || ptr != token.data() + token.size()) return false;
            if (token.size() <= 2 && day < 0) {
                day = value;
            } else if (year < 0) {
                year = token.size() <= 2 ? (value < 70 ? 2000 + value : 1900 + value) : value;
            } else {
                return false;
            }
        } else if (int m = monthNumber(token); m != 0 && month == 0) {
            month = m;
        }
        // Weekday names and "GMT" carry nothing the date needs.
    }
    if (day < 1 || day > 31 || month == 0 || year < 1970 || year > 9999 || hour < 0 || hour > 23 || minute > 59 ||
        second > 60) {
        return false;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const std::time_t t = ::timegm(&tm);
    if (t == static_cast<std::time_t>(-1)) return false;
    seconds = static_cast<std::int64_t>(t);
    return true;
}

bool CookieJar::readFile(Map& persistent) const {
    std::vector<std::uint8_t> bytes;
    std::string error;
    const FileRead result = readPrivateFile(path_, kMaxFileBytes, bytes, error);
    if (result == FileRead::kMissing) return true;
    if (result != FileRead::kOk) {
        logLine("cookie jar not read: " + error);
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::int64_t current = now();
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line.front() == '#') continue;
        std::array<std::string_view, 7> fields;
        std::size_t count = 0;
        std::size_t start = 0;
        bool more = true;
        while (more && count < fields.size()) {
            const std::size_t tab = line.find('\t', start);
            more = tab != std::string_view::npos;
            fields[count++] = line.substr(start, more ? tab - start : std::string_view::npos);
            start = more ? tab + 1 : line.size();
        }
        if (count != fields.size() || more) continue;
        std::int64_t expires = 0;
        const auto [ptr, ec] = std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), expires);
        if (ec != std::errc() || ptr != fields[4].data() + fields[4].size()) continue;
        Url host;
        if (!parseUrl("http://" + std::string(fields[0]) + "/", host) || host.host != fields[0]) continue;
        if (!validFolder(fields[2]) || !validName(fields[5]) || !validValue(fields[6])) continue;
        if (expires <= current) continue;
        persistent[Key(std::string(fields[0]), std::string(fields[2]), std::string(fields[5]))] =
            Cookie{std::string(fields[6]), expires};
    }
    return true;
}

bool CookieJar::writeFile(const Map& persistent) const {
    std::string text(kFileHeader);
    for (const auto& [key, cookie] : persistent) {
        text += std::get<0>(key) + "\tFALSE\t" + std::get<1>(key) + "\tFALSE\t" + std::to_string(cookie.expires) +
                "\t" + std::get<2>(key) + "\t" + cookie.value + "\n";
    }
    if (text.size() > kMaxFileBytes) {
        logLine("cookie jar not written: more than " + std::to_string(kMaxFileBytes) + " bytes");
        return false;
    }
    std::string error;
    if (!replacePrivateFile(path_, text.data(), text.size(), error)) {
        logLine("cookie jar not written: " + error);
        return false;
    }
    return true;
}

std::uint32_t CookieJar::setCookie(std::string_view url, std::string_view name, std::string_view data) {
    Url target;
    if (!parseUrl(url, target) || !validName(name)) return kErrorInvalidParameter;
    const std::size_t semicolon = data.find(';');
    const std::string_view value = trim(data.substr(0, semicolon));
    if (!validValue(value)) return kErrorInvalidParameter;
    bool hasExpiry = false;
    std::int64_t expires = 0;
    if (semicolon != std::string_view::npos) {
        std::string_view attributes = data.substr(semicolon + 1);
        while (!attributes.empty()) {
            const std::size_t next = attributes.find(';');
            const std::string_view attribute = trim(attributes.substr(0, next));
            attributes = next == std::string_view::npos ? std::string_view() : attributes.substr(next + 1);
            const std::size_t equals = attribute.find('=');
            if (equals == std::string_view::npos) continue;
            const std::string_view key = trim(attribute.substr(0, equals));
            if (key.size() == 7 && startsWithNoCase(key, "expires")) {
                std::int64_t seconds = 0;
                if (parseDate(trim(attribute.substr(equals + 1)), seconds)) {
                    hasExpiry = true;
                    expires = seconds;
                }
            }
        }
    }

    std::lock_guard<std::mutex> lock(mutex_);
    const Key key(target.host, defaultFolder(target.path), std::string(name));
    const bool expired = hasExpiry && expires <= now();
    const bool persistent = hasExpiry && !expired;
    // A cookie lives in one place: a set replaces it wherever it was.
    session_.erase(key);
    if (!persistent && !expired) {
        session_[key] = Cookie{std::string(value), 0};
    }
    if (path_.empty()) {
        if (persistent) session_[key] = Cookie{std::string(value), expires};
        return kOk;
    }
    std::string error;
    StateFileLock fileLock(path_, LOCK_EX, true, error);
    if (!fileLock.held()) {
        logLine("cookie jar not written: " + error);
        if (persistent) session_[key] = Cookie{std::string(value), expires};
        return kErrorWriteFault;
    }
    Map stored;
    if (!readFile(stored)) {
        // The file stays as it is; the value lives in this object meanwhile.
        if (persistent) session_[key] = Cookie{std::string(value), expires};
        return kErrorWriteFault;
    }
    const auto old = stored.find(key);
    if (!persistent && old == stored.end()) return kOk;
    if (persistent) {
        stored[key] = Cookie{std::string(value), expires};
    } else {
        stored.erase(old);
    }
    if (!writeFile(stored)) {
        if (persistent) session_[key] = Cookie{std::string(value), expires};
        return kErrorWriteFault;
    }
    return kOk;
}

std::uint32_t CookieJar::getCookie(std::string_view url, std::string_view name, std::string& out) {
    out.clear();
    Url target;
    if (!parseUrl(url, target) || !validName(name)) return kErrorInvalidParameter;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t current = now();
    // The most specific folder wins; a cookie of this object before the file's.
    const Cookie* best = nullptr;
    std::size_t bestFolder = 0;
    const auto consider = [&](const Map& map) {
        for (const auto& [key, cookie] : map) {
            if (std::get<0>(key) != target.host || std::get<2>(key) != name) continue;
            if (!folderHolds(std::get<1>(key), target.path)) continue;
            if (cookie.expires != 0 && cookie.expires <= current) continue;
            if (best == nullptr || std::get<1>(key).size() > bestFolder) {
                best = &cookie;
                bestFolder = std::get<1>(key).size();
            }
        }
    };
    consider(session_);
    Map stored;
    if (!path_.empty()) {
        std::string error;
        StateFileLock fileLock(path_, LOCK_SH, false, error);
        if (fileLock.held()) {
            readFile(stored);
        } else if (!error.empty()) {
            logLine("cookie jar not read: " + error);
        }
        consider(stored);
    }
    if (best == nullptr) return kErrorNoMoreItems;
    out.assign(name);
    out.push_back('=');
    out += best->value;
    return kOk;
}

}  // namespace Ovix::Platform
