#pragma once
// The time zone a recorder is set to: a zone id checked against the built-in
// zone table, whether daylight saving is in use, and the version of the zone
// list the id was chosen from. It converts no times.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/object/G2Object.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2TimeZone : public G2Object {
public:
    enum DstMode : std::int32_t {
        kDstNotUsed = 0,  // the zone has daylight saving, not in use
        kDstUsed = 1,     // daylight saving in use
        kNoDst = 2,       // the zone has no daylight saving (also for an unknown id)
    };

    // Version of the zone list of every zone set by this system.
    static constexpr std::uint8_t kDbVersion = 2;
    // Marks a zone read from an archive that carried no version.
    static constexpr std::uint8_t kNoDbVersion = 255;

    // Europe/London, daylight saving not in use, version 2 (what
    // set(u"Europe/London", false) stores).
    G2TimeZone();
    // set(id, dst, kDbVersion).
    G2TimeZone(const G2String& id, bool dst);
    G2TimeZone(const G2TimeZone&) = default;
    G2TimeZone& operator=(const G2TimeZone&) = default;
    ~G2TimeZone() override;

    // Looks the id up (exact, case-sensitive). An unknown id stores
    // "Europe/London" with kNoDst; a known one is stored as given with kNoDst
    // when the zone has no daylight saving, else kDstUsed / kDstNotUsed by dst.
    void set(const G2String& id, bool dst, std::uint8_t version);

    const G2String& id() const { return id_; }
    DstMode dstMode() const { return dstMode_; }
    std::uint8_t dbVersion() const { return dbVersion_; }

    // The zone's offset from GMT in minutes, east positive (Asia/Seoul 540,
    // America/New_York -300); 0 for an id the table does not hold.
    static std::int32_t minutesFromGmt(const G2String& id);
    // True when the zone table holds the id.
    static bool isKnownId(const G2String& id);
    // True when the zone table holds the id and the zone has daylight saving.
    static bool hasDaylightSaving(const G2String& id);
    // Number of zones in the loaded table.
    static std::size_t zoneCount();
    // The embedded table rows, in the zone database's CSV line format.
    static std::span<const char* const> tableRows();

    friend bool operator==(const G2TimeZone& a, const G2TimeZone& b) {
        return a.id_ == b.id_ && a.dstMode_ == b.dstMode_ && a.dbVersion_ == b.dbVersion_;
    }

    // Archive: tag 1 "Id" (nested string), tag 2 "Dst" (UINT8), tag 3
    // "DbVersion" (UINT8). Reading takes an absent version as 255, then maps
    // the legacy ids. Raw: the id's raw form, the dst mode and the version as u8.
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    void writeRaw(G2Stream& stream) const override;
    void readRaw(G2Stream& stream) override;
    // "id=<id> (min-from-gmt=<n>), dst=used|not-used"
    G2String toString() const override;

private:
    // For a zone read without version: the two renamed ids of the legacy zone
    // list take their current names; the version becomes 2.
    void remapLegacyId();

    G2String id_;
    DstMode dstMode_ = kDstNotUsed;
    std::uint8_t dbVersion_ = kDbVersion;
};

}  // namespace Ovix
