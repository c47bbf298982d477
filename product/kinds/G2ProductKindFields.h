#pragma once
// Record-kit plumbing of the device kinds (include only in their .cpp files):
// an extension record is a nested record under its extension tag whose
// absent tag either gives it a fresh value or leaves it unchanged.

#include "core/record/G2RecordFields.h"

namespace Ovix::G2ProductKindFields {

// Absent tag: the member becomes a default-constructed value of its class.
template <auto M>
void constructAbsent(G2RecordDetail::ClassOf<M>& kind) {
    kind.*M = G2RecordDetail::TypeOf<M>();
}

// A record that an absent tag gives its default-constructed value.
template <auto M>
constexpr G2RecordField freshRecord(std::uint8_t tag) {
    return G2RecordKit::record<M>(tag).template absentBy<&constructAbsent<M>>();
}

// A record that an absent tag leaves as it is.
template <auto M>
constexpr G2RecordField keptRecord(std::uint8_t tag) {
    return G2RecordKit::record<M>(tag).keep();
}

}  // namespace Ovix::G2ProductKindFields
