#include "platform/com/Object.h"

#include <climits>
#include <cstdlib>

#include <dlfcn.h>

#include "platform/Threads.h"

namespace Ovix::Com {

namespace {
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};
}  // namespace

namespace ModuleCount {
void addObject() {
    g_objects.fetch_add(1, std::memory_order_relaxed);
}
void removeObject() {
    g_objects.fetch_sub(1, std::memory_order_acq_rel);
}
void lock() {
    g_locks.fetch_add(1, std::memory_order_relaxed);
}
void unlock() {
    // An unbalanced unlock must not push the count below zero.
    long cur = g_locks.load(std::memory_order_relaxed);
    while (cur > 0 && !g_locks.compare_exchange_weak(cur, cur - 1, std::memory_order_acq_rel)) {}
}
long objects() {
    return g_objects.load(std::memory_order_acquire);
}
long locks() {
    return g_locks.load(std::memory_order_acquire);
}
HRESULT canUnloadNow() {
    return objects() == 0 && locks() == 0 ? S_OK : S_FALSE;
}
}  // namespace ModuleCount

Apartment::Apartment() : thread_(Platform::currentThreadId()) {}

bool Apartment::isCurrent() const {
    return Platform::currentThreadId() == thread_;
}

const MemberDesc* findMember(const TypeDesc& t, DispId id) {
    for (const MemberDesc& m : t.members)
        if (m.id == id) return &m;
    return nullptr;
}

namespace {

class TypeInfo final : public Object<ITypeInfo> {
public:
    explicit TypeInfo(TypeDesc d) : desc_(std::move(d)) {}

    HRESULT GetTypeDesc(TypeDesc* out) override {
        if (out == nullptr) return E_POINTER;
        *out = desc_;
        return S_OK;
    }
    HRESULT GetImplementedType(std::uint32_t index, std::uint32_t* flags, ITypeInfo** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (desc_.kind != TypeKind::CoClass) return E_UNEXPECTED;
        if (index >= desc_.implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
        const ImplementedType& it = desc_.implemented[index];
        if (flags != nullptr) *flags = it.flags;
        *out = makeTypeInfo(it.type).detach();
        return S_OK;
    }

private:
    TypeDesc desc_;
};

}  // namespace

ComPtr<ITypeInfo> makeTypeInfo(TypeDesc desc) {
    return make<TypeInfo>(std::move(desc));
}

std::string modulePathOf(const void* addr) {
    Dl_info info{};
    if (::dladdr(addr, &info) == 0 || info.dli_fname == nullptr) return {};
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved) == nullptr) return {};
    return resolved;
}

}  // namespace Ovix::Com
