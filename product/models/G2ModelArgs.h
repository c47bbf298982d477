#pragma once
// The arguments a model row is built with (see G2ModelKit.h).

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "core/text/G2String.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "product/kinds/G2ProductInfoIpCamera.h"

namespace Ovix {

// Up to three further integer arguments of a model's constructor.
struct G2ModelInts {
    std::array<std::int32_t, 3> values{};
    std::uint8_t count = 0;

    constexpr G2ModelInts() = default;
    constexpr G2ModelInts(std::initializer_list<std::int32_t> list) {
        for (std::int32_t v : list) {
            if (count < values.size()) values[count++] = v;
        }
    }
    std::span<const std::int32_t> span() const { return {values.data(), count}; }
};

// The arguments a row is built with.
struct G2ModelArgs {
    std::uint32_t oem = 0;
    std::uint16_t oemVariant = 0;
    G2String name;
    G2ModelDescriptor descriptor{0, 2, 0, 0};
    G2ModelInts ints;
    // The byte arguments (sub-series, option, audio, PTZ, IP mode, info; see
    // G2ModelText::Arg). When ints holds values they give the bytes instead,
    // in the order of the row's constructor.
    std::array<std::uint8_t, 6> bytes{};
    // A series built as itself: the model code its constructor is given
    // (0: its own code, or its short constructor).
    std::uint32_t modelCode = 0;
    // Rows that take a resolution set: the set (null: an empty one). Only
    // read, while the row is built.
    const G2ProductInfoCaps::EncodingPerformanceCaps::ResolutionSet* resolutions = nullptr;
};

}  // namespace Ovix
