#pragma once
// The record kit, field half: the field descriptor, its factories and the
// container operations. Include it only in the .cpp that defines a record's
// layout; record headers include core/record/G2Record.h.
//
// A layout is a constexpr array of G2RecordField in write order:
//
//   const G2RecordLayout& G2Scope::recordLayout() {
//       using C = G2Scope;
//       using namespace G2RecordKit;
//       static constexpr G2RecordField kFields[] = {record<&C::begin>(1), record<&C::end>(2)};
//       static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2Scope", kFields);
//       return kLayout;
//   }
//
// Member access goes through one tiny accessor function per field; the
// walking, conversion and checking code is in G2Record.cpp. Containers are
// handled through small operation tables: the common number containers are
// instantiated once in G2Record.cpp, the others where their layout is defined.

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
#include <utility>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/record/G2Record.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"

namespace Ovix {

// ---- operation tables of the container kinds ----------------------------------

// Hands a read n elements to fill: for numbers pointers to the values, for
// texts and records pointers to the G2Objects.
using G2RecordFillFn = void (*)(void* context, void* const* elements, std::uint32_t n);

// A collection of numbers (set, hash set, sequence or fixed array).
struct G2NumberCollectionOps {
    std::size_t (*size)(const void* c);
    void (*clear)(void* c);
    // The elements in iteration order, widened to 64 bits, into out[0..size)
    // (integers only).
    void (*get)(const void* c, std::int64_t* out);
    // Adds n values in order (a set keeps the first of equal values).
    void (*insert)(void* c, const std::int64_t* values, std::size_t n);
    // Removes every element equal to value.
    void (*erase)(void* c, std::int64_t value);
    bool (*equal)(const void* a, const void* b);
    // Contiguous sequences: the elements, and a resize to n that returns them
    // (their values are then overwritten); null for other containers.
    const void* (*data)(const void* c);
    void* (*assign)(void* c, std::size_t n);
    // What one element costs in memory (with its node in a set), charged to
    // the decode budget for each element a read creates.
    std::uint32_t elementBytes;
};

// A collection of texts or records (sequence, ordered set, or sequence of
// shared pointers).
struct G2ObjectCollectionOps {
    std::size_t (*size)(const void* c);
    void (*clear)(void* c);
    // Calls visit(context, element) for each element in iteration order (a
    // null shared pointer is visited as null).
    void (*forEach)(const void* c, void (*visit)(void* context, const G2Object* element), void* context);
    // Makes n new elements (default-constructed), lets fill fill them and adds
    // them in order (a set keeps the first of equal elements).
    void (*fill)(void* c, std::uint32_t n, G2RecordFillFn fill, void* context);
    // Sequences of values: resizes to n, keeping the first elements and
    // appending copies of item (null: default elements), then lets fill read
    // over all n. Null for sets and shared pointers.
    void (*resize)(void* c, std::uint32_t n, const G2Object* item, G2RecordFillFn fill, void* context);
    // A default element (to build a fill item); null where resize is null.
    std::unique_ptr<G2Object> (*makeItem)();
    bool (*equal)(const void* a, const void* b);
    // What one element costs in memory (with its node or shared object).
    std::uint32_t elementBytes;
};

// A map (std::map) or a sequence of pairs, written as two items.
struct G2MapOps {
    std::size_t (*size)(const void* m);
    void (*clear)(void* m);
    // Calls visit(context, key, value) for each entry in order; numbers are
    // passed as pointers to the value, texts and records as G2Object pointers
    // (a null shared value as null).
    void (*forEach)(const void* m, void (*visit)(void* context, const void* key, const void* value), void* context);
    // Makes n keys and n values (default-constructed), lets keys and values
    // fill them and stores the pairs in order (firstWins: a repeated key keeps
    // its first value, else its last).
    void (*fill)(void* m, std::uint32_t n, G2RecordFillFn keys, G2RecordFillFn values, void* context, bool firstWins);
    bool (*equal)(const void* a, const void* b);
    // What one entry costs in memory (key, value, node, shared object).
    std::uint32_t entryBytes;
    // Two-part keys (a std::pair of numbers): part 0 or 1 of a key; null for
    // keys of one part.
    void* (*keyPart)(void* key, unsigned part);
    // The value stored under key (a key of this map's type; numbers as a
    // pointer to the value, texts and records as G2Object pointers), or a
    // default value when there is none (null for a shared value).
    const void* (*valueAt)(const void* m, const void* key);
};

// A std::shared_ptr slot holding an optional nested object.
struct G2SlotOps {
    const G2Object* (*get)(const void* m);  // null when empty
    // A new default object of the slot's class (null when it is abstract).
    std::unique_ptr<G2Object> (*create)();
    // Puts an object in the slot (null, or one of another class, empties it).
    void (*set)(void* m, std::unique_ptr<G2Object> object);
    void (*reset)(void* m);
    // What a new object of the slot's class costs in memory.
    std::uint32_t objectBytes;
};

// A nested G2Object that is no record of the kit (G2Time, G2Uuid, ...).
struct G2ObjectOps {
    bool (*equal)(const void* a, const void* b);
    // Back to a default-constructed value.
    void (*reset)(void* object);
    // Objects carried as one scalar item (the field's wire type) instead of a
    // nested object: the value and back; null for nested objects.
    std::int64_t (*scalar)(const void* object) = nullptr;
    void (*setScalar)(void* object, std::int64_t value) = nullptr;
};

// A G2Time as its packed value.
extern const G2ObjectOps kPackedTimeOps;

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
private:
    // First in the class, so that their bodies are there when the modifiers'
    // bodies use them in constant expressions (clang instantiates a member
    // template defined later only at the end of the file).
    template <class T>
    constexpr G2RecordField set(T G2RecordField::*member, T value) const {
        auto f = *this;
        f.*member = value;
        return f;
    }
    constexpr G2RecordField with(std::uint32_t option) const {
        auto f = *this;
        f.options |= option;
        return f;
    }

public:
    enum Kind : std::uint8_t {
        kScalar,   // one typed item / fixed-width raw value
        kText,     // G2String or G2Secret (kSecret): nested object / its raw form
        kRecord,   // a nested record of the kit
        kObject,   // another nested G2Object (compared with ==)
        kNumbers,  // number collection: array item / count + elements
        kObjects,  // text or record collection: object list / count + raw forms
        kMap,      // two items (keys, values) / count, keys, values
        kStep,     // a named function at its position
        kGroup,    // fields of the same record in a nested PATH / in place
        kBlock,    // bytes as one BINARY item / count + bytes
        kSlot,     // an optional nested object behind a shared pointer (archive form only)
    };
    // What collection elements, map keys and values are.
    enum Carrier : std::uint8_t {
        kNumber,   // integers (or floats) of the element type
        kTexts,    // G2String
        kRecords,  // kit records (or shared pointers to them)
    };
    // What a read does when the tag is absent.
    enum Absent : std::uint8_t {
        kAbsentByLayout,  // the layout's rule (kAbsentResets or keep)
        kAbsentKeeps,
        kAbsentResets,    // scalars take absentValue; texts and collections are emptied;
                          // nested records take their own absent values; slots are emptied
        kAbsentCustom,    // absentFn decides
    };
    // Raw reader when the stream has no bytes left before this field.
    enum Tail : std::uint8_t {
        kTailRequired,  // read anyway (the stream raises)
        kTailKeeps,     // the field keeps its value
        kTailResets,    // the field takes its absent value (as kAbsentResets)
    };
    // How a record list reads a present item.
    enum ListRead : std::uint8_t {
        kListByLayout,  // the layout's rule (kListsInPlace or fresh)
        kListFresh,     // emptied, then n new elements read
        kListInPlace,   // resized to n, kept elements read over, new ones copies of the fill item
    };
    // Maps: which items a read needs and how keys meet values.
    enum MapPairing : std::uint8_t {
        kKeysDrive,      // the key item gives n; values beyond the value item's count are defaults
        kEqualCounts,    // both items, the same count; otherwise nothing is stored
        kEqualNonZero,   // both items, the same count, not 0
        kPairByIndex,    // both items; the first min(counts) pairs
        kValuesNeeded,   // as kKeysDrive, but a missing value item raises (code 5)
        kKeysDriveBoth,  // as kKeysDrive, but a missing value item (or second key item) stores nothing
    };
    // Maps: when a read empties the map before storing.
    enum MapClear : std::uint8_t {
        kClearOnKeys,    // whenever the key item is present
        kClearWhenBoth,  // only when both items are present
        kClearWhenPaired,  // only when the pairing rule is met
        kClearNever,     // never: pairs are added to what is there
    };
    enum Options : std::uint32_t {
        kArchiveOnly = 0x0001,   // not in the raw form
        kRawOnly = 0x0002,       // not in the archive form
        kMemoryOnly = 0x0004,    // in neither form; compared and described only
        kWriteEmpty = 0x0008,    // an empty collection is written (count 0)
        kNoEmptyNode = 0x0010,   // an empty collection leaves no node in a tree archive either
        kRawCount8 = 0x0020,     // raw count is one byte; more than 255 elements raise
        kGuarded = 0x0040,       // a G2Exception reading this field (archive or raw) is caught
        kRawGuarded = 0x0080,    // the same, raw form only
        kWritesConstant = 0x0100,  // writes `constant`, not the member
        kAlong = 0x0200,         // map along another map's keys (keysAt): writes its value item only
        kFirstWins = 0x0400,     // map: the first value of a repeated key stays
        kEmptyKeeps = 0x0800,    // collection: a present item without elements leaves it as it is
        kRawAppends = 0x1000,    // numbers: the raw read adds to the collection without emptying it
        kFixedSize = 0x2000,     // numbers: a fixed-size array (fixedCount elements, no raw count)
        kSecret = 0x4000,        // a G2Secret text (password, token, key): described as "***",
                                 // left out of the tree form unless the tree archive takes secrets
        kNoEquality = 0x8000,    // left out of equality
        kWriteOnly = 0x10000,    // written, never read
        kRequired = 0x20000,     // nested records, groups, slots: an absent item raises (code 4)
        kBinaryOnly = 0x40000,   // in the binary archive only: neither written nor read in the tree form
        kShared = 0x80000,       // elements, values or the slot are shared pointers
        kConditional = 0x100000,  // written (or read) under a condition (when, writtenWhen)
        kValueLists = 0x200000,   // map: values are lists of numbers, each under its entry's index in a PATH
        kInline = 0x400000,      // a nested record whose items sit at the owner's level
        kExactCount = 0x800000,  // fixed arrays: an item of another count raises code 7
        kReadOnly = 0x1000000,   // read, never written (an item another row or step writes)
        kRawEmptyKeeps = 0x2000000,  // numbers: a raw count of 0 leaves the collection as it is
        kRawSignedCount = 0x4000000,  // record lists: a signed raw count; 0 or less reads nothing, keeps the list
        kCountChecked = 0x8000000,    // record lists: a present item must hold every element its count claims
        kRawEntries = 0x10000000,    // map: the raw form gives each entry's key and value together
        kRawCondition = 0x20000000,  // the condition (rawWhen) gates the raw form only
        kRawArchive = 0x40000000,  // groups: the raw form is a whole binary archive to the stream's end
        kConcealed = 0x4000000,   // described as "***"; the archive and raw forms carry it as usual
        kFallback = 0x8000000,    // read only when the item fallbackTag is absent at the level
    };

