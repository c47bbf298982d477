#pragma once
// The packed form of a detection grid: one bit per cell, each row taking
// `columns` consecutive bits, rows in order, and within a row column 0 at the
// highest bit number. Cell (r, c) is bit b = columns * (r + 1) - c - 1, held
// in byte b / 8 as the bit of value 1 << (b % 8). A grid of 3 x 2 cells
// 1 0 0 / 0 0 1 packs to the one byte 0x0C.

#include <cstdint>
#include <span>
#include <vector>

namespace Ovix {

// The packed form's byte count is a 16-bit count: larger grids have none.
inline constexpr std::uint32_t kMaxPackedGridCells = 65535u * 8u;

// Bytes of the packed form of a grid (ceil(columns * rows / 8)).
std::uint64_t packedGridBytes(std::uint16_t columns, std::uint16_t rows);

// The first columns * rows cells packed; cells beyond `cells` count as 0.
std::vector<std::uint8_t> packMotionGrid(std::span<const std::uint8_t> cells, std::uint16_t columns,
                                         std::uint16_t rows);

// columns * rows cells of 1 and 0 from packed bits; bits beyond `packed`
// count as 0.
std::vector<std::uint8_t> unpackMotionGrid(std::span<const std::uint8_t> packed, std::uint16_t columns,
                                           std::uint16_t rows);

}  // namespace Ovix
