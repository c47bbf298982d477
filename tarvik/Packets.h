/*
 * Declares the packet catalogue wholly as type aliases: each Row pairs a type number with a
 * PacketSchema body of tagged fields and with the facade members and send or answer settings for
 * that number. Shared bodies are aliased once, so a layout change reaches each row that uses them.
 * Then, Made and Created fields name functions that finish a record after reading and get the same
 * Reader, which is how the reading end's own product enters the result. Numbers 5700 to 5706 each
 * have two rows: a client-to-server Request and a server-to-client reply. A row left out of
 * Catalogue reaches neither dispatch table.
 */
#pragma once
// The packet catalogue: one row per packet type that travels after the
// login. A row gives the type, the body (tarvik/PacketSchema.h) and its
// bindings: the ClientFacade handler that reads it (OnClient), the
// ServerFacade handler (OnServer), whether the client sends it (Sent, with
// the text of its refusal) and whether the server writes it (Answered, with
// the responder's name and failure policy). Catalogue lists every row; the
// client's and the server's dispatch tables are made from it.
//
// A type some record family does not have yet is listed in kWaiting with
// that family; the family's own work adds the row and takes the entry out.
// docs/packets.md shows how a row is added.

#include <array>
#include <cstdint>

#include "core/text/G2String.h"
#include "records/analytics/G2VaRecord.h"
#include "records/events/G2InstantRecord.h"
#include "records/events/G2NetworkAlarm.h"
#include "records/analytics/G2IVBgInfo.h"
#include "records/analytics/G2IVLiveInfo.h"
#include "records/analytics/G2VABgInfo.h"
#include "records/analytics/G2VALiveInfo.h"
#include "records/media/G2ChannelSet.h"
#include "records/maintenance/G2FileTransferRecords.h"
#include "records/maintenance/G2PasswordResetRecords.h"
#include "records/maintenance/G2UpgradeRecords.h"
#include "records/media/G2Frame.h"
#include "records/media/G2Spot.h"
#include "records/messages/G2Log.h"
#include "records/messages/G2NvrFailover.h"
#include "records/messages/G2OperationCommand.h"
#include "records/messages/G2OvixDisconnectInfo.h"
#include "records/messages/G2PasswordReissue.h"
#include "records/messages/G2Register.h"
#include "records/messages/G2RemoteCheck.h"
#include "config/set/ConfigurationCategory.h"
#include "config/set/ConfigurationModifyResult.h"
#include "config/set/ConfigurationSet.h"
#include "config/set/SetupValidValue.h"
#include "records/messages/G2SelfAdjustVideoSetting.h"
#include "records/messages/G2SelfDiagnosis.h"
#include "records/messages/G2TroubleshootingDump.h"
#include "records/messages/G2TwoFactorAuthentication.h"
#include "records/network/G2CameraRegInfo.h"
#include "records/network/G2OvixMulticastInfo.h"
#include "records/network/G2UPnPPort.h"
#include "records/network/G2Vantor2ControlCommand.h"
#include "records/status/G2DesktopCameraStatus.h"
#include "records/status/G2DeviceControl.h"
#include "records/status/G2NvrCameraRelay.h"
#include "tarvik/ClientFacade.h"
#include "tarvik/PacketRecords.h"
#include "tarvik/PacketSchema.h"
#include "tarvik/ServerFacade.h"

