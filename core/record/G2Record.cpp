// The record kit's engine: walks a record's field list for the archive form,
// the raw form, equality, the text form and the absent values.

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/archive/G2TreedArchive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/record/G2Record.h"
#include "core/record/G2RecordFields.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"

namespace Ovix {

namespace G2RecordDetail {
template struct NumberCollection<std::vector<std::uint8_t>>;
template struct NumberCollection<std::vector<std::uint16_t>>;
template struct NumberCollection<std::vector<std::uint32_t>>;
template struct NumberCollection<std::vector<std::int32_t>>;
template struct NumberCollection<std::set<std::uint8_t>>;
template struct NumberCollection<std::set<std::uint16_t>>;
template struct NumberCollection<std::set<std::uint32_t>>;
template struct NumberCollection<std::set<std::int32_t>>;
template struct NumberCollection<std::unordered_set<std::uint8_t>>;
template struct NumberCollection<std::unordered_set<std::uint16_t>>;
template struct NumberCollection<std::unordered_set<std::uint32_t>>;
template struct NumberCollection<std::unordered_set<std::int32_t>>;
}  // namespace G2RecordDetail

G2ArchiveLevel::G2ArchiveLevel(G2Archive& archive) : archive_(archive) {
    // The tree archive never stays in a level after an error.
    if (!archive.isTreedArchive()) path_ = archive.getPath();
}

void G2ArchiveLevel::restore() {
    if (!archive_.isTreedArchive()) archive_.setPathTags(path_);
}

namespace {

using F = G2RecordField;
using A = G2Archive;

const char16_t* const kReadRaw = u"G2Record::readRaw()";
const char16_t* const kWriteRaw = u"G2Record::writeRaw()";

std::int32_t clampInt(std::uint64_t v) {
    return v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(v);
}

// ---- scalar plumbing -------------------------------------------------------------

std::uint32_t widthOf(std::uint8_t type) {
    switch (type) {
        case A::BOOL: case A::INT8: case A::UINT8: return 1;
        case A::INT16: case A::UINT16: return 2;
        case A::INT32: case A::UINT32: case A::FLOAT32: return 4;
        default: return 8;
    }
}

bool isFloat(std::uint8_t type) { return type == A::FLOAT32 || type == A::FLOAT64; }

// A text member (T: G2String or G2Secret) read from its raw form; it changes
// only when the text was read whole.
template <class T>
void readWhole(G2Stream& s, void* m) {
    T text;
    text.readRaw(s);
    *static_cast<T*>(static_cast<G2Object*>(m)) = std::move(text);
}

template <class T>
bool sameText(const void* x, const void* y) {
    return *static_cast<const T*>(static_cast<const G2Object*>(x)) == *static_cast<const T*>(static_cast<const G2Object*>(y));
}

// A value cut to the type's width and widened again by its signedness.
std::int64_t normalize(std::int64_t v, std::uint8_t type) {
    switch (type) {
        case A::BOOL: return v != 0 ? 1 : 0;
        case A::INT8: return static_cast<std::int8_t>(v);
        case A::UINT8: return static_cast<std::uint8_t>(v);
        case A::INT16: return static_cast<std::int16_t>(v);
        case A::UINT16: return static_cast<std::uint16_t>(v);
        case A::INT32: return static_cast<std::int32_t>(v);
        case A::UINT32: return static_cast<std::uint32_t>(v);
        default: return v;
    }
}

std::int64_t loadInt(const void* p, std::uint8_t mem) {
    switch (mem) {
        case A::BOOL: return *static_cast<const bool*>(p) ? 1 : 0;
        case A::INT8: return *static_cast<const std::int8_t*>(p);
        case A::UINT8: return *static_cast<const std::uint8_t*>(p);
        case A::INT16: return *static_cast<const std::int16_t*>(p);
        case A::UINT16: return *static_cast<const std::uint16_t*>(p);
        case A::INT32: return *static_cast<const std::int32_t*>(p);
        case A::UINT32: return *static_cast<const std::uint32_t*>(p);
        case A::INT64: return *static_cast<const std::int64_t*>(p);
        case A::UINT64: return static_cast<std::int64_t>(*static_cast<const std::uint64_t*>(p));
        default: return 0;
    }
}

void storeInt(void* p, std::uint8_t mem, std::int64_t v) {
    switch (mem) {
        case A::BOOL: *static_cast<bool*>(p) = v != 0; break;
        case A::INT8: *static_cast<std::int8_t*>(p) = static_cast<std::int8_t>(v); break;
        case A::UINT8: *static_cast<std::uint8_t*>(p) = static_cast<std::uint8_t>(v); break;
        case A::INT16: *static_cast<std::int16_t*>(p) = static_cast<std::int16_t>(v); break;
        case A::UINT16: *static_cast<std::uint16_t*>(p) = static_cast<std::uint16_t>(v); break;
        case A::INT32: *static_cast<std::int32_t*>(p) = static_cast<std::int32_t>(v); break;
        case A::UINT32: *static_cast<std::uint32_t*>(p) = static_cast<std::uint32_t>(v); break;
        case A::INT64: *static_cast<std::int64_t*>(p) = v; break;
        case A::UINT64: *static_cast<std::uint64_t*>(p) = static_cast<std::uint64_t>(v); break;
        default: break;
    }
}

double loadReal(const void* p, std::uint8_t mem) {
    return mem == A::FLOAT32 ? *static_cast<const float*>(p) : *static_cast<const double*>(p);
}

void storeReal(void* p, std::uint8_t mem, double v) {
    if (mem == A::FLOAT32) *static_cast<float*>(p) = static_cast<float>(v);
    else *static_cast<double*>(p) = v;
}

const G2String& nameOf(const F& f, G2String& holder) {
    if (f.name == nullptr) return A::noName();
    holder = f.name;
    return holder;
}

void* memberOf(const G2Object& record, const F& f) {
    // The accessors take the record as non-const; writers only read through it.
    // A group has no member: its fields are the record's own.
    return f.at != nullptr ? f.at(const_cast<G2Object&>(record)) : nullptr;
}

bool isFixed(const F& f) { return (f.options & F::kFixedSize) != 0; }

// ---- absent values ---------------------------------------------------------------

void resetField(G2Object& record, const F& f) {
    if (f.absent == F::kAbsentCustom) {
        f.absentFn(record);
        return;
    }
    void* m = memberOf(record, f);
    switch (f.kind) {
        case F::kScalar:
            if (isFloat(f.memory)) storeReal(m, f.memory, static_cast<double>(f.absentValue));
            else storeInt(m, f.memory, f.absentValue);
            break;
        case F::kText:
            if (f.options & F::kSecret) static_cast<G2Secret*>(static_cast<G2Object*>(m))->clear();
            else static_cast<G2String*>(static_cast<G2Object*>(m))->clear();
            break;
        case F::kRecord: G2RecordKit::applyAbsent(*static_cast<G2Object*>(m), f.layout()); break;
        case F::kObject: static_cast<const G2ObjectOps*>(f.ops)->reset(static_cast<G2Object*>(m)); break;
        case F::kNumbers: static_cast<const G2NumberCollectionOps*>(f.ops)->clear(m); break;
        case F::kRecords: static_cast<const G2RecordCollectionOps*>(f.ops)->clear(m); break;
        case F::kMap: static_cast<const G2NumberMapOps*>(f.ops)->clear(m); break;
        case F::kRecordMap: static_cast<const G2RecordMapOps*>(f.ops)->clear(m); break;
        case F::kGroup: G2RecordKit::applyAbsent(record, f.layout()); break;
        case F::kStep: break;
    }
}

bool absentResets(const F& f, const G2RecordLayout& layout) {
    switch (f.absent) {
        case F::kAbsentKeeps: return false;
        case F::kAbsentResets: case F::kAbsentCustom: return true;
        default: return (layout.flags & G2RecordLayout::kAbsentResets) != 0;
    }
}

void onAbsent(G2Object& record, const F& f, const G2RecordLayout& layout) {
    if (absentResets(f, layout)) resetField(record, f);
}

// ---- typed archive items ---------------------------------------------------------

void writeScalarItem(A& a, std::uint8_t tag, std::uint8_t wire, std::int64_t v, double r, const G2String& name) {
    switch (wire) {
        case A::BOOL: a.writeBool(tag, v != 0, name); break;
        case A::INT8: a.writeInt8(tag, static_cast<std::int8_t>(v), name); break;
        case A::UINT8: a.writeUInt8(tag, static_cast<std::uint8_t>(v), name); break;
        case A::INT16: a.writeInt16(tag, static_cast<std::int16_t>(v), name); break;
        case A::UINT16: a.writeUInt16(tag, static_cast<std::uint16_t>(v), name); break;
        case A::INT32: a.writeInt32(tag, static_cast<std::int32_t>(v), name); break;
        case A::UINT32: a.writeUInt32(tag, static_cast<std::uint32_t>(v), name); break;
        case A::INT64: a.writeInt64(tag, v, name); break;
        case A::UINT64: a.writeUInt64(tag, static_cast<std::uint64_t>(v), name); break;
        case A::FLOAT32: a.writeFloat32(tag, static_cast<float>(r), name); break;
        case A::FLOAT64: a.writeFloat64(tag, r, name); break;
        default: break;
    }
}

template <class W>
bool readTyped(A& a, bool (A::*fn)(std::uint8_t, W&), std::uint8_t tag, std::int64_t& v) {
    W w{};
    if (!(a.*fn)(tag, w)) return false;
    v = static_cast<std::int64_t>(w);
    return true;
}

bool readScalarItem(A& a, std::uint8_t tag, std::uint8_t wire, std::int64_t& v, double& r) {
    switch (wire) {
        case A::BOOL: return readTyped<bool>(a, &A::readBool, tag, v);
        case A::INT8: return readTyped<std::int8_t>(a, &A::readInt8, tag, v);
        case A::UINT8: return readTyped<std::uint8_t>(a, &A::readUInt8, tag, v);
        case A::INT16: return readTyped<std::int16_t>(a, &A::readInt16, tag, v);
        case A::UINT16: return readTyped<std::uint16_t>(a, &A::readUInt16, tag, v);
        case A::INT32: return readTyped<std::int32_t>(a, &A::readInt32, tag, v);
        case A::UINT32: return readTyped<std::uint32_t>(a, &A::readUInt32, tag, v);
        case A::INT64: return readTyped<std::int64_t>(a, &A::readInt64, tag, v);
        case A::UINT64: return readTyped<std::uint64_t>(a, &A::readUInt64, tag, v);
        case A::FLOAT32: {
            float x = 0;
            if (!a.readFloat32(tag, x)) return false;
            r = x;
            return true;
        }
        case A::FLOAT64: return a.readFloat64(tag, r);
        default: return false;
    }
}

template <class W>
void writeArrayAs(A& a, void (A::*fn)(std::uint8_t, const W*, std::uint32_t, const G2String&), std::uint8_t tag,
                  const std::vector<std::int64_t>& values, const G2String& name) {
    // A plain array (std::vector<bool> has no data()).
    std::unique_ptr<W[]> items(new W[values.size() + 1]);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if constexpr (std::is_same_v<W, bool>) items[i] = values[i] != 0;
        else items[i] = static_cast<W>(values[i]);
    }
    (a.*fn)(tag, items.get(), static_cast<std::uint32_t>(values.size()), name);
}

void writeArrayItem(A& a, std::uint8_t tag, std::uint8_t wire, const std::vector<std::int64_t>& values,
                    const G2String& name) {
    switch (wire) {
        case A::BOOL: writeArrayAs<bool>(a, &A::writeBoolArray, tag, values, name); break;
        case A::INT8: writeArrayAs<std::int8_t>(a, &A::writeInt8Array, tag, values, name); break;
        case A::UINT8: writeArrayAs<std::uint8_t>(a, &A::writeUInt8Array, tag, values, name); break;
        case A::INT16: writeArrayAs<std::int16_t>(a, &A::writeInt16Array, tag, values, name); break;
        case A::UINT16: writeArrayAs<std::uint16_t>(a, &A::writeUInt16Array, tag, values, name); break;
        case A::INT32: writeArrayAs<std::int32_t>(a, &A::writeInt32Array, tag, values, name); break;
        case A::UINT32: writeArrayAs<std::uint32_t>(a, &A::writeUInt32Array, tag, values, name); break;
        case A::INT64: writeArrayAs<std::int64_t>(a, &A::writeInt64Array, tag, values, name); break;
        case A::UINT64: writeArrayAs<std::uint64_t>(a, &A::writeUInt64Array, tag, values, name); break;
        default: break;
    }
}

template <class W>
void readArrayAs(A& a, bool (A::*fn)(std::uint8_t, W*, std::uint32_t, std::uint32_t), std::uint8_t tag,
                 std::uint32_t count, std::vector<std::int64_t>& out) {
    std::unique_ptr<W[]> items(new W[count]);
    if (!(a.*fn)(tag, items.get(), 0, count)) return;
    for (std::uint32_t i = 0; i < count; ++i) out[i] = static_cast<std::int64_t>(items[i]);
}

// The first count elements of the array item with tag (count <= its element
// count, which the archive has checked against the bytes present).
void readArrayItem(A& a, std::uint8_t tag, std::uint8_t wire, std::uint32_t count, std::vector<std::int64_t>& out) {
    out.assign(count, 0);
    if (count == 0) return;
    switch (wire) {
        case A::BOOL: readArrayAs<bool>(a, &A::readBoolArray, tag, count, out); break;
        case A::INT8: readArrayAs<std::int8_t>(a, &A::readInt8Array, tag, count, out); break;
        case A::UINT8: readArrayAs<std::uint8_t>(a, &A::readUInt8Array, tag, count, out); break;
        case A::INT16: readArrayAs<std::int16_t>(a, &A::readInt16Array, tag, count, out); break;
        case A::UINT16: readArrayAs<std::uint16_t>(a, &A::readUInt16Array, tag, count, out); break;
        case A::INT32: readArrayAs<std::int32_t>(a, &A::readInt32Array, tag, count, out); break;
        case A::UINT32: readArrayAs<std::uint32_t>(a, &A::readUInt32Array, tag, count, out); break;
        case A::INT64: readArrayAs<std::int64_t>(a, &A::readInt64Array, tag, count, out); break;
        case A::UINT64: readArrayAs<std::uint64_t>(a, &A::readUInt64Array, tag, count, out); break;
        default: break;
    }
}

// An empty collection: nothing in the binary form; a named empty node in a
// tree archive, which keeps one where the binary form keeps nothing.
void writeEmptyCollection(A& a, const F& f, std::uint8_t tag, const G2String& name) {
    if (f.options & F::kNoEmptyNode) return;
    if (!a.isTreedArchive()) return;
    if (auto* tree = dynamic_cast<G2TreedArchive*>(&a)) tree->writeEmptyList(tag, name);
}

// ---- raw values -------------------------------------------------------------------

void writeRawInt(G2Stream& s, std::uint8_t wire, std::int64_t v) {
    switch (widthOf(wire)) {
        case 1: s.writeUInt8(static_cast<std::uint8_t>(wire == A::BOOL ? (v != 0) : v)); break;
        case 2: s.writeUInt16(static_cast<std::uint16_t>(v)); break;
        case 4: s.writeUInt32(static_cast<std::uint32_t>(v)); break;
        default: s.writeUInt64(static_cast<std::uint64_t>(v)); break;
    }
}

std::int64_t readRawInt(G2Stream& s, std::uint8_t wire) {
    std::int64_t v;
    switch (widthOf(wire)) {
        case 1: v = s.readUInt8(); break;
        case 2: v = s.readUInt16(); break;
        case 4: v = s.readUInt32(); break;
        default: v = static_cast<std::int64_t>(s.readUInt64()); break;
    }
    return normalize(v, wire);
}

void writeRawCount(G2Stream& s, const F& f, std::size_t n) {
    if (f.options & F::kRawCount8) {
        // A one-byte count cannot say more than 255: refuse rather than wrap.
        if (n > 0xFF) throw G2RangeException(G2String(kWriteRaw), 0, 0xFF, clampInt(n));
        s.writeUInt8(static_cast<std::uint8_t>(n));
    } else {
        if (n > 0xFFFFFFFFu) throw G2RangeException(G2String(kWriteRaw), 0, 0x7FFFFFFF, clampInt(n));
        s.writeUInt32(static_cast<std::uint32_t>(n));
    }
}

std::uint32_t readRawCount(G2Stream& s, const F& f) {
    return (f.options & F::kRawCount8) ? s.readUInt8() : s.readUInt32();
}

// A count read from the stream is checked against the bytes really left
// before anything is allocated by it.
void checkRawCount(G2Stream& s, std::uint32_t n, std::uint32_t elementSize) {
    const std::int32_t left = s.remaining();
    const std::uint64_t available = left > 0 ? static_cast<std::uint64_t>(left) : 0;
    const std::uint64_t need = std::uint64_t(n) * std::max<std::uint32_t>(1, elementSize);
    if (need > available) {
        throw G2RangeException(G2String(kReadRaw), 0, clampInt(available / std::max<std::uint32_t>(1, elementSize)),
                               clampInt(n));
    }
}

// Elements of one width in the stream's byte order, read as one block.
void readRawElements(G2Stream& s, std::uint8_t wire, std::uint32_t n, std::vector<std::int64_t>& out) {
    const std::uint32_t w = widthOf(wire);
    std::vector<std::uint8_t> bytes(std::size_t(n) * w);
    if (n != 0) s.readBytes(bytes.data(), n * w);
    out.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint8_t* p = bytes.data() + std::size_t(i) * w;
        if (s.swapBytes()) std::reverse(p, p + w);
        std::uint64_t u = 0;
        std::memcpy(&u, p, w);  // little-endian host
        out[i] = normalize(static_cast<std::int64_t>(u), wire);
    }
}

