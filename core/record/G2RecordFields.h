#pragma once
// The record kit, field half: the field descriptor, its factories, the
// container operations and the mix-in's member definitions. Include it only
// in the .cpp that defines a record's layout; record headers include
// core/G2Record.h.
//
// A layout is a constexpr array of G2RecordField in write order:
//
//   const G2RecordLayout& RemotePtzCaps::recordLayout() {
//       using C = RemotePtzCaps;
//       using namespace G2RecordKit;
//       static constexpr G2RecordField kFields[] = {
//           boolean<&C::flag1>(1),
//           numbers<&C::list2>(2).rawGuarded(),
//           uint8<&C::value3>(3).rawTail(G2RecordField::kTailKeeps),
//           uint8<&C::value4>(4).keep().rawTail(G2RecordField::kTailKeeps),
//       };
//       static constexpr G2RecordLayout kLayout = layoutOf(u"RemotePtzCaps", kFields, G2RecordLayout::kAbsentResets);
//       return kLayout;
//   }
//   template class Ovix::G2Record<RemotePtzCaps>;
//
// Member access goes through one tiny accessor function per field; the
// walking, conversion and checking code is in G2Record.cpp. Containers are
// handled through small operation tables: the common number containers are
// instantiated once in G2Record.cpp, others (record sets with a comparator,
// maps) where their layout is defined.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/record/G2Record.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"

namespace Ovix {

// ---- operation tables of the container kinds ----------------------------------

// A collection of numbers (set, hash set or sequence of an integer type).
struct G2NumberCollectionOps {
    std::size_t (*size)(const void* c);
    void (*clear)(void* c);
    // The elements in iteration order, widened to 64 bits, into out[0..size).
    void (*get)(const void* c, std::int64_t* out);
    // Adds n values in order (a set keeps the first of equal values).
    void (*insert)(void* c, const std::int64_t* values, std::size_t n);
    // Removes every element equal to value.
    void (*erase)(void* c, std::int64_t value);
    bool (*equal)(const void* a, const void* b);
};

// A collection of records (sequence, or ordered set with a comparator).
struct G2RecordCollectionOps {
    std::size_t (*size)(const void* c);
    void (*clear)(void* c);
    // Calls visit(context, element) for each element in iteration order.
    void (*forEach)(const void* c, void (*visit)(void* context, const G2Object& element), void* context);
    // Makes n default elements, lets fill(context, elements, n) fill them and
    // adds them to the collection in order (a set keeps the first of equals).
    void (*fill)(void* c, std::uint32_t n, void (*fill)(void* context, G2Object* const* elements, std::uint32_t n),
                 void* context);
    bool (*equal)(const void* a, const void* b);
};

// A map from numbers to numbers, written as two arrays.
struct G2NumberMapOps {
    std::size_t (*size)(const void* m);
    void (*clear)(void* m);
    // Keys and values in iteration order.
    void (*get)(const void* m, std::int64_t* keys, std::int64_t* values);
    // Sets the entry of key (firstWins: an existing entry stays).
    void (*put)(void* m, std::int64_t key, std::int64_t value, bool firstWins);
    bool (*equal)(const void* a, const void* b);
};

// A map from numbers to kit records, written as a key array and an object list.
struct G2RecordMapOps {
    std::size_t (*size)(const void* m);
    void (*clear)(void* m);
    // Calls visit(context, key, value) for each entry in key order.
    void (*forEach)(const void* m, void (*visit)(void* context, std::int64_t key, const G2Object& value),
                    void* context);
    // Makes n default values, lets fill(context, values, n) fill them and
    // stores value i under keys[i] (firstWins: an existing entry stays, else
    // the last value of a repeated key wins).
    void (*fill)(void* m, const std::int64_t* keys, std::uint32_t n,
                 void (*fill)(void* context, G2Object* const* values, std::uint32_t n), void* context,
                 bool firstWins);
    bool (*equal)(const void* a, const void* b);
};

// A nested G2Object that is no record of the kit (G2Time, G2Uuid, ...).
struct G2ObjectOps {
    bool (*equal)(const void* a, const void* b);
    // Back to a default-constructed value.
    void (*reset)(void* object);
};

// The archive level a read starts at. A read that fails can leave the binary
// archive inside the level of the item it failed on; code that catches the
// error and reads on goes back with restore().
class G2ArchiveLevel {
public:
    explicit G2ArchiveLevel(G2Archive& archive);
    void restore();

private:
    G2Archive& archive_;
    std::vector<std::uint8_t> path_;
};

// ---- the field descriptor --------------------------------------------------------

struct G2RecordField {
    enum Kind : std::uint8_t {
        kScalar,   // one typed item / fixed-width raw value
        kText,     // G2String or G2Secret (kSecret): nested object / its raw form
        kRecord,   // a nested record of the kit
        kObject,   // another nested G2Object (compared with ==)
        kNumbers,  // number collection: array item / count + elements
        kRecords,  // record collection: object list / count + raw forms
        kMap,      // number map: key array + value array / count, keys, values
        kStep,     // a named function at its position
        kRecordMap,  // number -> record map: key array + object list / count, keys, raw forms
        kGroup,      // fields of the same record in a nested PATH / in place
    };
    // What a read does when the tag is absent.
    enum Absent : std::uint8_t {
        kAbsentByLayout,  // the layout's rule (kAbsentResets or keep)
        kAbsentKeeps,
        kAbsentResets,    // scalars take absentValue; texts and collections are emptied;
                          // nested records take their own absent values
        kAbsentCustom,    // absentFn decides
    };
    // Raw reader when the stream has no bytes left before this field.
    enum Tail : std::uint8_t {
        kTailRequired,  // read anyway (the stream raises)
        kTailKeeps,     // the field keeps its value
        kTailResets,    // the field takes its absent value (as kAbsentResets)
    };
    enum Options : std::uint16_t {
        kArchiveOnly = 0x0001,   // not in the raw form
        kRawOnly = 0x0002,       // not in the archive form
        kMemoryOnly = 0x0004,    // in neither form; compared and described only
        kWriteEmpty = 0x0008,    // an empty collection is written (count 0)
        kNoEmptyNode = 0x0010,   // an empty collection leaves no node in a tree archive either
        kRawCount8 = 0x0020,     // raw count is one byte; more than 255 elements raise
        kGuarded = 0x0040,       // a G2Exception reading this field (archive or raw) is caught
        kRawGuarded = 0x0080,    // the same, raw form only
        kWritesConstant = 0x0100,  // writes `constant`, not the member
        kEqualCounts = 0x0200,   // map: read only when both arrays are present with equal counts
        kFirstWins = 0x0400,     // map: the first value of a repeated key stays
        kEmptyKeeps = 0x0800,    // collection: a present item without elements leaves it as it is
        kRawAppends = 0x1000,    // numbers: the raw read adds to the collection without emptying it
        kFixedSize = 0x2000,     // numbers: a fixed-size array (fixedCount elements, no raw count)
        kSecret = 0x4000,        // a G2Secret text (password, token, key): described as "***", never its value
    };

