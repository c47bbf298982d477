// The four programs as a user meets them: each has one table of bad input
// (arguments, exit status, the first words of its error on standard error),
// the password files they share one rule for, and the prompt on a terminal.
// The scripts (scripts/demo, scripts/test) as far as they run here, and the
// input of a program that a test starts.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/common/InputFile.h"
#include "apps/common/SecretInput.h"
#include "platform/OwnedDescriptor.h"
#include "platform/StateFiles.h"
#include "platform/testcontrol/HostTestSupport.h"
#include "support/LockHolder.h"
#include "support/OwnStandardInput.h"
#include "support/StartProgram.h"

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

// An archive header (the magic, version 1, zeros) and its root item, whose
// level starts at first (0: an empty archive).
std::string archiveHead(std::uint32_t first = 0) {
    std::string bytes = {'\x47', '\x91', '\x56', '\x63', '\x01'};
    bytes += std::string(15 + 6, '\0');
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(first >> (8 * i));
    return bytes;
}

// An archive nested levels deep: each level holds one PATH item, tag 1,
// whose level holds the next.
std::string deepArchive(std::uint32_t levels) {
    std::string bytes = archiveHead(30);
    for (std::uint32_t i = 0; i < levels; ++i) {
        const std::uint32_t child = i + 1 < levels ? 30 + 10 * (i + 1) : 0;
        bytes += std::string({'\x01', '\x00', '\0', '\0', '\0', '\0'});
        for (int b = 0; b < 4; ++b) bytes += static_cast<char>(child >> (8 * b));
    }
    return bytes;
}