void writeRawElements(G2Stream& s, std::uint8_t wire, const std::vector<std::int64_t>& values) {
    for (std::int64_t v : values) writeRawInt(s, wire, v);
}

// ---- one field: archive form --------------------------------------------------------

// A group's fields seen as one nested object, so that the archive's own
// writeObject / readObject enter (and create) its level.
class GroupView final : public G2Object {
public:
    GroupView(const G2Object& record, const G2RecordLayout& layout) : record_(record), layout_(layout) {}
    void write(G2Archive& archive) const override { G2RecordKit::write(archive, record_, layout_); }
    void read(G2Archive& archive) override { G2RecordKit::read(archive, const_cast<G2Object&>(record_), layout_); }

private:
    const G2Object& record_;
    const G2RecordLayout& layout_;
};

void collectRecordMap(const G2RecordMapOps& ops, const void* m, std::vector<std::int64_t>& keys,
                      std::vector<const G2Object*>& values) {
    struct Context {
        std::vector<std::int64_t>* keys;
        std::vector<const G2Object*>* values;
    } context{&keys, &values};
    ops.forEach(m, [](void* c, std::int64_t key, const G2Object& value) {
        auto* x = static_cast<Context*>(c);
        x->keys->push_back(key);
        x->values->push_back(&value);
    }, &context);
}

