#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/Base.h"
#include "platform/com/Interfaces.h"
#include "platform/com/Object.h"
#include "platform/com/Variant.h"

// Declaring automation methods and events once.
//
// A DispatchTable lists an object's methods (dispid, name, member function,
// parameter names); the parameter and result types come from the member
// function's C++ types (int16_t I2, int32_t I4, double R8, bool BOOL, Bstr
// BSTR, void no result). The table answers GetIDsOfNames, performs Invoke
// with argument conversion, and describes itself as type information.
//
// An Event<A...> declares one event with its parameter names; a
// ConnectionPoint fires it to every connected sink with arguments of
// exactly those types.

namespace Ovix::Com {

class DispatchTableBase {
public:
    // Calls one member: args holds the converted arguments in call order;
    // result receives the return value (left EMPTY for none).
    using Call = std::function<void(void* self, const Variant* args, Variant* result)>;

    DispatchTableBase(const Guid& iid, std::string name) : iid_(iid), name_(std::move(name)) {}

    const Guid& iid() const { return iid_; }
    const std::string& name() const { return name_; }

    // See IDispatch::Invoke and IDispatch::GetIDsOfNames. A member function
    // that throws gives DISP_E_EXCEPTION with the exception's text.
    HRESULT invoke(void* self, DispId id, std::uint16_t flags, const DispParams* params, Variant* result,
                   ExcepInfo* excep, std::uint32_t* argErr) const;
    HRESULT idsOfNames(const std::u16string* names, std::uint32_t count, DispId* ids) const;

    const MemberDesc* member(DispId id) const;
    // The table as a dispatch interface description.
    TypeDesc describe() const;

protected:
    void add(MemberDesc desc, Call call);

private:
    struct Entry {
        MemberDesc desc;
        std::u16string wideName;
        std::vector<std::u16string> wideParams;
        Call call;
    };
    Guid iid_;
    std::string name_;
    std::vector<Entry> entries_;
};

template <class T>
class DispatchTable : public DispatchTableBase {
public:
    using DispatchTableBase::DispatchTableBase;

    // Adds a method. params names each parameter (their count must match the
    // function's); a duplicate dispid or name is a programming error
    // (std::logic_error).
    template <class R, class... A>
    DispatchTable& method(DispId id, const char* name, R (T::*fn)(A...),
                          std::initializer_list<const char*> params = {}) {
        add(describeMember<R, A...>(id, name, params), [fn](void* self, const Variant* args, Variant* result) {
            callMember<R, A...>(*static_cast<T*>(self), fn, args, result, std::index_sequence_for<A...>{});
        });
        return *this;
    }

    HRESULT invoke(T& self, DispId id, std::uint16_t flags, const DispParams* params, Variant* result, ExcepInfo* excep,
                   std::uint32_t* argErr) const {
        return DispatchTableBase::invoke(&self, id, flags, params, result, excep, argErr);
    }

private:
    template <class R, class... A>
    static MemberDesc describeMember(DispId id, const char* name, std::initializer_list<const char*> params) {
        if (params.size() != 0 && params.size() != sizeof...(A))
            throw std::logic_error(std::string("parameter names do not match the method ") + name);
        MemberDesc d;
        d.id = id;
        d.name = name;
        d.result = VarTypeOf<R>::value;
        const VarType types[] = {VarTypeOf<std::decay_t<A>>::value..., VarType::Empty};
        std::size_t i = 0;
        for (; i < sizeof...(A); ++i) {
            std::string pname = params.size() != 0 ? std::string(params.begin()[i]) : "arg" + std::to_string(i + 1);
            d.params.push_back(ParamDesc{std::move(pname), types[i]});
        }
        return d;
    }

    template <class R, class... A, std::size_t... I>
    static void callMember(T& obj, R (T::*fn)(A...), const Variant* args, Variant* result, std::index_sequence<I...>) {
        (void)args;
        if constexpr (std::is_void_v<R>) {
            (obj.*fn)(VarTypeOf<std::decay_t<A>>::get(args[I])...);
            (void)result;
        } else {
            *result = VarTypeOf<R>::make((obj.*fn)(VarTypeOf<std::decay_t<A>>::get(args[I])...));
        }
    }
};

// IDispatch over a DispatchTable for Derived, which provides
//   static const DispatchTable<Derived>& dispatchTable();
// Calls from another thread than the creating one fail with
// RPC_E_WRONG_THREAD. The table's interface id is answered by
// QueryInterface as IDispatch.
template <class Derived, class... Others>
class DispatchObject : public Object<IDispatch, Others...> {
public:
    HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (HRESULT hr = apartment_.check(); failed(hr)) return hr;
        if (index != 0) return DISP_E_BADINDEX;
        *out = makeTypeInfo(Derived::dispatchTable().describe()).detach();
        return S_OK;
    }
    HRESULT GetIDsOfNames(const std::u16string* names, std::uint32_t count, DispId* ids) override {
        if (HRESULT hr = apartment_.check(); failed(hr)) return hr;
        return Derived::dispatchTable().idsOfNames(names, count, ids);
    }
    HRESULT Invoke(DispId id, std::uint16_t flags, const DispParams* params, Variant* result, ExcepInfo* excep,
                   std::uint32_t* argErr) override {
        if (HRESULT hr = apartment_.check(); failed(hr)) return hr;
        return Derived::dispatchTable().invoke(static_cast<Derived&>(*this), id, flags, params, result, excep, argErr);
    }

protected:
    void* queryOther(const Guid& id) override {
        if (id == Derived::dispatchTable().iid()) return static_cast<IDispatch*>(this);
        return nullptr;
    }

