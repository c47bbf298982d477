#pragma once
#include <utility>
#include <vector>

#include "platform/com/Base.h"
#include "platform/com/Interfaces.h"
#include "platform/com/Object.h"

// A host's site object: hands out the services the host offers (UI
// services, the thread's message queue, ...) by service id.

namespace Ovix::Com {

class ServiceSite final : public Object<IServiceProvider> {
public:
    // Offers obj under a service id (replacing an earlier offer).
    void offer(const Guid& service, ComPtr<IUnknown> obj);
    // Drops every service (breaks reference cycles at shut-down).
    void clear() { services_.clear(); }

    HRESULT QueryService(const Guid& service, const Guid& iid, void** out) override;

private:
    std::vector<std::pair<Guid, ComPtr<IUnknown>>> services_;
};

// Asks a site for a service; null when it is not offered.
template <class I>
ComPtr<I> queryService(IUnknown* site, const Guid& service) {
    ComPtr<I> r;
    if (site == nullptr) return r;
    ComPtr<IServiceProvider> sp;
    if (failed(site->QueryInterface(IServiceProvider::iid, sp.putVoid())) || !sp) return r;
    sp->QueryService(service, I::iid, r.putVoid());
    return r;
}

}  // namespace Ovix::Com