    using ArchiveWriteFn = void (*)(const G2Object& record, G2Archive& archive);
    using ArchiveReadFn = void (*)(G2Object& record, G2Archive& archive);
    using RawWriteFn = void (*)(const G2Object& record, G2Stream& stream);
    using RawReadFn = void (*)(G2Object& record, G2Stream& stream);
    using AbsentFn = void (*)(G2Object& record);
    using WhenFn = bool (*)(const G2Object& record);

    Kind kind = kScalar;
    std::uint8_t tag = 0;          // archive tag (map: the key array's tag)
    std::uint8_t valueTag = 0;     // map: the value array's tag
    std::uint8_t wire = 0;         // G2Archive::Type of the scalar / the elements / the map keys
    std::uint8_t memory = 0;       // G2Archive::Type of the member / its elements / the map keys
    std::uint8_t valueWire = 0;    // map values
    std::uint8_t valueMemory = 0;
    Absent absent = kAbsentByLayout;
    Tail tail = kTailRequired;
    std::uint16_t options = 0;
    std::int64_t absentValue = 0;  // scalar value stored for an absent tag
    std::int64_t constant = 0;     // kWritesConstant
    std::uint32_t fixedCount = 0;  // kFixedSize: the number of elements
    // The member inside the record (for nested objects: as G2Object*).
    void* (*at)(G2Object& record) = nullptr;
    // kNumbers: G2NumberCollectionOps; kRecords: G2RecordCollectionOps;
    // kMap: G2NumberMapOps; kObject: G2ObjectOps.
    const void* ops = nullptr;
    // kRecord, kRecords: the nested / element record's layout.
    const G2RecordLayout& (*layout)() = nullptr;
    // Replacements of the four forms (kStep: the step itself; null: nothing).
    ArchiveWriteFn writeArchive = nullptr;
    ArchiveReadFn readArchive = nullptr;
    RawWriteFn writeRawFn = nullptr;
    RawReadFn readRawFn = nullptr;
    AbsentFn absentFn = nullptr;
    // The archive form writes the field only when writeWhen(record) is true
    // (null: always); reading does not depend on it.
    WhenFn writeWhen = nullptr;
    const char16_t* name = nullptr;  // archive item name and text label

    // ---- modifiers (each returns a changed copy) -----------------------------------

