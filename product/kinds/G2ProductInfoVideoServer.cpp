// The remotely accessible and video-server kinds: their extension records and
// the remote-administration fix-up.

#include "product/kinds/G2ProductInfoVideoServer.h"

#include "core/record/G2RecordFields.h"
#include "product/kinds/G2ProductKindFields.h"

namespace Ovix {

using namespace G2RecordKit;
using G2ProductKindFields::freshRecord;

// ---- remotely accessible ------------------------------------------------------------

G2ProductInfo_RemoteAccessable::G2ProductInfo_RemoteAccessable(std::uint32_t type, std::uint32_t vendor,
                                                               std::uint32_t firstModelCode, std::uint32_t oem,
                                                               const G2String& name)
    : G2ProductKind(type, vendor, firstModelCode, oem, name) {}

G2ProductInfo_RemoteAccessable::~G2ProductInfo_RemoteAccessable() = default;

const G2RecordLayout& G2ProductInfo_RemoteAccessable::extensionLayout() {
    using C = G2ProductInfo_RemoteAccessable;
    static constexpr G2RecordField kFields[] = {
        freshRecord<&C::remoteAccessableCaps>(40), freshRecord<&C::characterSetCaps>(41),
        freshRecord<&C::ipModeCaps>(42),           freshRecord<&C::snmpSupportCaps>(43),
        freshRecord<&C::anprSupportCaps>(44),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_RemoteAccessable", kFields);
    return kLayout;
}

// ---- video server --------------------------------------------------------------------

const G2RecordLayout& G2ProductInfo_VideoServer::BasicInfo::recordLayout() {
    using C = BasicInfo;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::flag1>(1), boolean<&C::flag2>(2), uint8<&C::value3>(3), boolean<&C::flag4>(4),
        uint8<&C::value5>(5),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"BasicInfo", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& G2ProductInfo_VideoServer::DeviceCaps::recordLayout() {
    using C = DeviceCaps;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::cameraCount>(1),
        uint8<&C::value2>(2),
        uint8<&C::value3>(3),
        uint8<&C::value4>(4),
        uint8<&C::value5>(5),
        uint8<&C::value6>(6),
        record<&C::networkDeviceInfo>(7),  // absent: both its fields 0
        uint8<&C::value8>(8),
        uint8<&C::value9>(9),
        uint8<&C::value10>(10),
        uint8<&C::value11>(11),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"DeviceCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

G2ProductInfo_VideoServer::G2ProductInfo_VideoServer(std::uint32_t vendor, std::uint32_t kindCode, std::uint32_t oem,
                                                     const G2String& name)
    : G2ProductKind(2, vendor, kindCode, oem, name) {}

G2ProductInfo_VideoServer::G2ProductInfo_VideoServer(const G2ProductInfo_VideoServer& other)
    : G2ProductKind(other),
      basicInfo(other.basicInfo),
      videoCodecInfo(other.videoCodecInfo),
      audioCodecInfo(other.audioCodecInfo),
      deviceCaps(other.deviceCaps),
      remoteAccessCaps(other.remoteAccessCaps),
      remotePtzCaps(other.remotePtzCaps),
      remoteAudioCaps(other.remoteAudioCaps),
      remoteAdminCaps(other.remoteAdminCaps),
      remoteWatchCaps(other.remoteWatchCaps),
      remoteRecordCaps(other.remoteRecordCaps),
      remoteSearchCaps(other.remoteSearchCaps),
      remoteClipCopyCaps(other.remoteClipCopyCaps),
      remoteArchiveCaps(other.remoteArchiveCaps),
      eventCaps(other.eventCaps),
      textInSearchCaps(other.textInSearchCaps),
      recordDbCaps(other.recordDbCaps),
      localBackupSupportCaps(other.localBackupSupportCaps),
      cloudSupportCaps(other.cloudSupportCaps),
      streamChannelControlCaps(other.streamChannelControlCaps),
      vaAnalyzeCaps(other.vaAnalyzeCaps) {
    remoteAccessCaps.expandMask();
}

G2ProductInfo_VideoServer::~G2ProductInfo_VideoServer() = default;

const G2RecordLayout& G2ProductInfo_VideoServer::extensionLayout() {
    using C = G2ProductInfo_VideoServer;
    static constexpr G2RecordField kFields[] = {
        freshRecord<&C::basicInfo>(60),
        freshRecord<&C::deviceCaps>(61),
        freshRecord<&C::remoteAccessCaps>(62),
        freshRecord<&C::remotePtzCaps>(63),
        freshRecord<&C::remoteAudioCaps>(64),
        freshRecord<&C::remoteWatchCaps>(65),
        freshRecord<&C::remoteRecordCaps>(66),
        freshRecord<&C::remoteSearchCaps>(67),
        freshRecord<&C::remoteClipCopyCaps>(68),
        freshRecord<&C::remoteArchiveCaps>(69),
        freshRecord<&C::eventCaps>(70),
        freshRecord<&C::videoCodecInfo>(71),
        freshRecord<&C::audioCodecInfo>(72),
        freshRecord<&C::remoteAdminCaps>(73),
        freshRecord<&C::textInSearchCaps>(74),
        freshRecord<&C::recordDbCaps>(75),
        freshRecord<&C::localBackupSupportCaps>(76),
        freshRecord<&C::cloudSupportCaps>(77),
        freshRecord<&C::streamChannelControlCaps>(78),
        freshRecord<&C::vaAnalyzeCaps>(79),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_VideoServer", kFields);
    return kLayout;
}

void G2ProductInfo_VideoServer::afterRead() {
    applyAdminCapsFixups();
}

void G2ProductInfo_VideoServer::applyAdminCapsFixups() {
    G2ProductInfoCaps::RemoteAdminCaps& caps = remoteAdminCaps;
    const bool oemBuild = oem == 3 || oem == 22 || oem == 200 || oem == 411 || oem == 520 || oem == 590 ||
                          oem == 610 || (oem == 410 && (oemVariant == 1 || oemVariant == 3));
    if (oemBuild && caps.value24 == 1) caps.value24 = 2;
    if (caps.value24 == 2 && caps.value33 == 0) caps.value33 = 1;
    if (caps.list23.count(0) != 0 && caps.list32.count(0) == 0) caps.list32.insert(0);
    if (oem == 200 && caps.list23.count(1) != 0 && caps.list32.count(1) == 0 && caps.value36 == 0) {
        caps.list32.insert(1);
        caps.value36 = 2;
    }
    if (caps.value36 == 0) caps.value36 = 1;
}

}  // namespace Ovix
