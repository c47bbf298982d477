#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/archive/G2Archive.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"

using namespace Ovix;

namespace {

std::vector<std::uint8_t> bytesOf(const G2MemoryStream& s) {
    return std::vector<std::uint8_t>(s.buffer(), s.buffer() + s.size());
}

TEST(Utf8Test, ExactConversionBothWays) {
    const std::u16string text = u"a\u00e9\u20ac\U0001F600";
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    bool ok = false;
    EXPECT_EQ(utf16ToUtf8(text, &ok), utf8);
    EXPECT_TRUE(ok);
    EXPECT_EQ(utf8ToUtf16(utf8, &ok), text);
    EXPECT_TRUE(ok);
}

// The encoder takes ASCII eight units at a time, then unit by unit: texts
// that leave the ASCII run at and around those boundaries.
TEST(Utf8Test, AsciiRunsOfEveryLengthBeforeOtherText) {
    struct Tail {
        std::u16string text;
        std::string utf8;
    };
    const Tail tails[] = {
        {u"", ""},
        {u"\u00e9", "\xC3\xA9"},
        {u"\u20acz", "\xE2\x82\xACz"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\u07ff\u0800x\u00e9", "\xDF\xBF\xE0\xA0\x80x\xC3\xA9"},
    };
    for (std::size_t run = 0; run <= 17; ++run) {
        for (const auto& tail : tails) {
            std::u16string text;
            std::string utf8;
            for (std::size_t i = 0; i < run; ++i) {
                text += static_cast<char16_t>(u'a' + i % 26);
                utf8 += static_cast<char>('a' + i % 26);
            }
            SCOPED_TRACE(::testing::Message() << "run " << run << " then " << tail.utf8);
            bool ok = false;
            EXPECT_EQ(utf16ToUtf8(text + tail.text, &ok), utf8 + tail.utf8);
            EXPECT_TRUE(ok);
            // An unpaired surrogate after the run fails the whole text.
            EXPECT_EQ(utf16ToUtf8(text + tail.text + char16_t(0xDC00), &ok), "");
            EXPECT_FALSE(ok);
        }
    }
}

TEST(Utf8Test, InvalidInputGivesTheEmptyTextIncompleteEndStops) {
    struct Case {
        std::string bytes;
        bool ok;
        std::u16string text;
    };
    const Case cases[] = {
        {"ab\xC0\x80", false, u""},          // overlong
        {"ab\xED\xA0\x80", false, u""},      // encoded surrogate
        {"ab\xF4\x90\x80\x80", false, u""},  // above U+10FFFF
        {"ab\x80", false, u""},              // stray continuation byte
        {"ab\xC3x", false, u""},             // broken sequence
        {"ab\xE2\x82", true, u"ab"},         // incomplete at the end: what came before
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        bool ok = !c.ok;
        EXPECT_EQ(utf8ToUtf16(c.bytes, &ok), c.text);
        EXPECT_EQ(ok, c.ok);
    }
    bool ok = true;
    EXPECT_EQ(utf16ToUtf8(std::u16string(u"a") + char16_t(0xD800), &ok), "");
    EXPECT_FALSE(ok);
}

TEST(G2StringTest, NarrowConstructionAndConversion) {
    EXPECT_EQ(G2String("caf\xC3\xA9"), G2String(u"caf\u00e9"));
    EXPECT_EQ(G2String(std::string("x")).str(), u"x");
    EXPECT_EQ(G2String(u"caf\u00e9").toNarrow(), "caf\xC3\xA9");
    EXPECT_EQ(G2String("\xFF").str(), u"");  // invalid UTF-8: empty text
    EXPECT_EQ(G2String("\xE9t\xE9", G2Locale::Latin1), G2String(u"\u00e9t\u00e9"));
    EXPECT_EQ(G2String(u"\u00e9").encode(G2Locale::Latin1), "\xE9");
    EXPECT_EQ(G2String(u"\u20ac").encode(G2Locale::Latin1), "");
    EXPECT_EQ(G2String(u"a\u00e9").encode(G2Locale::Ascii), "");
}

TEST(G2StringTest, ConversionLocaleChangesNarrowTextButNotTheSerialisedForm) {
    const G2String euro(u"\u20ac");
    setConversionLocale(G2Locale::Latin1);
    EXPECT_EQ(conversionLocale(), G2Locale::Latin1);
    EXPECT_EQ(euro.toNarrow(), "");  // outside the code page
    G2String fromNarrow("\xE9");
    EXPECT_EQ(fromNarrow, G2String(u"\u00e9"));
    G2MemoryStream s(16, true);
    euro.writeRaw(s);
    setConversionLocale(G2Locale::Utf8);
    EXPECT_EQ(bytesOf(s), (std::vector<std::uint8_t>{0x03, 0x00, 0xE2, 0x82, 0xAC}));
    EXPECT_EQ(euro.toNarrow(), "\xE2\x82\xAC");
}

TEST(G2StringTest, NarrowConversionsFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                if (t == 0) {
                    setConversionLocale(i % 2 ? G2Locale::Latin1 : G2Locale::Utf8);
                } else {
                    G2String s("abc");
                    EXPECT_EQ(s.toNarrow(), "abc");
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    setConversionLocale(G2Locale::Utf8);
}

TEST(G2StringTest, OperatorsAndValueBehaviour) {
    G2String a(u"ab");
    const G2String b = a + G2String(u"cd") + u"e";
    EXPECT_EQ(b, G2String(u"abcde"));
    a += u'x';
    EXPECT_EQ(a.str(), u"abx");
    EXPECT_LT(G2String(u"a"), G2String(u"b"));
    EXPECT_EQ(b.length(), 5u);
    auto copy = b.clone();
    ASSERT_NE(dynamic_cast<G2String*>(copy.get()), nullptr);
    EXPECT_EQ(*dynamic_cast<G2String*>(copy.get()), b);
    EXPECT_EQ(b.toString(), b);
    std::unordered_set<G2String> set{G2String(u"k")};
    EXPECT_EQ(set.count(G2String(u"k")), 1u);
}

TEST(G2StringTest, Searches) {
    const G2String s(u"Hello, World");
    EXPECT_EQ(s.find(G2String(u"o")), 4);
    EXPECT_EQ(s.find(G2String(u"o"), 5), 8);
    EXPECT_EQ(s.find(G2String(u"z")), -1);
    EXPECT_EQ(s.findFirstOf(G2String(u",W")), 5);
    EXPECT_EQ(s.findLastOf(G2String(u"lo")), 10);
    EXPECT_EQ(s.findLastOf(G2String(u"lo"), 5), 4);
    EXPECT_EQ(s.findIgnoreCase(G2String(u"WORLD")), 7);
    EXPECT_EQ(s.findIgnoreCase(G2String(u"")), -1);
    EXPECT_EQ(s.findIgnoreCase(G2String(u"worlds")), -1);
    EXPECT_EQ(G2String(u"stra\u00dfe \u00c9T\u00c9").findIgnoreCase(G2String(u"\u00e9t\u00e9")), 7);
}

TEST(G2StringTest, Substring) {
    const G2String abc(u"abc");
    EXPECT_EQ(abc.substring(0), abc);
    EXPECT_EQ(abc.substring(1, 2), G2String(u"bc"));
    EXPECT_EQ(abc.substring(2, 0), G2String(u""));

    struct Case {
        G2String text;
        std::uint32_t start, count;
        std::int32_t min, max, value;
    };
    const Case cases[] = {
        {abc, 3, 0, 0, 2, 3},
        {abc, 1, 5, 0, 2, 6},
        {G2String(), 0, G2String::kToEnd, 0, -1, 0},
    };
    for (const auto& c : cases) {
        try {
            (void)c.text.substring(c.start, c.count);
            ADD_FAILURE() << "no exception";
        } catch (const G2RangeException& e) {
            EXPECT_EQ(e.message(), G2String(u"G2String::substring()"));
            EXPECT_EQ(e.code(), 0);
            EXPECT_EQ(e.min(), c.min);
            EXPECT_EQ(e.max(), c.max);
            EXPECT_EQ(e.value(), c.value);
        }
    }
}

TEST(G2StringTest, ToInt) {
    EXPECT_EQ(G2String(u"+12").toInt32(), 12);
    EXPECT_EQ(G2String(u"-2147483648").toInt32(), INT32_MIN);
    EXPECT_EQ(G2String(u"2147483647").toInt32(), INT32_MAX);
    EXPECT_EQ(G2String(u"-32768").toInt16(), -32768);
    EXPECT_EQ(G2String(u"007").toInt16(), 7);
    for (const char16_t* bad : {u"2147483648", u" 1", u"1a", u"", u"+", u"-", u"1 000", u"0x10", u"99999999999999999999"}) {
        SCOPED_TRACE(G2String(bad).toNarrow());
        try {
            (void)G2String(bad).toInt32();
            ADD_FAILURE() << "no exception";
        } catch (const G2BadCastException& e) {
            EXPECT_EQ(e.message(), G2String(u"G2String::toInt32()"));
            EXPECT_EQ(e.code(), 0);
            EXPECT_EQ(e.detail(), nullptr);
        }
    }
    try {
        (void)G2String(u"32768").toInt16();
        ADD_FAILURE() << "no exception";
    } catch (const G2BadCastException& e) {
        EXPECT_EQ(e.message(), G2String(u"G2String::toInt16()"));
    }
}

TEST(G2StringTest, Hash) {
    EXPECT_EQ(G2String().hashCode(), 0u);
    EXPECT_EQ(G2String(u"a").hashCode(), 0x3079BD91u);
    EXPECT_EQ(G2String(u"abc").hashCode(), 0x6E3DB744u);
}

TEST(G2StringTest, PackedFormBothByteOrdersAndRoundTrip) {
    const G2String text(u"h\u00e9");
    G2MemoryStream le(16, true);
    text.writeRaw(le);
    EXPECT_EQ(bytesOf(le), (std::vector<std::uint8_t>{0x03, 0x00, 'h', 0xC3, 0xA9}));
    G2MemoryStream be(16, true);
    be.setByteOrder(G2Stream::kBigEndian);
    text.writeRaw(be);
    EXPECT_EQ(bytesOf(be), (std::vector<std::uint8_t>{0x00, 0x03, 'h', 0xC3, 0xA9}));

    le.seek(0);
    G2String back(u"old");
    back.readRaw(le);
    EXPECT_EQ(back, text);

    G2MemoryStream empty(16, true);
    G2String().writeRaw(empty);
    EXPECT_EQ(bytesOf(empty), (std::vector<std::uint8_t>{0x00, 0x00}));
    empty.seek(0);
    back.readRaw(empty);
    EXPECT_TRUE(back.empty());
}

TEST(G2StringTest, LongTextIsCutAt65535BytesOnACodePointBoundary) {
    // 70,000 ASCII characters keep 65,535 bytes, with a length the reader can trust.
    const G2String ascii(std::u16string(70000, u'a'));
    G2MemoryStream s(1024, true);
    ascii.writeRaw(s);
    EXPECT_EQ(s.size(), 2u + 65535u);
    s.seek(0);
    EXPECT_EQ(s.readUInt16(), 65535u);
    s.seek(0);
    G2String back;
    back.readRaw(s);
    EXPECT_EQ(back.length(), 65535u);

    // 3-byte characters: 65,535 = 3 * 21,845, so all of those fit; with one
    // ASCII character first the cut falls inside a character and backs off.
    const G2String euros(u"a" + std::u16string(30000, u'\u20ac'));
    G2MemoryStream t(1024, true);
    euros.writeRaw(t);
    t.seek(0);
    EXPECT_EQ(t.readUInt16(), 1u + 3u * 21844u);
    t.seek(0);
    back.readRaw(t);
    EXPECT_EQ(back.length(), 1u + 21844u);
    EXPECT_EQ(back.str().back(), u'\u20ac');
}

TEST(G2StringTest, PackedFormWithBadBytesReadsEmptyAndShortStreamRaises) {
    std::uint8_t bad[] = {0x02, 0x00, 0xC3, 0x28};
    G2MemoryStream s(bad, sizeof bad, sizeof bad);
    G2String text(u"x");
    text.readRaw(s);
    EXPECT_TRUE(text.empty());

    std::uint8_t shortBytes[] = {0x05, 0x00, 'a'};
    G2MemoryStream t(shortBytes, sizeof shortBytes, sizeof shortBytes);
    EXPECT_THROW(text.readRaw(t), G2RangeException);
}

// ---- G2Secret -------------------------------------------------------------------------

std::vector<std::uint8_t> rawOf(const G2Object& object) {
    G2MemoryStream s(64, true);
    object.writeRaw(s);
    return bytesOf(s);
}

std::vector<std::uint8_t> archiveOf(const G2Object& object) {
    G2MemoryStream stream(64, true);
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeObject(7, object);
    archive.detach();
    return bytesOf(stream);
}

// A secret has the forms of a text with the same units, byte for byte, and
// reads back from them; narrow forms follow the same locale rules.
TEST(G2SecretTest, FormsAreThoseOfTheSameText) {
    const std::u16string texts[] = {
        u"",
        u"hunter2",
        u"p\u00e4ss\u20ac\U0001F600",
        std::u16string(u"ab\0cd", 5),
        std::u16string(1, char16_t(0xD800)) + u"x",
        u"a" + std::u16string(30000, u'\u20ac'),
    };
    for (const std::u16string& units : texts) {
        SCOPED_TRACE(units.size());
        const G2String text(units);
        const G2Secret secret(units);
        EXPECT_EQ(rawOf(secret), rawOf(text));
        EXPECT_EQ(archiveOf(secret), archiveOf(text));
        for (G2Locale locale : {G2Locale::Utf8, G2Locale::Latin1, G2Locale::Ascii}) {
            const std::string narrow = text.encode(locale);
            EXPECT_EQ(secret.encode(locale).view(), narrow);
            G2String decoded;
            decoded.decode(narrow, locale);
            EXPECT_EQ(G2Secret::decode(narrow, locale).units(), decoded.str());
        }

        G2MemoryStream raw(64, true);
        text.writeRaw(raw);
        raw.seek(0);
        G2Secret back(u"old");
        back.readRaw(raw);
        G2String expected;
        raw.seek(0);
        expected.readRaw(raw);
        EXPECT_EQ(back.units(), expected.str());
    }
}

TEST(G2SecretTest, HasNoTextFormAndMovesOut) {
    G2Secret secret(u"hunter2");
    EXPECT_TRUE(secret.toString().isEmpty());
    EXPECT_EQ(G2String::formatted(u"[%@]", secret), G2String(u"[]"));
    EXPECT_EQ(secret.hashCode(), 0u);

    G2Secret moved(std::move(secret));
    EXPECT_TRUE(secret.isEmpty());  // NOLINT: the source of a move ends empty
    EXPECT_EQ(moved.units(), u"hunter2");
    EXPECT_TRUE(moved == G2Secret(u"hunter2"));
    EXPECT_FALSE(moved == G2Secret(u"hunter3"));
    EXPECT_FALSE(moved == G2Secret(u"hunter"));

    moved.append(u":").append(G2Secret(u"x"));
    EXPECT_EQ(moved.units(), u"hunter2:x");
    moved.truncate(3);
    EXPECT_EQ(moved.units(), u"hun");
    moved.clear();
    EXPECT_TRUE(moved.isEmpty());
}

}  // namespace
