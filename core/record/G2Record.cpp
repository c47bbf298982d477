// The record kit's engine: walks a record's field list for the archive form,
// the raw form, equality, the text form and the absent values.

#include "core/record/G2Record.h"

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
#include "core/record/G2DecodeBudget.h"
#include "core/record/G2RecordFields.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"

namespace Ovix {

namespace G2RecordDetail {
template struct NumberCollection<std::vector<std::uint8_t>>;
template struct NumberCollection<std::vector<std::uint16_t>>;
template struct NumberCollection<std::vector<std::uint32_t>>;
template struct NumberCollection<std::vector<std::int32_t>>;
template struct NumberCollection<std::vector<float>>;
template struct NumberCollection<std::set<std::uint8_t>>;
template struct NumberCollection<std::set<std::uint16_t>>;
template struct NumberCollection<std::set<std::uint32_t>>;
template struct NumberCollection<std::set<std::int32_t>>;
template struct NumberCollection<std::unordered_set<std::uint8_t>>;
template struct NumberCollection<std::unordered_set<std::uint16_t>>;
template struct NumberCollection<std::unordered_set<std::uint32_t>>;
template struct NumberCollection<std::unordered_set<std::int32_t>>;
template struct ObjectCollection<std::vector<G2String>>;
template struct ObjectCollection<std::set<G2String>>;

void layoutRowWithoutName() {}
void layoutTagUsedTwice() {}

using A = G2Archive;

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
using G2RecordDetail::loadInt;
using G2RecordDetail::loadReal;
using G2RecordDetail::storeInt;
using G2RecordDetail::storeReal;

const char16_t* const kRead = u"G2Record::read()";
const char16_t* const kReadRaw = u"G2Record::readRaw()";
const char16_t* const kWriteRaw = u"G2Record::writeRaw()";

// What a code unit of text takes in memory.
constexpr std::uint64_t kUnitBytes = sizeof(char16_t);

std::int32_t clampInt(std::uint64_t v) {
    return v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(v);
}

// ---- what a decode may build ---------------------------------------------------------

struct DecodeState {
    bool active = false;
    std::uint64_t left = 0;
    std::uint32_t depth = 0;
};
thread_local DecodeState t_decode;

// Charges n bytes of created objects and containers to the running read.
void charge(std::uint64_t n) {
    DecodeState& d = t_decode;
    if (!d.active) return;
    if (n > d.left) {
        const std::uint64_t left = d.left;
        d.left = 0;
        throw G2RangeException(G2String(kRead), 0, clampInt(left), clampInt(n));
    }
    d.left -= n;
}

// One record read: the first one on the thread starts the budget from the
// size of its input; each counts one level of nesting.
class DecodeScope {
public:
    explicit DecodeScope(std::uint64_t (*inputSize)(const void*), const void* input) {
        DecodeState& d = t_decode;
        if (!d.active) {
            owner_ = true;
            d.active = true;
            d.depth = 0;
            d.left = G2RecordKit::DecodeLimits::kBaseBytes +
                     G2RecordKit::DecodeLimits::kBytesPerInputByte * inputSize(input);
        }
        if (d.depth >= G2RecordKit::DecodeLimits::kMaxDepth) {
            if (owner_) d.active = false;
            throw G2RangeException(G2String(kRead), 0, G2RecordKit::DecodeLimits::kMaxDepth, clampInt(d.depth + 1));
        }
        ++d.depth;
    }
    ~DecodeScope() {
        DecodeState& d = t_decode;
        --d.depth;
        if (owner_) d.active = false;
    }
    DecodeScope(const DecodeScope&) = delete;
    DecodeScope& operator=(const DecodeScope&) = delete;

private:
    bool owner_ = false;
};

std::uint64_t treeSize(const G2TreedArchiveElement& root) {
    std::uint64_t size = 0;
    std::vector<const G2TreedArchiveElement*> todo{&root};
    while (!todo.empty()) {
        const G2TreedArchiveElement* e = todo.back();
        todo.pop_back();
        size += A::kItemHeaderSize + e->bytes().size() + 2 * e->name().length();
        if (const auto* text = std::get_if<G2String>(&e->value())) size += 2 * text->length();
        for (const auto& child : e->children()) todo.push_back(child.get());
    }
    return size;
}

std::uint64_t archiveSize(const void* input) {
    const auto& a = *static_cast<const A*>(input);
    if (a.isTreedArchive()) {
        const auto* tree = dynamic_cast<const G2TreedArchive*>(&a);
        return tree != nullptr && tree->rootElement() ? treeSize(*tree->rootElement()) : 0;
    }
    if (a.stream() == nullptr) return 0;
    const std::uint32_t size = a.stream()->size();
    return size > a.base() ? size - a.base() : 0;
}

std::uint64_t streamLeft(const void* input) {
    const std::int32_t left = static_cast<const G2Stream*>(input)->remaining();
    return left > 0 ? static_cast<std::uint64_t>(left) : 0;
}

// ---- scalar plumbing -------------------------------------------------------------

// The archive's width; the kit only asks for scalar codes (8 bytes stands for
// any other, as the 64-bit ones).
std::uint32_t widthOf(std::uint8_t type) {
    const std::uint32_t width = A::itemWidth(type);
    return width != 0 ? width : 8;
}

bool isFloat(std::uint8_t type) { return type == A::FLOAT32 || type == A::FLOAT64; }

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

// A text member (T: G2String or G2Secret) read from its raw form; it changes
// only when the text was read whole.
template <class T>
void readWhole(G2Stream& s, void* m) {
    T text;
    text.readRaw(s);
    charge(kUnitBytes * text.length());
    *static_cast<T*>(static_cast<G2Object*>(m)) = std::move(text);
}

template <class T>
bool sameText(const void* x, const void* y) {
    return *static_cast<const T*>(static_cast<const G2Object*>(x)) == *static_cast<const T*>(static_cast<const G2Object*>(y));
}

// An item's name as the archive takes it. Only the tree form stores names, so
// the binary form is handed the empty one and no text is built for it.
const G2String& nameOf(const char16_t* name, bool tree, std::optional<G2String>& holder) {
    if (name == nullptr || !tree) return A::noName();
    return holder.emplace(name);
}

void* memberOf(const G2Object& record, const F& f) {
    // The accessors take the record as non-const; writers only read through it.
    // A group has no member: its fields are the record's own.
    return f.at != nullptr ? f.at(const_cast<G2Object&>(record)) : nullptr;
}

bool isFixed(const F& f) { return (f.options & F::kFixedSize) != 0; }
bool has(const F& f, std::uint64_t option) { return (f.options & option) != 0; }

// A G2Object that writes nothing: what a null shared element is written as.
class EmptyObject final : public G2Object {};
const EmptyObject kEmptyObject;

const G2Object& objectOrEmpty(const void* element) {
    return element != nullptr ? *static_cast<const G2Object*>(element) : kEmptyObject;
}

// ---- which fields a form has ---------------------------------------------------------

bool inArchive(const F& f) { return !has(f, F::kRawOnly | F::kMemoryOnly); }
// A field that is written and never read stays out of the raw form, which
// could not be read past it.
bool inRaw(const F& f) { return !has(f, F::kArchiveOnly | F::kMemoryOnly | F::kWriteOnly | F::kReadOnly); }

// The tree form leaves out the binary-only fields, and the secrets unless
// the tree takes them.
bool inThisArchiveSlow(const F& f, const A& a) {
    if (!inArchive(f)) return false;
    if (!has(f, F::kBinaryOnly | F::kSecret) || !a.isTreedArchive()) return true;
    if (has(f, F::kBinaryOnly)) return false;
    const auto* tree = dynamic_cast<const G2TreedArchive*>(&a);
    return tree != nullptr && tree->takesSecrets();
}

inline bool inThisArchive(const F& f, const A& a) {
    return !has(f, F::kRawOnly | F::kMemoryOnly | F::kBinaryOnly | F::kSecret) || inThisArchiveSlow(f, a);
}

bool conditionHolds(const F& f, const G2Object& record) { return f.condition == nullptr || f.condition(record); }
// A raw-only condition leaves the archive form alone.
bool archiveConditionHolds(const F& f, const G2Object& record) {
    return has(f, F::kRawCondition) || conditionHolds(f, record);
}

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
        case F::kRecord: G2RecordKit::applyAbsentLevels(*static_cast<G2Object*>(m), f.layout()); break;
        case F::kObject: static_cast<const G2ObjectOps*>(f.ops)->reset(static_cast<G2Object*>(m)); break;
        case F::kNumbers: static_cast<const G2NumberCollectionOps*>(f.ops)->clear(m); break;
        case F::kObjects: static_cast<const G2ObjectCollectionOps*>(f.ops)->clear(m); break;
        case F::kMap: static_cast<const G2MapOps*>(f.ops)->clear(m); break;
        case F::kBlock: static_cast<std::vector<std::uint8_t>*>(m)->clear(); break;
        case F::kSlot: static_cast<const G2SlotOps*>(f.ops)->reset(m); break;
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

// An absent item that the field needs: the archive's own error (code 4).
void requirePresent(A& a, const F& f) {
    if (!has(f, F::kRequired)) return;
    a.pathInto(f.tag);
    a.pathOut();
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

// An array item straight from (into) elements of the item's own type.
void writeTypedArray(A& a, std::uint8_t tag, std::uint8_t type, const void* p, std::uint32_t n, const G2String& name) {
    switch (type) {
        case A::INT8: a.writeInt8Array(tag, static_cast<const std::int8_t*>(p), n, name); break;
        case A::UINT8: a.writeUInt8Array(tag, static_cast<const std::uint8_t*>(p), n, name); break;
        case A::INT16: a.writeInt16Array(tag, static_cast<const std::int16_t*>(p), n, name); break;
        case A::UINT16: a.writeUInt16Array(tag, static_cast<const std::uint16_t*>(p), n, name); break;
        case A::INT32: a.writeInt32Array(tag, static_cast<const std::int32_t*>(p), n, name); break;
        case A::UINT32: a.writeUInt32Array(tag, static_cast<const std::uint32_t*>(p), n, name); break;
        case A::INT64: a.writeInt64Array(tag, static_cast<const std::int64_t*>(p), n, name); break;
        case A::UINT64: a.writeUInt64Array(tag, static_cast<const std::uint64_t*>(p), n, name); break;
        case A::FLOAT32: a.writeFloat32Array(tag, static_cast<const float*>(p), n, name); break;
        case A::FLOAT64: a.writeFloat64Array(tag, static_cast<const double*>(p), n, name); break;
        case A::BOOL: a.writeBoolArray(tag, static_cast<const bool*>(p), n, name); break;
        default: break;
    }
}

void readTypedArray(A& a, std::uint8_t tag, std::uint8_t type, void* p, std::uint32_t n) {
    if (n == 0) return;
    switch (type) {
        case A::INT8: a.readInt8Array(tag, static_cast<std::int8_t*>(p), 0, n); break;
        case A::UINT8: a.readUInt8Array(tag, static_cast<std::uint8_t*>(p), 0, n); break;
        case A::INT16: a.readInt16Array(tag, static_cast<std::int16_t*>(p), 0, n); break;
        case A::UINT16: a.readUInt16Array(tag, static_cast<std::uint16_t*>(p), 0, n); break;
        case A::INT32: a.readInt32Array(tag, static_cast<std::int32_t*>(p), 0, n); break;
        case A::UINT32: a.readUInt32Array(tag, static_cast<std::uint32_t*>(p), 0, n); break;
        case A::INT64: a.readInt64Array(tag, static_cast<std::int64_t*>(p), 0, n); break;
        case A::UINT64: a.readUInt64Array(tag, static_cast<std::uint64_t*>(p), 0, n); break;
        case A::FLOAT32: a.readFloat32Array(tag, static_cast<float*>(p), 0, n); break;
        case A::FLOAT64: a.readFloat64Array(tag, static_cast<double*>(p), 0, n); break;
        case A::BOOL: a.readBoolArray(tag, static_cast<bool*>(p), 0, n); break;
        default: break;
    }
}

// Room for n elements: on the stack for short collections, else on the heap.
template <class T, std::size_t N = 64>
class Scratch {
public:
    explicit Scratch(std::size_t n) {
        if (n > N) heap_.reset(new T[n]);
    }
    T* data() { return heap_ != nullptr ? heap_.get() : local_; }

private:
    T local_[N];
    std::unique_ptr<T[]> heap_;
};

// Elements of one type, converted from (to) 64-bit values.
template <class W>
struct Narrowed : Scratch<W> {
    Narrowed(const std::int64_t* values, std::size_t n) : Scratch<W>(n) {
        W* items = this->data();
        for (std::size_t i = 0; i < n; ++i) {
            if constexpr (std::is_same_v<W, bool>) items[i] = values[i] != 0;
            else items[i] = static_cast<W>(values[i]);
        }
    }
    W* get() { return this->data(); }
};
template <class W>
Narrowed<W> narrowed(const std::int64_t* values, std::size_t n) {
    return Narrowed<W>(values, n);
}

void writeArrayItem(A& a, std::uint8_t tag, std::uint8_t wire, const std::int64_t* values, std::size_t count,
                    const G2String& name) {
    const auto n = static_cast<std::uint32_t>(count);
    switch (wire) {
        case A::BOOL: writeTypedArray(a, tag, wire, narrowed<bool>(values, n).get(), n, name); break;
        case A::INT8: writeTypedArray(a, tag, wire, narrowed<std::int8_t>(values, n).get(), n, name); break;
        case A::UINT8: writeTypedArray(a, tag, wire, narrowed<std::uint8_t>(values, n).get(), n, name); break;
        case A::INT16: writeTypedArray(a, tag, wire, narrowed<std::int16_t>(values, n).get(), n, name); break;
        case A::UINT16: writeTypedArray(a, tag, wire, narrowed<std::uint16_t>(values, n).get(), n, name); break;
        case A::INT32: writeTypedArray(a, tag, wire, narrowed<std::int32_t>(values, n).get(), n, name); break;
        case A::UINT32: writeTypedArray(a, tag, wire, narrowed<std::uint32_t>(values, n).get(), n, name); break;
        case A::INT64: writeTypedArray(a, tag, wire, values, n, name); break;
        case A::UINT64: writeTypedArray(a, tag, wire, narrowed<std::uint64_t>(values, n).get(), n, name); break;
        default: break;
    }
}

template <class W>
void widen(A& a, std::uint8_t tag, std::uint8_t wire, std::uint32_t count, std::int64_t* out) {
    Scratch<W> scratch(count);
    W* items = scratch.data();
    readTypedArray(a, tag, wire, items, count);
    for (std::uint32_t i = 0; i < count; ++i) out[i] = static_cast<std::int64_t>(items[i]);
}

// The first count elements of the integer array item with tag (count <= its
// element count, which the archive has checked against the bytes present).
void readArrayItem(A& a, std::uint8_t tag, std::uint8_t wire, std::uint32_t count, std::int64_t* out) {
    std::fill(out, out + count, 0);
    if (count == 0) return;
    switch (wire) {
        case A::BOOL: widen<bool>(a, tag, wire, count, out); break;
        case A::INT8: widen<std::int8_t>(a, tag, wire, count, out); break;
        case A::UINT8: widen<std::uint8_t>(a, tag, wire, count, out); break;
        case A::INT16: widen<std::int16_t>(a, tag, wire, count, out); break;
        case A::UINT16: widen<std::uint16_t>(a, tag, wire, count, out); break;
        case A::INT32: widen<std::int32_t>(a, tag, wire, count, out); break;
        case A::UINT32: widen<std::uint32_t>(a, tag, wire, count, out); break;
        case A::INT64: readTypedArray(a, tag, wire, out, count); break;
        case A::UINT64: widen<std::uint64_t>(a, tag, wire, count, out); break;
        default: break;
    }
}

void readArrayItem(A& a, std::uint8_t tag, std::uint8_t wire, std::uint32_t count, std::vector<std::int64_t>& out) {
    out.resize(count);
    readArrayItem(a, tag, wire, count, out.data());
}

// The first count elements of a float array item.
void readRealArrayItem(A& a, std::uint8_t tag, std::uint8_t wire, std::uint32_t count, std::vector<double>& out) {
    out.assign(count, 0.0);
    if (wire == A::FLOAT64) {
        readTypedArray(a, tag, wire, out.data(), count);
        return;
    }
    std::vector<float> items(count);
    readTypedArray(a, tag, wire, items.data(), count);
    for (std::uint32_t i = 0; i < count; ++i) out[i] = items[i];
}

// An empty collection: nothing in the binary form; a named empty node in a
// tree archive, which keeps one where the binary form keeps nothing.
void writeEmptyCollection(A& a, const F& f, std::uint8_t tag, const G2String& name) {
    if (has(f, F::kNoEmptyNode)) return;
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
    if (has(f, F::kRawCount8)) {
        // A one-byte count cannot say more than 255: refuse rather than wrap.
        if (n > 0xFF) throw G2RangeException(G2String(kWriteRaw), 0, 0xFF, clampInt(n));
        s.writeUInt8(static_cast<std::uint8_t>(n));
    } else {
        if (n > 0xFFFFFFFFu) throw G2RangeException(G2String(kWriteRaw), 0, 0x7FFFFFFF, clampInt(n));
        s.writeUInt32(static_cast<std::uint32_t>(n));
    }
}

std::uint32_t readRawCount(G2Stream& s, const F& f) {
    return has(f, F::kRawCount8) ? s.readUInt8() : s.readUInt32();
}

// A count read from the stream is checked against the bytes really left
// before anything is allocated by it, and what its elements take in memory
// is charged to the read.
void checkRawCount(G2Stream& s, std::uint32_t n, std::uint32_t elementSize, std::uint32_t elementBytes) {
    const std::int32_t left = s.remaining();
    const std::uint64_t available = left > 0 ? static_cast<std::uint64_t>(left) : 0;
    const std::uint64_t need = std::uint64_t(n) * std::max<std::uint32_t>(1, elementSize);
    if (need > available) {
        throw G2RangeException(G2String(kReadRaw), 0, clampInt(available / std::max<std::uint32_t>(1, elementSize)),
                               clampInt(n));
    }
    charge(std::uint64_t(n) * elementBytes);
}

// Integers of one width in the stream's byte order, read as one block.
void readRawInts(G2Stream& s, std::uint8_t wire, std::uint32_t n, std::vector<std::int64_t>& out) {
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

void writeRawReal(G2Stream& s, std::uint8_t wire, double v) {
    if (wire == A::FLOAT32) s.writeFloat32(static_cast<float>(v));
    else s.writeFloat64(v);
}

double readRawReal(G2Stream& s, std::uint8_t wire) { return wire == A::FLOAT32 ? s.readFloat32() : s.readFloat64(); }

// ---- elements of lists and maps -------------------------------------------------------

// How a list's elements, or a map's keys or values, are carried.
struct Carry {
    F::Carrier carrier;
    std::uint8_t wire;
    std::uint8_t memory;
    const G2RecordLayout& (*layout)();
};

Carry keysOf(const F& f) { return {f.carrier, f.wire, f.memory, f.keyLayout}; }
// The second parts of two-part keys.
Carry secondKeysOf(const F& f) { return {F::kNumber, f.keyWire2, f.keyMemory2, nullptr}; }
Carry listOf(const F& f) { return {f.carrier, f.wire, f.memory, f.layout}; }
Carry valuesOf(const F& f) { return {f.valueCarrier, f.valueWire, f.valueMemory, f.layout}; }

std::uint32_t secondKeyRawSize(const F& f) { return f.keyTag2 != 0 ? widthOf(f.keyWire2) : 0; }

// What one element takes at least in the raw form.
std::uint32_t minimumRawSizeOf(const Carry& c) {
    switch (c.carrier) {
        case F::kNumber: return widthOf(c.wire);
        case F::kTexts: return 2;
        case F::kRecords: return c.layout != nullptr ? G2RecordKit::minimumRawSize(c.layout()) : 0;
    }
    return 0;
}

void chargeTexts(void* const* elements, std::uint32_t n) {
    std::uint64_t units = 0;
    for (std::uint32_t i = 0; i < n; ++i) units += static_cast<G2String*>(static_cast<G2Object*>(elements[i]))->length();
    charge(kUnitBytes * units);
}

void writeElements(A& a, std::uint8_t tag, const Carry& c, const void* const* elements, std::uint32_t n,
                   const G2String& name) {
    if (c.carrier == F::kNumber) {
        if (isFloat(c.memory)) {
            std::vector<double> reals(n);
            std::vector<float> floats(c.wire == A::FLOAT32 ? n : 0);
            for (std::uint32_t i = 0; i < n; ++i) {
                reals[i] = loadReal(elements[i], c.memory);
                if (c.wire == A::FLOAT32) floats[i] = static_cast<float>(reals[i]);
            }
            if (c.wire == A::FLOAT32) writeTypedArray(a, tag, c.wire, floats.data(), n, name);
            else writeTypedArray(a, tag, c.wire, reals.data(), n, name);
            return;
        }
        std::vector<std::int64_t> values(n);
        for (std::uint32_t i = 0; i < n; ++i) values[i] = loadInt(elements[i], c.memory);
        writeArrayItem(a, tag, c.wire, values.data(), n, name);
        return;
    }
    std::vector<const G2Object*> objects(n);
    for (std::uint32_t i = 0; i < n; ++i) objects[i] = &objectOrEmpty(elements[i]);
    a.writeObjects(tag, objects.begin(), objects.end(), name);
}

// Reads the first n elements of the item (n <= its count).
void readElements(A& a, std::uint8_t tag, const Carry& c, void* const* elements, std::uint32_t n) {
    if (n == 0) return;
    if (c.carrier == F::kNumber) {
        if (isFloat(c.memory)) {
            std::vector<double> reals;
            readRealArrayItem(a, tag, c.wire, n, reals);
            for (std::uint32_t i = 0; i < n; ++i) storeReal(elements[i], c.memory, reals[i]);
            return;
        }
        std::vector<std::int64_t> values;
        readArrayItem(a, tag, c.wire, n, values);
        for (std::uint32_t i = 0; i < n; ++i) storeInt(elements[i], c.memory, values[i]);
        return;
    }
    std::vector<G2Object*> objects(n);
    for (std::uint32_t i = 0; i < n; ++i) objects[i] = static_cast<G2Object*>(elements[i]);
    a.readObjects(tag, objects.begin(), 0, n);
    if (c.carrier == F::kTexts) chargeTexts(elements, n);
}

void writeRawElements(G2Stream& s, const Carry& c, const void* const* elements, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        if (c.carrier != F::kNumber) objectOrEmpty(elements[i]).writeRaw(s);
        else if (isFloat(c.memory)) writeRawReal(s, c.wire, loadReal(elements[i], c.memory));
        else writeRawInt(s, c.wire, loadInt(elements[i], c.memory));
    }
}

void readRawElements(G2Stream& s, const Carry& c, void* const* elements, std::uint32_t n) {
    if (c.carrier == F::kNumber && !isFloat(c.memory)) {
        std::vector<std::int64_t> values;
        readRawInts(s, c.wire, n, values);
        for (std::uint32_t i = 0; i < n; ++i) storeInt(elements[i], c.memory, values[i]);
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        if (c.carrier != F::kNumber) static_cast<G2Object*>(elements[i])->readRaw(s);
        else storeReal(elements[i], c.memory, readRawReal(s, c.wire));
    }
    if (c.carrier == F::kTexts) chargeTexts(elements, n);
}

struct Entries {
    std::vector<const void*> keys;
    std::vector<const void*> values;
};

Entries entriesOf(const G2MapOps& ops, const void* m) {
    Entries e;
    e.keys.reserve(ops.size(m));
    e.values.reserve(ops.size(m));
    ops.forEach(m, [](void* c, const void* key, const void* value) {
        auto* x = static_cast<Entries*>(c);
        x->keys.push_back(key);
        x->values.push_back(value);
    }, &e);
    return e;
}

std::vector<const void*> elementsOf(const G2ObjectCollectionOps& ops, const void* c) {
    std::vector<const void*> out;
    out.reserve(ops.size(c));
    ops.forEach(c, [](void* x, const G2Object* e) { static_cast<std::vector<const void*>*>(x)->push_back(e); }, &out);
    return out;
}

// ---- one field: archive form --------------------------------------------------------

void readLevel(G2Archive& archive, G2Object& record, const G2RecordLayout& layout);
void readRawLevel(G2Stream& stream, G2Object& record, const G2RecordLayout& layout);

// A group's fields seen as one nested object, so that the archive's own
// writeObject / readObject enter (and create) its level.
class GroupView final : public G2Object {
public:
    GroupView(const G2Object& record, const G2RecordLayout& layout) : record_(record), layout_(layout) {}
    void write(G2Archive& archive) const override { G2RecordKit::write(archive, record_, layout_); }
    void read(G2Archive& archive) override { readLevel(archive, const_cast<G2Object&>(record_), layout_); }

private:
    const G2Object& record_;
    const G2RecordLayout& layout_;
};

void writeNumbers(A& a, const G2Object& record, const F& f, const G2String& name) {
    const void* m = memberOf(record, f);
    const auto& ops = *static_cast<const G2NumberCollectionOps*>(f.ops);
    const std::size_t n = ops.size(m);
    if (n == 0 && !has(f, F::kWriteEmpty) && !isFixed(f)) {
        writeEmptyCollection(a, f, f.tag, name);
        return;
    }
    const auto count = static_cast<std::uint32_t>(n);
    if (ops.data != nullptr && f.wire == f.memory) {
        writeTypedArray(a, f.tag, f.wire, ops.data(m), count, name);
    } else if (isFloat(f.memory)) {
        const void* data = ops.data(m);
        const std::uint32_t w = widthOf(f.memory);
        std::vector<const void*> elements(n);
        for (std::size_t i = 0; i < n; ++i) elements[i] = static_cast<const std::uint8_t*>(data) + i * w;
        writeElements(a, f.tag, Carry{F::kNumber, f.wire, f.memory, nullptr}, elements.data(), count, name);
    } else {
        Scratch<std::int64_t> values(n);
        ops.get(m, values.data());
        writeArrayItem(a, f.tag, f.wire, values.data(), n, name);
    }
}

void readNumbers(A& a, G2Object& record, const F& f, const G2RecordLayout& layout) {
    if (!a.hasItem(f.tag)) {
        onAbsent(record, f, layout);
        return;
    }
    void* m = memberOf(record, f);
    const auto& ops = *static_cast<const G2NumberCollectionOps*>(f.ops);
    // A collection is emptied before its item is read (unless an empty item keeps it).
    if (!isFixed(f) && !has(f, F::kEmptyKeeps)) ops.clear(m);
    const std::uint32_t count = a.readArrayCount(f.tag);
    if (has(f, F::kExactCount) && count != f.fixedCount) {
        throw G2Exception(G2String("G2Archive::findItem()"), G2Archive::kSizeMismatch);
    }
    if (isFixed(f)) {
        // The first elements of the item; the others keep their values.
        const std::uint32_t n = std::min(count, f.fixedCount);
        if (f.wire == f.memory) {
            readTypedArray(a, f.tag, f.wire, const_cast<void*>(ops.data(m)), n);
        } else if (isFloat(f.memory)) {
            std::vector<double> reals;
            readRealArrayItem(a, f.tag, f.wire, n, reals);
            auto* data = static_cast<std::uint8_t*>(const_cast<void*>(ops.data(m)));
            for (std::uint32_t i = 0; i < n; ++i) storeReal(data + i * widthOf(f.memory), f.memory, reals[i]);
        } else {
            std::vector<std::int64_t> values;
            readArrayItem(a, f.tag, f.wire, n, values);
            ops.insert(m, values.data(), values.size());
        }
        return;
    }
    if (count == 0 && has(f, F::kEmptyKeeps)) return;
    charge(std::uint64_t(count) * ops.elementBytes);
    try {
        if (ops.assign != nullptr && f.wire == f.memory) {
            readTypedArray(a, f.tag, f.wire, ops.assign(m, count), count);
        } else if (isFloat(f.memory)) {
            std::vector<double> reals;
            readRealArrayItem(a, f.tag, f.wire, count, reals);
            auto* data = static_cast<std::uint8_t*>(ops.assign(m, count));
            for (std::uint32_t i = 0; i < count; ++i) storeReal(data + i * widthOf(f.memory), f.memory, reals[i]);
        } else {
            Scratch<std::int64_t> values(count);
            readArrayItem(a, f.tag, f.wire, count, values.data());
            ops.clear(m);
            ops.insert(m, values.data(), count);
        }
    } catch (const G2Exception&) {
        // An item that does not read leaves the collection empty.
        ops.clear(m);
        throw;
    }
}

void writeObjectsField(A& a, const G2Object& record, const F& f, const G2String& name) {
    const void* m = memberOf(record, f);
    const auto& ops = *static_cast<const G2ObjectCollectionOps*>(f.ops);
    if (ops.size(m) == 0 && !has(f, F::kWriteEmpty)) {
        writeEmptyCollection(a, f, f.tag, name);
        return;
    }
    const std::vector<const void*> elements = elementsOf(ops, m);
    writeElements(a, f.tag, listOf(f), elements.data(), static_cast<std::uint32_t>(elements.size()), name);
}

bool readsInPlace(const F& f, const G2RecordLayout& layout, const G2ObjectCollectionOps& ops) {
    if (ops.resize == nullptr) return false;
    switch (f.listRead) {
        case F::kListInPlace: return true;
        case F::kListFresh: return false;
        default: return (layout.flags & G2RecordLayout::kListsInPlace) != 0;
    }
}

struct ElementsRead {
    A* archive;
    std::uint8_t tag;
    Carry carry;
    std::uint32_t count;  // elements the item has (fewer than asked: the rest stay)
};

void fillFromArchive(void* context, void* const* elements, std::uint32_t n) {
    auto* x = static_cast<ElementsRead*>(context);
    readElements(*x->archive, x->tag, x->carry, elements, std::min(n, x->count));
}

// An element that only notes that the list held it.
class PresenceProbe final : public G2Object {
public:
    void read(G2Archive& /*archive*/) override { ++seen; }
    std::uint32_t seen = 0;
};

// Every element a present list claims must be there (countChecked).
void checkElementsPresent(A& a, std::uint8_t tag, std::uint32_t n) {
    if (n == 0) return;
    PresenceProbe probe;
    std::vector<G2Object*> elements(n, &probe);
    a.readObjects(tag, elements.begin(), 0, n);
    if (probe.seen != n) throw G2RangeException(G2String(kRead), 0, clampInt(probe.seen), clampInt(n));
}

void readObjectsField(A& a, G2Object& record, const F& f, const G2RecordLayout& layout) {
    if (!a.hasItem(f.tag)) {
        onAbsent(record, f, layout);
        return;
    }
    void* m = memberOf(record, f);
    const auto& ops = *static_cast<const G2ObjectCollectionOps*>(f.ops);
    const std::uint32_t n = a.readArrayCount(f.tag);
    if (n == 0 && has(f, F::kEmptyKeeps)) return;
    if (has(f, F::kCountChecked)) checkElementsPresent(a, f.tag, n);
    charge(std::uint64_t(n) * ops.elementBytes);
    ElementsRead context{&a, f.tag, listOf(f), n};
    if (readsInPlace(f, layout, ops)) {
        std::unique_ptr<G2Object> item;
        if (f.fillItem != nullptr) {
            item = ops.makeItem();
            f.fillItem(record, *item);
        }
        ops.resize(m, n, item.get(), &fillFromArchive, &context);
        return;
    }
    ops.clear(m);
    if (n != 0) ops.fill(m, n, &fillFromArchive, &context);
}

// The parts of two-part keys, each as a list of its own.
struct KeyParts {
    std::vector<const void*> first;
    std::vector<const void*> second;
};

KeyParts partsOf(const G2MapOps& ops, const std::vector<const void*>& keys) {
    KeyParts parts;
    parts.first.reserve(keys.size());
    parts.second.reserve(keys.size());
    for (const void* key : keys) {
        parts.first.push_back(ops.keyPart(const_cast<void*>(key), 0));
        parts.second.push_back(ops.keyPart(const_cast<void*>(key), 1));
    }
    return parts;
}

void writeKeys(A& a, const F& f, const G2MapOps& ops, const std::vector<const void*>& keys, const G2String& name) {
    const auto n = static_cast<std::uint32_t>(keys.size());
    if (f.keyTag2 == 0) {
        writeElements(a, f.tag, keysOf(f), keys.data(), n, name);
        return;
    }
    const KeyParts parts = partsOf(ops, keys);
    writeElements(a, f.tag, keysOf(f), parts.first.data(), n, name);
    writeElements(a, f.keyTag2, secondKeysOf(f), parts.second.data(), n, name);
}

// A map along another: its values for the other map's keys, in their order.
void writeValuesAlong(A& a, const G2Object& record, const F& f, const G2String& valueName) {
    const void* m = memberOf(record, f);
    const auto& ops = *static_cast<const G2MapOps*>(f.ops);
    const void* other = f.keysAt(const_cast<G2Object&>(record));
    const auto& otherOps = *static_cast<const G2MapOps*>(f.keysOps);
    if (otherOps.size(other) == 0 && !has(f, F::kWriteEmpty)) {
        writeEmptyCollection(a, f, f.valueTag, valueName);
        return;
    }
    const Entries e = entriesOf(otherOps, other);
    std::vector<const void*> values(e.keys.size());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = ops.valueAt(m, e.keys[i]);
    writeElements(a, f.valueTag, valuesOf(f), values.data(), static_cast<std::uint32_t>(values.size()), valueName);
}

// Lists of numbers, the n-th under tag n: the value item of a map of lists.
constexpr std::size_t kMaxIndexedLists = 255;

class ListsView final : public G2Object {
public:
    ListsView(const F& f, void* const* lists, std::uint32_t n) : f_(f), lists_(lists), n_(n) {}
    void write(G2Archive& a) const override {
        const auto& ops = *static_cast<const G2NumberCollectionOps*>(f_.valueOps);
        for (std::uint32_t i = 0; i < n_; ++i) {
            const std::size_t size = ops.size(lists_[i]);
            const auto tag = static_cast<std::uint8_t>(i + 1);
            if (size != 0) writeTypedArray(a, tag, f_.valueWire, ops.data(lists_[i]), static_cast<std::uint32_t>(size), A::noName());
        }
    }
    void read(G2Archive& a) override {
        const auto& ops = *static_cast<const G2NumberCollectionOps*>(f_.valueOps);
        for (std::uint32_t i = 0; i < n_ && i < kMaxIndexedLists; ++i) {
            const auto tag = static_cast<std::uint8_t>(i + 1);
            if (!a.hasItem(tag)) continue;
            const std::uint32_t count = a.readArrayCount(tag);
            charge(std::uint64_t(count) * ops.elementBytes);
            readTypedArray(a, tag, f_.valueWire, ops.assign(lists_[i], count), count);
        }
    }

private:
    const F& f_;
    void* const* lists_;
    std::uint32_t n_;
};

// name: the key items' name; valueName: the value item's.
void writeMap(A& a, const G2Object& record, const F& f, const G2String& name, const G2String& valueName) {
    if (f.keysAt != nullptr) {
        writeValuesAlong(a, record, f, valueName);
        return;
    }
    const void* m = memberOf(record, f);
    const auto& ops = *static_cast<const G2MapOps*>(f.ops);
    if (ops.size(m) == 0 && !has(f, F::kWriteEmpty)) {
        writeEmptyCollection(a, f, f.tag, name);
        if (f.keyTag2 != 0) writeEmptyCollection(a, f, f.keyTag2, name);
        writeEmptyCollection(a, f, f.valueTag, valueName);
        return;
    }
    Entries e = entriesOf(ops, m);
    if (!has(f, F::kValueLists)) {
        writeKeys(a, f, ops, e.keys, name);
        writeElements(a, f.valueTag, valuesOf(f), e.values.data(), static_cast<std::uint32_t>(e.values.size()),
                      valueName);
        return;
    }
    // Tags 1 to 255 can hold that many lists; the entries beyond are left out.
    if (e.keys.size() > kMaxIndexedLists) {
        e.keys.resize(kMaxIndexedLists);
        e.values.resize(kMaxIndexedLists);
    }
    writeKeys(a, f, ops, e.keys, name);
    a.writeObject(f.valueTag,
                  ListsView(f, const_cast<void* const*>(e.values.data()), static_cast<std::uint32_t>(e.values.size())),
                  valueName);
}

struct MapRead {
    const F* field;
    ElementsRead keys;
    ElementsRead values;
    // Two-part keys: the second parts, and how a key is split.
    ElementsRead secondKeys;
    void* (*keyPart)(void* key, unsigned part);
};

// Hands the keys, or each of their parts, to fill.
template <class Fill>
void fillKeyParts(void* (*keyPart)(void*, unsigned), void* const* keys, std::uint32_t n, const Fill& fill) {
    if (keyPart == nullptr) {
        fill(0, keys);
        return;
    }
    std::vector<void*> parts(n);
    for (unsigned part = 0; part < 2; ++part) {
        for (std::uint32_t i = 0; i < n; ++i) parts[i] = keyPart(keys[i], part);
        fill(part, parts.data());
    }
}

void fillKeys(void* context, void* const* elements, std::uint32_t n) {
    auto* x = static_cast<MapRead*>(context);
    fillKeyParts(x->keyPart, elements, n, [&](unsigned part, void* const* parts) {
        fillFromArchive(part == 0 ? &x->keys : &x->secondKeys, parts, n);
    });
}
void fillValues(void* context, void* const* elements, std::uint32_t n) {
    auto* x = static_cast<MapRead*>(context);
    if (!has(*x->field, F::kValueLists)) {
        fillFromArchive(&x->values, elements, n);
        return;
    }
    A& a = *x->values.archive;
    std::uint8_t type = 0;
    if (!a.hasItem(x->values.tag, &type) || type != A::PATH) return;
    ListsView lists(*x->field, elements, n);
    a.readObject(x->values.tag, lists);
}

void readMap(A& a, G2Object& record, const F& f, const G2RecordLayout& layout) {
    void* m = memberOf(record, f);
    const auto& ops = *static_cast<const G2MapOps*>(f.ops);
    if (!a.hasItem(f.tag)) {
        if (f.mapClear != F::kClearNever) onAbsent(record, f, layout);
        return;
    }
    const std::uint32_t keyCount = a.readArrayCount(f.tag);
    const bool hasValues = a.hasItem(f.valueTag);
    // A missing value item that the map needs raises the archive's code 5.
    // (Lists under their index have no count of their own.)
    const std::uint32_t valueCount =
        !has(f, F::kValueLists) && (hasValues || has(f, F::kValuesNeeded)) ? a.readArrayCount(f.valueTag) : 0;
    bool paired = true;
    std::uint32_t n = keyCount;
    switch (f.pairing) {
        case F::kKeysDrive: break;
        case F::kKeysDriveBoth: paired = hasValues && (f.keyTag2 == 0 || a.hasItem(f.keyTag2)); break;
        case F::kEqualCounts: paired = hasValues && valueCount == keyCount; break;
        case F::kEqualNonZero: paired = hasValues && valueCount == keyCount && keyCount != 0; break;
        case F::kPairByIndex:
            paired = hasValues;
            n = std::min(keyCount, valueCount);
            break;
    }
    switch (f.mapClear) {
        case F::kClearOnKeys: ops.clear(m); break;
        case F::kClearWhenBoth: if (hasValues) ops.clear(m); break;
        case F::kClearWhenPaired: if (paired) ops.clear(m); break;
        case F::kClearNever: break;
    }
    if (!paired || n == 0) return;
    charge(std::uint64_t(n) * ops.entryBytes);
    const std::uint32_t secondCount = f.keyTag2 != 0 && a.hasItem(f.keyTag2) ? a.readArrayCount(f.keyTag2) : 0;
    MapRead context{&f,
                    {&a, f.tag, keysOf(f), n},
                    {&a, f.valueTag, valuesOf(f), valueCount},
                    {&a, f.keyTag2, secondKeysOf(f), secondCount},
                    f.keyTag2 != 0 ? ops.keyPart : nullptr};
    ops.fill(m, n, &fillKeys, &fillValues, &context, has(f, F::kFirstWins));
}

void writeBlock(A& a, const G2Object& record, const F& f, const G2String& name) {
    const auto& bytes = *static_cast<const std::vector<std::uint8_t>*>(memberOf(record, f));
    if (bytes.empty() && !has(f, F::kWriteEmpty)) {
        writeEmptyCollection(a, f, f.tag, name);
        return;
    }
    a.writeBinary(f.tag, bytes.data(), static_cast<std::uint32_t>(bytes.size()), name);
}

void readBlock(A& a, G2Object& record, const F& f, const G2RecordLayout& layout) {
    if (!G2RecordKit::readBinaryItem(a, f.tag, *static_cast<std::vector<std::uint8_t>*>(memberOf(record, f)), kRead))
        onAbsent(record, f, layout);
}

void readSlot(A& a, G2Object& record, const F& f, const G2RecordLayout& layout) {
    void* m = memberOf(record, f);
    const auto& ops = *static_cast<const G2SlotOps*>(f.ops);
    if (!a.hasItem(f.tag)) {
        requirePresent(a, f);
        onAbsent(record, f, layout);
        return;
    }
    charge(ops.objectBytes);
    if (f.make != nullptr) {
        ops.set(m, f.make(a, f.tag));
        return;
    }
    // A new object: the old one stays with its other holders.
    std::unique_ptr<G2Object> object = ops.create();
    if (object == nullptr) return;
    a.readObject(f.tag, *object);
    ops.set(m, std::move(object));
}

// A scalar whose member has the item's own type, straight through.
bool writeSameScalar(A& a, const F& f, const void* m, const G2String& name) {
    switch (f.wire) {
        case A::BOOL: a.writeBool(f.tag, *static_cast<const bool*>(m), name); return true;
        case A::UINT8: a.writeUInt8(f.tag, *static_cast<const std::uint8_t*>(m), name); return true;
        case A::INT8: a.writeInt8(f.tag, *static_cast<const std::int8_t*>(m), name); return true;
        case A::UINT16: a.writeUInt16(f.tag, *static_cast<const std::uint16_t*>(m), name); return true;
        case A::INT16: a.writeInt16(f.tag, *static_cast<const std::int16_t*>(m), name); return true;
        case A::UINT32: a.writeUInt32(f.tag, *static_cast<const std::uint32_t*>(m), name); return true;
        case A::INT32: a.writeInt32(f.tag, *static_cast<const std::int32_t*>(m), name); return true;
        default: return false;
    }
}

bool readSameScalar(A& a, const F& f, void* m) {
    switch (f.wire) {
        case A::BOOL: return a.readBool(f.tag, *static_cast<bool*>(m));
        case A::UINT8: return a.readUInt8(f.tag, *static_cast<std::uint8_t*>(m));
        case A::INT8: return a.readInt8(f.tag, *static_cast<std::int8_t*>(m));
        case A::UINT16: return a.readUInt16(f.tag, *static_cast<std::uint16_t*>(m));
        case A::INT16: return a.readInt16(f.tag, *static_cast<std::int16_t*>(m));
        case A::UINT32: return a.readUInt32(f.tag, *static_cast<std::uint32_t*>(m));
        case A::INT32: return a.readInt32(f.tag, *static_cast<std::int32_t*>(m));
        default: return false;
    }
}

bool sameScalarType(const F& f) {
    return f.wire == f.memory && !has(f, F::kWritesConstant) && f.wire != A::INT64 && f.wire != A::UINT64 &&
           !isFloat(f.wire);
}

void writeField(A& a, const G2Object& record, const F& f, bool tree) {
    std::optional<G2String> holder;
    const G2String& name = nameOf(f.name, tree, holder);
    void* m = memberOf(record, f);
    switch (f.kind) {
        case F::kScalar: {
            if (sameScalarType(f)) {
                writeSameScalar(a, f, m, name);
            } else if (isFloat(f.memory)) {
                writeScalarItem(a, f.tag, f.wire, 0, loadReal(m, f.memory), name);
            } else {
                const std::int64_t v = has(f, F::kWritesConstant) ? f.constant : loadInt(m, f.memory);
                writeScalarItem(a, f.tag, f.wire, v, 0.0, name);
            }
            break;
        }
        case F::kText: a.writeObject(f.tag, *static_cast<const G2Object*>(m), name); break;
        case F::kRecord:
            if (has(f, F::kInline)) G2RecordKit::writeLevels(a, *static_cast<const G2Object*>(m), f.layout());
            else a.writeObject(f.tag, *static_cast<const G2Object*>(m), name);
            break;
        case F::kObject: {
            const auto& ops = *static_cast<const G2ObjectOps*>(f.ops);
            if (ops.scalar != nullptr) writeScalarItem(a, f.tag, f.wire, ops.scalar(m), 0.0, name);
            else a.writeObject(f.tag, *static_cast<const G2Object*>(m), name);
            break;
        }
        case F::kNumbers: writeNumbers(a, record, f, name); break;
        case F::kObjects: writeObjectsField(a, record, f, name); break;
        case F::kMap: {
            std::optional<G2String> valueHolder;
            writeMap(a, record, f, name, nameOf(f.valueName != nullptr ? f.valueName : f.name, tree, valueHolder));
            break;
        }
        case F::kBlock: writeBlock(a, record, f, name); break;
        case F::kSlot: {
            const G2Object* object = static_cast<const G2SlotOps*>(f.ops)->get(m);
            if (object != nullptr) a.writeObject(f.tag, *object, name);
            break;
        }
        case F::kGroup: a.writeObject(f.tag, GroupView(record, f.layout()), name); break;
        case F::kStep: break;
    }
}

void readAllLevels(G2Archive& archive, G2Object& record, const G2RecordLayout& layout);

void readField(A& a, G2Object& record, const F& f, const G2RecordLayout& layout) {
    if (f.readArchive != nullptr) {
        f.readArchive(record, a);
        return;
    }
    void* m = memberOf(record, f);
    switch (f.kind) {
        case F::kScalar: {
            if (sameScalarType(f)) {
                // A read that fails leaves the member as it was.
                if (!readSameScalar(a, f, m)) onAbsent(record, f, layout);
                break;
            }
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
        case F::kText: {
            auto& text = *static_cast<G2Object*>(m);
            if (!a.readObject(f.tag, text)) onAbsent(record, f, layout);
            else charge(kUnitBytes * (has(f, F::kSecret) ? static_cast<G2Secret&>(text).length()
                                                         : static_cast<G2String&>(text).length()));
            break;
        }
        case F::kRecord:
        case F::kObject: {
            if (has(f, F::kInline)) {
                readAllLevels(a, *static_cast<G2Object*>(m), f.layout());
                break;
            }
            const auto* ops = f.kind == F::kObject ? static_cast<const G2ObjectOps*>(f.ops) : nullptr;
            if (ops != nullptr && ops->setScalar != nullptr) {
                std::int64_t v = 0;
                double r = 0.0;
                if (readScalarItem(a, f.tag, f.wire, v, r)) ops->setScalar(m, v);
                else onAbsent(record, f, layout);
                break;
            }
            if (!a.readObject(f.tag, *static_cast<G2Object*>(m))) {
                requirePresent(a, f);
                onAbsent(record, f, layout);
            }
            break;
        }
        case F::kNumbers: readNumbers(a, record, f, layout); break;
        case F::kObjects: readObjectsField(a, record, f, layout); break;
        case F::kMap: readMap(a, record, f, layout); break;
        case F::kBlock: readBlock(a, record, f, layout); break;
        case F::kSlot: readSlot(a, record, f, layout); break;
        case F::kGroup: {
            GroupView view(record, f.layout());
            if (!a.readObject(f.tag, view)) {
                requirePresent(a, f);
                onAbsent(record, f, layout);
            }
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
            if (isFloat(f.wire)) writeRawReal(s, f.wire, loadReal(m, f.memory));
            else writeRawInt(s, f.wire, has(f, F::kWritesConstant) ? f.constant : loadInt(m, f.memory));
            break;
        case F::kText:
        case F::kRecord:
        case F::kObject: static_cast<const G2Object*>(m)->writeRaw(s); break;
        case F::kNumbers: {
            const auto& ops = *static_cast<const G2NumberCollectionOps*>(f.ops);
            const std::size_t n = ops.size(m);
            if (!isFixed(f)) writeRawCount(s, f, n);
            if (isFloat(f.memory)) {
                const auto* data = static_cast<const std::uint8_t*>(ops.data(m));
                for (std::size_t i = 0; i < n; ++i) writeRawReal(s, f.wire, loadReal(data + i * widthOf(f.memory), f.memory));
                break;
            }
            std::vector<std::int64_t> values(n);
            ops.get(m, values.data());
            for (std::int64_t v : values) writeRawInt(s, f.wire, v);
            break;
        }
        case F::kObjects: {
            const auto& ops = *static_cast<const G2ObjectCollectionOps*>(f.ops);
            const std::vector<const void*> elements = elementsOf(ops, m);
            writeRawCount(s, f, elements.size());
            writeRawElements(s, listOf(f), elements.data(), static_cast<std::uint32_t>(elements.size()));
            break;
        }
        case F::kMap: {
            const auto& ops = *static_cast<const G2MapOps*>(f.ops);
            const Entries e = entriesOf(ops, m);
            const auto n = static_cast<std::uint32_t>(e.keys.size());
            writeRawCount(s, f, n);
            if (has(f, F::kRawEntries)) {
                for (std::uint32_t i = 0; i < n; ++i) {
                    writeRawElements(s, keysOf(f), &e.keys[i], 1);
                    writeRawElements(s, valuesOf(f), &e.values[i], 1);
                }
                break;
            }
            if (f.keyTag2 == 0) {
                writeRawElements(s, keysOf(f), e.keys.data(), n);
            } else {
                const KeyParts parts = partsOf(ops, e.keys);
                writeRawElements(s, keysOf(f), parts.first.data(), n);
                writeRawElements(s, secondKeysOf(f), parts.second.data(), n);
            }
            writeRawElements(s, valuesOf(f), e.values.data(), n);
            break;
        }
        case F::kBlock: {
            const auto& bytes = *static_cast<const std::vector<std::uint8_t>*>(m);
            writeRawCount(s, f, bytes.size());
            if (!bytes.empty()) s.writeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            break;
        }
        case F::kGroup: {
            if (!has(f, F::kRawArchive)) {
                G2RecordKit::writeRaw(s, record, f.layout());
                break;
            }
            G2Archive archive;
            archive.attach(s, true);
            G2RecordKit::write(archive, record, f.layout());
            break;
        }
        case F::kSlot: case F::kStep: break;
    }
}

struct RawElementsRead {
    G2Stream* stream;
    Carry carry;
};

void fillFromStream(void* context, void* const* elements, std::uint32_t n) {
    auto* x = static_cast<RawElementsRead*>(context);
    readRawElements(*x->stream, x->carry, elements, n);
}

struct RawMapRead {
    RawElementsRead keys;
    RawElementsRead values;
    RawElementsRead secondKeys;
    void* (*keyPart)(void* key, unsigned part);
};

void fillRawKeys(void* context, void* const* elements, std::uint32_t n) {
    auto* x = static_cast<RawMapRead*>(context);
    fillKeyParts(x->keyPart, elements, n, [&](unsigned part, void* const* parts) {
        fillFromStream(part == 0 ? &x->keys : &x->secondKeys, parts, n);
    });
}
void fillRawValues(void* context, void* const* elements, std::uint32_t n) {
    fillFromStream(&static_cast<RawMapRead*>(context)->values, elements, n);
}

// Entries one after the other: the keys are noted first, then each key is
// read just before its value.
struct RawEntriesRead {
    RawMapRead map;
    std::vector<void*> keys;
};
void noteRawKeys(void* context, void* const* elements, std::uint32_t n) {
    static_cast<RawEntriesRead*>(context)->keys.assign(elements, elements + n);
}
void fillRawEntries(void* context, void* const* elements, std::uint32_t n) {
    auto* x = static_cast<RawEntriesRead*>(context);
    for (std::uint32_t i = 0; i < n; ++i) {
        fillFromStream(&x->map.keys, &x->keys[i], 1);
        fillFromStream(&x->map.values, &elements[i], 1);
    }
}

void readRawField(G2Stream& s, G2Object& record, const F& f) {
    void* m = memberOf(record, f);
    switch (f.kind) {
        case F::kScalar:
            if (isFloat(f.wire)) storeReal(m, f.memory, readRawReal(s, f.wire));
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
            // Emptied before the count is read, unless a count of 0 keeps the elements.
            const bool zeroKeeps = has(f, F::kRawEmptyKeeps);
            if (!isFixed(f) && !has(f, F::kRawAppends) && !zeroKeeps) ops.clear(m);
            const std::uint32_t n = isFixed(f) ? f.fixedCount : readRawCount(s, f);
            if (zeroKeeps && n == 0) break;
            if (zeroKeeps && !has(f, F::kRawAppends)) ops.clear(m);
            checkRawCount(s, n, widthOf(f.wire), ops.elementBytes);
            if (isFloat(f.memory)) {
                std::vector<double> reals(n);
                for (std::uint32_t i = 0; i < n; ++i) reals[i] = readRawReal(s, f.wire);
                auto* data = static_cast<std::uint8_t*>(isFixed(f) ? const_cast<void*>(ops.data(m)) : ops.assign(m, n));
                for (std::uint32_t i = 0; i < n; ++i) storeReal(data + i * widthOf(f.memory), f.memory, reals[i]);
                break;
            }
            std::vector<std::int64_t> values;
            readRawInts(s, f.wire, n, values);
            ops.insert(m, values.data(), values.size());
            break;
        }
        case F::kObjects: {
            const auto& ops = *static_cast<const G2ObjectCollectionOps*>(f.ops);
            if (has(f, F::kRawSignedCount)) {
                // A count of 0 or less: nothing follows and the list stays.
                const auto n = static_cast<std::int32_t>(s.readUInt32());
                if (n <= 0) break;
                checkRawCount(s, static_cast<std::uint32_t>(n), minimumRawSizeOf(listOf(f)), ops.elementBytes);
                ops.clear(m);
                RawElementsRead context{&s, listOf(f)};
                ops.fill(m, static_cast<std::uint32_t>(n), &fillFromStream, &context);
                break;
            }
            ops.clear(m);
            const std::uint32_t n = readRawCount(s, f);
            checkRawCount(s, n, minimumRawSizeOf(listOf(f)), ops.elementBytes);
            if (n == 0) break;
            RawElementsRead context{&s, listOf(f)};
            ops.fill(m, n, &fillFromStream, &context);
            break;
        }
        case F::kMap: {
            const auto& ops = *static_cast<const G2MapOps*>(f.ops);
            ops.clear(m);
            const std::uint32_t n = readRawCount(s, f);
            checkRawCount(s, n, minimumRawSizeOf(keysOf(f)) + secondKeyRawSize(f) + minimumRawSizeOf(valuesOf(f)),
                          ops.entryBytes);
            if (n == 0) break;
            RawMapRead context{
                {&s, keysOf(f)}, {&s, valuesOf(f)}, {&s, secondKeysOf(f)}, f.keyTag2 != 0 ? ops.keyPart : nullptr};
            if (has(f, F::kRawEntries)) {
                RawEntriesRead entries{context, {}};
                ops.fill(m, n, &noteRawKeys, &fillRawEntries, &entries, has(f, F::kFirstWins));
                break;
            }
            ops.fill(m, n, &fillRawKeys, &fillRawValues, &context, has(f, F::kFirstWins));
            break;
        }
        case F::kBlock: {
            const std::uint32_t n = readRawCount(s, f);
            checkRawCount(s, n, 1, 1);
            std::vector<std::uint8_t> bytes(n);
            if (n != 0) s.readBytes(bytes.data(), n);
            *static_cast<std::vector<std::uint8_t>*>(m) = std::move(bytes);
            break;
        }
        case F::kGroup: {
            if (!has(f, F::kRawArchive)) {
                readRawLevel(s, record, f.layout());
                break;
            }
            // The archive takes the rest of the stream.
            G2Archive archive;
            archive.attach(s, false);
            readLevel(archive, record, f.layout());
            s.seek(s.size());
            break;
        }
        case F::kSlot: case F::kStep: break;
    }
}

// ---- text form --------------------------------------------------------------------------

void describeNumber(G2String& out, const void* p, std::uint8_t memory) {
    if (isFloat(memory)) out.appendFormat(u"%g", loadReal(p, memory));
    else if (memory == A::BOOL) out += loadInt(p, memory) ? u"true" : u"false";
    else if (memory == A::UINT64) out.appendFormat(u"%llu", static_cast<std::uint64_t>(loadInt(p, memory)));
    else out.appendFormat(u"%lld", loadInt(p, memory));
}

void describeList(G2String& out, const G2NumberCollectionOps& ops, const void* list, std::uint8_t memory) {
    const std::size_t n = ops.size(list);
    out += u'[';
    if (isFloat(memory)) {
        const auto* data = static_cast<const std::uint8_t*>(ops.data(list));
        for (std::size_t i = 0; i < n; ++i) {
            if (i != 0) out += u", ";
            describeNumber(out, data + i * widthOf(memory), memory);
        }
    } else {
        std::vector<std::int64_t> values(n);
        ops.get(list, values.data());
        for (std::size_t i = 0; i < n; ++i) {
            if (i != 0) out += u", ";
            if (memory == A::UINT64) out.appendFormat(u"%llu", static_cast<std::uint64_t>(values[i]));
            else out.appendFormat(u"%lld", values[i]);
        }
    }
    out += u']';
}

void describeElement(G2String& out, const Carry& c, const void* element) {
    switch (c.carrier) {
        case F::kNumber: describeNumber(out, element, c.memory); break;
        case F::kTexts: out.appendFormat(u"\"%@\"", objectOrEmpty(element)); break;
        case F::kRecords:
            if (element == nullptr) out += u"null";
            else G2RecordKit::describe(out, *static_cast<const G2Object*>(element), c.layout());
            break;
    }
}

void describeObject(G2String& out, const G2Object& object) {
    if (const auto* r = dynamic_cast<const G2RecordObject*>(&object)) out += r->describe();
    else out.appendFormat(u"%@", object);
}

void describeValue(G2String& out, const G2Object& record, const F& f) {
    void* m = memberOf(record, f);
    switch (f.kind) {
        case F::kScalar: describeNumber(out, m, f.memory); break;
        case F::kText: out.appendFormat(u"\"%@\"", *static_cast<const G2Object*>(m)); break;
        case F::kRecord: out += G2RecordKit::describeLevels(*static_cast<const G2Object*>(m), f.layout()); break;
        case F::kObject: out.appendFormat(u"%@", *static_cast<const G2Object*>(m)); break;
        case F::kNumbers: describeList(out, *static_cast<const G2NumberCollectionOps*>(f.ops), m, f.memory); break;
        case F::kObjects: {
            const std::vector<const void*> elements = elementsOf(*static_cast<const G2ObjectCollectionOps*>(f.ops), m);
            out += u'[';
            for (std::size_t i = 0; i < elements.size(); ++i) {
                if (i != 0) out += u", ";
                describeElement(out, listOf(f), elements[i]);
            }
            out += u']';
            break;
        }
        case F::kMap: {
            const auto& ops = *static_cast<const G2MapOps*>(f.ops);
            const Entries e = entriesOf(ops, m);
            out += u'{';
            for (std::size_t i = 0; i < e.keys.size(); ++i) {
                if (i != 0) out += u", ";
                if (f.keyTag2 != 0) {
                    void* key = const_cast<void*>(e.keys[i]);
                    out += u'(';
                    describeNumber(out, ops.keyPart(key, 0), f.memory);
                    out += u", ";
                    describeNumber(out, ops.keyPart(key, 1), f.keyMemory2);
                    out += u')';
                } else {
                    describeElement(out, keysOf(f), e.keys[i]);
                }
                if (has(f, F::kValueLists)) {
                    out += u": ";
                    describeList(out, *static_cast<const G2NumberCollectionOps*>(f.valueOps), e.values[i], f.valueMemory);
                    continue;
                }
                out += u": ";
                describeElement(out, valuesOf(f), e.values[i]);
            }
            out += u'}';
            break;
        }
        case F::kBlock:
            out.appendFormat(u"<%u bytes>", static_cast<unsigned>(static_cast<const std::vector<std::uint8_t>*>(m)->size()));
            break;
        case F::kSlot: {
            const G2Object* object = static_cast<const G2SlotOps*>(f.ops)->get(m);
            if (object == nullptr) out += u"null";
            else describeObject(out, *object);
            break;
        }
        case F::kGroup: G2RecordKit::describe(out, record, f.layout()); break;
        case F::kStep: break;
    }
}

// ---- equality -----------------------------------------------------------------------

bool sameObject(const G2Object* x, const G2Object* y) {
    if (x == y) return true;
    if (x == nullptr || y == nullptr) return false;
    const auto* rx = dynamic_cast<const G2RecordObject*>(x);
    const auto* ry = dynamic_cast<const G2RecordObject*>(y);
    if (rx == nullptr || ry == nullptr) return false;
    return &rx->objectLayout() == &ry->objectLayout() && G2RecordKit::equalLevels(*rx, *ry, rx->objectLayout());
}

bool equalField(const G2Object& a, const G2Object& b, const F& f) {
    const void* x = memberOf(a, f);
    const void* y = memberOf(b, f);
    switch (f.kind) {
        case F::kScalar:
            return isFloat(f.memory) ? loadReal(x, f.memory) == loadReal(y, f.memory)
                                     : loadInt(x, f.memory) == loadInt(y, f.memory);
        case F::kText: return has(f, F::kSecret) ? sameText<G2Secret>(x, y) : sameText<G2String>(x, y);
        case F::kRecord:
            return G2RecordKit::equalLevels(*static_cast<const G2Object*>(x), *static_cast<const G2Object*>(y),
                                            f.layout());
        case F::kObject:
            return static_cast<const G2ObjectOps*>(f.ops)->equal(static_cast<const G2Object*>(x),
                                                                 static_cast<const G2Object*>(y));
        case F::kNumbers: return static_cast<const G2NumberCollectionOps*>(f.ops)->equal(x, y);
        case F::kObjects: return static_cast<const G2ObjectCollectionOps*>(f.ops)->equal(x, y);
        case F::kMap: return static_cast<const G2MapOps*>(f.ops)->equal(x, y);
        case F::kBlock:
            return *static_cast<const std::vector<std::uint8_t>*>(x) == *static_cast<const std::vector<std::uint8_t>*>(y);
        case F::kSlot: {
            const auto& ops = *static_cast<const G2SlotOps*>(f.ops);
            return sameObject(ops.get(x), ops.get(y));
        }
        case F::kGroup: return G2RecordKit::equal(a, b, f.layout());
        case F::kStep: return true;
    }
    return true;
}

// Whether the items of the level let the field be read: an older form only
// where the current item is absent, a part of the current form only with
// its companion item.
bool gatesOpen(const F& f, A& a) {
    if (has(f, F::kFallback) && a.hasItem(f.fallbackTag)) return false;
    return !has(f, F::kReadWith) || a.hasItem(f.fallbackTag);
}

// The row of a parts level that stands for a part id (the first with that
// tag), or null.
const F* partRow(const G2RecordLayout& parts, std::uint8_t id) {
    for (std::uint32_t i = 0; i < parts.fieldCount; ++i) {
        const F& f = parts.fields[i];
        if (f.kind != F::kStep && f.tag == id) return &f;
    }
    return nullptr;
}

// A selection step: the parts the record selects, in the selection's order.
void writeSelected(A& a, const G2Object& record, const F& step) {
    const std::vector<std::uint8_t>* ids = step.selection(record);
    if (ids == nullptr) return;
    const G2RecordLayout& parts = step.layout();
    const bool tree = a.isTreedArchive();
    for (const std::uint8_t id : *ids) {
        const F* f = partRow(parts, id);
        if (f == nullptr || !inThisArchive(*f, a)) continue;
        if (f->writeArchive != nullptr) f->writeArchive(record, a);
        else writeField(a, record, *f, tree);
    }
}

void readSelected(A& a, G2Object& record, const F& step) {
    const std::vector<std::uint8_t>* ids = step.selection(record);
    if (ids == nullptr) return;
    const G2RecordLayout& parts = step.layout();
    // The ids are copied: reading a part may not change the selection, but the
    // walk must not depend on that.
    const std::vector<std::uint8_t> selected = *ids;
    for (const std::uint8_t id : selected) {
        const F* f = partRow(parts, id);
        if (f != nullptr && inThisArchive(*f, a) && gatesOpen(*f, a)) readField(a, record, *f, parts);
    }
}

void readFields(G2Archive& archive, G2Object& record, const G2RecordLayout& layout) {
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const F& f = layout.fields[i];
        if (!inThisArchive(f, archive) || has(f, F::kWriteOnly) || !archiveConditionHolds(f, record)) continue;
        if (!gatesOpen(f, archive)) continue;
        if (f.kind == F::kStep) {
            if (f.readArchive != nullptr) f.readArchive(record, archive);
            else if (f.selection != nullptr) readSelected(archive, record, f);
            continue;
        }
        if (has(f, F::kGuarded)) {
            G2ArchiveLevel level(archive);
            try {
                readField(archive, record, f, layout);
            } catch (const G2Exception&) {
                // This field keeps what it has; reading goes on at this level.
                level.restore();
            }
        } else {
            readField(archive, record, f, layout);
        }
    }
}

void readRawFields(G2Stream& stream, G2Object& record, const G2RecordLayout& layout) {
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const F& f = layout.fields[i];
        if (!inRaw(f) || has(f, F::kWriteOnly) || !conditionHolds(f, record)) continue;
        if (f.kind == F::kStep) {
            if (f.readRawFn != nullptr) f.readRawFn(record, stream);
            continue;
        }
        if (f.tail != F::kTailRequired && stream.remaining() <= 0) {
            // An older, shorter form ends before this field.
            if (f.tail == F::kTailResets) resetField(record, f);
            continue;
        }
        if (has(f, F::kGuarded | F::kRawGuarded)) {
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
}

bool baseFirst(const G2RecordLayout& layout) { return !(layout.flags & G2RecordLayout::kBaseAfter); }

// One level, inside the scope of a record read.
void readLevel(G2Archive& archive, G2Object& record, const G2RecordLayout& layout) {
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

void readRawLevel(G2Stream& stream, G2Object& record, const G2RecordLayout& layout) {
    if (layout.flags & G2RecordLayout::kNoRawForm) return;
    try {
        readRawFields(stream, record, layout);
    } catch (const G2Exception&) {
        if (!(layout.flags & G2RecordLayout::kSwallowRawErrors)) throw;
    }
}

void readAllLevels(G2Archive& archive, G2Object& record, const G2RecordLayout& layout) {
    if (layout.base != nullptr && baseFirst(layout)) readAllLevels(archive, record, layout.base());
    readLevel(archive, record, layout);
    if (layout.base != nullptr && !baseFirst(layout)) readAllLevels(archive, record, layout.base());
}

void readAllRawLevels(G2Stream& stream, G2Object& record, const G2RecordLayout& layout) {
    if (layout.base != nullptr && baseFirst(layout)) readAllRawLevels(stream, record, layout.base());
    readRawLevel(stream, record, layout);
    if (layout.base != nullptr && !baseFirst(layout)) readAllRawLevels(stream, record, layout.base());
}

}  // namespace

namespace {
G2Time& timeAt(void* p) {
    return static_cast<G2Time&>(*static_cast<G2Object*>(p));
}
const G2Time& timeAt(const void* p) {
    return static_cast<const G2Time&>(*static_cast<const G2Object*>(p));
}
}  // namespace

const G2ObjectOps kPackedTimeOps = {
    [](const void* a, const void* b) { return timeAt(a) == timeAt(b); },
    [](void* p) { timeAt(p) = G2Time(); },
    [](const void* p) -> std::int64_t { return timeAt(p).packedValue(); },
    [](void* p, std::int64_t v) { timeAt(p).setPackedValue(static_cast<std::uint32_t>(v)); },
};

namespace G2RecordKit {

void chargeDecode(std::uint64_t bytes) {
    charge(bytes);
}

bool readBinaryItem(G2Archive& archive, std::uint8_t tag, std::vector<std::uint8_t>& bytes, const char16_t* where) {
    std::uint8_t type = 0;
    std::uint32_t size = 0;
    if (!archive.hasItem(tag, &type, &size)) return false;
    if (type != G2Archive::BINARY) throw G2Exception(G2String(where), G2Archive::kTypeMismatch);
    charge(size);
    std::vector<std::uint8_t> read(size);
    archive.readBinary(tag, read.data(), size);
    bytes = std::move(read);
    return true;
}

void write(G2Archive& archive, const G2Object& record, const G2RecordLayout& layout) {
    const bool tree = archive.isTreedArchive();
    try {
        for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
            const F& f = layout.fields[i];
            if (!inThisArchive(f, archive) || has(f, F::kReadOnly) || !archiveConditionHolds(f, record)) continue;
            if (f.writeWhen != nullptr && !f.writeWhen(record)) continue;
            if (f.writeArchive != nullptr) {
                f.writeArchive(record, archive);
            } else if (f.source != nullptr) {
                const std::unique_ptr<G2Object> other = f.source(record, archive);
                writeField(archive, other != nullptr ? *other : record, f, tree);
            } else if (f.kind != F::kStep) {
                writeField(archive, record, f, tree);
            }
            else if (f.selection != nullptr) writeSelected(archive, record, f);
        }
    } catch (const G2Exception&) {
        if (!(layout.flags & G2RecordLayout::kSwallowArchiveErrors) ||
            (layout.flags & G2RecordLayout::kWriteErrorsPass)) {
            throw;
        }
    }
}

void read(G2Archive& archive, G2Object& record, const G2RecordLayout& layout) {
    DecodeScope scope(&archiveSize, &archive);
    readLevel(archive, record, layout);
}

void writeRaw(G2Stream& stream, const G2Object& record, const G2RecordLayout& layout) {
    if (layout.flags & G2RecordLayout::kNoRawForm) return;
    try {
        for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
            const F& f = layout.fields[i];
            if (!inRaw(f) || !conditionHolds(f, record)) continue;
            if (f.writeRawFn != nullptr) f.writeRawFn(record, stream);
            else if (f.kind != F::kStep) writeRawField(stream, record, f);
        }
    } catch (const G2Exception&) {
        if (!(layout.flags & G2RecordLayout::kSwallowRawErrors) || (layout.flags & G2RecordLayout::kWriteErrorsPass)) {
            throw;
        }
    }
}

void readRaw(G2Stream& stream, G2Object& record, const G2RecordLayout& layout) {
    DecodeScope scope(&streamLeft, &stream);
    readRawLevel(stream, record, layout);
}

bool equal(const G2Object& a, const G2Object& b, const G2RecordLayout& layout) {
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const F& f = layout.fields[i];
        if (f.kind == F::kStep) {
            if (f.equalFn != nullptr && !f.equalFn(a, b)) return false;
            if (f.selection != nullptr && !equal(a, b, f.layout())) return false;
            continue;
        }
        if (has(f, F::kNoEquality)) continue;
        if (!equalField(a, b, f)) return false;
    }
    return true;
}

void describe(G2String& out, const G2Object& record, const G2RecordLayout& layout) {
    out += layout.name;
    out += u'{';
    bool first = true;
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const F& f = layout.fields[i];
        if (f.kind == F::kStep && f.selection == nullptr) continue;
        if (!first) out += u", ";
        if (f.kind == F::kStep) {
            // A selection of parts: every part, selected or not.
            first = false;
            describe(out, record, f.layout());
            continue;
        }
        first = false;
        if (f.name != nullptr) out += f.name;
        else out.appendFormat(u"%u", static_cast<unsigned>(f.tag));
        if (f.valueName != nullptr) {
            out += u'/';
            out += f.valueName;
        }
        out += u'=';
        if (has(f, F::kSecret | F::kConcealed)) out += u"***";
        else describeValue(out, record, f);
    }
    out += u'}';
}

void applyAbsent(G2Object& record, const G2RecordLayout& layout) {
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const F& f = layout.fields[i];
        if (f.kind == F::kStep || !inArchive(f) || has(f, F::kWriteOnly)) continue;
        onAbsent(record, f, layout);
    }
}

