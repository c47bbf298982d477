// The rows of S410000.models, parsed when this unit compiles.

#include "product/models/G2ModelText.h"

namespace Ovix {

namespace {

constexpr std::string_view kText =
#include "product/models/S410000.models"
    ;

}  // namespace

G2ModelFamily modelFamilyS410000() { return G2ModelText::familyOf<kText>("product/models/S410000.models"); }

}  // namespace Ovix
