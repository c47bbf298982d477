#pragma once
// Wall-clock calendar time to the second, packed into 32 bits, without a time
// zone of its own.
//
// Packed layout (unsigned 32-bit):
//   bits 0-5 second, 6-11 minute, 12-16 hour, 17-21 day, 22-25 month,
//   26-31 year - 1970 (years 1970 to 2033).
// Because the fields sit from the year down to the second, comparing valid
// packed values as unsigned integers orders them chronologically.

#include <compare>
#include <cstdint>
#include <ctime>

#include "core/object/G2Object.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2TimeSpan;

class G2Time : public G2Object {
public:
    // The invalid time: month 13, day 0, hour 25, minute 61, second 61 of 1970.
    static constexpr std::uint32_t kInvalid = 0x3419F7Du;

    // The invalid time.
    G2Time() = default;
    // set(year, month, day, hour, minute, second).
    G2Time(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour, std::int32_t minute,
           std::int32_t second);
    // setFromLocalSeconds(t): t is a count of seconds since 1970-01-01 00:00 UTC.
    explicit G2Time(std::int64_t t);
    G2Time(const G2Time&) = default;
    G2Time& operator=(const G2Time&) = default;
    ~G2Time() override;

    // The current local wall-clock time.
    static G2Time now();
    // Unpacks the recorder protocol's time packing (bits 0-5 year - 2000, 6-9
    // month, 10-14 day, 15-19 hour, 20-25 minute, 26-31 second) through set.
    static G2Time fromPackedTime(std::uint32_t packed);
    // A time holding exactly this packed value (no validity check).
    static G2Time fromPackedValue(std::uint32_t packed);

    // Stores the fields when they form a real date and time between 1970 and
    // 2033, otherwise the invalid time.
    void set(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour, std::int32_t minute,
             std::int32_t second);
    void setInvalid() { value_ = kInvalid; }
    bool isValid() const;

    // Asserts 1 <= month <= 12.
    static std::int32_t daysInMonth(std::int32_t year, std::int32_t month);
    static bool isLeapYear(std::int32_t year);

    // The fields taken as local wall-clock time (daylight saving decided by the
    // C library), -1 when they cannot be represented.
    std::int64_t toTimeT() const;
    // The broken-down local time as normalised by mktime (weekday included).
    std::tm toTm() const;
    // 0 Sunday .. 6 Saturday.
    std::int32_t dayOfWeek() const;
    // The fields taken as UTC, in seconds since 1970-01-01 00:00, by calendar
    // arithmetic (32 bits).
    std::int32_t toCalendarSeconds() const;
    // gmtime / localtime of t, then set; the invalid time when they fail.
    void setFromUtcSeconds(std::int64_t t);
    void setFromLocalSeconds(std::int64_t t);

    // Plain calendar arithmetic: no time zone or daylight saving enters.
    G2Time operator+(const G2TimeSpan& span) const;

    std::uint32_t packedValue() const { return value_; }
    void setPackedValue(std::uint32_t packed) { value_ = packed; }
    std::int32_t year() const { return static_cast<std::int32_t>(value_ >> 26) + 1970; }
    std::int32_t month() const { return static_cast<std::int32_t>((value_ >> 22) & 0xF); }
    std::int32_t day() const { return static_cast<std::int32_t>((value_ >> 17) & 0x1F); }
    std::int32_t hour() const { return static_cast<std::int32_t>((value_ >> 12) & 0x1F); }
    std::int32_t minute() const { return static_cast<std::int32_t>((value_ >> 6) & 0x3F); }
    std::int32_t second() const { return static_cast<std::int32_t>(value_ & 0x3F); }

    friend bool operator==(const G2Time& a, const G2Time& b) { return a.value_ == b.value_; }
    friend std::strong_ordering operator<=>(const G2Time& a, const G2Time& b) { return a.value_ <=> b.value_; }

    // Archive: item 1 = the packed value (UINT32), read without a validity
    // check; raw: the packed value as u32.
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    void writeRaw(G2Stream& stream) const override;
    void readRaw(G2Stream& stream) override;
    // "YYYY-MM-DD hh:mm:ss"; a packed value that is not valid prints its raw
    // fields (the invalid time prints as 1970-13-00 25:61:61).
    G2String toString() const override;

private:
    std::uint32_t value_ = kInvalid;
};

}  // namespace Ovix
