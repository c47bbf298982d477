#pragma once
// The login client's packet analyzer: the client analyzer plus the firmware
// upload. It builds the three upload requests (1201 header, 1202 cancel,
// 1203 data) and routes the device's upload responses (1204) to the login
// client facade. Like every analyzer it holds no connection state.

#include <cstdint>

#include "tarvik/ClientPacketAnalyzer.h"

namespace Ovix {

class LoginCredential;

class LoginClientPacketAnalyzer : public ClientPacketAnalyzer {
public:
    enum UpgradeType : std::uint16_t {
        kUpgradeHeader = 1201,
        kUpgradeCancel = 1202,
        kUpgradeData = 1203,
        kUpgradeResponse = 1204,
    };
    // Bytes of the upgrade file's header, sent unchanged in 1201.
    static constexpr std::uint32_t kUpgradeHeaderSize = 48;

    LoginClientPacketAnalyzer() = default;
    ~LoginClientPacketAnalyzer() override;

    // 1204 (int32 response type, int32 code) goes to the facade's
    // onUpgradeResponse when the facade is a login client facade (a short
    // body raises G2RangeException); every other type goes to the client
    // analyzer.
    bool analyze(std::int32_t handle, Packet& packet, CommonFacade& listener) override;

    // Header kind 2, no padding; true. 1201: the header bytes as given.
    virtual bool makeUpgradeHeader(Packet& packet, const std::uint8_t* header, std::uint32_t length);
    // 1202: empty body.
    virtual bool makeUpgradeCancel(Packet& packet);
    // 1203: u32 payload offset, u32 length, u8 last-chunk flag, the bytes.
    virtual bool makeUpgradeData(Packet& packet, std::uint32_t offset, std::uint32_t length, std::uint8_t last,
                                 const std::uint8_t* bytes);
    // The legacy login request (type 0), always with header kind 2.
    virtual bool makeLegacyLoginRequestKind2(Packet& packet, const LoginCredential& credential);
};

}  // namespace Ovix
