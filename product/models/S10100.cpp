// The rows of S10100.models, parsed when this unit compiles.

#include "product/models/G2ModelText.h"

namespace Ovix {

namespace {

constexpr std::string_view kText =
#include "product/models/S10100.models"
    ;

}  // namespace

G2ModelFamily modelFamilyS10100() { return G2ModelText::familyOf<kText>("product/models/S10100.models"); }

}  // namespace Ovix
