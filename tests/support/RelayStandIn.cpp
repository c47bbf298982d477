#include "support/RelayStandIn.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace OvixTest {

namespace {

bool readBytes(TunnelStream& stream, std::vector<std::uint8_t>& out, std::size_t n) {
    out.resize(n);
    std::size_t done = 0;
    while (done < n) {
        const std::size_t got = stream.readSome(out.data() + done, n - done);
        if (got == 0) return false;
        done += got;
    }
    return true;
}

bool reply(TunnelStream& stream, std::vector<std::uint8_t> bytes) {
    return stream.writeAll(bytes.data(), bytes.size());
}

}  // namespace

TunnelDevice::Prelude socksRelayPrelude(const std::string& expectedPassword) {
    return [expectedPassword](TunnelStream& stream) {
        std::vector<std::uint8_t> part;
        // Greeting: version, method count, methods.
        if (!readBytes(stream, part, 2) || part[0] != 5) return false;
        if (!readBytes(stream, part, part[1])) return false;
        if (std::find(part.begin(), part.end(), 2) == part.end()) {
            reply(stream, {5, 0xFF});
            return false;
        }
        if (!reply(stream, {5, 2})) return false;
        // RFC 1929: version 1, user name, password.
        if (!readBytes(stream, part, 2) || part[0] != 1) return false;
        if (!readBytes(stream, part, part[1] + 1u)) return false;
        const std::size_t passwordLength = part.back();
        if (!readBytes(stream, part, passwordLength)) return false;
        const bool good = std::string(part.begin(), part.end()) == expectedPassword;
        if (!reply(stream, {1, static_cast<std::uint8_t>(good ? 0 : 1)}) || !good) return false;
        // CONNECT: version, command, reserved, address type, address, port.
        if (!readBytes(stream, part, 4) || part[0] != 5 || part[1] != 1) return false;
        std::size_t addressLength = 0;
        switch (part[3]) {
        case 1:
            addressLength = 4;
            break;
        case 4:
            addressLength = 16;
            break;
        case 3:
            if (!readBytes(stream, part, 1)) return false;
            addressLength = part[0];
            break;
        default:
            return false;
        }
        if (!readBytes(stream, part, addressLength + 2)) return false;
        return reply(stream, {5, 0, 0, 1, 127, 0, 0, 1, 0, 0});
    };
}

}  // namespace OvixTest
