#include "support/SocksTestKit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace OvixTest {

namespace {

const char* programOf(SocksPeer::Kind kind) {
    switch (kind) {
        case SocksPeer::kSecondServer:
            return "danted";
        case SocksPeer::kEchoTarget:
            return "socat";
        default:
            return "microsocks";
    }
}

sockaddr_in loopbackAddress(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A TCP port free on 127.0.0.1 right now (0 when none was found).
std::uint16_t freeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a = loopbackAddress(0);
    socklen_t length = sizeof a;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace

SocksPeer::SocksPeer(Kind kind, const std::string& password) {
    if (folder_.path().empty()) {
        failure_ = "no temporary folder";
        return;
    }
    if (ChildProcess::findProgram(programOf(kind)).empty()) {
        failure_ = std::string(programOf(kind)) + " is not installed (scripts/setup installs it)";
        return;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (launch(kind, password)) return;
    }
    failure_ = std::string(programOf(kind)) + " did not accept connections (log in " + folder_.path() + ")";
}

bool SocksPeer::launch(Kind kind, const std::string& password) {
    port_ = freeTcpPort();
    if (port_ == 0) return false;
    const std::string port = std::to_string(port_);
    const std::string program = ChildProcess::findProgram(programOf(kind));
    std::vector<std::string> args;
    switch (kind) {
        case kPasswordServer:
            args = {program, "-i", "127.0.0.1", "-p", port, "-u", "", "-P", password};
            break;
        case kOpenServer:
            args = {program, "-i", "127.0.0.1", "-p", port};
            break;
        case kSecondServer: {
            std::ofstream conf(folder_.file("dante.conf"));
            conf << "logoutput: " << folder_.file("dante.log") << "\n"
                 << "internal: 127.0.0.1 port=" << port << "\n"
                 << "external: 127.0.0.1\n"
                 << "clientmethod: none\n"
                 << "socksmethod: none\n";
            // Only root may change users; the server then works as nobody.
            if (::geteuid() == 0) conf << "user.unprivileged: nobody\n";
            conf << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                 << "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
            if (!conf) return false;
            args = {program, "-f", folder_.file("dante.conf"), "-N", "1", "-p", folder_.file("dante.pid")};
            break;
        }
        case kEchoTarget:
            args = {program, "TCP-LISTEN:" + port + ",bind=127.0.0.1,fork", "EXEC:cat"};
            break;
    }
    if (!process_.start(args, folder_.file("out.log"))) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        // Ended at once: the port was taken after all, try another.
        if (process_.exited()) return false;
        if (accepts()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    process_.stop();
    return false;
}

bool SocksPeer::accepts() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const sockaddr_in a = loopbackAddress(port_);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return connected;
}

}  // namespace OvixTest