    using ArchiveWriteFn = void (*)(const G2Object& record, G2Archive& archive);
    using ArchiveReadFn = void (*)(G2Object& record, G2Archive& archive);
    using RawWriteFn = void (*)(const G2Object& record, G2Stream& stream);
    using RawReadFn = void (*)(G2Object& record, G2Stream& stream);
    using AbsentFn = void (*)(G2Object& record);
    using WhenFn = bool (*)(const G2Object& record);
    using FillItemFn = void (*)(const G2Object& record, G2Object& item);
    using MakeFn = std::unique_ptr<G2Object> (*)(G2Archive& archive, std::uint8_t tag);
    using EqualFn = bool (*)(const G2Object& a, const G2Object& b);
    using SourceFn = std::unique_ptr<G2Object> (*)(const G2Object& record, const G2Archive& archive);

    Kind kind = kScalar;
    std::uint8_t tag = 0;          // archive tag (map: the key item's tag)
    std::uint8_t valueTag = 0;     // map: the value item's tag
    std::uint8_t keyTag2 = 0;      // map: the item of the key's second part (0: a key of one part)
    std::uint8_t keyWire2 = 0;     // map: G2Archive::Type of the key's second part
    std::uint8_t keyMemory2 = 0;
    std::uint8_t fallbackTag = 0;  // kFallback: the item of the current form
    std::uint8_t companionTag = 0;  // readOnlyWith: the item that must be present (0: none)
    std::uint8_t wire = 0;         // G2Archive::Type of the scalar / the elements / the map keys
    std::uint8_t memory = 0;       // G2Archive::Type of the member / its elements / the map keys
    std::uint8_t valueWire = 0;    // map values
    std::uint8_t valueMemory = 0;
    Carrier carrier = kNumber;     // elements / map keys
    Carrier valueCarrier = kNumber;
    Absent absent = kAbsentByLayout;
    Tail tail = kTailRequired;
    ListRead listRead = kListByLayout;
    MapPairing pairing = kKeysDrive;
    MapClear mapClear = kClearOnKeys;
    std::uint32_t options = 0;
    std::uint32_t fixedCount = 0;  // kFixedSize: the number of elements
    std::int64_t absentValue = 0;  // scalar value stored for an absent tag
    std::int64_t constant = 0;     // kWritesConstant
    // The member inside the record (for nested objects: as G2Object*).
    void* (*at)(G2Object& record) = nullptr;
    // kNumbers: G2NumberCollectionOps; kObjects: G2ObjectCollectionOps;
    // kMap: G2MapOps; kObject: G2ObjectOps; kSlot: G2SlotOps.
    const void* ops = nullptr;
    // The nested record's / the elements' / the map values' layout; the map
    // keys' (keyLayout) when they are records.
    const G2RecordLayout& (*layout)() = nullptr;
    const G2RecordLayout& (*keyLayout)() = nullptr;
    // Replacements of the four forms (kStep: the step itself; null: nothing).
    ArchiveWriteFn writeArchive = nullptr;
    ArchiveReadFn readArchive = nullptr;
    RawWriteFn writeRawFn = nullptr;
    RawReadFn readRawFn = nullptr;
    AbsentFn absentFn = nullptr;
    // kStep: takes part in equality (null: no part).
    EqualFn equalFn = nullptr;
    // The archive write takes the member from the record source(record,
    // archive) gives (null: the record itself).
    SourceFn source = nullptr;
    // The archive write leaves the field out unless writeWhen(record).
    WhenFn writeWhen = nullptr;
    // Both forms leave the field alone (not written, not read) unless condition(record).
    WhenFn condition = nullptr;
    // In-place lists: builds the fill item from the record as read so far.
    FillItemFn fillItem = nullptr;
    // Slots: makes and reads the object of a present item.
    MakeFn make = nullptr;
    // Maps along another map (mapAlong): that map and its operations.
    void* (*keysAt)(G2Object& record) = nullptr;
    const void* keysOps = nullptr;
    // Maps of lists (mapOfLists): the G2NumberCollectionOps of a value.
    const void* valueOps = nullptr;
    const char16_t* name = nullptr;  // archive item name and text label (map: the key items')
    const char16_t* valueName = nullptr;  // map: the value item's name (null: name)
    // Steps that walk a selection of parts (selectedBy): the ids selected in
    // the record (null: none) and the level of the part rows.
    const std::vector<std::uint8_t>* (*selection)(const G2Object& record) = nullptr;

