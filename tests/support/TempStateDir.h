#pragma once
// A private temporary folder that stands in for the state directory: while
// it lives, XDG_STATE_HOME names it (the old value comes back afterwards), so
// that nothing a test does reaches the real home. Removed with its content.

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace OvixTest {

class TempStateDir {
public:
    TempStateDir() {
        char pattern[] = "/tmp/ovix-state-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = made;
        if (const char* old = std::getenv("XDG_STATE_HOME")) previous_ = old;
        ::setenv("XDG_STATE_HOME", path_.c_str(), 1);
    }
    ~TempStateDir() {
        if (previous_) {
            ::setenv("XDG_STATE_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempStateDir(const TempStateDir&) = delete;
    TempStateDir& operator=(const TempStateDir&) = delete;

    const std::string& path() const { return path_; }
    // Where the state files of the programs go: <path>/ovix/<name>.
    std::string stateFile(const std::string& name) const { return path_ + "/ovix/" + name; }

    static std::vector<std::uint8_t> readBytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void writeBytes(const std::string& file, const std::vector<std::uint8_t>& bytes) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::string path_;
    std::optional<std::string> previous_;
};

// While it lives, no file of this process may grow beyond maxBytes (writes
// beyond fail with EFBIG instead of raising a signal): a disk that is full,
// for root as well.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t maxBytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = maxBytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t oldHandler_ = SIG_DFL;
};

}  // namespace OvixTest