void writeField(A& a, const G2Object& record, const F& f) {
    G2String holder;
    const G2String& name = nameOf(f, holder);
    void* m = memberOf(record, f);
    switch (f.kind) {
        case F::kScalar: {
            if (isFloat(f.memory)) {
                writeScalarItem(a, f.tag, f.wire, 0, loadReal(m, f.memory), name);
            } else {
                const std::int64_t v = (f.options & F::kWritesConstant) ? f.constant : loadInt(m, f.memory);
                writeScalarItem(a, f.tag, f.wire, v, 0.0, name);
            }
            break;
        }
        case F::kText:
        case F::kRecord:
        case F::kObject: a.writeObject(f.tag, *static_cast<const G2Object*>(m), name); break;
        case F::kNumbers: {
            const auto& ops = *static_cast<const G2NumberCollectionOps*>(f.ops);
            const std::size_t n = ops.size(m);
            if (n == 0 && !(f.options & F::kWriteEmpty)) {
                writeEmptyCollection(a, f, f.tag, name);
                break;
            }
            std::vector<std::int64_t> values(n);
            ops.get(m, values.data());
            writeArrayItem(a, f.tag, f.wire, values, name);
            break;
        }
        case F::kRecords: {
            const auto& ops = *static_cast<const G2RecordCollectionOps*>(f.ops);
            if (ops.size(m) == 0 && !(f.options & F::kWriteEmpty)) {
                writeEmptyCollection(a, f, f.tag, name);
                break;
            }
            std::vector<const G2Object*> elements;
            elements.reserve(ops.size(m));
            ops.forEach(m, [](void* context, const G2Object& e) {
                static_cast<std::vector<const G2Object*>*>(context)->push_back(&e);
            }, &elements);
            a.writeObjects(f.tag, elements.begin(), elements.end(), name);
            break;
        }
        case F::kMap: {
            const auto& ops = *static_cast<const G2NumberMapOps*>(f.ops);
            const std::size_t n = ops.size(m);
            if (n == 0 && !(f.options & F::kWriteEmpty)) {
                writeEmptyCollection(a, f, f.tag, name);
                writeEmptyCollection(a, f, f.valueTag, name);
                break;
            }
            std::vector<std::int64_t> keys(n), values(n);
            ops.get(m, keys.data(), values.data());
            writeArrayItem(a, f.tag, f.wire, keys, name);
            writeArrayItem(a, f.valueTag, f.valueWire, values, name);
            break;
        }
        case F::kRecordMap: {
            const auto& ops = *static_cast<const G2RecordMapOps*>(f.ops);
            if (ops.size(m) == 0 && !(f.options & F::kWriteEmpty)) {
                writeEmptyCollection(a, f, f.tag, name);
                writeEmptyCollection(a, f, f.valueTag, name);
                break;
            }
            std::vector<std::int64_t> keys;
            std::vector<const G2Object*> values;
            collectRecordMap(ops, m, keys, values);
            writeArrayItem(a, f.tag, f.wire, keys, name);
            a.writeObjects(f.valueTag, values.begin(), values.end(), name);
            break;
        }
        case F::kGroup: a.writeObject(f.tag, GroupView(record, f.layout()), name); break;
        case F::kStep: break;
    }
}

