// The connection-history record's archive form.

#include "qiv/QivConnectionInfo.h"

#include <algorithm>

#include "core/archive/G2Archive.h"
#include "records/qiv/QivRecordFields.h"

namespace Ovix {

namespace {

constexpr std::uint8_t kPortsItem = 1;
constexpr std::uint8_t kListsItem = 2;

void writePeerId(const QivConnectionInfo& info, G2Archive& archive) {
    info.peerId.writeItem(archive, 3);
}

void readPeerId(QivConnectionInfo& info, G2Archive& archive) {
    info.peerId.readItem(archive, 3);
}

bool hasPathResults(const QivConnectionInfo& info) {
    return !info.pathResults.empty();
}

bool hasPathOrders(const QivConnectionInfo& info) {
    return !info.pathOrders.byPort.empty();
}

const G2RecordLayout& pathResultsLayout() {
    using C = QivConnectionInfo;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        map<&C::pathResults>(kPortsItem, 2),
    };
    static constexpr G2RecordLayout kLayout =
        levelOf(u"QivConnectionInfo.pathResults", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

}  // namespace

// ---- path orders ------------------------------------------------------------------------

QivPathOrders::~QivPathOrders() = default;

void QivPathOrders::write(G2Archive& archive) const {
    const std::size_t count = std::min(byPort.size(), kMaxPorts);
    std::vector<std::uint16_t> ports;
    ports.reserve(count);
    for (const auto& entry : byPort) {
        if (ports.size() == count) break;
        ports.push_back(entry.first);
    }
    archive.writeUInt16Array(kPortsItem, ports.data(), static_cast<std::uint32_t>(ports.size()));
    archive.addPath(kListsItem);
    archive.pathInto(kListsItem);
    std::uint8_t tag = 0;
    for (const auto& entry : byPort) {
        if (tag == count) break;
        ++tag;
        const std::vector<std::uint8_t>& list = entry.second;
        if (!list.empty()) archive.writeUInt8Array(tag, list.data(), static_cast<std::uint32_t>(list.size()));
    }
    archive.pathOut();
}

void QivPathOrders::read(G2Archive& archive) {
    byPort.clear();
    if (!archive.hasItem(kPortsItem)) return;
    const std::uint32_t count = archive.readArrayCount(kPortsItem);
    if (count == 0) return;
    std::vector<std::uint16_t> ports(count);
    archive.readUInt16Array(kPortsItem, ports.data(), 0, count);
    std::uint8_t type = G2Archive::PATH;
    const bool hasLists = archive.hasItem(kListsItem, &type) && type == G2Archive::PATH;
    if (hasLists) archive.pathInto(kListsItem);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::vector<std::uint8_t> list;
        const std::uint32_t tag = i + 1;
        if (hasLists && tag <= kMaxPorts && archive.hasItem(static_cast<std::uint8_t>(tag))) {
            const std::uint32_t n = archive.readArrayCount(static_cast<std::uint8_t>(tag));
            list.resize(n);
            if (n != 0) archive.readUInt8Array(static_cast<std::uint8_t>(tag), list.data(), 0, n);
        }
        byPort[ports[i]] = std::move(list);
    }
    if (hasLists) archive.pathOut();
}

G2String QivPathOrders::toString() const {
    G2String text(u"{");
    bool first = true;
    for (const auto& [port, list] : byPort) {
        if (!first) text.append(u", ");
        first = false;
        text.appendFormat(u"%d: [", static_cast<int>(port));
        for (std::size_t i = 0; i < list.size(); ++i) {
            text.appendFormat(i == 0 ? u"%d" : u", %d", static_cast<int>(list[i]));
        }
        text.append(u"]");
    }
    text.append(u"}");
    return text;
}

// ---- the record ----------------------------------------------------------------------------

const G2RecordLayout& QivConnectionInfo::recordLayout() {
    using C = QivConnectionInfo;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        text<&C::deviceName>(1),
        text<&C::secondText>(2),
        QivFields::custom<&C::peerId, &writePeerId, &readPeerId>(3),
        group(4, &pathResultsLayout).reset().writtenWhen<&hasPathResults>(),
        text<&C::firstAddress>(5),
        text<&C::secondAddress>(6),
        record<&C::peerNat>(7),
        text<&C::externalAddress>(8),
        text<&C::furtherText>(9),
        record<&C::ownNat>(10),
        object<&C::pathOrders>(11).reset().writtenWhen<&hasPathOrders>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"QivConnectionInfo", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

QivConnectionInfo QivConnectionInfo::withoutRelayResults() const {
    QivConnectionInfo copy(*this);
    std::erase_if(copy.pathResults, [](const auto& entry) { return entry.second == kRelayPath; });
    return copy;
}

}  // namespace Ovix
