#pragma once
// The name-service client that the login control keeps as a member. Only
// construction and destruction exist: every name lookup goes through the
// gateway element query (G2QivElementQuerier).

#include <cstdint>
#include <vector>

#include "pemra/SocketAddress.h"

namespace Ovix {

class ZemnaClient {
public:
    static constexpr std::uint32_t kBufferSize = 65536;

    ZemnaClient();
    ZemnaClient(const ZemnaClient&) = delete;
    ZemnaClient& operator=(const ZemnaClient&) = delete;
    virtual ~ZemnaClient();

    int socket() const { return socket_; }
    const SocketAddress& serverAddress() const { return serverAddress_; }
    std::int32_t refreshIntervalMs() const { return refreshIntervalMs_; }
    std::int32_t timeoutSeconds() const { return timeoutSeconds_; }

private:
    int socket_ = -1;
    SocketAddress serverAddress_;
    [[maybe_unused]] std::uint8_t record_[4] = {0, 0, 0, 0};  // the service's record, not read here
    std::vector<std::uint8_t> sendBuffer_;
    std::vector<std::uint8_t> receiveBuffer_;
    std::int32_t refreshIntervalMs_ = 180000;
    std::int32_t timeoutSeconds_ = 10;
};

class ZemnaQuerier : public ZemnaClient {
public:
    ZemnaQuerier();
    ~ZemnaQuerier() override;
};

}  // namespace Ovix