// Runs a command line of the shell, for its redirections.
RunResult runShell(const std::string& command) {
    return run("/bin/sh", {"-c", command});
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
    // The first 100 bytes of a good archive of 130: its item at 100 is not there.
    const std::string cut = tmp_.write("cut", deepArchive(10).substr(0, 100));
    const std::string magic = tmp_.write("magic", archiveHead().substr(0, 2));
    const std::string empty = tmp_.write("empty", "");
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
        {{"--max-size", "", "dump", "x"}, 2, "ovix-archive: --max-size: takes a number, or one with KiB, MiB or GiB",
         {}, "ovix-archive"},
        {{"dump", "x", "--max-size"}, 2, "ovix-archive: --max-size: BYTES is missing"},
        {{"dump", tmp_.path()}, 2, "ovix-archive: " + tmp_.path() + ": Is a directory"},
        {{"dump", tmp_.file("absent")}, 2, "ovix-archive: " + tmp_.file("absent") + ": No such file"},
        // Endless input: refused after its first bytes.
        {{"dump", "/dev/zero"}, 1, "ovix-archive: /dev/zero: not a well-formed archive"},
        {{"dump", tmp_.write("short", "G2")}, 1, "ovix-archive: " + tmp_.file("short") + ": not a well-formed archive"},
        // Bytes that begin an archive and end before it does: said so, with where.
        {{"dump", cut}, 1,
         "ovix-archive: " + cut +
             ": the archive ends early: its items go on to byte 110, past the end of its data at byte 100"},
        {{"dump", magic}, 1,
         "ovix-archive: " + magic +
             ": the archive ends early: its header goes on to byte 4, past the end of its data at byte 2"},
        {{"dump", empty}, 1, "ovix-archive: " + empty + ": no archive: there are no bytes"},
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

TEST_F(Programs, OvixArchiveRefusesWhatFollowsAWholeArchiveAsSoonAsItShows) {
    const std::string tool = OVIX_ARCHIVE_TOOL;
    const std::string trailing = tmp_.write("trailing.g2", archiveHead() + "xyz");
    const std::string head = tmp_.write("head.g2", archiveHead());
    const std::string far = tmp_.write("far.g2", archiveHead(0x7FFFFFF0));
    struct Case {
        std::string command;
        std::string error;
    };
    const Case cases[] = {
        {tool + " dump " + trailing, trailing + ": 3 bytes after the archive"},
        // An endless device after a whole archive: refused after its first bytes.
        {"cat " + head + " /dev/zero | " + tool + " dump /dev/stdin", "/dev/stdin: at least 1 byte after the archive"},
        // A root level that starts 2 GiB in cannot fit --max-size.
        {"cat " + far + " /dev/zero | " + tool + " --max-size 1MiB dump /dev/stdin", "/dev/stdin: larger than 1 MiB"},
        // The same link in a small file: the archive ends early, it is not too large.
        {tool + " --max-size 1MiB dump " + far, far + ": the archive ends early: its items go on to byte 2147483642"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const RunResult r = runShell(c.command);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(firstLine(r.err).rfind("ovix-archive: " + c.error, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Programs, OvixArchiveDumpOfADeepArchiveStaysWithinAFewTimesItsSize) {
    const std::string archive = deepArchive(3000);
    const RunResult r = run(OVIX_ARCHIVE_TOOL, {"dump", tmp_.write("deep.g2", archive)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(r.out.size(), 8 * archive.size());
    const std::vector<std::string> out = HostTest::lines(r.out);
    ASSERT_EQ(out.size(), 3002u);
    EXPECT_EQ(out[16], std::string(32, ' ') + "[1:PATH]");
    EXPECT_EQ(out[17], std::string(32, ' ') + "(level 17) [1:PATH]");
    EXPECT_EQ(out[3000], std::string(32, ' ') + "(level 3000) [1:PATH]");
}

// Files that are not what they seem: a FIFO that nobody writes to, given where
// a program reads a file, is given up on after a time instead of holding the
// program for ever (the four programs at once, so the test waits that time
// once).
TEST_F(Programs, AFifoThatNobodyWritesToIsAFileThatCannotBeUsed) {
    const std::string fifo = tmp_.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string registry = tmp_.file("reg");
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string error;
    };
    const std::string nothing =
        fifo + ": nothing to read for " + std::to_string(Ovix::Apps::kStreamWaitSeconds) + " seconds";
    const std::vector<Case> cases = {
        {OVIX_SIM_RECORDER, {"--user", "a", "--password-file", fifo}, "sim-recorder: password file " + nothing},
        {OVIX_SIM_RECORDER,
         {"--user", "a", "--password-file", password_, "--tls-mode", "4", "--cert", fifo, "--key", fifo},
         "sim-recorder: cannot use the TLS certificate: " + fifo + ": not a regular file"},
        {OVIX_LOGINCTL_HOST,
         {"--registry", registry, "connect", "h", "--user", "a", "--password-file", fifo},
         "loginctl-host: password file " + nothing},
        {OVIX_LOGINCTL_HOST, {"--registry", registry, "script", fifo}, "loginctl-host: script " + nothing},
        {OVIX_ARCHIVE_TOOL, {"dump", fifo}, "ovix-archive: " + nothing},
        // The control reads an upgrade file whole: only a regular one will do.
        {OVIX_LOGINCTL_HOST,
         {"--registry", registry, "connect", "h", "--user", "adminupgrade", "--upgrade-file", fifo},
         "loginctl-host: upgrade file " + fifo + ": not a regular file"},
    };
    std::vector<std::future<RunResult>> runs;
    for (const Case& c : cases)
        runs.push_back(std::async(std::launch::async, [&c] { return run(c.program, c.args, {}, 60000); }));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].error);
        const RunResult r = runs[i].get();
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(firstLine(r.err), cases[i].error) << r.err;
    }
}

// A pipe that gives some bytes and then nothing, without ending, is given up
// on as one that gives nothing at all; the error says what it left unended
// (the cases at once, so the test waits that time once).
TEST_F(Programs, AStreamThatStopsBeforeItEndsIsRefusedForWhatItLeftUnended) {
    const std::string archive = deepArchive(3000);
    const std::string unended =
        " did not end: nothing more came for " + std::to_string(Ovix::Apps::kStreamWaitSeconds) + " seconds";
    // One FIFO a case, the stream the program reads.
    const auto stream = [&](int i) { return tmp_.file("stream" + std::to_string(i)); };
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string given;  // what the stream gives before it stops
        std::string error;  // the error line up to the words of unended
    };
    const std::string registry = tmp_.file("reg");
    const Case cases[] = {
        // A whole archive, then silence: read up to its end, or past it in a
        // step that wanted more.
        {OVIX_ARCHIVE_TOOL, {"dump", stream(0)}, archiveHead(),
         "ovix-archive: " + stream(0) + ": the archive is whole, but the input"},
        {OVIX_ARCHIVE_TOOL, {"dump", stream(1)}, archive,
         "ovix-archive: " + stream(1) + ": the archive is whole, but the input"},
        {OVIX_ARCHIVE_TOOL, {"dump", stream(2)}, archive.substr(0, 100),
         "ovix-archive: " + stream(2) + ": the archive"},
        // A password without its line's end.
        {OVIX_SIM_RECORDER, {"--user", "a", "--password-file", stream(3)}, "pw",
         "sim-recorder: password file " + stream(3) + ": its first line"},
        {OVIX_LOGINCTL_HOST, {"--registry", registry, "connect", "h", "--user", "a", "--password-file", stream(4)}, "pw",
         "loginctl-host: password file " + stream(4) + ": its first line"},
    };
    std::vector<Ovix::Platform::OwnedDescriptor> writers;
    std::vector<std::future<RunResult>> runs;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        ASSERT_EQ(::mkfifo(stream(i).c_str(), 0600), 0);
        // Open for reading too: the writer stays open, and neither side waits
        // for the other.
        writers.emplace_back(::open(stream(i).c_str(), O_RDWR | O_CLOEXEC));
        const std::string& given = cases[i].given;
        ASSERT_EQ(::write(writers.back().get(), given.data(), given.size()), static_cast<ssize_t>(given.size()));
        runs.push_back(std::async(std::launch::async, [&c = cases[i]] { return run(c.program, c.args, {}, 60000); }));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].error);
        const RunResult r = runs[i].get();
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(firstLine(r.err), cases[i].error + unended) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Programs, ComregBadInput) {
    const std::string file = tmp_.write("file", "x");
    const std::string empty = tmp_.write("empty", "");
    expectBadInputs(OVIX_COMREG, {
        {{}, 2, "comreg: a command is required: register, unregister, query or list"},
        {{"query"}, 2, "comreg: PROGID is required"},
        {{"query", ""}, 2, "comreg: PROGID: needs a ProgID", {}, "comreg query"},
        {{"query", "a\\b"}, 2, "comreg: PROGID: not a ProgID: a\\b", {}, "comreg query"},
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
        // A registry named that does not exist has nothing to list; the
        // default one has nothing yet before the first registration.
        {{"--registry", "/proc/x", "list"}, 2, "comreg: there is no registry at /proc/x"},
        {{"list"}, 2, "comreg: there is no registry at " + tmp_.file("none"), {"OVIX_COM_REGISTRY=" + tmp_.file("none")}},
        {{"list"}, 0, "comreg: nothing is registered: there is no registry at " + tmp_.path() + "/ovix/com-registry yet",
         {"OVIX_COM_REGISTRY=", "XDG_DATA_HOME=" + tmp_.path()}},
        // A file that is no module: the linker's reason, the file named once.
        {{"--registry", tmp_.file("reg"), "register", file}, 2, "comreg: register " + file + " failed: file too short"},
        {{"--registry", tmp_.file("reg"), "register", empty}, 2,
         "comreg: register " + empty + " failed: file too short"},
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

// A write of the upgrade file that fails, or a path that holds something
// else than a regular file, leaves what was there as it was, and nothing
// beside it.
TEST_F(Programs, SimRecorderWriteUpgradeFileKeepsWhatWasThere) {
    const std::string folder = tmp_.file("out");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string file = folder + "/fw.rui";
    const std::string target = tmp_.write("target", "the link's target");
    struct Case {
        const char* what;
        std::string make;   // a shell command that puts something at file
        std::string limit;  // a file-size limit (ulimit -f) for the program
        int exitCode;
        std::string error;
        std::string test;  // a shell test that holds afterwards for what is at file
    };
    const Case cases[] = {
        {"a file, on a full disk", "printf precious > " + file, "trap '' XFSZ; ulimit -f 1; ", 1,
         "cannot write the upgrade file: " + file + ": File too large", "[ \"$(cat " + file + ")\" = precious ]"},
        // The limit's signal does not end the program: the write fails.
        {"a file, past the file-size limit", "printf precious > " + file, "ulimit -f 1; ", 1,
         "cannot write the upgrade file: " + file + ": File too large", "[ \"$(cat " + file + ")\" = precious ]"},
        {"a FIFO", "mkfifo " + file, "", 2, "cannot write the upgrade file: " + file + ": not a regular file",
         "[ -p " + file + " ]"},
        {"a link", "ln -s " + target + " " + file, "", 2,
         "cannot write the upgrade file: " + file + ": not a regular file",
         "[ -L " + file + " ] && [ \"$(cat " + target + ")\" = \"the link's target\" ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(runShell("rm -f " + file + " && " + c.make).exitCode, 0);
        const RunResult r = runShell(c.limit + "exec " + OVIX_SIM_RECORDER +
                                     " --write-upgrade-file " + file + " --size 100000");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(firstLine(r.err), "sim-recorder: " + c.error) << r.err;
        EXPECT_EQ(runShell(c.test).exitCode, 0);
        // Nothing was left beside it.
        EXPECT_EQ(runShell("ls -A " + folder).out, "fw.rui\n");
    }
}

// A signal that stops the write of the upgrade file takes the half-written
// file away, leaves what was there, and ends the program as it would have.
TEST_F(Programs, SimRecorderWriteUpgradeFileStoppedByASignalLeavesNothing) {
    const std::string folder = tmp_.file("out");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string file = folder + "/fw.rui";
    const std::string errors = tmp_.file("errors");
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        return names;
    };
    const auto content = [](const std::string& path) {
        std::ostringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    };
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::ofstream(file) << "precious";
        // The largest file the program writes: it is still being written
        // when the signal comes.
        const pid_t pid = OvixTest::startProgramLogging(
            {OVIX_SIM_RECORDER, "--write-upgrade-file", file, "--size", "1073741824"}, errors);
        ASSERT_GT(pid, 0);
        // Once the temporary file is there, the write has begun.
        int status = 0;
        bool begun = false;
        bool ended = false;
        for (int i = 0; i < 30000 && !begun && !ended; ++i) {
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            begun = entries().size() > 1;
            if (!begun) ::usleep(1000);
        }
        if (!begun && !ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(begun && !ended) << "the write did not begin, or ended before the signal: status " << status;
        ::kill(pid, signal);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(entries(), std::vector<std::string>{"fw.rui"});
        EXPECT_EQ(content(file), "precious");
        EXPECT_EQ(content(errors), "");
    }
}

// A reader that closes a program's output before the end ends the program
// quietly, as SIGPIPE does, also one started with SIGPIPE ignored; output
// past the file-size limit is output that cannot be written.
TEST_F(Programs, OutputClosedEarlyOrPastTheFileSizeLimit) {
    const std::string ready = tmp_.file("ready");
    ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
    const std::string archive = tmp_.write("deep.g2", deepArchive(3000));
    for (const char* program : {OVIX_ARCHIVE_TOOL, OVIX_COMREG, OVIX_SIM_RECORDER, OVIX_LOGINCTL_HOST}) {
        for (const char* ignored : {"", "trap '' PIPE; "}) {
            SCOPED_TRACE(std::string(program) + " " + ignored);
            // The reader closes its end before the program starts.
            const RunResult r = runShell(std::string(ignored) + "{ read x < " + ready + "; " + program +
                                         " --help; echo \"status $?\" >&2; } | { exec 0<&-; echo > " + ready + "; }");
            EXPECT_EQ(r.err, "status 141\n");
        }
    }
    const RunResult limited = runShell("ulimit -f 1; " + std::string(OVIX_ARCHIVE_TOOL) + " dump " + archive + " > " +
                                       tmp_.file("out") + "; echo \"status $?\" >&2");
    EXPECT_EQ(limited.err, "ovix-archive: cannot write the output: File too large\nstatus 1\n");
}

// Recorders asked for TLS that start at once with an empty state folder make
// one certificate and key between them: each comes up with that pair and
// names its fingerprint. A kept pair whose key is not the certificate's is
// said as such, with what to remove; once both are gone, a new pair is made.
TEST_F(Programs, SimRecordersStartedAtOnceMakeOneTlsPair) {
    const std::string state = tmp_.file("state");
    const std::string folder = state + "/ovix/sim-recorder";
    const auto start = [&](const std::string& stateHome) {
        return run(OVIX_SIM_RECORDER,
                   {"--user", "a", "--password-file", password_, "--listen", "127.0.0.1:0", "--tls-mode", "4",
                    "--max-seconds", "0"},
                   {"XDG_STATE_HOME=" + stateHome}, 60000);
    };
    const auto fingerprintOf = [](const RunResult& r) {
        const std::string marker = "certificate sha256 ";
        const std::size_t at = r.err.find(marker);
        return at == std::string::npos ? std::string() : r.err.substr(at + marker.size(), 64);
    };
    std::vector<std::future<RunResult>> runs;
    for (int i = 0; i < 8; ++i) runs.push_back(std::async(std::launch::async, start, state));
    std::set<std::string> fingerprints;
    for (auto& started : runs) {
        const RunResult r = started.get();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        fingerprints.insert(fingerprintOf(r));
    }
    ASSERT_EQ(fingerprints.size(), 1u);
    EXPECT_EQ(fingerprints.begin()->size(), 64u);

    // The key of another pair in place of the kept one.
    const std::string other = tmp_.file("other");
    ASSERT_EQ(start(other).exitCode, 0);
    ASSERT_EQ(runShell("cp " + other + "/ovix/sim-recorder/key.pem " + folder + "/key.pem").exitCode, 0);
    const RunResult mismatched = start(state);
    EXPECT_EQ(mismatched.exitCode, 1) << mismatched.err;
    EXPECT_EQ(mismatched.err, "sim-recorder: the TLS key in " + folder + "/key.pem does not match the certificate in " +
                                  folder + "/certificate.pem; remove both to make a new pair\n");
    ASSERT_EQ(runShell("rm " + folder + "/key.pem " + folder + "/certificate.pem").exitCode, 0);
    const RunResult remade = start(state);
    EXPECT_EQ(remade.exitCode, 0) << remade.err;
    EXPECT_EQ(fingerprintOf(remade).size(), 64u);
    EXPECT_NE(fingerprintOf(remade), *fingerprints.begin());
}

// A program whose state's lock another process keeps (one that hangs or is
// stopped while it holds it: a recorder making the TLS pair, a registration)
// gives up at the bound of the state's locks, with one line naming the file,
// and does nothing it would have done under the lock.
TEST_F(Programs, AProgramWhoseLockAnotherProcessKeepsSaysSo) {
    const std::string state = tmp_.file("locked-state");
    const std::string certificates = state + "/ovix/sim-recorder";
    const std::string registry = tmp_.file("locked-registry");
    for (const std::string& dir : {state, state + "/ovix", certificates, registry})
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0) << dir;
    const std::string notAModule = tmp_.write("not-a-module", "x");
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string lockFile;
        std::string error;      // how the one line begins
        std::string untouched;  // a file made only under the lock
    };
    const Case cases[] = {
        {OVIX_SIM_RECORDER,
         {"--user", "a", "--password-file", password_, "--listen", "127.0.0.1:0", "--tls-mode", "4", "--max-seconds",
          "0"},
         {"XDG_STATE_HOME=" + state},
         certificates + "/certificate.pem.lock",
         "sim-recorder: cannot make a TLS certificate: " + certificates +
             "/certificate.pem is locked by another process (waited ",
         certificates + "/certificate.pem"},
        {OVIX_COMREG,
         {"--registry", registry, "register", notAModule},
         {},
         registry + "/.lock",
         "comreg: registry: " + registry + "/.lock is locked by another process (waited ",
         {}},
        // The control is loaded within the login's limit: the registry's lock
        // is waited for within --timeout too.
        {OVIX_LOGINCTL_HOST,
         {"--registry", registry, "--timeout", "1", "connect", "127.0.0.1", "--user", "a", "--password-file",
          password_},
         {},
         registry + "/.lock",
         "loginctl-host: registry: " + registry + "/.lock is locked by another process (waited 0.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lockFile);
        // The holder lets go on its own well after the bound.
        OvixTest::LockHolder holder(c.lockFile, LOCK_EX, 4 * static_cast<int>(Ovix::Platform::kStateLockWaitMs));
        ASSERT_TRUE(holder.holding());
        const RunResult r = run(c.program, c.args, c.env, 60000);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        if (!c.untouched.empty()) {
            EXPECT_FALSE(std::filesystem::exists(c.untouched));
        }
    }
}

TEST_F(Programs, SimRecorderThatCannotWriteItsFirstLineFails) {
    const RunResult r = runShell(std::string(OVIX_SIM_RECORDER) + " --user a --password-file " + password_ +
                                 " --listen 127.0.0.1:0 --max-seconds 5 > /dev/full");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("sim-recorder: cannot write the output: No space left on device"), std::string::npos) << r.err;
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
        // An option of a command before the command: said as such, with the
        // command's usage; one nobody has is unknown.
        {withRegistry({"--user", "a", "connect", "127.0.0.1", "--password-file", password_}), 2,
         "loginctl-host: --user belongs to connect: loginctl-host connect ADDRESS --user NAME ...", {},
         "loginctl-host connect"},
        {withRegistry({"-v", "--watch-port=5", "connect", "127.0.0.1", "--user", "a"}), 2,
         "loginctl-host: --watch-port belongs to connect: loginctl-host connect ADDRESS --watch-port N ...", {},
         "loginctl-host connect"},
        {withRegistry({"--empty-password", "script", "x"}), 2,
         "loginctl-host: --empty-password belongs to connect: loginctl-host connect ADDRESS --empty-password ...", {},
         "loginctl-host connect"},
        {withRegistry({"--bogus", "connect", "h", "--user", "a"}), 2, "loginctl-host: unknown option: --bogus", {},
         "loginctl-host"},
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
        // Addresses: refused before the control starts. A host whose last
        // label is all digits is an IPv4 address in a form the name lookup
        // reads, or none (no top-level domain is all digits).
        {withRegistry({"connect", "999.1.1.1", "--user", "a", "--password-file", password_}), 2,
         "loginctl-host: ADDRESS: not an IPv4 address: 999.1.1.1"},
        {withRegistry({"connect", "1.2.3.4.5:80", "--user", "a", "--password-file", password_}), 2,
         "loginctl-host: ADDRESS: not an IPv4 address: 1.2.3.4.5"},
        {withRegistry({"connect", "08.0.0.1", "--user", "a", "--password-file", password_}), 2,
         "loginctl-host: ADDRESS: not an IPv4 address: 08.0.0.1"},
        {withRegistry({"connect", "0x7g.0.0.1", "--user", "a", "--password-file", password_}), 2,
         "loginctl-host: ADDRESS: not an IPv4 address: 0x7g.0.0.1"},
        {withRegistry({"connect", "recorder.123", "--user", "a", "--password-file", password_}), 2,
         "loginctl-host: ADDRESS: not an IPv4 address: recorder.123"},
        // Every spelling the name lookup reads as 127.0.0.1 (the README's),
        // and names, reach the control (not registered here).
        {withRegistry({"connect", "127.1", "--user", "a", "--password-file", password_}), 1,
         "loginctl-host: TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1 is not registered"},
        {withRegistry({"connect", "0177.0.0.1:8016", "--user", "a", "--password-file", password_}), 1,
         "loginctl-host: TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1 is not registered"},
        {withRegistry({"connect", "2130706433", "--user", "a", "--password-file", password_}), 1,
         "loginctl-host: TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1 is not registered"},
        {withRegistry({"connect", "0x7f000001", "--user", "a", "--password-file", password_}), 1,
         "loginctl-host: TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1 is not registered"},
        {withRegistry({"connect", "0x7f.0.0.1", "--user", "a", "--password-file", password_}), 1,
         "loginctl-host: TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1 is not registered"},
        {withRegistry({"connect", "recorder-1.example", "--user", "a", "--password-file", password_}), 1,
         "loginctl-host: TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1 is not registered"},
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
        // No refusal says to remove a line of the known-devices file: removed,
        // a line that pins a certificate would take any certificate next.
        EXPECT_EQ(help.out.find("lines to remove"), std::string::npos) << help.out;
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
        {{"--json", "--user", "a", "connect", "h"},
         R"({"type":"result","result":"usage","reason":"--user belongs to connect: loginctl-host connect ADDRESS )"
         R"(--user NAME ...","exit":2})"},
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

