// The rows of S110000.models and of S111100.models, which builds on its series,
// parsed when this unit compiles (a line number past the end of S110000.models
// counts on into S111100.models).

#include "product/models/G2ModelText.h"

namespace Ovix {

namespace {

constexpr std::string_view kText =
#include "product/models/S110000.models"
#include "product/models/S111100.models"
    ;

}  // namespace

G2ModelFamily modelFamilyS110000() {
    return G2ModelText::familyOf<kText>("product/models/S110000.models + S111100.models");
}

}  // namespace Ovix
