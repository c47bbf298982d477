// The sim-recorder program on 127.0.0.1: a client facade logs in to it and
// finds the product kind and service ports it was started with; a wrong
// password is refused with reason 4; it stops on SIGTERM and by itself after
// --max-seconds; its output never shows the password; wrong usage and a port
// in use end it with status 2 and 1.
//
// Firmware uploads from the login client: files of the sizes that matter and
// the program's own upgrade file run to "finished", after which the recorder
// closes the connection as a restarting device does (the success is posted
// before the disconnection); a cancel stops the upload and a new one on the
// same connection runs from the start, and a chunk request still waiting its
// turn is dropped; --upgrade-error answers the header with its code, a header
// without the magic gets "invalid format". Malformed upload packets from a
// raw client close only that connection, and the recorder goes on serving.
//
// The catalogue's requests (files, values, statuses, texts and bytes) are
// answered from the recorder's device state, each round-tripped by a client.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "control/LoginClientFacade.h"
#include "control/LoginClientMessages.h"
#include "control/Tolvaris_LoginClient.h"
#include "control/support/LoginDevice.h"
#include "core/archive/G2Archive.h"
#include "pemra/Packet.h"
#include "product/models/G2ModelKit.h"
#include "pemra/SelectDispatcher.h"
#include "pemra/SocketAddress.h"
#include "support/Eventually.h"
#include "support/OwnStandardInput.h"
#include "support/ServerTestSupport.h"
#include "support/StartProgram.h"
#include "support/TestClientFacade.h"
#include "tarvik/ClientSession.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/Packets.h"

#ifndef OVIX_SIM_RECORDER
#error "OVIX_SIM_RECORDER must name the sim-recorder program"
#endif

using namespace Ovix;
using namespace OvixTest;
using namespace std::chrono_literals;

namespace {

const char kPassword[] = "s3cret-Pa55word";

// A private temporary directory, removed with its files.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/ovix-simrec-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made != nullptr) path_ = made;
    }
    ~TempDir() {
        for (const std::string& file : files_) ::unlink(file.c_str());
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    std::string write(const std::string& name, const std::string& content) {
        const std::string file = path_ + "/" + name;
        std::ofstream out(file, std::ios::binary);
        out << content;
        out.close();
        ::chmod(file.c_str(), 0600);
        files_.push_back(file);
        return file;
    }
    std::string file(const std::string& name) {
        const std::string file = path_ + "/" + name;
        files_.push_back(file);
        return file;
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The port of "listening on 127.0.0.1:PORT"; 0 when the line is not that.
std::uint16_t portOf(const std::string& line) {
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.compare(0, prefix.size(), prefix) != 0) return 0;
    return static_cast<std::uint16_t>(std::strtoul(line.c_str() + prefix.size(), nullptr, 10));
}

// One run of the program: standard output through a pipe, standard error to
// a file, standard input from /dev/null (a password it lacks is never asked
// for on the terminal the tests may run in).
class SimProcess {
public:
    SimProcess(const std::vector<std::string>& args, const std::string& errorFile, const char* passwordEnv) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        out_ = fds[0];
        std::vector<std::string> argv{OVIX_SIM_RECORDER};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> password;
        if (passwordEnv != nullptr) password.push_back(std::string("SIM_RECORDER_PASSWORD=") + passwordEnv);
        const int errors = outputFile(errorFile);
        if (errors >= 0) {
            pid_ = startProgram(argv, {.out = fds[1], .err = errors},
                                environmentWith(password, {"SIM_RECORDER_PASSWORD"}));
            ::close(errors);
        }
        ::close(fds[1]);
    }
    ~SimProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // The port of the first line, "listening on 127.0.0.1:PORT"; 0 when the
    // program did not start or its first line is not that (line holds it).
    std::uint16_t listeningPort(std::string& line) {
        line.clear();
        return started() && firstLine(line) ? portOf(line) : 0;
    }

    // The first line of standard output (without its newline); false on
    // time-out or end of output.
    bool firstLine(std::string& line, std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        line.clear();
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char c = 0;
            if (::read(out_, &c, 1) != 1) return false;
            if (c == '\n') return true;
            line.push_back(c);
        }
    }

    // Waits for the exit; the exit status, or -1 on time-out or a signal.
    int waitExit(std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    int terminate() {
        ::kill(pid_, SIGTERM);
        return waitExit();
    }

    // What is left on standard output (after the exit).
    std::string restOfOutput() {
        std::string rest;
        char buffer[512];
        ssize_t n = 0;
        while ((n = ::read(out_, buffer, sizeof buffer)) > 0) rest.append(buffer, static_cast<std::size_t>(n));
        return rest;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
};

// A test client that writes down every answer of the catalogue the recorder gives.
class AnsweredClient : public TestClientFacade {
    // The categories of a set, its remote-control product and its product code.
    static std::string setup(const ConfigurationSet& set) {
        std::string line;
        for (const auto& c : set.configurationCategory.subCategories) line += " " + std::to_string(c.type);
        return line + " remote=" + std::to_string(set.remoteControlConfig.remoteControlProduct) +
               (set.product != 0 ? " product" : " no product");
    }

public:
    using TestClientFacade::TestClientFacade;
    // The dispatcher's workers call back into this part: stop before it goes.
    ~AnsweredClient() override { stop(); }

    void onResponseFileList(std::int32_t, const G2String& folder, const std::vector<G2String>& names,
                            Bytes bytes) override {
        std::string line = "293 " + folder.toNarrow();
        for (const G2String& n : names) line += " " + n.toNarrow();
        add(line + " " + std::to_string(bytes.size()));
    }
    void onFile(std::int32_t, const G2String& name, Bytes first, bool flag, Bytes second) override {
        add("295 " + name.toNarrow() + " " + text(first) + " " + (flag ? "1" : "0") + " " +
            std::to_string(second.size()));
    }
    void onFileError(std::int32_t, const G2String& name, std::int32_t code, Bytes) override {
        add("296 " + name.toNarrow() + " " + std::to_string(code));
    }
    void onResponseDeleteFileResult(std::int32_t, const G2String& name, std::int32_t code, Bytes) override {
        add("299 " + name.toNarrow() + " " + std::to_string(code));
    }
    void onResponseStreamValidValueSet(std::int32_t, std::uint32_t value) override {
        add("340 " + std::to_string(value));
    }
    void onConfigurationSet(std::int32_t, const ConfigurationSet& set) override {
        add("311" + setup(set));
    }
    void onConfigurationModifyResult(std::int32_t, const ConfigurationModifyResult& result) override {
        std::string line = "313";
        for (const auto& r : result.results) line += " " + std::to_string(r.type) + "=" + std::to_string(r.result);
        add(line + " |" + (result.modifiedSet ? setup(*result.modifiedSet) : std::string(" no set")));
    }
    void onResponseStreamValidValue(std::int32_t, const G2SetupValidValue& node) override {
        add("332 " + std::to_string(node.key) + " " + node.description.toNarrow());
    }
    void onSetupValidValueCondition(std::int32_t, const G2SetupValidValueCondition& c) override {
        add("362 " + std::to_string(c.conditionCode) + " " + std::to_string(c.validValue.key) + " " +
            c.validValue.description.toNarrow());
    }
    void onDesktopCameraStatus(std::int32_t, const G2DesktopCameraStatus& status) override {
        add("356 " + std::to_string(status.values.size()));
    }
    void onType425(std::int32_t, Bytes bytes) override { add("425 " + text(bytes)); }
    void onType427(std::int32_t, Bytes bytes) override { add("427 " + text(bytes)); }
    void onType429(std::int32_t, Bytes bytes) override { add("429 " + text(bytes)); }
    void onType480(std::int32_t, const G2String& description) override { add("480 " + description.toNarrow()); }
    void onCameraRegInfoMap(std::int32_t, const G2CameraRegInfoMap& map) override { add("380" + cameras(map)); }
    void onCameraRegInfoImportResult(std::int32_t, const G2CameraRegInfoImportResult& result) override {
        std::string line = "382";
        for (const auto& [key, r] : result.results) line += " " + std::to_string(key) + "=" + std::to_string(r.code);
        add(line + " |" + cameras(result.map));
    }
    void onVantor2ControlCommandResult(std::int32_t, const G2Vantor2ControlCommandResult& r) override {
        add("444 " + std::to_string(r.command) + " " + std::to_string(r.target) + " " + std::to_string(r.result) +
            " " + r.protectedText1.toNarrow() + " / " + r.protectedText2.toNarrow() +
            (r.textsDecrypted ? "" : " (not decrypted)"));
    }

    void onNetworkAlarmInfoResponse(std::int32_t, const G2NetworkAlarmInfoResponse& r) override {
        add("348 " + std::to_string(r.infoKind) + " " + std::to_string(r.infoStatus) + " " +
            std::to_string(r.infoValue) + " " + alarm(r.alarmEvent));
    }
    // Events arrive as the class their code names.
    void onObject(std::int32_t, G2Object* object) override {
        const auto* event = dynamic_cast<const G2NetworkAlarmEvent*>(object);
        add(event != nullptr ? "5200 " + alarm(*event) : std::string("5200 not an alarm"));
    }

    void onCrmLoginResponse(std::int32_t, const G2CrmLoginResponse& r) override {
        add("342 " + std::to_string(r.requestCode) + " " + std::to_string(r.resultCode));
    }
    void onCrmRemoteControlResponse(std::int32_t, const G2CrmRemoteControlResponse& r) override {
        add("334 " + std::to_string(r.requestCode) + " " + std::to_string(r.option) + " " + r.text1.toNarrow());
    }
    void onSelfDiagnosisResponse(std::int32_t, const G2SelfDiagnosisResponse& r) override {
        add("336 " + r.text.toNarrow() + " " + std::to_string(r.channels.channels.size()) + " " +
            (r.time.isValid() ? "timed" : "untimed"));
    }
    void onSelfDiagnosisListResponse(std::int32_t, const G2SelfDiagnosisListResponse& r) override {
        std::string line = "344";
        for (const auto& item : r.items) line += " " + std::to_string(item.reportId) + "=" + item.text.toNarrow();
        add(line);
    }
    void onSelfDiagnosisReportResponse(std::int32_t, const G2SelfDiagnosisReportResponse& r) override {
        add("346 " + std::to_string(r.reportId) + " " + std::to_string(r.resultCode) + " " + r.text.toNarrow());
    }
    void onDeviceFailoverResponse(std::int32_t, const G2DeviceFailoverResponse& r) override {
        add("338 " + std::to_string(r.channels.channels.size()) + " " + (r.flag ? "1" : "0"));
    }
    void onResponseElevatorStatusInfo(std::int32_t, std::uint32_t value) override {
        add("361 " + std::to_string(value));
    }
    void onPasswordReissueStartResponse(std::int32_t, const G2PasswordReissueStartResponse& r) override {
        add("365 " + std::to_string(r.byte1) + " " + r.status.text1.toNarrow());
    }
    void onPasswordReissueStatusResponse(std::int32_t, const G2PasswordReissueStatusResponse& r) override {
        add("367 " + std::to_string(r.byte2) + " " + r.status.text1.toNarrow());
    }
    void onPasswordReissueAuthConfirmResponse(std::int32_t, const G2PasswordReissueAuthConfirmResponse& r) override {
        add("369 " + std::to_string(r.byte1));
    }
    void onPasswordReissueResponse(std::int32_t, const G2PasswordReissueResponse& r) override {
        add("371 " + std::to_string(r.byte1));
    }
    void onPasswordReissueCancelResponse(std::int32_t, const G2PasswordReissueCancelResponse& r) override {
        add("373 " + std::to_string(r.byte1));
    }
    void onRegisterStatusResponse(std::int32_t, const G2RegisterStatusResponse& r) override {
        std::string line = "391 " + std::to_string(r.byte1);
        for (const auto& [key, status] : r.statuses) line += " " + std::to_string(key) + "=" + status.text3.toNarrow();
        add(line);
    }
    void onRegisterResponse(std::int32_t, const G2RegisterResponse& r) override {
        std::string line = "393 " + std::to_string(r.byte1);
        for (const auto& [key, result] : r.results) line += " " + std::to_string(key) + "=" + result.text2.toNarrow();
        add(line);
    }
    void onTwoFactorAuthenticationResult431(std::int32_t, const G2TwoFactorAuthenticationResult& r) override {
        add("431 " + std::to_string(r.byte1) + " " + std::to_string(r.byte2));
    }
    void onTwoFactorAuthenticationResult433(std::int32_t, const G2TwoFactorAuthenticationResult& r) override {
        add("433 " + std::to_string(r.byte1) + " " + std::to_string(r.byte2));
    }
    void onTwoFactorAuthenticationCancelResult(std::int32_t, const G2TwoFactorAuthenticationCancelResult& r) override {
        add("437 " + std::to_string(r.byte1));
    }
    void onType442(std::int32_t, const G2DiagnosticsResult& r) override { add("442 " + r.text.toNarrow()); }
    void onNvrFailoverCommand(std::int32_t, const G2NvrFailoverCommand& c) override {
        add("446 " + std::to_string(c.commandCode) + " " + std::to_string(c.data.size()));
    }
    void onNvrFailoverStatus(std::int32_t, const G2NvrFailoverStatus& status) override {
        std::string line = "448";
        for (const auto& [channel, s] : status.channels)
            line += " " + std::to_string(channel) + "=" + s.text.toNarrow();
        add(line);
    }
    void onTroubleshootingDumpCmdResponse(std::int32_t, const G2TroubleshootingDumpCmdResponse& r) override {
        add("461 " + std::to_string(r.byte1) + " " + std::to_string(r.word3));
    }
    void onTroubleshootingDumpListResponse(std::int32_t, const G2TroubleshootingDumpListResponse& r) override {
        std::string line = "463";
        for (const auto& item : r.items) line += " " + item.text2.toNarrow() + ":" + std::to_string(item.number4);
        add(line);
    }
    void onTroubleshootingDumpFileResponse(std::int32_t, const G2TroubleshootingDumpFileResponse& r) override {
        add("465 " + r.text5.toNarrow() + " " + std::to_string(r.word2) + " " + std::to_string(r.number4));
    }
    void onTroubleshootingDumpQueryResponse(std::int32_t, const G2TroubleshootingDumpQueryResponse& r) override {
        add("476 " + std::to_string(r.word3) + " " + std::to_string(r.byte5));
    }
    void onSelfAdjustVideoSettingStatus(std::int32_t, std::int32_t value,
                                        const G2SelfAdjustVideoSettingStatus& status) override {
        add("478 " + std::to_string(value) + " " + std::to_string(status.settings.size()) + " " +
            std::to_string(status.statusByte));
    }
    void onRemoteCheck(std::int32_t, const G2RemoteCheck& check) override {
        add("491 " + std::to_string(check.list20.size()) + " " + check.text25.toNarrow());
    }

    // Upgrade targets as the handler sees them: "kind/index legacy".
    void onUpgradeDeviceCheckResponse(std::int32_t, const G2UpgradeDeviceCheckResponse& r) override {
        std::string line = "385";
        for (const auto& [pair, info] : r.devices) line += " " + target(pair.first, pair.second, -1);
        add(line + " own " + target(r.targetKind, r.targetIndex, r.legacyTarget));
    }
    void onResponseUpgradeDevice(std::int32_t, const G2UpgradeDeviceStatus& s) override {
        add("389 " + target(s.targetKind, s.targetIndex, s.legacyTarget) + (s.flag3 ? " started" : ""));
    }
    void onUpgradeDeviceCancelResponse(std::int32_t, const G2UpgradeDeviceCancelResponse& r) override {
        add("387 " + target(r.targetKind, r.targetIndex, r.legacyTarget));
    }
    void onFileTransferChunkAck(std::int32_t, const G2FileTransferChunkAck& ack) override {
        add("471 " + ack.text2.toNarrow() + " " + std::to_string(ack.byte1));
    }
    void onFileTransferCancelResponse(std::int32_t, const G2FileTransferCancelResponse& r) override {
        add("474 " + r.text2.toNarrow() + " " + std::to_string(r.byte1));
    }

    // Waits (20 s at most) for n answers in all; a copy of them.
    std::vector<std::string> waitForAnswers(std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(answersMutex_);
                if (answers_.size() >= n || std::chrono::steady_clock::now() > deadline) return answers_;
            }
            std::this_thread::sleep_for(5ms);
        }
    }

