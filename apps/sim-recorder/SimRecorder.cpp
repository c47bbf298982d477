#include "SimRecorder.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "core/crypto/G2Crypto.h"
#include "core/object/G2Exception.h"
#include "core/record/VersionInfo.h"
#include "core/time/G2Time.h"
#include "pemra/Packet.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/G2ProductInfoFactory.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "tarvik/LoginCredential.h"
#include "tarvik/Packets.h"
#include "tarvik/ServerSession.h"
#include "tarvik/TarvikException.h"

namespace Ovix::Sim {

namespace {

// The maker's vendor number and the generic model codes of the kinds.
constexpr std::uint32_t kVendor = 1;
constexpr std::uint32_t kDvrCode = 1000;
constexpr std::uint32_t kNvrCode = 3000;
constexpr std::uint32_t kIpCameraCode = 4000;

// Equal texts, compared in time that does not depend on where they differ.
bool sameText(std::string_view a, std::string_view b) {
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

bool parseProductKind(const std::string& text, ProductKind& kind) {
    if (text == "nvr16") {
        kind = ProductKind::kNvr16;
    } else if (text == "dvr4") {
        kind = ProductKind::kDvr4;
    } else if (text == "ipcam") {
        kind = ProductKind::kIpCamera;
    } else {
        return false;
    }
    return true;
}

std::unique_ptr<G2ProductInfo> makeProduct(ProductKind kind) {
    switch (kind) {
        case ProductKind::kNvr16: {
            auto nvr = std::make_unique<G2ProductInfo_NVR>(kVendor, kNvrCode, 0, 0, G2String(u"SIM-NVR16"));
            nvr->deviceCaps.cameraCount = 16;
            nvr->remoteAccessableCaps.extendedLogin = true;
            nvr->softwareVersion = u"1.0.0";
            return nvr;
        }
        case ProductKind::kDvr4: {
            auto dvr = std::make_unique<G2ProductInfo_DVR>(kVendor, kDvrCode, 0, G2String(u"SIM-DVR4"));
            dvr->deviceCaps.cameraCount = 4;
            dvr->remoteAccessableCaps.extendedLogin = true;
            dvr->softwareVersion = u"1.0.0";
            return dvr;
        }
        case ProductKind::kIpCamera: {
            G2ModelDescriptor descriptor{};
            makeModelDescriptor(descriptor, 0);
            auto camera = std::make_unique<G2ProductInfo_IpCamera>(kVendor, kIpCameraCode, 0, 0,
                                                                   G2String(u"SIM-IPCAM"), descriptor);
            camera->deviceCaps.cameraCount = 1;
            camera->remoteAccessableCaps.extendedLogin = true;
            camera->softwareVersion = u"1.0.0";
            return camera;
        }
    }
    return nullptr;
}

bool parsePorts(const std::string& text, ServicePorts& ports) {
    std::uint16_t values[5] = {};
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < 5) {
        const std::size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) return false;
        const unsigned long value = std::strtoul(part.c_str(), nullptr, 10);
        if (value > 65535) return false;
        values[count++] = static_cast<std::uint16_t>(value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (count != 5 || text.find(',', start) != std::string::npos) return false;
    ports.watch = values[0];
    ports.search = values[1];
    ports.admin = values[2];
    ports.audio = values[3];
    ports.web = values[4];
    return true;
}

SimRecorder::SimRecorder(Dispatcher& dispatcher, EventLog& log, const G2String& user, G2Secret password,
                         ProductKind kind, const ServicePorts& ports, const UpgradeSettings& upgrade,
                         std::int32_t sessions)
    : ServerFacade(sessions, 0, dispatcher, kIdleTimeout),
      log_(log),
      product_(makeProduct(kind)),
      state_(makeDeviceState(*product_)),
      configuration_(*product_),
      user_(user),
      password_(std::move(password)),
      upgrade_(
          upgrade,
          [this](std::int32_t handle, std::int32_t type, std::int32_t code) {
              sendUpgradeResponse(handle, type, code);
          },
          [this](std::int32_t handle) { closeForRestart(handle); }, log) {
    VersionInfo version;
    version.productType = 10;
    version.productCode = 1;
    version.versionText = u"0412";
    analyzer_.setVersionInfo(version);
    network_.hardwareAddress = {0x02, 0x00, 0x5E, 0x00, 0x53, 0x01};
    network_.sslMode = 0;
    network_.ports[ServerNetworkInfo::kAdminPort] = ports.admin;
    network_.ports[ServerNetworkInfo::kWatchPort] = ports.watch;
    network_.ports[ServerNetworkInfo::kSearchPort] = ports.search;
    network_.ports[ServerNetworkInfo::kAudioPort] = ports.audio;
    network_.ports[ServerNetworkInfo::kWebPort] = ports.web;
    // A client that does not know the product logs in with the legacy form.
    setLegacyLoginAllowed(true);
}

void SimRecorder::playLegacyDevice(std::int32_t productType, std::int32_t productCode) {
    VersionInfo version = analyzer_.versionInfo();
    version.productType = productType;
    version.productCode = productCode;
    analyzer_.setVersionInfo(version);
    analyzer_.setSendsDeviceArchive(false);
}

void SimRecorder::reportServicePort(std::uint16_t port) {
    network_.ports[ServerNetworkInfo::kWatchPort] = port;
    network_.ports[ServerNetworkInfo::kAdminPort] = port;
}

SimRecorder::~SimRecorder() {
    // The sessions call back into this object: stop while it is whole.
    SimRecorder::stop();
}

void SimRecorder::stop() {
    upgrade_.stop();
    ServerFacade::stop();
}

bool SimRecorder::isKnownUser(const LoginCredential& credential) const {
    std::string user = user_.toNarrow();
    if (user.size() > LoginCredential::kMaxUserLength) user.resize(LoginCredential::kMaxUserLength);
    return sameText(credential.userText(), user);
}

bool SimRecorder::credentialMatches(const LoginCredential& credential) const {
    bool ok = isKnownUser(credential);

    const std::string_view field = credential.passwordText();
    const G2Locale locale = conversionLocale();
    const G2SecretBytes password = password_.encode(locale);
    const std::string_view legacy = password.view().substr(0, kScrambledPasswordLength);
    switch (credential.loginMethod) {
        case 0:
            ok = ok && sameText(field, legacy);
            break;
        case 1: {
            // The field is the legacy part itself or its digest (of its
            // narrow form, there and back through the locale).
            const G2SecretBytes narrowLegacy = G2Secret::decode(legacy, locale).encode(locale);
            const G2SecretBytes hashed = sha256HexOf(narrowLegacy.view());
            const std::string_view plain = password.view().substr(0, LoginCredential::kMaxPasswordLength);
            const bool plainMatch = sameText(field, plain);
            const bool hashMatch = sameText(field, hashed.view());
            ok = ok && (plainMatch || hashMatch);
            break;
        }
        case 2: {
            G2SecretBytes narrow = credential.challengePassword(user_, password_).encode(locale);
            if (narrow.size() > LoginCredential::kMaxPasswordLength) narrow.truncate(LoginCredential::kMaxPasswordLength);
            ok = ok && sameText(field, narrow.view());
            break;
        }
        default:
            ok = false;
            break;
    }
    return ok;
}

namespace {

// A peer's text for the log: printable ASCII kept, anything else as '?'.
std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) out += (c >= 0x20 && c < 0x7F && c != '"') ? c : '?';
    return out;
}

}  // namespace

void SimRecorder::logLogin(std::int32_t handle, const LoginCredential& credential, bool accepted) {
    // Who logs in and the client's own version from its hello; never the
    // password or a token.
    std::string client = "?";
    const std::int32_t channel = channelOfHandle(handle);
    if (auto* s = channel >= 0 ? dynamic_cast<ServerSession*>(session(channel)) : nullptr) {
        const VersionInfo& v = s->remoteVersionInfo();
        client = std::to_string(v.productType) + "/" + std::to_string(v.productCode) + "/" +
                 printable(v.versionText.toNarrow());
    }
    // A name that is not the recorder's user may be a password typed into
    // the wrong field: it stays out of the log.
    const std::string who =
        isKnownUser(credential) ? "user=\"" + printable(credential.userText()) + "\"" : std::string("unknown user");
    log_.line("login %s client=%s method=%d on handle %d: %s", who.c_str(), client.c_str(),
              static_cast<int>(credential.loginMethod), static_cast<int>(handle), accepted ? "accepted" : "refused");
}

std::int32_t SimRecorder::authenticate(std::int32_t handle, LoginCredential& credential) {
    const bool accepted = credentialMatches(credential);
    logLogin(handle, credential, accepted);
    return accepted ? kLoginAcceptedFull : kLoginRefused;
}

void SimRecorder::onAccepted(std::int32_t handle) {
    log_.line("logged in: handle %d", static_cast<int>(handle));
}

void SimRecorder::onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t /*userValue*/) {
    upgrade_.connectionClosed(handle);
    transfers_.forget(handle);
    log_.line("disconnected: handle %d, reason %d", static_cast<int>(handle), static_cast<int>(reason));
}

