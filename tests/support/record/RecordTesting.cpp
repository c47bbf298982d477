/*
 * Test helpers for records. They turn records into archive bytes and raw bytes and back, build
 * hand-made archives through a chained builder, list an archive's items as path strings, and
 * change record fields through makeDirty. Writers copy their bytes out of a G2MemoryStream.
 * Readers lay a stream over the caller's Bytes, so those bytes must stay alive for the whole read.
 * makeDirty walks a layout's fields, base first, and dispatches on each field's kind. It reaches
 * nested records through makeNestedDirty, whose thread-local depth count bounds the recursion.
 */
#include "support/record/RecordTesting.h"

#include <stdexcept>
#include <vector>

#include "core/record/G2RecordFields.h"

namespace OvixTest {

using namespace Ovix;
using F = G2RecordField;

std::string narrow(const G2String& text) {
    // Converts the UTF-16 text to a UTF-8 std::string for test messages.
    return utf16ToUtf8(text.str());
}

std::string describe(const G2Object& record, const G2RecordLayout& layout) {
    // The kit's description of every level of record under layout, narrowed for gtest messages
    // such as those RoundTrip prints.
    return narrow(G2RecordKit::describeLevels(record, layout));
}

Bytes bytesOf(const G2MemoryStream& stream) {
    // Copies the stream's buffer from its start up to size(), which holds the bytes written so
    // far.
    return Bytes(stream.buffer(), stream.buffer() + stream.size());
}

Bytes archiveOf(const G2Object& record) {
    // A fresh archive that holds whatever record.write puts at its root.
    return buildArchive([&](G2Archive& archive) { record.write(archive); });
}

void readArchive(const Bytes& bytes, G2Object& record) {
    onArchive(bytes, [&](G2Archive& archive) { record.read(archive); });
}

Bytes archiveUnder(std::uint8_t tag, const G2Object& record) {
    // Unlike archiveOf, this puts the record inside an object item at tag, which is the form
    // readUnder expects.
    return buildArchive([&](G2Archive& archive) { archive.writeObject(tag, record); });
}

bool readUnder(const Bytes& bytes, std::uint8_t tag, G2Object& record) {
    bool found = false;
    // found stays false unless readObject reports the item was read.
    onArchive(bytes, [&](G2Archive& archive) { found = archive.readObject(tag, record); });
    return found;
}

Bytes rawOf(const G2Object& record, std::uint8_t byteOrder) {
    G2MemoryStream stream(64, true);
    // The byte order is set before writeRaw so that the record's writes use it.
    stream.setByteOrder(byteOrder);
    record.writeRaw(stream);
    return bytesOf(stream);
}

void readRaw(const Bytes& bytes, G2Object& record, std::uint8_t byteOrder, std::int32_t* left) {
    // The stream rests on the storage of bytes, so bytes must outlive it. const_cast is needed
    // because the constructor takes a non-const pointer.
    G2MemoryStream stream(const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    stream.setByteOrder(byteOrder);
    record.readRaw(stream);
    // left gets the bytes the read did not consume: if the record reads 8 of 10 bytes, left is 2.
    // A test can use this to check that a raw form is read exactly.
    if (left != nullptr) *left = stream.remaining();
}

Bytes buildArchive(const std::function<void(G2Archive&)>& fill) {
    ArchiveBuilder builder;
    // fill writes through the builder's archive, and the result is the stream's bytes after fill
    // returns.
    fill(builder.archive());
    return builder.bytes();
}

void onArchive(const Bytes& bytes, const std::function<void(G2Archive&)>& use) {
    G2MemoryStream stream(const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    G2Archive archive;
    // The archive is attached with false here, where ArchiveBuilder attaches with true for
    // writing.
    archive.attach(stream, false);
    use(archive);
}

Bytes withPathSize(Bytes bytes, std::uint8_t tag, std::uint32_t size) {
    std::uint32_t header = 0;
    onArchive(bytes, [&](G2Archive& archive) {
        std::uint8_t type = 0;
        // Throws invalid_argument when tag is absent at the root or holds anything other than a
        // PATH.
        if (!archive.hasItem(tag, &type) || type != G2Archive::PATH) throw std::invalid_argument("no such level");
        // readDataPosition gives where the item's data starts, and stepping back kItemHeaderSize
        // lands on the header's first byte.
        header = archive.readDataPosition(tag) - G2Archive::kItemHeaderSize;
    });
    // The header: tag, type, the next item's link, then the size (little end first).
    for (int i = 0; i < 4; ++i) bytes.at(header + 6 + i) = static_cast<std::uint8_t>(size >> (8 * i));
    return bytes;
}

// ---- the builder ------------------------------------------------------------------

ArchiveBuilder::ArchiveBuilder()
    : stream_(std::make_unique<G2MemoryStream>(256, true)), archive_(std::make_unique<G2Archive>()) {
    // The archive writes into the builder's own stream, which bytes() later copies.
    archive_->attach(*stream_, true);
}

ArchiveBuilder::~ArchiveBuilder() = default;

ArchiveBuilder& ArchiveBuilder::boolean(std::uint8_t tag, bool v) {
    // Each writer adds one item at tag in the current level and returns the builder, so calls can
    // chain.
    archive_->writeBool(tag, v);
    return *this;
}
ArchiveBuilder& ArchiveBuilder::i8(std::uint8_t tag, std::int8_t v) {
    archive_->writeInt8(tag, v);
    return *this;
}
ArchiveBuilder& ArchiveBuilder::u8(std::uint8_t tag, std::uint8_t v) {
    archive_->writeUInt8(tag, v);
    return *this;
}
ArchiveBuilder& ArchiveBuilder::i16(std::uint8_t tag, std::int16_t v) {
    archive_->writeInt16(tag, v);
    return *this;
}
ArchiveBuilder& ArchiveBuilder::u16(std::uint8_t tag, std::uint16_t v) {
    archive_->writeUInt16(tag, v);
    return *this;
}
ArchiveBuilder& ArchiveBuilder::i32(std::uint8_t tag, std::int32_t v) {
    archive_->writeInt32(tag, v);
    return *this;
}
ArchiveBuilder& ArchiveBuilder::u32(std::uint8_t tag, std::uint32_t v) {
    archive_->writeUInt32(tag, v);
    return *this;
}
ArchiveBuilder& ArchiveBuilder::i64(std::uint8_t tag, std::int64_t v) {
    archive_->writeInt64(tag, v);
    return *this;
}
ArchiveBuilder& ArchiveBuilder::u64(std::uint8_t tag, std::uint64_t v) {
    archive_->writeUInt64(tag, v);
    return *this;
}
ArchiveBuilder& ArchiveBuilder::f32(std::uint8_t tag, float v) {
    archive_->writeFloat32(tag, v);
    return *this;
}
ArchiveBuilder& ArchiveBuilder::f64(std::uint8_t tag, double v) {
    archive_->writeFloat64(tag, v);
    return *this;
}

ArchiveBuilder& ArchiveBuilder::i8s(std::uint8_t tag, std::initializer_list<std::int8_t> v) {
    // Each array writer passes the list's size as a uint32 count; an empty list passes a count of
    // 0.
    archive_->writeInt8Array(tag, v.begin(), static_cast<std::uint32_t>(v.size()));
    return *this;
}
ArchiveBuilder& ArchiveBuilder::u8s(std::uint8_t tag, std::initializer_list<std::uint8_t> v) {
    archive_->writeUInt8Array(tag, v.begin(), static_cast<std::uint32_t>(v.size()));
    return *this;
}
ArchiveBuilder& ArchiveBuilder::u16s(std::uint8_t tag, std::initializer_list<std::uint16_t> v) {
    archive_->writeUInt16Array(tag, v.begin(), static_cast<std::uint32_t>(v.size()));
    return *this;
}
ArchiveBuilder& ArchiveBuilder::i32s(std::uint8_t tag, std::initializer_list<std::int32_t> v) {
    archive_->writeInt32Array(tag, v.begin(), static_cast<std::uint32_t>(v.size()));
    return *this;
}
ArchiveBuilder& ArchiveBuilder::u32s(std::uint8_t tag, std::initializer_list<std::uint32_t> v) {
    archive_->writeUInt32Array(tag, v.begin(), static_cast<std::uint32_t>(v.size()));
    return *this;
}
ArchiveBuilder& ArchiveBuilder::f32s(std::uint8_t tag, std::initializer_list<float> v) {
    archive_->writeFloat32Array(tag, v.begin(), static_cast<std::uint32_t>(v.size()));
    return *this;
}
ArchiveBuilder& ArchiveBuilder::binary(std::uint8_t tag, const Bytes& v) {
    archive_->writeBinary(tag, v.data(), static_cast<std::uint32_t>(v.size()));
    return *this;
}
ArchiveBuilder& ArchiveBuilder::text(std::uint8_t tag, const G2String& v) {
    // A text goes in as an object, through the same call that object() makes.
    archive_->writeObject(tag, v);
    return *this;
}
ArchiveBuilder& ArchiveBuilder::texts(std::uint8_t tag, std::initializer_list<G2String> v) {
    // Writes the whole list of texts under one tag.
    archive_->writeObjects(tag, v.begin(), v.end());
    return *this;
}
ArchiveBuilder& ArchiveBuilder::object(std::uint8_t tag, const G2Object& v) {
    archive_->writeObject(tag, v);
    return *this;
}

ArchiveBuilder& ArchiveBuilder::path(std::uint8_t tag, const std::function<void(ArchiveBuilder&)>& inner) {
    // addPath creates the level, and pathInto enters it so that inner's items land inside. pathOut
    // then returns to the enclosing level. Without inner, the level stays empty.
    archive_->addPath(tag);
    archive_->pathInto(tag);
    if (inner) inner(*this);
    archive_->pathOut();
    return *this;
}

ArchiveBuilder& ArchiveBuilder::count(std::uint8_t tag, std::uint32_t n,
                                      const std::function<void(ArchiveBuilder&)>& elements) {
    // A path whose tag 1 holds n, followed by whatever elements writes. n is written as given, so
    // it may differ from the number of elements that follow.
    return path(tag, [&](ArchiveBuilder& list) {
        list.u32(1, n);
        if (elements) elements(list);
    });
}

Bytes ArchiveBuilder::bytes() const {
    // A copy of everything written so far; the builder can keep writing afterwards.
    return bytesOf(*stream_);
}

// ---- the item lister ----------------------------------------------------------------

namespace {

const char* typeName(std::uint8_t type) {
    // Type codes 0 to 12 index this table in order, and any higher code prints as ?.
    static const char* const kNames[] = {"PATH",   "BOOL",  "INT8",   "UINT8",   "INT16",   "UINT16", "INT32",
                                         "UINT32", "INT64", "UINT64", "FLOAT32", "FLOAT64", "BINARY"};
    return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "?";
}

}  // namespace

void scan(const Bytes& bytes, G2Archive::Scanner& scanner) {
    onArchive(bytes, [&](G2Archive& archive) { archive.scan(scanner); });
}

std::vector<std::string> itemsOf(const Bytes& bytes) {
    // Collects one string per item. For example, PATH 3 holding a UINT8 at 1 gives "3 PATH" and
    // then "3/1 UINT8".
    struct Collect : G2Archive::Scanner {
        std::vector<std::string> items;
        std::vector<std::string> levels;  // the path of each depth
        void onItem(std::uint8_t tag, std::uint8_t type, const void*) override {
            // Cuts the level stack to the scanner's current depth, dropping levels the scan has
            // left. After "3/1", an item back at the root finds levels empty.
            levels.resize(static_cast<std::size_t>(depth));
            std::string path;
            for (const std::string& level : levels) path += level + "/";
            path += std::to_string(tag);
            items.push_back(path + " " + typeName(type));
            // A PATH opens a level, so items at the next depth get its tag as a prefix.
            if (type == G2Archive::PATH) levels.push_back(std::to_string(tag));
        }
    } collect;
    scan(bytes, collect);
    return collect.items;
}

std::vector<std::string> itemsOf(const G2Object& record) {
    return itemsOf(archiveOf(record));
}

std::vector<int> rootTags(const Bytes& bytes) {
    std::vector<int> tags;
    for (const std::string& item : itemsOf(bytes)) {
        // Root items have no slash. stoi reads the leading tag and stops at the space, so "12
        // UINT32" gives 12.
        if (item.find('/') == std::string::npos) tags.push_back(std::stoi(item));
    }
    return tags;
}

std::vector<int> tagsAt(const Bytes& bytes, const std::vector<std::uint8_t>& path) {
    std::vector<int> tags;
    onArchive(bytes, [&](G2Archive& archive) {
        // Points the archive at the level along path, then probes every tag from 1 to 255; tag 0
        // is never listed.
        archive.setPathTags(path);
        for (int tag = 1; tag <= 255; ++tag) {
            if (archive.hasItem(static_cast<std::uint8_t>(tag))) tags.push_back(tag);
        }
    });
    return tags;
}

// ---- dirty targets ---------------------------------------------------------------------

namespace {

std::int64_t wireMask(std::uint8_t wire) {
    // Masks a counter to the width of the wire type. 8-bit types keep the low 8 bits and 16-bit
    // types the low 16. Every other type keeps the low 32 bits, 64-bit wires included.
    switch (wire) {
    case G2Archive::UINT8:
    case G2Archive::INT8:
        return 0xFF;
    case G2Archive::UINT16:
    case G2Archive::INT16:
        return 0xFFFF;
    default:
        return 0xFFFFFFFF;
    }
}

bool isFloat(std::uint8_t type) {
    return type == G2Archive::FLOAT32 || type == G2Archive::FLOAT64;
}

// A value other than the one at p.
void changeNumber(void* p, std::uint8_t memory, std::uint8_t wire, int seed) {
    if (isFloat(memory)) {
        // Reals get 1.5 + seed added, so 2.0 with seed 3 becomes 6.5.
        G2RecordDetail::storeReal(p, memory, G2RecordDetail::loadReal(p, memory) + 1.5 + seed);
        return;
    }
    const std::int64_t now = G2RecordDetail::loadInt(p, memory);
    // BOOL flips. Other integers step by 1 + seed and wrap to the wire width: a UINT8 holding 255
    // with seed 3 gives (255 + 4) & 0xFF = 3.
    const std::int64_t next = wire == G2Archive::BOOL ? !now : ((now + 1 + seed) & wireMask(wire));
    G2RecordDetail::storeInt(p, memory, next);
}

// Records that hold records of their own kind stop growing this deep.
thread_local int t_dirtyDepth = 0;
// Once the count reaches this, makeNestedDirty returns without changes, and lists of records stop
// one level earlier.
constexpr int kDirtyDepth = 4;

void makeNestedDirty(G2Object& record, const G2RecordLayout& layout, int seed) {
    // The count rises around the nested call and falls after it, so siblings at the same level see
    // the same depth.
    if (t_dirtyDepth >= kDirtyDepth) return;
    ++t_dirtyDepth;
    makeDirty(record, layout, seed);
    --t_dirtyDepth;
}

// What fillElements needs to make values for one side of a collection. seed and first feed the
// value k = first + seed + 99 × index.
struct Elements {
    F::Carrier carrier;
    std::uint8_t memory;
    const G2RecordLayout& (*layout)();
    int seed;
    int first;  // the first element's number
};

// Gives n new elements values by their carrier.
void fillElements(void* context, void* const* elements, std::uint32_t n) {
    const auto* x = static_cast<const Elements*>(context);
    for (std::uint32_t i = 0; i < n; ++i) {
        // With first 1 and seed 3, elements 0 and 1 get k = 4 and 103. The gap of 99 keeps the
        // values apart, so a set or a map keeps both.
        const int k = x->first + x->seed + static_cast<int>(i) * 99;
        switch (x->carrier) {
        case F::kNumber:
            // Reals get k + 0.25 (4.25 and 103.25), and integers get k as it is.
            if (isFloat(x->memory))
                G2RecordDetail::storeReal(elements[i], x->memory, k + 0.25);
            else
                G2RecordDetail::storeInt(elements[i], x->memory, k);
            break;
        case F::kTexts:
            *static_cast<G2String*>(static_cast<G2Object*>(elements[i])) = G2String(std::to_string(k));
            break;
        case F::kRecords:
            // Element records are changed through the depth guard, each with its own seed.
            makeNestedDirty(*static_cast<G2Object*>(elements[i]), x->layout(), x->seed + 1 + static_cast<int>(i));
            break;
        }
    }
}

// Context for filling a map. makeDirty starts key numbers at 1 and value numbers at 1000, so keys
// and values differ.
struct MapElements {
    Elements keys;
    Elements values;
    // Two-part keys: how a key splits, and its second part's type.
    void* (*keyPart)(void* key, unsigned part);
    std::uint8_t memory2;
    // Maps of lists: the operations of a value.
    const G2NumberCollectionOps* lists;
};

void fillKeys(void* context, void* const* elements, std::uint32_t n) {
    auto* x = static_cast<MapElements*>(context);
    // A single-part key fills like any element.
    if (x->keyPart == nullptr) {
        fillElements(&x->keys, elements, n);
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const int k = x->keys.first + x->keys.seed + static_cast<int>(i) * 99;
        // A two-part key gets k in part 0 and k + 7 in part 1: seed 3 gives the keys (4, 11) and
        // (103, 110).
        G2RecordDetail::storeInt(x->keyPart(elements[i], 0), x->keys.memory, k);
        G2RecordDetail::storeInt(x->keyPart(elements[i], 1), x->memory2, k + 7);
    }
}
void fillValues(void* context, void* const* elements, std::uint32_t n) {
    auto* x = static_cast<MapElements*>(context);
    // A plain value fills like any element.
    if (x->lists == nullptr) {
        fillElements(&x->values, elements, n);
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        // A list value gets two numbers, seed + 1 and index + 2. With seed 3, entry 0 gets 4 and
        // 2, and entry 1 gets 4 and 3.
        const std::int64_t values[] = {x->values.seed + 1, static_cast<std::int64_t>(i) + 2};
        x->lists->insert(elements[i], values, 2);
    }
}

}  // namespace

void makeDirty(G2Object& record, const G2RecordLayout& layout, int seed) {
    // The base layout is changed first, with seed + 7, so base fields get different values from
    // this level's fields.
    if (layout.base != nullptr) makeDirty(record, layout.base(), seed + 7);
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const F& f = layout.fields[i];
        // The parts of a selection are fields of the record too.
        if (f.kind == F::kStep && f.selection != nullptr) {
            makeDirty(record, f.layout(), seed + 1);
            continue;
        }
        // A field written as a constant would not read back as changed.
        if (f.kind == F::kStep || (f.options & (F::kMemoryOnly | F::kWritesConstant))) continue;
        // m is the field's address in record, or null when the field has no accessor.
        void* m = f.at != nullptr ? f.at(record) : nullptr;
        switch (f.kind) {
        case F::kScalar:
            changeNumber(m, f.memory, f.wire, seed);
            break;
        case F::kText: {
            // Seed 3 gives "text 3". A secret field gets a G2Secret holding the same characters.
            const G2String text("text " + std::to_string(seed));
            if (f.options & F::kSecret) *static_cast<G2Secret*>(static_cast<G2Object*>(m)) = G2Secret(text.str());
            else *static_cast<G2String*>(static_cast<G2Object*>(m)) = text;
            break;
        }
        case F::kRecord:
            // A nested record field is changed by its own layout, within the depth limit.
            makeNestedDirty(*static_cast<G2Object*>(m), f.layout(), seed + 1);
            break;
        case F::kNumbers: {
            const auto& ops = *static_cast<const G2NumberCollectionOps*>(f.ops);
            // A fixed list keeps fixedCount elements. Reals are overwritten in place through
            // data(), 4 or 8 bytes apart, as 1.5 + seed + k. Integers go through insert as (1 +
            // seed + k) masked, so seed 3 gives 4, 5 and 6.
            if (f.options & F::kFixedSize) {
                if (isFloat(f.memory)) {
                    auto* data = static_cast<std::uint8_t*>(const_cast<void*>(ops.data(m)));
                    const std::size_t w = f.memory == G2Archive::FLOAT32 ? 4 : 8;
                    for (std::uint32_t k = 0; k < f.fixedCount; ++k) {
                        G2RecordDetail::storeReal(data + k * w, f.memory, 1.5 + seed + k);
                    }
                } else {
                    std::vector<std::int64_t> values(f.fixedCount);
                    for (std::uint32_t k = 0; k < f.fixedCount; ++k) values[k] = (1 + seed + k) & wireMask(f.wire);
                    ops.insert(m, values.data(), values.size());
                }
            } else if (isFloat(f.memory)) {
                // assign asks for two elements and returns their storage, which then gets 1.5 +
                // seed and 100.5 + seed, that is 4.5 and 103.5 for seed 3.
                auto* data = static_cast<std::uint8_t*>(ops.assign(m, 2));
                const std::size_t w = f.memory == G2Archive::FLOAT32 ? 4 : 8;
                G2RecordDetail::storeReal(data, f.memory, 1.5 + seed);
                G2RecordDetail::storeReal(data + w, f.memory, 100.5 + seed);
            } else {
                // Integer lists get 1 + seed and 100 + seed, masked to the wire width, so seed 3
                // gives 4 and 103.
                const std::int64_t values[] = {(1 + seed) & wireMask(f.wire), (100 + seed) & wireMask(f.wire)};
                ops.insert(m, values, 2);
            }
            break;
        }
        case F::kObjects: {
            // Lists of records stop one level before the limit, because their elements are changed
            // one level deeper.
            if (f.carrier == F::kRecords && t_dirtyDepth >= kDirtyDepth - 1) break;
            // Two elements, numbered from 1. A field with no layout uses its keyLayout for the
            // elements.
            Elements elements{f.carrier, f.memory, f.layout != nullptr ? f.layout : f.keyLayout, seed, 1};
            static_cast<const G2ObjectCollectionOps*>(f.ops)->fill(m, 2, &fillElements, &elements);
            break;
        }
        case F::kMap: {
            const auto& ops = *static_cast<const G2MapOps*>(f.ops);
            // keyPart is passed only when the field has a second key tag. valueOps is used only
            // when fillValues finds it non-null.
            MapElements elements{{f.carrier, f.memory, f.keyLayout, seed, 1},
                                 {f.valueCarrier, f.valueMemory, f.layout, seed, 1000},
                                 f.keyTag2 != 0 ? ops.keyPart : nullptr,
                                 f.keyMemory2,
                                 static_cast<const G2NumberCollectionOps*>(f.valueOps)};
            // Adds two entries, with keys from fillKeys and values from fillValues.
            ops.fill(m, 2, &fillKeys, &fillValues, &elements, false);
            break;
        }
        case F::kBlock:
            *static_cast<Bytes*>(m) = {static_cast<std::uint8_t>(seed + 1), 0xAB};
            break;
        case F::kSlot: {
            const auto& ops = *static_cast<const G2SlotOps*>(f.ops);
            // An empty slot first gets a new object from the slot's create.
            if (ops.get(m) == nullptr) ops.set(m, ops.create());
            auto* object = const_cast<G2Object*>(ops.get(m));
            // Only record objects are changed, by the object's own layout, so a derived kind held
            // in the slot has its own fields changed too.
            if (auto* nested = dynamic_cast<G2RecordObject*>(object)) {
                makeNestedDirty(*nested, nested->objectLayout(), seed + 1);
            }
            break;
        }
        case F::kGroup:
            // A group's fields live in record itself, so its level is changed on the same object
            // with seed + 1.
            makeDirty(record, f.layout(), seed + 1);
            break;
        // Object fields are left as they are.
        case F::kObject:
        case F::kStep:
            break;
        }
    }
}

}  // namespace OvixTest
