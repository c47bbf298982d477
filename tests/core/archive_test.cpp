// Tagged archive: byte layout, typed items, levels, arrays and error codes.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/archive/G2PrewrittenObject.h"
#include "core/archive/G2TreedArchive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/support/RelayStream.h"
#include "core/text/G2String.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using OvixTest::Bytes;
using OvixTest::bytesOf;
using OvixTest::makeStream;
using OvixTest::narrow;
using OvixTest::RelayStream;
using OvixTest::streamKindName;

// Runs f and returns the G2Exception it raises (fails when it raises none).
template <class F>
G2Exception raised(F&& f) {
    try {
        f();
    } catch (const G2Exception& e) {
        return e;
    }
    ADD_FAILURE() << "no G2Exception raised";
    return G2Exception();
}

template <class F>
G2RangeException raisedRange(F&& f) {
    try {
        f();
    } catch (const G2RangeException& e) {
        return e;
    }
    ADD_FAILURE() << "no G2RangeException raised";
    return G2RangeException();
}

class ArchiveTest : public ::testing::TestWithParam<bool> {
protected:
    void create(std::uint8_t order = G2Stream::kLittleEndian) {
        stream.setByteOrder(order);
        archive.attach(stream, true);
    }
    // A reader attached to a copy of the written bytes.
    void reopen() {
        copy = bytesOf(stream);
        input.attach(copy.data(), static_cast<std::uint32_t>(copy.size()), static_cast<std::uint32_t>(copy.size()));
        input.setByteOrder(stream.byteOrder());
        reader.attach(input, false);
    }

    std::unique_ptr<G2MemoryStream> streamOwner = makeStream(GetParam(), 64);
    G2MemoryStream& stream = *streamOwner;
    G2Archive archive;
    Bytes copy;
    std::unique_ptr<G2MemoryStream> inputOwner = makeStream(GetParam(), 0);
    G2MemoryStream& input = *inputOwner;
    G2Archive reader;
};

TEST_P(ArchiveTest, EmptyArchiveIsThirtyBytes) {
    create();
    const Bytes expected = {0x47, 0x91, 0x56, 0x63, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytesOf(stream), expected);
    EXPECT_EQ(archive.version(), 1);
    EXPECT_EQ(archive.depth(), 0u);
}

TEST_P(ArchiveTest, FirstItemIsAppendedAndLinkedFromTheRoot) {
    create();
    archive.writeUInt32(1, 7);
    Bytes expected(30, 0);
    expected[0] = 0x47, expected[1] = 0x91, expected[2] = 0x56, expected[3] = 0x63, expected[4] = 0x01;
    expected[26] = 0x1E;
    const Bytes item = {0x01, 0x07, 0, 0, 0, 0, 0x04, 0, 0, 0, 0x07, 0, 0, 0};
    expected.insert(expected.end(), item.begin(), item.end());
    EXPECT_EQ(bytesOf(stream), expected);

    // Rewriting the same tag changes only its four data bytes.
    archive.writeUInt32(1, 9);
    expected[40] = 0x09;
    EXPECT_EQ(bytesOf(stream), expected);

    // Another type or size under an existing tag.
    G2Exception e = raised([&] { archive.writeUInt16(1, 1); });
    EXPECT_EQ(narrow(e.message()), "G2Archive::findItem()");
    EXPECT_EQ(e.code(), 6);
    const std::uint8_t three[3] = {1, 2, 3}, four[4] = {1, 2, 3, 4};
    archive.writeBinary(5, three, 3);
    e = raised([&] { archive.writeBinary(5, four, 4); });
    EXPECT_EQ(narrow(e.message()), "G2Archive::findItem()");
    EXPECT_EQ(e.code(), 7);
    e = raised([&] {
        std::uint16_t v = 0;
        archive.readUInt16(1, v);
    });
    EXPECT_EQ(e.code(), 6);
}

TEST_P(ArchiveTest, SecondItemIsLinkedFromTheFirst) {
    create();
    archive.writeUInt8(1, 0xAA);
    archive.writeInt16(2, -2);
    const Bytes b = bytesOf(stream);
    ASSERT_EQ(b.size(), 30u + 11u + 12u);
    // next of item 1 (bytes 32..35) = 41
    EXPECT_EQ(b[32], 41);
    EXPECT_EQ(b[41], 2);
    EXPECT_EQ(b[42], G2Archive::INT16);
    EXPECT_EQ(b[51], 0xFE);
    EXPECT_EQ(b[52], 0xFF);
}

