// The four programs as a user meets them: each has one table of bad input
// (arguments, exit status, the first words of its error on standard error),
// the password files they share one rule for, and the prompt on a terminal.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "apps/common/SecretInput.h"
#include "platform/testcontrol/HostTestSupport.h"

namespace {

using HostTest::run;
using HostTest::RunResult;

struct BadInput {
    std::vector<std::string> args;
    int exitCode;
    std::string firstWords;
    std::vector<std::string> env = {};
    // The help a usage error points to, when the case checks it.
    std::string help = {};
};

std::string firstLine(const std::string& text) {
    const std::vector<std::string> all = HostTest::lines(text);
    return all.empty() ? std::string() : all.front();
}

void expectBadInputs(const std::string& program, const std::vector<BadInput>& cases) {
    for (const BadInput& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += " " + a;
        SCOPED_TRACE(program + shown);
        const RunResult r = run(program, c.args, c.env, 30000);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(firstLine(r.err).rfind(c.firstWords, 0), 0u) << r.err;
        // A usage error is the error line and at most one line of hint, never the help.
        if (c.exitCode == 2) {
            EXPECT_EQ(r.out, "");
            EXPECT_LE(HostTest::lines(r.err).size(), 2u) << r.err;
        }
        if (!c.help.empty()) {
            const std::vector<std::string> err = HostTest::lines(r.err);
            EXPECT_EQ(err.size() == 2 ? err[1] : r.err, "Try '" + c.help + " --help' for more information.");
        }
    }
}

class Programs : public ::testing::Test {
protected:
    void SetUp() override {
        password_ = tmp_.write("pw", "first line\nsecond line\n");
        ::chmod(password_.c_str(), 0600);
    }
    HostTest::TempDir tmp_;
    std::string password_;
};

TEST_F(Programs, OvixArchiveBadInput) {
    const std::string big = tmp_.write("big", std::string(2048, 'x'));
    // Sparse: it takes no room, and nothing of it is read.
    const std::string huge = tmp_.file("huge");
    ASSERT_EQ(::truncate(tmp_.write("huge", "").c_str(), off_t{3} << 30), 0);
    expectBadInputs(OVIX_ARCHIVE_TOOL, {
        {{}, 2, "ovix-archive: a command is required: dump"},
        {{"dump"}, 2, "ovix-archive: FILE is required"},
        {{"print", "x"}, 2, "ovix-archive: unknown command: print"},
        {{"--bogus"}, 2, "ovix-archive: unknown option: --bogus"},
        {{"dump", "x", "--bogus"}, 2, "ovix-archive: unknown option: --bogus"},
        // The parser's refusals in our words; the help that lists the option.
        {{"--max-size", "0", "dump", "x"}, 2, "ovix-archive: --max-size: takes a number from 1 to 4294967295: 0", {},
         "ovix-archive"},
        {{"--max-size", "abc", "dump", "x"}, 2,
         "ovix-archive: --max-size: unknown unit abc: takes a number, or one with KiB, MiB or GiB", {}, "ovix-archive"},
        {{"--max-size", "1.5", "dump", "x"}, 2, "ovix-archive: --max-size: takes a whole number: 1.5"},
        {{"dump", "x", "--max-size"}, 2, "ovix-archive: --max-size: BYTES is missing"},
        {{"dump", tmp_.path()}, 2, "ovix-archive: " + tmp_.path() + ": Is a directory"},
        {{"dump", tmp_.file("absent")}, 2, "ovix-archive: " + tmp_.file("absent") + ": No such file"},
        // Endless input: refused after its first bytes.
        {{"dump", "/dev/zero"}, 1, "ovix-archive: /dev/zero: not a well-formed archive"},
        {{"dump", tmp_.write("short", "G2")}, 1, "ovix-archive: " + tmp_.file("short") + ": not a well-formed archive"},
        // A file past the limit: refused before it is read.
        {{"--max-size", "1KiB", "dump", big}, 1, "ovix-archive: " + big + ": larger than 1 KiB (--max-size)"},
        {{"dump", huge}, 1, "ovix-archive: " + huge + ": larger than 1 GiB (--max-size)"},
    });
}

TEST_F(Programs, OvixArchiveTakesAnArchiveWithinTheLimitFromAFileOrAPipe) {
    // The smallest archive: its header (the magic, version 1, zeros) and an
    // empty root item.
    std::string archive = {'\x47', '\x91', '\x56', '\x63', '\x01'};
    archive += std::string(25, '\0');
    ASSERT_EQ(archive.size(), 30u);
    const std::string file = tmp_.write("a.g2", archive);
    const RunResult direct = run(OVIX_ARCHIVE_TOOL, {"--max-size", "30", "dump", file});
    EXPECT_EQ(direct.exitCode, 0) << direct.err;
    EXPECT_EQ(direct.err, "");
    const RunResult piped = run("/bin/sh", {"-c", std::string(OVIX_ARCHIVE_TOOL) + " --max-size 30 dump /dev/stdin < " + file});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, direct.out);
    // One byte more through a pipe, where the size is not known before.
    const std::string longer = tmp_.write("b.g2", archive + "x");
    const RunResult over = run("/bin/sh", {"-c", std::string(OVIX_ARCHIVE_TOOL) + " --max-size 30 dump /dev/stdin < " + longer});
    EXPECT_EQ(over.exitCode, 1);
    EXPECT_NE(over.err.find("larger than 30 bytes (--max-size)"), std::string::npos) << over.err;
}

