#pragma once
// The client end of the recorder protocol as an application sees it: one
// client session per channel, a handle per connection, the request senders
// and the handlers of the device's responses. An application derives from it,
// implements onConnected and onDisconnected, returns its analyzer from the
// analyzer hooks and calls the senders with the handle connect gave it.
//
// onConnected, onDisconnected and the handlers run on the dispatcher thread
// with no facade lock held. Senders may be called from any thread; they are
// serialised by the facade's request-packet mutex.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/text/G2String.h"
#include "tarvik/ClientPacketAnalyzer.h"
#include "tarvik/CommonFacade.h"
#include "tarvik/PacketRow.h"
#include "tarvik/SessionTable.h"

namespace Ovix {

class ClientSession;
class ConfigurationModifyResult;
class ConfigurationSet;
class ConnectInfo;
class G2CameraRegInfoImportResult;
class G2CameraRegInfoMap;
class G2CrmLoginResponse;
class G2CrmRemoteControlResponse;
class G2CustomerSupportControlCommandResult;
class G2CustomerSupportDevicePasswordUnlockInfo;
class G2DesktopCameraStatus;
class G2DeviceFailoverResponse;
class G2DevicePasswordResetResponse;
class G2DevicePasswordResetStartResponse;
class G2DiagnosticsResult;
class G2FileTransferCancelRequest;
class G2FileTransferCancelResponse;
class G2FileTransferChunkAck;
class G2FileTransferChunkData;
class G2Frame;
class G2SetupValidValue;
class G2SetupValidValueCondition;
class G2InstantRecordingChannelStatus;
class G2HeatMapLiveInfo;
class G2IVBgInfo;
class G2IVLiveInfo;
class G2Log;
class G2NetworkAlarmInfoResponse;
class G2NvrFailoverCommand;
class G2NvrFailoverStatus;
class G2OvixDisconnectInfo;
class G2OvixMulticastInfo;
class G2PasswordReissueAuthConfirmResponse;
class G2PasswordReissueCancelResponse;
class G2PasswordReissueResponse;
class G2PasswordReissueStartResponse;
class G2PasswordReissueStatusResponse;
class G2PeopleCountLiveInfo;
class G2ProductInfo;
class G2QueueManagementLiveInfo;
class G2RegisterResponse;
class G2RegisterStatusResponse;
class G2RemoteCheck;
class G2Scope;
class G2SelfAdjustVideoSettingStatus;
class G2SelfDiagnosisListResponse;
class G2SelfDiagnosisReportResponse;
class G2SelfDiagnosisResponse;
class G2ServicePasswordResetActivityMap;
class G2Spot;
class G2Stream;
class G2SubDeviceUpgradeCheckResponse;
class G2SubDeviceUpgradeFileAck;
class G2SubDeviceUpgradeStatus;
class G2ThirdPartyRawProtocol;
class G2TroubleshootingDumpCmdResponse;
class G2TroubleshootingDumpFileResponse;
class G2TroubleshootingDumpListResponse;
class G2TroubleshootingDumpQueryResponse;
class G2TwoFactorAuthenticationCancelResult;
class G2TwoFactorAuthenticationResult;
class G2UPnPPortInquiry;
class G2UPnPPortSet;
class G2UpgradeDeviceCancelResponse;
class G2UpgradeDeviceCheckResponse;
class G2UpgradeDeviceStatus;
class G2VATimeSeriesRecord;
class G2VABgInfo;
class G2Vantor2ControlCommandResult;
class G2DeviceControlResult;
class G2DeviceControlStatus;
class ThreeValues;
class SocketAddress;
class VersionInfo;

class ClientFacade : public CommonFacade {
public:
    // maxChannels above 0 (checked by assertion). No session exists until start.
    ClientFacade(std::int32_t maxChannels, Dispatcher& dispatcher, std::uint32_t idleTimeout);
    // Stops first when the sessions still exist.
    ~ClientFacade() override;

