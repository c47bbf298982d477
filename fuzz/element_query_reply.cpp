// libFuzzer target: arbitrary bytes as the archive of the gateway's reply to
// an element query, read the way the querier reads it (the result under item
// 1: the element with its address and port tag maps, the service addresses,
// the key and the paths). Whatever was read is looked at as the caller does,
// then written and read back. Only G2Exceptions may come out.
//
// Input: byte 0 the byte order (bit 0), then the archive.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "qiv/G2QivElementRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Ovix;
    if (size < 1) return 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    G2MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    stream.setByteOrder((data[0] & 1) != 0 ? G2Stream::kBigEndian : G2Stream::kLittleEndian);
    G2QivElementQueryResult result;
    try {
        G2Archive archive;
        archive.attach(stream, false);
        if (!archive.readObject(1, result)) return 0;
        archive.detach();
    } catch (const G2Exception&) {
        return 0;
    }
    for (std::uint8_t kind = 0; kind < 5; ++kind) {
        result.addressOf(kind);
        result.element.addressByType(kind);
        result.element.portByType(kind);
        result.element.hasAddress(kind);
    }
    result.element.hasAddress(result.directAddressType());
    try {
        G2MemoryStream out(256, true, 1u << 24);
        G2Archive writer;
        writer.attach(out, true);
        writer.writeObject(1, result);
        writer.detach();
        out.seek(0);
        G2QivElementQueryResult back;
        G2Archive reader;
        reader.attach(out, false);
        reader.readObject(1, back);
    } catch (const G2Exception&) {
        // A collection too large for its form is refused on writing.
    }
    return 0;
}
