#pragma once
// A recorder simulated on the server half of the protocol: it answers the
// hello with the description of one device kind (a network recorder with 16
// cameras, a recorder with 4, or an IP camera) and the service ports it was
// given, logs one user in with a password, refuses anything else as a device
// does, answers echo and time-sync requests and every request it can from one
// canned device state (apps/sim-recorder/DeviceState.h), and takes a firmware
// upload from a logged-in connection (apps/sim-recorder/UpgradeReceiver.h).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "DeviceConfiguration.h"
#include "DeviceState.h"
#include "EventLog.h"
#include "FileTransfers.h"
#include "UpgradeReceiver.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"
#include "tarvik/ServerFacade.h"
#include "tarvik/ServerNetworkInfo.h"
#include "tarvik/ServerPacketAnalyzer.h"

namespace Ovix {

class G2ProductInfo;

namespace Sim {

enum class ProductKind { kNvr16, kDvr4, kIpCamera };

// "nvr16", "dvr4", "ipcam"; false for any other text.
bool parseProductKind(const std::string& text, ProductKind& kind);

// The product description of a kind (a catalogue class with its cameras).
std::unique_ptr<G2ProductInfo> makeProduct(ProductKind kind);

struct ServicePorts {
    std::uint16_t watch = 8016;
    std::uint16_t search = 10019;
    std::uint16_t admin = 8200;
    std::uint16_t audio = 8116;
    std::uint16_t web = 12088;
};

// "WATCH,SEARCH,ADMIN,AUDIO,WEB", five numbers from 0 to 65535.
bool parsePorts(const std::string& text, ServicePorts& ports);

class SimRecorder : public ServerFacade {
public:
    // Sessions served at once unless told otherwise, as a device has.
    static constexpr std::int32_t kChannels = 16;
    static constexpr std::uint32_t kIdleTimeout = 120000;

    // The password is kept as a secret; it is never printed. sessions is the
    // number of connections served at once. Events go to log, one line each.
    SimRecorder(Dispatcher& dispatcher, EventLog& log, const G2String& user, G2Secret password, ProductKind kind,
                const ServicePorts& ports, const UpgradeSettings& upgrade = UpgradeSettings(),
                std::int32_t sessions = kChannels);
    ~SimRecorder() override;

    // Reports port as the watch and admin ports (the recorder serves every
    // service on the one port it listens on). Before any client connects.
    void reportServicePort(std::uint16_t port);

    // The TLS mode the hello reply asks for (0 none, 1 to 4); the sessions
    // must be started with the same mode. Before any client connects.
    void setTlsMode(std::int32_t mode) { network_.sslMode = mode; }

    // Plays a device whose hello reply carries no network record.
    void setSendsNetworkRecord(bool on) { analyzer_.setSendsNetworkRecord(on); }

    // Plays a legacy device of the product type and code: its hello replies
    // end after the version, so a client builds the product from its legacy
    // table. Before any client connects.
    void playLegacyDevice(std::int32_t productType, std::int32_t productCode);

    // Ends the upload answers first (they call into the facade), then the facade.
    void stop() override;

    ServerPacketAnalyzer& packetAnalyzer() override { return analyzer_; }
    const G2ProductInfo* productInfo() override { return product_.get(); }
    const ServerNetworkInfo& serverNetworkInfo() override { return network_; }
    void onAccepted(std::int32_t handle) override;
    std::int32_t authenticate(std::int32_t handle, LoginCredential& credential) override;
    void onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) override;

    // Requests answered from the device state.
    void onRequestFileList(std::int32_t handle, const G2String& folder, Bytes extra) override;
    void onRequestFile(std::int32_t handle, const G2String& name, Bytes extra) override;
    void onRequestDeleteFile(std::int32_t handle, const G2String& name, Bytes extra) override;
    void onRequestStreamValidValueSet(std::int32_t handle) override;
    // Setup: answered from, and changed in, the recorder's configuration set.
    void onRequestConfigurationSet(std::int32_t handle, const ConfigurationCategory& categories) override;
    void onModifyConfigurationSet(std::int32_t handle, const ConfigurationSet& set) override;
    void onRequestStreamValidValue(std::int32_t handle, std::uint32_t key) override;
    void onRequestSetupValidValueCondition(std::int32_t handle, const G2SetupValidValueCondition& condition) override;
    void onRequestDesktopCameraStatus(std::int32_t handle) override;
    void onType424(std::int32_t handle) override;
    void onType426(std::int32_t handle, Bytes bytes) override;
    void onType428(std::int32_t handle, Bytes bytes) override;
    void onType479(std::int32_t handle) override;
    void onRequestRegCameraMapExportRequest(std::int32_t handle) override;
    // Takes the entries it can read into the table it answers with (for this
    // answer only: the device state never changes).
    void onRequestRegCameraMapImportRequest(std::int32_t handle, const G2CameraRegInfoMap& map) override;
    // Answers with the command, outcome 0 and the paired-device texts,
    // encrypted for the client.
    void onVantor2ControlCommand(std::int32_t handle, const G2Vantor2ControlCommand& command) override;

