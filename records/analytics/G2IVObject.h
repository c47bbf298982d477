#pragma once
// One object that a device's intelligent-video analysis detected in a frame,
// and the name tables of the small codes it carries.

#include <cstdint>
#include <set>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "records/analytics/G2RgbColor.h"
#include "records/analytics/G2Shape.h"

namespace Ovix {

class G2IVObject : public G2Record<G2IVObject> {
public:
    static const G2RecordLayout& recordLayout();

    G2IVObject() { color.opacity = 0; }

    // "{id:.., trackingId:.. type:<class name>, direction:.., confidence:..,
    //  boundingBox:{(l, t), (r, b)}, colors:{<name>,<name>}, status:<state name>}"
    G2String toString() const override;

    std::int32_t id = -1;
    // -1 when the sender gave none.
    std::int32_t trackingId = -1;
    // Object class, a code of objectClassName.
    std::uint16_t type = 0;
    // A code of directionName.
    std::int16_t direction = 0;
    float confidence = 0.0f;
    G2RectangleF32 boundingBox;
    // Opacity 0: the object carries no colour.
    G2RgbColor color;
    std::vector<G2RgbColor> rgbColors;
    // A code of stateName.
    std::uint16_t status = 0;
    std::set<std::int32_t> idSet;
    // Codes of colorName.
    std::vector<std::uint16_t> colors;
    std::vector<float> floatValues;
};

// The names of the codes; a code outside its table gives "Unknown(code)".
G2String ivObjectClassName(std::int64_t code);
G2String ivColorName(std::int64_t code);
G2String ivStateName(std::int64_t code);
G2String ivDirectionName(std::int64_t code);
// The colour of a colour code (opaque); a code outside the table gives a
// colour of opacity 0.
G2RgbColor ivColorValue(std::int64_t code);

}  // namespace Ovix
