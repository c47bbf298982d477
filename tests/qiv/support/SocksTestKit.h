#pragma once
// Test peers of the SOCKS5 suites, run on 127.0.0.1 with free ports: the
// system's SOCKS servers (one with a user name and password, one without,
// and a second server program without authentication) and an echo target
// that writes back every byte it receives.

#include <cstdint>
#include <string>

#include "support/ChildProcess.h"

namespace OvixTest {

class SocksPeer {
public:
    enum Kind {
        kPasswordServer,  // the empty user name with the given password
        kOpenServer,      // no authentication
        kSecondServer,    // the other server program, no authentication
        kEchoTarget,
    };

    // Started and accepting connections, or ok() false with failure() saying why.
    explicit SocksPeer(Kind kind, const std::string& password = std::string());
    ~SocksPeer() = default;
    SocksPeer(const SocksPeer&) = delete;
    SocksPeer& operator=(const SocksPeer&) = delete;

    bool ok() const { return process_.running(); }
    const std::string& failure() const { return failure_; }
    std::uint16_t port() const { return port_; }

private:
    bool launch(Kind kind, const std::string& password);
    bool accepts() const;

    TempFolder folder_{"ovix-socks"};
    ChildProcess process_;
    std::uint16_t port_ = 0;
    std::string failure_;
};

}  // namespace OvixTest
