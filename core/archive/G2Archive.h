#pragma once
// Binary tagged archive: a tree of typed items addressed by an 8-bit tag per
// level, written into and read from a G2Stream.
//
// Layout (all multi-byte fields in the stream's data byte order; positions are
// absolute stream positions):
//   header (20 bytes at base): magic 0x63569147, version (1 byte), 15 zero bytes
//   root item header at base + 20 (tag 0, PATH)
//   item header (10 bytes): tag u8, type u8, next u32 (next sibling, 0 = last),
//     size u32 (data byte count; for PATH the position of the first child)
//
// Reading is hardened against malformed input: every link must point forward
// (at least one header further) and lie inside the stream, every item's data
// must lie inside the stream, and whole-archive walks are bounded by the
// number of headers the stream can hold. Violations raise G2Exception code 3
// (bad link) or G2RangeException (past the end: the archive ends early);
// nothing loops or over-reads. Every exception the archive raises names the
// operation as its message and says what is wrong as its reason ("not an
// archive: ...", "the archive ends early: ...").

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/object/G2Object.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2PrewrittenObject;
class G2Stream;

class G2Archive : public G2Object {
public:
    // Item type codes.
    enum Type : std::uint8_t {
        PATH = 0,
        BOOL = 1,
        INT8 = 2,
        UINT8 = 3,
        INT16 = 4,
        UINT16 = 5,
        INT32 = 6,
        UINT32 = 7,
        INT64 = 8,
        UINT64 = 9,
        FLOAT32 = 10,
        FLOAT64 = 11,
        BINARY = 12,
    };

    // Data width of an item of a fixed-width type (1, 2, 4 or 8 bytes); 0 for
    // PATH, BINARY and unknown codes.
    static constexpr std::uint32_t itemWidth(std::uint8_t type) {
        switch (type) {
            case BOOL: case INT8: case UINT8: return 1;
            case INT16: case UINT16: return 2;
            case INT32: case UINT32: case FLOAT32: return 4;
            case INT64: case UINT64: case FLOAT64: return 8;
            default: return 0;
        }
    }

    // Error codes carried by the G2Exceptions the archive raises.
    enum Error : int {
        kBadMagic = 1,      // "G2Archive::readHeader()": magic is not 0x63569147
        kBadVersion = 2,    // "G2Archive::readHeader()": version above 1
        kBadHeader = 3,     // "G2Archive::readHeader()": reserved byte or root item wrong;
                            // also a broken link or an over-long walk
        kNoPath = 4,        // "G2Archive::pathInto", "G2Archive::copyFrom"
        kNoItem = 5,        // "readDataSize", "readDataPosition", "readArrayCount", ...
        kTypeMismatch = 6,  // "G2Archive::findItem()", "updateArray"
        kSizeMismatch = 7,  // "G2Archive::findItem()", "updateArray"
    };

    // Raises the G2Exception of an archive error: place (the operation's name)
    // as its message, the code, and reason; an empty reason is the code's own
    // words ("not an archive: it does not begin with the archive's magic number").
    [[noreturn]] static void raise(const char* place, int code, const G2String& reason = G2String());
    // How many elements a read of start.. (count of them; 0: to the end) of a
    // list or array of n takes; a G2RangeException (place) when the elements
    // asked are not all there.
    static std::uint32_t checkedElements(const char* place, std::uint32_t n, std::uint32_t start,
                                         std::uint32_t count);

    static constexpr std::uint32_t kMagic = 0x63569147u;
    static constexpr std::uint8_t kVersion = 1;
    static constexpr std::uint32_t kHeaderSize = 20;
    static constexpr std::uint32_t kItemHeaderSize = 10;
    // An array's elements start this far after its PATH header when written in one go.
    static constexpr std::uint32_t kArrayDataOffset = 34;
    // Object lists: up to this many elements directly, beyond it groups of 255.
    static constexpr std::uint32_t kDirectListMax = 254;
    static constexpr std::uint32_t kGroupSize = 255;
    // 254 groups (tags 2..255) of 255 elements.
    static constexpr std::uint32_t kMaxListCount = 254u * 255u;

