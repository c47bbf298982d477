#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"

using namespace Ovix;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const G2MemoryStream& s) { return Bytes(s.buffer(), s.buffer() + s.size()); }

// Expects a G2RangeException with the given message and range.
template <class Fn>
void expectRange(Fn fn, const char16_t* message, std::int32_t min, std::int32_t max, std::int32_t value) {
    try {
        fn();
        ADD_FAILURE() << "no exception";
    } catch (const G2RangeException& e) {
        EXPECT_EQ(e.message(), G2String(message));
        EXPECT_EQ(e.code(), 0);
        EXPECT_EQ(e.min(), min);
        EXPECT_EQ(e.max(), max);
        EXPECT_EQ(e.value(), value);
    }
}

TEST(StreamByteOrderTest, TypedValuesInBothOrders) {
    struct Case {
        std::uint8_t order;
        Bytes expected;
    };
    const Case cases[] = {
        {G2Stream::kLittleEndian, {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x09}},
        {G2Stream::kBigEndian, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.order));
        G2MemoryStream s(64, true);
        s.setByteOrder(c.order);
        EXPECT_EQ(s.swapBytes(), c.order == G2Stream::kBigEndian);
        s.writeUInt32(0x01020304);
        s.writeUInt16(0x0506);
        s.writeUInt64(0x0102030405060708ull);
        s.writeUInt8(0x09);
        EXPECT_EQ(bytesOf(s), c.expected);
        s.seek(0);
        EXPECT_EQ(s.readUInt32(), 0x01020304u);
        EXPECT_EQ(s.readUInt16(), 0x0506u);
        EXPECT_EQ(s.readUInt64(), 0x0102030405060708ull);
        EXPECT_EQ(s.readUInt8(), 0x09u);
        EXPECT_EQ(s.remaining(), 0);

        G2MemoryStream f(64, true);
        f.setByteOrder(c.order);
        f.writeFloat32(1.5f);
        f.writeFloat64(-2.25);
        const float fa[] = {0.5f, 3.0f};
        const double da[] = {1e300, -0.0};
        f.writeFloat32Array(fa, 2);
        f.writeFloat64Array(da, 2);
        f.seek(0);
        EXPECT_EQ(f.readFloat32(), 1.5f);
        EXPECT_EQ(f.readFloat64(), -2.25);
        float fb[2];
        double db[2];
        f.readFloat32Array(fb, 2);
        f.readFloat64Array(db, 2);
        EXPECT_EQ(fb[1], 3.0f);
        EXPECT_EQ(db[0], 1e300);
        EXPECT_TRUE(std::signbit(db[1]));
    }
}

TEST(StreamByteOrderTest, Arrays) {
    const std::uint16_t a16[] = {0x0102, 0x0304};
    const std::uint32_t a32[] = {0x01020304};
    const std::uint64_t a64[] = {0x0102030405060708ull};
    G2MemoryStream be(8, true);
    be.setByteOrder(G2Stream::kBigEndian);
    be.writeUInt16Array(a16, 2);
    be.writeUInt32Array(a32, 1);
    be.writeUInt64Array(a64, 1);
    EXPECT_EQ(bytesOf(be), (Bytes{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8}));
    be.seek(0);
    std::uint16_t b16[2];
    std::uint32_t b32[1];
    std::uint64_t b64[1];
    be.readUInt16Array(b16, 2);
    be.readUInt32Array(b32, 1);
    be.readUInt64Array(b64, 1);
    EXPECT_EQ(b16[1], 0x0304u);
    EXPECT_EQ(b32[0], 0x01020304u);
    EXPECT_EQ(b64[0], 0x0102030405060708ull);

    G2MemoryStream le(8, true);
    le.writeUInt16Array(a16, 2);
    EXPECT_EQ(bytesOf(le), (Bytes{2, 1, 4, 3}));
}

