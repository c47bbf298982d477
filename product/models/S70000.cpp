// The rows of S70000.models, parsed when this unit compiles.

#include "product/models/G2ModelText.h"

namespace Ovix {

namespace {

constexpr std::string_view kText =
#include "product/models/S70000.models"
    ;

}  // namespace

G2ModelFamily modelFamilyS70000() { return G2ModelText::familyOf<kText>("product/models/S70000.models"); }

}  // namespace Ovix