    // ---- CommonFacade -------------------------------------------------------------------
    // The session of the channel; null outside 0 .. maxChannels - 1 and
    // before start.
    CommonSession* session(std::int32_t channel) override;
    // Stops the dispatcher, destroys the sessions, then forgets every handle.
    void stop() override;

    // ---- client hooks -------------------------------------------------------------------
    // A new session of this facade's session class.
    virtual ClientSession* createSession(ClientFacade& owner);
    // A connection has logged in and is ready for requests.
    virtual bool onConnected(std::int32_t handle, std::int32_t userValue) = 0;
    // Makes the key pair (once), the sessions, then starts the dispatcher;
    // the dispatcher's result. The sessions stay when the start fails.
    virtual bool start();
    // The analyzer hooks the login step consults (null here): by the device's
    // version first, then by its product description (which may be null).
    // The facade keeps the analyzers; a session only refers to one.
    virtual ClientPacketAnalyzer* packetAnalyzer();
    virtual ClientPacketAnalyzer* packetAnalyzerForProduct(const G2ProductInfo* product);
    virtual ClientPacketAnalyzer* packetAnalyzerForVersion(const VersionInfo& version);
    // Called by a session whose login succeeded; onConnected's result.
    virtual bool sessionConnected(ClientSession& session);
    // Asked by the hello when the host has no hardware address: true and the
    // 6 bytes filled make the hello carry that one address.
    virtual bool fallbackMacAddress(std::uint8_t address[6]);

