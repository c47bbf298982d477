#include "platform/com/Loader.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/OwnedDescriptor.h"
#include "platform/SafeWay.h"
#include "platform/com/ModuleFile.h"
#include "platform/com/Registration.h"

namespace Ovix::Com {

using Platform::OwnedDescriptor;
using Platform::walkSafeWay;
using Platform::Way;
using Platform::WayEnd;
using Platform::WayStop;

namespace {

using FileId = std::pair<dev_t, ino_t>;

std::string errorText(int code) {
    return std::strerror(code);
}

std::string dlErrorText() {
    const char* e = ::dlerror();
    return e != nullptr ? e : "unknown error";
}

// The folder the linker takes a loaded module's $ORIGIN for: that of the
// name it loads the module by (LoadedModules), not that of the module's path.
constexpr std::string_view kLoadedModuleFolder = "/proc/self/fd";

// A run path entry or library name as the linker reads it: with $ORIGIN and
// ${ORIGIN} replaced by kLoadedModuleFolder. None when it holds another $
// name: $LIB and $PLATFORM stand for values of the linker's own build and of
// the processor, which are not checked here.
std::optional<std::string> expandOrigin(std::string_view text) {
    auto partOfName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    std::string expanded;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '$') {
            expanded += text[i++];
            continue;
        }
        const std::string_view rest = text.substr(i + 1);
        std::size_t length = 0;
        if (rest.starts_with("{ORIGIN}")) {
            length = 8;
        } else if (rest.starts_with("ORIGIN") && (rest.size() == 6 || !partOfName(rest[6]))) {
            length = 6;
        } else {
            return std::nullopt;
        }
        expanded += kLoadedModuleFolder;
        i += 1 + length;
    }
    return expanded;
}

// Checks the module at path (open at file, with status st) as the linker
// would map, link and start it (readModuleFile), and the places it sends the
// linker to for the libraries it needs: every folder of its run paths
// (RUNPATH, RPATH) and every library it names by a path must pass the rule
// of the module's own path, and the linker looks in a folder for a name, so
// the folder of a run path, and the one that holds a library named by its
// path, must be closed to other users' writes, a sticky one too; a folder
// that does not exist, only inside such a folder (walkSafeWay, to a place).
// An empty run path entry is the current folder to the linker, and a path
// that is not absolute is read from there: both are refused, as is a $ name
// but $ORIGIN. What else the linker searches (LD_LIBRARY_PATH, its cache and
// default folders) is the environment's. CO_E_DLLNOTFOUND: a damaged module,
// which would send the linker astray; E_ACCESSDENIED: a place that cannot be
// trusted.
HRESULT checkModuleLibraries(const std::string& path, const OwnedDescriptor& file, const struct stat& st,
                             std::string& error) {
    std::vector<ModuleLibraryEntry> entries;
    std::string damage;
    if (!readModuleFile(file.get(), static_cast<std::uint64_t>(st.st_size), entries, damage)) {
        error = "module " + path + ": " + damage;
        return CO_E_DLLNOTFOUND;
    }
    for (const ModuleLibraryEntry& e : entries) {
        // A library named without a '/' is searched for along the run paths
        // (the linker expands $ names first).
        if (!e.runPath && e.text.find_first_of("/$") == std::string::npos) continue;
        const std::string its = "module refused: " + path + ": its " + e.tag;
        auto refuse = [&](const std::string& what) {
            error = its + what;
            return E_ACCESSDENIED;
        };
        for (std::size_t start = 0; start <= e.text.size();) {
            std::size_t end = e.runPath ? e.text.find(':', start) : std::string::npos;
            if (end == std::string::npos) end = e.text.size();
            const std::string item = e.text.substr(start, end - start);
            start = end + 1;
            if (item.empty()) return refuse(" has an empty entry, which the linker reads as the current folder");
            const std::string names = " names " + shownText(item);
            const std::optional<std::string> place = expandOrigin(item);
            if (!place) return refuse(names + ": of the linker's $ names only $ORIGIN is checked");
            if ((*place)[0] != '/') return refuse(names + ", which the linker reads from the current folder");
            struct stat partStatus {};
            OwnedDescriptor none;
            WayStop stop;
            if (walkSafeWay(*place, Way{WayEnd::kPlace}, none, partStatus, stop)) continue;
            const std::string why = stop.why != nullptr ? std::string(" ") + stop.why : ": " + errorText(stop.error);
            return refuse(names + ", where " + shownText(stop.part) + why);
        }
    }
    return S_OK;
}

