// Tagged archive: object lists, the scanner and its text dump, copying.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/runtime/G2Assert.h"
#include "core/support/RelayStream.h"
#include "core/text/G2String.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using OvixTest::Bytes;
using OvixTest::bytesOf;
using OvixTest::makeStream;
using OvixTest::narrow;
using OvixTest::streamKindName;

struct Element : G2Object {
    std::uint32_t value = 0;
    Element() = default;
    explicit Element(std::uint32_t v) : value(v) {}
    void write(G2Archive& archive) const override { archive.writeUInt32(1, value); }
    void read(G2Archive& archive) override { archive.readUInt32(1, value); }
};

std::vector<Element> elements(std::uint32_t n) {
    std::vector<Element> list;
    for (std::uint32_t i = 0; i < n; ++i) list.emplace_back(1000 + i);
    return list;
}

class ArchiveListTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { archive.attach(stream, true); }
    std::unique_ptr<G2MemoryStream> streamOwner = makeStream(GetParam(), 1024);
    G2MemoryStream& stream = *streamOwner;
    G2Archive archive;
};

// Where element k of a list of n lies: directly at tag k + 2 up to 254
// elements, else in group k / 255 (tag + 2) at tag k % 255 + 1.
TEST_P(ArchiveListTest, LayoutAtTheGroupBoundaries) {
    for (std::uint32_t n : {0u, 3u, 254u, 255u, 256u, 300u}) {
        SCOPED_TRACE(n);
        stream.reset();
        archive.attach(stream, true);
        const std::vector<Element> list = elements(n);
        archive.writeObjects(5, list.begin(), list.end());
        EXPECT_EQ(archive.depth(), 0u);

        archive.pathInto(5);
        std::uint32_t count = 0;
        EXPECT_TRUE(archive.readUInt32(1, count));
        EXPECT_EQ(count, n);
        std::uint8_t type = 0xFF;
        if (n <= 254) {
            for (std::uint32_t k = 0; k < n; ++k) {
                ASSERT_TRUE(archive.hasItem(static_cast<std::uint8_t>(k + 2), &type));
                EXPECT_EQ(type, G2Archive::PATH);
            }
            if (n < 254) {
                EXPECT_FALSE(archive.hasItem(static_cast<std::uint8_t>(n + 2)));
            }
        } else {
            const std::uint32_t groups = (n + 254) / 255;
            for (std::uint32_t g = 0; g < groups; ++g) {
                archive.pathInto(static_cast<std::uint8_t>(g + 2));
                const std::uint32_t inGroup = std::min(255u, n - g * 255);
                for (std::uint32_t t = 1; t <= inGroup; ++t) {
                    Element e;
                    ASSERT_TRUE(archive.readObject(static_cast<std::uint8_t>(t), e));
                    EXPECT_EQ(e.value, 1000 + g * 255 + t - 1);
                }
                if (inGroup < 255) {
                    EXPECT_FALSE(archive.hasItem(static_cast<std::uint8_t>(inGroup + 1)));
                }
                archive.pathOut();
            }
            EXPECT_FALSE(archive.hasItem(static_cast<std::uint8_t>(groups + 2)));
        }
        archive.pathOut();

        // The usual reader: count, then that many default elements.
        std::vector<Element> back(archive.readArrayCount(5));
        EXPECT_TRUE(archive.readObjects(5, back.begin(), 0, 0));
        ASSERT_EQ(back.size(), n);
        for (std::uint32_t k = 0; k < n; ++k) EXPECT_EQ(back[k].value, 1000 + k);
    }
}

TEST_P(ArchiveListTest, ThreeElementsUseTagsTwoToFour) {
    const std::vector<Element> list = elements(3);
    archive.writeObjects(5, list.begin(), list.end());
    // PATH 5 at 30; item 1 at 40; elements at 54, 78, 102 (PATH + UINT32 each).
    const Bytes b = bytesOf(stream);
    ASSERT_EQ(b.size(), 30u + 10u + 14u + 3u * 24u);
    EXPECT_EQ(b[30], 5);
    EXPECT_EQ(b[40], 1);
    EXPECT_EQ(b[41], G2Archive::UINT32);
    EXPECT_EQ(b[54], 2);
    EXPECT_EQ(b[78], 3);
    EXPECT_EQ(b[102], 4);
}