TEST(StreamByteOrderTest, SwapExchangesOrderAndSavedPosition) {
    G2MemoryStream a(8, true), b(8, true);
    a.setByteOrder(G2Stream::kBigEndian);
    a.setSavedPosition(5);
    a.writeUInt8(1);
    a.G2Stream::swap(b);
    EXPECT_EQ(a.byteOrder(), G2Stream::kLittleEndian);
    EXPECT_EQ(b.byteOrder(), G2Stream::kBigEndian);
    EXPECT_TRUE(b.swapBytes());
    EXPECT_EQ(b.savedPosition(), 5u);
    EXPECT_EQ(a.size(), 1u);  // the data stays
}

TEST(MemoryStreamTest, GrowthSteps) {
    struct Case {
        std::uint32_t write;
        std::uint32_t capacity;
    };
    for (const auto& c : {Case{33, 64}, Case{64, 96}, Case{32, 32}, Case{1, 32}, Case{200, 224}}) {
        SCOPED_TRACE(c.write);
        G2MemoryStream s(32, true);
        const Bytes data(c.write, 0x5A);
        s.writeBytes(data.data(), c.write);
        EXPECT_EQ(s.capacity(), c.capacity);
        EXPECT_EQ(s.size(), c.write);
        EXPECT_EQ(s.position(), c.write);
        EXPECT_EQ(bytesOf(s), data);
    }
}

TEST(MemoryStreamTest, MaximumSize) {
    G2MemoryStream s(64, true, 100, false);
    const Bytes data(100, 1);
    s.writeBytes(data.data(), 64);
    EXPECT_EQ(s.capacity(), 64u);
    s.writeUInt8(2);  // the 65th byte
    EXPECT_EQ(s.capacity(), 100u);
    s.writeBytes(data.data(), 35);
    EXPECT_EQ(s.size(), 100u);
    expectRange([&] { s.writeUInt8(3); }, u"MemoryStream::reallocIfNeeded()", 0, 99, 101);
    EXPECT_EQ(s.size(), 100u);
}

TEST(MemoryStreamTest, StreamsThatCannotGrow) {
    G2MemoryStream zero(0, true);
    EXPECT_FALSE(zero.isValid());
    expectRange([&] { zero.writeUInt8(1); }, u"MemoryStream::reallocIfNeeded()", 0, -1, 1);

    G2MemoryStream none;
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.capacity(), 0u);
    expectRange([&] { none.writeUInt8(1); }, u"MemoryStream::reallocIfNeeded()", 0, -1, 1);
    expectRange([&] { none.readUInt8(); }, u"MemoryStream", 0, -1, 1);

    G2MemoryStream fixed(16, false);
    const Bytes data(17, 0);
    expectRange([&] { fixed.writeBytes(data.data(), 17); }, u"MemoryStream::reallocIfNeeded()", 0, 15, 17);

    std::uint8_t outside[4] = {1, 2, 3, 4};
    G2MemoryStream borrowed(outside, 4, 2);
    EXPECT_FALSE(borrowed.ownsBuffer());
    borrowed.seek(2);
    borrowed.writeUInt16(0x0605);
    EXPECT_EQ(outside[3], 6);
    expectRange([&] { borrowed.writeUInt8(7); }, u"MemoryStream::reallocIfNeeded()", 0, 3, 5);
}

TEST(MemoryStreamTest, ReadsStopAtTheDataSize) {
    G2MemoryStream s(16, true);
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    s.writeBytes(data.data(), 10);
    s.seek(0);
    std::uint8_t out[17];
    s.readBytes(out, 10);
    EXPECT_EQ(Bytes(out, out + 10), data);
    s.seek(0);
    // Bytes between the data size and the capacity are not data.
    expectRange([&] { s.readBytes(out, 12); }, u"MemoryStream", 0, 9, 12);
    EXPECT_EQ(s.position(), 0u);
    expectRange([&] { s.readBytes(out, 17); }, u"MemoryStream", 0, 9, 17);
    s.seek(0xFFFFFFF0u);
    expectRange([&] { s.readBytes(out, 0x20); }, u"MemoryStream", 0, 9, 0x10);
    EXPECT_EQ(s.position(), 0xFFFFFFF0u);
}