void writeLevels(G2Archive& archive, const G2Object& record, const G2RecordLayout& layout) {
    if (layout.base != nullptr && baseFirst(layout)) writeLevels(archive, record, layout.base());
    write(archive, record, layout);
    if (layout.base != nullptr && !baseFirst(layout)) writeLevels(archive, record, layout.base());
}

void readLevels(G2Archive& archive, G2Object& record, const G2RecordLayout& layout) {
    DecodeScope scope(&archiveSize, &archive);
    readAllLevels(archive, record, layout);
}

void writeRawLevels(G2Stream& stream, const G2Object& record, const G2RecordLayout& layout) {
    if (layout.base != nullptr && baseFirst(layout)) writeRawLevels(stream, record, layout.base());
    writeRaw(stream, record, layout);
    if (layout.base != nullptr && !baseFirst(layout)) writeRawLevels(stream, record, layout.base());
}

void readRawLevels(G2Stream& stream, G2Object& record, const G2RecordLayout& layout) {
    DecodeScope scope(&streamLeft, &stream);
    readAllRawLevels(stream, record, layout);
}

bool equalLevels(const G2Object& a, const G2Object& b, const G2RecordLayout& layout) {
    if (layout.base != nullptr && !equalLevels(a, b, layout.base())) return false;
    return equal(a, b, layout);
}

