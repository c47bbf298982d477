// File-transfer pieces and the raw payload record.

#include "records/maintenance/G2FileTransferRecords.h"

#include "core/archive/G2Archive.h"
#include "core/record/G2RecordFields.h"

namespace Ovix {

using namespace G2RecordKit;

namespace {

// Write-only step: the count is taken from data.size() at write time, so it always matches the
// bytes sent, and with no reader an incoming field 4 is never stored.
void writeChunkLength(const G2FileTransferChunkData& chunk, G2Archive& archive) {
    archive.writeUInt32(4, chunk.length());
}

}  // namespace

const G2RecordLayout& G2FileTransferChunkData::recordLayout() {
    using C = G2FileTransferChunkData;
    // The length step sits between tags 3 and 5, so the sender's count goes out as tag 4 beside
    // the other numbered fields; the bytes themselves are tag 6.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::byte1>(1),
        text<&C::text2>(2),
        uint64<&C::number3>(3),
        step<&writeChunkLength, nullptr>(),
        boolean<&C::flag5>(5),
        numbers<&C::data>(6).reset(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2FileTransferChunkData", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2FileTransferNotice::recordLayout() {
    using C = G2FileTransferNotice;
    static constexpr G2RecordField kFields[] = {uint8<&C::byte1>(1), text<&C::text2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2FileTransferNotice", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2FileTransferChunkAck::recordLayout() {
    // No field list: the acknowledgement adds nothing to tags 1 and 2 of its G2FileTransferNotice
    // base, and the two cancel records below are built the same way.
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2FileTransferChunkAck>(u"G2FileTransferChunkAck", G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2FileTransferCancelRequest::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2FileTransferCancelRequest>(u"G2FileTransferCancelRequest", G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2FileTransferCancelResponse::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2FileTransferCancelResponse>(u"G2FileTransferCancelResponse", G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2ThirdPartyRawProtocol::recordLayout() {
    using C = G2ThirdPartyRawProtocol;
    // Unlike the chunk's data, this payload carries writeEmpty(), so tag 3 is marked for writing
    // even when the byte vector is empty.
    static constexpr G2RecordField kFields[] = {
        uint16<&C::word1>(1),
        int32<&C::number2>(2),
        numbers<&C::data>(3).writeEmpty().reset(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2ThirdPartyRawProtocol", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

}  // namespace Ovix
