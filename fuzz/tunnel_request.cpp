// libFuzzer target: arbitrary bytes as the body of the local proxy's tunnel
// request (type 5500, read by the listening half) and of a device's tunnel
// answer (type 5501, read by the connecting half). The record read is
// written back and printed. Only G2Exceptions may come out; anything else is
// a finding.

#include <cstddef>
#include <cstdint>

#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "pemra/Packet.h"
#include "qiv/G2QivProxyInnerClientFacade.h"
#include "qiv/G2QivProxyInnerServerFacade.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"

namespace {

using namespace Ovix;

// A received packet of header kind 2 with the bytes as its body.
void fill(Packet& packet, std::uint16_t type, const std::uint8_t* data, std::size_t size) {
    packet.begin(type, Packet::kPTypeNew);
    if (size > 0) packet.writeBytes(data, static_cast<std::uint32_t>(size));
    packet.end(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > Packet::kDefaultCapacity * 16) return 0;
    Packet request;
    fill(request, 5500, data, size);
    G2QivProxyConnectionInfo info;
    try {
        G2QivProxyInnerServerSession::readTunnelRequest(request, info);
    } catch (const G2Exception&) {
        // Closes the local connection.
    }
    info.describe();
    Packet again;
    again.begin(5500, Packet::kPTypeNew);
    G2Archive archive;
    archive.attach(again, true);
    archive.writeObject(1, info);
    archive.detach();

    Packet answer;
    fill(answer, 5501, data, size);
    G2QivProxyInnerClientSession::tunnelAccepted(answer);
    return 0;
}