void readRecordMap(A& a, G2Object& record, const F& f, const G2RecordLayout& layout) {
    void* m = memberOf(record, f);
    const auto& ops = *static_cast<const G2RecordMapOps*>(f.ops);
    if (!a.hasItem(f.tag)) {
        onAbsent(record, f, layout);
        return;
    }
    ops.clear(m);
    const std::uint32_t n = a.readArrayCount(f.tag);
    std::uint32_t valueCount = 0;
    const bool hasValues = a.hasItem(f.valueTag);
    if (hasValues) valueCount = a.readArrayCount(f.valueTag);
    if (f.options & F::kEqualCounts) {
        if (!hasValues || valueCount != n) return;
    }
    if (n == 0) return;
    std::vector<std::int64_t> keys;
    readArrayItem(a, f.tag, f.wire, n, keys);
    // Keys without a value get a default record; values beyond the keys are
    // not read.
    struct Context {
        A* archive;
        std::uint8_t tag;
        std::uint32_t count;
    } context{&a, f.valueTag, std::min(n, valueCount)};
    ops.fill(m, keys.data(), n, [](void* c, G2Object* const* values, std::uint32_t) {
        auto* x = static_cast<Context*>(c);
        if (x->count != 0) x->archive->readObjects(x->tag, values, 0, x->count);
    }, &context, (f.options & F::kFirstWins) != 0);
}