G2String describeLevels(const G2Object& record, const G2RecordLayout& layout) {
    G2String text;
    if (layout.base != nullptr) text = describeLevels(record, layout.base());
    describe(text, record, layout);
    return text;
}

void applyAbsentLevels(G2Object& record, const G2RecordLayout& layout) {
    if (layout.base != nullptr) applyAbsentLevels(record, layout.base());
    applyAbsent(record, layout);
}

std::uint32_t minimumRawSize(const G2RecordLayout& layout) {
    std::uint32_t size = layout.base != nullptr ? minimumRawSize(layout.base()) : 0;
    if (layout.flags & G2RecordLayout::kNoRawForm) return size;
    for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
        const F& f = layout.fields[i];
        if (!inRaw(f) || f.tail != F::kTailRequired || has(f, F::kGuarded | F::kRawGuarded)) continue;
        if (f.readRawFn != nullptr || f.condition != nullptr) continue;  // a named reader or a condition may take any size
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
            case F::kObjects: case F::kMap: case F::kBlock: size += has(f, F::kRawCount8) ? 1 : 4; break;
            case F::kGroup:
                size += has(f, F::kRawArchive) ? G2Archive::kHeaderSize + G2Archive::kItemHeaderSize
                                               : minimumRawSize(f.layout());
                break;
            case F::kObject: case F::kSlot: case F::kStep: break;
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
    if (f == nullptr || f->kind != F::kNumbers || isFixed(*f) || isFloat(f->memory)) return false;
    static_cast<const G2NumberCollectionOps*>(f->ops)->insert(memberOf(record, *f), &value, 1);
    return true;
}

