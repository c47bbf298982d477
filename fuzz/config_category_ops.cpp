// libFuzzer target: a category list read from an archive, then a run of path
// operations, pruning and pairing chosen by the input. After every pairing,
// each video pair is whole or absent; the list then writes and reads back.
//
// Input: bytes 0-1 (little-endian) the length n of the archive that follows;
// the archive (read at its root); the rest are operations, each a byte
// (low two bits: 0 add a path, 1 remove a path, 2 prune, 3 pair) and, for
// the path operations, a length byte (1 to 6 ids) and the ids.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "config/set/ConfigurationCategory.h"
#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"

using namespace Ovix;

namespace {

void checkPairs(const ConfigurationCategory& c) {
    if (!c.has(14)) return;
    if (c.contains({14, 2}) != c.contains({14, 7}) || c.contains({14, 1}) != c.contains({14, 8})) std::abort();
}

void readFrom(std::vector<std::uint8_t>& bytes, ConfigurationCategory& c) {
    G2MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    G2Archive archive;
    archive.attach(stream, false);
    c.read(archive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t n = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    std::vector<std::uint8_t> archive(data + 2, data + 2 + n);
    ConfigurationCategory c;
    try {
        readFrom(archive, c);
        checkPairs(c);
    } catch (const G2Exception&) {
        c.clear();
    }
    std::size_t at = 2 + n;
    int operations = 0;
    while (at < size && ++operations <= 256) {
        const std::uint8_t op = data[at++] & 3;
        if (op == 2) {
            c.pruneForLegacy();
            continue;
        }
        if (op == 3) {
            c.syncLegacyVideo();
            checkPairs(c);
            continue;
        }
        if (at >= size) break;
        const std::size_t wanted = data[at++] % 6 + 1;
        const std::size_t length = std::min<std::size_t>(wanted, size - at);
        if (length == 0) break;
        const ConfigurationCategory::Path path(data + at, length);
        at += length;
        if (op == 0) {
            c.addPath(path);
            if (!c.contains(path)) std::abort();
        } else {
            c.removePath(path);
        }
    }
    try {
        G2MemoryStream out(4096, true, 1u << 24);
        G2Archive writer;
        writer.attach(out, true);
        c.write(writer);
        checkPairs(c);
        std::vector<std::uint8_t> written(out.buffer(), out.buffer() + out.size());
        ConfigurationCategory back;
        readFrom(written, back);
        checkPairs(back);
        if (!(back.subCategories == c.subCategories)) std::abort();
    } catch (const G2Exception&) {
    }
    return 0;
}