void readMap(A& a, G2Object& record, const F& f, const G2RecordLayout& layout) {
    void* m = memberOf(record, f);
    const auto& ops = *static_cast<const G2NumberMapOps*>(f.ops);
    if (!a.hasItem(f.tag)) {
        onAbsent(record, f, layout);
        return;
    }
    ops.clear(m);
    const std::uint32_t n = a.readArrayCount(f.tag);
    std::uint32_t valueCount = 0;
    const bool hasValues = a.hasItem(f.valueTag);
    if (hasValues) valueCount = a.readArrayCount(f.valueTag);
    if (f.options & F::kEqualCounts) {
        // Both arrays with equal counts, or the map stays empty.
        if (!hasValues || valueCount != n) return;
    }
    if (n == 0) return;
    std::vector<std::int64_t> keys, values;
    readArrayItem(a, f.tag, f.wire, n, keys);
    // Keys without a value take 0; values beyond the keys are not read.
    readArrayItem(a, f.valueTag, f.valueWire, std::min(n, valueCount), values);
    values.resize(n, 0);
    for (std::uint32_t i = 0; i < n; ++i) ops.put(m, keys[i], values[i], (f.options & F::kFirstWins) != 0);
}

void readField(A& a, G2Object& record, const F& f, const G2RecordLayout& layout) {
    if (f.readArchive != nullptr) {
        f.readArchive(record, a);
        return;
    }
    void* m = memberOf(record, f);
    switch (f.kind) {
        case F::kScalar: {
            std::int64_t v = 0;
            double r = 0.0;
            if (!readScalarItem(a, f.tag, f.wire, v, r)) {
                onAbsent(record, f, layout);
            } else if (isFloat(f.memory)) {
                storeReal(m, f.memory, r);
            } else {
                storeInt(m, f.memory, v);
            }
            break;
        }
        case F::kText:
        case F::kRecord:
        case F::kObject:
            if (!a.readObject(f.tag, *static_cast<G2Object*>(m))) onAbsent(record, f, layout);
            break;
        case F::kNumbers: {
            if (!a.hasItem(f.tag)) {
                onAbsent(record, f, layout);
                break;
            }
            const auto& ops = *static_cast<const G2NumberCollectionOps*>(f.ops);
            std::vector<std::int64_t> values;
            if (isFixed(f)) {
                // The first elements of the item; the others keep their values.
                const std::uint32_t n = a.readArrayCount(f.tag);
                readArrayItem(a, f.tag, f.wire, std::min(n, f.fixedCount), values);
                ops.insert(m, values.data(), values.size());
                break;
            }
            const bool emptyKeeps = (f.options & F::kEmptyKeeps) != 0;
            if (!emptyKeeps) ops.clear(m);
            const std::uint32_t n = a.readArrayCount(f.tag);
            if (emptyKeeps) {
                if (n == 0) break;
                ops.clear(m);
            }
            readArrayItem(a, f.tag, f.wire, n, values);
            ops.insert(m, values.data(), values.size());
            break;
        }
        case F::kRecords: {
            if (!a.hasItem(f.tag)) {
                onAbsent(record, f, layout);
                break;
            }
            const auto& ops = *static_cast<const G2RecordCollectionOps*>(f.ops);
            const bool emptyKeeps = (f.options & F::kEmptyKeeps) != 0;
            if (!emptyKeeps) ops.clear(m);
            const std::uint32_t n = a.readArrayCount(f.tag);
            if (emptyKeeps) {
                if (n == 0) break;
                ops.clear(m);
            }
            if (n == 0) break;
            struct Context {
                A* archive;
                std::uint8_t tag;
            } context{&a, f.tag};
            ops.fill(m, n, [](void* c, G2Object* const* elements, std::uint32_t) {
                auto* x = static_cast<Context*>(c);
                x->archive->readObjects(x->tag, elements, 0, 0);
            }, &context);
            break;
        }
        case F::kMap: readMap(a, record, f, layout); break;
        case F::kRecordMap: readRecordMap(a, record, f, layout); break;
        case F::kGroup: {
            GroupView view(record, f.layout());
            if (!a.readObject(f.tag, view)) onAbsent(record, f, layout);
            break;
        }
        case F::kStep: break;
    }
}

// ---- one field: raw form ------------------------------------------------------------

