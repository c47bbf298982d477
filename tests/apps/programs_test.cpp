// The four programs as a user meets them: each has one table of bad input
// (arguments, exit status, the first words of its error on standard error),
// the password files they share one rule for, and the prompt on a terminal.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
        const RunResult r = run(program, c.args, {}, 30000);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(firstLine(r.err).rfind(c.firstWords, 0), 0u) << r.err;
        // A usage error is the error line and at most one line of hint, never the help.
        if (c.exitCode == 2) {
            EXPECT_EQ(r.out, "");
            EXPECT_LE(HostTest::lines(r.err).size(), 2u) << r.err;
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
    expectBadInputs(OVIX_ARCHIVE_TOOL, {
        {{}, 2, "ovix-archive: a command is required: dump"},
        {{"dump"}, 2, "ovix-archive: FILE is required"},
        {{"print", "x"}, 2, "ovix-archive: unknown command: print"},
        {{"--bogus"}, 2, "ovix-archive: unknown option: --bogus"},
        {{"dump", tmp_.path()}, 1, "ovix-archive: " + tmp_.path() + ": Is a directory"},
        {{"dump", tmp_.file("absent")}, 1, "ovix-archive: " + tmp_.file("absent") + ": No such file"},
    });
}

TEST_F(Programs, ComregBadInput) {
    const std::string file = tmp_.write("file", "x");
    expectBadInputs(OVIX_COMREG, {
        {{}, 2, "comreg: a command is required: register, unregister or query"},
        {{"frob"}, 2, "comreg: unknown command: frob"},
        {{"--registry", "", "query", "X"}, 2, "comreg: --registry: needs a directory"},
        {{"--registry", file, "query", "X"}, 2, "comreg: --registry: " + file + " is not a directory"},
        {{"--registry", tmp_.file("none"), "query", "X"}, 1, "comreg: ProgID not registered: X (register its module"},
        {{"--registry", tmp_.file("reg"), "register", tmp_.file("absent.so")}, 1, "comreg: " + tmp_.file("absent.so")},
        {{"--registry", file + "/reg", "register", file}, 1, "comreg: registry: cannot create"},
    });
    // A query reads: it makes no registry.
    struct stat st {};
    EXPECT_NE(::stat(tmp_.file("none").c_str(), &st), 0);
    const RunResult usage = run(OVIX_COMREG, {"frob"});
    EXPECT_EQ(usage.err.rfind("comreg: unknown command: frob\n", 0), 0u) << usage.err;
}

TEST_F(Programs, SimRecorderBadInput) {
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
        {{"--user", "a", "--product", "toaster"}, 2, "sim-recorder: --product: toaster not in"},
        {{"--size", "100"}, 2, "sim-recorder: --size requires --write-upgrade-file"},
        {{"--write-upgrade-file", tmp_.path() + "/absent/fw.rui"}, 1, "sim-recorder: cannot write the upgrade file"},
    });
}

TEST_F(Programs, LoginctlHostBadInput) {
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
         "loginctl-host: --watch-port: Value 70000 not in range"},
        {withRegistry({"script", tmp_.path()}), 2, "loginctl-host: script " + tmp_.path() + ": Is a directory"},
        {withRegistry({"connect", "h", "--user", "a", "--password-file", "/dev/zero"}), 2,
         "loginctl-host: password file /dev/zero: larger than 4 KiB"},
        {withRegistry({"connect", "h", "--user", "adminupgrade", "--upgrade-file", tmp_.file("absent.rui")}), 2,
         "loginctl-host: upgrade file " + tmp_.file("absent.rui") + ": No such file"},
        {withRegistry({"connect", "h", "--user", "a", "--password-file", password_}), 1,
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
    }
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
            t.signal(SIGINT);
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