    // ---- modifiers (each returns a changed copy) -----------------------------------

    constexpr G2RecordField keep() const { return set(&G2RecordField::absent, kAbsentKeeps); }
    constexpr G2RecordField reset() const { return set(&G2RecordField::absent, kAbsentResets); }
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
    // The archive write of this field is fn(record, archive) (a named function,
    // fn: void(const C&, G2Archive&)), for an item derived from other fields;
    // reading stays the kit's.
    template <auto Fn>
    constexpr G2RecordField writtenBy() const;
    // The archive write leaves the field out unless fn(record) is true (fn:
    // bool(const C&), a named function); reading and the raw form stay.
    template <auto Fn>
    constexpr G2RecordField writtenWhen() const;
    // The archive write takes the member from another record of the class:
    // fn(const C&, const G2Archive&) returns a std::unique_ptr<C> (a filtered
    // copy for one form of the archive, say) or null for the record itself.
    // Reading, the raw form and equality stay the kit's.
    template <auto Fn>
    constexpr G2RecordField writtenFrom() const;
    // Both forms write and read the field only when fn(record) is true; else
    // it is left as it is.
    template <auto Fn>
    constexpr G2RecordField when() const;
    // The raw form writes and reads the field only when fn(record) is true
    // (else it is left as it is); the archive form always has it.
    template <auto Fn>
    constexpr G2RecordField rawWhen() const;
    // In-place record lists: new elements are copies of an item that
    // fn(const C& record, E& item) sets up from the record as read so far.
    template <auto Fn>
    constexpr G2RecordField inPlaceFrom() const;
    // Slots: a present item is read by fn(G2Archive&, tag), which returns the
    // new object (a std::unique_ptr to the slot's class or a subclass; null
    // leaves the slot empty), for example a two-pass createFromArchive.
    template <auto Fn>
    constexpr G2RecordField madeBy() const;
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
    constexpr G2RecordField binaryOnly() const { return with(kBinaryOnly); }
    constexpr G2RecordField writeOnly() const { return with(kWriteOnly); }
    constexpr G2RecordField readOnly() const { return with(kReadOnly); }
    constexpr G2RecordField required() const { return with(kRequired); }
    // States that the field is a secret; only a G2Secret member is one (text
    // of a G2Secret marks it already), so a G2String row fails to compile.
    constexpr G2RecordField secret() const {
        if ((options & kSecret) == 0) throw "secret() needs a G2Secret member";
        return *this;
    }
    constexpr G2RecordField noEquality() const { return with(kNoEquality); }
    // Personal details (a telephone number, an e-mail address): describe()
    // and the text form show "***"; the archive and raw forms are unchanged.
    constexpr G2RecordField concealed() const { return with(kConcealed); }
    // An older form of data that the item `current` carries: written as
    // usual, read only when the archive holds no item `current` at this level.
    constexpr G2RecordField fallbackFor(std::uint8_t current) const {
        auto f = with(kFallback);
        f.fallbackTag = current;
        return f;
    }
    // The counterpart of fallbackFor: written as usual, read only when the
    // archive holds item `companion` at this level (fields of a current form
    // that an older form, read in its place, does not have).
    constexpr G2RecordField readOnlyWith(std::uint8_t companion) const {
        auto f = *this;
        f.companionTag = companion;
        return f;
    }
    constexpr G2RecordField writeEmpty() const { return with(kWriteEmpty); }
    constexpr G2RecordField noEmptyNode() const { return with(kNoEmptyNode); }
    constexpr G2RecordField rawCount8() const { return with(kRawCount8); }
    constexpr G2RecordField guarded() const { return with(kGuarded); }
    constexpr G2RecordField rawGuarded() const { return with(kRawGuarded); }
    constexpr G2RecordField firstWins() const { return with(kFirstWins); }
    constexpr G2RecordField emptyKeeps() const { return with(kEmptyKeeps); }
    constexpr G2RecordField rawAppends() const { return with(kRawAppends); }
    // Maps with keys of one part: the raw form is the count, then key and
    // value of each entry in turn (not all keys, then all values).
    constexpr G2RecordField rawEntries() const {
        if (kind != kMap || keyTag2 != 0) throw "rawEntries() needs a map with keys of one part";
        return with(kRawEntries);
    }
    // Fixed arrays: an item of another count than the array's raises the
    // archive's code 7 (instead of storing what fits).
    constexpr G2RecordField exactCount() const { return with(kExactCount); }
    constexpr G2RecordField rawEmptyKeeps() const { return with(kRawEmptyKeeps); }
    // Record lists: the raw count is a signed 32-bit value; a count of 0 or
    // less reads nothing more and leaves the list as it is.
    constexpr G2RecordField rawSignedCount() const {
        if (kind != kObjects || (options & kRawCount8) != 0) throw "rawSignedCount() needs a record list with a u32 count";
        return with(kRawSignedCount);
    }
    // Record lists: before a present item sizes the list, every element its
    // count claims must be there (G2RangeException otherwise), so a peer's
    // count alone never sizes it.
    constexpr G2RecordField countChecked() const {
        if (kind != kObjects) throw "countChecked() needs a record list";
        return with(kCountChecked);
    }
    // Groups: the raw form carries the group as a complete binary archive
    // (header and root) holding the group's items at its root, where the
    // stream is; a reader attaches an archive there and takes the rest of the
    // stream (the group ends the raw form).
    constexpr G2RecordField rawArchive() const { return with(kRawArchive); }
    constexpr G2RecordField rawTail(Tail t) const { return set(&G2RecordField::tail, t); }
    constexpr G2RecordField named(const char16_t* n) const { return set(&G2RecordField::name, n); }
    // Maps: the key items' name and the value item's name, each stored by the
    // tree form under its own tag.
    constexpr G2RecordField named(const char16_t* key, const char16_t* value) const {
        if (kind != kMap) throw "named(key, value) needs a map";
        auto f = set(&G2RecordField::name, key);
        f.valueName = value;
        return f;
    }
    // Record lists: read in place (new elements default) / emptied first.
    constexpr G2RecordField inPlace() const { return set(&G2RecordField::listRead, kListInPlace); }
    constexpr G2RecordField fresh() const { return set(&G2RecordField::listRead, kListFresh); }
    // Maps: the pairing and clearing rules.
    constexpr G2RecordField equalCounts() const { return pairs(kEqualCounts); }
    constexpr G2RecordField equalNonZero() const { return pairs(kEqualNonZero); }
    constexpr G2RecordField pairByIndex() const { return pairs(kPairByIndex); }
    constexpr G2RecordField valuesNeeded() const { return pairs(kValuesNeeded); }
    constexpr G2RecordField needsBoth() const { return pairs(kKeysDriveBoth); }
    constexpr G2RecordField clearWhenBoth() const { return set(&G2RecordField::mapClear, kClearWhenBoth); }
    constexpr G2RecordField clearWhenPaired() const { return set(&G2RecordField::mapClear, kClearWhenPaired); }
    constexpr G2RecordField merge() const { return set(&G2RecordField::mapClear, kClearNever); }
    // Number collections and maps: the archive/raw element type (default: the
    // member's element type).
    constexpr G2RecordField elementsAs(G2Archive::Type t) const {
        return set(&G2RecordField::wire, static_cast<std::uint8_t>(t));
    }
    constexpr G2RecordField valuesAs(G2Archive::Type t) const {
        return set(&G2RecordField::valueWire, static_cast<std::uint8_t>(t));
    }

private:
    constexpr G2RecordField pairs(MapPairing p) const { return set(&G2RecordField::pairing, p); }
};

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

