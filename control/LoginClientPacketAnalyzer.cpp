#include "control/LoginClientPacketAnalyzer.h"

#include "control/LoginClientFacade.h"
#include "pemra/Packet.h"

namespace Ovix {

LoginClientPacketAnalyzer::~LoginClientPacketAnalyzer() = default;

bool LoginClientPacketAnalyzer::analyze(std::int32_t handle, Packet& packet, CommonFacade& listener) {
    if (packet.type() == kUpgradeResponse) {
        if (auto* facade = dynamic_cast<LoginClientFacade*>(&listener); facade != nullptr) {
            packet.seekBody();
            const auto type = static_cast<std::int32_t>(packet.readUInt32());
            const auto code = static_cast<std::int32_t>(packet.readUInt32());
            facade->onUpgradeResponse(handle, type, code);
            return true;
        }
    }
    return ClientPacketAnalyzer::analyze(handle, packet, listener);
}

bool LoginClientPacketAnalyzer::makeUpgradeHeader(Packet& packet, const std::uint8_t* header, std::uint32_t length) {
    packet.begin(kUpgradeHeader, Packet::kPTypeNew);
    if (length > 0) packet.writeBytes(header, length);
    packet.end(false);
    return true;
}

bool LoginClientPacketAnalyzer::makeUpgradeCancel(Packet& packet) {
    packet.begin(kUpgradeCancel, Packet::kPTypeNew);
    packet.end(false);
    return true;
}

bool LoginClientPacketAnalyzer::makeUpgradeData(Packet& packet, std::uint32_t offset, std::uint32_t length,
                                                std::uint8_t last, const std::uint8_t* bytes) {
    packet.begin(kUpgradeData, Packet::kPTypeNew);
    packet.writeUInt32(offset);
    packet.writeUInt32(length);
    packet.writeUInt8(last);
    if (length > 0) packet.writeBytes(bytes, length);
    packet.end(false);
    return true;
}

bool LoginClientPacketAnalyzer::makeLegacyLoginRequestKind2(Packet& packet, const LoginCredential& credential) {
    return makeLegacyLoginRequest(packet, credential, Packet::kPTypeNew);
}

}  // namespace Ovix
