#include "core/archive/G2Archive.h"

#include "core/archive/G2PrewrittenObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/runtime/G2Assert.h"
#include "core/text/G2String.h"

namespace Ovix {

namespace {

// Type table of the scalar items: code and width per C++ type.
template <class T, std::uint8_t Code>
struct Entry {
    static constexpr std::uint8_t code = Code;
    static constexpr std::uint32_t width = sizeof(T);
};
template <class T>
struct ItemTraits;
// clang-format off
template <> struct ItemTraits<bool> : Entry<bool, G2Archive::BOOL> {};
template <> struct ItemTraits<std::int8_t> : Entry<std::int8_t, G2Archive::INT8> {};
template <> struct ItemTraits<std::uint8_t> : Entry<std::uint8_t, G2Archive::UINT8> {};
template <> struct ItemTraits<std::int16_t> : Entry<std::int16_t, G2Archive::INT16> {};
template <> struct ItemTraits<std::uint16_t> : Entry<std::uint16_t, G2Archive::UINT16> {};
template <> struct ItemTraits<std::int32_t> : Entry<std::int32_t, G2Archive::INT32> {};
template <> struct ItemTraits<std::uint32_t> : Entry<std::uint32_t, G2Archive::UINT32> {};
template <> struct ItemTraits<std::int64_t> : Entry<std::int64_t, G2Archive::INT64> {};
template <> struct ItemTraits<std::uint64_t> : Entry<std::uint64_t, G2Archive::UINT64> {};
template <> struct ItemTraits<float> : Entry<float, G2Archive::FLOAT32> {};
template <> struct ItemTraits<double> : Entry<double, G2Archive::FLOAT64> {};
// clang-format on
static_assert(sizeof(bool) == 1 && sizeof(float) == 4 && sizeof(double) == 8);

// Reverses the bytes of each of count elements of width w in place.
void swapElements(std::uint8_t* bytes, std::uint32_t width, std::size_t count) {
    if (width < 2) return;
    for (std::size_t i = 0; i < count; ++i) std::reverse(bytes + i * width, bytes + (i + 1) * width);
}

std::uint32_t load32(const std::uint8_t* p, bool swap) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return swap ? __builtin_bswap32(v) : v;
}

void store32(std::uint8_t* p, std::uint32_t v, bool swap) {
    if (swap) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

void encodeHeader(std::uint8_t* out, std::uint8_t tag, std::uint8_t type, std::uint32_t next, std::uint32_t size,
                  bool swap) {
    out[0] = tag;
    out[1] = type;
    store32(out + 2, next, swap);
    store32(out + 6, size, swap);
}

const char kReadItem[] = "G2Archive::readItem()";
const char kFindItem[] = "G2Archive::findItem()";
const char kReadHeader[] = "G2Archive::readHeader()";
const char kPathInto[] = "G2Archive::pathInto";
const char kReadArray[] = "read...Array";
const char kReadObjects[] = "G2Archive::readObjects";

std::int32_t clampInt(std::uint64_t v) {
    return v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(v);
}

const char* typeName(std::uint8_t type) {
    static const char* const names[] = {"PATH",  "BOOL",   "INT8",  "UINT8",  "INT16",   "UINT16", "INT32",
                                        "UINT32", "INT64", "UINT64", "FLOAT32", "FLOAT64", "BINARY"};
    return type < sizeof names / sizeof names[0] ? names[type] : "UNKNOWN";
}

// An item found with another type than asked (code 6).
[[noreturn, gnu::cold, gnu::noinline]] void raiseType(const char* where, std::uint8_t tag, std::uint8_t type,
                                                      std::uint8_t asked) {
    G2Archive::raise(
        where, G2Archive::kTypeMismatch,
        G2String::formatted(u"item %u of the archive is %s, not %s", tag, typeName(type), typeName(asked)));
}

// An item found with another size than asked (code 7).
[[noreturn, gnu::cold, gnu::noinline]] void raiseSize(const char* where, std::uint8_t tag, std::uint64_t size,
                                                      std::uint64_t asked) {
    G2Archive::raise(where, G2Archive::kSizeMismatch,
                     G2String::formatted(u"item %u of the archive holds %llu bytes, not %llu", tag, size, asked));
}

// A link that does not point at least one item header further (code 3).
[[noreturn, gnu::cold, gnu::noinline]] void raiseBackLink(std::uint32_t from, std::uint32_t link) {
    G2Archive::raise(kReadItem, G2Archive::kBadHeader,
                     G2String::formatted(u"a damaged archive: the item at byte %u links back to byte %u", from, link));
}

// No item with tag at the current level (code 5).
[[noreturn, gnu::cold, gnu::noinline]] void raiseNoItem(const char* where, std::uint8_t tag) {
    G2Archive::raise(where, G2Archive::kNoItem, G2String::formatted(u"the archive has no item with tag %u here", tag));
}

// A walk that takes more steps than the stream holds item headers.
const char16_t kOverlapping[] = u"a damaged archive: its items share or overlap each other's bytes";

// An archive that would grow past the 4 GiB its positions can reach.
[[noreturn, gnu::cold, gnu::noinline]] void raiseTooLarge(const char* where, std::uint64_t size) {
    throw withReason(G2RangeException(G2String(where), 0, -1, clampInt(size)),
                     G2String(u"the archive would grow past the 4 GiB its positions reach"));
}

// Appends N bytes (a constant) at end, the data end of a plain memory stream,
// growing it as its writeBytes would; fill writes them in place.
template <std::uint32_t N, class Fill>
[[gnu::always_inline]] inline void appendFixed(G2MemoryStream& memory, std::uint32_t end, Fill fill) {
    if (std::uint64_t(end) + N > memory.capacity()) {
        if (end > 0xFFFFFFFFu - N)
            raiseTooLarge("G2Archive::appendItem()", N);
        memory.reallocIfNeeded(end + N);
    }
    fill(memory.buffer() + end);
    memory.G2MemoryStream::seek(end);
    memory.G2MemoryStream::skip(N);
}

// Stores a scalar value in the stream's byte order; a boolean as 0 or 1.
template <class T>
[[gnu::always_inline]] inline void storeValue(std::uint8_t* out, T value, bool swap) {
    if constexpr (std::is_same_v<T, bool>) {
        out[0] = value ? 1 : 0;
    } else if constexpr (sizeof(T) == 1) {
        std::memcpy(out, &value, 1);
    } else {
        using Bits = std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                        std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
        Bits bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (swap) {
            if constexpr (sizeof(T) == 2)
                bits = __builtin_bswap16(bits);
            else if constexpr (sizeof(T) == 4)
                bits = __builtin_bswap32(bits);
            else
                bits = __builtin_bswap64(bits);
        }
        std::memcpy(out, &bits, sizeof bits);
    }
}

// The archive's header or items go on past the end of the stream's data.
[[noreturn, gnu::cold, gnu::noinline]] void raisePastEnd(const char* where, std::uint32_t end, std::uint64_t needed) {
    throw withReason(G2RangeException(G2String(where), 0, clampInt(end) - 1, clampInt(needed)),
                     G2String::formatted(u"the archive ends early: its %s on to byte %llu, past the end of "
                                         u"its data at byte %u",
                                         where == kReadHeader ? "header goes" : "items go", needed, end));
}

}  // namespace

// ---------------------------------------------------------------------------

G2Archive::Scanner::~Scanner() = default;

G2Archive::G2Archive() = default;

G2Archive::~G2Archive() { m_flag = false; }

// Built before the ordinary static initialisers of any other file, so writers
// running at start-up already see it.
[[gnu::init_priority(101)]] const G2String G2Archive::s_noName;

void G2Archive::raise(const char* place, int code, const G2String& reason) {
    G2Exception exception{G2String(place), code};
    if (!reason.isEmpty()) {
        exception.setReason(reason);
        throw exception;
    }
    switch (code) {
        case kBadMagic:
            exception.setReason(u"not an archive: it does not begin with the archive's magic number");
            break;
        case kBadVersion:
            exception.setReason(u"an archive of a newer version than this library reads");
            break;
        case kBadHeader:
            exception.setReason(u"a damaged archive: its header or the links between its items are wrong");
            break;
        case kNoPath:
            exception.setReason(u"the archive has no level with the tag asked for here");
            break;
        case kNoItem:
            exception.setReason(u"the archive has no item with the tag asked for here");
            break;
        case kTypeMismatch:
            exception.setReason(u"an item of the archive has another type than the one asked for");
            break;
        case kSizeMismatch:
            exception.setReason(u"an item of the archive has another size than the one asked for");
            break;
        default:
            break;
    }
    throw exception;
}

std::uint32_t G2Archive::checkedElements(const char* place, std::uint32_t n, std::uint32_t start,
                                         std::uint32_t count) {
    if (count != 0 ? start >= n : start > n)
        throw withReason(G2RangeException(G2String(place), 0, clampInt(n) - 1, clampInt(start)),
                         G2String::formatted(u"element %u asked of a list of %u", start, n));
    if (count == 0) return n - start;
    if (std::uint64_t(start) + count > n)
        throw withReason(G2RangeException(G2String(place), 1, clampInt(n - start), clampInt(count)),
                         G2String::formatted(u"%u elements asked from element %u of a list of %u", count, start, n));
    return count;
}

void G2Archive::requireAttached() const {
    if (m_stream == nullptr) raise("G2Archive::attach", 0, u"the archive is not attached to a stream");
}

// The data end of the stream. For a plain memory stream the bound is also its
// capacity, so that reading its buffer directly can never pass the buffer.
[[gnu::always_inline]] std::uint32_t G2Archive::streamEnd() const {
    if (m_memory != nullptr) return std::min(m_memory->G2MemoryStream::size(), m_memory->capacity());
    return m_stream->size();
}

[[gnu::always_inline]] bool G2Archive::swapped() const { return m_stream->swapBytes(); }

[[gnu::always_inline]] void G2Archive::readAt(std::uint32_t position, void* destination, std::uint32_t count) const {
    if (count == 0) return;
    if (m_memory != nullptr) {
        std::memcpy(destination, m_memory->buffer() + position, count);
        return;
    }
    m_stream->seek(position);
    m_stream->readBytes(destination, count);
}

// Writes in place or at the end (position <= end). A plain memory stream grows
// as its writeBytes would make it grow, and raises as it would.
void G2Archive::writeAt(std::uint32_t position, const void* source, std::uint32_t count) {
    if (m_memory != nullptr) {
        const std::uint64_t end = std::uint64_t(position) + count;
        if (end > m_memory->capacity())
            m_memory->reallocIfNeeded(end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(end));
        if (count != 0) std::memcpy(m_memory->buffer() + position, source, count);
        if (end > m_memory->G2MemoryStream::size()) {
            m_memory->G2MemoryStream::seek(position);
            m_memory->G2MemoryStream::skip(count);
        }
        return;
    }
    m_stream->seek(position);
    m_stream->writeBytes(source, count);
}

void G2Archive::positionAt(std::uint32_t position) const {
    if (m_memory != nullptr)
        m_memory->G2MemoryStream::seek(position);
    else
        m_stream->seek(position);
}

// A link from the item at `from` must point at least one header further and
// leave room for a whole header before the end of the stream. This keeps every
// walk moving forward, so no malformed archive can make it loop.
[[gnu::always_inline]] void G2Archive::checkLink(std::uint32_t from, std::uint32_t link, std::uint32_t end) const {
    if (static_cast<std::uint64_t>(link) < static_cast<std::uint64_t>(from) + kItemHeaderSize)
        raiseBackLink(from, link);
    if (static_cast<std::uint64_t>(link) + kItemHeaderSize > end)
        raisePastEnd(kReadItem, end, std::uint64_t(link) + kItemHeaderSize);
}

[[gnu::always_inline]] void G2Archive::readItemAt(std::uint32_t position, Item& item, std::uint32_t end) const {
    if (std::uint64_t(position) + kItemHeaderSize > end)
        raisePastEnd(kReadItem, end, std::uint64_t(position) + kItemHeaderSize);
    std::uint8_t buffer[kItemHeaderSize];
    const std::uint8_t* raw = buffer;
    if (m_memory != nullptr)
        raw = m_memory->buffer() + position;  // inside the data: checked above
    else
        readAt(position, buffer, kItemHeaderSize);
    const bool swap = swapped();
    item.position = position;
    item.tag = raw[0];
    item.type = raw[1];
    item.next = load32(raw + 2, swap);
    item.size = load32(raw + 6, swap);
    // Every item's data must lie inside the stream (a PATH's size is a link,
    // checked when it is followed).
    if (item.type != PATH) {
        const std::uint64_t dataEnd = std::uint64_t(position) + kItemHeaderSize + item.size;
        if (dataEnd > end) raisePastEnd(kReadItem, end, dataEnd);
    }
}

void G2Archive::readItemAt(std::uint32_t position, Item& item) const { readItemAt(position, item, streamEnd()); }

void G2Archive::checkLink(std::uint32_t from, std::uint32_t link) const { checkLink(from, link, streamEnd()); }

[[gnu::always_inline]] void G2Archive::pushLevel(const Item& item) { pushLevel(item.position, item.tag, item.size); }

// Enters the PATH item at position (its header fields given).
[[gnu::always_inline]] void G2Archive::pushLevel(std::uint32_t position, std::uint8_t tag, std::uint32_t first) {
    Level& level = m_path.emplace_back();
    level.position = position;
    level.first = first;
    level.tag = tag;
    const std::size_t depth = m_path.size() - 1;
    if (depth >= kIndexedLevels) return;  // no index (level.index stays null)
    if (depth >= m_indexLevels) {
        const std::size_t levels = std::min(kIndexedLevels, std::max<std::size_t>(8, 2 * m_indexLevels));
        std::unique_ptr<std::uint32_t[]> grown(new std::uint32_t[levels * 256]);
        if (m_indexLevels != 0) std::memcpy(grown.get(), m_index.get(), m_indexLevels * 256 * sizeof(std::uint32_t));
        m_index = std::move(grown);
        m_indexLevels = levels;
        for (std::size_t i = 0; i < depth; ++i) m_path[i].index = m_index.get() + i * 256;
    }
    level.index = m_index.get() + depth * 256;
}

// Finds the first item with tag at the current level. Positions of the items
// walked so far are remembered per level, so reading a record's items in any
// order walks its chain once. Leaves the stream position unspecified.
[[gnu::always_inline]] bool G2Archive::lookup(std::uint8_t tag, Item& item) {
    if (m_stream == nullptr) requireAttached();
    Level& level = top();
    // Only indexed levels learn tags and walk state (walk and link), so the
    // two shortcuts below never fire on the others.
    if (level.known[tag >> 6] & (std::uint64_t(1) << (tag & 63))) {
        readItemAt(level.index[tag], item, streamEnd());
        return true;
    }
    // The whole chain is known (as in walk): a miss needs no read.
    if (level.walked != 0 && level.walkedNext == 0) {
        level.last = level.walked;
        return false;
    }
    if (level.first == 0) return false;  // an empty level
    return walk(tag, item);
}

// Continues the walk of the current level's chain from the furthest item read
// so far, recording the first position of each tag, until an item with tag
// (not yet known) is met or the chain ends; tag -1 walks to the end. Every
// step moves at least one header forward, so a walk ends within
// (stream size / 10) steps.
bool G2Archive::walk(int tag, Item& item) {
    Level& level = top();
    // The chain only ever grows at its end, through this archive's linkItem,
    // which keeps walkedNext current: a walk that reached the end needs no read.
    if (level.walked != 0 && level.walkedNext == 0 && level.index != nullptr) {
        level.last = level.walked;
        return false;
    }
    const std::uint32_t end = streamEnd();
    if (level.index == nullptr) {
        // No memory of the chain: the whole walk from the first child.
        std::uint32_t position = level.first;
        if (position == 0) return false;
        checkLink(level.position, position, end);
        for (;;) {
            readItemAt(position, item, end);
            if (item.tag == tag) return true;
            if (item.next == 0) {
                level.last = position;
                return false;
            }
            checkLink(position, item.next, end);
            position = item.next;
        }
    }
    std::uint32_t* index = level.index;
    std::uint32_t position;
    if (level.walked == 0) {
        if (level.first == 0) return false;
        checkLink(level.position, level.first, end);
        position = level.first;
    } else {
        checkLink(level.walked, level.walkedNext, end);
        position = level.walkedNext;
    }
    for (;;) {
        readItemAt(position, item, end);
        level.walked = position;
        level.walkedNext = item.next;
        const std::uint64_t bit = std::uint64_t(1) << (item.tag & 63);
        if (!(level.known[item.tag >> 6] & bit)) {
            level.known[item.tag >> 6] |= bit;
            index[item.tag] = position;
            if (item.tag == tag) return true;
        }
        if (item.next == 0) {
            level.last = position;
            return false;
        }
        checkLink(position, item.next, end);
        position = item.next;
    }
}

[[gnu::always_inline]] std::uint32_t G2Archive::appendItem(std::uint8_t tag, std::uint8_t type, std::uint32_t size) {
    requireAttached();
    const std::uint32_t position = streamEnd();
    if (std::uint64_t(position) + kItemHeaderSize + (type == PATH ? 0 : size) > 0xFFFFFFFFu)
        raiseTooLarge("G2Archive::appendItem()", size);
    const bool swap = swapped();
    const std::uint32_t sizeField = type == PATH ? 0 : size;
    if (m_memory != nullptr) {
        appendFixed<kItemHeaderSize>(*m_memory, position,
                                     [&](std::uint8_t* out) { encodeHeader(out, tag, type, 0, sizeField, swap); });
    } else {
        std::uint8_t raw[kItemHeaderSize];
        encodeHeader(raw, tag, type, 0, sizeField, swap);
        writeAt(position, raw, kItemHeaderSize);
    }
    return position;
}

std::uint32_t G2Archive::appendBinary(std::uint8_t tag, const void* data, std::uint32_t size) {
    if (m_memory == nullptr) {
        const std::uint32_t position = appendItem(tag, BINARY, size);
        writeAt(position + kItemHeaderSize, data, size);
        return position;
    }
    // Header and data in one step.
    const std::uint32_t position = streamEnd();
    const std::uint64_t end = std::uint64_t(position) + kItemHeaderSize + size;
    if (end > 0xFFFFFFFFu) raiseTooLarge("G2Archive::appendItem()", size);
    if (end > m_memory->capacity()) m_memory->reallocIfNeeded(static_cast<std::uint32_t>(end));
    std::uint8_t* out = m_memory->buffer() + position;
    encodeHeader(out, tag, BINARY, 0, size, swapped());
    if (size != 0) std::memcpy(out + kItemHeaderSize, data, size);
    m_memory->G2MemoryStream::seek(position);
    m_memory->G2MemoryStream::skip(kItemHeaderSize + size);
    return position;
}

template <class Fill>
[[gnu::always_inline]] bool G2Archive::appendAtKnownEnd(std::uint8_t tag, std::uint32_t bytes, Fill fill,
                                                        std::uint32_t& position) {
    G2MemoryStream* memory = m_memory;
    if (memory == nullptr) return false;
    Level& level = top();
    std::uint64_t& known = level.known[tag >> 6];
    const std::uint64_t bit = std::uint64_t(1) << (tag & 63);
    // Otherwise the lookup would find the tag, or would have to walk.
    if (level.index == nullptr || (known & bit) || (level.first != 0 && (level.walked == 0 || level.walkedNext != 0)))
        return false;
    // The link field: the PATH item's first-child field when the level is
    // empty, else the next field of its last item (the end of the known chain).
    const std::uint32_t field = level.first == 0 ? level.position + 6 : level.walked + 2;
    const std::uint32_t capacity = memory->capacity();
    const std::uint32_t end = std::min(memory->G2MemoryStream::size(), capacity);
    // Growing the stream, and a link field outside the buffer, are left to the general way.
    if (std::uint64_t(end) + bytes > capacity || std::uint64_t(field) + 4 > capacity) return false;
    const bool swap = swapped();
    std::uint8_t* buffer = memory->buffer();
    fill(buffer + end, swap);
    memory->G2MemoryStream::seek(end);
    memory->G2MemoryStream::skip(bytes);
    store32(buffer + field, end, swap);
    if (level.first == 0) level.first = end;
    level.last = end;
    level.walked = end;
    level.walkedNext = 0;
    known |= bit;
    level.index[tag] = end;
    position = end;
    return true;
}

// ---------------------------------------------------------------------------
// attachment, header and levels

// A fresh header (magic, version, reserved zeros) and an empty root item,
// little-endian and big-endian.
namespace {
constexpr std::uint8_t kFreshArchive[2][G2Archive::kHeaderSize + G2Archive::kItemHeaderSize] = {
    {0x47, 0x91, 0x56, 0x63, G2Archive::kVersion},
    {0x63, 0x56, 0x91, 0x47, G2Archive::kVersion},
};
static_assert(G2Archive::kMagic == 0x63569147u);
}  // namespace

void G2Archive::writeHeader() {
    requireAttached();
    writeAt(m_base, kFreshArchive[swapped() ? 1 : 0], kHeaderSize + kItemHeaderSize);
}

// Reads and checks the header and the root item at base; returns the version.
// Each field is checked as soon as it has been read, in header order.
std::uint8_t G2Archive::checkHeader() const {
    requireAttached();
    const std::uint32_t end = streamEnd();
    const bool swap = swapped();
    std::uint8_t raw[kHeaderSize + kItemHeaderSize];
    const auto need = [&](std::uint32_t bytes) {
        if (std::uint64_t(m_base) + bytes > end) raisePastEnd(kReadHeader, end, std::uint64_t(m_base) + bytes);
    };
    // Fewer bytes than the magic: those there must begin it, or this is no
    // archive cut short but no archive at all.
    const std::uint32_t there = end > m_base ? end - m_base : 0;
    if (there == 0)
        throw withReason(
            G2RangeException(G2String(kReadHeader), 0, clampInt(end) - 1, clampInt(std::uint64_t(m_base) + 4)),
            G2String(u"no archive: there are no bytes"));
    if (there < 4) {
        std::uint8_t magic[4];
        store32(magic, kMagic, swap);
        readAt(m_base, raw, there);
        if (std::memcmp(raw, magic, there) != 0) raise(kReadHeader, kBadMagic);
    }
    need(4);
    readAt(m_base, raw, 4);
    if (load32(raw, swap) != kMagic) raise(kReadHeader, kBadMagic);
    need(5);
    readAt(m_base + 4, raw + 4, 1);
    if (raw[4] > kVersion)
        raise(kReadHeader, kBadVersion,
              G2String::formatted(u"an archive of version %u, newer than the version %u this library reads", raw[4],
                                  kVersion));
    need(kHeaderSize + kItemHeaderSize);
    readAt(m_base + 5, raw + 5, kHeaderSize + kItemHeaderSize - 5);
    for (std::uint32_t i = 5; i < kHeaderSize; ++i)
        if (raw[i] != 0) raise(kReadHeader, kBadHeader, u"not an archive: a reserved byte of its header is not zero");
    if (raw[kHeaderSize] != 0 || raw[kHeaderSize + 1] != PATH)
        raise(kReadHeader, kBadHeader, u"not an archive: its header is not followed by its root level");
    return raw[4];
}

void G2Archive::readHeader() { m_version = checkHeader(); }

void G2Archive::attach(G2Stream& stream, bool create) {
    m_stream = &stream;
    // Exactly a G2MemoryStream (not a subclass, which may bound its reads
    // otherwise): its buffer is used directly.
    m_memory = typeid(stream) == typeid(G2MemoryStream) ? static_cast<G2MemoryStream*>(&stream) : nullptr;
    if (m_path.capacity() < 8) m_path.reserve(8);
    m_base = stream.position();
    if (create) {
        writeHeader();
        m_version = kVersion;
        m_path.clear();
        pushLevel(m_base + kHeaderSize, 0, 0);  // the root item just written
    } else {
        readHeader();
        m_path.clear();
        Item root;
        readItemAt(m_base + kHeaderSize, root);
        pushLevel(root);
    }
    positionAt(m_base + kHeaderSize + kItemHeaderSize);
}

void G2Archive::detach() { m_flag = false; }

void G2Archive::writeObjectCount(std::uint8_t tag, std::uint32_t count) { Typed<std::uint32_t>::write(*this, tag, count); }

bool G2Archive::readObjectCount(std::uint8_t /*tag*/, std::uint32_t& count) { return Typed<std::uint32_t>::read(*this, 1, count); }

void G2Archive::beginObjectGroups(std::uint8_t /*tag*/) {}

void G2Archive::addObjectsPath(std::uint8_t tag) { addPath(tag); }

void G2Archive::addGroupPath(std::uint8_t tag) { addPath(tag); }

void G2Archive::endObjects(std::uint8_t /*tag*/, const G2String& /*name*/) {}

void G2Archive::pathInto(std::uint8_t tag) {
    Item item;
    if (!lookup(tag, item) || item.type != PATH)
        raise(kPathInto, kNoPath, G2String::formatted(u"the archive has no level with tag %u here", tag));
    pushLevel(item);
}

void G2Archive::pathOut() { popLevel(); }

void G2Archive::setPathTags(const std::vector<std::uint8_t>& tags) {
    requireAttached();
    m_path.resize(1);
    for (std::uint8_t tag : tags) pathInto(tag);
}

std::vector<std::uint8_t> G2Archive::getPath() const {
    std::vector<std::uint8_t> tags;
    for (std::size_t i = 1; i < m_path.size(); ++i) tags.push_back(m_path[i].tag);
    return tags;
}

[[gnu::always_inline]] bool G2Archive::appendPathAtKnownEnd(std::uint8_t tag, std::uint32_t& position) {
    const auto fill = [tag](std::uint8_t* out, bool swap) { encodeHeader(out, tag, PATH, 0, 0, swap); };
    return appendAtKnownEnd(tag, kItemHeaderSize, fill, position);
}

void G2Archive::appendPath(std::uint8_t tag) {
    Item item;
    item.tag = tag;
    item.type = PATH;
    item.position = appendItem(tag, PATH, 0);
    link(item.position, tag);
}

void G2Archive::addPath(std::uint8_t tag) {
    std::uint32_t position;
    if (!appendPathAtKnownEnd(tag, position)) appendPath(tag);
}

void G2Archive::addPathNotify(std::uint8_t tag) { addPath(tag); }

int G2Archive::queryZero(std::uint32_t /*arg*/) { return 0; }

bool G2Archive::hasItem(std::uint8_t tag, std::uint8_t* type, std::uint32_t* size) {
    Item item;
    if (!lookup(tag, item)) return false;
    if (type != nullptr) *type = item.type;
    if (size != nullptr) *size = item.size;
    return true;
}

[[gnu::always_inline]] bool G2Archive::findTyped(std::uint8_t tag, std::uint8_t type, std::uint32_t size, Item& item) {
    if (!lookup(tag, item)) return false;
    if (item.type != type) raiseType(kFindItem, tag, item.type, type);
    if (type != PATH && item.size != size) raiseSize(kFindItem, tag, item.size, size);
    return true;
}

bool G2Archive::findItem(std::uint8_t tag, std::uint8_t type, std::uint32_t size) {
    Item item;
    if (!findTyped(tag, type, size, item)) return false;
    positionAt(item.position + kItemHeaderSize);
    return true;
}

bool G2Archive::findItemByTag(std::uint8_t tag, Item& item) {
    if (!lookup(tag, item)) return false;
    positionAt(item.position + kItemHeaderSize);
    return true;
}

void G2Archive::linkItem(Item& item) {
    requireAttached();
    link(item.position, item.tag);
}

// Sets the link that makes the item at position (just appended, tag) the end
// of the current level's chain, and records it as the chain's last item.
[[gnu::always_inline]] void G2Archive::link(std::uint32_t position, std::uint8_t tag) {
    Level& level = top();
    std::uint32_t previous = 0;  // the item now followed by the new one (0: the level was empty)
    std::uint32_t field;         // the link field to set
    if (level.first == 0) {
        level.first = position;
        field = level.position + 6;  // the PATH's first-child field
    } else {
        if (level.last == 0) {
            Item scratch;
            walk(-1, scratch);
        }
        previous = level.last;
        field = previous + 2;  // the last item's next field
    }
    // The field lies in a header already in the stream.
    if (m_memory != nullptr && std::uint64_t(field) + 4 <= m_memory->capacity()) {
        store32(m_memory->buffer() + field, position, swapped());
    } else {
        std::uint8_t raw[4];
        store32(raw, position, swapped());
        writeAt(field, raw, 4);
    }
    level.last = position;
    if (level.walked != previous) return;  // the walk had not reached the end: it goes on from where it is
    if (level.index == nullptr) {
        if (previous != 0) level.walkedNext = position;
        return;
    }
    // The walk state stays complete: the new item is the end of the chain.
    level.walked = position;
    level.walkedNext = 0;
    const std::uint64_t bit = std::uint64_t(1) << (tag & 63);
    if (!(level.known[tag >> 6] & bit)) {
        level.known[tag >> 6] |= bit;
        level.index[tag] = position;
    }
}

[[gnu::always_inline]] void G2Archive::enterOrAdd(std::uint8_t tag, const char* message, int code) {
    std::uint32_t position;
    if (appendPathAtKnownEnd(tag, position)) {
        pushLevel(position, tag, 0);  // the new, empty PATH item
        return;
    }
    enterOrAddGeneral(tag, message, code);
}

[[gnu::noinline]] void G2Archive::enterOrAddGeneral(std::uint8_t tag, const char* message, int code) {
    Item item;
    if (lookup(tag, item)) {
        if (item.type != PATH)
            raise(message, code,
                  G2String::formatted(u"item %u of the archive is %s, not a level (PATH)", tag, typeName(item.type)));
        pushLevel(item);
        return;
    }
    appendPath(tag);
    pushLevel(top().last, tag, 0);  // the new, empty PATH item
}

// ---------------------------------------------------------------------------
// sizes and positions

std::uint32_t G2Archive::readDataSize(std::uint8_t tag) {
    Item item;
    if (!lookup(tag, item)) raiseNoItem("readDataSize", tag);
    return item.size;
}

std::uint32_t G2Archive::readDataPosition(std::uint8_t tag) {
    Item item;
    if (!lookup(tag, item)) raiseNoItem("readDataPosition", tag);
    return item.position - m_base + kItemHeaderSize;
}

// A count read from the archive is believed only as far as the bytes behind it
// can hold: an array's elements take at least one byte each of its item 2, a
// list's elements at least one item header each.
std::uint32_t G2Archive::checkedCount(std::uint32_t count) {
    Item data;
    std::uint64_t bound;
    if (lookup(2, data) && data.type == BINARY) {
        bound = data.size;
    } else {
        const std::uint32_t end = streamEnd();
        bound = std::min<std::uint64_t>(kMaxListCount, (end - std::min(end, m_base)) / kItemHeaderSize);
    }
    if (count > bound)
        throw withReason(G2RangeException(G2String("readArrayCount"), 0, clampInt(bound), clampInt(count)),
                         G2String::formatted(u"a damaged archive: a count of %u elements, more than the %llu its "
                                             u"bytes can hold",
                                             count, bound));
    return count;
}

std::uint32_t G2Archive::readArrayCount(std::uint8_t tag) {
    Item item;
    if (!lookup(tag, item) || item.type != PATH) raiseNoItem("readArrayCount", tag);
    pushLevel(item);
    std::uint32_t count = 0;
    if (!Typed<std::uint32_t>::read(*this, 1, count))
        raise("readArrayCount", kNoItem, G2String::formatted(u"array %u of the archive has no count", tag));
    checkedCount(count);
    popLevel();
    return count;
}

std::uint32_t G2Archive::readArrayDataPosition(std::uint8_t tag) {
    Item item;
    if (!lookup(tag, item) || item.type != PATH) raiseNoItem("readArrayDataPosition", tag);
    pushLevel(item);
    Item data;
    if (!lookup(2, data))
        raise("readArrayDataPosition", kNoItem, G2String::formatted(u"array %u of the archive has no elements", tag));
    popLevel();
    return data.position - m_base + kItemHeaderSize;
}

// ---------------------------------------------------------------------------
// typed items

template <class T>
bool G2Archive::Typed<T>::read(G2Archive& a, std::uint8_t tag, T& value) {
    constexpr std::uint32_t width = ItemTraits<T>::width;
    Item item;
    if (!a.findTyped(tag, ItemTraits<T>::code, width, item)) return false;
    std::uint8_t raw[width];
    a.readAt(item.position + kItemHeaderSize, raw, width);
    if constexpr (std::is_same_v<T, bool>) {
        value = raw[0] != 0;
    } else {
        if (a.swapped()) std::reverse(raw, raw + width);
        std::memcpy(&value, raw, width);
    }
    return true;
}

template <class T>
void G2Archive::Typed<T>::write(G2Archive& a, std::uint8_t tag, T value) {
    constexpr std::uint32_t width = ItemTraits<T>::width;
    if (a.m_memory != nullptr) {
        // A new item at the known end of the level: header and value in one step.
        std::uint32_t position;
        const auto fill = [tag, value](std::uint8_t* out, bool swap) {
            encodeHeader(out, tag, ItemTraits<T>::code, 0, width, swap);
            storeValue(out + kItemHeaderSize, value, swap);
        };
        if (a.appendAtKnownEnd(tag, kItemHeaderSize + width, fill, position)) return;
    }
    writeGeneral(a, tag, value);
}

// The general write: overwrite in place, or append with growth, through any stream.
template <class T>
[[gnu::noinline]] void G2Archive::Typed<T>::writeGeneral(G2Archive& a, std::uint8_t tag, T value) {
    constexpr std::uint32_t width = ItemTraits<T>::width;
    Item item;
    const bool found = a.findTyped(tag, ItemTraits<T>::code, width, item);
    const bool swap = a.swapped();
    // The value's bytes in the stream's byte order.
    std::uint8_t data[width];
    if constexpr (std::is_same_v<T, bool>) {
        data[0] = value ? 1 : 0;
    } else {
        std::memcpy(data, &value, width);
        if (swap) std::reverse(data, data + width);
    }
    if (found) {
        a.writeAt(item.position + kItemHeaderSize, data, width);  // in place
        return;
    }
    const std::uint32_t position = a.streamEnd();
    const auto fill = [&](std::uint8_t* out) {
        encodeHeader(out, tag, ItemTraits<T>::code, 0, width, swap);
        std::memcpy(out + kItemHeaderSize, data, width);
    };
    if (a.m_memory != nullptr) {
        appendFixed<kItemHeaderSize + width>(*a.m_memory, position, fill);
    } else {
        std::uint8_t raw[kItemHeaderSize + width];
        fill(raw);
        a.writeAt(position, raw, sizeof raw);
    }
    a.link(position, tag);
}

namespace {

// Hands count elements to write (offset, bytes, length) in the stream's
// byte order, in chunks when they must be converted; booleans as 0 or 1.
template <class T, class Write>
void writeElements(const T* values, std::uint32_t count, bool swap, Write write) {
    constexpr std::uint32_t width = ItemTraits<T>::width;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values);
    swap = swap && width > 1;
    if (!swap && !std::is_same_v<T, bool>) {
        write(0, bytes, count * width);
        return;
    }
    std::uint8_t chunk[512];
    constexpr std::uint32_t perChunk = sizeof chunk / width;
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min(perChunk, count - done);
        if constexpr (std::is_same_v<T, bool>) {
            for (std::uint32_t i = 0; i < n; ++i) chunk[i] = values[done + i] ? 1 : 0;
        } else {
            std::memcpy(chunk, bytes + std::size_t(done) * width, std::size_t(n) * width);
            swapElements(chunk, width, n);
        }
        write(done * width, chunk, n * width);
        done += n;
    }
}

}  // namespace

