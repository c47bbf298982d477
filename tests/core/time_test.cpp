// Calendar time: packing, validity, conversions to and from the C library's
// local and UTC time, calendar arithmetic, text, archive and raw forms.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "TempCrashDir.h"
#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/time/G2Time.h"
#include "core/time/G2TimeSpan.h"

using Ovix::G2Archive;
using Ovix::G2MemoryStream;
using Ovix::G2Time;
using Ovix::G2TimeSpan;

namespace {

std::string text(const G2Time& t) {
    return t.toString().toNarrow();
}

// Sets the process time zone for one test and restores the previous one.
class ZoneScope {
public:
    explicit ZoneScope(const char* tz) {
        if (const char* old = std::getenv("TZ")) {
            had_ = true;
            old_ = old;
        }
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (had_) {
            ::setenv("TZ", old_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

// POSIX zone rules, so the tests need no zone files: UTC, Korea (no daylight
// saving, UTC+9) and the US east coast rules.
constexpr const char* kUtc = "UTC0";
constexpr const char* kSeoul = "KST-9";
constexpr const char* kNewYork = "EST5EDT,M3.2.0/2,M11.1.0/2";

class TimeInZone : public ::testing::TestWithParam<const char*> {
protected:
    TimeInZone() : zone_(GetParam()) {}
    ZoneScope zone_;
};

}  // namespace

TEST(Time, DefaultIsTheInvalidTime) {
    const G2Time t;
    EXPECT_EQ(t.packedValue(), 0x3419F7Du);
    EXPECT_FALSE(t.isValid());
    EXPECT_EQ(text(t), "1970-13-00 25:61:61");
    EXPECT_EQ(t.month(), 13);
    EXPECT_EQ(t.day(), 0);
    EXPECT_EQ(t.hour(), 25);
    EXPECT_EQ(t.minute(), 61);
    EXPECT_EQ(t.second(), 61);
}

TEST(Time, SetChecksEveryField) {
    struct Case {
        int y, mo, d, h, mi, s;
        bool valid;
    };
    const Case cases[] = {
        {2024, 2, 29, 0, 0, 0, true},    {2023, 2, 29, 0, 0, 0, false}, {1900, 2, 28, 0, 0, 0, false},
        {2034, 1, 1, 0, 0, 0, false},    {1970, 1, 1, 0, 0, 0, true},   {2033, 12, 31, 23, 59, 59, true},
        {2000, 2, 29, 12, 0, 0, true},
        {2024, 0, 1, 0, 0, 0, false},    {2024, 13, 1, 0, 0, 0, false}, {2024, 4, 31, 0, 0, 0, false},
        {2024, 4, 0, 0, 0, 0, false},    {2024, 4, 30, 24, 0, 0, false}, {2024, 4, 30, 0, 60, 0, false},
        {2024, 4, 30, 0, 0, 60, false},  {2024, 4, 30, -1, 0, 0, false}, {2024, 4, 30, 0, -1, 0, false},
        {2024, 4, 30, 0, 0, -1, false},  {1969, 12, 31, 23, 59, 59, false},
    };
    for (const auto& c : cases) {
        const G2Time t(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(t.isValid(), c.valid) << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
        if (c.valid) {
            EXPECT_EQ(t.year(), c.y);
            EXPECT_EQ(t.month(), c.mo);
            EXPECT_EQ(t.day(), c.d);
            EXPECT_EQ(t.hour(), c.h);
            EXPECT_EQ(t.minute(), c.mi);
            EXPECT_EQ(t.second(), c.s);
        } else {
            EXPECT_EQ(t.packedValue(), G2Time::kInvalid);
        }
    }
}

TEST(Time, PackedLayoutOrdersChronologically) {
    const G2Time t(2024, 3, 5, 7, 8, 9);
    EXPECT_EQ(t.packedValue(), (54u << 26) | (3u << 22) | (5u << 17) | (7u << 12) | (8u << 6) | 9u);
    EXPECT_LT(G2Time(2024, 3, 5, 7, 8, 9), G2Time(2024, 3, 5, 7, 8, 10));
    EXPECT_LT(G2Time(2023, 12, 31, 23, 59, 59), G2Time(2024, 1, 1, 0, 0, 0));
    EXPECT_EQ(G2Time(2024, 3, 5, 7, 8, 9), t);
}

TEST(Time, ValidityOfRawPackedValues) {
    // Day 0 and 1970-02-30 fit their bits but are not dates.
    EXPECT_FALSE(G2Time::fromPackedValue((1u << 22) | (0u << 17)).isValid());
    EXPECT_FALSE(G2Time::fromPackedValue((2u << 22) | (30u << 17)).isValid());
    EXPECT_TRUE(G2Time::fromPackedValue((2u << 22) | (28u << 17)).isValid());
    // Hour 24 fits its five bits.
    EXPECT_FALSE(G2Time::fromPackedValue((1u << 22) | (1u << 17) | (24u << 12)).isValid());
    // An invalid packed value prints its raw fields.
    EXPECT_EQ(text(G2Time::fromPackedValue((2u << 22) | (30u << 17) | (24u << 12))), "1970-02-30 24:00:00");
}

TEST(Time, LeapYearsAndMonthLengths) {
    EXPECT_TRUE(G2Time::isLeapYear(2000));
    EXPECT_TRUE(G2Time::isLeapYear(2024));
    EXPECT_FALSE(G2Time::isLeapYear(1900));
    EXPECT_FALSE(G2Time::isLeapYear(2023));
    const int common[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m) {
        EXPECT_EQ(G2Time::daysInMonth(2023, m), common[m - 1]);
        EXPECT_EQ(G2Time::daysInMonth(2024, m), m == 2 ? 29 : common[m - 1]);
    }
}

TEST(TimeDeathTest, DaysInMonthAssertsOnMonth) {
    OvixTest::TempCrashDir dumps;
    EXPECT_DEATH(G2Time::daysInMonth(2024, 13),
                 "G2ASSERT\\(1 <= month && month <= 12, \\) - Ovix::G2Time::daysInMonth \\(G2Time\\.cpp,");
    EXPECT_DEATH(G2Time::daysInMonth(2024, 0), "G2ASSERT\\(1 <= month && month <= 12, \\)");
}

TEST(Time, ProtocolTimeUnpacking) {
    const auto pack = [](unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
        return y | (mo << 6) | (d << 10) | (h << 15) | (mi << 20) | (s << 26);
    };
    EXPECT_EQ(text(G2Time::fromPackedTime(pack(0, 1, 1, 0, 0, 0))), "2000-01-01 00:00:00");
    EXPECT_EQ(text(G2Time::fromPackedTime(pack(24, 3, 5, 7, 8, 9))), "2024-03-05 07:08:09");
    EXPECT_EQ(text(G2Time::fromPackedTime(pack(33, 12, 31, 23, 59, 59))), "2033-12-31 23:59:59");
    EXPECT_FALSE(G2Time::fromPackedTime(pack(34, 1, 1, 0, 0, 0)).isValid());
    EXPECT_FALSE(G2Time::fromPackedTime(pack(23, 2, 29, 0, 0, 0)).isValid());
    EXPECT_FALSE(G2Time::fromPackedTime(pack(24, 1, 1, 0, 0, 63)).isValid());
    EXPECT_FALSE(G2Time::fromPackedTime(0).isValid());  // month 0
}

TEST(Time, CalendarSecondsAreZoneFree) {
    struct Case {
        G2Time time;
        std::int32_t seconds;
    };
    const Case cases[] = {
        {G2Time(1970, 1, 1, 0, 0, 0), 0},
        {G2Time(1970, 1, 2, 0, 0, 1), 86401},
        {G2Time(2000, 1, 1, 0, 0, 0), 946684800},
        {G2Time(2024, 3, 1, 0, 0, 0), 1709251200},
        {G2Time(2032, 12, 31, 23, 59, 59), 1988150399},
        // Year field 63 is computed exactly.
        {G2Time(2033, 12, 31, 23, 59, 59), 2019686399},
    };
    for (const char* zone : {kUtc, kSeoul, kNewYork}) {
        ZoneScope scope(zone);
        for (const auto& c : cases) {
            EXPECT_EQ(c.time.toCalendarSeconds(), c.seconds) << text(c.time) << " in " << zone;
        }
    }
}

TEST(Time, AddingASpanIsCalendarArithmetic) {
    for (const char* zone : {kUtc, kSeoul, kNewYork}) {
        ZoneScope scope(zone);
        EXPECT_EQ(text(G2Time(2000, 1, 31, 23, 0, 0) + G2TimeSpan(0, 2, 0, 0)), "2000-02-01 01:00:00") << zone;
        // Across a daylight-saving change of the zone nothing shifts.
        EXPECT_EQ(text(G2Time(2024, 3, 9, 12, 0, 0) + G2TimeSpan(1, 0, 0, 0)), "2024-03-10 12:00:00") << zone;
        EXPECT_EQ(text(G2Time(2024, 3, 1, 0, 0, 0) + G2TimeSpan(-1, 0, 0, -1)), "2024-02-28 23:59:59") << zone;
        EXPECT_EQ(text(G2Time(2024, 12, 31, 23, 59, 59) + G2TimeSpan(0, 0, 0, 1)), "2025-01-01 00:00:00") << zone;
        // Leaving 1970-2033 gives the invalid time.
        EXPECT_FALSE((G2Time(1970, 1, 1, 0, 0, 0) + G2TimeSpan(0, 0, 0, -1)).isValid()) << zone;
        EXPECT_FALSE((G2Time(2033, 12, 31, 23, 59, 59) + G2TimeSpan(0, 0, 0, 1)).isValid()) << zone;
    }
}

TEST(Time, UtcSecondsConversion) {
    G2Time t;
    t.setFromUtcSeconds(946684800);
    EXPECT_EQ(text(t), "2000-01-01 00:00:00");
    t.setFromUtcSeconds(0);
    EXPECT_EQ(text(t), "1970-01-01 00:00:00");
    t.setFromUtcSeconds(-1);
    EXPECT_FALSE(t.isValid());
    // Past 2038 with a 64-bit time value: a real date, but beyond 2033.
    t.setFromUtcSeconds(4102444800LL);  // 2100-01-01
    EXPECT_FALSE(t.isValid());
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeInZone, ::testing::Values(kUtc, kSeoul, kNewYork));

TEST_P(TimeInZone, LocalSecondsRoundTrip) {
    // Each value converts to local time and back to the same time value.
    for (std::int64_t t : {18000LL, 104399LL, 951782400LL, 1709251200LL, 1710054000LL, 2019600000LL}) {
        const G2Time local(t);
        ASSERT_TRUE(local.isValid()) << t;
        EXPECT_EQ(local.toTimeT(), t) << text(local);
        EXPECT_EQ(G2Time(local.toTimeT()), local);
    }
}

TEST(Time, LocalConversionsFollowTheZone) {
    {
        ZoneScope scope(kUtc);
        EXPECT_EQ(text(G2Time(static_cast<std::int64_t>(0))), "1970-01-01 00:00:00");
        EXPECT_EQ(G2Time(2000, 1, 1, 0, 0, 0).toTimeT(), 946684800);
    }
    {
        ZoneScope scope(kSeoul);
        EXPECT_EQ(text(G2Time(static_cast<std::int64_t>(0))), "1970-01-01 09:00:00");
        EXPECT_EQ(G2Time(2000, 1, 1, 9, 0, 0).toTimeT(), 946684800);
    }
    {
        ZoneScope scope(kNewYork);
        EXPECT_EQ(text(G2Time(static_cast<std::int64_t>(946684800))), "1999-12-31 19:00:00");
        // Summer: daylight saving applies (UTC-4).
        EXPECT_EQ(G2Time(2024, 7, 1, 8, 0, 0).toTimeT(), 1719835200);
        // Local midnight of the first day is five hours into the epoch.
        EXPECT_EQ(G2Time(1970, 1, 1, 0, 0, 0).toTimeT(), 18000);
    }
}

TEST(Time, SkippedWallClockTimeIsNormalised) {
    ZoneScope scope(kNewYork);
    // 02:30 does not exist on 2024-03-10 in New York; mktime moves it on.
    const G2Time skipped(2024, 3, 10, 2, 30, 0);
    ASSERT_TRUE(skipped.isValid());
    EXPECT_EQ(text(skipped), "2024-03-10 03:30:00");
    EXPECT_EQ(skipped.toTm().tm_hour, 3);
    // The fields themselves are kept.
    EXPECT_EQ(skipped.hour(), 2);
}

TEST(Time, DayOfWeek) {
    for (const char* zone : {kUtc, kSeoul, kNewYork}) {
        ZoneScope scope(zone);
        EXPECT_EQ(G2Time(1970, 1, 1, 12, 0, 0).dayOfWeek(), 4) << zone;  // Thursday
        EXPECT_EQ(G2Time(2024, 3, 5, 7, 8, 9).dayOfWeek(), 2) << zone;   // Tuesday
        EXPECT_EQ(G2Time(2024, 3, 10, 0, 0, 0).dayOfWeek(), 0) << zone;  // Sunday
    }
}

TEST(Time, NowIsTheCurrentLocalTime) {
    ZoneScope scope(kSeoul);
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    const G2Time now = G2Time::now();
    const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
    ASSERT_TRUE(now.isValid());
    EXPECT_GE(now.toTimeT(), before);
    EXPECT_LE(now.toTimeT(), after);
}

TEST(Time, ArchiveForm) {
    G2MemoryStream stream(64, true);
    G2Archive out;
    out.attach(stream, true);
    out.writeObject(5, G2Time(2024, 3, 5, 7, 8, 9));
    out.writeObject(6, G2Time());

    stream.seek(0);
    G2Archive in;
    in.attach(stream, false);
    in.pathInto(5);
    std::uint32_t packed = 0;
    ASSERT_TRUE(in.readUInt32(1, packed));
    EXPECT_EQ(packed, G2Time(2024, 3, 5, 7, 8, 9).packedValue());
    in.pathOut();

    G2Time a;
    G2Time b(2000, 1, 1, 0, 0, 0);
    ASSERT_TRUE(in.readObject(5, a));
    ASSERT_TRUE(in.readObject(6, b));
    EXPECT_EQ(a, G2Time(2024, 3, 5, 7, 8, 9));
    EXPECT_EQ(b.packedValue(), G2Time::kInvalid);

    // No validity check on reading; an absent item leaves the value.
    G2MemoryStream raw(64, true);
    G2Archive odd;
    odd.attach(raw, true);
    odd.writeUInt32(1, 0xFFFFFFFFu);
    odd.addPath(2);
    raw.seek(0);
    G2Archive back;
    back.attach(raw, false);
    G2Time t(2024, 1, 1, 0, 0, 0);
    t.read(back);
    EXPECT_EQ(t.packedValue(), 0xFFFFFFFFu);
    back.pathInto(2);
    t.read(back);
    EXPECT_EQ(t.packedValue(), 0xFFFFFFFFu);
}

TEST(Time, RawForm) {
    const G2Time t(2024, 3, 5, 7, 8, 9);
    for (std::uint8_t order : {0, 1}) {
        G2MemoryStream stream(16, true);
        stream.setByteOrder(order);
        t.writeRaw(stream);
        ASSERT_EQ(stream.size(), 4u);
        const std::uint32_t v = t.packedValue();
        const std::uint8_t* b = stream.buffer();
        if (order == 0) {
            EXPECT_EQ(b[0], v & 0xFF);
            EXPECT_EQ(b[3], v >> 24);
        } else {
            EXPECT_EQ(b[0], v >> 24);
            EXPECT_EQ(b[3], v & 0xFF);
        }
        stream.seek(0);
        G2Time back;
        back.readRaw(stream);
        EXPECT_EQ(back, t);
    }
}
