#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

#include "platform/com/Base.h"
#include "platform/com/Interfaces.h"
#include "platform/com/Object.h"
#include "platform/com/Registry.h"

// Loading in-process servers: ProgID -> CLSID -> module path in the registry
// -> dlopen -> DllGetClassObject -> IClassFactory::CreateInstance. A module
// is unloaded only after its DllCanUnloadNow agrees.

namespace Ovix::Com {

class ComLoader {
public:
    // registry must outlive the loader.
    explicit ComLoader(const Registry& registry);
    // Unloads every module that agrees; a module with live objects stays
    // loaded (unloading it would pull the code from under them).
    ~ComLoader();
    ComLoader(const ComLoader&) = delete;
    ComLoader& operator=(const ComLoader&) = delete;

    // Errors: CO_E_CLASSSTRING (unknown ProgID), REGDB_E_CLASSNOTREG (class
    // or module path not registered), CO_E_DLLNOTFOUND (the module does not
    // load, is damaged, is no regular file, its path is not absolute or
    // follows too many links), E_ACCESSDENIED (another user could have changed the module, or a
    // folder or link on its way from the root), CO_E_ERRORINDLL (entry points
    // missing), REGDB_E_READREGDB
    // (damaged registry), or what the module says.
    HRESULT classIdFromProgId(std::string_view progId, Guid* clsid);
    HRESULT getClassObject(const Guid& clsid, const Guid& iid, void** out);
    HRESULT createInstance(const Guid& clsid, const Guid& iid, void** out);
    HRESULT createInstance(std::string_view progId, const Guid& iid, void** out);

    // Asks every loaded module whether it can go and unloads those that
    // agree. Returns the number of modules still loaded.
    std::size_t freeUnusedLibraries();
    std::size_t loadedCount() const { return modules_.size(); }

    // Text of the last failure, for messages.
    const std::string& lastError() const { return lastError_; }

private:
    struct Module {
        void* handle = nullptr;
        DllGetClassObjectFn getClassObject = nullptr;
        DllCanUnloadNowFn canUnloadNow = nullptr;
        std::pair<dev_t, ino_t> file{};  // device and inode of the file loaded
    };
    HRESULT load(const std::string& path, Module** out);

    const Registry& registry_;
    std::map<std::string, Module> modules_;
    std::string lastError_;
};

// Loads a module file and calls its DllRegisterServer or
// DllUnregisterServer; the module writes to the registry named by
// OVIX_COM_REGISTRY (see Registry). The module is unloaded afterwards when
// its DllCanUnloadNow agrees. error receives a text for failures to load.
HRESULT registerServer(const std::string& modulePath, std::string* error = nullptr);
HRESULT unregisterServer(const std::string& modulePath, std::string* error = nullptr);

}  // namespace Ovix::Com