template <class T>
bool G2Archive::Typed<T>::readArray(G2Archive& a, std::uint8_t tag, T* values, std::uint32_t start,
                                    std::uint32_t count) {
    constexpr std::uint32_t width = ItemTraits<T>::width;
    Item array;
    if (!a.lookup(tag, array) || array.type != PATH) return false;
    a.pushLevel(array);
    std::uint32_t n = 0;
    Typed<std::uint32_t>::read(a, 1, n);
    const std::uint32_t k = checkedElements(kReadArray, n, start, count);
    Item data;
    if (!a.lookup(2, data)) {
        a.popLevel();
        return false;
    }
    if (data.type != BINARY) raiseType(kFindItem, 2, data.type, BINARY);
    if (data.size != std::uint64_t(n) * width) raiseSize(kFindItem, 2, data.size, std::uint64_t(n) * width);
    if (k != 0) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(values);
        a.readAt(data.position + kItemHeaderSize + start * width, bytes, k * width);
        if constexpr (std::is_same_v<T, bool>) {
            for (std::uint32_t i = 0; i < k; ++i) {
                std::uint8_t b;
                std::memcpy(&b, bytes + i, 1);
                values[i] = b != 0;
            }
        } else if (a.swapped()) {
            swapElements(bytes, width, k);
        }
    }
    a.popLevel();
    return true;
}