    // In-memory item header.
    struct Item {
        std::uint32_t position = 0;  // stream position of the header
        std::uint8_t tag = 0;
        std::uint8_t type = 0;
        std::uint32_t next = 0;      // position of the next sibling, 0 for the last
        std::uint32_t size = 0;      // data bytes; for PATH the first child's position
    };

    // Walks every item of an archive (scan). Reports items in chain order,
    // depth first; values of fixed-width items are read into `values` when it
    // is not null (it must hold at least 8 bytes).
    class Scanner {
    public:
        explicit Scanner(std::uint8_t* valueBuffer = nullptr) : values(valueBuffer) {}
        virtual ~Scanner();
        virtual void onBegin() {}
        virtual void onHeader(G2Archive& /*archive*/) {}
        // value: the value buffer for fixed-width items, null for PATH (and when
        // the scanner has no buffer).
        virtual void onItem(std::uint8_t /*tag*/, std::uint8_t /*type*/, const void* /*value*/) {}
        virtual void onEnd() {}

        std::int32_t depth = 0;
        std::uint8_t* values = nullptr;
        // Where the furthest item reported so far ends (its header and data);
        // after a whole scan, the end of the archive: a well-formed archive
        // takes every byte from its base to there.
        std::uint32_t end = 0;
    };

    G2Archive();
    ~G2Archive() override;
    G2Archive(const G2Archive&) = delete;
    G2Archive& operator=(const G2Archive&) = delete;

    // The text dump: "{", one line per item indented two blanks per level,
    // then "}" on its own line.
    G2String toString() const override;

    // The empty name passed by writers that give none.
    static const G2String& noName() { return s_noName; }

    // ---- attachment and levels ------------------------------------------------

    // Attaches to stream at its current position (the base). create: writes a
    // fresh header and root item; otherwise reads and checks them (codes 1-3;
    // code 1 also for fewer bytes than the magic that do not begin it, a
    // G2RangeException for bytes that end within a header that begins well).
    virtual void attach(G2Stream& stream, bool create);
    // Clears the flag; nothing else.
    virtual void detach();

    virtual void writeObjectCount(std::uint8_t tag, std::uint32_t count);
    // Reads the UINT32 item 1 of the current level (tag is not used).
    virtual bool readObjectCount(std::uint8_t tag, std::uint32_t& count);
    // Hooks for the tree archive; no effect here.
    virtual void beginObjectGroups(std::uint8_t tag);
    virtual void addObjectsPath(std::uint8_t tag);
    virtual void addGroupPath(std::uint8_t tag);
    virtual void endObjects(std::uint8_t tag, const G2String& name);

    // Enters the PATH item with tag (code 4 when there is none).
    virtual void pathInto(std::uint8_t tag);
    // Leaves the current level; the root level is never left.
    virtual void pathOut();
    // Back to the root level, then enters each tag in turn.
    virtual void setPathTags(const std::vector<std::uint8_t>& tags);
    // Same, tags given as arguments; a 0 tag ends the list.
    template <class... Tags>
    void setPath(Tags... tags) {
        std::vector<std::uint8_t> list;
        for (unsigned t : {static_cast<unsigned>(tags)...}) {
            if (t == 0) break;
            list.push_back(static_cast<std::uint8_t>(t));
        }
        setPathTags(list);
    }
    // Appends an empty PATH item to the current level (does not enter it).
    virtual void addPath(std::uint8_t tag);

    // Finds tag at the current level; reports its type and size (either may be null).
    virtual bool hasItem(std::uint8_t tag, std::uint8_t* type = nullptr, std::uint32_t* size = nullptr);
    // Finds tag; checks the type (code 6) and, unless PATH, the size (code 7).
    // Leaves the stream at the item's data.
    virtual bool findItem(std::uint8_t tag, std::uint8_t type, std::uint32_t size);
    // Finds tag at the current level; leaves the stream after the found header.
    virtual bool findItemByTag(std::uint8_t tag, Item& item);
    // Links a header just appended at the stream's end into the current level.
    virtual void linkItem(Item& item);
    virtual void addPathNotify(std::uint8_t tag);
    // Returns 0 (hook for the tree archive).
    virtual int queryZero(std::uint32_t arg);

