// The rows of S111100.models, parsed when this unit compiles.

#include "product/models/G2ModelText.h"

namespace Ovix {

namespace {

constexpr std::string_view kText =
#include "product/models/S111100.models"
    ;

}  // namespace

G2ModelFamily modelFamilyS111100() { return G2ModelText::familyOf<kText>("product/models/S111100.models"); }

}  // namespace Ovix
