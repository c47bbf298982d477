#include "core/time/G2TimeZone.h"

#include <exception>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <boost/date_time/local_time/local_time.hpp>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"

namespace Ovix {

namespace {

using ZoneDatabase = boost::local_time::tz_database;

std::once_flag g_databaseOnce;
std::unique_ptr<ZoneDatabase> g_database;

// Fills the database from the embedded rows, one CSV line at a time: the
// database's line parser splits each with an escaped-list separator honouring
// the double quotes, and the first row of an id wins. A row it rejects is
// skipped and loading goes on.
void loadDatabase() {
    auto database = std::make_unique<ZoneDatabase>();
    for (const char* row : G2TimeZone::tableRows()) {
        std::istringstream line(row);
        try {
            database->load_from_stream(line);
        } catch (const std::exception&) {
            // Skipped: a row with the wrong field count or an impossible rule.
        }
    }
    g_database = std::move(database);
}

const ZoneDatabase& database() {
    std::call_once(g_databaseOnce, loadDatabase);
    return *g_database;
}

boost::local_time::time_zone_ptr findZone(const G2String& id) {
    return database().time_zone_from_region(id.toNarrow());
}

const G2String& defaultId() {
    static const G2String id(u"Europe/London");
    return id;
}

}  // namespace

G2TimeZone::G2TimeZone() : id_(defaultId()), dstMode_(kDstNotUsed), dbVersion_(kDbVersion) {}

G2TimeZone::G2TimeZone(const G2String& id, bool dst) {
    set(id, dst, kDbVersion);
}

G2TimeZone::~G2TimeZone() = default;

void G2TimeZone::set(const G2String& id, bool dst, std::uint8_t version) {
    const auto zone = findZone(id);
    if (!zone) {
        id_ = defaultId();
        dstMode_ = kNoDst;
    } else {
        id_ = id;
        dstMode_ = !zone->has_dst() ? kNoDst : (dst ? kDstUsed : kDstNotUsed);
    }
    dbVersion_ = version;
}

std::int32_t G2TimeZone::minutesFromGmt(const G2String& id) {
    const auto zone = findZone(id);
    if (!zone) return 0;
    // The table holds the standard offset with the sign reversed (positive
    // west of Greenwich); seconds are ignored.
    const auto offset = zone->base_utc_offset();
    return -static_cast<std::int32_t>(offset.hours() * 60 + offset.minutes());
}

bool G2TimeZone::isKnownId(const G2String& id) {
    return findZone(id) != nullptr;
}

bool G2TimeZone::hasDaylightSaving(const G2String& id) {
    const auto zone = findZone(id);
    return zone && zone->has_dst();
}

std::size_t G2TimeZone::zoneCount() {
    return database().region_list().size();
}

void G2TimeZone::remapLegacyId() {
    if (dbVersion_ != kNoDbVersion) return;
    if (id_ == u"America/Newfoundland") {
        id_ = u"Canada/Newfoundland";
    } else if (id_ == u"Pacific/Apia") {
        id_ = u"Pacific/Midway";
    }
    dbVersion_ = kDbVersion;
}

void G2TimeZone::write(G2Archive& archive) const {
    static const G2String idName(u"Id");
    static const G2String dstName(u"Dst");
    static const G2String versionName(u"DbVersion");
    archive.writeObject(1, id_, idName);
    archive.writeUInt8(2, static_cast<std::uint8_t>(dstMode_), dstName);
    archive.writeUInt8(3, dbVersion_, versionName);
}

void G2TimeZone::read(G2Archive& archive) {
    archive.readObject(1, id_);
    std::uint8_t mode = 0;
    if (archive.readUInt8(2, mode)) dstMode_ = static_cast<DstMode>(mode);
    dbVersion_ = kNoDbVersion;
    archive.readUInt8(3, dbVersion_);
    remapLegacyId();
}

void G2TimeZone::writeRaw(G2Stream& stream) const {
    id_.writeRaw(stream);
    stream.writeUInt8(static_cast<std::uint8_t>(dstMode_));
    stream.writeUInt8(dbVersion_);
}

void G2TimeZone::readRaw(G2Stream& stream) {
    id_.readRaw(stream);
    dstMode_ = static_cast<DstMode>(stream.readUInt8());
    dbVersion_ = kNoDbVersion;
    dbVersion_ = stream.readUInt8();
    remapLegacyId();
}

G2String G2TimeZone::toString() const {
    static const G2String used(u"used");
    static const G2String notUsed(u"not-used");
    return G2String::formatted(u"id=%@ (min-from-gmt=%d), dst=%@", id_, minutesFromGmt(id_),
                               dstMode_ == kDstUsed ? used : notUsed);
}

}  // namespace Ovix
