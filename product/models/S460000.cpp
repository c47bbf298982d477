// The rows of S460000.models, parsed when this unit compiles.

#include "product/models/G2ModelText.h"

namespace Ovix {

namespace {

constexpr std::string_view kText =
#include "product/models/S460000.models"
    ;

}  // namespace

G2ModelFamily modelFamilyS460000() { return G2ModelText::familyOf<kText>("product/models/S460000.models"); }

}  // namespace Ovix
