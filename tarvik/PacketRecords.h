#pragma once
// The fixed raw records some packets carry in place of an archive.

#include <array>
#include <cstdint>

#include "core/record/G2Record.h"

namespace Ovix {

// Packets 128 and 134: three u32.
class ThreeValues : public G2Record<ThreeValues> {
public:
    ThreeValues() = default;
    ThreeValues(std::uint32_t a, std::uint32_t b, std::uint32_t c) : value1(a), value2(b), value3(c) {}
    static const G2RecordLayout& recordLayout();

    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::uint32_t value3 = 0;
};

// Packet 146: a u32 and three bytes.
class FormatRequest : public G2Record<FormatRequest> {
public:
    FormatRequest() = default;
    static const G2RecordLayout& recordLayout();

    std::uint32_t value1 = 0;
    std::uint8_t value2 = 0;
    std::uint8_t value3 = 0;
    std::uint8_t value4 = 0;
};

// Packet 264: 140 bytes.
class Type264Record : public G2Record<Type264Record> {
public:
    Type264Record() = default;
    static const G2RecordLayout& recordLayout();

    std::array<std::uint8_t, 64> bytes1{};
    std::uint32_t value2 = 0;
    std::array<std::uint8_t, 64> bytes3{};
    std::uint32_t value4 = 0;
    std::uint32_t value5 = 0;
};

// Packet 271: 48 packed bytes.
class Type271Record : public G2Record<Type271Record> {
public:
    Type271Record() = default;
    static const G2RecordLayout& recordLayout();

    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::uint32_t value3 = 0;
    std::uint32_t value4 = 0;
    std::uint16_t value5 = 0;
    std::uint16_t value6 = 0;
    std::array<std::uint8_t, 9> bytes7{};
    std::uint16_t value8 = 0;
    std::array<std::uint8_t, 17> bytes9{};
};

// Packet 1201: the 48-byte header of a firmware file, twelve u32 (the first
// is the file's magic).
class UpgradeFileHeader : public G2Record<UpgradeFileHeader> {
public:
    UpgradeFileHeader() = default;
    static const G2RecordLayout& recordLayout();
    // The short form of a 271 record: field 1, 0, 2, 0, 0, 0, field 6 >> 12,
    // (field 6 >> 8) & 15, field 2, field 4, 0, 0.
    static UpgradeFileHeader fromType271(const Type271Record& record);

    std::array<std::uint32_t, 12> words{};
};

}  // namespace Ovix
