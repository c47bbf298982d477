// The service products' families: their records and the administration
// family's post-read rule.

#include "product/kinds/G2ProductInfoServices.h"

#include "core/record/G2RecordFields.h"
#include "product/kinds/G2ProductKindFields.h"

namespace Ovix {

using G2ProductKindFields::keptRecord;

G2ProductInfo_Service::G2ProductInfo_Service(std::uint32_t oem, const G2String& name)
    : G2ProductInfo_RemoteAccessable(10000, 1, 30000, oem, name) {}

std::unique_ptr<G2Object> G2ProductInfo_Service::clone() const {
    return std::make_unique<G2ProductInfo_Service>(*this);
}

const G2RecordLayout& G2ProductInfo_MonitoringService::extensionLayout() {
    using C = G2ProductInfo_MonitoringService;
    static constexpr G2RecordField kFields[] = {keptRecord<&C::eventCaps>(80)};
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_MonitoringService", kFields);
    return kLayout;
}

const G2RecordLayout& G2ProductInfo_AdminService::extensionLayout() {
    using C = G2ProductInfo_AdminService;
    static constexpr G2RecordField kFields[] = {keptRecord<&C::remoteAdminCaps>(80)};
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_AdminService", kFields);
    return kLayout;
}

void G2ProductInfo_AdminService::afterRead() {
    if (remoteAdminCaps.list28.empty()) remoteAdminCaps.list28 = {0, 1};
}

const G2RecordLayout& G2ProductInfo_RecordingService::extensionLayout() {
    using C = G2ProductInfo_RecordingService;
    static constexpr G2RecordField kFields[] = {
        keptRecord<&C::remoteSearchCaps>(80),  keptRecord<&C::remoteClipCopyCaps>(81),
        keptRecord<&C::eventCaps>(82),         keptRecord<&C::remoteArchiveCaps>(83),
        keptRecord<&C::clientSupportCaps>(84),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_RecordingService", kFields);
    return kLayout;
}

}  // namespace Ovix
