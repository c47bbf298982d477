#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/CookieJar.h"
#include "platform/StateFiles.h"
#include "support/LockHolder.h"
#include "support/TempStateDir.h"

namespace {

using Ovix::Platform::CookieJar;
using Ovix::Platform::Deadline;
using Ovix::Platform::FileRead;
using Ovix::Platform::StateFileLock;
using OvixTest::LockHolder;
using OvixTest::TempStateDir;

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// ---- state files ------------------------------------------------------------------------

TEST(StateFiles, PlacesRelativeNamesInTheStateDirectory) {
    TempStateDir state;
    EXPECT_EQ(Ovix::Platform::stateDirectory(), state.path() + "/ovix");
    EXPECT_EQ(Ovix::Platform::statePath("QivConnectionHistory.db"), state.stateFile("QivConnectionHistory.db"));
    EXPECT_EQ(Ovix::Platform::statePath("/abs/file"), "/abs/file");
    EXPECT_EQ(Ovix::Platform::statePath("a/../b"), "");
    EXPECT_EQ(Ovix::Platform::statePath(".."), "");
    EXPECT_EQ(Ovix::Platform::statePath(""), "");
}

TEST(StateFiles, ReplaceWritesAPrivateFileAndLeavesNoTemporaryFile) {
    TempStateDir state;
    const std::string file = state.stateFile("sub/data.bin");
    std::string error;
    ASSERT_TRUE(Ovix::Platform::replacePrivateFile(file, "first", 5, error)) << error;
    ASSERT_TRUE(Ovix::Platform::replacePrivateFile(file, "second", 6, error)) << error;
    EXPECT_EQ(TempStateDir::readBytes(file), bytesOf("second"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((state.path() + "/ovix/sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(state.path() + "/ovix/sub")) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(StateFiles, ReplaceThatCannotWriteKeepsTheOldFile) {
    TempStateDir state;
    const std::string file = state.stateFile("data.bin");
    std::string error;
    ASSERT_TRUE(Ovix::Platform::replacePrivateFile(file, "old", 3, error));
    bool written = true;
    {
        OvixTest::FileSizeLimit full(2);
        written = Ovix::Platform::replacePrivateFile(file, "new", 3, error);
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(TempStateDir::readBytes(file), bytesOf("old"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(state.path() + "/ovix")) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(StateFiles, ReadRefusesLinksOtherFilesAndOverLargeOnes) {
    TempStateDir state;
    const std::string target = state.path() + "/target";
    TempStateDir::writeBytes(target, bytesOf("secret of another file"));
    const std::string link = state.stateFile("link");
    std::filesystem::create_directories(state.path() + "/ovix");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_EQ(Ovix::Platform::readPrivateFile(link, 1024, bytes, error), FileRead::kFailed);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(Ovix::Platform::readPrivateFile(state.path(), 1024, bytes, error), FileRead::kFailed);
    EXPECT_EQ(Ovix::Platform::readPrivateFile(state.stateFile("none"), 1024, bytes, error), FileRead::kMissing);
    EXPECT_EQ(Ovix::Platform::readPrivateFile(target, 4, bytes, error), FileRead::kTooLarge);
    EXPECT_EQ(Ovix::Platform::readPrivateFile(target, 1024, bytes, error), FileRead::kOk);
    EXPECT_EQ(bytes, bytesOf("secret of another file"));

    // Replacing through the link replaces the link, never the file it names.
    ASSERT_TRUE(Ovix::Platform::replacePrivateFile(link, "x", 1, error)) << error;
    EXPECT_EQ(TempStateDir::readBytes(target), bytesOf("secret of another file"));
}

// What others may write could hold planted content: such a file is not read,
// and nothing is read or written in such a folder. A folder others may read
// is tightened when it is used.
TEST(StateFiles, WhatOthersMayWriteIsRefusedAndFoldersAreTightened) {
    TempStateDir state;
    const std::string folder = state.path() + "/ovix";
    const std::string file = state.stateFile("data.bin");
    std::string error;
    ASSERT_TRUE(Ovix::Platform::replacePrivateFile(file, "mine", 4, error)) << error;
    std::vector<std::uint8_t> bytes;
    for (const mode_t mode : {0620, 0602}) {
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        error.clear();
        EXPECT_EQ(Ovix::Platform::readPrivateFile(file, 1024, bytes, error), FileRead::kFailed) << mode;
        EXPECT_NE(error.find("may be written by other users"), std::string::npos) << error;
        EXPECT_TRUE(bytes.empty());
    }
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);

    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(Ovix::Platform::replacePrivateFile(file, "new", 3, error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Tightened, not opened: a folder the user made read-only stays so.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    EXPECT_EQ(Ovix::Platform::readPrivateFile(file, 1024, bytes, error), FileRead::kOk) << error;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0500u);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);

    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(Ovix::Platform::readPrivateFile(file, 1024, bytes, error), FileRead::kFailed);
    EXPECT_FALSE(Ovix::Platform::replacePrivateFile(file, "planted", 7, error));
    EXPECT_NE(error.find("may be written by other users"), std::string::npos) << error;
    EXPECT_EQ(TempStateDir::readBytes(file), bytesOf("new"));
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
}

// ---- locks of the state ------------------------------------------------------------------

// A lock that another process holds (a hung or stopped login, say) is waited
// for until the waiter's deadline, then reported naming the file; a shared
// lock goes with another shared one, a lock let go meanwhile is taken, and a
// deadline that has passed still takes a free lock.
TEST(StateFileLocks, AWaitForALockAnotherProcessHoldsEndsAtItsDeadline) {
    TempStateDir state;
    const std::string file = state.stateFile("cookies.txt");
    std::string error;
    ASSERT_GE(Ovix::Platform::openPrivateFolder(state.path() + "/ovix", true, error).get(), 0) << error;
    struct Case {
        int held;
        int asked;
        bool taken;
    };
    const Case cases[] = {
        {LOCK_EX, LOCK_EX, false},
        {LOCK_EX, LOCK_SH, false},
        {LOCK_SH, LOCK_EX, false},
        {LOCK_SH, LOCK_SH, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.held) + " held, " + std::to_string(c.asked) + " asked");
        LockHolder holder(file + ".lock", c.held);
        ASSERT_TRUE(holder.holding());
        error.clear();
        const StateFileLock lock(file, c.asked, true, error, Deadline::in(200));
        EXPECT_EQ(lock.held(), c.taken) << error;
        if (!c.taken) {
            EXPECT_EQ(error.rfind(file + " is locked by another process (waited ", 0), 0u) << error;
        }
    }

    LockHolder holder(file + ".lock", LOCK_EX);
    ASSERT_TRUE(holder.holding());
    std::thread letGo([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holder.release();
    });
    {
        const StateFileLock lock(file, LOCK_EX, true, error, Deadline::in(30000));
        EXPECT_TRUE(lock.held()) << error;
    }
    letGo.join();
    const StateFileLock lock(file, LOCK_EX, true, error, Deadline::in(0));
    EXPECT_TRUE(lock.held()) << error;
}

// Without a deadline of the waiter's the wait keeps to the bound of the
// state's locks; a jar whose lock stays held keeps the cookie in memory and
// says the file was not written.
TEST(StateFileLocks, WithoutADeadlineAWaitKeepsToTheStatesBound) {
    TempStateDir state;
    const std::string file = state.stateFile("cookies.txt");
    std::string error;
    ASSERT_GE(Ovix::Platform::openPrivateFolder(state.path() + "/ovix", true, error).get(), 0) << error;
    // The holder lets go on its own well after the bound.
    LockHolder holder(file + ".lock", LOCK_EX, 4 * static_cast<int>(Ovix::Platform::kStateLockWaitMs));
    ASSERT_TRUE(holder.holding());
    CookieJar jar(file);
    jar.setClock([] { return std::int64_t{1'796'000'000}; });
    EXPECT_EQ(jar.setCookie("http://localhost/", "NatInfo", "AAEC; expires = Fri, 18-Dec-2026, 00:00:00 GMT"),
              CookieJar::kErrorWriteFault);
    holder.release();
    std::string out;
    EXPECT_EQ(jar.getCookie("http://localhost/", "NatInfo", out), CookieJar::kOk);
    EXPECT_EQ(out, "NatInfo=AAEC");
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A folder of the state is reached through no link that another user could
// change: not the folder itself, and none on the way from a folder others
// may write. Refused, nothing is written where the link points; a link of
// the user's in the user's own folder leads on.
TEST(StateFiles, FoldersAreReachedThroughNoLinkAnotherUserCouldChange) {
    TempStateDir state;
    const std::string target = state.path() + "/target";
    const std::string open = state.path() + "/open";
    const std::string mine = state.path() + "/mine";
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(target.c_str(), (open + "/l").c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), (mine + "/l").c_str()), 0);
    struct Case {
        std::string file;
        std::string why;
    };
    const Case refused[] = {
        {open + "/l/data", "is reached through " + open + ", which may be written by other users"},
        {open + "/l/sub/data", "is reached through " + open + ", which may be written by other users"},
        {mine + "/l", "is a link, not a folder"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.file);
        std::string error;
        EXPECT_FALSE(Ovix::Platform::replacePrivateFile(c.file + "/x", "x", 1, error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(Ovix::Platform::readPrivateFile(c.file + "/x", 16, bytes, error), FileRead::kFailed);
    }
    EXPECT_TRUE(std::filesystem::is_empty(target));
    std::string error;
    ASSERT_TRUE(Ovix::Platform::replacePrivateFile(mine + "/l/sub/data", "x", 1, error)) << error;
    EXPECT_EQ(TempStateDir::readBytes(target + "/sub/data"), bytesOf("x"));
}

// ---- cookie jar --------------------------------------------------------------------------

constexpr std::int64_t kNow = 1'796'000'000;  // 2026-11-30 UTC
constexpr char kUrl[] = "http://localhost/";

struct CookieJarTest : ::testing::Test {
    TempStateDir state;
    std::string file = state.stateFile("cookies.txt");

    std::unique_ptr<CookieJar> jar(std::int64_t now = kNow) {
        auto j = std::make_unique<CookieJar>(file);
        j->setClock([now] { return now; });
        return j;
    }
    static std::string get(CookieJar& j, const char* url, const char* name) {
        std::string out;
        const std::uint32_t error = j.getCookie(url, name, out);
        return error == CookieJar::kOk ? out : "error " + std::to_string(error);
    }
};

TEST_F(CookieJarTest, PersistentCookiesOutliveTheJarSessionCookiesDoNot) {
    {
        auto j = jar();
        EXPECT_EQ(j->setCookie(kUrl, "NatInfo", "AAEC; expires = Fri, 18-Dec-2026, 00:00:00 GMT"), CookieJar::kOk);
        EXPECT_EQ(j->setCookie(kUrl, "Session", "v1"), CookieJar::kOk);
        EXPECT_EQ(get(*j, kUrl, "NatInfo"), "NatInfo=AAEC");
        EXPECT_EQ(get(*j, kUrl, "Session"), "Session=v1");
    }
    auto again = jar();
    EXPECT_EQ(get(*again, kUrl, "NatInfo"), "NatInfo=AAEC");
    EXPECT_EQ(get(*again, "HTTP://LOCALHOST:8080/any/page", "NatInfo"), "NatInfo=AAEC");
    EXPECT_EQ(get(*again, kUrl, "Session"), "error 259");
    EXPECT_EQ(get(*again, "http://otherhost/", "NatInfo"), "error 259");
    // After its expiry the cookie is gone.
    EXPECT_EQ(get(*jar(kNow + 40 * 86400), kUrl, "NatInfo"), "error 259");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CookieJarTest, ASetReplacesAndAPastExpiryRemoves) {
    auto j = jar();
    ASSERT_EQ(j->setCookie(kUrl, "A", "1; expires = Fri, 18-Dec-2026, 00:00:00 GMT"), CookieJar::kOk);
    ASSERT_EQ(j->setCookie(kUrl, "A", "2; expires = Sat, 19-Dec-2026, 00:00:00 GMT"), CookieJar::kOk);
    EXPECT_EQ(get(*jar(), kUrl, "A"), "A=2");
    ASSERT_EQ(j->setCookie(kUrl, "A", "3; expires = Thu, 01-Jan-2015, 00:00:00 GMT"), CookieJar::kOk);
    EXPECT_EQ(get(*j, kUrl, "A"), "error 259");
    EXPECT_EQ(get(*jar(), kUrl, "A"), "error 259");
}

TEST_F(CookieJarTest, RefusesWhatACookieCannotHold) {
    auto j = jar();
    struct Case {
        const char* url;
        const char* name;
        const char* data;
    };
    const Case cases[] = {
        {"", "NatInfo", "x"},                   // the login control's empty URL
        {"ftp://localhost/", "NatInfo", "x"},   // not http
        {"http:///path", "NatInfo", "x"},       // no host
        {"http://user@host/", "NatInfo", "x"},  // credentials in the URL
        {kUrl, "", "x"},                        // no name
        {kUrl, "a=b", "x"},                     // '=' in the name
        {kUrl, "tab\tname", "x"},               // control character
        {kUrl, "ok", "line\nbreak"},            // a value that would add a line to the file
        {kUrl, "ok", "tab\tvalue"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(j->setCookie(c.url, c.name, c.data), CookieJar::kErrorInvalidParameter) << c.url << " " << c.name;
    }
    std::string out = "stale";
    EXPECT_EQ(j->getCookie("", "NatInfo", out), CookieJar::kErrorInvalidParameter);
    EXPECT_TRUE(out.empty());
}

TEST_F(CookieJarTest, DamagedLinesOfTheFileAreSkipped) {
    TempStateDir::writeBytes(file, bytesOf("# cookie jar\n"
                                           "garbage line\n"
                                           "localhost\tFALSE\t/\tFALSE\tnot-a-number\tA\t1\n"
                                           "localhost\tFALSE\t/\tFALSE\t1796500000\tB\t2\n"
                                           "localhost\tFALSE\t/\tFALSE\t1796500000\tC\t3\textra\n"
                                           "bad host!\tFALSE\t/\tFALSE\t1796500000\tD\t4\n"));
    auto j = jar();
    EXPECT_EQ(get(*j, kUrl, "A"), "error 259");
    EXPECT_EQ(get(*j, kUrl, "B"), "B=2");
    EXPECT_EQ(get(*j, kUrl, "C"), "error 259");
    EXPECT_EQ(get(*j, kUrl, "D"), "error 259");
}

TEST_F(CookieJarTest, AMemoryJarKeepsPersistentCookiesForItsLifetime) {
    CookieJar memory("");
    memory.setClock([] { return kNow; });
    ASSERT_EQ(memory.setCookie(kUrl, "A", "1; expires = Fri, 18-Dec-2026, 00:00:00 GMT"), CookieJar::kOk);
    EXPECT_EQ(get(memory, kUrl, "A"), "A=1");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(CookieDates, ReadsTheFormsCookiesUse) {
    struct Case {
        const char* text;
        std::int64_t seconds;  // -1: not a date
    };
    const Case cases[] = {
        {"Fri, 18-Dec-2026, 00:00:00 GMT", 1797552000},
        {"Fri, 18 Dec 2026 00:00:00 GMT", 1797552000},
        {"Friday, 18-Dec-26 00:00:00 GMT", 1797552000},
        {"Thu, 01-Jan-1970, 00:00:01 GMT", 1},
        {"Fri, 18-Foo-2026, 00:00:00 GMT", -1},
        {"Fri, 32-Dec-2026, 00:00:00 GMT", -1},
        {"Fri, 18-Dec-2026", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        std::int64_t seconds = -1;
        const bool ok = CookieJar::parseDate(c.text, seconds);
        EXPECT_EQ(ok, c.seconds >= 0) << c.text;
        if (ok) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
}

}  // namespace
