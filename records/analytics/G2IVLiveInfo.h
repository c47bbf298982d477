#pragma once
// Intelligent-video metadata of one moment of a stream, and the live form
// that a device pushes.

#include <cstdint>
#include <set>
#include <vector>

#include "core/record/G2Record.h"
#include "records/analytics/G2IVObject.h"
#include "records/media/G2Spot.h"

namespace Ovix {

// The metadata of one moment of a stream: the objects detected at a recording
// position. Its fields travel inside a PATH of their own (tag 1).
class G2IVMetadataInfo : public G2Record<G2IVMetadataInfo> {
public:
    static const G2RecordLayout& recordLayout();

    virtual void addObject(const G2IVObject& object) { objects.push_back(object); }
    virtual void clearObjects() { objects.clear(); }

    std::int32_t index = -1;
    G2Spot spot;
    std::vector<G2IVObject> objects;
};

// The form that travels (packet 484): the metadata and a set of numbers in a
// second PATH (tag 2).
class G2IVLiveInfo : public G2Record<G2IVLiveInfo, G2IVMetadataInfo> {
public:
    static const G2RecordLayout& recordLayout();

    std::set<std::int32_t> idSet;
};

}  // namespace Ovix