    constexpr G2RecordField keep() const { auto f = *this; f.absent = kAbsentKeeps; return f; }
    constexpr G2RecordField reset() const { auto f = *this; f.absent = kAbsentResets; return f; }
    // Absent tag: the scalar takes value.
    constexpr G2RecordField absentAs(std::int64_t value) const {
        auto f = *this;
        f.absent = kAbsentResets;
        f.absentValue = value;
        return f;
    }
    // Absent tag: fn(record) decides (fn: void(C&), a named function).
    template <auto Fn>
    constexpr G2RecordField absentBy() const;
    // The archive read of this field is fn(record, archive) (a named function);
    // the other forms stay the kit's.
    template <auto Fn>
    constexpr G2RecordField readBy() const;
    // The archive write leaves the field out unless fn(record) is true (fn:
    // bool(const C&), a named function); reading and the raw form stay.
    template <auto Fn>
    constexpr G2RecordField writtenWhen() const;
    // Writes the constant (a class version) whatever the member holds.
    constexpr G2RecordField writes(std::int64_t value) const {
        auto f = *this;
        f.options |= kWritesConstant;
        f.constant = value;
        return f;
    }
    constexpr G2RecordField archiveOnly() const { return with(kArchiveOnly); }
    constexpr G2RecordField rawOnly() const { return with(kRawOnly); }
    constexpr G2RecordField memoryOnly() const { return with(kMemoryOnly); }
    // States that the field is a secret; only a G2Secret member is one (text
    // of a G2Secret marks it already), so a G2String row fails to compile.
    constexpr G2RecordField secret() const {
        if ((options & kSecret) == 0) throw "secret() needs a G2Secret member";
        return *this;
    }
    constexpr G2RecordField writeEmpty() const { return with(kWriteEmpty); }
    constexpr G2RecordField noEmptyNode() const { return with(kNoEmptyNode); }
    constexpr G2RecordField rawCount8() const { return with(kRawCount8); }
    constexpr G2RecordField guarded() const { return with(kGuarded); }
    constexpr G2RecordField rawGuarded() const { return with(kRawGuarded); }
    constexpr G2RecordField equalCounts() const { return with(kEqualCounts); }
    constexpr G2RecordField firstWins() const { return with(kFirstWins); }
    constexpr G2RecordField emptyKeeps() const { return with(kEmptyKeeps); }
    constexpr G2RecordField rawAppends() const { return with(kRawAppends); }
    constexpr G2RecordField rawTail(Tail t) const { auto f = *this; f.tail = t; return f; }
    constexpr G2RecordField named(const char16_t* n) const { auto f = *this; f.name = n; return f; }
    // Number collections and maps: the archive/raw element type (default: the
    // member's element type).
    constexpr G2RecordField elementsAs(G2Archive::Type t) const { auto f = *this; f.wire = t; return f; }
    constexpr G2RecordField valuesAs(G2Archive::Type t) const { auto f = *this; f.valueWire = t; return f; }

private:
    constexpr G2RecordField with(std::uint16_t option) const {
        auto f = *this;
        f.options |= option;
        return f;
    }
};

template <std::size_t N>
constexpr G2RecordLayout layoutOf(const char16_t* name, const G2RecordField (&fields)[N], std::uint8_t flags = 0) {
    return G2RecordLayout{name, fields, static_cast<std::uint32_t>(N), flags};
}

// ---- type plumbing ------------------------------------------------------------------

namespace G2RecordDetail {

template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
    using Class = C;
    using Type = T;
};

template <auto M>
using ClassOf = typename MemberOf<decltype(M)>::Class;
template <auto M>
using TypeOf = typename MemberOf<decltype(M)>::Type;

// The G2Archive::Type that holds a C++ scalar in memory.
template <class T>
constexpr std::uint8_t memoryType() {
    using U = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
    if constexpr (std::is_same_v<U, bool>) return G2Archive::BOOL;
    else if constexpr (std::is_floating_point_v<U>) return sizeof(U) == 4 ? G2Archive::FLOAT32 : G2Archive::FLOAT64;
    else if constexpr (std::is_integral_v<U>) {
        if constexpr (sizeof(U) == 1) return std::is_signed_v<U> ? G2Archive::INT8 : G2Archive::UINT8;
        else if constexpr (sizeof(U) == 2) return std::is_signed_v<U> ? G2Archive::INT16 : G2Archive::UINT16;
        else if constexpr (sizeof(U) == 4) return std::is_signed_v<U> ? G2Archive::INT32 : G2Archive::UINT32;
        else return std::is_signed_v<U> ? G2Archive::INT64 : G2Archive::UINT64;
    } else {
        static_assert(sizeof(U) == 0, "not a scalar member");
        return 0;
    }
}

constexpr bool isFloatType(std::uint8_t t) { return t == G2Archive::FLOAT32 || t == G2Archive::FLOAT64; }

template <auto M>
void* memberAt(G2Object& record) {
    return &(static_cast<ClassOf<M>&>(record).*M);
}
template <auto M>
void* objectAt(G2Object& record) {
    return static_cast<G2Object*>(&(static_cast<ClassOf<M>&>(record).*M));
}

template <auto Fn, class C>
void archiveWriteThunk(const G2Object& record, G2Archive& archive) {
    Fn(static_cast<const C&>(record), archive);
}
template <auto Fn, class C>
void archiveReadThunk(G2Object& record, G2Archive& archive) {
    Fn(static_cast<C&>(record), archive);
}
template <auto Fn, class C>
void rawWriteThunk(const G2Object& record, G2Stream& stream) {
    Fn(static_cast<const C&>(record), stream);
}
template <auto Fn, class C>
void rawReadThunk(G2Object& record, G2Stream& stream) {
    Fn(static_cast<C&>(record), stream);
}
template <auto Fn, class C>
void absentThunk(G2Object& record) {
    Fn(static_cast<C&>(record));
}
template <auto Fn, class C>
bool whenThunk(const G2Object& record) {
    return Fn(static_cast<const C&>(record));
}

// The record class a named function works on (its first parameter).
template <class F>
struct FirstArg;
template <class R, class A, class... Rest>
struct FirstArg<R (*)(A, Rest...)> {
    using Type = std::remove_cv_t<std::remove_reference_t<A>>;
};

// ---- container operations -----------------------------------------------------------

template <class T>
concept SequenceContainer = requires(T c, typename T::value_type v) { c.push_back(v); };

template <class Container>
struct NumberCollection {
    using E = typename Container::value_type;
    static std::size_t size(const void* c) { return static_cast<const Container*>(c)->size(); }
    static void clear(void* c) { static_cast<Container*>(c)->clear(); }
    static void get(const void* c, std::int64_t* out) {
        for (const E& e : *static_cast<const Container*>(c)) *out++ = static_cast<std::int64_t>(e);
    }
    static void insert(void* c, const std::int64_t* values, std::size_t n) {
        auto& container = *static_cast<Container*>(c);
        for (std::size_t i = 0; i < n; ++i) {
            if constexpr (SequenceContainer<Container>) container.push_back(static_cast<E>(values[i]));
            else container.insert(static_cast<E>(values[i]));
        }
    }
    static void erase(void* c, std::int64_t value) {
        auto& container = *static_cast<Container*>(c);
        const E e = static_cast<E>(value);
        if constexpr (SequenceContainer<Container>) container.erase(std::remove(container.begin(), container.end(), e), container.end());
        else container.erase(e);
    }
    static bool equal(const void* a, const void* b) {
        return *static_cast<const Container*>(a) == *static_cast<const Container*>(b);
    }
    static const G2NumberCollectionOps ops;
};
template <class Container>
const G2NumberCollectionOps NumberCollection<Container>::ops = {&size, &clear, &get, &insert, &erase, &equal};

// The common number containers are instantiated once, in G2Record.cpp.
extern template struct NumberCollection<std::vector<std::uint8_t>>;
extern template struct NumberCollection<std::vector<std::uint16_t>>;
extern template struct NumberCollection<std::vector<std::uint32_t>>;
extern template struct NumberCollection<std::vector<std::int32_t>>;
extern template struct NumberCollection<std::set<std::uint8_t>>;
extern template struct NumberCollection<std::set<std::uint16_t>>;
extern template struct NumberCollection<std::set<std::uint32_t>>;
extern template struct NumberCollection<std::set<std::int32_t>>;
extern template struct NumberCollection<std::unordered_set<std::uint8_t>>;
extern template struct NumberCollection<std::unordered_set<std::uint16_t>>;
extern template struct NumberCollection<std::unordered_set<std::uint32_t>>;
extern template struct NumberCollection<std::unordered_set<std::int32_t>>;

template <class Container>
struct RecordCollection {
    using E = typename Container::value_type;
    static std::size_t size(const void* c) { return static_cast<const Container*>(c)->size(); }
    static void clear(void* c) { static_cast<Container*>(c)->clear(); }
    static void forEach(const void* c, void (*visit)(void*, const G2Object&), void* context) {
        for (const E& e : *static_cast<const Container*>(c)) visit(context, e);
    }
    static void fill(void* c, std::uint32_t n, void (*fillFn)(void*, G2Object* const*, std::uint32_t), void* context) {
        std::vector<E> elements(n);
        std::vector<G2Object*> pointers(n);
        for (std::uint32_t i = 0; i < n; ++i) pointers[i] = &elements[i];
        fillFn(context, pointers.data(), n);
        auto& container = *static_cast<Container*>(c);
        for (E& e : elements) {
            if constexpr (SequenceContainer<Container>) container.push_back(std::move(e));
            else container.insert(std::move(e));
        }
    }
    static bool equal(const void* a, const void* b) {
        const auto& x = *static_cast<const Container*>(a);
        const auto& y = *static_cast<const Container*>(b);
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
    }
    static const G2RecordCollectionOps ops;
};
template <class Container>
const G2RecordCollectionOps RecordCollection<Container>::ops = {&size, &clear, &forEach, &fill, &equal};

template <class Map>
struct NumberMap {
    static std::size_t size(const void* m) { return static_cast<const Map*>(m)->size(); }
    static void clear(void* m) { static_cast<Map*>(m)->clear(); }
    static void get(const void* m, std::int64_t* keys, std::int64_t* values) {
        for (const auto& [k, v] : *static_cast<const Map*>(m)) {
            *keys++ = static_cast<std::int64_t>(k);
            *values++ = static_cast<std::int64_t>(v);
        }
    }
    static void put(void* m, std::int64_t key, std::int64_t value, bool firstWins) {
        auto& map = *static_cast<Map*>(m);
        const auto k = static_cast<typename Map::key_type>(key);
        const auto v = static_cast<typename Map::mapped_type>(value);
        if (firstWins) map.emplace(k, v);
        else map.insert_or_assign(k, v);
    }
    static bool equal(const void* a, const void* b) { return *static_cast<const Map*>(a) == *static_cast<const Map*>(b); }
    static const G2NumberMapOps ops;
};
template <class Map>
const G2NumberMapOps NumberMap<Map>::ops = {&size, &clear, &get, &put, &equal};

// A fixed-size array of integers: "inserting" stores values from the first
// element on (at most N), clearing zeroes every element.
template <class Array>
struct FixedNumbers {
    using E = typename Array::value_type;
    static constexpr std::size_t N = std::tuple_size_v<Array>;
    static std::size_t size(const void*) { return N; }
    static void clear(void* c) { static_cast<Array*>(c)->fill(E{}); }
    static void get(const void* c, std::int64_t* out) {
        for (const E& e : *static_cast<const Array*>(c)) *out++ = static_cast<std::int64_t>(e);
    }
    static void insert(void* c, const std::int64_t* values, std::size_t n) {
        auto& array = *static_cast<Array*>(c);
        for (std::size_t i = 0; i < n && i < N; ++i) array[i] = static_cast<E>(values[i]);
    }
    static void erase(void* c, std::int64_t value) {
        for (E& e : *static_cast<Array*>(c)) {
            if (e == static_cast<E>(value)) e = E{};
        }
    }
    static bool equal(const void* a, const void* b) { return *static_cast<const Array*>(a) == *static_cast<const Array*>(b); }
    static const G2NumberCollectionOps ops;
};
template <class Array>
const G2NumberCollectionOps FixedNumbers<Array>::ops = {&size, &clear, &get, &insert, &erase, &equal};

template <class Map>
struct RecordMap {
    using V = typename Map::mapped_type;
    static std::size_t size(const void* m) { return static_cast<const Map*>(m)->size(); }
    static void clear(void* m) { static_cast<Map*>(m)->clear(); }
    static void forEach(const void* m, void (*visit)(void*, std::int64_t, const G2Object&), void* context) {
        for (const auto& [k, v] : *static_cast<const Map*>(m)) visit(context, static_cast<std::int64_t>(k), v);
    }
    static void fill(void* m, const std::int64_t* keys, std::uint32_t n,
                     void (*fillFn)(void*, G2Object* const*, std::uint32_t), void* context, bool firstWins) {
        std::vector<V> values(n);
        std::vector<G2Object*> pointers(n);
        for (std::uint32_t i = 0; i < n; ++i) pointers[i] = &values[i];
        fillFn(context, pointers.data(), n);
        auto& map = *static_cast<Map*>(m);
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto k = static_cast<typename Map::key_type>(keys[i]);
            if (firstWins) map.emplace(k, std::move(values[i]));
            else map.insert_or_assign(k, std::move(values[i]));
        }
    }
    static bool equal(const void* a, const void* b) { return *static_cast<const Map*>(a) == *static_cast<const Map*>(b); }
    static const G2RecordMapOps ops;
};
template <class Map>
const G2RecordMapOps RecordMap<Map>::ops = {&size, &clear, &forEach, &fill, &equal};