TEST_P(ArchiveTest, AbsentItemsLeaveValuesAlone) {
    create();
    archive.writeInt32(1, 5);
    std::int32_t v = 42;
    EXPECT_FALSE(archive.readInt32(2, v));
    EXPECT_EQ(v, 42);
    std::uint8_t bytes[2] = {7, 7};
    EXPECT_FALSE(archive.readBinary(3, bytes, 2));
    EXPECT_EQ(bytes[0], 7);
    std::int32_t array[2] = {1, 2};
    EXPECT_FALSE(archive.readInt32Array(4, array, 0, 0));
    EXPECT_EQ(array[0], 1);

    G2Exception e = raised([&] { archive.pathInto(9); });
    EXPECT_EQ(narrow(e.message()), "G2Archive::pathInto");
    EXPECT_EQ(e.code(), 4);
    // A non-PATH item with the tag counts as absent.
    e = raised([&] { archive.pathInto(1); });
    EXPECT_EQ(e.code(), 4);
}

// Every scalar type, both byte orders: written, read back, and stored in the
// stream's byte order.
TEST_P(ArchiveTest, ScalarsRoundTripInBothByteOrders) {
    for (std::uint8_t order : {G2Stream::kLittleEndian, G2Stream::kBigEndian}) {
        SCOPED_TRACE(int(order));
        stream.reset();
        create(order);
        archive.writeBool(1, true);
        archive.writeInt8(2, -5);
        archive.writeUInt8(3, 250);
        archive.writeInt16(4, -12345);
        archive.writeUInt16(5, 0xBEEF);
        archive.writeInt32(6, -123456789);
        archive.writeUInt32(7, 0xDEADBEEF);
        archive.writeInt64(8, std::numeric_limits<std::int64_t>::min());
        archive.writeUInt64(9, 0x0102030405060708ull);
        archive.writeFloat32(10, 1.5f);
        archive.writeFloat64(11, -2.25);
        reopen();
        bool b = false;
        std::int8_t i8 = 0;
        std::uint8_t u8 = 0;
        std::int16_t i16 = 0;
        std::uint16_t u16 = 0;
        std::int32_t i32 = 0;
        std::uint32_t u32 = 0;
        std::int64_t i64 = 0;
        std::uint64_t u64 = 0;
        float f32 = 0;
        double f64 = 0;
        // Read out of order: lookups do not depend on the read order.
        EXPECT_TRUE(reader.readFloat64(11, f64));
        EXPECT_TRUE(reader.readBool(1, b));
        EXPECT_TRUE(reader.readInt8(2, i8));
        EXPECT_TRUE(reader.readUInt8(3, u8));
        EXPECT_TRUE(reader.readInt16(4, i16));
        EXPECT_TRUE(reader.readUInt16(5, u16));
        EXPECT_TRUE(reader.readInt32(6, i32));
        EXPECT_TRUE(reader.readUInt32(7, u32));
        EXPECT_TRUE(reader.readInt64(8, i64));
        EXPECT_TRUE(reader.readUInt64(9, u64));
        EXPECT_TRUE(reader.readFloat32(10, f32));
        EXPECT_TRUE(b);
        EXPECT_EQ(i8, -5);
        EXPECT_EQ(u8, 250);
        EXPECT_EQ(i16, -12345);
        EXPECT_EQ(u16, 0xBEEF);
        EXPECT_EQ(i32, -123456789);
        EXPECT_EQ(u32, 0xDEADBEEFu);
        EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ(u64, 0x0102030405060708ull);
        EXPECT_EQ(f32, 1.5f);
        EXPECT_EQ(f64, -2.25);

        // UINT32 tag 7 data: the stream's byte order.
        reader.findItem(7, G2Archive::UINT32, 4);
        std::uint8_t raw[4];
        input.readBytes(raw, 4);
        if (order == G2Stream::kBigEndian)
            EXPECT_EQ(raw[0], 0xDE);
        else
            EXPECT_EQ(raw[0], 0xEF);
    }
}

TEST_P(ArchiveTest, BoolIsWrittenAsZeroOrOneAndAnyNonZeroReadsTrue) {
    create();
    archive.writeBool(1, true);
    archive.writeUInt8(2, 5);
    reopen();
    copy[40] = 0x7F;  // BOOL data byte of tag 1
    bool b = false;
    EXPECT_TRUE(reader.readBool(1, b));
    EXPECT_TRUE(b);
    EXPECT_EQ(bytesOf(stream)[40], 1);
}

