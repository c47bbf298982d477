#pragma once
#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <tuple>
#include <utility>

#include "platform/com/Base.h"
#include "platform/com/Interfaces.h"

// Building blocks for objects and modules: reference counting and
// QueryInterface over a list of interfaces, the module's live-object count
// behind DllCanUnloadNow, the apartment rule, a class factory, and type
// information objects.

// Exported entry points of a module: OVIX_COM_EXPORT HRESULT DllRegisterServer() ...
#define OVIX_COM_EXPORT extern "C" __attribute__((visibility("default")))

namespace Ovix::Com {

// Signatures of a module's four entry points.
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllGetClassObjectFn = HRESULT (*)(const Guid* clsid, const Guid* iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();

// Live objects and server locks of this module (each module has its own
// copy of these counters, which is what its DllCanUnloadNow reports).
namespace ModuleCount {
void addObject();
void removeObject();
void lock();
void unlock();
long objects();
long locks();
// S_OK when no object lives and no lock is held, else S_FALSE.
HRESULT canUnloadNow();
}  // namespace ModuleCount

// The apartment rule: an object belongs to the thread that made it, and its
// interface calls (other than reference counting) fail with
// RPC_E_WRONG_THREAD on any other thread.
class Apartment {
public:
    Apartment();
    bool isCurrent() const;
    HRESULT check() const { return isCurrent() ? S_OK : RPC_E_WRONG_THREAD; }
    std::uint32_t threadId() const { return thread_; }

private:
    std::uint32_t thread_;
};

// Reference counting and QueryInterface for an object implementing the
// interfaces Is... (each with its bases). The count starts at 1, owned by
// whoever made the object (see make()). Counts itself as a live object of
// the module.
template <class... Is>
class Object : public Is... {
    static_assert(sizeof...(Is) > 0);

public:
    HRESULT QueryInterface(const Guid& id, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        void* p = nullptr;
        if (id == IUnknown::iid) {
            p = static_cast<IUnknown*>(static_cast<First*>(this));
        } else {
            // Single inheritance inside each chain: the interface and its bases
            // share one address.
            const auto tryOne = [&]<class I>() {
                if (p == nullptr && interfaceMatches<I>(id)) p = static_cast<I*>(this);
            };
            (tryOne.template operator()<Is>(), ...);
            if (p == nullptr) p = queryOther(id);
        }
        if (p == nullptr) return E_NOINTERFACE;
        AddRef();
        *out = p;
        return S_OK;
    }
    std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Release() override {
        const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    Object() { ModuleCount::addObject(); }
    virtual ~Object() { ModuleCount::removeObject(); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Other ids this object answers (for example an event interface id served
    // by its IDispatch). Returns the interface pointer, or null.
    virtual void* queryOther(const Guid&) { return nullptr; }

private:
    using First = std::tuple_element_t<0, std::tuple<Is...>>;

    std::atomic<std::uint32_t> refs_{1};
};

// Makes an object and owns its first reference.
template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
    return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

// Class factory for T, which must be default-constructible and derive from
// Object<...>. Every CreateInstance makes a new T.
template <class T>
class ClassFactory final : public Object<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, const Guid& id, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        T* obj = new (std::nothrow) T();
        if (obj == nullptr) return E_OUTOFMEMORY;
        const HRESULT hr = obj->QueryInterface(id, out);
        obj->Release();
        return hr;
    }
    HRESULT LockServer(bool doLock) override {
        if (doLock) {
            ModuleCount::lock();
        } else {
            ModuleCount::unlock();
        }
        return S_OK;
    }
};

// A type information object over a description. For a class, implemented
// interfaces come from desc.implemented.
ComPtr<ITypeInfo> makeTypeInfo(TypeDesc desc);

// The file the code at addr was loaded from (absolute path), or "" when
// unknown. A module passes the address of one of its own functions.
std::string modulePathOf(const void* addr);

}  // namespace Ovix::Com
