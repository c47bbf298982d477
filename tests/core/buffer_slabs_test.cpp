#include "core/io/G2BufferSlabs.h"

#include "core/io/G2Stream.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using Ovix::G2BufferSlabs;
using Ovix::G2MemoryStream;

namespace {

std::uintptr_t pageOf(const void* at) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return reinterpret_cast<std::uintptr_t>(at) / page * page;
}

// Whether the page holding at is in memory.
bool resident(const void* at) {
    unsigned char in = 0;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(::mincore(reinterpret_cast<void*>(pageOf(at)), page, &in), 0);
    return (in & 1) != 0;
}

TEST(BufferSlabs, TakenSlotsCostNoMemoryUntilWritten) {
    G2BufferSlabs slabs(10240, 64);
    std::vector<std::uint8_t*> slots;
    for (int i = 0; i < 64; ++i) slots.push_back(static_cast<std::uint8_t*>(slabs.take()));
    EXPECT_EQ(slabs.slabCount(), 1u);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        ASSERT_NE(slots[i], nullptr);
        EXPECT_FALSE(resident(slots[i])) << "slot " << i;
        EXPECT_FALSE(resident(slots[i] + 10239)) << "slot " << i;
    }
    slots[5][100] = 1;
    EXPECT_TRUE(resident(slots[5] + 100));
    for (std::uint8_t* slot : slots) EXPECT_TRUE(slabs.give(slot));
}

TEST(BufferSlabs, SlotsAreDistinctAlignedAndWholeToTheirLastByte) {
    G2BufferSlabs slabs(1000, 8);
    std::vector<std::uint8_t*> slots;
    for (int i = 0; i < 20; ++i) {
        auto* slot = static_cast<std::uint8_t*>(slabs.take());
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slot) % 16, 0u);
        std::memset(slot, i + 1, 1000);
        slots.push_back(slot);
    }
    EXPECT_EQ(slabs.slabCount(), 3u);  // 8 + 8 + 4
    EXPECT_EQ(slabs.takenCount(), 20u);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_TRUE(std::all_of(slots[i], slots[i] + 1000, [&](std::uint8_t b) { return b == i + 1; }))
            << "slot " << i << " was written by another";
    }
    for (std::uint8_t* slot : slots) EXPECT_TRUE(slabs.give(slot));
    EXPECT_EQ(slabs.takenCount(), 0u);
}

TEST(BufferSlabs, EmptiedSlabsGoBackToTheSystemButOne) {
    G2BufferSlabs slabs(4096, 4);
    std::vector<void*> slots;
    for (int i = 0; i < 12; ++i) slots.push_back(slabs.take());
    EXPECT_EQ(slabs.slabCount(), 3u);
    for (void* slot : slots) ASSERT_TRUE(slabs.give(slot));
    EXPECT_EQ(slabs.slabCount(), 1u);
    // The one kept serves the next take without a new mapping.
    void* again = slabs.take();
    EXPECT_EQ(slabs.slabCount(), 1u);
    EXPECT_TRUE(slabs.give(again));
    EXPECT_EQ(slabs.slabCount(), 1u);

    // At exit the kept one goes too, and so does any that empties later.
    void* held = slabs.take();
    void* other = slabs.take();
    slabs.releaseEmpty();
    EXPECT_EQ(slabs.slabCount(), 1u);
    EXPECT_TRUE(slabs.give(held));
    EXPECT_TRUE(slabs.give(other));
    EXPECT_EQ(slabs.slabCount(), 0u);
}

TEST(BufferSlabs, AddressesThatAreNotSlotsAreRefused) {
    G2BufferSlabs slabs(1024, 4);
    auto* slot = static_cast<std::uint8_t*>(slabs.take());
    ASSERT_NE(slot, nullptr);
    void* heap = std::malloc(1024);
    std::uint8_t local = 0;
    const std::vector<void*> foreign{heap, &local, slot + 1, slot + 512, slot + 4 * 1024 * 16};
    for (void* at : foreign) EXPECT_FALSE(slabs.give(at)) << at;
    EXPECT_EQ(slabs.takenCount(), 1u);
    std::free(heap);
    EXPECT_TRUE(slabs.give(slot));
    // A slot given twice is still known and changes nothing.
    EXPECT_TRUE(slabs.give(slot));
    EXPECT_EQ(slabs.takenCount(), 0u);
}

TEST(BufferSlabs, ThreadsNeverShareASlot) {
    G2BufferSlabs slabs(10240, 16);
    std::atomic<bool> shared{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::uint8_t*> held;
            for (int i = 0; i < 2000; ++i) {
                if (held.size() < 24 && (i % 3 != 2)) {
                    auto* slot = static_cast<std::uint8_t*>(slabs.take());
                    if (slot == nullptr) continue;
                    std::memset(slot, t + 1, 64);
                    held.push_back(slot);
                } else if (!held.empty()) {
                    std::uint8_t* slot = held.back();
                    held.pop_back();
                    if (std::any_of(slot, slot + 64, [&](std::uint8_t b) { return b != t + 1; })) shared = true;
                    slabs.give(slot);
                }
            }
            for (std::uint8_t* slot : held) slabs.give(slot);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(shared.load());
    EXPECT_EQ(slabs.takenCount(), 0u);
    EXPECT_LE(slabs.slabCount(), 1u);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(BufferSlabsDeathTest, ReadsPastASlotOrIntoAGivenOneAreCaught) {
    G2BufferSlabs slabs(1024, 4);
    auto* slot = static_cast<volatile std::uint8_t*>(slabs.take());
    auto* next = static_cast<volatile std::uint8_t*>(slabs.take());
    EXPECT_DEATH(slot[1024] = 1, "use-after-poison");
    slabs.give(const_cast<std::uint8_t*>(next));
    EXPECT_DEATH((void)next[0], "use-after-poison");
    slabs.give(const_cast<std::uint8_t*>(slot));
}
#endif

TEST(BufferSlabs, MemoryStreamsOfThePoolSizesLiveInSlabs) {
    for (const std::uint32_t size : {1024u, 10240u, 102400u}) {
        G2BufferSlabs* slabs = G2BufferSlabs::forSize(size);
        if (slabs == nullptr) GTEST_SKIP() << "streams use the general allocator in this build";
        const std::size_t before = slabs->takenCount();
        {
            G2MemoryStream stream(size, true);
            EXPECT_EQ(slabs->takenCount(), before + 1) << size;
            stream.writeUInt32(0x01020304);
            // Growing past the slot leaves the slab.
            std::vector<std::uint8_t> more(size, 7);
            stream.writeBytes(more.data(), size);
            EXPECT_GT(stream.capacity(), size);
            EXPECT_EQ(slabs->takenCount(), before) << size;
            stream.seek(0);
            EXPECT_EQ(stream.readUInt32(), 0x01020304u);
            stream.init(size, true, 0, false);
            EXPECT_EQ(slabs->takenCount(), before + 1) << size;
        }
        EXPECT_EQ(slabs->takenCount(), before) << size;
    }
    EXPECT_EQ(G2BufferSlabs::forSize(512), nullptr);
    EXPECT_EQ(G2BufferSlabs::forSize(10241), nullptr);
}

}  // namespace
