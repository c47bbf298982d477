#include "platform/com/ServiceSite.h"

namespace Ovix::Com {

void ServiceSite::offer(const Guid& service, ComPtr<IUnknown> obj) {
    for (auto& [id, o] : services_) {
        if (id == service) {
            o = std::move(obj);
            return;
        }
    }
    services_.emplace_back(service, std::move(obj));
}

HRESULT ServiceSite::QueryService(const Guid& service, const Guid& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    for (const auto& [id, o] : services_)
        if (id == service && o) return o->QueryInterface(iid, out);
    return E_NOINTERFACE;
}

}  // namespace Ovix::Com