TEST_F(Programs, ComregBadInput) {
    const std::string file = tmp_.write("file", "x");
    expectBadInputs(OVIX_COMREG, {
        {{}, 2, "comreg: a command is required: register, unregister, query or list"},
        {{"query"}, 2, "comreg: PROGID is required"},
        {{"list", "extra"}, 2, "comreg: unexpected argument: extra"},
        {{"frob"}, 2, "comreg: unknown command: frob"},
        {{"--registry", "", "query", "X"}, 2, "comreg: --registry: needs a directory"},
        {{"query", "X", "--registry"}, 2, "comreg: --registry: DIR is missing", {}, "comreg"},
        {{"--registry", file, "query", "X"}, 2, "comreg: --registry: " + file + " is not a directory"},
        {{"--registry", tmp_.file("none"), "query", "X"}, 1, "comreg: ProgID not registered: X (register its module"},
        // A file or folder it names that cannot be used: status 2.
        {{"--registry", tmp_.file("reg"), "register", tmp_.file("absent.so")}, 2, "comreg: " + tmp_.file("absent.so")},
        {{"--registry", tmp_.file("reg"), "register", tmp_.path()}, 2, "comreg: " + tmp_.path() + ": not a module"},
        {{"--registry", file + "/reg", "register", file}, 2, "comreg: registry: cannot create"},
        {{"--registry", "/proc/x", "register", file}, 2, "comreg: registry: cannot create"},
        {{"--registry", "/proc/x", "list"}, 0, ""},
        // A file that is no module.
        {{"--registry", tmp_.file("reg"), "register", file}, 2, "comreg: register " + file + " failed"},
    });
    // A query reads: it makes no registry.
    struct stat st {};
    EXPECT_NE(::stat(tmp_.file("none").c_str(), &st), 0);
    const RunResult usage = run(OVIX_COMREG, {"frob"});
    EXPECT_EQ(usage.err.rfind("comreg: unknown command: frob\n", 0), 0u) << usage.err;
    // A subcommand's error points at the subcommand's help.
    const RunResult sub = run(OVIX_COMREG, {"query"});
    EXPECT_NE(sub.err.find("Try 'comreg query --help'"), std::string::npos) << sub.err;
}

