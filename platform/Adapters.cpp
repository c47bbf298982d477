#include "platform/Adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace Ovix::Platform {

namespace {

std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}

AdapterSource& sourceSlot() {
  static AdapterSource s;
  return s;
}

// Index of the interface named by an address entry. IPv4 entries may carry an
// alias label ("eth0:1"); those belong to the interface before the colon.
unsigned indexOfName(const std::map<std::string, unsigned>& known, const char* name) {
  if (name == nullptr) return 0;
  std::string n(name);
  if (auto it = known.find(n); it != known.end()) return it->second;
  if (const auto colon = n.find(':'); colon != std::string::npos) {
    n.resize(colon);
    if (auto it = known.find(n); it != known.end()) return it->second;
  }
  return if_nametoindex(n.c_str());
}

}  // namespace

void adaptersFromList(const ifaddrs* list, std::vector<AdapterInfo>& out) {
  out.clear();
  // First pass: interface names, indexes and hardware addresses.
  std::map<std::string, unsigned> indexByName;
  std::map<unsigned, AdapterInfo> byIndex;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_name == nullptr) continue;
    if (a->ifa_addr->sa_family != AF_PACKET) continue;
    if (a->ifa_flags & IFF_LOOPBACK) continue;
    sockaddr_ll ll{};
    std::memcpy(&ll, a->ifa_addr, sizeof ll);
    const unsigned idx = static_cast<unsigned>(ll.sll_ifindex);
    indexByName[a->ifa_name] = idx;
    AdapterInfo& info = byIndex[idx];
    info.index = idx;
    info.name = a->ifa_name;
    const std::size_t n = std::min<std::size_t>(ll.sll_halen, info.mac.size());
    std::memcpy(info.mac.data(), ll.sll_addr, n);
  }

  // Second pass: IPv4 addresses, in the order the kernel lists them.
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_name == nullptr) continue;
    if (a->ifa_addr->sa_family != AF_INET) continue;
    if (a->ifa_flags & IFF_LOOPBACK) continue;
    const unsigned idx = indexOfName(indexByName, a->ifa_name);
    if (idx == 0) continue;
    sockaddr_in sin{};
    std::memcpy(&sin, a->ifa_addr, sizeof sin);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text) == nullptr) continue;
    AdapterInfo& info = byIndex[idx];
    if (info.name.empty()) {  // an interface that listed no hardware entry
      info.index = idx;
      info.name = a->ifa_name;
    }
    info.ipv4.emplace_back(text);
  }

  out.reserve(byIndex.size());
  for (auto& [idx, info] : byIndex) {
    if (info.ipv4.empty()) info.ipv4.emplace_back("0.0.0.0");
    out.push_back(std::move(info));
  }
}

bool readHostAdapters(std::vector<AdapterInfo>& out) {
  out.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  adaptersFromList(list, out);
  freeifaddrs(list);
  return true;
}

void setAdapterSource(AdapterSource source) {
  std::lock_guard<std::mutex> g(sourceMutex());
  sourceSlot() = std::move(source);
}

bool readAdapters(std::vector<AdapterInfo>& out) {
  out.clear();
  AdapterSource source;
  {
    std::lock_guard<std::mutex> g(sourceMutex());
    source = sourceSlot();
  }
  const bool ok = source ? source(out) : readHostAdapters(out);
  if (!ok) out.clear();
  return ok;
}

}  // namespace Ovix::Platform
