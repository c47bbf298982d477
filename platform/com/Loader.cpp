#include "platform/com/Loader.h"

#include <cstdlib>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/com/Registration.h"

namespace Ovix::Com {

namespace {

std::string dlErrorText() {
    const char* e = ::dlerror();
    return e != nullptr ? e : "unknown error";
}

// A module runs its code in this process: one that another user (the system
// aside) owns or may write, or that lies in such a folder, is refused. A
// missing file passes here and fails to load.
bool isTrustedModule(const std::string& path, std::string& why) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return true;
    const std::string file(resolved);
    std::free(resolved);
    const std::size_t slash = file.rfind('/');
    const std::string folder = slash == 0 || slash == std::string::npos ? std::string("/") : file.substr(0, slash);
    for (const std::string& part : {file, folder}) {
        struct stat st {};
        if (::stat(part.c_str(), &st) != 0) continue;
        if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
            why = "module refused: " + part + " belongs to another user";
            return false;
        }
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            why = "module refused: " + part + " may be written by other users";
            return false;
        }
    }
    return true;
}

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
    if (path.empty() || path[0] != '/') {
        lastError_ = "module path is not absolute: " + path;
        return CO_E_DLLNOTFOUND;
    }
    if (!isTrustedModule(path, lastError_)) return E_ACCESSDENIED;
    ::dlerror();
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        lastError_ = dlErrorText();
        return CO_E_DLLNOTFOUND;
    }
    Module m;
    m.handle = h;
    m.getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(h, "DllGetClassObject"));
    m.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(h, "DllCanUnloadNow"));
    if (m.getClassObject == nullptr || m.canUnloadNow == nullptr) {
        lastError_ = "module lacks DllGetClassObject or DllCanUnloadNow: " + path;
        ::dlclose(h);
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
            ::dlclose(it->second.handle);
            it = modules_.erase(it);
        } else {
            ++it;
        }
    }
    return modules_.size();
}

namespace {

HRESULT callEntry(const std::string& modulePath, const char* entry, std::string* error) {
    if (modulePath.empty() || modulePath[0] != '/') {
        if (error != nullptr) *error = "module path is not absolute: " + modulePath;
        return CO_E_DLLNOTFOUND;
    }
    std::string why;
    if (!isTrustedModule(modulePath, why)) {
        if (error != nullptr) *error = why;
        return E_ACCESSDENIED;
    }
    ::dlerror();
    void* h = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        if (error != nullptr) *error = dlErrorText();
        return CO_E_DLLNOTFOUND;
    }
    const auto fn = reinterpret_cast<DllRegisterServerFn>(::dlsym(h, entry));
    const auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(h, "DllCanUnloadNow"));
    if (fn == nullptr) {
        if (error != nullptr) *error = std::string("module lacks ") + entry;
        ::dlclose(h);
        return CO_E_ERRORINDLL;
    }
    const HRESULT hr = fn();
    if (canUnload == nullptr || canUnload() == S_OK) ::dlclose(h);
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