template <class T>
struct ObjectValue {
    static bool equal(const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); }
    static void reset(void* object) { *static_cast<T*>(object) = T(); }
    static const G2ObjectOps ops;
};
template <class T>
const G2ObjectOps ObjectValue<T>::ops = {&equal, &reset};

template <class T>
concept KitRecord = requires { { T::recordLayout() } -> std::same_as<const G2RecordLayout&>; };

template <auto M, std::uint8_t Wire>
constexpr G2RecordField scalarField(std::uint8_t tag) {
    using T = TypeOf<M>;
    constexpr std::uint8_t mem = memoryType<T>();
    static_assert(isFloatType(mem) == isFloatType(Wire), "a float member needs a float item and back");
    G2RecordField f;
    f.kind = G2RecordField::kScalar;
    f.tag = tag;
    f.wire = Wire;
    f.memory = mem;
    f.at = &memberAt<M>;
    return f;
}

}  // namespace G2RecordDetail

template <auto Fn>
constexpr G2RecordField G2RecordField::absentBy() const {
    using C = typename G2RecordDetail::FirstArg<decltype(Fn)>::Type;
    auto f = *this;
    f.absent = kAbsentCustom;
    f.absentFn = &G2RecordDetail::absentThunk<Fn, C>;
    return f;
}

