// The configuration sets the setup packets are read into: for the product of
// the handle's session on the client, for the server's own product on the
// server.

#include "config/set/ConfigurationSet.h"
#include "tarvik/Packets.h"

namespace Ovix::Packets {

ConfigurationSet configurationSetForHandle(Reader& r) {
    return ConfigurationSet(r.facade.productInfo(r.handle), false);
}

ConfigurationSet configurationSetForServer(Reader& r) {
    auto* server = dynamic_cast<ServerFacade*>(&r.facade);
    return ConfigurationSet(server != nullptr ? server->productInfo() : nullptr, false);
}

}  // namespace Ovix::Packets
