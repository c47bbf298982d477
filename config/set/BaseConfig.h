#pragma once
// The part every top-level section of a device configuration shares: its
// setup version and its binding to the category entry that selects it.

#include <cstdint>
#include <optional>
#include <vector>

namespace Ovix {

class BaseConfig {
public:
    virtual ~BaseConfig() = default;

    // Category id of the entry the section is bound to; 255 while unbound.
    std::uint8_t categoryType = 255;
    // Setup version of the section (the section's constructor sets its own
    // default). No write or read of the section consults it.
    std::uint32_t version = 0;
    // The sub-category numbers of the bound entry, in the entry's order: a
    // copy taken when the section is bound, so it stays valid whatever
    // happens to the category list afterwards. Empty (no value) while the
    // section is not bound: a section that walks its sub-categories then
    // writes and reads nothing.
    std::optional<std::vector<std::uint8_t>> subCategories;

protected:
    explicit BaseConfig(std::uint32_t defaultVersion) : version(defaultVersion) {}
    BaseConfig(const BaseConfig&) = default;
    BaseConfig& operator=(const BaseConfig&) = default;
};

// The sub-categories a section is bound to (null: not bound), for the walk
// over its parts (boundParts, config/set/ConfigLayout.h).
inline const std::vector<std::uint8_t>* boundSubCategories(const BaseConfig& section) {
    return section.subCategories ? &*section.subCategories : nullptr;
}

}  // namespace Ovix
