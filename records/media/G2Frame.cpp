// Media frames: the header's and the frame's field lists, and the payload,
// which a read points into the buffer it came from instead of copying.

#include "records/media/G2Frame.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"

namespace Ovix {

using namespace G2RecordKit;

namespace {

constexpr std::uint8_t kPayloadTag = 14;

bool hasWords(const G2Frame& f) {
    return f.index.type != G2Frame::kStillType && f.index.type != G2Frame::kHeaderType;
}
bool hasBody(const G2Frame& f) {
    return f.index.type != G2Frame::kHeaderType;
}
bool hasBlock(const G2Frame& f) {
    return hasBody(f) && (f.index.flags & G2Frame::kHasBlock) != 0;
}

void displayAsChannel(G2Frame::Index& index) {
    index.displayChannel = index.channel;
}
void displayAsChannelRaw(G2Frame::Index& index, G2Stream&) {
    index.displayChannel = index.channel;
}

template <class Source>
void zeroUnflaggedBlock(G2Frame& f, Source&) {
    if ((f.index.flags & G2Frame::kHasBlock) == 0) f.extraBlock.fill(0);
}

std::int32_t clampInt(std::uint64_t v) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

// Calls fn(bytes, count) for the payload's first `limit` bytes, piece by piece
// (data as one piece, else the chunks in order; chunks without bytes are left
// out); returns how many bytes it handed over.
template <class Fn>
std::uint32_t eachPiece(const G2Frame& f, std::uint32_t limit, Fn fn) {
    if (f.data != nullptr) {
        if (limit != 0) fn(f.data, limit);
        return limit;
    }
    std::uint32_t done = 0;
    for (const G2Frame::Chunk& chunk : f.chunks) {
        const std::uint32_t n = std::min(chunk.size, limit - done);
        if (chunk.data == nullptr || n == 0) continue;
        fn(chunk.data, n);
        done += n;
    }
    return done;
}

// The payload bytes of two frames, compared across piece boundaries.
bool sameBytes(const G2Frame& a, const G2Frame& b, std::uint32_t size) {
    std::vector<G2Frame::Chunk> x;
    std::vector<G2Frame::Chunk> y;
    eachPiece(a, size, [&](const std::uint8_t* bytes, std::uint32_t n) { x.push_back({bytes, n}); });
    eachPiece(b, size, [&](const std::uint8_t* bytes, std::uint32_t n) { y.push_back({bytes, n}); });
    std::size_t i = 0;
    std::size_t j = 0;
    std::uint32_t atX = 0;
    std::uint32_t atY = 0;
    while (i < x.size() && j < y.size()) {
        const std::uint32_t n = std::min(x[i].size - atX, y[j].size - atY);
        if (std::memcmp(x[i].data + atX, y[j].data + atY, n) != 0) return false;
        atX += n;
        atY += n;
        if (atX == x[i].size) ++i, atX = 0;
        if (atY == y[j].size) ++j, atY = 0;
    }
    return i == x.size() && j == y.size();
}

bool samePayload(const G2Frame& a, const G2Frame& b) {
    const std::uint32_t size = a.index.dataSize;
    if (size == 0) return true;
    // A frame without any payload counts as equal to every other.
    if ((a.data == nullptr && a.chunks.empty()) || (b.data == nullptr && b.chunks.empty())) return true;
    if (a.data != nullptr && a.data == b.data) return true;
    if (a.data == nullptr && b.data == nullptr && a.chunks == b.chunks) return true;
    return sameBytes(a, b, size);
}

bool sameBlock(const G2Frame& a, const G2Frame& b) {
    return (a.index.flags & G2Frame::kHasBlock) == 0 || a.extraBlock == b.extraBlock;
}

}  // namespace

// The payload's four forms (they reach the frame's read buffer).
struct G2FramePayload {
    // One UINT8 array of dataSize bytes, from data or filled piece by piece
    // (zeros where the pieces fall short); nothing for a frame without any
    // payload, whatever its size says.
    static void write(const G2Frame& f, G2Archive& archive) {
        const std::uint32_t size = f.index.dataSize;
        if (size == 0 || (f.data == nullptr && f.chunks.empty())) return;
        if (f.data != nullptr) {
            archive.writeUInt8Array(kPayloadTag, f.data, size);
            return;
        }
        archive.reserveArray(kPayloadTag, size);
        std::uint32_t offset = 0;
        eachPiece(f, size, [&](const std::uint8_t* bytes, std::uint32_t n) {
            archive.updateArray(kPayloadTag, bytes, n, offset);
            offset += n;
        });
    }

    // The array must hold dataSize bytes. Copied into the read buffer when
    // there is one; else data points at the array inside a memory stream's
    // buffer (null for other streams). The chunks stay.
    static void read(G2Frame& f, G2Archive& archive) {
        const std::uint32_t size = f.index.dataSize;
        if (size == 0 || !archive.hasItem(kPayloadTag)) {
            f.data = nullptr;
            return;
        }
        if (archive.readArrayCount(kPayloadTag) != size) {
            throw G2Exception(G2String("G2Frame::read"), G2Archive::kSizeMismatch);
        }
        std::uint8_t first = 0;
        std::uint8_t* destination = f.readBuffer_ != nullptr ? bufferFor(f, size, "G2Frame::read") : &first;
        // Checks the item's type and size on the way.
        if (!archive.readUInt8Array(kPayloadTag, destination, 0, destination == &first ? 1 : size)) {
            throw G2Exception(G2String("G2Frame::read"), G2Archive::kNoItem);
        }
        if (destination != &first) {
            f.data = destination;
            return;
        }
        auto* memory = dynamic_cast<G2MemoryStream*>(archive.stream());
        f.data = memory == nullptr ? nullptr
                                   : memory->buffer() + archive.base() + archive.readArrayDataPosition(kPayloadTag);
    }

