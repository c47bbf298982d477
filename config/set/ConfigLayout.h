#pragma once
// What the .cpp files defining configuration layouts share: the flags of
// every configuration record, and the walk of a category-driven section.
//
// The walk: the section's parts are rows of a level of their own
// ({sub-category number = tag, key, member}), and one row of the section's
// list walks them in the order of the bound sub-categories:
//
//   const G2RecordLayout& partsOfSystem() {
//       using C = SystemConfig;
//       static constexpr G2RecordField kParts[] = {record<&C::general>(1).named(u"General"), ...};
//       static constexpr G2RecordLayout kLevel = levelOf(u"SystemConfig", kParts, G2RecordLayout::kNamedRows);
//       return kLevel;
//   }
//   static constexpr G2RecordField kFields[] = {boundParts<SystemConfig>(&partsOfSystem)};
//   static constexpr G2RecordLayout kLayout = layoutOf<SystemConfig>(u"SystemConfig", kFields, kConfigRecord);
//
// Unbound, the section writes and reads nothing; a sub-category without a
// row is skipped; one listed twice is written twice (the second over the
// first) and read twice. An absent part keeps its value.

#include "config/set/BaseConfig.h"
#include "core/record/G2RecordFields.h"

namespace Ovix {

// Every configuration record names its rows and has no raw form.
inline constexpr std::uint16_t kConfigRecord = G2RecordLayout::kNamedRows | G2RecordLayout::kNoRawForm;

namespace ConfigDetail {
template <class C>
const std::vector<std::uint8_t>* boundOf(const C& section) {
    return boundSubCategories(section);
}
}  // namespace ConfigDetail

template <class C>
constexpr G2RecordField boundParts(const G2RecordLayout& (*parts)()) {
    return G2RecordKit::selectedBy<&ConfigDetail::boundOf<C>>(parts);
}

}  // namespace Ovix