private:
    static std::string text(Bytes bytes) { return std::string(bytes.begin(), bytes.end()); }
    static std::string target(std::uint32_t kind, std::int32_t index, std::int32_t legacy) {
        std::string t = std::to_string(kind) + "/" + std::to_string(index);
        return legacy == -1 ? t : t + " legacy " + std::to_string(legacy);
    }
    static std::string alarm(const G2NetworkAlarmEvent& e) {
        return std::to_string(e.code) + ":" + e.text.toNarrow() + ":" + std::to_string(e.alarmNumber) + ":" +
               std::to_string(e.alarmId);
    }
    // " key:address:user:password" per camera; a camera whose login did not
    // decrypt shows "lost".
    static std::string cameras(const G2CameraRegInfoMap& map) {
        std::string line;
        for (const auto& [key, camera] : map.cameras) {
            const G2NetworkInfo& n = camera.networkInfo;
            line += " " + std::to_string(key) + ":" + n.address.toNarrow() + ":" + n.userId.toNarrow() + ":" +
                    G2String(n.password.units()).toNarrow() + (camera.networkInfoLost ? ":lost" : "");
        }
        return line;
    }
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(answersMutex_);
        answers_.push_back(line);
    }

    std::mutex answersMutex_;
    std::vector<std::string> answers_;
};

// The service ports a login found: watch, search, admin, audio and web.
std::vector<int> servicePorts(const ConnectedSnapshot& s) {
    return {s.ports[ServerNetworkInfo::kWatchPort], s.ports[ServerNetworkInfo::kSearchPort],
            s.ports[ServerNetworkInfo::kAdminPort], s.ports[ServerNetworkInfo::kAudioPort],
            s.ports[ServerNetworkInfo::kWebPort]};
}

// A client facade on its own dispatcher.
class Client {
public:
    // dataQueue: the bytes its connections can have on their way at once.
    explicit Client(std::uint32_t dataQueue = 65536) : dispatcher(4, 0, G2String(u"SimRecClient"), dataQueue, 4096) {
        dispatcher.setPassTimeout(100);
        facade = std::make_unique<AnsweredClient>(4, dispatcher, 20000);
        facade->start();
    }
    AnsweredClient& answered() { return static_cast<AnsweredClient&>(*facade); }
    ~Client() { facade.reset(); }