template <class T>
void G2Archive::Typed<T>::writeArray(G2Archive& a, std::uint8_t tag, const T* values, std::uint32_t count) {
    constexpr std::uint32_t width = ItemTraits<T>::width;
    const std::uint64_t bytes = std::uint64_t(count) * width;
    if (bytes > 0x7FFFFFFFu)
        throw withReason(G2RangeException(G2String("write...Array"), 0, 0x7FFFFFFF / width, clampInt(count)),
                         G2String::formatted(u"an array of %u elements, more than an archive item holds (%u)", count,
                                             0x7FFFFFFF / width));
    a.enterOrAdd(tag, kFindItem, kTypeMismatch);
    Item data;
    const bool exists = a.lookup(2, data);
    if (exists) {
        if (data.type != BINARY) raiseType(kFindItem, 2, data.type, BINARY);
        if (data.size != bytes) raiseSize(kFindItem, 2, data.size, bytes);
    }
    Typed<std::uint32_t>::write(a, 1, count);
    const bool asIs = !std::is_same_v<T, bool> && (width == 1 || !a.swapped());
    if (!exists) {
        data.tag = 2;
        data.type = BINARY;
        data.size = static_cast<std::uint32_t>(bytes);
        data.next = 0;
        if (asIs) {
            // The elements as they are, with their header in one step.
            const auto fill = [&](std::uint8_t* out, bool swap) {
                encodeHeader(out, 2, BINARY, 0, data.size, swap);
                if (data.size != 0) std::memcpy(out + kItemHeaderSize, values, data.size);
            };
            if (data.size <= 0xFFFFFFFFu - kItemHeaderSize &&
                a.appendAtKnownEnd(2, kItemHeaderSize + data.size, fill, data.position)) {
                a.popLevel();
                return;
            }
            data.position = a.appendBinary(2, values, data.size);
            a.link(data.position, 2);
            a.popLevel();
            return;
        }
        data.position = a.appendItem(2, BINARY, data.size);
    }
    const std::uint32_t start = data.position + kItemHeaderSize;
    writeElements(values, count, a.swapped(), [&a, start](std::uint32_t offset, const void* chunk, std::uint32_t n) {
        a.writeAt(start + offset, chunk, n);
    });
    if (!exists) a.link(data.position, 2);
    a.popLevel();
}

