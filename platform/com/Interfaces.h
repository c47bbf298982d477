#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Base.h"
#include "platform/com/Variant.h"

// The interfaces of COM-lite: class factory, automation dispatch, type
// descriptions, connection points for events, class information, and the
// site through which a host hands services to the objects it hosts.

namespace Ovix::Com {

// ---------------------------------------------------------------------------
// Class factory

struct IClassFactory : IUnknown {
    using Base = IUnknown;
    static constexpr Guid iid = makeGuid("{EC36851B-82C5-437C-A82C-D1B9290C8D2C}");

    // Makes a new object and returns its interface iid in *out. outer must be
    // null: aggregation is not supported (CLASS_E_NOAGGREGATION).
    virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
    // Keeps the module loaded while locked (counts like a live object).
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// ---------------------------------------------------------------------------
// Type descriptions

using DispId = std::int32_t;
inline constexpr DispId DISPID_UNKNOWN = -1;
inline constexpr DispId DISPID_VALUE = 0;
inline constexpr DispId DISPID_ABOUTBOX = -552;

struct ParamDesc {
    std::string name;
    VarType type = VarType::Empty;
};

struct MemberDesc {
    DispId id = DISPID_UNKNOWN;
    std::string name;
    std::vector<ParamDesc> params;    // in call order
    VarType result = VarType::Empty;  // Empty: no result
    std::string doc;                  // documentation text (UTF-8)
};

enum class TypeKind : std::uint8_t { Dispatch, CoClass };

// Flags of an interface a class implements.
inline constexpr std::uint32_t IMPLTYPEFLAG_DEFAULT = 1;
inline constexpr std::uint32_t IMPLTYPEFLAG_SOURCE = 2;

struct ImplementedType;

// A dispatch interface (members) or a class (implemented interfaces).
struct TypeDesc {
    TypeKind kind = TypeKind::Dispatch;
    Guid guid;
    std::string name;
    std::string doc;
    std::vector<MemberDesc> members;           // Dispatch
    std::vector<ImplementedType> implemented;  // CoClass
};

struct ImplementedType {
    std::uint32_t flags = 0;  // IMPLTYPEFLAG_*
    TypeDesc type;
};

// One member by dispid, or null.
const MemberDesc* findMember(const TypeDesc& t, DispId id);

struct ITypeInfo : IUnknown {
    using Base = IUnknown;
    static constexpr Guid iid = makeGuid("{EDC5241A-688D-4EC8-945A-DA5D1130B121}");

    // Copies the description out.
    virtual HRESULT GetTypeDesc(TypeDesc* out) = 0;
    // For a class: the index-th implemented interface and its flags
    // (TYPE_E_ELEMENTNOTFOUND past the end; E_UNEXPECTED for an interface).
    virtual HRESULT GetImplementedType(std::uint32_t index, std::uint32_t* flags, ITypeInfo** out) = 0;

protected:
    ~ITypeInfo() = default;
};

// ---------------------------------------------------------------------------
// Automation dispatch

inline constexpr std::uint16_t DISPATCH_METHOD = 1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUT = 4;

// Arguments of a call, in reverse order as automation passes them: args[0]
// is the last parameter. Named arguments are not supported.
struct DispParams {
    const Variant* args = nullptr;
    std::uint32_t count = 0;
    const DispId* namedIds = nullptr;
    std::uint32_t namedCount = 0;
};

// Filled by Invoke when a method failed with DISP_E_EXCEPTION.
struct ExcepInfo {
    HRESULT code = S_OK;
    std::u16string source;
    std::u16string description;
};

struct IDispatch : IUnknown {
    using Base = IUnknown;
    static constexpr Guid iid = makeGuid("{67902C02-27CE-499A-9F9A-652915667977}");

    virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** out) = 0;
    // names[0] is a member name, further names are its parameter names; ids
    // receives the member's dispid and the parameters' positions. Names match
    // without regard to case. Unknown names: DISPID_UNKNOWN and
    // DISP_E_UNKNOWNNAME.
    virtual HRESULT GetIDsOfNames(const std::u16string* names, std::uint32_t count, DispId* ids) = 0;
    // Calls a member. Errors: DISP_E_MEMBERNOTFOUND (no such dispid, or not
    // callable with these flags), DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH
    // and DISP_E_OVERFLOW (with *argErr = the argument's index in
    // params->args), DISP_E_NONAMEDARGS, DISP_E_EXCEPTION (with *excep), and
    // RPC_E_WRONG_THREAD for a call from another thread than the object's.
    // result, excep and argErr may be null.
    virtual HRESULT Invoke(DispId id, std::uint16_t flags, const DispParams* params, Variant* result, ExcepInfo* excep,
                           std::uint32_t* argErr) = 0;

protected:
    ~IDispatch() = default;
};

// ---------------------------------------------------------------------------
// Events

struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
    using Base = IUnknown;
    static constexpr Guid iid = makeGuid("{E3E790B8-8B32-4D35-A5F6-201D651C639F}");

