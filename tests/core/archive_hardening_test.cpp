// Tagged archive read from untrusted bytes: broken links, cycles, sizes and
// counts that the bytes cannot hold, truncation.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/support/RelayStream.h"
#include "core/text/G2String.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using OvixTest::Bytes;
using OvixTest::makeStream;
using OvixTest::narrow;
using OvixTest::streamKindName;

// Builds archive bytes by hand (little-endian).
struct Builder {
    Bytes bytes;
    explicit Builder(std::uint32_t firstChild) : bytes(30, 0) {
        const std::uint8_t head[] = {0x47, 0x91, 0x56, 0x63, 0x01};
        std::memcpy(bytes.data(), head, sizeof head);
        put32(26, firstChild);
    }
    void put32(std::size_t at, std::uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    // Appends an item header (and data); returns its position.
    std::uint32_t item(std::uint8_t tag, std::uint8_t type, std::uint32_t next, std::uint32_t size,
                       const Bytes& data = {}) {
        const auto position = static_cast<std::uint32_t>(bytes.size());
        bytes.push_back(tag);
        bytes.push_back(type);
        bytes.resize(bytes.size() + 8);
        put32(position + 2, next);
        put32(position + 6, size);
        bytes.insert(bytes.end(), data.begin(), data.end());
        return position;
    }
};

class HardeningTest : public ::testing::TestWithParam<bool> {
protected:
    // Attaches `archive` to a copy of bytes.
    void open(const Bytes& bytes) {
        data = bytes;
        stream.attach(data.data(), static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(data.size()));
        archive.attach(stream, false);
    }
    Bytes data;
    std::unique_ptr<G2MemoryStream> streamOwner = makeStream(GetParam(), 0);
    G2MemoryStream& stream = *streamOwner;
    G2Archive archive;
};

int codeOf(const std::function<void()>& f, std::string* message = nullptr) {
    try {
        f();
    } catch (const G2RangeException& e) {
        if (message) *message = narrow(e.message());
        return -1;  // range error
    } catch (const G2Exception& e) {
        if (message) *message = narrow(e.message());
        return e.code();
    }
    return 0;
}

// Links that do not move forward by at least one header raise code 3 on every
// road that follows them: lookups, appends, the scan and the copy.
TEST_P(HardeningTest, LinksMustPointForward) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {
        Builder b(30);
        b.item(1, G2Archive::UINT8, 30, 1, {1});  // next points at itself
        cases.push_back({"self loop", b.bytes});
    }
    {
        Builder b(30);
        b.item(1, G2Archive::UINT8, 41, 1, {1});
        b.item(2, G2Archive::UINT8, 30, 1, {2});  // back to the first item
        cases.push_back({"two-item cycle", b.bytes});
    }
    {
        Builder b(30);
        b.item(1, G2Archive::UINT8, 35, 1, {1});  // into its own header
        b.item(2, G2Archive::UINT8, 0, 1, {2});
        cases.push_back({"overlapping header", b.bytes});
    }
    {
        Builder b(20);  // the root's first child pointing at the root itself
        b.item(1, G2Archive::UINT8, 0, 1, {1});
        cases.push_back({"root child at the root", b.bytes});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.bytes);
        std::string message;
        EXPECT_EQ(codeOf([&] { archive.hasItem(9); }, &message), 3);
        EXPECT_EQ(message, "G2Archive::readItem()");
        EXPECT_EQ(codeOf([&] { archive.toString(); }), 3);
        EXPECT_EQ(codeOf([&] { archive.writeUInt8(9, 1); }), 3);
        G2MemoryStream out(64, true);
        G2Archive target;
        target.attach(out, true);
        EXPECT_EQ(codeOf([&] { target.copyFrom(archive, 0, false); }), 3);
    }
}

TEST_P(HardeningTest, ChildLinksMustPointForward) {
    Builder b(30);
    b.item(1, G2Archive::PATH, 0, 40);
    b.item(2, G2Archive::PATH, 0, 30);  // child of 1 whose child is 1 again
    open(b.bytes);
    EXPECT_EQ(codeOf([&] { archive.toString(); }), 3);
    archive.pathInto(1);
    archive.pathInto(2);
    EXPECT_EQ(codeOf([&] { archive.hasItem(5); }), 3);
}