bool eraseNumber(G2Object& record, const G2RecordLayout& layout, std::uint8_t tag, std::int64_t value) {
    const F* f = fieldByTag(layout, tag);
    if (f == nullptr || f->kind != F::kNumbers || isFixed(*f) || isFloat(f->memory)) return false;
    static_cast<const G2NumberCollectionOps*>(f->ops)->erase(memberOf(record, *f), value);
    return true;
}

namespace {

struct ElementScalars {
    const G2RecordLayout* layout;
    const std::pair<std::uint8_t, std::int64_t>* scalars;
    std::size_t count;
    bool stored;
};

void setElementScalars(void* context, void* const* elements, std::uint32_t n) {
    auto* x = static_cast<ElementScalars*>(context);
    for (std::uint32_t i = 0; i < n; ++i) {
        auto& element = *static_cast<G2Object*>(elements[i]);
        for (std::size_t k = 0; k < x->count; ++k) {
            x->stored = setScalar(element, *x->layout, x->scalars[k].first, x->scalars[k].second) && x->stored;
        }
    }
}

}  // namespace

bool insertRecord(G2Object& record, const G2RecordLayout& layout, std::uint8_t tag,
                  const std::pair<std::uint8_t, std::int64_t>* scalars, std::size_t count) {
    const F* f = fieldByTag(layout, tag);
    if (f == nullptr || f->kind != F::kObjects || f->carrier != F::kRecords || f->layout == nullptr) return false;
    ElementScalars context{&f->layout(), scalars, count, true};
    static_cast<const G2ObjectCollectionOps*>(f->ops)->fill(memberOf(record, *f), 1, &setElementScalars, &context);
    return context.stored;
}

