#include "platform/com/Dispatch.h"

#include <algorithm>
#include <exception>

namespace Ovix::Com {

// ---------------------------------------------------------------------------
// DispatchTableBase

void DispatchTableBase::add(MemberDesc desc, Call call) {
    Entry e;
    e.wideName = fromUtf8(desc.name);
    for (const Entry& other : entries_) {
        if (other.desc.id == desc.id || equalsIgnoreCase(other.wideName, e.wideName))
            throw std::logic_error("duplicate dispatch member " + desc.name);
    }
    for (const ParamDesc& p : desc.params) e.wideParams.push_back(fromUtf8(p.name));
    e.desc = std::move(desc);
    e.call = std::move(call);
    entries_.push_back(std::move(e));
}

const MemberDesc* DispatchTableBase::member(DispId id) const {
    for (const Entry& e : entries_)
        if (e.desc.id == id) return &e.desc;
    return nullptr;
}

TypeDesc DispatchTableBase::describe() const {
    TypeDesc t;
    t.kind = TypeKind::Dispatch;
    t.guid = iid_;
    t.name = name_;
    for (const Entry& e : entries_) t.members.push_back(e.desc);
    return t;
}

HRESULT DispatchTableBase::idsOfNames(const std::u16string* names, std::uint32_t count, DispId* ids) const {
    if (count == 0) return S_OK;
    if (names == nullptr || ids == nullptr) return E_POINTER;
    std::fill(ids, ids + count, DISPID_UNKNOWN);
    const Entry* found = nullptr;
    for (const Entry& e : entries_) {
        if (equalsIgnoreCase(e.wideName, names[0])) {
            found = &e;
            break;
        }
    }
    if (found == nullptr) return DISP_E_UNKNOWNNAME;
    ids[0] = found->desc.id;
    HRESULT hr = S_OK;
    for (std::uint32_t k = 1; k < count; ++k) {
        bool known = false;
        for (std::size_t p = 0; p < found->wideParams.size(); ++p) {
            if (equalsIgnoreCase(found->wideParams[p], names[k])) {
                ids[k] = static_cast<DispId>(p);
                known = true;
                break;
            }
        }
        if (!known) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT DispatchTableBase::invoke(void* self, DispId id, std::uint16_t flags, const DispParams* params, Variant* result,
                                  ExcepInfo* excep, std::uint32_t* argErr) const {
    const Entry* entry = nullptr;
    for (const Entry& e : entries_) {
        if (e.desc.id == id) {
            entry = &e;
            break;
        }
    }
    if (entry == nullptr || (flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    const DispParams none;
    if (params == nullptr) params = &none;
    if (params->namedCount != 0) return DISP_E_NONAMEDARGS;
    const std::size_t n = entry->desc.params.size();
    if (params->count != n) return DISP_E_BADPARAMCOUNT;
    if (n != 0 && params->args == nullptr) return E_POINTER;

    // Arguments arrive last-first; convert them into call order.
    std::vector<Variant> args(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t slot = n - 1 - i;
        const HRESULT hr = params->args[slot].changeType(entry->desc.params[i].type, args[i]);
        if (failed(hr)) {
            if (argErr != nullptr) *argErr = static_cast<std::uint32_t>(slot);
            return hr == DISP_E_BADVARTYPE ? DISP_E_TYPEMISMATCH : hr;
        }
    }
    Variant value;
    try {
        entry->call(self, args.data(), &value);
    } catch (const std::exception& ex) {
        if (excep != nullptr) {
            excep->code = E_FAIL;
            excep->source = fromUtf8(name_);
            excep->description = fromUtf8(ex.what());
        }
        return DISP_E_EXCEPTION;
    } catch (...) {
        // Whatever else a method throws must not cross the automation
        // boundary: the caller gets DISP_E_EXCEPTION instead.
        if (excep != nullptr) {
            excep->code = E_FAIL;
            excep->source = fromUtf8(name_);
            excep->description = u"unknown exception";
        }
        return DISP_E_EXCEPTION;
    }
    if (result != nullptr) *result = std::move(value);
    return S_OK;
}

// ---------------------------------------------------------------------------
// ConnectionPoint

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, TypeDesc events)
    : container_(container), events_(std::move(events)) {}

HRESULT ConnectionPoint::GetConnectionInterface(Guid* iid) {
    if (iid == nullptr) return E_POINTER;
    *iid = events_.guid;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (HRESULT hr = apartment_.check(); failed(hr)) return hr;
    if (container_ == nullptr) return E_UNEXPECTED;
    container_->AddRef();
    *out = container_;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, std::uint32_t* cookie) {
    if (cookie == nullptr) return E_POINTER;
    *cookie = 0;
    if (sink == nullptr) return E_POINTER;
    if (HRESULT hr = apartment_.check(); failed(hr)) return hr;
    if (sinks_.size() >= kMaxConnections) return CONNECT_E_ADVISELIMIT;
    ComPtr<IDispatch> d;
    if (failed(sink->QueryInterface(events_.guid, d.putVoid())) || !d) return CONNECT_E_CANNOTCONNECT;
    std::uint32_t c = nextCookie_++;
    if (nextCookie_ == 0) nextCookie_ = 1;
    sinks_.emplace_back(c, std::move(d));
    *cookie = c;
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(std::uint32_t cookie) {
    if (HRESULT hr = apartment_.check(); failed(hr)) return hr;
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
        if (it->first == cookie) {
            ComPtr<IDispatch> gone = std::move(it->second);
            sinks_.erase(it);
            return S_OK;  // the sink is released here, after the list is consistent
        }
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::fireArgs(DispId id, std::vector<Variant> args) {
    if (HRESULT hr = apartment_.check(); failed(hr)) return hr;
    const MemberDesc* m = findMember(events_, id);
    if (m == nullptr || m->params.size() != args.size()) return E_INVALIDARG;
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i].type() != m->params[i].type) return E_INVALIDARG;
    std::reverse(args.begin(), args.end());
    DispParams p;
    p.args = args.data();
    p.count = static_cast<std::uint32_t>(args.size());
    // A copy: sinks may connect or disconnect while the event is delivered.
    const auto sinks = sinks_;
    for (const auto& [cookie, sink] : sinks) {
        (void)cookie;
        sink->Invoke(id, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// DispatchSink

HRESULT DispatchSink::GetTypeInfoCount(std::uint32_t* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT DispatchSink::GetTypeInfo(std::uint32_t, ITypeInfo** out) {
    if (out != nullptr) *out = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT DispatchSink::GetIDsOfNames(const std::u16string*, std::uint32_t count, DispId* ids) {
    if (ids != nullptr) std::fill(ids, ids + count, DISPID_UNKNOWN);
    return DISP_E_UNKNOWNNAME;
}

HRESULT DispatchSink::Invoke(DispId id, std::uint16_t, const DispParams* params, Variant* result, ExcepInfo*,
                             std::uint32_t*) {
    std::vector<Variant> args;
    if (params != nullptr && params->args != nullptr) {
        args.assign(params->args, params->args + params->count);
        std::reverse(args.begin(), args.end());
    }
    if (handler_) handler_(id, args);
    if (result != nullptr) *result = Variant();
    return S_OK;
}

void* DispatchSink::queryOther(const Guid& id) {
    return id == eventIid_ ? static_cast<IDispatch*>(this) : nullptr;
}

// ---------------------------------------------------------------------------

HRESULT invokeMethod(IDispatch* target, DispId id, const std::vector<Variant>& argsInOrder, Variant* result,
                     std::uint32_t* argErr, ExcepInfo* excep) {
    if (target == nullptr) return E_POINTER;
    std::vector<Variant> rev(argsInOrder.rbegin(), argsInOrder.rend());
    DispParams p;
    p.args = rev.data();
    p.count = static_cast<std::uint32_t>(rev.size());
    const HRESULT hr = target->Invoke(id, DISPATCH_METHOD, &p, result, excep, argErr);
    // The copies may carry a secret (a password argument): none outlives the call.
    for (Variant& v : rev) v.wipe();
    return hr;
}

HRESULT invokeMethod(IDispatch* target, const std::u16string& name, const std::vector<Variant>& argsInOrder,
                     Variant* result, std::uint32_t* argErr, ExcepInfo* excep) {
    if (target == nullptr) return E_POINTER;
    DispId id = DISPID_UNKNOWN;
    const HRESULT hr = target->GetIDsOfNames(&name, 1, &id);
    if (failed(hr)) return hr;
    return invokeMethod(target, id, argsInOrder, result, argErr, excep);
}

}  // namespace Ovix::Com