TEST_F(Programs, SimRecorderBadInput) {
    const std::string empty = tmp_.write("empty", "\n");
    const std::string tooLong = tmp_.write("long", std::string(65, 'x') + "\n");
    ::chmod(empty.c_str(), 0600);
    ::chmod(tooLong.c_str(), 0600);
    expectBadInputs(OVIX_SIM_RECORDER, {
        {{"--user", "a", "--password-file", tmp_.path()}, 2, "sim-recorder: password file " + tmp_.path() + ": Is a directory"},
        {{"--user", "a", "--password-file", "/dev/zero"}, 2, "sim-recorder: password file /dev/zero: larger than 4 KiB"},
        {{"--user", "a", "--password-file", tmp_.file("absent")}, 2, "sim-recorder: password file " + tmp_.file("absent") + ": No such file"},
        {{"--user", "a"}, 2, "sim-recorder: no password: give --password-file FILE"},
        {{"--password-file", password_}, 2, "sim-recorder: --user NAME is required"},
        {{"--user", "a", "--password-file", password_, "--listen", "0.0.0.0:0"}, 2,
         "sim-recorder: --listen 0.0.0.0 is not a loopback address"},
        {{"--user", "a", "--listen", "127.0.0.1:99999"}, 2, "sim-recorder: --listen: takes a port from 0 to 65535"},
        {{"--user", "a", "--listen", "localhost:0"}, 2, "sim-recorder: --listen: takes a numeric IPv4 address"},
        {{"--user", "a", "--product", "toaster"}, 2, "sim-recorder: --product: takes nvr16, dvr4 or ipcam: toaster"},
        {{"--size", "100"}, 2, "sim-recorder: --size requires --write-upgrade-file"},
        {{"--write-upgrade-file", tmp_.path() + "/absent/fw.rui"}, 2, "sim-recorder: cannot write the upgrade file"},
        {{"--write-upgrade-file", tmp_.path()}, 2, "sim-recorder: cannot write the upgrade file"},
        {{"--user", "a", "--password-file", empty}, 2, "sim-recorder: the password is empty"},
        {{"--user", "a", "--password-file", tooLong}, 2,
         "sim-recorder: the password is 65 bytes long; a login carries at most 64"},
        {{"--user", "a"}, 2, "sim-recorder: the password is empty", {"SIM_RECORDER_PASSWORD="}},
        {{"--user", "a", "--password-file", password_, "--tls-mode", "5"}, 2,
         "sim-recorder: --tls-mode: takes a number from 1 to 4: 5"},
        {{"--user", "a", "--password-file", password_, "--oem", "x"}, 2, "sim-recorder: --oem: takes a number: x"},
        {{"--user", "--password-file", password_}, 2, "sim-recorder: --user: NAME is missing"},
        {{"--user", "a", "--password-file", password_, "--tls-mode", "2", "--cert", tmp_.file("absent"), "--key",
          password_},
         2, "sim-recorder: --cert: " + tmp_.file("absent") + ": No such file or directory"},
        {{"--user", "a", "--password-file", password_, "--cert", password_, "--key", password_}, 2,
         "sim-recorder: --cert requires --tls-mode"},
        {{"--user", "a", "--password-file", password_, "--tls-mode", "4", "--cert", password_, "--key", password_}, 2,
         "sim-recorder: cannot use the TLS certificate"},
    });
    // Off loopback without TLS: the warning comes before anything is bound
    // (the documentation address is never this host's, so nothing listens).
    const RunResult remote =
        run(OVIX_SIM_RECORDER, {"--user", "a", "--password-file", password_, "--listen", "192.0.2.1:0", "--allow-remote"});
    EXPECT_EQ(remote.exitCode, 1) << remote.err;
    EXPECT_EQ(remote.err.rfind("sim-recorder: warning: listening on 192.0.2.1 without TLS", 0), 0u) << remote.err;
}