    // Size of the item with tag (code 5 when absent).
    virtual std::uint32_t readDataSize(std::uint8_t tag);
    // Position of the item's data relative to base (code 5 when absent).
    virtual std::uint32_t readDataPosition(std::uint8_t tag);
    // Element count of the array (or object list) with tag (code 5 when absent).
    // The count is checked against the bytes really there, so a caller may
    // allocate by it.
    virtual std::uint32_t readArrayCount(std::uint8_t tag);
    // Position of the array's first element relative to base (code 5 when absent).
    virtual std::uint32_t readArrayDataPosition(std::uint8_t tag);

    // ---- typed items ------------------------------------------------------------
    // read: false (value untouched) when absent; another type raises code 6,
    // another size code 7. read...Array: count 0 = from start to the end.
    // write: overwrites in place when the tag exists, else appends.

    virtual bool readBool(std::uint8_t tag, bool& value) { return Typed<bool>::read(*this, tag, value); }
    virtual bool readBoolArray(std::uint8_t tag, bool* values, std::uint32_t start, std::uint32_t count) {
        return Typed<bool>::readArray(*this, tag, values, start, count);
    }
    virtual void writeBool(std::uint8_t tag, bool value, const G2String& /*name*/ = noName()) {
        Typed<bool>::write(*this, tag, value);
    }
    virtual void writeBoolArray(std::uint8_t tag, const bool* values, std::uint32_t count,
                                const G2String& /*name*/ = noName()) {
        Typed<bool>::writeArray(*this, tag, values, count);
    }

    virtual bool readInt8(std::uint8_t tag, std::int8_t& value) { return Typed<std::int8_t>::read(*this, tag, value); }
    virtual bool readInt8Array(std::uint8_t tag, std::int8_t* values, std::uint32_t start, std::uint32_t count) {
        return Typed<std::int8_t>::readArray(*this, tag, values, start, count);
    }
    virtual void writeInt8(std::uint8_t tag, std::int8_t value, const G2String& /*name*/ = noName()) {
        Typed<std::int8_t>::write(*this, tag, value);
    }
    virtual void writeInt8Array(std::uint8_t tag, const std::int8_t* values, std::uint32_t count,
                                const G2String& /*name*/ = noName()) {
        Typed<std::int8_t>::writeArray(*this, tag, values, count);
    }

    virtual bool readUInt8(std::uint8_t tag, std::uint8_t& value) { return Typed<std::uint8_t>::read(*this, tag, value); }
    virtual bool readUInt8Array(std::uint8_t tag, std::uint8_t* values, std::uint32_t start, std::uint32_t count) {
        return Typed<std::uint8_t>::readArray(*this, tag, values, start, count);
    }
    virtual void writeUInt8(std::uint8_t tag, std::uint8_t value, const G2String& /*name*/ = noName()) {
        Typed<std::uint8_t>::write(*this, tag, value);
    }
    virtual void writeUInt8Array(std::uint8_t tag, const std::uint8_t* values, std::uint32_t count,
                                 const G2String& /*name*/ = noName()) {
        Typed<std::uint8_t>::writeArray(*this, tag, values, count);
    }

    // The 1-byte array types (BOOL, INT8, UINT8) share these two.
    // Creates the array with count elements whose data is not written (only
    // the last byte, to extend the stream).
    virtual void reserveArray(std::uint8_t tag, std::uint32_t count);
    // Writes count bytes at byte offset of an existing array (code 5, 6, 7).
    virtual void updateArray(std::uint8_t tag, const void* values, std::uint32_t count, std::uint32_t offset);

    virtual bool readInt16(std::uint8_t tag, std::int16_t& value) { return Typed<std::int16_t>::read(*this, tag, value); }
    virtual bool readInt16Array(std::uint8_t tag, std::int16_t* values, std::uint32_t start, std::uint32_t count) {
        return Typed<std::int16_t>::readArray(*this, tag, values, start, count);
    }
    virtual void writeInt16(std::uint8_t tag, std::int16_t value, const G2String& /*name*/ = noName()) {
        Typed<std::int16_t>::write(*this, tag, value);
    }
    virtual void writeInt16Array(std::uint8_t tag, const std::int16_t* values, std::uint32_t count,
                                 const G2String& /*name*/ = noName()) {
        Typed<std::int16_t>::writeArray(*this, tag, values, count);
    }

