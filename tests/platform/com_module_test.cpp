// The stand-in control module: registered with comreg into a temporary
// registry, created by ProgID, scripted by dispid and by name, events from
// its worker thread delivered on the UI thread, its dialogs, and unloading.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Threads.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Loader.h"
#include "platform/com/ModuleFile.h"
#include "platform/com/Registration.h"
#include "platform/com/Registry.h"
#include "platform/com/ServiceSite.h"
#include "platform/support/WayParts.h"
#include "platform/testcontrol/ControlHostTest.h"
#include "platform/testcontrol/HostTestSupport.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/RecordingUi.h"

using namespace Ovix::Com;
using namespace Ovix::Ui;

namespace {

const char kProgId[] = "TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1";
const char kPageProgId[] = "TOLVARIS_LOGIN.Tolvaris_LoginPropPage.1";

struct Seen {
    std::string name;
    std::vector<Variant> args;
    std::uint32_t thread;
};

class ModuleTest : public HostTest::ControlHostTest {
protected:
    static void SetUpTestSuite() {
        tmp_ = new HostTest::TempDir;
        const auto r = HostTest::run(OVIX_COMREG, {"--registry", regDir(), "register", OVIX_TESTCONTROL});
        registered_ = r.exitCode == 0;
        registerOutput_ = r.out + r.err;
        // The module finds the registry through the environment (no threads run yet).
        ::setenv("OVIX_COM_REGISTRY", regDir().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }
    static std::string regDir() { return tmp_->file("reg"); }

    void SetUp() override {
        ASSERT_TRUE(registered_) << registerOutput_;
        openHost(regDir());
    }

    void TearDown() override { closeHost(); }

    // Creates the control with a sink that records each event's name, its
    // arguments and the thread it arrived on.
    void createControl() {
        ControlHostTest::createControl(kProgId, [this](DispId id, const std::vector<Variant>& args) {
            const MemberDesc* m = findMember(eventDesc_, id);
            seen_.push_back({m != nullptr ? m->name : "?", args, Ovix::Platform::currentThreadId()});
        });
        auto info = object_.as<IProvideClassInfo2>();
        ASSERT_TRUE(info);
        ComPtr<ITypeInfo> cls;
        ASSERT_EQ(info->GetClassInfo(cls.put()), S_OK);
        for (std::uint32_t i = 0;; ++i) {
            std::uint32_t flags = 0;
            ComPtr<ITypeInfo> t;
            if (failed(cls->GetImplementedType(i, &flags, t.put()))) break;
            TypeDesc d;
            t->GetTypeDesc(&d);
            if (d.guid == eventsIid_) eventDesc_ = d;
        }
        ASSERT_EQ(eventDesc_.guid, eventsIid_);
    }

    HRESULT call(const char16_t* name, std::vector<Variant> args, Variant* result = nullptr,
                 std::uint32_t* argErr = nullptr, ExcepInfo* ex = nullptr) {
        return invokeMethod(control_.get(), name, args, result, argErr, ex);
    }

    bool pumpFor(std::size_t events, std::uint32_t ms = 5000) {
        queue_->RunModalLoop([&] { return seen_.size() >= events; }, 0, ms);
        return seen_.size() >= events;
    }

    std::vector<Variant> connectArgs(const char* addr, const char* user) {
        return {Variant::bstr(""), Variant::bstr(addr), Variant::bstr(user), Variant::bstr("pw"),
                Variant::i4(8200), Variant::i4(8016),   Variant::i4(10019),  Variant::boolean(false),
                Variant::bstr(""), Variant::i4(0),      Variant::i4(0)};
    }

    // Registers a class of module in reg by hand and creates it through a
    // loader, then has the module register itself (into reg, should it):
    // creating it ends in created, registering it in registered, and each
    // says said when it fails (none: the module loads).
    void expectLoadedAs(Registry& reg, const std::string& module, HRESULT created, HRESULT registered,
                        const std::string& said) {
        ClassRegistration c;
        c.clsid = makeGuid("{00000001-0000-0000-0000-00000000000B}");
        c.progId = "Checked.Module";
        c.modulePath = module;
        ASSERT_EQ(registerClass(reg, c), S_OK);
        ComLoader loader(reg);
        ComPtr<IUnknown> obj;
        EXPECT_EQ(loader.createInstance("Checked.Module", IUnknown::iid, obj.putVoid()), created) << loader.lastError();
        EXPECT_FALSE(obj);
        if (!said.empty()) {
            EXPECT_EQ(loader.lastError(), said);
        }
        ::setenv("OVIX_COM_REGISTRY", reg.directory().c_str(), 1);
        std::string error;
        EXPECT_EQ(registerServer(module, &error), registered) << error;
        ::setenv("OVIX_COM_REGISTRY", regDir().c_str(), 1);
        EXPECT_EQ(error, said);
    }

    static inline HostTest::TempDir* tmp_ = nullptr;
    static inline bool registered_ = false;
    static inline std::string registerOutput_;

    TypeDesc eventDesc_;
    std::vector<Seen> seen_;
};

}  // namespace

TEST_F(ModuleTest, RegistrationIsComplete) {
    const auto clsid = clsidFromProgId(*registry_, kProgId);
    ASSERT_TRUE(clsid);
    const auto info = readClassInfo(*registry_, *clsid);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->modulePath, OVIX_TESTCONTROL);
    EXPECT_EQ(info->threadingModel, "Apartment");
    EXPECT_EQ(info->miscStatus, 0x20191u);
    EXPECT_TRUE(info->control);
    EXPECT_TRUE(implementsCategory(*registry_, *clsid, CATID_SafeForScripting));
    EXPECT_TRUE(implementsCategory(*registry_, *clsid, CATID_SafeForInitializing));
    EXPECT_EQ(categoryDescription(*registry_, CATID_SafeForScripting), "Controls that are safely scriptable");
    EXPECT_TRUE(clsidFromProgId(*registry_, kPageProgId));
    ASSERT_TRUE(info->typeLib);
    EXPECT_TRUE(registry_->keyExists("TypeLib\\" + info->typeLib->toString() + "\\1.0"));
}

