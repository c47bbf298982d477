// The rows of Channels.models, parsed when this unit compiles.

#include "product/models/G2ModelText.h"

namespace Ovix {

namespace {

constexpr std::string_view kText =
#include "product/models/Channels.models"
    ;

}  // namespace

G2ModelFamily modelFamilyChannels() { return G2ModelText::familyOf<kText>("product/models/Channels.models"); }

}  // namespace Ovix