    virtual HRESULT GetConnectionInterface(Guid* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
    // Connects a sink; the sink must answer QueryInterface for the event
    // interface's id (CONNECT_E_CANNOTCONNECT otherwise). *cookie names the
    // connection for Unadvise (never 0).
    virtual HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that names no connection.
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
    using Base = IUnknown;
    static constexpr Guid iid = makeGuid("{7875AF8A-AC5F-4094-9CF8-EB0A66B1B1C7}");

    // CONNECT_E_NOCONNECTION when the object has no such event interface.
    virtual HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

// ---------------------------------------------------------------------------
// Class information

inline constexpr std::uint32_t GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo : IUnknown {
    using Base = IUnknown;
    static constexpr Guid iid = makeGuid("{CD410743-71EE-438A-991D-5B6FA21DCBB0}");

    // The class description (a CoClass type).
    virtual HRESULT GetClassInfo(ITypeInfo** out) = 0;

protected:
    ~IProvideClassInfo() = default;
};

struct IProvideClassInfo2 : IProvideClassInfo {
    using Base = IProvideClassInfo;
    static constexpr Guid iid = makeGuid("{CD6D26BC-3C57-4892-A62E-97C65CD0B6A3}");

    // kind GUIDKIND_DEFAULT_SOURCE_DISP_IID: the id of the default event
    // interface; E_INVALIDARG for another kind.
    virtual HRESULT GetGUID(std::uint32_t kind, Guid* out) = 0;

protected:
    ~IProvideClassInfo2() = default;
};

// ---------------------------------------------------------------------------
// Site and services

// A host gives a hosted object its site before anything else (the object may
// ask the site for services right away).
struct IObjectWithSite : IUnknown {
    using Base = IUnknown;
    static constexpr Guid iid = makeGuid("{8BCA2D84-5391-4B63-BB6B-83F074F0800E}");

    // site may be null, which drops the current site.
    virtual HRESULT SetSite(IUnknown* site) = 0;
    virtual HRESULT GetSite(const Guid& iid, void** out) = 0;

protected:
    ~IObjectWithSite() = default;
};

struct IServiceProvider : IUnknown {
    using Base = IUnknown;
    static constexpr Guid iid = makeGuid("{1C9D6342-F4A6-4D89-92FC-BD4A5132F1EF}");

    // A service by its id, as interface iid. E_NOINTERFACE when not offered.
    virtual HRESULT QueryService(const Guid& service, const Guid& iid, void** out) = 0;

protected:
    ~IServiceProvider() = default;
};

// ---------------------------------------------------------------------------
// Persistence, property pages

// Named values a host stores for an object (a page's <param> list, a saved
// document).
struct IPropertyBag : IUnknown {
    using Base = IUnknown;
    static constexpr Guid iid = makeGuid("{5B0F4E8A-9D2C-4C7B-8E1F-3A6D2B9C0E41}");

    // S_OK with *value, E_INVALIDARG when the bag has no such name.
    virtual HRESULT Read(const std::u16string& name, Variant* value) = 0;
    virtual HRESULT Write(const std::u16string& name, const Variant& value) = 0;

protected:
    ~IPropertyBag() = default;
};

// An object whose state a host initialises, loads and saves as named values.
struct IPersistPropertyBag : IUnknown {
    using Base = IUnknown;
    static constexpr Guid iid = makeGuid("{0E7C3A51-6F2B-4D8E-9A14-C25B7E8D3F60}");

    virtual HRESULT GetClassID(Guid* clsid) = 0;
    // A fresh object with no saved state.
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Load(IPropertyBag* bag) = 0;
    virtual HRESULT Save(IPropertyBag* bag) = 0;

protected:
    ~IPersistPropertyBag() = default;
};

// The property pages an object lists for its Properties verb.
struct ISpecifyPropertyPages : IUnknown {
    using Base = IUnknown;
    static constexpr Guid iid = makeGuid("{A4D61F27-3B8C-4E95-B2D0-7F1C6E4A9B83}");

    virtual HRESULT GetPages(std::vector<Guid>* pages) = 0;

protected:
    ~ISpecifyPropertyPages() = default;
};

// A property page: its caption, size in dialog units, and the labels of the
// fields it shows.
struct IPropertyPage : IUnknown {
    using Base = IUnknown;
    static constexpr Guid iid = makeGuid("{6C2E9B14-D5A7-4F38-8C61-E0B93A7D4F25}");

    struct PageInfo {
        std::u16string caption;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<std::u16string> fields;  // static texts and controls, in order
        std::int32_t controlCount = 0;       // of which editable controls
    };
    virtual HRESULT GetPageInfo(PageInfo* info) = 0;
    // The objects the page edits (may be empty).
    virtual HRESULT SetObjects(const std::vector<ComPtr<IUnknown>>& objects) = 0;
    // Applies what the user changed; S_FALSE when nothing changed.
    virtual HRESULT Apply() = 0;

protected:
    ~IPropertyPage() = default;
};

}  // namespace Ovix::Com