// Opens the module file at path for loading. A module runs its code in this
// process, so the file, every folder on its way from the root and every link
// on that way must be safe from other users, and so must the places it sends
// the linker to for its libraries: its path is walked to the file
// (walkSafeWay), so the file opened is the one the checked folders and links
// lead to, and the places it sends the linker to are checked
// (checkModuleLibraries). CO_E_DLLNOTFOUND: no such file, no regular file,
// too many links, or a damaged module file; E_ACCESSDENIED: a part, or a
// place of its libraries, that cannot be trusted.
HRESULT openModuleFile(const std::string& path, OwnedDescriptor& file, struct stat& st, std::string& error) {
    if (path.empty() || path[0] != '/') {
        error = "module path is not absolute: " + path;
        return CO_E_DLLNOTFOUND;
    }
    WayStop stop;
    if (walkSafeWay(path, Way{WayEnd::kFile}, file, st, stop)) {
        const HRESULT hr = checkModuleLibraries(path, file, st, error);
        if (failed(hr)) file.close();
        return hr;
    }
    file.close();
    if (stop.why != nullptr) {
        error = "module refused: " + stop.part + " " + stop.why;
        return E_ACCESSDENIED;
    }
    if (stop.notRegular) {
        error = "module " + path + ": not a regular file";
    } else {
        error = "module " + path + ": " + (stop.part != path ? stop.part + ": " : "") + errorText(stop.error);
    }
    return CO_E_DLLNOTFOUND;
}

// The modules loaded in this process, by the device and inode of their file.
// A module is loaded from the descriptor that openModuleFile checked, as
// /proc/self/fd/N, and the dynamic linker knows it by that name from then
// on: it hands the loaded module out again for the name, and the module
// finds its own file through it. So the descriptor stays open while the
// module is loaded (a number closed and reused for another file would load
// the old module in its place), and every load of the same file uses it.
class LoadedModules {
public:
    static LoadedModules& instance() {
        // Never destroyed: modules may outlive every static object.
        static LoadedModules* const modules = new LoadedModules;
        return *modules;
    }

    // dlopen of the checked file open at file, whose status is st and whose
    // path is path. Null, with the linker's reason in error, when it does not
    // load; the reason names path where the linker names the descriptor, and
    // quotes the module (a library it needs) on its one line, each control
    // character a '?'.
    void* load(OwnedDescriptor file, const struct stat& st, const std::string& path, std::string& error) {
        std::lock_guard<std::mutex> lock(mutex_);
        const FileId id{st.st_dev, st.st_ino};
        auto it = files_.find(id);
        if (it == files_.end()) it = files_.emplace(id, std::move(file)).first;
        const std::string name = nameOf(it->second);
        ::dlerror();
        void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // The linker starts its reason with the name of the file it
            // failed on, the descriptor's when it is the module itself.
            const std::string why = dlErrorText();
            error = why.rfind(name + ":", 0) == 0 ? path + shownText(why.substr(name.size())) : shownText(why);
            forgetIfUnloaded(it);
        }
        return handle;
    }

    // dlclose of a handle that load returned for the file id.
    void unload(void* handle, const FileId& id) {
        std::lock_guard<std::mutex> lock(mutex_);
        ::dlclose(handle);
        if (auto it = files_.find(id); it != files_.end()) forgetIfUnloaded(it);
    }

private:
    using Files = std::map<FileId, OwnedDescriptor>;

    static std::string nameOf(const OwnedDescriptor& fd) {
        return std::string(kLoadedModuleFolder) + "/" + std::to_string(fd.get());
    }

    // Closes the file's descriptor once the module is gone from the process
    // (a module the linker keeps loaded keeps it).
    void forgetIfUnloaded(Files::iterator it) {
        if (void* still = ::dlopen(nameOf(it->second).c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            ::dlclose(still);
            return;
        }
        ::dlerror();
        files_.erase(it);
    }

    std::mutex mutex_;
    Files files_;
};

}  // namespace

ComLoader::ComLoader(const Registry& registry) : registry_(registry) {}

ComLoader::~ComLoader() {
    freeUnusedLibraries();
}

HRESULT ComLoader::classIdFromProgId(std::string_view progId, Guid* clsid) {
    if (clsid == nullptr) return E_POINTER;
    try {
        const auto id = clsidFromProgId(registry_, progId);
        if (!id) {
            lastError_ = "ProgID not registered: " + std::string(progId);
            return CO_E_CLASSSTRING;
        }
        *clsid = *id;
        return S_OK;
    } catch (const RegistryError& e) {
        lastError_ = e.what();
        return REGDB_E_READREGDB;
    }
}

