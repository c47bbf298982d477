#pragma once
// The record kit, light half: what a record class's header needs.
//
// A record class lists its fields once, in write order, in a G2RecordLayout
// (built in its .cpp with the factories of core/G2RecordFields.h). The kit's
// engine (G2Record.cpp, not a template) walks that list to write and read the
// tagged archive form, to write and read the raw form, to compare two records,
// to describe one as text and to reset one to its absent values. The
// G2Record<Self, Base> mix-in turns those walks into the G2Object virtual
// operations; a class that must hand-write an operation calls the engine
// functions of G2RecordKit itself. See docs/records.md.

#include <cstdint>
#include <memory>
#include <optional>

#include "core/object/G2Object.h"

namespace Ovix {

class G2Archive;
class G2Stream;
class G2String;
struct G2RecordField;

// The field list of one record class (one class level: a subclass has its own
// layout and the mix-in runs its base's first).
struct G2RecordLayout {
    enum Flags : std::uint8_t {
        // An absent tag resets a field (scalars to their absent value, 0 unless
        // the field says otherwise; texts and collections emptied; nested
        // records to their own absent values). Without it an absent tag keeps
        // the field, the archive's own rule. A field can say otherwise.
        kAbsentResets = 0x01,
        // toString gives the kit's text form (describe); without it toString
        // stays the base class's (G2Object: the empty text).
        kTextForm = 0x02,
        // A G2Exception raised during the archive (raw) form is caught and ends
        // the operation silently; what was done before it stays.
        kSwallowArchiveErrors = 0x04,
        kSwallowRawErrors = 0x08,
    };

    const char16_t* name;          // class name for the text form
    const G2RecordField* fields;   // in write order
    std::uint32_t fieldCount;
    std::uint8_t flags;
};

// The engine. Every function takes the record as a G2Object of the layout's
// class (or a subclass); field access goes through the layout's accessors.
namespace G2RecordKit {

void write(G2Archive& archive, const G2Object& record, const G2RecordLayout& layout);
void read(G2Archive& archive, G2Object& record, const G2RecordLayout& layout);
void writeRaw(G2Stream& stream, const G2Object& record, const G2RecordLayout& layout);
void readRaw(G2Stream& stream, G2Object& record, const G2RecordLayout& layout);
// Field-by-field equality of the listed fields (steps take no part).
bool equal(const G2Object& a, const G2Object& b, const G2RecordLayout& layout);
// Appends "Name{tag=value, ...}" (a named field shows its name).
void describe(G2String& out, const G2Object& record, const G2RecordLayout& layout);
// Gives every field its absent value, as a read from an empty level would
// (fields that keep their value when absent are left alone).
void applyAbsent(G2Object& record, const G2RecordLayout& layout);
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

}  // namespace G2RecordKit

// The mix-in: the G2Object operations of a record class from its layout.
// Self declares `static const G2RecordLayout& recordLayout();` and is
// copy-constructible. Base is G2Object or another record class built with this
// mix-in (its fields are written, read, compared and described first).
//
// The member definitions live in core/G2RecordFields.h; the record's .cpp
// instantiates them once:  template class Ovix::G2Record<Self>;
template <class Self, class Base = G2Object>
class G2Record : public Base {
public:
    using Base::Base;

    // A new copy of the same most-derived class (Self's copy constructor).
    std::unique_ptr<G2Object> clone() const override;
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    void writeRaw(G2Stream& stream) const override;
    void readRaw(G2Stream& stream) override;
    // The kit's text form when the layout asks for it, else Base's.
    G2String toString() const override;

    // Equality of every listed field, base levels first.
    bool recordEquals(const Self& other) const;
    // "Name{...}" of every level, base first.
    G2String describe() const;
    // Every field to its absent value (see G2RecordKit::applyAbsent).
    void applyAbsent();

    friend bool operator==(const Self& a, const Self& b) { return a.recordEquals(b); }
};

}  // namespace Ovix
