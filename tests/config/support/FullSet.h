#pragma once
// A configuration set with every section this build archives filled (every
// field away from its default) and bound to every part it may carry, as a
// read of a set naming them all would bind it. The whole-set tests, the
// configuration fuzz target's seeds and the configuration benchmark start
// from it, so each grows as sections join the set.

#include <cstdint>
#include <vector>

#include "config/set/BaseConfig.h"
#include "config/set/ConfigurationSet.h"
#include "core/record/G2Record.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {

// The sub-categories each section may carry: 1 up to one less than this (0:
// a flat section, carried whole).
inline constexpr std::uint8_t kSectionPartLimit[22] = {0, 0, 0, 5, 5, 26, 4, 0, 5, 4, 0,
                                                       0, 5, 16, 16, 6, 0, 4, 0, 5, 2, 2};

inline void fillEverySection(Ovix::ConfigurationSet& set, int seed = 0) {
    for (std::uint8_t id = 3; id <= 21; ++id) {
        Ovix::G2Object* section = Ovix::ConfigurationSections::sectionOf(set, id);
        if (section == nullptr) continue;
        makeDirty(*section, static_cast<Ovix::G2RecordObject&>(*section).objectLayout(), seed + id);
        std::vector<std::uint8_t> parts;
        for (std::uint8_t j = 1; j < kSectionPartLimit[id]; ++j) parts.push_back(j);
        if (parts.empty()) set.configurationCategory.addPath({id});
        for (std::uint8_t j : parts) set.configurationCategory.addPath({id, j});
        auto& base = dynamic_cast<Ovix::BaseConfig&>(*section);
        base.categoryType = id;
        base.subCategories = parts;
    }
}

}  // namespace OvixTest
