#include "platform/com/PropertyBag.h"

namespace Ovix::Com {

std::map<std::u16string, Variant>::iterator PropertyBag::find(const std::u16string& name) {
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        if (equalsIgnoreCase(it->first, name)) return it;
    }
    return values_.end();
}

HRESULT PropertyBag::Read(const std::u16string& name, Variant* value) {
    if (value == nullptr) return E_POINTER;
    const auto it = find(name);
    if (it == values_.end()) return E_INVALIDARG;
    *value = it->second;
    return S_OK;
}

HRESULT PropertyBag::Write(const std::u16string& name, const Variant& value) {
    const auto it = find(name);
    if (it != values_.end()) {
        it->second = value;
    } else {
        values_.emplace(name, value);
    }
    return S_OK;
}

}  // namespace Ovix::Com
