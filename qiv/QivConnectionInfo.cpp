// The connection-history record's archive form.

#include "qiv/QivConnectionInfo.h"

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

const G2RecordLayout& QivPathOrders::recordLayout() {
    using C = QivPathOrders;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {mapOfLists<&C::byPort>(kPortsItem, kListsItem).reset()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"QivPathOrders", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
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
        record<&C::pathOrders>(11).reset().writtenWhen<&hasPathOrders>(),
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