template <auto Fn>
constexpr G2RecordField G2RecordField::readBy() const {
    using C = typename G2RecordDetail::FirstArg<decltype(Fn)>::Type;
    auto f = *this;
    f.readArchive = &G2RecordDetail::archiveReadThunk<Fn, C>;
    return f;
}

template <auto Fn>
constexpr G2RecordField G2RecordField::writtenWhen() const {
    using C = typename G2RecordDetail::FirstArg<decltype(Fn)>::Type;
    auto f = *this;
    f.writeWhen = &G2RecordDetail::whenThunk<Fn, C>;
    return f;
}

// ---- the factories -------------------------------------------------------------------

namespace G2RecordKit {

// Scalars: the item type is the factory's; the member may be any integer
// (or enum) type for an integer item, bool or an integer for BOOL, float or
// double for the float items. Writing cuts the value to the item's width,
// reading widens it (zero- or sign-extended by the item's signedness).
template <auto M> constexpr G2RecordField boolean(std::uint8_t tag) { return G2RecordDetail::scalarField<M, G2Archive::BOOL>(tag); }
template <auto M> constexpr G2RecordField int8(std::uint8_t tag) { return G2RecordDetail::scalarField<M, G2Archive::INT8>(tag); }
template <auto M> constexpr G2RecordField uint8(std::uint8_t tag) { return G2RecordDetail::scalarField<M, G2Archive::UINT8>(tag); }
template <auto M> constexpr G2RecordField int16(std::uint8_t tag) { return G2RecordDetail::scalarField<M, G2Archive::INT16>(tag); }
template <auto M> constexpr G2RecordField uint16(std::uint8_t tag) { return G2RecordDetail::scalarField<M, G2Archive::UINT16>(tag); }
template <auto M> constexpr G2RecordField int32(std::uint8_t tag) { return G2RecordDetail::scalarField<M, G2Archive::INT32>(tag); }
template <auto M> constexpr G2RecordField uint32(std::uint8_t tag) { return G2RecordDetail::scalarField<M, G2Archive::UINT32>(tag); }
template <auto M> constexpr G2RecordField int64(std::uint8_t tag) { return G2RecordDetail::scalarField<M, G2Archive::INT64>(tag); }
template <auto M> constexpr G2RecordField uint64(std::uint8_t tag) { return G2RecordDetail::scalarField<M, G2Archive::UINT64>(tag); }
template <auto M> constexpr G2RecordField float32(std::uint8_t tag) { return G2RecordDetail::scalarField<M, G2Archive::FLOAT32>(tag); }
template <auto M> constexpr G2RecordField float64(std::uint8_t tag) { return G2RecordDetail::scalarField<M, G2Archive::FLOAT64>(tag); }

// A G2String or G2Secret member: a nested object in the archive, its raw
// form (u16 byte length + UTF-8) in the raw form. A G2Secret is a secret field.
template <auto M>
constexpr G2RecordField text(std::uint8_t tag) {
    using T = G2RecordDetail::TypeOf<M>;
    static_assert(std::is_same_v<T, G2String> || std::is_same_v<T, G2Secret>,
                  "text needs a G2String or G2Secret member");
    G2RecordField f;
    f.kind = G2RecordField::kText;
    f.tag = tag;
    f.at = &G2RecordDetail::objectAt<M>;
    if constexpr (std::is_same_v<T, G2Secret>) f.options |= G2RecordField::kSecret;
    return f;
}

// A nested record of the kit: writeObject / readObject, its raw form in place.
template <auto M>
constexpr G2RecordField record(std::uint8_t tag) {
    using T = G2RecordDetail::TypeOf<M>;
    static_assert(G2RecordDetail::KitRecord<T>, "record needs a member with a recordLayout()");
    G2RecordField f;
    f.kind = G2RecordField::kRecord;
    f.tag = tag;
    f.at = &G2RecordDetail::objectAt<M>;
    f.layout = &T::recordLayout;
    return f;
}

// Another nested G2Object with == and a default constructor (G2Time, ...).
template <auto M>
constexpr G2RecordField object(std::uint8_t tag) {
    using T = G2RecordDetail::TypeOf<M>;
    static_assert(std::is_base_of_v<G2Object, T>, "object needs a G2Object member");
    G2RecordField f;
    f.kind = G2RecordField::kObject;
    f.tag = tag;
    f.at = &G2RecordDetail::objectAt<M>;
    f.ops = &G2RecordDetail::ObjectValue<T>::ops;
    return f;
}

// A collection of integers (std::vector, std::set, std::unordered_set): an
// array item of the element width (written only when not empty unless
// writeEmpty), a u32 (or rawCount8: u8) count and the elements in raw form.
template <auto M>
constexpr G2RecordField numbers(std::uint8_t tag) {
    using T = G2RecordDetail::TypeOf<M>;
    using E = typename T::value_type;
    static_assert(std::is_integral_v<E> && !std::is_same_v<E, bool>, "numbers needs a collection of integers");
    G2RecordField f;
    f.kind = G2RecordField::kNumbers;
    f.tag = tag;
    f.wire = f.memory = G2RecordDetail::memoryType<E>();
    f.at = &G2RecordDetail::memberAt<M>;
    f.ops = &G2RecordDetail::NumberCollection<T>::ops;
    return f;
}

// A std::array of N integers: an array item of N elements, always written;
// a reader stores the first min(count, N) elements of the item and leaves the
// others as they are. Raw: the N elements without a count.
template <auto M>
constexpr G2RecordField fixedNumbers(std::uint8_t tag) {
    using T = G2RecordDetail::TypeOf<M>;
    using E = typename T::value_type;
    static_assert(std::is_same_v<T, std::array<E, std::tuple_size_v<T>>>, "fixedNumbers needs a std::array");
    static_assert(std::is_integral_v<E> && !std::is_same_v<E, bool>, "fixedNumbers needs an array of integers");
    G2RecordField f;
    f.kind = G2RecordField::kNumbers;
    f.tag = tag;
    f.wire = f.memory = G2RecordDetail::memoryType<E>();
    f.options = G2RecordField::kFixedSize;
    f.fixedCount = static_cast<std::uint32_t>(std::tuple_size_v<T>);
    f.at = &G2RecordDetail::memberAt<M>;
    f.ops = &G2RecordDetail::FixedNumbers<T>::ops;
    return f;
}

// A collection of kit records (std::vector, or std::set with a comparator):
// the archive's object list (writeObjects / readObjects), a u32 (or u8)
// count and each element's raw form.
template <auto M>
constexpr G2RecordField records(std::uint8_t tag) {
    using T = G2RecordDetail::TypeOf<M>;
    using E = typename T::value_type;
    static_assert(G2RecordDetail::KitRecord<E>, "records needs a collection of kit records");
    G2RecordField f;
    f.kind = G2RecordField::kRecords;
    f.tag = tag;
    f.at = &G2RecordDetail::memberAt<M>;
    f.ops = &G2RecordDetail::RecordCollection<T>::ops;
    f.layout = &E::recordLayout;
    return f;
}

// A std::map of integers to integers as two arrays: keys under keyTag and
// values under valueTag (ascending key order), written only when not empty.
// Reading: the key count drives (a missing or short value array gives 0 for
// the keys without a value), a repeated key takes its last value; the
// modifiers equalCounts and firstWins give the other rules. Raw: a u32 count,
// the keys, then the values.
template <auto M>
constexpr G2RecordField map(std::uint8_t keyTag, std::uint8_t valueTag) {
    using T = G2RecordDetail::TypeOf<M>;
    using K = typename T::key_type;
    using V = typename T::mapped_type;
    static_assert(std::is_integral_v<K> && std::is_integral_v<V>, "map needs integer keys and values");
    G2RecordField f;
    f.kind = G2RecordField::kMap;
    f.tag = keyTag;
    f.valueTag = valueTag;
    f.wire = f.memory = G2RecordDetail::memoryType<K>();
    f.valueWire = f.valueMemory = G2RecordDetail::memoryType<V>();
    f.at = &G2RecordDetail::memberAt<M>;
    f.ops = &G2RecordDetail::NumberMap<T>::ops;
    return f;
}

// A std::map of integers to kit records: the keys as an array under keyTag
// and the values as an object list under valueTag (ascending key order),
// written only when not empty. Reading follows the rules of map (key count
// drives, missing values are default records; equalCounts, firstWins). Raw:
// a u32 count, the keys, then each value's raw form.
template <auto M>
constexpr G2RecordField recordMap(std::uint8_t keyTag, std::uint8_t valueTag) {
    using T = G2RecordDetail::TypeOf<M>;
    using K = typename T::key_type;
    using V = typename T::mapped_type;
    static_assert(std::is_integral_v<K>, "recordMap needs integer keys");
    static_assert(G2RecordDetail::KitRecord<V>, "recordMap needs kit records as values");
    G2RecordField f;
    f.kind = G2RecordField::kRecordMap;
    f.tag = keyTag;
    f.valueTag = valueTag;
    f.wire = f.memory = G2RecordDetail::memoryType<K>();
    f.at = &G2RecordDetail::memberAt<M>;
    f.ops = &G2RecordDetail::RecordMap<T>::ops;
    f.layout = &V::recordLayout;
    return f;
}

// Fields of the same record (the group's own layout) kept in a nested PATH
// under tag: writing enters (creating) it, reading enters it when present;
// an absent group gives its fields their absent values when the field's rule
// resets (else they keep). Raw form: the group's fields in place.
constexpr G2RecordField group(std::uint8_t tag, const G2RecordLayout& (*layout)()) {
    G2RecordField f;
    f.kind = G2RecordField::kGroup;
    f.tag = tag;
    f.layout = layout;
    return f;
}

// A named function at its position in the archive form: write(const C&,
// G2Archive&) and read(C&, G2Archive&); either may be nullptr.
template <auto Write, auto Read>
constexpr G2RecordField step() {
    G2RecordField f;
    f.kind = G2RecordField::kStep;
    if constexpr (!std::is_null_pointer_v<decltype(Write)>) {
        using C = typename G2RecordDetail::FirstArg<decltype(Write)>::Type;
        f.writeArchive = &G2RecordDetail::archiveWriteThunk<Write, C>;
    }
    if constexpr (!std::is_null_pointer_v<decltype(Read)>) {
        using C = typename G2RecordDetail::FirstArg<decltype(Read)>::Type;
        f.readArchive = &G2RecordDetail::archiveReadThunk<Read, C>;
    }
    return f;
}

// A named function at its position in the raw form: write(const C&,
// G2Stream&) and read(C&, G2Stream&); either may be nullptr.
template <auto Write, auto Read>
constexpr G2RecordField rawStep() {
    G2RecordField f;
    f.kind = G2RecordField::kStep;
    if constexpr (!std::is_null_pointer_v<decltype(Write)>) {
        using C = typename G2RecordDetail::FirstArg<decltype(Write)>::Type;
        f.writeRawFn = &G2RecordDetail::rawWriteThunk<Write, C>;
    }
    if constexpr (!std::is_null_pointer_v<decltype(Read)>) {
        using C = typename G2RecordDetail::FirstArg<decltype(Read)>::Type;
        f.readRawFn = &G2RecordDetail::rawReadThunk<Read, C>;
    }
    return f;
}

}  // namespace G2RecordKit

