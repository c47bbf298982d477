#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ifaddrs;

namespace Ovix::Platform {

// One network adapter of the host, as the rest of the system sees it.
struct AdapterInfo {
    unsigned index = 0;                 // interface index (the listing order)
    std::string name;                   // interface name, for diagnostics only
    std::array<std::uint8_t, 6> mac{};  // first 6 bytes of the hardware address, zero-padded
    std::vector<std::string> ipv4;      // dotted IPv4 texts; {"0.0.0.0"} when it has none
};

// Reads the host's adapter table with getifaddrs: every interface except the
// loopback ones, ordered by interface index; within an adapter its IPv4
// addresses in the order the kernel lists them. An adapter without an IPv4
// address gets the single text "0.0.0.0". There is no size limit on the
// table. Returns false (and leaves out empty) when the query fails.
bool readHostAdapters(std::vector<AdapterInfo>& out);

// The table readHostAdapters builds from a getifaddrs list (the rules above).
void adaptersFromList(const ::ifaddrs* list, std::vector<AdapterInfo>& out);

// Replaceable source of the adapter table, so tests can run on a known table.
// An empty function restores the host's own table.
using AdapterSource = std::function<bool(std::vector<AdapterInfo>&)>;
void setAdapterSource(AdapterSource source);

// Reads the adapter table through the current source (the host's by default).
// out is emptied first; on false it stays empty.
bool readAdapters(std::vector<AdapterInfo>& out);

}  // namespace Ovix::Platform
