#pragma once
// The login client's packet analyzer: the client analyzer, whose catalogue
// carries the firmware upload (1201 header, 1202 cancel, 1203 data, and the
// device's answers 1204, which reach ClientFacade::onUpgradeResponse), plus a
// legacy login builder. Like every analyzer it holds no connection state.

#include <cstdint>

#include "tarvik/ClientPacketAnalyzer.h"

namespace Ovix {

class LoginCredential;

class LoginClientPacketAnalyzer : public ClientPacketAnalyzer {
public:
    // Bytes of the upgrade file's header, sent unchanged in 1201.
    static constexpr std::uint32_t kUpgradeHeaderSize = 48;

    LoginClientPacketAnalyzer() = default;
    ~LoginClientPacketAnalyzer() override;

    // The legacy login request (type 0), always with header kind 2.
    virtual bool makeLegacyLoginRequestKind2(Packet& packet, const LoginCredential& credential);
};

}  // namespace Ovix
