#pragma once
// Packet bodies as data. A body is a list of items in wire order; each item
// knows how it is written and read and what value it hands the handler.
// Raw items are read straight from the packet; the first archive item
// attaches a tagged archive at the position the raw items left, and every
// archive item after it lives in that archive. One body serves both ends: the
// side that sends a packet writes it with the values a handler of the other
// side receives.
//
//   raw:      RawU8, RawU16, RawU32, RawI32, RawRecord<R> (a record's raw form),
//             RawLength + RawBytes (a u32 count, later its bytes), RawRest
//   archive:  U8, I32, U32, Bool <tag, absent value>, Object<tag, R>,
//             Objects<tag, R> (an object list), Length<tag> + Block<tag> (a u32
//             count item, later a BINARY item of that many bytes), AnyObject<tag>
//             Created<tag, R, &create> (a record a factory makes from the
//             archive), Made<tag, R, &make> (a record made for the reader's
//             handle, then read), LinkedObjects<tag, R>, Chunks<sizes tag, data tag>,
//             U32Map<keys tag, values tag, V>
//   framing:  ArchiveIfBytes (the archive items after it keep their absent
//             values when no byte is left), OwnArchive<tag, R> (a u32 count,
//             then an archive of its own)
//   hooks:    Then<item, &hook> (a function of the value and the reader,
//             after the item is read)
//
// Every count from the peer is checked against the bytes really there before
// anything is taken; byte blocks are handed over in place (a span into the
// packet, valid while the handler runs).

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/archive/G2Archive.h"
#include "pemra/Packet.h"
#include "tarvik/PacketRow.h"

namespace Ovix {

class CommonFacade;
class G2Stream;

namespace PacketSchema {

// The state of reading one body.
class Reader {
public:
    Reader(Packet& packet, std::int32_t handle, CommonFacade& facade) : packet(packet), handle(handle), facade(facade) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The archive from the current position on, attached at the first call.
    G2Archive& archive();
    // n bytes at the position, in place; G2RangeException when fewer remain.
    Bytes take(std::uint32_t n);
    // The BINARY item of exactly n bytes, in place; empty when n is 0. An
    // absent item raises the archive's code 5, another type code 6, another
    // size code 7.
    Bytes block(std::uint8_t tag, std::uint32_t n);

    Packet& packet;
    const std::int32_t handle;
    CommonFacade& facade;
    // Set by ArchiveIfBytes when no byte was left for the archive.
    bool archiveAbsent = false;
    // The last length item's value, for the block that follows it.
    std::uint32_t length = 0;

private:
    G2Archive archive_;
    bool attached_ = false;
};

// The state of writing one body into a begun packet.
class Writer {
public:
    explicit Writer(Packet& packet) : packet(packet) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The archive from the current position on, created at the first call.
    G2Archive& archive();
    // Ends the archive (if any) and the packet, without filler.
    void finish();
    // The byte count of a block, which must fit the u32 of the wire.
    static std::uint32_t sizeOf(Bytes bytes);

