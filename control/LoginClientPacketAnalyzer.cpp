#include "control/LoginClientPacketAnalyzer.h"

#include "pemra/Packet.h"

namespace Ovix {

LoginClientPacketAnalyzer::~LoginClientPacketAnalyzer() = default;

bool LoginClientPacketAnalyzer::makeLegacyLoginRequestKind2(Packet& packet, const LoginCredential& credential) {
    return makeLegacyLoginRequest(packet, credential, Packet::kPTypeNew);
}

}  // namespace Ovix
