// The sim-recorder program on 127.0.0.1: a client facade logs in to it and
// finds the product kind and service ports it was started with; a wrong
// password is refused with reason 4; it stops on SIGTERM and by itself after
// --max-seconds; its output never shows the password; wrong usage and a port
// in use end it with status 2 and 1.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pemra/SelectDispatcher.h"
#include "support/ServerTestSupport.h"
#include "support/TestClientFacade.h"
#include "tarvik/ConnectInfo.h"

#ifndef OVIX_SIM_RECORDER
#error "OVIX_SIM_RECORDER must name the sim-recorder program"
#endif

extern char** environ;

using namespace Ovix;
using namespace OvixTest;
using namespace std::chrono_literals;

namespace {

const char kPassword[] = "s3cret-Pa55word";

// A private temporary directory, removed with its files.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/ovix-simrec-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made != nullptr) path_ = made;
    }
    ~TempDir() {
        for (const std::string& file : files_) ::unlink(file.c_str());
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    std::string write(const std::string& name, const std::string& content) {
        const std::string file = path_ + "/" + name;
        std::ofstream out(file, std::ios::binary);
        out << content;
        out.close();
        ::chmod(file.c_str(), 0600);
        files_.push_back(file);
        return file;
    }
    std::string file(const std::string& name) {
        const std::string file = path_ + "/" + name;
        files_.push_back(file);
        return file;
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// One run of the program: standard output through a pipe, standard error to
// a file.
class SimProcess {
public:
    SimProcess(const std::vector<std::string>& args, const std::string& errorFile, const char* passwordEnv) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);

        std::vector<std::string> argStore{OVIX_SIM_RECORDER};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> envStore;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "SIM_RECORDER_PASSWORD=", 22) != 0) envStore.emplace_back(*e);
        }
        if (passwordEnv != nullptr) envStore.push_back(std::string("SIM_RECORDER_PASSWORD=") + passwordEnv);
        std::vector<char*> envp;
        for (std::string& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        if (posix_spawn(&pid_, OVIX_SIM_RECORDER, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~SimProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // The first line of standard output (without its newline); false on
    // time-out or end of output.
    bool firstLine(std::string& line, std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        line.clear();
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char c = 0;
            if (::read(out_, &c, 1) != 1) return false;
            if (c == '\n') return true;
            line.push_back(c);
        }
    }

    // Waits for the exit; the exit status, or -1 on time-out or a signal.
    int waitExit(std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    int terminate() {
        ::kill(pid_, SIGTERM);
        return waitExit();
    }

    // What is left on standard output (after the exit).
    std::string restOfOutput() {
        std::string rest;
        char buffer[512];
        ssize_t n = 0;
        while ((n = ::read(out_, buffer, sizeof buffer)) > 0) rest.append(buffer, static_cast<std::size_t>(n));
        return rest;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
};

// The port of "listening on 127.0.0.1:PORT"; 0 when the line is not that.
std::uint16_t portOf(const std::string& line) {
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.compare(0, prefix.size(), prefix) != 0) return 0;
    return static_cast<std::uint16_t>(std::strtoul(line.c_str() + prefix.size(), nullptr, 10));
}

// A client facade on its own dispatcher.
class Client {
public:
    Client() : dispatcher(4, 0, G2String(u"SimRecClient"), 65536, 4096) {
        dispatcher.setPassTimeout(100);
        facade = std::make_unique<TestClientFacade>(4, dispatcher, 20000);
        facade->start();
    }
    ~Client() { facade.reset(); }

    // Logs in; true with the snapshot, false with the disconnect.
    bool login(std::uint16_t port, const char* password, ConnectedSnapshot& snapshot, DisconnectEvent& disconnect) {
        VersionInfo version;
        version.productType = 6;
        version.productCode = 1;
        version.versionText = u"0100";
        const ConnectInfo info(G2String(u"127.0.0.1"), port, G2String(u"admin"), G2String(password), version, 0, 0,
                               0, 0, 5000, 0, 0, nullptr, nullptr);
        const std::size_t connects = facade->connects().size();
        const std::size_t disconnects = facade->disconnects().size();
        if (facade->connect(info, 0) < 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto c = facade->connects();
            if (c.size() > connects) {
                snapshot = c.back();
                return true;
            }
            const auto d = facade->disconnects();
            if (d.size() > disconnects) {
                disconnect = d.back();
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "the login did not end";
        return false;
    }

    SelectDispatcher dispatcher;
    std::unique_ptr<TestClientFacade> facade;
};

}  // namespace

TEST(ServerSimRecorder, ClientLogsInAndFindsProductAndPorts) {
    ScopedProductServices services;
    TempDir dir;
    const std::string passwordFile = dir.write("password", std::string(kPassword) + "\n");
    const std::string errors = dir.file("stderr");
    SimProcess sim({"--listen", "127.0.0.1:0", "--user", "admin", "--password-file", passwordFile, "--product",
                    "nvr16", "--ports", "1001,1002,1003,1004,1005", "--max-seconds", "120"},
                   errors, nullptr);
    ASSERT_TRUE(sim.started());
    std::string line;
    ASSERT_TRUE(sim.firstLine(line));
    const std::uint16_t port = portOf(line);
    ASSERT_NE(port, 0) << line;

    Client client;
    ConnectedSnapshot s;
    DisconnectEvent d;
    ASSERT_TRUE(client.login(port, kPassword, s, d)) << "reason " << d.reason;
    // Ports in the description's order: admin, watch, search, -, audio, web.
    EXPECT_EQ(s.ports[ServerNetworkInfo::kWatchPort], 1001);
    EXPECT_EQ(s.ports[ServerNetworkInfo::kSearchPort], 1002);
    EXPECT_EQ(s.ports[ServerNetworkInfo::kAdminPort], 1003);
    EXPECT_EQ(s.ports[ServerNetworkInfo::kAudioPort], 1004);
    EXPECT_EQ(s.ports[ServerNetworkInfo::kWebPort], 1005);
    auto* nvr = dynamic_cast<G2ProductInfo_NVR*>(s.product.get());
    ASSERT_NE(nvr, nullptr);
    EXPECT_EQ(nvr->deviceCaps.cameraCount, 16);
    EXPECT_EQ(s.loginResult, 3);

    // It answers echo.
    client.facade->sendEchoRequest(s.handle, 0xCAFE);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (client.facade->echoReplies().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(client.facade->echoReplies(), std::vector<std::uint32_t>{0xCAFE});

    // A wrong password is refused as a device refuses it.
    ConnectedSnapshot ignored;
    ASSERT_FALSE(client.login(port, "wrong", ignored, d));
    EXPECT_EQ(d.reason, 4);

    EXPECT_EQ(sim.terminate(), 0);
    const std::string output = line + sim.restOfOutput() + readFile(errors);
    EXPECT_EQ(output.find(kPassword), std::string::npos);
    EXPECT_NE(output.find("logged in"), std::string::npos);
}

TEST(ServerSimRecorder, ProductKindsAndPasswordFromTheEnvironment) {
    struct Row {
        const char* kind;
        int cameras;
    };
    ScopedProductServices services;
    for (const Row row : {Row{"dvr4", 4}, Row{"ipcam", 1}}) {
        SCOPED_TRACE(row.kind);
        TempDir dir;
        SimProcess sim({"--user", "admin", "--product", row.kind, "--max-seconds", "120"}, dir.file("stderr"),
                       kPassword);
        ASSERT_TRUE(sim.started());
        std::string line;
        ASSERT_TRUE(sim.firstLine(line));
        const std::uint16_t port = portOf(line);
        ASSERT_NE(port, 0) << line;
        Client client;
        ConnectedSnapshot s;
        DisconnectEvent d;
        ASSERT_TRUE(client.login(port, kPassword, s, d)) << "reason " << d.reason;
        // The default ports.
        EXPECT_EQ(s.ports[ServerNetworkInfo::kWatchPort], 8016);
        EXPECT_EQ(s.ports[ServerNetworkInfo::kSearchPort], 10019);
        EXPECT_EQ(s.ports[ServerNetworkInfo::kAdminPort], 8200);
        EXPECT_EQ(s.ports[ServerNetworkInfo::kAudioPort], 8116);
        EXPECT_EQ(s.ports[ServerNetworkInfo::kWebPort], 12088);
        auto* server = dynamic_cast<G2ProductInfo_VideoServer*>(s.product.get());
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->deviceCaps.cameraCount, row.cameras);
        if (std::string(row.kind) == "dvr4") {
            EXPECT_NE(dynamic_cast<G2ProductInfo_DVR*>(server), nullptr);
            EXPECT_EQ(dynamic_cast<G2ProductInfo_HybridDVR*>(server), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<G2ProductInfo_IpCamera*>(server), nullptr);
        }
        EXPECT_EQ(sim.terminate(), 0);
    }
}

TEST(ServerSimRecorder, LegacyClientLogsIn) {
    // A client that reads the product as a plain description sends the
    // legacy login; the recorder takes its password hashed.
    ScopedProductServices plain(false);
    TempDir dir;
    SimProcess sim({"--user", "admin", "--password-file", dir.write("pw", kPassword), "--max-seconds", "120"},
                   dir.file("stderr"), nullptr);
    std::string line;
    ASSERT_TRUE(sim.firstLine(line));
    Client client;
    ConnectedSnapshot s;
    DisconnectEvent d;
    ASSERT_TRUE(client.login(portOf(line), kPassword, s, d)) << "reason " << d.reason;
    ConnectedSnapshot ignored;
    ASSERT_FALSE(client.login(portOf(line), "s3cret-Pa", ignored, d));
    EXPECT_EQ(d.reason, 4);
    EXPECT_EQ(sim.terminate(), 0);
}

TEST(ServerSimRecorder, StopsByItselfAfterMaxSeconds) {
    TempDir dir;
    SimProcess sim({"--user", "admin", "--max-seconds", "1"}, dir.file("stderr"), kPassword);
    std::string line;
    ASSERT_TRUE(sim.firstLine(line));
    EXPECT_NE(portOf(line), 0);
    EXPECT_EQ(sim.waitExit(30s), 0);
}

TEST(ServerSimRecorder, WrongUsageAndPortInUse) {
    TempDir dir;
    {
        SCOPED_TRACE("no password");
        SimProcess sim({"--user", "admin"}, dir.file("e1"), nullptr);
        EXPECT_EQ(sim.waitExit(), 2);
    }
    {
        SCOPED_TRACE("unknown product");
        SimProcess sim({"--user", "admin", "--product", "toaster"}, dir.file("e2"), kPassword);
        EXPECT_EQ(sim.waitExit(), 2);
    }
    {
        SCOPED_TRACE("host name in --listen");
        SimProcess sim({"--user", "admin", "--listen", "localhost:0"}, dir.file("e3"), kPassword);
        EXPECT_EQ(sim.waitExit(), 2);
    }
    SimProcess first({"--user", "admin", "--max-seconds", "60"}, dir.file("e4"), kPassword);
    std::string line;
    ASSERT_TRUE(first.firstLine(line));
    const std::string errors = dir.file("e5");
    SimProcess second({"--user", "admin", "--listen", "127.0.0.1:" + std::to_string(portOf(line))}, errors,
                      kPassword);
    EXPECT_EQ(second.waitExit(), 1);
    EXPECT_NE(readFile(errors).find("cannot listen"), std::string::npos);
    EXPECT_EQ(first.terminate(), 0);
}