TEST(MemoryStreamTest, SkipFillSeekAndReset) {
    G2MemoryStream s(8, true, 0, true);
    s.fill(0xEE, 3);
    s.skip(2);
    EXPECT_EQ(s.size(), 5u);
    s.writeUInt8(1);
    EXPECT_EQ(bytesOf(s), (Bytes{0xEE, 0xEE, 0xEE, 0x00, 0x00, 0x01}));  // zero-filled
    s.seek(1);
    s.fill(0x11, 1);
    EXPECT_EQ(s.size(), 6u);
    EXPECT_EQ(s.remaining(), 4);
    s.setSavedPosition(3);
    const std::uint8_t* before = s.buffer();
    s.reset();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.position(), 0u);
    EXPECT_EQ(s.savedPosition(), 0u);
    EXPECT_EQ(s.buffer(), before);
    EXPECT_EQ(s.capacity(), 8u);
}

TEST(MemoryStreamTest, PackedForm) {
    G2MemoryStream s(8, true);
    s.writeUInt8(0xAA);
    s.writeUInt8(0xBB);
    G2MemoryStream target(16, true);
    s.writeRaw(target);
    EXPECT_EQ(bytesOf(target), (Bytes{0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB}));
    G2MemoryStream be(16, true);
    be.setByteOrder(G2Stream::kBigEndian);
    s.writeRaw(be);
    EXPECT_EQ(bytesOf(be), (Bytes{0x00, 0x00, 0x00, 0x02, 0xAA, 0xBB}));

    target.seek(0);
    G2MemoryStream back(4, true);
    back.readRaw(target);
    EXPECT_EQ(bytesOf(back), (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(back.position(), 0u);
}

TEST(MemoryStreamTest, PackedFormWithACountBeyondTheDataRaisesBeforeAllocating) {
    std::uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0x7F, 0xAA};
    G2MemoryStream source(bytes, sizeof bytes, sizeof bytes);
    G2MemoryStream target(4, true);
    expectRange([&] { target.readRaw(source); }, u"MemoryStream", 0, 4, static_cast<std::int32_t>(0x80000003u));
    EXPECT_EQ(target.capacity(), 4u);
}

TEST(MemoryStreamTest, CopyFromOwningAndBorrowing) {
    G2MemoryStream owning(16, true, 64, true);
    owning.writeUInt32(0xDEADBEEF);
    owning.setByteOrder(G2Stream::kBigEndian);
    G2MemoryStream copy;
    copy.copyFrom(owning);
    EXPECT_TRUE(copy.ownsBuffer());
    EXPECT_NE(copy.buffer(), owning.buffer());
    EXPECT_EQ(copy.capacity(), 16u);
    EXPECT_EQ(copy.maxSize(), 64u);
    EXPECT_EQ(copy.size(), 4u);
    EXPECT_EQ(copy.position(), 0u);
    EXPECT_EQ(copy.byteOrder(), G2Stream::kLittleEndian);  // not copied
    EXPECT_EQ(bytesOf(copy), bytesOf(owning));
    owning.seek(0);
    owning.writeUInt8(0);
    EXPECT_EQ(copy.buffer()[0], 0xEF);

    std::uint8_t outside[8] = {1, 2, 3};
    G2MemoryStream borrowing(outside, 8, 3);
    G2MemoryStream shared(borrowing);
    EXPECT_EQ(shared.buffer(), outside);
    EXPECT_FALSE(shared.ownsBuffer());
    EXPECT_EQ(shared.size(), 3u);

    G2MemoryStream assigned(4, true);
    assigned = owning;
    assigned = assigned;
    EXPECT_EQ(assigned.size(), 4u);
}

TEST(MemoryStreamTest, InitAgainReplacesAnOwnedBuffer) {
    G2MemoryStream s(8, true);
    s.writeUInt32(1);
    s.init(16, false, 0, true);  // the first buffer is released (ASan would report a leak)
    EXPECT_EQ(s.capacity(), 16u);
    EXPECT_EQ(s.size(), 0u);
    EXPECT_FALSE(s.isGrowable());
    std::uint8_t outside[4];
    G2MemoryStream b(outside, 4, 0);
    b.init(4, true, 0, false);  // a borrowed buffer is never released
    EXPECT_NE(b.buffer(), outside);
}

TEST(MemoryStreamTest, SwapAndFreeBuffer) {
    G2MemoryStream a(8, true), b(32, false);
    a.writeUInt8(1);
    a.swap(b);
    EXPECT_EQ(a.capacity(), 32u);
    EXPECT_FALSE(a.isGrowable());
    EXPECT_EQ(b.size(), 1u);
    b.freeBuffer();
    EXPECT_FALSE(b.isValid());
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.growthStep(), 0u);
}