template <class T>
struct SharedOf : std::false_type {
    using Element = T;
};
template <class T>
struct SharedOf<std::shared_ptr<T>> : std::true_type {
    using Element = T;
};
template <class T>
constexpr bool isShared = SharedOf<T>::value;
// The object an element stands for (the pointee of a shared pointer).
template <class T>
using ObjectOf = typename SharedOf<T>::Element;

template <class T>
constexpr bool isText = std::is_same_v<T, G2String>;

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

template <class T>
concept Number = (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>;

// How an element, key or value is carried, and its layout when it is a record.
template <class T>
constexpr G2RecordField::Carrier carrierOf() {
    using O = ObjectOf<T>;
    if constexpr (isText<O>) return G2RecordField::kTexts;
    else if constexpr (KitRecord<O>) return G2RecordField::kRecords;
    else {
        static_assert(Number<O> && !isShared<T>, "elements are numbers, G2Strings or kit records");
        return G2RecordField::kNumber;
    }
}
template <class T>
constexpr auto layoutFnOf() -> const G2RecordLayout& (*)() {
    using O = ObjectOf<T>;
    if constexpr (KitRecord<O>) return &O::recordLayout;
    else return nullptr;
}

// An element as the engine sees it: the number, or the G2Object.
template <class T>
void* pointerOf(T& element) {
    if constexpr (isShared<T>) return static_cast<void*>(static_cast<G2Object*>(element.get()));
    else if constexpr (std::is_base_of_v<G2Object, T>) return static_cast<void*>(static_cast<G2Object*>(&element));
    else return static_cast<void*>(&element);
}
template <class T>
const void* pointerOf(const T& element) {
    return pointerOf(const_cast<T&>(element));
}
// A new element: shared pointers point at a new object.
template <class T>
T newElement() {
    if constexpr (isShared<T>) return std::make_shared<typename SharedOf<T>::Element>();
    else return T();
}
// Equality of elements: shared pointers compare what they point at.
template <class T>
bool sameElement(const T& a, const T& b) {
    if constexpr (isShared<T>) return a == b || (a != nullptr && b != nullptr && *a == *b);
    else return a == b;
}

template <auto M>
void* memberAt(G2Object& record) {
    return &(static_cast<ClassOf<M>&>(record).*M);
}
template <auto M>
void* objectAt(G2Object& record) {
    return static_cast<G2Object*>(&(static_cast<ClassOf<M>&>(record).*M));
}

// The record class a named function works on (its first parameter).
template <class F>
struct FirstArg;
template <class R, class A, class... Rest>
struct FirstArg<R (*)(A, Rest...)> {
    using Type = std::remove_cv_t<std::remove_reference_t<A>>;
};
template <class F>
struct SecondArg;
template <class R, class A, class B, class... Rest>
struct SecondArg<R (*)(A, B, Rest...)> {
    using Type = std::remove_cv_t<std::remove_reference_t<B>>;
};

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
template <auto Fn, class C>
const std::vector<std::uint8_t>* selectionThunk(const G2Object& record) {
    return Fn(static_cast<const C&>(record));
}
template <auto Fn, class C, class E>
void fillItemThunk(const G2Object& record, G2Object& item) {
    Fn(static_cast<const C&>(record), static_cast<E&>(item));
}
template <auto Fn, class C>
bool equalThunk(const G2Object& a, const G2Object& b) {
    return Fn(static_cast<const C&>(a), static_cast<const C&>(b));
}
template <auto Fn, class C>
std::unique_ptr<G2Object> sourceThunk(const G2Object& record, const G2Archive& archive) {
    return Fn(static_cast<const C&>(record), archive);
}
template <auto Fn>
std::unique_ptr<G2Object> makeThunk(G2Archive& archive, std::uint8_t tag) {
    return Fn(archive, tag);
}

template <class C>
std::unique_ptr<G2Object> cloneOf(const G2Object& record) {
    return std::make_unique<C>(static_cast<const C&>(record));
}
template <class C>
std::unique_ptr<G2Object> createOf() {
    return std::make_unique<C>();
}

// ---- container operations -----------------------------------------------------------

template <class T>
concept SequenceContainer = requires(T c, typename T::value_type v) { c.push_back(v); };
template <class T>
concept Contiguous = requires(T c) { c.data(); c.resize(std::size_t{}); };

// What one element of a container costs in memory: the element, the object a
// shared pointer owns (with its count block), and a node's links and bucket
// in a set or map.
template <class T>
constexpr std::uint32_t bytesOfValue() {
    if constexpr (isShared<T>) return sizeof(T) + sizeof(ObjectOf<T>) + 2 * sizeof(void*);
    else return sizeof(T);
}
template <class Container, class... Parts>
constexpr std::uint32_t bytesPerElement() {
    const std::uint32_t node = Contiguous<Container> ? 0 : 4 * sizeof(void*);
    return (bytesOfValue<Parts>() + ... + node);
}

template <class Container>
struct NumberCollection {
    using E = typename Container::value_type;
    static std::size_t size(const void* c) { return static_cast<const Container*>(c)->size(); }
    static void clear(void* c) { static_cast<Container*>(c)->clear(); }
    // Unordered sets hand out their elements in ascending order, so what is
    // written is the same from run to run.
    static void get(const void* c, std::int64_t* out) {
        std::int64_t* first = out;
        for (const E& e : *static_cast<const Container*>(c)) *out++ = static_cast<std::int64_t>(e);
        if constexpr (requires { typename Container::hasher; }) std::sort(first, out);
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
    // Contiguous containers only (makeOps leaves them out otherwise). Not
    // constrained members: an explicit instantiation would instantiate them
    // on some compilers whatever the constraint says.
    static const void* data([[maybe_unused]] const void* c) {
        if constexpr (Contiguous<Container>) return static_cast<const Container*>(c)->data();
        else return nullptr;
    }
    static void* assign([[maybe_unused]] void* c, [[maybe_unused]] std::size_t n) {
        if constexpr (Contiguous<Container>) {
            auto& container = *static_cast<Container*>(c);
            container.resize(n);
            return container.data();
        } else {
            return nullptr;
        }
    }
    static constexpr G2NumberCollectionOps makeOps() {
        G2NumberCollectionOps ops{};
        ops.size = &size;
        ops.clear = &clear;
        ops.equal = &equal;
        if constexpr (std::is_integral_v<E> || std::is_enum_v<E>) {
            ops.get = &get;
            ops.insert = &insert;
            ops.erase = &erase;
        }
        if constexpr (Contiguous<Container> && !std::is_same_v<E, bool>) {
            ops.data = &data;
            ops.assign = &assign;
        }
        ops.elementBytes = bytesPerElement<Container, E>();
        return ops;
    }
    static const G2NumberCollectionOps ops;
};
template <class Container>
const G2NumberCollectionOps NumberCollection<Container>::ops = NumberCollection<Container>::makeOps();

// The common number containers are instantiated once, in G2Record.cpp.
extern template struct NumberCollection<std::vector<std::uint8_t>>;
extern template struct NumberCollection<std::vector<std::uint16_t>>;
extern template struct NumberCollection<std::vector<std::uint32_t>>;
extern template struct NumberCollection<std::vector<std::int32_t>>;
extern template struct NumberCollection<std::vector<float>>;
extern template struct NumberCollection<std::set<std::uint8_t>>;
extern template struct NumberCollection<std::set<std::uint16_t>>;
extern template struct NumberCollection<std::set<std::uint32_t>>;
extern template struct NumberCollection<std::set<std::int32_t>>;
extern template struct NumberCollection<std::unordered_set<std::uint8_t>>;
extern template struct NumberCollection<std::unordered_set<std::uint16_t>>;
extern template struct NumberCollection<std::unordered_set<std::uint32_t>>;
extern template struct NumberCollection<std::unordered_set<std::int32_t>>;

// A fixed-size array of numbers: "inserting" stores values from the first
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
    static const void* data(const void* c) { return static_cast<const Array*>(c)->data(); }
    static constexpr G2NumberCollectionOps makeOps() {
        G2NumberCollectionOps ops{};
        ops.size = &size;
        ops.clear = &clear;
        ops.equal = &equal;
        ops.data = &data;
        if constexpr (std::is_integral_v<E> || std::is_enum_v<E>) {
            ops.get = &get;
            ops.insert = &insert;
            ops.erase = &erase;
        }
        ops.elementBytes = sizeof(E);
        return ops;
    }
    static const G2NumberCollectionOps ops;
};
template <class Array>
const G2NumberCollectionOps FixedNumbers<Array>::ops = FixedNumbers<Array>::makeOps();

template <class Container>
struct ObjectCollection {
    using E = typename Container::value_type;
    using O = ObjectOf<E>;
    static std::size_t size(const void* c) { return static_cast<const Container*>(c)->size(); }
    static void clear(void* c) { static_cast<Container*>(c)->clear(); }
    static void forEach(const void* c, void (*visit)(void*, const G2Object*), void* context) {
        for (const E& e : *static_cast<const Container*>(c)) visit(context, static_cast<const G2Object*>(pointerOf(e)));
    }
    static void fill(void* c, std::uint32_t n, G2RecordFillFn fillFn, void* context) {
        std::vector<E> elements;
        elements.reserve(n);
        std::vector<void*> pointers(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            elements.push_back(newElement<E>());
            pointers[i] = pointerOf(elements.back());
        }
        fillFn(context, pointers.data(), n);
        auto& container = *static_cast<Container*>(c);
        if constexpr (std::is_same_v<Container, std::vector<E>>) {
            if (container.empty()) {
                container = std::move(elements);
                return;
            }
            container.reserve(container.size() + n);
        }
        for (E& e : elements) {
            if constexpr (SequenceContainer<Container>) container.push_back(std::move(e));
            else container.insert(std::move(e));
        }
    }
    // Lists of values only (makeOps leaves them out otherwise; not
    // constrained members, as in NumberCollection).
    static void resize([[maybe_unused]] void* c, [[maybe_unused]] std::uint32_t n, [[maybe_unused]] const G2Object* item,
                       [[maybe_unused]] G2RecordFillFn fillFn, [[maybe_unused]] void* context) {
        if constexpr (SequenceContainer<Container> && !isShared<E>) {
            auto& container = *static_cast<Container*>(c);
            if (item != nullptr) container.resize(n, static_cast<const E&>(*item));
            else container.resize(n);
            std::vector<void*> pointers(n);
            for (std::uint32_t i = 0; i < n; ++i) pointers[i] = pointerOf(container[i]);
            fillFn(context, pointers.data(), n);
        }
    }
    static std::unique_ptr<G2Object> makeItem() {
        if constexpr (SequenceContainer<Container> && !isShared<E>) return std::make_unique<E>();
        else return nullptr;
    }
    static bool equal(const void* a, const void* b) {
        const auto& x = *static_cast<const Container*>(a);
        const auto& y = *static_cast<const Container*>(b);
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), &sameElement<E>);
    }
    static constexpr G2ObjectCollectionOps makeOps() {
        G2ObjectCollectionOps ops{};
        ops.size = &size;
        ops.clear = &clear;
        ops.forEach = &forEach;
        ops.fill = &fill;
        ops.equal = &equal;
        if constexpr (SequenceContainer<Container> && !isShared<E>) {
            ops.resize = &resize;
            ops.makeItem = &makeItem;
        }
        ops.elementBytes = bytesPerElement<Container, E>();
        return ops;
    }
    static const G2ObjectCollectionOps ops;
};
template <class Container>
const G2ObjectCollectionOps ObjectCollection<Container>::ops = ObjectCollection<Container>::makeOps();