void writeRawField(G2Stream& s, const G2Object& record, const F& f) {
    void* m = memberOf(record, f);
    switch (f.kind) {
        case F::kScalar:
            if (f.wire == A::FLOAT32) {
                s.writeFloat32(static_cast<float>(loadReal(m, f.memory)));
            } else if (f.wire == A::FLOAT64) {
                s.writeFloat64(loadReal(m, f.memory));
            } else {
                writeRawInt(s, f.wire, (f.options & F::kWritesConstant) ? f.constant : loadInt(m, f.memory));
            }
            break;
        case F::kText:
        case F::kRecord:
        case F::kObject: static_cast<const G2Object*>(m)->writeRaw(s); break;
        case F::kNumbers: {
            const auto& ops = *static_cast<const G2NumberCollectionOps*>(f.ops);
            const std::size_t n = ops.size(m);
            if (!isFixed(f)) writeRawCount(s, f, n);
            std::vector<std::int64_t> values(n);
            ops.get(m, values.data());
            writeRawElements(s, f.wire, values);
            break;
        }
        case F::kRecords: {
            const auto& ops = *static_cast<const G2RecordCollectionOps*>(f.ops);
            writeRawCount(s, f, ops.size(m));
            ops.forEach(m, [](void* stream, const G2Object& e) { e.writeRaw(*static_cast<G2Stream*>(stream)); }, &s);
            break;
        }
        case F::kMap: {
            const auto& ops = *static_cast<const G2NumberMapOps*>(f.ops);
            const std::size_t n = ops.size(m);
            writeRawCount(s, f, n);
            std::vector<std::int64_t> keys(n), values(n);
            ops.get(m, keys.data(), values.data());
            writeRawElements(s, f.wire, keys);
            writeRawElements(s, f.valueWire, values);
            break;
        }
        case F::kRecordMap: {
            const auto& ops = *static_cast<const G2RecordMapOps*>(f.ops);
            std::vector<std::int64_t> keys;
            std::vector<const G2Object*> values;
            collectRecordMap(ops, m, keys, values);
            writeRawCount(s, f, keys.size());
            writeRawElements(s, f.wire, keys);
            for (const G2Object* v : values) v->writeRaw(s);
            break;
        }
        case F::kGroup: G2RecordKit::writeRaw(s, record, f.layout()); break;
        case F::kStep: break;
    }
}

void readRawField(G2Stream& s, G2Object& record, const F& f) {
    void* m = memberOf(record, f);
    switch (f.kind) {
        case F::kScalar:
            if (f.wire == A::FLOAT32) storeReal(m, f.memory, s.readFloat32());
            else if (f.wire == A::FLOAT64) storeReal(m, f.memory, s.readFloat64());
            else storeInt(m, f.memory, readRawInt(s, f.wire));
            break;
        case F::kText:
            // The text changes only when it was read whole.
            if (f.options & F::kSecret) readWhole<G2Secret>(s, m);
            else readWhole<G2String>(s, m);
            break;
        case F::kRecord:
        case F::kObject: static_cast<G2Object*>(m)->readRaw(s); break;
        case F::kNumbers: {
            const auto& ops = *static_cast<const G2NumberCollectionOps*>(f.ops);
            if (!isFixed(f) && !(f.options & F::kRawAppends)) ops.clear(m);
            const std::uint32_t n = isFixed(f) ? f.fixedCount : readRawCount(s, f);
            checkRawCount(s, n, widthOf(f.wire));
            std::vector<std::int64_t> values;
            readRawElements(s, f.wire, n, values);
            ops.insert(m, values.data(), values.size());
            break;
        }
        case F::kRecords: {
            const auto& ops = *static_cast<const G2RecordCollectionOps*>(f.ops);
            ops.clear(m);
            const std::uint32_t n = readRawCount(s, f);
            checkRawCount(s, n, G2RecordKit::minimumRawSize(f.layout()));
            if (n == 0) break;
            ops.fill(m, n, [](void* stream, G2Object* const* elements, std::uint32_t count) {
                for (std::uint32_t i = 0; i < count; ++i) elements[i]->readRaw(*static_cast<G2Stream*>(stream));
            }, &s);
            break;
        }
        case F::kMap: {
            const auto& ops = *static_cast<const G2NumberMapOps*>(f.ops);
            ops.clear(m);
            const std::uint32_t n = readRawCount(s, f);
            checkRawCount(s, n, widthOf(f.wire) + widthOf(f.valueWire));
            std::vector<std::int64_t> keys, values;
            readRawElements(s, f.wire, n, keys);
            readRawElements(s, f.valueWire, n, values);
            for (std::uint32_t i = 0; i < n; ++i) ops.put(m, keys[i], values[i], (f.options & F::kFirstWins) != 0);
            break;
        }
        case F::kRecordMap: {
            const auto& ops = *static_cast<const G2RecordMapOps*>(f.ops);
            ops.clear(m);
            const std::uint32_t n = readRawCount(s, f);
            checkRawCount(s, n, widthOf(f.wire) + G2RecordKit::minimumRawSize(f.layout()));
            if (n == 0) break;
            std::vector<std::int64_t> keys;
            readRawElements(s, f.wire, n, keys);
            ops.fill(m, keys.data(), n, [](void* stream, G2Object* const* values, std::uint32_t count) {
                for (std::uint32_t i = 0; i < count; ++i) values[i]->readRaw(*static_cast<G2Stream*>(stream));
            }, &s, (f.options & F::kFirstWins) != 0);
            break;
        }
        case F::kGroup: G2RecordKit::readRaw(s, record, f.layout()); break;
        case F::kStep: break;
    }
}

bool inArchive(const F& f) { return !(f.options & (F::kRawOnly | F::kMemoryOnly)); }
bool inRaw(const F& f) { return !(f.options & (F::kArchiveOnly | F::kMemoryOnly)); }

void describeValue(G2String& out, const G2Object& record, const F& f);

void describeNumbers(G2String& out, const std::vector<std::int64_t>& values, std::uint8_t type) {
    out += u'[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) out += u", ";
        if (type == A::UINT64) out.appendFormat(u"%llu", static_cast<std::uint64_t>(values[i]));
        else out.appendFormat(u"%lld", values[i]);
    }
    out += u']';
}

