#pragma once
// The device end of the recorder protocol as an application sees it: it
// listens on a TCP port through its dispatcher, binds every accepted
// connection to a free channel (one server session each) and a fresh handle,
// lets the sessions run the hello and login with the application's network
// and product description and authentication, and reports each logged-in
// connection by its handle. An application derives from it, implements the
// description hooks, authenticate and onAccepted, and sets the values the
// hello and login reply carry (the analyzer's version, the OEM code, the
// login-result flags, whether the legacy login is served) before it starts.
//
// onAccepted, authenticate and onDisconnected run on dispatcher threads with
// no facade lock held. A subclass must stop the facade in its own destructor
// while the subclass is still whole (the sessions call back into it).
//
// Locks: the facade mutex guards the handle map; an accept holds it while it
// counts the connections, picks the channel and maps the handle, and releases
// it before the connection's context is bound and its first receive starts
// (the receive path takes the context's receive mutex before the facade
// mutex). The listening-context list has a mutex of its own, taken alone.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/runtime/G2Lock.h"
#include "core/text/G2String.h"
#include "pemra/Acceptor.h"
#include "tarvik/CommonFacade.h"
#include "tarvik/PacketRow.h"
#include "tarvik/ServerPacketAnalyzer.h"
#include "tarvik/SessionTable.h"

namespace Ovix {

class ConfigurationCategory;
class ConfigurationSet;
class G2CameraRegInfoMap;
class G2ChannelSet;
class G2CrmLoginRequest;
class G2CrmRemoteControlRequest;
class G2CustomerSupportControlCommand;
class G2CustomerSupportDeviceConfirmRequest;
class G2CustomerSupportDevicePasswordUnlockInfo;
class G2DeviceFailoverRequest;
class G2DevicePasswordResetRequest;
class G2DevicePasswordResetResponse;
class G2DevicePasswordResetStartRequest;
class G2DevicePasswordResetStartResponse;
class G2ElevatorStatusInfo;
class G2FileTransferCancelRequest;
class G2FileTransferCancelResponse;
class G2FileTransferChunkAck;
class G2FileTransferChunkData;
class G2FishEyeControl;
class G2InstantRecordSetting;
class G2Log;
class G2NetworkAlarmInfoRequest;
class G2NvrFailoverCommand;
class G2Object;
class G2OperationCommand;
class G2PasswordReissueAuthConfirmRequest;
class G2SetupValidValueCondition;
class G2PasswordReissueCancelRequest;
class G2PasswordReissueRequest;
class G2PasswordReissueStartRequest;
class G2PasswordReissueStatusRequest;
class G2PrewrittenObject;
class G2ProductInfo;
class G2RegisterRequest;
class G2RegisterStatusRequest;
class G2SelfAdjustVideoSetting;
class G2SelfDiagnosisListRequest;
class G2SelfDiagnosisReportRequest;
class G2SelfDiagnosisRequest;
class G2Spot;
class G2SubDeviceUpgradeCancel;
class G2SubDeviceUpgradeCheckRequest;
class G2SubDeviceUpgradeFile;
class G2ThirdPartyRawProtocol;
class G2TroubleshootingDumpCmdRequest;
class G2TroubleshootingDumpFileRequest;
class G2TroubleshootingDumpListRequest;
class G2TroubleshootingDumpQueryRequest;
class G2TwoFactorAuthentication;
class G2TwoFactorAuthenticationCancelRequest;
class G2UpgradeDeviceCheckRequest;
class G2UpgradeDeviceRequest;
class LoginCredential;
class ServerNetworkInfo;
class ServerSession;
class SessionContext;
class SocketChannel;
class ThreeValues;
class Type264Record;
class Type271Record;
class UpgradeFileHeader;
class G2UPnPPortInquiry;
class G2Vantor2ControlCommand;
class G2Vantor2ControlCommandResult;
class G2DeviceControl;
class G2DeviceControlStatusRequest;
class G2NvrCameraRelay;

class ServerFacade : public CommonFacade, public Acceptor {
public:
    // Results of authenticate and authenticateWithExtra.
    enum LoginResult : std::int32_t {
        kLoginNoReply = -1,        // the facade completes the login itself (ServerSession::sendLoginResult)
        kLoginRefused = 0,
        kLoginAccepted = 1,        // result-code bits 00: a client of this protocol reads it as a refusal
        kLoginAcceptedFull = 2,    // the two low bits of the result code set
        kLoginAcceptedWithKey = 3, // as 2, and the reply carries the facade's public-key text
    };

