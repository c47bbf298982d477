// The rows of S90000.models and of S93000.models, which builds on its series,
// parsed when this unit compiles (a line number past the end of S90000.models
// counts on into S93000.models).

#include "product/models/G2ModelText.h"

namespace Ovix {

namespace {

constexpr std::string_view kText =
#include "product/models/S90000.models"
#include "product/models/S93000.models"
    ;

}  // namespace

G2ModelFamily modelFamilyS90000() {
    return G2ModelText::familyOf<kText>("product/models/S90000.models + S93000.models");
}

}  // namespace Ovix
