#include "qiv/G2SocksClientEvents.h"

namespace Ovix {

G2SocksClientEvents::~G2SocksClientEvents() = default;

void G2SocksClientEvents::onNegotiated(std::int32_t /*handle*/, bool /*success*/) {}

void G2SocksClientEvents::onTunnelReady(std::int32_t /*handle*/, std::uint8_t /*replyCode*/) {}

std::uint32_t G2SocksClientEvents::onDataReceived(std::int32_t /*handle*/, Packet& /*packet*/) {
    return 0;
}

}  // namespace Ovix
