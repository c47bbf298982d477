// libFuzzer target: arbitrary bytes read as the XML form of the tree
// archive. Only G2Exceptions may come out of reading. A text that reads is
// written again; that text must read back to the same tree, so writing it
// once more gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/archive/G2XmlArchive.h"
#include "core/object/G2Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Ovix::G2XmlArchive archive;
    try {
        archive.fromXml(text);
    } catch (const Ovix::G2Exception&) {
        return 0;
    }
    const std::string written = archive.toXml();
    Ovix::G2XmlArchive again;
    try {
        again.fromXml(written);
    } catch (const Ovix::G2Exception&) {
        std::abort();  // our own text must read
    }
    if (again.toXml() != written) std::abort();
    return 0;
}
