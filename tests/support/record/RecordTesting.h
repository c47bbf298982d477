#pragma once
// Helpers for tests of records of the kit: archive and raw bytes of a record,
// an archive builder (items by tag and type, malformed ones included), a
// lister of the items a record wrote, and dirty targets (records whose every
// field holds a value other than its default) to see what a read changes.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace OvixTest {

using Bytes = std::vector<std::uint8_t>;

// The bytes a memory stream holds.
Bytes bytesOf(const Ovix::G2MemoryStream& stream);

// The record written at the root of a fresh archive, and read back from one.
Bytes archiveOf(const Ovix::G2Object& record);
void readArchive(const Bytes& bytes, Ovix::G2Object& record);
// The record written as an object item under tag of a fresh archive, and read
// back from there (readObject's answer: false when the item is absent).
Bytes archiveUnder(std::uint8_t tag, const Ovix::G2Object& record);
bool readUnder(const Bytes& bytes, std::uint8_t tag, Ovix::G2Object& record);
// The raw form (little-endian unless asked), and read back from it; reading
// leaves the bytes not taken in *left when left is not null.
Bytes rawOf(const Ovix::G2Object& record, std::uint8_t byteOrder = Ovix::G2Stream::kLittleEndian);
void readRaw(const Bytes& bytes, Ovix::G2Object& record, std::uint8_t byteOrder = Ovix::G2Stream::kLittleEndian,
             std::int32_t* left = nullptr);

// An archive written by fill through the archive's own calls.
Bytes buildArchive(const std::function<void(Ovix::G2Archive&)>& fill);
// Attaches an archive to the bytes (in a memory stream over them, at the
// root) and hands it to use.
void onArchive(const Bytes& bytes, const std::function<void(Ovix::G2Archive&)>& use);
// bytes (an archive) with the size of its top-level PATH item tag, a link
// the archive checks only when it is followed, set to size: a level that
// claims more than the stream holds.
Bytes withPathSize(Bytes bytes, std::uint8_t tag, std::uint32_t size);

// Builds an archive item by item:
//   Bytes b = ArchiveBuilder().u32(1, 7).path(2, [](ArchiveBuilder& in) { in.u16s(1, {3, 4}); }).bytes();
// count() writes an object list's count item without elements (a list that
// claims more than it holds).
class ArchiveBuilder {
public:
    ArchiveBuilder();
    ~ArchiveBuilder();
    ArchiveBuilder(const ArchiveBuilder&) = delete;
    ArchiveBuilder& operator=(const ArchiveBuilder&) = delete;

    ArchiveBuilder& boolean(std::uint8_t tag, bool v);
    ArchiveBuilder& i8(std::uint8_t tag, std::int8_t v);
    ArchiveBuilder& u8(std::uint8_t tag, std::uint8_t v);
    ArchiveBuilder& i16(std::uint8_t tag, std::int16_t v);
    ArchiveBuilder& u16(std::uint8_t tag, std::uint16_t v);
    ArchiveBuilder& i32(std::uint8_t tag, std::int32_t v);
    ArchiveBuilder& u32(std::uint8_t tag, std::uint32_t v);
    ArchiveBuilder& i64(std::uint8_t tag, std::int64_t v);
    ArchiveBuilder& u64(std::uint8_t tag, std::uint64_t v);
    ArchiveBuilder& f32(std::uint8_t tag, float v);
    ArchiveBuilder& f64(std::uint8_t tag, double v);
    ArchiveBuilder& i8s(std::uint8_t tag, std::initializer_list<std::int8_t> v);
    ArchiveBuilder& u8s(std::uint8_t tag, std::initializer_list<std::uint8_t> v);
    ArchiveBuilder& u16s(std::uint8_t tag, std::initializer_list<std::uint16_t> v);
    ArchiveBuilder& i32s(std::uint8_t tag, std::initializer_list<std::int32_t> v);
    ArchiveBuilder& u32s(std::uint8_t tag, std::initializer_list<std::uint32_t> v);
    ArchiveBuilder& f32s(std::uint8_t tag, std::initializer_list<float> v);
    ArchiveBuilder& binary(std::uint8_t tag, const Bytes& v);
    ArchiveBuilder& text(std::uint8_t tag, const Ovix::G2String& v);
    ArchiveBuilder& texts(std::uint8_t tag, std::initializer_list<Ovix::G2String> v);
    ArchiveBuilder& object(std::uint8_t tag, const Ovix::G2Object& v);
    // A nested level under tag, filled by inner.
    ArchiveBuilder& path(std::uint8_t tag, const std::function<void(ArchiveBuilder&)>& inner);
    // An object list under tag whose count item says n; the elements are
    // whatever elements() writes at the list's level (tags 2 and up).
    ArchiveBuilder& count(std::uint8_t tag, std::uint32_t n,
                          const std::function<void(ArchiveBuilder&)>& elements = nullptr);

    Ovix::G2Archive& archive() { return *archive_; }
    Bytes bytes() const;

private:
    std::unique_ptr<Ovix::G2MemoryStream> stream_;
    std::unique_ptr<Ovix::G2Archive> archive_;
};

// Runs the archive's scan over archive bytes.
void scan(const Bytes& archive, Ovix::G2Archive::Scanner& scanner);

// The items of an archive in chain order, one text per item: "tag TYPE",
// nested ones after their level's path ("2/1 UINT32"). An array is its PATH
// with its count and data items.
std::vector<std::string> itemsOf(const Bytes& archive);
// The items a record writes at the root of a fresh archive.
std::vector<std::string> itemsOf(const Ovix::G2Object& record);
// The root-level tags only.
std::vector<int> rootTags(const Bytes& archive);
// The tags present at one level (the root, or the level under path), in tag
// order.
std::vector<int> tagsAt(const Bytes& archive, const std::vector<std::uint8_t>& path = {});

// Gives every field the layout lists (base levels included) a value other
// than its current one, distinct per seed: scalars change, texts get a text,
// collections and maps two elements, blocks two bytes, nested records and
// groups the same treatment, empty slots a new object.
void makeDirty(Ovix::G2Object& record, const Ovix::G2RecordLayout& layout, int seed = 0);

template <class T>
T dirty(int seed = 0) {
    T record;
    makeDirty(record, T::recordLayout(), seed);
    return record;
}

// The kit's text form of a record as UTF-8 (for failure messages).
std::string describe(const Ovix::G2Object& record, const Ovix::G2RecordLayout& layout);
std::string narrow(const Ovix::G2String& text);

}  // namespace OvixTest
