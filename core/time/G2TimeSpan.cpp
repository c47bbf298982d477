#include "core/time/G2TimeSpan.h"

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/runtime/G2Assert.h"
#include "core/text/G2String.h"

namespace Ovix {

G2TimeSpan::G2TimeSpan(std::int32_t days, std::int32_t hours, std::int32_t minutes, std::int32_t seconds) {
    set(days, hours, minutes, seconds);
}

G2TimeSpan::~G2TimeSpan() = default;

void G2TimeSpan::set(std::int32_t days, std::int32_t hours, std::int32_t minutes, std::int32_t seconds) {
    G2ASSERT(-24 < hours && hours < 24, u"invalid value");
    G2ASSERT(-60 < minutes && minutes < 60, u"invalid value");
    G2ASSERT(-60 < seconds && seconds < 60, u"invalid value");
    days_ = days;
    hours_ = hours;
    minutes_ = minutes;
    seconds_ = seconds;
}

void G2TimeSpan::setTotalSeconds(std::int32_t s) {
    // C++ division truncates toward zero, as the split requires.
    days_ = s / 86400;
    hours_ = (s / 3600) % 24;
    minutes_ = (s / 60) % 60;
    seconds_ = s % 60;
}

std::int32_t G2TimeSpan::totalSeconds() const {
    // 32-bit arithmetic that wraps instead of overflowing.
    const std::uint32_t total = static_cast<std::uint32_t>(days_) * 86400u +
                                static_cast<std::uint32_t>(hours_) * 3600u +
                                static_cast<std::uint32_t>(minutes_) * 60u + static_cast<std::uint32_t>(seconds_);
    return static_cast<std::int32_t>(total);
}

void G2TimeSpan::write(G2Archive& archive) const {
    archive.writeUInt32(1, static_cast<std::uint32_t>(totalSeconds()), G2Archive::noName());
}

void G2TimeSpan::read(G2Archive& archive) {
    std::uint32_t total = 0;
    if (archive.readUInt32(1, total)) {
        setTotalSeconds(static_cast<std::int32_t>(total));
    }
}

void G2TimeSpan::writeRaw(G2Stream& stream) const {
    stream.writeUInt32(static_cast<std::uint32_t>(totalSeconds()));
}

void G2TimeSpan::readRaw(G2Stream& stream) {
    setTotalSeconds(static_cast<std::int32_t>(stream.readUInt32()));
}

G2String G2TimeSpan::toString() const {
    return G2String::formatted(u"%d-%d:%d:%d (total %d seconds)", days_, hours_, minutes_, seconds_,
                               totalSeconds());
}

}  // namespace Ovix