extern template struct ObjectCollection<std::vector<G2String>>;
extern template struct ObjectCollection<std::set<G2String>>;

template <class T>
struct PairTypes {
    using Key = typename T::key_type;
    using Value = typename T::mapped_type;
};
template <class A, class B>
struct PairTypes<std::vector<std::pair<A, B>>> {
    using Key = A;
    using Value = B;
};

// A map value that is one element of an item: a number, a text or a record.
template <class T>
constexpr bool isValue = Number<T> || isText<ObjectOf<T>> || KitRecord<ObjectOf<T>>;

template <class T>
constexpr bool isNumberPair = false;
template <class A, class B>
constexpr bool isNumberPair<std::pair<A, B>> = Number<A> && Number<B>;

// std::map, or a sequence of pairs (kept in order, repeated keys and all).
template <class Map>
struct MapOf {
    using K = typename PairTypes<Map>::Key;
    using V = typename PairTypes<Map>::Value;
    static constexpr bool kSequence = SequenceContainer<Map>;
    static std::size_t size(const void* m) { return static_cast<const Map*>(m)->size(); }
    static void clear(void* m) { static_cast<Map*>(m)->clear(); }
    static void forEach(const void* m, void (*visit)(void*, const void*, const void*), void* context) {
        for (const auto& [k, v] : *static_cast<const Map*>(m)) visit(context, pointerOf(k), pointerOf(v));
    }
    static void fill(void* m, std::uint32_t n, G2RecordFillFn keysFn, G2RecordFillFn valuesFn, void* context,
                     bool firstWins) {
        std::vector<K> keys(n);
        std::vector<V> values;
        values.reserve(n);
        std::vector<void*> pointers(n);
        for (std::uint32_t i = 0; i < n; ++i) pointers[i] = pointerOf(keys[i]);
        keysFn(context, pointers.data(), n);
        for (std::uint32_t i = 0; i < n; ++i) {
            values.push_back(newElement<V>());
            pointers[i] = pointerOf(values.back());
        }
        valuesFn(context, pointers.data(), n);
        auto& map = *static_cast<Map*>(m);
        for (std::uint32_t i = 0; i < n; ++i) {
            if constexpr (kSequence) map.emplace_back(std::move(keys[i]), std::move(values[i]));
            else if (firstWins) map.emplace(std::move(keys[i]), std::move(values[i]));
            else map.insert_or_assign(std::move(keys[i]), std::move(values[i]));
        }
    }
    static bool equal(const void* a, const void* b) {
        const auto& x = *static_cast<const Map*>(a);
        const auto& y = *static_cast<const Map*>(b);
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) {
                   return p.first == q.first && sameElement<V>(p.second, q.second);
               });
    }
    static void* keyPart(void* key, unsigned part) {
        if constexpr (isNumberPair<K>) {
            auto& k = *static_cast<K*>(key);
            return part == 0 ? static_cast<void*>(&k.first) : static_cast<void*>(&k.second);
        } else {
            return nullptr;
        }
    }
    static const void* valueAt(const void* m, const void* key) {
        static const V kNone{};
        const auto& map = *static_cast<const Map*>(m);
        const K& k = *static_cast<const K*>(key);
        if constexpr (kSequence) {
            const auto it = std::find_if(map.begin(), map.end(), [&k](const auto& p) { return p.first == k; });
            return pointerOf(it != map.end() ? it->second : kNone);
        } else {
            const auto it = map.find(k);
            return pointerOf(it != map.end() ? it->second : kNone);
        }
    }
    static constexpr G2MapOps makeOps() {
        G2MapOps ops{&size, &clear, &forEach, &fill, &equal, bytesPerElement<Map, K, V>(), nullptr, &valueAt};
        if constexpr (isNumberPair<K>) ops.keyPart = &keyPart;
        return ops;
    }
    static const G2MapOps ops;
};
template <class Map>
const G2MapOps MapOf<Map>::ops = MapOf<Map>::makeOps();

