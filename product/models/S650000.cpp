// The rows of S650000.models, parsed when this unit compiles.

#include "product/models/G2ModelText.h"

namespace Ovix {

G2ModelFamily modelFamilyS650000();

namespace {

constexpr std::string_view kText =
#include "product/models/S650000.models"
    ;
// The text is counted in a first pass so that parse can take those counts as a template argument
// and work entirely at compile time.
constexpr G2ModelText::Counts kCounts = G2ModelText::count(kText);
constexpr auto kFamily = G2ModelText::parse<kCounts>(kText);
// The build stops here if parsing failed; the failing line and error are carried as template
// arguments of the checked type.
static_assert(G2ModelText::G2ModelTextErrorAt<kFamily.line, kFamily.error>::ok);

}  // namespace

G2ModelFamily modelFamilyS650000() {
    // Each span starts at one of kFamily's arrays but only covers the parsed count of entries.
    return {"product/models/S650000.models", kText,
            {kFamily.rows.data(), kFamily.rowCount},
            {kFamily.settings.data(), kFamily.settingCount},
            {kFamily.values.data(), kFamily.valueCount}};
}

}  // namespace Ovix
