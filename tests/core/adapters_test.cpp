#include "core/runtime/G2HostAdapters.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/Adapters.h"

using Ovix::G2String;
using Ovix::HostAdapters;
using Ovix::Platform::AdapterInfo;

namespace {

AdapterInfo adapter(std::uint8_t macTail, std::vector<std::string> addresses) {
    AdapterInfo a;
    a.index = macTail;
    a.name = "eth" + std::to_string(macTail);
    a.mac = {0x02, 0x00, 0x00, 0x00, 0x00, macTail};
    a.ipv4 = std::move(addresses);
    return a;
}

std::vector<std::string> texts(const std::vector<G2String>& list) {
    std::vector<std::string> out;
    for (const G2String& s : list) out.push_back(s.toNarrow());
    return out;
}

// Runs every test on an injected adapter table.
class HostAdaptersTest : public ::testing::Test {
protected:
    void TearDown() override { Ovix::Platform::setAdapterSource({}); }

    void useTable(std::vector<AdapterInfo> table) {
        Ovix::Platform::setAdapterSource([table](std::vector<AdapterInfo>& out) {
            out = table;
            return true;
        });
    }
    void useFailingQuery() {
        Ovix::Platform::setAdapterSource([](std::vector<AdapterInfo>&) { return false; });
    }
};

TEST_F(HostAdaptersTest, ChosenPositionSurvivesLaterTables) {
    HostAdapters adapters;
    useTable({adapter(1, {"0.0.0.0"}), adapter(2, {"192.168.0.10"})});
    G2String address;
    ASSERT_TRUE(adapters.ipAddress(address));
    EXPECT_EQ(address.toNarrow(), "192.168.0.10");
    EXPECT_EQ(adapters.chosenPosition(), 1u);

    // Only B is left: the remembered position lies past the one-entry list.
    useTable({adapter(2, {"192.168.0.10"})});
    G2String later(u"unchanged");
    EXPECT_FALSE(adapters.ipAddress(later));
    EXPECT_EQ(later.toNarrow(), "unchanged");
}

TEST_F(HostAdaptersTest, FirstRealAddressOfAnAdapterWithTwo) {
    HostAdapters adapters;
    useTable({adapter(1, {"10.0.0.5", "10.0.0.6"})});
    for (int i = 0; i < 2; ++i) {
        G2String address;
        ASSERT_TRUE(adapters.ipAddress(address));
        EXPECT_EQ(address.toNarrow(), "10.0.0.5");
    }
    EXPECT_EQ(adapters.chosenPosition(), 0u);
    std::vector<G2String> all;
    ASSERT_TRUE(adapters.ipAddresses(all, false));
    EXPECT_EQ(texts(all), (std::vector<std::string>{"10.0.0.5", "10.0.0.6"}));
}

TEST_F(HostAdaptersTest, AddressListStopsAfterFirstRealAddress) {
    HostAdapters adapters;
    useTable({adapter(1, {"0.0.0.0"}), adapter(2, {"0.0.0.0"}), adapter(3, {"172.16.1.2", "172.16.1.3"}),
              adapter(4, {"10.9.9.9"})});
    std::vector<G2String> list{G2String(u"stale")};
    ASSERT_TRUE(adapters.ipAddresses(list, true));
    EXPECT_EQ(texts(list), (std::vector<std::string>{"0.0.0.0", "0.0.0.0", "172.16.1.2"}));
    EXPECT_EQ(adapters.chosenPosition(), 2u);

    ASSERT_TRUE(adapters.ipAddresses(list, false));
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(adapters.chosenPosition(), 2u);  // only the stopping form chooses
}

TEST_F(HostAdaptersTest, HostWithoutRealAddressGetsZeroAddress) {
    HostAdapters adapters;
    useTable({adapter(1, {"0.0.0.0"}), adapter(2, {"0.0.0.0"})});
    std::vector<G2String> list;
    EXPECT_TRUE(adapters.ipAddresses(list, true));
    EXPECT_EQ(list.size(), 2u);
    G2String address;
    ASSERT_TRUE(adapters.ipAddress(address));
    EXPECT_EQ(address.toNarrow(), "0.0.0.0");
    EXPECT_EQ(adapters.chosenPosition(), 0u);
}

TEST_F(HostAdaptersTest, MacAddresses) {
    HostAdapters adapters;
    useTable({adapter(1, {"0.0.0.0"}), adapter(2, {"10.0.0.2"}), adapter(3, {"10.0.0.3"})});
    std::vector<std::vector<std::uint8_t>> macs;
    ASSERT_TRUE(adapters.macAddresses(macs, true));
    ASSERT_EQ(macs.size(), 1u);
    EXPECT_EQ(macs[0], (std::vector<std::uint8_t>{0x02, 0, 0, 0, 0, 1}));

    ASSERT_TRUE(adapters.macAddresses(macs, false));
    ASSERT_EQ(macs.size(), 3u);
    for (std::size_t i = 0; i < macs.size(); ++i) {
        EXPECT_EQ(macs[i].size(), 6u);
        EXPECT_EQ(macs[i][5], i + 1);
    }
}

// The table has no size limit: a host with many adapters keeps them all.
TEST_F(HostAdaptersTest, ManyAdaptersAreAllListed) {
    std::vector<AdapterInfo> table;
    for (std::uint8_t i = 1; i <= 40; ++i) table.push_back(adapter(i, {"10.1.0." + std::to_string(i)}));
    useTable(table);
    HostAdapters adapters;
    std::vector<std::vector<std::uint8_t>> macs;
    std::vector<G2String> list;
    EXPECT_TRUE(adapters.macAddresses(macs, false));
    EXPECT_TRUE(adapters.ipAddresses(list, false));
    EXPECT_EQ(macs.size(), 40u);
    EXPECT_EQ(list.size(), 40u);
    EXPECT_EQ(list.back().toNarrow(), "10.1.0.40");
}

TEST_F(HostAdaptersTest, FailedQueryLooksLikeNoAdapter) {
    HostAdapters adapters;
    useFailingQuery();
    std::vector<std::vector<std::uint8_t>> macs{{1}};
    std::vector<G2String> list{G2String(u"x")};
    G2String address(u"unchanged");
    EXPECT_FALSE(adapters.macAddresses(macs, false));
    EXPECT_FALSE(adapters.macAddresses(macs, true));
    EXPECT_FALSE(adapters.ipAddresses(list, true));
    EXPECT_FALSE(adapters.ipAddress(address));
    EXPECT_TRUE(macs.empty());
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(address.toNarrow(), "unchanged");

    useTable({});
    EXPECT_FALSE(adapters.ipAddresses(list, false));
    EXPECT_FALSE(adapters.macAddresses(macs, true));
}

TEST_F(HostAdaptersTest, ConcurrentFirstChoiceAgrees) {
    HostAdapters adapters;
    useTable({adapter(1, {"0.0.0.0"}), adapter(2, {"0.0.0.0"}), adapter(3, {"192.168.7.7"})});
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&adapters, &results, i] {
            G2String address;
            if (adapters.ipAddress(address)) results[i] = address.toNarrow();
        });
    for (std::thread& t : threads) t.join();
    for (const std::string& r : results) EXPECT_EQ(r, "192.168.7.7");
    EXPECT_EQ(adapters.chosenPosition(), 2u);
}

TEST_F(HostAdaptersTest, ProcessWideFunctionsUseTheSameTable) {
    useTable({adapter(5, {"10.20.30.40"})});
    std::vector<std::vector<std::uint8_t>> macs;
    std::vector<G2String> list;
    G2String address;
    EXPECT_TRUE(Ovix::hostMacAddresses(macs, false));
    EXPECT_TRUE(Ovix::hostIpAddresses(list, false));
    EXPECT_TRUE(Ovix::hostIpAddress(address));
    EXPECT_EQ(macs.size(), 1u);
    EXPECT_EQ(texts(list), std::vector<std::string>{"10.20.30.40"});
    EXPECT_EQ(address.toNarrow(), "10.20.30.40");
}

}  // namespace
