#include "tarvik/PacketSchema.h"

#include <algorithm>
#include <limits>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/text/G2String.h"

namespace Ovix::PacketSchema {

namespace {

std::int32_t clampInt(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(value);
}

// Bytes of the packet that can be read from its position on.
std::uint32_t readable(const Packet& packet) {
    const std::int32_t remaining = packet.remaining();
    if (remaining <= 0 || packet.position() >= packet.size()) return 0;
    return std::min(static_cast<std::uint32_t>(remaining), packet.size() - packet.position());
}

}  // namespace

// ---- Reader ----------------------------------------------------------------------------------

G2Archive& Reader::archive() {
    if (!attached_) {
        archive_.attach(packet, false);
        attached_ = true;
    }
    return archive_;
}

Bytes Reader::take(std::uint32_t n) {
    const std::uint32_t available = readable(packet);
    if (n > available) throw G2RangeException(G2String(u"PacketSchema::take"), 0, clampInt(available), clampInt(n));
    if (n == 0) return {};
    const std::uint8_t* at = packet.buffer() + packet.position();
    packet.skip(n);
    return {at, n};
}

Bytes Reader::block(std::uint8_t tag, std::uint32_t n) {
    if (n == 0) return {};
    G2Archive& a = archive();
    std::uint8_t type = 0;
    std::uint32_t size = 0;
    if (!a.hasItem(tag, &type, &size)) throw G2Exception(G2String(u"G2Archive::readBinary"), G2Archive::kNoItem);
    if (type != G2Archive::BINARY) throw G2Exception(G2String(u"G2Archive::readBinary"), G2Archive::kTypeMismatch);
    if (size != n) throw G2Exception(G2String(u"G2Archive::readBinary"), G2Archive::kSizeMismatch);
    // The archive has checked that the item's data lies inside the stream.
    const std::uint64_t start = static_cast<std::uint64_t>(a.base()) + a.readDataPosition(tag);
    if (start + n > packet.size()) {
        throw G2RangeException(G2String(u"G2Archive::readBinary"), 0, clampInt(packet.size()), clampInt(start + n));
    }
    return {packet.buffer() + start, n};
}

// ---- Writer ----------------------------------------------------------------------------------

G2Archive& Writer::archive() {
    if (!attached_) {
        archive_.attach(packet, true);
        attached_ = true;
    }
    return archive_;
}

void Writer::finish() {
    if (attached_) {
        archive_.detach();
        attached_ = false;
        // The archive leaves the position at its last write; the packet ends
        // after its last byte.
        packet.seek(packet.size());
    }
    packet.end(false);
}

std::uint32_t Writer::sizeOf(Bytes bytes) {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw G2RangeException(G2String(u"PacketSchema::sizeOf"), 0, std::numeric_limits<std::int32_t>::max(),
                               std::numeric_limits<std::int32_t>::max());
    }
    return static_cast<std::uint32_t>(bytes.size());
}

// ---- items -----------------------------------------------------------------------------------

void RawRest::read(Reader& r, G2Stream*& value) { value = readable(r.packet) > 0 ? &r.packet : nullptr; }

void RawRest::write(Writer& w, const G2Object* object) {
    if (object != nullptr) w.archive().writeObject(1, *object);
}

void readChunks(Reader& r, std::uint8_t sizesTag, std::uint8_t dataTag, std::vector<Bytes>& chunks) {
    chunks.clear();
    if (r.archiveAbsent || !r.archive().hasItem(sizesTag)) return;
    G2Archive& a = r.archive();
    std::vector<std::uint32_t> sizes;
    readKeys(a, sizesTag, sizes);
    if (sizes.empty()) return;
    std::uint64_t total = 0;
    for (const std::uint32_t size : sizes) total += size;
    // The chunks lie in the data item, which must hold all of them.
    std::uint32_t available = 0;
    std::uint8_t type = 0;
    if (!a.hasItem(dataTag, &type, &available)) throw G2Exception(G2String(u"G2Archive::readBinary"), G2Archive::kNoItem);
    if (type != G2Archive::BINARY) throw G2Exception(G2String(u"G2Archive::readBinary"), G2Archive::kTypeMismatch);
    if (total > available) {
        throw G2RangeException(G2String(u"PacketSchema::readChunks"), 0, clampInt(available), clampInt(total));
    }
    const Bytes data = r.block(dataTag, available);
    chunks.reserve(sizes.size());
    std::size_t at = 0;
    for (const std::uint32_t size : sizes) {
        chunks.push_back(data.subspan(at, size));
        at += size;
    }
}