// ---- requests ------------------------------------------------------------------------------------

template <class Row, class... Args>
void SimRecorder::answer(std::int32_t handle, const Args&... args) {
    try {
        respond<Row>(handle, args...);
    } catch (const G2Exception& e) {
        // An answer longer than a connection can ever send closes its
        // connection; the overflow gives its length.
        const auto* overflow = dynamic_cast<const QueueOverflowException*>(&e);
        if (overflow != nullptr && overflow->value() != 0) {
            log_.line("answer %u to handle %d not sent: %d bytes, more than a connection sends; closing the connection",
                      static_cast<unsigned>(Row::kType), static_cast<int>(handle), static_cast<int>(overflow->value()));
        } else {
            log_.line("answer %u to handle %d not sent", static_cast<unsigned>(Row::kType), static_cast<int>(handle));
        }
    }
}

void SimRecorder::onRequestFileList(std::int32_t handle, const G2String& /*folder*/, Bytes /*extra*/) {
    std::vector<G2String> names;
    for (const DeviceFile& f : state_.files) names.push_back(f.name);
    answer<Packets::ResponseFileList>(handle, state_.folder, names, Bytes());
}

void SimRecorder::onRequestFile(std::int32_t handle, const G2String& name, Bytes /*extra*/) {
    if (const DeviceFile* f = state_.file(name)) {
        answer<Packets::File>(handle, name, Bytes(f->content), true, Bytes());
    } else if (const auto received = transfers_.file(handle, name)) {
        answer<Packets::File>(handle, name, Bytes(*received), true, Bytes());
    } else {
        answer<Packets::FileError>(handle, name, static_cast<std::int32_t>(kFileNotFound), Bytes());
    }
}

