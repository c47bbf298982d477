// Heat-map and queue-management setup records: their bodies, and the still
// image whose payload each record keeps in a buffer of its own.

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/record/G2RecordFields.h"
#include "records/analytics/G2VaRecord.h"

namespace Ovix {

using namespace G2RecordKit;

namespace {

constexpr std::uint32_t kRawFlags = G2RecordLayout::kSwallowRawErrors | G2RecordLayout::kWriteErrorsPass;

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

template <class R>
void dropImage(R& r, G2Archive&) {
    r.image.clear();
    r.imageBuffer.reset();
}
// The image is read into a frame of its own and taken over with a private
// copy of its payload at once: a read that fails inside it, or later, leaves
// no pointer into the bytes it came from. Absent, the cleared image stays.
template <class R>
void readImage(R& r, G2Archive& archive) {
    G2Frame frame;
    r.setImage(archive.readObject(2, frame) ? frame : r.image);
}

void recomputeSize(G2QueueManagementSetupRecord& r, G2Archive&) {
    r.updateDataSize();
}
void recomputeSizeRaw(G2QueueManagementSetupRecord& r, G2Stream&) {
    r.updateDataSize();
}

const G2RecordLayout& heatMapSetupBody() {
    using C = G2HeatMapSetupRecord;
    static constexpr G2RecordField kFields[] = {
        step<nullptr, &dropImage<C>>(),
        record<&C::area>(1),
        record<&C::image>(2).readBy<&readImage<C>>(),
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
        record<&C::image>(2).readBy<&readImage<C>>(),
        uint8<&C::mode>(3).absentAs(0),
        record<&C::region>(4),
        step<&writeZoneDetails, nullptr>(),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"QueueSetupBody", kFields);
    return kLayout;
}

}  // namespace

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
        step<nullptr, &recomputeSize>(),
        rawStep<nullptr, &recomputeSizeRaw>(),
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
    updateDataSize();
}

}  // namespace Ovix