template struct G2Archive::Typed<bool>;
template struct G2Archive::Typed<std::int8_t>;
template struct G2Archive::Typed<std::uint8_t>;
template struct G2Archive::Typed<std::int16_t>;
template struct G2Archive::Typed<std::uint16_t>;
template struct G2Archive::Typed<std::int32_t>;
template struct G2Archive::Typed<std::uint32_t>;
template struct G2Archive::Typed<std::int64_t>;
template struct G2Archive::Typed<std::uint64_t>;
template struct G2Archive::Typed<float>;
template struct G2Archive::Typed<double>;

void G2Archive::reserveArray(std::uint8_t tag, std::uint32_t count) {
    enterOrAdd(tag, kFindItem, kTypeMismatch);
    Item data;
    const bool exists = lookup(2, data);
    if (exists) {
        if (data.type != BINARY) raiseType(kFindItem, 2, data.type, BINARY);
        if (data.size != count) raiseSize(kFindItem, 2, data.size, count);
    }
    Typed<std::uint32_t>::write(*this, 1, count);
    if (!exists) {
        data.position = appendItem(2, BINARY, count);
        data.tag = 2;
        data.type = BINARY;
        data.size = count;
        // The elements start out zero (never stale buffer bytes).
        const std::uint8_t zeros[256] = {};
        const std::uint32_t start = data.position + kItemHeaderSize;
        for (std::uint32_t done = 0; done < count;) {
            const std::uint32_t n = std::min<std::uint32_t>(sizeof zeros, count - done);
            writeAt(start + done, zeros, n);
            done += n;
        }
        link(data.position, 2);
    }
    popLevel();
}