    // Maintenance requests. The support login, the confirmation of a password
    // reissue (its first text) and a reissue (its first text again) and the
    // one-time code of two-factor requests are taken when they carry the
    // recorder's password; nothing they ask changes the device state.
    void onCrmLoginRequest(std::int32_t handle, const G2CrmLoginRequest& request) override;
    void onCrmRemoteControlRequest(std::int32_t handle, const G2CrmRemoteControlRequest& request) override;
    void onSelfDiagnosisRequest(std::int32_t handle, const G2SelfDiagnosisRequest& request) override;
    void onSelfDiagnosisListRequest(std::int32_t handle, const G2SelfDiagnosisListRequest& request) override;
    void onSelfDiagnosisReportRequest(std::int32_t handle, const G2SelfDiagnosisReportRequest& request) override;
    void onDeviceFailoverRequest(std::int32_t handle, const G2DeviceFailoverRequest& request) override;
    void onElevatorStatusInfo(std::int32_t handle, std::uint32_t value, const G2ElevatorStatusInfo& info) override;
    void onRequestPasswordReissueStartRequest(std::int32_t handle,
                                              const G2PasswordReissueStartRequest& request) override;
    void onRequestPasswordReissueStatusRequest(std::int32_t handle,
                                               const G2PasswordReissueStatusRequest& request) override;
    void onRequestPasswordReissueAuthConfirmRequest(std::int32_t handle,
                                                    const G2PasswordReissueAuthConfirmRequest& request) override;
    void onRequestPasswordReissueRequest(std::int32_t handle, const G2PasswordReissueRequest& request) override;
    void onRequestPasswordReissueCancelRequest(std::int32_t handle,
                                               const G2PasswordReissueCancelRequest& request) override;
    void onRequestFishEyeControl(std::int32_t handle, const G2FishEyeControl& control) override;
    void onRegisterStatusRequest(std::int32_t handle, const G2RegisterStatusRequest& request) override;
    void onRegisterRequest(std::int32_t handle, const G2RegisterRequest& request) override;
    void onLog(std::int32_t handle, const G2Log& log) override;
    void onOperationCommand(std::int32_t handle, const G2OperationCommand& command) override;
    void onType430(std::int32_t handle, const G2TwoFactorAuthentication& request) override;
    void onType432(std::int32_t handle, const G2TwoFactorAuthentication& request) override;
    void onTwoFactorAuthenticationCancelRequest(std::int32_t handle,
                                                const G2TwoFactorAuthenticationCancelRequest& request) override;
    void onType441(std::int32_t handle) override;
    void onRequestNvrFailoverCommand(std::int32_t handle, const G2NvrFailoverCommand& command) override;
    void onRequestNvrFailoverStatus(std::int32_t handle) override;
    void onTroubleshootingDumpCmdRequest(std::int32_t handle, const G2TroubleshootingDumpCmdRequest& request) override;
    void onTroubleshootingDumpListRequest(std::int32_t handle,
                                          const G2TroubleshootingDumpListRequest& request) override;
    void onTroubleshootingDumpFileRequest(std::int32_t handle,
                                          const G2TroubleshootingDumpFileRequest& request) override;
    void onTroubleshootingDumpQueryRequest(std::int32_t handle,
                                           const G2TroubleshootingDumpQueryRequest& request) override;
    void onType472(std::int32_t handle, std::int32_t value, const G2SelfAdjustVideoSetting& setting) override;
    void onRequestSelfAdjustVideoSettingStatus(std::int32_t handle, std::int32_t value) override;
    void onRequestRemoteCheck(std::int32_t handle) override;
    // Device upgrades. The check lists the recorder and its cameras; an
    // upgrade request (its target resolved with this product's camera count)
    // and a cancel are answered with the target's legacy number only, as an
    // older recorder does, for the client to resolve.
    void onUpgradeDeviceCheckRequest(std::int32_t handle, const G2UpgradeDeviceCheckRequest& request) override;
    void onUpgradeDeviceRequest(std::int32_t handle, const G2UpgradeDeviceRequest& request) override;
    void onUpgradeDeviceCancelRequest(std::int32_t handle) override;

    // Files sent in pieces (each acknowledged, 0 taken, 1 refused); a whole
    // file is then answered to a file request like the canned ones. A cancel
    // drops the connection's transfer.
    void onFileTransferChunkData(std::int32_t handle, const G2FileTransferChunkData& chunk) override;
    void onFileTransferCancelRequest(std::int32_t handle, const G2FileTransferCancelRequest& request) override;

    // Describes the network alarm of the device state with the request's kind
    // and value, then raises that alarm as an event.
    void onRequestNetworkAlarmRequest(std::int32_t handle, const G2NetworkAlarmInfoRequest& request) override;

    // The firmware upload; a chunk that does not fit it closes its connection.
    void onUpgradeHeader(std::int32_t handle, const UpgradeFileHeader& header) override;
    bool onUpgradeData(std::int32_t handle, std::uint32_t offset, std::uint8_t last, Bytes data) override;
    bool onUpgradeCancel(std::int32_t handle) override;
    bool canCancelUpgrade() override { return true; }

    const DeviceState& deviceState() const { return state_; }

    // True when the credential carries this recorder's user and password in
    // the form of its login method: 0 the legacy field (10 characters), 1
    // the plain field or the SHA-256 of the legacy field, 2 the text
    // "user:password:nonce:response" (64 characters at most).
    bool credentialMatches(const LoginCredential& credential) const;
    // True when the credential names this recorder's user.
    bool isKnownUser(const LoginCredential& credential) const;

private:
    // True when secret is this recorder's password.
    bool isPassword(const G2Secret& secret) const;
    void logLogin(std::int32_t handle, const LoginCredential& credential, bool accepted);
    void sendUpgradeResponse(std::int32_t handle, std::int32_t type, std::int32_t code);
    void closeForRestart(std::int32_t handle);
    // Sends an answer; a connection gone or a full queue drops it.
    template <class Row, class... Args>
    void answer(std::int32_t handle, const Args&... args);

    EventLog& log_;
    ServerPacketAnalyzer analyzer_;
    ServerNetworkInfo network_;
    std::unique_ptr<G2ProductInfo> product_;
    const DeviceState state_;
    DeviceConfiguration configuration_;
    G2String user_;
    G2Secret password_;
    UpgradeReceiver upgrade_;
    FileTransfers transfers_;
};

}  // namespace Sim
}  // namespace Ovix
