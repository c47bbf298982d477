#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/G2Exception.h"
#include "core/text/G2Codec.h"
#include "core/text/G2Secret.h"

using namespace Ovix;

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(UrlDecodeTest, Table) {
    struct Case {
        std::string input;
        bool raw;
        std::string expected;
    };
    const Case cases[] = {
        {"a%20b+c", false, "a b c"},
        {"a%20b+c", true, "a b+c"},
        {"a%4", false, "a4"},       // a lone "%" near the end is dropped
        {"a%", false, "a"},
        {"%41%62", false, "Ab"},
        {"%e2%82%AC", false, "\xE2\x82\xAC"},
        {"%zz", false, "%zz"},      // not an escape: kept as it is
        {"%2g1", false, "%2g1"},
        {"100%", false, "100"},
        {"", false, ""},
        {std::string("ab\0cd", 5), false, "ab"},  // ends at a zero byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(urlDecode(c.input, c.raw), c.expected);
    }
}

TEST(UrlDecodeTest, TextFormReadsTheBytesAsNarrowText) {
    EXPECT_EQ(urlDecode(G2String(u"caf%C3%A9+ok"), false, G2Locale::Utf8), G2String(u"caf\u00e9 ok"));
    // Latin-1 input is encoded through the given locale first.
    EXPECT_EQ(urlDecode(G2String(u"\u00e9%41"), true, G2Locale::Latin1), G2String(u""));  // 0xE9 is not UTF-8
    EXPECT_EQ(urlDecode(G2String(u"x%41"), true, G2Locale::Latin1), G2String(u"xA"));
}

TEST(Base64Test, Encode) {
    EXPECT_EQ(base64Encode("abc", 3), "YWJj");
    EXPECT_EQ(base64Encode("ab", 2), "YWI=");
    EXPECT_EQ(base64Encode("a", 1), "YQ==");
    EXPECT_EQ(base64Encode("", 0), "");
    const Bytes all = {0xFB, 0xFF, 0xBF, 0x00};
    EXPECT_EQ(base64Encode(all.data(), all.size()), "+/+/AA==");
}

TEST(Base64Test, Decode) {
    struct Case {
        std::string text;
        std::int32_t result;
        Bytes bytes;
    };
    const Case cases[] = {
        {"YWJj", 3, {'a', 'b', 'c'}},
        {"YWI=", 2, {'a', 'b'}},
        {"YQ==", 1, {'a'}},
        {"YWJjYWJj", 6, {'a', 'b', 'c', 'a', 'b', 'c'}},
        {"YWJj\r\nYWJj", 3, {'a', 'b', 'c'}},
        {"YQ==YWJj", 1, {'a'}},  // stops after a group that ends with "="
        {"+ YWJj", 3, {'a', 'b', 'c'}},
        {"+/+/AA==", 4, {0xFB, 0xFF, 0xBF, 0x00}},
        {"YWJj\nYWJj", -1, {}},
        {"", -1, {}},
        {"+ ", -1, {}},
        {"\rYWJj", 0, {}},
        {"YWJ", -1, {}},
        {"YW\xC3\xA9", -1, {}},
        {"=YWJ", -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes out = {9, 9};
        EXPECT_EQ(base64Decode(out, c.text), c.result);
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(HexTest, HexToBytes) {
    EXPECT_EQ(hexToBytes(G2String(u"0aFF")), (Bytes{0x0A, 0xFF}));
    EXPECT_EQ(hexToBytes(G2String(u"0g")), (Bytes{0x00}));
    EXPECT_EQ(hexToBytes(G2String(u"")), Bytes{});
    Bytes partial;
    try {
        hexToBytes(partial, G2String(u"abc"));
        ADD_FAILURE() << "no exception";
    } catch (const G2RangeException& e) {
        EXPECT_EQ(e.message(), G2String(u"G2String::substring()"));
        EXPECT_EQ(e.value(), 3);
        EXPECT_EQ(e.max(), 2);
    }
    EXPECT_EQ(partial, (Bytes{0xAB}));
}

TEST(HexTest, BytesToHex) {
    G2String target(u"old");
    const Bytes bytes = {0x0A, 0xFF, 0x00};
    bytesToHex(target, bytes.data(), 2);
    EXPECT_EQ(target, G2String(u"0AFF"));
    bytesToHex(target, bytes.data(), 0);
    EXPECT_TRUE(target.empty());
    bytesToHex(target, bytes.data(), 3);
    EXPECT_EQ(hexToBytes(target), bytes);
}

// The secret forms follow the same digit rules as the plain ones, except
// that an odd length is refused before anything is written.
TEST(HexTest, SecretFormsMatchThePlainOnes) {
    const std::u16string texts[] = {u"", u"0aFF", u"0g", u"00ff7E80", u"zZ12"};
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(G2String(text).toNarrow());
        G2SecretBytes secret;
        secret.append("stale", 5);
        hexToBytes(secret, text);
        const Bytes plain = hexToBytes(G2String(text));
        EXPECT_EQ(Bytes(secret.view().begin(), secret.view().end()), plain);
        G2Secret hex(u"old");
        bytesToHex(hex, plain.data(), plain.size());
        G2String plainHex;
        bytesToHex(plainHex, plain.data(), plain.size());
        EXPECT_TRUE(hex.units() == std::u16string_view(plainHex.str()));
    }
    G2SecretBytes odd;
    odd.append("stale", 5);
    try {
        hexToBytes(odd, u"abc");
        ADD_FAILURE() << "no exception";
    } catch (const G2RangeException& e) {
        EXPECT_EQ(e.message(), G2String(u"G2String::substring()"));
        EXPECT_EQ(e.value(), 3);
        EXPECT_EQ(e.max(), 2);
    }
    EXPECT_TRUE(odd.empty());
}

TEST(FileNameOfTest, Table) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"a/b/c.txt", u"c.txt"}, {u"a\\b\\c.txt", u"c.txt"}, {u"a/b/", u"b"}, {u"dir/", u"dir"},
        {u"//", u""},             {u"/", u"/"},               {u"name", u"name"}, {u"", u""},
        {u"C:\\x/y.dmp", u"y.dmp"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(fileNameOf(G2String(path)), G2String(name));
}

}  // namespace
