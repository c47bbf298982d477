// Recording positions, ranges and channel sets.

#include "core/record/G2RecordFields.h"
#include "records/media/G2ChannelSet.h"
#include "records/media/G2Spot.h"

namespace Ovix {

using namespace G2RecordKit;

const G2RecordLayout& G2Spot::recordLayout() {
    using C = G2Spot;
    static constexpr G2RecordField kFields[] = {uint32<&C::id>(1), object<&C::time>(2), uint32<&C::sequence>(3)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2Spot", kFields);
    return kLayout;
}

bool G2Spot::isValid() const {
    return id != kNoId && time.isValid();
}

void G2Spot::clear() {
    id = kNoId;
    time.setInvalid();
}

int G2Spot::compare(const G2Spot& first, const G2Spot& second) {
    if (first.id != second.id) return first.id < second.id ? 1 : -1;
    if (first.time.packedValue() != second.time.packedValue()) {
        return first.time.packedValue() < second.time.packedValue() ? 1 : -1;
    }
    return compareSequence(first.sequence, second.sequence);
}

int G2Spot::compareSequence(std::uint32_t first, std::uint32_t second) {
    if (first == second) return 0;
    if (first == 0 || second == 0xFFFFFFFFu) return 1;
    if (second == 0 || first == 0xFFFFFFFFu) return -1;
    const std::uint32_t distance = second - first;
    if (distance < 0x80000000u) return 1;
    if (distance > 0x80000000u) return -1;
    return first < second ? 1 : -1;
}

G2String G2Spot::toString() const {
    return G2String::formatted(u"(%u) %@ %u", id, time, sequence);
}

const G2RecordLayout& G2Scope::recordLayout() {
    using C = G2Scope;
    static constexpr G2RecordField kFields[] = {record<&C::begin>(1), record<&C::end>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2Scope", kFields);
    return kLayout;
}

void G2Scope::clear() {
    begin.clear();
    end.clear();
}

G2String G2Scope::toString() const {
    return G2String::formatted(u"%@ ~ %@", begin, end);
}

const G2RecordLayout& G2ChannelSet::recordLayout() {
    using C = G2ChannelSet;
    // Both items carry the set; the 32-bit one wins when both are there.
    static constexpr G2RecordField kFields[] = {
        numbers<&C::channels>(1).elementsAs(G2Archive::UINT16).reset().archiveOnly().noEquality(),
        numbers<&C::channels>(2).keep(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2ChannelSet", kFields);
    return kLayout;
}

G2String G2ChannelSet::toString() const {
    G2String text(u"{");
    bool first = true;
    for (std::int32_t channel : channels) {
        text.appendFormat(first ? u"%d" : u", %d", channel);
        first = false;
    }
    text += u"}";
    return text;
}

}  // namespace Ovix