    virtual bool readUInt16(std::uint8_t tag, std::uint16_t& value) { return Typed<std::uint16_t>::read(*this, tag, value); }
    virtual bool readUInt16Array(std::uint8_t tag, std::uint16_t* values, std::uint32_t start, std::uint32_t count) {
        return Typed<std::uint16_t>::readArray(*this, tag, values, start, count);
    }
    virtual void writeUInt16(std::uint8_t tag, std::uint16_t value, const G2String& /*name*/ = noName()) {
        Typed<std::uint16_t>::write(*this, tag, value);
    }
    virtual void writeUInt16Array(std::uint8_t tag, const std::uint16_t* values, std::uint32_t count,
                                  const G2String& /*name*/ = noName()) {
        Typed<std::uint16_t>::writeArray(*this, tag, values, count);
    }

    virtual bool readInt32(std::uint8_t tag, std::int32_t& value) { return Typed<std::int32_t>::read(*this, tag, value); }
    virtual bool readInt32Array(std::uint8_t tag, std::int32_t* values, std::uint32_t start, std::uint32_t count) {
        return Typed<std::int32_t>::readArray(*this, tag, values, start, count);
    }
    virtual void writeInt32(std::uint8_t tag, std::int32_t value, const G2String& /*name*/ = noName()) {
        Typed<std::int32_t>::write(*this, tag, value);
    }
    virtual void writeInt32Array(std::uint8_t tag, const std::int32_t* values, std::uint32_t count,
                                 const G2String& /*name*/ = noName()) {
        Typed<std::int32_t>::writeArray(*this, tag, values, count);
    }

    virtual bool readUInt32(std::uint8_t tag, std::uint32_t& value) { return Typed<std::uint32_t>::read(*this, tag, value); }
    virtual bool readUInt32Array(std::uint8_t tag, std::uint32_t* values, std::uint32_t start, std::uint32_t count) {
        return Typed<std::uint32_t>::readArray(*this, tag, values, start, count);
    }
    virtual void writeUInt32(std::uint8_t tag, std::uint32_t value, const G2String& /*name*/ = noName()) {
        Typed<std::uint32_t>::write(*this, tag, value);
    }
    virtual void writeUInt32Array(std::uint8_t tag, const std::uint32_t* values, std::uint32_t count,
                                  const G2String& /*name*/ = noName()) {
        Typed<std::uint32_t>::writeArray(*this, tag, values, count);
    }

    virtual bool readInt64(std::uint8_t tag, std::int64_t& value) { return Typed<std::int64_t>::read(*this, tag, value); }
    virtual bool readInt64Array(std::uint8_t tag, std::int64_t* values, std::uint32_t start, std::uint32_t count) {
        return Typed<std::int64_t>::readArray(*this, tag, values, start, count);
    }
    virtual void writeInt64(std::uint8_t tag, std::int64_t value, const G2String& /*name*/ = noName()) {
        Typed<std::int64_t>::write(*this, tag, value);
    }
    virtual void writeInt64Array(std::uint8_t tag, const std::int64_t* values, std::uint32_t count,
                                 const G2String& /*name*/ = noName()) {
        Typed<std::int64_t>::writeArray(*this, tag, values, count);
    }

    virtual bool readUInt64(std::uint8_t tag, std::uint64_t& value) { return Typed<std::uint64_t>::read(*this, tag, value); }
    virtual bool readUInt64Array(std::uint8_t tag, std::uint64_t* values, std::uint32_t start, std::uint32_t count) {
        return Typed<std::uint64_t>::readArray(*this, tag, values, start, count);
    }
    virtual void writeUInt64(std::uint8_t tag, std::uint64_t value, const G2String& /*name*/ = noName()) {
        Typed<std::uint64_t>::write(*this, tag, value);
    }
    virtual void writeUInt64Array(std::uint8_t tag, const std::uint64_t* values, std::uint32_t count,
                                  const G2String& /*name*/ = noName()) {
        Typed<std::uint64_t>::writeArray(*this, tag, values, count);
    }