TEST_P(ArchiveTest, HeaderErrors) {
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
        int code;
    };
    const Case cases[] = {
        {"magic", 0, 0x48, 1},        {"version 2", 4, 2, 2},     {"reserved byte", 5, 1, 3},
        {"last reserved byte", 19, 1, 3}, {"root tag", 20, 1, 3}, {"root type", 21, G2Archive::UINT8, 3},
    };
    create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = bytesOf(stream);
        b[c.offset] = c.value;
        G2MemoryStream in(b.data(), static_cast<std::uint32_t>(b.size()), static_cast<std::uint32_t>(b.size()));
        G2Archive a;
        G2Exception e = raised([&] { a.attach(in, false); });
        EXPECT_EQ(narrow(e.message()), "G2Archive::readHeader()");
        EXPECT_EQ(e.code(), c.code);
    }
    // Version 0 is accepted.
    Bytes b = bytesOf(stream);
    b[4] = 0;
    G2MemoryStream in(b.data(), static_cast<std::uint32_t>(b.size()), static_cast<std::uint32_t>(b.size()));
    G2Archive a;
    a.attach(in, false);
    EXPECT_EQ(a.version(), 0);
    // Attached again for writing, it writes and reports version 1.
    G2MemoryStream out(64, true);
    a.attach(out, true);
    EXPECT_EQ(a.version(), 1);
}

TEST_P(ArchiveTest, ArraysInBigEndianAndRangeErrors) {
    create(G2Stream::kBigEndian);
    const std::uint16_t values[3] = {0x0102, 0x0304, 0x0506};
    archive.writeUInt16Array(4, values, 3);
    const Bytes b = bytesOf(stream);
    // PATH at 30, item 1 at 40, item 2 at 54, elements at 64 = 30 + 34.
    ASSERT_EQ(b.size(), 70u);
    EXPECT_EQ(Bytes(b.begin() + 64, b.end()), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(archive.readArrayCount(4), 3u);
    EXPECT_EQ(archive.readArrayDataPosition(4), 64u);  // header at 30, elements 34 bytes on

    std::uint16_t out[3] = {};
    EXPECT_TRUE(archive.readUInt16Array(4, out, 1, 0));  // count 0: from start to the end
    EXPECT_EQ(out[0], 0x0304);
    EXPECT_EQ(out[1], 0x0506);
    EXPECT_TRUE(archive.readUInt16Array(4, out, 3, 0));  // start == n with count 0: nothing

    struct Case {
        std::uint32_t start, count;
        std::int32_t min, max, value;
    };
    for (const Case& c : {Case{1, 3, 1, 2, 3}, Case{3, 1, 0, 2, 3}, Case{4, 0, 0, 2, 4}}) {
        archive.setPathTags({});
        G2RangeException e = raisedRange([&] { archive.readUInt16Array(4, out, c.start, c.count); });
        EXPECT_EQ(narrow(e.message()), "read...Array");
        EXPECT_EQ(e.min(), c.min);
        EXPECT_EQ(e.max(), c.max);
        EXPECT_EQ(e.value(), c.value);
    }
    archive.setPathTags({});
    // The same bytes read as INT16.
    std::int16_t signedOut[3] = {};
    EXPECT_TRUE(archive.readInt16Array(4, signedOut, 0, 3));
    EXPECT_EQ(signedOut[2], 0x0506);
}

TEST_P(ArchiveTest, RewritingAnArrayInPlaceAndWithAnotherCount) {
    create();
    const std::int32_t three[3] = {1, 2, 3};
    const std::int32_t other[3] = {7, 8, 9};
    const std::int32_t four[4] = {1, 2, 3, 4};
    archive.writeInt32Array(2, three, 3);
    const std::size_t size = stream.size();
    archive.writeInt32Array(2, other, 3);
    EXPECT_EQ(stream.size(), size);
    const Bytes before = bytesOf(stream);
    G2Exception e = raised([&] { archive.writeInt32Array(2, four, 4); });
    EXPECT_EQ(e.code(), 7);
    EXPECT_EQ(bytesOf(stream), before);
    archive.setPathTags({});
    std::int32_t out[3] = {};
    EXPECT_TRUE(archive.readInt32Array(2, out, 0, 0));
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[2], 9);
}

