#include "pemra/Packet.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/object/G2Exception.h"
#include "core/text/G2String.h"

namespace Ovix {

namespace {

// Puts the position back when a peek or poke leaves, also by an exception.
class PositionKeeper {
public:
    explicit PositionKeeper(G2MemoryStream& stream) : stream_(stream), position_(stream.position()) {}
    ~PositionKeeper() { stream_.seek(position_); }
    PositionKeeper(const PositionKeeper&) = delete;
    PositionKeeper& operator=(const PositionKeeper&) = delete;

private:
    G2MemoryStream& stream_;
    std::uint32_t position_;
};

std::int32_t clampToInt32(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(value);
}

// Header and body length as one total; raises when it does not fit 32 bits.
std::uint32_t checkedTotal(std::uint32_t headerSize, std::uint32_t bodyLength) {
    const std::uint64_t total = static_cast<std::uint64_t>(headerSize) + bodyLength;
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        throw G2RangeException(G2String(u"Packet::seekBody"), 0, std::numeric_limits<std::int32_t>::max(),
                               clampToInt32(total));
    }
    return static_cast<std::uint32_t>(total);
}

}  // namespace

Packet::Packet(bool allocate, std::uint32_t capacity) : initialCapacity_(capacity) {
    setByteOrder(kLittleEndian);
    if (allocate) {
        init(capacity, true, 0, false);
    }
}

Packet::Packet(const Packet& other)
    : G2MemoryStream(other),
      initialCapacity_(other.initialCapacity_),
      headerKind_(other.headerKind_),
      totalLength_(other.totalLength_),
      segments_(other.segments_) {
    setByteOrder(kLittleEndian);
    seek(other.position());
}

Packet& Packet::operator=(const Packet& other) {
    if (this != &other) {
        G2MemoryStream::operator=(other);
        initialCapacity_ = other.initialCapacity_;
        headerKind_ = other.headerKind_;
        totalLength_ = other.totalLength_;
        segments_ = other.segments_;
        seek(other.position());
    }
    return *this;
}

Packet::~Packet() = default;

std::uint32_t Packet::headerSizeOf(std::uint8_t kind) {
    switch (kind) {
        case kKind1:
        case kKind3:
            return 5;
        case kPTypeNew:
        case kKind7:
            return 8;
        case kKind4:
            return 12;
        case kKind5:
            return 10;
        default:
            return 0;
    }
}

Packet& Packet::begin(std::uint16_t type, std::uint8_t kind) {
    segments_.clear();
    reset();
    headerKind_ = kind;
    switch (kind) {
        case kKind1:
            pokeUInt8(0, static_cast<std::uint8_t>(type));
            break;
        case kPTypeNew:
            pokeUInt16(0, kMagicPTypeNew);
            pokeUInt16(2, type);
            break;
        case kKind3:
            pokeUInt8(4, static_cast<std::uint8_t>(type));
            break;
        case kKind4:
            pokeUInt16(0, kMagicKind4);
            pokeUInt16(2, 0x0100);
            pokeUInt16(4, type);
            pokeUInt32(8, 0);
            break;
        case kKind5:
            pokeUInt16(0, kMagicKind5);
            pokeUInt16(2, 1);
            pokeUInt16(4, type);
            break;
        case kKind7:
            pokeUInt8(0, 1);
            pokeUInt8(1, 0);
            pokeUInt8(2, 0);
            pokeUInt16(3, type);
            // Bytes 5 to 7 carry nothing; they are sent as zeros.
            pokeUInt8(5, 0);
            pokeUInt16(6, 0);
            break;
        default:
            return *this;
    }
    const std::int32_t offset = lengthOffset();
    if (offset >= 0) {
        pokeUInt32(static_cast<std::uint32_t>(offset), 0);
    }
    seek(headerSize());
    return *this;
}

Packet& Packet::end(bool pad) {
    const std::uint32_t pos = position();
    const std::uint32_t filler =
        headerKind_ == kKind3 ? 4 - (pos % 4) : 4 - ((pos - headerSize()) % 4);
    if (pad && filler >= 1 && filler <= 3) {
        fill(0, filler);
    }
    totalLength_ = std::max(size(), position());
    seek(0);
    writeLength();
    return *this;
}

std::uint16_t Packet::type() const {
    switch (headerKind_) {
        case kKind1:
            return peekUInt8(0);
        case kPTypeNew:
            return peekUInt16(2);
        case kKind3:
            return peekUInt8(4);
        case kKind4:
        case kKind5:
            return peekUInt16(4);
        case kKind7:
            return peekUInt16(3);
        default:
            return 0;
    }
}

