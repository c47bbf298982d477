#pragma once
// A set of camera channels named at once by a message.

#include <cstdint>
#include <set>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2ChannelSet : public G2Record<G2ChannelSet> {
public:
    static const G2RecordLayout& recordLayout();

    // "{1, 2, 3}"
    G2String toString() const override;

    std::set<std::int32_t> channels;
};

}  // namespace Ovix
