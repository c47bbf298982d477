#pragma once
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/Base.h"
#include "platform/com/Registry.h"

// What a module writes into the registry when it registers, and what a host
// reads back. Layout (key paths below the registry root):
//
//   CLSID\{clsid}                       (default) type name
//     InprocServer32                    (default) module path, ThreadingModel
//     ProgID                            (default) ProgID
//     Control                           (present for controls)
//     ToolboxBitmap32                   (default) "<module path>, <id>"
//     MiscStatus                        (default) "0"
//       1                               (default) status bits, decimal
//     TypeLib                           (default) {libid}
//     Version                           (default) "1.0"
//     Implemented Categories\{catid}
//   <ProgID>                            (default) type name
//     CLSID                             (default) {clsid}
//   Component Categories\{catid}        "<lcid in hex>" description
//   TypeLib\{libid}\<major>.<minor>     (default) library name
//     0\linux                           (default) module path
//     FLAGS                             (default) "0"
//     HELPDIR                           (default) help directory
//   Interface\{iid}                     (default) interface name
//     TypeLib                           (default) {libid}, Version

namespace Ovix::Com {

// The two component categories a browser looks for before it scripts or
// initialises a control.
inline constexpr Guid CATID_SafeForScripting = makeGuid("{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
inline constexpr Guid CATID_SafeForInitializing = makeGuid("{7DD95802-9882-11CF-9FA9-00AA006C42C4}");

struct ClassRegistration {
    Guid clsid;
    std::string progId;  // empty: none
    std::string typeName;
    std::string modulePath;  // absolute
    std::string threadingModel = "Apartment";
    bool control = false;
    std::optional<std::uint32_t> miscStatus;
    std::optional<int> toolboxBitmap;
    std::optional<Guid> typeLib;
    std::string typeLibVersion = "1.0";
};

// Why the latest change of a registry that failed on this thread failed, for
// the program that ran a module's registration: a module answers with a
// result code only. A module carries its own copy of this layer; each copy
// hands the reason to the program's own (the one whose entry the program
// exports, see apps/comreg), where takeRegistryFailure takes it and forgets
// it. Empty when none failed since it was last taken.
void noteRegistryFailure(const std::string& why);
std::string takeRegistryFailure();

// Runs steps(registry), which returns an HRESULT, as one change of the
// registry (Registry::transaction): a reader sees all of it or none of it,
// and when steps fails, or the change cannot be written, none of it is kept.
// Returns what steps returned, or REGDB_E_WRITEREGDB (E_OUTOFMEMORY) when the
// registry could not be read or written, with the reason noted
// (noteRegistryFailure). A module's DllRegisterServer and
// DllUnregisterServer run their steps this way, so that no host ever finds a
// module registered in part.
template <class F>
HRESULT changeTogether(Registry& registry, F&& steps) {
    struct Abandoned {};
    HRESULT result = S_OK;
    try {
        registry.transaction([&](Registry& r) {
            result = steps(r);
            if (failed(result)) throw Abandoned{};
        });
    } catch (const Abandoned&) {
    } catch (const RegistryError& e) {
        noteRegistryFailure(e.what());
        return REGDB_E_WRITEREGDB;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return result;
}

// changeTogether on the registry the environment names (Registry's default
// directory); one that cannot be opened is REGDB_E_WRITEREGDB as well.
template <class F>
HRESULT changeTogether(F&& steps) {
    std::optional<Registry> registry;
    try {
        registry.emplace();
    } catch (const RegistryError& e) {
        noteRegistryFailure(e.what());
        return REGDB_E_WRITEREGDB;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return changeTogether(*registry, std::forward<F>(steps));
}

// Each is one change (changeTogether) and returns S_OK, E_INVALIDARG for data
// that cannot be a key, or REGDB_E_WRITEREGDB when the registry cannot be
// written.
HRESULT registerClass(Registry& registry, const ClassRegistration& reg);
// Removes the class key and its ProgID key (the ProgID key only when it
// names this class). Category entries stay. S_FALSE when there was neither.
HRESULT unregisterClass(Registry& registry, const Guid& clsid, std::string_view progId);
// Creates a component category with its description for one locale; the
// description is cut to 127 characters.
HRESULT registerCategory(Registry& registry, const Guid& catid, std::uint32_t lcid, std::string_view description);
// Records that a class implements a category.
HRESULT registerImplementedCategory(Registry& registry, const Guid& clsid, const Guid& catid);

struct TypeLibRegistration {
    Guid libid;
    std::string name;
    std::uint16_t major = 1;
    std::uint16_t minor = 0;
    std::string modulePath;
    std::string helpDir;
    // The dispatch interfaces the library declares: id and name.
    std::vector<std::pair<Guid, std::string>> interfaces;
};

HRESULT registerTypeLib(Registry& registry, const TypeLibRegistration& reg);
// Removes one version of a library (and the library key when no version is
// left) together with the interface keys that point to the library. S_FALSE
// when there was none of them.
HRESULT unregisterTypeLib(Registry& registry, const Guid& libid, std::uint16_t major, std::uint16_t minor);

// ---------------------------------------------------------------------------
// Host side

struct ClassInfo {
    Guid clsid;
    std::string progId;
    std::string typeName;
    std::string modulePath;
    std::string threadingModel;
    bool control = false;
    std::optional<std::uint32_t> miscStatus;
    std::optional<Guid> typeLib;
    std::string typeLibVersion;
    std::vector<Guid> implementedCategories;
};

// Throw RegistryError when the registry is damaged. Each reads under one
// lock (Registry::reading); a caller that makes several of them reads them
// in one Registry::reading to see one registration whole.
std::optional<Guid> clsidFromProgId(const Registry& registry, std::string_view progId);
std::optional<ClassInfo> readClassInfo(const Registry& registry, const Guid& clsid);
bool implementsCategory(const Registry& registry, const Guid& clsid, const Guid& catid);
// The description of a category in a locale (falling back to any locale).
std::optional<std::string> categoryDescription(const Registry& registry, const Guid& catid, std::uint32_t lcid = 0x409);

}  // namespace Ovix::Com
