// Video-analytics time-series records: the index levels, the record levels,
// the heat-map, queue-management and people-count summary records, the setup
// records with the still image whose payload each keeps in a buffer of its
// own, and the factory by record type.

#include "records/analytics/G2VaRecord.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"

namespace Ovix {

using namespace G2RecordKit;

namespace {

constexpr std::uint32_t kHeatMapType = 0;
constexpr std::uint32_t kHeatMapSetupType = 1;
constexpr std::uint32_t kQueueManagementType = 2;
constexpr std::uint32_t kQueueManagementSetupType = 3;
constexpr std::uint32_t kPeopleCountSummaryType = 4;

constexpr std::uint32_t kRawFlags = G2RecordLayout::kSwallowRawErrors | G2RecordLayout::kWriteErrorsPass;

// The streams that measure a body grow in steps of this size (an image's
// payload is never written into them, see measuredWithStandIn).
constexpr std::uint32_t kSizingStep = 4 * 1024;

const G2RecordLayout& emptyBlock() {
    static constexpr G2RecordLayout kLayout = levelOf(u"Block");
    return kLayout;
}

// ---- index levels ------------------------------------------------------------------

void displayAsChannel(G2RecordableObjectIndex& i) {
    i.displayChannel = i.channel;
}
void displayAsChannelRaw(G2RecordableObjectIndex& i, G2Stream&) {
    i.displayChannel = i.channel;
}

const G2RecordLayout& channelBlock() {
    using C = G2RecordableObjectIndex;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::channel>(1),
        record<&C::spot>(2),
        uint32<&C::auxValue>(3).noEquality(),
        int32<&C::displayChannel>(4).absentBy<&displayAsChannel>().archiveOnly(),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"Channel", kFields);
    return kLayout;
}

// The level's reserved bytes are in the raw form only when no subclass puts
// its own bytes there.
bool tailIsReserved(const G2VATimeSeriesRecordIndex& i) {
    return &i.objectLayout() == &G2VATimeSeriesRecordIndex::recordLayout();
}
void keepReadSize(G2VATimeSeriesRecordIndex& i, G2Stream&) {
    i.savedDataSize = i.dataSize;
}
bool sameDataSize(const G2VATimeSeriesRecordIndex& a, const G2VATimeSeriesRecordIndex& b) {
    return a.dataSize == b.dataSize || a.dataSize == b.savedDataSize || b.dataSize == a.savedDataSize;
}

const G2RecordLayout& sizeBlock() {
    using C = G2VATimeSeriesRecordIndex;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::dataSize>(1).noEquality(),
        uint32<&C::seriesKey>(2),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"Size", kFields);
    return kLayout;
}

const G2RecordLayout& heatMapBlock() {
    using C = G2HeatMapRecordIndex;
    static constexpr G2RecordField kFields[] = {uint8<&C::format>(1), uint32<&C::width>(2), uint32<&C::height>(3)};
    static constexpr G2RecordLayout kLayout = levelOf(u"HeatMap", kFields);
    return kLayout;
}

const G2RecordLayout& countBlock() {
    using C = G2PeopleCountSummaryRecordIndex;
    static constexpr G2RecordField kFields[] = {uint32<&C::firstCount>(1), uint32<&C::secondCount>(2)};
    static constexpr G2RecordLayout kLayout = levelOf(u"Counts", kFields);
    return kLayout;
}

// Takes other's fields (as far as its class reaches this one's), keeping
// savedDataSize and mark.
template <class T>
void assignIndex(T& self, const G2RecordableObjectIndex& other) {
    const std::uint32_t saved = self.savedDataSize;
    const std::uint32_t mark = self.markValue;
    if (const auto* same = dynamic_cast<const T*>(&other)) {
        self = *same;
    } else if (const auto* series = dynamic_cast<const G2VATimeSeriesRecordIndex*>(&other)) {
        static_cast<G2VATimeSeriesRecordIndex&>(self) = *series;
    } else {
        static_cast<G2RecordableObjectIndex&>(self) = other;
    }
    self.savedDataSize = saved;
    self.markValue = mark;
}

