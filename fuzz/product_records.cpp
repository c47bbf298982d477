// libFuzzer target: arbitrary bytes read as a product description, one of
// its capability records or one of its device kinds, in the archive form and in the raw form, in both
// byte orders; what was read is written again in both forms and read back.
// Only G2Exceptions may come out; anything else is a finding.
//
// Input: byte 0 picks the record and the form, the rest is the data.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/io/G2Stream.h"
#include "core/record/VersionInfo.h"
#include "product/G2ProductInfo.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "product/models/G2ModelKit.h"
#include "fuzz/RecordHarness.h"

namespace {

using namespace Ovix;
namespace Caps = G2ProductInfoCaps;

using OvixFuzz::Maker;

// Returns the record through its G2Object base so that every row of the table, whatever its class,
// fits the one Maker signature taken by the harness.
template <class T>
std::unique_ptr<G2Object> make() {
    // Each call builds a fresh default-constructed record, so no state carries over from one input
    // to the next.
    return std::make_unique<T>();
}

// The device kinds, as the factory constructs them before its second read.
const G2String kName = u"fuzz";
// Shared by the camera, alarm and lamp makers, the only ones whose constructors take a descriptor.
const G2ModelDescriptor kDescriptor{0, 2, 0, 1};
// Each maker passes fixed constructor arguments and the shared name. The argument lists differ by
// kind: the NVR, VA, alarm, lamp and camera makers take one more number than the others.
std::unique_ptr<G2Object> makeRemote() { return std::make_unique<G2ProductInfo_RemoteAccessable>(5, 1, 8000, 0, kName); }
std::unique_ptr<G2Object> makeServer() { return std::make_unique<G2ProductInfo_VideoServer>(1, 20001, 0, kName); }
std::unique_ptr<G2Object> makeDvr() { return std::make_unique<G2ProductInfo_DVR>(1, 1000, 0, kName); }
std::unique_ptr<G2Object> makeHybrid() { return std::make_unique<G2ProductInfo_HybridDVR>(1, 2000, 0, kName); }
std::unique_ptr<G2Object> makeNvr() { return std::make_unique<G2ProductInfo_NVR>(1, 3000, 0, 0, kName); }
std::unique_ptr<G2Object> makeCamera() {
    return std::make_unique<G2ProductInfo_IpCamera>(1, 4000, 0, 0, kName, kDescriptor);
}
std::unique_ptr<G2Object> makeEncoder() { return std::make_unique<G2ProductInfo_VideoEncoder>(1, 5000, 0, kName); }
std::unique_ptr<G2Object> makeKeyboard() { return std::make_unique<G2ProductInfo_Keyboard>(1, 80001, 0, kName); }
std::unique_ptr<G2Object> makeSwitch() { return std::make_unique<G2ProductInfo_Switch>(1, 7000, 0, kName); }
std::unique_ptr<G2Object> makeVa() { return std::make_unique<G2ProductInfo_VADevice>(1, 9000, 0, 0, kName); }
std::unique_ptr<G2Object> makeAlarm() {
    return std::make_unique<G2ProductInfo_AlarmDevice>(1, 9100, 0, 0, kName, kDescriptor);
}
std::unique_ptr<G2Object> makeLamp() {
    return std::make_unique<G2ProductInfo_LampDevice>(1, 9200, 0, 0, kName, kDescriptor);
}
std::unique_ptr<G2Object> makeDecoder() { return std::make_unique<G2ProductInfo_VideoDecoder>(1, 70000, 0, kName); }
std::unique_ptr<G2Object> makeMobile() {
    return std::make_unique<G2ProductInfo_MobileStreamer>(1, 1400000, 0, kName);
}

// The service, program and channel products, as their rows build them.
template <std::uint32_t Type, std::uint32_t Code>
std::unique_ptr<G2Object> makeRow() {
    // factoryModel picks the row for the type and code, and buildModel builds it with default
    // G2ModelArgs. Each template instantiation is its own argument-free function, which lets a row
    // sit in the Maker table like the other makers.
    return buildModel(factoryModel(Type, Code), G2ModelArgs());
}

// Byte 0's low six bits index this table modulo its size, so reordering or inserting rows changes
// which record an existing input reaches.
const Maker kRecords[] = {
    &make<G2ProductInfo>,
    &make<VersionInfo>,
    &make<Caps::VideoCodecInfo>,
    &make<Caps::AudioCodecInfo>,
    &make<Caps::EncodingPerformanceCaps::MultiViewInfo>,
    &make<Caps::RemoteAccessableCaps>,
    &make<Caps::RemoteAccessCaps>,
    &make<Caps::RemotePtzCaps>,
    &make<Caps::RemoteAudioCaps>,
    &make<Caps::RemoteArchiveCaps>,
    &make<Caps::RemoteWatchCaps>,
    &make<Caps::CharacterSetCaps>,
    &make<Caps::IpModeCaps>,
    &make<Caps::NetworkDeviceInfoCaps>,
    &make<Caps::AnprSupportCaps>,
    &make<Caps::TextInSearchCaps>,
    &make<Caps::RecordDbCaps>,
    &make<Caps::ClientSupportCaps>,
    &make<Caps::SnmpSupportCaps>,
    &make<Caps::SDRecordingCaps>,
    &make<Caps::LocalBackupSupportCaps>,
    &make<Caps::CloudSupportCaps>,
    &make<Caps::StreamChannelControlCaps>,
    &make<Caps::VAAnalyzeCaps>,
    &make<Caps::EventCaps>,
    &make<Caps::EncodingPerformanceCaps>,
    &make<Caps::MobileStreamingCaps>,
    &make<Caps::RemoteRecordCaps>,
    &make<Caps::RemoteSearchCaps>,
    &make<Caps::RemoteClipCopyCaps>,
    &make<Caps::RemoteAdminCaps>,
    &makeRemote,
    &makeServer,
    &makeDvr,
    &makeHybrid,
    &makeNvr,
    &makeCamera,
    &makeEncoder,
    &makeKeyboard,
    &makeSwitch,
    &makeVa,
    &makeAlarm,
    &makeLamp,
    &makeDecoder,
    &makeMobile,
    &makeRow<10000, 30000>,
    &makeRow<10000, 31131>,
    &makeRow<10000, 32311>,
    &makeRow<10000, 30021>,
    &makeRow<20000, 44100>,
    &makeRow<100000, 0>,
    &makeRow<100001, 0>,
    &makeRow<100002, 0>,
    &makeRow<100003, 0>,
    &makeRow<100004, 0>,
    &makeRow<100005, 0>,
    &makeRow<3, 410001>,
    &makeRow<4, 80002>,
    &makeRow<7, 900001>,
    &makeRow<9, 580001>,
};
// 60 rows (31 records, 14 device kinds and 15 model rows). The six selector bits give 0 to 63, so
// 60 to 63 wrap around onto rows 0 to 3, and those four rows each have two selector values.
constexpr std::size_t kRecordCount = sizeof kRecords / sizeof kRecords[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no selector byte. Returning here also keeps size - 1 below from wrapping
    // around.
    if (size < 1) return 0;
    const std::uint8_t selector = data[0];
    // Bit 6 chooses the raw form over the archive form, and bit 7 chooses big-endian over
    // little-endian.
    const bool raw = (selector & 0x40) != 0;
    const std::uint8_t order = (selector & 0x80) ? G2Stream::kBigEndian : G2Stream::kLittleEndian;
    // Example: a selector of 0x7E has bit 6 set and bit 7 clear, so the read is raw and
    // little-endian. Its index is 0x3E = 62, and 62 % 60 = 2 selects VideoCodecInfo.
    OvixFuzz::readRecord(data + 1, size - 1, kRecords[(selector & 0x3F) % kRecordCount], raw, order);
    return 0;
}
