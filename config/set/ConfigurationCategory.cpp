/*
 * Holds and serializes the category tree that selects which sections and parts of a configuration
 * travel: top-level entries by category id, each with shared sub-category nodes. Path helpers
 * find, add and remove chains of ids; syncIn pairs legacy video parts with their successors, and
 * pruneIn strips the parts listed in kPrunedPaths. Writing syncs first, then writes a pruned copy
 * under tag 1 before the full list under tag 3. Reading takes tag 3, falls back to the pruned copy
 * when tag 3 is missing, and syncs again at the end.
 */
#include "config/set/ConfigurationCategory.h"

#include <algorithm>

#include "config/set/ConfigLayout.h"

namespace Ovix {

namespace {

using Category = ConfigurationCategory::Category;
using Entries = std::vector<Category>;
using Path = ConfigurationCategory::Path;

constexpr std::uint8_t kVideo = 14;
// Legacy video part, then its successor.
constexpr std::uint8_t kVideoPairs[][2] = {{2, 7}, {1, 8}};

// The parts older peers do not know, as (category id, sub-category number).
constexpr std::uint8_t kPrunedPaths[][2] = {
    {3, 4},   {5, 22},  {5, 23},  {5, 24},  {5, 25}, {13, 11}, {13, 12}, {13, 13},
    {13, 14}, {13, 15}, {14, 7},  {14, 8},  {14, 9},  {8, 4},   {6, 3},
};

// Returns a pointer into the vector, so a push_back on entries can leave it dangling; with
// repeated ids only the first entry is found.
Category* firstOf(Entries& entries, std::uint8_t id) {
    auto it = std::find_if(entries.begin(), entries.end(), [id](const Category& c) { return c.type == id; });
    return it == entries.end() ? nullptr : &*it;
}

// The first id picks a top-level entry and each later one a sub-category of the node before: {14,
// 7} is true only when entry 14 has sub-category 7.
bool containsIn(const Entries& entries, Path path) {
    if (path.empty()) return false;
    const Category* node = firstOf(const_cast<Entries&>(entries), path[0]);
    for (std::size_t i = 1; node != nullptr && i < path.size(); ++i) node = node->findSubCategory(path[i]);
    return node != nullptr;
}

// Missing nodes are created and existing ones reused, so adding a present path changes nothing. A
// missing top entry is built on a local and pushed only after the walk: for {14, 8} with no entry
// 14, a new entry 14 gets sub-category 8 and is then appended.
void addPathIn(Entries& entries, Path path) {
    if (path.empty()) return;
    Category* entry = firstOf(entries, path[0]);
    Category fresh(path[0]);
    Category* node = entry != nullptr ? entry : &fresh;
    for (std::size_t i = 1; i < path.size(); ++i) node = node->subCategory(path[i]).get();
    if (entry == nullptr) entries.push_back(std::move(fresh));
}

void removeFrom(std::vector<std::shared_ptr<Category>>& list, const Category* node) {
    auto it = std::find_if(list.begin(), list.end(), [node](const auto& p) { return p.get() == node; });
    if (it != list.end()) list.erase(it);
}

// A one-step path erases every entry with that id, while a longer path follows only the first; any
// missing step leaves the list untouched.
void removePathIn(Entries& entries, Path path) {
    if (path.empty()) return;
    if (path.size() == 1) {
        std::erase_if(entries, [id = path[0]](const Category& c) { return c.type == id; });
        return;
    }
    std::vector<Category*> nodes{firstOf(entries, path[0])};
    if (nodes.back() == nullptr) return;
    for (std::size_t i = 1; i < path.size(); ++i) {
        Category* next = nodes.back()->findSubCategory(path[i]);
        if (next == nullptr) return;
        nodes.push_back(next);
    }
    // Remove the last node, then each ancestor left empty, never the entry itself.
    for (std::size_t i = nodes.size() - 1; i >= 1; --i) {
        // For {5, 2, 9} where node 2 holds only 9, node 9 is removed; node 2 is then empty, so it
        // is removed from entry 5. The loop always breaks at i == 1, so i never wraps below zero.
        removeFrom(nodes[i - 1]->subCategories, nodes[i]);
        if (i == 1 || !nodes[i - 1]->subCategories.empty()) break;
    }
}

// Does nothing without entry 14. For each pair, when one part is present and the other is not, the
// missing one is added: {14, 2} alone gains {14, 7}.
void syncIn(Entries& entries) {
    if (firstOf(entries, kVideo) == nullptr) return;
    for (const auto& pair : kVideoPairs) {
        const std::uint8_t first[] = {kVideo, pair[0]};
        const std::uint8_t second[] = {kVideo, pair[1]};
        const bool hasFirst = containsIn(entries, first);
        const bool hasSecond = containsIn(entries, second);
        if (hasFirst && !hasSecond) addPathIn(entries, second);
        if (hasSecond && !hasFirst) addPathIn(entries, first);
    }
}

// Every listed path has two steps, so top-level entries always survive, even entry 13 after its
// parts 11 to 15 are removed.
void pruneIn(Entries& entries) {
    for (const auto& path : kPrunedPaths) removePathIn(entries, path);
}

// The pruned copy goes out under its own tag, binary archive only; a reader
// takes it when the full list is missing.
const G2RecordLayout& prunedLevel() {
    using C = ConfigurationCategory;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        records<&C::subCategories>(1).named(u"PrunedCategory").binaryOnly(),
    };
    static constexpr G2RecordLayout kLevel = levelOf(u"ConfigurationCategory", kFields, kConfigRecord);
    return kLevel;
}

void syncBeforeWrite(const ConfigurationCategory& c, G2Archive&) { syncIn(c.subCategories); }

// Nothing is written when the pruned list is empty, which happens only when there are no entries
// at all, since pruning never removes a top-level entry.
void writePruned(const ConfigurationCategory& c, G2Archive& archive) {
    ConfigurationCategory pruned = c;
    pruneIn(pruned.subCategories);
    if (!pruned.subCategories.empty()) G2RecordKit::write(archive, pruned, prunedLevel());
}

void readPrunedWhenNoList(ConfigurationCategory& c, G2Archive& archive) {
    // Tag 1 is ignored whenever the archive has tag 3.
    if (!archive.hasItem(3)) G2RecordKit::read(archive, c, prunedLevel());
}

// Only this flag is reset when tag 201 is missing; the other ExtraInfo fields keep their values.
void noExtraInfo(ConfigurationCategory& c) { c.extraInfo.supportVarLenValidValue = false; }

void syncAfterRead(ConfigurationCategory& c, G2Archive&) { c.syncLegacyVideo(); }

}  // namespace

