#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/object/G2Exception.h"
#include "core/text/G2String.h"

using namespace Ovix;

namespace {

template <class... A>
std::u16string fmt(const char16_t* f, const A&... a) {
    G2String s;
    s.format(f, a...);
    return s.str();
}

class Named : public G2Object {
public:
    G2String toString() const override { return G2String(u"named"); }
};

TEST(FormatTest, Examples) {
    const G2String ab(u"ab");
    const G2Object* none = nullptr;
    EXPECT_EQ(fmt(u"%d-%S", 7, u"ab"), u"7-ab");
    EXPECT_EQ(fmt(u"%d-%S", 7, ab), u"7-ab");
    EXPECT_EQ(fmt(u"%s", "ab"), u"ab");
    EXPECT_EQ(fmt(u"%@", none), u"(null)");
    EXPECT_EQ(fmt(u"%@", nullptr), u"(null)");
    EXPECT_EQ(fmt(u"100%%"), u"100%");
    EXPECT_EQ(fmt(u"%%d%%"), u"%d%");
    EXPECT_EQ(fmt(u"no conversions"), u"no conversions");
    EXPECT_EQ(fmt(u""), u"");
}

TEST(FormatTest, IntegerWidths) {
    const std::int64_t big = std::int64_t(1) << 40;
    EXPECT_EQ(fmt(u"%lld", big), u"1099511627776");
    EXPECT_EQ(fmt(u"%I64x", std::uint64_t(0x123456789ABCDEF0ull)), u"123456789abcdef0");
    EXPECT_EQ(fmt(u"%I64d", std::int64_t(-5)), u"-5");
    EXPECT_EQ(fmt(u"%llu", std::uint64_t(~0ull)), u"18446744073709551615");
    // %ld takes 32 bits: a 64-bit argument is cut, and the next argument is the next one.
    EXPECT_EQ(fmt(u"%ld", -1), u"-1");
    EXPECT_EQ(fmt(u"%ld %d", std::int64_t(0x100000005), 6), u"5 6");
    EXPECT_EQ(fmt(u"%u", -1), u"4294967295");
    EXPECT_EQ(fmt(u"%x %X %o", 255u, 255u, 8), u"ff FF 10");
    EXPECT_EQ(fmt(u"%lld", 4294967295u), u"4294967295");
    EXPECT_EQ(fmt(u"%lld", -3), u"-3");
    EXPECT_EQ(fmt(u"%hd", 65537), u"1");
    EXPECT_EQ(fmt(u"%05d|%-4d|%+d", 42, 7, 3), u"00042|7   |+3");
    EXPECT_EQ(fmt(u"%*d", 4, 9), u"   9");
    EXPECT_EQ(fmt(u"%02X", std::uint8_t(0x0A)), u"0A");
}

TEST(FormatTest, OtherConversions) {
    EXPECT_EQ(fmt(u"%.2f", 1.005), u"1.00");
    EXPECT_EQ(fmt(u"%g %e", 0.5, 1.0), u"0.5 1.000000e+00");
    EXPECT_EQ(fmt(u"%c%c", 'a', 0x142), u"aB");
    EXPECT_EQ(fmt(u"%C", char16_t(0x20AC)), u"\u20ac");
    EXPECT_EQ(fmt(u"%s", std::string("caf\xC3\xA9")), u"caf\u00e9");
    EXPECT_EQ(fmt(u"%5s|%-3S|%.1s", "ab", u"x", "yz"), u"   ab|x  |y");
    EXPECT_EQ(fmt(u"%@ and %@", Named(), G2String(u"text")), u"named and text");
    const Named n;
    EXPECT_EQ(fmt(u"%10@", &n), u"named");  // flags and width ignored
    EXPECT_EQ(fmt(u"%@", G2Exception(u"readDataSize", 5)), u"\"readDataSize\", 5, 0x0");
    EXPECT_EQ(fmt(u"[%D%O%U%n]", 1), u"[]");  // take nothing, produce nothing
    int x = 0;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(&x));
    EXPECT_EQ(G2String(fmt(u"%p", &x)).toNarrow(), expected);
}

TEST(FormatTest, SpecificationRunsToTheNextConversionCharacter) {
    // "% d" is one conversion (blank flag) taking the integer; "one" follows.
    EXPECT_EQ(fmt(u"100% done", 5), u"100 5one");
    // Another "%" inside a conversion directive is part of it: "%ab%d" is not %%.
    EXPECT_EQ(fmt(u"%5%d", 3), u"    3");
}

TEST(FormatTest, ConversionOutputIsCutTo255Characters) {
    EXPECT_EQ(fmt(u"%300d", 1).size(), 255u);
    EXPECT_EQ(fmt(u"%-300d|", 1).size(), 256u);
    EXPECT_EQ(fmt(u"%.300f", 1.0).size(), 255u);
    // Texts of 256 or more characters keep their own length.
    const std::string longText(300, 'x');
    EXPECT_EQ(fmt(u"%s", longText).size(), 300u);
    EXPECT_EQ(fmt(u"%400s", longText).size(), 300u);
    EXPECT_EQ(fmt(u"%300s", std::string(10, 'y')).size(), 255u);
    // %@ is never cut.
    EXPECT_EQ(fmt(u"%@", G2String(std::u16string(1000, u'z'))).size(), 1000u);
}

TEST(FormatTest, AppendFormatAndMissingArguments) {
    G2String s(u"a=");
    s.appendFormat(u"%d", 1);
    s.appendFormat(u", b=%S", u"x");
    EXPECT_EQ(s, G2String(u"a=1, b=x"));
    EXPECT_EQ(G2String::formatted(u"%d%d", 1), G2String(u"10"));  // a missing integer reads as 0
    EXPECT_EQ(G2String::formatted(u"[%s]"), G2String(u"[(null)]"));
}

TEST(FormatTest, MismatchedArgumentKindsStaySafe) {
    EXPECT_EQ(fmt(u"%d", 2.9), u"2");
    EXPECT_EQ(fmt(u"%f", 2), u"2.000000");
    EXPECT_EQ(fmt(u"%s", 12), u"12");
    EXPECT_EQ(fmt(u"%S", G2String(u"w")), u"w");
    const char* nullText = nullptr;
    EXPECT_EQ(fmt(u"%s", nullText), u"(null)");
}

TEST(FormatDeathTest, UnknownTypeEndsTheProcessWithItsMessage) {
    EXPECT_DEATH(G2String::formatted(u"abc %q", 1), "Ovix::_g2_wstring_vformat\\(\\): Unknown type \"%q\"");
    EXPECT_DEATH(G2String::formatted(u"50%"), "Ovix::_g2_wstring_vformat\\(\\): Unknown type \"%");
}

}  // namespace
