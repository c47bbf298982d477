#pragma once
// Identifiers and resources of the login control module.

#include <cstdint>

#include "platform/com/Base.h"
#include "platform/com/Interfaces.h"

namespace Ovix::LoginModule {

inline constexpr Com::Guid kLibId = Com::makeGuid("{5E0B1A7C-2D94-4F36-8B1E-7C3A9D6F2E05}");
inline constexpr Com::Guid kDispatchIid = Com::makeGuid("{A1C7E3F5-6B28-4D9A-9E41-0F5B8C2D7A63}");
inline constexpr Com::Guid kEventsIid = Com::makeGuid("{B2D8F406-7C39-4EAB-8F52-1A6C9D3E8B74}");
inline constexpr Com::Guid kControlClsid = Com::makeGuid("{C3E90517-8D4A-4FBC-9063-2B7DAE4F9C85}");
inline constexpr Com::Guid kPropPageClsid = Com::makeGuid("{D4FA1628-9E5B-40CD-A174-3C8EBF50AD96}");

inline constexpr char kControlProgId[] = "TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1";
inline constexpr char kPropPageProgId[] = "TOLVARIS_LOGIN.Tolvaris_LoginPropPage.1";
inline constexpr char kTypeLibName[] = "Tolvaris_LoginLib";
inline constexpr std::uint16_t kTypeLibMajor = 1;
inline constexpr std::uint16_t kTypeLibMinor = 0;
inline constexpr std::uint32_t kTypeLibLocale = 0x409;

// String resources.
inline constexpr char kControlTypeName[] = "Tolvaris_Login Control";           // string 1
inline constexpr char kPropPageTypeName[] = "Tolvaris_Login Property Page";    // string 2
inline constexpr char16_t kPropPageCaption[] = u"\uC77C\uBC18";                 // string 200 ("General")
inline constexpr int kToolboxBitmap = 1;
// Activate when visible, set client site first, inside-out, cannot link
// inside, recompose on resize.
inline constexpr std::uint32_t kMiscStatus = 0x20191;
// The property page (dialog 200): its size in dialog units and its one
// placeholder text.
inline constexpr std::int32_t kPropPageWidth = 250;
inline constexpr std::int32_t kPropPageHeight = 62;
inline constexpr char16_t kPropPagePlaceholder[] = u"This control has no properties to set.";

// The persistent version stamp (major 1, minor 0) as the saved value holds
// it: minor in the low half, major in the high half.
inline constexpr std::int32_t kVersionStamp = 0x00010000;

// The class as the type library declares it: the dispatch interface with
// dispids 1 to 5 and AboutBox, the event interface, with their
// documentation texts.
Com::TypeDesc typeLibraryClass();

}  // namespace Ovix::LoginModule