    virtual bool readFloat32(std::uint8_t tag, float& value) { return Typed<float>::read(*this, tag, value); }
    virtual bool readFloat32Array(std::uint8_t tag, float* values, std::uint32_t start, std::uint32_t count) {
        return Typed<float>::readArray(*this, tag, values, start, count);
    }
    virtual void writeFloat32(std::uint8_t tag, float value, const G2String& /*name*/ = noName()) {
        Typed<float>::write(*this, tag, value);
    }
    virtual void writeFloat32Array(std::uint8_t tag, const float* values, std::uint32_t count,
                                   const G2String& /*name*/ = noName()) {
        Typed<float>::writeArray(*this, tag, values, count);
    }

    virtual bool readFloat64(std::uint8_t tag, double& value) { return Typed<double>::read(*this, tag, value); }
    virtual bool readFloat64Array(std::uint8_t tag, double* values, std::uint32_t start, std::uint32_t count) {
        return Typed<double>::readArray(*this, tag, values, start, count);
    }
    virtual void writeFloat64(std::uint8_t tag, double value, const G2String& /*name*/ = noName()) {
        Typed<double>::write(*this, tag, value);
    }
    virtual void writeFloat64Array(std::uint8_t tag, const double* values, std::uint32_t count,
                                   const G2String& /*name*/ = noName()) {
        Typed<double>::writeArray(*this, tag, values, count);
    }

    // BINARY item of exactly size bytes (code 7 for another size).
    virtual bool readBinary(std::uint8_t tag, void* data, std::uint32_t size);
    // Overwrites when the tag exists with this size (another size: code 7), else appends.
    virtual void writeBinary(std::uint8_t tag, const void* data, std::uint32_t size,
                             const G2String& name = noName());

    // ---- objects ----------------------------------------------------------------

    // Enters the PATH item with tag and lets object read itself; false when absent.
    virtual bool readObject(std::uint8_t tag, G2Object& object);
    // Enters (creating when absent) the PATH item with tag and lets object write itself.
    virtual void writeObject(std::uint8_t tag, const G2Object& object, const G2String& name = noName());
    // Copies items from other: with tag 0 every item of its root level, else the
    // item with tag at its current level (createPath: recreate its path here
    // first). Data bytes are copied unchanged.
    virtual void copyFrom(G2Archive& other, std::uint8_t tag, bool createPath);
    // writeObject(tag, object) for an object written once before (see
    // G2PrewrittenObject): when the current level has no item with tag, its
    // kept bytes are appended with their links moved to where they land, the
    // very bytes writeObject would write; otherwise (a tag already there, a
    // big-endian stream, the tree and XML forms) its kept copy writes itself.
    void writePrewritten(std::uint8_t tag, const G2PrewrittenObject& object);

    // Object lists. Elements are G2Objects of one class (or pointers to them);
    // up to 254 are stored directly (tags 2..n+1), more in groups of 255.
    // Lists longer than kMaxListCount raise G2RangeException.
    template <class It>
    void writeObjects(std::uint8_t tag, It first, It last, const G2String& name = noName()) {
        const auto n = static_cast<std::size_t>(std::distance(first, last));
        writeObjectList(tag, n, [&first](std::uint32_t i) -> const G2Object& {
            return objectOf(*std::next(first, static_cast<std::ptrdiff_t>(i)));
        }, name);
    }
    // Reads the list's elements start.. into the caller's elements (count 0 = to
    // the end); absent elements are left as they are. False when the list is absent.
    template <class It>
    bool readObjects(std::uint8_t tag, It elements, std::uint32_t start, std::uint32_t count) {
        return readObjectList(tag, start, count, [&elements](std::uint32_t i) -> G2Object& {
            return objectOf(*std::next(elements, static_cast<std::ptrdiff_t>(i)));
        });
    }

    // ---- scanning ----------------------------------------------------------------

    // Walks the whole archive (header checks as on attach), reporting every item.
    // The stream position is restored afterwards (not after an error).
    void scan(Scanner& scanner) const;

    // The text dump of toString, handed out line by line (UTF-8, without line
    // ends) as it is made, so that a large archive need not be held as text.
    // With indentLevels, lines deeper than that many levels are indented as
    // that level and start with their own, "(level 17) ", so that the text
    // grows with the archive and not with the square of its depth.
    using LineSink = void (*)(void* context, const char* line, std::size_t length);
    static constexpr std::int32_t kIndentEveryLevel = std::numeric_limits<std::int32_t>::max();
    void dump(LineSink sink, void* context, std::int32_t indentLevels = kIndentEveryLevel) const;

