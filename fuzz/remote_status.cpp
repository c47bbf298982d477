// libFuzzer target: arbitrary bytes read as an archive through the two
// factories of the login road (the product-info factory and the remote
// status factory) and as the status records read in place; whatever was
// built is written again and read back through its factory. Only
// G2Exceptions may come out; anything else is a finding.
//
// Input: byte 0 picks the reader, byte 1 the tag, the rest is the archive.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "product/G2ProductInfo.h"
#include "product/G2ProductInfoFactory.h"
#include "records/status/G2DesktopCameraStatus.h"
#include "records/status/G2DeviceInfo.h"
#include "records/status/G2RemoteStatus.h"
#include "records/status/G2RemoteStatusDevices.h"
#include "records/status/G2RemoteStatusVideoServer.h"

namespace {

using namespace Ovix;

// Writes the object under tag 1 of a fresh archive and reads it back with
// read(archive) (a factory or an in-place read).
template <class Read>
void writeAndReadBack(const G2Object& object, Read read) {
    try {
        G2MemoryStream stream(256, true, 1u << 24);
        G2Archive out;
        out.attach(stream, true);
        out.writeObject(1, object);
        stream.seek(0);
        G2Archive in;
        in.attach(stream, false);
        read(in);
    } catch (const G2Exception&) {
        // A collection too large for its form is refused on writing.
    }
}

template <class T>
void readInPlace(G2Archive& archive, std::uint8_t tag) {
    T record;
    archive.readObject(tag, record);
    writeAndReadBack(record, [](G2Archive& in) {
        T back;
        in.readObject(1, back);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t selector = data[0];
    const std::uint8_t tag = data[1];
    std::vector<std::uint8_t> bytes(data + 2, data + size);
    G2MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(bytes.size()));
    stream.setByteOrder((selector & 0x80) ? G2Stream::kBigEndian : G2Stream::kLittleEndian);
    try {
        G2Archive archive;
        archive.attach(stream, false);
        switch (selector & 0x07) {
            case 0:
            case 1: {
                std::unique_ptr<G2ProductInfo> product = createProductInfo(archive, tag);
                if (product) {
                    writeAndReadBack(*product, [](G2Archive& in) { createProductInfo(in, 1); });
                    product->clone();
                }
                break;
            }
            case 2:
            case 3: {
                std::unique_ptr<G2RemoteStatus> status = G2RemoteStatus::createFromArchive(archive, tag);
                if (status) {
                    writeAndReadBack(*status, [](G2Archive& in) { G2RemoteStatus::createFromArchive(in, 1); });
                    status->clone();
                }
                break;
            }
            case 4: readInPlace<G2DeviceInfo>(archive, tag); break;
            case 5: readInPlace<G2DesktopCameraStatus>(archive, tag); break;
            case 6: readInPlace<G2RemoteStatus_IpCamera>(archive, tag); break;
            default: readInPlace<G2RemoteStatus_AlarmDevice>(archive, tag); break;
        }
    } catch (const G2Exception&) {
    }
    return 0;
}