    // A product description with this OEM code authenticates through
    // authenticateWithExtra.
    static constexpr std::uint32_t kExtraAuthenticationOem = 200;

    // 127.0.0.1 in network byte order, the bind address of servers that must
    // be reached from this host only (the local tunnel proxy).
    static std::uint32_t loopbackAddress();

    // maxChannels above 0 (checked by assertion); port is kept until
    // startServer; timeout is the idle time-out of accepted connections. No
    // session exists until startServer.
    ServerFacade(std::int32_t maxChannels, std::uint16_t port, Dispatcher& dispatcher, std::uint32_t timeout);
    // Stops first when the sessions still exist.
    ~ServerFacade() override;

    // ---- CommonFacade ---------------------------------------------------------------------
    // The session of the channel; null outside 0 .. maxChannels - 1 and
    // before startServer.
    CommonSession* session(std::int32_t channel) override;
    // Stops the dispatcher, destroys the sessions, clears the OEM code and
    // the login-result flags, then forgets every handle. Must not be called
    // from a dispatcher thread.
    void stop() override;
    // Reports the close, then arms every listening context again.
    void sessionClosed(CommonSession& session, std::int32_t reason) override;

    // ---- Acceptor ---------------------------------------------------------------------------
    void addListeningContext(SessionContext* context) override;
    // Takes the connection into a free channel with a new handle, or closes
    // it when the facade is full (the connection limit, every channel, or no
    // channel free yet); then arms every listening context again.
    void acceptCompleted(SocketChannel* channel) override;
    // Closes a connection the dispatcher had no channel for; arms again.
    void rejectConnection(Platform::OwnedDescriptor socket) override;

    // ---- server hooks -----------------------------------------------------------------------
    // A new session of this facade's session class.
    virtual ServerSession* createSession();
    // A client has logged in on handle.
    virtual void onAccepted(std::int32_t handle) = 0;
    // The login of handle: one of LoginResult. The credential holds what the
    // client sent (see LoginCredential and ServerSession). Both refuse here.
    virtual std::int32_t authenticateWithExtra(std::int32_t handle, LoginCredential& credential, std::uint32_t& extra);
    virtual std::int32_t authenticate(std::int32_t handle, LoginCredential& credential);
    // Makes the sessions (each with sslMode), binds a listening channel for
    // every passive address of port (ipv4Address in network byte order, 0 =
    // every address; IPv6 only with allowIpv6 and ipv4Address 0), starts the
    // dispatcher and arms the accepts. Listening contexts of an earlier start
    // are forgotten first. True when at least one address is bound and the
    // dispatcher runs; a SocketException of the bind reaches the caller.
    virtual bool startServer(std::uint16_t port, std::int32_t sslMode, std::uint32_t ipv4Address, bool allowIpv6);
    // The analyzer every accepted session uses (the facade keeps it).
    virtual ServerPacketAnalyzer& packetAnalyzer() = 0;
    // The product description sent in the hello reply; null for none. A
    // subclass that changes it in place calls productInfoChanged.
    virtual const G2ProductInfo* productInfo() = 0;
    // The network description sent in the hello reply.
    virtual const ServerNetworkInfo& serverNetworkInfo() = 0;
    // Item 3 of the hello reply (argument 0); null here.
    virtual const G2Object* helloExtraObject(std::int32_t which);
    // A session has logged in: onAccepted with its handle (nothing when the
    // handle is gone already).
    virtual void sessionAccepted(ServerSession& session);