    // ---- state ------------------------------------------------------------------

    void writeHeader();
    void readHeader();
    // Tags of the entered levels, outermost first (root excluded).
    std::vector<std::uint8_t> getPath() const;

    G2Stream* stream() const { return m_stream; }
    std::uint32_t base() const { return m_base; }
    std::uint8_t version() const { return m_version; }
    bool flag() const { return m_flag; }
    void setFlag(bool on) { m_flag = on; }
    // The current level (root: depth 0).
    std::size_t depth() const { return m_path.empty() ? 0 : m_path.size() - 1; }
    // True for the tree and XML forms, which override it.
    virtual bool isTreedArchive() const { return false; }

protected:
    // Element access used by the list operations.
    using ConstElementAt = const G2Object& (*)(const void* context, std::uint32_t index);
    using ElementAt = G2Object& (*)(const void* context, std::uint32_t index);

    template <class Fn>
    void writeObjectList(std::uint8_t tag, std::size_t count, const Fn& at, const G2String& name) {
        writeObjectListImpl(tag, count, &callConst<Fn>, &at, name);
    }
    template <class Fn>
    bool readObjectList(std::uint8_t tag, std::uint32_t start, std::uint32_t count, const Fn& at) {
        return readObjectListImpl(tag, start, count, &callMutable<Fn>, &at);
    }
    void writeObjectListImpl(std::uint8_t tag, std::size_t count, ConstElementAt at, const void* context,
                             const G2String& name);
    bool readObjectListImpl(std::uint8_t tag, std::uint32_t start, std::uint32_t count, ElementAt at,
                            const void* context);

private:
    template <class Fn>
    static const G2Object& callConst(const void* context, std::uint32_t index) {
        return (*static_cast<const Fn*>(context))(index);
    }
    template <class Fn>
    static G2Object& callMutable(const void* context, std::uint32_t index) {
        return (*static_cast<const Fn*>(context))(index);
    }
    static const G2Object& objectOf(const G2Object& object) { return object; }
    static G2Object& objectOf(G2Object& object) { return object; }
    template <class P, class = decltype(*std::declval<const P&>())>
    static auto& objectOf(const P& pointer) {
        return objectOf(*pointer);
    }

    // The typed operations, one template over the type table (code, width);
    // its eleven instances live in G2Archive.cpp.
    template <class T>
    struct Typed {
        static bool read(G2Archive& archive, std::uint8_t tag, T& value);
        static void write(G2Archive& archive, std::uint8_t tag, T value);
        static void writeGeneral(G2Archive& archive, std::uint8_t tag, T value);
        static bool readArray(G2Archive& archive, std::uint8_t tag, T* values, std::uint32_t start,
                              std::uint32_t count);
        static void writeArray(G2Archive& archive, std::uint8_t tag, const T* values, std::uint32_t count);
    };

    // One entered level: its PATH header and what has been learnt of its chain
    // (64 bytes, so that the path stack's size is a shift away).
    struct Level {
        std::uint32_t position = 0;    // the PATH item's header
        std::uint32_t first = 0;       // its first child (0: the level is empty)
        std::uint32_t walked = 0;      // furthest item of the chain read so far (0: none)
        std::uint32_t walkedNext = 0;  // its next link
        std::uint32_t last = 0;        // last item of the chain when known (0: unknown)
        std::uint8_t tag = 0;          // the PATH item's tag
        std::uint32_t* index = nullptr;  // its 256 entries in m_index; null: the level keeps no index
        std::uint64_t known[4] = {0, 0, 0, 0};  // tags whose first position is indexed
    };

