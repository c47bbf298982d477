// The rows of the family files of the small device kinds, the services, the
// client programs and the channel-level products, parsed when this unit
// compiles: one unit for the eleven, which are small, so that each does not
// pay for a unit of its own.

#include "product/models/G2ModelText.h"

namespace Ovix {

namespace {

constexpr std::string_view kS70000 =
#include "product/models/S70000.models"
    ;
constexpr std::string_view kS410000 =
#include "product/models/S410000.models"
    ;
constexpr std::string_view kS80000 =
#include "product/models/S80000.models"
    ;
constexpr std::string_view kS8000 =
#include "product/models/S8000.models"
    ;
constexpr std::string_view kS900000 =
#include "product/models/S900000.models"
    ;
constexpr std::string_view kS580000 =
#include "product/models/S580000.models"
    ;
constexpr std::string_view kS830000 =
#include "product/models/S830000.models"
    ;
constexpr std::string_view kS960000 =
#include "product/models/S960000.models"
    ;
constexpr std::string_view kS30000 =
#include "product/models/S30000.models"
    ;
constexpr std::string_view kS40000 =
#include "product/models/S40000.models"
    ;
constexpr std::string_view kChannels =
#include "product/models/Channels.models"
    ;

}  // namespace

G2ModelFamily modelFamilyS70000() { return G2ModelText::familyOf<kS70000>("product/models/S70000.models"); }
G2ModelFamily modelFamilyS410000() { return G2ModelText::familyOf<kS410000>("product/models/S410000.models"); }
G2ModelFamily modelFamilyS80000() { return G2ModelText::familyOf<kS80000>("product/models/S80000.models"); }
G2ModelFamily modelFamilyS8000() { return G2ModelText::familyOf<kS8000>("product/models/S8000.models"); }
G2ModelFamily modelFamilyS900000() { return G2ModelText::familyOf<kS900000>("product/models/S900000.models"); }
G2ModelFamily modelFamilyS580000() { return G2ModelText::familyOf<kS580000>("product/models/S580000.models"); }
G2ModelFamily modelFamilyS830000() { return G2ModelText::familyOf<kS830000>("product/models/S830000.models"); }
G2ModelFamily modelFamilyS960000() { return G2ModelText::familyOf<kS960000>("product/models/S960000.models"); }
G2ModelFamily modelFamilyS30000() { return G2ModelText::familyOf<kS30000>("product/models/S30000.models"); }
G2ModelFamily modelFamilyS40000() { return G2ModelText::familyOf<kS40000>("product/models/S40000.models"); }
G2ModelFamily modelFamilyChannels() { return G2ModelText::familyOf<kChannels>("product/models/Channels.models"); }

}  // namespace Ovix
