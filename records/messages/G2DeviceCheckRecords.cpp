// The remote check answer, the log record and the troubleshooting dump
// messages.

#include <cstddef>
#include <cstdint>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"
#include "records/messages/G2Log.h"
#include "records/messages/G2RemoteCheck.h"
#include "records/messages/G2TroubleshootingDump.h"

namespace Ovix {

using namespace G2RecordKit;

namespace {

constexpr std::uint16_t kPlain = G2RecordLayout::kNoRawForm;

// ---- the log's raw form of codes and texts ----------------------------------------------------

constexpr std::size_t kMaxRawCount = 255;

void checkRawCount(std::size_t count) {
    if (count > kMaxRawCount) {
        throw G2RangeException(G2String(u"G2Log::writeRaw"), 0, static_cast<std::int32_t>(kMaxRawCount),
                               static_cast<std::int32_t>(count));
    }
}

// One-byte count of the codes, the codes; only after at least one code, a
// one-byte count of the texts and each text after its code.
void writeCodesRaw(const G2Log& log, G2Stream& stream) {
    checkRawCount(log.types.size());
    if (!log.types.empty()) checkRawCount(log.dataByType.size());
    stream.writeUInt8(static_cast<std::uint8_t>(log.types.size()));
    if (log.types.empty()) return;
    for (const std::uint32_t code : log.types) stream.writeUInt32(code);
    stream.writeUInt8(static_cast<std::uint8_t>(log.dataByType.size()));
    for (const auto& [code, data] : log.dataByType) {
        stream.writeUInt32(code);
        data.writeRaw(stream);
    }
}

// Without codes neither the codes nor the texts are touched.
void readCodesRaw(G2Log& log, G2Stream& stream) {
    const std::uint8_t codes = stream.readUInt8();
    if (codes == 0) return;
    log.types.resize(codes);
    for (std::uint32_t& code : log.types) code = stream.readUInt32();
    const std::uint8_t texts = stream.readUInt8();
    log.dataByType.clear();
    for (std::uint8_t i = 0; i < texts; ++i) {
        const std::uint32_t code = stream.readUInt32();
        G2String data;
        data.readRaw(stream);
        log.dataByType[code] = std::move(data);
    }
}

}  // namespace

// ---- remote check ---------------------------------------------------------------------------------

const G2RecordLayout& G2RemoteCheck::recordLayout() {
    using C = G2RemoteCheck;
    static constexpr G2RecordField kFields[] = {
        numbers<&C::list20>(20).emptyKeeps(),
        numbers<&C::list21>(21).emptyKeeps(),
        uint8<&C::byte22>(22),
        numbers<&C::list23>(23).emptyKeeps(),
        numbers<&C::list24>(24).emptyKeeps(),
        text<&C::text25>(25),
        object<&C::time26>(26),
        object<&C::time27>(27),
        uint8<&C::byte28>(28),
        uint8<&C::byte29>(29),
        uint8<&C::byte30>(30),
        uint8<&C::byte31>(31),
        uint8<&C::byte32>(32),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RemoteCheck", kFields, kPlain);
    return kLayout;
}

// ---- log ----------------------------------------------------------------------------------------------

const G2RecordLayout& G2Log::recordLayout() {
    using C = G2Log;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::byte1>(1),
        numbers<&C::types>(2).reset().archiveOnly(),
        map<&C::dataByType>(3, 4).reset().archiveOnly(),
        rawStep<&writeCodesRaw, &readCodesRaw>(),
        object<&C::time5>(5),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(
        u"G2Log", kFields,
        G2RecordLayout::kSwallowArchiveErrors | G2RecordLayout::kSwallowRawErrors | G2RecordLayout::kWriteErrorsPass);
    return kLayout;
}

G2String G2Log::toString() const {
    G2String out;
    for (const std::uint32_t code : types) {
        out.appendFormat(u"type=%d, ", static_cast<std::int32_t>(code));
        const auto data = dataByType.find(code);
        if (data != dataByType.end()) out.appendFormat(u"data=%@", data->second);
        out.appendFormat(u"\n");
    }
    return out;
}

// ---- troubleshooting dumps ------------------------------------------------------------------------

const G2RecordLayout& G2TroubleshootingDumpMessage::recordLayout() {
    using C = G2TroubleshootingDumpMessage;
    static constexpr G2RecordField kFields[] = {uint8<&C::byte1>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2TroubleshootingDumpMessage", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2TroubleshootingDumpCmdRequest::recordLayout() {
    using C = G2TroubleshootingDumpCmdRequest;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::word2>(2),
        uint32<&C::number3>(3),
        uint32<&C::number4>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2TroubleshootingDumpCmdRequest", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2TroubleshootingDumpCmdResponse::recordLayout() {
    using C = G2TroubleshootingDumpCmdResponse;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::word2>(2),
        uint16<&C::word3>(3),
        uint16<&C::word4>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2TroubleshootingDumpCmdResponse", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2TroubleshootingDumpQueryRequest::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2TroubleshootingDumpQueryRequest>(u"G2TroubleshootingDumpQueryRequest", kPlain);
    return kLayout;
}

const G2RecordLayout& G2TroubleshootingDumpQueryResponse::recordLayout() {
    using C = G2TroubleshootingDumpQueryResponse;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::word2>(2),
        uint16<&C::word3>(3),
        uint32<&C::number4>(4),
        uint8<&C::byte5>(5),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2TroubleshootingDumpQueryResponse", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2TroubleshootingDumpListRequest::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2TroubleshootingDumpListRequest>(u"G2TroubleshootingDumpListRequest", kPlain);
    return kLayout;
}

const G2RecordLayout& G2TroubleshootingDumpListResponse::Item::recordLayout() {
    using C = G2TroubleshootingDumpListResponse::Item;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::number1>(1), text<&C::text2>(2), text<&C::text3>(3),    uint64<&C::number4>(4),
        object<&C::time5>(5),   text<&C::text6>(6), boolean<&C::flag7>(7), text<&C::text8>(8),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2TroubleshootingDumpListResponse::Item", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2TroubleshootingDumpListResponse::recordLayout() {
    using C = G2TroubleshootingDumpListResponse;
    static constexpr G2RecordField kFields[] = {records<&C::items>(2).reset()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2TroubleshootingDumpListResponse", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2TroubleshootingDumpFileRequest::recordLayout() {
    using C = G2TroubleshootingDumpFileRequest;
    static constexpr G2RecordField kFields[] = {uint32<&C::number2>(2), text<&C::text3>(3)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2TroubleshootingDumpFileRequest", kFields, kPlain);
    return kLayout;
}

const G2RecordLayout& G2TroubleshootingDumpFileResponse::recordLayout() {
    using C = G2TroubleshootingDumpFileResponse;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::word2>(2),
        uint16<&C::word3>(3),
        uint32<&C::number4>(4),
        text<&C::text5>(5),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2TroubleshootingDumpFileResponse", kFields, kPlain);
    return kLayout;
}

}  // namespace Ovix