TEST_P(ArchiveTest, ArraysOfEveryWidthRoundTrip) {
    for (std::uint8_t order : {G2Stream::kLittleEndian, G2Stream::kBigEndian}) {
        SCOPED_TRACE(int(order));
        stream.reset();
        create(order);
        const bool bools[3] = {true, false, true};
        const std::int8_t i8[2] = {-1, 2};
        const std::uint64_t u64[2] = {1, 0xFFFFFFFFFFFFFFFFull};
        const float f32[2] = {0.5f, -1.0f};
        const double f64[1] = {3.25};
        std::vector<std::uint32_t> big(1000);
        for (std::uint32_t i = 0; i < big.size(); ++i) big[i] = i * 2654435761u;
        archive.writeBoolArray(1, bools, 3);
        archive.writeInt8Array(2, i8, 2);
        archive.writeUInt64Array(3, u64, 2);
        archive.writeFloat32Array(4, f32, 2);
        archive.writeFloat64Array(5, f64, 1);
        archive.writeUInt32Array(6, big.data(), static_cast<std::uint32_t>(big.size()));
        archive.writeUInt32Array(7, nullptr, 0);
        reopen();
        bool bo[3] = {};
        std::uint8_t asBytes[3] = {};
        std::int8_t i8o[2] = {};
        std::int64_t u64o[2] = {};
        float f32o[2] = {};
        double f64o[1] = {};
        std::vector<std::uint32_t> bigOut(big.size());
        EXPECT_TRUE(reader.readBoolArray(1, bo, 0, 0));
        EXPECT_TRUE(reader.readUInt8Array(1, asBytes, 0, 3));  // 1-byte arrays share their bytes
        EXPECT_TRUE(reader.readInt8Array(2, i8o, 0, 0));
        EXPECT_TRUE(reader.readInt64Array(3, u64o, 0, 0));  // signed and unsigned alike
        EXPECT_TRUE(reader.readFloat32Array(4, f32o, 0, 0));
        EXPECT_TRUE(reader.readFloat64Array(5, f64o, 0, 0));
        EXPECT_TRUE(reader.readUInt32Array(6, bigOut.data(), 0, 0));
        EXPECT_EQ(reader.readArrayCount(7), 0u);
        EXPECT_TRUE(reader.readUInt32Array(7, nullptr, 0, 0));
        EXPECT_TRUE(bo[0] && !bo[1] && bo[2]);
        EXPECT_EQ(asBytes[2], 1);
        EXPECT_EQ(i8o[0], -1);
        EXPECT_EQ(u64o[1], -1);
        EXPECT_EQ(f32o[1], -1.0f);
        EXPECT_EQ(f64o[0], 3.25);
        EXPECT_EQ(bigOut, big);
        // A wrong element width is a size mismatch.
        std::uint16_t wrong[4];
        G2Exception e = raised([&] { reader.readUInt16Array(4, wrong, 0, 0); });
        EXPECT_EQ(e.code(), 7);
    }
}

TEST_P(ArchiveTest, ReserveAndUpdateArray) {
    create();
    archive.reserveArray(3, 6);
    EXPECT_EQ(archive.readArrayCount(3), 6u);
    const std::uint8_t patch[2] = {0xAB, 0xCD};
    archive.updateArray(3, patch, 2, 4);
    std::uint8_t out[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_TRUE(archive.readUInt8Array(3, out, 0, 0));
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{0, 0, 0, 0, 0xAB, 0xCD}));
    // Reserving again with the same count keeps the data.
    archive.reserveArray(3, 6);
    EXPECT_TRUE(archive.readUInt8Array(3, out, 4, 1));
    EXPECT_EQ(out[0], 0xAB);

    G2Exception e = raised([&] { archive.updateArray(3, patch, 2, 5); });
    EXPECT_EQ(narrow(e.message()), "updateArray");
    EXPECT_EQ(e.code(), 7);
    archive.setPathTags({});
    e = raised([&] { archive.updateArray(9, patch, 2, 0); });
    EXPECT_EQ(narrow(e.message()), "updateArray");
    EXPECT_EQ(e.code(), 5);
    e = raised([&] { archive.reserveArray(3, 7); });
    EXPECT_EQ(e.code(), 7);
}