    // dataSize bytes: data, or the pieces. A payload shorter than its size is
    // refused before anything is written: a reader takes dataSize bytes.
    static void writeRaw(const G2Frame& f, G2Stream& stream) {
        const std::uint32_t size = f.index.dataSize;
        const std::uint32_t held = eachPiece(f, size, [](const std::uint8_t*, std::uint32_t) {});
        if (held < size) throw G2RangeException(G2String("G2Frame::writeRaw"), clampInt(size), clampInt(size), clampInt(held));
        eachPiece(f, size, [&](const std::uint8_t* bytes, std::uint32_t n) { stream.writeBytes(bytes, n); });
    }

    // dataSize bytes, which must be there: copied into the read buffer when
    // there is one; else data points at them inside a memory stream's buffer
    // (null for other streams) and the stream moves past them.
    static void readRaw(G2Frame& f, G2Stream& stream) {
        f.chunks.clear();
        const std::uint32_t size = f.index.dataSize;
        if (size == 0) {
            f.data = nullptr;
            return;
        }
        const std::int32_t left = std::max(stream.remaining(), 0);
        if (static_cast<std::uint32_t>(left) < size) {
            throw G2RangeException(G2String("G2Frame::readRaw"), 0, left, clampInt(size));
        }
        if (f.readBuffer_ != nullptr) {
            std::uint8_t* destination = bufferFor(f, size, "G2Frame::readRaw");
            stream.readBytes(destination, size);
            f.data = destination;
            return;
        }
        auto* memory = dynamic_cast<G2MemoryStream*>(&stream);
        f.data = memory == nullptr ? nullptr : memory->buffer() + stream.position();
        stream.seek(stream.position() + size);
    }

    // The read buffer, when the payload fits.
    static std::uint8_t* bufferFor(const G2Frame& f, std::uint32_t size, const char* operation) {
        if (size > f.readCapacity_) {
            throw G2RangeException(G2String(operation), 0, clampInt(f.readCapacity_), clampInt(size));
        }
        return f.readBuffer_;
    }
};

const G2RecordLayout& G2Frame::Index::recordLayout() {
    using C = G2Frame::Index;
    static constexpr G2RecordField kFields[] = {
        record<&C::spot>(1),
        packedTime<&C::time>(2),
        uint32<&C::dataSize>(3),
        uint32<&C::auxValue1>(4),
        uint16<&C::channel>(5),
        uint8<&C::type>(6),
        uint8<&C::flags>(7),
        uint32<&C::auxValue2>(8),
        int32<&C::displayChannel>(9).absentBy<&displayAsChannel>().archiveOnly(),
        uint8<&C::stream>(10).absentAs(0).archiveOnly(),
        rawStep<nullptr, &displayAsChannelRaw>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2Frame::Index", kFields);
    return kLayout;
}

G2String G2Frame::Index::toString() const {
    const std::int32_t shown = displayChannel == -1 ? static_cast<std::int32_t>(channel) : displayChannel;
    return G2String::formatted(u"%@ ch %02d:%u type %d flag %02x", spot, shown, static_cast<unsigned>(stream),
                               static_cast<int>(type), static_cast<unsigned>(flags));
}

const G2RecordLayout& G2Frame::recordLayout() {
    using C = G2Frame;
    static constexpr G2RecordField kFields[] = {
        inlineRecord<&C::index>(),
        uint16<&C::auxWord1>(11).when<&hasWords>(),
        uint16<&C::auxWord2>(12).when<&hasWords>(),
        G2RecordKit::text<&C::text>(13).when<&hasWords>(),
        step<&G2FramePayload::write, &G2FramePayload::read>().when<&hasBody>(),
        rawStep<&G2FramePayload::writeRaw, &G2FramePayload::readRaw>().when<&hasBody>(),
        equalStep<&samePayload>(),
        step<nullptr, &zeroUnflaggedBlock<G2Archive>>().when<&hasBody>(),
        rawStep<nullptr, &zeroUnflaggedBlock<G2Stream>>().when<&hasBody>(),
        fixedNumbers<&C::extraBlock>(15).exactCount().when<&hasBlock>().noEquality(),
        equalStep<&sameBlock>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2Frame", kFields);
    return kLayout;
}

void G2Frame::clear() {
    index.spot.clear();
    index.channel = 0xFFFF;
    index.displayChannel = 0xFFFF;
    index.type = 0xFF;
    index.dataSize = 0;
    index.auxValue1 = 0;
    index.flags = 0;
    index.auxValue2 = 0;
    index.stream = 0;
    auxWord1 = 0;
    auxWord2 = 0;
    text = G2String();
    data = nullptr;
    chunks.clear();
    extraBlock.fill(0);
}

void G2Frame::setData(std::uint32_t size, const std::uint8_t* bytes) {
    index.dataSize = size;
    data = bytes;
    chunks.clear();
}

void G2Frame::setReadBuffer(std::uint8_t* buffer, std::uint32_t capacity) {
    readBuffer_ = buffer;
    readCapacity_ = buffer == nullptr ? 0 : capacity;
}

G2String G2Frame::toString() const {
    return index.toString();
}

}  // namespace Ovix
