// The login control module: its type library description, its two classes
// (the control and its property page) with their class factories, and the
// four entry points a host and the registration tool call.

#include "control/module/ModuleIds.h"
#include "control/module/Tolvaris_LoginCtrl.h"
#include "platform/com/Object.h"
#include "platform/com/Registration.h"
#include "platform/com/Registry.h"

namespace Ovix::LoginModule {

namespace {

using Com::ComPtr;
using Com::Guid;
using Com::HRESULT;
using Com::MemberDesc;
using Com::ParamDesc;
using Com::TypeDesc;
using Com::VarType;

MemberDesc member(Com::DispId id, const char* name, std::vector<ParamDesc> params, VarType result,
                  const char* doc) {
    MemberDesc m;
    m.id = id;
    m.name = name;
    m.params = std::move(params);
    m.result = result;
    m.doc = doc;
    return m;
}

constexpr VarType I2 = VarType::I2;
constexpr VarType I4 = VarType::I4;
constexpr VarType BSTR = VarType::Bstr;
constexpr VarType BOOL = VarType::Bool;
constexpr VarType NONE = VarType::Empty;

// The dispatch interface as the library declares it: no result for the two
// connect methods, no IConnectExTRAB, and AboutBox, which the control does
// not implement.
TypeDesc dispatchInterface() {
    TypeDesc t;
    t.kind = Com::TypeKind::Dispatch;
    t.guid = kDispatchIid;
    t.name = "_DTolvaris_Login";
    t.doc = "Tolvaris_Login 컨트롤의 디스패치 인터페이스";
    const std::vector<ParamDesc> connectTail = {{"adminPort", I2},          {"watchPort", I2},
                                                {"searchPort", I2},         {"useZemna", BOOL},
                                                {"strZemnaServerAddr", BSTR}, {"zemnaServerPort", I2}};
    std::vector<ParamDesc> connect = {{"strName", BSTR}, {"strAddr", BSTR}, {"strUser", BSTR}, {"strPasswd", BSTR}};
    connect.insert(connect.end(), connectTail.begin(), connectTail.end());
    connect.push_back({"oem", I2});
    std::vector<ParamDesc> connectEx = {{"strAddr", BSTR}, {"strUser", BSTR}, {"strPasswd", BSTR}};
    connectEx.insert(connectEx.end(), connectTail.begin(), connectTail.end());
    t.members = {
        member(1, "IFire", {{"langId", I2}, {"oemId", I2}}, NONE, "언어와 OEM 코드를 정하고 로그인 클라이언트를 준비합니다"),
        member(2, "IConnect", connect, NONE, "장치에 연결하고 로그인합니다"),
        member(3, "IDisconnect", {{"channel", I2}}, NONE, "채널의 연결을 끊습니다"),
        member(4, "IFinalize", {}, NONE, "연결을 끊고 끊김이 처리될 때까지 기다립니다"),
        member(5, "IConnectEx", connectEx, NONE, "장치에 확장 로그인으로 연결합니다"),
        member(Com::DISPID_ABOUTBOX, "AboutBox", {}, NONE, "컨트롤 정보를 보여 줍니다"),
    };
    return t;
}

TypeDesc eventInterface() {
    TypeDesc t;
    t.kind = Com::TypeKind::Dispatch;
    t.guid = kEventsIid;
    t.name = "_DTolvaris_LoginEvents";
    t.doc = "Tolvaris_Login 컨트롤의 이벤트 인터페이스";
    t.members = {
        member(1, "Connected", {{"channel", I2}, {"classId", I2}, {"typeId", I2}, {"cameraCount", I2}}, NONE,
               "로그인이 끝났습니다"),
        member(2, "Disconnected", {{"channel", I2}}, NONE, "연결이 끊어졌습니다"),
        member(3, "NetworkInfo",
               {{"channel", I2},
                {"watch_port", I4},
                {"search_port", I4},
                {"admin_port", I4},
                {"audio_port", I4},
                {"tolvaris_port", I4}},
               NONE, "장치의 포트 정보"),
        member(4, "Address", {{"strAddr", BSTR}}, NONE, "장치의 주소"),
        member(5, "DisconnectedWithReason", {{"channel", I2}, {"reason", BSTR}}, NONE, "이유와 함께 연결이 끊어졌습니다"),
    };
    return t;
}

// The property page (dialog 200): one placeholder text, no controls.
class CTolvaris_LoginPropPage final : public Com::Object<Com::IPropertyPage> {
public:
    HRESULT GetPageInfo(PageInfo* info) override {
        if (info == nullptr) return Com::E_POINTER;
        info->caption = kPropPageCaption;
        info->width = kPropPageWidth;
        info->height = kPropPageHeight;
        info->fields = {kPropPagePlaceholder};
        info->controlCount = 0;
        return Com::S_OK;
    }
    HRESULT SetObjects(const std::vector<ComPtr<Com::IUnknown>>& objects) override {
        objects_ = objects;
        return Com::S_OK;
    }
    // Nothing on the page can change.
    HRESULT Apply() override { return Com::S_FALSE; }

private:
    std::vector<ComPtr<Com::IUnknown>> objects_;
};

std::string modulePath() { return Com::modulePathOf(reinterpret_cast<const void*>(&modulePath)); }

// A registry that cannot be opened or written fails the first step, the type
// library.
HRESULT firstStepFailed(HRESULT hr) {
    return hr == Com::REGDB_E_WRITEREGDB ? Com::SELFREG_E_TYPELIB : hr;
}

// Registers the type library, the control with its categories and the
// property page as one change: a host finds the module registered whole or
// not at all, also when the registration is cut short.
HRESULT registerModule() {
    const std::string path = modulePath();
    return firstStepFailed(Com::changeTogether([&](Com::Registry& r) -> HRESULT {
        Com::TypeLibRegistration lib;
        lib.libid = kLibId;
        lib.name = kTypeLibName;
        lib.major = kTypeLibMajor;
        lib.minor = kTypeLibMinor;
        lib.modulePath = path;
        lib.helpDir = path.substr(0, path.find_last_of('/') + 1);  // where the help file would be
        lib.interfaces = {{kDispatchIid, "_DTolvaris_Login"}, {kEventsIid, "_DTolvaris_LoginEvents"}};
        if (Com::failed(Com::registerTypeLib(r, lib))) return Com::SELFREG_E_TYPELIB;

        Com::ClassRegistration control;
        control.clsid = kControlClsid;
        control.progId = kControlProgId;
        control.typeName = kControlTypeName;
        control.modulePath = path;
        control.control = true;
        control.miscStatus = kMiscStatus;
        control.toolboxBitmap = kToolboxBitmap;
        control.typeLib = kLibId;
        if (Com::failed(Com::registerClass(r, control))) return Com::SELFREG_E_CLASS;
        // The categories a browser checks before scripting and
        // initialising the control; they do not change the result.
        struct Category {
            Guid id;
            const char* description;
        };
        const Category categories[] = {
            {Com::CATID_SafeForScripting, "Controls that are safely scriptable"},
            {Com::CATID_SafeForInitializing, "Controls safely initializable from persistent data"},
        };
        for (const Category& c : categories) {
            if (Com::succeeded(Com::registerCategory(r, c.id, kTypeLibLocale, c.description))) {
                Com::registerImplementedCategory(r, kControlClsid, c.id);
            }
        }

        Com::ClassRegistration page;
        page.clsid = kPropPageClsid;
        page.progId = kPropPageProgId;
        page.typeName = kPropPageTypeName;
        page.modulePath = path;
        if (Com::failed(Com::registerClass(r, page))) return Com::SELFREG_E_CLASS;
        return Com::S_OK;
    }));
}

// Removes what registerModule made, as one change; S_FALSE when none of it
// was registered.
HRESULT unregisterModule() {
    return firstStepFailed(Com::changeTogether([&](Com::Registry& r) -> HRESULT {
        const HRESULT lib = Com::unregisterTypeLib(r, kLibId, kTypeLibMajor, kTypeLibMinor);
        if (Com::failed(lib)) return Com::SELFREG_E_TYPELIB;
        const HRESULT control = Com::unregisterClass(r, kControlClsid, kControlProgId);
        if (Com::failed(control)) return Com::SELFREG_E_CLASS;
        const HRESULT page = Com::unregisterClass(r, kPropPageClsid, kPropPageProgId);
        if (Com::failed(page)) return Com::SELFREG_E_CLASS;
        return lib == Com::S_FALSE && control == Com::S_FALSE && page == Com::S_FALSE ? Com::S_FALSE : Com::S_OK;
    }));
}

}  // namespace

TypeDesc typeLibraryClass() {
    TypeDesc c;
    c.kind = Com::TypeKind::CoClass;
    c.guid = kControlClsid;
    c.name = "Tolvaris_Login";
    c.doc = "Tolvaris_Login 컨트롤";
    c.implemented.push_back({Com::IMPLTYPEFLAG_DEFAULT, dispatchInterface()});
    c.implemented.push_back({Com::IMPLTYPEFLAG_DEFAULT | Com::IMPLTYPEFLAG_SOURCE, eventInterface()});
    return c;
}

}  // namespace Ovix::LoginModule

using Ovix::Com::Guid;
using Ovix::Com::HRESULT;

OVIX_COM_EXPORT HRESULT DllRegisterServer() { return Ovix::LoginModule::registerModule(); }

OVIX_COM_EXPORT HRESULT DllUnregisterServer() { return Ovix::LoginModule::unregisterModule(); }

OVIX_COM_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out) {
    using namespace Ovix;
    if (clsid == nullptr || iid == nullptr || out == nullptr) return Com::E_POINTER;
    *out = nullptr;
    if (*clsid == LoginModule::kControlClsid) {
        return Com::make<Com::ClassFactory<CTolvaris_LoginCtrl>>()->QueryInterface(*iid, out);
    }
    if (*clsid == LoginModule::kPropPageClsid) {
        return Com::make<Com::ClassFactory<LoginModule::CTolvaris_LoginPropPage>>()->QueryInterface(*iid, out);
    }
    return Com::CLASS_E_CLASSNOTAVAILABLE;
}

OVIX_COM_EXPORT HRESULT DllCanUnloadNow() { return Ovix::Com::ModuleCount::canUnloadNow(); }
