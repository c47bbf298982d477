#pragma once
// The status of a desktop camera (packet 356): a list of byte values.

#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"

namespace Ovix {

class G2DesktopCameraStatus : public G2Record<G2DesktopCameraStatus> {
public:
    static const G2RecordLayout& recordLayout();

    std::vector<std::uint8_t> values;
};

}  // namespace Ovix
