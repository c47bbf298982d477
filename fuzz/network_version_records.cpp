// libFuzzer target: arbitrary bytes read as the network version record of
// camera family 1000000 or as a description of that family (the family
// itself, a model with a read correction, a model without settings), in the
// keyed (archive) form or the packed (raw) form, in both byte orders; what was
// read is written again in both forms and read back. Only G2Exceptions may
// come out.
//
// Input: byte 0 picks the record (bits 0-5), the packed form (bit 6) and
// big-endian order (bit 7); the rest is the data.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/io/G2Stream.h"
#include "fuzz/RecordHarness.h"
#include "product/kinds/G2ProductInfoM1000000.h"
#include "product/models/G2ModelKit.h"

namespace {

using namespace Ovix;

std::unique_ptr<G2Object> makeRecord() { return std::make_unique<G2ProductInfo_M1000000::NetworkVersionCaps>(); }

template <const char* Designation>
std::unique_ptr<G2Object> makeRow() {
    G2ModelArgs args;
    args.name = u"fuzz";
    return buildModel(Designation, args);
}
constexpr char kFamily[] = "G2ProductInfo_M1000000";
constexpr char kModel[] = "G2ProductInfo_M1000008";
constexpr char kPlain[] = "G2ProductInfo_M1000012";

const OvixFuzz::Maker kRecords[] = {&makeRecord, &makeRow<kFamily>, &makeRow<kModel>, &makeRow<kPlain>};
constexpr std::size_t kRecordCount = sizeof kRecords / sizeof kRecords[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t selector = data[0];
    const bool raw = (selector & 0x40) != 0;
    const std::uint8_t order = (selector & 0x80) ? G2Stream::kBigEndian : G2Stream::kLittleEndian;
    OvixFuzz::readRecord(data + 1, size - 1, kRecords[(selector & 0x3F) % kRecordCount], raw, order);
    return 0;
}