// Counts the calls of the user-supplied memory functions.
struct Counters {
    static inline int allocs = 0, releases = 0, copies = 0;
    static void* allocate(std::uint32_t n) {
        ++allocs;
        return std::malloc(n);
    }
    static void release(void* p) {
        ++releases;
        std::free(p);
    }
    static void copy(void* d, const void* s, std::uint32_t n) {
        ++copies;
        std::memcpy(d, s, n);
    }
    static void* fail(std::uint32_t) { return nullptr; }
};

TEST(MemoryStreamTest, UserAllocatorIsUsedForEveryBufferAndCopy) {
    {
        G2MemoryStream s;
        s.initWithAllocator(4, true, &Counters::allocate, &Counters::release, &Counters::copy, 0, false);
        s.writeUInt32(1);
        s.writeUInt32(2);  // grows: one more allocation, one copy, one release
        EXPECT_EQ(Counters::allocs, 2);
        EXPECT_EQ(Counters::releases, 1);
        EXPECT_GE(Counters::copies, 3);
    }
    EXPECT_EQ(Counters::releases, 2);  // the destructor
}

// Gives a fixed number of allocations, then fails.
struct Limited {
    static inline int budget = 0;
    static void* allocate(std::uint32_t n) { return budget-- > 0 ? std::malloc(n) : nullptr; }
};

TEST(MemoryStreamTest, AllocationFailuresRaiseAndLeaveTheStreamAsItWas) {
    G2MemoryStream s;
    try {
        s.initWithAllocator(4, true, &Counters::fail, nullptr, nullptr, 0, false);
        ADD_FAILURE() << "no exception";
    } catch (const G2BadAllocException& e) {
        EXPECT_EQ(e.message(), G2String(u"G2MemoryStream::init()"));
        EXPECT_EQ(e.allocSize(), 4u);
    }
    EXPECT_FALSE(s.isValid());

    Limited::budget = 1;
    G2MemoryStream g;
    g.initWithAllocator(4, true, &Limited::allocate, nullptr, nullptr, 0, false);
    g.writeUInt32(0x01020304);
    const std::uint8_t* before = g.buffer();
    try {
        g.writeUInt8(5);
        ADD_FAILURE() << "no exception";
    } catch (const G2BadAllocException& e) {
        EXPECT_EQ(e.message(), G2String(u"G2MemoryStream::reallocIfNeeded()"));
        EXPECT_EQ(e.allocSize(), 8u);
    }
    EXPECT_EQ(g.buffer(), before);
    EXPECT_EQ(g.capacity(), 4u);
    EXPECT_EQ(g.size(), 4u);
    EXPECT_EQ(bytesOf(g), (Bytes{4, 3, 2, 1}));
}

}  // namespace