TEST_P(ArchiveTest, SizesAndPositionsOfItems) {
    // An archive inside a packet: positions are absolute, results relative to base.
    const std::uint8_t prefix[8] = {0x28, 0x36, 0, 0, 0, 0, 0, 0};
    stream.writeBytes(prefix, 8);
    create();
    EXPECT_EQ(archive.base(), 8u);
    const std::uint8_t data[5] = {1, 2, 3, 4, 5};
    archive.writeBinary(1, data, 5);
    const std::uint32_t u[2] = {1, 2};
    archive.writeUInt32Array(2, u, 2);
    EXPECT_EQ(archive.readDataSize(1), 5u);
    EXPECT_EQ(archive.readDataPosition(1), 40u);  // 30 + 10
    EXPECT_EQ(archive.readArrayCount(2), 2u);
    EXPECT_EQ(archive.readArrayDataPosition(2), 45u + 34u);
    // Links hold absolute positions: the root's first child is 8 + 30.
    EXPECT_EQ(bytesOf(stream)[8 + 26], 38);

    struct Case {
        const char* message;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"readDataSize", [&] { archive.readDataSize(7); }},
        {"readDataPosition", [&] { archive.readDataPosition(7); }},
        {"readArrayCount", [&] { archive.readArrayCount(7); }},
        {"readArrayDataPosition", [&] { archive.readArrayDataPosition(7); }},
    };
    for (const Case& c : cases) {
        G2Exception e = raised(c.call);
        EXPECT_EQ(narrow(e.message()), c.message);
        EXPECT_EQ(e.code(), 5);
    }
}

// A small record: a few scalars and a nested text.
struct Record : G2Object {
    std::int32_t a = 0;
    std::uint16_t b = 0;
    G2String name;
    void write(G2Archive& archive) const override {
        archive.writeInt32(1, a);
        archive.writeUInt16(2, b);
        archive.writeObject(3, name);
    }
    void read(G2Archive& archive) override {
        archive.readInt32(1, a);
        archive.readUInt16(2, b);
        archive.readObject(3, name);
    }
};

TEST_P(ArchiveTest, ObjectsNestAndRewriteInPlace) {
    create();
    Record r;
    r.a = -7;
    r.b = 9;
    r.name = G2String(u"hello");
    archive.writeObject(5, r);
    archive.writeUInt8(6, 1);
    const std::size_t size = stream.size();
    r.a = 8;
    r.name = G2String(u"world");
    archive.writeObject(5, r);
    EXPECT_EQ(stream.size(), size);  // unchanged shapes keep the archive's size
    EXPECT_EQ(archive.depth(), 0u);

    reopen();
    Record back;
    EXPECT_TRUE(reader.readObject(5, back));
    EXPECT_EQ(back.a, 8);
    EXPECT_EQ(back.b, 9);
    EXPECT_EQ(narrow(back.name), "world");
    Record untouched;
    untouched.a = 3;
    EXPECT_FALSE(reader.readObject(7, untouched));
    EXPECT_EQ(untouched.a, 3);
    // An object cannot be written over an item of another type.
    G2Exception e = raised([&] { archive.writeObject(6, r); });
    EXPECT_EQ(e.code(), 6);
}

TEST_P(ArchiveTest, PathsAreEnteredLeftAndSet) {
    create();
    archive.addPath(1);
    archive.pathInto(1);
    archive.addPath(2);
    archive.pathInto(2);
    archive.writeInt32(3, 33);
    EXPECT_EQ(archive.getPath(), (std::vector<std::uint8_t>{1, 2}));
    archive.pathOut();
    archive.pathOut();
    archive.pathOut();  // at the root: nothing
    EXPECT_EQ(archive.depth(), 0u);
    archive.setPath(1, 2, 0, 5);  // a 0 tag ends the list
    EXPECT_EQ(archive.getPath(), (std::vector<std::uint8_t>{1, 2}));
    std::int32_t v = 0;
    EXPECT_TRUE(archive.readInt32(3, v));
    EXPECT_EQ(v, 33);
    archive.setPathTags({1});
    EXPECT_TRUE(archive.hasItem(2));
    std::uint8_t type = 0xFF;
    std::uint32_t size = 0;
    archive.setPathTags({1, 2});
    EXPECT_TRUE(archive.hasItem(3, &type, &size));
    EXPECT_EQ(type, G2Archive::INT32);
    EXPECT_EQ(size, 4u);
    // An error inside a level leaves the archive in that level.
    archive.setPathTags({1});
    EXPECT_THROW(archive.pathInto(9), G2Exception);
    EXPECT_EQ(archive.getPath(), (std::vector<std::uint8_t>{1}));
}

