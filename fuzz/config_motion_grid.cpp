// libFuzzer target: the packed form of detection grids. For any grid size
// and cells, unpacking the packed cells gives 1 where a cell is not 0 and 0
// elsewhere (cells beyond the input count as 0); unpacking arbitrary bytes
// reads nothing past them; a motion item that took the bytes from its packed
// item expands them only when they prove packed, and writes and reads back.
//
// Input: bytes 0-1 and 2-3 (little-endian) the columns and rows (rows cut so
// that the grid holds at most 2^20 cells), then the cells (or packed bytes).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "config/event/EventConfigDetection.h"
#include "config/event/MotionGrid.h"
#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"

using namespace Ovix;

namespace {

constexpr std::uint64_t kMaxCells = 1u << 20;

void check(bool ok) {
    if (!ok) std::abort();
}

void throughArchive(const EventConfigMotion::MotionItem& item) {
    G2MemoryStream stream(256, true, 1u << 26);
    G2Archive out;
    out.attach(stream, true);
    out.writeObject(1, item);
    stream.seek(0);
    G2Archive in;
    in.attach(stream, false);
    EventConfigMotion::MotionItem back;
    in.readObject(1, back);
    check(back.newGridArea == item.newGridArea);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const auto columns = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    auto rows = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
    if (columns != 0 && std::uint64_t(columns) * rows > kMaxCells) rows = static_cast<std::uint16_t>(kMaxCells / columns);
    const std::uint64_t cells = std::uint64_t(columns) * rows;
    // An array of exactly the input's length, so that a read past it shows.
    const std::vector<std::uint8_t> bytes(data + 4, data + size);

    const std::vector<std::uint8_t> packed = packMotionGrid(bytes, columns, rows);
    check(packed.size() == packedGridBytes(columns, rows));
    const std::vector<std::uint8_t> back = unpackMotionGrid(packed, columns, rows);
    check(back.size() == cells);
    for (std::uint64_t i = 0; i < cells; ++i) check(back[i] == (i < bytes.size() && bytes[i] != 0 ? 1 : 0));

    const std::vector<std::uint8_t> expanded = unpackMotionGrid(bytes, columns, rows);
    check(expanded.size() == cells);

    EventConfigMotion::MotionItem item;
    item.newGridArea = bytes;
    item.gridColumns = columns;
    item.gridRows = rows;
    item.gridFromZoneInfo = true;
    item.unpackMotionGrid();
    check(item.newGridArea == (item.packedGridReceived ? expanded : bytes));
    try {
        throughArchive(item);
    } catch (const G2Exception&) {
    }
    return 0;
}
