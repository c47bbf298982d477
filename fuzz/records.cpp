// libFuzzer target: arbitrary bytes read as each record of the table, in the
// archive form (at the root and as the item under tag 1) and in the raw form,
// in both byte orders; what was read is written again in both forms and read
// back into a new record. Only G2Exceptions may come out; anything else is a
// finding, and so is a read that outgrows the memory limit.
//
// Input: byte 0, with the high four bits of byte 1 above it, picks the
// record (modulo the table's size); the low four bits of byte 1 pick the form
// and the byte order; the rest is the data. With bit 2 of byte 1 set, the
// same number picks a factory of the factory table instead, which reads the
// data as an archive (item 1). With bit 3 set (and bit 2 clear), the data is
// the XML text of the record's tree form.
//
// Every record family adds its classes to the table (a row is the class's
// layout; its create makes the record).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/record/G2Record.h"
#include "config/alarmout/AlarmOutConfig.h"
#include "config/audio/AudioAlarmConfig.h"
#include "config/audio/AudioConfig.h"
#include "config/camera/CameraConfig.h"
#include "config/clientindependent/ClientIndependentConfig.h"
#include "config/display/DisplayConfig.h"
#include "config/event/EventConfig.h"
#include "config/externaldevice/ExternalDeviceConfig.h"
#include "config/network/NetworkConfig.h"
#include "config/onvif/OnvifConfig.h"
#include "config/onvif/OnvifSetup.h"
#include "config/recording/RecordingConfig.h"
#include "config/remote/RemoteControlConfig.h"
#include "config/set/ConfigurationCategory.h"
#include "config/set/ConfigurationModifyResult.h"
#include "config/set/ConfigurationSet.h"
#include "config/set/GeneralScheduleItem.h"
#include "config/set/SetupValidValue.h"
#include "config/set/SetupVersion.h"
#include "config/system/SystemConfig.h"
#include "config/thirdparty/GeneralThirdPartyConfig.h"
#include "config/user/AccountModification.h"
#include "config/user/UserConfig.h"
#include "config/va/VAConfig.h"
#include "config/video/VideoConfig.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "fuzz/RecordHarness.h"
#include "records/analytics/G2IVBgInfo.h"
#include "records/analytics/G2IVLiveInfo.h"
#include "records/analytics/G2Mask.h"
#include "records/analytics/G2RgbColor.h"
#include "records/analytics/G2Shape.h"
#include "records/analytics/G2VaRecord.h"
#include "records/events/G2DeviceEvents.h"
#include "records/events/G2Event.h"
#include "records/events/G2InstantRecord.h"
#include "records/events/G2NetworkAlarm.h"
#include "records/events/G2VAEvents.h"
#include "records/analytics/G2VABgInfo.h"
#include "records/analytics/G2VALiveInfo.h"
#include "records/maintenance/G2FileTransferRecords.h"
#include "records/maintenance/G2PasswordResetRecords.h"
#include "records/maintenance/G2UpgradeRecords.h"
#include "records/media/G2ChannelSet.h"
#include "records/media/G2Frame.h"
#include "records/media/G2Spot.h"
#include "records/messages/G2Log.h"
#include "records/messages/G2NvrFailover.h"
#include "records/messages/G2OperationCommand.h"
#include "records/messages/G2OvixDisconnectInfo.h"
#include "records/messages/G2PasswordReissue.h"
#include "records/messages/G2Register.h"
#include "records/messages/G2RemoteCheck.h"
#include "records/messages/G2SelfAdjustVideoSetting.h"
#include "records/messages/G2SelfDiagnosis.h"
#include "records/messages/G2TroubleshootingDump.h"
#include "records/messages/G2TwoFactorAuthentication.h"
#include "records/network/G2CameraRegInfo.h"
#include "records/network/G2NetworkInfo.h"
#include "records/network/G2OvixMulticastInfo.h"
#include "records/network/G2UPnPPort.h"
#include "records/network/G2Vantor2ControlCommand.h"
#include "records/qiv/G2NatInfo.h"
#include "records/qiv/G2QivKey.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
#include "records/status/DeviceStatusInfo.h"
#include "records/status/G2DesktopCameraStatus.h"
#include "records/status/G2DeviceControl.h"
#include "records/status/G2DeviceInfo.h"
#include "records/status/G2NvrCameraRelay.h"
#include "records/status/G2RemoteStatus.h"
#include "records/status/G2RemoteStatusDevices.h"
#include "records/status/G2RemoteStatusVideoServer.h"
#include "records/status/LegacySetup.h"
#include "support/record/RecordShapes.h"