    // The per-handle look-ups of the base, which the hooks above would hide.
    using CommonFacade::productInfo;
    using CommonFacade::serverNetworkInfo;

    // The product description of the hello replies, written once: made from
    // productInfo() at the first reply and kept while productInfo() returns
    // the same description and productInfoChanged is not called (stop forgets
    // it too); null when productInfo() is null.
    std::shared_ptr<const G2PrewrittenObject> helloProduct();
    // The description productInfo() returns has changed: the next hello reply
    // writes it afresh.
    void productInfoChanged();

    // ---- called by the sessions ------------------------------------------------------------------
    // authenticate / authenticateWithExtra with the session's handle, looked
    // up under the facade mutex and called outside it. A session whose handle
    // is gone is refused.
    std::int32_t authenticateSession(ServerSession& session, LoginCredential& credential);
    std::int32_t authenticateSessionWithExtra(ServerSession& session, LoginCredential& credential,
                                              std::uint32_t& extra);

    // ---- keys --------------------------------------------------------------------------------------
    // The public-key text the client of handle sent with its login; empty
    // for an unmapped handle.
    G2String clientPublicKeyText(std::int32_t handle);

    // ---- settings (set before startServer; read by the sessions) -----------------------------------
    std::uint32_t serverOemCode() const { return serverOemCode_.load(); }
    void setServerOemCode(std::uint32_t code) { serverOemCode_.store(code); }
    std::uint32_t loginResultFlags() const { return loginResultFlags_.load(); }
    void setLoginResultFlags(std::uint32_t flags) { loginResultFlags_.store(flags); }
    bool legacyLoginAllowed() const { return legacyLoginAllowed_.load(); }
    void setLegacyLoginAllowed(bool allowed) { legacyLoginAllowed_.store(allowed); }
    // Connections served at once (maxChannels until set); values outside 1 ..
    // maxChannels mean maxChannels. It replaces the base's fixed limit.
    std::int32_t connectionLimit() const { return connectionLimit_.load(); }
    void setConnectionLimit(std::int32_t limit);

    // How long an accepted connection has for its hello and login (10 s
    // unless set; 0: as long as the idle time-out lets it); it is closed
    // when it has not logged in by then.
    static constexpr std::uint32_t kDefaultLoginDeadline = 10000;
    std::uint32_t loginDeadline() const { return loginDeadline_.load(); }
    void setLoginDeadline(std::uint32_t milliseconds) { loginDeadline_.store(milliseconds); }

    // The port given to the constructor or to the last startServer.
    std::uint16_t listenPort() const { return listenPort_.load(); }
    // The port the first listening channel is really bound to (the one the
    // platform chose for port 0); 0 when none is bound.
    std::uint16_t boundPort();
    // Copies of the listening contexts registered by the last start.
    std::vector<SessionContext*> listeningContexts();

    // The session of a mapped handle as a server session; throws
    // InvalidHandleException "CommonFacade::sessionByHandle".
    ServerSession& serverSessionByHandle(std::int32_t handle);

