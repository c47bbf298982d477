// Time formatter: conversions handed to strftime, the am/pm designators,
// literal text, "%%", the fatal unknown conversion, and the serialised forms.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"
#include "core/time/G2TimeFormatter.h"

using Ovix::G2Archive;
using Ovix::G2MemoryStream;
using Ovix::G2String;
using Ovix::G2Time;
using Ovix::G2TimeFormatter;

namespace {

class TimeFormat : public ::testing::Test {
protected:
    TimeFormat() {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }
};

// A formatter with its own designators, which only the archive form can fill.
G2TimeFormatter withDesignators(const G2String& format, const G2String& am, const G2String& pm) {
    G2MemoryStream stream(128, true);
    G2Archive out;
    out.attach(stream, true);
    out.writeObject(1, format);
    out.writeObject(2, am);
    out.writeObject(3, pm);
    stream.seek(0);
    G2Archive in;
    in.attach(stream, false);
    G2TimeFormatter formatter(u"");
    formatter.read(in);
    return formatter;
}

std::u16string run(const G2TimeFormatter& f, const G2Time& t) {
    return f.formatTime(t).str();
}

}  // namespace

TEST_F(TimeFormat, Conversions) {
    struct Case {
        const char16_t* format;
        G2Time time;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"%Y-%m-%d %H:%M:%S", G2Time(2024, 3, 5, 7, 8, 9), u"2024-03-05 07:08:09"},
        {u"100%% %d", G2Time(2024, 3, 5, 7, 8, 9), u"100% 05"},
        {u"%%%d%%", G2Time(2024, 3, 5, 7, 8, 9), u"%05%"},
        {u"no conversions here", G2Time(2024, 3, 5, 7, 8, 9), u"no conversions here"},
        {u"", G2Time(2024, 3, 5, 7, 8, 9), u""},
        {u"%I:%M %p", G2Time(2024, 3, 5, 13, 5, 0), u"01:05 PM"},
        {u"%I:%M %p", G2Time(2024, 3, 5, 0, 5, 0), u"12:05 AM"},
        {u"%a %b %j %y", G2Time(2024, 3, 5, 7, 8, 9), u"Tue Mar 065 24"},
        // Literal text outside ASCII passes through unchanged.
        {u"\u6642\u523b %H\u6642", G2Time(2024, 3, 5, 7, 8, 9), u"\u6642\u523b 07\u6642"},
        // Characters between '%' and the set character belong to the conversion.
        {u"%-d.%-m", G2Time(2024, 3, 5, 7, 8, 9), u"5.3"},
    };
    for (const auto& c : cases) {
        const G2TimeFormatter f(c.format);
        EXPECT_EQ(run(f, c.time), std::u16string(c.expected)) << G2String(c.format).toNarrow();
    }
}

TEST_F(TimeFormat, FlaggedConversionGoesToTheLibraryWhole) {
    // "%#d" is one conversion; the C library decides its text.
    const G2TimeFormatter f(u"[%#d]");
    const std::u16string out = run(f, G2Time(2024, 3, 5, 7, 8, 9));
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.front(), u'[');
    EXPECT_EQ(out.back(), u']');
    EXPECT_NE(out.find(u'5'), std::u16string::npos);
}

TEST_F(TimeFormat, OwnDesignators) {
    const auto f = withDesignators(u"%I:%M %p", u"AM.", u"PM.");
    EXPECT_EQ(run(f, G2Time(2024, 3, 5, 13, 5, 0)), u"01:05 PM.");
    EXPECT_EQ(run(f, G2Time(2024, 3, 5, 11, 59, 0)), u"11:59 AM.");
    EXPECT_EQ(run(f, G2Time(2024, 3, 5, 12, 0, 0)), u"12:00 PM.");
    // Only one designator given: the other comes from the library.
    const auto onlyAm = withDesignators(u"%p", u"\uc624\uc804", u"");
    EXPECT_EQ(run(onlyAm, G2Time(2024, 3, 5, 1, 0, 0)), u"\uc624\uc804");
    EXPECT_EQ(run(onlyAm, G2Time(2024, 3, 5, 23, 0, 0)), u"PM");
}

TEST_F(TimeFormat, TimeTextUsesTheFormatter) {
    EXPECT_EQ(G2Time(2024, 3, 5, 7, 8, 9).toString().str(), u"2024-03-05 07:08:09");
    EXPECT_EQ(G2Time(1970, 1, 1, 0, 0, 0).toString().str(), u"1970-01-01 00:00:00");
}

TEST(TimeFormatDeathTest, UnknownConversionEndsTheProcess) {
    EXPECT_DEATH(G2TimeFormatter(u"abc %Q").formatTime(G2Time(2024, 3, 5, 7, 8, 9)),
                 "Ovix::G2TimeFormatter::formatTime\\(\\): Unknown type \"%Q\"");
    EXPECT_DEATH(G2TimeFormatter(u"100%").formatTime(G2Time(2024, 3, 5, 7, 8, 9)),
                 "Ovix::G2TimeFormatter::formatTime\\(\\): Unknown type \"%\"");
}

TEST_F(TimeFormat, SerialisedForms) {
    const auto f = withDesignators(u"%H:%M", u"am", u"pm");
    EXPECT_EQ(f.format().str(), u"%H:%M");
    EXPECT_EQ(f.toString().str(), u"format=\"%H:%M\", am=\"am\", pm=\"pm\"");

    G2MemoryStream raw(64, true);
    f.writeRaw(raw);
    // Three packed strings: 2-byte length and UTF-8 bytes each.
    EXPECT_EQ(raw.size(), 2u + 5u + 2u + 2u + 2u + 2u);
    raw.seek(0);
    G2TimeFormatter back(u"");
    back.readRaw(raw);
    EXPECT_EQ(back.toString().str(), f.toString().str());

    // An absent tag leaves its field.
    G2MemoryStream stream(64, true);
    G2Archive out;
    out.attach(stream, true);
    out.writeObject(2, G2String(u"x"));
    stream.seek(0);
    G2Archive in;
    in.attach(stream, false);
    G2TimeFormatter partial(u"%S");
    partial.read(in);
    EXPECT_EQ(partial.toString().str(), u"format=\"%S\", am=\"x\", pm=\"\"");
}