// Stand-ins for the tools that install, configure, build and test, first on
// the PATH of a script run with env(): each notes its call (calls()) and
// plays its part. dpkg-query finds every package installed; `cmake --build`
// prints what STUB_BUILD names: "nothing" (ninja with nothing to do),
// "steps" (50 steps, and the 51st once the script has shown the 50th on the
// standard error it writes to STUB_ERR) or "interrupt" (a step, then Ctrl-C
// to its process group); any other build, and every other tool, fails.
class BuildStandIns {
public:
    BuildStandIns() {
        ::mkdir(dir_.file("bin").c_str(), 0700);
        ::mkdir(dir_.file("tmp").c_str(), 0700);
        const std::string stub = dir_.write("stub", R"(#!/bin/sh
name=${0##*/}
echo "$name $*" >>"$STUB_CALLS"
case "$name" in
  dpkg-query) printf 'install ok installed'; exit 0 ;;
  cmake) [ "$1" = --build ] || exit 0 ;;
  *) exit 1 ;;
esac
case "$STUB_BUILD" in
  nothing) echo "[0/2] Re-checking globbed directories..."; echo "ninja: no work to do." ;;
  steps)
    i=1
    while [ $i -le 50 ]; do echo "[$i/51] Building CXX object step$i.o"; i=$((i + 1)); done
    i=0
    until grep -qx 'demo: build step 50 of 51' "$STUB_ERR"; do
      i=$((i + 1)); [ $i -le 300 ] || exit 1; sleep 0.1
    done
    echo "[51/51] Linking CXX executable program" ;;
  interrupt) echo "[1/2] Building CXX object step1.o"; kill -INT 0; sleep 30 ;;
  *) exit 1 ;;
