/*
 * Converts a detection grid between one byte per cell and the packed bit form, both ways through
 * the same cell-to-bit formula, so packing and then unpacking with the same dimensions gives back
 * each cell as 1 or 0.
 */
#include "config/event/MotionGrid.h"

#include <algorithm>

namespace Ovix {

std::uint64_t packedGridBytes(std::uint16_t columns, std::uint16_t rows) {
    // Widened to 64 bits first, since two 16-bit operands would otherwise multiply as int. A 3 x 2
    // grid needs (6 + 7) / 8 = 1 byte, and a 10 x 1 grid needs 2.
    return (std::uint64_t(columns) * rows + 7) / 8;
}

std::vector<std::uint8_t> packMotionGrid(std::span<const std::uint8_t> cells, std::uint16_t columns,
                                         std::uint16_t rows) {
    std::vector<std::uint8_t> packed(packedGridBytes(columns, rows), 0);
    // Extra cells past columns * rows are ignored, and zero columns or rows give a count of 0, so
    // the division below never runs with a zero divisor. Any nonzero cell counts as set.
    const std::uint64_t count = std::min<std::uint64_t>(cells.size(), std::uint64_t(columns) * rows);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (cells[i] == 0) continue;
        const std::uint64_t r = i / columns;
        const std::uint64_t c = i % columns;
        // For a 10 x 1 grid, cell 0 lands on bit 9, which is byte 1 with value 2.
        const std::uint64_t bit = columns * (r + 1) - c - 1;
        packed[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    return packed;
}

std::vector<std::uint8_t> unpackMotionGrid(std::span<const std::uint8_t> packed, std::uint16_t columns,
                                           std::uint16_t rows) {
    std::vector<std::uint8_t> cells(std::uint64_t(columns) * rows, 0);
    for (std::uint64_t i = 0; i < cells.size(); ++i) {
        const std::uint64_t r = i / columns;
        const std::uint64_t c = i % columns;
        const std::uint64_t bit = columns * (r + 1) - c - 1;
        // Bytes past the end of packed leave the cell 0, and extra bytes are ignored.
        if (bit / 8 < packed.size()) cells[i] = (packed[bit / 8] >> (bit % 8)) & 1;
    }
    return cells;
}

}  // namespace Ovix