void G2Archive::updateArray(std::uint8_t tag, const void* values, std::uint32_t count, std::uint32_t offset) {
    Item array;
    if (!lookup(tag, array) || array.type != PATH) raiseNoItem("updateArray", tag);
    pushLevel(array);
    Item data;
    if (!lookup(2, data))
        raise("updateArray", kNoItem, G2String::formatted(u"array %u of the archive has no elements", tag));
    if (data.type != BINARY) raiseType("updateArray", 2, data.type, BINARY);
    if (std::uint64_t(offset) + count > data.size)
        raise("updateArray", kSizeMismatch,
              G2String::formatted(u"array %u of the archive holds %u bytes, fewer than the %llu to update", tag,
                                  data.size, std::uint64_t(offset) + count));
    writeAt(data.position + kItemHeaderSize + offset, values, count);
    popLevel();
}

bool G2Archive::readBinary(std::uint8_t tag, void* data, std::uint32_t size) {
    Item item;
    if (!findTyped(tag, BINARY, size, item)) return false;
    readAt(item.position + kItemHeaderSize, data, size);
    return true;
}

void G2Archive::writeBinary(std::uint8_t tag, const void* data, std::uint32_t size, const G2String& /*name*/) {
    if (m_memory != nullptr && size <= 0xFFFFFFFFu - kItemHeaderSize) {
        std::uint32_t position;
        const auto fill = [&](std::uint8_t* out, bool swap) {
            encodeHeader(out, tag, BINARY, 0, size, swap);
            if (size != 0) std::memcpy(out + kItemHeaderSize, data, size);
        };
        if (appendAtKnownEnd(tag, kItemHeaderSize + size, fill, position)) return;
    }
    Item item;
    if (findTyped(tag, BINARY, size, item)) {
        writeAt(item.position + kItemHeaderSize, data, size);
        return;
    }
    item.position = appendBinary(tag, data, size);
    item.tag = tag;
    item.type = BINARY;
    item.size = size;
    item.next = 0;
    link(item.position, tag);
}