TEST_P(ArchiveListTest, ReadingARunFromTheMiddleOfGroups) {
    const std::vector<Element> list = elements(300);
    archive.writeObjects(9, list.begin(), list.end());
    std::vector<Element> ten(10);
    EXPECT_TRUE(archive.readObjects(9, ten.begin(), 260, 10));
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(ten[i].value, 1260 + i);
    // Across a group boundary.
    EXPECT_TRUE(archive.readObjects(9, ten.begin(), 250, 10));
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(ten[i].value, 1250 + i);
    EXPECT_EQ(archive.depth(), 0u);
}

TEST_P(ArchiveListTest, ReadErrorsAndAbsentLists) {
    const std::vector<Element> list = elements(3);
    archive.writeObjects(5, list.begin(), list.end());
    std::vector<Element> out(3, Element(77));
    EXPECT_FALSE(archive.readObjects(6, out.begin(), 0, 0));
    EXPECT_EQ(out[0].value, 77u);
    try {
        archive.readObjects(5, out.begin(), 1, 3);
        FAIL();
    } catch (const G2RangeException& e) {
        EXPECT_EQ(narrow(e.message()), "G2Archive::readObjects");
        EXPECT_EQ(e.min(), 1);
        EXPECT_EQ(e.max(), 2);
        EXPECT_EQ(e.value(), 3);
    }
    archive.setPathTags({});
    try {
        archive.readObjects(5, out.begin(), 3, 1);
        FAIL();
    } catch (const G2RangeException& e) {
        EXPECT_EQ(e.min(), 0);
        EXPECT_EQ(e.max(), 2);
        EXPECT_EQ(e.value(), 3);
    }
    archive.setPathTags({});
    // A list under a tag that holds another type.
    archive.writeUInt8(7, 1);
    try {
        archive.writeObjects(7, list.begin(), list.end());
        FAIL();
    } catch (const G2Exception& e) {
        EXPECT_EQ(e.code(), 6);
    }
}

TEST_P(ArchiveListTest, ListsOfPointersAndOverlongLists) {
    std::vector<std::unique_ptr<Element>> owned;
    for (std::uint32_t i = 0; i < 4; ++i) owned.push_back(std::make_unique<Element>(i * 3));
    archive.writeObjects(2, owned.cbegin(), owned.cend());
    std::vector<std::unique_ptr<Element>> back;
    for (std::uint32_t i = 0; i < archive.readArrayCount(2); ++i) back.push_back(std::make_unique<Element>());
    EXPECT_TRUE(archive.readObjects(2, back.begin(), 0, 0));
    EXPECT_EQ(back[3]->value, 9u);

    // Beyond 254 groups of 255 the group tags would wrap: refused before writing.
    const std::vector<Element> tooMany(G2Archive::kMaxListCount + 1);
    const std::uint32_t size = stream.size();
    EXPECT_THROW(archive.writeObjects(3, tooMany.begin(), tooMany.end()), G2RangeException);
    EXPECT_EQ(stream.size(), size);
}

TEST_P(ArchiveListTest, RewritingAListKeepsItsElementsInPlace) {
    std::vector<Element> list = elements(5);
    archive.writeObjects(5, list.begin(), list.end());
    const std::uint32_t size = stream.size();
    list[2].value = 4242;
    archive.writeObjects(5, list.begin(), list.end());
    EXPECT_EQ(stream.size(), size);
    std::vector<Element> back(5);
    archive.readObjects(5, back.begin(), 0, 0);
    EXPECT_EQ(back[2].value, 4242u);
}

// ---- scanner and dump

TEST_P(ArchiveListTest, DumpOfAnEmptyArchive) { EXPECT_EQ(narrow(archive.toString()), "{\n}"); }

