// Archive forms of the gateway element query's records and the element's
// address and port lookups.

#include "qiv/G2QivElementRecords.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

#include "core/archive/G2Archive.h"
#include "records/qiv/QivRecordFields.h"

namespace Ovix {

namespace {

// A map from a type to value objects as two items: the key array under
// keyTag, the values as an object list under valueTag, both left out when the
// map is empty. Reading rebuilds the map only when the key array is present;
// key i takes value i, and a key without a value is left out. The counts come
// from the archive, which has checked them against the bytes it holds.
template <class V>
void writeTagMap(const G2QivTagMap<V>& map, G2Archive& archive, std::uint8_t keyTag, std::uint8_t valueTag) {
    if (map.empty()) return;
    std::vector<std::uint8_t> keys;
    std::vector<const V*> values;
    keys.reserve(map.size());
    values.reserve(map.size());
    for (const auto& [key, value] : map.entries()) {
        keys.push_back(key);
        values.push_back(&value);
    }
    archive.writeUInt8Array(keyTag, keys.data(), static_cast<std::uint32_t>(keys.size()));
    archive.writeObjects(valueTag, values.begin(), values.end());
}

template <class V>
void readTagMap(G2QivTagMap<V>& map, G2Archive& archive, std::uint8_t keyTag, std::uint8_t valueTag) {
    if (!archive.hasItem(keyTag)) return;
    std::vector<std::uint8_t> keys(archive.readArrayCount(keyTag));
    if (!keys.empty()) archive.readUInt8Array(keyTag, keys.data(), 0, static_cast<std::uint32_t>(keys.size()));
    std::vector<V> values;
    if (archive.hasItem(valueTag)) {
        values.resize(archive.readArrayCount(valueTag));
        if (!values.empty()) archive.readObjects(valueTag, values.begin(), 0, 0);
    }
    G2QivTagMap<V> rebuilt;
    for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) rebuilt[keys[i]] = values[i];
    map = std::move(rebuilt);
}

void writeIdentification(const G2QivElement& e, G2Archive& archive) { e.identification.writeItem(archive, 6); }
void readIdentification(G2QivElement& e, G2Archive& archive) { e.identification.readItem(archive, 6); }
void writeAddresses(const G2QivElement& e, G2Archive& archive) { writeTagMap(e.addresses, archive, 7, 8); }
void readAddresses(G2QivElement& e, G2Archive& archive) { readTagMap(e.addresses, archive, 7, 8); }

void writeServiceAddresses(const G2QivElementQueryResult& r, G2Archive& archive) {
    writeTagMap(r.serviceAddresses, archive, 5, 6);
}
void readServiceAddresses(G2QivElementQueryResult& r, G2Archive& archive) {
    readTagMap(r.serviceAddresses, archive, 5, 6);
}

}  // namespace

// ---- G2QivElementQueryInfo ----------------------------------------------------------

const G2RecordLayout& G2QivElementQueryInfo::recordLayout() {
    using C = G2QivElementQueryInfo;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::version>(1),
        text<&C::elementName>(2),
        text<&C::requesterAddress>(3),
        record<&C::requesterNatInfo>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2QivElementQueryInfo", kFields);
    return kLayout;
}

void G2QivElementQueryInfo::writeRaw(G2Stream& /*stream*/) const {}
void G2QivElementQueryInfo::readRaw(G2Stream& /*stream*/) {}

// ---- G2QivElement -------------------------------------------------------------------

const G2RecordLayout& G2QivElement::recordLayout() {
    using C = G2QivElement;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::version>(1),
        text<&C::text2>(2),
        text<&C::text3>(3),
        uint32<&C::value4>(4),
        uint32<&C::value5>(5),
        QivFields::custom<&C::identification, &writeIdentification, &readIdentification>(6),
        QivFields::custom<&C::addresses, &writeAddresses, &readAddresses>(7),
        map<&C::ports>(9, 10),
        record<&C::natInfo>(11),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2QivElement", kFields);
    return kLayout;
}

void G2QivElement::writeRaw(G2Stream& /*stream*/) const {}
void G2QivElement::readRaw(G2Stream& /*stream*/) {}

G2String G2QivElement::addressByType(std::uint8_t type) const {
    const auto it = addresses.find(type);
    return it == addresses.end() ? G2String(u"0") : it->second;
}

std::uint16_t G2QivElement::portByType(std::uint8_t type) const {
    const auto it = ports.find(type);
    return it == ports.end() ? 0 : it->second;
}

bool G2QivElement::hasAddress(std::uint8_t type) const {
    const auto it = addresses.find(type);
    return it != addresses.end() && isUsableAddress(it->second);
}

bool G2QivElement::isUsableAddress(const G2String& address) {
    if (address.isEmpty()) return false;
    const std::string text = address.toNarrow();
    // Every spelling the resolver reads as 0.0.0.0 ("0", "0.0", "0x0", ...)
    // and the IPv6 unspecified address connect to this host.
    in_addr v4{};
    if (::inet_aton(text.c_str(), &v4) != 0) return v4.s_addr != 0;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_UNSPECIFIED(&v6)) return false;
        if (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 0 && v6.s6_addr[13] == 0 && v6.s6_addr[14] == 0 &&
            v6.s6_addr[15] == 0) {
            return false;
        }
    }
    return true;
}

// ---- G2QivElementQueryResult --------------------------------------------------------

const G2RecordLayout& G2QivElementQueryResult::recordLayout() {
    using C = G2QivElementQueryResult;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::version>(1),
        uint32<&C::result>(2),
        uint8<&C::type>(3),
        record<&C::element>(4),
        QivFields::custom<&C::serviceAddresses, &writeServiceAddresses, &readServiceAddresses>(5),
        record<&C::key>(7),
        numbers<&C::paths>(8),
        object<&C::time9>(9),
        object<&C::time10>(10),
        text<&C::text11>(11),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2QivElementQueryResult", kFields);
    return kLayout;
}

void G2QivElementQueryResult::writeRaw(G2Stream& /*stream*/) const {}
void G2QivElementQueryResult::readRaw(G2Stream& /*stream*/) {}

SocketAddress G2QivElementQueryResult::addressOf(std::uint8_t kind) const {
    const auto it = serviceAddresses.find(kind);
    return it == serviceAddresses.end() ? SocketAddress() : it->second;
}

std::uint8_t G2QivElementQueryResult::directAddressType() const {
    return !paths.empty() && paths.front() == 2 ? 0 : 1;
}

}  // namespace Ovix
