#pragma once
// Recorder failover: a command with an opaque data block, and the failover
// status of each channel. The codes, the block and the status values are the
// device's.

#include <cstdint>
#include <map>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2NvrFailoverCommand : public G2Record<G2NvrFailoverCommand> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t commandCode = 0;
    std::uint32_t parameter = 0;
    std::vector<std::uint8_t> data;
};

class G2NvrFailoverChannelStatus : public G2Record<G2NvrFailoverChannelStatus> {
public:
    static const G2RecordLayout& recordLayout();

    G2String text;
    std::int8_t status = 0;
};

class G2NvrFailoverStatus : public G2Record<G2NvrFailoverStatus> {
public:
    static const G2RecordLayout& recordLayout();

    std::map<std::int32_t, G2NvrFailoverChannelStatus> channels;
};

}  // namespace Ovix
