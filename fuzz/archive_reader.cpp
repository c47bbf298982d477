// libFuzzer target: arbitrary bytes read as a tagged archive, in both byte
// orders. Walks, dumps, reads every item found with its own type, reads
// arrays, objects and object lists, copies the archive and writes into it.
// Only G2Exceptions may come out; anything else is a finding.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/text/G2String.h"

namespace {

using Ovix::G2Archive;

constexpr int kMaxDepth = 8;
// Levels read per input, so large inputs stay quick to run.
constexpr int kLevelBudget = 48;
int g_levelsLeft = 0;

void readLevel(G2Archive& archive, int depth);

// An object that reads whatever its level holds.
struct AnyObject : Ovix::G2Object {
    int depth = 0;
    void read(G2Archive& archive) override { readLevel(archive, depth); }
};

template <class T>
void readTyped(G2Archive& archive, std::uint8_t tag, bool (G2Archive::*read)(std::uint8_t, T&)) {
    T value{};
    (archive.*read)(tag, value);
}

template <class T>
void readArrayOf(G2Archive& archive, std::uint8_t tag, bool (G2Archive::*readArray)(std::uint8_t, T*, std::uint32_t,
                                                                                     std::uint32_t)) {
    try {
        const std::uint32_t n = archive.readArrayCount(tag);
        std::vector<T> values(n);
        (archive.*readArray)(tag, values.data(), 0, 0);
        if (n > 2) (archive.*readArray)(tag, values.data(), 1, n - 2);
    } catch (const Ovix::G2Exception&) {
    }
}

void readItem(G2Archive& archive, std::uint8_t tag, std::uint8_t type, std::uint32_t size, int depth) {
    switch (type) {
    case G2Archive::PATH: {
        // An error inside a level leaves the archive there: back to this level after each try.
        const std::vector<std::uint8_t> path = archive.getPath();
        readArrayOf<std::uint8_t>(archive, tag, &G2Archive::readUInt8Array);
        archive.setPathTags(path);
        readArrayOf<std::uint16_t>(archive, tag, &G2Archive::readUInt16Array);
        archive.setPathTags(path);
        readArrayOf<double>(archive, tag, &G2Archive::readFloat64Array);
        archive.setPathTags(path);
        if (depth >= kMaxDepth) return;
        try {
            AnyObject object;
            object.depth = depth + 1;
            archive.readObject(tag, object);
        } catch (const Ovix::G2Exception&) {
        }
        archive.setPathTags(path);
        try {
            Ovix::G2String text;
            archive.readObject(tag, text);
        } catch (const Ovix::G2Exception&) {
        }
        archive.setPathTags(path);
        try {
            Ovix::G2MemoryStream bytes(16, true);
            archive.readObject(tag, bytes);
        } catch (const Ovix::G2Exception&) {
        }
        archive.setPathTags(path);
        try {
            std::vector<AnyObject> list(archive.readArrayCount(tag));
            for (AnyObject& o : list) o.depth = kMaxDepth;  // list elements: one level only
            archive.readObjects(tag, list.begin(), 0, 0);
        } catch (const Ovix::G2Exception&) {
        }
        archive.setPathTags(path);
        return;
    }
    case G2Archive::BOOL:
        readTyped<bool>(archive, tag, &G2Archive::readBool);
        return;
    case G2Archive::INT8:
        readTyped<std::int8_t>(archive, tag, &G2Archive::readInt8);
        return;
    case G2Archive::UINT8:
        readTyped<std::uint8_t>(archive, tag, &G2Archive::readUInt8);
        return;
    case G2Archive::INT16:
        readTyped<std::int16_t>(archive, tag, &G2Archive::readInt16);
        return;
    case G2Archive::UINT16:
        readTyped<std::uint16_t>(archive, tag, &G2Archive::readUInt16);
        return;
    case G2Archive::INT32:
        readTyped<std::int32_t>(archive, tag, &G2Archive::readInt32);
        return;
    case G2Archive::UINT32:
        readTyped<std::uint32_t>(archive, tag, &G2Archive::readUInt32);
        return;
    case G2Archive::INT64:
        readTyped<std::int64_t>(archive, tag, &G2Archive::readInt64);
        return;
    case G2Archive::UINT64:
        readTyped<std::uint64_t>(archive, tag, &G2Archive::readUInt64);
        return;
    case G2Archive::FLOAT32:
        readTyped<float>(archive, tag, &G2Archive::readFloat32);
        return;
    case G2Archive::FLOAT64:
        readTyped<double>(archive, tag, &G2Archive::readFloat64);
        return;
    case G2Archive::BINARY: {
        // The size was checked against the stream, so this allocation is bounded by the input.
        std::vector<std::uint8_t> bytes(archive.readDataSize(tag));
        archive.readBinary(tag, bytes.data(), size);
        archive.readDataPosition(tag);
        return;
    }
    default:
        archive.readDataSize(tag);
        return;
    }
}

void readLevel(G2Archive& archive, int depth) {
    if (g_levelsLeft <= 0) return;
    --g_levelsLeft;
    for (unsigned tag = 0; tag < 256; ++tag) {
        std::uint8_t type = 0;
        std::uint32_t size = 0;
        try {
            if (!archive.hasItem(static_cast<std::uint8_t>(tag), &type, &size)) continue;
        } catch (const Ovix::G2Exception&) {
            return;  // a broken chain: nothing further of this level can be reached
        }
        const std::vector<std::uint8_t> path = archive.getPath();
        try {
            readItem(archive, static_cast<std::uint8_t>(tag), type, size, depth);
        } catch (const Ovix::G2Exception&) {
        }
        archive.setPathTags(path);
    }
}

// A memory stream of another class: the archive reaches it through its
// virtual operations rather than through the buffer.
class RelayStream : public Ovix::G2MemoryStream {
public:
    using G2MemoryStream::G2MemoryStream;
};

void exercise(const std::uint8_t* data, std::size_t size, std::uint8_t order, bool relay) {
    std::vector<std::uint8_t> bytes(data, data + size);
    const auto n = static_cast<std::uint32_t>(size);
    Ovix::G2MemoryStream plain(bytes.data(), n, n);
    RelayStream relayed(bytes.data(), n, n);
    Ovix::G2MemoryStream& stream = relay ? relayed : plain;
    stream.setByteOrder(order);
    G2Archive archive;
    try {
        archive.attach(stream, false);
    } catch (const Ovix::G2Exception&) {
        return;
    }
    try {
        archive.toString();
    } catch (const Ovix::G2Exception&) {
    }
    g_levelsLeft = kLevelBudget;
    try {
        readLevel(archive, 0);
    } catch (const Ovix::G2Exception&) {
    }
    try {
        Ovix::G2MemoryStream target(256, true);
        target.setByteOrder(order);
        G2Archive copy;
        copy.attach(target, true);
        copy.copyFrom(archive, 0, false);
        copy.toString();
    } catch (const Ovix::G2Exception&) {
    }

    // Writing into the damaged archive: appends, overwrites, lists.
    Ovix::G2MemoryStream growable(64, true);
    growable.setByteOrder(order);
    try {
        growable.writeBytes(bytes.data(), n);
        growable.seek(0);
        G2Archive writer;
        writer.attach(growable, false);
        writer.writeUInt32(1, 7);
        writer.writeUInt32(200, 8);
        const std::uint16_t values[3] = {1, 2, 3};
        writer.writeUInt16Array(2, values, 3);
        std::vector<AnyObject> list(3);
        writer.writeObjects(3, list.begin(), list.end());
        writer.writeObject(4, Ovix::G2String(u"x"));
        writer.toString();
    } catch (const Ovix::G2Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    // The first byte picks the stream kind for the big-endian pass.
    exercise(data, size, Ovix::G2Stream::kLittleEndian, false);
    exercise(data, size, Ovix::G2Stream::kBigEndian, size > 0 && (data[0] & 1) != 0);
    return 0;
}