void SimRecorder::onRequestDeleteFile(std::int32_t handle, const G2String& name, Bytes /*extra*/) {
    // The canned files stay: a device whose storage is read-only.
    const FileResult result = state_.file(name) != nullptr ? kFileReadOnly : kFileNotFound;
    answer<Packets::ResponseDeleteFileResult>(handle, name, static_cast<std::int32_t>(result), Bytes());
}

void SimRecorder::onRequestStreamValidValueSet(std::int32_t handle) {
    answer<Packets::ResponseStreamValidValueSet>(handle, state_.streamSettingsSets);
}

void SimRecorder::onRequestConfigurationSet(std::int32_t handle, const ConfigurationCategory& categories) {
    answer<Packets::ConfigurationSetResponse>(handle, *configuration_.read(categories));
}

void SimRecorder::onModifyConfigurationSet(std::int32_t handle, const ConfigurationSet& set) {
    std::uint32_t largest = 0;
    try {
        largest = largestAnswerBody(handle);
    } catch (const G2Exception&) {
        return;  // gone meanwhile
    }
    const DeviceConfiguration::Change change = configuration_.modify(set, largest);
    if (change.refusedLength != 0) {
        log_.line("setup change from handle %d refused: its answer would take %u bytes, a connection sends %u at most",
                  static_cast<int>(handle), static_cast<unsigned>(change.refusedLength),
                  static_cast<unsigned>(largest));
    }
    answer<Packets::ConfigurationModifyResponse>(handle, change.result);
}

void SimRecorder::onRequestStreamValidValue(std::int32_t handle, std::uint32_t key) {
    answer<Packets::ResponseStreamValidValue>(handle, configuration_.validValues(static_cast<std::uint8_t>(key)));
}

void SimRecorder::onRequestSetupValidValueCondition(std::int32_t handle, const G2SetupValidValueCondition& condition) {
    G2SetupValidValueCondition reply = condition;
    reply.validValue = configuration_.validValues(condition.conditionKey);
    answer<Packets::SetupValidValueCondition>(handle, reply);
}

void SimRecorder::onRequestDesktopCameraStatus(std::int32_t handle) {
    answer<Packets::DesktopCameraStatus>(handle, state_.desktopCameraStatus);
}