    Packet& packet;

private:
    G2Archive archive_;
    bool attached_ = false;
};

// ---- item kinds ------------------------------------------------------------------------------

// An item without a handler value.
struct NoValue {
    static constexpr bool kHasValue = false;
    static constexpr bool kLength = false;
    static constexpr bool kBlock = false;
};

// An item that hands the handler one value, read into a Store.
template <class S>
struct ValueOf {
    using Store = S;
    static constexpr bool kHasValue = true;
    static constexpr bool kLength = false;
    static constexpr bool kBlock = false;
    static const S& arg(const S& store) { return store; }
};

namespace detail {
void readRaw(Packet& packet, std::uint8_t& value);
void readRaw(Packet& packet, std::uint16_t& value);
void readRaw(Packet& packet, std::uint32_t& value);
void readRaw(Packet& packet, std::int32_t& value);
void writeRaw(Packet& packet, std::uint8_t value);
void writeRaw(Packet& packet, std::uint16_t value);
void writeRaw(Packet& packet, std::uint32_t value);
void writeRaw(Packet& packet, std::int32_t value);
// Absent tags leave the value as it is.
void readItem(G2Archive& archive, std::uint8_t tag, std::uint8_t& value);
void readItem(G2Archive& archive, std::uint8_t tag, std::int32_t& value);
void readItem(G2Archive& archive, std::uint8_t tag, std::uint32_t& value);
void readItem(G2Archive& archive, std::uint8_t tag, bool& value);
void writeItem(G2Archive& archive, std::uint8_t tag, std::uint8_t value);
void writeItem(G2Archive& archive, std::uint8_t tag, std::int32_t value);
void writeItem(G2Archive& archive, std::uint8_t tag, std::uint32_t value);
void writeItem(G2Archive& archive, std::uint8_t tag, bool value);
}  // namespace detail

// A raw value in the packet's byte order.
template <class T>
struct Raw : ValueOf<T> {
    static void read(Reader& r, T& value) { detail::readRaw(r.packet, value); }
    static void write(Writer& w, T value) { detail::writeRaw(w.packet, value); }
};
using RawU8 = Raw<std::uint8_t>;
using RawU16 = Raw<std::uint16_t>;
using RawU32 = Raw<std::uint32_t>;
using RawI32 = Raw<std::int32_t>;

// A record in its raw form; the sender may also give the bytes as they are.
template <class R>
struct RawRecord : ValueOf<R> {
    static void read(Reader& r, R& value) { value.readRaw(r.packet); }
    static void write(Writer& w, const R& value) { value.writeRaw(w.packet); }
    static void write(Writer& w, Bytes bytes) { w.packet.writeBytes(bytes.data(), Writer::sizeOf(bytes)); }
};

// A raw u32 byte count of the block item that follows.
struct RawLength : NoValue {
    static constexpr bool kLength = true;
    static void read(Reader& r) { r.length = r.packet.readUInt32(); }
    static void write(Writer& w, std::uint32_t n) { w.packet.writeUInt32(n); }
};

// The bytes a RawLength counted.
struct RawBytes : ValueOf<Bytes> {
    static constexpr bool kBlock = true;
    static void read(Reader& r, Bytes& value) { value = r.take(r.length); }
    static void write(Writer& w, Bytes bytes) { w.packet.writeBytes(bytes.data(), Writer::sizeOf(bytes)); }
};

// The rest of the body: the reader gets the packet positioned on its first
// remaining byte, or null when none remains; the writer gives an object,
// written as archive item 1, or none.
struct RawRest : ValueOf<G2Stream*> {
    static void read(Reader& r, G2Stream*& value);
    static void write(Writer& w, const G2Object* object);
};

// From here on, the archive only when bytes remain.
struct ArchiveIfBytes : NoValue {
    static void read(Reader& r) { r.archiveAbsent = r.packet.remaining() <= 0; }
    static void write(Writer&) {}
};

// An archive scalar item; Absent is the value of a missing tag.
template <class T, std::uint8_t Tag, T Absent>
struct Scalar : ValueOf<T> {
    static void read(Reader& r, T& value) {
        value = Absent;
        if (!r.archiveAbsent) detail::readItem(r.archive(), Tag, value);
    }
    static void write(Writer& w, T value) { detail::writeItem(w.archive(), Tag, value); }
};
template <std::uint8_t Tag, std::uint8_t Absent = 0>
using U8 = Scalar<std::uint8_t, Tag, Absent>;
template <std::uint8_t Tag, std::int32_t Absent = -1>
using I32 = Scalar<std::int32_t, Tag, Absent>;
template <std::uint8_t Tag, std::uint32_t Absent = 0>
using U32 = Scalar<std::uint32_t, Tag, Absent>;
template <std::uint8_t Tag, bool Absent = false>
using Bool = Scalar<bool, Tag, Absent>;

// A nested object item read into a fresh R; absent, R stays as constructed.
template <std::uint8_t Tag, class R>
struct Object : ValueOf<R> {
    static void read(Reader& r, R& value) {
        if (!r.archiveAbsent) r.archive().readObject(Tag, value);
    }
    static void write(Writer& w, const R& value) { w.archive().writeObject(Tag, value); }
};

// Any object the sender gives, written as a nested item; nothing reads it.
template <std::uint8_t Tag>
struct AnyObject : ValueOf<const G2Object*> {
    static void write(Writer& w, const G2Object& value) { w.archive().writeObject(Tag, value); }
};

// How a list is written and read.
enum class ListRule {
    kWhenNotEmpty,  // written only when not empty; absent reads as empty
    kAlways,        // written even when empty; absent reads as empty
    kRequired,      // written only when not empty; absent raises the archive's code 5
};

// An object list of R (the archive's list form). The count is checked
// against the bytes of the archive before the elements are made.
template <std::uint8_t Tag, class R, ListRule Rule = ListRule::kWhenNotEmpty>
struct Objects : ValueOf<std::vector<R>> {
    static void read(Reader& r, std::vector<R>& value) {
        if (r.archiveAbsent) return;
        G2Archive& a = r.archive();
        if (Rule != ListRule::kRequired && !a.hasItem(Tag)) return;
        const std::uint32_t n = a.readArrayCount(Tag);
        value.resize(n);
        if (n > 0) a.readObjects(Tag, value.begin(), 0, n);
    }
    static void write(Writer& w, const std::vector<R>& value) {
        G2Archive& a = w.archive();
        if (!value.empty() || Rule == ListRule::kAlways) a.writeObjects(Tag, value.begin(), value.end());
    }
};

// A u32 item holding the byte count of the block item that follows (0 when absent).
template <std::uint8_t Tag>
struct Length : NoValue {
    static constexpr bool kLength = true;
    static void read(Reader& r) {
        r.length = 0;
        if (!r.archiveAbsent) detail::readItem(r.archive(), Tag, r.length);
    }
    static void write(Writer& w, std::uint32_t n) { detail::writeItem(w.archive(), Tag, n); }
};

// When a block is written.
enum class BlockRule {
    kWhenNotEmpty,
    kAlways,  // an empty BINARY item when there are no bytes
};

// The BINARY item of the count a Length item gave; read only when that count is above 0.
template <std::uint8_t Tag, BlockRule Rule = BlockRule::kWhenNotEmpty>
struct Block : ValueOf<Bytes> {
    static constexpr bool kBlock = true;
    static void read(Reader& r, Bytes& value) { value = r.block(Tag, r.length); }
    static void write(Writer& w, Bytes bytes) {
        G2Archive& a = w.archive();
        if (!bytes.empty() || Rule == BlockRule::kAlways) a.writeBinary(Tag, bytes.data(), Writer::sizeOf(bytes));
    }
};

// The work of the item kinds below that is no template.
void readChunks(Reader& r, std::uint8_t sizesTag, std::uint8_t dataTag, std::vector<Bytes>& chunks);
void writeChunks(Writer& w, std::uint8_t sizesTag, std::uint8_t dataTag, const std::vector<Bytes>& chunks);
// The u32 array of tag, its count checked against the archive's bytes.
void readKeys(G2Archive& archive, std::uint8_t tag, std::vector<std::uint32_t>& keys);
void writeKeys(G2Archive& archive, std::uint8_t tag, const std::vector<std::uint32_t>& keys);
void readOwnArchive(Reader& r, std::uint8_t tag, G2Object& value);
void writeOwnArchive(Writer& w, std::uint8_t tag, const G2Object& value);

// A record that a factory makes from the archive: create(archive, tag)
// returns the record of the item (or null when it has no class for it). The
// handler gets a pointer, null when nothing was made.
template <std::uint8_t Tag, class R, std::unique_ptr<R> (*Create)(G2Archive&, std::uint8_t)>
struct Created : ValueOf<std::unique_ptr<R>> {
    static void read(Reader& r, std::unique_ptr<R>& value) {
        if (!r.archiveAbsent) value = Create(r.archive(), Tag);
    }
    static void write(Writer& w, const R& value) { w.archive().writeObject(Tag, value); }
    static const R* arg(const std::unique_ptr<R>& value) { return value.get(); }
};

// A nested object read into the record make(reader) constructs (for the
// handle's product, with a constructor argument); absent, it stays as made.
template <std::uint8_t Tag, class R, R (*Make)(Reader&)>
struct Made : ValueOf<std::optional<R>> {
    static void read(Reader& r, std::optional<R>& value) {
        value.emplace(Make(r));
        if (!r.archiveAbsent) r.archive().readObject(Tag, *value);
    }
    static void write(Writer& w, const R& value) { w.archive().writeObject(Tag, value); }
    static const R& arg(const std::optional<R>& value) { return *value; }
};

// An object list handed over as a linked list in the same order.
template <std::uint8_t Tag, class R, ListRule Rule = ListRule::kWhenNotEmpty>
struct LinkedObjects : ValueOf<std::list<R>> {
    static void read(Reader& r, std::list<R>& value) {
        std::vector<R> elements;
        Objects<Tag, R, Rule>::read(r, elements);
        value.assign(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
    }
    static void write(Writer& w, const std::list<R>& value) {
        G2Archive& a = w.archive();
        if (!value.empty() || Rule == ListRule::kAlways) a.writeObjects(Tag, value.begin(), value.end());
    }
};

// Byte chunks back to back: a u32 array of their sizes, then one BINARY item
// of all their bytes; both only when there is a chunk. The reader hands
// over each chunk in place; sizes that do not fit the data item raise.
template <std::uint8_t SizesTag, std::uint8_t DataTag>
struct Chunks : ValueOf<std::vector<Bytes>> {
    static void read(Reader& r, std::vector<Bytes>& value) { readChunks(r, SizesTag, DataTag, value); }
    static void write(Writer& w, const std::vector<Bytes>& value) { writeChunks(w, SizesTag, DataTag, value); }
};

// A map of u32 keys to records: a u32 array of the keys, then the object list
// of the values in the same order; both only when the map is not empty. Read
// only when the keys item exists; key i takes value i (a repeated key keeps
// its last value).
template <std::uint8_t KeysTag, std::uint8_t ValuesTag, class V>
struct U32Map : ValueOf<std::map<std::uint32_t, V>> {
    static void read(Reader& r, std::map<std::uint32_t, V>& value) {
        if (r.archiveAbsent || !r.archive().hasItem(KeysTag)) return;
        std::vector<std::uint32_t> keys;
        readKeys(r.archive(), KeysTag, keys);
        std::vector<V> values(keys.size());
        if (!keys.empty()) r.archive().readObjects(ValuesTag, values.begin(), 0, static_cast<std::uint32_t>(keys.size()));
        for (std::size_t i = 0; i < keys.size(); ++i) value.insert_or_assign(keys[i], std::move(values[i]));
    }
    static void write(Writer& w, const std::map<std::uint32_t, V>& value) {
        G2Archive& a = w.archive();
        if (value.empty()) return;
        std::vector<std::uint32_t> keys;
        std::vector<const V*> values;
        for (const auto& [k, v] : value) {
            keys.push_back(k);
            values.push_back(&v);
        }
        writeKeys(a, KeysTag, keys);
        a.writeObjects(ValuesTag, values.begin(), values.end());
    }
};

// An archive of its own after a u32 byte count: the writer makes the archive
// (object R as item Tag) in a stream of its own and sends its bytes (or sends
// the bytes it is given); a reader takes an archive that starts right at the
// position (its magic first) in place, otherwise it checks the count against
// the bytes left and reads the counted bytes as an archive of their own.
template <std::uint8_t Tag, class R>
struct OwnArchive : ValueOf<R> {
    static void read(Reader& r, R& value) { readOwnArchive(r, Tag, value); }
    static void write(Writer& w, const R& value) { writeOwnArchive(w, Tag, value); }
    static void write(Writer& w, Bytes bytes) {
        w.packet.writeUInt32(Writer::sizeOf(bytes));
        w.packet.writeBytes(bytes.data(), Writer::sizeOf(bytes));
    }
};

// Item, then hook(value, reader) (a record's legacy targets resolved, its
// protected fields decrypted); the writer writes Item.
template <class Item, auto Hook>
struct Then : Item {
    static void read(Reader& r, typename Item::Store& value) {
        Item::read(r, value);
        Hook(value, r);
    }
};

// ---- a body --------------------------------------------------------------------------------

namespace detail {
template <class Item, bool = Item::kHasValue>
struct StoreOf {
    using type = std::tuple<>;
};
template <class Item>
struct StoreOf<Item, true> {
    using type = std::tuple<typename Item::Store>;
};
}  // namespace detail

template <class... Items>
struct Body {
    static constexpr std::size_t kItems = sizeof...(Items);
    static constexpr std::array<bool, kItems> kHasValue{Items::kHasValue...};
    static constexpr std::array<bool, kItems> kLength{Items::kLength...};
    static constexpr std::array<bool, kItems> kBlock{Items::kBlock...};

