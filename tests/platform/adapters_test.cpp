#include "platform/Adapters.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>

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
