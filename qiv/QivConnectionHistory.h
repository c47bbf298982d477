#pragma once
// The connection history: per peer device, how the last proxied connections
// to it went (QivConnectionInfo), and this host's own NAT information and
// external address between runs.
//
// Two persistence modes, chosen at construction:
// - file mode: the whole store is one archive file, loaded at construction
//   and written by flush once the store has been quiet for kQuietMs, or at
//   least every kMaxDirtyMs while it keeps changing. A relative file name
//   lives in the state directory ($XDG_STATE_HOME/ovix, see
//   platform/StateFiles.h). The file is replaced whole (temporary file,
//   flushed to the disk, renamed), so a crash never leaves half of it; a
//   failed write keeps the store dirty and is tried again after kMaxDirtyMs.
//   A missing file gives an empty store; an unreadable, damaged, truncated
//   or over-large one gives an empty store and one log line.
// - cookie mode: every change is written at once as a cookie for the cookie
//   URL ("NatInfo", "ExternalAddr" and one per peer, named by its id); only
//   "NatInfo" and "ExternalAddr" are read back. Cookie calls that fail (an
//   empty URL among them) are not reported: the history then lives in memory.
//
// One mutex guards the store; every operation may be called from any thread.
// flush writes the file outside it, so a slow disk never holds up update.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/text/G2String.h"
#include "platform/Ticks.h"
#include "qiv/QivConnectionInfo.h"
#include "records/qiv/G2NatInfo.h"
#include "records/qiv/G2QivPeerId.h"

namespace Ovix {

class G2Object;
class G2Time;

namespace Platform {
class CookieJar;
}

class QivConnectionHistory {
public:
    static constexpr std::uint32_t kQuietMs = 3000;
    static constexpr std::uint32_t kMaxDirtyMs = 10000;
    static constexpr std::int32_t kCookieDays = 7;
    // A history file larger than this is not read.
    static constexpr std::size_t kMaxFileBytes = 16u << 20;

    // The store of the login control ("QivConnectionHistory.db", cookie mode).
    static constexpr char16_t kDefaultFileName[] = u"QivConnectionHistory.db";

    // Loads the file (file mode) or the two cookies of this host (cookie
    // mode). ticks: the clock of flush; jar: the cookie store (null: the
    // user's, platform/CookieJar.h).
    QivConnectionHistory(const G2String& fileName, bool cookieMode, const G2String& cookieUrl,
                         Platform::TickSource& ticks = Platform::systemTicks(), Platform::CookieJar* jar = nullptr);
    ~QivConnectionHistory();
    QivConnectionHistory(const QivConnectionHistory&) = delete;
    QivConnectionHistory& operator=(const QivConnectionHistory&) = delete;

    // A copy of the record stored under peerId into out; false (out
    // untouched) when there is none.
    bool lookup(const G2QivPeerId& peerId, QivConnectionInfo& out) const;
    // Stores the record under its peer id; a change makes the store dirty. In
    // cookie mode the peer's cookie is written (without relay results) on
    // every call.
    void update(const QivConnectionInfo& record);
    // Stores this host's NAT information and external address; a change makes
    // the store dirty and, in cookie mode, writes both cookies.
    void storeNatInfo(const G2NatInfo& natInfo, const G2String& externalAddress);
    G2NatInfo natInfo() const;
    G2String externalAddress() const;

    // Called about once a second: writes the file when due (see above); in
    // cookie mode only clears the dirty flag.
    void flush();
    // File mode with a file name: replaces the store by the file's content
    // (nothing is kept of a file that cannot be read whole). False when
    // nothing was loaded.
    bool load();
    // File mode with a file name: writes the whole store now; false when the
    // file could not be written (the old file is then untouched).
    bool save();

    bool isDirty() const;
    std::size_t size() const;
    bool isCookieMode() const { return cookieMode_; }
    // The file written in file mode (empty when the name cannot be placed).
    const std::string& filePath() const { return filePath_; }

    // The twelve lower-case hexadecimal digits of the id.
    static G2String cookieName(const G2QivPeerId& peerId);
    // "Fri, 18-Dec-2026, 00:00:00 GMT": the local date days from now, at midnight.
    static G2String cookieExpiry(std::int32_t days);
    static G2String cookieExpiryOf(const G2Time& date);

    // Cookie mode only (false otherwise). writeCookie sets the object as an
    // archive in base64 with an expiry kCookieDays ahead and returns true
    // whatever the cookie store said; readCookie reads it back into object
    // (false when absent or undecodable; object may then be half read).
    bool writeCookie(const G2String& name, const G2Object& object);
    bool readCookie(const G2String& name, G2Object& object);

private:
    using PeerKey = G2QivPeerId::Bytes;

    std::vector<std::uint8_t> serialiseLocked() const;
    bool writeFile(const std::vector<std::uint8_t>& bytes);
    void markChangedLocked();

    const G2String fileName_;
    const bool cookieMode_;
    const G2String cookieUrl_;
    const std::string filePath_;
    Platform::TickSource& ticks_;
    Platform::CookieJar& jar_;

    mutable std::mutex mutex_;
    std::uint32_t lastChange_ = 0;
    std::uint32_t lastSave_ = 0;
    bool dirty_ = false;
    // Moves on every change; a save clears dirty only when none came meanwhile.
    std::uint64_t changeCount_ = 0;
    bool saveFailed_ = false;
    std::uint32_t failedAt_ = 0;
    std::map<PeerKey, QivConnectionInfo> entries_;
    G2NatInfo natInfo_;
    G2String externalAddress_;

    // One file write at a time.
    std::mutex saveMutex_;
};

}  // namespace Ovix
