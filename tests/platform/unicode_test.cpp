#include "platform/Unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace Ovix {
namespace {

using Unicode::Status;

struct Utf8Case {
    const char* name;
    std::string bytes;
    Status status;
    char32_t c;
    std::u16string strict;  // the exact conversion of the whole text (ok unless status is kInvalid)
    std::u16string lossy;
};

const Utf8Case kUtf8Cases[] = {
    {"ascii", "A", Status::kOk, U'A', u"A", u"A"},
    {"two bytes", "\xC3\xA9", Status::kOk, 0xE9, u"\u00E9", u"\u00E9"},
    {"three bytes", "\xE2\x82\xAC", Status::kOk, 0x20AC, u"\u20AC", u"\u20AC"},
    {"four bytes", "\xF0\x9F\x98\x80", Status::kOk, 0x1F600, u"\U0001F600", u"\U0001F600"},
    {"lone continuation", "\x80", Status::kInvalid, 0, u"", u"\uFFFD"},
    {"overlong two", "\xC0\xAF", Status::kInvalid, 0, u"", u"\uFFFD\uFFFD"},
    {"overlong three", "\xE0\x80\x80", Status::kInvalid, 0, u"", u"\uFFFD\uFFFD\uFFFD"},
    {"surrogate", "\xED\xA0\x80", Status::kInvalid, 0, u"", u"\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", Status::kInvalid, 0, u"", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"lead F5", "\xF5\x80\x80\x80", Status::kInvalid, 0, u"", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"broken by ASCII", "\xE2\x41", Status::kInvalid, 0, u"", u"\uFFFDA"},
    {"cut at the end", "\xF0\x9F\x98", Status::kTruncated, 0, u"", u"\uFFFD\uFFFD\uFFFD"},
};

TEST(PlatformUnicode, Utf8SequencesAreJudgedAndConvertedByOneRule) {
    for (const Utf8Case& c : kUtf8Cases) {
        SCOPED_TRACE(c.name);
        const Unicode::Decoded d = Unicode::decodeUtf8(c.bytes, 0);
        EXPECT_EQ(d.status, c.status);
        if (c.status == Status::kOk) {
            EXPECT_EQ(d.c, c.c);
            EXPECT_EQ(d.length, c.bytes.size());
        }
        bool ok = false;
        EXPECT_EQ(utf8ToUtf16(c.bytes, &ok), c.strict);
        EXPECT_EQ(ok, c.status != Status::kInvalid);
        EXPECT_EQ(utf8ToUtf16Lossy(c.bytes), c.lossy);
    }
}

TEST(PlatformUnicode, Utf16PairsConvertAndUnpairedSurrogatesFailOrAreReplaced) {
    struct Case {
        const char* name;
        std::u16string text;
        bool valid;
        std::string strict;
        std::string lossy;
    };
    const Case cases[] = {
        {"ascii longer than a vector", u"abcdefghijklmnopq", true, "abcdefghijklmnopq", "abcdefghijklmnopq"},
        {"ascii then wide", u"abcdefgh\u00E9", true, "abcdefgh\xC3\xA9", "abcdefgh\xC3\xA9"},
        {"pair", u"\U0001F600", true, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"lone high", std::u16string(1, char16_t(0xD83D)) + u"x", false, "", "\xEF\xBF\xBDx"},
        {"lone low", std::u16string(1, char16_t(0xDE00)), false, "", "\xEF\xBF\xBD"},
        {"zero unit kept", std::u16string(u"a\0b", 3), true, std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        EXPECT_EQ(utf16ToUtf8(c.text, &ok), c.strict);
        EXPECT_EQ(ok, c.valid);
        EXPECT_EQ(utf16ToUtf8Lossy(c.text), c.lossy);
        if (c.valid) {
            EXPECT_EQ(utf8ToUtf16(c.strict), c.text);
        }
    }
}

}  // namespace
}  // namespace Ovix