// ---------------------------------------------------------------------------
// objects

bool G2Archive::readObject(std::uint8_t tag, G2Object& object) {
    Item item;
    if (!lookup(tag, item) || item.type != PATH) return false;
    pushLevel(item);
    object.read(*this);
    popLevel();
    return true;
}

void G2Archive::writeObject(std::uint8_t tag, const G2Object& object, const G2String& /*name*/) {
    enterOrAdd(tag, kFindItem, kTypeMismatch);
    object.write(*this);
    popLevel();
}

void G2Archive::writeObjectListImpl(std::uint8_t tag, std::size_t count, ConstElementAt at, const void* context,
                                    const G2String& name) {
    if (count > kMaxListCount)
        throw withReason(G2RangeException(G2String("G2Archive::writeObjects"), 0, kMaxListCount, clampInt(count)),
                         G2String::formatted(u"a list of %llu objects, more than an archive holds (%u)",
                                             static_cast<std::uint64_t>(count), kMaxListCount));
    const auto n = static_cast<std::uint32_t>(count);
    if (!findItem(tag, PATH, 0)) addObjectsPath(tag);
    pathInto(tag);
    writeObjectCount(1, n);
    if (n <= kDirectListMax) {
        for (std::uint32_t k = 0; k < n; ++k) writeObject(static_cast<std::uint8_t>(k + 2), at(context, k), name);
    } else {
        for (std::uint32_t g = 0; g * kGroupSize < n; ++g) {
            const auto groupTag = static_cast<std::uint8_t>(g + 2);
            addGroupPath(groupTag);
            pathInto(groupTag);
            const std::uint32_t end = std::min(n, (g + 1) * kGroupSize);
            for (std::uint32_t k = g * kGroupSize; k < end; ++k)
                writeObject(static_cast<std::uint8_t>(k % kGroupSize + 1), at(context, k), name);
            pathOut();
        }
    }
    endObjects(tag, name);
    pathOut();
}

