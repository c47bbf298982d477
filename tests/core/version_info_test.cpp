// The version record: defaults, text form, version text numbers, the
// announced code by OEM code, archive reading and the silent raw errors.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/record/VersionInfo.h"
#include "core/text/G2String.h"

namespace Ovix {
namespace {

std::string narrow(const G2String& s) { return utf16ToUtf8(s.str()); }

TEST(VersionInfo, DefaultsAndTextForm) {
    VersionInfo v;
    EXPECT_EQ(narrow(v.toString()), "-1 1 0000 0");
    v.productType = 6;
    v.productCode = 10000;
    v.versionText = u"0100";
    v.oemCode = 3;
    EXPECT_EQ(narrow(v.toString()), "6 10000 0100 3");
    v.reset();
    EXPECT_TRUE(v == VersionInfo());
}

TEST(VersionInfo, VersionTextNumbers) {
    struct Case {
        const char16_t* text;
        std::int32_t major;
        std::int32_t minor;
    };
    const Case cases[] = {
        {u"0412", 4, 12}, {u"4", -1, -1}, {u"ab12", -1, 12}, {u"", -1, -1}, {u"041", 4, -1}, {u"99zz", 99, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(G2String(c.text)));
        VersionInfo v;
        v.versionText = c.text;
        EXPECT_EQ(v.textMajor(), c.major);
        EXPECT_EQ(v.textMinor(), c.minor);
    }
}

TEST(VersionInfo, AnnouncedCodeByOemCode) {
    struct Case {
        std::int32_t oem;
        std::int32_t code;
    };
    // The product code is 77 in every case: OEM codes without an entry give it.
    const Case cases[] = {
        {0, 77},      {999, 77},    {1, 10000},   {7, 10000},   {8, 77},      {19, 77},     {20, 10001},
        {26, 10001},  {27, 77},     {140, 15000}, {141, 15001}, {150, 18000}, {170, 22000}, {171, 26000},
        {200, 27000}, {240, 19000}, {241, 19000}, {242, 19000}, {270, 20000}, {280, 21000}, {410, 11000},
        {411, 11001}, {480, 23000}, {510, 25000}, {511, 25020}, {520, 24000}, {550, 25010}, {-1, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oem);
        VersionInfo v;
        v.productCode = 77;
        v.oemCode = c.oem;
        EXPECT_EQ(v.protocolCode(), c.code);
    }
}

TEST(VersionInfo, ArchiveFormAndAbsentTags) {
    VersionInfo v;
    v.productType = 6;
    v.productCode = 11000;
    v.versionText = u"0100";
    v.oemCode = 410;
    G2MemoryStream stream(128, true);
    G2Archive out;
    out.attach(stream, true);
    v.write(out);
    stream.seek(0);
    G2Archive in;
    in.attach(stream, false);
    std::int32_t type = 0, code = 0, oem = 0;
    EXPECT_TRUE(in.readInt32(1, type));
    EXPECT_TRUE(in.readInt32(2, code));
    EXPECT_TRUE(in.readInt32(4, oem));
    EXPECT_EQ(type, 6);
    EXPECT_EQ(code, 11000);
    EXPECT_EQ(oem, 410);
    VersionInfo back;
    back.read(in);
    EXPECT_TRUE(back == v);

    // Only tags 1 and 2: text and OEM code keep their values.
    G2MemoryStream partial(128, true);
    G2Archive two;
    two.attach(partial, true);
    two.writeInt32(1, 14);
    two.writeInt32(2, 3);
    VersionInfo kept;
    kept.versionText = u"0203";
    kept.oemCode = 5;
    kept.read(two);
    EXPECT_EQ(kept.productType, 14);
    EXPECT_EQ(kept.productCode, 3);
    EXPECT_EQ(kept.versionText, u"0203");
    EXPECT_EQ(kept.oemCode, 5);
}

TEST(VersionInfo, RawFormAndSilentShortRead) {
    VersionInfo v;
    v.productType = 6;
    v.productCode = 1;
    v.versionText = u"0100";
    v.oemCode = 0x01020304;
    G2MemoryStream stream(64, true);
    v.writeRaw(stream);
    const std::vector<std::uint8_t> expected = {6, 0, 0, 0, 1, 0, 0, 0, 4, 0, '0', '1', '0', '0', 4, 3, 2, 1};
    EXPECT_EQ(std::vector<std::uint8_t>(stream.buffer(), stream.buffer() + stream.size()), expected);

    // A stream that ends after the product code: the rest stays, no error.
    G2MemoryStream shortStream(const_cast<std::uint8_t*>(expected.data()), 8, 8);
    VersionInfo back;
    back.versionText = u"9999";
    back.oemCode = 7;
    EXPECT_NO_THROW(back.readRaw(shortStream));
    EXPECT_EQ(back.productType, 6);
    EXPECT_EQ(back.productCode, 1);
    EXPECT_EQ(back.versionText, u"9999");
    EXPECT_EQ(back.oemCode, 7);

    // A stream that cannot grow: the write stops silently.
    std::uint8_t small[6] = {};
    G2MemoryStream fixed(small, sizeof small, 0);
    EXPECT_NO_THROW(v.writeRaw(fixed));
}

TEST(VersionInfo, CloneAndCopy) {
    VersionInfo v;
    v.productType = 2;
    v.versionText = u"0305";
    VersionInfo copy(v);
    EXPECT_TRUE(copy == v);
    std::unique_ptr<G2Object> clone = v.clone();
    ASSERT_NE(dynamic_cast<VersionInfo*>(clone.get()), nullptr);
    EXPECT_TRUE(*dynamic_cast<VersionInfo*>(clone.get()) == v);
}

}  // namespace
}  // namespace Ovix
