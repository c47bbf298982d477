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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    OvixFuzz::readSelected(data, size, kRecords);
    return 0;
}
