#include "platform/com/Registration.h"

#include <charconv>
#include <cstdio>

#include <dlfcn.h>

namespace Ovix::Com {

namespace {

// The reason of the latest failed change on this thread, in the program's
// copy of this layer.
thread_local std::string t_registryFailure;

}  // namespace

// The program's copy of the note: a module's copy of this layer finds it by
// this name among the symbols the program exports.
extern "C" __attribute__((visibility("default"))) void ovixComNoteRegistryFailure(const char* why) noexcept {
    try {
        t_registryFailure = why;
    } catch (const std::bad_alloc&) {
        // The reason goes unsaid; the result code still says the change failed.
        t_registryFailure.clear();
    }
}

void noteRegistryFailure(const std::string& why) {
    using Note = void (*)(const char*) noexcept;
    // A module's own copy of the entry is hidden: found, it is the
    // program's. A program that exports none keeps the note here.
    static const Note program = reinterpret_cast<Note>(::dlsym(RTLD_DEFAULT, "ovixComNoteRegistryFailure"));
    (program != nullptr ? program : &ovixComNoteRegistryFailure)(why.c_str());
}

std::string takeRegistryFailure() {
    return std::exchange(t_registryFailure, std::string());
}

namespace {

std::string classKey(const Guid& clsid) {
    return "CLSID\\" + clsid.toString();
}

std::string lcidName(std::uint32_t lcid) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(lcid));
    return buf;
}

// At most n characters (code points) of UTF-8 text.
std::string cutChars(std::string_view s, std::size_t n) {
    std::size_t i = 0, chars = 0;
    while (i < s.size() && chars < n) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return std::string(s.substr(0, i));
}