void SimRecorder::onType424(std::int32_t handle) {
    answer<Packets::Type425>(handle, Bytes(state_.descriptionBytes));
}

void SimRecorder::onType426(std::int32_t handle, Bytes bytes) { answer<Packets::Type427>(handle, bytes); }

void SimRecorder::onType428(std::int32_t handle, Bytes bytes) { answer<Packets::Type429>(handle, bytes); }

void SimRecorder::onType479(std::int32_t handle) { answer<Packets::Type480>(handle, state_.description); }

void SimRecorder::onRequestRegCameraMapExportRequest(std::int32_t handle) {
    answer<Packets::CameraRegInfoMap>(handle, state_.cameraRegistrations);
}

void SimRecorder::onRequestRegCameraMapImportRequest(std::int32_t handle, const G2CameraRegInfoMap& map) {
    G2CameraRegInfoImportResult result;
    result.map = state_.cameraRegistrations;
    for (const auto& [key, camera] : map.cameras) {
        result.results[key].code = camera.networkInfoLost ? kImportUnreadable : kImportTaken;
        if (!camera.networkInfoLost) result.map.cameras[key] = camera;
    }
    answer<Packets::CameraRegInfoImportResult>(handle, result);
}

void SimRecorder::onVantor2ControlCommand(std::int32_t handle, const G2Vantor2ControlCommand& command) {
    G2Vantor2ControlCommandResult result;
    result.command = command.command;
    result.target = command.target;
    result.protectedText1 = state_.pairedDeviceTexts[0];
    result.protectedText2 = state_.pairedDeviceTexts[1];
    result.time = G2Time::now();
    try {
        sendVantor2ControlCommandResult(handle, result);
    } catch (const G2Exception&) {
        log_.line("answer 444 to handle %d not sent", static_cast<int>(handle));
    }
}

// ---- maintenance -------------------------------------------------------------------------------

bool SimRecorder::isPassword(const G2Secret& secret) const {
    return secret == password_;
}

void SimRecorder::onCrmLoginRequest(std::int32_t handle, const G2CrmLoginRequest& request) {
    G2CrmLoginResponse response;
    response.requestCode = request.requestCode;
    const bool accepted = isPassword(request.text);
    response.resultCode = accepted ? kMaintenanceDone : kMaintenanceRefused;
    log_.line("support login on handle %d: %s", static_cast<int>(handle), accepted ? "accepted" : "refused");
    answer<Packets::CrmLoginResponse>(handle, response);
}

void SimRecorder::onCrmRemoteControlRequest(std::int32_t handle, const G2CrmRemoteControlRequest& request) {
    G2CrmRemoteControlResponse response;
    response.requestCode = request.requestCode;
    response.option = request.option;
    response.text1 = state_.description;
    answer<Packets::CrmRemoteControlResponse>(handle, response);
}

void SimRecorder::onSelfDiagnosisRequest(std::int32_t handle, const G2SelfDiagnosisRequest& request) {
    G2SelfDiagnosisResponse response;
    response.requestCode = request.requestCode;
    response.text = state_.diagnostics;
    response.time = G2Time::now();
    for (const auto& [channel, status] : state_.failoverStatus.channels) response.channels.channels.insert(channel);
    response.flag = true;
    answer<Packets::SelfDiagnosisResponse>(handle, response);
}

void SimRecorder::onSelfDiagnosisListRequest(std::int32_t handle, const G2SelfDiagnosisListRequest& request) {
    G2SelfDiagnosisListResponse response;
    response.requestCode = request.requestCode;
    response.items = state_.selfDiagnosisReports;
    answer<Packets::SelfDiagnosisListResponse>(handle, response);
}

void SimRecorder::onSelfDiagnosisReportRequest(std::int32_t handle, const G2SelfDiagnosisReportRequest& request) {
    G2SelfDiagnosisReportResponse response;
    response.requestCode = request.requestCode;
    response.reportId = request.reportId;
    response.resultCode = kMaintenanceNotFound;
    for (const G2SelfDiagnosisListResponse::Item& report : state_.selfDiagnosisReports) {
        if (report.reportId != request.reportId) continue;
        response.resultCode = kMaintenanceDone;
        response.text = report.text;
        response.time = report.time;
    }
    answer<Packets::SelfDiagnosisReportResponse>(handle, response);
}

