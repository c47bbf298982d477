#pragma once
// A signed duration in days, hours, minutes and seconds.

#include <cstdint>

#include "core/object/G2Object.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2TimeSpan : public G2Object {
public:
    G2TimeSpan() = default;
    // set(days, hours, minutes, seconds).
    G2TimeSpan(std::int32_t days, std::int32_t hours, std::int32_t minutes, std::int32_t seconds);
    G2TimeSpan(const G2TimeSpan&) = default;
    G2TimeSpan& operator=(const G2TimeSpan&) = default;
    ~G2TimeSpan() override;

    // Asserts that hours, minutes and seconds lie strictly inside (-24, 24),
    // (-60, 60) and (-60, 60); days are not checked.
    void set(std::int32_t days, std::int32_t hours, std::int32_t minutes, std::int32_t seconds);
    // Splits s with division truncating toward zero, so every part takes the
    // sign of s (-90 gives 0, 0, -1, -30).
    void setTotalSeconds(std::int32_t seconds);

    std::int32_t days() const { return days_; }
    std::int32_t hours() const { return hours_; }
    std::int32_t minutes() const { return minutes_; }
    std::int32_t seconds() const { return seconds_; }
    // days x 86400 + hours x 3600 + minutes x 60 + seconds, in 32 bits.
    std::int32_t totalSeconds() const;

    friend bool operator==(const G2TimeSpan& a, const G2TimeSpan& b) {
        return a.days_ == b.days_ && a.hours_ == b.hours_ && a.minutes_ == b.minutes_ &&
               a.seconds_ == b.seconds_;
    }

    // Archive: item 1 = the total as UINT32 (two's complement); raw: the same u32.
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    void writeRaw(G2Stream& stream) const override;
    void readRaw(G2Stream& stream) override;
    // "days-hours:minutes:seconds (total n seconds)"
    G2String toString() const override;

private:
    std::int32_t days_ = 0;
    std::int32_t hours_ = 0;
    std::int32_t minutes_ = 0;
    std::int32_t seconds_ = 0;
};

}  // namespace Ovix