    // The handler value of item i is the valueIndex(i)-th.
    static constexpr std::size_t valueIndex(std::size_t item) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < item; ++i) n += kHasValue[i] ? 1 : 0;
        return n;
    }
    static constexpr std::size_t kValues = valueIndex(kItems);
    // The item that holds value v.
    static constexpr std::size_t itemOfValue(std::size_t value) {
        for (std::size_t i = 0; i < kItems; ++i) {
            if (kHasValue[i] && valueIndex(i) == value) return i;
        }
        return kItems;
    }
    // The value of the block a length item counts.
    static constexpr std::size_t linkedValue(std::size_t item) {
        for (std::size_t i = item + 1; i < kItems; ++i) {
            if (kBlock[i]) return valueIndex(i);
        }
        return kValues;
    }
    static constexpr bool linksComplete() {
        for (std::size_t i = 0; i < kItems; ++i) {
            if (kLength[i] && linkedValue(i) == kValues) return false;
        }
        return true;
    }
    static_assert(linksComplete(), "a length item needs a block item after it");

    template <std::size_t I>
    using ItemAt = std::tuple_element_t<I, std::tuple<Items...>>;
    // What the reader fills: one store per value, in order.
    using Stores = decltype(std::tuple_cat(std::declval<typename detail::StoreOf<Items>::type>()...));