TEST_F(ModuleTest, CallsByDispidAndNameWithConversionAndErrors) {
    createControl();
    Variant r;
    ASSERT_EQ(invokeMethod(control_.get(), 100, {Variant::i2(2), Variant::i4(40)}, &r), S_OK);
    EXPECT_EQ(r, Variant::i4(42));
    ASSERT_EQ(call(u"add", {Variant::bstr("2"), Variant::r8(39.6)}, &r), S_OK);
    EXPECT_EQ(r, Variant::i4(42));
    ASSERT_EQ(call(u"Echo", {Variant::bstr(u"\u00E9t\u00E9")}, &r), S_OK);
    EXPECT_EQ(r, Variant::bstr(u"\u00E9t\u00E9"));
    ASSERT_EQ(call(u"Not", {Variant::bstr("true")}, &r), S_OK);
    EXPECT_EQ(r, Variant::boolean(false));
    ASSERT_EQ(call(u"Half", {Variant::i4(5)}, &r), S_OK);
    EXPECT_EQ(r, Variant::r8(2.5));

    std::uint32_t argErr = 0;
    ExcepInfo ex;
    EXPECT_EQ(invokeMethod(control_.get(), DISPID_ABOUTBOX, {}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(invokeMethod(control_.get(), 77, {}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(call(u"IFire", {Variant::i2(0)}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(call(u"IFire", {Variant::bstr("zero"), Variant::i2(0)}, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);
    // A port above 32767 given as I4 does not fit the I2 parameter.
    auto args = connectArgs("127.0.0.1", "admin");
    args[5] = Variant::i4(40000);
    EXPECT_EQ(call(u"IConnect", args, nullptr, &argErr), DISP_E_OVERFLOW);
    EXPECT_EQ(argErr, 5u);
    EXPECT_EQ(call(u"Throw", {}, nullptr, nullptr, &ex), DISP_E_EXCEPTION);
    EXPECT_EQ(ex.description, u"thrown on purpose");
    const std::u16string aboutBox = u"AboutBox";
    DispId id = 0;
    EXPECT_EQ(control_->GetIDsOfNames(&aboutBox, 1, &id), DISP_E_UNKNOWNNAME);
    // IConnectExTRAB is callable by name and by dispid.
    const std::u16string trab = u"iconnectextrab";
    EXPECT_EQ(control_->GetIDsOfNames(&trab, 1, &id), S_OK);
    EXPECT_EQ(id, 6);
}

TEST_F(ModuleTest, CallsFromAnotherThreadAreRefused) {
    createControl();
    HRESULT hr = S_OK;
    std::thread t([&] { hr = invokeMethod(control_.get(), 100, {Variant::i2(1), Variant::i4(2)}); });
    t.join();
    EXPECT_EQ(hr, RPC_E_WRONG_THREAD);
}

TEST_F(ModuleTest, LoginEventsArriveInOrderOnTheUiThread) {
    createControl();
    ASSERT_EQ(call(u"IFire", {Variant::i2(0), Variant::i2(0)}), S_OK);
    Variant handle;
    ASSERT_EQ(call(u"IConnect", connectArgs("127.0.0.1", "admin"), &handle), S_OK);
    EXPECT_EQ(handle.type(), VarType::I2);
    EXPECT_GE(handle.asI2(), 1000);
    ASSERT_TRUE(pumpFor(3));
    ASSERT_EQ(seen_.size(), 3u);
    EXPECT_EQ(seen_[0].name, "NetworkInfo");
    EXPECT_EQ(seen_[0].args, (std::vector<Variant>{Variant::i2(0), Variant::i4(8016), Variant::i4(10019),
                                                   Variant::i4(8200), Variant::i4(8116), Variant::i4(12088)}));
    EXPECT_EQ(seen_[1].name, "Address");
    EXPECT_EQ(seen_[1].args, std::vector<Variant>{Variant::bstr("127.0.0.1")});
    EXPECT_EQ(seen_[2].name, "Connected");
    EXPECT_EQ(seen_[2].args,
              (std::vector<Variant>{Variant::i2(0), Variant::i2(6), Variant::i2(15000), Variant::i2(16)}));
    for (const Seen& s : seen_) EXPECT_EQ(s.thread, Ovix::Platform::currentThreadId());
    // A second connect while connected is refused without a message box.
    ASSERT_EQ(call(u"IConnect", connectArgs("127.0.0.1", "admin"), &handle), S_OK);
    EXPECT_EQ(handle, Variant::i2(-1));
    EXPECT_EQ(ui_->count("messageBox"), 0u);
    // IFinalize disconnects and waits for the disconnection, handling it.
    ASSERT_EQ(call(u"IFinalize", {}), S_OK);
    ASSERT_EQ(seen_.size(), 4u);
    EXPECT_EQ(seen_[3].name, "Disconnected");
}

TEST_F(ModuleTest, ARefusedLoginShowsItsMessageBoxBeforeDisconnected) {
    createControl();
    ASSERT_EQ(call(u"IFire", {Variant::i2(0), Variant::i2(0)}), S_OK);
    ASSERT_EQ(call(u"IConnect", connectArgs("refuse", "admin")), S_OK);
    ASSERT_TRUE(pumpFor(1));
    EXPECT_EQ(seen_[0].name, "Disconnected");
    ASSERT_EQ(ui_->count("messageBox"), 1u);
    EXPECT_EQ(ui_->calls()[0].field("title"), "LoginCtrl");
    EXPECT_EQ(ui_->calls()[0].field("icon"), "error");
    // An empty address fails at once with "No Device".
    Variant handle;
    ASSERT_EQ(call(u"IConnect", connectArgs("", "admin"), &handle), S_OK);
    EXPECT_EQ(handle, Variant::i2(-1));
    EXPECT_EQ(ui_->calls().back().field("text"), "No Device");
}

TEST_F(ModuleTest, WorkerEventsKeepTheirOrderAlsoInsideAModalLoop) {
    createControl();
    constexpr int kBurst = 300;
    ASSERT_EQ(call(u"Burst", {Variant::i4(kBurst)}), S_OK);
    ASSERT_TRUE(pumpFor(kBurst));
    for (int i = 0; i < kBurst; ++i) {
        ASSERT_EQ(seen_[static_cast<std::size_t>(i)].name, "Tick");
        ASSERT_EQ(seen_[static_cast<std::size_t>(i)].args[0], Variant::i4(i));
    }
    // Now the events arrive while a message box is open: nobody but the box's
    // modal loop handles messages then.
    seen_.clear();
    ui_->queueMessageBoxAnswer({IDCANCEL, 500});
    ASSERT_EQ(call(u"Burst", {Variant::i4(50)}), S_OK);
    Variant r;
    ASSERT_EQ(call(u"Box", {Variant::bstr("hello")}, &r), S_OK);
    EXPECT_EQ(r, Variant::i4(IDCANCEL));
    ASSERT_EQ(seen_.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen_[static_cast<std::size_t>(i)].args[0], Variant::i4(i));
    for (const Seen& s : seen_) EXPECT_EQ(s.thread, Ovix::Platform::currentThreadId());
}

TEST_F(ModuleTest, UpgradeRunsTheProgressDialogWhileMessagesArrive) {
    createControl();
    ui_->queueFileAnswer({u"/tmp/firmware.rui", 0});
    ui_->addRule({RecordingUi::Field::Status, "Upgrade Succeeded", 0, RecordingUi::Action::PressOk});
    ASSERT_EQ(call(u"IFire", {Variant::i2(0), Variant::i2(0)}), S_OK);
    ASSERT_EQ(call(u"IConnect", connectArgs("127.0.0.1", "adminupgrade")), S_OK);
    ASSERT_TRUE(pumpFor(1));
    EXPECT_EQ(seen_[0].name, "Disconnected");  // no Connected in upgrade mode
    std::vector<std::string> trail;
    for (const UiCall& c : ui_->calls()) {
        if (c.ui == "progress.pos") trail.push_back("pos " + c.field("pos"));
        if (c.ui == "progress.status") trail.push_back(c.field("text"));
        if (c.ui == "progress.end") trail.push_back("end " + c.field("result"));
        if (c.ui == "fileDialog") trail.push_back("file " + c.field("path"));
    }
    EXPECT_EQ(trail, (std::vector<std::string>{"file /tmp/firmware.rui", "Send Setup File...", "pos 0", "pos 51",
                                               "pos 100", "Upgrading...", "Upgrade Succeeded", "end ok"}));
    EXPECT_EQ(ui_->calls().front().field("filter"), "Upgrade Files (*.rui)|*.rui|All Files (*.*)|*.*||");
}

TEST_F(ModuleTest, CancellingTheProgressDialogPostsItsMessageToTheControl) {
    createControl();
    ui_->queueFileAnswer({u"/tmp/firmware.rui", 0});
    ui_->addRule({RecordingUi::Field::Pos, "", 51, RecordingUi::Action::KeyEscape});
    ui_->addRule({RecordingUi::Field::Pos, "", 51, RecordingUi::Action::PressCancel});
    ASSERT_EQ(call(u"IFire", {Variant::i2(0), Variant::i2(0)}), S_OK);
    ASSERT_EQ(call(u"IConnect", connectArgs("127.0.0.1", "adminupgrade")), S_OK);
    ASSERT_TRUE(pumpFor(1));
    EXPECT_EQ(seen_[0].name, "Disconnected");
    EXPECT_EQ(ui_->count("progress.key"), 1u);
    bool cancelled = false;
    for (const UiCall& c : ui_->calls())
        if (c.ui == "progress.end") cancelled = c.field("result") == "cancel";
    EXPECT_TRUE(cancelled);
}

TEST_F(ModuleTest, IFinalizeWaitsForTheDisconnection) {
    createControl();
    ASSERT_EQ(call(u"IFire", {Variant::i2(0), Variant::i2(0)}), S_OK);
    ASSERT_EQ(call(u"IConnect", connectArgs("silent", "admin")), S_OK);
    ASSERT_EQ(call(u"IFinalize", {}), S_OK);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].name, "Disconnected");
    // Without a connection it returns at once.
    ASSERT_EQ(call(u"IFinalize", {}), S_OK);
    EXPECT_EQ(seen_.size(), 1u);
}

TEST_F(ModuleTest, TheModuleStaysLoadedWhileAnObjectLives) {
    createControl();
    EXPECT_EQ(loader_->freeUnusedLibraries(), 1u);
    Variant objects;
    ASSERT_EQ(call(u"ObjectCount", {}, &objects), S_OK);
    EXPECT_GE(objects.asI4(), 2);  // the control and its connection point at least
    // A server lock alone also keeps it.
    ComPtr<IClassFactory> factory;
    const Guid clsid = *clsidFromProgId(*registry_, kProgId);
    ASSERT_EQ(loader_->getClassObject(clsid, IClassFactory::iid, factory.putVoid()), S_OK);
    factory->LockServer(true);
    releaseControl();
    EXPECT_EQ(loader_->freeUnusedLibraries(), 1u);
    factory->LockServer(false);
    EXPECT_EQ(loader_->freeUnusedLibraries(), 1u);  // the factory itself is alive
    factory.reset();
    EXPECT_EQ(loader_->freeUnusedLibraries(), 0u);
    // Creating again loads it again.
    createControl();
    EXPECT_EQ(loader_->loadedCount(), 1u);
}

TEST_F(ModuleTest, ThePropertyPageIsAClassOfItsOwn) {
    ComPtr<IUnknown> page;
    ASSERT_EQ(loader_->createInstance(kPageProgId, IUnknown::iid, page.putVoid()), S_OK);
    EXPECT_TRUE(page.as<IObjectWithSite>());
    EXPECT_FALSE(page.as<IDispatch>());
    ComPtr<IUnknown> agg;
    ComPtr<IClassFactory> f;
    ASSERT_EQ(loader_->getClassObject(*clsidFromProgId(*registry_, kPageProgId), IClassFactory::iid, f.putVoid()),
              S_OK);
    EXPECT_EQ(f->CreateInstance(page.get(), IUnknown::iid, agg.putVoid()), CLASS_E_NOAGGREGATION);
}

TEST_F(ModuleTest, CreationFailuresHaveTheirCodes) {
    HostTest::TempDir other;
    Registry reg(other.file("reg"));
    ComLoader loader(reg);
    ComPtr<IUnknown> obj;
    EXPECT_EQ(loader.createInstance("No.Such.Class", IUnknown::iid, obj.putVoid()), CO_E_CLASSSTRING);
    EXPECT_EQ(loader.createInstance("..", IUnknown::iid, obj.putVoid()), CO_E_CLASSSTRING);

    const Guid known = *clsidFromProgId(*registry_, kProgId);
    EXPECT_EQ(loader.createInstance(known, IUnknown::iid, obj.putVoid()), REGDB_E_CLASSNOTREG);

    auto registerAt = [&](const char* progId, const Guid& clsid, const std::string& path) {
        ClassRegistration c;
        c.clsid = clsid;
        c.progId = progId;
        c.modulePath = path;
        ASSERT_EQ(registerClass(reg, c), S_OK);
    };
    registerAt("Missing.Module", makeGuid("{00000001-0000-0000-0000-000000000001}"), other.file("missing.so"));
    EXPECT_EQ(loader.createInstance("Missing.Module", IUnknown::iid, obj.putVoid()), CO_E_DLLNOTFOUND);
    // A named pipe is no module: refused at once, not waited on for a writer.
    const std::string pipe = other.file("pipe.so");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    registerAt("Pipe.Module", makeGuid("{00000001-0000-0000-0000-000000000005}"), pipe);
    EXPECT_EQ(loader.createInstance("Pipe.Module", IUnknown::iid, obj.putVoid()), CO_E_DLLNOTFOUND);
    // A file that is no library: the linker's reason names it, not the
    // descriptor it is loaded through.
    const std::string text = other.write("text.so", std::string(100, 'x'));
    registerAt("Text.Module", makeGuid("{00000001-0000-0000-0000-000000000006}"), text);
    EXPECT_EQ(loader.createInstance("Text.Module", IUnknown::iid, obj.putVoid()), CO_E_DLLNOTFOUND);
    EXPECT_EQ(loader.lastError(), text + ": invalid ELF header");
    // A library without the entry points.
    registerAt("Not.A.Server", makeGuid("{00000001-0000-0000-0000-000000000002}"), "/lib/x86_64-linux-gnu/libm.so.6");
    EXPECT_EQ(loader.createInstance("Not.A.Server", IUnknown::iid, obj.putVoid()), CO_E_ERRORINDLL);
    // The module does not serve this class id.
    registerAt("Wrong.Class", makeGuid("{00000001-0000-0000-0000-000000000003}"), OVIX_TESTCONTROL);
    EXPECT_EQ(loader.createInstance("Wrong.Class", IUnknown::iid, obj.putVoid()), CLASS_E_CLASSNOTAVAILABLE);
    // A relative module path is never loaded (it would search the library path).
    reg.setString("CLSID\\{00000001-0000-0000-0000-000000000004}\\InprocServer32", "", "libm.so.6");
    reg.setString("Relative.Path\\CLSID", "", "{00000001-0000-0000-0000-000000000004}");
    EXPECT_EQ(loader.createInstance("Relative.Path", IUnknown::iid, obj.putVoid()), CO_E_DLLNOTFOUND);
    EXPECT_FALSE(obj);
    EXPECT_EQ(loader.freeUnusedLibraries(), 0u);
}

// A module runs its code in the host: one that other users may have written,
// or that lies below a folder they may change (and so swap the folders under
// it for their own), is never loaded nor registered.
TEST_F(ModuleTest, ModulesOthersMayWriteAreNotLoaded) {
    HostTest::TempDir other;
    Registry reg(other.file("reg"));
    const std::string upper = other.file("upper");
    const std::string folder = upper + "/modules";
    const std::string module = folder + "/control.so";
    ASSERT_EQ(::mkdir(upper.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_TRUE(std::filesystem::copy_file(OVIX_TESTCONTROL, module));
    ClassRegistration c;
    c.clsid = makeGuid("{00000001-0000-0000-0000-000000000009}");
    c.progId = "Copied.Module";
    c.modulePath = module;
    ASSERT_EQ(registerClass(reg, c), S_OK);
    const uid_t self = ::geteuid();
    using OvixTest::kNobody;
    struct Case {
        const char* name;
        mode_t file;
        mode_t folder;
        mode_t upper;
        uid_t upperOwner;
        const std::string* blamed;  // the part the refusal names
        HRESULT hr;
    };
    const Case cases[] = {
        {"others may write the module", 0757, 0700, 0700, self, &module, E_ACCESSDENIED},
        {"its group may write the module", 0775, 0700, 0700, self, &module, E_ACCESSDENIED},
        {"others may write its folder", 0755, 0777, 0700, self, &folder, E_ACCESSDENIED},
        {"others may write a folder higher up", 0755, 0700, 0777, self, &upper, E_ACCESSDENIED},
        {"its group may write a folder higher up", 0755, 0700, 0770, self, &upper, E_ACCESSDENIED},
        {"a folder higher up belongs to another user", 0755, 0700, 0755, kNobody, &upper, E_ACCESSDENIED},
        {"a sticky folder higher up belongs to another user", 0755, 0700, 01777, kNobody, &upper, E_ACCESSDENIED},
        // Loaded: the copy serves only its own class ids.
        {"a sticky folder of root's higher up", 0755, 0700, 01777, 0, nullptr, CLASS_E_CLASSNOTAVAILABLE},
        {"a module of this user's own", 0755, 0700, 0700, self, nullptr, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.upperOwner != self && self != 0) continue;  // only root gives a folder away
        ASSERT_EQ(::chmod(module.c_str(), k.file), 0);
        ASSERT_EQ(::chmod(folder.c_str(), k.folder), 0);
        ASSERT_EQ(::chown(upper.c_str(), k.upperOwner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(upper.c_str(), k.upper), 0);
        ComLoader loader(reg);
        ComPtr<IUnknown> obj;
        EXPECT_EQ(loader.createInstance("Copied.Module", IUnknown::iid, obj.putVoid()), k.hr);
        EXPECT_FALSE(obj);
        if (k.blamed == nullptr) continue;
        EXPECT_NE(loader.lastError().find("module refused: " + *k.blamed + " "), std::string::npos)
            << loader.lastError();
        // Registration refuses it too (into this test's registry, should it not).
        ::setenv("OVIX_COM_REGISTRY", reg.directory().c_str(), 1);
        std::string error;
        EXPECT_EQ(registerServer(module, &error), E_ACCESSDENIED);
        ::setenv("OVIX_COM_REGISTRY", regDir().c_str(), 1);
        EXPECT_EQ(error, loader.lastError());
    }
}

// A link on a module's way is a part of it like a folder: one that another
// user owns, or that lies in a folder others may change, could be pointed at
// any library later, so no module is loaded or registered through it.
TEST_F(ModuleTest, LinksOnAModulesWayAreCheckedLikeItsFolders) {
    HostTest::TempDir other;
    Registry reg(other.file("reg"));
    ASSERT_EQ(::mkdir(other.file("modules").c_str(), 0700), 0);
    ASSERT_TRUE(std::filesystem::copy_file(OVIX_TESTCONTROL, other.file("modules/control.so")));
    struct Case {
        const char* name;
        std::vector<OvixTest::WayPart> parts;
        const char* registered;
        const char* blamed;  // the part the refusal names
        const char* why;     // what the failure says; null when the module loads
        HRESULT hr;
    };
    const char* const writable = "may be written by other users";
    const char* const owned = "belongs to another user";
    const Case cases[] = {
        {"a link in a folder others may write",
         {{"open", nullptr, 0777, false}, {"open/c.so", "/modules/control.so", 0, false}},
         "open/c.so",
         "open",
         writable,
         E_ACCESSDENIED},
        {"a link in a folder of another user's",
         {{"theirs", nullptr, 0755, true}, {"theirs/c.so", "/modules/control.so", 0, false}},
         "theirs/c.so",
         "theirs",
         owned,
         E_ACCESSDENIED},
        {"a link of another user's in a folder of the user's",
         {{"mine", nullptr, 0700, false}, {"mine/c.so", "../modules/control.so", 0, true}},
         "mine/c.so",
         "mine/c.so",
         owned,
         E_ACCESSDENIED},
        {"a link of another user's in a sticky folder of root's",
         {{"sticky", nullptr, 01777, false}, {"sticky/c.so", "/modules/control.so", 0, true}},
         "sticky/c.so",
         "sticky/c.so",
         owned,
         E_ACCESSDENIED},
        {"a link to a folder, in a folder others may write",
         {{"shared", nullptr, 0777, false}, {"shared/lib", "/modules", 0, false}},
         "shared/lib/control.so",
         "shared",
         writable,
         E_ACCESSDENIED},
        {"a chain whose later link lies in a folder others may write",
         {{"first", nullptr, 0700, false},
          {"first/a.so", "/later/b.so", 0, false},
          {"later", nullptr, 0777, false},
          {"later/b.so", "../modules/control.so", 0, false}},
         "first/a.so",
         "later",
         writable,
         E_ACCESSDENIED},
        {"a chain whose later link belongs to another user",
         {{"chain", nullptr, 0700, false},
          {"chain/a.so", "b.so", 0, false},
          {"chain/b.so", "/modules/control.so", 0, true}},
         "chain/a.so",
         "chain/b.so",
         owned,
         E_ACCESSDENIED},
        {"a loop of links",
         {{"loop", nullptr, 0700, false}, {"loop/a.so", "b.so", 0, false}, {"loop/b.so", "./a.so", 0, false}},
         "loop/a.so",
         nullptr,
         "Too many levels of symbolic links",
         CO_E_DLLNOTFOUND},
        // Loaded: the copy serves only its own class ids.
        {"links of the user's, absolute and relative, through a linked folder",
         {{"good", nullptr, 0700, false},
          {"good/lib", "../modules", 0, false},
          {"good/rel.so", "lib/../modules/./control.so", 0, false},
          {"good/abs.so", "/good/rel.so", 0, false}},
         "good/abs.so",
         nullptr,
         nullptr,
         CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (OvixTest::givesAway(k.parts) && ::geteuid() != 0) continue;  // only root gives a file away
        OvixTest::layOutWay(other.path(), k.parts);
        if (HasFatalFailure()) return;
        const std::string module = other.file(k.registered);
        ClassRegistration c;
        c.clsid = makeGuid("{00000001-0000-0000-0000-00000000000A}");
        c.progId = "Linked.Module";
        c.modulePath = module;
        ASSERT_EQ(registerClass(reg, c), S_OK);
        ComLoader loader(reg);
        ComPtr<IUnknown> obj;
        EXPECT_EQ(loader.createInstance("Linked.Module", IUnknown::iid, obj.putVoid()), k.hr);
        EXPECT_FALSE(obj);
        if (k.why == nullptr) continue;
        const std::string said = k.blamed != nullptr ? "module refused: " + other.file(k.blamed) + " " + k.why : k.why;
        EXPECT_NE(loader.lastError().find(said), std::string::npos) << loader.lastError();
        // Registration refuses it too (into this test's registry, should it not).
        ::setenv("OVIX_COM_REGISTRY", reg.directory().c_str(), 1);
        std::string error;
        EXPECT_EQ(registerServer(module, &error), k.hr);
        ::setenv("OVIX_COM_REGISTRY", regDir().c_str(), 1);
        EXPECT_EQ(error, loader.lastError());
        const auto r = HostTest::run(OVIX_COMREG, {"--registry", reg.directory(), "register", module});
        EXPECT_EQ(r.exitCode, k.hr == E_ACCESSDENIED ? 1 : 2);
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    }
}

namespace {

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes a module file of the user's own, closed to others' writes.
void writeModule(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
}

// Replaces the one string from (with its terminating NUL) in a module's bytes
// by to, padded with NULs: the linker reads it up to the first.
void replaceString(std::string& bytes, const std::string& from, const std::string& to) {
    ASSERT_LE(to.size(), from.size()) << to;
    const std::string whole(from.c_str(), from.size() + 1);
    const std::size_t at = bytes.find(whole);
    ASSERT_NE(at, std::string::npos) << from;
    ASSERT_EQ(bytes.find(whole, at + 1), std::string::npos) << from;
    std::string padded = to;
    padded.resize(whole.size(), '\0');
    bytes.replace(at, whole.size(), padded);
}

template <class T>
T getAt(const std::string& bytes, std::size_t at) {
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

template <class T>
void putAt(std::string& bytes, std::size_t at, const T& value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The places in a module's bytes that the damage cases change: its program
// headers, the entries of its dynamic section and the tables they lead to
// (as a linker writes them, at their offset in the file).
struct ModuleLayout {
    std::size_t dynamicHeader = 0;   // offset of the PT_DYNAMIC program header
    std::size_t dynamic = 0;         // offset of the dynamic section
    std::size_t segmentEnd = 0;      // end of the file bytes of the segment that holds it
    std::vector<std::size_t> loads;  // offsets of the PT_LOAD program headers
    std::size_t relroHeader = 0;     // offset of the PT_GNU_RELRO program header

    explicit ModuleLayout(const std::string& bytes) {
        const auto header = getAt<ElfW(Ehdr)>(bytes, 0);
        for (std::size_t i = 0; i < header.e_phnum; ++i) {
            const std::size_t at = header.e_phoff + i * sizeof(ElfW(Phdr));
            const auto p = getAt<ElfW(Phdr)>(bytes, at);
            if (p.p_type == PT_DYNAMIC) {
                dynamicHeader = at;
                dynamic = p.p_offset;
            }
            if (p.p_type == PT_LOAD) loads.push_back(at);
            if (p.p_type == PT_GNU_RELRO) relroHeader = at;
        }
        for (std::size_t i = 0; i < header.e_phnum; ++i) {
            const auto p = getAt<ElfW(Phdr)>(bytes, header.e_phoff + i * sizeof(ElfW(Phdr)));
            if (p.p_type == PT_LOAD && p.p_offset <= dynamic && dynamic < p.p_offset + p.p_filesz)
                segmentEnd = p.p_offset + p.p_filesz;
        }
    }

    // The offset of the first entry with tag in the dynamic section.
    std::size_t entry(const std::string& bytes, ElfW(Sxword) tag) const {
        for (std::size_t at = dynamic;; at += sizeof(ElfW(Dyn))) {
            const auto d = getAt<ElfW(Dyn)>(bytes, at);
            if (d.d_tag == tag) return at;
            if (d.d_tag == DT_NULL) return std::string::npos;
        }
    }

    // The value of the first entry with tag, which must be there.
    ElfW(Xword) value(const std::string& bytes, ElfW(Sxword) tag) const {
        const std::size_t at = entry(bytes, tag);
        return at == std::string::npos ? 0 : getAt<ElfW(Dyn)>(bytes, at).d_un.d_val;
    }

    // The offset in the file of the byte loaded at address.
    std::size_t offsetOf(const std::string& bytes, ElfW(Addr) address) const {
        for (std::size_t at : loads) {
            const auto p = getAt<ElfW(Phdr)>(bytes, at);
            if (address >= p.p_vaddr && address - p.p_vaddr < p.p_filesz) return p.p_offset + (address - p.p_vaddr);
        }
        return std::string::npos;
    }
};

// A damage that changes the T loaded at the address the entry with tag of
// the dynamic section names.
template <class T, class Change>
std::function<void(std::string&)> changeLoaded(const ModuleLayout& layout, ElfW(Sxword) tag, Change change) {
    return [&layout, tag, change](std::string& b) {
        const std::size_t at = layout.offsetOf(b, layout.value(b, tag));
        ASSERT_NE(at, std::string::npos) << tag;
        auto t = getAt<T>(b, at);
        change(t);
        putAt(b, at, t);
    };
}

// The process works in a folder until this goes.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(before_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path before_;
};

}  // namespace

// A module sends the linker to places of its own for the libraries it needs:
// the folders of its run path (RUNPATH, or the older RPATH) and the libraries
// it names by their path. Were one of them another user's, a module of root's
// would run that user's library as root; so each is checked like the folders
// on the module's own way, and a module whose places fail is neither loaded
// nor registered. $ORIGIN is the folder the linker gives it, that of the name
// the module is loaded by (/proc/self/fd), not the module's own folder.
TEST_F(ModuleTest, ThePlacesAModuleNamesForItsLibrariesAreCheckedLikeItsFolders) {
    HostTest::TempDir other;
    Registry reg(other.file("reg"));
    const std::string d = other.path();
    for (const char* folder : {"modules", "mine"}) ASSERT_EQ(::mkdir(other.file(folder).c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(other.file("open").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(other.file("open").c_str(), 0777), 0);
    ASSERT_TRUE(std::filesystem::copy_file(OVIX_RUNPATH_DEP, other.file("mine/libdep.so")));
    // A sticky folder that everyone may write: root's, when the test runs as
    // root, like the system's temporary folder.
    ASSERT_EQ(::mkdir(other.file("sticky").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(other.file("sticky").c_str(), 01777), 0);
    ASSERT_TRUE(std::filesystem::copy_file(OVIX_RUNPATH_DEP, other.file("sticky/libdep.so")));
    ASSERT_EQ(::chmod(other.file("sticky/libdep.so").c_str(), 0700), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mkdir(other.file("theirs").c_str(), 0755), 0);
        ASSERT_EQ(::chown(other.file("theirs").c_str(), 65534, static_cast<gid_t>(-1)), 0);
    }
    // The system's temporary folder, where the cases that name it expect
    // root's sticky folder open to everyone.
    struct stat tmpStatus {};
    const bool systemTmp =
        ::stat("/tmp", &tmpStatus) == 0 && tmpStatus.st_uid == 0 && (tmpStatus.st_mode & 07777) == 01777;
    // The test's folder reached from /tmp back up through the user's own.
    std::string upToTmp = d + "/mine";
    for (std::size_t depth = std::count(upToTmp.begin(), upToTmp.end(), '/'); depth > 0; --depth) upToTmp += "/..";
    upToTmp += "/tmp";
    const std::string missingInTmp = "/tmp/" + std::filesystem::path(d).filename().string() + "-none";
    const std::string writable = " may be written by other users";
    const std::string here = ", which the linker reads from the current folder";
    const std::string empty = " has an empty entry, which the linker reads as the current folder";
    const std::string unchecked = ": of the linker's $ names only $ORIGIN is checked";
    struct Case {
        const char* name;
        const char* module;  // the test module copied
        std::string runPath;
        std::string needed;  // the path it names the library it needs by; empty: as built
        const char* cwd;     // the folder to work in (below the test's unless absolute), or null
        bool theirs;         // needs a folder of another user's
        std::string said;    // what the refusal says after "its "; empty when it loads
        bool tmp = false;    // names the system's temporary folder
    };
    const char* const runpath = OVIX_RUNPATH_MODULE;
    const char* const rpath = OVIX_RPATH_MODULE;
    const Case cases[] = {
        {"RUNPATH names a folder others may write", runpath, d + "/open", "", nullptr, false,
         "RUNPATH names " + d + "/open, where " + d + "/open" + writable},
        {"RUNPATH names a folder below one others may write", runpath, d + "/open/lib", "", nullptr, false,
         "RUNPATH names " + d + "/open/lib, where " + d + "/open" + writable},
        {"RUNPATH names a folder of another user's", runpath, d + "/theirs", "", nullptr, true,
         "RUNPATH names " + d + "/theirs, where " + d + "/theirs belongs to another user"},
        {"a later RUNPATH entry names a folder others may write", runpath, d + "/mine:" + d + "/open", "", nullptr,
         false, "RUNPATH names " + d + "/open, where " + d + "/open" + writable},
        {"an empty RUNPATH entry", runpath, d + "/mine::" + d + "/mine", "", nullptr, false, "RUNPATH" + empty},
        {"a RUNPATH of ':' alone, as a build pads one", runpath, "::::", "", nullptr, false, "RUNPATH" + empty},
        {"a relative RUNPATH entry", runpath, "lib", "", nullptr, false, "RUNPATH names lib" + here},
        {"$ORIGIN/../cwd while the current folder is open to others", runpath, "$ORIGIN/../cwd", "", "open", false,
         "RUNPATH names $ORIGIN/../cwd, where " + d + "/open" + writable},
        {"${ORIGIN}/../cwd likewise", runpath, "${ORIGIN}/../cwd", "", "open", false,
         "RUNPATH names ${ORIGIN}/../cwd, where " + d + "/open" + writable},
        {"$LIB", runpath, "/usr/$LIB", "", nullptr, false, "RUNPATH names /usr/$LIB" + unchecked},
        {"${PLATFORM}", runpath, d + "/mine/${PLATFORM}", "", nullptr, false,
         "RUNPATH names " + d + "/mine/${PLATFORM}" + unchecked},
        {"RPATH names a folder others may write", rpath, d + "/open", "", nullptr, false,
         "RPATH names " + d + "/open, where " + d + "/open" + writable},
        {"an empty RPATH entry", rpath, ":" + d + "/mine", "", nullptr, false, "RPATH" + empty},
        {"a library named by a path through a folder others may write", runpath, d + "/mine",
         "/proc/self/cwd/libdep.so", "open", false,
         "NEEDED names /proc/self/cwd/libdep.so, where " + d + "/open" + writable},
        {"a library named by a relative path", runpath, d + "/mine", "mine/libdep.so", nullptr, false,
         "NEEDED names mine/libdep.so" + here},
        // The folder the linker looks in by name must be closed to others'
        // writes itself: in a sticky folder anyone may add the library.
        {"RUNPATH names root's sticky folder", runpath, "/tmp", "", nullptr, false,
         "RUNPATH names /tmp, where /tmp" + writable, true},
        {"RUNPATH names root's sticky folder with a final /", runpath, "/tmp/", "", nullptr, false,
         "RUNPATH names /tmp/, where /tmp" + writable, true},
        {"a first RUNPATH entry names root's sticky folder", runpath, "/tmp:" + d + "/mine", "", nullptr, false,
         "RUNPATH names /tmp, where /tmp" + writable, true},
        {"RUNPATH leads up to root's sticky folder", runpath, upToTmp, "", nullptr, false,
         "RUNPATH names " + upToTmp + ", where /tmp" + writable, true},
        {"RPATH names root's sticky folder", rpath, "/tmp", "", nullptr, false,
         "RPATH names /tmp, where /tmp" + writable, true},
        // What the module names is said on the refusal's one line.
        {"a RUNPATH folder of two lines in root's sticky folder", runpath, "/tmp/a\nb\x1b[2J", "", nullptr, false,
         "RUNPATH names /tmp/a?b?[2J, where /tmp" + writable, true},
        {"$ORIGIN/../cwd while the current folder is root's sticky folder", runpath, "$ORIGIN/../cwd", "", "/tmp",
         false, "RUNPATH names $ORIGIN/../cwd, where /tmp" + writable, true},
        {"RUNPATH names a sticky folder", runpath, d + "/sticky", "", nullptr, false,
         "RUNPATH names " + d + "/sticky, where " + d + "/sticky" + writable},
        {"a library named by its path in a sticky folder", runpath, d + "/mine", d + "/sticky/libdep.so", nullptr,
         false, "NEEDED names " + d + "/sticky/libdep.so, where " + d + "/sticky" + writable},
        {"a library named by a path in root's sticky folder that does not exist", runpath, d + "/mine",
         missingInTmp + ".so", nullptr, false, "NEEDED names " + missingInTmp + ".so, where /tmp" + writable, true},
        // A folder that does not exist yet passes only where no one else may
        // make it (and fill it) before the linker looks.
        {"a RUNPATH folder missing in root's sticky folder", runpath, missingInTmp + ":" + d + "/mine", "", nullptr,
         false, "RUNPATH names " + missingInTmp + ", where /tmp" + writable, true},
        {"a RUNPATH folder missing deeper in root's sticky folder", runpath, missingInTmp + "/lib", "", nullptr, false,
         "RUNPATH names " + missingInTmp + "/lib, where /tmp" + writable, true},
        {"a RUNPATH folder missing in a sticky folder", runpath, d + "/sticky/none", "", nullptr, false,
         "RUNPATH names " + d + "/sticky/none, where " + d + "/sticky" + writable},
        // Loaded: a copy serves no class.
        {"RUNPATH names folders of the user's and of root's, one missing", runpath,
         d + "/mine:" + d + "/mine/none:/usr/lib", "", nullptr, false, ""},
        {"$ORIGIN", runpath, "$ORIGIN", "", nullptr, false, ""},
        {"$ORIGIN/../open is /proc/self/open, not the folder beside the module's", runpath, "$ORIGIN/../open", "",
         nullptr, false, ""},
        {"$ORIGIN/../cwd while the current folder is the user's", runpath, "$ORIGIN/../cwd", "", "mine", false, ""},
        {"RPATH names a folder of the user's", rpath, d + "/mine", "", nullptr, false, ""},
        {"a library named by a path through the user's folder", runpath, d + "/mine", "/proc/self/cwd/libdep.so",
         "mine", false, ""},
    };
    int copies = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.theirs && !root) continue;  // only root gives a folder away
        if (k.tmp && !systemTmp) continue;
        std::string bytes = readWhole(k.module);
        replaceString(bytes, OVIX_RUNPATH_PLACEHOLDER, k.runPath);
        if (!k.needed.empty()) replaceString(bytes, OVIX_RUNPATH_DEP, k.needed);
        const std::string module = other.file("modules/" + std::to_string(++copies) + ".so");
        writeModule(module, bytes);
        if (HasFatalFailure()) return;
        std::unique_ptr<WorkingFolder> cwd;
        if (k.cwd != nullptr) cwd = std::make_unique<WorkingFolder>(k.cwd[0] == '/' ? k.cwd : other.file(k.cwd));
        const bool refused = !k.said.empty();
        const std::string said = refused ? "module refused: " + module + ": its " + k.said : "";
        // Loaded, a copy serves no class; registration refuses it too.
        expectLoadedAs(reg, module, refused ? E_ACCESSDENIED : CLASS_E_CLASSNOTAVAILABLE,
                       refused ? E_ACCESSDENIED : S_OK, said);
        if (HasFatalFailure()) return;
        const auto r = HostTest::run(OVIX_COMREG, {"--registry", reg.directory(), "register", module});
        EXPECT_EQ(r.exitCode, refused ? 1 : 0) << r.err;
        if (refused) {
            EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        }
    }
}

// A module that passes the checks may still not load: the linker says why,
// and what it says quotes the module (the name of a library it needs and
// cannot find). That is said on the error's one line too, each control
// character a '?', by the loader, by a registration and by comreg.
TEST_F(ModuleTest, TheLinkersReasonIsSaidOnOnePrintableLine) {
    HostTest::TempDir other;
    Registry reg(other.file("reg"));
    for (const char* folder : {"modules", "mine"}) ASSERT_EQ(::mkdir(other.file(folder).c_str(), 0700), 0);
    struct Case {
        const char* name;
        std::string needed;  // the name of the library it needs, found nowhere
        std::string shown;   // as the error says it
    };
    const Case cases[] = {
        {"a terminal's escape and a line end", "libnone\x1b[2J\nX.so", "libnone?[2J?X.so"},
        {"a carriage return, a tab and a bell", "lib\r\t\anone.so", "lib???none.so"},
        {"DEL and a byte of 1", "lib\x7f\x01none.so", "lib??none.so"},
        {"printable", "libnone-[2J].so", "libnone-[2J].so"},
    };
    int copies = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string bytes = readWhole(OVIX_RUNPATH_MODULE);
        replaceString(bytes, OVIX_RUNPATH_PLACEHOLDER, other.file("mine"));
        replaceString(bytes, OVIX_RUNPATH_DEP, k.needed);
        const std::string module = other.file("modules/" + std::to_string(++copies) + ".so");
        writeModule(module, bytes);
        if (HasFatalFailure()) return;
        const std::string said = k.shown + ": cannot open shared object file: No such file or directory";
        expectLoadedAs(reg, module, CO_E_DLLNOTFOUND, CO_E_DLLNOTFOUND, said);
        if (HasFatalFailure()) return;
        const auto r = HostTest::run(OVIX_COMREG, {"--registry", reg.directory(), "register", module});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(HostTest::lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(" failed: " + said + "\n"), std::string::npos) << r.err;
    }
}

// The module file is read before the linker sees it, and what the linker
// would follow in it is checked against the file: the program headers and
// loaded segments, the dynamic section and the tables it leads to, the
// places relocations write and the functions the linker calls. A damaged
// module is no module, refused with one line: let through, it would have
// the linker crash the process that loads it, or end it.
TEST_F(ModuleTest, ADamagedModuleIsRefusedBeforeTheLinkerSeesIt) {
    HostTest::TempDir other;
    Registry reg(other.file("reg"));
    const std::string built = readWhole(OVIX_RUNPATH_MODULE);
    const ModuleLayout layout(built);
    ASSERT_NE(layout.dynamic, 0u);
    ASSERT_NE(layout.segmentEnd, 0u);
    using Damage = std::function<void(std::string&)>;
    auto setEntry = [&](ElfW(Sxword) tag, ElfW(Xword) value) {
        return [&layout, tag, value](std::string& b) {
            const std::size_t at = layout.entry(b, tag);
            ASSERT_NE(at, std::string::npos) << tag;
            auto e = getAt<ElfW(Dyn)>(b, at);
            e.d_un.d_val = value;
            putAt(b, at, e);
        };
    };
    // An entry that the linker no longer meets as what it was.
    auto retag = [&](ElfW(Sxword) tag, ElfW(Sxword) to) {
        return [&layout, tag, to](std::string& b) {
            const std::size_t at = layout.entry(b, tag);
            ASSERT_NE(at, std::string::npos) << tag;
            auto e = getAt<ElfW(Dyn)>(b, at);
            e.d_tag = to;
            putAt(b, at, e);
        };
    };
    auto atHeader = [](std::size_t at, std::function<void(ElfW(Phdr)&)> change) {
        return [at, change](std::string& b) {
            auto p = getAt<ElfW(Phdr)>(b, at);
            change(p);
            putAt(b, at, p);
        };
    };
    ASSERT_EQ(layout.loads.size(), 4u);  // read-only, code, read-only data, writable
    ASSERT_NE(layout.relroHeader, 0u);
    const auto code = getAt<ElfW(Phdr)>(built, layout.loads[1]);
    ASSERT_EQ(code.p_flags & PF_X, PF_X);
    const ElfW(Addr) hashTable = layout.value(built, DT_GNU_HASH);
    ASSERT_NE(hashTable, 0u);
    // A symbol's name, which no version need may name as its library.
    const std::string strings = built.substr(layout.offsetOf(built, layout.value(built, DT_STRTAB)));
    const std::size_t symbolName = strings.find(std::string("ovixRunPathDep", 15));
    ASSERT_NE(symbolName, std::string::npos);
    // The relocations the linker does as one range when RELA runs into the
    // PLT's, as ld lays them out.
    ASSERT_EQ(layout.value(built, DT_RELA) + layout.value(built, DT_RELASZ), layout.value(built, DT_JMPREL));
    const auto relocations = (layout.value(built, DT_RELASZ) + layout.value(built, DT_PLTRELSZ)) / sizeof(ElfW(Rela));
    const bool packed = layout.entry(built, DT_RELR) != std::string::npos;
    ASSERT_NE(layout.entry(built, DT_VERNEEDNUM), std::string::npos);
    // The string table's size is cut ten bytes into the RUNPATH string, which
    // ld places after the names of the libraries the module needs.
    const std::size_t runPathEntry = layout.entry(built, DT_RUNPATH);
    ASSERT_NE(runPathEntry, std::string::npos);
    const std::size_t runPathOffset = getAt<ElfW(Dyn)>(built, runPathEntry).d_un.d_val;
    for (std::size_t at = layout.dynamic; getAt<ElfW(Dyn)>(built, at).d_tag != DT_NULL; at += sizeof(ElfW(Dyn))) {
        const auto e = getAt<ElfW(Dyn)>(built, at);
        if (e.d_tag == DT_NEEDED) {
            ASSERT_LT(e.d_un.d_val, runPathOffset);
        }
    }
    struct Case {
        const char* name;
        Damage damage;
        std::string said;
    };
    const Case cases[] = {
        {"cut inside its program headers", [](std::string& b) { b.resize(sizeof(ElfW(Ehdr)) + 10); },
         "program headers past the end of the file"},
        {"cut inside its dynamic section", [&](std::string& b) { b.resize(layout.dynamic + 16); },
         "a loaded segment past the end of the file"},
        {"program headers of another size",
         [](std::string& b) {
             auto h = getAt<ElfW(Ehdr)>(b, 0);
             h.e_phentsize = 40;
             putAt(b, 0, h);
         },
         "program headers of 40 bytes, not " + std::to_string(sizeof(ElfW(Phdr)))},
        {"its dynamic section outside every loaded segment",
         [&](std::string& b) {
             auto p = getAt<ElfW(Phdr)>(b, layout.dynamicHeader);
             p.p_vaddr = ElfW(Addr){1} << (sizeof(ElfW(Addr)) * 8 - 2);
             putAt(b, layout.dynamicHeader, p);
         },
         "its dynamic section lies outside the loaded segments"},
        {"its dynamic section without an end",
         [&](std::string& b) {
             for (std::size_t at = layout.dynamic; at + sizeof(ElfW(Dyn)) <= layout.segmentEnd;
                  at += sizeof(ElfW(Dyn))) {
                 auto e = getAt<ElfW(Dyn)>(b, at);
                 if (e.d_tag == DT_NULL) e.d_tag = DT_DEBUG;
                 putAt(b, at, e);
             }
         },
         "its dynamic section has no end"},
        {"its string table outside every loaded segment",
         setEntry(DT_STRTAB, ElfW(Xword){1} << (sizeof(ElfW(Xword)) * 8 - 4)),
         "its string table lies outside the loaded segments"},
        {"its RUNPATH string outside the string table", setEntry(DT_RUNPATH, 0xFFFFFFF0u),
         "a RUNPATH string outside the string table"},
        {"its RUNPATH string cut by the string table's size", setEntry(DT_STRSZ, runPathOffset + 10),
         "a RUNPATH string without an end in the string table"},
        // The linker would map, read, write or call through these.
        {"a loaded segment larger in the file than in memory",
         atHeader(layout.loads[3], [](ElfW(Phdr) & p) { p.p_memsz = p.p_filesz - 8; }),
         "a loaded segment larger in the file than in memory"},
        {"its code cut short in the file, zeros after it in memory",
         atHeader(layout.loads[1], [](ElfW(Phdr)& p) { p.p_filesz -= 4; }),
         "an executable segment larger in memory than in the file"},
        {"its loaded segments out of order",
         [&](std::string& b) {
             const auto first = getAt<ElfW(Phdr)>(b, layout.loads[1]);
             putAt(b, layout.loads[1], getAt<ElfW(Phdr)>(b, layout.loads[2]));
             putAt(b, layout.loads[2], first);
         },
         "loaded segments out of order or sharing a page"},
        {"its read-only-after-relocation part over its code",
         atHeader(layout.relroHeader,
                  [&](ElfW(Phdr) & p) {
                      // The linker protects whole pages: the first of the code.
                      p.p_vaddr = code.p_vaddr;
                      p.p_memsz = static_cast<ElfW(Xword)>(::sysconf(_SC_PAGESIZE));
                  }),
         "its part made read-only after relocation (RELRO) reaches outside its writable segments"},
        {"RELA without its entries' size", retag(DT_RELAENT, DT_DEBUG), "its dynamic section has RELA but no RELAENT"},
        {"PLT relocations of the other kind", setEntry(DT_PLTREL, DT_REL),
         "its PLT relocations (PLTREL) of type " + std::to_string(DT_REL) + ", not RELA"},
        {"PLT relocations without PLTREL", retag(DT_PLTREL, DT_DEBUG), "its dynamic section has JMPREL but no PLTREL"},
        {"FINI_ARRAY without its size", retag(DT_FINI_ARRAYSZ, DT_DEBUG),
         "its dynamic section has FINI_ARRAY but no FINI_ARRAYSZ"},
        {"version numbers without their table", retag(DT_VERSYM, DT_DEBUG),
         "it numbers versions but has no version table (VERSYM)"},
        {"a version need from a library it does not need",
         changeLoaded<ElfW(Verneed)>(layout, DT_VERNEED, [&](ElfW(Verneed) & n) { n.vn_file = symbolName; }),
         "a version need from ovixRunPathDep, which it does not name as needed"},
        {"its GNU hash table's filter of 3 words",
         changeLoaded<std::array<std::uint32_t, 4>>(layout, DT_GNU_HASH, [](auto& h) { h[2] = 3; }),
         "its GNU hash table's filter of 3 words, not a power of two"},
        {"its GNU hash table outside every loaded segment",
         setEntry(DT_GNU_HASH, ElfW(Xword){1} << (sizeof(ElfW(Xword)) * 8 - 4)),
         "its GNU hash table lies outside the loaded segments"},
        {"more relocations counted relative than it has",
         [&](std::string& b) {
             retag(DT_VERNEEDNUM, DT_RELACOUNT)(b);
             setEntry(DT_RELACOUNT, relocations + 1)(b);
         },
         "RELACOUNT of " + std::to_string(relocations + 1) + ", more than its " + std::to_string(relocations) +
             " relocations"},
        {"a relocation that writes into its code",
         changeLoaded<ElfW(Rela)>(layout, DT_JMPREL, [&](ElfW(Rela) & r) { r.r_offset = code.p_vaddr; }),
         "a relocation writes outside the writable segments"},
        {"a packed relocation bitmap first",
         [&](std::string& b) {
             if (packed) changeLoaded<ElfW(Relr)>(layout, DT_RELR, [](ElfW(Relr) & r) { r |= 1; })(b);
         },
         packed ? "a packed relocation bitmap (RELR) before any address" : ""},
        {"its INIT function in its read-only data", setEntry(DT_INIT, hashTable),
         "its INIT function outside the executable segments"},
        {"its INIT_ARRAY over its hash table", setEntry(DT_INIT_ARRAY, hashTable),
         "an entry of its INIT_ARRAY that its relocations do not make the address of a function"},
    };
    // Each copy is registered by comreg first, so that each one the linker
    // would crash on says so alone, and then loaded in this process.
    std::vector<std::string> modules;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string bytes = built;
        k.damage(bytes);
        if (HasFatalFailure()) return;
        modules.push_back(other.file(std::to_string(modules.size() + 1) + ".so"));
        writeModule(modules.back(), bytes);
        if (k.said.empty()) continue;  // not a damage of this build's module
        const std::string said = "module " + modules.back() + ": damaged ELF file: " + k.said;
        const auto r = HostTest::run(OVIX_COMREG, {"--registry", reg.directory(), "register", modules.back()});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "comreg: register " + modules.back() + " failed: " + said + "\n");
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        const std::string& module = modules[i];
        SCOPED_TRACE(k.name);
        if (k.said.empty()) continue;
        expectLoadedAs(reg, module, CO_E_DLLNOTFOUND, CO_E_DLLNOTFOUND,
                       "module " + module + ": damaged ELF file: " + k.said);
        if (HasFatalFailure()) return;
    }
}

// The check a module file passes before the linker sees it refuses nothing
// the linker makes: the project's modules, the libraries the control module
// needs and every library this process has loaded pass it.
TEST(ModuleFile, TheSystemsLibrariesAndTheProjectsModulesPass) {
    std::vector<std::string> paths = {OVIX_TESTCONTROL, OVIX_RUNPATH_MODULE, OVIX_RPATH_MODULE, OVIX_RUNPATH_DEP};
    std::vector<void*> loaded;
    for (const char* name : {"libc.so.6", "libstdc++.so.6", "libm.so.6", "libgcc_s.so.1", "libssl.so.3",
                             "libcrypto.so.3", "libudt.so.0", "libexpat.so.1"}) {
        loaded.push_back(::dlopen(name, RTLD_NOW | RTLD_LOCAL));
        ASSERT_NE(loaded.back(), nullptr) << ::dlerror();
    }
    ::dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t, void* out) {
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.starts_with("/")) static_cast<std::vector<std::string>*>(out)->push_back(name);
            return 0;
        },
        &paths);
    const auto holds = [&](const char* name) {
        return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return p.find(name) != p.npos; });
    };
    EXPECT_TRUE(holds("/libc.so.6") && holds("/libudt.so.0") && holds("/libssl.so.3") && holds("/libstdc++.so.6"));
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        std::vector<ModuleLibraryEntry> entries;
        std::string error;
        EXPECT_TRUE(readModuleFile(fd, static_cast<std::uint64_t>(st.st_size), entries, error)) << error;
        ::close(fd);
    }
    for (void* handle : loaded) ::dlclose(handle);
}

namespace {

// A module made by hand: one readable and writable segment from the start of
// the file, holding the program headers, the dynamic section (its entries as
// given, then its end) and the tables added, one after another.
class HandMadeModule {
public:
    // Adds the bytes of items after the tables added before: their address.
    template <class T>
    ElfW(Addr) add(const std::vector<T>& items) {
        tables_.resize((tables_.size() + 7) / 8 * 8, '\0');
        const ElfW(Addr) address = kTables + tables_.size();
        tables_.append(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T));
        return address;
    }
    ElfW(Addr) add(const std::string& bytes) { return add(std::vector<char>(bytes.begin(), bytes.end())); }

    // The address the next table added will have (one of 8 bytes or more).
    ElfW(Addr) next() const { return kTables + (tables_.size() + 7) / 8 * 8; }

    void entry(ElfW(Sxword) tag, ElfW(Xword) value) { dynamic_.push_back({tag, {value}}); }

    // The segment holds bytes zeros after those of the file.
    void zeroFilled(std::size_t bytes) { zeros_ = bytes; }

    std::string bytes() const {
        std::string b(kTables, '\0');
        ElfW(Ehdr) h{};
        std::memcpy(h.e_ident, ELFMAG, SELFMAG);
        h.e_ident[EI_CLASS] = ELFCLASS64;
        h.e_ident[EI_DATA] = ELFDATA2LSB;
        h.e_ident[EI_VERSION] = EV_CURRENT;
        h.e_type = ET_DYN;
        h.e_machine = EM_X86_64;
        h.e_version = EV_CURRENT;
        h.e_phoff = sizeof h;
        h.e_ehsize = sizeof h;
        h.e_phentsize = sizeof(ElfW(Phdr));
        h.e_phnum = 2;
        putAt(b, 0, h);
        const std::size_t size = kTables + tables_.size();
        const ElfW(Phdr) load{PT_LOAD, PF_R | PF_W, 0, 0, 0, size, size + zeros_, 4096};
        putAt(b, sizeof h, load);
        const std::size_t dynamicBytes = (dynamic_.size() + 1) * sizeof(ElfW(Dyn));
        EXPECT_LE(kDynamic + dynamicBytes, kTables);
        const ElfW(Phdr) dynamic{PT_DYNAMIC, PF_R | PF_W, kDynamic, kDynamic, kDynamic, dynamicBytes, dynamicBytes, 8};
        putAt(b, sizeof h + sizeof load, dynamic);
        for (std::size_t i = 0; i < dynamic_.size(); ++i) putAt(b, kDynamic + i * sizeof(ElfW(Dyn)), dynamic_[i]);
        return b + tables_;
    }

    // readModuleFile of a file of the module's bytes, with its error.
    bool read(std::string& error) const {
        HostTest::TempDir dir;
        const std::string path = dir.write("module.so", bytes());
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        std::vector<ModuleLibraryEntry> entries;
        const bool read = readModuleFile(fd, std::filesystem::file_size(path), entries, error);
        ::close(fd);
        return read;
    }

    // The address of its dynamic section.
    static constexpr std::size_t kDynamic = sizeof(ElfW(Ehdr)) + 2 * sizeof(ElfW(Phdr));

private:
    static constexpr std::size_t kTables = 1024;
    std::vector<ElfW(Dyn)> dynamic_;
    std::string tables_;
    std::size_t zeros_ = 0;
};

// The most memory this process has held since resetMemoryPeak, in KiB; -1
// when the system does not say.
long memoryPeakKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Whether the system took the memory this process holds now as its peak.
bool resetMemoryPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5" << std::flush;
    return out.good();
}

}  // namespace