    // ---- response handlers ------------------------------------------------------------------
    // Each is bound to its packet by a row of tarvik/Packets.h, which gives
    // the body; they run on the dispatcher thread and do nothing here. Values
    // passed by reference or as Bytes live only for the call.
    using Bytes = PacketSchema::Bytes;
    // Packets 17 and 357: the session keeps a copy of the device's statement.
    // An override that wants it kept calls this body.
    virtual void onOvixDisconnectInfo(std::int32_t handle, const G2OvixDisconnectInfo& info);
    // The peer answered the hello with bytes that hold no hello reply; the
    // close (reason 2) follows.
    virtual void onHelloUnreadable(ClientSession& /*session*/) {}
    // This side refused the device before or during the login's TLS: its
    // hello names a TLS mode that does not exist or one below the lowest or
    // the remembered mode, or its certificate is not the pinned one or not
    // valid for the name. reason says so (for the user); the close (reason
    // 27) follows.
    virtual void onClientRefusal(ClientSession& /*session*/, const std::string& /*reason*/) {}
    // The login's TLS handshake failed, and not by this side's refusal: the
    // device closed the connection, answered with something that is no TLS,
    // or ended the handshake with an alert. reason says which (for the
    // user); the close (reason 27) follows.
    virtual void onTlsFailure(ClientSession& /*session*/, const std::string& /*reason*/) {}
    virtual void onType129(std::int32_t /*handle*/) {}
    virtual void onType134(std::int32_t /*handle*/, const ThreeValues& /*values*/) {}
    virtual void onResponseFormat(std::int32_t /*handle*/, std::uint32_t /*value*/) {}
    // rest: the packet on the first byte after the two values, null when none is left.
    virtual void onType253(std::int32_t /*handle*/, std::uint32_t /*value*/, std::uint8_t /*flag*/,
                           G2Stream* /*rest*/) {}
    virtual void onType255(std::int32_t /*handle*/, std::uint32_t /*value1*/, std::uint8_t /*value2*/,
                           std::int32_t /*value3*/) {}
    virtual void onType257(std::int32_t /*handle*/, std::uint8_t /*value1*/, std::int32_t /*value2*/) {}
    virtual void onType265(std::int32_t /*handle*/, std::uint32_t /*value*/) {}
    virtual void onResponseFileList(std::int32_t /*handle*/, const G2String& /*text*/,
                                    const std::vector<G2String>& /*texts*/, Bytes /*bytes*/) {}
    virtual void onFile(std::int32_t /*handle*/, const G2String& /*text*/, Bytes /*first*/, bool /*flag*/,
                        Bytes /*second*/) {}
    virtual void onFileError(std::int32_t /*handle*/, const G2String& /*text*/, std::int32_t /*value*/,
                             Bytes /*bytes*/) {}
    virtual void onReceiveFileAck(std::int32_t /*handle*/, const G2String& /*text*/, std::int32_t /*value*/,
                                  Bytes /*bytes*/) {}
    virtual void onResponseDeleteFileResult(std::int32_t /*handle*/, const G2String& /*text*/, std::int32_t /*value*/,
                                            Bytes /*bytes*/) {}
    virtual void onResponseNvrCameraRelay(std::int32_t /*handle*/, Bytes /*bytes*/) {}
    virtual void onType328(std::int32_t /*handle*/, std::uint32_t /*value*/) {}
    virtual void onResponseStreamValidValueSet(std::int32_t /*handle*/, std::uint32_t /*value*/) {}
    virtual void onConfigurationSet(std::int32_t /*handle*/, const ConfigurationSet& /*set*/) {}
    virtual void onConfigurationModifyResult(std::int32_t /*handle*/, const ConfigurationModifyResult& /*result*/) {}
    virtual void onResponseStreamValidValue(std::int32_t /*handle*/, const G2SetupValidValue& /*validValue*/) {}
    virtual void onSetupValidValueCondition(std::int32_t /*handle*/, const G2SetupValidValueCondition& /*condition*/) {}
    virtual void onNetworkAlarmInfoResponse(std::int32_t /*handle*/, const G2NetworkAlarmInfoResponse& /*response*/) {}
    virtual void onResponseInstantRecordingStart(std::int32_t /*handle*/, std::uint32_t /*value*/,
                                                 const std::vector<G2InstantRecordingChannelStatus>& /*channels*/) {}
    virtual void onResponseInstantRecordingStop(std::int32_t /*handle*/, std::uint32_t /*value*/) {}
    virtual void onResponseInstantRecordingStatus(std::int32_t /*handle*/, std::uint32_t /*value*/,
                                                  const std::vector<G2InstantRecordingChannelStatus>& /*channels*/) {}
    virtual void onDesktopCameraStatus(std::int32_t /*handle*/, const G2DesktopCameraStatus& /*status*/) {}
    virtual void onResponseElevatorStatusInfo(std::int32_t /*handle*/, std::uint32_t /*value*/) {}
    virtual void onType321(std::int32_t /*handle*/, std::uint8_t /*value*/, const std::vector<G2UPnPPortSet>& /*sets*/,
                           const std::vector<G2UPnPPortInquiry>& /*inquiries*/) {}
    virtual void onCameraRegInfoMap(std::int32_t /*handle*/, const G2CameraRegInfoMap& /*map*/) {}
    virtual void onCameraRegInfoImportResult(std::int32_t /*handle*/, const G2CameraRegInfoImportResult& /*result*/) {}
    virtual void onOvixMulticastInfo(std::int32_t /*handle*/, const G2OvixMulticastInfo& /*info*/) {}
    // The result's protected texts are decrypted with this facade's private
    // key before the call; textsDecrypted is false when either did not
    // decrypt (that text is then empty).
    virtual void onVantor2ControlCommandResult(std::int32_t /*handle*/,
                                               const G2Vantor2ControlCommandResult& /*result*/) {}
    virtual void onType327(std::int32_t /*handle*/, const std::vector<G2Log>& /*logs*/) {}
    virtual void onCrmRemoteControlResponse(std::int32_t /*handle*/, const G2CrmRemoteControlResponse& /*response*/) {}
    virtual void onSelfDiagnosisResponse(std::int32_t /*handle*/, const G2SelfDiagnosisResponse& /*response*/) {}
    virtual void onDeviceFailoverResponse(std::int32_t /*handle*/, const G2DeviceFailoverResponse& /*response*/) {}
    virtual void onCrmLoginResponse(std::int32_t /*handle*/, const G2CrmLoginResponse& /*response*/) {}
    virtual void onSelfDiagnosisListResponse(std::int32_t /*handle*/, const G2SelfDiagnosisListResponse& /*response*/) {
    }
    virtual void onSelfDiagnosisReportResponse(std::int32_t /*handle*/,
                                               const G2SelfDiagnosisReportResponse& /*response*/) {}
    virtual void onPasswordReissueStartResponse(std::int32_t /*handle*/,
                                                const G2PasswordReissueStartResponse& /*response*/) {}
    virtual void onPasswordReissueStatusResponse(std::int32_t /*handle*/,
                                                 const G2PasswordReissueStatusResponse& /*response*/) {}
    virtual void onPasswordReissueAuthConfirmResponse(std::int32_t /*handle*/,
                                                      const G2PasswordReissueAuthConfirmResponse& /*response*/) {}
    virtual void onPasswordReissueResponse(std::int32_t /*handle*/, const G2PasswordReissueResponse& /*response*/) {}
    virtual void onPasswordReissueCancelResponse(std::int32_t /*handle*/,
                                                 const G2PasswordReissueCancelResponse& /*response*/) {}
    virtual void onRegisterStatusResponse(std::int32_t /*handle*/, const G2RegisterStatusResponse& /*response*/) {}
    virtual void onRegisterResponse(std::int32_t /*handle*/, const G2RegisterResponse& /*response*/) {}
    virtual void onTwoFactorAuthenticationResult431(std::int32_t /*handle*/,
                                                    const G2TwoFactorAuthenticationResult& /*result*/) {}
    virtual void onTwoFactorAuthenticationResult433(std::int32_t /*handle*/,
                                                    const G2TwoFactorAuthenticationResult& /*result*/) {}
    virtual void onTwoFactorAuthenticationCancelResult(std::int32_t /*handle*/,
                                                       const G2TwoFactorAuthenticationCancelResult& /*result*/) {}
    virtual void onType442(std::int32_t /*handle*/, const G2DiagnosticsResult& /*result*/) {}
    virtual void onNvrFailoverCommand(std::int32_t /*handle*/, const G2NvrFailoverCommand& /*command*/) {}
    virtual void onNvrFailoverStatus(std::int32_t /*handle*/, const G2NvrFailoverStatus& /*status*/) {}
    virtual void onTroubleshootingDumpCmdResponse(std::int32_t /*handle*/,
                                                  const G2TroubleshootingDumpCmdResponse& /*response*/) {}
    virtual void onTroubleshootingDumpListResponse(std::int32_t /*handle*/,
                                                   const G2TroubleshootingDumpListResponse& /*response*/) {}
    virtual void onTroubleshootingDumpFileResponse(std::int32_t /*handle*/,
                                                   const G2TroubleshootingDumpFileResponse& /*response*/) {}
    virtual void onTroubleshootingDumpQueryResponse(std::int32_t /*handle*/,
                                                    const G2TroubleshootingDumpQueryResponse& /*response*/) {}
    virtual void onSelfAdjustVideoSettingStatus(std::int32_t /*handle*/, std::int32_t /*value*/,
                                                const G2SelfAdjustVideoSettingStatus& /*status*/) {}
    virtual void onRemoteCheck(std::int32_t /*handle*/, const G2RemoteCheck& /*check*/) {}
    // Upgrades: the targets of 385, 387 and 389 are resolved to the current
    // form with the camera count of the handle's product before the call.
    virtual void onUpgradeDeviceCheckResponse(std::int32_t /*handle*/, const G2UpgradeDeviceCheckResponse& /*response*/) {}
    virtual void onUpgradeDeviceCancelResponse(std::int32_t /*handle*/,
                                               const G2UpgradeDeviceCancelResponse& /*response*/) {}
    virtual void onResponseUpgradeDevice(std::int32_t /*handle*/, const G2UpgradeDeviceStatus& /*status*/) {}
    virtual void onSubDeviceUpgradeCheckResponse(std::int32_t /*handle*/,
                                                 const G2SubDeviceUpgradeCheckResponse& /*response*/) {}
    virtual void onSubDeviceUpgradeFileAck(std::int32_t /*handle*/, const G2SubDeviceUpgradeFileAck& /*ack*/) {}
    virtual void onSubDeviceUpgradeStatus(std::int32_t /*handle*/, const G2SubDeviceUpgradeStatus& /*status*/) {}
    virtual void onDevicePasswordResetStartResponse(std::int32_t /*handle*/,
                                                    const G2DevicePasswordResetStartResponse& /*response*/) {}
    virtual void onDevicePasswordResetResponse(std::int32_t /*handle*/,
                                               const G2DevicePasswordResetResponse& /*response*/) {}
    virtual void onServicePasswordResetActivityMap(std::int32_t /*handle*/,
                                                   const G2ServicePasswordResetActivityMap& /*map*/) {}
    virtual void onCustomerSupportDeviceConfirmResponse(std::int32_t /*handle*/,
                                                        const G2CustomerSupportDevicePasswordUnlockInfo& /*info*/) {}
    virtual void onCustomerSupportControlCommandResult(std::int32_t /*handle*/,
                                                       const G2CustomerSupportControlCommandResult& /*result*/) {}
    virtual void onThirdPartyRawProtocol(std::int32_t /*handle*/, const G2ThirdPartyRawProtocol& /*payload*/) {}
    virtual void onFileTransferChunkData(std::int32_t /*handle*/, const G2FileTransferChunkData& /*chunk*/) {}
    virtual void onFileTransferChunkAck(std::int32_t /*handle*/, const G2FileTransferChunkAck& /*ack*/) {}
    virtual void onFileTransferCancelRequest(std::int32_t /*handle*/, const G2FileTransferCancelRequest& /*request*/) {}
    virtual void onFileTransferCancelResponse(std::int32_t /*handle*/,
                                              const G2FileTransferCancelResponse& /*response*/) {}
    virtual void onDeviceControlResult(std::int32_t /*handle*/, const G2DeviceControlResult& /*result*/) {}
    virtual void onDeviceControlStatus(std::int32_t /*handle*/, const G2DeviceControlStatus& /*status*/) {}
    virtual void onType425(std::int32_t /*handle*/, Bytes /*bytes*/) {}
    virtual void onType427(std::int32_t /*handle*/, Bytes /*bytes*/) {}
    virtual void onType429(std::int32_t /*handle*/, Bytes /*bytes*/) {}
    virtual void onType434(std::int32_t /*handle*/, std::uint8_t /*value*/) {}
    virtual void onType480(std::int32_t /*handle*/, const G2String& /*text*/) {}
    virtual void onType488(std::int32_t /*handle*/, std::int32_t /*value*/, const G2String& /*text*/) {}
    // A spot with its value and its data chunks (each in place in the packet).
    virtual void onSpot(std::int32_t /*handle*/, std::int32_t /*value*/, const G2Spot& /*spot*/,
                        const std::vector<Bytes>& /*chunks*/) {}
    // Live and background analytics information of the handle's device.
    virtual void onHeatMapLiveInfo(std::int32_t /*handle*/, const G2HeatMapLiveInfo& /*info*/) {}
    virtual void onPeopleCountLiveInfo(std::int32_t /*handle*/, const G2PeopleCountLiveInfo& /*info*/) {}
    virtual void onQueueManagementLiveInfo(std::int32_t /*handle*/, const G2QueueManagementLiveInfo& /*info*/) {}
    virtual void onVABgInfo(std::int32_t /*handle*/, const G2VABgInfo& /*info*/) {}
    virtual void onType483(std::int32_t /*handle*/, const G2IVBgInfo& /*info*/) {}
    virtual void onIVLiveInfo(std::int32_t /*handle*/, const G2IVLiveInfo& /*info*/) {}
    // A frame and a list of frames; their payloads point into the packet.
    virtual void onFrame(std::int32_t /*handle*/, const G2Frame& /*frame*/) {}
    virtual void onType5701(std::int32_t /*handle*/, const std::vector<G2Frame>& /*frames*/) {}
    // A video-analytics record (null for a type without a class); it lives
    // while the handler runs.
    virtual void onPeopleCountSummary(std::int32_t /*handle*/, const G2VATimeSeriesRecord* /*record*/) {}
    // A firmware upload's answer: the response type and its code.
    virtual void onUpgradeResponse(std::int32_t /*handle*/, std::uint32_t /*type*/, std::uint32_t /*code*/) {}
    virtual void onType5700(std::int32_t /*handle*/, const std::list<G2Scope>& /*scopes*/, std::uint32_t /*value*/) {}
    virtual void onType5702(std::int32_t /*handle*/, std::uint8_t /*value*/) {}
    virtual void onType5705(std::int32_t /*handle*/, std::uint32_t /*value*/) {}
    virtual void onType5706(std::int32_t /*handle*/, std::uint8_t /*value*/) {}