template <class T>
struct Slot {
    using O = typename SharedOf<T>::Element;
    static const G2Object* get(const void* m) { return static_cast<const T*>(m)->get(); }
    static std::unique_ptr<G2Object> create() {
        if constexpr (std::is_abstract_v<O> || !std::is_default_constructible_v<O>) return nullptr;
        else return std::make_unique<O>();
    }
    static void set(void* m, std::unique_ptr<G2Object> object) {
        auto& slot = *static_cast<T*>(m);
        slot.reset();
        if (auto* typed = dynamic_cast<O*>(object.get())) {
            object.release();
            slot.reset(typed);
        }
    }
    static void reset(void* m) { static_cast<T*>(m)->reset(); }
    static const G2SlotOps ops;
};
template <class T>
const G2SlotOps Slot<T>::ops = {&get, &create, &set, &reset, sizeof(typename Slot<T>::O)};

template <class T>
struct ObjectValue {
    static bool equal(const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); }
    static void reset(void* object) { *static_cast<T*>(object) = T(); }
    static const G2ObjectOps ops;
};
template <class T>
const G2ObjectOps ObjectValue<T>::ops = {&equal, &reset};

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

// A number of the given G2Archive::Type in memory, as 64 bits and back
// (stored values are cut to the type's width).
std::int64_t loadInt(const void* p, std::uint8_t type);
void storeInt(void* p, std::uint8_t type, std::int64_t v);
double loadReal(const void* p, std::uint8_t type);
void storeReal(void* p, std::uint8_t type, double v);

// A row left without an item name in a layout that needs one (kNamedRows),
// or a tag used twice: called only from a constant evaluation, so the layout
// does not compile.
void layoutRowWithoutName();
void layoutTagUsedTwice();

// Compile-time checks of a layout's rows.
constexpr void checkRows(const G2RecordField* fields, std::size_t n, std::uint16_t flags) {
    bool seen[256] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const G2RecordField& f = fields[i];
        if (f.kind == G2RecordField::kStep) continue;
        if ((flags & G2RecordLayout::kNamedRows) && f.name == nullptr) layoutRowWithoutName();
        // Rows of the archive form without a condition name their tags once.
        if (f.options & (G2RecordField::kRawOnly | G2RecordField::kMemoryOnly)) continue;
        if ((f.options & G2RecordField::kConditional) || f.tag == 0) continue;
        // A map along another writes its value item only.
        const bool along = (f.options & G2RecordField::kAlong) != 0;
        const std::uint8_t tags[] = {along ? std::uint8_t(0) : f.tag, along ? std::uint8_t(0) : f.keyTag2,
                                     f.kind == G2RecordField::kMap ? f.valueTag : std::uint8_t(0)};
        for (std::uint8_t tag : tags) {
            if (tag == 0) continue;
            if (seen[tag]) layoutTagUsedTwice();
            seen[tag] = true;
        }
    }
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
constexpr G2RecordField G2RecordField::writtenBy() const {
    using C = typename G2RecordDetail::FirstArg<decltype(Fn)>::Type;
    auto f = *this;
    f.writeArchive = &G2RecordDetail::archiveWriteThunk<Fn, C>;
    return f;
}

template <auto Fn>
constexpr G2RecordField G2RecordField::writtenFrom() const {
    using C = typename G2RecordDetail::FirstArg<decltype(Fn)>::Type;
    auto f = *this;
    f.source = &G2RecordDetail::sourceThunk<Fn, C>;
    return f;
}

template <auto Fn>
constexpr G2RecordField G2RecordField::writtenWhen() const {
    using C = typename G2RecordDetail::FirstArg<decltype(Fn)>::Type;
    auto f = *this;
    f.writeWhen = &G2RecordDetail::whenThunk<Fn, C>;
    f.options |= kConditional;
    return f;
}

template <auto Fn>
constexpr G2RecordField G2RecordField::when() const {
    using C = typename G2RecordDetail::FirstArg<decltype(Fn)>::Type;
    auto f = *this;
    f.condition = &G2RecordDetail::whenThunk<Fn, C>;
    f.options |= kConditional;
    return f;
}

template <auto Fn>
constexpr G2RecordField G2RecordField::rawWhen() const {
    // The archive form always writes the field, so its tag counts as any other's.
    auto f = when<Fn>();
    f.options = (f.options & ~kConditional) | kRawCondition;
    return f;
}

template <auto Fn>
constexpr G2RecordField G2RecordField::inPlaceFrom() const {
    using C = typename G2RecordDetail::FirstArg<decltype(Fn)>::Type;
    using E = typename G2RecordDetail::SecondArg<decltype(Fn)>::Type;
    auto f = *this;
    f.listRead = kListInPlace;
    f.fillItem = &G2RecordDetail::fillItemThunk<Fn, C, E>;
    return f;
}

template <auto Fn>
constexpr G2RecordField G2RecordField::madeBy() const {
    auto f = *this;
    f.make = &G2RecordDetail::makeThunk<Fn>;
    return f;
}

// The layout of class C (its base, copy and creation follow from C).
template <class C, std::size_t N>
constexpr G2RecordLayout layoutOf(const char16_t* name, const G2RecordField (&fields)[N], std::uint16_t flags = 0) {
    G2RecordDetail::checkRows(fields, N, flags);
    G2RecordLayout layout{name, fields, static_cast<std::uint32_t>(N), flags, nullptr, nullptr, nullptr};
    if constexpr (G2RecordDetail::KitRecord<typename C::RecordBase>) layout.base = &C::RecordBase::recordLayout;
    if constexpr (!std::is_abstract_v<C> && std::is_copy_constructible_v<C>) layout.clone = &G2RecordDetail::cloneOf<C>;
    if constexpr (!std::is_abstract_v<C> && std::is_default_constructible_v<C>) {
        layout.create = &G2RecordDetail::createOf<C>;
    }
    return layout;
}

// The layout of class C that adds no fields to its base's: the class is a
// name of its own for the base's form.
template <class C>
constexpr G2RecordLayout layoutOf(const char16_t* name, std::uint16_t flags = 0) {
    static_assert(G2RecordDetail::KitRecord<typename C::RecordBase>, "a level without fields needs a kit base");
    G2RecordLayout layout{name, nullptr, 0, flags, &C::RecordBase::recordLayout, nullptr, nullptr};
    if constexpr (!std::is_abstract_v<C> && std::is_copy_constructible_v<C>) layout.clone = &G2RecordDetail::cloneOf<C>;
    if constexpr (!std::is_abstract_v<C> && std::is_default_constructible_v<C>) {
        layout.create = &G2RecordDetail::createOf<C>;
    }
    return layout;
}

// A layout without a class of its own: a group's fields, or the level of a
// class that writes its operations by hand.
template <std::size_t N>
constexpr G2RecordLayout levelOf(const char16_t* name, const G2RecordField (&fields)[N], std::uint16_t flags = 0) {
    G2RecordDetail::checkRows(fields, N, flags);
    return G2RecordLayout{name, fields, static_cast<std::uint32_t>(N), flags, nullptr, nullptr, nullptr};
}

