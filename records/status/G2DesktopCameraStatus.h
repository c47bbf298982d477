#pragma once
// The status of a desktop camera (packet 356): a list of byte values.

#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"

namespace Ovix {

class G2DesktopCameraStatus : public G2Record<G2DesktopCameraStatus> {
public:
    G2DesktopCameraStatus() = default;
    // Tag 1 UINT8 array, only when not empty; a present item replaces the
    // list, an absent one keeps it.
    static const G2RecordLayout& recordLayout();

    std::vector<std::uint8_t> values;
};

}  // namespace Ovix
