// Time spans: splitting a total, the checks of set, text, archive and raw forms.

#include <gtest/gtest.h>

#include "TempCrashDir.h"
#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/time/G2TimeSpan.h"

using Ovix::G2Archive;
using Ovix::G2MemoryStream;
using Ovix::G2TimeSpan;

TEST(TimeSpan, TotalSplitsTowardZero) {
    struct Case {
        std::int32_t total;
        std::int32_t d, h, m, s;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {-90, 0, 0, -1, -30},
        {90061, 1, 1, 1, 1},
        {-90061, -1, -1, -1, -1},
        {86399, 0, 23, 59, 59},
        {2147483647, 24855, 3, 14, 7},
        {-2147483647 - 1, -24855, -3, -14, -8},
    };
    for (const auto& c : cases) {
        G2TimeSpan span;
        span.setTotalSeconds(c.total);
        EXPECT_EQ(span.days(), c.d) << c.total;
        EXPECT_EQ(span.hours(), c.h) << c.total;
        EXPECT_EQ(span.minutes(), c.m) << c.total;
        EXPECT_EQ(span.seconds(), c.s) << c.total;
        EXPECT_EQ(span.totalSeconds(), c.total);
    }
}

TEST(TimeSpan, SetKeepsTheParts) {
    const G2TimeSpan span(-3, 23, -59, 59);
    EXPECT_EQ(span.days(), -3);
    EXPECT_EQ(span.hours(), 23);
    EXPECT_EQ(span.minutes(), -59);
    EXPECT_EQ(span.seconds(), 59);
    EXPECT_EQ(span.totalSeconds(), -3 * 86400 + 23 * 3600 - 59 * 60 + 59);
    EXPECT_EQ(G2TimeSpan(100000, 0, 0, 0).days(), 100000);  // days are not checked
}

TEST(TimeSpanDeathTest, SetAssertsOnParts) {
    OvixTest::TempCrashDir dumps;
    EXPECT_DEATH(G2TimeSpan(0, 24, 0, 0), "G2ASSERT\\(-24 < hours && hours < 24, invalid value\\)");
    EXPECT_DEATH(G2TimeSpan(0, 0, -60, 0), "G2ASSERT\\(-60 < minutes && minutes < 60, invalid value\\)");
    EXPECT_DEATH(G2TimeSpan(0, 0, 0, 60), "G2ASSERT\\(-60 < seconds && seconds < 60, invalid value\\)");
}

TEST(TimeSpan, ArchiveFormCarriesTheTotal) {
    G2MemoryStream stream(64, true);
    G2Archive out;
    out.attach(stream, true);
    out.writeObject(1, G2TimeSpan(0, 0, -1, -30));
    out.writeObject(2, G2TimeSpan(2, 3, 4, 5));

    stream.seek(0);
    G2Archive in;
    in.attach(stream, false);
    in.pathInto(1);
    std::uint32_t stored = 0;
    ASSERT_TRUE(in.readUInt32(1, stored));
    EXPECT_EQ(stored, 0xFFFFFFA6u);  // -90 as two's complement
    in.pathOut();

    G2TimeSpan a;
    ASSERT_TRUE(in.readObject(1, a));
    EXPECT_EQ(a, G2TimeSpan(0, 0, -1, -30));
    EXPECT_EQ(a.toString().toNarrow(), "0-0:-1:-30 (total -90 seconds)");
    G2TimeSpan b;
    ASSERT_TRUE(in.readObject(2, b));
    EXPECT_EQ(b.toString().toNarrow(), "2-3:4:5 (total 183845 seconds)");

    // An absent item leaves the span unchanged.
    in.pathInto(2);
    in.pathOut();
    G2MemoryStream empty(64, true);
    G2Archive none;
    none.attach(empty, true);
    G2TimeSpan kept(1, 2, 3, 4);
    kept.read(none);
    EXPECT_EQ(kept, G2TimeSpan(1, 2, 3, 4));
}

TEST(TimeSpan, RawForm) {
    G2MemoryStream stream(16, true);
    G2TimeSpan(-1, -2, -3, -4).writeRaw(stream);
    ASSERT_EQ(stream.size(), 4u);
    stream.seek(0);
    G2TimeSpan back;
    back.readRaw(stream);
    EXPECT_EQ(back, G2TimeSpan(-1, -2, -3, -4));
}
