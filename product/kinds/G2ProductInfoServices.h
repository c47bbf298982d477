#pragma once
// The server programs of the video-management software (product type 10000,
// vendor 1, first model code 30000): a plain service with the records of the
// remotely accessible kind only, and three families that add their records
// under extension tags from 80. A family record whose tag is absent keeps
// what it held (the class's presets or an earlier read). The classes of the
// catalogue are model rows over these four (product/models).

#include <cstdint>

#include "core/text/G2String.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "product/kinds/G2ProductKind.h"

namespace Ovix {

class G2ProductInfo_Service : public G2ProductInfo_RemoteAccessable {
public:
    G2ProductInfo_Service(std::uint32_t oem, const G2String& name);

    std::unique_ptr<G2Object> clone() const override;
};

class G2ProductInfo_MonitoringService : public G2ProductKind<G2ProductInfo_MonitoringService, G2ProductInfo_Service> {
public:
    using G2ProductKind::G2ProductKind;
    static const G2RecordLayout& extensionLayout();

    G2ProductInfoCaps::EventCaps eventCaps;
};

class G2ProductInfo_AdminService : public G2ProductKind<G2ProductInfo_AdminService, G2ProductInfo_Service> {
public:
    using G2ProductKind::G2ProductKind;
    static const G2RecordLayout& extensionLayout();
    // An empty list28 becomes {0, 1}.
    void afterRead();

    G2ProductInfoCaps::RemoteAdminCaps remoteAdminCaps;
};

class G2ProductInfo_RecordingService : public G2ProductKind<G2ProductInfo_RecordingService, G2ProductInfo_Service> {
public:
    using G2ProductKind::G2ProductKind;
    static const G2RecordLayout& extensionLayout();

    G2ProductInfoCaps::RemoteSearchCaps remoteSearchCaps;
    G2ProductInfoCaps::RemoteClipCopyCaps remoteClipCopyCaps;
    G2ProductInfoCaps::EventCaps eventCaps;
    G2ProductInfoCaps::RemoteArchiveCaps remoteArchiveCaps;
    G2ProductInfoCaps::ClientSupportCaps clientSupportCaps;
};

}  // namespace Ovix