esac
)");
        ::chmod(stub.c_str(), 0700);
        for (const char* tool : {"dpkg-query", "sudo", "apt-get", "cmake", "ninja", "ctest", "ccache"})
            [[maybe_unused]] const int linked = ::symlink(stub.c_str(), dir_.file(std::string("bin/") + tool).c_str());
    }

    // The environment of a script run: the stand-ins first on the PATH, a
    // private temporary folder, a build tree that does not exist yet.
    std::vector<std::string> env(const std::string& build = "") const {
        const char* path = std::getenv("PATH");
        return {"PATH=" + dir_.file("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
                "TMPDIR=" + dir_.file("tmp"),
                "OVIX_DEMO_BUILD=" + dir_.file("tree"),
                "STUB_CALLS=" + dir_.file("calls"),
                "STUB_ERR=" + dir_.file("err"),
                "STUB_BUILD=" + build,
                "DEMO=" OVIX_DEMO,
                "TEST_SCRIPT=" OVIX_TEST_SCRIPT};
    }
    std::string calls() const { return run("/bin/cat", {dir_.file("calls")}).out; }
    std::string errors() const { return run("/bin/cat", {dir_.file("err")}).out; }
    // What the script left in its temporary folder.
    std::string leftInTmp() const { return run("/bin/ls", {"-A", dir_.file("tmp")}).out; }

private:
    HostTest::TempDir dir_;
};