bool G2Archive::readObjectListImpl(std::uint8_t tag, std::uint32_t start, std::uint32_t count, ElementAt at,
                                   const void* context) {
    std::uint8_t type = 0;
    if (!hasItem(tag, &type) || type != PATH) return false;
    pathInto(tag);
    std::uint32_t n = 0;
    readObjectCount(1, n);
    if (n > kMaxListCount)
        throw withReason(G2RangeException(G2String(kReadObjects), 0, kMaxListCount, clampInt(n)),
                         G2String::formatted(u"a damaged archive: a list of %u objects, more than an archive holds "
                                             u"(%u)",
                                             n, kMaxListCount));
    const std::uint32_t k = checkedElements(kReadObjects, n, start, count);
    if (n <= kDirectListMax) {
        for (std::uint32_t i = 0; i < k; ++i) readObject(static_cast<std::uint8_t>(start + i + 2), at(context, i));
    } else {
        beginObjectGroups(tag);
        std::uint32_t group = 0xFFFFFFFFu;
        for (std::uint32_t i = 0; i < k; ++i) {
            const std::uint32_t e = start + i;
            if (e / kGroupSize != group) {
                if (group != 0xFFFFFFFFu) pathOut();
                group = e / kGroupSize;
                pathInto(static_cast<std::uint8_t>(group + 2));
            }
            readObject(static_cast<std::uint8_t>(e % kGroupSize + 1), at(context, i));
        }
        if (group != 0xFFFFFFFFu) pathOut();
    }
    pathOut();
    return true;
}

// ---------------------------------------------------------------------------
// copy

void G2Archive::copyData(G2Archive& other, const Item& from, std::uint32_t to) {
    std::uint8_t chunk[4096];
    for (std::uint32_t done = 0; done < from.size;) {
        const std::uint32_t n = std::min<std::uint32_t>(sizeof chunk, from.size - done);
        other.readAt(from.position + kItemHeaderSize + done, chunk, n);
        writeAt(to + done, chunk, n);
        done += n;
    }
}

// Copies the item of other at position (and, when chain, the siblings that
// follow it) into the current level, depth first without recursion. The
// number of items copied is bounded by the headers other's stream can hold,
// so shared or overlapping subtrees of a malformed archive cannot blow up.
void G2Archive::copyItems(G2Archive& other, std::uint32_t position, bool chain, std::uint64_t& budget) {
    std::vector<std::uint32_t> next{position};  // per entered level: the next item of other to copy
    while (!next.empty()) {
        position = next.back();
        if (position == 0) {
            next.pop_back();
            if (!next.empty()) popLevel();
            continue;
        }
        if (budget == 0) raise("G2Archive::copyFrom", kBadHeader, kOverlapping);
        --budget;
        Item item;
        other.readItemAt(position, item);
        next.back() = 0;
        if ((next.size() > 1 || chain) && item.next != 0) {
            other.checkLink(item.position, item.next);
            next.back() = item.next;
        }
        Item mine;
        const bool exists = lookup(item.tag, mine);
        if (exists) {
            if (mine.type != item.type) raiseType(kFindItem, item.tag, mine.type, item.type);
            if (item.type != PATH && mine.size != item.size) raiseSize(kFindItem, item.tag, mine.size, item.size);
        }
        if (item.type != PATH) {
            if (exists) {
                copyData(other, item, mine.position + kItemHeaderSize);
            } else {
                mine.position = appendItem(item.tag, item.type, item.size);
                mine.tag = item.tag;
                mine.type = item.type;
                mine.size = item.size;
                mine.next = 0;
                copyData(other, item, mine.position + kItemHeaderSize);
                link(mine.position, mine.tag);
            }
            continue;
        }
        if (!exists) {
            appendPath(item.tag);
            mine.position = top().last;
            mine.tag = item.tag;
            mine.type = PATH;
            mine.size = 0;
            mine.next = 0;
        }
        if (item.size != 0) {
            other.checkLink(item.position, item.size);
            pushLevel(mine);
            next.push_back(item.size);
        }
    }
}

void G2Archive::copyFrom(G2Archive& other, std::uint8_t tag, bool createPath) {
    if (isTreedArchive() || other.isTreedArchive()) {
        reportDifferentFormat();
        return;
    }
    requireAttached();
    other.requireAttached();
    const std::vector<std::uint8_t> path = getPath();
    const std::uint32_t otherPosition = other.m_stream->position();
    std::uint64_t budget = (std::uint64_t(other.streamEnd()) - std::min(other.streamEnd(), other.m_base)) / kItemHeaderSize + 1;
    if (tag != 0) {
        Item item;
        if (!other.lookup(tag, item)) raiseNoItem("copyFrom", tag);
        if (createPath) {
            for (std::uint8_t t : other.getPath()) enterOrAdd(t, "G2Archive::copyFrom", kNoPath);
        }
        copyItems(other, item.position, false, budget);
    } else {
        Item root;
        other.readItemAt(other.m_base + kHeaderSize, root);
        if (root.size != 0) {
            other.checkLink(root.position, root.size);
            copyItems(other, root.size, true, budget);
        }
    }
    setPathTags(path);
    other.m_stream->seek(otherPosition);
}

// ---------------------------------------------------------------------------
// prewritten objects

G2PrewrittenObject::G2PrewrittenObject(const G2Object& object) : object_(object.clone()) {
    if (object_ == nullptr) G2Archive::raise("G2PrewrittenObject", 0, u"the object cannot be copied");
    G2MemoryStream stream(4096, true);
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeObject(1, *object_);
    archive.keepOnlyItem(*this);
    archive.detach();
}

G2PrewrittenObject::~G2PrewrittenObject() = default;

void G2Archive::keepOnlyItem(G2PrewrittenObject& prewritten) {
    Item root;
    readItemAt(m_base + kHeaderSize, root);
    const std::uint32_t first = root.size;
    const std::uint32_t end = streamEnd();
    checkLink(root.position, first, end);
    std::vector<std::uint32_t> links;
    // Header and data bytes of the items reached; they must make up every
    // byte from the item to the end, so that nothing unlinked is copied.
    std::uint64_t covered = 0;
    std::uint64_t budget = (end - first) / kItemHeaderSize + 1;
    std::vector<std::uint32_t> next{first};  // per level being walked: the next item, 0 at its end
    while (!next.empty()) {
        const std::uint32_t position = next.back();
        if (position == 0) {
            next.pop_back();
            continue;
        }
        if (budget == 0) return;
        --budget;
        Item item;
        readItemAt(position, item, end);
        next.back() = item.next;
        if (item.next != 0) {
            if (next.size() == 1) return;  // a second item at the root level
            checkLink(position, item.next, end);
            links.push_back(position + 2 - first);
        }
        covered += kItemHeaderSize;
        if (item.type != PATH) {
            covered += item.size;
        } else if (item.size != 0) {
            checkLink(position, item.size, end);
            links.push_back(position + 6 - first);
            next.push_back(item.size);
        }
    }
    if (covered != end - first) return;
    prewritten.position_ = first;
    prewritten.links_ = std::move(links);
    prewritten.bytes_.resize(end - first);
    readAt(first, prewritten.bytes_.data(), end - first);
}