TEST_P(ArchiveTest, AppendAfterReattachFindsTheEndOfTheChain) {
    create();
    for (std::uint8_t t = 1; t <= 20; ++t) archive.writeUInt8(t, t);
    // A new archive object over the same stream knows nothing of the chain.
    stream.seek(0);
    G2Archive again;
    again.attach(stream, false);
    again.writeUInt8(21, 21);
    again.writeUInt8(5, 55);
    stream.seek(0);
    G2Archive check;
    check.attach(stream, false);
    std::uint8_t v = 0;
    EXPECT_TRUE(check.readUInt8(21, v));
    EXPECT_EQ(v, 21);
    EXPECT_TRUE(check.readUInt8(5, v));
    EXPECT_EQ(v, 55);
    EXPECT_EQ(stream.size(), 30u + 21u * 11u);
}

// Outer levels keep what they learnt of their chains while deeper levels are
// entered (the archive remembers chains for the first 32 levels only).
TEST_P(ArchiveTest, OuterLevelsStayCurrentWhileDeepLevelsComeAndGo) {
    create();
    constexpr std::uint8_t kDepth = 40;
    for (std::uint8_t d = 0; d < kDepth; ++d) {
        archive.writeUInt8(1, d);
        archive.addPath(9);
        archive.pathInto(9);
    }
    for (int d = kDepth - 1; d >= 0; --d) {
        archive.pathOut();
        archive.writeUInt8(2, static_cast<std::uint8_t>(d));       // appended after the PATH
        archive.writeUInt8(1, static_cast<std::uint8_t>(100 + d));  // in place
    }
    EXPECT_EQ(archive.depth(), 0u);
    EXPECT_EQ(stream.size(), 30u + kDepth * 32u);

    reopen();
    std::vector<std::uint8_t> path;
    for (std::uint8_t d = 0; d < kDepth; ++d) {
        reader.setPathTags(path);
        std::uint8_t first = 0, second = 0xFF;
        EXPECT_TRUE(reader.readUInt8(1, first));
        EXPECT_TRUE(reader.readUInt8(2, second));
        EXPECT_EQ(first, 100 + d);
        EXPECT_EQ(second, d);
        path.push_back(9);
    }
}

TEST_P(ArchiveTest, UnattachedArchiveRaises) {
    std::int32_t v = 0;
    EXPECT_THROW(archive.readInt32(1, v), G2Exception);
    EXPECT_THROW(archive.writeInt32(1, v), G2Exception);
    EXPECT_TRUE(archive.toString().empty());
}