std::optional<std::uint32_t> parseDecimal(const std::string& s) {
    std::uint32_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

HRESULT registerClass(Registry& registry, const ClassRegistration& reg) {
    if (!reg.progId.empty() && !isValidKeyName(reg.progId)) return E_INVALIDARG;
    if (reg.modulePath.empty() || reg.modulePath[0] != '/') return E_INVALIDARG;
    const std::string key = classKey(reg.clsid);
    return changeTogether(registry, [&](Registry& r) {
        // Start from a clean class key so a re-registration leaves no stale
        // entries; implemented categories are written again by the module.
        std::vector<std::string> categories;
        for (const std::string& c : r.subKeys(key + "\\Implemented Categories")) categories.push_back(c);
        r.deleteTree(key);
        r.setString(key, "", reg.typeName);
        r.setString(key + "\\InprocServer32", "", reg.modulePath);
        r.setString(key + "\\InprocServer32", "ThreadingModel", reg.threadingModel);
        if (!reg.progId.empty()) {
            r.setString(key + "\\ProgID", "", reg.progId);
            r.setString(reg.progId, "", reg.typeName);
            r.setString(reg.progId + "\\CLSID", "", reg.clsid.toString());
        }
        if (reg.control) r.createKey(key + "\\Control");
        if (reg.toolboxBitmap)
            r.setString(key + "\\ToolboxBitmap32", "", reg.modulePath + ", " + std::to_string(*reg.toolboxBitmap));
        if (reg.miscStatus) {
            r.setString(key + "\\MiscStatus", "", "0");
            r.setString(key + "\\MiscStatus\\1", "", std::to_string(*reg.miscStatus));
        }
        if (reg.typeLib) {
            r.setString(key + "\\TypeLib", "", reg.typeLib->toString());
            r.setString(key + "\\Version", "", reg.typeLibVersion);
        }
        for (const std::string& c : categories) r.createKey(key + "\\Implemented Categories\\" + c);
        return S_OK;
    });
}

HRESULT unregisterClass(Registry& registry, const Guid& clsid, std::string_view progId) {
    if (!progId.empty() && !isValidKeyName(progId)) return E_INVALIDARG;
    return changeTogether(registry, [&](Registry& r) {
        bool removed = false;
        if (!progId.empty()) {
            const auto owner = r.getString(std::string(progId) + "\\CLSID");
            if (owner && Guid::parse(*owner) == clsid) removed = r.deleteTree(progId);
        }
        if (r.deleteTree(classKey(clsid))) removed = true;
        return removed ? S_OK : S_FALSE;
    });
}

HRESULT registerCategory(Registry& registry, const Guid& catid, std::uint32_t lcid, std::string_view description) {
    return changeTogether(registry, [&](Registry& r) {
        r.setString("Component Categories\\" + catid.toString(), lcidName(lcid), cutChars(description, 127));
        return S_OK;
    });
}

HRESULT registerImplementedCategory(Registry& registry, const Guid& clsid, const Guid& catid) {
    return changeTogether(registry, [&](Registry& r) {
        r.createKey(classKey(clsid) + "\\Implemented Categories\\" + catid.toString());
        return S_OK;
    });
}

HRESULT registerTypeLib(Registry& registry, const TypeLibRegistration& reg) {
    if (reg.modulePath.empty() || reg.modulePath[0] != '/') return E_INVALIDARG;
    const std::string lib = "TypeLib\\" + reg.libid.toString();
    const std::string ver = lib + "\\" + std::to_string(reg.major) + "." + std::to_string(reg.minor);
    return changeTogether(registry, [&](Registry& r) {
        r.deleteTree(ver);
        r.setString(ver, "", reg.name);
        r.setString(ver + "\\0\\linux", "", reg.modulePath);
        r.setString(ver + "\\FLAGS", "", "0");
        r.setString(ver + "\\HELPDIR", "", reg.helpDir);
        for (const auto& [iid, name] : reg.interfaces) {
            const std::string ik = "Interface\\" + iid.toString();
            r.deleteTree(ik);
            r.setString(ik, "", name);
            r.setString(ik + "\\TypeLib", "", reg.libid.toString());
            r.setString(ik + "\\TypeLib", "Version", std::to_string(reg.major) + "." + std::to_string(reg.minor));
        }
        return S_OK;
    });
}

HRESULT unregisterTypeLib(Registry& registry, const Guid& libid, std::uint16_t major, std::uint16_t minor) {
    const std::string lib = "TypeLib\\" + libid.toString();
    const std::string version = std::to_string(major) + "." + std::to_string(minor);
    return changeTogether(registry, [&](Registry& r) {
        bool removed = r.deleteTree(lib + "\\" + version);
        if (r.subKeys(lib).empty()) r.deleteTree(lib);
        for (const std::string& iid : r.subKeys("Interface")) {
            const std::string tk = "Interface\\" + iid + "\\TypeLib";
            const auto owner = r.getString(tk);
            const auto ownerVersion = r.getString(tk, "Version");
            if (owner && Guid::parse(*owner) == libid && ownerVersion == version && r.deleteTree("Interface\\" + iid))
                removed = true;
        }
        return removed ? S_OK : S_FALSE;
    });
}

std::optional<Guid> clsidFromProgId(const Registry& registry, std::string_view progId) {
    if (!isValidKeyName(progId)) return std::nullopt;
    const auto text = registry.getString(std::string(progId) + "\\CLSID");
    if (!text) return std::nullopt;
    return Guid::parse(*text);
}

std::optional<ClassInfo> readClassInfo(const Registry& registry, const Guid& clsid) {
    const std::string key = classKey(clsid);
    return registry.reading([&](const Registry& r) -> std::optional<ClassInfo> {
        if (!r.keyExists(key)) return std::nullopt;
        ClassInfo info;
        info.clsid = clsid;
        info.typeName = r.getString(key).value_or("");
        info.progId = r.getString(key + "\\ProgID").value_or("");
        info.modulePath = r.getString(key + "\\InprocServer32").value_or("");
        info.threadingModel = r.getString(key + "\\InprocServer32", "ThreadingModel").value_or("");
        info.control = r.keyExists(key + "\\Control");
        if (const auto m = r.getString(key + "\\MiscStatus\\1")) info.miscStatus = parseDecimal(*m);
        if (const auto t = r.getString(key + "\\TypeLib")) info.typeLib = Guid::parse(*t);
        info.typeLibVersion = r.getString(key + "\\Version").value_or("");
        for (const std::string& c : r.subKeys(key + "\\Implemented Categories"))
            if (const auto g = Guid::parse(c)) info.implementedCategories.push_back(*g);
        return info;
    });
}

bool implementsCategory(const Registry& registry, const Guid& clsid, const Guid& catid) {
    return registry.keyExists(classKey(clsid) + "\\Implemented Categories\\" + catid.toString());
}

std::optional<std::string> categoryDescription(const Registry& registry, const Guid& catid, std::uint32_t lcid) {
    const std::string key = "Component Categories\\" + catid.toString();
    if (auto d = registry.getString(key, lcidName(lcid))) return d;
    for (auto& [name, v] : registry.values(key))
        if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return std::nullopt;
}

}  // namespace Ovix::Com