    // Logs in; true with the snapshot, false with the disconnect.
    bool login(std::uint16_t port, const char* password, ConnectedSnapshot& snapshot, DisconnectEvent& disconnect) {
        VersionInfo version;
        version.productType = 6;
        version.productCode = 1;
        version.versionText = u"0100";
        const ConnectInfo info(G2String(u"127.0.0.1"), port, G2String(u"admin"),
                               G2Secret::decode(password, G2Locale::Utf8), version, 0, 0,
                               0, 0, 5000, 0, 0, nullptr, nullptr);
        const std::size_t connects = facade->connects().size();
        const std::size_t disconnects = facade->disconnects().size();
        if (facade->connect(info, 0) < 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto c = facade->connects();
            if (c.size() > connects) {
                snapshot = c.back();
                return true;
            }
            const auto d = facade->disconnects();
            if (d.size() > disconnects) {
                disconnect = d.back();
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "the login did not end";
        return false;
    }
    // Logs in with the recorder's password; a fatal failure, with the
    // reason, when the login is refused.
    void logIn(std::uint16_t port, ConnectedSnapshot& snapshot) {
        DisconnectEvent d;
        ASSERT_TRUE(login(port, kPassword, snapshot, d)) << "reason " << d.reason;
    }

    SelectDispatcher dispatcher;
    std::unique_ptr<TestClientFacade> facade;
};

}  // namespace

TEST(ServerSimRecorder, ClientLogsInAndFindsProductAndPorts) {
    ScopedProductServices services;
    TempDir dir;
    const std::string passwordFile = dir.write("password", std::string(kPassword) + "\n");
    const std::string errors = dir.file("stderr");
    SimProcess sim({"--listen", "127.0.0.1:0", "--user", "admin", "--password-file", passwordFile, "--product",
                    "nvr16", "--ports", "1001,1002,1003,1004,1005", "--max-seconds", "120"},
                   errors, nullptr);
    std::string line;
    const std::uint16_t port = sim.listeningPort(line);
    ASSERT_NE(port, 0) << line;

    Client client;
    ConnectedSnapshot s;
    ASSERT_NO_FATAL_FAILURE(client.logIn(port, s));
    // Ports in the description's order: admin, watch, search, -, audio, web.
    EXPECT_EQ(servicePorts(s), (std::vector<int>{1001, 1002, 1003, 1004, 1005}));
    auto* nvr = dynamic_cast<G2ProductInfo_NVR*>(s.product.get());
    ASSERT_NE(nvr, nullptr);
    EXPECT_EQ(nvr->deviceCaps.cameraCount, 16);
    EXPECT_EQ(s.loginResult, 3);

    // It answers echo.
    client.facade->sendEchoRequest(s.handle, 0xCAFE);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (client.facade->echoReplies().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(client.facade->echoReplies(), std::vector<std::uint32_t>{0xCAFE});

    // A wrong password is refused as a device refuses it.
    ConnectedSnapshot ignored;
    DisconnectEvent d;
    ASSERT_FALSE(client.login(port, "wrong", ignored, d));
    EXPECT_EQ(d.reason, 4);

    EXPECT_EQ(sim.terminate(), 0);
    const std::string output = line + sim.restOfOutput() + readFile(errors);
    EXPECT_EQ(output.find(kPassword), std::string::npos);
    EXPECT_NE(output.find("logged in"), std::string::npos);
}

// The log is written by a thread of its own: every event still gives one
// whole line, in order, and nothing logged is lost when the recorder stops.
TEST(ServerSimRecorder, LogHasOneWholeLinePerEventInOrder) {
    ScopedProductServices services;
    TempDir dir;
    const std::string errors = dir.file("stderr");
    SimProcess sim({"--user", "admin", "--max-seconds", "120"}, errors, kPassword);
    std::string line;
    const std::uint16_t port = sim.listeningPort(line);
    ASSERT_NE(port, 0) << line;

    // One client each: its connection closes when it goes.
    constexpr int kLogins = 6;
    for (int i = 0; i < kLogins; ++i) {
        Client client;
        ConnectedSnapshot s;
        ASSERT_NO_FATAL_FAILURE(client.logIn(port, s));
    }
    Client client;
    ConnectedSnapshot ignored;
    DisconnectEvent refused;
    ASSERT_FALSE(client.login(port, "wrong", ignored, refused));
    EXPECT_EQ(sim.terminate(), 0);

    std::istringstream log(readFile(errors));
    int accepted = 0;
    int refusals = 0;
    int stops = 0;
    std::vector<std::string> acceptedHandles;
    std::vector<std::string> loggedIn;
    for (std::string text; std::getline(log, text);) {
        SCOPED_TRACE(text);
        if (text.rfind("login user=\"admin\" client=6/1/0100 method=", 0) == 0) {
            if (text.ends_with(": accepted")) {
                ++accepted;
                const std::size_t at = text.find(" on handle ") + 11;
                acceptedHandles.push_back(text.substr(at, text.find(':', at) - at));
            } else {
                EXPECT_TRUE(text.ends_with(": refused"));
                ++refusals;
            }
        } else if (text.rfind("logged in: handle ", 0) == 0) {
            loggedIn.push_back(text.substr(18));
            // Each login's lines come in order: its check, then its log-in.
            EXPECT_EQ(loggedIn.size(), acceptedHandles.size());
            EXPECT_EQ(loggedIn.back(), acceptedHandles.back());
        } else if (text == "stopping") {
            ++stops;
        } else {
            EXPECT_EQ(text.rfind("disconnected: handle ", 0), 0u) << "not a whole line of the log";
        }
    }
    EXPECT_EQ(accepted, kLogins);
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(static_cast<int>(loggedIn.size()), kLogins);
    EXPECT_EQ(stops, 1);
}

TEST(ServerSimRecorder, ProductKindsAndPasswordFromTheEnvironment) {
    struct Row {
        const char* kind;
        int cameras;
    };
    ScopedProductServices services;
    for (const Row row : {Row{"dvr4", 4}, Row{"ipcam", 1}}) {
        SCOPED_TRACE(row.kind);
        TempDir dir;
        SimProcess sim({"--user", "admin", "--product", row.kind, "--max-seconds", "120"}, dir.file("stderr"),
                       kPassword);
        std::string line;
        const std::uint16_t port = sim.listeningPort(line);
        ASSERT_NE(port, 0) << line;
        Client client;
        ConnectedSnapshot s;
        ASSERT_NO_FATAL_FAILURE(client.logIn(port, s));
        // The default ports.
        EXPECT_EQ(servicePorts(s), (std::vector<int>{8016, 10019, 8200, 8116, 12088}));
        auto* server = dynamic_cast<G2ProductInfo_VideoServer*>(s.product.get());
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->deviceCaps.cameraCount, row.cameras);
        if (std::string(row.kind) == "dvr4") {
            EXPECT_NE(dynamic_cast<G2ProductInfo_DVR*>(server), nullptr);
            EXPECT_EQ(dynamic_cast<G2ProductInfo_HybridDVR*>(server), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<G2ProductInfo_IpCamera*>(server), nullptr);
        }
        EXPECT_EQ(sim.terminate(), 0);
    }
}

TEST(ServerSimRecorder, LegacyClientLogsIn) {
    // A client that reads the product as a plain description sends the
    // legacy login; the recorder takes its password hashed.
    ScopedProductServices plain(false);
    TempDir dir;
    SimProcess sim({"--user", "admin", "--password-file", dir.write("pw", kPassword), "--max-seconds", "120"},
                   dir.file("stderr"), nullptr);
    std::string line;
    ASSERT_TRUE(sim.firstLine(line));
    Client client;
    ConnectedSnapshot s;
    DisconnectEvent d;
    ASSERT_TRUE(client.login(portOf(line), kPassword, s, d)) << "reason " << d.reason;
    ConnectedSnapshot ignored;
    ASSERT_FALSE(client.login(portOf(line), "s3cret-Pa", ignored, d));
    EXPECT_EQ(d.reason, 4);
    EXPECT_EQ(sim.terminate(), 0);
}

TEST(ServerSimRecorder, LegacyDevicesGiveTheClientTheirCatalogueProducts) {
    // A device whose hello reply ends after its version: the client builds
    // the product of its legacy type and code from the catalogue's rows.
    struct Case {
        const char* legacy;
        const char* designation;
        std::vector<std::uint32_t> codes;
        std::uint8_t cameras;
        bool audio;
    };
    const Case cases[] = {
        {"1/3", "G2ProductInfo_M200002", {1000, 200000, 200002}, 32, true},
        {"9/4", "G2ProductInfo_M10104", {1000, 10100, 10104}, 4, false},
        {"10/7", "G2ProductInfo_M10212", {1000, 10200, 10212}, 16, false},
        {"12/1", "G2ProductInfo_M140001", {1000, 140000, 140001}, 16, true},
        {"13/9", "G2ProductInfo_M150001", {1000, 150000, 150001}, 8, false},
        {"15/2", "G2ProductInfo_M160001", {1000, 160000, 160001}, 8, true},
        {"16/1", "G2ProductInfo_M190002", {1000, 190000, 190002}, 8, true},
        {"18/10", "G2ProductInfo_M60002", {1000, 60000, 60002}, 4, false},
        {"19/3", "G2ProductInfo_M20004", {20000, 20004}, 1, true},
        {"26/4", "G2ProductInfo_M90001", {1000, 90000, 90001}, 4, false},
        {"27/1", "G2ProductInfo_M110001", {1000, 110000, 110001}, 4, true},
        {"28/13", "G2ProductInfo_M111002", {1000, 110000, 111000, 111002}, 16, false},
        {"29/2", "G2ProductInfo_M120002", {1000, 120000, 120002}, 16, true},
        {"31/2", "G2ProductInfo_M111201", {1000, 110000, 111000, 111200, 111201}, 8, true},
    };
    ScopedProductServices services;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legacy);
        TempDir dir;
        SimProcess sim({"--user", "admin", "--legacy", c.legacy, "--max-seconds", "120"}, dir.file("stderr"),
                       kPassword);
        std::string line;
        const std::uint16_t port = sim.listeningPort(line);
        ASSERT_NE(port, 0) << line;
        Client client;
        ConnectedSnapshot s;
        ASSERT_NO_FATAL_FAILURE(client.logIn(port, s));
        ASSERT_NE(s.product, nullptr);
        EXPECT_EQ(modelDesignation(*s.product), G2String(c.designation));
        EXPECT_EQ(s.product->modelCodes, c.codes);
        auto* server = dynamic_cast<G2ProductInfo_VideoServer*>(s.product.get());
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->deviceCaps.cameraCount, c.cameras);
        EXPECT_EQ(!server->audioCodecInfo.codecs.empty(), c.audio);
        // What legacy firmware lacks is taken away.
        EXPECT_FALSE(server->remoteAccessableCaps.extendedLogin);
        EXPECT_EQ(sim.terminate(), 0);
    }
}

TEST(ServerSimRecorder, StopsByItselfAfterMaxSeconds) {
    TempDir dir;
    SimProcess sim({"--user", "admin", "--max-seconds", "1"}, dir.file("stderr"), kPassword);
    std::string line;
    ASSERT_TRUE(sim.firstLine(line));
    EXPECT_NE(portOf(line), 0);
    EXPECT_EQ(sim.waitExit(30s), 0);
}