// ---- record levels -----------------------------------------------------------------

void writeIndex(const G2RecordableObject& r, G2Archive& archive) {
    r.index().write(archive);
}
void readIndex(G2RecordableObject& r, G2Archive& archive) {
    r.index().read(archive);
}
void writeIndexRaw(const G2RecordableObject& r, G2Stream& stream) {
    r.index().writeRaw(stream);
}
void readIndexRaw(G2RecordableObject& r, G2Stream& stream) {
    r.index().readRaw(stream);
}
bool sameIndex(const G2RecordableObject& a, const G2RecordableObject& b) {
    return a.index().equals(b.index());
}

bool isSeriesRecord(const G2VATimeSeriesRecord& r) {
    return &r.objectLayout() == &G2VATimeSeriesRecord::recordLayout();
}

template <class T>
void assignRecord(T& self, const G2RecordableObject& other) {
    if (const auto* same = dynamic_cast<const T*>(&other)) {
        self = *same;
    } else if (const auto* index = dynamic_cast<const G2VATimeSeriesRecordIndex*>(&other.index())) {
        self.index().copyFrom(*index);
    }
}

void recomputeSize(G2VATimeSeriesRecord& r, G2Archive&) {
    r.updateDataSize();
}
void recomputeSizeRaw(G2VATimeSeriesRecord& r, G2Stream&) {
    r.updateDataSize();
}

const G2RecordLayout& heatMapBody() {
    using C = G2HeatMapRecord;
    static constexpr G2RecordField kFields[] = {uint8<&C::valueKind>(1), numbers<&C::values>(2), boolean<&C::flag>(3)};
    static constexpr G2RecordLayout kLayout = levelOf(u"HeatMapBody", kFields);
    return kLayout;
}

void writeMaps(const G2QueueManagementRecord& r, G2Archive& archive) {
    G2QueueManagementRecord::writeEntryMaps(archive, 1, r.entryMaps);
}
void readMaps(G2QueueManagementRecord& r, G2Archive& archive) {
    G2QueueManagementRecord::readEntryMaps(archive, 1, r.entryMaps);
}

const G2RecordLayout& queueBody() {
    static constexpr G2RecordField kFields[] = {step<&writeMaps, &readMaps>()};
    static constexpr G2RecordLayout kLayout = levelOf(u"QueueBody", kFields);
    return kLayout;
}

// Raises the archive's size error for a map count the tags cannot hold.
void checkMapCount(std::size_t n, const char* operation) {
    if (n > G2QueueManagementRecord::kMaxMaps) throw G2Exception(G2String(operation), G2Archive::kSizeMismatch);
}

// ---- setup records ----------------------------------------------------------------

using Zone = G2QueueManagementSetupRecord::Zone;
using Buffer = std::shared_ptr<const std::vector<std::uint8_t>>;

// Points image at a copy of its payload (data, or the pieces joined in order)
// held by buffer; the image's size becomes the bytes copied. An image without
// a payload leaves buffer empty.
void ownPayload(G2Frame& image, Buffer& buffer) {
    if (image.data == nullptr && image.chunks.empty()) {
        buffer.reset();
        return;
    }
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    if (image.data != nullptr) {
        bytes->assign(image.data, image.data + image.index.dataSize);
    } else {
        for (const G2Frame::Chunk& chunk : image.chunks) {
            if (chunk.data != nullptr) bytes->insert(bytes->end(), chunk.data, chunk.data + chunk.size);
        }
    }
    image.setData(static_cast<std::uint32_t>(bytes->size()), bytes->data());
    buffer = std::move(bytes);
}

