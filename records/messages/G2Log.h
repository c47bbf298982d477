#pragma once
// One log record of a device: a byte, a list of type codes, a text per code
// and a time. Its raw form counts the codes and the texts in one byte each, so
// a log with more than 255 of either cannot be written in it.

#include <cstdint>
#include <map>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"

namespace Ovix {

class G2Log : public G2Record<G2Log> {
public:
    static const G2RecordLayout& recordLayout();

    // One line per type code in list order: "type=<code>, " with the code's
    // text as "data=<text>" when there is one.
    G2String toString() const override;

    std::uint8_t byte1 = 16;
    std::vector<std::uint32_t> types;
    std::map<std::uint32_t, G2String> dataByType;
    G2Time time5;
};

}  // namespace Ovix
