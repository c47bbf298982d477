// Channel handles: the fixed hash table, the two-way map and the process-wide
// handle counter.

#include <gtest/gtest.h>

#include <cstdint>

#include "core/TempCrashDir.h"
#include "support/TestFacade.h"
#include "tarvik/ChannelHandleMap.h"
#include "tarvik/CommonFacade.h"
#include "tarvik/StaticHashTable.h"

using namespace Ovix;

namespace {

TEST(StaticHashTable, SizeIsFourTimesTheNextPrimePlusThree) {
    struct Case {
        std::int32_t maxNodes;
        std::int32_t size;
    };
    for (const Case c : {Case{1, 11}, Case{2, 11}, Case{3, 15}, Case{4, 23}, Case{8, 47}, Case{64, 271}}) {
        StaticHashTable t(c.maxNodes);
        EXPECT_EQ(t.tableSize(), c.size) << c.maxNodes;
    }
}

TEST(StaticHashTable, CollidingKeysStayFoundAfterRemoval) {
    StaticHashTable t(4);  // 23 entries: 1000 and 1023 share a home index
    t.add(1000, 2);
    t.add(1023, 0);
    t.add(1046, 3);
    std::int32_t v = -1;
    EXPECT_TRUE(t.lookup(1023, v));
    EXPECT_EQ(v, 0);
    t.remove(1000);
    EXPECT_EQ(t.find(1000), -1);
    EXPECT_TRUE(t.lookup(1046, v));
    EXPECT_EQ(v, 3);
    EXPECT_EQ(t.nodeCount(), 2);
    v = 77;
    EXPECT_FALSE(t.lookup(5, v));
    EXPECT_EQ(v, 77);
    t.clear();
    EXPECT_EQ(t.nodeCount(), 0);
    EXPECT_EQ(t.find(1023), -1);
}

TEST(StaticHashTable, NegativeKeysHaveAHomeToo) {
    StaticHashTable t(2);
    t.add(-7, 1);
    t.add(-2147483647 - 1, 2);
    std::int32_t v = 0;
    EXPECT_TRUE(t.lookup(-2147483647 - 1, v));
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(t.lookup(-7, v));
    EXPECT_EQ(v, 1);
}

TEST(ChannelHandleMap, BothDirections) {
    ChannelHandleMap m(4);
    EXPECT_EQ(m.table().tableSize(), 23);
    EXPECT_EQ(m.handleOf(-1), -1);
    EXPECT_EQ(m.handleOf(4), -1);
    EXPECT_EQ(m.channelOf(1000), -1);
    m.add(2, 1000);
    m.add(0, 1023);
    EXPECT_EQ(m.channelOf(1023), 0);
    EXPECT_EQ(m.handleOf(2), 1000);
    EXPECT_EQ(m.count(), 2);
    m.remove(2);
    EXPECT_EQ(m.channelOf(1000), -1);
    EXPECT_EQ(m.channelOf(1023), 0);
    EXPECT_EQ(m.count(), 1);
    m.clear();
    EXPECT_EQ(m.count(), 0);
    EXPECT_EQ(m.handleOf(0), -1);
    EXPECT_EQ(m.channelOf(1023), -1);
    ChannelHandleMap one(1);
    EXPECT_EQ(one.table().tableSize(), 11);
}

TEST(ChannelHandleMap, BrokenInvariantsEndTheProcess) {
    OvixTest::TempCrashDir dumps;
    EXPECT_DEATH(
        {
            ChannelHandleMap m(2);
            m.remove(1);
        },
        "_handles\\[channel\\] must be valid handle id");
    EXPECT_DEATH(
        {
            ChannelHandleMap m(2);
            m.add(1, 1000);
            m.add(1, 1001);
        },
        "_handles\\[channel\\] must be invalid handle id");
    EXPECT_DEATH({ StaticHashTable t(0); }, "max nodes must greater than 0");
    EXPECT_DEATH(
        {
            StaticHashTable t(1);
            t.add(1000, 0);
            t.add(1001, 0);
        },
        "node count must lesser than max nodes");
    EXPECT_DEATH(
        {
            StaticHashTable t(1);
            t.remove(1000);
        },
        "find index must greater than 0");
}

TEST(HandleCounter, WrapsAfterTheLargestHandle) {
    CommonFacade::setNextHandleId(0x7ffffffd);
    EXPECT_EQ(CommonFacade::nextHandleId(), 0x7ffffffd);
    EXPECT_EQ(CommonFacade::nextHandleId(), 0x7ffffffe);
    EXPECT_EQ(CommonFacade::nextHandleId(), 1000);
    EXPECT_EQ(CommonFacade::nextHandleId(), 1001);
}

TEST(HandleCounter, AllocateSkipsHandlesThisFacadeStillMaps) {
    OvixTest::NullDispatcher d;
    OvixTest::TestFacade facade(3, d, nullptr);
    CommonFacade::setNextHandleId(5000);
    EXPECT_EQ(facade.open(), 5000);
    EXPECT_EQ(facade.open(), 5001);
    // The counter comes round again: 5000 and 5001 are still in use.
    CommonFacade::setNextHandleId(5000);
    EXPECT_EQ(facade.allocateHandle(), 5002);
    CommonFacade::setNextHandleId(5000);
    EXPECT_EQ(facade.open(), 5002);
    EXPECT_EQ(facade.handleCount(), 3);
}

}  // namespace