void describeValue(G2String& out, const G2Object& record, const F& f) {
    void* m = memberOf(record, f);
    switch (f.kind) {
        case F::kScalar:
            if (isFloat(f.memory)) out.appendFormat(u"%g", loadReal(m, f.memory));
            else if (f.memory == A::BOOL) out += loadInt(m, f.memory) ? u"true" : u"false";
            else if (f.memory == A::UINT64) out.appendFormat(u"%llu", static_cast<std::uint64_t>(loadInt(m, f.memory)));
            else out.appendFormat(u"%lld", loadInt(m, f.memory));
            break;
        case F::kText: out.appendFormat(u"\"%@\"", *static_cast<const G2Object*>(m)); break;
        case F::kRecord: G2RecordKit::describe(out, *static_cast<const G2Object*>(m), f.layout()); break;
        case F::kObject: out.appendFormat(u"%@", *static_cast<const G2Object*>(m)); break;
        case F::kNumbers: {
            const auto& ops = *static_cast<const G2NumberCollectionOps*>(f.ops);
            std::vector<std::int64_t> values(ops.size(m));
            ops.get(m, values.data());
            describeNumbers(out, values, f.memory);
            break;
        }
        case F::kRecords: {
            const auto& ops = *static_cast<const G2RecordCollectionOps*>(f.ops);
            struct Context {
                G2String* out;
                const G2RecordLayout* layout;
                bool first;
            } context{&out, &f.layout(), true};
            out += u'[';
            ops.forEach(m, [](void* c, const G2Object& e) {
                auto* x = static_cast<Context*>(c);
                if (!x->first) *x->out += u", ";
                x->first = false;
                G2RecordKit::describe(*x->out, e, *x->layout);
            }, &context);
            out += u']';
            break;
        }
        case F::kMap: {
            const auto& ops = *static_cast<const G2NumberMapOps*>(f.ops);
            const std::size_t n = ops.size(m);
            std::vector<std::int64_t> keys(n), values(n);
            ops.get(m, keys.data(), values.data());
            out += u'{';
            for (std::size_t i = 0; i < n; ++i) {
                if (i != 0) out += u", ";
                out.appendFormat(u"%lld: %lld", keys[i], values[i]);
            }
            out += u'}';
            break;
        }
        case F::kRecordMap: {
            const auto& ops = *static_cast<const G2RecordMapOps*>(f.ops);
            std::vector<std::int64_t> keys;
            std::vector<const G2Object*> values;
            collectRecordMap(ops, m, keys, values);
            out += u'{';
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (i != 0) out += u", ";
                out.appendFormat(u"%lld: ", keys[i]);
                G2RecordKit::describe(out, *values[i], f.layout());
            }
            out += u'}';
            break;
        }
        case F::kGroup: G2RecordKit::describe(out, record, f.layout()); break;
        case F::kStep: break;
    }
}

void readFields(G2Archive& archive, G2Object& record, const G2RecordLayout& layout) {
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const F& f = layout.fields[i];
        if (!inArchive(f)) continue;
        if (f.kind == F::kStep) {
            if (f.readArchive != nullptr) f.readArchive(record, archive);
            continue;
        }
        if (f.options & F::kGuarded) {
            G2ArchiveLevel level(archive);
            try {
                readField(archive, record, f, layout);
            } catch (const G2Exception&) {
                // This field keeps its value; reading goes on at this level.
                level.restore();
            }
        } else {
            readField(archive, record, f, layout);
        }
    }
}

}  // namespace

namespace G2RecordKit {

void write(G2Archive& archive, const G2Object& record, const G2RecordLayout& layout) {
    try {
        for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
            const F& f = layout.fields[i];
            if (!inArchive(f)) continue;
            if (f.writeWhen != nullptr && !f.writeWhen(record)) continue;
            if (f.writeArchive != nullptr) f.writeArchive(record, archive);
            else if (f.kind != F::kStep) writeField(archive, record, f);
        }
    } catch (const G2Exception&) {
        if (!(layout.flags & G2RecordLayout::kSwallowArchiveErrors)) throw;
    }
}

void read(G2Archive& archive, G2Object& record, const G2RecordLayout& layout) {
    if (!(layout.flags & G2RecordLayout::kSwallowArchiveErrors)) {
        readFields(archive, record, layout);
        return;
    }
    G2ArchiveLevel level(archive);
    try {
        readFields(archive, record, layout);
    } catch (const G2Exception&) {
        level.restore();
    }
}

void writeRaw(G2Stream& stream, const G2Object& record, const G2RecordLayout& layout) {
    try {
        for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
            const F& f = layout.fields[i];
            if (!inRaw(f)) continue;
            if (f.writeRawFn != nullptr) f.writeRawFn(record, stream);
            else if (f.kind != F::kStep) writeRawField(stream, record, f);
        }
    } catch (const G2Exception&) {
        if (!(layout.flags & G2RecordLayout::kSwallowRawErrors)) throw;
    }
}

void readRaw(G2Stream& stream, G2Object& record, const G2RecordLayout& layout) {
    try {
        for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
            const F& f = layout.fields[i];
            if (!inRaw(f)) continue;
            if (f.kind == F::kStep) {
                if (f.readRawFn != nullptr) f.readRawFn(record, stream);
                continue;
            }
            if (f.tail != F::kTailRequired && stream.remaining() <= 0) {
                // An older, shorter form ends before this field.
                if (f.tail == F::kTailResets) resetField(record, f);
                continue;
            }
            if (f.options & (F::kGuarded | F::kRawGuarded)) {
                try {
                    if (f.readRawFn != nullptr) f.readRawFn(record, stream);
                    else readRawField(stream, record, f);
                } catch (const G2Exception&) {
                    // This field keeps what it has; reading goes on.
                }
            } else if (f.readRawFn != nullptr) {
                f.readRawFn(record, stream);
            } else {
                readRawField(stream, record, f);
            }
        }
    } catch (const G2Exception&) {
        if (!(layout.flags & G2RecordLayout::kSwallowRawErrors)) throw;
    }
}