// What the file says may lead the reading of a module round and round, but
// only so far, and over the same bytes only once: a hostile module is read,
// or refused, about as soon as a real one.
TEST(ModuleFile, AModuleIsReadInTimeHoweverItsTablesLead) {
    // Symbols whose names are one long string, each met on the hash table's
    // one chain: the string's end is found once, not once for each name.
    {
        constexpr std::uint32_t kSymbols = 50000;
        HandMadeModule m;
        std::string strings(1, '\0');
        strings += std::string(1 << 20, 'a') + '\0';
        m.entry(DT_STRTAB, m.add(strings));
        m.entry(DT_STRSZ, strings.size());
        std::vector<ElfW(Sym)> symbols(kSymbols);
        for (std::size_t i = 1; i < symbols.size(); ++i) {
            symbols[i].st_name = 1;
            symbols[i].st_info = ELF64_ST_INFO(STB_GLOBAL, STT_OBJECT);
            symbols[i].st_shndx = 1;
        }
        m.entry(DT_SYMTAB, m.add(symbols));
        std::vector<std::uint32_t> hash = {1, kSymbols, 1, 0};
        for (std::uint32_t i = 1; i < kSymbols; ++i) hash.push_back(i + 1 < kSymbols ? i + 1 : 0);
        m.entry(DT_HASH, m.add(hash));
        std::string error;
        EXPECT_TRUE(m.read(error)) << error;
    }
    // Version needs, each leading to the same long chain of needed versions:
    // the entries of all chains together are read only so far.
    {
        constexpr std::uint32_t kEntries = 1 << 16;
        HandMadeModule m;
        const std::string strings = std::string(1, '\0') + "libx.so" + '\0';
        m.entry(DT_STRTAB, m.add(strings));
        m.entry(DT_STRSZ, strings.size());
        m.entry(DT_SYMTAB, m.add(std::vector<ElfW(Sym)>(1)));
        m.entry(DT_VERSYM, m.add(std::vector<ElfW(Half)>(4)));
        m.entry(DT_NEEDED, 1);
        const ElfW(Addr) needs = m.next();
        const ElfW(Addr) versions = needs + kEntries * sizeof(ElfW(Verneed));
        std::vector<ElfW(Verneed)> need(kEntries);
        for (std::uint32_t i = 0; i < kEntries; ++i) {
            need[i] = {1, 1, 1, static_cast<ElfW(Word)>(versions - (needs + i * sizeof(ElfW(Verneed)))),
                       i + 1 < kEntries ? static_cast<ElfW(Word)>(sizeof(ElfW(Verneed))) : 0};
        }
        ASSERT_EQ(m.add(need), needs);
        std::vector<ElfW(Vernaux)> version(kEntries);
        for (std::uint32_t i = 0; i < kEntries; ++i) {
            version[i] = {0, 0, 2, 0, i + 1 < kEntries ? static_cast<ElfW(Word)>(sizeof(ElfW(Vernaux))) : 0};
        }
        ASSERT_EQ(m.add(version), versions);
        m.entry(DT_VERNEED, needs);
        std::string error;
        EXPECT_FALSE(m.read(error));
        EXPECT_EQ(error, "damaged ELF file: its version needs go on past 65536 entries");
    }
}

