// libFuzzer target: arbitrary bytes read as one of the ONVIF camera's
// capability records (the seven under tags 100 to 106 and the records they
// nest) or as a whole ONVIF camera description, in the keyed (archive) form or
// the packed (raw) form, in both byte orders; what was read is written again
// in both forms and read back. Only G2Exceptions may come out.
//
// Input: byte 0 picks the record (bits 0-5), the packed form (bit 6) and
// big-endian order (bit 7); the rest is the data.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/RecordHarness.h"
#include "product/kinds/G2ProductInfoOnvif.h"
#include "product/models/G2ModelKit.h"

namespace {

using namespace Ovix;
using Onvif = G2ProductInfo_ONVIF_NVT;
using Device = Onvif::OnvifDeviceCaps;

template <class T>
std::unique_ptr<G2Object> make() {
    return std::make_unique<T>();
}

std::unique_ptr<G2Object> makeCamera() { return std::make_unique<Onvif>(u"fuzz", 5, 1030001, 1000); }

// A row of the catalogue, as the factory builds it before it reads.
template <const char* Designation>
std::unique_ptr<G2Object> makeRow() {
    G2ModelArgs args;
    args.name = u"fuzz";
    return buildModel(Designation, args);
}
constexpr char kModel[] = "G2ProductInfo_M1031001";
constexpr char kCompatible[] = "G2ProductInfo_OvixCOMPATIBLE_CAMERA";

const OvixFuzz::Maker kRecords[] = {
    &make<Onvif::OnvifAnalyticsCaps>,
    &make<Device>,
    &make<Device::OnvifNetworkCaps>,
    &make<Device::OnvifSystemCaps>,
    &make<Device::OnvifSystemCaps::OnvifVersion>,
    &make<Device::OnvifIoCaps>,
    &make<Device::OnvifSecurityCaps>,
    &make<Onvif::OnvifEventCaps>,
    &make<Onvif::OnvifImagingCaps>,
    &make<Onvif::OnvifMediaCaps>,
    &make<Onvif::OnvifMediaCaps::OnvifRealTimeStreamingCaps>,
    &make<Onvif::OnvifPtzCaps>,
    &make<Onvif::RtspCaps>,
    &makeCamera,
    &makeRow<kModel>,
    &makeRow<kCompatible>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    OvixFuzz::readSelected(data, size, kRecords);
    return 0;
}
