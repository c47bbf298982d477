// Tagged-archive forms of strings, exceptions, memory streams and UUIDs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/crypto/G2Uuid.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/text/G2String.h"

using namespace Ovix;

namespace {

using Bytes = std::vector<std::uint8_t>;

// An archive attached for writing to a fresh growable stream.
struct Writer {
    Writer() : stream(64, true) { archive.attach(stream, true); }
    G2MemoryStream stream;
    G2Archive archive;
};

// An archive attached for reading to a copy of the writer's bytes.
struct Reader {
    explicit Reader(const G2MemoryStream& written) : stream(written) { archive.attach(stream, false); }
    G2MemoryStream stream;
    G2Archive archive;
};

template <class Fn>
void expectArchiveError(Fn fn, std::int32_t code) {
    try {
        fn();
        ADD_FAILURE() << "no exception";
    } catch (const G2RangeException&) {
        ADD_FAILURE() << "range exception";
    } catch (const G2Exception& e) {
        EXPECT_EQ(e.code(), code);
    }
}

TEST(StringArchiveFormTest, ItemsAndRoundTrip) {
    Writer w;
    w.archive.writeObject(1, G2String(u"h\u00e9"));
    w.archive.writeObject(2, G2String());
    Reader r(w.stream);

    r.archive.pathInto(1);
    std::uint16_t n = 0;
    ASSERT_TRUE(r.archive.readUInt16(1, n));
    EXPECT_EQ(n, 3u);
    Bytes bytes(3);
    ASSERT_TRUE(r.archive.readBinary(2, bytes.data(), 3));
    EXPECT_EQ(bytes, (Bytes{'h', 0xC3, 0xA9}));
    r.archive.pathOut();

    r.archive.pathInto(2);
    EXPECT_TRUE(r.archive.readUInt16(1, n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(r.archive.hasItem(2));  // no data item for the empty text
    r.archive.pathOut();

    G2String a(u"old"), b(u"old");
    EXPECT_TRUE(r.archive.readObject(1, a));
    EXPECT_TRUE(r.archive.readObject(2, b));
    EXPECT_EQ(a, G2String(u"h\u00e9"));
    EXPECT_TRUE(b.empty());
}

TEST(StringArchiveFormTest, EmptyLevelReadsEmptyAndWrongItemsRaise) {
    Writer w;
    w.archive.addPath(1);
    w.archive.writeObject(2, G2Uuid());  // item 1 is a 16-byte BINARY, not UINT16
    w.archive.addPath(3);
    w.archive.pathInto(3);
    w.archive.writeUInt16(1, 4);
    w.archive.writeBinary(2, "abc", 3);  // 3 bytes where 4 are announced
    w.archive.pathOut();
    Reader r(w.stream);

    G2String text(u"old");
    EXPECT_TRUE(r.archive.readObject(1, text));
    EXPECT_TRUE(text.empty());
    expectArchiveError([&] { r.archive.readObject(2, text); }, G2Archive::kTypeMismatch);
    r.archive.setPath(0);
    expectArchiveError([&] { r.archive.readObject(3, text); }, G2Archive::kSizeMismatch);
}

TEST(StringArchiveFormTest, LongTextKeeps65535BytesOnACodePointBoundary) {
    Writer w;
    w.archive.writeObject(1, G2String(u"ab" + std::u16string(40000, u'\u00e9')));
    Reader r(w.stream);
    G2String back;
    ASSERT_TRUE(r.archive.readObject(1, back));
    // 2 + 2 * 32766 = 65534 bytes: the next character would not fit whole.
    EXPECT_EQ(back.length(), 2u + 32766u);
    EXPECT_EQ(back.str().back(), u'\u00e9');
}

// The stored UTF-8 bytes: the text ends at its first zero, a text with an
// unpaired surrogate is stored empty; short and long texts (on both sides of
// 170 units, where the writer stops converting on the stack) alike.
TEST(StringArchiveFormTest, StoredBytesOfShortAndLongTexts) {
    const auto repeat = [](const std::u16string& unit, std::size_t n) {
        std::u16string text;
        for (std::size_t i = 0; i < n; ++i) text += unit;
        return text;
    };
    const auto repeat8 = [](const std::string& unit, std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += unit;
        return text;
    };
    const std::u16string zero(1, u'\0');
    const std::u16string lone(1, char16_t(0xD800));
    struct Case {
        std::u16string text;
        std::string stored;
    };
    const Case cases[] = {
        {u"", ""},
        {u"plain text of some length", "plain text of some length"},
        {u"h\u00e9", "h\xC3\xA9"},
        {u"0123456789abcdef\u20ac", "0123456789abcdef\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"ab" + zero + u"cd", "ab"},
        {zero + u"x", ""},
        {u"ab" + lone + u"cd", ""},
        {u"ab" + std::u16string(1, char16_t(0xDC00)), ""},
        {repeat(u"\u20ac", 169), repeat8("\xE2\x82\xAC", 169)},
        {repeat(u"\u20ac", 170), repeat8("\xE2\x82\xAC", 170)},
        {repeat(u"\u20ac", 171), repeat8("\xE2\x82\xAC", 171)},
        {repeat(u"\U0001F600", 85), repeat8("\xF0\x9F\x98\x80", 85)},
        {repeat(u"\U0001F600", 86), repeat8("\xF0\x9F\x98\x80", 86)},
        {repeat(u"a", 20) + zero + u"b", repeat8("a", 20)},
        {repeat(u"a", 169) + zero, repeat8("a", 169)},
        {repeat(u"a", 168) + zero + u"\u00e9", repeat8("a", 168)},
        {repeat(u"a", 169) + zero + u"b", repeat8("a", 169)},
        {repeat(u"a", 169) + lone, ""},
        {repeat(u"a", 170) + lone, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        Writer w;
        w.archive.writeObject(1, G2String(c.text));
        Reader r(w.stream);
        r.archive.pathInto(1);
        std::uint16_t n = 0xFFFF;
        ASSERT_TRUE(r.archive.readUInt16(1, n));
        ASSERT_EQ(n, c.stored.size());
        if (n == 0) {
            EXPECT_FALSE(r.archive.hasItem(2));
            continue;
        }
        std::string bytes(n, '\0');
        ASSERT_TRUE(r.archive.readBinary(2, bytes.data(), n));
        EXPECT_EQ(bytes, c.stored);
    }
}

TEST(ExceptionArchiveFormTest, RoundTripKeepsMessageAndCode) {
    Writer w;
    w.archive.writeObject(1, G2RangeException(u"G2String::substring()", 0, 4, 9));
    Reader r(w.stream);
    r.archive.pathInto(1);
    std::int32_t code = -1;
    EXPECT_TRUE(r.archive.readInt32(2, code));
    EXPECT_EQ(code, 0);
    std::uint8_t type = 0xFF;
    EXPECT_TRUE(r.archive.hasItem(1, &type));
    EXPECT_EQ(type, G2Archive::PATH);
    r.archive.pathOut();

    G2Exception back(u"old", 3);
    ASSERT_TRUE(r.archive.readObject(1, back));
    EXPECT_EQ(back.message(), G2String(u"G2String::substring()"));
    EXPECT_EQ(back.code(), 0);
    EXPECT_EQ(back.detail(), nullptr);

    Writer w2;
    w2.archive.writeObject(1, G2Exception(u"abc", 5));
    Reader r2(w2.stream);
    ASSERT_TRUE(r2.archive.readObject(1, back));
    EXPECT_EQ(back.toString(), G2String(u"\"abc\", 5, 0x0"));
}

TEST(ExceptionArchiveFormTest, AbsentItemsLeaveTheFields) {
    Writer w;
    w.archive.addPath(1);
    Reader r(w.stream);
    G2Exception e(u"keep", 7);
    ASSERT_TRUE(r.archive.readObject(1, e));
    EXPECT_EQ(e.message(), G2String(u"keep"));
    EXPECT_EQ(e.code(), 7);
}

TEST(MemoryStreamArchiveFormTest, ItemsAndRoundTrip) {
    G2MemoryStream data(8, true);
    data.writeUInt8(0xAA);
    data.writeUInt8(0xBB);
    Writer w;
    w.archive.writeObject(1, data);
    Reader r(w.stream);
    r.archive.pathInto(1);
    std::uint32_t n = 0;
    ASSERT_TRUE(r.archive.readUInt32(1, n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(r.archive.readDataSize(2), 2u);
    r.archive.pathOut();

    G2MemoryStream back(4, true);
    back.writeUInt32(0xFFFFFFFF);
    ASSERT_TRUE(r.archive.readObject(1, back));
    EXPECT_EQ(back.size(), 2u);
    EXPECT_EQ(back.position(), 0u);
    EXPECT_EQ(back.readUInt8(), 0xAAu);
    EXPECT_EQ(back.readUInt8(), 0xBBu);
}

TEST(MemoryStreamArchiveFormTest, CountMustMatchTheDataBeforeAnythingIsAllocated) {
    Writer w;
    w.archive.addPath(1);
    w.archive.pathInto(1);
    w.archive.writeUInt32(1, 0x7FFFFFFF);  // a count far beyond the data
    w.archive.writeBinary(2, "ab", 2);
    w.archive.pathOut();
    w.archive.addPath(2);
    w.archive.pathInto(2);
    w.archive.writeUInt32(1, 5);  // a count without data
    w.archive.pathOut();
    Reader r(w.stream);

    G2MemoryStream target(4, true);
    expectArchiveError([&] { r.archive.readObject(1, target); }, G2Archive::kSizeMismatch);
    EXPECT_EQ(target.capacity(), 4u);
    r.archive.setPath(0);
    ASSERT_TRUE(r.archive.readObject(2, target));
    EXPECT_EQ(target.size(), 0u);
}

TEST(UuidArchiveFormTest, RoundTripAndWrongSize) {
    const G2Uuid id(true);
    Writer w;
    w.archive.writeObject(1, id);
    w.archive.addPath(2);
    w.archive.pathInto(2);
    w.archive.writeBinary(1, "0123456789abcde", 15);
    w.archive.pathOut();
    w.archive.addPath(3);
    Reader r(w.stream);

    G2Uuid back;
    ASSERT_TRUE(r.archive.readObject(1, back));
    EXPECT_EQ(back, id);
    G2Uuid untouched(id);
    expectArchiveError([&] { r.archive.readObject(2, untouched); }, G2Archive::kSizeMismatch);
    EXPECT_EQ(untouched, id);
    r.archive.setPath(0);
    ASSERT_TRUE(r.archive.readObject(3, untouched));  // absent item: unchanged
    EXPECT_EQ(untouched, id);
}

}  // namespace