TEST_F(Programs, LoginctlHostBadInput) {
    const std::string tooLong = tmp_.write("long", std::string(65, 'x') + "\n");
    const std::string empty = tmp_.write("empty", "\n");
    ::chmod(tooLong.c_str(), 0600);
    ::chmod(empty.c_str(), 0600);
    const std::string registry = tmp_.file("reg");
    const auto withRegistry = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--registry", registry});
        return args;
    };
    expectBadInputs(OVIX_LOGINCTL_HOST, {
        {withRegistry({}), 2, "loginctl-host: a command is required: connect or script"},
        {withRegistry({"connect", "h", "--user", "a", "--password", "x"}), 2,
         "loginctl-host: the password is never taken from the command line"},
        {withRegistry({"connect", "h", "--user", "a", "--watch-port", "70000"}), 2,
         "loginctl-host: --watch-port: takes a number from 1 to 65535: 70000"},
        // Values the control would take, and fail on later or ignore.
        {withRegistry({"connect", "h", "--user", "a", "--password-file", password_, "--watch-port", "0"}), 2,
         "loginctl-host: --watch-port: takes a number from 1 to 65535: 0", {}, "loginctl-host connect"},
        {withRegistry({"connect", "h", "--user", "a", "--password-file", password_, "--lang", "99"}), 2,
         "loginctl-host: --lang: takes a number from 0 to 16: 99"},
        // An option of the program is no value of another: the user name
        // is missing here, not "--password-file".
        {withRegistry({"connect", "h", "--user", "--password-file", password_}), 2,
         "loginctl-host: --user: NAME is missing (--password-file is an option)", {}, "loginctl-host connect"},
        {withRegistry({"connect", "h", "--password-file", "--user", "a"}), 2,
         "loginctl-host: --password-file: FILE is missing (--user is an option)", {}, "loginctl-host"},
        {withRegistry({"connect", "h", "--user=--json", "--password-file", password_}), 2,
         "loginctl-host: --user: NAME is missing (--json is an option)"},
        // An option before the command: its help is the program's.
        {withRegistry({"--tls-verify", "maybe", "connect", "h", "--user", "a"}), 2,
         "loginctl-host: --tls-verify: takes pin, ca or none: maybe", {}, "loginctl-host"},
        {withRegistry({"--timeout", "x", "connect", "h", "--user", "a"}), 2,
         "loginctl-host: --timeout: takes a number from 0 to 86400: x", {}, "loginctl-host"},
        {withRegistry({"script", tmp_.path()}), 2, "loginctl-host: script " + tmp_.path() + ": Is a directory"},
        {withRegistry({"connect", "h", "--user", "a", "--password-file", "/dev/zero"}), 2,
         "loginctl-host: password file /dev/zero: larger than 4 KiB"},
        {withRegistry({"connect", "h", "--user", "adminupgrade", "--upgrade-file", tmp_.file("absent.rui")}), 2,
         "loginctl-host: upgrade file " + tmp_.file("absent.rui") + ": No such file"},
        {withRegistry({"connect", "h", "--user", "a", "--password-file", password_}), 1,
         "loginctl-host: TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1 is not registered"},
        {withRegistry({"connect", "h", "--user", "a", "--bogus"}), 2, "loginctl-host: unknown option: --bogus"},
        {withRegistry({"connect", "h", "x", "--user", "a"}), 2, "loginctl-host: unexpected argument: x"},
        // Addresses: refused before the control starts.
        {withRegistry({"connect", "999.1.1.1", "--user", "a", "--password-file", password_}), 2,
         "loginctl-host: ADDRESS: not an IPv4 address: 999.1.1.1"},
        {withRegistry({"connect", "127.0.0.1:99999", "--user", "a", "--password-file", password_}), 2,
         "loginctl-host: ADDRESS: takes a port from 1 to 65535: 99999"},
        {withRegistry({"connect", "h:", "--user", "a", "--password-file", password_}), 2,
         "loginctl-host: ADDRESS: takes a port from 1 to 65535"},
        {withRegistry({"connect", "[::1", "--user", "a", "--password-file", password_}), 2,
         "loginctl-host: ADDRESS: no ']' after the IPv6 address"},
        {withRegistry({"connect", "[1.2.3.4]:80", "--user", "a", "--password-file", password_}), 2,
         "loginctl-host: ADDRESS: not an IPv6 address: 1.2.3.4"},
        {withRegistry({"connect", "a b", "--user", "a", "--password-file", password_}), 2,
         "loginctl-host: ADDRESS: not a host name: a b"},
        {withRegistry({"connect", "h", "--user", "a", "--password-file", password_}), 2,
         "loginctl-host: OVIX_LOCAL_PROXY_PORT=abc: takes a port from 0 to 65535", {"OVIX_LOCAL_PROXY_PORT=abc"}},
        {withRegistry({"connect", "h", "--user", "a", "--password-file", password_}), 2,
         "loginctl-host: OVIX_LOCAL_PROXY_PORT=99999: takes a port", {"OVIX_LOCAL_PROXY_PORT=99999"}},
        // Passwords: none without a terminal, an empty one without
        // --empty-password, or one longer than a login carries.
        {withRegistry({"connect", "h", "--user", "a"}), 2, "loginctl-host: no password given"},
        {withRegistry({"connect", "h", "--user", "a", "--password-file", empty}), 2,
         "loginctl-host: the password in " + empty + " is empty (--empty-password to log in with an empty one)"},
        {withRegistry({"connect", "h", "--user", "a"}), 2,
         "loginctl-host: LOGINCTL_PASSWORD is empty (--empty-password to log in with an empty one)",
         {"LOGINCTL_PASSWORD="}},
        {withRegistry({"connect", "h", "--user", "a", "--empty-password"}), 1,
         "loginctl-host: TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1 is not registered", {"LOGINCTL_PASSWORD="}},
        {withRegistry({"connect", "h", "--user", "a", "--password-file", tooLong}), 2,
         "loginctl-host: the password is 65 bytes long; a login carries at most 64"},
        {withRegistry({"connect", "h", "--user", "a", "--empty-password"}), 1,
         "loginctl-host: TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1 is not registered"},
    });
    // The password refused on the command line is not echoed.
    const RunResult r = run(OVIX_LOGINCTL_HOST, withRegistry({"connect", "h", "--user", "a", "--password=S3cret"}));
    EXPECT_EQ(r.err.find("S3cret"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("loginctl-host: the password is never taken from the command line", 0), 0u) << r.err;
}