void SimRecorder::onDeviceFailoverRequest(std::int32_t handle, const G2DeviceFailoverRequest& request) {
    G2DeviceFailoverResponse response;
    response.requestCode = request.requestCode;
    response.channels = request.channels;
    response.flag = request.flag;
    answer<Packets::DeviceFailoverResponse>(handle, response);
}

void SimRecorder::onElevatorStatusInfo(std::int32_t handle, std::uint32_t value, const G2ElevatorStatusInfo& info) {
    log_.line("elevator %d status on handle %d", static_cast<int>(info.elevatorNumber), static_cast<int>(handle));
    answer<Packets::ResponseElevatorStatusInfo>(handle, value);
}

void SimRecorder::onRequestPasswordReissueStartRequest(std::int32_t handle,
                                                       const G2PasswordReissueStartRequest& /*request*/) {
    G2PasswordReissueStartResponse response;
    response.status.text1 = state_.description;
    answer<Packets::PasswordReissueStartResponse>(handle, response);
}

void SimRecorder::onRequestPasswordReissueStatusRequest(std::int32_t handle,
                                                        const G2PasswordReissueStatusRequest& /*request*/) {
    G2PasswordReissueStatusResponse response;
    response.status.text1 = state_.description;
    answer<Packets::PasswordReissueStatusResponse>(handle, response);
}

void SimRecorder::onRequestPasswordReissueAuthConfirmRequest(std::int32_t handle,
                                                             const G2PasswordReissueAuthConfirmRequest& request) {
    G2PasswordReissueAuthConfirmResponse response;
    response.byte1 = isPassword(request.text1) ? kMaintenanceDone : kMaintenanceRefused;
    answer<Packets::PasswordReissueAuthConfirmResponse>(handle, response);
}

void SimRecorder::onRequestPasswordReissueRequest(std::int32_t handle, const G2PasswordReissueRequest& request) {
    G2PasswordReissueResponse response;
    response.byte1 = isPassword(request.text1) ? kMaintenanceDone : kMaintenanceRefused;
    answer<Packets::PasswordReissueResponse>(handle, response);
}

void SimRecorder::onRequestPasswordReissueCancelRequest(std::int32_t handle,
                                                        const G2PasswordReissueCancelRequest& /*request*/) {
    answer<Packets::PasswordReissueCancelResponse>(handle, G2PasswordReissueCancelResponse());
}

void SimRecorder::onRequestFishEyeControl(std::int32_t handle, const G2FishEyeControl& control) {
    log_.line("fisheye command %d on handle %d", static_cast<int>(control.fisheyeCommand), static_cast<int>(handle));
}

void SimRecorder::onRegisterStatusRequest(std::int32_t handle, const G2RegisterStatusRequest& request) {
    G2RegisterStatusResponse response;
    response.byte1 = request.byte1;
    response.statuses = state_.registrations;
    answer<Packets::RegisterStatusResponse>(handle, response);
}

void SimRecorder::onRegisterRequest(std::int32_t handle, const G2RegisterRequest& request) {
    G2RegisterResponse response;
    response.byte1 = request.byte1;
    for (const auto& [key, entry] : request.requests) response.results[key].text2 = entry.text1;
    answer<Packets::RegisterResponse>(handle, response);
}

void SimRecorder::onLog(std::int32_t handle, const G2Log& log) {
    log_.line("log record of %d types on handle %d", static_cast<int>(log.types.size()), static_cast<int>(handle));
}

void SimRecorder::onOperationCommand(std::int32_t handle, const G2OperationCommand& command) {
    log_.line("operation %d with %d analytics commands on handle %d", static_cast<int>(command.operationKind),
              static_cast<int>(command.vaCommands.size()), static_cast<int>(handle));
}

namespace {

G2TwoFactorAuthenticationResult twoFactorResult(const G2TwoFactorAuthentication& request, bool accepted) {
    G2TwoFactorAuthenticationResult result;
    result.byte1 = request.byte1;
    result.byte2 = accepted ? kMaintenanceDone : kMaintenanceRefused;
    return result;
}

}  // namespace

void SimRecorder::onType430(std::int32_t handle, const G2TwoFactorAuthentication& request) {
    answer<Packets::TwoFactorAuthenticationResult431>(handle, twoFactorResult(request, isPassword(request.text3)));
}

void SimRecorder::onType432(std::int32_t handle, const G2TwoFactorAuthentication& request) {
    answer<Packets::TwoFactorAuthenticationResult433>(handle, twoFactorResult(request, isPassword(request.text3)));
}

