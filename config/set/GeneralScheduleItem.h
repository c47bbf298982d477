#pragma once
// The base record of the time-schedule items of several sections: a day and
// a time span. A subclass lists its own fields and writes them first
// (its layout says kBaseAfter); the three items of the base follow.

#include <cstdint>

#include "core/record/G2Record.h"

namespace Ovix {

class GeneralScheduleItem : public G2Record<GeneralScheduleItem> {
public:
    static const G2RecordLayout& recordLayout();

    // Day 255, Begin 0, End 0, as after construction.
    void reset();

    std::uint8_t day = 255;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

}  // namespace Ovix
