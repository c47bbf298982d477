#include "platform/CrashReport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Ovix::Platform::setCrashReportDirectory;
using Ovix::Platform::writeCrashReport;

namespace {

std::string exeName() {
    return fs::read_symlink("/proc/self/exe").filename().string();
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Counter value at the end of a report file name ("..._<n>.dmp").
int counterOf(const std::string& path) {
    const auto us = path.rfind('_');
    return std::stoi(path.substr(us + 1, path.size() - us - 5));
}

class CrashReport : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ovix-crashreport-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        dir_ = root_ / "reports";
        setCrashReportDirectory(dir_.c_str());
    }
    void TearDown() override {
        setCrashReportDirectory(nullptr);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_;
    fs::path dir_;
};

TEST_F(CrashReport, FileNameFollowsTheNamingRule) {
    const std::string path = writeCrashReport("Ovix::Worker", "detail");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path(), dir_);
    const std::string name = fs::path(path).filename().string();
    // <exe>.<name>.<YYYYMMDDhhmmss>_<n>.dmp
    const std::string head = exeName() + ".Ovix__Worker.";
    ASSERT_EQ(name.substr(0, head.size()), head) << name;
    const std::string rest = name.substr(head.size());  // 14 digits, '_', digits, ".dmp"
    ASSERT_GE(rest.size(), 20u) << name;
    EXPECT_EQ(rest.find_first_not_of("0123456789"), 14u) << name;
    EXPECT_EQ(rest[14], '_');
    EXPECT_EQ(rest.substr(rest.size() - 4), ".dmp");
    EXPECT_EQ(rest.substr(15, rest.size() - 19).find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(CrashReport, ReservedCharactersBecomeUnderscores) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"a\\b:c", ".a_b_c."},
        {"/*?\"<>|", "._______."},
        {"G2Mutex(42)", ".G2Mutex(42)."},
        {"", ".."},
    };
    for (const auto& c : cases) {
        const std::string path = writeCrashReport(c.name);
        ASSERT_FALSE(path.empty()) << c.name;
        const std::string file = fs::path(path).filename().string();
        EXPECT_NE(file.find(std::string(exeName()) + c.expected), std::string::npos) << file;
        EXPECT_EQ(fs::path(path).parent_path(), dir_) << "a slash in the name must not leave the folder";
    }
}

TEST_F(CrashReport, CounterMovesForEveryAttemptFailedOrNot) {
    const std::string first = writeCrashReport("one");
    ASSERT_FALSE(first.empty());
    // A name longer than a file name may be: nothing is written, the counter moves.
    EXPECT_EQ(writeCrashReport(std::string(300, 'x').c_str()), "");
    const std::string third = writeCrashReport("three");
    ASSERT_FALSE(third.empty());
    EXPECT_EQ(counterOf(third), counterOf(first) + 2);
    EXPECT_EQ(filesIn(dir_).size(), 2u);
}

TEST_F(CrashReport, FirstReportOfAProcessEndsInZeroTheSecondInOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, counter at 0
    const fs::path dir = dir_;
    EXPECT_EXIT(
        {
            setCrashReportDirectory(dir.c_str());
            const std::string a = writeCrashReport("same");
            const std::string b = writeCrashReport("same");
            const bool ok = a.size() > 6 && a.substr(a.size() - 6) == "_0.dmp" && b.size() > 6 &&
                            b.substr(b.size() - 6) == "_1.dmp";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CrashReport, DirectoryAndFileArePrivate) {
    const std::string path = writeCrashReport("private");
    ASSERT_FALSE(path.empty());
    struct stat st {};
    ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CrashReport, DirectoryOpenToOthersIsRefused) {
    fs::create_directories(dir_);
    ::chmod(dir_.c_str(), 0777);
    EXPECT_EQ(writeCrashReport("refused"), "");
    EXPECT_TRUE(filesIn(dir_).empty());
}

TEST_F(CrashReport, ReportHoldsNameThreadAndBacktrace) {
    const std::string path = writeCrashReport("Tag", "the message");
    ASSERT_FALSE(path.empty());
    const std::string text = slurp(path);
    EXPECT_NE(text.find("Name: Tag\n"), std::string::npos);
    EXPECT_NE(text.find("Message: the message\n"), std::string::npos);
    EXPECT_NE(text.find("Thread: " + std::to_string(::gettid())), std::string::npos);
    EXPECT_NE(text.find("Backtrace:\n"), std::string::npos);
}

TEST_F(CrashReport, EnvironmentChoosesTheDirectoryWhenNoneIsSet) {
    setCrashReportDirectory(nullptr);
    const fs::path envDir = root_ / "from-env";
    const char* old = ::getenv("OVIX_CRASH_DIR");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("OVIX_CRASH_DIR", envDir.c_str(), 1);
    EXPECT_EQ(Ovix::Platform::crashReportDirectory(), envDir.string());
    const std::string path = writeCrashReport("env");
    if (old != nullptr) {
        ::setenv("OVIX_CRASH_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("OVIX_CRASH_DIR");
    }
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path(), envDir);
}

TEST_F(CrashReport, FatalSignalWritesAReportAndKeepsTheDefaultAction) {
    const fs::path dir = dir_;
    EXPECT_EXIT(
        {
            setCrashReportDirectory(dir.c_str());
            Ovix::Platform::installCrashSignalHandlers();
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const auto files = filesIn(dir_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find(".SIGSEGV."), std::string::npos);
    const std::string text = slurp((dir_ / files[0]).string());
    EXPECT_NE(text.find("Signal: 11 (SIGSEGV)"), std::string::npos);
    // The signal path computes the local time itself: it must match the clock.
    const auto dot = files[0].find(".SIGSEGV.") + 9;
    const std::string stamp = files[0].substr(dot, 14);
    std::tm tm{};
    tm.tm_year = std::stoi(stamp.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(stamp.substr(4, 2)) - 1;
    tm.tm_mday = std::stoi(stamp.substr(6, 2));
    tm.tm_hour = std::stoi(stamp.substr(8, 2));
    tm.tm_min = std::stoi(stamp.substr(10, 2));
    tm.tm_sec = std::stoi(stamp.substr(12, 2));
    tm.tm_isdst = -1;
    EXPECT_LT(std::abs(std::difftime(std::time(nullptr), std::mktime(&tm))), 120.0) << stamp;
}

}  // namespace