namespace {

using namespace Ovix;
using Layout = const G2RecordLayout& (*)();

// The set as a reader builds it for a video server with four cameras: the
// set's own layout with another maker.
std::unique_ptr<G2Object> setForVideoServer() {
    // The product lives on this function's stack, and the set is constructed from its address.
    G2ProductInfo_VideoServer server(1, 20001, 0, u"server");
    // Set before the set is constructed, so that construction sees a product with four cameras.
    server.deviceCaps.cameraCount = 4;
    // Returned as a G2Object so this function can stand as a layout's create.
    return std::make_unique<ConfigurationSet>(&server);
}

// Gives the set's layout with only its maker replaced, so this row reads the same fields as the
// plain ConfigurationSet row but into a set built for a product.
const G2RecordLayout& setForVideoServerLayout() {
    // The function-local static is built once, on the first call (thread-safe from C++11), so
    // every call returns a reference to the same layout object.
    static const G2RecordLayout kLayout = [] {
        // Works on a copy, so the layout that ConfigurationSet::recordLayout returns keeps its own
        // create for the plain set row.
        G2RecordLayout layout = ConfigurationSet::recordLayout();
        layout.create = &setForVideoServer;
        return layout;
    }();
    return kLayout;
}

// Each row is a function that returns a layout, and a layout is fetched only when its row is
// selected. The selector reduces its number modulo the table's size, so a row inserted in the
// middle moves every later row to a new index.
const Layout kRecords[] = {
    // the kit's shapes
    &OvixTest::Shapes::Item::recordLayout,
    &OvixTest::Shapes::Triangle::recordLayout,
    &OvixTest::Shapes::Texts::recordLayout,
    &OvixTest::Shapes::Maps::recordLayout,
    &OvixTest::Shapes::Slots::recordLayout,
    &OvixTest::Shapes::Conditions::recordLayout,
    &OvixTest::Shapes::Arrays::recordLayout,
    &OvixTest::Shapes::Section::recordLayout,
    &OvixTest::Shapes::SectionV2::recordLayout,
    &OvixTest::Shapes::Named::recordLayout,
    &OvixTest::Shapes::Node::recordLayout,
    // records/media
    &G2Spot::recordLayout,
    &G2Scope::recordLayout,
    &G2ChannelSet::recordLayout,
    // records/messages
    &G2OvixDisconnectInfo::recordLayout,
    // records/qiv
    &G2NatInfo::recordLayout,
    &G2QivKey::recordLayout,
    &G2QivProxyConnectionInfo::recordLayout,
    // records/status
    &G2RemoteStatus::recordLayout,
    &G2RemoteStatus_VideoServer::recordLayout,
    &G2RemoteStatus_IpCamera::recordLayout,
    &G2RemoteStatus_VADevice::recordLayout,
    &G2RemoteStatus_AlarmDevice::recordLayout,
    &G2RemoteStatus_LampDevice::recordLayout,
    &G2DesktopCameraStatus::recordLayout,
    &G2DiskInfo::recordLayout,
    &G2RecordEstimateInfo::recordLayout,
    &G2VADeviceCheckInfo::recordLayout,
    &G2DeviceInfo::recordLayout,
    &DeviceStatusInfo::recordLayout,
    &DeviceStatusInfo::MultiStreamInfo::recordLayout,
    &DeviceStatusInfo::AdvancedPtzInfo::recordLayout,
    &DeviceStatusInfo::ChannelExtraInfo::recordLayout,
    &DeviceStatusInfo::PerUserStatus::recordLayout,
    &DeviceStatusInfo::VAStatus::recordLayout,
    &G2DeviceControl::recordLayout,
    &G2DeviceControlResult::recordLayout,
    &G2DeviceControlStatus::recordLayout,
    &G2DeviceControlStatusRequest::recordLayout,
    &G2RdsRemoteControlMouse::recordLayout,
    &LegacySetup::LegacySetupSection::recordLayout,
    &LegacySetup::OstraSetupRelayUpgrade::recordLayout,
    // the camera relay envelope, as the server reads it from a relay request
    &G2NvrCameraRelay::recordLayout,
    // records/network
    &G2NetworkInfo::recordLayout,
    &G2CameraRegInfoMap::recordLayout,
    &G2CameraRegInfoImportResult::recordLayout,
    &G2OvixMulticastInfo::recordLayout,
    &G2UPnPPortSet::recordLayout,
    &G2Vantor2ControlCommandResult::recordLayout,

    &G2Point::recordLayout,
    &G2PointF32::recordLayout,
    &G2Line::recordLayout,
    &G2Rectangle::recordLayout,
    &G2LineF32::recordLayout,
    &G2RectangleF32::recordLayout,
    &G2Polygon::recordLayout,
    &G2PolygonF32::recordLayout,
    &G2RgbColor::recordLayout,
    &G2RectangleMask::recordLayout,
    &G2RectangleMask64::recordLayout,
    &G2Frame::recordLayout,
    // the kit's shapes, added since
    &OvixTest::Shapes::Lists::recordLayout,
    // records/messages: commands, maintenance and diagnostics
    &G2OperationVACommand::recordLayout,
    &G2OperationCommand::recordLayout,
    &G2FishEyeControl::recordLayout,
    &G2ElevatorStatusInfo::recordLayout,
    &G2SelfAdjustVideoSettingValue::recordLayout,
    &G2SelfAdjustVideoSetting::recordLayout,
    &G2SelfAdjustVideoSettingStatus::recordLayout,
    &G2NvrFailoverCommand::recordLayout,
    &G2NvrFailoverChannelStatus::recordLayout,
    &G2NvrFailoverStatus::recordLayout,
    &G2CrmLoginRequest::recordLayout,
    &G2CrmLoginResponse::recordLayout,
    &G2CrmRemoteControlRequest::recordLayout,
    &G2CrmRemoteControlResponse::recordLayout,
    &G2SelfDiagnosisRequest::recordLayout,
    &G2SelfDiagnosisResponse::recordLayout,
    &G2SelfDiagnosisListRequest::recordLayout,
    &G2SelfDiagnosisListResponse::recordLayout,
    &G2SelfDiagnosisListResponse::Item::recordLayout,
    &G2SelfDiagnosisReportRequest::recordLayout,
    &G2SelfDiagnosisReportResponse::recordLayout,
    &G2DeviceFailoverRequest::recordLayout,
    &G2DeviceFailoverResponse::recordLayout,
    &G2DiagnosticsResult::recordLayout,
    &G2TwoFactorAuthentication::recordLayout,
    &G2TwoFactorAuthenticationResult::recordLayout,
    &G2TwoFactorAuthenticationCancelRequest::recordLayout,
    &G2TwoFactorAuthenticationCancelResult::recordLayout,
    &G2RegisterStatusRequest::recordLayout,
    &G2RegisterStatusResponse::recordLayout,
    &G2RegisterStatusResponse::Status::recordLayout,
    &G2RegisterRequest::recordLayout,
    &G2RegisterRequest::Request::recordLayout,
    &G2RegisterResponse::recordLayout,
    &G2RegisterResponse::Result::recordLayout,
    &G2PasswordReissueStatus::recordLayout,
    &G2PasswordReissueStartRequest::recordLayout,
    &G2PasswordReissueStartResponse::recordLayout,
    &G2PasswordReissueStatusRequest::recordLayout,
    &G2PasswordReissueStatusResponse::recordLayout,
    &G2PasswordReissueAuthConfirmRequest::recordLayout,
    &G2PasswordReissueAuthConfirmResponse::recordLayout,
    &G2PasswordReissueRequest::recordLayout,
    &G2PasswordReissueResponse::recordLayout,
    &G2PasswordReissueCancelRequest::recordLayout,
    &G2PasswordReissueCancelResponse::recordLayout,
    &G2RemoteCheck::recordLayout,
    &G2Log::recordLayout,
    &G2TroubleshootingDumpCmdRequest::recordLayout,
    &G2TroubleshootingDumpCmdResponse::recordLayout,
    &G2TroubleshootingDumpQueryRequest::recordLayout,
    &G2TroubleshootingDumpQueryResponse::recordLayout,
    &G2TroubleshootingDumpListRequest::recordLayout,
    &G2TroubleshootingDumpListResponse::recordLayout,
    &G2TroubleshootingDumpListResponse::Item::recordLayout,
    &G2TroubleshootingDumpFileRequest::recordLayout,
    &G2TroubleshootingDumpFileResponse::recordLayout,
    &G2RequestCodeRecord::recordLayout,
    &G2RegisterMessage::recordLayout,
    &G2PasswordReissueCodeText::recordLayout,
    &G2PasswordReissueText::recordLayout,
    &G2PasswordReissueReply::recordLayout,
    &G2TroubleshootingDumpMessage::recordLayout,
    // upgrades, password reset, customer support, file transfer
    &G2UpgradeFileInfo::Item::recordLayout,
    &G2UpgradeFileInfo::recordLayout,
    &G2UpgradeDeviceInfo::recordLayout,
    &G2UpgradeDeviceCheckRequest::recordLayout,
    &G2UpgradeDeviceCheckResponse::recordLayout,
    &G2UpgradeDeviceRequest::recordLayout,
    &G2UpgradeDeviceStatus::recordLayout,
    &G2UpgradeDeviceCancelResponse::recordLayout,
    &G2SubDeviceChannels::recordLayout,
    &G2SubDeviceUpgradeCheckRequest::recordLayout,
    &G2SubDeviceUpgradeCancel::recordLayout,
    &G2SubDeviceUpgradeResult::recordLayout,
    &G2SubDeviceUpgradeStatus::recordLayout,
    &G2SubDeviceUpgradeCheckResponse::CheckResponse::recordLayout,
    &G2SubDeviceUpgradeCheckResponse::recordLayout,
    &G2SubDeviceUpgradeFileAck::recordLayout,
    &G2SubDeviceUpgradeFile::recordLayout,
    &G2DevicePasswordResetStartRequest::recordLayout,
    &G2DevicePasswordResetStartResponse::recordLayout,
    &G2DevicePasswordResetRequest::recordLayout,
    &G2DevicePasswordResetResponse::recordLayout,
    &G2DevicePasswordResetActivity::recordLayout,
    &G2DevicePasswordResetActivities::recordLayout,
    &G2ServicePasswordResetActivityMap::recordLayout,
    &G2CustomerSupportDeviceConfirmRequest::recordLayout,
    &G2CustomerSupportDevicePasswordUnlockInfo::recordLayout,
    &G2CustomerSupportControlCommand::recordLayout,
    &G2CustomerSupportControlCommandResult::recordLayout,
    &G2FileTransferChunkData::recordLayout,
    &G2FileTransferNotice::recordLayout,
    &G2FileTransferChunkAck::recordLayout,
    &G2FileTransferCancelRequest::recordLayout,
    &G2FileTransferCancelResponse::recordLayout,
    &G2ThirdPartyRawProtocol::recordLayout,
    // records/analytics: video-analytics time-series records and their indexes
    &G2VATimeSeriesRecordIndex::recordLayout,
    &G2HeatMapRecordIndex::recordLayout,
    &G2HeatMapSetupRecordIndex::recordLayout,
    &G2QueueManagementRecordIndex::recordLayout,
    &G2QueueManagementSetupRecordIndex::recordLayout,
    &G2PeopleCountSummaryRecordIndex::recordLayout,
    &G2VATimeSeriesRecord::recordLayout,
    &G2HeatMapRecord::recordLayout,
    &G2HeatMapSetupRecord::recordLayout,
    &G2QueueManagementRecord::recordLayout,
    &G2QueueManagementSetupRecord::recordLayout,
    &G2PeopleCountSummaryRecord::recordLayout,
    // the kit's shapes, added since
    &OvixTest::Shapes::Trailed::recordLayout,
    // records/events
    &G2Event::recordLayout,
    &G2TextInEvent::recordLayout,
    &G2DiskEvent::recordLayout,
    &G2UserDefinedEvent::recordLayout,
    &G2GpsEvent::recordLayout,
    &G2MalvoEvent::recordLayout,
    &G2CameraRecordBadEvent::recordLayout,
    &G2AnprEvent::recordLayout,
    &G2NfoEvent::recordLayout,
    &G2SystemLogEvent::recordLayout,
    &G2VAEvent::recordLayout,
    &G2PeopleCountSetupEvent::recordLayout,
    &G2PeopleCountEvent::recordLayout,
    &G2NetworkAlarmEvent::recordLayout,
    &G2NetworkAlarmInfoRequest::recordLayout,
    &G2NetworkAlarmInfoResponse::recordLayout,
    &G2InstantRecordSubSetting::recordLayout,
    &G2InstantRecordSubSettingNvr::recordLayout,
    &G2InstantRecordSubSettingRuvo::recordLayout,
    &G2InstantRecordSubSettingTvi::recordLayout,
    &G2InstantRecordSetting::recordLayout,
    &G2InstantRecordingChannelStatus::recordLayout,
    // records/analytics: intelligent-video and video-analytics information
    &G2IVObject::recordLayout,
    &G2IVMetadataInfo::recordLayout,
    &G2IVLiveInfo::recordLayout,
    &G2IVGridInfo::recordLayout,
    &G2IVMotionBgInfo::recordLayout,
    &G2IVIntrusionDetectionBgInfo::recordLayout,
    &G2IVLineCrossingBgInfo::recordLayout,
    &G2IVLoiteringBgInfo::recordLayout,
    &G2IVObjectDetectionBgInfo::recordLayout,
    &G2IVBgInfo::recordLayout,
    &G2PeopleCountLiveInfo::recordLayout,
    &G2QueueManagementLiveInfo::recordLayout,
    &G2QueueManagementLiveInfo::Object::recordLayout,
    &G2HeatMapLiveInfo::recordLayout,
    &G2VAPeopleCountBgInfo::recordLayout,
    &G2VAHeatMapBgInfo::recordLayout,
    &G2VAHeatMapBgInfo::ZoneInfo::recordLayout,
    &G2VAQueueManagementBgInfo::recordLayout,
    &G2VAQueueManagementBgInfo::ZoneInfo::recordLayout,
    &G2VABgInfo::recordLayout,
    // config: the section base's records and the remote-control section
    &SetupVersion::recordLayout,
    &GeneralScheduleItem::recordLayout,
    &PortDevice::recordLayout,
    &RdsConfig::recordLayout,
    &RemoteControlConfig::recordLayout,
    // config: the system, camera, client-independent, alarm-output, user,
    // account-modification and display sections
    &SystemConfigGeneral::recordLayout,
    &SystemConfigNtp::recordLayout,
    &SystemConfigPower::recordLayout,
    &SystemConfigPasswordRecovery::Info::recordLayout,
    &SystemConfigPasswordRecovery::recordLayout,
    &SystemConfig::recordLayout,
    &CameraConfigGeneral::Item::recordLayout,
    &CameraConfigGeneral::recordLayout,
    &CameraConfigPtz::ModelInfo::recordLayout,
    &CameraConfigPtz::Item::recordLayout,
    &CameraConfigPtz::recordLayout,
    &CameraConfigHardwareSettings::VideoInput::recordLayout,
    &CameraConfigHardwareSettings::LedUnit::recordLayout,
    &CameraConfigHardwareSettings::recordLayout,
    &CameraConfig::recordLayout,
    &ClientIndependentVideoConfig::ChannelConfig::recordLayout,
    &ClientIndependentVideoConfig::recordLayout,
    &ClientIndependentConfig::recordLayout,
    &AlarmOutConfigAlarmOutItem::recordLayout,
    &AlarmOutConfigScheduleItem::recordLayout,
    &AlarmOutConfig::recordLayout,
    &UserConfigUser::recordLayout,
    &UserConfigGroup::recordLayout,
    &UserConfigGeneral::recordLayout,
    &UserConfig::recordLayout,
    &AccountModification::GroupModification::recordLayout,
    &AccountModification::UserModification::recordLayout,
    &AccountModification::recordLayout,
    &DisplayConfig::recordLayout,
    // the kit's shapes, added since
    &OvixTest::Shapes::NamedMaps::recordLayout,
    &OvixTest::Shapes::Selected::recordLayout,
    // config: categories, the set (without product), the modification result
    // and the valid-value tree
    &ConfigurationCategory::recordLayout,
    &ConfigurationCategory::Category::recordLayout,
    &ConfigurationCategory::ExtraInfo::recordLayout,
    &ConfigurationSet::recordLayout,
    &ConfigurationSet::CapabilityScript::recordLayout,
    &ConfigurationModifyResult::recordLayout,
    &ConfigurationModifyResult::Result::recordLayout,
    &G2SetupValidValue::recordLayout,
    &G2SetupValidValue::Value::recordLayout,
    &G2SetupValidValueCondition::recordLayout,
    // config: the network section
    &NetworkConfig::Common::recordLayout,
    &NetworkConfig::Lan::recordLayout,
    &NetworkConfig::Lan::Ipv4Address::recordLayout,
    &NetworkConfig::Lan::Ipv6Address::recordLayout,
    &NetworkConfig::Lan::Ipv4AddressAlias::recordLayout,
    &NetworkConfig::Lan::Ipv6AddressAlias::recordLayout,
    &NetworkConfig::Lan::NetworkInterface::recordLayout,
    &NetworkConfig::Zemna::recordLayout,
    &NetworkConfig::Tolvaris::recordLayout,
    &NetworkConfig::CallbackServer::recordLayout,
    &NetworkConfig::Ddns::recordLayout,
    &NetworkConfig::Dashboard::recordLayout,
    &NetworkConfig::Rtsp::recordLayout,
    &NetworkConfig::IpFiltering::recordLayout,
    &NetworkConfig::IpFiltering::IpFilterList::recordLayout,
    &NetworkConfig::IpFiltering::IpFilter::recordLayout,
    &NetworkConfig::IEEE8021x::recordLayout,
    &NetworkConfig::Mail::recordLayout,
    &NetworkConfig::UpgradeServer::recordLayout,
    &NetworkConfig::UpgradeServer::Host::recordLayout,
    &NetworkConfig::Ftp::recordLayout,
    &NetworkConfig::Ftp::Server::recordLayout,
    &NetworkConfig::MasterSlave::recordLayout,
    &NetworkConfig::Sns::recordLayout,
    &NetworkConfig::Sns::SnsItem::recordLayout,
    &NetworkConfig::Vantor::recordLayout,
    &NetworkConfig::ImageTransfer::recordLayout,
    &NetworkConfig::Texting::recordLayout,
    &NetworkConfig::Texting::TextingItem::recordLayout,
    &NetworkConfig::Gps::recordLayout,
    &NetworkConfig::PushServer::recordLayout,
    &NetworkConfig::Cloud::recordLayout,
    &NetworkConfig::Cloud::GoogleDrive::recordLayout,
    &NetworkConfig::Discovery::recordLayout,
    &NetworkConfig::VoIP::recordLayout,
    &NetworkConfig::recordLayout,
    // config: the video-analytics and external-device sections
    &VAConfig::General::Item::recordLayout,
    &VAConfig::General::recordLayout,
    &VAConfig::PeopleCounting::Item::recordLayout,
    &VAConfig::PeopleCounting::recordLayout,
    &VAConfig::HeatMap::Item::recordLayout,
    &VAConfig::HeatMap::recordLayout,
    &VAConfig::QueueManagement::ZoneInfo::recordLayout,
    &VAConfig::QueueManagement::Item::recordLayout,
    &VAConfig::QueueManagement::recordLayout,
    &VAConfig::recordLayout,
    &UwbUserInfo::recordLayout,
    &UwbGpsInfo::recordLayout,
    &UwbDetectionArea::recordLayout,
    &UwbSecurity::recordLayout,
    &UwbWifi::SsId::recordLayout,
    &UwbWifi::Info::recordLayout,
    &UwbWifi::recordLayout,
    &UwbUser::recordLayout,
    &UwbUserList::recordLayout,
    &UwbConfig::recordLayout,
    &ExternalDeviceConfig::recordLayout,
    // config: the audio, audio-alarm, ONVIF, ONVIF-setup and other makers'
    // camera sections (a detection window's mask goes through the mask
    // factory)
    &AudioConfig::recordLayout,
    &AudioConfig::AudioIn::recordLayout,
    &AudioConfig::AudioOut::recordLayout,
    &AudioConfig::AudioGuide::recordLayout,
    &AudioAlarmConfig::recordLayout,
    &AudioAlarmConfigAudioFile::recordLayout,
    &OnvifConfig::recordLayout,
    &OnvifConfig::Profile::recordLayout,
    &OnvifConfig::Profile::ProfileItem::recordLayout,
    &OnvifConfig::VideoCapability::recordLayout,
    &OnvifConfig::VideoCapability::VideoCapabilityItem::recordLayout,
    &OnvifConfig::AudioCapability::recordLayout,
    &OnvifConfig::AudioCapability::AudioCapabilityItem::recordLayout,
    &OnvifConfig::VideoEncoder::recordLayout,
    &OnvifConfig::VideoEncoder::VideoEncoderItem::recordLayout,
    &OnvifConfig::AudioEncoder::recordLayout,
    &OnvifConfig::AudioEncoder::AudioEncoderItem::recordLayout,
    &OnvifSetup::recordLayout,
    &OnvifSetup::General::recordLayout,
    &OnvifSetup::Profiles::recordLayout,
    &OnvifSetup::Profiles::ProfileItem::recordLayout,
    &OnvifSetup::Configurations::recordLayout,
    &GeneralThirdPartyConfig::recordLayout,
    &GeneralThirdPartyConfig::MotionConfig::recordLayout,
    &GeneralThirdPartyConfig::MotionConfig::MotionItem::recordLayout,
    &GeneralThirdPartyConfig::PtzConfig::recordLayout,
    &GenericVAWindow::recordLayout,
    &GenericVAZone::recordLayout,
    &TechwinPtzConfig::recordLayout,
    // config: the event section, its fifteen sub-sections and their items
    &EventConfigActionToTake::recordLayout,
    &EventConfigAlarmIn::AlarmInItem::recordLayout,
    &EventConfigAlarmIn::recordLayout,
    &EventConfigPIR::PIRItem::recordLayout,
    &EventConfigPIR::recordLayout,
    &EventConfigDetectionLevels::recordLayout,
    &EventConfigMotion::MotionItem::recordLayout,
    &EventConfigMotion::recordLayout,
    &EventConfigFaceDetection::FaceDetectionItem::recordLayout,
    &EventConfigFaceDetection::recordLayout,
    &EventConfigVideoLoss::VideoLossItem::recordLayout,
    &EventConfigVideoLoss::recordLayout,
    &EventConfigVideoBlind::VideoBlindItem::recordLayout,
    &EventConfigVideoBlind::recordLayout,
    &EventConfigTampering::TamperingItem::recordLayout,
    &EventConfigTampering::recordLayout,
    &EventConfigVALoss::VALossItem::recordLayout,
    &EventConfigVALoss::recordLayout,
    &EventConfigTextIn::TextInItem::TextInSetup::recordLayout,
    &EventConfigTextIn::TextInItem::recordLayout,
    &EventConfigTextIn::recordLayout,
    &EventConfigSystem::RecordCheckSchedule::recordLayout,
    &EventConfigSystem::recordLayout,
    &EventConfigAudio::AudioItem::recordLayout,
    &EventConfigAudio::recordLayout,
    &EventConfigNotificationSchedule::ScheduleItem::recordLayout,
    &EventConfigNotificationSchedule::recordLayout,
    &EventConfigNetworkFailover::Item::recordLayout,
    &EventConfigNetworkFailover::recordLayout,
    &EventConfigTripZone::TripZoneItem::recordLayout,
    &EventConfigTripZone::recordLayout,
    &EventConfigAutoTracking::AutoTrackingItem::recordLayout,
    &EventConfigAutoTracking::recordLayout,
    &EventConfig::recordLayout,
    // config: the video and recording sections, and a set made for a video
    // server (its per-camera records sized from the product)
    &VideoConfigMultiViewInfo::recordLayout,
    &VideoConfigFishEyeInfo::RegionInfo::recordLayout,
    &VideoConfigFishEyeInfo::recordLayout,
    &VideoConfigCameraInfo::recordLayout,
    &VideoConfigCameraStream::StreamConfig::recordLayout,
    &VideoConfigCameraStream::recordLayout,
    &VideoConfigPtz::Scan::recordLayout,
    &VideoConfigPtz::Tour::Item::recordLayout,
    &VideoConfigPtz::Tour::recordLayout,
    &VideoConfigPtz::Preset::Item::recordLayout,
    &VideoConfigPtz::Preset::recordLayout,
    &VideoConfigPtz::Pattern::Item::recordLayout,
    &VideoConfigPtz::Pattern::recordLayout,
    &VideoConfigPtz::recordLayout,
    &VideoConfigPrivacyMask::PrivacyMaskItem::recordLayout,
    &VideoConfigPrivacyMask::recordLayout,
    &VideoConfigMat::recordLayout,
    &VideoConfigCamera::recordLayout,
    &VideoConfigStreaming::recordLayout,
    &VideoConfigWebcasting::recordLayout,
    &VideoConfig::recordLayout,
    &RecordingConfigGeneral::recordLayout,
    &RecordingConfigSchedule::Setting::recordLayout,
    &RecordingConfigSchedule::ScheduleItem::recordLayout,
    &RecordingConfigSchedule::SimpleScheduleItem::recordLayout,
    &RecordingConfigSchedule::recordLayout,
    &RecordingConfigPreEvent::PreEventItem::recordLayout,
    &RecordingConfigPreEvent::recordLayout,
    &RecordingConfigSDRecording::recordLayout,
    &RecordingConfig::recordLayout,
    &setForVideoServerLayout,
    // config: the actions a UWB sensor's events trigger
    &UwbSecurityAction::recordLayout,
};
// Counted from the array itself, so rows added to the table are taken into the selector's modulo
// without further change.
constexpr std::size_t kRecordCount = sizeof kRecords / sizeof kRecords[0];
// Byte 0 and the high half of byte 1 reach every row.
static_assert(kRecordCount <= 4096, "the records table outgrows the fuzz selector");

// Factories that build a record by a kind inside the item: what they build
// is written again and read back through them.
template <class T>
void throughFactory(G2Archive& archive, std::unique_ptr<T> (*create)(G2Archive&, std::uint8_t)) {
    // Reads the item under tag 1 of the input archive. T is deduced from the factory's return
    // type, so any createFromArchive that returns a unique_ptr fits.
    const std::unique_ptr<T> made = create(archive, 1);
    // A null result means the factory built nothing from the input, so there is nothing to write
    // back.
    if (made == nullptr) return;
    G2MemoryStream stream(256, true, 1u << 24);
    G2Archive out;
    // Attached for writing. The same stream is attached again below for reading.
    out.attach(stream, true);
    // Written under tag 1, the tag the second create call reads, so the factory finds what it has
    // just written.
    out.writeObject(1, *made);
    // Rewinds to what was just written. Without this the read would start at the end of the stream
    // and find no item.
    stream.seek(0);
    G2Archive in;
    in.attach(stream, false);
    // The record read back is discarded when the temporary is destroyed. Only whether the read
    // throws, and which exception it throws, counts here.
    create(in, 1);
}

using Factory = void (*)(G2Archive& archive);
// Captureless lambdas convert to plain function pointers, so each row wraps one throughFactory
// instantiation behind the single Factory signature. There are four rows, chosen by row % 4.
const Factory kFactories[] = {
    [](G2Archive& archive) { throughFactory(archive, &G2Mask::createFromArchive); },
    [](G2Archive& archive) { throughFactory(archive, &createSummaryRecordFromArchive); },
    [](G2Archive& archive) { throughFactory(archive, &G2Event::createFromArchive); },
    [](G2Archive& archive) { throughFactory(archive, &G2InstantRecordSubSetting::createFromArchive); },
};
// Four factories. Since 256 is a multiple of 4, the index depends on data[0] alone: byte 0 = 0x06
// gives 6 % 4 = 2, G2Event::createFromArchive.
constexpr std::size_t kFactoryCount = sizeof kFactories / sizeof kFactories[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two selector bytes are needed. Returning here also keeps size - 2 below from wrapping
    // around.
    if (size < 2) return 0;
    // The shifts run left to right: byte 1's high four bits move to bits 8 to 11 of the row
    // number. Example: bytes 0x34, 0x52 give 0x34 | (0x5 << 8) = 0x534 = 1332. Byte 1's low bits
    // 0x2 then mean big-endian, the archive form, no factory and no XML. The highest row number is
    // 0xFFF = 4095, which is why the table is capped at 4096 rows.
    const std::size_t row = data[0] | (std::size_t{data[1]} >> 4 << 8);
    // Bit 2 is tested before bit 3. With both set, the factory path wins and the XML path is never
    // taken.
    if ((data[1] & 4) != 0) {
        // The stream is built over a copy of the data after the two selector bytes, and both size
        // arguments are the copy's length.
        std::vector<std::uint8_t> bytes(data + 2, data + size);
        G2MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                              static_cast<std::uint32_t>(bytes.size()));
        // On this path only bit 1 matters besides bit 2. Bits 0 and 3 are ignored.
        stream.setByteOrder((data[1] & 2) ? G2Stream::kBigEndian : G2Stream::kLittleEndian);
        // Only G2Exception is caught here, so any other exception leaves the fuzz target and is
        // reported as a finding.
        try {
            G2Archive archive;
            // Attached for reading, so the chosen factory reads the copied data as an archive.
            archive.attach(stream, false);
            // row % kFactoryCount, not kRecordCount: the factory table has its own, much smaller
            // size.
            kFactories[row % kFactoryCount](archive);
        } catch (const G2Exception&) {
        }
        return 0;
    }
    // Calls the selected row's function to get its layout. The XML, raw and archive paths below
    // all use the same row.
    const G2RecordLayout& layout = kRecords[row % kRecordCount]();
    // A layout with no create cannot make a record, so the input is dropped before any read.
    if (layout.create == nullptr) return 0;
    if ((data[1] & 8) != 0) {
        // The XML path passes only the data and the maker, so bits 0 and 1 of byte 1 have no
        // effect here.
        OvixFuzz::readRecordFromXml(data + 2, size - 2, layout.create);
        return 0;
    }
    // From here bit 0 chooses the raw form and bit 1 the byte order, just as bit 1 does on the
    // factory path.
    const bool raw = (data[1] & 1) != 0;
    const std::uint8_t order = (data[1] & 2) ? G2Stream::kBigEndian : G2Stream::kLittleEndian;
    // The data after the two selector bytes goes to the harness, together with the selected row's
    // maker, the form and the byte order.
    OvixFuzz::readRecord(data + 2, size - 2, layout.create, raw, order);
    return 0;
}
