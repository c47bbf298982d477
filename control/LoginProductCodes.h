#pragma once
// The product code the login control announces in its hello, chosen by the
// OEM code of the page. IConnect and IConnectExTRAB use the short table,
// IConnectEx the long one; an OEM code in neither table gives 1.

#include <cstdint>

namespace Ovix {

std::int32_t shortTableProductCode(std::int32_t oem);
std::int32_t longTableProductCode(std::int32_t oem);

// The product type and version text of the control's own VersionInfo.
inline constexpr std::int32_t kLoginControlProductType = 6;
inline constexpr const char16_t* kLoginControlVersionText = u"0100";

}  // namespace Ovix