namespace Ovix::Packets {

using namespace PacketSchema;
using Failure = WriterFailure;

// ---- bodies several rows share ---------------------------------------------------------------

// A name, a count and that many bytes (292, 294, 298).
using NamedBytes = Body<Object<1, G2String>, Length<2>, Block<3>>;
// A name, a value, a count and that many bytes (296, 297, 299).
using FileResult = Body<Object<1, G2String>, I32<2>, Length<3>, Block<4>>;
// A raw count and that many bytes (325, 425 to 429).
using CountedBytes = Body<RawLength, RawBytes>;
using Empty = Body<>;

// The paired-device command's result reaches the client's handler with its
// protected texts decrypted by the facade's private key.
void openProtectedTexts(G2Vantor2ControlCommandResult& result, Reader& reader);

// The upgrade records reach their handlers with their legacy targets in the
// current form, converted with the camera count of the product the reading
// end knows: the handle's device on a client, its own on a server.
std::uint8_t upgradeCameraCount(Reader& reader);
// The post-read step of every ResolvedRecord body, which rows 387, 388 and 389 use. After
// Object<1, R> has filled the record, the same Reader is handed here, so the camera count comes
// from whichever end is reading, not from the writer. Any R used in ResolvedRecord must have a
// resolveLegacyTarget that accepts a std::uint8_t. Because the template is instantiated once per
// row, a record type without that member fails to compile only when it is first placed in a
// ResolvedRecord body.
template <class R>
void resolveTarget(R& record, Reader& reader) {
    // The count is asked of the reader for each record rather than kept between records. A client
    // holding handles to products with different camera counts therefore converts each record with
    // its own handle's count. The count is a std::uint8_t, so whatever upgradeCameraCount works
    // out reaches resolveLegacyTarget as a value between 0 and 255.
    record.resolveLegacyTarget(upgradeCameraCount(reader));
}
// Row 385 names this overload rather than resolveTarget<G2UpgradeDeviceCheckResponse>, so the
// check response is converted by this function's own definition instead of by a single
// resolveLegacyTarget call. It takes the Reader for the same reason resolveTarget does: the camera
// count belongs to the reading end. Moving 385 onto ResolvedRecord would send the response through
// one resolveLegacyTarget call instead.
void resolveTargets(G2UpgradeDeviceCheckResponse& response, Reader& reader);

// ---- rows, by type ---------------------------------------------------------------------------

// 17 is the older number of the disconnect notice; the server writes 357.
using OvixDisconnectInfo = Row<357, Body<Object<1, G2OvixDisconnectInfo>>, AlsoRead<17>,
                               OnClient<&ClientFacade::onOvixDisconnectInfo>, Answered<>>;
// The channel sets of several keys, written only when there is one.
using Type8 = Row<8, Body<U32Map<1, 2, G2ChannelSet>>, Sent<>, OnServer<&ServerFacade::onType8>>;
using Type26 = Row<26, Body<U8<1>>, OnServer<&ServerFacade::onType26>>;
using Frame = Row<28, Body<Object<1, G2Frame>>, OnClient<&ClientFacade::onFrame>>;
// Sent inside a status relay of any object.
using Type31 = Row<31, Body<U8<1>, U8<2>, AnyObject<3>>, Sent<>>;
using Type128 = Row<128, Body<RawRecord<ThreeValues>>, Sent<>, OnServer<&ServerFacade::onType128>>;
using Type129 = Row<129, Empty, OnClient<&ClientFacade::onType129>, Answered<>>;
using Type133 = Row<133, Empty, Sent<>, OnServer<&ServerFacade::onType133>>;
using Type134 = Row<134, Body<RawRecord<ThreeValues>>, OnClient<&ClientFacade::onType134>, Answered<>>;
using RequestFormat = Row<146, Body<RawRecord<FormatRequest>>, Sent<u"ClientFacade::sendRequestFormat">>;
using ResponseFormat = Row<147, Body<RawU32>, OnClient<&ClientFacade::onResponseFormat>>;
using Type252 = Row<252, Body<RawU32>, Sent<>, OnServer<&ServerFacade::onType252>>;
using Type253 = Row<253, Body<RawU32, RawU8, RawRest>, OnClient<&ClientFacade::onType253>, Answered<>>;
using Type254 = Row<254, Body<RawU32, ArchiveIfBytes, I32<1>>, Sent<>, OnServer<&ServerFacade::onType254>>;
using Type255 = Row<255, Body<RawU32, RawU8, ArchiveIfBytes, I32<1>>, OnClient<&ClientFacade::onType255>, Answered<>>;
using Type256 = Row<256, Body<ArchiveIfBytes, I32<1>>, Sent<>, OnServer<&ServerFacade::onType256>>;
using Type257 = Row<257, Body<RawU8, ArchiveIfBytes, I32<1>>, OnClient<&ClientFacade::onType257>, Answered<>>;
using Type264 = Row<264, Body<RawRecord<Type264Record>>, Sent<>, OnServer<&ServerFacade::onType264>>;
using Type265 = Row<265, Body<RawU32>, OnClient<&ClientFacade::onType265>, Answered<>>;
// The short form (flag clear) goes out as an UpgradeHeader row:
// ClientPacketAnalyzer::makeType271.
using Type271 = Row<271, Body<RawRecord<Type271Record>>, Sent<>, OnServer<&ServerFacade::onType271>>;
using RequestFileList = Row<292, NamedBytes, Sent<u"ClientFacade::sendRequestFileList">,
                            OnServer<&ServerFacade::onRequestFileList>>;
using ResponseFileList = Row<293, Body<Object<1, G2String>, Objects<2, G2String>, Length<3>, Block<4>>,
                             OnClient<&ClientFacade::onResponseFileList>,
                             Answered<u"ServerFacade::sendResponseFileList", Failure::kRaise>>;
using RequestFile = Row<294, NamedBytes, Sent<u"ClientFacade::sendRequestFile">, OnServer<&ServerFacade::onRequestFile>>;
using File = Row<295, Body<Object<1, G2String>, Length<2>, Block<3, BlockRule::kAlways>, Bool<4>, Length<5>, Block<6>>,
                 Sent<u"ClientFacade::sendFile">, OnServer<&ServerFacade::onFile>, OnClient<&ClientFacade::onFile>,
                 Answered<u"ServerFacade::sendFile", Failure::kRaise>>;
using FileError = Row<296, FileResult, Sent<u"ClientFacade::sendFileError">, OnServer<&ServerFacade::onFileError>,
                      OnClient<&ClientFacade::onFileError>, Answered<u"ServerFacade::sendFileError", Failure::kRaise>>;
using ReceiveFileAck = Row<297, FileResult, Sent<u"ClientFacade::sendReceiveFileAck">,
                           OnServer<&ServerFacade::onReceiveFileAck>, OnClient<&ClientFacade::onReceiveFileAck>,
                           Answered<u"ServerFacade::sendReceiveFileAck", Failure::kRaise>>;
using RequestDeleteFile = Row<298, NamedBytes, Sent<u"ClientFacade::sendRequestDeleteFile">,
                              OnServer<&ServerFacade::onRequestDeleteFile>>;
using ResponseDeleteFileResult = Row<299, FileResult, OnClient<&ClientFacade::onResponseDeleteFileResult>,
                                     Answered<u"ServerFacade::sendResponseDeleteFileResult", Failure::kRaise>>;
using DeviceControl = Row<318, Body<Object<1, G2DeviceControl>>, OnServer<&ServerFacade::onDeviceControl>>;
using DeviceControlResult =
    Row<319, Body<Object<1, G2DeviceControlResult>>, OnClient<&ClientFacade::onDeviceControlResult>>;
using DeviceControlStatusRequest =
    Row<322, Body<Object<1, G2DeviceControlStatusRequest>>, OnServer<&ServerFacade::onDeviceControlStatusRequest>>;
using DeviceControlStatus =
    Row<323, Body<Object<1, G2DeviceControlStatus>>, OnClient<&ClientFacade::onDeviceControlStatus>>;
// The envelope goes out as an archive of its own after its byte count; a
// reader also takes one that starts right at the body.
using RequestNvrCameraRelay =
    Row<324, Body<OwnArchive<1, G2NvrCameraRelay>>, Sent<u"ClientFacade::sendRequestNvrCameraRelay">,
        OnServer<&ServerFacade::onRequestNvrCameraRelay>>;
using ResponseNvrCameraRelay = Row<325, CountedBytes, OnClient<&ClientFacade::onResponseNvrCameraRelay>,
                                   Answered<u"ServerFacade::sendResponseNvrCameraRelay", Failure::kSendAnywayQuietly>>;
// Any object the caller gives, between a value and a flag.
using Type326 = Row<326, Body<U32<1>, AnyObject<2>, Bool<3>>, Sent<>>;
using Type320 = Row<320, Body<U8<1>, Objects<2, G2UPnPPortInquiry>>, OnServer<&ServerFacade::onType320>>;
using Type321 = Row<321, Body<U8<1>, Objects<2, G2UPnPPortSet>, Objects<3, G2UPnPPortInquiry>>,
                    OnClient<&ClientFacade::onType321>>;
using Type328 = Row<328, Body<U32<1>>, OnClient<&ClientFacade::onType328>>;
using RequestStreamValidValue = Row<331, Body<RawU32>, Sent<u"ClientFacade::sendRequestStreamValidValue">,
                                    OnServer<&ServerFacade::onRequestStreamValidValue>>;
// Setup: the categories asked for, the set for the handle's product (the
// server reads a change into a set for its own), the change's result, the
// valid values of a stream, and the valid-value condition both ways (the
// server answers with 362; a client also takes 363).
ConfigurationSet configurationSetForHandle(Reader& r);
// Rows 311 and 312 carry the same ConfigurationSet body and differ only in their maker. A Made
// field builds the set with this function before the bytes are read into it, so 311, which a
// client reads, gets a set for the handle's product, and 312, which the server reads, gets a set
// for the server's own product. Both makers return the set by value. Rows 310 and 313 read plain
// objects and need no maker. All four rows sit near the end of Catalogue rather than beside their
// numeric neighbours.
ConfigurationSet configurationSetForServer(Reader& r);
using RequestConfigurationSet = Row<310, Body<Object<1, ConfigurationCategory>>, Sent<>,
                                    OnServer<&ServerFacade::onRequestConfigurationSet>>;
using ConfigurationSetResponse = Row<311, Body<Made<1, ConfigurationSet, &configurationSetForHandle>>,
                                     OnClient<&ClientFacade::onConfigurationSet>, Answered<>>;
using ModifyConfigurationSet = Row<312, Body<Made<1, ConfigurationSet, &configurationSetForServer>>, Sent<>,
                                   OnServer<&ServerFacade::onModifyConfigurationSet>>;
using ConfigurationModifyResponse = Row<313, Body<Object<1, ConfigurationModifyResult>>,
                                        OnClient<&ClientFacade::onConfigurationModifyResult>, Answered<>>;
using ResponseStreamValidValue =
    Row<332, Body<Object<1, G2SetupValidValue>>, OnClient<&ClientFacade::onResponseStreamValidValue>,
        Answered<u"ServerFacade::sendResponseStreamValidValue", Failure::kSendAnywayQuietly>>;
using SetupValidValueCondition =
    Row<362, Body<Object<1, G2SetupValidValueCondition>>, Sent<u"ClientFacade::sendRequestSetupValidValueCondition">,
        OnServer<&ServerFacade::onRequestSetupValidValueCondition>, OnClient<&ClientFacade::onSetupValidValueCondition>,
        Answered<u"ServerFacade::sendSetupValidValueCondition", Failure::kSendAnywayQuietly>, AlsoRead<363>>;
using RequestStreamValidValueSet = Row<339, Empty, Sent<u"ClientFacade::sendRequestStreamValidValueSet">,
                                       OnServer<&ServerFacade::onRequestStreamValidValueSet>>;
using ResponseStreamValidValueSet =
    Row<340, Body<RawU32>, OnClient<&ClientFacade::onResponseStreamValidValueSet>,
        Answered<u"ServerFacade::sendResponseStreamValidValueSet", Failure::kSendAnywayQuietly>>;
using RequestNetworkAlarmRequest =
    Row<347, Body<Object<1, G2NetworkAlarmInfoRequest>>, Sent<u"ClientFacade::sendRequestNetworkAlarmRequest">,
        OnServer<&ServerFacade::onRequestNetworkAlarmRequest>>;
using NetworkAlarmInfoResponse =
    Row<348, Body<Object<1, G2NetworkAlarmInfoResponse>>, OnClient<&ClientFacade::onNetworkAlarmInfoResponse>,
        Answered<u"ServerFacade::sendNetworkAlarmInfoResponse", Failure::kSendAnyway>>;
// A device reads the settings into ones made with channel -1, pre -1, post 0.
using RequestInstantRecordingStart =
    Row<349, Body<Objects<1, G2InstantRecordSetting>>, Sent<u"ClientFacade::sendRequestInstantRecordingStart">,
        OnServer<&ServerFacade::onRequestInstantRecordingStart>>;
using ResponseInstantRecordingStart = Row<350, Body<U32<1>, Objects<2, G2InstantRecordingChannelStatus>>,
                                          OnClient<&ClientFacade::onResponseInstantRecordingStart>>;
using RequestInstantRecordingStop =
    Row<351, Body<Object<1, G2ChannelSet>>, Sent<u"ClientFacade::sendRequestInstantRecordingStop">,
        OnServer<&ServerFacade::onRequestInstantRecordingStop>>;
using ResponseInstantRecordingStop = Row<352, Body<U32<1>>, OnClient<&ClientFacade::onResponseInstantRecordingStop>>;
using RequestInstantRecordingStatus =
    Row<353, Body<Object<1, G2ChannelSet>>, Sent<u"ClientFacade::sendRequestInstantRecordingStatus">,
        OnServer<&ServerFacade::onRequestInstantRecordingStatus>>;
using ResponseInstantRecordingStatus = Row<354, Body<U32<1>, Objects<2, G2InstantRecordingChannelStatus>>,
                                           OnClient<&ClientFacade::onResponseInstantRecordingStatus>>;
using RequestDesktopCameraStatus = Row<355, Empty, Sent<u"ClientFacade::sendRequestDesktopCameraStatus">,
                                       OnServer<&ServerFacade::onRequestDesktopCameraStatus>>;
// The server half writes it as well, so that a simulated device can answer 355.
using DesktopCameraStatus = Row<356, Body<Object<1, G2DesktopCameraStatus>>,
                                OnClient<&ClientFacade::onDesktopCameraStatus>, Answered<>>;
using ResponseElevatorStatusInfo =
    Row<361, Body<U32<1>>, OnClient<&ClientFacade::onResponseElevatorStatusInfo>,
        Answered<u"ServerFacade::sendResponseElevatorStatusInfo", Failure::kSendAnyway>>;
using RequestRegCameraMapExportRequest = Row<379, Empty, Sent<u"ClientFacade::sendRequestRegCameraMapExportRequest">,
                                             OnServer<&ServerFacade::onRequestRegCameraMapExportRequest>>;
// The server half writes 380 and 382 as well, so that a simulated device can
// answer 379 and 381.
using CameraRegInfoMap = Row<380, Body<Object<1, G2CameraRegInfoMap>>, OnClient<&ClientFacade::onCameraRegInfoMap>,
                             Answered<>>;
using RequestRegCameraMapImportRequest =
    Row<381, Body<Object<1, G2CameraRegInfoMap>>, Sent<u"ClientFacade::sendRequestRegCameraMapImportRequest">,
        OnServer<&ServerFacade::onRequestRegCameraMapImportRequest>>;
using CameraRegInfoImportResult = Row<382, Body<Object<1, G2CameraRegInfoImportResult>>,
                                      OnClient<&ClientFacade::onCameraRegInfoImportResult>, Answered<>>;
using OvixMulticastInfo = Row<396, Body<Object<1, G2OvixMulticastInfo>>, OnClient<&ClientFacade::onOvixMulticastInfo>>;
using UpgradeDeviceCancelRequest = Row<386, Empty, Sent<>, OnServer<&ServerFacade::onUpgradeDeviceCancelRequest>>;
// A video-analytics record of the class its type names; an unknown type
// reaches the handler as null.
using PeopleCountSummary = Row<411, Body<Created<1, G2VATimeSeriesRecord, &createSummaryRecordFromArchive>>,
                               OnClient<&ClientFacade::onPeopleCountSummary>, Answered<>>;
using ServicePasswordResetActivityRequest =
    Row<413, Empty, Sent<>, OnServer<&ServerFacade::onServicePasswordResetActivityRequest>>;
using Type424 = Row<424, Empty, Sent<>, OnServer<&ServerFacade::onType424>>;
using Type425 = Row<425, CountedBytes, OnClient<&ClientFacade::onType425>, Answered<>>;
using Type426 = Row<426, CountedBytes, Sent<>, OnServer<&ServerFacade::onType426>>;
using Type427 = Row<427, CountedBytes, OnClient<&ClientFacade::onType427>, Answered<>>;
using Type428 = Row<428, CountedBytes, Sent<>, OnServer<&ServerFacade::onType428>>;
using Type429 = Row<429, CountedBytes, OnClient<&ClientFacade::onType429>, Answered<>>;
using Type434 = Row<434, Body<U8<1>>, OnClient<&ClientFacade::onType434>, Answered<u"ServerFacade::sendType434">>;
using Type441 = Row<441, Empty, Sent<>, OnServer<&ServerFacade::onType441>>;
using Vantor2ControlCommand =
    Row<443, Body<Object<1, G2Vantor2ControlCommand>>, Sent<>, OnServer<&ServerFacade::onVantor2ControlCommand>>;
// Written through ServerFacade::sendVantor2ControlCommandResult, which
// encrypts the texts for the client first.
using Vantor2ControlCommandResult =
    Row<444, Body<Then<Object<1, G2Vantor2ControlCommandResult>, &openProtectedTexts>>,
        OnClient<&ClientFacade::onVantor2ControlCommandResult>,
        Answered<u"ServerFacade::sendVantor2ControlCommandResult", Failure::kSkip>>;
using RequestNvrFailoverStatus = Row<447, Empty, Sent<>, OnServer<&ServerFacade::onRequestNvrFailoverStatus>>;
using RequestSelfAdjustVideoSettingStatus =
    Row<477, Body<I32<1>>, Sent<>, OnServer<&ServerFacade::onRequestSelfAdjustVideoSettingStatus>>;
using Type479 = Row<479, Empty, Sent<>, OnServer<&ServerFacade::onType479>>;
using Type480 = Row<480, Body<Object<1, G2String>>, OnClient<&ClientFacade::onType480>,
                    Answered<u"ServerFacade::sendType480">>;
// Written by the server with any object; no client reads it, so it reaches
// CommonFacade::onUnknownPacket there.
using Type481 = Row<481, Body<AnyObject<1>>, Answered<u"ServerFacade::sendType481">>;
// A value, a spot and the data chunks (sizes and bytes only when there is a chunk).
using Spot = Row<485, Body<I32<1>, Object<2, G2Spot>, Chunks<3, 4>>, OnClient<&ClientFacade::onSpot>, Answered<>>;
using Type488 = Row<488, Body<I32<1>, Object<2, G2String>>, OnClient<&ClientFacade::onType488>,
                    Answered<u"ServerFacade::sendType488">>;
using Type489 = Row<489, Body<I32<1>, I32<2>>, Sent<>, OnServer<&ServerFacade::onType489>>;
using RequestRemoteCheck = Row<490, Empty, Sent<>, OnServer<&ServerFacade::onRequestRemoteCheck>>;
// The sender may give the file's 48 header bytes as they are.
using UpgradeHeader = Row<1201, Body<RawRecord<UpgradeFileHeader>>, Sent<>, OnServer<&ServerFacade::onUpgradeHeader>>;
using UpgradeCancel =
    Row<1202, Empty, Sent<>, OnServer<&ServerFacade::onUpgradeCancel, &ServerFacade::canCancelUpgrade>>;
// offset, count, last-chunk flag, the bytes.
using UpgradeData = Row<1203, Body<RawU32, RawLength, RawU8, RawBytes>, Sent<>, OnServer<&ServerFacade::onUpgradeData>>;
using UpgradeResponse = Row<1204, Body<RawU32, RawU32>, OnClient<&ClientFacade::onUpgradeResponse>, Answered<>>;
// 5700 to 5706 carry other bodies from the client than from the server.
using Type5700Request = Row<5700, Body<I32<1>, I32<2>>, Sent<>, OnServer<&ServerFacade::onType5700>>;
using Type5700 = Row<5700, Body<LinkedObjects<1, G2Scope>, U32<2>>, OnClient<&ClientFacade::onType5700>, Answered<>>;
using Type5701Request =
    Row<5701, Body<I32<1>, I32<2>, Object<3, G2Spot>, Bool<4>, U32<5>>, Sent<>, OnServer<&ServerFacade::onType5701>>;
using Type5701 = Row<5701, Body<Objects<1, G2Frame>>, OnClient<&ClientFacade::onType5701>, Answered<>>;
using Type5702Request = Row<5702, Empty, Sent<>, OnServer<&ServerFacade::onType5702>>;
using Type5702 = Row<5702, Body<U8<1>>, OnClient<&ClientFacade::onType5702>, Answered<>>;
using Type5703 = Row<5703, Body<Object<1, G2Spot>>, Sent<>, OnServer<&ServerFacade::onType5703>>;
using Type5704 = Row<5704, Body<U32<1>>, Sent<>, OnServer<&ServerFacade::onType5704>>;
using Type5705Request = Row<5705, Empty, Sent<>, OnServer<&ServerFacade::onType5705>>;
using Type5705 = Row<5705, Body<U32<1>>, OnClient<&ClientFacade::onType5705>, Answered<>>;
using Type5706Request = Row<5706, Empty, Sent<>, OnServer<&ServerFacade::onType5706>>;
using Type5706 = Row<5706, Body<U8<1>>, OnClient<&ClientFacade::onType5706>, Answered<>>;
using Type5707 = Row<5707, Body<I32<1>, I32<2>, U32<3>>, Sent<>, OnServer<&ServerFacade::onType5707>>;

// ---- commands, maintenance and diagnostics -------------------------------------------------------

// A record under tag 1, the body of most of these rows.
template <class R>
using One = Body<Object<1, R>>;

// The device's log records (no end writes 394 for it to answer).
using Type327 = Row<327, Body<Objects<1, G2Log, ListRule::kRequired>>, OnClient<&ClientFacade::onType327>, Answered<>>;
// The support and self-diagnosis requests: the client sends them as well and
// the server half answers them, so that a simulated device can be asked.
using CrmRemoteControlRequest =
    Row<333, One<G2CrmRemoteControlRequest>, Sent<>, OnServer<&ServerFacade::onCrmRemoteControlRequest>>;
using CrmRemoteControlResponse =
    Row<334, One<G2CrmRemoteControlResponse>, OnClient<&ClientFacade::onCrmRemoteControlResponse>, Answered<>>;
using SelfDiagnosisRequest =
    Row<335, One<G2SelfDiagnosisRequest>, Sent<>, OnServer<&ServerFacade::onSelfDiagnosisRequest>>;
using SelfDiagnosisResponse =
    Row<336, One<G2SelfDiagnosisResponse>, OnClient<&ClientFacade::onSelfDiagnosisResponse>, Answered<>>;
using DeviceFailoverRequest =
    Row<337, One<G2DeviceFailoverRequest>, Sent<>, OnServer<&ServerFacade::onDeviceFailoverRequest>>;
using DeviceFailoverResponse =
    Row<338, One<G2DeviceFailoverResponse>, OnClient<&ClientFacade::onDeviceFailoverResponse>, Answered<>>;
using CrmLoginRequest = Row<341, One<G2CrmLoginRequest>, Sent<>, OnServer<&ServerFacade::onCrmLoginRequest>>;
using CrmLoginResponse = Row<342, One<G2CrmLoginResponse>, OnClient<&ClientFacade::onCrmLoginResponse>, Answered<>>;
using SelfDiagnosisListRequest =
    Row<343, One<G2SelfDiagnosisListRequest>, Sent<>, OnServer<&ServerFacade::onSelfDiagnosisListRequest>>;
using SelfDiagnosisListResponse =
    Row<344, One<G2SelfDiagnosisListResponse>, OnClient<&ClientFacade::onSelfDiagnosisListResponse>, Answered<>>;
using SelfDiagnosisReportRequest =
    Row<345, One<G2SelfDiagnosisReportRequest>, Sent<>, OnServer<&ServerFacade::onSelfDiagnosisReportRequest>>;
using SelfDiagnosisReportResponse =
    Row<346, One<G2SelfDiagnosisReportResponse>, OnClient<&ClientFacade::onSelfDiagnosisReportResponse>, Answered<>>;
using ElevatorStatusInfo =
    Row<360, Body<U32<1>, Object<2, G2ElevatorStatusInfo>>, Sent<u"ClientFacade::sendElevatorStatusInfo">,
        OnServer<&ServerFacade::onElevatorStatusInfo>>;
using RequestPasswordReissueStartRequest =
    Row<364, One<G2PasswordReissueStartRequest>, Sent<u"ClientFacade::sendRequestPasswordReissueStartRequest">,
        OnServer<&ServerFacade::onRequestPasswordReissueStartRequest>>;
using PasswordReissueStartResponse =
    Row<365, One<G2PasswordReissueStartResponse>, OnClient<&ClientFacade::onPasswordReissueStartResponse>, Answered<>>;
using RequestPasswordReissueStatusRequest =
    Row<366, One<G2PasswordReissueStatusRequest>, Sent<u"ClientFacade::sendRequestPasswordReissueStatusRequest">,
        OnServer<&ServerFacade::onRequestPasswordReissueStatusRequest>>;
using PasswordReissueStatusResponse = Row<367, One<G2PasswordReissueStatusResponse>,
                                          OnClient<&ClientFacade::onPasswordReissueStatusResponse>, Answered<>>;
using RequestPasswordReissueAuthConfirmRequest =
    Row<368, One<G2PasswordReissueAuthConfirmRequest>,
        Sent<u"ClientFacade::sendRequestPasswordReissueAuthConfirmRequest">,
        OnServer<&ServerFacade::onRequestPasswordReissueAuthConfirmRequest>>;
using PasswordReissueAuthConfirmResponse =
    Row<369, One<G2PasswordReissueAuthConfirmResponse>, OnClient<&ClientFacade::onPasswordReissueAuthConfirmResponse>,
        Answered<>>;
using RequestPasswordReissueRequest =
    Row<370, One<G2PasswordReissueRequest>, Sent<u"ClientFacade::sendRequestPasswordReissueRequest">,
        OnServer<&ServerFacade::onRequestPasswordReissueRequest>>;
using PasswordReissueResponse =
    Row<371, One<G2PasswordReissueResponse>, OnClient<&ClientFacade::onPasswordReissueResponse>, Answered<>>;
using RequestPasswordReissueCancelRequest =
    Row<372, One<G2PasswordReissueCancelRequest>, Sent<u"ClientFacade::sendRequestPasswordReissueCancelRequest">,
        OnServer<&ServerFacade::onRequestPasswordReissueCancelRequest>>;
using PasswordReissueCancelResponse = Row<373, One<G2PasswordReissueCancelResponse>,
                                          OnClient<&ClientFacade::onPasswordReissueCancelResponse>, Answered<>>;
using RequestFishEyeControl = Row<374, One<G2FishEyeControl>, Sent<u"ClientFacade::sendRequestFishEyeControl">,
                                  OnServer<&ServerFacade::onRequestFishEyeControl>>;
using RegisterStatusRequest =
    Row<390, One<G2RegisterStatusRequest>, Sent<>, OnServer<&ServerFacade::onRegisterStatusRequest>>;
using RegisterStatusResponse =
    Row<391, One<G2RegisterStatusResponse>, OnClient<&ClientFacade::onRegisterStatusResponse>, Answered<>>;
using RegisterRequest = Row<392, One<G2RegisterRequest>, Sent<>, OnServer<&ServerFacade::onRegisterRequest>>;
using RegisterResponse = Row<393, One<G2RegisterResponse>, OnClient<&ClientFacade::onRegisterResponse>, Answered<>>;
// One log record; the client sends it as well.
using Log = Row<394, One<G2Log>, Sent<>, OnServer<&ServerFacade::onLog>>;
using OperationCommand = Row<421, One<G2OperationCommand>, Sent<>, OnServer<&ServerFacade::onOperationCommand>>;
using Type430 = Row<430, One<G2TwoFactorAuthentication>, Sent<>, OnServer<&ServerFacade::onType430>>;
using TwoFactorAuthenticationResult431 =
    Row<431, One<G2TwoFactorAuthenticationResult>, OnClient<&ClientFacade::onTwoFactorAuthenticationResult431>,
        Answered<u"ServerFacade::sendTwoFactorAuthenticationResult431">>;
using Type432 = Row<432, One<G2TwoFactorAuthentication>, Sent<>, OnServer<&ServerFacade::onType432>>;
using TwoFactorAuthenticationResult433 =
    Row<433, One<G2TwoFactorAuthenticationResult>, OnClient<&ClientFacade::onTwoFactorAuthenticationResult433>,
        Answered<u"ServerFacade::sendTwoFactorAuthenticationResult433">>;
using TwoFactorAuthenticationCancelRequest = Row<436, One<G2TwoFactorAuthenticationCancelRequest>, Sent<>,
                                                 OnServer<&ServerFacade::onTwoFactorAuthenticationCancelRequest>>;
using TwoFactorAuthenticationCancelResult =
    Row<437, One<G2TwoFactorAuthenticationCancelResult>, OnClient<&ClientFacade::onTwoFactorAuthenticationCancelResult>,
        Answered<u"ServerFacade::sendTwoFactorAuthenticationCancelResult">>;
using Type442 = Row<442, One<G2DiagnosticsResult>, OnClient<&ClientFacade::onType442>, Answered<>>;
using RequestNvrFailoverCommand =
    Row<445, One<G2NvrFailoverCommand>, Sent<>, OnServer<&ServerFacade::onRequestNvrFailoverCommand>>;
using NvrFailoverCommand = Row<446, One<G2NvrFailoverCommand>, OnClient<&ClientFacade::onNvrFailoverCommand>,
                               Answered<u"ServerFacade::sendNvrFailoverCommand">>;
using NvrFailoverStatus = Row<448, One<G2NvrFailoverStatus>, OnClient<&ClientFacade::onNvrFailoverStatus>,
                              Answered<u"ServerFacade::sendNvrFailoverStatus">>;
using TroubleshootingDumpCmdRequest =
    Row<460, One<G2TroubleshootingDumpCmdRequest>, Sent<>, OnServer<&ServerFacade::onTroubleshootingDumpCmdRequest>>;
using TroubleshootingDumpCmdResponse =
    Row<461, One<G2TroubleshootingDumpCmdResponse>, OnClient<&ClientFacade::onTroubleshootingDumpCmdResponse>,
        Answered<u"ServerFacade::sendTroubleshootingDumpCmdResponse">>;
using TroubleshootingDumpListRequest =
    Row<462, One<G2TroubleshootingDumpListRequest>, Sent<>, OnServer<&ServerFacade::onTroubleshootingDumpListRequest>>;
using TroubleshootingDumpListResponse =
    Row<463, One<G2TroubleshootingDumpListResponse>, OnClient<&ClientFacade::onTroubleshootingDumpListResponse>,
        Answered<u"ServerFacade::sendTroubleshootingDumpListResponse">>;
using TroubleshootingDumpFileRequest =
    Row<464, One<G2TroubleshootingDumpFileRequest>, Sent<>, OnServer<&ServerFacade::onTroubleshootingDumpFileRequest>>;
using TroubleshootingDumpFileResponse =
    Row<465, One<G2TroubleshootingDumpFileResponse>, OnClient<&ClientFacade::onTroubleshootingDumpFileResponse>,
        Answered<u"ServerFacade::sendTroubleshootingDumpFileResponse">>;
using Type472 = Row<472, Body<I32<1>, Object<2, G2SelfAdjustVideoSetting>>, Sent<>, OnServer<&ServerFacade::onType472>>;
using TroubleshootingDumpQueryRequest = Row<475, One<G2TroubleshootingDumpQueryRequest>, Sent<>,
                                            OnServer<&ServerFacade::onTroubleshootingDumpQueryRequest>>;
using TroubleshootingDumpQueryResponse =
    Row<476, One<G2TroubleshootingDumpQueryResponse>, OnClient<&ClientFacade::onTroubleshootingDumpQueryResponse>,
        Answered<u"ServerFacade::sendTroubleshootingDumpQueryResponse">>;
using SelfAdjustVideoSettingStatus = Row<478, Body<I32<1>, Object<2, G2SelfAdjustVideoSettingStatus>>,
                                         OnClient<&ClientFacade::onSelfAdjustVideoSettingStatus>,
                                         Answered<u"ServerFacade::sendSelfAdjustVideoSettingStatus">>;
using RemoteCheck =
    Row<491, One<G2RemoteCheck>, OnClient<&ClientFacade::onRemoteCheck>, Answered<u"ServerFacade::sendRemoteCheck">>;

// ---- upgrades, password reset, customer support, file transfer ---------------------------------

template <class R>
using ResolvedRecord = Body<Then<Object<1, R>, &resolveTarget<R>>>;

using DevicePasswordResetStartRequest = Row<375, One<G2DevicePasswordResetStartRequest>, Sent<>,
                                            OnServer<&ServerFacade::onDevicePasswordResetStartRequest>>;
using DevicePasswordResetStartResponse =
    Row<376, One<G2DevicePasswordResetStartResponse>, Sent<>,
        OnServer<&ServerFacade::onDevicePasswordResetStartResponse>,
        OnClient<&ClientFacade::onDevicePasswordResetStartResponse>, Answered<>>;
using DevicePasswordResetRequest =
    Row<377, One<G2DevicePasswordResetRequest>, Sent<>, OnServer<&ServerFacade::onDevicePasswordResetRequest>>;
using DevicePasswordResetResponse =
    Row<378, One<G2DevicePasswordResetResponse>, Sent<>, OnServer<&ServerFacade::onDevicePasswordResetResponse>,
        OnClient<&ClientFacade::onDevicePasswordResetResponse>, Answered<>>;
using UpgradeDeviceCheckRequest =
    Row<384, One<G2UpgradeDeviceCheckRequest>, Sent<>, OnServer<&ServerFacade::onUpgradeDeviceCheckRequest>>;
using UpgradeDeviceCheckResponse =
    Row<385, Body<Then<Object<1, G2UpgradeDeviceCheckResponse>, &resolveTargets>>,
        OnClient<&ClientFacade::onUpgradeDeviceCheckResponse>, Answered<>>;
using UpgradeDeviceCancelResponse = Row<387, ResolvedRecord<G2UpgradeDeviceCancelResponse>,
                                        OnClient<&ClientFacade::onUpgradeDeviceCancelResponse>, Answered<>>;
using UpgradeDeviceRequest =
    Row<388, ResolvedRecord<G2UpgradeDeviceRequest>, Sent<>, OnServer<&ServerFacade::onUpgradeDeviceRequest>>;
using ResponseUpgradeDevice =
    Row<389, ResolvedRecord<G2UpgradeDeviceStatus>, OnClient<&ClientFacade::onResponseUpgradeDevice>, Answered<>>;
using ServicePasswordResetActivityMap = Row<414, One<G2ServicePasswordResetActivityMap>,
                                            OnClient<&ClientFacade::onServicePasswordResetActivityMap>, Answered<>>;
using CustomerSupportDeviceConfirmRequest =
    Row<416, One<G2CustomerSupportDeviceConfirmRequest>, Sent<>,
        OnServer<&ServerFacade::onCustomerSupportDeviceConfirmRequest>>;
using CustomerSupportDeviceConfirmResponse =
    Row<417, One<G2CustomerSupportDevicePasswordUnlockInfo>, Sent<>,
        OnServer<&ServerFacade::onCustomerSupportDevicePasswordUnlockInfo>,
        OnClient<&ClientFacade::onCustomerSupportDeviceConfirmResponse>, Answered<>>;
using CustomerSupportControlCommand = Row<418, One<G2CustomerSupportControlCommand>, Sent<>,
                                          OnServer<&ServerFacade::onCustomerSupportControlCommand>>;
using CustomerSupportControlCommandResult =
    Row<419, One<G2CustomerSupportControlCommandResult>,
        OnClient<&ClientFacade::onCustomerSupportControlCommandResult>, Answered<>>;
using ThirdPartyRawProtocol =
    Row<423, One<G2ThirdPartyRawProtocol>, Sent<>, OnServer<&ServerFacade::onThirdPartyRawProtocol>,
        OnClient<&ClientFacade::onThirdPartyRawProtocol>, Answered<>>;
using SubDeviceUpgradeCheckRequest = Row<450, One<G2SubDeviceUpgradeCheckRequest>, Sent<>,
                                         OnServer<&ServerFacade::onSubDeviceUpgradeCheckRequest>>;
using SubDeviceUpgradeCheckResponse = Row<451, One<G2SubDeviceUpgradeCheckResponse>,
                                          OnClient<&ClientFacade::onSubDeviceUpgradeCheckResponse>, Answered<>>;
using SubDeviceUpgradeFile =
    Row<452, One<G2SubDeviceUpgradeFile>, Sent<>, OnServer<&ServerFacade::onSubDeviceUpgradeFile>>;
using SubDeviceUpgradeFileAck =
    Row<453, One<G2SubDeviceUpgradeFileAck>, OnClient<&ClientFacade::onSubDeviceUpgradeFileAck>, Answered<>>;
using SubDeviceUpgradeCancel =
    Row<454, One<G2SubDeviceUpgradeCancel>, Sent<>, OnServer<&ServerFacade::onSubDeviceUpgradeCancel>>;
using SubDeviceUpgradeStatus =
    Row<455, One<G2SubDeviceUpgradeStatus>, OnClient<&ClientFacade::onSubDeviceUpgradeStatus>, Answered<>>;
using FileTransferChunkData =
    Row<470, One<G2FileTransferChunkData>, Sent<>, OnServer<&ServerFacade::onFileTransferChunkData>,
        OnClient<&ClientFacade::onFileTransferChunkData>, Answered<>>;
using FileTransferChunkAck =
    Row<471, One<G2FileTransferChunkAck>, Sent<>, OnServer<&ServerFacade::onFileTransferChunkAck>,
        OnClient<&ClientFacade::onFileTransferChunkAck>, Answered<>>;
using FileTransferCancelRequest =
    Row<473, One<G2FileTransferCancelRequest>, Sent<>, OnServer<&ServerFacade::onFileTransferCancelRequest>,
        OnClient<&ClientFacade::onFileTransferCancelRequest>, Answered<>>;
using FileTransferCancelResponse =
    Row<474, One<G2FileTransferCancelResponse>, Sent<>, OnServer<&ServerFacade::onFileTransferCancelResponse>,
        OnClient<&ClientFacade::onFileTransferCancelResponse>, Answered<>>;
// ---- analytics live and background information --------------------------------------------------

// The server half writes all but the heat map, so that a simulated device can push them.
using HeatMapLiveInfo = Row<383, One<G2HeatMapLiveInfo>, OnClient<&ClientFacade::onHeatMapLiveInfo>>;
using PeopleCountLiveInfo =
    Row<412, One<G2PeopleCountLiveInfo>, OnClient<&ClientFacade::onPeopleCountLiveInfo>, Answered<>>;
using QueueManagementLiveInfo =
    Row<420, One<G2QueueManagementLiveInfo>, OnClient<&ClientFacade::onQueueManagementLiveInfo>, Answered<>>;
using VABgInfo = Row<422, One<G2VABgInfo>, OnClient<&ClientFacade::onVABgInfo>, Answered<>>;
using Type483 = Row<483, One<G2IVBgInfo>, OnClient<&ClientFacade::onType483>, Answered<>>;
using IVLiveInfo = Row<484, One<G2IVLiveInfo>, OnClient<&ClientFacade::onIVLiveInfo>, Answered<>>;

using Catalogue = RowList<
    OvixDisconnectInfo, Type8, Type26, Frame, Type31, Type128, Type129, Type133, Type134, RequestFormat,
    ResponseFormat, Type252, Type253, Type254, Type255, Type256, Type257, Type264, Type265, Type271,
    RequestFileList, ResponseFileList, RequestFile, File, FileError, ReceiveFileAck, RequestDeleteFile,
    ResponseDeleteFileResult, DeviceControl, DeviceControlResult, DeviceControlStatusRequest, DeviceControlStatus,
    RequestNvrCameraRelay, ResponseNvrCameraRelay, Type320, Type321, Type326, Type328, RequestStreamValidValue,
    RequestStreamValidValueSet, ResponseStreamValidValueSet, RequestNetworkAlarmRequest, NetworkAlarmInfoResponse,
    RequestInstantRecordingStart, ResponseInstantRecordingStart, RequestInstantRecordingStop,
    ResponseInstantRecordingStop, RequestInstantRecordingStatus, ResponseInstantRecordingStatus,
    RequestDesktopCameraStatus, DesktopCameraStatus,
    ResponseElevatorStatusInfo, RequestRegCameraMapExportRequest, CameraRegInfoMap,
    RequestRegCameraMapImportRequest, CameraRegInfoImportResult, OvixMulticastInfo, UpgradeDeviceCancelRequest,
    ServicePasswordResetActivityRequest, Type424, Type425, Type426, Type427, Type428, Type429, Type434, Type441,
    Vantor2ControlCommand, Vantor2ControlCommandResult, RequestNvrFailoverStatus,
    RequestSelfAdjustVideoSettingStatus, Type479, Type480, Type481, Spot, Type488, Type489, RequestRemoteCheck,
    UpgradeHeader, UpgradeCancel, UpgradeData, UpgradeResponse, Type5700Request, Type5700, Type5701Request,
    Type5701, Type5702Request, Type5702, Type5703, Type5704, Type5705Request, Type5705, Type5706Request, Type5706,
    Type5707, Type327, CrmRemoteControlRequest, CrmRemoteControlResponse, SelfDiagnosisRequest,
    SelfDiagnosisResponse, DeviceFailoverRequest, DeviceFailoverResponse, CrmLoginRequest, CrmLoginResponse,
    SelfDiagnosisListRequest, SelfDiagnosisListResponse, SelfDiagnosisReportRequest, SelfDiagnosisReportResponse,
    ElevatorStatusInfo, RequestPasswordReissueStartRequest, PasswordReissueStartResponse,
    RequestPasswordReissueStatusRequest, PasswordReissueStatusResponse, RequestPasswordReissueAuthConfirmRequest,
    PasswordReissueAuthConfirmResponse, RequestPasswordReissueRequest, PasswordReissueResponse,
    RequestPasswordReissueCancelRequest, PasswordReissueCancelResponse, RequestFishEyeControl,
    RegisterStatusRequest, RegisterStatusResponse, RegisterRequest, RegisterResponse, Log, OperationCommand,
    Type430, TwoFactorAuthenticationResult431, Type432, TwoFactorAuthenticationResult433,
    TwoFactorAuthenticationCancelRequest, TwoFactorAuthenticationCancelResult, Type442, RequestNvrFailoverCommand,
    NvrFailoverCommand, NvrFailoverStatus, TroubleshootingDumpCmdRequest, TroubleshootingDumpCmdResponse,
    TroubleshootingDumpListRequest, TroubleshootingDumpListResponse, TroubleshootingDumpFileRequest,
    TroubleshootingDumpFileResponse, Type472, TroubleshootingDumpQueryRequest, TroubleshootingDumpQueryResponse,
    SelfAdjustVideoSettingStatus, RemoteCheck, DevicePasswordResetStartRequest, DevicePasswordResetStartResponse,
    DevicePasswordResetRequest, DevicePasswordResetResponse, UpgradeDeviceCheckRequest, UpgradeDeviceCheckResponse,
    UpgradeDeviceCancelResponse, UpgradeDeviceRequest, ResponseUpgradeDevice, ServicePasswordResetActivityMap,
    CustomerSupportDeviceConfirmRequest, CustomerSupportDeviceConfirmResponse, CustomerSupportControlCommand,
    CustomerSupportControlCommandResult, ThirdPartyRawProtocol, SubDeviceUpgradeCheckRequest,
    SubDeviceUpgradeCheckResponse, SubDeviceUpgradeFile, SubDeviceUpgradeFileAck, SubDeviceUpgradeCancel,
    SubDeviceUpgradeStatus, FileTransferChunkData, FileTransferChunkAck, FileTransferCancelRequest,
    FileTransferCancelResponse, PeopleCountSummary,
    HeatMapLiveInfo, PeopleCountLiveInfo, QueueManagementLiveInfo, VABgInfo, Type483, IVLiveInfo,
    RequestConfigurationSet, ConfigurationSetResponse, ModifyConfigurationSet, ConfigurationModifyResponse,
    ResponseStreamValidValue, SetupValidValueCondition>;

// ---- types waiting for their records -----------------------------------------------------------

// The record families still to come; each adds its rows.
enum class Family : std::uint8_t {
    // The only family named so far, and no entry uses it because kWaiting is empty. Family is a
    // scoped enum over std::uint8_t. A new family is added as another enumerator and is always
    // written with its Family:: prefix.
    kConfiguration,  // the configuration model
};

// Which ends of a type are still unbound.
enum Side : std::uint8_t {
    // Bit 0 marks a type that no ClientFacade handler reads yet, the part an OnClient binding
    // supplies in a row. Each Side value is a separate bit, so one sides field can hold any mix of
    // them. For example, a reply that no end handles yet is kClientReads | kServerWrites = 1 | 8 =
    // 9.
    kClientReads = 1,
    // Bit 1 marks a type the client cannot send yet, the part a Sent binding supplies. Side is
    // left unscoped, unlike Family, so its values convert to integers and can be OR'd together
    // without casts.
    kClientSends = 2,
    // Bit 2 marks a type that no ServerFacade handler reads yet, the OnServer binding. A request
    // that the client sends and the server reads, with both ends still unbound, is kClientSends |
    // kServerReads = 2 | 4 = 6.
    kServerReads = 4,
    // Bit 3 marks a type the server does not write yet, the Answered binding. With all four bits
    // set the value is 15, so every combination fits in the std::uint8_t that both Side and
    // Waiting::sides use.
    kServerWrites = 8,
};

// One gap in the catalogue: a type number that has no row yet, the ends still unbound for it, and
// the family whose rows will fill it. kWaiting holds these entries in a std::array whose size is
// part of its type, so adding or removing an entry also means changing that size. With size 0, any
// loop over kWaiting runs no times and any lookup in it finds nothing.
struct Waiting {
    // The type number, as a Row's first argument would give it. Sixteen bits hold every number in
    // this catalogue, the highest being 5707, and any number up to 65535.
    std::uint16_t type;
    // An OR of Side values rather than a single Side, which is why the field is a plain
    // std::uint8_t and not the enum type. For example, 6 means the client's send and the server's
    // reader are both missing. A value of 0 names no unbound end.
    std::uint8_t sides;
    // Lets the entries of one family be found together, so they can all be taken out once that
    // family's rows are in Catalogue.
    Family family;
};

// None today: every family has its rows.
inline constexpr std::array<Waiting, 0> kWaiting{};

}  // namespace Ovix::Packets
