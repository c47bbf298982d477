#pragma once
// A device's answer to a remote check: four byte lists, a text, two times and
// six single bytes, named after their tags; their meaning is the device's.

#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"

namespace Ovix {

class G2RemoteCheck : public G2Record<G2RemoteCheck> {
public:
    static const G2RecordLayout& recordLayout();

    std::vector<std::uint8_t> list20;
    std::vector<std::uint8_t> list21;
    std::vector<std::uint8_t> list23;
    std::vector<std::uint8_t> list24;
    std::uint8_t byte22 = 0;
    G2String text25;
    G2Time time26;
    G2Time time27;
    std::uint8_t byte28 = 0;
    std::uint8_t byte29 = 0;
    std::uint8_t byte30 = 0;
    std::uint8_t byte31 = 0;
    std::uint8_t byte32 = 0;
};

}  // namespace Ovix
