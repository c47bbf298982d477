#include "core/runtime/G2HostAdapters.h"

#include "platform/Adapters.h"

namespace Ovix {

namespace {

constexpr char16_t kNoAddress[] = u"0.0.0.0";

}  // namespace

bool HostAdapters::macAddresses(std::vector<std::vector<std::uint8_t>>& out, bool firstOnly) {
    out.clear();
    std::vector<Platform::AdapterInfo> table;
    if (!Platform::readAdapters(table)) return false;
    for (const Platform::AdapterInfo& adapter : table) {
        out.emplace_back(adapter.mac.begin(), adapter.mac.end());
        if (firstOnly) return true;
    }
    return !out.empty();
}

bool HostAdapters::ipAddresses(std::vector<G2String>& out, bool upToFirstReal) {
    out.clear();
    std::vector<Platform::AdapterInfo> table;
    if (!Platform::readAdapters(table)) return false;
    for (const Platform::AdapterInfo& adapter : table) {
        for (const std::string& text : adapter.ipv4) {
            out.emplace_back(G2String(text.c_str(), G2Locale::Utf8));
            if (upToFirstReal && !(out.back() == kNoAddress)) {
                chosen_.store(static_cast<std::uint32_t>(out.size() - 1));
                return true;
            }
        }
    }
    return !out.empty();
}

bool HostAdapters::ipAddress(G2String& out) {
    std::vector<G2String> list;
    bool ok = false;
    bool listed = false;
    // The first choice is made once; callers arriving meanwhile wait for it.
    std::call_once(firstChoice_, [&] {
        ok = ipAddresses(list, true);
        listed = true;
    });
    if (!listed) ok = ipAddresses(list, chosen_.load() == 0);
    const std::uint32_t position = chosen_.load();
    if (!ok || list.empty() || position >= list.size()) return false;
    out = list[position];
    return true;
}

HostAdapters& hostAdapters() {
    static HostAdapters instance;
    return instance;
}

bool hostMacAddresses(std::vector<std::vector<std::uint8_t>>& out, bool firstOnly) {
    return hostAdapters().macAddresses(out, firstOnly);
}

bool hostIpAddresses(std::vector<G2String>& out, bool upToFirstReal) {
    return hostAdapters().ipAddresses(out, upToFirstReal);
}

bool hostIpAddress(G2String& out) { return hostAdapters().ipAddress(out); }

}  // namespace Ovix