    // ---- requests ---------------------------------------------------------------------------------
    // Sends one packet of a row of tarvik/Packets.h with the values its body
    // lists (a span, or a byte vector, for each byte block), through the
    // shared send path below: UnsupportedPacketTypeException with the row's
    // sender name when the session's analyzer does not accept the type.
    template <class Row, class... Args>
    void send(std::int32_t handle, const Args&... args) {
        static_assert(PacketSchema::ClientSends<Row>, "the client does not send this packet");
        sendRequest(handle, Row::kSenderName, [&args...](ClientPacketAnalyzer& analyzer, Packet& packet) {
            return analyzer.template build<Row>(packet, args...);
        });
    }

    // ---- connecting -------------------------------------------------------------------------
    // Connects the given channel, whose session must be released (both
    // checked by assertion). False when the dispatcher has no free channel or
    // context. A host name is resolved on the calling thread.
    bool connect(std::int32_t channel, const ConnectInfo& info, std::int32_t userValue);
    // Takes the lowest free channel, maps a new handle and connects it; the
    // handle, or -1 when no channel is free or the dispatcher refuses.
    std::int32_t connect(const ConnectInfo& info, std::int32_t userValue);

    // ---- keys -------------------------------------------------------------------------------
    // The device's public-key text of the handle's connection; empty for an
    // unmapped handle.
    G2String devicePublicKeyText(std::int32_t handle);

