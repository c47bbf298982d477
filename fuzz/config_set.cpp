// libFuzzer target: a whole configuration set read as a peer sends it (item
// 1 of an archive) or as an XML export, for a set made without a product or
// for a 16-camera video server. What it read is written, read into a fresh
// set and written again; from then on the bytes must not change.
//
// Input: byte 0, bit 0: the video-server product; bit 1: the rest is XML text
// (else a binary archive).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/set/ConfigurationSet.h"
#include "core/archive/G2Archive.h"
#include "core/archive/G2XmlArchive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "product/kinds/G2ProductInfoVideoServer.h"

using namespace Ovix;

namespace {

const G2ProductInfo* productFor(bool videoServer) {
    static const G2ProductInfo_VideoServer recorder = [] {
        G2ProductInfo_VideoServer p(1, 2, 0, G2String(u"recorder"));
        p.deviceCaps.cameraCount = 16;
        return p;
    }();
    return videoServer ? &recorder : nullptr;
}

std::vector<std::uint8_t> bytesOf(const ConfigurationSet& set) {
    G2MemoryStream stream(4096, true, 1u << 26);
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeObject(1, set);
    return std::vector<std::uint8_t>(stream.buffer(), stream.buffer() + stream.size());
}

void readBytes(std::vector<std::uint8_t>& bytes, ConfigurationSet& set) {
    G2MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    G2Archive archive;
    archive.attach(stream, false);
    archive.readObject(1, set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const G2ProductInfo* product = productFor((data[0] & 1) != 0);
    ConfigurationSet set(product);
    try {
        if ((data[0] & 2) != 0) {
            G2XmlArchive xml;
            xml.setTakesSecrets(true);
            xml.fromXml(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
            set.read(xml);
        } else {
            std::vector<std::uint8_t> bytes(data + 1, data + size);
            readBytes(bytes, set);
        }
    } catch (const G2Exception&) {
        // What was read before the error stays; it must still write.
    }
    std::vector<std::uint8_t> first;
    try {
        first = bytesOf(set);
    } catch (const G2Exception&) {
        return 0;
    }
    ConfigurationSet second(product);
    readBytes(first, second);
    std::vector<std::uint8_t> again = bytesOf(second);
    ConfigurationSet third(product);
    readBytes(again, third);
    if (bytesOf(third) != again) std::abort();
    return 0;
}