// A level without fields: an empty group (a PATH written empty and entered on
// reading).
constexpr G2RecordLayout levelOf(const char16_t* name, std::uint16_t flags = 0) {
    return G2RecordLayout{name, nullptr, 0, flags, nullptr, nullptr, nullptr};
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

// A nested record of the kit whose items sit at the owner's level, not in a
// PATH of their own (a header shared by several records); its raw form in
// place, as record's.
template <auto M>
constexpr G2RecordField inlineRecord() {
    G2RecordField f = record<M>(0);
    f.options |= G2RecordField::kInline;
    return f;
}

// The same with a level of its own (made by levelOf) over the nested
// record's members, for an older flat form of a record that also travels
// nested: inlineRecord<&C::port>(&flatPortLevel).fallbackFor(10).
template <auto M>
constexpr G2RecordField inlineRecord(const G2RecordLayout& (*level)()) {
    G2RecordField f = inlineRecord<M>();
    f.layout = level;
    return f;
}

// A G2Time member carried as its packed value: one UINT32 item in the archive
// (not the time's nested form); its raw form, the same packed value.
template <auto M>
constexpr G2RecordField packedTime(std::uint8_t tag);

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

template <auto M>
constexpr G2RecordField packedTime(std::uint8_t tag) {
    static_assert(std::is_same_v<G2RecordDetail::TypeOf<M>, G2Time>, "packedTime needs a G2Time member");
    G2RecordField f = object<M>(tag);
    f.wire = G2Archive::UINT32;
    f.ops = &kPackedTimeOps;
    return f;
}

// A collection of numbers (std::vector, std::set, std::unordered_set of
// integers; std::vector of float or double): an array item of the element
// width (written only when not empty unless writeEmpty), a u32 (or
// rawCount8: u8) count and the elements in raw form.
template <auto M>
constexpr G2RecordField numbers(std::uint8_t tag) {
    using T = G2RecordDetail::TypeOf<M>;
    using E = typename T::value_type;
    static_assert(G2RecordDetail::Number<E>, "numbers needs a collection of numbers");
    static_assert(!std::is_floating_point_v<E> || G2RecordDetail::Contiguous<T>, "floats travel in a std::vector");
    G2RecordField f;
    f.kind = G2RecordField::kNumbers;
    f.tag = tag;
    f.wire = f.memory = G2RecordDetail::memoryType<E>();
    f.at = &G2RecordDetail::memberAt<M>;
    f.ops = &G2RecordDetail::NumberCollection<T>::ops;
    return f;
}

// A std::array of N numbers: an array item of N elements, always written;
// a reader stores the first min(count, N) elements of the item and leaves the
// others as they are. Raw: the N elements without a count.
template <auto M>
constexpr G2RecordField fixedNumbers(std::uint8_t tag) {
    using T = G2RecordDetail::TypeOf<M>;
    using E = typename T::value_type;
    static_assert(std::is_same_v<T, std::array<E, std::tuple_size_v<T>>>, "fixedNumbers needs a std::array");
    static_assert(G2RecordDetail::Number<E>, "fixedNumbers needs an array of numbers");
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

// A std::vector<std::uint8_t> of opaque bytes: one BINARY item, copied whole
// (written only when not empty unless writeEmpty); raw: a u32 count and the
// bytes.
template <auto M>
constexpr G2RecordField block(std::uint8_t tag) {
    static_assert(std::is_same_v<G2RecordDetail::TypeOf<M>, std::vector<std::uint8_t>>,
                  "block needs a std::vector<std::uint8_t>");
    G2RecordField f;
    f.kind = G2RecordField::kBlock;
    f.tag = tag;
    f.at = &G2RecordDetail::memberAt<M>;
    return f;
}

// A collection of kit records or texts: std::vector, std::set (with its
// comparator; texts in code-unit order) or std::vector of std::shared_ptr to
// records. The archive's object list (groups beyond 254), a u32 (or u8) count
// and each element's raw form. A present item is read into n new elements
// (into the existing ones with inPlace); shared elements are written through
// their pointers and replaced by new objects on reading, so copies of the
// record share them until then.
template <auto M>
constexpr G2RecordField records(std::uint8_t tag) {
    using T = G2RecordDetail::TypeOf<M>;
    using E = typename T::value_type;
    constexpr auto carrier = G2RecordDetail::carrierOf<E>();
    static_assert(carrier != G2RecordField::kNumber, "records needs a collection of kit records or texts");
    G2RecordField f;
    f.kind = G2RecordField::kObjects;
    f.tag = tag;
    f.carrier = carrier;
    f.at = &G2RecordDetail::memberAt<M>;
    f.ops = &G2RecordDetail::ObjectCollection<T>::ops;
    f.layout = G2RecordDetail::layoutFnOf<E>();
    if constexpr (G2RecordDetail::isShared<E>) f.options |= G2RecordField::kShared;
    return f;
}

// A list or set of texts (std::vector<G2String>, std::set<G2String>).
template <auto M>
constexpr G2RecordField textList(std::uint8_t tag) {
    static_assert(G2RecordDetail::isText<typename G2RecordDetail::TypeOf<M>::value_type>, "textList needs G2Strings");
    return records<M>(tag);
}

// Two items for a std::map (keys: integers or texts; values: integers,
// texts, kit records or shared pointers to them) or a std::vector of pairs:
// the keys under keyTag (an array, or an object list of texts) and the values
// under valueTag (an array or an object list), in the container's order,
// written only when not empty. Reading by default: the key item drives (keys
// beyond the value item's count get default values), the map is emptied
// whenever the key item is there, a repeated key takes its last value; see
// the map modifiers for the other rules. Raw: a u32 count, the keys, then the
// values.
}  // namespace G2RecordKit

namespace G2RecordDetail {
template <auto M>
constexpr G2RecordField mapField(std::uint8_t keyTag, std::uint8_t valueTag) {
    using T = TypeOf<M>;
    using K = typename G2RecordDetail::PairTypes<T>::Key;
    using V = typename G2RecordDetail::PairTypes<T>::Value;
    G2RecordField f;
    f.kind = G2RecordField::kMap;
    f.tag = keyTag;
    f.valueTag = valueTag;
    if constexpr (requires { typename V::value_type; } && !std::is_base_of_v<G2Object, V>) {
        // A list of numbers (mapOfLists).
        f.valueCarrier = G2RecordField::kNumber;
        f.valueWire = f.valueMemory = G2RecordDetail::memoryType<typename V::value_type>();
        f.valueOps = &G2RecordDetail::NumberCollection<V>::ops;
        f.options |= G2RecordField::kValueLists | G2RecordField::kArchiveOnly;
    } else {
        f.valueCarrier = G2RecordDetail::carrierOf<V>();
        if constexpr (G2RecordDetail::Number<V>) f.valueWire = f.valueMemory = G2RecordDetail::memoryType<V>();
    }
    if constexpr (G2RecordDetail::isNumberPair<K>) {
        f.carrier = G2RecordField::kNumber;
        f.wire = f.memory = G2RecordDetail::memoryType<typename K::first_type>();
        f.keyWire2 = f.keyMemory2 = G2RecordDetail::memoryType<typename K::second_type>();
    } else {
        f.carrier = G2RecordDetail::carrierOf<K>();
        if constexpr (G2RecordDetail::Number<K>) f.wire = f.memory = G2RecordDetail::memoryType<K>();
        f.keyLayout = G2RecordDetail::layoutFnOf<K>();
    }
    f.at = &G2RecordDetail::memberAt<M>;
    f.ops = &G2RecordDetail::MapOf<T>::ops;
    f.layout = G2RecordDetail::layoutFnOf<V>();
    if constexpr (G2RecordDetail::isShared<V>) f.options |= G2RecordField::kShared;
    return f;
}
}  // namespace G2RecordDetail

namespace G2RecordKit {

template <auto M>
constexpr G2RecordField map(std::uint8_t keyTag, std::uint8_t valueTag) {
    using T = G2RecordDetail::TypeOf<M>;
    static_assert(!G2RecordDetail::isNumberPair<typename G2RecordDetail::PairTypes<T>::Key>,
                  "a map with two-part keys names the items of both parts");
    static_assert(G2RecordDetail::isValue<typename G2RecordDetail::PairTypes<T>::Value>,
                  "map values are numbers, texts or records; lists of numbers travel with mapOfLists");
    return G2RecordDetail::mapField<M>(keyTag, valueTag);
}

// A std::map whose values are lists of numbers (std::vector): the keys as
// map writes them, under keyTag; the lists in a nested PATH under pathTag,
// the n-th entry's list as an array under tag n (from 1), written when not
// empty. At most 255 entries are written. A read takes the keys by the map
// rules; an entry whose list is absent gets an empty one, and a pathTag item
// that is no PATH counts as absent. Archive form only.
template <auto M>
constexpr G2RecordField mapOfLists(std::uint8_t keyTag, std::uint8_t pathTag) {
    using V = typename G2RecordDetail::PairTypes<G2RecordDetail::TypeOf<M>>::Value;
    static_assert(!G2RecordDetail::isValue<V> && G2RecordDetail::Contiguous<V> &&
                      G2RecordDetail::Number<typename V::value_type>,
                  "mapOfLists needs lists of numbers (std::vector) as values");
    return G2RecordDetail::mapField<M>(keyTag, pathTag);
}

// A map whose keys have two parts (a std::pair of numbers, as channel and
// stream): the first parts under firstTag, the second parts under secondTag,
// the values under valueTag, as three parallel items. The first item drives a
// read as the key item does; a shorter or absent second item leaves the
// second parts of the keys it does not reach at 0. Raw: a u32 count, the
// first parts, the second parts, then the values. The map modifiers apply.
template <auto M>
constexpr G2RecordField map(std::uint8_t firstTag, std::uint8_t secondTag, std::uint8_t valueTag) {
    static_assert(G2RecordDetail::isNumberPair<typename G2RecordDetail::PairTypes<G2RecordDetail::TypeOf<M>>::Key>,
                  "a map with two key items needs std::pair keys of numbers");
    G2RecordField f = G2RecordDetail::mapField<M>(firstTag, valueTag);
    f.keyTag2 = secondTag;
    return f;
}

// A second map that travels along map Keys (a row listed before it, with the
// same key type and key items): writing puts out the value item only, one
// value for each key of Keys in its order (this map's value under that key,
// or a default value); reading reads the key items again and pairs them with
// this map's value item by the map rules. A value without a key of Keys is
// not written. The raw form is this map's own.
template <auto M, auto Keys>
constexpr G2RecordField mapAlong(std::uint8_t firstTag, std::uint8_t secondTag, std::uint8_t valueTag) {
    using K = typename G2RecordDetail::PairTypes<G2RecordDetail::TypeOf<M>>::Key;
    using Other = G2RecordDetail::TypeOf<Keys>;
    static_assert(std::is_same_v<K, typename G2RecordDetail::PairTypes<Other>::Key>,
                  "mapAlong needs two maps with the same key type");
    G2RecordField f = map<M>(firstTag, secondTag, valueTag);
    f.options |= G2RecordField::kAlong;
    f.keysAt = &G2RecordDetail::memberAt<Keys>;
    f.keysOps = &G2RecordDetail::MapOf<Other>::ops;
    return f;
}
template <auto M, auto Keys>
constexpr G2RecordField mapAlong(std::uint8_t keyTag, std::uint8_t valueTag) {
    using K = typename G2RecordDetail::PairTypes<G2RecordDetail::TypeOf<M>>::Key;
    using Other = G2RecordDetail::TypeOf<Keys>;
    static_assert(std::is_same_v<K, typename G2RecordDetail::PairTypes<Other>::Key>,
                  "mapAlong needs two maps with the same key type");
    G2RecordField f = map<M>(keyTag, valueTag);
    f.options |= G2RecordField::kAlong;
    f.keysAt = &G2RecordDetail::memberAt<Keys>;
    f.keysOps = &G2RecordDetail::MapOf<Other>::ops;
    return f;
}

// A std::vector of std::pair of numbers as two parallel arrays (first
// members under firstTag, second under secondTag), kept in order; a read
// needs both arrays with the same count (else the list is emptied).
template <auto M>
constexpr G2RecordField pairs(std::uint8_t firstTag, std::uint8_t secondTag) {
    return map<M>(firstTag, secondTag).equalCounts();
}

// A std::shared_ptr to a nested record (or another G2Object) that may be
// missing: written when set; a present item makes a new object (default, or
// madeBy's) and reads it, leaving the old one to its other holders; an absent
// item keeps the slot (reset(): empties it). Not in the raw form.
template <auto M>
constexpr G2RecordField slot(std::uint8_t tag) {
    using T = G2RecordDetail::TypeOf<M>;
    static_assert(G2RecordDetail::isShared<T>, "slot needs a std::shared_ptr member");
    using O = typename G2RecordDetail::SharedOf<T>::Element;
    static_assert(std::is_base_of_v<G2Object, O>, "slot needs a pointer to a G2Object");
    G2RecordField f;
    f.kind = G2RecordField::kSlot;
    f.tag = tag;
    f.options = G2RecordField::kArchiveOnly | G2RecordField::kShared;
    f.at = &G2RecordDetail::memberAt<M>;
    f.ops = &G2RecordDetail::Slot<T>::ops;
    if constexpr (G2RecordDetail::KitRecord<O>) f.layout = &O::recordLayout;
    return f;
}

// Fields of the same record (the group's own layout) kept in a nested PATH
// under tag: writing enters (creating) it, reading enters it when present;
// an absent group gives its fields their absent values when the field's rule
// resets (else they keep; required(): raises code 4). Raw form: the group's
// fields in place.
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

// A selection of parts at its position in the archive form: fn(const C&)
// gives the ids of the parts to write and read, in their order (null: none,
// so nothing is written or read); each id stands for the first row of the
// parts level with that tag (a nested record, typically), and an id without a
// row is skipped. A part named twice is written twice (the second over the
// first) and read twice. The parts take part in equality; the raw form has
// none of them.
//   static constexpr G2RecordField kParts[] = {record<&C::general>(1).named(u"General"), ...};
//   selectedBy<&boundIds>(&partsLevel),
template <auto Fn>
constexpr G2RecordField selectedBy(const G2RecordLayout& (*parts)()) {
    using C = typename G2RecordDetail::FirstArg<decltype(Fn)>::Type;
    G2RecordField f;
    f.kind = G2RecordField::kStep;
    f.selection = &G2RecordDetail::selectionThunk<Fn, C>;
    f.layout = parts;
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

// A named function that takes part in equality at its position:
// fn(const C&, const C&) -> bool (what the fields cannot compare, such as
// bytes the record points at). No part in either form.
template <auto Fn>
constexpr G2RecordField equalStep() {
    using C = typename G2RecordDetail::FirstArg<decltype(Fn)>::Type;
    G2RecordField f;
    f.kind = G2RecordField::kStep;
    f.equalFn = &G2RecordDetail::equalThunk<Fn, C>;
    return f;
}

// Two passes through a probe: reads the nested item under tag into a default
// Base (a record of the family's base class), lets make(probe) build the
// object of the class the probe names (a std::unique_ptr to Base or a
// subclass; null: none) and reads the whole item again into it. Null when the
// tag is absent; archive errors pass to the caller.
template <class Base, auto Make>
auto createFromArchive(G2Archive& archive, std::uint8_t tag) -> decltype(Make(std::declval<const Base&>())) {
    Base probe;
    if (!archive.readObject(tag, probe)) return nullptr;
    auto object = Make(probe);
    if (object != nullptr) archive.readObject(tag, *object);
    return object;
}

// createFromArchive by a discriminator item with a typed maker: make(key)
// returns a std::unique_ptr to T or a subclass.
template <auto Make>
auto createFromArchive(G2Archive& archive, std::uint8_t tag, std::uint8_t keyTag, std::uint8_t keyType) {
    using P = decltype(Make(std::int64_t{}));
    using T = typename P::element_type;
    std::unique_ptr<G2Object> object = createFromArchive(
        archive, tag, keyTag, keyType, [](std::int64_t key) -> std::unique_ptr<G2Object> { return Make(key); });
    return std::unique_ptr<T>(static_cast<T*>(object.release()));
}

}  // namespace G2RecordKit

}  // namespace Ovix
