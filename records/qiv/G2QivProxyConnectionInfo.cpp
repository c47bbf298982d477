// The relay connection record's archive form.

#include "records/qiv/G2QivProxyConnectionInfo.h"

#include "core/archive/G2Archive.h"
#include "records/qiv/QivRecordFields.h"

namespace Ovix {

namespace {

void writePeerId(const G2QivProxyConnectionInfo& info, G2Archive& archive) { info.peerId.writeItem(archive, 6); }

void readPeerId(G2QivProxyConnectionInfo& info, G2Archive& archive) { info.peerId.readItem(archive, 6); }

}  // namespace

const G2RecordLayout& G2QivProxyConnectionInfo::recordLayout() {
    using C = G2QivProxyConnectionInfo;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        text<&C::deviceName>(1),
        uint16<&C::port>(2),
        text<&C::address0>(3),
        text<&C::address1>(4),
        record<&C::natInfo>(5),
        QivFields::custom<&C::peerId, &writePeerId, &readPeerId>(6),
        object<&C::tunnelAddress>(7),
        object<&C::rendezvousServer>(8),
        object<&C::stunServer>(9),
        text<&C::user>(10),
        text<&C::password>(11).secret(),
        boolean<&C::option>(12),
        record<&C::key>(13),
        // Emptied before every read; written only when it has entries.
        numbers<&C::pathOrder>(14).reset(),
        text<&C::extraText>(15),
        text<&C::externalAddress>(16),
        uint8<&C::connectedPath>(17),
        text<&C::displayName>(18),
        uint8<&C::mode>(19),
        uint32<&C::version>(20),
        boolean<&C::tunnelHandshake>(21),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2QivProxyConnectionInfo", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

}  // namespace Ovix