    // ---- request handlers ---------------------------------------------------------------------
    // Each is bound to its packet by a row of tarvik/Packets.h, which gives
    // the body; they run on the dispatcher thread and do nothing here. Values
    // passed by reference or as Bytes live only for the call.
    using Bytes = PacketSchema::Bytes;
    virtual void onType26(std::int32_t /*handle*/, std::uint8_t /*value*/) {}
    virtual void onType128(std::int32_t /*handle*/, const ThreeValues& /*values*/) {}
    virtual void onType133(std::int32_t /*handle*/) {}
    virtual void onType252(std::int32_t /*handle*/, std::uint32_t /*value*/) {}
    virtual void onType254(std::int32_t /*handle*/, std::uint32_t /*value1*/, std::int32_t /*value2*/) {}
    virtual void onType256(std::int32_t /*handle*/, std::int32_t /*value*/) {}
    virtual void onType264(std::int32_t /*handle*/, const Type264Record& /*record*/) {}
    virtual void onType271(std::int32_t /*handle*/, const Type271Record& /*record*/) {}
    virtual void onRequestFileList(std::int32_t /*handle*/, const G2String& /*text*/, Bytes /*bytes*/) {}
    virtual void onRequestFile(std::int32_t /*handle*/, const G2String& /*text*/, Bytes /*bytes*/) {}
    virtual void onFile(std::int32_t /*handle*/, const G2String& /*text*/, Bytes /*first*/, bool /*flag*/,
                        Bytes /*second*/) {}
    virtual void onFileError(std::int32_t /*handle*/, const G2String& /*text*/, std::int32_t /*value*/,
                             Bytes /*bytes*/) {}
    virtual void onReceiveFileAck(std::int32_t /*handle*/, const G2String& /*text*/, std::int32_t /*value*/,
                                  Bytes /*bytes*/) {}
    virtual void onRequestDeleteFile(std::int32_t /*handle*/, const G2String& /*text*/, Bytes /*bytes*/) {}
    virtual void onRequestStreamValidValue(std::int32_t /*handle*/, std::uint32_t /*value*/) {}
    virtual void onRequestConfigurationSet(std::int32_t /*handle*/, const ConfigurationCategory& /*categories*/) {}
    virtual void onModifyConfigurationSet(std::int32_t /*handle*/, const ConfigurationSet& /*set*/) {}
    virtual void onRequestSetupValidValueCondition(std::int32_t /*handle*/,
                                                   const G2SetupValidValueCondition& /*condition*/) {}
    virtual void onRequestStreamValidValueSet(std::int32_t /*handle*/) {}
    virtual void onRequestDesktopCameraStatus(std::int32_t /*handle*/) {}
    virtual void onType8(std::int32_t /*handle*/, const std::map<std::uint32_t, G2ChannelSet>& /*sets*/) {}
    virtual void onRequestNetworkAlarmRequest(std::int32_t /*handle*/, const G2NetworkAlarmInfoRequest& /*request*/) {}
    virtual void onRequestInstantRecordingStart(std::int32_t /*handle*/,
                                                const std::vector<G2InstantRecordSetting>& /*settings*/) {}
    virtual void onRequestInstantRecordingStop(std::int32_t /*handle*/, const G2ChannelSet& /*channels*/) {}
    virtual void onRequestInstantRecordingStatus(std::int32_t /*handle*/, const G2ChannelSet& /*channels*/) {}
    virtual void onRequestRegCameraMapExportRequest(std::int32_t /*handle*/) {}
    virtual void onRequestRegCameraMapImportRequest(std::int32_t /*handle*/, const G2CameraRegInfoMap& /*map*/) {}
    virtual void onType320(std::int32_t /*handle*/, std::uint8_t /*value*/,
                           const std::vector<G2UPnPPortInquiry>& /*inquiries*/) {}
    virtual void onVantor2ControlCommand(std::int32_t /*handle*/, const G2Vantor2ControlCommand& /*command*/) {}
    virtual void onDeviceControl(std::int32_t /*handle*/, const G2DeviceControl& /*command*/) {}
    virtual void onDeviceControlStatusRequest(std::int32_t /*handle*/, const G2DeviceControlStatusRequest& /*request*/) {}
    virtual void onRequestNvrCameraRelay(std::int32_t /*handle*/, const G2NvrCameraRelay& /*relay*/) {}
    virtual void onUpgradeDeviceCancelRequest(std::int32_t /*handle*/) {}
    virtual void onServicePasswordResetActivityRequest(std::int32_t /*handle*/) {}
    // 388's targets are resolved to the current form with the camera count
    // of productInfo() before the call.
    virtual void onUpgradeDeviceCheckRequest(std::int32_t /*handle*/, const G2UpgradeDeviceCheckRequest& /*request*/) {}
    virtual void onUpgradeDeviceRequest(std::int32_t /*handle*/, const G2UpgradeDeviceRequest& /*request*/) {}
    virtual void onSubDeviceUpgradeCheckRequest(std::int32_t /*handle*/,
                                                const G2SubDeviceUpgradeCheckRequest& /*request*/) {}
    virtual void onSubDeviceUpgradeFile(std::int32_t /*handle*/, const G2SubDeviceUpgradeFile& /*file*/) {}
    virtual void onSubDeviceUpgradeCancel(std::int32_t /*handle*/, const G2SubDeviceUpgradeCancel& /*cancel*/) {}
    virtual void onDevicePasswordResetStartRequest(std::int32_t /*handle*/,
                                                   const G2DevicePasswordResetStartRequest& /*request*/) {}
    virtual void onDevicePasswordResetStartResponse(std::int32_t /*handle*/,
                                                    const G2DevicePasswordResetStartResponse& /*response*/) {}
    virtual void onDevicePasswordResetRequest(std::int32_t /*handle*/, const G2DevicePasswordResetRequest& /*request*/) {}
    virtual void onDevicePasswordResetResponse(std::int32_t /*handle*/,
                                               const G2DevicePasswordResetResponse& /*response*/) {}
    virtual void onCustomerSupportDeviceConfirmRequest(std::int32_t /*handle*/,
                                                       const G2CustomerSupportDeviceConfirmRequest& /*request*/) {}
    virtual void onCustomerSupportDevicePasswordUnlockInfo(std::int32_t /*handle*/,
                                                           const G2CustomerSupportDevicePasswordUnlockInfo& /*info*/) {}
    virtual void onCustomerSupportControlCommand(std::int32_t /*handle*/,
                                                 const G2CustomerSupportControlCommand& /*command*/) {}
    virtual void onThirdPartyRawProtocol(std::int32_t /*handle*/, const G2ThirdPartyRawProtocol& /*payload*/) {}
    virtual void onFileTransferChunkData(std::int32_t /*handle*/, const G2FileTransferChunkData& /*chunk*/) {}
    virtual void onFileTransferChunkAck(std::int32_t /*handle*/, const G2FileTransferChunkAck& /*ack*/) {}
    virtual void onFileTransferCancelRequest(std::int32_t /*handle*/, const G2FileTransferCancelRequest& /*request*/) {}
    virtual void onFileTransferCancelResponse(std::int32_t /*handle*/,
                                              const G2FileTransferCancelResponse& /*response*/) {}
    virtual void onType424(std::int32_t /*handle*/) {}
    virtual void onType426(std::int32_t /*handle*/, Bytes /*bytes*/) {}
    virtual void onType428(std::int32_t /*handle*/, Bytes /*bytes*/) {}
    virtual void onCrmRemoteControlRequest(std::int32_t /*handle*/, const G2CrmRemoteControlRequest& /*request*/) {}
    virtual void onSelfDiagnosisRequest(std::int32_t /*handle*/, const G2SelfDiagnosisRequest& /*request*/) {}
    virtual void onDeviceFailoverRequest(std::int32_t /*handle*/, const G2DeviceFailoverRequest& /*request*/) {}
    virtual void onCrmLoginRequest(std::int32_t /*handle*/, const G2CrmLoginRequest& /*request*/) {}
    virtual void onSelfDiagnosisListRequest(std::int32_t /*handle*/, const G2SelfDiagnosisListRequest& /*request*/) {}
    virtual void onSelfDiagnosisReportRequest(std::int32_t /*handle*/,
                                              const G2SelfDiagnosisReportRequest& /*request*/) {}
    virtual void onElevatorStatusInfo(std::int32_t /*handle*/, std::uint32_t /*value*/,
                                      const G2ElevatorStatusInfo& /*info*/) {}
    virtual void onRequestPasswordReissueStartRequest(std::int32_t /*handle*/,
                                                      const G2PasswordReissueStartRequest& /*request*/) {}
    virtual void onRequestPasswordReissueStatusRequest(std::int32_t /*handle*/,
                                                       const G2PasswordReissueStatusRequest& /*request*/) {}
    virtual void onRequestPasswordReissueAuthConfirmRequest(std::int32_t /*handle*/,
                                                            const G2PasswordReissueAuthConfirmRequest& /*request*/) {}
    virtual void onRequestPasswordReissueRequest(std::int32_t /*handle*/, const G2PasswordReissueRequest& /*request*/) {
    }
    virtual void onRequestPasswordReissueCancelRequest(std::int32_t /*handle*/,
                                                       const G2PasswordReissueCancelRequest& /*request*/) {}
    virtual void onRequestFishEyeControl(std::int32_t /*handle*/, const G2FishEyeControl& /*control*/) {}
    virtual void onRegisterStatusRequest(std::int32_t /*handle*/, const G2RegisterStatusRequest& /*request*/) {}
    virtual void onRegisterRequest(std::int32_t /*handle*/, const G2RegisterRequest& /*request*/) {}
    virtual void onLog(std::int32_t /*handle*/, const G2Log& /*log*/) {}
    virtual void onOperationCommand(std::int32_t /*handle*/, const G2OperationCommand& /*command*/) {}
    virtual void onType430(std::int32_t /*handle*/, const G2TwoFactorAuthentication& /*request*/) {}
    virtual void onType432(std::int32_t /*handle*/, const G2TwoFactorAuthentication& /*request*/) {}
    virtual void onTwoFactorAuthenticationCancelRequest(std::int32_t /*handle*/,
                                                        const G2TwoFactorAuthenticationCancelRequest& /*request*/) {}
    virtual void onRequestNvrFailoverCommand(std::int32_t /*handle*/, const G2NvrFailoverCommand& /*command*/) {}
    virtual void onTroubleshootingDumpCmdRequest(std::int32_t /*handle*/,
                                                 const G2TroubleshootingDumpCmdRequest& /*request*/) {}
    virtual void onTroubleshootingDumpListRequest(std::int32_t /*handle*/,
                                                  const G2TroubleshootingDumpListRequest& /*request*/) {}
    virtual void onTroubleshootingDumpFileRequest(std::int32_t /*handle*/,
                                                  const G2TroubleshootingDumpFileRequest& /*request*/) {}
    virtual void onTroubleshootingDumpQueryRequest(std::int32_t /*handle*/,
                                                   const G2TroubleshootingDumpQueryRequest& /*request*/) {}
    virtual void onType472(std::int32_t /*handle*/, std::int32_t /*value*/,
                           const G2SelfAdjustVideoSetting& /*setting*/) {}
    virtual void onType441(std::int32_t /*handle*/) {}
    virtual void onRequestNvrFailoverStatus(std::int32_t /*handle*/) {}
    virtual void onRequestSelfAdjustVideoSettingStatus(std::int32_t /*handle*/, std::int32_t /*value*/) {}
    virtual void onType479(std::int32_t /*handle*/) {}
    virtual void onType489(std::int32_t /*handle*/, std::int32_t /*value1*/, std::int32_t /*value2*/) {}
    virtual void onRequestRemoteCheck(std::int32_t /*handle*/) {}
    // A firmware upload: its header, each chunk (the offset, the last-chunk
    // flag and its bytes) and a cancel, which is delivered only when
    // canCancelUpgrade says so.
    virtual void onUpgradeHeader(std::int32_t /*handle*/, const UpgradeFileHeader& /*header*/) {}
    virtual bool onUpgradeData(std::int32_t /*handle*/, std::uint32_t /*offset*/, std::uint8_t /*last*/,
                               Bytes /*data*/) {
        return false;
    }
    virtual bool onUpgradeCancel(std::int32_t /*handle*/) { return false; }
    virtual bool canCancelUpgrade() { return false; }
    virtual void onType5700(std::int32_t /*handle*/, std::int32_t /*value1*/, std::int32_t /*value2*/) {}
    virtual void onType5701(std::int32_t /*handle*/, std::int32_t /*value1*/, std::int32_t /*value2*/,
                            const G2Spot& /*spot*/, bool /*flag*/, std::uint32_t /*value3*/) {}
    virtual void onType5702(std::int32_t /*handle*/) {}
    virtual void onType5703(std::int32_t /*handle*/, const G2Spot& /*spot*/) {}
    virtual void onType5704(std::int32_t /*handle*/, std::uint32_t /*value*/) {}
    virtual void onType5705(std::int32_t /*handle*/) {}
    virtual void onType5706(std::int32_t /*handle*/) {}
    virtual void onType5707(std::int32_t /*handle*/, std::int32_t /*value1*/, std::int32_t /*value2*/,
                            std::uint32_t /*value3*/) {}

