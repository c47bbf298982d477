#pragma once
// Which parts of a device's setup a message concerns: a list of category
// entries (one per top-level section, by category id), each with a tree of
// sub-category entries (the parts of that section), a DefaultSetup flag and a
// record of extra capabilities. Sent on its own as a configuration request,
// and inside every configuration set, where it selects the sections and their
// parts.
//
// The list also goes out as a pruned copy, without the parts older peers do
// not know, which such a peer reads instead. Two pairs of video parts (the
// legacy 1 and 2, their successors 8 and 7) move together: writing and
// reading complete a list that selects one of a pair with the other.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "core/record/G2Record.h"

namespace Ovix {

class ConfigurationCategory : public G2Record<ConfigurationCategory> {
public:
    static const G2RecordLayout& recordLayout();

    // A category (top level) or sub-category entry. A copy has its own list
    // and shares the sub-category objects with its source.
    class Category : public G2Record<Category> {
    public:
        static const G2RecordLayout& recordLayout();

        Category() = default;
        explicit Category(std::uint8_t t) : type(t) {}

        // The first direct sub-category with that number, or null.
        Category* findSubCategory(std::uint8_t number) const;
        // The first direct sub-category with that number; a new empty one is
        // appended when there is none.
        std::shared_ptr<Category> subCategory(std::uint8_t number);

        // Category id at the top level, sub-category number below.
        std::uint8_t type = 0;
        std::vector<std::shared_ptr<Category>> subCategories;
    };

    class ExtraInfo : public G2Record<ExtraInfo> {
    public:
        static const G2RecordLayout& recordLayout();

        bool supportVarLenValidValue = false;
        std::int8_t validValueIndex = 0;
        bool supportIPv6 = true;
    };

    using Path = std::span<const std::uint8_t>;

    // The first entry with that category id, or null.
    const Category* find(std::uint8_t id) const;
    Category* find(std::uint8_t id);
    bool has(std::uint8_t id) const { return find(id) != nullptr; }
    // A path is a category id followed by one sub-category number per level;
    // each step takes the first entry with that number.
    bool contains(Path path) const;
    bool contains(std::initializer_list<std::uint8_t> path) const { return contains(Path(path.begin(), path.size())); }
    // Makes the path exist (a new top-level entry goes to the end of the list).
    void addPath(Path path);
    void addPath(std::initializer_list<std::uint8_t> path) { addPath(Path(path.begin(), path.size())); }
    // One id removes every entry with it; a longer path removes its last
    // node, then every ancestor left without sub-categories, up to (not
    // including) the top-level entry. A path that does not exist changes
    // nothing.
    void removePath(Path path);
    void removePath(std::initializer_list<std::uint8_t> path) { removePath(Path(path.begin(), path.size())); }
    // Completes each video pair (2 with 7, 1 with 8) that the list holds one
    // half of.
    void syncLegacyVideo();
    // Removes the parts older peers do not know.
    void pruneForLegacy();
    // DefaultSetup false and no entries; the extra capabilities stay.
    void clear();

    bool defaultSetup = false;
    // Mutable: writing completes the video pairs in the live list first.
    mutable std::vector<Category> subCategories;
    ExtraInfo extraInfo;
};

}  // namespace Ovix