// Levels that share their items make a depth-first walk exponential; the scan
// and the copy stop once they have visited more items than the bytes can hold.
TEST_P(HardeningTest, SharedSubtreesAreNotWalkedTwice) {
    Builder b(30);
    for (std::uint32_t i = 0; i < 64; ++i) {
        const std::uint32_t position = 30 + 10 * i;
        const std::uint32_t following = i + 1 < 64 ? position + 10 : 0;
        b.item(static_cast<std::uint8_t>(i + 1), G2Archive::PATH, following, following);
    }
    open(b.bytes);
    std::string message;
    EXPECT_EQ(codeOf([&] { archive.toString(); }, &message), 3);
    EXPECT_EQ(message, "G2Archive::scan()");
    G2MemoryStream out(64, true);
    G2Archive target;
    target.attach(out, true);
    EXPECT_EQ(codeOf([&] { target.copyFrom(archive, 0, false); }, &message), 3);
    EXPECT_EQ(message, "G2Archive::copyFrom");
}

TEST_P(HardeningTest, DeepNestingIsWalkedWithoutRecursion) {
    const std::uint32_t depth = 20000;
    Builder b(30);
    for (std::uint32_t i = 0; i < depth; ++i) {
        const std::uint32_t position = 30 + 10 * i;
        b.item(1, G2Archive::PATH, 0, i + 1 < depth ? position + 10 : 0);
    }
    open(b.bytes);
    struct Counter : G2Archive::Scanner {
        std::uint32_t items = 0;
        std::int32_t deepest = 0;
        void onItem(std::uint8_t, std::uint8_t, const void*) override {
            ++items;
            deepest = std::max(deepest, depth);
        }
    } counter;
    archive.scan(counter);
    EXPECT_EQ(counter.items, depth);
    EXPECT_EQ(counter.deepest, static_cast<std::int32_t>(depth) - 1);
    G2MemoryStream out(64, true);
    G2Archive target;
    target.attach(out, true);
    target.copyFrom(archive, 0, false);
    EXPECT_EQ(Bytes(out.buffer(), out.buffer() + out.size()), data);
}

TEST_P(HardeningTest, ItemsMustLieInsideTheStream) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {
        Builder b(30);
        b.item(1, G2Archive::UINT32, 0, 4, {1, 2});  // data cut short
        cases.push_back({"truncated data", b.bytes});
    }
    {
        Builder b(30);
        b.item(1, G2Archive::BINARY, 0, 0xFFFFFFF0u, {1, 2, 3});  // claims 4 GiB
        cases.push_back({"4 GiB binary", b.bytes});
    }
    {
        Builder b(30);
        b.item(1, G2Archive::UINT8, 5000, 1, {1});  // next past the end
        cases.push_back({"next past the end", b.bytes});
    }
    {
        Builder b(30);
        b.bytes.resize(35);  // half a header
        cases.push_back({"truncated header", b.bytes});
    }
    {
        Builder b(0xFFFFFFF8u);
        cases.push_back({"root child near 4 GiB", b.bytes});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.bytes);
        std::string message;
        EXPECT_EQ(codeOf([&] { archive.hasItem(2); }, &message), -1);
        EXPECT_EQ(message, "G2Archive::readItem()");
        EXPECT_EQ(codeOf([&] { archive.toString(); }), -1);
    }
    // The size of an item is believed only when its data is there.
    open(cases[1].bytes);
    EXPECT_EQ(codeOf([&] { archive.readDataSize(1); }), -1);
}

TEST_P(HardeningTest, TruncatedHeaderIsARangeError) {
    for (std::size_t length : {0u, 3u, 4u, 10u, 29u}) {
        SCOPED_TRACE(length);
        Builder b(0);
        b.bytes.resize(length);
        data = b.bytes;
        stream.attach(data.data(), static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(data.size()));
        std::string message;
        EXPECT_EQ(codeOf([&] { archive.attach(stream, false); }, &message), -1);
        EXPECT_EQ(message, "G2Archive::readHeader()");
    }
}