    // The session of a mapped handle as a client session; throws
    // InvalidHandleException "CommonFacade::sessionByHandle".
    ClientSession& clientSessionByHandle(std::int32_t handle);

protected:
    // The send path shared by every request sender: the handle's session and
    // its analyzer (both may throw), then, under the request-packet mutex,
    // build(analyzer, request packet) and the send on the data queue. A
    // builder that returns false raises UnsupportedPacketTypeException with
    // senderName as its message. Every exception reaches the caller.
    template <class Build>
    void sendRequest(std::int32_t handle, const char16_t* senderName, const Build& build) {
        sendRequestImpl(handle, senderName, &build, [](const void* b, ClientPacketAnalyzer& analyzer, Packet& packet) {
            return (*static_cast<const Build*>(b))(analyzer, packet);
        });
    }

    // The connect step of every client facade: under the facade mutex, a
    // free channel and a new handle for it, then connectOn(channel). The
    // handle is given up when connectOn returns false, or throws while the
    // channel's session is still released; the exception reaches the
    // caller. The handle, or -1 when no channel is free or the connect
    // failed.
    template <class ConnectOn>
    std::int32_t connectOnFreeChannel(const ConnectOn& connectOn) {
        return connectOnFreeChannelImpl(&connectOn, [](const void* c, std::int32_t channel) {
            return (*static_cast<const ConnectOn*>(c))(channel);
        });
    }

private:
    using BuildCall = bool (*)(const void* build, ClientPacketAnalyzer& analyzer, Packet& packet);
    using ConnectCall = bool (*)(const void* connectOn, std::int32_t channel);
    std::int32_t connectOnFreeChannelImpl(const void* connectOn, ConnectCall call);
    void sendRequestImpl(std::int32_t handle, const char16_t* senderName, const void* build, BuildCall call);
    // connect once the target is known.
    bool connectTo(std::int32_t channel, const ConnectInfo& info, std::int32_t userValue,
                   const SocketAddress& target);

    SessionTable<ClientSession> _sessions;
};

}  // namespace Ovix