// Runs measure (which writes a form holding image and returns its size) with
// a one-byte stand-in for image's payload, and returns the size the real
// payload gives that form: only the payload's own bytes grow with it, every
// other item (the sizes that announce it among them) has a fixed width. So
// measuring never copies the image. The image is restored however measure
// ends.
template <class Measure>
std::uint32_t measuredWithStandIn(G2Frame& image, Measure measure) {
    const std::uint32_t size = image.index.dataSize;
    // Larger payloads than an archive array holds raise as they would.
    if (size <= 1 || size > 0x7FFFFFFFu || (image.data == nullptr && image.chunks.empty())) return measure();
    struct Restore {
        G2Frame& image;
        const std::uint8_t* data;
        std::vector<G2Frame::Chunk> chunks;
        std::uint32_t size;
        ~Restore() {
            image.data = data;
            image.chunks = std::move(chunks);
            image.index.dataSize = size;
        }
    } restore{image, image.data, std::move(image.chunks), size};
    static constexpr std::uint8_t kStandIn = 0;
    image.setData(1, &kStandIn);
    return measure() + (size - 1);
}

void updateQueueSetupSize(G2QueueManagementSetupRecord& r) {
    r.index().dataSize = measuredWithStandIn(r.image, [&] {
        r.updateDataSize();
        return r.index().dataSize;
    });
}
void recomputeQueueSetupSize(G2QueueManagementSetupRecord& r, G2Archive&) {
    updateQueueSetupSize(r);
}
void recomputeQueueSetupSizeRaw(G2QueueManagementSetupRecord& r, G2Stream&) {
    updateQueueSetupSize(r);
}

template <class R>
void dropImage(R& r, G2Archive&) {
    r.image.clear();
    r.imageBuffer.reset();
}
// The image is read into a frame of its own and taken over with a private
// copy of its payload at once: a read that fails inside it, or later, leaves
// no pointer into the bytes it came from. Absent, the cleared image stays.
// The heat-map setup measures its body here; the queue-management setup once
// after its whole body.
void readHeatMapImage(G2HeatMapSetupRecord& r, G2Archive& archive) {
    G2Frame frame;
    r.setImage(archive.readObject(2, frame) ? frame : r.image);
}
void readQueueImage(G2QueueManagementSetupRecord& r, G2Archive& archive) {
    G2Frame frame;
    if (!archive.readObject(2, frame)) return;
    r.image = frame;
    ownPayload(r.image, r.imageBuffer);
}

const G2RecordLayout& heatMapSetupBody() {
    using C = G2HeatMapSetupRecord;
    static constexpr G2RecordField kFields[] = {
        step<nullptr, &dropImage<C>>(),
        record<&C::area>(1),
        record<&C::image>(2).readBy<&readHeatMapImage>(),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"HeatMapSetupBody", kFields);
    return kLayout;
}

// The zones travel as parallel lists: areas (1), names (5), major axes (6)
// and ratios (7); the areas' count is the number of zones.
void writeAreas(const G2QueueManagementSetupRecord& r, G2Archive& archive) {
    if (r.zones.empty()) return;
    std::vector<const G2Object*> areas;
    for (const Zone& zone : r.zones) areas.push_back(&zone.area);
    archive.writeObjects(1, areas.begin(), areas.end());
}

void writeZoneDetails(const G2QueueManagementSetupRecord& r, G2Archive& archive) {
    if (r.zones.empty()) return;
    std::vector<const G2Object*> names;
    std::vector<const G2Object*> axes;
    std::vector<float> ratios;
    for (const Zone& zone : r.zones) {
        names.push_back(&zone.name);
        axes.push_back(&zone.majorAxis);
        ratios.push_back(zone.axisAspectRatio);
    }
    archive.writeObjects(5, names.begin(), names.end());
    archive.writeObjects(6, axes.begin(), axes.end());
    archive.writeFloat32Array(7, ratios.data(), static_cast<std::uint32_t>(ratios.size()));
}