// Every archive error keeps the failing operation as its message (callers
// read it) and says what is wrong as its reason, in words a program can show
// its user: bytes that are no archive, an archive cut short, a damaged one, an
// item other than asked.
TEST_P(HardeningTest, ErrorsSayWhatIsWrongAndKeepThePlace) {
    Builder good(30);
    good.item(1, G2Archive::UINT32, 44, 4, {7, 0, 0, 0});
    good.item(2, G2Archive::PATH, 0, 0);
    const auto changed = [&good](std::size_t at, std::uint8_t value) {
        Bytes b = good.bytes;
        b[at] = value;
        return b;
    };
    Builder selfLink(30);
    selfLink.item(1, G2Archive::UINT8, 30, 1, {1});
    Builder shortItem(30);
    shortItem.item(1, G2Archive::UINT32, 0, 2, {7, 0});
    const std::string text = "a text file, not an archive\n";
    std::int32_t value = 0;
    std::uint32_t wide = 0;
    struct Case {
        const char* what;
        Bytes bytes;
        std::function<void(G2Archive&)> use;
        int code;  // -1: a G2RangeException
        std::string message;
        std::string reason;
    };
    const std::string notAnArchive = "not an archive: it does not begin with the archive's magic number";
    const Case cases[] = {
        {"text", Bytes(text.begin(), text.end()), {}, 1, "G2Archive::readHeader()", notAnArchive},
        {"two bytes that do not begin the magic", {'G', '2'}, {}, 1, "G2Archive::readHeader()", notAnArchive},
        {"two bytes of the magic", {0x47, 0x91}, {}, -1, "G2Archive::readHeader()",
         "the archive ends early: its header goes on to byte 4, past the end of its data at byte 2"},
        {"the header cut short", Bytes(good.bytes.begin(), good.bytes.begin() + 25), {}, -1,
         "G2Archive::readHeader()",
         "the archive ends early: its header goes on to byte 30, past the end of its data at byte 25"},
        {"no bytes", {}, {}, -1, "G2Archive::readHeader()", "no archive: there are no bytes"},
        {"version 2", changed(4, 2), {}, 2, "G2Archive::readHeader()",
         "an archive of version 2, newer than the version 1 this library reads"},
        {"reserved byte", changed(7, 1), {}, 3, "G2Archive::readHeader()",
         "not an archive: a reserved byte of its header is not zero"},
        {"an item cut short", Bytes(good.bytes.begin(), good.bytes.begin() + 40),
         [](G2Archive& a) { a.hasItem(2); }, -1, "G2Archive::readItem()",
         "the archive ends early: its items go on to byte 44, past the end of its data at byte 40"},
        {"a link back", selfLink.bytes, [](G2Archive& a) { a.hasItem(2); }, 3, "G2Archive::readItem()",
         "a damaged archive: the item at byte 30 links back to byte 30"},
        {"another type", good.bytes, [&value](G2Archive& a) { a.readInt32(1, value); }, 6, "G2Archive::findItem()",
         "item 1 of the archive is UINT32, not INT32"},
        {"another size", shortItem.bytes, [&wide](G2Archive& a) { a.readUInt32(1, wide); }, 7,
         "G2Archive::findItem()", "item 1 of the archive holds 2 bytes, not 4"},
        {"no level", good.bytes, [](G2Archive& a) { a.pathInto(9); }, 4, "G2Archive::pathInto",
         "the archive has no level with tag 9 here"},
        {"no item", good.bytes, [](G2Archive& a) { a.readDataSize(9); }, 5, "readDataSize",
         "the archive has no item with tag 9 here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data = c.bytes;
        stream.attach(data.data(), static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(data.size()));
        try {
            archive.attach(stream, false);
            if (c.use) c.use(archive);
            ADD_FAILURE() << "no error";
        } catch (const G2Exception& e) {
            EXPECT_EQ(dynamic_cast<const G2RangeException*>(&e) != nullptr ? -1 : e.code(), c.code);
            EXPECT_EQ(narrow(e.message()), c.message);
            EXPECT_EQ(narrow(e.reason()), c.reason);
            EXPECT_EQ(narrow(e.text()), c.reason);
        }
    }
}

// Counts that callers allocate by are checked against the bytes behind them.
TEST_P(HardeningTest, CountsAreCheckedBeforeAnyoneAllocates) {
    Builder b(30);
    // Array 1: count 0xFFFFFFFF, 4 data bytes.
    const std::uint32_t array = b.item(1, G2Archive::PATH, 0, 0);
    const std::uint32_t count = b.item(1, G2Archive::UINT32, 0, 4, {0xFF, 0xFF, 0xFF, 0xFF});
    const std::uint32_t elements = b.item(2, G2Archive::BINARY, 0, 4, {1, 2, 3, 4});
    b.put32(array + 6, count);
    b.put32(count + 2, elements);
    // List 2: count 100000, no elements.
    const std::uint32_t list = b.item(2, G2Archive::PATH, 0, 0);
    const std::uint32_t listCount = b.item(1, G2Archive::UINT32, 0, 4, {0xA0, 0x86, 0x01, 0x00});
    b.put32(list + 6, listCount);
    b.put32(array + 2, list);
    open(b.bytes);

    std::string message;
    EXPECT_EQ(codeOf([&] { archive.readArrayCount(1); }, &message), -1);
    EXPECT_EQ(message, "readArrayCount");
    archive.setPathTags({});
    std::uint32_t out[1];
    EXPECT_EQ(codeOf([&] { archive.readUInt32Array(1, out, 0, 1); }), 7);
    archive.setPathTags({});
    EXPECT_EQ(codeOf([&] { archive.readArrayCount(2); }), -1);
    archive.setPathTags({});
    struct Element : G2Object {};
    std::vector<Element> few(3);
    EXPECT_EQ(codeOf([&] { archive.readObjects(2, few.begin(), 0, 0); }, &message), -1);
    EXPECT_EQ(message, "G2Archive::readObjects");
}

// A memory stream read from an archive whose size item claims 4 GiB fails on
// the size check of its data item, before anything is allocated.
TEST_P(HardeningTest, MemoryStreamClaimingFourGiB) {
    Builder b(30);
    const std::uint32_t object = b.item(1, G2Archive::PATH, 0, 0);
    const std::uint32_t size = b.item(1, G2Archive::UINT32, 0, 4, {0xF0, 0xFF, 0xFF, 0xFF});
    const std::uint32_t bytes = b.item(2, G2Archive::BINARY, 0, 2, {0xAA, 0xBB});
    b.put32(object + 6, size);
    b.put32(size + 2, bytes);
    open(b.bytes);
    G2MemoryStream target(16, true);
    EXPECT_EQ(codeOf([&] { archive.readObject(1, target); }), 7);
    EXPECT_EQ(target.capacity(), 16u);
}

// Random damage to a well-formed archive: every reading road either works or
// raises a G2Exception; nothing else escapes, nothing hangs.
TEST_P(HardeningTest, DamagedArchivesOnlyRaiseArchiveErrors) {
    G2MemoryStream source(256, true);
    G2Archive writer;
    writer.attach(source, true);
    struct Element : G2Object {
        std::uint32_t v = 0;
        void write(G2Archive& a) const override { a.writeUInt32(1, v); }
        void read(G2Archive& a) override { a.readUInt32(1, v); }
    };
    std::vector<Element> list(270);
    writer.writeObjects(1, list.begin(), list.end());
    writer.writeObject(2, G2String(u"some text"));
    const std::uint16_t shorts[4] = {1, 2, 3, 4};
    writer.writeUInt16Array(3, shorts, 4);
    writer.writeFloat64(4, 1.0);
    writer.writeBinary(5, "abcdef", 6);
    const Bytes pristine(source.buffer(), source.buffer() + source.size());

    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = pristine;
        const int hits = 1 + static_cast<int>(random() % 4);
        for (int h = 0; h < hits && !damaged.empty(); ++h) {
            const std::size_t at = random() % damaged.size();
            switch (random() % 3) {
            case 0:
                damaged[at] = static_cast<std::uint8_t>(random());
                break;
            case 1:  // a plausible link value
                if (at + 4 <= damaged.size()) {
                    const auto link = static_cast<std::uint32_t>(random() % (damaged.size() + 20));
                    std::memcpy(damaged.data() + at, &link, 4);
                }
                break;
            default:
                damaged.resize(at);
                break;
            }
        }
        G2MemoryStream in(damaged.data(), static_cast<std::uint32_t>(damaged.size()),
                          static_cast<std::uint32_t>(damaged.size()));
        G2Archive a;
        try {
            a.attach(in, false);
            a.toString();
            std::vector<Element> back(a.readArrayCount(1));
            a.readObjects(1, back.begin(), 0, 0);
            G2String text;
            a.readObject(2, text);
            std::uint16_t out[4];
            a.readUInt16Array(3, out, 0, 4);
            G2MemoryStream copyStream(64, true);
            G2Archive copy;
            copy.attach(copyStream, true);
            copy.copyFrom(a, 0, false);
            copy.toString();
        } catch (const G2Exception&) {
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, HardeningTest, ::testing::Bool(), streamKindName);

}  // namespace
}  // namespace Ovix