    // ---- responses ----------------------------------------------------------------------------
    // The longest body an answer to handle can carry: the session's send
    // queue refuses a longer one however empty it is. InvalidHandleException
    // "CommonFacade::sessionByHandle" when unmapped.
    std::uint32_t largestAnswerBody(std::int32_t handle);

    // Sends one packet of a row of tarvik/Packets.h with the values its body
    // lists, through the responders' send path below, with the row's
    // responder name and failure policy.
    template <class Row, class... Args>
    void respond(std::int32_t handle, const Args&... args) {
        static_assert(PacketSchema::ServerWrites<Row>, "the server does not write this packet");
        sendResponse(handle, Row::kResponderName, Row::kWriterFailure,
                     [&args...](ServerPacketAnalyzer& analyzer, Packet& packet) {
                         return analyzer.template build<Row>(packet, args...);
                     });
    }

    // The paired-device command's result with its protected texts encrypted
    // for the handle's client (both sent empty when that fails: a client
    // that sent no public key gets none of them).
    void sendVantor2ControlCommandResult(std::int32_t handle, const G2Vantor2ControlCommandResult& result);

    // Sends an object (an event the device raises) in a type-5200 packet.
    void sendObject(std::int32_t handle, const G2Object& object);

protected:
    using WriterFailure = PacketSchema::WriterFailure;

