/*
 * Gives the modification result and its per-category results their record layouts, and after
 * reading completes the video result with sub-results for successor parts that came only in their
 * legacy form. A read fills the results, then the optional modified set, then the legacy step, so
 * the step sees every result already read.
 */
#include "config/set/ConfigurationModifyResult.h"

#include "config/set/ConfigLayout.h"
#include "config/set/ConfigurationSet.h"

namespace Ovix {

namespace {

using Result = ConfigurationModifyResult::Result;

// Category id of the video section, as in the set's section table.
constexpr std::uint8_t kVideo = 14;
// Legacy video part, then its successor.
constexpr std::uint8_t kVideoPairs[][2] = {{2, 7}, {1, 8}};

// Skips null entries and returns the first match only.
Result* firstSub(Result& r, std::uint8_t type) {
    for (const auto& sub : r.subResult)
        if (sub && sub->type == type) return sub.get();
    return nullptr;
}

// Built without a product and with DefaultSetup false; a failed read gives null, so no modified
// set is kept.
std::unique_ptr<ConfigurationSet> modifiedSetOf(G2Archive& archive, std::uint8_t tag) {
    auto set = std::make_unique<ConfigurationSet>(nullptr, false);
    if (!archive.readObject(tag, *set)) return nullptr;
    return set;
}

// Reading only, and listed last among the fields, so it runs on the complete results.
void addLegacy(ConfigurationModifyResult& r, G2Archive&) { r.addLegacyVideoResults(); }

}  // namespace

const G2RecordLayout& ConfigurationModifyResult::Result::recordLayout() {
    using C = Result;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::type>(1).named(u"Type"),
        uint8<&C::result>(2).named(u"Result"),
        records<&C::subResult>(3).named(u"SubResult"),
        text<&C::description>(4).named(u"Description"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Result", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& ConfigurationModifyResult::recordLayout() {
    using C = ConfigurationModifyResult;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        records<&C::results>(1).named(u"Result").inPlace(),
        // The key is spelt so.
        slot<&C::modifiedSet>(5).named(u"ModifieidConfigurationSet").madeBy<&modifiedSetOf>().reset(),
        step<nullptr, &addLegacy>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"ConfigurationModifyResult", kFields, kConfigRecord);
    return kLayout;
}

// Null entries are skipped, and a match keeps its description and sub-results; only its code
// changes. Otherwise the new result is appended at the end and returned.
std::shared_ptr<Result> ConfigurationModifyResult::Result::setSubResult(std::uint8_t subType, std::uint8_t code) {
    for (const auto& sub : subResult) {
        if (sub && sub->type == subType) {
            sub->result = code;
            return sub;
        }
    }
    return subResult.emplace_back(std::make_shared<Result>(subType, code));
}

void ConfigurationModifyResult::Result::reset() {
    type = 0;
    result = 0;
    subResult.clear();
}

ConfigurationModifyResult::ConfigurationModifyResult() = default;
ConfigurationModifyResult::~ConfigurationModifyResult() {
    // The set goes first, then the results.
    modifiedSet.reset();
}
ConfigurationModifyResult::ConfigurationModifyResult(const ConfigurationModifyResult&) = default;
ConfigurationModifyResult& ConfigurationModifyResult::operator=(const ConfigurationModifyResult&) = default;

ConfigurationModifyResult::Result* ConfigurationModifyResult::findResult(std::uint8_t type) {
    for (Result& r : results)
        if (r.type == type) return &r;
    return nullptr;
}

// Example: a video result with sub-results 2 (code 5) and 8 (code 3) gains 7 with code 5, while 8
// is left as it is because 1 is absent; an existing successor is never overwritten.
void ConfigurationModifyResult::addLegacyVideoResults() {
    Result* video = findResult(kVideo);
    if (video == nullptr) return;
    for (const auto& pair : kVideoPairs) {
        const Result* legacy = firstSub(*video, pair[0]);
        if (legacy != nullptr && firstSub(*video, pair[1]) == nullptr) video->setSubResult(pair[1], legacy->result);
    }
}

}  // namespace Ovix