TEST_F(Programs, EveryProgramHasVersionAndHelp) {
    for (const char* program : {OVIX_ARCHIVE_TOOL, OVIX_COMREG, OVIX_SIM_RECORDER, OVIX_LOGINCTL_HOST}) {
        SCOPED_TRACE(program);
        const RunResult version = run(program, {"--version"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_NE(version.out.find(" " OVIX_VERSION), std::string::npos) << version.out;
        const RunResult help = run(program, {"--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_NE(help.out.find("3  a time limit ran out"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
        // Output that cannot be written is a failure, said once on standard
        // error with the system's reason, also where a write failed before
        // the end (the version's line is flushed at once).
        for (const char* option : {"--help", "--version"}) {
            const RunResult full = run("/bin/sh", {"-c", std::string(program) + " " + option + " > /dev/full"});
            EXPECT_EQ(full.exitCode, 1) << option;
            EXPECT_EQ(full.err, std::string(std::strrchr(program, '/') + 1) +
                                    ": cannot write the output: No space left on device\n")
                << option;
        }
    }
    // loginctl-host writes a line at a time.
    const RunResult lines = run("/bin/sh", {"-c", std::string(OVIX_LOGINCTL_HOST) + " --registry " + tmp_.file("reg") +
                                                      " connect h --user a --password-file " + password_ + " > /dev/full"});
    EXPECT_EQ(lines.exitCode, 1);
    EXPECT_NE(lines.err.find("\nloginctl-host: cannot write the output: No space left on device\n"), std::string::npos)
        << lines.err;
}

TEST_F(Programs, WithJsonEveryExitOfLoginctlHostEndsWithTheResultLine) {
    struct Case {
        std::vector<std::string> args;
        std::string last;
    };
    const Case cases[] = {
        {{"--json", "connect", "h", "--user", "a", "--bogus"},
         R"({"type":"result","result":"usage","reason":"unknown option: --bogus","exit":2})"},
        {{"--json", "--registry", tmp_.file("reg"), "connect", "h", "--user", "a"},
         R"({"type":"result","result":"usage","reason":"no password given: use --password-file FILE, LOGINCTL_PASSWORD )"
         R"x(or a terminal (--empty-password to log in with an empty one)","exit":2})x"},
        {{"--json", "--registry", tmp_.file("reg"), "connect", "h", "--user", "a", "--password-file", password_},
         R"({"type":"result","result":"failed","reason":"TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1 is not registered )"
         R"x((register its module: comreg register PATH/libtolvaris_login.so)","exit":1,"code":"CO_E_CLASSSTRING"})x"},
        // After the text of --help or --version.
        {{"--json", "--help"}, R"({"type":"result","result":"done","exit":0})"},
        {{"connect", "--json", "--version"}, R"({"type":"result","result":"done","exit":0})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult r = run(OVIX_LOGINCTL_HOST, c.args);
        const std::vector<std::string> out = HostTest::lines(r.out);
        ASSERT_FALSE(out.empty()) << r.err;
        EXPECT_EQ(out.back(), c.last);
        // Standard error keeps its one plain line; nothing on success.
        if (r.exitCode == 0)
            EXPECT_EQ(r.err, "");
        else
            EXPECT_EQ(firstLine(r.err).rfind("loginctl-host: ", 0), 0u) << r.err;
    }
}

// scripts/demo with this build's programs: its help, and a login that ends
// without a warning about a check the user never asked for.
TEST(Demo, HelpAndALoginAsANewUserMeetsThem) {
    const std::vector<std::string> env = {HostTest::withoutLeakCheckAtExit(), "OVIX_DEMO_BUILD=" OVIX_BUILD_DIR,
                                          "OVIX_JOBS=1"};
    const RunResult full = run("/bin/sh", {"-c", OVIX_DEMO " --help > /dev/full"}, env);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "demo: cannot write the output: No space left on device\n");

    const RunResult demo = run(OVIX_DEMO, {}, env, 120000);
    EXPECT_EQ(demo.exitCode, 0) << demo.out << demo.err;
    const std::vector<std::string> out = HostTest::lines(demo.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "== login succeeded ==");
    EXPECT_EQ(demo.err.find("warning"), std::string::npos) << demo.err;
}

