#pragma once
// The server half of a SOCKS5 relay as the remote connection service runs
// it, for tests: it asks for the user name and password method, accepts only
// the expected password (with any user name), accepts any CONNECT request
// whatever its address (the relay pairs the two ends by the password, not by
// the address), and leaves the stream to the tunnel device behind it.

#include <string>

#include "support/TunnelDevice.h"

namespace OvixTest {

// A prelude for TunnelDevice: false (the stream is closed) when the client
// offers no password method, sends another password or a malformed request.
TunnelDevice::Prelude socksRelayPrelude(const std::string& expectedPassword);

}  // namespace OvixTest