// ---- the mix-in's members ----------------------------------------------------------

namespace G2RecordDetail {
template <class Base>
concept RecordBase = KitRecord<Base>;
}  // namespace G2RecordDetail

template <class Self, class Base>
std::unique_ptr<G2Object> G2Record<Self, Base>::clone() const {
    return std::make_unique<Self>(static_cast<const Self&>(*this));
}

template <class Self, class Base>
void G2Record<Self, Base>::write(G2Archive& archive) const {
    Base::write(archive);
    G2RecordKit::write(archive, *this, Self::recordLayout());
}

template <class Self, class Base>
void G2Record<Self, Base>::read(G2Archive& archive) {
    Base::read(archive);
    G2RecordKit::read(archive, *this, Self::recordLayout());
}

template <class Self, class Base>
void G2Record<Self, Base>::writeRaw(G2Stream& stream) const {
    Base::writeRaw(stream);
    G2RecordKit::writeRaw(stream, *this, Self::recordLayout());
}

template <class Self, class Base>
void G2Record<Self, Base>::readRaw(G2Stream& stream) {
    Base::readRaw(stream);
    G2RecordKit::readRaw(stream, *this, Self::recordLayout());
}

template <class Self, class Base>
G2String G2Record<Self, Base>::toString() const {
    if (Self::recordLayout().flags & G2RecordLayout::kTextForm) return describe();
    return Base::toString();
}

template <class Self, class Base>
bool G2Record<Self, Base>::recordEquals(const Self& other) const {
    if constexpr (G2RecordDetail::RecordBase<Base>) {
        if (!Base::recordEquals(other)) return false;
    }
    return G2RecordKit::equal(*this, other, Self::recordLayout());
}

template <class Self, class Base>
G2String G2Record<Self, Base>::describe() const {
    G2String text;
    if constexpr (G2RecordDetail::RecordBase<Base>) text = Base::describe();
    G2RecordKit::describe(text, *this, Self::recordLayout());
    return text;
}

template <class Self, class Base>
void G2Record<Self, Base>::applyAbsent() {
    if constexpr (G2RecordDetail::RecordBase<Base>) Base::applyAbsent();
    G2RecordKit::applyAbsent(*this, Self::recordLayout());
}

}  // namespace Ovix
