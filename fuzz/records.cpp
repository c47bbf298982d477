// libFuzzer target: arbitrary bytes read as each record of the table, in the
// archive form (at the root and as the item under tag 1) and in the raw form,
// in both byte orders; what was read is written again in both forms and read
// back into a new record. Only G2Exceptions may come out; anything else is a
// finding, and so is a read that outgrows the memory limit.
//
// Input: byte 0 picks the record, byte 1 the form and the byte order, the
// rest is the data.
//
// Every record family adds its classes to the table (a row is the class's
// layout; its create makes the record).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/record/G2Record.h"
#include "records/media/G2ChannelSet.h"
#include "records/media/G2Spot.h"
#include "records/messages/G2OvixDisconnectInfo.h"
#include "records/qiv/G2NatInfo.h"
#include "records/qiv/G2QivKey.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
#include "records/status/G2DesktopCameraStatus.h"
#include "records/status/G2DeviceInfo.h"
#include "records/status/G2RemoteStatus.h"
#include "records/status/G2RemoteStatusDevices.h"
#include "records/status/G2RemoteStatusVideoServer.h"
#include "support/record/RecordShapes.h"

namespace {

using namespace Ovix;
using Layout = const G2RecordLayout& (*)();

const Layout kRecords[] = {
    // the kit's shapes
    &OvixTest::Shapes::Item::recordLayout,
    &OvixTest::Shapes::Triangle::recordLayout,
    &OvixTest::Shapes::Texts::recordLayout,
    &OvixTest::Shapes::Maps::recordLayout,
    &OvixTest::Shapes::Slots::recordLayout,
    &OvixTest::Shapes::Conditions::recordLayout,
    &OvixTest::Shapes::Arrays::recordLayout,
    &OvixTest::Shapes::Section::recordLayout,
    &OvixTest::Shapes::SectionV2::recordLayout,
    &OvixTest::Shapes::Named::recordLayout,
    &OvixTest::Shapes::Node::recordLayout,
    // records/media
    &G2Spot::recordLayout,
    &G2Scope::recordLayout,
    &G2ChannelSet::recordLayout,
    // records/messages
    &G2OvixDisconnectInfo::recordLayout,
    // records/qiv
    &G2NatInfo::recordLayout,
    &G2QivKey::recordLayout,
    &G2QivProxyConnectionInfo::recordLayout,
    // records/status
    &G2RemoteStatus::recordLayout,
    &G2RemoteStatus_VideoServer::recordLayout,
    &G2RemoteStatus_IpCamera::recordLayout,
    &G2RemoteStatus_VADevice::recordLayout,
    &G2RemoteStatus_AlarmDevice::recordLayout,
    &G2RemoteStatus_LampDevice::recordLayout,
    &G2DesktopCameraStatus::recordLayout,
    &G2DiskInfo::recordLayout,
    &G2RecordEstimateInfo::recordLayout,
    &G2VADeviceCheckInfo::recordLayout,
    &G2DeviceInfo::recordLayout,
};
constexpr std::size_t kRecordCount = sizeof kRecords / sizeof kRecords[0];

// Writes the record in both forms and reads each back into a new one.
void writeAndReadBack(const G2Object& record, const G2RecordLayout& layout, std::uint8_t order) {
    try {
        G2MemoryStream archiveStream(256, true, 1u << 24);
        archiveStream.setByteOrder(order);
        G2Archive out;
        out.attach(archiveStream, true);
        record.write(out);
        archiveStream.seek(0);
        G2Archive in;
        in.attach(archiveStream, false);
        layout.create()->read(in);
    } catch (const G2Exception&) {}
    try {
        G2MemoryStream rawStream(256, true, 1u << 24);
        rawStream.setByteOrder(order);
        record.writeRaw(rawStream);
        rawStream.seek(0);
        layout.create()->readRaw(rawStream);
    } catch (const G2Exception&) {
        // A one-byte count that cannot hold a set is refused on writing.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const G2RecordLayout& layout = kRecords[data[0] % kRecordCount]();
    if (layout.create == nullptr) return 0;
    const bool raw = (data[1] & 1) != 0;
    const std::uint8_t order = (data[1] & 2) ? G2Stream::kBigEndian : G2Stream::kLittleEndian;
    std::vector<std::uint8_t> bytes(data + 2, data + size);
    G2MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    stream.setByteOrder(order);

    std::unique_ptr<G2Object> record = layout.create();
    try {
        if (raw) {
            record->readRaw(stream);
        } else {
            G2Archive archive;
            archive.attach(stream, false);
            record->read(archive);
            std::unique_ptr<G2Object> nested = layout.create();
            archive.setPathTags({});
            archive.readObject(1, *nested);
        }
    } catch (const G2Exception&) {}
    writeAndReadBack(*record, layout, order);
    return 0;
}