void SimRecorder::onTwoFactorAuthenticationCancelRequest(std::int32_t handle,
                                                         const G2TwoFactorAuthenticationCancelRequest& request) {
    G2TwoFactorAuthenticationCancelResult result;
    result.byte1 = request.byte1;
    answer<Packets::TwoFactorAuthenticationCancelResult>(handle, result);
}

void SimRecorder::onType441(std::int32_t handle) {
    G2DiagnosticsResult result;
    result.text = state_.diagnostics;
    answer<Packets::Type442>(handle, result);
}

void SimRecorder::onRequestNvrFailoverCommand(std::int32_t handle, const G2NvrFailoverCommand& command) {
    answer<Packets::NvrFailoverCommand>(handle, command);
}

void SimRecorder::onRequestNvrFailoverStatus(std::int32_t handle) {
    answer<Packets::NvrFailoverStatus>(handle, state_.failoverStatus);
}

void SimRecorder::onTroubleshootingDumpCmdRequest(std::int32_t handle, const G2TroubleshootingDumpCmdRequest& request) {
    G2TroubleshootingDumpCmdResponse response;
    response.byte1 = request.byte1;
    response.word3 = static_cast<std::uint16_t>(state_.dumps.size());
    answer<Packets::TroubleshootingDumpCmdResponse>(handle, response);
}

void SimRecorder::onTroubleshootingDumpListRequest(std::int32_t handle,
                                                   const G2TroubleshootingDumpListRequest& request) {
    G2TroubleshootingDumpListResponse response;
    response.byte1 = request.byte1;
    response.items = state_.dumps;
    answer<Packets::TroubleshootingDumpListResponse>(handle, response);
}

void SimRecorder::onTroubleshootingDumpFileRequest(std::int32_t handle,
                                                   const G2TroubleshootingDumpFileRequest& request) {
    G2TroubleshootingDumpFileResponse response;
    response.byte1 = request.byte1;
    response.word2 = kMaintenanceNotFound;
    response.text5 = request.text3;
    for (const G2TroubleshootingDumpListResponse::Item& dump : state_.dumps) {
        if (dump.text2 != request.text3) continue;
        response.word2 = kMaintenanceDone;
        response.number4 = static_cast<std::uint32_t>(std::min<std::uint64_t>(dump.number4, 0xFFFFFFFFu));
    }
    answer<Packets::TroubleshootingDumpFileResponse>(handle, response);
}

void SimRecorder::onTroubleshootingDumpQueryRequest(std::int32_t handle,
                                                    const G2TroubleshootingDumpQueryRequest& request) {
    G2TroubleshootingDumpQueryResponse response;
    response.byte1 = request.byte1;
    response.word3 = static_cast<std::uint16_t>(state_.dumps.size());
    response.byte5 = 100;
    answer<Packets::TroubleshootingDumpQueryResponse>(handle, response);
}

void SimRecorder::onType472(std::int32_t handle, std::int32_t value, const G2SelfAdjustVideoSetting& setting) {
    log_.line("self-adjusting setting %d of type %d on handle %d", static_cast<int>(value),
              static_cast<int>(setting.type), static_cast<int>(handle));
}

void SimRecorder::onRequestSelfAdjustVideoSettingStatus(std::int32_t handle, std::int32_t value) {
    answer<Packets::SelfAdjustVideoSettingStatus>(handle, value, state_.selfAdjustVideoSettings);
}

void SimRecorder::onRequestRemoteCheck(std::int32_t handle) {
    answer<Packets::RemoteCheck>(handle, state_.remoteCheck);
}

// ---- device upgrades and file transfers ---------------------------------------------------------

void SimRecorder::onUpgradeDeviceCheckRequest(std::int32_t handle, const G2UpgradeDeviceCheckRequest& /*request*/) {
    const std::uint8_t cameras = productCameraCount(product_.get());
    G2UpgradeDeviceCheckResponse response(cameras);
    G2UpgradeDeviceInfo recorder;
    recorder.text1 = product_->name;
    recorder.text2 = product_->softwareVersion;
    recorder.fileInfo.targetKind = kUpgradeTargetRecorder;
    recorder.fileInfo.targetIndex = 0;
    response.devices[{kUpgradeTargetRecorder, 0}] = recorder;
    for (std::int32_t i = 0; i < cameras; ++i) {
        G2UpgradeDeviceInfo camera;
        camera.text1 = G2String::formatted(u"camera %d", i + 1);
        camera.fileInfo.targetKind = kUpgradeTargetCamera;
        camera.fileInfo.targetIndex = i;
        response.devices[{kUpgradeTargetCamera, i}] = camera;
    }
    response.targetKind = kUpgradeTargetRecorder;
    response.targetIndex = 0;
    answer<Packets::UpgradeDeviceCheckResponse>(handle, response);
}