TEST(ServerSimRecorder, WrongUsageAndPortInUse) {
    TempDir dir;
    // Without a password and nothing to prompt on, whatever input the tests
    // themselves run with.
    using Input = OwnStandardInput::Kind;
    for (const auto& [name, input] : {std::pair{"terminal", Input::kTerminal}, {"pipe", Input::kPipe},
                                      {"closed", Input::kClosed}}) {
        SCOPED_TRACE(std::string("no password, the tests' input a ") + name);
        const OwnStandardInput own(input);
        ASSERT_TRUE(own.ok());
        SimProcess sim({"--user", "admin"}, dir.file("e1"), nullptr);
        EXPECT_EQ(sim.waitExit(), 2);
    }
    {
        SCOPED_TRACE("unknown product");
        SimProcess sim({"--user", "admin", "--product", "toaster"}, dir.file("e2"), kPassword);
        EXPECT_EQ(sim.waitExit(), 2);
    }
    {
        SCOPED_TRACE("host name in --listen");
        SimProcess sim({"--user", "admin", "--listen", "localhost:0"}, dir.file("e3"), kPassword);
        EXPECT_EQ(sim.waitExit(), 2);
    }
    SimProcess first({"--user", "admin", "--max-seconds", "60"}, dir.file("e4"), kPassword);
    std::string line;
    ASSERT_TRUE(first.firstLine(line));
    const std::string errors = dir.file("e5");
    SimProcess second({"--user", "admin", "--listen", "127.0.0.1:" + std::to_string(portOf(line))}, errors,
                      kPassword);
    EXPECT_EQ(second.waitExit(), 1);
    EXPECT_NE(readFile(errors).find("cannot listen"), std::string::npos);
    EXPECT_EQ(first.terminate(), 0);
}

// ---- firmware upload -------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kMagic = 0x91669149u;
constexpr std::uint32_t kChunk = 51200;

// A ".rui" file of size bytes: the magic, 44 header bytes, then a pattern.
std::string ruiContent(std::size_t size, std::uint32_t magic = kMagic) {
    std::string b(size, '\0');
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<char>(i * 7 + 3);
    for (std::size_t i = 0; i < 4 && i < size; ++i) b[i] = static_cast<char>(magic >> (8 * i));
    return b;
}

// A recorder started with extra arguments, its port and its standard error.
struct RunningSim {
    RunningSim(TempDir& dir, const std::vector<std::string>& extra, const char* user = "admin")
        : errors(dir.file("stderr-" + std::to_string(++runs))),
          sim(arguments(dir, extra, user), errors, nullptr) {
        std::string line;
        port = sim.listeningPort(line);
    }
    static std::vector<std::string> arguments(TempDir& dir, const std::vector<std::string>& extra, const char* user) {
        std::vector<std::string> args{"--user", user, "--password-file", dir.write("pw", kPassword),
                                      "--max-seconds", "120"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // Stops the recorder: its exit status and everything it printed.
    int stop(std::string& output) {
        const int status = sim.terminate();
        output = sim.restOfOutput() + readFile(errors);
        return status;
    }

    static inline int runs = 0;
    std::string errors;
    SimProcess sim;
    std::uint16_t port = 0;
};

// The start of the tests of one client's requests: the product services, a
// recorder started with extra arguments, and a client logged in to it.
struct LoggedInClient {
    explicit LoggedInClient(const std::vector<std::string>& extra, std::uint32_t dataQueue = 65536)
        : running(dir, extra), client(dataQueue) {}
    // A fatal failure when the recorder did not start or refused the login.
    void logIn() {
        ASSERT_NE(running.port, 0);
        client.logIn(running.port, s);
    }

    ScopedProductServices services;
    TempDir dir;
    RunningSim running;
    Client client;
    ConnectedSnapshot s;
};

// The control's login client on a window of the test thread.
struct UploadClient {
    ControlWindow window;
    Tolvaris_LoginClient client{window.queue, window.hwnd};

    UploadClient() { client.init(1); }
    ~UploadClient() { client.stop(); }

    bool login(std::uint16_t port, const char* user = "admin") {
        VersionInfo version;
        version.productType = 6;
        version.productCode = 1;
        version.versionText = u"0100";
        const ConnectInfo info(G2String(u"127.0.0.1"), port, G2String(user),
                               G2Secret::decode(kPassword, G2Locale::Utf8), version, 0, 0, 0,
                               0, 5000, 0, 0, nullptr, nullptr);
        if (client.connect(G2String(u"sim"), info, SocketAddress(), SocketAddress(), 0, nullptr) < 0) return false;
        return window.waitFor(WM_LOGIN_CONNECTED);
    }
    std::vector<std::intptr_t> values(std::uint32_t message) const {
        std::vector<std::intptr_t> out;
        for (const Posted& p : window.posted)
            if (p.message == message) out.push_back(p.lParam);
        return out;
    }
    // The upload's messages and the disconnection, in the order they came.
    std::vector<std::uint32_t> uploadMessages() const {
        std::vector<std::uint32_t> out;
        for (const Posted& p : window.posted) {
            if (p.message == WM_UPGRADE_PROGRESS || p.message == WM_UPGRADE_SUCCEEDED ||
                p.message == WM_UPGRADE_ERROR || p.message == WM_LOGIN_DISCONNECTED) {
                out.push_back(p.message);
            }
        }
        return out;
    }
};

// Progress messages, then the listed ones.
std::vector<std::uint32_t> progressThen(std::size_t progress, std::vector<std::uint32_t> rest) {
    std::vector<std::uint32_t> out(progress, WM_UPGRADE_PROGRESS);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// A request and the answer line it must bring.
struct AnsweredStep {
    std::function<void()> send;
    std::string answer;
};

// Sends one request after the other, each once the one before is answered
// (the answers of one connection come in order); n counts the answers.
void answerEach(LoggedInClient& sim, std::span<const AnsweredStep> steps, std::size_t& n) {
    for (const AnsweredStep& step : steps) {
        SCOPED_TRACE(step.answer);
        step.send();
        const auto answers = sim.client.answered().waitForAnswers(++n);
        ASSERT_EQ(answers.size(), n);
        EXPECT_EQ(answers.back(), step.answer);
    }
}

}  // namespace

TEST(ServerSimRecorder, FirmwareUploadRunsToTheEndAndTheRecorderRestarts) {
    struct Row {
        const char* what;
        std::uint64_t size;
        bool recordersOwnFile;
        std::vector<std::intptr_t> progress;
    };
    const Row rows[] = {
        {"header only", 48, false, {100}},
        {"one full chunk", 48 + kChunk, false, {100, 100}},
        {"two chunks", 100000, false, {51, 100}},
        {"the recorder's own file", 200048, true, {25, 51, 76, 100}},
    };
    ScopedProductServices services;
    TempDir dir;
    RunningSim running(dir, {"--upgrade-pace", "1"});
    ASSERT_NE(running.port, 0);
    std::vector<std::string> finished;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path;
        if (row.recordersOwnFile) {
            path = dir.file("own.rui");
            SimProcess writer({"--write-upgrade-file", path, "--size", std::to_string(row.size)},
                              dir.file("writer-stderr"), nullptr);
            ASSERT_EQ(writer.waitExit(), 0);
            const std::string content = readFile(path);
            ASSERT_EQ(content.size(), row.size);
            EXPECT_EQ(content.substr(0, 4), ruiContent(4));
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        } else {
            path = dir.write("fw.rui", ruiContent(row.size));
        }

        UploadClient u;
        ASSERT_TRUE(u.login(running.port));
        ASSERT_TRUE(u.client.startUpgrade(0, path.c_str()));
        Posted success;
        ASSERT_TRUE(u.window.waitFor(WM_UPGRADE_SUCCEEDED, &success));
        // The success names the channel: the connection was still there.
        EXPECT_EQ(success.wParam, 0u);
        // Then the recorder closes the connection itself (not the local logout, reason 1).
        Posted closed;
        ASSERT_TRUE(u.window.waitFor(WM_LOGIN_DISCONNECTED, &closed));
        EXPECT_EQ(closed.lParam & 0xFFFF, 0);
        EXPECT_EQ(u.values(WM_UPGRADE_PROGRESS), row.progress);
        EXPECT_EQ(u.uploadMessages(),
                  progressThen(row.progress.size(), {WM_UPGRADE_SUCCEEDED, WM_LOGIN_DISCONNECTED}));
        const std::uint64_t chunks = (row.size - 48) / kChunk + 1;
        finished.push_back(": " + std::to_string(row.size - 48) + " bytes in " + std::to_string(chunks) +
                           " chunks; restarting");
    }
    std::string output;
    EXPECT_EQ(running.stop(output), 0);
    for (const std::string& f : finished) EXPECT_NE(output.find(f), std::string::npos) << f << "\n" << output;
    EXPECT_EQ(output.find(kPassword), std::string::npos);
}

TEST(ServerSimRecorder, FirmwareUploadErrorCodeAnswersTheHeader) {
    ScopedProductServices services;
    for (const std::int32_t code : {35, 5, 0}) {
        SCOPED_TRACE(code);
        TempDir dir;
        RunningSim running(dir, {"--upgrade-error", std::to_string(code)});
        ASSERT_NE(running.port, 0);
        UploadClient u;
        ASSERT_TRUE(u.login(running.port));
        ASSERT_TRUE(u.client.startUpgrade(0, dir.write("fw.rui", ruiContent(100000)).c_str()));
        ASSERT_TRUE(u.window.waitFor(WM_UPGRADE_ERROR));
        EXPECT_EQ(u.values(WM_UPGRADE_ERROR), std::vector<std::intptr_t>{code});
        EXPECT_TRUE(u.values(WM_UPGRADE_PROGRESS).empty());
        EXPECT_FALSE(u.client.facade()->upgradeFileOpen());
        // The connection stays until the client ends it, as the control does.
        u.client.disconnect(0);
        Posted closed;
        ASSERT_TRUE(u.window.waitFor(WM_LOGIN_DISCONNECTED, &closed));
        EXPECT_EQ(closed.lParam & 0xFFFF, 1);
        EXPECT_TRUE(u.values(WM_UPGRADE_SUCCEEDED).empty());
        std::string output;
        EXPECT_EQ(running.stop(output), 0);
        EXPECT_NE(output.find("refused with error " + std::to_string(code)), std::string::npos) << output;
    }
}

TEST(ServerSimRecorder, FirmwareUploadCancelStopsItAndANewOneStartsOver) {
    ScopedProductServices services;
    TempDir dir;
    // Slow chunk requests: the cancel comes while the second request waits its turn.
    RunningSim running(dir, {"--upgrade-pace", "300"});
    ASSERT_NE(running.port, 0);
    UploadClient u;
    ASSERT_TRUE(u.login(running.port));
    ASSERT_TRUE(u.client.startUpgrade(0, dir.write("big.rui", ruiContent(48 + 4 * kChunk)).c_str()));
    ASSERT_TRUE(u.window.waitFor(WM_UPGRADE_PROGRESS));
    u.client.cancelUpgrade(0);
    // A new upload on the same connection starts from the beginning.
    ASSERT_TRUE(u.client.startUpgrade(0, dir.write("small.rui", ruiContent(48 + 1000)).c_str()));
    ASSERT_TRUE(u.window.waitFor(WM_UPGRADE_SUCCEEDED));
    ASSERT_TRUE(u.window.waitFor(WM_LOGIN_DISCONNECTED));
    EXPECT_EQ(u.values(WM_UPGRADE_PROGRESS), (std::vector<std::intptr_t>{25, 100}));
    EXPECT_TRUE(u.values(WM_UPGRADE_ERROR).empty());
    std::string output;
    EXPECT_EQ(running.stop(output), 0);
    EXPECT_NE(output.find("upgrade cancelled on handle"), std::string::npos) << output;
    EXPECT_NE(output.find("after 51200 bytes in 1 chunks"), std::string::npos) << output;
    EXPECT_NE(output.find(": 1000 bytes in 1 chunks; restarting"), std::string::npos) << output;
    EXPECT_EQ(output.find("closing handle"), std::string::npos) << output;
}

namespace {

Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

Bytes headerBody(std::size_t size, std::uint32_t magic = kMagic) {
    const std::string content = ruiContent(std::max<std::size_t>(size, 4), magic);
    return Bytes(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(size));
}

Bytes chunkBody(std::uint32_t offset, std::uint32_t length, std::uint8_t last, std::size_t bytes) {
    Bytes b = le32(offset);
    const Bytes l = le32(length);
    b.insert(b.end(), l.begin(), l.end());
    b.push_back(last);
    b.resize(b.size() + bytes, 0x5A);
    return b;
}

// One packet a raw client sends; with awaitAnswer it waits for the recorder's
// answer (1204) before the next step.
struct Step {
    std::uint16_t type;
    Bytes body;
    bool awaitAnswer;
};

void sendRaw(TestClientFacade& facade, std::int32_t handle, const Step& step) {
    Packet packet;
    packet.begin(step.type, Packet::kPTypeNew);
    if (!step.body.empty()) packet.writeBytes(step.body.data(), static_cast<std::uint32_t>(step.body.size()));
    packet.end(false);
    facade.sendPacket(handle, packet, CommonFacade::kDataPriority, 0, true);
}

// The answers (response type, code) the recorder sent to handle.
std::vector<std::pair<std::uint32_t, std::uint32_t>> answers(TestClientFacade& facade, std::int32_t handle) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const UpgradeAnswer& a : facade.upgradeAnswers()) {
        if (a.handle == handle) out.emplace_back(a.type, a.code);
    }
    return out;
}

}  // namespace