// The first min(n, count) elements of list tag into the zones' members; the
// others keep their defaults.
template <class T>
void readColumn(G2Archive& archive, std::uint8_t tag, std::vector<Zone>& zones, T Zone::*member) {
    if (!archive.hasItem(tag)) return;
    const std::uint32_t n = std::min(archive.readArrayCount(tag), static_cast<std::uint32_t>(zones.size()));
    if (n == 0) return;
    std::vector<G2Object*> elements;
    for (std::uint32_t i = 0; i < n; ++i) elements.push_back(&(zones[i].*member));
    archive.readObjects(tag, elements.begin(), 0, n);
}

void readZones(G2QueueManagementSetupRecord& r, G2Archive& archive) {
    const std::uint32_t n = archive.hasItem(1) ? archive.readArrayCount(1) : 0;
    std::vector<Zone> zones(n);
    readColumn(archive, 1, zones, &Zone::area);
    if (archive.hasItem(5)) {
        readColumn(archive, 5, zones, &Zone::name);
        readColumn(archive, 6, zones, &Zone::majorAxis);
        if (archive.hasItem(7)) {
            const std::uint32_t have = std::min(archive.readArrayCount(7), n);
            std::vector<float> ratios(have);
            if (have != 0) archive.readFloat32Array(7, ratios.data(), 0, have);
            for (std::uint32_t i = 0; i < have; ++i) zones[i].axisAspectRatio = ratios[i];
        }
    }
    r.zones = std::move(zones);
}

bool sameZones(const G2QueueManagementSetupRecord& a, const G2QueueManagementSetupRecord& b) {
    return a.zones == b.zones;
}

const G2RecordLayout& queueSetupBody() {
    using C = G2QueueManagementSetupRecord;
    static constexpr G2RecordField kFields[] = {
        step<nullptr, &dropImage<C>>(),
        step<&writeAreas, &readZones>(),
        equalStep<&sameZones>(),
        record<&C::image>(2).readBy<&readQueueImage>(),
        uint8<&C::mode>(3).absentAs(0),
        record<&C::region>(4),
        step<&writeZoneDetails, nullptr>(),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"QueueSetupBody", kFields);
    return kLayout;
}

std::unique_ptr<G2VATimeSeriesRecord> recordOfType(std::int64_t type) {
    if (type < 0 || type > 0xFFFFFFFF) return nullptr;
    return createVATimeSeriesRecord(static_cast<std::uint32_t>(type));
}

}  // namespace

// ---- indexes -----------------------------------------------------------------------