// scripts/demo with this build's programs, built already: its help, and a
// login that ends without a warning about a check the user never asked for.
// It installs and builds nothing (a build could relink programs other tests
// are running).
TEST(Demo, HelpAndALoginAsANewUserMeetsThem) {
    const BuildStandIns standIns;
    std::vector<std::string> env = standIns.env();
    env.insert(env.end(), {HostTest::withoutLeakCheckAtExit(), "OVIX_DEMO_BUILT=" OVIX_BUILD_DIR});
    const RunResult full = run("/bin/sh", {"-c", OVIX_DEMO " --help > /dev/full"}, env);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "demo: cannot write the output: No space left on device\n");

    const RunResult demo = run(OVIX_DEMO, {}, env, 120000);
    EXPECT_EQ(demo.exitCode, 0) << demo.out << demo.err;
    const std::vector<std::string> out = HostTest::lines(demo.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "== login succeeded ==");
    EXPECT_EQ(demo.err.find("warning"), std::string::npos) << demo.err;
    EXPECT_EQ(standIns.calls(), "");
    EXPECT_EQ(standIns.leftInTmp(), "");
}

// scripts/test and scripts/demo up to their builds, with stand-ins for the
// tools: help at once, output that cannot be written, the build's progress
// as it happens, and an interrupted build; none leaves a file behind.
TEST(Scripts, HelpOutputAndTheDemosBuild) {
    struct Case {
        std::string command;  // a shell command line
        std::string build;
        int exitCode;
        std::string outHas;
        std::string errStart;
        std::string errLacks = {};
    };
    const std::string full = "cannot write the output: No space left on device\n";
    const Case cases[] = {
        {R"("$TEST_SCRIPT" --help)", "", 0, "OVIX_JOBS=N", ""},
        {R"("$TEST_SCRIPT" --tsan -R Core. --help > /dev/full)", "", 1, "", "test: " + full},
        // Every status the demo can end with, Ctrl-C's and SIGTERM's too.
        {R"("$DEMO" --help)", "", 0, "130 when interrupted by SIGINT (Ctrl-C), 143 when ended by SIGTERM", ""},
        {R"("$DEMO" > /dev/full)", "", 1, "", "demo: " + full, "write error"},
        // The build ends without the programs: the demo stops there.
        {R"("$DEMO")", "nothing", 1, "", "demo: nothing needed building\n", "build step"},
        {R"("$DEMO")", "steps", 1, "", "demo: build step 50 of 51\ndemo: build step 51 of 51\n"},
        {R"(setsid -w "$DEMO")", "interrupt", 130, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + c.build);
        const BuildStandIns standIns;
        const RunResult r = run("/bin/sh", {"-c", c.command + R"( 2>"$STUB_ERR")"}, standIns.env(c.build), 60000);
        const std::string err = standIns.errors();
        EXPECT_EQ(r.exitCode, c.exitCode) << err;
        EXPECT_NE(r.out.find(c.outHas), std::string::npos) << r.out;
        EXPECT_EQ(err.rfind(c.errStart, 0), 0u) << err;
        if (!c.errLacks.empty()) {
            EXPECT_EQ(err.find(c.errLacks), std::string::npos) << err;
        }
        // Help and output that cannot be written come before any build.
        if (c.build.empty()) {
            EXPECT_EQ(standIns.calls().find("cmake --build"), std::string::npos) << standIns.calls();
        }
        EXPECT_EQ(standIns.leftInTmp(), "");
    }
}

