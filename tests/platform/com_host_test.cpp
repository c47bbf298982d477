// End to end: comreg registers the stand-in control into a temporary
// registry, and loginctl-host creates it by ProgID, connects, scripts it and
// answers its dialogs, as a page in a browser would.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/support/OddFiles.h"
#include "platform/testcontrol/HostTestSupport.h"

namespace {

using HostTest::lines;
using HostTest::run;
using HostTest::RunResult;

class HostEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new HostTest::TempDir;
        const auto r = run(OVIX_COMREG, {"--registry", reg(), "register", OVIX_TESTCONTROL});
        registered_ = r.exitCode == 0;
        output_ = r.out + r.err;
    }
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(registered_) << output_; }

    static std::string reg() { return tmp_->file("reg"); }

    RunResult host(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), {"--registry", reg()});
        env.push_back(HostTest::withoutLeakCheckAtExit());
        return run(OVIX_LOGINCTL_HOST, args, env, 60000);
    }

    RunResult script(const std::string& text, std::vector<std::string> extra = {}, std::vector<std::string> env = {}) {
        const std::string path = tmp_->write("script.txt", text);
        extra.push_back("script");
        extra.push_back(path);
        return host(extra, env);
    }

    static inline HostTest::TempDir* tmp_ = nullptr;
    static inline bool registered_ = false;
    static inline std::string output_;
};

}  // namespace