void SimRecorder::onUpgradeDeviceRequest(std::int32_t handle, const G2UpgradeDeviceRequest& request) {
    G2UpgradeDeviceStatus status;
    status.legacyTarget = toLegacyTarget(request.targetKind, request.targetIndex, productCameraCount(product_.get()));
    status.byte2 = 0;
    status.flag3 = true;
    log_.line("device upgrade: handle %d, target %u/%d", static_cast<int>(handle),
              static_cast<unsigned>(request.targetKind), static_cast<int>(request.targetIndex));
    answer<Packets::ResponseUpgradeDevice>(handle, status);
}

void SimRecorder::onUpgradeDeviceCancelRequest(std::int32_t handle) {
    G2UpgradeDeviceCancelResponse response;
    response.legacyTarget = 0;
    answer<Packets::UpgradeDeviceCancelResponse>(handle, response);
}

void SimRecorder::onFileTransferChunkData(std::int32_t handle, const G2FileTransferChunkData& chunk) {
    G2FileTransferChunkAck ack;
    ack.text2 = chunk.text2;
    ack.byte1 = transfers_.piece(handle, chunk.text2, chunk.number3, chunk.data.data(), chunk.data.size(),
                                 chunk.flag5);
    if (ack.byte1 == FileTransfers::kTaken && chunk.flag5) {
        log_.line("file received: handle %d, %llu bytes", static_cast<int>(handle),
                  static_cast<unsigned long long>(chunk.number3 + chunk.length()));
    }
    answer<Packets::FileTransferChunkAck>(handle, ack);
}

void SimRecorder::onFileTransferCancelRequest(std::int32_t handle, const G2FileTransferCancelRequest& request) {
    G2FileTransferCancelResponse response;
    response.text2 = request.text2;
    response.byte1 = transfers_.cancel(handle) ? FileTransfers::kTaken : FileTransfers::kRefused;
    answer<Packets::FileTransferCancelResponse>(handle, response);
}

void SimRecorder::onRequestNetworkAlarmRequest(std::int32_t handle, const G2NetworkAlarmInfoRequest& request) {
    G2NetworkAlarmInfoResponse response;
    response.infoKind = request.infoKind;
    response.infoStatus = 0;
    response.infoValue = request.infoValue;
    response.alarmEvent = state_.networkAlarm;
    answer<Packets::NetworkAlarmInfoResponse>(handle, response);
    try {
        sendObject(handle, state_.networkAlarm);
    } catch (const G2Exception&) {
        log_.line("event %d to handle %d not sent", static_cast<int>(state_.networkAlarm.code), static_cast<int>(handle));
    }
}

// ---- firmware upload ---------------------------------------------------------------------------

void SimRecorder::onUpgradeHeader(std::int32_t handle, const UpgradeFileHeader& header) {
    upgrade_.onHeader(handle, header.words[0]);
}

bool SimRecorder::onUpgradeData(std::int32_t handle, std::uint32_t offset, std::uint8_t last, Bytes data) {
    std::string why;
    if (upgrade_.onChunk(handle, offset, last, data.size(), why)) return true;
    log_.line("closing handle %d: %s", static_cast<int>(handle), why.c_str());
    try {
        disconnect(handle, false, false);
    } catch (const G2Exception&) {
        // Gone already.
    }
    return false;
}

bool SimRecorder::onUpgradeCancel(std::int32_t handle) {
    upgrade_.onCancel(handle);
    return true;
}

void SimRecorder::sendUpgradeResponse(std::int32_t handle, std::int32_t type, std::int32_t code) {
    answer<Packets::UpgradeResponse>(handle, static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(code));
}

void SimRecorder::closeForRestart(std::int32_t handle) {
    try {
        // What is queued (the "finished" answer) goes out before the close.
        disconnect(handle, true, false);
    } catch (const G2Exception&) {
        // The client closed first.
    }
}

}  // namespace Ovix::Sim