const G2RecordLayout& G2RecordableObjectIndex::recordLayout() {
    using C = G2RecordableObjectIndex;
    static constexpr G2RecordField kFields[] = {
        int8<&C::objectType>(1).archiveOnly().noEquality(),
        group(2, &channelBlock).required(),
        rawStep<nullptr, &displayAsChannelRaw>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RecordableObjectIndex", kFields);
    return kLayout;
}

bool G2RecordableObjectIndex::equals(const G2RecordableObjectIndex& other) const {
    return &objectLayout() == &other.objectLayout() && G2RecordKit::equalLevels(*this, other, objectLayout());
}

G2VATimeSeriesRecordIndex::G2VATimeSeriesRecordIndex(std::uint32_t type, std::uint32_t key)
    : recordType(type), seriesKey(key) {}

const G2RecordLayout& G2VATimeSeriesRecordIndex::recordLayout() {
    using C = G2VATimeSeriesRecordIndex;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::recordType>(3),
        group(4, &sizeBlock).required(),
        equalStep<&sameDataSize>(),
        fixedNumbers<&C::reservedBlock>(0).rawOnly().noEquality().when<&tailIsReserved>(),
        uint16<&C::reservedWord>(0).rawOnly().noEquality().when<&tailIsReserved>(),
        rawStep<nullptr, &keepReadSize>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2VATimeSeriesRecordIndex", kFields);
    return kLayout;
}

void G2VATimeSeriesRecordIndex::assign(const G2RecordableObjectIndex& other) {
    assignIndex(*this, other);
}

void G2VATimeSeriesRecordIndex::copyFrom(const G2VATimeSeriesRecordIndex& other) {
    // assign brings this level's fields whatever other's class.
    assign(other);
    savedDataSize = other.savedDataSize;
    markValue = other.markValue;
}

G2VAReservedTailIndex::G2VAReservedTailIndex(std::uint32_t type, std::uint32_t key) : G2Record(type, key) {}

const G2RecordLayout& G2VAReservedTailIndex::recordLayout() {
    using C = G2VAReservedTailIndex;
    static constexpr G2RecordField kFields[] = {
        group(5, &emptyBlock).required(),
        fixedNumbers<&C::tailBlock>(0).rawOnly().noEquality(),
        uint16<&C::tailWord>(0).rawOnly().noEquality(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2VAReservedTailIndex", kFields);
    return kLayout;
}

void G2VAReservedTailIndex::assign(const G2RecordableObjectIndex& other) {
    assignIndex(*this, other);
}

G2HeatMapRecordIndex::G2HeatMapRecordIndex(std::uint32_t key, std::uint32_t w, std::uint32_t h, std::uint8_t f)
    : G2Record(kHeatMapType, key), format(f), width(w), height(h) {}

const G2RecordLayout& G2HeatMapRecordIndex::recordLayout() {
    using C = G2HeatMapRecordIndex;
    static constexpr G2RecordField kFields[] = {
        group(5, &heatMapBlock).required(),
        fixedNumbers<&C::tailBlock>(0).rawOnly().noEquality(),
        uint8<&C::tailByte>(0).rawOnly().noEquality(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2HeatMapRecordIndex", kFields);
    return kLayout;
}

void G2HeatMapRecordIndex::assign(const G2RecordableObjectIndex& other) {
    assignIndex(*this, other);
}

void G2HeatMapRecordIndex::clear() {
    dataSize = 0;
    format = 0;
    width = 0;
    height = 0;
}

G2QueueManagementRecordIndex::G2QueueManagementRecordIndex(std::uint32_t key)
    : G2Record(kQueueManagementType, key) {}

const G2RecordLayout& G2QueueManagementRecordIndex::recordLayout() {
    static constexpr G2RecordLayout kLayout = layoutOf<G2QueueManagementRecordIndex>(u"G2QueueManagementRecordIndex");
    return kLayout;
}

G2PeopleCountSummaryRecordIndex::G2PeopleCountSummaryRecordIndex(std::uint32_t key, std::uint32_t first,
                                                                 std::uint32_t second)
    : G2Record(kPeopleCountSummaryType, key), firstCount(first), secondCount(second) {}

const G2RecordLayout& G2PeopleCountSummaryRecordIndex::recordLayout() {
    using C = G2PeopleCountSummaryRecordIndex;
    static constexpr G2RecordField kFields[] = {
        group(5, &countBlock).required(),
        fixedNumbers<&C::tailBlock>(0).rawOnly().noEquality(),
        uint16<&C::tailWord>(0).rawOnly().noEquality(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2PeopleCountSummaryRecordIndex", kFields);
    return kLayout;
}

void G2PeopleCountSummaryRecordIndex::assign(const G2RecordableObjectIndex& other) {
    assignIndex(*this, other);
}

void G2PeopleCountSummaryRecordIndex::clear() {
    dataSize = 0;
    firstCount = 0;
    secondCount = 0;
}

G2QueueManagementSetupRecordIndex::G2QueueManagementSetupRecordIndex() : G2Record(kQueueManagementSetupType, 0) {}

const G2RecordLayout& G2QueueManagementSetupRecordIndex::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2QueueManagementSetupRecordIndex>(u"G2QueueManagementSetupRecordIndex");
    return kLayout;
}

G2HeatMapSetupRecordIndex::G2HeatMapSetupRecordIndex() : G2Record(kHeatMapSetupType, 0) {
    updateDataSize(G2PolygonF32(), G2Frame());
}

const G2RecordLayout& G2HeatMapSetupRecordIndex::recordLayout() {
    static constexpr G2RecordLayout kLayout = layoutOf<G2HeatMapSetupRecordIndex>(u"G2HeatMapSetupRecordIndex");
    return kLayout;
}

void G2HeatMapSetupRecordIndex::updateDataSize(const G2PolygonF32& area, const G2Frame& image) {
    G2Frame measured = image;
    dataSize = measuredWithStandIn(measured, [&] {
        G2MemoryStream stream(kSizingStep, true);
        G2Archive archive;
        archive.attach(stream, true);
        archive.writeObject(1, area);
        archive.writeObject(2, measured);
        return stream.size();
    });
}

// ---- records -----------------------------------------------------------------------

const G2RecordLayout& G2RecordableObject::recordLayout() {
    static constexpr G2RecordField kFields[] = {
        step<&writeIndex, &readIndex>(),
        rawStep<&writeIndexRaw, &readIndexRaw>(),
        equalStep<&sameIndex>(),
        group(64, &emptyBlock).archiveOnly().writeOnly(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<G2RecordableObject>(u"G2RecordableObject", kFields, kRawFlags);
    return kLayout;
}

bool G2RecordableObject::equals(const G2RecordableObject& other) const {
    return &objectLayout() == &other.objectLayout() && G2RecordKit::equalLevels(*this, other, objectLayout());
}

const G2RecordLayout& G2VATimeSeriesRecord::recordLayout() {
    using C = G2VATimeSeriesRecord;
    static constexpr G2RecordField kFields[] = {
        group(65, &emptyBlock).required().archiveOnly(),
        group(0, &emptyBlock).rawArchive().rawOnly().when<&isSeriesRecord>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2VATimeSeriesRecord", kFields, kRawFlags);
    return kLayout;
}

void G2VATimeSeriesRecord::assign(const G2RecordableObject& other) {
    assignRecord(*this, other);
}

void G2VATimeSeriesRecord::updateDataSize() {
    G2MemoryStream stream(kSizingStep, true);
    writeRaw(stream);
    const std::uint32_t header = index().headerSize();
    index().dataSize = stream.size() > header ? stream.size() - header : 0;
}

G2HeatMapRecord::G2HeatMapRecord(std::uint32_t key, std::uint32_t w, std::uint32_t h, std::uint8_t f,
                                 std::uint8_t kind, bool value)
    : valueKind(kind), flag(value), index_(key, w, h, f) {}

const G2RecordLayout& G2HeatMapRecord::recordLayout() {
    static constexpr G2RecordField kFields[] = {group(66, &heatMapBody).required().rawArchive()};
    static constexpr G2RecordLayout kLayout = layoutOf<G2HeatMapRecord>(u"G2HeatMapRecord", kFields, kRawFlags);
    return kLayout;
}

void G2HeatMapRecord::assign(const G2RecordableObject& other) {
    assignRecord(*this, other);
}

void G2HeatMapRecord::clear() {
    index_.clear();
    values.clear();
}

G2QueueManagementRecord::G2QueueManagementRecord(std::uint32_t key) : index_(key) {}

const G2RecordLayout& G2QueueManagementRecord::recordLayout() {
    using C = G2QueueManagementRecord;
    static constexpr G2RecordField kFields[] = {
        group(66, &queueBody).required().rawArchive().rawGuarded().noEquality(),
        step<nullptr, &recomputeSize>(),
        rawStep<nullptr, &recomputeSizeRaw>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2QueueManagementRecord", kFields, kRawFlags);
    return kLayout;
}

void G2QueueManagementRecord::assign(const G2RecordableObject& other) {
    assignRecord(*this, other);
}

void G2QueueManagementRecord::writeEntryMaps(G2Archive& archive, std::uint8_t tag, const std::vector<EntryMap>& maps) {
    checkMapCount(maps.size(), "G2QueueManagementRecord::writeEntryMaps");
    archive.addPath(tag);
    archive.pathInto(tag);
    archive.writeUInt32(1, static_cast<std::uint32_t>(maps.size()));
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> values;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        if (maps[i].empty()) continue;
        keys.clear();
        values.clear();
        for (const auto& [key, entry] : maps[i]) {
            keys.push_back(key);
            values.push_back(entry.value);
        }
        const auto n = static_cast<std::uint32_t>(keys.size());
        archive.writeUInt32Array(static_cast<std::uint8_t>(2 + 2 * i), keys.data(), n);
        archive.writeUInt32Array(static_cast<std::uint8_t>(3 + 2 * i), values.data(), n);
    }
    archive.pathOut();
    const auto flagTag = static_cast<std::uint8_t>(tag + 1);
    archive.addPath(flagTag);
    archive.pathInto(flagTag);
    std::vector<std::uint8_t> flags;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        if (maps[i].empty()) continue;
        flags.clear();
        for (const auto& entry : maps[i]) flags.push_back(entry.second.flag);
        archive.writeUInt8Array(static_cast<std::uint8_t>(1 + i), flags.data(), static_cast<std::uint32_t>(flags.size()));
    }
    archive.pathOut();
}

void G2QueueManagementRecord::readEntryMaps(G2Archive& archive, std::uint8_t tag, std::vector<EntryMap>& maps) {
    archive.pathInto(tag);
    std::uint32_t n = 0;
    archive.readUInt32(1, n);
    checkMapCount(n, "G2QueueManagementRecord::readEntryMaps");
    maps.assign(n, EntryMap());
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> values;
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto keyTag = static_cast<std::uint8_t>(2 + 2 * i);
        const auto valueTag = static_cast<std::uint8_t>(3 + 2 * i);
        if (!archive.hasItem(keyTag)) continue;
        const std::uint32_t count = archive.readArrayCount(keyTag);
        keys.assign(count, 0);
        if (count != 0) archive.readUInt32Array(keyTag, keys.data(), 0, count);
        // Values beyond the key count are left out; keys beyond the values take 0.
        values.assign(count, 0);
        if (archive.hasItem(valueTag)) {
            const std::uint32_t have = std::min(count, archive.readArrayCount(valueTag));
            if (have != 0) archive.readUInt32Array(valueTag, values.data(), 0, have);
        }
        for (std::uint32_t j = 0; j < count; ++j) maps[i].insert_or_assign(keys[j], Entry{values[j], 1});
    }
    archive.pathOut();
    const auto flagTag = static_cast<std::uint8_t>(tag + 1);
    if (!archive.hasItem(flagTag)) return;
    archive.pathInto(flagTag);
    std::vector<std::uint8_t> flags;
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto itemTag = static_cast<std::uint8_t>(1 + i);
        if (!archive.hasItem(itemTag)) continue;
        const std::uint32_t have =
            std::min<std::uint32_t>(archive.readArrayCount(itemTag), static_cast<std::uint32_t>(maps[i].size()));
        flags.assign(have, 0);
        if (have != 0) archive.readUInt8Array(itemTag, flags.data(), 0, have);
        auto entry = maps[i].begin();
        for (std::uint32_t j = 0; j < have; ++j, ++entry) entry->second.flag = flags[j];
    }
    archive.pathOut();
}

G2PeopleCountSummaryRecord::G2PeopleCountSummaryRecord(std::uint32_t key, std::uint32_t first, std::uint32_t second)
    : index_(key, first, second) {}

const G2RecordLayout& G2PeopleCountSummaryRecord::recordLayout() {
    static constexpr G2RecordField kFields[] = {group(66, &emptyBlock).required().rawArchive()};
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2PeopleCountSummaryRecord>(u"G2PeopleCountSummaryRecord", kFields, kRawFlags);
    return kLayout;
}

void G2PeopleCountSummaryRecord::assign(const G2RecordableObject& other) {
    assignRecord(*this, other);
}

void G2HeatMapSetupRecord::assign(const G2RecordableObject& other) {
    assignRecord(*this, other);
}

void G2QueueManagementSetupRecord::assign(const G2RecordableObject& other) {
    assignRecord(*this, other);
}

// ---- setup records ---------------------------------------------------------------
const G2RecordLayout& G2HeatMapSetupRecord::recordLayout() {
    static constexpr G2RecordField kFields[] = {group(66, &heatMapSetupBody).required().rawArchive()};
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2HeatMapSetupRecord>(u"G2HeatMapSetupRecord", kFields, kRawFlags);
    return kLayout;
}

G2HeatMapSetupRecord::G2HeatMapSetupRecord(const G2HeatMapSetupRecord& other) : G2Record(other), area(other.area) {
    setImage(other.image);
    index_.copyFrom(other.index_);
}

G2HeatMapSetupRecord& G2HeatMapSetupRecord::operator=(const G2HeatMapSetupRecord& other) {
    area = other.area;
    setImage(other.image);
    index_.copyFrom(other.index_);
    return *this;
}

void G2HeatMapSetupRecord::setImage(const G2Frame& frame) {
    image = frame;
    ownPayload(image, imageBuffer);
    index_.updateDataSize(area, image);
}

const G2RecordLayout& G2QueueManagementSetupRecord::recordLayout() {
    using C = G2QueueManagementSetupRecord;
    static constexpr G2RecordField kFields[] = {
        group(66, &queueSetupBody).required().rawArchive().rawGuarded(),
        step<nullptr, &recomputeQueueSetupSize>(),
        rawStep<nullptr, &recomputeQueueSetupSizeRaw>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2QueueManagementSetupRecord", kFields, kRawFlags);
    return kLayout;
}

G2QueueManagementSetupRecord::G2QueueManagementSetupRecord(const G2QueueManagementSetupRecord& other)
    : G2Record(other), mode(other.mode), zones(other.zones), region(other.region) {
    setImage(other.image);
    index_.copyFrom(other.index_);
}

G2QueueManagementSetupRecord& G2QueueManagementSetupRecord::operator=(const G2QueueManagementSetupRecord& other) {
    mode = other.mode;
    zones = other.zones;
    region = other.region;
    setImage(other.image);
    index_.copyFrom(other.index_);
    return *this;
}

void G2QueueManagementSetupRecord::setImage(const G2Frame& frame) {
    image = frame;
    ownPayload(image, imageBuffer);
    updateQueueSetupSize(*this);
}

// ---- factory -----------------------------------------------------------------------

std::unique_ptr<G2VATimeSeriesRecord> createVATimeSeriesRecord(std::uint32_t recordType) {
    switch (recordType) {
        case kHeatMapType: return std::make_unique<G2HeatMapRecord>(0, 0, 0, 1, 0, false);
        case kHeatMapSetupType: return std::make_unique<G2HeatMapSetupRecord>();
        case kQueueManagementType: return std::make_unique<G2QueueManagementRecord>(0);
        case kQueueManagementSetupType: return std::make_unique<G2QueueManagementSetupRecord>();
        case kPeopleCountSummaryType: return std::make_unique<G2PeopleCountSummaryRecord>(0, 0, 0);
        default: return nullptr;
    }
}

std::unique_ptr<G2VATimeSeriesRecord> createSummaryRecordFromArchive(G2Archive& archive, std::uint8_t tag) {
    if (!archive.hasItem(tag)) throw G2Exception(G2String("G2Archive::pathInto"), G2Archive::kNoPath);
    return G2RecordKit::createFromArchive<&recordOfType>(archive, tag, 3, G2Archive::UINT32);
}

}  // namespace Ovix