HRESULT ComLoader::load(const std::string& path, Module** out) {
    auto it = modules_.find(path);
    if (it != modules_.end()) {
        *out = &it->second;
        return S_OK;
    }
    OwnedDescriptor file;
    struct stat st {};
    if (HRESULT hr = openModuleFile(path, file, st, lastError_); failed(hr)) return hr;
    void* h = LoadedModules::instance().load(std::move(file), st, path, lastError_);
    if (h == nullptr) return CO_E_DLLNOTFOUND;
    Module m;
    m.handle = h;
    m.file = {st.st_dev, st.st_ino};
    m.getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(h, "DllGetClassObject"));
    m.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(h, "DllCanUnloadNow"));
    if (m.getClassObject == nullptr || m.canUnloadNow == nullptr) {
        lastError_ = "module lacks DllGetClassObject or DllCanUnloadNow: " + path;
        LoadedModules::instance().unload(h, m.file);
        return CO_E_ERRORINDLL;
    }
    *out = &modules_.emplace(path, m).first->second;
    return S_OK;
}

HRESULT ComLoader::getClassObject(const Guid& clsid, const Guid& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::string path;
    try {
        const auto info = readClassInfo(registry_, clsid);
        if (!info || info->modulePath.empty()) {
            lastError_ = "class not registered: " + clsid.toString();
            return REGDB_E_CLASSNOTREG;
        }
        path = info->modulePath;
    } catch (const RegistryError& e) {
        lastError_ = e.what();
        return REGDB_E_READREGDB;
    }
    Module* m = nullptr;
    if (HRESULT hr = load(path, &m); failed(hr)) return hr;
    const HRESULT hr = m->getClassObject(&clsid, &iid, out);
    if (failed(hr)) lastError_ = "DllGetClassObject failed: " + hresultName(hr);
    return hr;
}

HRESULT ComLoader::createInstance(const Guid& clsid, const Guid& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    ComPtr<IClassFactory> factory;
    if (HRESULT hr = getClassObject(clsid, IClassFactory::iid, factory.putVoid()); failed(hr)) return hr;
    const HRESULT hr = factory->CreateInstance(nullptr, iid, out);
    if (failed(hr)) lastError_ = "CreateInstance failed: " + hresultName(hr);
    return hr;
}

HRESULT ComLoader::createInstance(std::string_view progId, const Guid& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    Guid clsid;
    if (HRESULT hr = classIdFromProgId(progId, &clsid); failed(hr)) return hr;
    return createInstance(clsid, iid, out);
}

std::size_t ComLoader::freeUnusedLibraries() {
    for (auto it = modules_.begin(); it != modules_.end();) {
        if (it->second.canUnloadNow() == S_OK) {
            LoadedModules::instance().unload(it->second.handle, it->second.file);
            it = modules_.erase(it);
        } else {
            ++it;
        }
    }
    return modules_.size();
}

namespace {

HRESULT callEntry(const std::string& modulePath, const char* entry, std::string* error) {
    std::string why;
    OwnedDescriptor file;
    struct stat st {};
    HRESULT hr = openModuleFile(modulePath, file, st, why);
    void* h = succeeded(hr) ? LoadedModules::instance().load(std::move(file), st, modulePath, why) : nullptr;
    if (succeeded(hr) && h == nullptr) hr = CO_E_DLLNOTFOUND;
    if (failed(hr)) {
        if (error != nullptr) *error = why;
        return hr;
    }
    const FileId id{st.st_dev, st.st_ino};
    const auto fn = reinterpret_cast<DllRegisterServerFn>(::dlsym(h, entry));
    const auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(h, "DllCanUnloadNow"));
    if (fn == nullptr) {
        if (error != nullptr) *error = std::string("module lacks ") + entry;
        LoadedModules::instance().unload(h, id);
        return CO_E_ERRORINDLL;
    }
    hr = fn();
    if (canUnload == nullptr || canUnload() == S_OK) LoadedModules::instance().unload(h, id);
    return hr;
}

}  // namespace

HRESULT registerServer(const std::string& modulePath, std::string* error) {
    return callEntry(modulePath, "DllRegisterServer", error);
}

HRESULT unregisterServer(const std::string& modulePath, std::string* error) {
    return callEntry(modulePath, "DllUnregisterServer", error);
}

}  // namespace Ovix::Com