bool clearField(G2Object& record, const G2RecordLayout& layout, std::uint8_t tag) {
    const F* f = fieldByTag(layout, tag);
    if (f == nullptr) return false;
    switch (f->kind) {
        case F::kText: case F::kNumbers: case F::kObjects: case F::kMap: case F::kBlock: {
            F cleared = *f;
            cleared.absent = F::kAbsentResets;
            resetField(record, cleared);
            return true;
        }
        default: return false;
    }
}

std::unique_ptr<G2Object> createFromArchive(G2Archive& archive, std::uint8_t tag, std::uint8_t keyTag,
                                            std::uint8_t keyType, std::unique_ptr<G2Object> (*make)(std::int64_t key)) {
    if (!archive.hasItem(tag)) return nullptr;
    std::int64_t key = 0;
    archive.pathInto(tag);
    try {
        double real = 0;
        readScalarItem(archive, keyTag, keyType, key, real);
    } catch (const G2Exception&) {
        archive.pathOut();
        throw;
    }
    archive.pathOut();
    std::unique_ptr<G2Object> object = make(key);
    if (object != nullptr) archive.readObject(tag, *object);
    return object;
}

}  // namespace G2RecordKit

// ---- G2RecordObject ---------------------------------------------------------------------

std::unique_ptr<G2Object> G2RecordObject::clone() const {
    const G2RecordLayout& layout = objectLayout();
    return layout.clone != nullptr ? layout.clone(*this) : nullptr;
}

void G2RecordObject::write(G2Archive& archive) const { G2RecordKit::writeLevels(archive, *this, objectLayout()); }

void G2RecordObject::read(G2Archive& archive) { G2RecordKit::readLevels(archive, *this, objectLayout()); }

void G2RecordObject::writeRaw(G2Stream& stream) const { G2RecordKit::writeRawLevels(stream, *this, objectLayout()); }

void G2RecordObject::readRaw(G2Stream& stream) { G2RecordKit::readRawLevels(stream, *this, objectLayout()); }

G2String G2RecordObject::toString() const {
    for (const G2RecordLayout* layout = &objectLayout(); layout != nullptr;
         layout = layout->base != nullptr ? &layout->base() : nullptr) {
        if (layout->flags & G2RecordLayout::kTextForm) return G2RecordKit::describeLevels(*this, *layout);
    }
    return G2String();
}

G2String G2RecordObject::describe() const { return G2RecordKit::describeLevels(*this, objectLayout()); }

void G2RecordObject::applyAbsent() { G2RecordKit::applyAbsentLevels(*this, objectLayout()); }

}  // namespace Ovix
