#pragma once
// Colours: G2RgbColor, the one kind of G2Color, with its opacity.

#include <cstdint>

#include "core/record/G2Record.h"

namespace Ovix {

// The family's base: no field of its own, never built by itself.
class G2Color : public G2RecordObject {
protected:
    G2Color() = default;
    G2Color(const G2Color&) = default;
    G2Color& operator=(const G2Color&) = default;
};

class G2RgbColor : public G2Record<G2RgbColor, G2Color> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    // 255 opaque, 0 transparent.
    std::uint8_t opacity = 255;
};

}  // namespace Ovix
