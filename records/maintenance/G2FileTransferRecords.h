#pragma once
// Moving a file in pieces between the two ends of a session, and the opaque
// payload of another protocol carried across a session.

#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

// One piece of a file. The byte count sent beside the bytes is the sender's
// statement only: a reader counts the bytes that really came.
class G2FileTransferChunkData : public G2Record<G2FileTransferChunkData> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t length() const { return static_cast<std::uint32_t>(data.size()); }

    std::uint8_t byte1 = 0;
    G2String text2;
    std::uint64_t number3 = 0;
    bool flag5 = false;
    std::vector<std::uint8_t> data;
};

// The answer to a piece, and the two halves of a cancel.
class G2FileTransferNotice : public G2Record<G2FileTransferNotice> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t byte1 = 0;
    G2String text2;
};

class G2FileTransferChunkAck : public G2Record<G2FileTransferChunkAck, G2FileTransferNotice> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2FileTransferCancelRequest : public G2Record<G2FileTransferCancelRequest, G2FileTransferNotice> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2FileTransferCancelResponse : public G2Record<G2FileTransferCancelResponse, G2FileTransferNotice> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2ThirdPartyRawProtocol : public G2Record<G2ThirdPartyRawProtocol> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t word1 = 0;
    std::int32_t number2 = -1;
    std::vector<std::uint8_t> data;
};

}  // namespace Ovix