// What the file says may lead the reading of a module to many places, but
// what it keeps of them is no larger than the tables that lead there.
TEST(ModuleFile, AModuleIsReadInMemoryOfTheSizeOfItsTables) {
    // A module with packed relocations, into its zero-filled data.
    const auto withPacked = [](const std::vector<ElfW(Relr)>& packed) {
        HandMadeModule m;
        m.zeroFilled(std::size_t{1} << 29);
        const std::string strings(1, '\0');
        m.entry(DT_STRTAB, m.add(strings));
        m.entry(DT_STRSZ, strings.size());
        m.entry(DT_SYMTAB, m.add(std::vector<ElfW(Sym)>(1)));
        m.entry(DT_RELR, m.add(packed));
        m.entry(DT_RELRSZ, packed.size() * sizeof(ElfW(Relr)));
        m.entry(DT_RELRENT, sizeof(ElfW(Relr)));
        return m;
    };
    // 2 MiB of them, each address followed by a bitmap of the 63 words after
    // it: 16 million places.
    constexpr ElfW(Addr) kPlace = 1 << 28;
    std::vector<ElfW(Relr)> packed;
    for (std::size_t i = 0; i < (1 << 17); ++i) {
        packed.push_back(kPlace);
        packed.push_back(~ElfW(Relr){0});
    }
    const HandMadeModule m = withPacked(packed);
    if (!resetMemoryPeak() || memoryPeakKiB() < 0) GTEST_SKIP() << "the system does not say how much memory it held";
    const long before = memoryPeakKiB();
    std::string error;
    EXPECT_TRUE(m.read(error)) << error;
    // The file's bytes read are kept up to 16 MiB; the places were kept, 16
    // bytes each (256 MiB).
    EXPECT_LT(memoryPeakKiB() - before, 64 * 1024);
    // One of them into its dynamic section, which the linker reads, is still
    // found.
    packed.push_back(HandMadeModule::kDynamic);
    EXPECT_FALSE(withPacked(packed).read(error));
    EXPECT_EQ(error, "damaged ELF file: a relocation writes into its dynamic section, which the linker reads");
}