std::uint32_t Packet::bodyLength() const {
    switch (headerKind_) {
        case kKind1:
            return peekUInt32(1);
        case kPTypeNew:
            return peekUInt32(4);
        case kKind3:
            return peekUInt32(0) - 5;  // wraps below 5; the receiver's limit rejects it
        case kKind4:
        case kKind5:
            return peekUInt32(6);
        default:
            return totalLength_;
    }
}

std::int32_t Packet::lengthOffset() const {
    switch (headerKind_) {
        case kKind1:
            return 1;
        case kPTypeNew:
            return 4;
        case kKind3:
            return 0;
        case kKind4:
        case kKind5:
            return 6;
        default:
            return -1;
    }
}

void Packet::writeLength() {
    const std::int32_t offset = lengthOffset();
    if (offset < 0) return;
    const std::uint32_t length = headerKind_ == kKind3 ? totalLength_ : totalLength_ - headerSize();
    pokeUInt32(static_cast<std::uint32_t>(offset), length);
}

bool Packet::isPTypeNew() const { return size() >= 2 && peekUInt16(0) == kMagicPTypeNew; }
bool Packet::isHeaderKind4() const { return size() >= 2 && peekUInt16(0) == kMagicKind4; }
bool Packet::isHeaderKind5() const { return size() >= 2 && peekUInt16(0) == kMagicKind5; }

Packet& Packet::resetToHeader() {
    seek(0);
    totalLength_ = headerSize();
    return *this;
}

Packet& Packet::seekBody() {
    const std::uint32_t total = checkedTotal(headerSize(), bodyLength());
    reallocIfNeeded(total);
    seek(headerSize());
    totalLength_ = total;
    return *this;
}

Packet& Packet::seekBodyToReceive() {
    const std::uint32_t total = checkedTotal(headerSize(), bodyLength());
    seek(headerSize());
    totalLength_ = total;
    return *this;
}

void Packet::flip() {
    totalLength_ = std::max(size(), position());
    seek(0);
}

void Packet::restoreCapacity() {
    if (capacity() > initialCapacity_ && initialCapacity_ > 0) {
        freeBuffer();
        init(initialCapacity_, true, 0, false);
        segments_.clear();
        G2MemoryStream::reset();
        totalLength_ = capacity();
    } else {
        reset();
    }
}

void Packet::attachView(std::uint8_t* data, std::uint32_t length) {
    attach(data, length, length);
    segments_.clear();
    totalLength_ = length;
}

std::int32_t Packet::remaining() const {
    return static_cast<std::int32_t>(totalLength_ - position());
}

std::uint32_t Packet::readLimit() const { return std::min(size(), totalLength_); }

void Packet::readBytes(void* destination, std::uint32_t count) {
    const std::uint64_t end = static_cast<std::uint64_t>(position()) + count;
    const std::uint32_t limit = readLimit();
    if (end > limit) {
        throw G2RangeException(G2String(u"MemoryStream"), 0, static_cast<std::int32_t>(limit) - 1,
                               clampToInt32(end));
    }
    G2MemoryStream::readBytes(destination, count);
}

void Packet::writeBytes(const void* source, std::uint32_t count) {
    G2MemoryStream::writeBytes(source, count);
    totalLength_ = std::max(totalLength_, position());
}

void Packet::fill(std::uint8_t value, std::uint32_t count) {
    G2MemoryStream::fill(value, count);
    totalLength_ = std::max(totalLength_, position());
}

void Packet::reset() {
    segments_.clear();
    G2MemoryStream::reset();
    totalLength_ = capacity();
}

void Packet::peekBytes(std::uint32_t offset, void* destination, std::uint32_t count) const {
    const std::uint64_t end = static_cast<std::uint64_t>(offset) + count;
    if (buffer() == nullptr || end > size()) {
        throw G2RangeException(G2String(u"MemoryStream"), 0, static_cast<std::int32_t>(size()) - 1,
                               clampToInt32(end));
    }
    std::memcpy(destination, buffer() + offset, count);
}

std::uint8_t Packet::peekUInt8(std::uint32_t offset) const {
    std::uint8_t b = 0;
    peekBytes(offset, &b, 1);
    return b;
}

std::uint16_t Packet::peekUInt16(std::uint32_t offset) const {
    std::uint8_t b[2];
    peekBytes(offset, b, 2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t Packet::peekUInt32(std::uint32_t offset) const {
    std::uint8_t b[4];
    peekBytes(offset, b, 4);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void Packet::pokeUInt8(std::uint32_t offset, std::uint8_t value) {
    PositionKeeper keep(*this);
    seek(offset);
    writeUInt8(value);
}

void Packet::pokeUInt16(std::uint32_t offset, std::uint16_t value) {
    PositionKeeper keep(*this);
    seek(offset);
    writeUInt16(value);
}

void Packet::pokeUInt32(std::uint32_t offset, std::uint32_t value) {
    PositionKeeper keep(*this);
    seek(offset);
    writeUInt32(value);
}

}  // namespace Ovix
