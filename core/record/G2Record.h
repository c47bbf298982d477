#pragma once
// The record kit, light half: what a record class's header needs.
//
// A record class lists its fields once, in write order, in a G2RecordLayout
// (built in its .cpp with the factories of core/record/G2RecordFields.h). The
// kit's engine (G2Record.cpp, not a template) walks that list to write and
// read the tagged archive form, to write and read the raw form, to compare two
// records, to describe one as text and to reset one to its absent values.
// G2RecordObject turns those walks into the G2Object virtual operations; the
// G2Record<Self, Base> mix-in names the layout of Self. See docs/records.md.
//
//   class G2Scope : public G2Record<G2Scope> {
//   public:
//       static const G2RecordLayout& recordLayout();
//       G2Spot begin;
//       G2Spot end;
//   };

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/object/G2Object.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2Archive;
class G2Stream;
struct G2RecordField;

// The field list of one record class (one class level: a subclass has its own
// layout, which names its base's).
struct G2RecordLayout {
    enum Flags : std::uint16_t {
        // An absent tag resets a field (scalars to their absent value, 0 unless
        // the field says otherwise; texts and collections emptied; nested
        // records to their own absent values). Without it an absent tag keeps
        // the field, the archive's own rule. A field can say otherwise.
        kAbsentResets = 0x01,
        // toString gives the kit's text form (describe); without it toString
        // stays the base level's (G2Object: the empty text).
        kTextForm = 0x02,
        // A G2Exception raised during the archive (raw) form is caught and ends
        // the operation silently; what was done before it stays.
        kSwallowArchiveErrors = 0x04,
        kSwallowRawErrors = 0x08,
        // The base level's fields come after this level's (archive and raw
        // forms), not before.
        kBaseAfter = 0x10,
        // Record lists of this level read in place unless a field says
        // otherwise (see G2RecordField::inPlace).
        kListsInPlace = 0x20,
        // Every row carries its item name; a row without one does not compile.
        kNamedRows = 0x40,
        // The level has no raw form: the raw operations leave it out.
        kNoRawForm = 0x80,
        // With the swallow flags: only reading swallows; errors of writing
        // pass to the caller.
        kWriteErrorsPass = 0x100,
    };

    const char16_t* name;          // class name for the text form
    const G2RecordField* fields;   // in write order
    std::uint32_t fieldCount;
    std::uint16_t flags;
    // The base level's layout (null: the class derives from G2RecordObject).
    const G2RecordLayout& (*base)();
    // A heap copy of a record of this class (null: abstract or not copyable).
    std::unique_ptr<G2Object> (*clone)(const G2Object& record);
    // A default-constructed record of this class (null: abstract or without
    // a default constructor).
    std::unique_ptr<G2Object> (*create)();
};