    // The send path shared by the responders: the handle's session and its
    // analyzer (InvalidHandleException when unmapped), then, under the
    // request-packet mutex, write(analyzer, request packet) and the send on
    // the data queue (key 0, copied). Exceptions other than the swallowed ones
    // reach the caller after the mutex is released. An answer longer than
    // the session can ever send (largestAnswerBody) would leave its client
    // waiting: the session is closed instead, once what is queued has left,
    // and QueueOverflowException "ServerFacade::sendResponse" carries the
    // answer's length as its value.
    template <class Write>
    void sendResponse(std::int32_t handle, const char16_t* responderName, WriterFailure onFailure,
                      const Write& write) {
        sendResponseImpl(handle, responderName, onFailure, &write,
                         [](const void* w, ServerPacketAnalyzer& analyzer, Packet& packet) {
                             return (*static_cast<const Write*>(w))(analyzer, packet);
                         });
    }

private:
    using WriteCall = bool (*)(const void* write, ServerPacketAnalyzer& analyzer, Packet& packet);
    void sendResponseImpl(std::int32_t handle, const char16_t* responderName, WriterFailure onFailure,
                          const void* write, WriteCall call);
    // asyncAccept on every listening context.
    void armAccepts();
    // The handle of the session's channel under the facade mutex.
    std::int32_t handleOfSession(const CommonSession& session);

    std::atomic<std::uint16_t> listenPort_;
    SessionTable<ServerSession> _sessions;
    std::atomic<std::uint32_t> serverOemCode_{0};
    std::atomic<std::uint32_t> loginResultFlags_{0};
    std::atomic<bool> legacyLoginAllowed_{false};
    std::atomic<std::int32_t> connectionLimit_;
    std::atomic<std::uint32_t> loginDeadline_{kDefaultLoginDeadline};
    std::mutex listeningMutex_;
    std::vector<SessionContext*> listeningContexts_;
    // Accepts of several dispatcher threads take their channel one at a time.
    G2Mutex acceptMutex_{false};
    // helloProduct's description, made from the one at helloProductSource_.
    std::mutex helloProductMutex_;
    const G2ProductInfo* helloProductSource_ = nullptr;
    std::shared_ptr<const G2PrewrittenObject> helloProduct_;
};

}  // namespace Ovix