TEST_F(HostEndToEnd, ConnectPrintsCallsAndEventsAsJson) {
    const std::string pw = tmp_->write("pw", "S3cr3t-pw\n");
    const auto r = host({"--json", "connect", "127.0.0.1", "--user", "admin", "--password-file", pw, "--hold", "0.1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(
        lines(r.out),
        (std::vector<std::string>{
            R"({"type":"call","call":"IFire","hr":"S_OK","result":null})",
            R"({"type":"call","call":"IConnect","hr":"S_OK","result":1000})",
            R"({"type":"event","event":"NetworkInfo","channel":0,"watch_port":8016,"search_port":10019,"admin_port":8200,"audio_port":8116,"tolvaris_port":12088})",
            R"({"type":"event","event":"Address","strAddr":"127.0.0.1"})",
            R"({"type":"event","event":"Connected","channel":0,"classId":6,"typeId":15000,"cameraCount":16})",
            R"({"type":"call","call":"IDisconnect","hr":"S_OK","result":null})",
            R"({"type":"event","event":"Disconnected","channel":0})",
            R"({"type":"call","call":"IFinalize","hr":"S_OK","result":null})",
            R"({"type":"result","result":"connected","exit":0})",
        }));
    EXPECT_EQ(r.out.find("S3cr3t"), std::string::npos);
    EXPECT_EQ(r.err.find("S3cr3t"), std::string::npos);
}

TEST_F(HostEndToEnd, PortsAboveI2RangeArriveAsTheirUnsignedValue) {
    const auto r =
        host({"--json", "connect", "127.0.0.1", "--user", "admin", "--watch-port", "40000", "--method", "connect-ex"},
             {"LOGINCTL_PASSWORD=from-env"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(R"("call":"IConnectEx")"), std::string::npos);
    EXPECT_NE(r.out.find(R"("watch_port":40000)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("from-env"), std::string::npos);
}

TEST_F(HostEndToEnd, OutcomesGiveTheirExitStatus) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* mustPrint;
    };
    const std::string fw = tmp_->write("fw.rui", "firmware");
    const std::string token = tmp_->write("token", "tok");
    const Case cases[] = {
        {{"connect", "refuse", "--user", "admin"},
         1,
         R"({"type":"ui","ui":"messageBox","title":"LoginCtrl","text":"Invalid user ID or password.")"},
        // An empty address never reaches the control.
        {{"connect", "", "--user", "admin"}, 2, R"({"type":"result","result":"usage","reason":"ADDRESS: an empty address")"},
        {{"--timeout", "0.5", "connect", "silent", "--user", "admin"}, 3, R"({"type":"result","result":"timeout")"},
        {{"connect", "127.0.0.1", "--user", "adminupgrade", "--upgrade-file", fw},
         0,
         R"({"type":"ui","ui":"progress.end","result":"ok"})"},
        {{"connect", "127.0.0.1", "--user", "adminupgrade"},
         1,
         R"({"type":"ui","ui":"fileDialog","filter":"Upgrade Files (*.rui)|*.rui|All Files (*.*)|*.*||","flags":4,"chosen":false})"},
        {{"connect", "127.0.0.1", "--user", "u", "--method", "connect-ex-trab", "--token-file", token},
         0,
         R"({"type":"call","call":"IConnectExTRAB","hr":"S_OK","result":)"},
        {{"connect", "127.0.0.1", "--user", "u", "--name-server", "[::1]:8010", "--name", "dev"},
         0,
         R"({"type":"event","event":"Connected")"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        // The stand-in control takes any password: none is given.
        args.push_back("--empty-password");
        const auto r = host(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.mustPrint), std::string::npos) << c.args[1] << "\n" << r.out;
    }
}

TEST_F(HostEndToEnd, WrongUsageAndMissingControl) {
    struct Case {
        std::vector<std::string> args;
        const char* mustSay;
    };
    const Case cases[] = {
        {{"connect", "127.0.0.1", "--user", "a", "--password", "x"}, "never taken from the command line"},
        {{"connect", "127.0.0.1", "--user", "a", "--password=x"}, "never taken from the command line"},
        {{"connect", "127.0.0.1"}, "--user"},
        {{"connect", "127.0.0.1", "--user", "a", "--watch-port", "70000"}, "--watch-port"},
        {{"connect", "127.0.0.1", "--user", "a", "--method", "other"}, "--method"},
        {{"connect", "127.0.0.1", "--user", "a", "--method", "connect-ex-trab"}, "--token-file"},
        {{"connect", "127.0.0.1", "--user", "a", "--name-server", "host"}, "HOST:PORT"},
        {{"connect", "127.0.0.1", "--user", "a", "--password-file", "/nonexistent/pw"}, "/nonexistent/pw"},
        {{"frobnicate"}, "unknown command"},
        {{}, "connect or script"},
    };
    for (const Case& c : cases) {
        const auto r = host(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.mustSay), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // An empty registry: nothing to create.
    HostTest::TempDir empty;
    const auto r = run(OVIX_LOGINCTL_HOST,
                       {"--registry", empty.file("reg"), "connect", "127.0.0.1", "--user", "a", "--empty-password"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is not registered (register its module: comreg register"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("CO_E_CLASSSTRING"), std::string::npos) << r.err;
    const auto help = host({"script", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("expect event NAME"), std::string::npos);
}

TEST_F(HostEndToEnd, ScriptDrivesTheControl) {
    const std::string text = R"(# calls, conversion and errors
create
call Add i2:2 40
expect result 42
calldisp 100 "2" 39.6
expect result i4:42
call Echo "say \"hi\"\n\u00e9"
expect result "say \"hi\"\n\u00e9"
call IFire "zero" 0
expect hr DISP_E_TYPEMISMATCH
calldisp -552
expect hr DISP_E_MEMBERNOTFOUND
call IFire 0
expect hr DISP_E_BADPARAMCOUNT

# a login with its events
call IFire 0 0
call IConnect "" "127.0.0.1" "admin" password 8200 8016 10019 false "" 0 0
expect result 1000
expect event NetworkInfo 0 8016 10019 8200 8116 12088 within 5s
expect event Address "127.0.0.1"
expect event Connected 0 6 15000 *
call IDisconnect 0
expect event Disconnected 0
call IFinalize

# events from the worker while a message box is open
answer messagebox cancel pump 300ms
call Burst 3
call Box "wait"
expect result 2
expect ui messageBox text="wait" result=cancel
expect event Tick 0 within 10ms
expect event Tick 1 within 10ms
expect event Tick 2 within 10ms
expect no-event for 50ms

# an upgrade answered by the script
answer filedialog "/tmp/fw.rui"
when progress status "Upgrade Succeeded" press ok
call IConnect "" "127.0.0.1" "adminupgrade" password 8200 8016 10019 false "" 0 0
expect event Disconnected 0
expect ui progress.status text="Upgrading..."
expect ui progress.end result=ok
release
expect unloaded
)";
    const auto r = script(text, {"--json"}, {"LOGINCTL_PASSWORD=pw-in-env"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(R"({"type":"result","result":"passed")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"result\":\"say \\\"hi\\\"\\n\xC3\xA9\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"({"type":"call","call":"IFire","hr":"DISP_E_TYPEMISMATCH","argErr":1})"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("pw-in-env"), std::string::npos);
}

TEST_F(HostEndToEnd, ScriptFailuresAndErrors) {
    // A wrong expectation names its line.
    auto r = script("create\ncall Add 1 1\nexpect result 3\n", {"--json"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(R"({"type":"result","result":"failed","reason":"line 3: result I4 2, expected I4 3","exit":1,"line":3})"), std::string::npos) << r.out;
    // Events in the wrong order fail.
    r = script(
        "create\ncall IFire 0 0\ncall IConnect \"\" \"127.0.0.1\" \"u\" \"p\" 1 2 3 false \"\" 0 "
        "0\nexpect event Connected\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("result failed: line 4: event NetworkInfo arrived, expected Connected"), std::string::npos) << r.out;
    // Syntax errors stop before anything runs.
    for (const char* bad : {"create\nfrobnicate\n", "call Add \"open\n", "sleep 5\n", "call Add i2:99999\n",
                            "when progress pos x press ok\n", "answer messagebox maybe\n"}) {
        r = script(bad);
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_EQ(r.out, "") << bad;
    }
    // The overall time limit ends even a dialog that nobody closes.
    r = script(
        "create\nanswer filedialog \"/tmp/x.rui\"\ncall IFire 0 0\n"
        "call IConnect \"\" \"127.0.0.1\" \"adminupgrade\" \"\" 1 2 3 false \"\" 0 0\n"
        "expect event Connected within 30s\n",
        {"--timeout", "1", "--json"});
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    // What the line waited for, and the last of what came: the dialog, which
    // the time limit ended.
    const std::vector<std::string> out = lines(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().rfind(R"({"type":"result","result":"timeout","reason":"timed out at line 5 (--timeout) )"
                               R"(waiting for event Connected; came: the last 3 of )",
                               0),
              0u)
        << r.out;
    const std::string end = R"(, progress.end result=cancel","exit":3,"line":5})";
    EXPECT_EQ(out.back().find(end), out.back().size() - end.size()) << r.out;
    // password without a password source.
    r = script("create\ncall Echo password\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("no password given"), std::string::npos) << r.out;
}

// A line an expectation could never meet is an error of the script, found
// when it is read whole: a UI call of no kind the host records, or a field
// its kind does not have. Nothing before it runs; the error names the line
// and what there is to choose from.
TEST_F(HostEndToEnd, AScriptIsCheckedWholeBeforeItRuns) {
    const struct {
        const char* lastLine;  // after lines that would run: line 3
        const char* said;      // after the script's path
    } cases[] = {
        {"expect ui progres.end within 1s",
         ":3: no UI call is called progres.end: messageBox, fileDialog, progress.create, progress.title, "
         "progress.status, progress.range, progress.pos, progress.ok, progress.cancel, progress.run, progress.end, "
         "progress.press, progress.key"},
        {"expect ui progress.end reslt=ok", ":3: progress.end has no field reslt: it has result"},
        {"expect ui messageBox text=x Result=ok",
         ":3: messageBox has no field Result: it has title, text, icon, buttons, result"},
        {"expect ui progress.run result=cancel", ":3: progress.run has no field result: it has none"},
        {"expect ui progress.end within 86401s", ":3: a duration is at most 86400s (a day): 86401s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastLine);
        const std::string path =
            tmp_->write("checked.script", std::string("create\ncall Add 1 1\n") + c.lastLine + "\n");
        const auto r = host({"script", path});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> err = lines(r.err);
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.front(), "loginctl-host: " + path + c.said) << r.err;
    }
}

// script --help is enough to write a script's expectations: every UI call
// the host records, each kind as --json prints it with all of its fields,
// is listed with those fields, and the help says what the values and the
// host's own acts are.
TEST_F(HostEndToEnd, TheScriptHelpListsEveryUiCallWithItsFields) {
    const auto help = host({"script", "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    // A kind's entry: its line and the lines indented further below it.
    const auto entry = [&](const std::string& kind) {
        const std::vector<std::string> all = lines(help.out);
        std::string text;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].rfind("  " + kind + " ", 0) != 0 && all[i] != "  " + kind) continue;
            text = all[i];
            while (++i < all.size() && all[i].rfind("   ", 0) == 0)
                text += " " + all[i].substr(all[i].find_first_not_of(' '));
            break;
        }
        return text;
    };
    // Every kind of call: a message box, a file dialog, and a progress
    // dialog that a rule presses a key and a button of.
    const auto r = script(
        "create\ncall Box \"hi\"\nanswer filedialog \"/tmp/fw.rui\"\nwhen progress open press escape\n"
        "when progress status \"Upgrade Succeeded\" press ok\ncall IFire 0 0\n"
        "call IConnect \"\" \"127.0.0.1\" \"adminupgrade\" \"\" 8200 8016 10019 false \"\" 0 0\n"
        "expect event Disconnected 0\n",
        {"--json"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::set<std::string> kinds;
    for (const std::string& line : lines(r.out)) {
        const std::string head = R"({"type":"ui","ui":")";
        if (line.rfind(head, 0) != 0) continue;
        const std::string kind = line.substr(head.size(), line.find('"', head.size()) - head.size());
        kinds.insert(kind);
        const std::string listed = entry(kind);
        SCOPED_TRACE(line);
        ASSERT_FALSE(listed.empty()) << help.out;
        // Each field's name: the member names after the kind.
        for (std::size_t at = line.find(",\"", head.size()); at != std::string::npos; at = line.find(",\"", at + 1)) {
            const std::size_t end = line.find("\":", at + 2);
            if (end == std::string::npos) break;
            const std::string field = line.substr(at + 2, end - at - 2);
            EXPECT_NE(listed.find(" " + field + "="), std::string::npos) << field << ": " << listed;
        }
    }
    EXPECT_EQ(kinds.size(), 13u) << r.out;
    const std::string words = HostTest::words(help.out);
    for (const char* said : {
             "progress.end result=ok|cancel|0",
             "0 when the upload failed: the device refused it",
             "A progress dialog that the control leaves open when its connection ends is ended by the host as the "
             "button it then offers would: OK once the device confirmed the upgrade, else Cancel",
             "The script is read and checked whole before its first line runs",
             "at most 86400s",
         }) {
        EXPECT_NE(words.find(said), std::string::npos) << said << "\n" << help.out;
    }
}

// A port above 32767 goes to an I2 parameter as a page passes it, written as
// the number it is; a call the control refuses ends the script at its own
// line, saying what the method takes, unless the next line checks it.
TEST_F(HostEndToEnd, ScriptPassesPortsAsAPageDoesAndStopsAtACallThatFails) {
    struct Case {
        std::string calls;  // after create, from line 2 on
        int exitCode;
        std::string result;
    };
    const Case cases[] = {
        {"call Add 40000 0\nexpect result -25536\n", 0, "result passed"},
        {"calldisp 100 65535 1\nexpect result 0\n", 0, "result passed"},
        {"call Add i2:32768 0\nexpect result -32768\n", 0, "result passed"},
        // An I4 parameter takes the number itself.
        {"call Add 0 40000\nexpect result 40000\n", 0, "result passed"},
        // A number no I2 holds, or one written as an I4, is refused.
        {"call Add 65536 0\nexpect result 0\n", 1,
         "result failed: line 2: call Add failed: DISP_E_OVERFLOW: argument 1 (a I2) cannot take I4 65536"},
        {"call Add i4:40000 0\nexpect result 0\n", 1,
         "result failed: line 2: call Add failed: DISP_E_OVERFLOW: argument 1 (a I2) cannot take I4 40000"},
        {"calldisp 100 1 \"x\"\nexpect result 0\n", 1,
         "result failed: line 2: call #100 failed: DISP_E_TYPEMISMATCH: argument 2 (b I4) cannot take BSTR \"x\""},
        {"call IConnect \"127.0.0.1\" 8016 \"admin\" \"pw\"\nexpect event Connected\n", 1,
         "result failed: line 2: call IConnect failed: DISP_E_BADPARAMCOUNT: IConnect takes 11 arguments (strName "
         "BSTR, strAddr BSTR, strUser BSTR, strPasswd BSTR, adminPort I2, watchPort I2, searchPort I2, useZemna "
         "BOOL, strZemnaServerAddr BSTR, zemnaServerPort I2, oem I2), 4 given"},
        {"call Connect\n", 1, "result failed: line 2: call Connect failed: DISP_E_UNKNOWNNAME"},
        // Checked by the next line: the script goes on.
        {"call Add 65536 0\nexpect hr DISP_E_OVERFLOW\ncall Add 1 1\nexpect result 2\n", 0, "result passed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        const auto r = script("create\n" + c.calls);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        const std::vector<std::string> out = lines(r.out);
        ASSERT_FALSE(out.empty()) << r.err;
        EXPECT_EQ(out.back(), c.result);
    }
}

// A bad registry gets one exit status from comreg and loginctl-host alike: 2
// for a folder that cannot be used as the registry (like any file named that
// cannot be used), 1 for a registry whose content is damaged (the operation
// failed). Each says it in one line, naming the registry. A lock file of
// any kind but a regular file is a folder that cannot be used.
TEST_F(HostEndToEnd, ComregAndLoginctlHostAgreeOnABadRegistry) {
    struct Case {
        std::string name;
        std::function<void(const std::string& reg)> spoil;
        int exitCode;
    };
    std::vector<Case> cases = {
        {"a folder others may write to", [](const std::string& reg) { ::chmod(reg.c_str(), 0777); }, 2},
        {"a damaged journal", [](const std::string& reg) { std::ofstream(reg + "/.journal") << "garbage"; }, 1},
    };
    for (const OvixTest::OddFile kind : OvixTest::kOddFiles) {
        cases.push_back({std::string("a lock file that is ") + OvixTest::oddFileName(kind),
                         [kind](const std::string& reg) { OvixTest::layOddFile(reg + "/.lock", kind); }, 2});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostTest::TempDir place;
        const std::string reg = place.file("reg");
        std::filesystem::copy(tmp_->file("reg"), reg, std::filesystem::copy_options::recursive);
        c.spoil(reg);
        if (HasFatalFailure()) return;
        const auto list = run(OVIX_COMREG, {"--registry", reg, "list"});
        EXPECT_EQ(list.exitCode, c.exitCode) << list.err;
        const auto login =
            run(OVIX_LOGINCTL_HOST, {"--registry", reg, "connect", "127.0.0.1", "--user", "a", "--empty-password"},
                {HostTest::withoutLeakCheckAtExit()}, 60000);
        EXPECT_EQ(login.exitCode, c.exitCode) << login.err;
        for (const HostTest::RunResult* r : {&list, &login}) {
            EXPECT_EQ(lines(r->err).size(), 1u) << r->err;
            EXPECT_NE(r->err.find(reg), std::string::npos) << r->err;
        }
        ::chmod(reg.c_str(), 0700);
    }
}