bool equal(const G2Object& a, const G2Object& b, const G2RecordLayout& layout) {
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const F& f = layout.fields[i];
        if (f.kind == F::kStep) continue;
        const void* x = memberOf(a, f);
        const void* y = memberOf(b, f);
        bool same = true;
        switch (f.kind) {
            case F::kScalar:
                same = isFloat(f.memory) ? loadReal(x, f.memory) == loadReal(y, f.memory)
                                         : loadInt(x, f.memory) == loadInt(y, f.memory);
                break;
            case F::kText:
                same = (f.options & F::kSecret) ? sameText<G2Secret>(x, y) : sameText<G2String>(x, y);
                break;
            case F::kRecord:
                same = equal(*static_cast<const G2Object*>(x), *static_cast<const G2Object*>(y), f.layout());
                break;
            case F::kObject:
                same = static_cast<const G2ObjectOps*>(f.ops)->equal(static_cast<const G2Object*>(x),
                                                                     static_cast<const G2Object*>(y));
                break;
            case F::kNumbers: same = static_cast<const G2NumberCollectionOps*>(f.ops)->equal(x, y); break;
            case F::kRecords: same = static_cast<const G2RecordCollectionOps*>(f.ops)->equal(x, y); break;
            case F::kMap: same = static_cast<const G2NumberMapOps*>(f.ops)->equal(x, y); break;
            case F::kRecordMap: same = static_cast<const G2RecordMapOps*>(f.ops)->equal(x, y); break;
            case F::kGroup: same = equal(a, b, f.layout()); break;
            case F::kStep: break;
        }
        if (!same) return false;
    }
    return true;
}

void describe(G2String& out, const G2Object& record, const G2RecordLayout& layout) {
    out += layout.name;
    out += u'{';
    bool first = true;
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const F& f = layout.fields[i];
        if (f.kind == F::kStep) continue;
        if (!first) out += u", ";
        first = false;
        if (f.name != nullptr) out += f.name;
        else out.appendFormat(u"%u", static_cast<unsigned>(f.tag));
        out += u'=';
        if (f.options & F::kSecret) out += u"***";
        else describeValue(out, record, f);
    }
    out += u'}';
}

void applyAbsent(G2Object& record, const G2RecordLayout& layout) {
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const F& f = layout.fields[i];
        if (f.kind == F::kStep || !inArchive(f)) continue;
        onAbsent(record, f, layout);
    }
}

std::uint32_t minimumRawSize(const G2RecordLayout& layout) {
    std::uint32_t size = 0;
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const F& f = layout.fields[i];
        if (!inRaw(f) || f.tail != F::kTailRequired || (f.options & (F::kGuarded | F::kRawGuarded))) continue;
        if (f.readRawFn != nullptr) continue;  // a named reader may take any size
        switch (f.kind) {
            case F::kScalar: size += widthOf(f.wire); break;
            case F::kText: size += 2; break;
            case F::kRecord: size += minimumRawSize(f.layout()); break;
            case F::kNumbers:
                if (isFixed(f)) {
                    size += f.fixedCount * widthOf(f.wire);
                    break;
                }
                [[fallthrough]];
            case F::kRecords: case F::kMap: case F::kRecordMap: size += (f.options & F::kRawCount8) ? 1 : 4; break;
            case F::kGroup: size += minimumRawSize(f.layout()); break;
            case F::kObject: case F::kStep: break;
        }
    }
    return size;
}

const G2RecordField* fieldByTag(const G2RecordLayout& layout, std::uint8_t tag) {
    if (tag == 0) return nullptr;
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const F& f = layout.fields[i];
        if (f.kind != F::kStep && f.tag == tag) return &f;
    }
    return nullptr;
}

std::optional<std::int64_t> scalar(const G2Object& record, const G2RecordLayout& layout, std::uint8_t tag) {
    const F* f = fieldByTag(layout, tag);
    if (f == nullptr || f->kind != F::kScalar || isFloat(f->memory)) return std::nullopt;
    return loadInt(memberOf(record, *f), f->memory);
}

bool setScalar(G2Object& record, const G2RecordLayout& layout, std::uint8_t tag, std::int64_t value) {
    const F* f = fieldByTag(layout, tag);
    if (f == nullptr || f->kind != F::kScalar) return false;
    void* m = memberOf(record, *f);
    if (isFloat(f->memory)) storeReal(m, f->memory, static_cast<double>(value));
    else storeInt(m, f->memory, value);
    return true;
}

bool insertNumber(G2Object& record, const G2RecordLayout& layout, std::uint8_t tag, std::int64_t value) {
    const F* f = fieldByTag(layout, tag);
    if (f == nullptr || f->kind != F::kNumbers || isFixed(*f)) return false;
    static_cast<const G2NumberCollectionOps*>(f->ops)->insert(memberOf(record, *f), &value, 1);
    return true;
}

bool eraseNumber(G2Object& record, const G2RecordLayout& layout, std::uint8_t tag, std::int64_t value) {
    const F* f = fieldByTag(layout, tag);
    if (f == nullptr || f->kind != F::kNumbers || isFixed(*f)) return false;
    static_cast<const G2NumberCollectionOps*>(f->ops)->erase(memberOf(record, *f), value);
    return true;
}

bool clearField(G2Object& record, const G2RecordLayout& layout, std::uint8_t tag) {
    const F* f = fieldByTag(layout, tag);
    if (f == nullptr) return false;
    switch (f->kind) {
        case F::kText: case F::kNumbers: case F::kRecords: case F::kMap: case F::kRecordMap: {
            F cleared = *f;
            cleared.absent = F::kAbsentResets;
            resetField(record, cleared);
            return true;
        }
        default: return false;
    }
}

}  // namespace G2RecordKit

}  // namespace Ovix