// The README's section on TLS is what a new user reads before the NAT
// paths: it fits a screen, and the page it sends the user to for the rest is
// there, with the rules of the file it says least of.
TEST(Readme, TheTlsSectionFitsAScreenAndItsPageIsThere) {
    const std::filesystem::path source = std::filesystem::path(OVIX_DEMO).parent_path().parent_path();
    std::ifstream readme(source / "README.md");
    ASSERT_TRUE(readme) << source;
    std::vector<std::string> section;
    bool in = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0) in = line == "## Checking a device's TLS certificate";
        if (in) section.push_back(line);
    }
    ASSERT_FALSE(section.empty());
    EXPECT_LE(section.size(), 40u);
    std::string text;
    for (const std::string& line : section) text += line + "\n";
    const std::size_t link = text.find("](docs/");
    ASSERT_NE(link, std::string::npos) << text;
    const std::string page = text.substr(link + 2, text.find(')', link) - link - 2);
    std::ifstream details(source / page);
    ASSERT_TRUE(details) << page;
    const std::string rules((std::istreambuf_iterator<char>(details)), std::istreambuf_iterator<char>());
    for (const char* rule : {"another-device", "byte-order mark", "tls-mode N", "locked by another process"}) {
        EXPECT_NE(rules.find(rule), std::string::npos) << rule;
    }
}

