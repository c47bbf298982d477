// End to end: the login control module registered with comreg, hosted by
// loginctl-host as a page would, logging in to sim-recorder on loopback.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "control/MessageTables.h"
#include "platform/com/Base.h"
#include "platform/testcontrol/HostTestSupport.h"
#include "qiv/QivProxyClientSession.h"
#include "qiv/QivRendezvousManager.h"
#include "records/qiv/G2QivKey.h"
#include "support/RelayStandIn.h"
#include "support/SimRecorderProcess.h"
#include "support/StunTestKit.h"
#include "support/TestGateway.h"
#include "support/TestRendezvousServer.h"
#include "support/TunnelDevice.h"
#include "support/UdtDevicePeer.h"

namespace {

using HostTest::lines;
using HostTest::run;
using HostTest::RunResult;

// sim-recorder in the background (tests/support/SimRecorderProcess.h).
class Device : public OvixTest::SimRecorderProcess {
public:
    explicit Device(std::vector<std::string> args) : SimRecorderProcess(OVIX_SIM_RECORDER, std::move(args)) {}
};

// A script text escaped for the script language (non-ASCII as \uXXXX).
std::string scriptText(const char16_t* text) {
    std::string out;
    for (const char16_t* p = text; *p != 0; ++p) {
        const char16_t c = *p;
        // Quote and backslash get a leading backslash so they cannot end or break the script's
        // quoted string.
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

// Suite fixture: the login module is registered once in a temporary registry, and every host run
// in the tests goes through that registry and the same password file.
class LoginControl : public ::testing::Test {
protected:
    // Registration runs once per suite; its result is stored instead of asserted, so that each
    // test fails in SetUp with comreg's combined output rather than the whole suite failing
    // silently here.
    static void SetUpTestSuite() {
        tmp_ = new HostTest::TempDir;
        const auto r = run(OVIX_COMREG, {"--registry", reg(), "register", OVIX_LOGIN_MODULE});
        registered_ = r.exitCode == 0;
        registerOutput_ = r.out + r.err;
        // The device started by device() reads this same file, so a script or host given password_
        // logs in successfully; tests search output for "Corr3ct" to prove this text never leaks.
        password_ = tmp_->write("pw", "Corr3ct-horse\n");
        wrongPassword_ = tmp_->write("wrong", "not-the-password\n");
    }
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }
    // With an assertion in SetUp, every test stops before its body when the module did not
    // register, printing what comreg wrote.
    void SetUp() override { ASSERT_TRUE(registered_) << registerOutput_; }

    static std::string reg() { return tmp_->file("reg"); }

    // Puts --registry first so every loginctl-host run finds the module registered in
    // SetUpTestSuite; run also gets the option that turns off the leak check at exit and the limit
    // 90000.
    static RunResult host(std::vector<std::string> args) {
        args.insert(args.begin(), {"--registry", reg()});
        return run(OVIX_LOGINCTL_HOST, args, {HostTest::withoutLeakCheckAtExit()}, 90000);
    }

    // The script file name is fixed, so each call overwrites the last script; extra options come
    // before the --password-file option and the script subcommand, which are appended last.
    // Scripts write the bare word password where the call takes the value from this file.
    static RunResult script(const std::string& text, std::vector<std::string> extra = {}) {
        const std::string path = tmp_->write("script.txt", text);
        extra.insert(extra.end(), {"--password-file", password_, "script", path});
        return host(extra);
    }

    // Port 0 on loopback lets the system pick a free port, which tests read back through port()
    // and i2Port(); the user is admin with the suite's password, and extra options follow these
    // defaults.
    static Device device(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--user", "admin", "--password-file", password_};
        args.insert(args.end(), extra.begin(), extra.end());
        return Device(args);
    }

    // These static fields live for the whole suite and are shared by every test; tmp_ is only
    // valid between SetUpTestSuite and TearDownTestSuite.
    static inline HostTest::TempDir* tmp_ = nullptr;
    static inline bool registered_ = false;
    static inline std::string registerOutput_;
    static inline std::string password_;
    static inline std::string wrongPassword_;
};

}  // namespace

TEST_F(LoginControl, LoginFiresNetworkInfoAddressConnectedWithTheDevicesValues) {
    struct Case {
        const char* product;
        int cameras;
    };
    // One device per product; the expected Connected event carries that product's camera count,
    // for example cameraCount 4 for dvr4.
    for (const Case& c : {Case{"nvr16", 16}, Case{"dvr4", 4}, Case{"ipcam", 1}}) {
        SCOPED_TRACE(c.product);
        // The five advertised ports come back in NetworkInfo in order: 1001 as watch_port, 1002
        // search, 1003 admin, 1004 audio, 40000 tolvaris_port.
        Device d = device({"--product", c.product, "--ports", "1001,1002,1003,1004,40000"});
        ASSERT_NE(d.port(), 0) << d.output();
        // --watch-port names the port the device really listens on, not the 1001 it advertises;
        // the host makes the IFire, IConnect, IDisconnect and IFinalize calls itself and prints
        // each call and event as a JSON line.
        const auto r = host({"--json", "connect", "127.0.0.1", "--user", "admin", "--password-file", password_,
                             "--watch-port", std::to_string(d.port())});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(
            lines(r.out),
            (std::vector<std::string>{
                R"({"type":"call","call":"IFire","hr":"S_OK","result":null})",
                R"({"type":"call","call":"IConnect","hr":"S_OK","result":1000})",
                R"({"type":"event","event":"NetworkInfo","channel":0,"watch_port":1001,"search_port":1002,"admin_port":1003,"audio_port":1004,"tolvaris_port":40000})",
                R"({"type":"event","event":"Address","strAddr":"127.0.0.1"})",
                R"({"type":"event","event":"Connected","channel":0,"classId":10,"typeId":1,"cameraCount":)" +
                    std::to_string(c.cameras) + "}",
                R"({"type":"call","call":"IDisconnect","hr":"S_OK","result":null})",
                R"({"type":"event","event":"Disconnected","channel":0})",
                R"({"type":"call","call":"IFinalize","hr":"S_OK","result":null})",
                R"({"type":"result","result":"connected","exit":0})",
            }));
        // The password file's text must not appear anywhere in the JSON output.
        EXPECT_EQ(r.out.find("Corr3ct"), std::string::npos);
    }
}

TEST_F(LoginControl, WithoutANetworkRecordTheDefaultPortsAreReported) {
    // With no network record sent, the host still fires NetworkInfo, but with a fixed set of ports
    // instead of the device's.
    Device d = device({"--no-network-record"});
    ASSERT_NE(d.port(), 0) << d.output();
    const auto r = host({"--json", "connect", "127.0.0.1", "--user", "admin", "--password-file", password_,
                         "--watch-port", std::to_string(d.port())});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Only checks that this exact line appears somewhere in the output, not its position.
    EXPECT_NE(
        r.out.find(
            R"({"type":"event","event":"NetworkInfo","channel":0,"watch_port":8016,"search_port":10019,"admin_port":8200,"audio_port":8116,"tolvaris_port":12088})"),
        std::string::npos)
        << r.out;
}

// A device whose hello asks for a TLS mode below --min-tls-mode is refused
// before the login is sent.
TEST_F(LoginControl, ADeviceBelowTheLowestTlsModeIsRefusedBeforeTheLogin) {
    // The default device asks for TLS mode 0, which the error text below names.
    Device d = device();
    ASSERT_NE(d.port(), 0) << d.output();
    const auto r = host({"--min-tls-mode", "1", "connect", "127.0.0.1", "--user", "admin", "--password-file",
                         password_, "--watch-port", std::to_string(d.port())});
    // A refused device ends the run with exit code 1, and the reason goes to stderr.
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("asks for TLS mode 0, below the lowest mode allowed (1)"), std::string::npos) << r.err;
    // A minimum mode of 5 makes the host exit with code 2, which differs from the refusal's 1.
    EXPECT_EQ(host({"--min-tls-mode", "5", "connect", "127.0.0.1", "--user", "admin"}).exitCode, 2);
}

