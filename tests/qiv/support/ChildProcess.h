#pragma once
// A program of the system that a test runs as a peer: started with its output
// in a log file, ended (SIGTERM, then SIGKILL after a bounded wait) when the
// object goes; and a private temporary folder for its files.

#include <sys/types.h>

#include <string>
#include <vector>

namespace OvixTest {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The full path of a program in the usual folders; empty when missing.
    static std::string findProgram(const std::string& name);

    // Starts args[0] with the arguments, standard input from /dev/null and
    // both outputs to logFile; false when it cannot be started. A process
    // still running is stopped first.
    bool start(const std::vector<std::string>& args, const std::string& logFile);
    // True once the process has ended by itself (it is then reaped).
    bool exited();
    void stop();
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

class TempFolder {
public:
    // A new folder /tmp/<prefix>-XXXXXX (mode 0700); path() is empty when
    // none could be made.
    explicit TempFolder(const std::string& prefix);
    // Removes the files in the folder, then the folder.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace OvixTest
