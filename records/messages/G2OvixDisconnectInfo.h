#pragma once
// A device's statement of why it refuses or ends a session: a reason in the
// numbering of the session's close reasons (0 = none), a time, a further
// value, texts and bytes carried as they are.

#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"

namespace Ovix {

class G2OvixDisconnectInfo : public G2Record<G2OvixDisconnectInfo> {
public:
    static const G2RecordLayout& recordLayout();

    // Reason 0, the invalid time, auxValue 0, no texts; the bytes stay.
    void clear();

    std::int32_t reason = 0;
    G2Time time;
    std::uint32_t auxValue = 0;
    std::vector<G2String> texts;
    std::vector<std::uint8_t> extraBytes;
};

}  // namespace Ovix