TEST_F(LoginControl, AWrongPasswordShowsTheMessageInTheChosenLanguage) {
    Device d = device();
    ASSERT_NE(d.port(), 0) << d.output();
    // One page that picks every language in turn, then two ids out of range,
    // which keep the language last chosen (Korean, 5).
    const std::string connect =
        "call IConnect \"\" \"127.0.0.1\" \"admin\" \"wrong\" i2:0 " + d.i2Port() + " i2:0 false \"\" i2:0 i2:0\n";
    // Reason 4 is the close reason of a wrong login, as the password test further down also shows
    // with closeReason 4; this maps it to the row of the message tables.
    const std::int32_t wrongLogin = Ovix::reasonMessageIndex(4);
    // Each failed login must show the error box in the chosen language, then end in Disconnected;
    // the table text is UTF-16, so scriptText escapes it for the script.
    auto expectBox = [&](std::uint32_t language) {
        return "expect ui messageBox title=\"LoginCtrl\" text=\"" +
               scriptText(Ovix::messageTable(language)[wrongLogin]) + "\" icon=error within 20s\n" +
               "expect event Disconnected 0 within 20s\n";
    };
    std::string text = "create\n";
    // IFire's first argument picks the language; every id from 0 up to kLanguageCount - 1 is tried
    // with the same refused login ("wrong" as the password).
    for (std::uint32_t language = 0; language < Ovix::kLanguageCount; ++language) {
        text += "call IFire i2:" + std::to_string(language) + " i2:0\n" + connect + expectBox(language);
    }
    // Each of these ids is expected to show the same box as language 5.
    for (const char* outOfRange : {"i2:5", "i2:17", "i2:-1"}) {
        text += std::string("call IFire ") + outOfRange + " i2:0\n" + connect + expectBox(5);
    }
    text += "release\nexpect unloaded\n";
    // The page runs every language plus three more logins in one host, so the script gets a longer
    // --timeout of 300.
    const auto r = script(text, {"--timeout", "300"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST_F(LoginControl, ConnectMethodsSendTheirUserAddressAndProductCode) {
    // IConnect takes the product code of its own oem argument (short table);
    // IConnectEx and IConnectExTRAB that of IFire's OEM code (long and short
    // tables). A device accepts an OEM's code only with an OEM code that goes
    // with it.
    struct Case {
        const char* fireOem;
        const char* call;  // the call after IFire, PORT standing for the device's port
        const char* deviceOem;
        const char* seen;
    };
    // Only the middle part of client= changes between rows. IConnect's last argument decides its
    // code whatever IFire's code is: i2:0 gives 1 even after IFire 41, and i2:11 gives 15000,
    // which only a device of OEM 140 accepts. IConnectEx follows IFire instead: 41 gives 11000, 0
    // gives 10000, and 37 gives 1.
    const Case cases[] = {
        {"i2:41", "IConnect \"\" \"127.0.0.1\" \"admin\" password i2:0 PORT i2:0 false \"\" i2:0 i2:0", "0",
         "login user=\"admin\" client=6/1/0100"},
        {"i2:0", "IConnect \"\" \"127.0.0.1\" \"admin\" password i2:0 PORT i2:0 false \"\" i2:0 i2:11", "140",
         "login user=\"admin\" client=6/15000/0100"},
        {"i2:41", "IConnectEx \"127.0.0.1\" \"admin\" password i2:0 PORT i2:0 false \"\" i2:0", "0",
         "login user=\"admin\" client=6/11000/0100"},
        {"i2:0", "IConnectEx \"127.0.0.1\" \"admin\" password i2:0 PORT i2:0 false \"\" i2:0", "0",
         "login user=\"admin\" client=6/10000/0100"},
        {"i2:37", "IConnectEx \"127.0.0.1\" \"admin\" password i2:0 PORT i2:0 false \"\" i2:0", "0",
         "login user=\"admin\" client=6/1/0100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The device's --oem must go with the code the row sends, otherwise the login would not
        // reach the logged login line.
        Device d = device({"--oem", c.deviceOem});
        ASSERT_NE(d.port(), 0) << d.output();
        std::string call = c.call;
        // PORT is replaced by the device's port written as a script argument.
        call.replace(call.find("PORT"), 4, d.i2Port());
        const std::string text = std::string("create\ncall IFire i2:0 ") + c.fireOem + "\ncall " + call +
                                 "\n"
                                 "expect event NetworkInfo * * * * * * within 20s\n"
                                 "expect event Address \"127.0.0.1\"\n"
                                 "expect event Connected 0 * * *\n"
                                 "call IDisconnect i2:0\n"
                                 "expect event Disconnected 0 within 20s\n"
                                 "release\n";
        const auto r = script(text);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // The device's own log is read after the host exits, and the login line it recorded must
        // show the expected user and client code.
        const std::string& seen = d.output(300);
        EXPECT_NE(seen.find(c.seen), std::string::npos) << seen;
    }
}

TEST_F(LoginControl, TrabConnectDecodesTheAddressAndLogsInAsTrab) {
    // OEM 1007 announces 24000, which a device of OEM 520 accepts. The device
    // knows no user "TRAB": the login is refused after the device saw it, and
    // the name it does not know stays out of its log (it might be a password
    // typed into the wrong field).
    Device d = device({"--oem", "520"});
    ASSERT_NE(d.port(), 0) << d.output();
    const std::string text =
        "create\n"
        "call IFire i2:0 i2:1007\n"
        "call IConnectExTRAB \"127.0.0%2E1&key=1\" \"admin\" password i2:0 " +
        d.i2Port() +
        " i2:0 false \"\" i2:0 \"customer-token\"\n"
        "expect ui messageBox title=\"LoginCtrl\" within 20s\n"
        "expect event Disconnected 0 within 20s\n"
        "release\n";
    const auto r = script(text);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string& seen = d.output(300);
    // The device saw the login from an unknown user, with the client code 24000 that IFire's OEM
    // 1007 brings.
    EXPECT_NE(seen.find("login unknown user client=6/24000/0100"), std::string::npos) << seen;
    // Neither the unknown user name nor the customer token may appear in the device's log.
    EXPECT_EQ(seen.find("TRAB"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("customer-token"), std::string::npos) << seen;
}

TEST_F(LoginControl, UpgradeRunsToSuccessAndToCancel) {
    const std::string firmware = tmp_->file("fw.rui");
    // sim-recorder writes the upgrade file the host will send, here of size 400000.
    ASSERT_EQ(run(OVIX_SIM_RECORDER, {"--write-upgrade-file", firmware, "--size", "400000"}).exitCode, 0);
    {
        // Logging in as adminupgrade leads into the upgrade flow; with --upgrade-pace 5 this first
        // run is expected to reach "Upgrade Succeeded".
        std::vector<std::string> args = {"--listen",        "127.0.0.1:0", "--user",         "adminupgrade",
                                         "--password-file", password_,     "--upgrade-pace", "5"};
        Device d(args);
        ASSERT_NE(d.port(), 0) << d.output();
        // The upgrade goes to the admin port, so the device's port is given as --admin-port;
        // --upgrade-file answers the file dialog the control opens.
        const auto r = host({"--json", "connect", "127.0.0.1", "--user", "adminupgrade", "--password-file", password_,
                             "--admin-port", std::to_string(d.port()), "--upgrade-file", firmware});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // The file dialog's filter appears in the JSON output, which also shows that the dialog
        // was opened.
        EXPECT_NE(r.out.find(R"("filter":"Upgrade Files (*.rui)|*.rui|All Files (*.*)|*.*||")"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(R"({"type":"ui","ui":"progress.status","text":"Upgrading..."})"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(R"({"type":"ui","ui":"progress.status","text":"Upgrade Succeeded"})"), std::string::npos) << r.out;
        // An upgrade login fires no Connected event and shows no error box when it succeeds.
        EXPECT_EQ(r.out.find(R"("event":"Connected")"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(R"("ui":"messageBox")"), std::string::npos) << r.out;
    }
    {
        std::vector<std::string> args = {"--listen",        "127.0.0.1:0", "--user",         "adminupgrade",
                                         "--password-file", password_,     "--upgrade-pace", "200"};
        Device d(args);
        ASSERT_NE(d.port(), 0) << d.output();
        // The dialog answer and the cancel rule are set before any call, so they are in place when
        // the dialog and the progress bar appear; cancel is pressed once progress is at position
        // 0.
        const std::string text =
            "create\n"
            "answer filedialog \"" +
            firmware +
            "\"\n"
            "when progress pos 0 press cancel\n"
            "call IFire i2:0 i2:0\n"
            "call IConnect \"\" \"127.0.0.1\" \"adminupgrade\" password " +
            d.i2Port() +
            " i2:0 i2:0 false \"\" i2:0 i2:0\n"
            "expect ui fileDialog within 20s\n"
            "expect ui progress.end result=cancel within 20s\n"
            "expect event Disconnected 0 within 20s\n"
            "release\n";
        const auto r = script(text, {"--json"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::string& seen = d.output(500);
        // The device itself must have logged the cancelled upgrade, not only the host's
        // progress.end.
        EXPECT_NE(seen.find("upgrade cancelled"), std::string::npos) << seen;
    }
}

TEST_F(LoginControl, CtrlCDuringAnUploadEndsTheProgressBarsLine) {
    const std::string firmware = tmp_->file("fw-slow.rui");
    ASSERT_EQ(run(OVIX_SIM_RECORDER, {"--write-upgrade-file", firmware, "--size", "400000"}).exitCode, 0);
    // A pace of 1000 keeps the upload running while the test waits for the bar and sends the
    // signal.
    Device d({"--listen", "127.0.0.1:0", "--user", "adminupgrade", "--password-file", password_, "--upgrade-pace",
              "1000"});
    ASSERT_NE(d.port(), 0) << d.output();
    // The host runs on a terminal, where the progress bar is drawn with terminal controls instead
    // of as JSON lines.
    HostTest::OnTerminal t({OVIX_LOGINCTL_HOST, "--registry", reg(), "connect", "127.0.0.1", "--user", "adminupgrade",
                            "--password-file", password_, "--admin-port", std::to_string(d.port()), "--upgrade-file",
                            firmware});
    ASSERT_TRUE(t.started());
    // The bar is drawn over its own line ("\r", then erased to its end).
    const std::string bar = "\r\x1b[K";
    // Waits until the bar has been drawn at least once, so the interrupt lands during the upload.
    ASSERT_TRUE(t.readUntil([&] { return t.output().find(bar) != std::string::npos; })) << t.output();
    t.signal(SIGINT);
    // The expected status is 128 plus the signal number, the status of a process ended by SIGINT.
    EXPECT_EQ(t.wait(), 128 + SIGINT) << t.output();
    // After the last bar drawing there must be a newline, so the bar's line is ended rather than
    // left open.
    EXPECT_NE(t.output().find('\n', t.output().rfind(bar)), std::string::npos) << t.output();
}

TEST_F(LoginControl, AnUpgradeTheDeviceRefusesEndsWithItsMessage) {
    const std::string firmware = tmp_->file("refused.rui");
    // The device is told to refuse the upgrade with error 35, so the small file is never fully
    // taken.
    ASSERT_EQ(run(OVIX_SIM_RECORDER, {"--write-upgrade-file", firmware, "--size", "1000"}).exitCode, 0);
    std::vector<std::string> args = {"--listen",        "127.0.0.1:0", "--user",          "adminupgrade",
                                     "--password-file", password_,     "--upgrade-error", "35"};
    Device d(args);
    ASSERT_NE(d.port(), 0) << d.output();
    const std::string text =
        "create\n"
        "answer filedialog \"" +
        firmware +
        "\"\n"
        "call IFire i2:0 i2:0\n"
        "call IConnect \"\" \"127.0.0.1\" \"adminupgrade\" password " +
        d.i2Port() +
        " i2:0 i2:0 false \"\" i2:0 i2:0\n"
        // The box shows from the error's handler, inside the dialog's loop,
        // which ends once the handler returns.
        "expect ui messageBox title=\"LoginCtrl\" text=\"" +
        scriptText(Ovix::upgradeErrorText(35).str().c_str()) +
        "\" icon=error within 20s\n"
        "expect ui progress.end result=0 within 20s\n"
        "expect event Disconnected 0 within 20s\n"
        "release\n";
    const auto r = script(text, {"--json"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST_F(LoginControl, FinalizeWithAndWithoutAConnection) {
    Device d = device();
    ASSERT_NE(d.port(), 0) << d.output();
    // IFinalize is called before IFire, after IFire, and after a connection; only the call with a
    // live connection fires anything.
    const std::string text =
        "create\n"
        "call IFinalize\n"
        "call IFire i2:0 i2:0\n"
        "call IFinalize\n"
        "expect no-event for 100ms\n"
        "call IConnect \"\" \"127.0.0.1\" \"admin\" password i2:0 " +
        d.i2Port() +
        " i2:0 false \"\" i2:0 i2:0\n"
        "expect event NetworkInfo * * * * * * within 20s\n"
        "expect event Address \"127.0.0.1\"\n"
        "expect event Connected 0 * * *\n"
        // IFinalize closes the connection and handles its disconnection
        // before it returns.
        "call IFinalize\n"
        "expect event Disconnected 0 within 10ms\n"
        "expect no-event for 100ms\n"
        "release\n"
        "expect unloaded\n";
    const auto r = script(text);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST_F(LoginControl, SecondConnectWhileTheFirstIsUnderWayKeepsTheFirst) {
    Device d = device();
    ASSERT_NE(d.port(), 0) << d.output();
    // Both calls are the same login to the same device; the second one starts while the first is
    // still under way.
    const std::string connect =
        "call IConnect \"\" \"127.0.0.1\" \"admin\" password i2:0 " + d.i2Port() + " i2:0 false \"\" i2:0 i2:0\n";
    // The first call returns 1000 and goes on to Connected; the second returns -1 and shows "No
    // Device" without disturbing the first.
    const std::string text =
        "create\n"
        "call IFire i2:0 i2:0\n" +
        connect + "expect result 1000\n" + connect +
        "expect result -1\n"
        "expect ui messageBox title=\"LoginCtrl\" text=\"No Device\"\n"
        "expect event NetworkInfo * * * * * * within 20s\n"
        "expect event Address \"127.0.0.1\"\n"
        "expect event Connected 0 * * *\n"
        "call IFinalize\n"
        "expect event Disconnected 0 within 10ms\n"
        "release\n";
    const auto r = script(text);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST_F(LoginControl, ARefusedUpgradeConnectLeavesTheNextLoginNormal) {
    Device d = device();
    ASSERT_NE(d.port(), 0) << d.output();
    // The name service on a port where nothing listens refuses the first
    // call at once.
    const std::string text =
        "create\n"
        "call IFire i2:0 i2:0\n"
        "call IConnect \"\" \"dev\" \"adminupgrade\" password i2:0 i2:0 i2:0 true \"127.0.0.1\" i2:1 i2:0\n"
        "expect result -1\n"
        "expect ui messageBox text=\"No Device\"\n"
        "call IConnect \"\" \"127.0.0.1\" \"admin\" password i2:0 " +
        d.i2Port() +
        " i2:0 false \"\" i2:0 i2:0\n"
        "expect event NetworkInfo * * * * * * within 20s\n"
        "expect event Address \"127.0.0.1\"\n"
        "expect event Connected 0 * * *\n"
        "call IFinalize\n"
        "expect event Disconnected 0 within 10ms\n"
        "release\n";
    // The run uses --json so its UI lines can be searched below.
    const auto r = script(text, {"--json"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // No file dialog appears in the whole run: the refused adminupgrade call never got to the
    // upgrade step, and the later admin login is a normal one.
    EXPECT_EQ(r.out.find(R"("ui":"fileDialog")"), std::string::npos) << r.out;
}

// The event lines of a host's JSON output.
std::vector<std::string> eventLines(const std::string& out) {
    // Keeps only lines that start with the event prefix, in output order; rfind from position 0
    // works as a starts-with test.
    std::vector<std::string> events;
    for (const std::string& line : lines(out)) {
        if (line.rfind(R"({"type":"event","event":)", 0) == 0) events.push_back(line);
    }
    return events;
}

TEST_F(LoginControl, ADeviceBehindTheServiceIsReachedOverEachPathAsIfDirect) {
    // One device; the same login direct, then by its registered name through
    // the control's local proxy over the direct path (1), UDT after hole
    // punching (3) and the relay (4). Each fires what the direct login fires.
    Device d = device({"--product", "nvr16", "--ports", "1001,1002,1003,1004,40000"});
    ASSERT_NE(d.port(), 0) << d.output();
    const auto direct = host({"--json", "connect", "127.0.0.1", "--user", "admin", "--password-file", password_,
                              "--watch-port", std::to_string(d.port())});
    ASSERT_EQ(direct.exitCode, 0) << direct.out << direct.err;
    // A direct login fires four events (NetworkInfo, Address, Connected, Disconnected); every
    // proxied path must fire these same lines.
    const std::vector<std::string> expected = eventLines(direct.out);
    ASSERT_EQ(expected.size(), 4u) << direct.out;

    const std::u16string key = u"front-door-key";
    // The device key comes from the name's key text; the relay's password and the gateway answer
    // below both use it.
    const Ovix::G2QivKey deviceKey{Ovix::G2String(key)};
    // The rendezvous server runs with pairing on and answers relay requests with the relay's
    // address.
    OvixTest::TestRendezvousServer rendezvous;
    ASSERT_TRUE(rendezvous.start());
    rendezvous.setPairing(true);
    // The relay hands the stream to the device once the proxy has given the
    // key's password.
    OvixTest::TcpTunnelDevice relay("127.0.0.1");
    // The relay expects a SOCKS-style prelude carrying the password that the proxy derives from
    // the key, and then forwards the stream to the device's real port.
    relay.setPrelude(OvixTest::socksRelayPrelude(Ovix::QivProxyClientSession::relayPassword(deviceKey)));
    relay.setHandshake(false);
    relay.setForwardTo(static_cast<std::uint16_t>(d.port()));
    OvixTest::RendezvousAnswer relayStart;
    relayStart.address = OvixTest::Endpoint{u"127.0.0.1", relay.port()};
    rendezvous.setRelayAnswer(relayStart);
    // The device's end of the UDT path asks for hole punching itself.
    if (!OvixTest::StunDaemon::installed(OvixTest::StunDaemon::kStund)) GTEST_SKIP() << "stund is not installed";
    OvixTest::StunDaemon stun(OvixTest::StunDaemon::kStund, "127.0.0.1", "127.0.0.2");
    ASSERT_TRUE(stun.ok()) << stun.failure();
    OvixTest::TunnelDevice udtDevice;
    udtDevice.setHandshake(false);
    udtDevice.setForwardTo(static_cast<std::uint16_t>(d.port()));

    // Each path gets a fresh UDT peer and device-side rendezvous; only path 3 registers for hole
    // punching, through the rendezvous server and STUN.
    for (const std::uint8_t path : {1, 3, 4}) {
        SCOPED_TRACE("path " + std::to_string(path));
        OvixTest::UdtDevicePeer peer;
        ASSERT_TRUE(peer.bound());
        OvixTest::DeviceRendezvous deviceSide(peer, udtDevice);
        Ovix::QivRendezvousClientManager deviceRendezvous(&deviceSide);
        if (path == 3) {
            ASSERT_TRUE(deviceRendezvous.start());
            deviceRendezvous.requestHolePunching(deviceKey, rendezvous.address(), stun.primaryAddress(),
                                                 peer.address());
        }
        // The gateway's answer gives the device's addresses and port, the rendezvous and STUN
        // services, the key, and just the one path under test, so the control can only try that
        // path.
        OvixTest::ResultSpec answer;
        answer.type = 3;
        answer.element.addresses = {{0, u"127.0.0.1"}, {1, u"127.0.0.1"}};
        answer.element.ports = {{1, static_cast<std::uint16_t>(d.port())}};
        answer.services = {{1, rendezvous.address()}, {3, stun.primaryAddress()}};
        answer.key = key.c_str();
        answer.paths = {path};
        OvixTest::TestGateway gateway(OvixTest::answer(OvixTest::resultReply(answer)));
        // The host connects by name, front-door, and the gateway stands in as the name server that
        // resolves it.
        const auto r = host({"--json", "connect", "front-door", "--user", "admin", "--password-file", password_,
                             "--name-server", "127.0.0.1:" + std::to_string(gateway.port())});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // Every path must fire the same event lines as the direct login, and must not print the
        // password.
        EXPECT_EQ(eventLines(r.out), expected) << r.out;
        EXPECT_EQ(r.out.find("Corr3ct"), std::string::npos);
        // The device side's rendezvous stops before the next path starts its own.
        deviceRendezvous.stop();
    }
    // The relay must not have handled tunnel requests itself, and the relay and UDT paths each
    // finished at least one stream.
    EXPECT_EQ(relay.requests(), 0) << "the relay passes the tunnel request on";
    EXPECT_GE(relay.finished(), 1);
    EXPECT_GE(udtDevice.finished(), 1);
}

TEST_F(LoginControl, AFailedExpectationNeverPrintsThePassword) {
    Device d = device();
    ASSERT_NE(d.port(), 0) << d.output();
    const std::string login = "create\ncall IFire i2:0 i2:0\ncall IConnect \"\" \"127.0.0.1\" \"admin\" password i2:0 " +
                              d.i2Port() + " i2:0 false \"\" i2:0 i2:0\n";
    struct Case {
        std::string text;
        const char* shown;  // what stands for the password in the failure
    };
    // When the script uses the bare word password, a failure shows "the password"; when the script
    // spells out the file's text, the failure shows "<password>".
    const Case cases[] = {
        {login + "expect result password\n", "the password"},
        {login + "expect event NetworkInfo password * * * * * within 20s\n", "the password"},
        // The password's text written into the script is hidden as well.
        {login + "expect result \"Corr3ct-horse\"\n", "<password>"},
    };
    for (const Case& c : cases) {
        // Each case is run for both the plain and the JSON output.
        for (const bool json : {false, true}) {
            SCOPED_TRACE(c.text + (json ? " (json)" : ""));
            const auto r = script(c.text + "release\n", json ? std::vector<std::string>{"--json"}
                                                             : std::vector<std::string>{});
            // An expectation that fails ends the script with exit code 1.
            EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
            EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Corr3ct"), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find("Corr3ct"), std::string::npos) << r.err;
        }
    }
}

TEST_F(LoginControl, APasswordThatIsAWordOfTheOutputLeavesTheOutputWhole) {
    // The secret is hidden in the values that come from the control, never in
    // the program's own words or the JSON around them.
    Device d = device();
    ASSERT_NE(d.port(), 0) << d.output();
    // Each password is a word that also appears in the program's own output or JSON; the device
    // still expects the suite's password, so every login fails.
    for (const char* password : {"wrong", "type", "\""}) {
        SCOPED_TRACE(password);
        // Each iteration overwrites the same file, and chmod limits it to read and write by its
        // owner.
        const std::string file = tmp_->write("short", std::string(password) + "\n");
        ::chmod(file.c_str(), 0600);
        const auto r = host({"--json", "connect", "127.0.0.1", "--user", "admin", "--password-file", file,
                             "--watch-port", std::to_string(d.port())});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        const std::vector<std::string> out = lines(r.out);
        ASSERT_FALSE(out.empty()) << r.err;
        // The first and last lines must come out whole, so neither "type" nor the quote character
        // was masked in JSON keys or the program's own words.
        EXPECT_EQ(out.front(), R"({"type":"call","call":"IFire","hr":"S_OK","result":null})");
        EXPECT_EQ(out.back(),
                  R"({"type":"result","result":"failed","reason":"wrong user name or password","exit":1,)"
                  R"("closeReason":4,"message":"Invalid user ID or password."})");
        // The password went in clear, which the warning says.
        EXPECT_EQ(r.err, "loginctl-host: warning: the login to 127.0.0.1:" + std::to_string(d.port()) +
                             " ran without TLS (the device offers none): --tls-verify pin checked nothing\n"
                             "loginctl-host: login failed: wrong user name or password\n");
    }
}

TEST_F(LoginControl, AboutBoxIsUnknownWhileDispid6Works) {
    Device d = device();
    ASSERT_NE(d.port(), 0) << d.output();
    // AboutBox is unknown by name, dispid -552 is not found, and dispid 6 takes the same argument
    // list as the IConnectExTRAB call above and returns 1000.
    const std::string text =
        "create\n"
        "call AboutBox\n"
        "expect hr DISP_E_UNKNOWNNAME\n"
        "calldisp -552\n"
        "expect hr DISP_E_MEMBERNOTFOUND\n"
        "call IFire i2:0 i2:0\n"
        "calldisp 6 \"127.0.0.1\" \"admin\" password i2:0 " +
        d.i2Port() +
        " i2:0 false \"\" i2:0 \"token\"\n"
        "expect hr S_OK\n"
        "expect result 1000\n"
        "expect event Disconnected 0 within 20s\n"
        "release\n";
    const auto r = script(text, {"--json"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST_F(LoginControl, RegisterUnregisterRegisterLeavesOneClassWithBothCategories) {
    const std::string registry = tmp_->file("reg2");
    // Registering, unregistering and registering again must each succeed.
    for (const char* verb : {"register", "unregister", "register"}) {
        const auto r = run(OVIX_COMREG, {"--registry", registry, verb, OVIX_LOGIN_MODULE});
        ASSERT_EQ(r.exitCode, 0) << verb << "\n" << r.out << r.err;
    }
    // After the repeated registration, the query must list both category ids for the class.
    const auto r = run(OVIX_COMREG, {"--registry", registry, "query", "TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("7DD95801-9882-11CF-9FA9-00AA006C42C4"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("7DD95802-9882-11CF-9FA9-00AA006C42C4"), std::string::npos) << r.out;
}
