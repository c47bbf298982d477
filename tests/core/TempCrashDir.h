#pragma once
// A private temporary folder that receives the crash dumps of one test.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime/G2CrashDump.h"

namespace OvixTest {

class TempCrashDir {
public:
    TempCrashDir() {
        char tmpl[] = "/tmp/ovix-dumps-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr) path_ = tmpl;
        Ovix::setCrashDumpDirectory(path_.c_str());
    }
    ~TempCrashDir() {
        Ovix::setCrashDumpDirectory(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempCrashDir(const TempCrashDir&) = delete;
    TempCrashDir& operator=(const TempCrashDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // File names in the folder, in no particular order.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(path_, ec)) {
            out.push_back(e.path().filename().string());
        }
        return out;
    }
    // Files whose name contains part.
    std::vector<std::string> filesContaining(const std::string& part) const {
        std::vector<std::string> out;
        for (auto& f : files()) {
            if (f.find(part) != std::string::npos) out.push_back(f);
        }
        return out;
    }

private:
    std::filesystem::path path_;
};

}  // namespace OvixTest