TEST(ServerSimRecorder, MalformedUploadPacketsCloseOnlyThatConnection) {
    const Step header{1201, headerBody(48), true};
    struct Row {
        const char* what;
        std::vector<Step> steps;
        const char* reported;
    };
    // A body shorter than its fields says is refused by the server's analyzer,
    // which closes the connection before the recorder sees the packet (no
    // line of its own); the recorder reports a packet that does not fit the
    // upload. Bytes after the fields (a peer's filler) are not an error.
    const Row rows[] = {
        {"short header", {{1201, headerBody(47), false}}, nullptr},
        {"chunk shorter than its fields", {header, {1203, Bytes(5, 0), false}}, nullptr},
        {"length beyond the body", {header, {1203, chunkBody(0, 100, 0, 10), false}}, nullptr},
        {"length near 4 GiB", {header, {1203, chunkBody(0, 0xFFFFFFF7u, 0, 0), false}}, nullptr},
        {"chunk without an upload", {{1203, chunkBody(0, 10, 0, 10), false}}, "an upgrade chunk without an upload"},
        {"chunk after a cancel",
         {header, {1202, {}, false}, {1203, chunkBody(0, 10, 0, 10), false}},
         "an upgrade chunk without an upload"},
        {"wrong offset", {header, {1203, chunkBody(5, 10, 0, 10), false}}, "at offset 5 instead of 0"},
        {"last flag 2", {header, {1203, chunkBody(0, 10, 2, 10), false}}, "last-chunk flag 2"},
        {"chunk not asked for",
         {header, {1203, chunkBody(0, 10, 0, 10), false}, {1203, chunkBody(10, 10, 0, 10), false}},
         "an upgrade chunk that was not asked for"},
    };
    ScopedProductServices services;
    TempDir dir;
    // A long pause before each further chunk request: a second chunk sent
    // at once is never one that was asked for.
    RunningSim running(dir, {"--upgrade-pace", "5000"});
    ASSERT_NE(running.port, 0);
    Client client;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConnectedSnapshot s;
        DisconnectEvent d;
        ASSERT_TRUE(client.login(running.port, kPassword, s, d)) << "reason " << d.reason;
        const std::size_t closes = client.facade->disconnects().size();
        const std::size_t printed = readFile(running.errors).size();
        for (const Step& step : row.steps) {
            const std::size_t before = client.facade->upgradeAnswers().size();
            sendRaw(*client.facade, s.handle, step);
            if (step.awaitAnswer) {
                ASSERT_TRUE(client.facade->waitForUpgradeAnswers(before + 1));
                // The first chunk is asked for at once.
                EXPECT_EQ(answers(*client.facade, s.handle).back(), (std::pair<std::uint32_t, std::uint32_t>{2, 0}));
            }
        }
        ASSERT_TRUE(client.facade->waitForDisconnects(closes + 1));
        EXPECT_EQ(client.facade->disconnects().back().handle, s.handle);
        // The recorder's numbers for handles are its own: the line is found
        // among what it printed for this connection.
        // The recorder writes its log on a thread of its own: a reported
        // refusal may reach the file a moment after the close.
        std::string errors;
        const auto printedNow = [&] {
            errors = readFile(running.errors).substr(printed);
            return row.reported == nullptr ||
                   (errors.find(row.reported) != std::string::npos &&
                    errors.find("closing handle ") != std::string::npos);
        };
        eventually(printedNow);
        if (row.reported != nullptr) {
            EXPECT_NE(errors.find(row.reported), std::string::npos) << errors;
            EXPECT_NE(errors.find("closing handle "), std::string::npos) << errors;
        } else {
            EXPECT_EQ(errors.find("closing handle "), std::string::npos) << errors;
        }
    }
    // The recorder still serves, and stops cleanly.
    ConnectedSnapshot s;
    DisconnectEvent d;
    EXPECT_TRUE(client.login(running.port, kPassword, s, d)) << "reason " << d.reason;
    std::string output;
    EXPECT_EQ(running.stop(output), 0) << output;
}

TEST(ServerSimRecorder, UploadHeaderWithoutTheMagicIsAnsweredInvalidFormat) {
    LoggedInClient sim({});
    ASSERT_NO_FATAL_FAILURE(sim.logIn());
    // 49 91 66 90: the error "Invalid file format." (16); the connection stays.
    sendRaw(*sim.client.facade, sim.s.handle, {1201, headerBody(48, 0x90669149u), false});
    ASSERT_TRUE(sim.client.facade->waitForUpgradeAnswers(1));
    // A valid header on the same connection starts an upload.
    sendRaw(*sim.client.facade, sim.s.handle, {1201, headerBody(48), false});
    ASSERT_TRUE(sim.client.facade->waitForUpgradeAnswers(2));
    EXPECT_EQ(answers(*sim.client.facade, sim.s.handle),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 16}, {2, 0}}));
    EXPECT_TRUE(sim.client.facade->disconnects().empty());
    std::string output;
    EXPECT_EQ(sim.running.stop(output), 0);
    EXPECT_NE(output.find("not an upgrade file"), std::string::npos) << output;
}

TEST(ServerSimRecorder, UploadCancelDropsTheWaitingChunkRequest) {
    LoggedInClient sim({"--upgrade-pace", "200"});
    ASSERT_NO_FATAL_FAILURE(sim.logIn());
    sendRaw(*sim.client.facade, sim.s.handle, {1201, headerBody(48), false});
    ASSERT_TRUE(sim.client.facade->waitForUpgradeAnswers(1));
    // The request of the second chunk waits 200 ms; the cancel comes first.
    sendRaw(*sim.client.facade, sim.s.handle, {1203, chunkBody(0, 10, 0, 10), false});
    sendRaw(*sim.client.facade, sim.s.handle, {1202, {}, false});
    // Well past the pause, nothing more has been asked for.
    EXPECT_FALSE(sim.client.facade->waitForUpgradeAnswers(2, 1500ms));
    EXPECT_EQ(answers(*sim.client.facade, sim.s.handle),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 0}}));
    EXPECT_TRUE(sim.client.facade->disconnects().empty());
    std::string output;
    EXPECT_EQ(sim.running.stop(output), 0);
    EXPECT_NE(output.find("upgrade cancelled on handle"), std::string::npos) << output;
    EXPECT_NE(output.find("after 10 bytes in 1 chunks"), std::string::npos) << output;
}

// Two cameras with their logins, to import (2 replaces one of the recorder's).
G2CameraRegInfoMap importedCameras() {
    G2CameraRegInfoMap map;
    for (const std::int32_t key : {2, 7}) {
        G2NetworkInfo& n = map.cameras[key].networkInfo;
        n.address = G2String("192.0.2." + std::to_string(key == 2 ? 20 : key));
        n.userId = u"op";
        n.password = G2Secret(u"cam-Pw");
    }
    return map;
}