void G2Archive::writePrewritten(std::uint8_t tag, const G2PrewrittenObject& prewritten) {
    if (isTreedArchive()) {
        writeObject(tag, prewritten.object());
        return;
    }
    requireAttached();
    Item existing;
    const std::uint32_t size = prewritten.size();
    if (size == 0 || swapped() || lookup(tag, existing)) {
        writeObject(tag, prewritten.object());
        return;
    }
    const std::uint32_t position = streamEnd();
    if (std::uint64_t(position) + size > 0xFFFFFFFFu)
        raiseTooLarge("G2Archive::appendItem()", size);
    // The links hold positions: each moves by the distance the bytes move.
    std::vector<std::uint8_t> bytes(prewritten.bytes_);
    bytes[0] = tag;
    const std::uint32_t distance = position - prewritten.position_;
    for (const std::uint32_t offset : prewritten.links_) {
        store32(bytes.data() + offset, load32(bytes.data() + offset, false) + distance, false);
    }
    writeAt(position, bytes.data(), size);
    link(position, tag);
}

// ---------------------------------------------------------------------------
// scanning and the text dump

void G2Archive::scan(Scanner& scanner) const {
    requireAttached();
    const std::uint32_t saved = m_stream->position();
    scanner.onBegin();
    checkHeader();
    scanner.onHeader(const_cast<G2Archive&>(*this));
    Item root;
    readItemAt(m_base + kHeaderSize, root);
    scanner.end = m_base + kHeaderSize + kItemHeaderSize;
    const std::uint32_t end = streamEnd();
    // A well-formed archive holds at most this many item headers; more steps
    // mean that links share or overlap items.
    std::uint64_t budget = (end - std::min(end, m_base)) / kItemHeaderSize + 1;
    std::vector<std::uint32_t> next;  // per level being walked: the next item, 0 at its end
    if (root.size != 0) {
        checkLink(root.position, root.size);
        next.push_back(root.size);
    }
    const bool swap = swapped();
    while (!next.empty()) {
        const std::uint32_t position = next.back();
        if (position == 0) {
            next.pop_back();
            continue;
        }
        if (budget == 0) raise("G2Archive::scan()", kBadHeader, kOverlapping);
        --budget;
        Item item;
        readItemAt(position, item);
        if (item.next != 0) checkLink(position, item.next);
        next.back() = item.next;
        scanner.depth = static_cast<std::int32_t>(next.size()) - 1;
        // Inside the stream, as readItemAt checked.
        const std::uint32_t itemEnd = position + kItemHeaderSize + (item.type != PATH ? item.size : 0);
        scanner.end = std::max(scanner.end, itemEnd);
        if (item.type != PATH) {
            if (scanner.values != nullptr) {
                const std::uint32_t width = G2Archive::itemWidth(item.type);
                if (width != 0) {
                    const std::uint64_t valueEnd = std::uint64_t(position) + kItemHeaderSize + width;
                    if (valueEnd > end) raisePastEnd(kReadItem, end, valueEnd);
                    readAt(position + kItemHeaderSize, scanner.values, width);
                    if (swap) std::reverse(scanner.values, scanner.values + width);
                }
            }
            scanner.onItem(item.tag, item.type, scanner.values);
        } else {
            scanner.onItem(item.tag, PATH, nullptr);
            if (item.size != 0) {
                checkLink(position, item.size);
                next.push_back(item.size);
            }
        }
    }
    scanner.depth = 0;
    scanner.onEnd();
    m_stream->seek(saved);
}

namespace {

// The text dump: "{", then one line per item, then "}".
class DumpScanner : public G2Archive::Scanner {
public:
    DumpScanner(G2Archive::LineSink sink, void* context, std::int32_t indentLevels)
        : Scanner(m_buffer), m_sink(sink), m_context(context), m_indentLevels(indentLevels) {}

    void onBegin() override { emit("{"); }

    void onItem(std::uint8_t tag, std::uint8_t type, const void* value) override {
        const std::int32_t level = depth + 1;
        m_text.assign(2 * static_cast<std::size_t>(std::min(level, m_indentLevels)), ' ');
        if (level > m_indentLevels) m_text += "(level " + std::to_string(level) + ") ";
        itemText(tag, type, value);
        m_sink(m_context, m_text.data(), m_text.size());
    }

    void onEnd() override { emit("}"); }

private:
    void emit(const char* line) { m_sink(m_context, line, std::strlen(line)); }

    void itemText(std::uint8_t tag, std::uint8_t type, const void* value) {
        m_text += '[';
        m_text += std::to_string(tag);
        m_text += ':';
        if (type == G2Archive::PATH) {
            m_text += "PATH]";
            return;
        }
        if (type == G2Archive::BINARY) {
            m_text += "BINARY]=...";
            return;
        }
        if (type > G2Archive::BINARY) {
            m_text += "UNKNOWN(" + std::to_string(type) + ")]";
            return;
        }
        m_text += typeName(type);
        m_text += ']';
        if (value == nullptr) return;
        m_text += '=';
        const auto* v = static_cast<const std::uint8_t*>(value);
        switch (type) {
        case G2Archive::BOOL:
            m_text += v[0] != 0 ? "true" : "false";
            break;
        case G2Archive::INT8:
            appendNumber(static_cast<std::int8_t>(v[0]));
            break;
        case G2Archive::UINT8:
            appendNumber(v[0]);
            break;
        case G2Archive::INT16:
            appendNumber(load<std::int16_t>(v));
            break;
        case G2Archive::UINT16:
            appendNumber(load<std::uint16_t>(v));
            break;
        case G2Archive::INT32:
            appendNumber(load<std::int32_t>(v));
            break;
        case G2Archive::UINT32:
            appendNumber(load<std::uint32_t>(v));
            break;
        case G2Archive::INT64:
            appendNumber(load<std::int64_t>(v));
            break;
        case G2Archive::UINT64:
            appendNumber(load<std::uint64_t>(v));
            break;
        case G2Archive::FLOAT32:
            appendFloat(load<float>(v));
            break;
        case G2Archive::FLOAT64:
            appendFloat(load<double>(v));
            break;
        default:
            break;
        }
    }

    template <class T>
    static T load(const std::uint8_t* bytes) {
        T v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    template <class T>
    void appendNumber(T v) {
        m_text += std::to_string(v);
    }
    // "%f"; like every conversion of the formatter, cut to 255 characters.
    void appendFloat(double v) {
        char text[512];
        const int n = std::snprintf(text, sizeof text, "%f", v);
        m_text.append(text, static_cast<std::size_t>(std::clamp(n, 0, 255)));
    }

    std::uint8_t m_buffer[256] = {};
    G2Archive::LineSink m_sink;
    void* m_context;
    std::int32_t m_indentLevels;
    std::string m_text;  // the line being made
};

}  // namespace

void G2Archive::dump(LineSink sink, void* context, std::int32_t indentLevels) const {
    DumpScanner scanner(sink, context, indentLevels);
    scan(scanner);
}

G2String G2Archive::toString() const {
    if (m_stream == nullptr) return G2String();
    std::string text;
    dump(
        [](void* context, const char* line, std::size_t length) {
            auto& out = *static_cast<std::string*>(context);
            if (!out.empty()) out += '\n';
            out.append(line, length);
        },
        &text);
    return G2String(utf8ToUtf16(text));
}

// Copying between a tree archive and the binary form is a programming error:
// it goes to the assertion handler, and nothing is copied if it returns.
void G2Archive::reportDifferentFormat() const {
    G2AssertHandler::handler()(G2String("false"), G2String("Different data format"),
                               G2String("Ovix::G2Archive::copyFrom"), G2String(".\\G2Archive"), 810);
}

}  // namespace Ovix