const G2RecordLayout& ConfigurationCategory::Category::recordLayout() {
    using C = Category;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::type>(1).named(u"Type"),
        records<&C::subCategories>(2).named(u"SubCategory"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Category", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& ConfigurationCategory::ExtraInfo::recordLayout() {
    using C = ExtraInfo;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::supportVarLenValidValue>(2).named(u"SupportVarLenValidValue"),
        int8<&C::validValueIndex>(3).named(u"ValidValueIndex").absentAs(-1),
        boolean<&C::supportIPv6>(5).named(u"SupportIPv6").absentAs(false),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"ExtraInfo", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& ConfigurationCategory::recordLayout() {
    using C = ConfigurationCategory;
    using namespace G2RecordKit;
    // The write order is sync, pruned copy (tag 1), full list (3), DefaultSetup (2), then
    // ExtraInfo (201). The sync comes first so both lists carry the paired video parts.
    static constexpr G2RecordField kFields[] = {
        step<&syncBeforeWrite, nullptr>(),
        step<&writePruned, nullptr>(),
        // Read into new entries: an entry without sub-categories carries no
        // list, so an old entry read over would keep the sub-categories it had.
        records<&C::subCategories>(3).named(u"SubCategory"),
        step<nullptr, &readPrunedWhenNoList>(),
        boolean<&C::defaultSetup>(2).named(u"DefaultSetup"),
        record<&C::extraInfo>(201).named(u"ExtraInfo").absentBy<&noExtraInfo>(),
        step<nullptr, &syncAfterRead>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"ConfigurationCategory", kFields, kConfigRecord);
    return kLayout;
}

ConfigurationCategory::Category* ConfigurationCategory::Category::findSubCategory(std::uint8_t number) const {
    for (const auto& sub : subCategories)
        if (sub && sub->type == number) return sub.get();
    return nullptr;
}

// Returns the existing node with that number, else appends a new one at the end, so it never adds
// a second node with a number already present.
std::shared_ptr<ConfigurationCategory::Category> ConfigurationCategory::Category::subCategory(std::uint8_t number) {
    for (const auto& sub : subCategories)
        if (sub && sub->type == number) return sub;
    return subCategories.emplace_back(std::make_shared<Category>(number));
}

const ConfigurationCategory::Category* ConfigurationCategory::find(std::uint8_t id) const {
    return firstOf(subCategories, id);
}

ConfigurationCategory::Category* ConfigurationCategory::find(std::uint8_t id) { return firstOf(subCategories, id); }

bool ConfigurationCategory::contains(Path path) const { return containsIn(subCategories, path); }

void ConfigurationCategory::addPath(Path path) { addPathIn(subCategories, path); }

void ConfigurationCategory::removePath(Path path) { removePathIn(subCategories, path); }

void ConfigurationCategory::syncLegacyVideo() { syncIn(subCategories); }

void ConfigurationCategory::pruneForLegacy() { pruneIn(subCategories); }

// Only defaultSetup and the entries are reset; extraInfo keeps its values.
void ConfigurationCategory::clear() {
    defaultSetup = false;
    subCategories.clear();
}

}  // namespace Ovix
