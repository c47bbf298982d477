#pragma once
// The background settings of a device's intelligent-video analysis (packet
// 483): up to five optional parts, one per analysis kind, shared between
// copies of a holder.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/record/G2Record.h"
#include "records/analytics/G2Shape.h"
#include "records/media/G2Spot.h"

namespace Ovix {

class G2IVGridInfo : public G2Record<G2IVGridInfo> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t sizeX = 0;
    std::uint16_t sizeY = 0;
    // One byte per cell; nothing ties the count to the dimensions.
    std::vector<std::uint8_t> cells;
};

// The shape of the four grid parts.
class G2IVGridPart : public G2Record<G2IVGridPart> {
public:
    static const G2RecordLayout& recordLayout();

    G2IVGridInfo grid;

protected:
    G2IVGridPart() = default;
    G2IVGridPart(const G2IVGridPart&) = default;
    G2IVGridPart& operator=(const G2IVGridPart&) = default;
};

class G2IVMotionBgInfo : public G2Record<G2IVMotionBgInfo, G2IVGridPart> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2IVIntrusionDetectionBgInfo : public G2Record<G2IVIntrusionDetectionBgInfo, G2IVGridPart> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2IVLoiteringBgInfo : public G2Record<G2IVLoiteringBgInfo, G2IVGridPart> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2IVObjectDetectionBgInfo : public G2Record<G2IVObjectDetectionBgInfo, G2IVGridPart> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2IVLineCrossingBgInfo : public G2Record<G2IVLineCrossingBgInfo> {
public:
    static const G2RecordLayout& recordLayout();

    std::vector<G2LineF32> lines;
};

// A copy (and a clone) shares the parts with its source; a read replaces only
// the parts whose items are there.
class G2IVBgInfo : public G2Record<G2IVBgInfo> {
public:
    static const G2RecordLayout& recordLayout();

    std::int32_t index = -1;
    G2Spot spot;
    std::shared_ptr<G2IVMotionBgInfo> motion;
    std::shared_ptr<G2IVIntrusionDetectionBgInfo> intrusionDetection;
    std::shared_ptr<G2IVLineCrossingBgInfo> lineCrossing;
    std::shared_ptr<G2IVLoiteringBgInfo> loitering;
    std::shared_ptr<G2IVObjectDetectionBgInfo> objectDetection;
};

}  // namespace Ovix
