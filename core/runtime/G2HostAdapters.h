#pragma once
// The host's network adapters: hardware addresses, IPv4 address texts and one
// chosen local IPv4 address. Every call reads the adapter table afresh.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/text/G2String.h"

namespace Ovix {

// The adapter functions together with the chosen-address position they
// share. One process-wide instance serves the free functions below; tests
// make their own.
class HostAdapters {
public:
    // Empties out, then appends the 6-byte hardware address of every adapter
    // (of the first one only when firstOnly is true). True when out is not empty.
    bool macAddresses(std::vector<std::vector<std::uint8_t>>& out, bool firstOnly);
    // Empties out, then appends every IPv4 text of every adapter ("0.0.0.0"
    // for an adapter without one). With upToFirstReal it stops right after
    // the first text that is not "0.0.0.0", remembers that text's position as
    // the chosen one and returns true. Otherwise true when out is not empty.
    bool ipAddresses(std::vector<G2String>& out, bool upToFirstReal);
    // The chosen local address: the first call chooses the first address that
    // is not "0.0.0.0" and remembers its position (once, even with concurrent
    // callers); later calls take the entry at that position of a freshly read
    // list. False, out unchanged, when there is no entry there.
    bool ipAddress(G2String& out);

    std::uint32_t chosenPosition() const { return chosen_.load(); }

private:
    std::atomic<std::uint32_t> chosen_{0};
    std::once_flag firstChoice_;
};

// The process-wide instance.
HostAdapters& hostAdapters();

bool hostMacAddresses(std::vector<std::vector<std::uint8_t>>& out, bool firstOnly);
bool hostIpAddresses(std::vector<G2String>& out, bool upToFirstReal);
bool hostIpAddress(G2String& out);

}  // namespace Ovix
