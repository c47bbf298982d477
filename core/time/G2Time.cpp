#include "core/time/G2Time.h"

#include <ctime>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/runtime/G2Assert.h"
#include "core/text/G2String.h"
#include "core/time/G2TimeFormatter.h"
#include "core/time/G2TimeSpan.h"

namespace Ovix {

namespace {

constexpr std::uint32_t pack(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                             std::uint32_t minute, std::uint32_t second) {
    return ((year - 1970u) << 26) | (month << 22) | (day << 17) | (hour << 12) | (minute << 6) | second;
}

// Days before each month of a common year.
constexpr std::int32_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

std::tm brokenDownFields(const G2Time& time) {
    std::tm tm{};
    tm.tm_year = time.year() - 1900;
    tm.tm_mon = time.month() - 1;
    tm.tm_mday = time.day();
    tm.tm_hour = time.hour();
    tm.tm_min = time.minute();
    tm.tm_sec = time.second();
    tm.tm_isdst = -1;  // let the C library decide daylight saving
    return tm;
}

// The format of toString, joined from the conversion strings once.
const G2TimeFormatter& textFormatter() {
    static const G2TimeFormatter formatter(G2String::formatted(
        u"%@-%@-%@ %@:%@:%@", G2String(u"%Y"), G2String(u"%m"), G2String(u"%d"), G2String(u"%H"),
        G2String(u"%M"), G2String(u"%S")));
    return formatter;
}

}  // namespace

G2Time::G2Time(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour, std::int32_t minute,
               std::int32_t second) {
    set(year, month, day, hour, minute, second);
}

G2Time::G2Time(std::int64_t t) {
    setFromLocalSeconds(t);
}

G2Time::~G2Time() = default;

G2Time G2Time::now() {
    return G2Time(static_cast<std::int64_t>(std::time(nullptr)));
}

G2Time G2Time::fromPackedTime(std::uint32_t packed) {
    const auto field = [packed](unsigned shift, unsigned bits) {
        return static_cast<std::int32_t>((packed >> shift) & ((1u << bits) - 1u));
    };
    return G2Time(field(0, 6) + 2000, field(6, 4), field(10, 5), field(15, 5), field(20, 6), field(26, 6));
}

G2Time G2Time::fromPackedValue(std::uint32_t packed) {
    G2Time time;
    time.value_ = packed;
    return time;
}

void G2Time::set(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour, std::int32_t minute,
                 std::int32_t second) {
    // Unsigned range checks: negative values fail them.
    const auto within = [](std::int32_t value, std::uint32_t low, std::uint32_t high) {
        return static_cast<std::uint32_t>(value) - low <= high - low;
    };
    if (within(year - 1970, 0, 63) && within(month, 1, 12) && day >= 1 && day <= daysInMonth(year, month) &&
        within(hour, 0, 23) && within(minute, 0, 59) && within(second, 0, 59)) {
        value_ = pack(static_cast<std::uint32_t>(year), static_cast<std::uint32_t>(month),
                      static_cast<std::uint32_t>(day), static_cast<std::uint32_t>(hour),
                      static_cast<std::uint32_t>(minute), static_cast<std::uint32_t>(second));
    } else {
        value_ = kInvalid;
    }
}

bool G2Time::isValid() const {
    const std::int32_t m = month();
    if (m < 1 || m > 12) return false;
    const std::int32_t d = day();
    if (d == 0 || d > daysInMonth(year(), m)) return false;
    return hour() <= 23 && minute() <= 59 && second() <= 59;
}

std::int32_t G2Time::daysInMonth(std::int32_t year, std::int32_t month) {
    G2ASSERT(1 <= month && month <= 12, u"");
    static constexpr std::int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) return 29;
    return kDays[month - 1];
}

bool G2Time::isLeapYear(std::int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int64_t G2Time::toTimeT() const {
    std::tm tm = brokenDownFields(*this);
    const std::time_t t = std::mktime(&tm);
    return static_cast<std::int64_t>(t);
}

std::tm G2Time::toTm() const {
    std::tm tm = brokenDownFields(*this);
    std::mktime(&tm);
    return tm;
}

std::int32_t G2Time::dayOfWeek() const {
    return toTm().tm_wday;
}

std::int32_t G2Time::toCalendarSeconds() const {
    // Every year field, 63 (2033) included, is computed exactly.
    const std::int32_t y = year();
    std::int32_t monthIndex = month() - 1;
    if (monthIndex < 0) monthIndex = 0;
    if (monthIndex > 11) monthIndex = 11;
    std::int32_t leapDays = 0;
    for (std::int32_t i = 1970; i < y; ++i) {
        if (isLeapYear(i)) ++leapDays;
    }
    std::int32_t days = 365 * (y - 1970) + leapDays + kDaysBeforeMonth[monthIndex];
    if (monthIndex > 1 && isLeapYear(y)) ++days;
    // The fields are bounded by their bits, so this stays below 2^31.
    const std::uint32_t seconds =
        ((static_cast<std::uint32_t>(days + day() - 1) * 24u + static_cast<std::uint32_t>(hour())) * 60u +
         static_cast<std::uint32_t>(minute())) * 60u +
        static_cast<std::uint32_t>(second());
    return static_cast<std::int32_t>(seconds);
}

void G2Time::setFromUtcSeconds(std::int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    if (gmtime_r(&tt, &tm) == nullptr) {
        setInvalid();
        return;
    }
    set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void G2Time::setFromLocalSeconds(std::int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    if (localtime_r(&tt, &tm) == nullptr) {
        setInvalid();
        return;
    }
    set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

G2Time G2Time::operator+(const G2TimeSpan& span) const {
    // Sum in 32 bits, as the calendar seconds and the span total are.
    const std::uint32_t sum =
        static_cast<std::uint32_t>(toCalendarSeconds()) + static_cast<std::uint32_t>(span.totalSeconds());
    G2Time result;
    result.setFromUtcSeconds(static_cast<std::int32_t>(sum));
    return result;
}

void G2Time::write(G2Archive& archive) const {
    archive.writeUInt32(1, value_, G2Archive::noName());
}

void G2Time::read(G2Archive& archive) {
    archive.readUInt32(1, value_);
}

void G2Time::writeRaw(G2Stream& stream) const {
    stream.writeUInt32(value_);
}

void G2Time::readRaw(G2Stream& stream) {
    value_ = stream.readUInt32();
}

G2String G2Time::toString() const {
    if (isValid()) {
        return textFormatter().formatTime(*this);
    }
    return G2String::formatted(u"%04d-%02d-%02d %02d:%02d:%02d", year(), month(), day(), hour(), minute(),
                               second());
}

}  // namespace Ovix