TEST(SecretInput, FirstLineOfAFileOrAPipeWithinFourKiB) {
    HostTest::TempDir dir;
    struct Case {
        std::string content;
        bool ok;
        std::u16string secret;
    };
    const Case cases[] = {
        {"pw\n", true, u"pw"},
        {"pw\r\nrest\n", true, u"pw"},
        {"pw", true, u"pw"},
        {"", true, u""},
        {"p\xc3\xa9\n", true, u"p\u00e9"},
        {"p\xe9\n", false, u""},
        {std::string("p\0w\n", 4), false, u""},
        {std::string(4096, 'x'), true, std::u16string(4096, u'x')},
        {std::string(4097, 'x'), false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 12));
        Ovix::G2Secret secret;
        std::string error, warning;
        const std::string file = dir.write("secret", c.content);
        ::chmod(file.c_str(), 0600);
        EXPECT_EQ(Ovix::Apps::readSecretFile(file, secret, error, warning), c.ok) << error;
        EXPECT_EQ(secret.units(), c.secret);
        EXPECT_EQ(warning, "");
        // The same through a pipe.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const std::string piped = c.content.substr(0, 4097);
        ASSERT_EQ(::write(fds[1], piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
        ::close(fds[1]);
        EXPECT_EQ(Ovix::Apps::readSecretFile("/dev/fd/" + std::to_string(fds[0]), secret, error, warning), c.ok);
        EXPECT_EQ(secret.units(), c.secret);
        ::close(fds[0]);
    }
    Ovix::G2Secret secret;
    std::string error, warning;
    const std::string open = dir.write("open", "pw\n");
    ::chmod(open.c_str(), 0644);
    EXPECT_TRUE(Ovix::Apps::readSecretFile(open, secret, error, warning));
    EXPECT_NE(warning.find("can be read by every user"), std::string::npos) << warning;
}

TEST(SecretInput, TheTerminalPromptReadsWithTheEchoOffAndRestoresIt) {
    struct Case {
        const char* name;
        bool interrupted;  // Ctrl-C at the prompt instead of a password
        int exitStatus;
    };
    for (const Case& c : {Case{"typed", false, 0}, Case{"interrupted", true, 128 + SIGINT}}) {
        SCOPED_TRACE(c.name);
        HostTest::OnTerminal t({OVIX_SIM_RECORDER, "--user", "a", "--listen", "127.0.0.1:0", "--max-seconds", "1"});
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.readUntil([&] { return t.output().find("Password for a: ") != std::string::npos && !t.echoes(); }))
            << t.output();
        if (c.interrupted) {
#if defined(__SANITIZE_THREAD__)
            t.signalUntilItEnds(SIGINT);
#else
            t.signal(SIGINT);
#endif
        } else {
            ASSERT_TRUE(t.type("S3cret-pw\n"));
            EXPECT_TRUE(t.readUntil([&] { return t.output().find("listening on 127.0.0.1:") != std::string::npos; }))
                << t.output();
        }
        EXPECT_EQ(t.wait(), c.exitStatus) << t.output();
        EXPECT_TRUE(t.echoes());
        EXPECT_EQ(t.output().find("S3cret"), std::string::npos) << t.output();
    }
}

}  // namespace
