#pragma once
// Setup data of older devices that a recorder relays for a device behind it:
// opaque blocks with a few numbers, carried unchanged.

#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix::LegacySetup {

class LegacySetupSection : public G2Record<LegacySetupSection> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t code = 0;
    std::uint32_t parameter = 0;
    std::vector<std::uint8_t> data;
};

class OstraSetupRelayUpgrade : public G2Record<OstraSetupRelayUpgrade> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t kind = 0;
    std::int32_t value1 = 0;
    std::vector<std::uint8_t> data;
    // An attached block is written even when empty; a read that finds the
    // block's item attaches it.
    bool dataAttached = false;
    std::int32_t value2 = 0;
    bool flag = false;
    std::int32_t value3 = 0;
    G2String text;
};

}  // namespace Ovix::LegacySetup