TEST_P(ArchiveTest, FlagIsClearedByDetach) {
    create();
    archive.setFlag(true);
    EXPECT_TRUE(archive.flag());
    archive.detach();
    EXPECT_FALSE(archive.flag());
    EXPECT_EQ(archive.queryZero(5), 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, ArchiveTest, ::testing::Bool(), streamKindName);

// A nested object that writes every kind of item.
struct Everything : G2Object {
    int depth = 0;
    void write(G2Archive& a) const override {
        a.writeBool(1, true);
        a.writeInt8(2, -3);
        a.writeUInt8(3, 250);
        a.writeInt16(4, -1234);
        a.writeUInt16(5, 54321);
        a.writeInt32(6, -123456789);
        a.writeUInt32(7, 0x89ABCDEFu);
        a.writeInt64(8, -1234567890123ll);
        a.writeUInt64(9, 0x0123456789ABCDEFull);
        a.writeFloat32(10, 0.75f);
        a.writeFloat64(11, -2.5);
        a.writeBinary(12, "raw", 3);
        a.writeObject(13, G2String(u"caf\u00e9 \U0001F600"));
        const std::uint32_t values[] = {1, 2, 0xFFFFFFFFu};
        a.writeUInt32Array(14, values, 3);
        const bool flags[] = {true, false, true};
        a.writeBoolArray(15, flags, 3);
        const double reals[] = {1.5, -0.25};
        a.writeFloat64Array(16, reals, 2);
        if (depth > 0) {
            Everything inner;
            inner.depth = depth - 1;
            a.writeObject(17, inner);
        }
    }
    void read(G2Archive&) override {}
};

// The archive writes a plain memory stream through its buffer and any other
// stream through the stream's operations. The same writes must leave the same
// bytes either way: whatever room the stream starts with
// (so that growth falls at every point), in both byte orders, at a base other
// than 0, for new items, items rewritten in place, items added to the chain of
// an archive read back, levels too deep to keep an index, and failed writes.
TEST(ArchiveStreamKindsTest, PlainAndOtherStreamsGetTheSameBytes) {
    using Steps = void (*)(G2Archive&, G2MemoryStream&);
    struct Case {
        const char* name;
        Steps steps;
    };
    const Case cases[] = {
        {"every item kind, nested", [](G2Archive& a, G2MemoryStream&) {
             Everything e;
             e.depth = 2;
             e.write(a);
         }},
        {"rewrites in place, then new items",
         [](G2Archive& a, G2MemoryStream&) {
             Everything e;
             e.depth = 1;
             a.writeObject(1, e);
             a.writeUInt8(2, 1);
             a.writeObject(1, e);  // the same shapes: all in place
             a.writeUInt8(2, 2);
             a.writeUInt8(3, 3);
             a.setPathTags({1, 17});
             a.writeInt32(6, 66);  // in place
             a.writeInt32(30, 30);  // new, at the end of a known chain
             a.setPathTags({});
             a.writeUInt8(4, 4);
         }},
        {"items added after a fresh attach to written bytes",
         [](G2Archive& a, G2MemoryStream& stream) {
             Everything e;
             e.depth = 1;
             a.writeObject(1, e);
             a.writeUInt8(2, 2);
             stream.seek(a.base());
             G2Archive again;
             again.attach(stream, false);  // knows nothing of the chains
             again.writeUInt8(3, 3);
             again.writeUInt8(4, 4);
             again.setPathTags({1});
             again.writeUInt16(40, 40);
             again.writeObject(17, e);  // an existing object, rewritten
             again.writeObject(41, e);  // a new one
             again.pathOut();
             again.writeInt64(5, 5);
         }},
        {"levels deeper than the index",
         [](G2Archive& a, G2MemoryStream&) {
             for (std::uint8_t d = 0; d < 40; ++d) {
                 a.writeUInt8(1, d);
                 a.writeUInt16(2, d);
                 a.addPath(9);
                 a.pathInto(9);
             }
             for (std::uint8_t d = 0; d < 40; ++d) {
                 a.writeUInt32(3, d);
                 a.pathOut();
             }
         }},
        {"failed writes change nothing",
         [](G2Archive& a, G2MemoryStream&) {
             a.writeUInt8(1, 1);
             a.writeUInt16(2, 2);
             EXPECT_THROW(a.writeInt32(1, 7), G2Exception);  // another type
             EXPECT_THROW(a.writeObject(2, G2String(u"x")), G2Exception);
             a.writeBinary(3, "ab", 2);
             EXPECT_THROW(a.writeBinary(3, "abc", 3), G2Exception);  // another size
             a.writeUInt8(4, 4);
         }},
    };
    for (const Case& c : cases) {
        for (std::uint8_t order : {G2Stream::kLittleEndian, G2Stream::kBigEndian}) {
            for (std::uint32_t base : {0u, 5u}) {
                for (std::uint32_t room : {1u, 9u, 30u, 31u, 40u, 41u, 44u, 45u, 64u, 100u, 1000u}) {
                    SCOPED_TRACE(std::string(c.name) + ", order " + std::to_string(order) + ", base " +
                                 std::to_string(base) + ", room " + std::to_string(room));
                    G2MemoryStream plain(room, true);
                    RelayStream other(room, true);
                    for (G2MemoryStream* stream : {&plain, static_cast<G2MemoryStream*>(&other)}) {
                        stream->setByteOrder(order);
                        stream->fill(0xEE, base);
                        G2Archive archive;
                        archive.attach(*stream, true);
                        c.steps(archive, *stream);
                    }
                    EXPECT_EQ(bytesOf(plain), bytesOf(other));
                }
            }
        }
    }
}

// Everything with a copy of its own.
struct CloneableEverything : Everything {
    std::unique_ptr<G2Object> clone() const override { return std::make_unique<CloneableEverything>(*this); }
};

// An object whose write adds an item to the level above its own.
struct Straying : G2Object {
    std::unique_ptr<G2Object> clone() const override { return std::make_unique<Straying>(*this); }
    void write(G2Archive& a) const override {
        a.writeUInt8(40, 1);
        const std::vector<std::uint8_t> path = a.getPath();
        a.pathOut();
        a.writeUInt16(200, 2);
        a.setPathTags(path);
        a.writeUInt8(41, 3);
    }
    void read(G2Archive&) override {}
};

// An object written once gives the bytes of writing it there afresh: at any
// base, level and position, after an attach that knows nothing of the chain,
// over an item with its tag (merged), in both byte orders, through both
// stream kinds; and the archive goes on from it as from the fresh write.
TEST(ArchivePrewrittenTest, SameBytesAsWritingTheObject) {
    // Steps before the object's write, on the archive they return.
    using Steps = G2Archive& (*)(G2Archive & a, G2MemoryStream & stream, G2Archive & again);
    struct Case {
        const char* name;
        std::uint8_t tag;
        Steps steps;
    };
    const Case cases[] = {
        {"an empty archive", 5, [](G2Archive& a, G2MemoryStream&, G2Archive&) -> G2Archive& { return a; }},
        {"after other items", 9,
         [](G2Archive& a, G2MemoryStream&, G2Archive&) -> G2Archive& {
             a.writeUInt8(1, 1);
             a.writeObject(2, G2String(u"x"));
             return a;
         }},
        {"in a nested level", 4,
         [](G2Archive& a, G2MemoryStream&, G2Archive&) -> G2Archive& {
             a.writeUInt8(1, 1);
             a.addPath(3);
             a.pathInto(3);
             a.writeInt32(1, 1);
             return a;
         }},
        {"after a fresh attach", 7,
         [](G2Archive& a, G2MemoryStream& stream, G2Archive& again) -> G2Archive& {
             a.writeUInt8(1, 1);
             a.writeUInt8(2, 2);
             stream.seek(a.base());
             again.attach(stream, false);
             return again;
         }},
        {"over an item with its tag", 5,
         [](G2Archive& a, G2MemoryStream&, G2Archive&) -> G2Archive& {
             a.addPath(5);
             a.pathInto(5);
             a.writeBool(1, false);
             a.writeUInt8(30, 7);
             a.pathOut();
             return a;
         }},
    };
    CloneableEverything nested;
    nested.depth = 2;
    const Straying straying;
    const G2Object* objects[] = {&nested, &straying};
    for (const G2Object* object : objects) {
        const G2PrewrittenObject prewritten(*object);
        EXPECT_EQ(prewritten.size() == 0, object == &straying);
        for (const Case& c : cases) {
            for (std::uint8_t order : {G2Stream::kLittleEndian, G2Stream::kBigEndian}) {
                for (const bool relay : {false, true}) {
                    for (std::uint32_t base : {0u, 5u}) {
                        SCOPED_TRACE(std::string(c.name) + (object == &straying ? ", straying" : "") + ", order " +
                                     std::to_string(order) + ", relay " + std::to_string(relay) + ", base " +
                                     std::to_string(base));
                        Bytes written[2];
                        for (const bool once : {false, true}) {
                            const auto stream = makeStream(relay, 16);
                            stream->setByteOrder(order);
                            stream->fill(0xEE, base);
                            G2Archive archive;
                            G2Archive again;
                            archive.attach(*stream, true);
                            G2Archive& a = c.steps(archive, *stream, again);
                            if (once) {
                                a.writePrewritten(c.tag, prewritten);
                            } else {
                                a.writeObject(c.tag, *object);
                            }
                            a.writeUInt8(99, 9);
                            a.pathInto(c.tag);
                            a.writeUInt8(98, 8);
                            a.pathOut();
                            a.writeUInt8(97, 7);
                            written[once] = bytesOf(*stream);
                        }
                        EXPECT_EQ(written[1], written[0]);
                    }
                }
            }
        }
    }
}

TEST(ArchivePrewrittenTest, TreeFormsGetTheObjectAndObjectsWithoutACopyAreRefused) {
    CloneableEverything object;
    object.depth = 1;
    const G2PrewrittenObject prewritten(object);
    G2TreedArchive fresh;
    G2TreedArchive once;
    fresh.writeObject(3, object);
    once.writePrewritten(3, prewritten);
    EXPECT_EQ(narrow(once.toString()), narrow(fresh.toString()));

    const Everything noCopy;
    const G2Exception e = raised([&] { G2PrewrittenObject refused(noCopy); });
    EXPECT_EQ(e.code(), 0);
}

}  // namespace
}  // namespace Ovix
