#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// COM-lite: the small component model the login control is hosted with.
//
// Our own binary interface, not Windows COM: interfaces are C++ classes of
// pure virtual functions compiled by the same compiler on both sides, objects
// end only through Release, and errors travel as 32-bit result codes with the
// usual numbers. A module (.so) that serves objects carries its own copy of
// this library, so nothing may be shared with the host through globals of
// this library: only interface pointers and the registry files cross.

namespace Ovix::Com {

// ---------------------------------------------------------------------------
// Result codes

using HRESULT = std::int32_t;

constexpr HRESULT hresult(std::uint32_t v) {
    return static_cast<HRESULT>(v);
}
constexpr bool succeeded(HRESULT hr) {
    return hr >= 0;
}
constexpr bool failed(HRESULT hr) {
    return hr < 0;
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hresult(0x80004002);
inline constexpr HRESULT E_POINTER = hresult(0x80004003);
inline constexpr HRESULT E_ABORT = hresult(0x80004004);
inline constexpr HRESULT E_FAIL = hresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = hresult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = hresult(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = hresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hresult(0x80070057);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hresult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = hresult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = hresult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hresult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = hresult(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = hresult(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = hresult(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = hresult(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = hresult(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = hresult(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = hresult(0x8002000E);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = hresult(0x8002802B);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = hresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresult(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = hresult(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = hresult(0x80040151);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hresult(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = hresult(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = hresult(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = hresult(0x800401F9);
inline constexpr HRESULT RPC_E_WRONG_THREAD = hresult(0x8001010E);
// The connection-point and self-registration codes share numbers (both are
// interface-specific codes of their own interfaces).
inline constexpr HRESULT CONNECT_E_NOCONNECTION = hresult(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = hresult(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = hresult(0x80040202);
inline constexpr HRESULT SELFREG_E_TYPELIB = hresult(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = hresult(0x80040201);

// Symbolic name of a result code ("S_OK", "DISP_E_TYPEMISMATCH"); codes that
// share a number get the dispatch/connection name. Unknown codes give
// "0x%08X".
std::string hresultName(HRESULT hr);

// ---------------------------------------------------------------------------
// GUID

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;

    constexpr bool isNull() const { return *this == Guid{}; }

    // Reads the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex
    // digits in either case, braces required, nothing around it).
    static std::optional<Guid> parse(std::string_view text);
    static std::optional<Guid> parse(std::u16string_view text);

    // The registry form with upper-case digits.
    std::string toString() const;
};

namespace detail {
constexpr int hexValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}
constexpr std::uint64_t hexField(const char* s, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        const int d = hexValue(s[i]);
        if (d < 0) throw "bad hex digit in GUID literal";  // compile-time error
        v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    return v;
}
}  // namespace detail

// A GUID from a literal in registry form, checked at compile time when used
// in a constant expression.
consteval Guid makeGuid(const char (&s)[39]) {
    if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
        throw "GUID literal must look like {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    Guid g;
    g.data1 = static_cast<std::uint32_t>(detail::hexField(s + 1, 8));
    g.data2 = static_cast<std::uint16_t>(detail::hexField(s + 10, 4));
    g.data3 = static_cast<std::uint16_t>(detail::hexField(s + 15, 4));
    g.data4[0] = static_cast<std::uint8_t>(detail::hexField(s + 20, 2));
    g.data4[1] = static_cast<std::uint8_t>(detail::hexField(s + 22, 2));
    for (int i = 0; i < 6; ++i) g.data4[2 + i] = static_cast<std::uint8_t>(detail::hexField(s + 25 + 2 * i, 2));
    return g;
}

// ---------------------------------------------------------------------------
// IUnknown and the smart pointer

// Every interface names its id (`iid`) and its base interface (`Base`), so
// QueryInterface can answer for the whole chain.
struct IUnknown {
    static constexpr Guid iid = makeGuid("{2A03E97C-36A7-44C9-B70B-066E8795EFFF}");

    // Asks for another interface of the same object. S_OK with an added
    // reference in *out, or E_NOINTERFACE with *out = null.
    virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
    // Reference counting is safe from any thread; the returned count is for
    // diagnostics only.
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// True when interface I, or one of its bases, has the id.
template <class I>
constexpr bool interfaceMatches(const Guid& id) {
    if (id == I::iid) return true;
    if constexpr (std::is_same_v<I, IUnknown>) {
        return false;
    } else {
        return interfaceMatches<typename I::Base>(id);
    }
}

// Owning interface pointer (AddRef on copy, Release on reset).
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
    // Takes a new reference to p.
    explicit ComPtr(T* p) : p_(p) {
        if (p_ != nullptr) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.get())) {}  // NOLINT
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(ComPtr<U>&& o) noexcept : p_(o.detach()) {}  // NOLINT
    ~ComPtr() { reset(); }

    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    // Adopts a reference the caller already owns.
    static ComPtr adopt(T* p) {
        ComPtr r;
        r.p_ = p;
        return r;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // Gives up ownership without releasing.
    T* detach() { return std::exchange(p_, nullptr); }
    // For out parameters: releases the current pointer and returns its slot.
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    // QueryInterface for U; null when the object does not have it.
    template <class U>
    ComPtr<U> as() const {
        ComPtr<U> r;
        if (p_ != nullptr) p_->QueryInterface(U::iid, r.putVoid());
        return r;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

private:
    T* p_ = nullptr;
};

// ---------------------------------------------------------------------------
// Text: BSTR is owned UTF-16; narrow text is UTF-8.

using Bstr = std::u16string;

// Conversions; invalid sequences become U+FFFD.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

// Compares two names without regard to ASCII case (automation names are
// case-insensitive).
bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b);

}  // namespace Ovix::Com
