// The rows of Onvif.models, parsed when this unit compiles.

#include "product/models/G2ModelText.h"

namespace Ovix {

namespace {

constexpr std::string_view kText =
#include "product/models/Onvif.models"
    ;

}  // namespace

G2ModelFamily modelFamilyOnvif() { return G2ModelText::familyOf<kText>("product/models/Onvif.models"); }

}  // namespace Ovix
