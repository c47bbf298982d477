// The remote status base and its factory by device kind.

#include "records/status/G2RemoteStatus.h"

#include "core/archive/G2Archive.h"
#include "core/record/G2RecordFields.h"
#include "records/status/G2RemoteStatusDevices.h"
#include "records/status/G2RemoteStatusVideoServer.h"

namespace Ovix {

G2RemoteStatus::G2RemoteStatus(const G2ProductInfo* /*product*/) {}

const G2RecordLayout& G2RemoteStatus::recordLayout() {
    using C = G2RemoteStatus;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::deviceKind>(20),
        uint8<&C::statusByte>(21),
        uint8<&C::includeDetails>(0).memoryOnly().named(u"includeDetails"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<G2RemoteStatus>(u"G2RemoteStatus", kFields);
    return kLayout;
}

std::unique_ptr<G2RemoteStatus> G2RemoteStatus::createFromArchive(G2Archive& archive, std::uint8_t tag) {
    G2RemoteStatus probe;
    if (!archive.readObject(tag, probe)) return nullptr;
    std::unique_ptr<G2RemoteStatus> status;
    switch (probe.deviceKind) {
        case kVideoServer: status = std::make_unique<G2RemoteStatus_VideoServer>(); break;
        case kIpCamera: status = std::make_unique<G2RemoteStatus_IpCamera>(); break;
        case kVADevice: status = std::make_unique<G2RemoteStatus_VADevice>(); break;
        case kAlarmDevice: status = std::make_unique<G2RemoteStatus_AlarmDevice>(); break;
        case kLampDevice: status = std::make_unique<G2RemoteStatus_LampDevice>(); break;
        default: status = std::make_unique<G2RemoteStatus>(probe); break;
    }
    archive.readObject(tag, *status);
    return status;
}

}  // namespace Ovix
