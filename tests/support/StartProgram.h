#pragma once
// Starting a program from a test or a benchmark (header only, plain system
// calls, so that every test folder can use it). The program's standard
// streams are always the ones the caller gives, /dev/null for any it leaves
// out, never the test's own: the tests run in a terminal, from a pipe or with
// their input closed, and a program that found a terminal on its input would
// prompt there and wait.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace OvixTest {

// The descriptors a started program gets as its standard input, output and
// error; -1 is /dev/null. The input stays /dev/null unless the caller feeds
// the program.
struct ProgramStreams {
    int in = -1;
    int out = -1;
    int err = -1;
};

// This process's environment with each "NAME=value" of set in place of the
// entry of that name, and without the names in unset.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& set,
                                                const std::vector<std::string>& unset = {}) {
    const auto named = [](const std::string& entry, const std::string& name) {
        return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
    };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool drop = false;
        for (const std::string& n : unset) drop = drop || named(entry, n);
        for (const std::string& s : set) drop = drop || named(entry, s.substr(0, s.find('=')));
        if (!drop) env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

// Opens (creates or empties) a file for a program's output, mode 0600; -1
// when it cannot. The caller closes it once the program is started.
inline int outputFile(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// Starts args[0] (a path, or a name looked up in PATH) with args, streams
// and env; its process id, or -1 (errno says why). The caller still owns
// the descriptors it gave and waits for the program.
inline pid_t startProgram(const std::vector<std::string>& args, const ProgramStreams& streams = {},
                          const std::vector<std::string>& env = environmentWith({})) {
    if (args.empty() || args[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    // Each stream as a copy above 2, so that setting one of the child's
    // streams never overwrites a descriptor that another still comes from
    // (a test whose own input is closed gets 0 for its next pipe).
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int given[3] = {streams.in, streams.out, streams.err};
    int copies[3] = {-1, -1, -1};
    bool ready = nullFd >= 0;
    for (int i = 0; i < 3 && ready; ++i) {
        copies[i] = ::fcntl(given[i] >= 0 ? given[i] : nullFd, F_DUPFD_CLOEXEC, 3);
        ready = copies[i] >= 0;
    }
    int rc = errno;
    pid_t pid = -1;
    if (ready) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int i = 0; i < 3; ++i) posix_spawn_file_actions_adddup2(&actions, copies[i], i);
        std::vector<std::string> argStore = args;
        std::vector<char*> argv;
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore = env;
        std::vector<char*> envp;
        for (std::string& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
        rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid = -1;
    }
    for (const int fd : copies)
        if (fd >= 0) ::close(fd);
    if (nullFd >= 0) ::close(nullFd);
    if (pid < 0) errno = rc;
    return pid;
}

// Starts args[0] with both outputs into logFile (made or emptied, mode 0600)
// and its input from /dev/null; its process id, or -1.
inline pid_t startProgramLogging(const std::vector<std::string>& args, const std::string& logFile) {
    const int log = outputFile(logFile);
    if (log < 0) return -1;
    const pid_t pid = startProgram(args, {.out = log, .err = log});
    ::close(log);
    return pid;
}

}  // namespace OvixTest
