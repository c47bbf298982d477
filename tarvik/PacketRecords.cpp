#include "tarvik/PacketRecords.h"

#include "core/record/G2RecordFields.h"

namespace Ovix {

using namespace G2RecordKit;

const G2RecordLayout& ThreeValues::recordLayout() {
    using C = ThreeValues;
    static constexpr G2RecordField kFields[] = {uint32<&C::value1>(1), uint32<&C::value2>(2), uint32<&C::value3>(3)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"ThreeValues", kFields);
    return kLayout;
}

const G2RecordLayout& FormatRequest::recordLayout() {
    using C = FormatRequest;
    static constexpr G2RecordField kFields[] = {uint32<&C::value1>(1), uint8<&C::value2>(2), uint8<&C::value3>(3),
                                                uint8<&C::value4>(4)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"FormatRequest", kFields);
    return kLayout;
}

const G2RecordLayout& Type264Record::recordLayout() {
    using C = Type264Record;
    static constexpr G2RecordField kFields[] = {fixedNumbers<&C::bytes1>(1), uint32<&C::value2>(2),
                                                fixedNumbers<&C::bytes3>(3), uint32<&C::value4>(4),
                                                uint32<&C::value5>(5)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Type264Record", kFields);
    return kLayout;
}

const G2RecordLayout& Type271Record::recordLayout() {
    using C = Type271Record;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::value1>(1), uint32<&C::value2>(2),       uint32<&C::value3>(3), uint32<&C::value4>(4),
        uint16<&C::value5>(5), uint16<&C::value6>(6),       fixedNumbers<&C::bytes7>(7),
        uint16<&C::value8>(8), fixedNumbers<&C::bytes9>(9),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Type271Record", kFields);
    return kLayout;
}

const G2RecordLayout& UpgradeFileHeader::recordLayout() {
    static constexpr G2RecordField kFields[] = {fixedNumbers<&UpgradeFileHeader::words>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<UpgradeFileHeader>(u"UpgradeFileHeader", kFields);
    return kLayout;
}

UpgradeFileHeader UpgradeFileHeader::fromType271(const Type271Record& record) {
    UpgradeFileHeader header;
    header.words = {record.value1, 0, 2, 0, 0, 0, static_cast<std::uint32_t>(record.value6 >> 12),
                    static_cast<std::uint32_t>((record.value6 >> 8) & 15), record.value2, record.value4, 0, 0};
    return header;
}

}  // namespace Ovix