TEST_P(ArchiveListTest, DumpShowsNestingAndValues) {
    archive.writeUInt32(1, 7);
    archive.addPath(2);
    archive.pathInto(2);
    archive.writeInt8(1, -1);
    archive.pathOut();
    EXPECT_EQ(narrow(archive.toString()), "{\n  [1:UINT32]=7\n  [2:PATH]\n    [1:INT8]=-1\n}");
}

TEST_P(ArchiveListTest, DumpOfEveryType) {
    stream.reset();
    stream.setByteOrder(G2Stream::kBigEndian);
    archive.attach(stream, true);
    archive.writeBool(1, true);
    archive.writeBool(2, false);
    archive.writeUInt8(3, 200);
    archive.writeInt16(4, -300);
    archive.writeUInt16(5, 60000);
    archive.writeInt32(6, -70000);
    archive.writeUInt32(7, 4000000000u);
    archive.writeInt64(8, -5000000000ll);
    archive.writeUInt64(9, 18000000000000000000ull);
    archive.writeFloat32(10, 0.5f);
    archive.writeFloat64(11, -1.25);
    archive.writeBinary(12, "ab", 2);
    archive.addPath(13);
    archive.writeUInt8(14, 1);
    // Turn item 14 into an unknown type code.
    Bytes b = bytesOf(stream);
    b[b.size() - 11 + 1] = 99;
    G2MemoryStream in(b.data(), static_cast<std::uint32_t>(b.size()), static_cast<std::uint32_t>(b.size()));
    in.setByteOrder(G2Stream::kBigEndian);
    G2Archive reader;
    reader.attach(in, false);
    in.seek(5);
    EXPECT_EQ(narrow(reader.toString()),
              "{\n"
              "  [1:BOOL]=true\n"
              "  [2:BOOL]=false\n"
              "  [3:UINT8]=200\n"
              "  [4:INT16]=-300\n"
              "  [5:UINT16]=60000\n"
              "  [6:INT32]=-70000\n"
              "  [7:UINT32]=4000000000\n"
              "  [8:INT64]=-5000000000\n"
              "  [9:UINT64]=18000000000000000000\n"
              "  [10:FLOAT32]=0.500000\n"
              "  [11:FLOAT64]=-1.250000\n"
              "  [12:BINARY]=...\n"
              "  [13:PATH]\n"
              "  [14:UNKNOWN(99)]\n"
              "}");
    EXPECT_EQ(in.position(), 5u);  // the scan restores the stream position
}

// A scanner without a value buffer gets null values and the nesting depth.
TEST_P(ArchiveListTest, ScannerReportsDepthAndNoValuesWithoutABuffer) {
    archive.writeInt32(1, 1);
    archive.addPath(2);
    archive.pathInto(2);
    archive.addPath(3);
    archive.pathInto(3);
    archive.writeInt32(4, 4);
    archive.setPathTags({});
    struct Recorder : G2Archive::Scanner {
        std::string log;
        void onBegin() override { log += "B"; }
        void onHeader(G2Archive&) override { log += "H"; }
        void onItem(std::uint8_t tag, std::uint8_t type, const void* value) override {
            log += " " + std::to_string(tag) + ":" + std::to_string(type) + "@" + std::to_string(depth) +
                   (value ? "v" : "-");
        }
        void onEnd() override { log += " E"; }
    } recorder;
    archive.scan(recorder);
    EXPECT_EQ(recorder.log, "BH 1:6@0- 2:0@0- 3:0@1- 4:6@2- E");
}

// ---- copy

TEST_P(ArchiveListTest, CopyOfTheWholeRootIsByteEqual) {
    std::vector<Element> list = elements(260);
    archive.writeUInt32(1, 7);
    archive.writeObjects(2, list.begin(), list.end());
    const std::uint32_t array[3] = {1, 2, 3};
    archive.writeUInt32Array(3, array, 3);
    archive.writeBinary(4, "xyz", 3);
    archive.writeObject(5, G2String(u"text"));
    archive.addPath(6);  // an empty level

    G2MemoryStream target(64, true);
    G2Archive copy;
    copy.attach(target, true);
    stream.seek(12);
    copy.copyFrom(archive, 0, false);
    EXPECT_EQ(bytesOf(target), bytesOf(stream));
    EXPECT_EQ(stream.position(), 12u);

    // Copying again overwrites every item in place.
    copy.copyFrom(archive, 0, false);
    EXPECT_EQ(bytesOf(target), bytesOf(stream));
}

