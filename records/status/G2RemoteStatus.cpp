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
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RemoteStatus", kFields);
    return kLayout;
}

namespace {

std::unique_ptr<G2RemoteStatus> statusOfKind(const G2RemoteStatus& probe) {
    switch (probe.deviceKind) {
    case G2RemoteStatus::kVideoServer:
        return std::make_unique<G2RemoteStatus_VideoServer>();
    case G2RemoteStatus::kIpCamera:
        return std::make_unique<G2RemoteStatus_IpCamera>();
    case G2RemoteStatus::kVADevice:
        return std::make_unique<G2RemoteStatus_VADevice>();
    case G2RemoteStatus::kAlarmDevice:
        return std::make_unique<G2RemoteStatus_AlarmDevice>();
    case G2RemoteStatus::kLampDevice:
        return std::make_unique<G2RemoteStatus_LampDevice>();
    default:
        return std::make_unique<G2RemoteStatus>();
    }
}

}  // namespace

std::unique_ptr<G2RemoteStatus> G2RemoteStatus::createFromArchive(G2Archive& archive, std::uint8_t tag) {
    return G2RecordKit::createFromArchive<G2RemoteStatus, &statusOfKind>(archive, tag);
}

}  // namespace Ovix