// Where the README says what comreg registers, it names the login control's
// module file and the place a build puts it, as a path in scripts/demo's
// tree: the file is at that place in this build's tree too.
TEST(Readme, ComregsEntryNamesTheLoginControlsModuleWhereTheBuildPutsIt) {
    const std::filesystem::path source = std::filesystem::path(OVIX_DEMO).parent_path().parent_path();
    std::ifstream readme(source / "README.md");
    ASSERT_TRUE(readme) << source;
    std::string entry;
    for (std::string line; std::getline(readme, line);) {
        if (!entry.empty() && (line.rfind("- ", 0) == 0 || line.empty())) break;
        if (line.rfind("- `comreg ", 0) == 0 || !entry.empty()) entry += line + "\n";
    }
    ASSERT_FALSE(entry.empty());
    const std::string tree = "`build/rel/";
    const std::size_t at = entry.find(tree);
    ASSERT_NE(at, std::string::npos) << entry;
    const std::string path = entry.substr(at + tree.size(), entry.find('`', at + 1) - at - tree.size());
    EXPECT_EQ(std::filesystem::path(path).filename(), "libtolvaris_login.so") << entry;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(OVIX_BUILD_DIR) / path)) << path;
}

// A program a test starts reads the input the test gives it, /dev/null unless
// the test feeds it, whatever input the tests themselves run with: a
// terminal (where a program's prompt would wait), a pipe holding a line, or
// none.
TEST(StartedPrograms, ReadTheInputTheTestGivesNeverTheTestsOwn) {
    using Input = OvixTest::OwnStandardInput::Kind;
    // Says whether its input is a terminal, then copies the input.
    const std::vector<std::string> probe = {"/bin/sh", "-c",
                                            "if [ -t 0 ]; then echo terminal; else echo no terminal; fi; exec cat"};
    HostTest::TempDir dir;
    for (const auto& [name, input] :
         {std::pair{"terminal", Input::kTerminal}, {"pipe", Input::kPipe}, {"closed", Input::kClosed}}) {
        SCOPED_TRACE(std::string("the test's input: ") + name);
        const OvixTest::OwnStandardInput own(input);
        ASSERT_TRUE(own.ok());
        const RunResult given = run(probe[0], {probe[1], probe[2]});
        EXPECT_EQ(given.exitCode, 0);
        EXPECT_EQ(given.out, "no terminal\n");

        int fed[2];
        ASSERT_EQ(::pipe2(fed, O_CLOEXEC), 0);
        ASSERT_EQ(::write(fed[1], "fed\n", 4), 4);
        ::close(fed[1]);
        const int out = OvixTest::outputFile(dir.file("out"));
        const pid_t pid = OvixTest::startProgram(probe, {.in = fed[0], .out = out});
        ::close(fed[0]);
        ::close(out);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(run("/bin/cat", {dir.file("out")}).out, "no terminal\nfed\n");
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
    // A writer that gave a line and stays open (a terminal, a program that
    // goes on): the line is the password, read without waiting for the end.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "pw\nmore", 7), 7);
    EXPECT_TRUE(Ovix::Apps::readSecretFile("/dev/fd/" + std::to_string(fds[0]), secret, error, warning)) << error;
    EXPECT_EQ(secret.units(), u"pw");
    ::close(fds[0]);
    ::close(fds[1]);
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