TEST_P(ArchiveListTest, CopyOfOneItemRecreatesItsPath) {
    archive.addPath(3);
    archive.pathInto(3);
    archive.addPath(4);
    archive.pathInto(4);
    archive.writeInt32(1, 11);
    archive.writeObject(2, G2String(u"nested"));

    G2MemoryStream target(64, true);
    G2Archive copy;
    copy.attach(target, true);
    copy.writeUInt8(9, 9);
    copy.copyFrom(archive, 2, true);
    copy.copyFrom(archive, 1, true);
    EXPECT_EQ(copy.depth(), 0u);  // the path is restored
    copy.setPath(3, 4, 0);
    std::int32_t v = 0;
    EXPECT_TRUE(copy.readInt32(1, v));
    EXPECT_EQ(v, 11);
    G2String s;
    EXPECT_TRUE(copy.readObject(2, s));
    EXPECT_EQ(narrow(s), "nested");

    // Without createPath the item lands at the current level.
    copy.setPathTags({});
    copy.copyFrom(archive, 1, false);
    EXPECT_TRUE(copy.readInt32(1, v));

    // Errors: absent tag, a non-PATH item on the path, another type.
    try {
        copy.copyFrom(archive, 7, false);
        FAIL();
    } catch (const G2Exception& e) {
        EXPECT_EQ(narrow(e.message()), "copyFrom");
        EXPECT_EQ(e.code(), 5);
    }
    G2MemoryStream other(64, true);
    G2Archive blocked;
    blocked.attach(other, true);
    blocked.writeUInt8(3, 1);
    try {
        blocked.copyFrom(archive, 1, true);
        FAIL();
    } catch (const G2Exception& e) {
        EXPECT_EQ(narrow(e.message()), "G2Archive::copyFrom");
        EXPECT_EQ(e.code(), 4);
    }
    blocked.setPathTags({});
    blocked.writeUInt16(1, 1);
    archive.setPathTags({});
    archive.writeInt32(1, 5);
    try {
        blocked.copyFrom(archive, 1, false);
        FAIL();
    } catch (const G2Exception& e) {
        EXPECT_EQ(e.code(), 6);
    }
}

TEST_P(ArchiveListTest, CopyKeepsTheBytesOfAnotherByteOrder) {
    archive.writeUInt32(1, 0x01020304);
    G2MemoryStream target(64, true);
    target.setByteOrder(G2Stream::kBigEndian);
    G2Archive copy;
    copy.attach(target, true);
    copy.copyFrom(archive, 0, false);
    std::uint32_t v = 0;
    EXPECT_TRUE(copy.readUInt32(1, v));
    EXPECT_EQ(v, 0x04030201u);  // data bytes unchanged, read in the other order
}

class TreeLike : public G2Archive {
public:
    bool isTreedArchive() const override { return true; }
};

TEST_P(ArchiveListTest, CopyBetweenFormatsGoesToTheAssertionHandler) {
    struct Seen {
        std::string text;
    };
    static Seen seen;
    const auto previous = G2AssertHandler::setHandler(
        [](const G2String& condition, const G2String& message, const G2String& function, const G2String& file,
           std::int32_t line) {
            seen.text = narrow(condition) + "|" + narrow(message) + "|" + narrow(function) + "|" + narrow(file) +
                        "|" + std::to_string(line);
            throw 1;
        });
    TreeLike tree;
    EXPECT_THROW(archive.copyFrom(tree, 0, false), int);
    G2AssertHandler::setHandler(previous);
    EXPECT_EQ(seen.text, "false|Different data format|Ovix::G2Archive::copyFrom|.\\G2Archive|810");
}

INSTANTIATE_TEST_SUITE_P(Streams, ArchiveListTest, ::testing::Bool(), streamKindName);

}  // namespace
}  // namespace Ovix
