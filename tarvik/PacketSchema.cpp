#include "tarvik/PacketSchema.h"

#include <algorithm>
#include <limits>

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