// The engine. Every function takes the record as a G2Object of the layout's
// class (or a subclass); field access goes through the layout's accessors.
namespace G2RecordKit {

// One level: the layout's own fields (not its base's). A class that writes an
// operation by hand calls these for its level.
void write(G2Archive& archive, const G2Object& record, const G2RecordLayout& layout);
void read(G2Archive& archive, G2Object& record, const G2RecordLayout& layout);
void writeRaw(G2Stream& stream, const G2Object& record, const G2RecordLayout& layout);
void readRaw(G2Stream& stream, G2Object& record, const G2RecordLayout& layout);
// Field-by-field equality of the level's fields (steps and fields left out of
// equality take no part).
bool equal(const G2Object& a, const G2Object& b, const G2RecordLayout& layout);
// Appends "Name{tag=value, ...}" (a named field shows its name).
void describe(G2String& out, const G2Object& record, const G2RecordLayout& layout);
// Gives every field its absent value, as a read from an empty level would
// (fields that keep their value when absent are left alone).
void applyAbsent(G2Object& record, const G2RecordLayout& layout);

// Every level, the base's first (or after, kBaseAfter), as the virtual
// operations of G2RecordObject do.
void writeLevels(G2Archive& archive, const G2Object& record, const G2RecordLayout& layout);
void readLevels(G2Archive& archive, G2Object& record, const G2RecordLayout& layout);
void writeRawLevels(G2Stream& stream, const G2Object& record, const G2RecordLayout& layout);
void readRawLevels(G2Stream& stream, G2Object& record, const G2RecordLayout& layout);
bool equalLevels(const G2Object& a, const G2Object& b, const G2RecordLayout& layout);
G2String describeLevels(const G2Object& record, const G2RecordLayout& layout);
void applyAbsentLevels(G2Object& record, const G2RecordLayout& layout);

// The fewest bytes the raw form can take (used to bound raw counts).
std::uint32_t minimumRawSize(const G2RecordLayout& layout);

// Access by tag, for capability profiles given as "record tag = value" rows.
// The first field of the layout with the tag (steps and memory-only fields
// have tag 0 and are never found).
const G2RecordField* fieldByTag(const G2RecordLayout& layout, std::uint8_t tag);
// Scalar fields: the value (converted to 64 bits); nullopt when the tag names
// no scalar field.
std::optional<std::int64_t> scalar(const G2Object& record, const G2RecordLayout& layout, std::uint8_t tag);
// Scalar fields: store value (cut to the member's width); false when the tag
// names no scalar field.
bool setScalar(G2Object& record, const G2RecordLayout& layout, std::uint8_t tag, std::int64_t value);
// Number collections: add or remove one value (a set keeps one of each, a
// sequence appends / removes every occurrence); false when the tag names no
// number collection.
bool insertNumber(G2Object& record, const G2RecordLayout& layout, std::uint8_t tag, std::int64_t value);
bool eraseNumber(G2Object& record, const G2RecordLayout& layout, std::uint8_t tag, std::int64_t value);
// Empties a collection, a map or a text; false when the tag names none of them.
bool clearField(G2Object& record, const G2RecordLayout& layout, std::uint8_t tag);
// Record collections: adds one new element whose scalar fields take the
// values of the (tag, value) pairs; false when the tag names no collection of
// records or a pair names no scalar field of the element.
bool insertRecord(G2Object& record, const G2RecordLayout& layout, std::uint8_t tag,
                  const std::pair<std::uint8_t, std::int64_t>* scalars, std::size_t count);

// Reads a polymorphic item in two passes: enters the nested item under tag,
// reads its discriminator (the item keyTag of type keyType; absent: 0), lets
// make(discriminator) build the object and reads the whole item into it.
// Null when the tag is absent or make gives null; archive errors pass to the
// caller (the object read so far is dropped).
std::unique_ptr<G2Object> createFromArchive(G2Archive& archive, std::uint8_t tag, std::uint8_t keyTag,
                                            std::uint8_t keyType, std::unique_ptr<G2Object> (*make)(std::int64_t key));

// What a decode may build. Every read through the kit that no other kit read
// encloses (a top-level read) charges what it creates in memory (list, set
// and map elements with their nodes, array elements, text code units, bytes
// of blocks, objects of slots) to a budget in proportion to the size of its
// input, and counts how deep records nest; a read that runs out of either
// raises G2RangeException.
struct DecodeLimits {
    static constexpr std::uint64_t kBaseBytes = 256u << 10;  // beside ...
    static constexpr std::uint64_t kBytesPerInputByte = 64;    // ... this many per input byte
    static constexpr std::uint32_t kMaxDepth = 64;             // nested record reads
};

}  // namespace G2RecordKit

// The root of every record of the kit: the G2Object operations from the
// layout of the object's class, its base levels included.
class G2RecordObject : public G2Object {
public:
    // The layout of the most-derived record class.
    virtual const G2RecordLayout& objectLayout() const = 0;

    // A new copy of the same most-derived class (null for an abstract class).
    std::unique_ptr<G2Object> clone() const override;
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    void writeRaw(G2Stream& stream) const override;
    void readRaw(G2Stream& stream) override;
    // The kit's text form of the levels up to the most-derived one whose
    // layout asks for it (kTextForm); the empty text when none does.
    G2String toString() const override;

    // "Name{...}" of every level, base first.
    G2String describe() const;
    // Every field to its absent value (see G2RecordKit::applyAbsent).
    void applyAbsent();

protected:
    G2RecordObject() = default;
    G2RecordObject(const G2RecordObject&) = default;
    G2RecordObject& operator=(const G2RecordObject&) = default;
};

namespace G2RecordDetail {
template <class T>
concept KitRecord = requires {
    { T::recordLayout() } -> std::same_as<const G2RecordLayout&>;
};
}  // namespace G2RecordDetail

// The mix-in. Self declares `static const G2RecordLayout& recordLayout();`
// (its field list). Base is G2RecordObject or another record class of the
// kit, whose fields come first.
template <class Self, class Base = G2RecordObject>
class G2Record : public Base {
    static_assert(std::is_base_of_v<G2RecordObject, Base>, "a record's base is G2RecordObject or a kit record");

public:
    using Base::Base;
    using RecordBase = Base;

    const G2RecordLayout& objectLayout() const override { return Self::recordLayout(); }

    // Equality of every listed field, base levels first.
    bool recordEquals(const Self& other) const { return G2RecordKit::equalLevels(*this, other, Self::recordLayout()); }
    friend bool operator==(const Self& a, const Self& b) { return a.recordEquals(b); }
};

}  // namespace Ovix
