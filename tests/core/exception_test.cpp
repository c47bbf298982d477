#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"

using namespace Ovix;

namespace {

std::vector<std::uint8_t> bytesOf(const G2MemoryStream& s) {
    return std::vector<std::uint8_t>(s.buffer(), s.buffer() + s.size());
}

TEST(G2ExceptionTest, PackedFormInBothByteOrders) {
    const G2Exception e(u"abc", 5);
    G2MemoryStream le(32, true);
    e.writeRaw(le);
    EXPECT_EQ(bytesOf(le), (std::vector<std::uint8_t>{0x03, 0x00, 0x61, 0x62, 0x63, 0x05, 0x00, 0x00, 0x00}));

    G2MemoryStream be(32, true);
    be.setByteOrder(G2Stream::kBigEndian);
    e.writeRaw(be);
    EXPECT_EQ(bytesOf(be), (std::vector<std::uint8_t>{0x00, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00, 0x05}));

    // Read back: message and code only; the detail of a range exception is not carried.
    le.seek(0);
    G2RangeException back;
    back.readRaw(le);
    EXPECT_EQ(back.message(), G2String(u"abc"));
    EXPECT_EQ(back.code(), 5);
    EXPECT_EQ(back.detail(), nullptr);
}

TEST(G2ExceptionTest, PackedFormOfATruncatedStreamRaises) {
    std::uint8_t bytes[] = {0x05, 0x00, 'a', 'b'};
    G2MemoryStream s(bytes, sizeof bytes, sizeof bytes);
    G2Exception e;
    EXPECT_THROW(e.readRaw(s), G2RangeException);
}

TEST(G2ExceptionTest, TextForms) {
    struct Case {
        std::unique_ptr<G2Exception> e;
        const char16_t* expected;
    };
    Case cases[] = {
        {std::make_unique<G2Exception>(u"readDataSize", 5), u"\"readDataSize\", 5, 0x0"},
        {std::make_unique<G2RangeException>(u"G2String::substring()", 0, 4, 9),
         u"\"G2String::substring()\", 9 in [0, 4]"},
        {std::make_unique<G2RangeException>(), u"\"\", 0, 0x0"},
        {std::make_unique<G2BadAllocException>(u"G2MemoryStream::init()", 4096u),
         u"\"G2MemoryStream::init()\", allocSize=4096"},
        {std::make_unique<G2BadAllocException>(), u"\"\", 0, 0x0"},
        {std::make_unique<G2BadCastException>(u"G2String::toInt32()"), u"\"G2String::toInt32()\", 0, 0x0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.e->toString(), G2String(c.expected));

    // A detail given to the base prints its address.
    int value = 0;
    const G2Exception withDetail(u"m", 1, &value);
    G2String expected;
    expected.format(u"\"m\", 1, %p", static_cast<const void*>(&value));
    EXPECT_EQ(withDetail.toString(), expected);
}

TEST(G2ExceptionTest, CopiesKeepTheirOwnDetail) {
    auto first = std::make_unique<G2BadAllocException>(u"alloc", 77u);
    const G2BadAllocException copy(*first);
    first.reset();
    EXPECT_EQ(copy.allocSize(), 77u);
    EXPECT_TRUE(copy.hasAllocSize());
    EXPECT_EQ(copy.toString(), G2String(u"\"alloc\", allocSize=77"));

    auto range = std::make_unique<G2RangeException>(u"r", 1, 2, 3);
    G2RangeException assigned;
    assigned = *range;
    range.reset();
    EXPECT_TRUE(assigned.hasRange());
    EXPECT_EQ(assigned.toString(), G2String(u"\"r\", 3 in [1, 2]"));
}

// The place (message) stays what callers and the serialised forms read; the
// reason says what is wrong, for a user, and goes with copies but not into
// the forms.
TEST(G2ExceptionTest, AReasonSaysWhatIsWrongAndKeepsThePlace) {
    const G2RangeException e = withReason(G2RangeException(u"G2FileStream::readBytes", 0, 9, 12),
                                          u"the file ends early: it holds 10 bytes, and the read needs 12");
    EXPECT_EQ(e.message(), G2String(u"G2FileStream::readBytes"));
    EXPECT_EQ(e.reason(), G2String(u"the file ends early: it holds 10 bytes, and the read needs 12"));
    EXPECT_EQ(e.text(), e.reason());
    EXPECT_EQ(e.toString(), G2String(u"\"G2FileStream::readBytes\", 12 in [0, 9]"));
    G2RangeException copy;
    copy = e;
    EXPECT_EQ(copy.reason(), e.reason());
    EXPECT_EQ(G2RangeException(e).reason(), e.reason());

    // Without a reason, the text to show is the message: a caller's own words.
    const G2Exception own(u"settings.dat: cannot be opened");
    EXPECT_TRUE(own.reason().isEmpty());
    EXPECT_EQ(own.text(), G2String(u"settings.dat: cannot be opened"));
    // An allocation that failed says so.
    EXPECT_EQ(G2BadAllocException(u"G2MemoryStream::init()", 4096u).text(),
              G2String(u"out of memory: 4096 bytes could not be allocated"));

    // Packed and read back: message and code, and no reason (not even the one
    // the exception read into had).
    G2MemoryStream packed(32, true);
    e.writeRaw(packed);
    G2Exception back = withReason(G2Exception(u"old", 1), u"an old reason");
    packed.seek(0);
    back.readRaw(packed);
    EXPECT_EQ(back.message(), G2String(u"G2FileStream::readBytes"));
    EXPECT_TRUE(back.reason().isEmpty());
    EXPECT_EQ(back.text(), G2String(u"G2FileStream::readBytes"));
}

TEST(G2ExceptionTest, SubclassesAreCaughtAsTheBase) {
    try {
        throw G2RangeException(u"G2String::substring()", 0, -1, 0);
    } catch (const G2Exception& e) {
        EXPECT_EQ(e.message(), G2String(u"G2String::substring()"));
        EXPECT_EQ(e.code(), 0);
        EXPECT_NE(dynamic_cast<const G2RangeException*>(&e), nullptr);
    }
}

}  // namespace
