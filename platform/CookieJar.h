#pragma once
// A cookie store with the set and get operations of a browser's cookie API,
// for code that keeps small values per web site: a cookie is set for a URL
// with a data text "value; expires = <date>" and read back as "name=value".
//
// Cookies with an expiry date in the future are kept in a jar file (the
// classic cookies.txt layout: host, subdomain flag, path, secure flag, expiry
// in seconds since 1970 UTC, name, value; one line each, tabs between), which
// every set rewrites whole under a lock file; cookies without an expiry date
// live in this object only. A lock file that another process holds longer
// than kStateLockWaitMs (platform/StateFiles.h) fails the set as a write
// fault and leaves the get with this object's cookies, with a log line naming
// the file. Expired cookies are never returned and are
// dropped when the file is written. A jar with an empty path keeps everything
// in memory.
//
// URLs: "http://" or "https://", a host, an optional port and path. A cookie
// belongs to its URL's host and to the folder of its URL's path; a get for a
// URL sees the cookies of its host whose folder holds the URL's path.
//
// All operations are thread-safe. Errors are the platform's numbers below.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

namespace Ovix::Platform {

class CookieJar {
public:
    static constexpr std::uint32_t kOk = 0;
    // A URL that is empty or not http(s), a name or value with characters a
    // cookie cannot hold.
    static constexpr std::uint32_t kErrorInvalidParameter = 87;
    // No live cookie of that name for the URL.
    static constexpr std::uint32_t kErrorNoMoreItems = 259;
    // The jar file could not be written (the cookie is still set in memory).
    static constexpr std::uint32_t kErrorWriteFault = 29;

    // Limits of what is stored and read.
    static constexpr std::size_t kMaxNameBytes = 256;
    static constexpr std::size_t kMaxValueBytes = 4096;
    static constexpr std::size_t kMaxFileBytes = 1 << 20;

    // path: the jar file; empty: memory only.
    explicit CookieJar(std::string path);
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // The jar of this user: "cookies.txt" in the state directory (see
    // platform/StateFiles.h), made at the first call.
    static CookieJar& userJar();

    // data: the value, optionally followed by "; attribute" parts; an
    // "expires = <date>" part ("Fri, 18-Dec-2026, 00:00:00 GMT" and the
    // usual cookie date forms, taken as UTC) makes the cookie persistent, a
    // date in the past removes it.
    std::uint32_t setCookie(std::string_view url, std::string_view name, std::string_view data);
    // The live cookie of that name as "name=value" in out (emptied first).
    std::uint32_t getCookie(std::string_view url, std::string_view name, std::string& out);

    // Seconds since 1970 UTC for the expiry checks (tests); the system clock by default.
    void setClock(std::function<std::int64_t()> clock);

    const std::string& path() const { return path_; }

    // A cookie date as seconds since 1970 UTC; false when it is not one.
    static bool parseDate(std::string_view text, std::int64_t& seconds);

private:
    struct Cookie {
        std::string value;
        std::int64_t expires = 0;  // 0: this object only
    };
    // host, path, name
    using Key = std::tuple<std::string, std::string, std::string>;
    using Map = std::map<Key, Cookie>;

    std::int64_t now() const;
    // The file's live cookies, merged under the session cookies.
    bool readFile(Map& persistent) const;
    bool writeFile(const Map& persistent) const;

    std::string path_;
    mutable std::mutex mutex_;
    std::function<std::int64_t()> clock_;
    Map session_;
};

}  // namespace Ovix::Platform
