#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/crypto/G2Uuid.h"
#include "core/io/G2Stream.h"
#include "core/text/G2String.h"

using namespace Ovix;

namespace {

TEST(G2UuidTest, NilPrintsZerosAndHashesToTheConstantMix) {
    const G2Uuid nil;
    EXPECT_TRUE(nil.isNil());
    EXPECT_EQ(nil, G2Uuid::nil());
    EXPECT_EQ(nil.toString(), G2String(u"00000000-0000-0000-0000-000000000000"));
    EXPECT_EQ(nil.hashCode(), 0xD48509AFu);
    EXPECT_EQ(nil.clone(), nullptr);
}

TEST(G2UuidTest, TextAndHashOfKnownBytes) {
    G2Uuid::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    const G2Uuid id(bytes);
    EXPECT_EQ(id.toString(), G2String(u"00010203-0405-0607-0809-0a0b0c0d0e0f"));
    EXPECT_EQ(id.hashCode(), 0x6103E037u);
}

TEST(G2UuidTest, GeneratedIdentifiersAreVersion4WithTheRfcVariant) {
    std::set<std::u16string> seen;
    for (int i = 0; i < 200; ++i) {
        const G2Uuid id(true);
        const std::u16string text = id.toString().str();
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], u'4');  // 13th hexadecimal digit
        EXPECT_NE(std::u16string(u"89ab").find(text[19]), std::u16string::npos);  // 17th digit
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] >> 6, 2);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
    G2Uuid again;
    again.generate();
    EXPECT_FALSE(again.isNil());
}

TEST(G2UuidTest, PackedFormIsTheBytesInEitherByteOrder) {
    G2Uuid::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xF0 + i);
    const G2Uuid id(bytes);
    for (std::uint8_t order : {G2Stream::kLittleEndian, G2Stream::kBigEndian}) {
        G2MemoryStream s(32, true);
        s.setByteOrder(order);
        id.writeRaw(s);
        ASSERT_EQ(s.size(), 16u);
        EXPECT_EQ(std::memcmp(s.buffer(), bytes.data(), 16), 0);
        s.seek(0);
        G2Uuid back;
        back.readRaw(s);
        EXPECT_EQ(back, id);
    }
    std::uint8_t shortBytes[15] = {};
    G2MemoryStream t(shortBytes, 15, 15);
    G2Uuid untouched(bytes);
    EXPECT_ANY_THROW(untouched.readRaw(t));
    EXPECT_EQ(untouched, id);
}

}  // namespace