TEST_F(ModuleTest, ComregFailuresAndReRegistration) {
    HostTest::TempDir other;
    std::ofstream(other.file("file")) << "x";
    // A registry that cannot exist: said before the module is loaded. It and
    // a missing module are files named that cannot be used.
    auto r = HostTest::run(OVIX_COMREG, {"--registry", other.file("file") + "/reg", "register", OVIX_TESTCONTROL});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
    r = HostTest::run(OVIX_COMREG, {"--registry", other.file("reg"), "register", other.file("none.so")});
    EXPECT_EQ(r.exitCode, 2);
    r = HostTest::run(OVIX_COMREG, {"--registry", other.file("reg"), "query", "No.Such"});
    EXPECT_EQ(r.exitCode, 1);
    r = HostTest::run(OVIX_COMREG, {"register"});
    EXPECT_EQ(r.exitCode, 2);

    // Unregister and register again: one class entry, both categories.
    const std::string reg = other.file("reg");
    ASSERT_EQ(HostTest::run(OVIX_COMREG, {"--registry", reg, "register", OVIX_TESTCONTROL}).exitCode, 0);
    ASSERT_EQ(HostTest::run(OVIX_COMREG, {"--registry", reg, "unregister", OVIX_TESTCONTROL}).exitCode, 0);
    // Nothing is left to unregister: said, and no success.
    r = HostTest::run(OVIX_COMREG, {"--registry", reg, "unregister", OVIX_TESTCONTROL});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, std::string("comreg: unregister ") + OVIX_TESTCONTROL + ": the module is not registered\n");
    // The registry stays, with nothing to list.
    r = HostTest::run(OVIX_COMREG, {"--registry", reg, "list"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    {
        Registry check(reg);
        EXPECT_FALSE(clsidFromProgId(check, kProgId));
        EXPECT_TRUE(check.subKeys("CLSID").empty());
        EXPECT_EQ(check.subKeys("Component Categories").size(), 2u);  // categories stay
    }
    ASSERT_EQ(HostTest::run(OVIX_COMREG, {"--registry", reg, "register", OVIX_TESTCONTROL}).exitCode, 0);
    r = HostTest::run(OVIX_COMREG, {"--registry", reg, "query", kProgId});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Controls that are safely scriptable"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Controls safely initializable from persistent data"), std::string::npos);
    Registry check(reg);
    EXPECT_EQ(check.subKeys("CLSID").size(), 2u);  // the control and its property page
}