    Level& top() { return m_path.back(); }
    // Levels this deep or less keep a tag index (1 KiB each); deeper levels,
    // which only malformed or copied input reaches, are walked plainly.
    static constexpr std::size_t kIndexedLevels = 32;
    // The helpers below are declared inline: they are defined and used in
    // G2Archive.cpp only, where the hot ones are inlined into the operations.
    inline void pushLevel(const Item& item);
    inline void pushLevel(std::uint32_t position, std::uint8_t tag, std::uint32_t first);
    // pathOut without the virtual call: the root level is never left.
    void popLevel() {
        if (m_path.size() > 1) m_path.pop_back();
    }
    // Byte access: a plain G2MemoryStream through its buffer, any other stream
    // through its operations. Callers have checked the bounds for reads.
    inline void readAt(std::uint32_t position, void* destination, std::uint32_t count) const;
    inline void writeAt(std::uint32_t position, const void* source, std::uint32_t count);
    inline void positionAt(std::uint32_t position) const;
    inline bool swapped() const;
    // lookup plus the type (code 6) and size (code 7) checks of findItem.
    inline bool findTyped(std::uint8_t tag, std::uint8_t type, std::uint32_t size, Item& item);
    // Reads and checks the header at position (end: the stream's data end).
    inline void readItemAt(std::uint32_t position, Item& item, std::uint32_t end) const;
    void readItemAt(std::uint32_t position, Item& item) const;
    inline void checkLink(std::uint32_t from, std::uint32_t link, std::uint32_t end) const;
    void checkLink(std::uint32_t from, std::uint32_t link) const;
    inline std::uint32_t streamEnd() const;
    inline void requireAttached() const;
    std::uint8_t checkHeader() const;
    // Finds the first item with tag at the current level (lookup), or walks
    // on until the tag or the end of the level's chain (walk; tag -1: the
    // end), remembering positions.
    inline bool lookup(std::uint8_t tag, Item& item);
    inline bool walk(int tag, Item& item);
    inline std::uint32_t appendItem(std::uint8_t tag, std::uint8_t type, std::uint32_t size);
    // Appends a new item (header and data: bytes in all, written by fill) to
    // the current level and links it, in the cases that need no read, no walk
    // and no growth: the stream is a plain memory stream with room for the
    // item, the level keeps a tag index, the tag is not in the level and the
    // level's chain is known to its end. Then it does what the lookup, append
    // and link would do and returns true with the item's position; otherwise
    // it does nothing and returns false.
    template <class Fill>
    inline bool appendAtKnownEnd(std::uint8_t tag, std::uint32_t bytes, Fill fill, std::uint32_t& position);
    // Appends a BINARY item with its data; returns its position (not linked).
    inline std::uint32_t appendBinary(std::uint8_t tag, const void* data, std::uint32_t size);
    // linkItem and addPath without the virtual call (the archive is attached).
    inline void link(std::uint32_t position, std::uint8_t tag);
    void appendPath(std::uint8_t tag);
    // appendAtKnownEnd for an empty PATH item.
    inline bool appendPathAtKnownEnd(std::uint8_t tag, std::uint32_t& position);
    // Enters the PATH item with tag, adding it first when absent; another
    // item type with that tag raises `code` ("G2Archive::findItem()" code 6 by default).
    inline void enterOrAdd(std::uint8_t tag, const char* message, int code);
    void enterOrAddGeneral(std::uint8_t tag, const char* message, int code);
    std::uint32_t checkedCount(std::uint32_t count);
    void copyItems(G2Archive& other, std::uint32_t position, bool chain, std::uint64_t& budget);
    void copyData(G2Archive& other, const Item& from, std::uint32_t to);
    friend class G2PrewrittenObject;
    // Keeps the item with tag 1 of the root level (which holds nothing else)
    // in prewritten, with the offsets of its links; leaves prewritten's bytes
    // empty when the item's links reach outside it or bytes of it lie
    // outside its items.
    void keepOnlyItem(G2PrewrittenObject& prewritten);
    void reportDifferentFormat() const;

    static const G2String s_noName;

    std::uint32_t m_base = 0;
    G2Stream* m_stream = nullptr;
    G2MemoryStream* m_memory = nullptr;  // m_stream when it is exactly a G2MemoryStream
    std::uint8_t m_version = kVersion;
    std::vector<Level> m_path;
    // First positions of the known tags, 256 per level; entries are valid only
    // where the level's known bit is set, so the storage is never cleared.
    std::unique_ptr<std::uint32_t[]> m_index;
    std::size_t m_indexLevels = 0;
    bool m_flag = false;
};

}  // namespace Ovix