    const Apartment& apartment() const { return apartment_; }

private:
    Apartment apartment_;
};

// ---------------------------------------------------------------------------
// Events

template <class... A>
struct Event {
    DispId id;
    const char* name;
    std::array<const char*, sizeof...(A)> params;

    MemberDesc describe() const {
        MemberDesc d;
        d.id = id;
        d.name = name;
        const VarType types[] = {VarTypeOf<A>::value..., VarType::Empty};
        for (std::size_t i = 0; i < sizeof...(A); ++i) d.params.push_back(ParamDesc{params[i], types[i]});
        return d;
    }
};

// An event interface description from its events.
template <class... Es>
TypeDesc describeEvents(const Guid& iid, std::string name, const Es&... events) {
    TypeDesc t;
    t.kind = TypeKind::Dispatch;
    t.guid = iid;
    t.name = std::move(name);
    (t.members.push_back(events.describe()), ...);
    return t;
}

// The connection point of one event interface. Lives on the thread of the
// object that owns it (Advise, Unadvise and firing from another thread fail
// with RPC_E_WRONG_THREAD). Firing works on a copy of the sink list, so a
// sink may unadvise (or call back into the object) while an event is being
// fired.
class ConnectionPoint final : public Object<IConnectionPoint> {
public:
    // container: the owning object, not owned; the owner calls detach()
    // before it goes away.
    ConnectionPoint(IConnectionPointContainer* container, TypeDesc events);

    void detach() { container_ = nullptr; }
    const Guid& eventIid() const { return events_.guid; }
    const TypeDesc& events() const { return events_; }
    std::size_t connectionCount() const { return sinks_.size(); }

    HRESULT GetConnectionInterface(Guid* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
    HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override;
    HRESULT Unadvise(std::uint32_t cookie) override;

    // Fires a declared event to every sink, in the order they connected.
    template <class... A>
    HRESULT fire(const Event<A...>& e, std::type_identity_t<A>... args) {
        return fireArgs(e.id, {VarTypeOf<A>::make(std::move(args))...});
    }
    // args in call order; the event must be one of the interface's, with
    // arguments of exactly its types (E_INVALIDARG otherwise).
    HRESULT fireArgs(DispId id, std::vector<Variant> args);

    static constexpr std::size_t kMaxConnections = 64;

private:
    Apartment apartment_;
    IConnectionPointContainer* container_;
    TypeDesc events_;
    std::uint32_t nextCookie_ = 1;
    std::vector<std::pair<std::uint32_t, ComPtr<IDispatch>>> sinks_;
};

// A host's event sink: an IDispatch that answers for one event interface
// and hands each event, with its arguments in call order, to a handler.
class DispatchSink final : public Object<IDispatch> {
public:
    using Handler = std::function<void(DispId id, const std::vector<Variant>& args)>;

    DispatchSink(const Guid& eventIid, Handler handler) : eventIid_(eventIid), handler_(std::move(handler)) {}

    HRESULT GetTypeInfoCount(std::uint32_t* count) override;
    HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** out) override;
    HRESULT GetIDsOfNames(const std::u16string* names, std::uint32_t count, DispId* ids) override;
    HRESULT Invoke(DispId id, std::uint16_t flags, const DispParams* params, Variant* result, ExcepInfo* excep,
                   std::uint32_t* argErr) override;

protected:
    void* queryOther(const Guid& id) override;

private:
    Guid eventIid_;
    Handler handler_;
};

// Calls a method of an IDispatch with arguments given in call order (they
// are reversed for the call). By name when id is DISPID_UNKNOWN and name is
// given.
HRESULT invokeMethod(IDispatch* target, DispId id, const std::vector<Variant>& argsInOrder, Variant* result = nullptr,
                     std::uint32_t* argErr = nullptr, ExcepInfo* excep = nullptr);
HRESULT invokeMethod(IDispatch* target, const std::u16string& name, const std::vector<Variant>& argsInOrder,
                     Variant* result = nullptr, std::uint32_t* argErr = nullptr, ExcepInfo* excep = nullptr);

}  // namespace Ovix::Com