TEST(ServerSimRecorder, AnswersTheCatalogueRequestsFromItsDeviceState) {
    LoggedInClient sim({});
    ASSERT_NO_FATAL_FAILURE(sim.logIn());
    ClientFacade& f = *sim.client.facade;
    const std::uint8_t raw[] = {'r', 'a', 'w'};
    // One request after the other: the answers of one connection come in order.
    const AnsweredStep steps[] = {
        {[&] { f.send<Packets::RequestFileList>(sim.s.handle, G2String(u"/"), ClientFacade::Bytes()); },
         "293 / version.txt event.log 0"},
        {[&] { f.send<Packets::RequestFile>(sim.s.handle, G2String(u"version.txt"), ClientFacade::Bytes()); },
         "295 version.txt SIM-NVR16 1.0.0\n 1 0"},
        {[&] { f.send<Packets::RequestFile>(sim.s.handle, G2String(u"missing"), ClientFacade::Bytes()); }, "296 missing 2"},
        {[&] { f.send<Packets::RequestDeleteFile>(sim.s.handle, G2String(u"event.log"), ClientFacade::Bytes()); }, "299 event.log 1"},
        {[&] { f.send<Packets::RequestStreamValidValueSet>(sim.s.handle); }, "340 16"},
        {[&] { f.send<Packets::RequestDesktopCameraStatus>(sim.s.handle); }, "356 16"},
        {[&] { f.send<Packets::Type424>(sim.s.handle); }, "425 SIM-NVR16 1.0.0, 16 cameras"},
        {[&] { f.send<Packets::Type426>(sim.s.handle, ClientFacade::Bytes(raw)); }, "427 raw"},
        {[&] { f.send<Packets::Type428>(sim.s.handle, ClientFacade::Bytes(raw)); }, "429 raw"},
        {[&] { f.send<Packets::Type479>(sim.s.handle); }, "480 SIM-NVR16 1.0.0, 16 cameras"},
        {[&] { f.send<Packets::RequestRegCameraMapExportRequest>(sim.s.handle); },
         "380 1:192.0.2.1:admin: 2:192.0.2.2:admin:"},
        {[&] { f.send<Packets::RequestRegCameraMapImportRequest>(sim.s.handle, importedCameras()); },
         "382 2=0 7=0 | 1:192.0.2.1:admin: 2:192.0.2.20:op:cam-Pw 7:192.0.2.7:op:cam-Pw"},
        {[&] {
             G2Vantor2ControlCommand command;
             command.command = 3;
             command.target = 5;
             f.send<Packets::Vantor2ControlCommand>(sim.s.handle, command);
         },
         "444 3 5 0 SIM-NVR16 paired / ready"},
    };
    std::size_t n = 0;
    ASSERT_NO_FATAL_FAILURE(answerEach(sim, steps, n));
    // Asked for its network alarm, the recorder describes it and raises it as
    // an event, which arrives as its own class.
    G2NetworkAlarmInfoRequest alarm;
    alarm.infoKind = 2;
    alarm.infoValue = 9;
    f.send<Packets::RequestNetworkAlarmRequest>(sim.s.handle, alarm);
    const auto answers = sim.client.answered().waitForAnswers(n + 2);
    ASSERT_EQ(answers.size(), n + 2);
    EXPECT_EQ(answers[n], "348 2 0 9 1000001:network alarm:1:42");
    EXPECT_EQ(answers[n + 1], "5200 1000001:network alarm:1:42");
    std::string output;
    EXPECT_EQ(sim.running.stop(output), 0) << output;
}

TEST(ServerSimRecorder, AnswersSetupRequestsFromItsConfigurationSet) {
    LoggedInClient sim({});
    ASSERT_NO_FATAL_FAILURE(sim.logIn());
    ClientFacade& f = *sim.client.facade;
    ConfigurationCategory remote;
    remote.addPath({11});
    const AnsweredStep steps[] = {
        {[&] { f.send<Packets::RequestConfigurationSet>(sim.s.handle, remote); }, "311 11 remote=2 product"},
        {[&] {
             ConfigurationSet change;
             change.configurationCategory.addPath({11});
             change.remoteControlConfig.remoteControlProduct = 5;
             f.send<Packets::ModifyConfigurationSet>(sim.s.handle, change);
         },
         "313 11=0 | 11 remote=5 product"},
        // The change stays with the recorder.
        {[&] { f.send<Packets::RequestConfigurationSet>(sim.s.handle, remote); }, "311 11 remote=5 product"},
        {[&] { f.send<Packets::RequestStreamValidValue>(sim.s.handle, 11u); }, "332 11 RemoteControlConfig"},
        {[&] {
             G2SetupValidValueCondition condition;
             condition.conditionCode = 7;
             condition.conditionKey = 11;
             f.send<Packets::SetupValidValueCondition>(sim.s.handle, condition);
         },
         "362 7 11 RemoteControlConfig"},
    };
    std::size_t n = 0;
    ASSERT_NO_FATAL_FAILURE(answerEach(sim, steps, n));
    std::string output;
    EXPECT_EQ(sim.running.stop(output), 0) << output;
}

namespace {

// Sends a setup change that sets the remote-control product 9 and carries a
// capability script of 16 bytes whose count says count. It is written into
// the packet itself, as a client's writer does: an archive's links are
// positions in its stream.
void sendScriptChange(ClientFacade& facade, std::int32_t handle, std::uint32_t count) {
    ConfigurationCategory remote;
    remote.addPath({11});
    const std::uint8_t script[16] = {};
    Packet packet;
    packet.begin(Packets::ModifyConfigurationSet::kType, Packet::kPTypeNew);
    G2Archive archive;
    archive.attach(packet, true);
    archive.addPath(1);
    archive.pathInto(1);
    archive.writeObject(255, remote);
    archive.addPath(203);
    archive.pathInto(203);
    archive.writeUInt32(1, count);
    archive.writeBinary(2, script, sizeof script);
    archive.pathOut();
    archive.addPath(11);
    archive.pathInto(11);
    archive.writeUInt8(1, 9);
    archive.pathOut();
    archive.pathOut();
    archive.detach();
    packet.seek(packet.size());
    packet.end(false);
    facade.sendPacket(handle, packet, CommonFacade::kDataPriority, 0, true);
}

}  // namespace