    static void read(Reader& r, Stores& stores) { readAll(r, stores, std::index_sequence_for<Items...>{}); }

    template <class... Args>
    static void write(Writer& w, const Args&... args) {
        static_assert(sizeof...(Args) == kValues, "one argument per value of the body");
        writeAll(w, std::forward_as_tuple(args...), std::index_sequence_for<Items...>{});
    }

    // f(values...) with the handler's view of each store.
    template <class F>
    static void call(const Stores& stores, F&& f) {
        callAll(stores, f, std::make_index_sequence<kValues>{});
    }

private:
    template <std::size_t... I>
    static void readAll(Reader& r, Stores& stores, std::index_sequence<I...>) {
        (readOne<I>(r, stores), ...);
    }
    template <std::size_t I>
    static void readOne(Reader& r, Stores& stores) {
        using Item = ItemAt<I>;
        if constexpr (Item::kHasValue) {
            Item::read(r, std::get<valueIndex(I)>(stores));
        } else {
            Item::read(r);
        }
    }
    template <class Tuple, std::size_t... I>
    static void writeAll(Writer& w, const Tuple& args, std::index_sequence<I...>) {
        (writeOne<I>(w, args), ...);
    }
    template <std::size_t I, class Tuple>
    static void writeOne(Writer& w, const Tuple& args) {
        using Item = ItemAt<I>;
        if constexpr (Item::kHasValue) {
            Item::write(w, std::get<valueIndex(I)>(args));
        } else if constexpr (Item::kLength) {
            Item::write(w, Writer::sizeOf(Bytes(std::get<linkedValue(I)>(args))));
        } else {
            Item::write(w);
        }
    }
    template <class F, std::size_t... V>
    static void callAll(const Stores& stores, F& f, std::index_sequence<V...>) {
        f(ItemAt<itemOfValue(V)>::arg(std::get<V>(stores))...);
    }
};

template <class R, class... Args>
void write(Packet& packet, const Args&... args) {
    packet.begin(R::kType, Packet::kPTypeNew);
    Writer w(packet);
    R::Body::write(w, args...);
    w.finish();
}

// ---- dispatch tables -----------------------------------------------------------------------

// One readable type of a table: the function that reads its body and calls
// its handler on the facade (a ClientFacade or a ServerFacade, by table).
struct Entry {
    std::uint16_t type;
    void (*dispatch)(Reader& reader, void* facade);
};

template <std::size_t N>
using Table = std::array<Entry, N>;

// Reads the body of row R and calls handler on the facade (a Facade) with the
// handle and the values; with a guard, only when the guard returns true.
template <class R, class Facade, auto Handler, auto Guard = nullptr>
void readAndCall(Reader& reader, void* facade) {
    typename R::Body::Stores values{};
    R::Body::read(reader, values);
    auto& f = *static_cast<Facade*>(facade);
    if constexpr (Guard != nullptr) {
        if (!(f.*Guard)()) return;
    }
    R::Body::call(values, [&](const auto&... value) { (f.*Handler)(reader.handle, value...); });
}

// The entry of type, or null.
const Entry* find(const Entry* first, std::size_t count, std::uint16_t type);

// The readable types of a row.
template <class R>
constexpr std::size_t readTypeCount() {
    if constexpr (requires { R::kAlsoRead; }) {
        return 1 + R::kAlsoRead.size();
    } else {
        return 1;
    }
}

// The table of the rows a side reads, sorted by type. Side<R>::kReads tells
// whether the side reads row R, Side<R>::run reads its body and calls its
// handler.
template <template <class> class Side, class... Rows>
constexpr auto makeTable(RowList<Rows...>) {
    constexpr std::size_t n = ((Side<Rows>::kReads ? readTypeCount<Rows>() : 0) + ... + 0);
    std::array<Entry, n> table{};
    std::size_t at = 0;
    auto add = [&]<class R>(R*) {
        if constexpr (Side<R>::kReads) {
            table[at++] = Entry{R::kType, &Side<R>::run};
            if constexpr (requires { R::kAlsoRead; }) {
                for (const std::uint16_t also : R::kAlsoRead) table[at++] = Entry{also, &Side<R>::run};
            }
        }
    };
    (add(static_cast<Rows*>(nullptr)), ...);
    for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t j = i; j > 0 && table[j].type < table[j - 1].type; --j) std::swap(table[j], table[j - 1]);
    }
    return table;
}

template <std::size_t N>
constexpr bool typesUnique(const std::array<Entry, N>& table) {
    for (std::size_t i = 1; i < N; ++i) {
        if (table[i].type == table[i - 1].type) return false;
    }
    return true;
}

}  // namespace PacketSchema
}  // namespace Ovix