void writeChunks(Writer& w, std::uint8_t sizesTag, std::uint8_t dataTag, const std::vector<Bytes>& chunks) {
    G2Archive& a = w.archive();
    if (chunks.empty()) return;
    std::vector<std::uint32_t> sizes;
    std::vector<std::uint8_t> data;
    for (const Bytes chunk : chunks) {
        sizes.push_back(Writer::sizeOf(chunk));
        data.insert(data.end(), chunk.begin(), chunk.end());
    }
    writeKeys(a, sizesTag, sizes);
    a.writeBinary(dataTag, data.data(), Writer::sizeOf(data));
}

void readKeys(G2Archive& archive, std::uint8_t tag, std::vector<std::uint32_t>& keys) {
    // readArrayCount checks the count against the bytes of the archive.
    const std::uint32_t n = archive.readArrayCount(tag);
    keys.assign(n, 0);
    if (n > 0) archive.readUInt32Array(tag, keys.data(), 0, n);
}

void writeKeys(G2Archive& archive, std::uint8_t tag, const std::vector<std::uint32_t>& keys) {
    archive.writeUInt32Array(tag, keys.data(), static_cast<std::uint32_t>(keys.size()));
}

void readOwnArchive(Reader& r, std::uint8_t tag, G2Object& value) {
    if (readable(r.packet) >= 4 && r.packet.peekUInt32(r.packet.position()) == G2Archive::kMagic) {
        r.archive().readObject(tag, value);
        return;
    }
    const std::uint32_t n = r.packet.readUInt32();
    const Bytes bytes = r.take(n);
    G2MemoryStream own(n > 0 ? n : 1, false);
    own.writeBytes(bytes.data(), n);
    own.seek(0);
    G2Archive archive;
    archive.attach(own, false);
    archive.readObject(tag, value);
    archive.detach();
}

void writeOwnArchive(Writer& w, std::uint8_t tag, const G2Object& value) {
    G2MemoryStream own(1024, true);
    {
        G2Archive archive;
        archive.attach(own, true);
        archive.writeObject(tag, value);
        archive.detach();
    }
    w.packet.writeUInt32(own.size());
    w.packet.writeBytes(own.buffer(), own.size());
}

namespace detail {

void readRaw(Packet& packet, std::uint8_t& value) { value = packet.readUInt8(); }
void readRaw(Packet& packet, std::uint16_t& value) { value = packet.readUInt16(); }
void readRaw(Packet& packet, std::uint32_t& value) { value = packet.readUInt32(); }
void readRaw(Packet& packet, std::int32_t& value) { value = static_cast<std::int32_t>(packet.readUInt32()); }
void writeRaw(Packet& packet, std::uint8_t value) { packet.writeUInt8(value); }
void writeRaw(Packet& packet, std::uint16_t value) { packet.writeUInt16(value); }
void writeRaw(Packet& packet, std::uint32_t value) { packet.writeUInt32(value); }
void writeRaw(Packet& packet, std::int32_t value) { packet.writeUInt32(static_cast<std::uint32_t>(value)); }

void readItem(G2Archive& archive, std::uint8_t tag, std::uint8_t& value) { archive.readUInt8(tag, value); }
void readItem(G2Archive& archive, std::uint8_t tag, std::int32_t& value) { archive.readInt32(tag, value); }
void readItem(G2Archive& archive, std::uint8_t tag, std::uint32_t& value) { archive.readUInt32(tag, value); }
void readItem(G2Archive& archive, std::uint8_t tag, bool& value) { archive.readBool(tag, value); }
void writeItem(G2Archive& archive, std::uint8_t tag, std::uint8_t value) { archive.writeUInt8(tag, value); }
void writeItem(G2Archive& archive, std::uint8_t tag, std::int32_t value) { archive.writeInt32(tag, value); }
void writeItem(G2Archive& archive, std::uint8_t tag, std::uint32_t value) { archive.writeUInt32(tag, value); }
void writeItem(G2Archive& archive, std::uint8_t tag, bool value) { archive.writeBool(tag, value); }

}  // namespace detail

// ---- tables ----------------------------------------------------------------------------------

const Entry* find(const Entry* first, std::size_t count, std::uint16_t type) {
    const Entry* last = first + count;
    const Entry* at = std::lower_bound(first, last, type, [](const Entry& e, std::uint16_t t) { return e.type < t; });
    return at != last && at->type == type ? at : nullptr;
}

}  // namespace Ovix::PacketSchema
