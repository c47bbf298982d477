#include "platform/Adapters.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <vector>

using Ovix::Platform::AdapterInfo;

namespace {

bool isLoopback(const char* name) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq req{};
    std::snprintf(req.ifr_name, sizeof req.ifr_name, "%s", name);
    const bool loop = ioctl(s, SIOCGIFFLAGS, &req) == 0 && (req.ifr_flags & IFF_LOOPBACK);
    close(s);
    return loop;
}

// A getifaddrs-style list built by hand.
class IfList {
public:
    void packet(const char* name, int index, std::vector<std::uint8_t> hw, unsigned flags = IFF_UP) {
        sockaddr_ll& ll = packets_.emplace_back();
        ll.sll_family = AF_PACKET;
        ll.sll_ifindex = index;
        ll.sll_halen = static_cast<unsigned char>(hw.size());
        std::copy_n(hw.begin(), std::min<std::size_t>(hw.size(), sizeof ll.sll_addr), ll.sll_addr);
        add(name, reinterpret_cast<sockaddr*>(&ll), flags);
    }
    void ipv4(const char* name, const char* text, unsigned flags = IFF_UP) {
        sockaddr_in& in = inets_.emplace_back();
        in.sin_family = AF_INET;
        inet_pton(AF_INET, text, &in.sin_addr);
        add(name, reinterpret_cast<sockaddr*>(&in), flags);
    }
    void ipv6(const char* name) {
        sockaddr_in6& in6 = inet6s_.emplace_back();
        in6.sin6_family = AF_INET6;
        add(name, reinterpret_cast<sockaddr*>(&in6), IFF_UP);
    }
    void noAddress(const char* name) { add(name, nullptr, IFF_UP); }
    const ifaddrs* head() const { return entries_.empty() ? nullptr : &entries_.front(); }

private:
    void add(const char* name, sockaddr* addr, unsigned flags) {
        ifaddrs& e = entries_.emplace_back();
        e.ifa_name = const_cast<char*>(name);
        e.ifa_addr = addr;
        e.ifa_flags = flags;
        if (entries_.size() > 1) entries_[entries_.size() - 2].ifa_next = &e;
    }
    std::deque<ifaddrs> entries_;  // stable addresses as entries are added
    std::deque<sockaddr_ll> packets_;
    std::deque<sockaddr_in> inets_;
    std::deque<sockaddr_in6> inet6s_;
};

struct SourceGuard {
    ~SourceGuard() { Ovix::Platform::setAdapterSource({}); }
};

}  // namespace

// The host's table: loopback left out, interfaces in index order, each with at
// least one well-formed IPv4 text, and every other interface of the host present.
TEST(Adapters, HostTableMatchesInterfaceList) {
    std::vector<AdapterInfo> adapters;
    ASSERT_TRUE(Ovix::Platform::readHostAdapters(adapters));

    std::set<unsigned> expected;
    if (struct if_nameindex* names = if_nameindex()) {
        for (struct if_nameindex* n = names; n->if_index != 0; ++n)
            if (!isLoopback(n->if_name)) expected.insert(n->if_index);
        if_freenameindex(names);
    }

    std::set<unsigned> seen;
    unsigned previous = 0;
    for (const AdapterInfo& a : adapters) {
        EXPECT_NE(a.name, "lo");
        EXPECT_GT(a.index, previous) << a.name;
        previous = a.index;
        seen.insert(a.index);
        ASSERT_FALSE(a.ipv4.empty()) << a.name;
        for (const std::string& text : a.ipv4) {
            in_addr addr{};
            EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &addr), 1) << text;
            EXPECT_NE(text, "127.0.0.1");
        }
    }
    EXPECT_EQ(seen, expected);
}

TEST(Adapters, InjectedSourceReplacesHostTable) {
    SourceGuard guard;
    Ovix::Platform::setAdapterSource([](std::vector<AdapterInfo>& out) {
        AdapterInfo a;
        a.index = 7;
        a.name = "test0";
        a.mac = {1, 2, 3, 4, 5, 6};
        a.ipv4 = {"10.1.2.3"};
        out.push_back(a);
        return true;
    });
    std::vector<AdapterInfo> adapters{AdapterInfo{}};  // stale content is dropped
    ASSERT_TRUE(Ovix::Platform::readAdapters(adapters));
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].name, "test0");
    EXPECT_EQ(adapters[0].ipv4, std::vector<std::string>{"10.1.2.3"});
}

TEST(Adapters, FailingSourceGivesEmptyTable) {
    SourceGuard guard;
    Ovix::Platform::setAdapterSource([](std::vector<AdapterInfo>& out) {
        out.push_back(AdapterInfo{});  // partial output must not leak out
        return false;
    });
    std::vector<AdapterInfo> adapters;
    EXPECT_FALSE(Ovix::Platform::readAdapters(adapters));
    EXPECT_TRUE(adapters.empty());
}

TEST(Adapters, EmptySourceRestoresHostTable) {
    Ovix::Platform::setAdapterSource([](std::vector<AdapterInfo>&) { return false; });
    Ovix::Platform::setAdapterSource({});
    std::vector<AdapterInfo> viaSource;
    std::vector<AdapterInfo> direct;
    EXPECT_TRUE(Ovix::Platform::readAdapters(viaSource));
    ASSERT_TRUE(Ovix::Platform::readHostAdapters(direct));
    ASSERT_EQ(viaSource.size(), direct.size());
    for (std::size_t i = 0; i < direct.size(); ++i) EXPECT_EQ(viaSource[i].index, direct[i].index);
}

// The rules on a known listing: loopback left out, index order, alias labels
// belong to their interface, an adapter without IPv4 gets "0.0.0.0", long
// hardware addresses keep their first six bytes.
TEST(Adapters, ListingRules) {
    IfList l;
    l.packet("lo", 1, {0, 0, 0, 0, 0, 0}, IFF_UP | IFF_LOOPBACK);
    l.ipv4("lo", "127.0.0.1", IFF_UP | IFF_LOOPBACK);
    l.packet("eth1", 3, {0x02, 0, 0, 0, 0, 0x03});
    l.ipv6("eth1");
    l.packet("eth0", 2, {0x02, 0, 0, 0, 0, 0x02});
    l.noAddress("eth0");
    l.ipv4("eth0", "192.0.2.10");
    l.ipv4("eth0:1", "192.0.2.11");
    l.packet("ib0", 5, std::vector<std::uint8_t>(20, 0xAB));
    l.packet("wlan0", 4, {0x02, 0, 0, 0, 0, 0x04});

    std::vector<AdapterInfo> out(1);  // emptied first
    Ovix::Platform::adaptersFromList(l.head(), out);
    struct Expected {
        unsigned index;
        const char* name;
        std::array<std::uint8_t, 6> mac;
        std::vector<std::string> ipv4;
    };
    const std::vector<Expected> expected = {
        {2, "eth0", {0x02, 0, 0, 0, 0, 0x02}, {"192.0.2.10", "192.0.2.11"}},
        {3, "eth1", {0x02, 0, 0, 0, 0, 0x03}, {"0.0.0.0"}},
        {4, "wlan0", {0x02, 0, 0, 0, 0, 0x04}, {"0.0.0.0"}},
        {5, "ib0", {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}, {"0.0.0.0"}},
    };
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(out[i].index, expected[i].index);
        EXPECT_EQ(out[i].name, expected[i].name);
        EXPECT_EQ(out[i].mac, expected[i].mac);
        EXPECT_EQ(out[i].ipv4, expected[i].ipv4);
    }

    Ovix::Platform::adaptersFromList(nullptr, out);
    EXPECT_TRUE(out.empty());
}