// A setup change whose capability script gives another size than its bytes
// hold is malformed: the server's reading refuses it and closes that
// connection before the recorder sees it, so nothing of it is taken.
TEST(ServerSimRecorder, ASetWhoseScriptSizeLiesChangesNothing) {
    LoggedInClient sim({});
    ConfigurationCategory remote;
    remote.addPath({11});
    for (const std::uint32_t count : {17u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(count);
        ConnectedSnapshot s;
        ASSERT_NO_FATAL_FAILURE(sim.client.logIn(sim.running.port, s));
        const std::size_t closes = sim.client.facade->disconnects().size();
        sendScriptChange(*sim.client.facade, s.handle, count);
        ASSERT_TRUE(sim.client.facade->waitForDisconnects(closes + 1));
        EXPECT_EQ(sim.client.facade->disconnects().back().handle, s.handle);
    }
    ASSERT_NO_FATAL_FAILURE(sim.logIn());
    sim.client.facade->send<Packets::RequestConfigurationSet>(sim.s.handle, remote);
    EXPECT_EQ(sim.client.answered().waitForAnswers(1), (std::vector<std::string>{"311 11 remote=2 product"}));
    // The same change with the right count is taken.
    sendScriptChange(*sim.client.facade, sim.s.handle, 16);
    EXPECT_EQ(sim.client.answered().waitForAnswers(2).back(), "313 11=0 | 11 remote=9 product");
    std::string output;
    EXPECT_EQ(sim.running.stop(output), 0) << output;
}

// The recorder's connections hold 512,000 bytes on their way: a set with a
// script of 1,000,000 bytes could never be sent back. The change is refused
// with code 1 and the reason is logged; the recorder keeps its set and serves
// it to that connection and to another one. A script of 490,000 bytes still
// fits; an answer that would not is never left unsent on a connection that
// goes on.
TEST(ServerSimRecorder, ASetTooLargeToSendBackIsRefusedAndEveryConnectionIsServed) {
    ScopedProductServices services;
    TempDir dir;
    RunningSim running(dir, {});
    ASSERT_NE(running.port, 0);
    Client first(2'000'000);
    Client second;
    ConnectedSnapshot one;
    ConnectedSnapshot two;
    ASSERT_NO_FATAL_FAILURE(first.logIn(running.port, one));
    ASSERT_NO_FATAL_FAILURE(second.logIn(running.port, two));
    ConfigurationCategory remote;
    remote.addPath({11});
    const auto change = [&](std::size_t scriptBytes) {
        ConfigurationSet set;
        set.configurationCategory.addPath({11});
        set.remoteControlConfig.remoteControlProduct = 5;
        set.capabilityScript.bytes.assign(scriptBytes, 's');
        first.facade->send<Packets::ModifyConfigurationSet>(one.handle, set);
    };
    change(1'000'000);
    EXPECT_EQ(first.answered().waitForAnswers(1), (std::vector<std::string>{"313 11=1 | no set"}));
    second.facade->send<Packets::RequestConfigurationSet>(two.handle, remote);
    EXPECT_EQ(second.answered().waitForAnswers(1), (std::vector<std::string>{"311 11 remote=2 product"}));
    first.facade->send<Packets::RequestConfigurationSet>(one.handle, remote);
    EXPECT_EQ(first.answered().waitForAnswers(2).back(), "311 11 remote=2 product");
    change(490'000);
    EXPECT_EQ(first.answered().waitForAnswers(3).back(), "313 11=0 | 11 remote=5 product");
    second.facade->send<Packets::RequestConfigurationSet>(two.handle, remote);
    EXPECT_EQ(second.answered().waitForAnswers(2).back(), "311 11 remote=5 product");
    // A request that names so many categories that the set's answer cannot
    // be sent closes only its own connection, with the reason in the log.
    ConfigurationCategory many = remote;
    for (std::uint8_t id = 22; id < 255; ++id) {
        for (std::uint8_t part = 1; part <= 30; ++part) many.addPath({id, part});
    }
    first.facade->send<Packets::RequestConfigurationSet>(one.handle, many);
    EXPECT_TRUE(first.facade->waitForDisconnects(1));
    second.facade->send<Packets::RequestConfigurationSet>(two.handle, remote);
    EXPECT_EQ(second.answered().waitForAnswers(3).back(), "311 11 remote=5 product");
    std::string output;
    EXPECT_EQ(running.stop(output), 0) << output;
    EXPECT_NE(output.find("refused: its answer would take"), std::string::npos) << output;
    const std::size_t dropped = output.find("answer 311 to handle ");
    ASSERT_NE(dropped, std::string::npos) << output;
    const std::string line = output.substr(dropped, output.find('\n', dropped) - dropped);
    EXPECT_NE(line.find("bytes, more than a connection sends; closing the connection"), std::string::npos) << line;
}

// A change is measured against the longest answer a later request brings
// without naming a category or part twice: one that names every category id
// (the answer's category lists name them all, sections or not), or the video
// parts, whose naming adds the legacy twin of their valid values to the set
// for good. A change that would leave such an answer too long to send is
// refused, so that another session asking for them is answered and keeps its
// connection; a change that fits is taken and read back.
TEST(ServerSimRecorder, AChangeTakenIsOneEveryLaterRequestCanRead) {
    ConfigurationCategory remote, idsOneTo254, everyId, videoParts;
    remote.addPath({11});
    for (unsigned id = 0; id <= 0xFF; ++id) {
        if (id >= 1 && id <= 254) idsOneTo254.addPath({static_cast<std::uint8_t>(id)});
        everyId.addPath({static_cast<std::uint8_t>(id)});
    }
    videoParts.addPath({14, 7});
    struct Case {
        const char* what;
        std::size_t scriptBytes;
        // Texts of 30,000 characters in the valid values of the first
        // camera's stream settings, where the legacy twin is copied from.
        std::size_t streamTexts;
        const ConfigurationCategory* asked;
        bool taken;
    };
    const Case cases[] = {
        {"ids 1 to 254 after a change near the limit", 508'000, 0, &idsOneTo254, false},
        {"every id after a change near the limit", 500'000, 0, &everyId, false},
        {"every id after a change that fits", 490'000, 0, &everyId, true},
        {"the video parts after a change of their valid values", 0, 10, &videoParts, false},
        {"the video parts after a smaller change of their valid values", 0, 6, &videoParts, true},
    };
    const auto node = [](std::uint8_t key) {
        auto made = std::make_shared<G2SetupValidValue>();
        made->key = key;
        return made;
    };
    // The summary of the answer to asked, with the remote-control product
    // when it asks for that section.
    const auto answerTo = [](const ConfigurationCategory& asked, int product) {
        std::string line = "311";
        for (const auto& entry : asked.subCategories) line += " " + std::to_string(entry.type);
        return line + " remote=" + std::to_string(asked.has(11) ? product : 0) + " product";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedProductServices services;
        TempDir dir;
        RunningSim running(dir, {});
        ASSERT_NE(running.port, 0);
        Client first(2'000'000);
        Client second(2'000'000);
        ConnectedSnapshot one;
        ConnectedSnapshot two;
        ASSERT_NO_FATAL_FAILURE(first.logIn(running.port, one));
        ASSERT_NO_FATAL_FAILURE(second.logIn(running.port, two));
        ConfigurationSet change;
        change.configurationCategory.addPath({11});
        change.remoteControlConfig.remoteControlProduct = 5;
        change.capabilityScript.bytes.assign(c.scriptBytes, 's');
        if (c.streamTexts != 0) {
            auto settings = node(12);
            for (std::size_t i = 0; i < c.streamTexts; ++i) {
                auto text = node(static_cast<std::uint8_t>(i + 1));
                text->description = G2String(std::u16string(30'000, u'v'));
                settings->subNode.push_back(text);
            }
            auto camera = node(0);
            camera->subNode.push_back(settings);
            auto cameras = node(1);
            cameras->arrayValue.push_back(camera);
            auto streaming = node(7);
            streaming->subNode.push_back(cameras);
            auto video = node(14);
            video->subNode.push_back(streaming);
            change.validValues.subNode.push_back(video);
        }
        first.facade->send<Packets::ModifyConfigurationSet>(one.handle, change);
        EXPECT_EQ(first.answered().waitForAnswers(1),
                  (std::vector<std::string>{c.taken ? "313 11=0 | 11 remote=5 product" : "313 11=1 | no set"}));
        second.facade->send<Packets::RequestConfigurationSet>(two.handle, *c.asked);
        second.facade->send<Packets::RequestConfigurationSet>(two.handle, remote);
        const int product = c.taken ? 5 : 2;
        EXPECT_EQ(second.answered().waitForAnswers(2),
                  (std::vector<std::string>{answerTo(*c.asked, product), answerTo(remote, product)}));
        EXPECT_TRUE(second.facade->disconnects().empty());
        std::string output;
        EXPECT_EQ(running.stop(output), 0) << output;
        EXPECT_EQ(output.find("not sent"), std::string::npos) << output;
    }
}

// Changes of two sections that each fit but not together: the second is
// measured with what the device holds for the first, and refused.
TEST(ServerSimRecorder, AChangeIsMeasuredWithWhatTheOtherSectionsHold) {
    LoggedInClient sim({}, 2'000'000);
    ASSERT_NO_FATAL_FAILURE(sim.logIn());
    Client& client = sim.client;
    const ConnectedSnapshot& s = sim.s;
    // About 240,000 bytes of user names (a name carries at most 64 KiB).
    ConfigurationSet users;
    users.configurationCategory.addPath({6, 1});
    UserConfigUser user;
    user.groupId = 0;
    user.name = std::u16string(60'000, u'u');
    users.userConfig.users.assign(4, user);
    client.facade->send<Packets::ModifyConfigurationSet>(s.handle, users);
    EXPECT_EQ(client.answered().waitForAnswers(1), (std::vector<std::string>{"313 6=0 | 6 remote=0 product"}));
    ConfigurationSet script;
    script.configurationCategory.addPath({11});
    script.remoteControlConfig.remoteControlProduct = 5;
    script.capabilityScript.bytes.assign(340'000, 's');
    client.facade->send<Packets::ModifyConfigurationSet>(s.handle, script);
    EXPECT_EQ(client.answered().waitForAnswers(2).back(), "313 11=1 | no set");
    ConfigurationCategory both;
    both.addPath({6, 1});
    both.addPath({11});
    client.facade->send<Packets::RequestConfigurationSet>(s.handle, both);
    EXPECT_EQ(client.answered().waitForAnswers(3).back(), "311 6 11 remote=2 product");
    std::string output;
    EXPECT_EQ(sim.running.stop(output), 0) << output;
}

// The recorder names upgrade targets by legacy number only; the client finds
// the pair with the camera count of the product it logged in to, and the
// recorder resolves a request's legacy number with its own.
TEST(ServerSimRecorder, UpgradeTargetsResolveWithTheProductsCameraCount) {
    struct Case {
        const char* product;
        std::int32_t requested;  // legacy number of the upgrade request
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        {"dvr4", 6,
         {"385 3000/0 4000/0 4000/1 4000/2 4000/3 own 3000/0", "389 9000/1 started", "387 3000/0"}},
        {"nvr16", 6, {"389 4000/5 started", "387 3000/0"}},
        {"ipcam", 1, {"389 4000/0 started", "387 3000/0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        LoggedInClient sim({"--product", c.product});
        ASSERT_NO_FATAL_FAILURE(sim.logIn());
        ClientFacade& f = *sim.client.facade;
        const bool listed = c.answers.size() == 3;
        if (listed) f.send<Packets::UpgradeDeviceCheckRequest>(sim.s.handle, G2UpgradeDeviceCheckRequest());
        G2UpgradeDeviceRequest request;
        request.legacyTarget = c.requested;
        f.send<Packets::UpgradeDeviceRequest>(sim.s.handle, request);
        f.send<Packets::UpgradeDeviceCancelRequest>(sim.s.handle);
        EXPECT_EQ(sim.client.answered().waitForAnswers(c.answers.size()), c.answers);
        std::string output;
        EXPECT_EQ(sim.running.stop(output), 0) << output;
    }
}

// A file sent in pieces arrives byte for byte; a cancel stops a transfer, so
// that its later pieces are refused and the file never appears.
TEST(ServerSimRecorder, FileSentInPiecesArrivesWholeAndACancelStopsIt) {
    LoggedInClient sim({});
    ASSERT_NO_FATAL_FAILURE(sim.logIn());
    ClientFacade& f = *sim.client.facade;
    AnsweredClient& answered = sim.client.answered();

    std::string content(40000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    constexpr std::size_t kPiece = 16384;
    auto sendPiece = [&](const char16_t* name, std::size_t offset, std::size_t size, bool last) {
        G2FileTransferChunkData chunk;
        chunk.text2 = name;
        chunk.number3 = offset;
        chunk.flag5 = last;
        chunk.data.assign(content.begin() + static_cast<std::ptrdiff_t>(offset),
                          content.begin() + static_cast<std::ptrdiff_t>(offset + size));
        f.send<Packets::FileTransferChunkData>(sim.s.handle, chunk);
    };
    // Each piece waits for the acknowledgement of the one before, as a sender does.
    struct Step {
        std::function<void()> send;
        std::string answer;
    };
    std::vector<Step> steps;
    for (std::size_t offset = 0; offset < content.size(); offset += kPiece) {
        const std::size_t size = std::min(kPiece, content.size() - offset);
        steps.push_back({[=] { sendPiece(u"clip.bin", offset, size, offset + size == content.size()); },
                         "471 clip.bin 0"});
    }
    steps.push_back({[&] { f.send<Packets::RequestFile>(sim.s.handle, G2String(u"clip.bin"), ClientFacade::Bytes()); },
                     "295 clip.bin " + content + " 1 0"});
    steps.push_back({[=] { sendPiece(u"cut.bin", 0, kPiece, false); }, "471 cut.bin 0"});
    steps.push_back({[&] {
                         G2FileTransferCancelRequest cancel;
                         cancel.text2 = u"cut.bin";
                         f.send<Packets::FileTransferCancelRequest>(sim.s.handle, cancel);
                     },
                     "474 cut.bin 0"});
    steps.push_back({[=] { sendPiece(u"cut.bin", kPiece, kPiece, true); }, "471 cut.bin 1"});
    steps.push_back({[&] { f.send<Packets::RequestFile>(sim.s.handle, G2String(u"cut.bin"), ClientFacade::Bytes()); },
                     "296 cut.bin 2"});
    // A name with a folder part is refused.
    steps.push_back({[=] { sendPiece(u"../x", 0, 1, true); }, "471 ../x 1"});

    std::size_t n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n);
        step.send();
        const auto answers = answered.waitForAnswers(++n);
        ASSERT_EQ(answers.size(), n);
        EXPECT_TRUE(answers.back() == step.answer) << answers.back().substr(0, 60);
    }
    std::string output;
    EXPECT_EQ(sim.running.stop(output), 0) << output;
}

TEST(ServerSimRecorder, AnswersTheMaintenanceRequests) {
    LoggedInClient sim({});
    ASSERT_NO_FATAL_FAILURE(sim.logIn());
    ClientFacade& f = *sim.client.facade;
    const G2Secret password = G2Secret::decode(kPassword, G2Locale::Utf8);
    const G2Secret wrong(u"not-it");
    const std::string device = "SIM-NVR16 1.0.0, 16 cameras";
    const AnsweredStep steps[] = {
        {[&] {
             G2CrmLoginRequest login;
             login.requestCode = 3;
             login.text = password;
             f.send<Packets::CrmLoginRequest>(sim.s.handle, login);
         },
         "342 3 0"},
        {[&] {
             G2CrmLoginRequest login;
             login.text = wrong;
             f.send<Packets::CrmLoginRequest>(sim.s.handle, login);
         },
         "342 0 1"},
        {[&] {
             G2CrmRemoteControlRequest request;
             request.requestCode = 4;
             request.option = 9;
             f.send<Packets::CrmRemoteControlRequest>(sim.s.handle, request);
         },
         "334 4 9 " + device},
        {[&] { f.send<Packets::SelfDiagnosisRequest>(sim.s.handle, G2SelfDiagnosisRequest()); },
         "336 " + device + ": no fault 2 timed"},
        {[&] { f.send<Packets::SelfDiagnosisListRequest>(sim.s.handle, G2SelfDiagnosisListRequest()); },
         "344 1=report 1: no fault 2=report 2: no fault"},
        {[&] {
             G2SelfDiagnosisReportRequest request;
             request.reportId = 2;
             f.send<Packets::SelfDiagnosisReportRequest>(sim.s.handle, request);
         },
         "346 2 0 report 2: no fault"},
        {[&] {
             G2SelfDiagnosisReportRequest request;
             request.reportId = 9;
             f.send<Packets::SelfDiagnosisReportRequest>(sim.s.handle, request);
         },
         "346 9 2 "},
        {[&] {
             G2DeviceFailoverRequest request;
             request.channels.channels = {1, 5, 6};
             request.flag = true;
             f.send<Packets::DeviceFailoverRequest>(sim.s.handle, request);
         },
         "338 3 1"},
        {[&] {
             G2ElevatorStatusInfo info;
             info.elevatorNumber = 2;
             f.send<Packets::ElevatorStatusInfo>(sim.s.handle, 77u, info);
         },
         "361 77"},
        {[&] { f.send<Packets::RequestPasswordReissueStartRequest>(sim.s.handle, G2PasswordReissueStartRequest()); },
         "365 0 " + device},
        {[&] { f.send<Packets::RequestPasswordReissueStatusRequest>(sim.s.handle, G2PasswordReissueStatusRequest()); },
         "367 0 " + device},
        {[&] {
             G2PasswordReissueAuthConfirmRequest request;
             request.text1 = wrong;
             f.send<Packets::RequestPasswordReissueAuthConfirmRequest>(sim.s.handle, request);
         },
         "369 1"},
        {[&] {
             G2PasswordReissueRequest request;
             request.text1 = password;
             request.text3 = G2Secret(u"next");
             f.send<Packets::RequestPasswordReissueRequest>(sim.s.handle, request);
         },
         "371 0"},
        {[&] { f.send<Packets::RequestPasswordReissueCancelRequest>(sim.s.handle, G2PasswordReissueCancelRequest()); },
         "373 0"},
        {[&] { f.send<Packets::RegisterStatusRequest>(sim.s.handle, G2RegisterStatusRequest()); },
         "391 1 -1=gateway 4=SIM-NVR16"},
        {[&] {
             G2RegisterRequest request;
             request.byte1 = 2;
             request.requests[8].text1 = u"cam8";
             request.requests[-2].text1 = u"minus";
             f.send<Packets::RegisterRequest>(sim.s.handle, request);
         },
         "393 2 -2=minus 8=cam8"},
        {[&] {
             G2TwoFactorAuthentication request;
             request.byte1 = 6;
             request.text3 = password;
             f.send<Packets::Type430>(sim.s.handle, request);
         },
         "431 6 0"},
        {[&] {
             G2TwoFactorAuthentication request;
             request.byte1 = 7;
             request.text3 = wrong;
             f.send<Packets::Type432>(sim.s.handle, request);
         },
         "433 7 1"},
        {[&] {
             G2TwoFactorAuthenticationCancelRequest request;
             request.byte1 = 8;
             f.send<Packets::TwoFactorAuthenticationCancelRequest>(sim.s.handle, request);
         },
         "437 8"},
        {[&] { f.send<Packets::Type441>(sim.s.handle); }, "442 " + device + ": no fault"},
        {[&] {
             G2NvrFailoverCommand command;
             command.commandCode = 12;
             command.data = {1, 2, 3, 4, 5};
             f.send<Packets::RequestNvrFailoverCommand>(sim.s.handle, command);
         },
         "446 12 5"},
        {[&] { f.send<Packets::RequestNvrFailoverStatus>(sim.s.handle); }, "448 0=channel 1 1=channel 2"},
        {[&] { f.send<Packets::TroubleshootingDumpCmdRequest>(sim.s.handle, G2TroubleshootingDumpCmdRequest()); },
         "461 0 1"},
        {[&] { f.send<Packets::TroubleshootingDumpListRequest>(sim.s.handle, G2TroubleshootingDumpListRequest()); },
         "463 dump-1.tgz:4294967296"},
        {[&] {
             G2TroubleshootingDumpFileRequest request;
             request.text3 = u"dump-1.tgz";
             f.send<Packets::TroubleshootingDumpFileRequest>(sim.s.handle, request);
         },
         "465 dump-1.tgz 0 4294967295"},
        {[&] {
             G2TroubleshootingDumpFileRequest request;
             request.text3 = u"../etc/passwd";
             f.send<Packets::TroubleshootingDumpFileRequest>(sim.s.handle, request);
         },
         "465 ../etc/passwd 2 0"},
        {[&] { f.send<Packets::TroubleshootingDumpQueryRequest>(sim.s.handle, G2TroubleshootingDumpQueryRequest()); },
         "476 1 100"},
        {[&] { f.send<Packets::RequestSelfAdjustVideoSettingStatus>(sim.s.handle, -4); }, "478 -4 2 255"},
        {[&] { f.send<Packets::RequestRemoteCheck>(sim.s.handle); }, "491 3 SIM-NVR16"},
    };
    std::size_t n = 0;
    ASSERT_NO_FATAL_FAILURE(answerEach(sim, steps, n));

    // Requests without an answer reach the recorder, which writes them down;
    // an elevator status sent last is answered after all of them.
    G2FishEyeControl fisheye;
    fisheye.fisheyeCommand = 5;
    f.send<Packets::RequestFishEyeControl>(sim.s.handle, fisheye);
    G2OperationCommand operation;
    operation.operationKind = 2;
    operation.vaCommands[1];
    f.send<Packets::OperationCommand>(sim.s.handle, operation);
    G2Log log;
    log.types = {1, 2};
    f.send<Packets::Log>(sim.s.handle, log);
    G2SelfAdjustVideoSetting setting;
    f.send<Packets::Type472>(sim.s.handle, 3, setting);
    f.send<Packets::ElevatorStatusInfo>(sim.s.handle, 1u, G2ElevatorStatusInfo());
    ASSERT_EQ(sim.client.answered().waitForAnswers(n + 1).size(), n + 1);
    std::string output;
    EXPECT_EQ(sim.running.stop(output), 0) << output;
    for (const char* line :
         {"support login on handle", "fisheye command 5 on handle", "operation 2 with 1 analytics commands on handle",
          "log record of 2 types on handle", "self-adjusting setting 3 of type 1 on handle"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    }
    EXPECT_EQ(output.find(kPassword), std::string::npos);
}

TEST(ServerSimRecorder, MaxSessionsBoundsTheConnectionsServedAtOnce) {
    LoggedInClient sim({"--max-sessions", "1"});
    ASSERT_NO_FATAL_FAILURE(sim.logIn());
    ConnectedSnapshot& first = sim.s;
    DisconnectEvent d;
    // A second connection while the first lasts is closed before its hello is answered.
    ConnectedSnapshot second;
    EXPECT_FALSE(sim.client.login(sim.running.port, kPassword, second, d));
    EXPECT_EQ(d.reason, ClientSession::kReasonHelloRefused);
    // Once the recorder has seen the first go, the place is free again (the
    // client learns of its close before the recorder does: a few tries).
    const std::size_t closes = sim.client.facade->disconnects().size();
    sim.client.facade->disconnect(first.handle, false, false);
    ASSERT_TRUE(sim.client.facade->waitForDisconnects(closes + 1));
    bool again = false;
    for (int attempt = 0; attempt < 50 && !again; ++attempt) {
        again = sim.client.login(sim.running.port, kPassword, second, d);
        if (!again) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(again) << "reason " << d.reason;
    std::string output;
    EXPECT_EQ(sim.running.stop(output), 0) << output;
}
