// The login control module loaded in this process: self-registration into a
// temporary registry, the automation interface and the class description a
// host reads, painting, saved state, the property page, product codes by OEM
// code, and unloading. Most connect calls are made where the login client
// refuses them (a name-service server that does not answer) or where the
// connection fails on this host (an empty address); logins one right after
// another go to a device in this process (support/LoginDevice.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "control/LoginProductCodes.h"
#include "control/MessageTables.h"
#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Loader.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Registration.h"
#include "platform/com/Registry.h"
#include "platform/com/ServiceSite.h"
#include "platform/testcontrol/ControlHostTest.h"
#include "platform/testcontrol/HostTestSupport.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/RecordingUi.h"
#include "qiv/G2QivElementRecords.h"
#include "records/qiv/G2NatInfo.h"
#include "support/Eventually.h"
#include "support/LocalClient.h"
#include "support/LoginDevice.h"
#include "support/OwnNetworkNamespace.h"
#include "support/StunTestKit.h"
#include "support/TestGateway.h"
#include "support/TunnelDevice.h"

using namespace Ovix::Com;
using namespace Ovix::Ui;
using Ovix::kLanguageEnglish;
using Ovix::kLanguageGerman;
using Ovix::kLanguageHungarian;
using Ovix::kLanguageKorean;
using Ovix::kMessageNoDevice;
using Ovix::messageTable;

namespace {

const std::string kModule = OVIX_LOGIN_MODULE;
const char kProgId[] = "TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1";
const char kPageProgId[] = "TOLVARIS_LOGIN.Tolvaris_LoginPropPage.1";

constexpr DispId kIFire = 1;
constexpr DispId kIConnect = 2;
constexpr DispId kIDisconnect = 3;
constexpr DispId kIFinalize = 4;
constexpr DispId kIConnectEx = 5;
constexpr DispId kIConnectExTRAB = 6;
constexpr DispId kDisconnectedEvent = 2;

// True while the module file is mapped into this process.
bool moduleMapped() {
    const std::string real = std::filesystem::canonical(kModule).string();
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.size() >= real.size() && line.compare(line.size() - real.size(), real.size(), real) == 0) return true;
    }
    return false;
}

std::string utf8(const char16_t* text) {
    return toUtf8(text);
}

// The arguments of the three connect methods, in call order.
struct ConnectArgs {
    std::string address;
    bool useNameService = false;

    // A name-service server on this host's loop-back port 0: the lookup is
    // refused at once, so the login client refuses the connect.
    static ConnectArgs refusedLookup() { return {"dev", true}; }
    // No address at all: the login client takes the connect and the
    // connection fails on this host.
    static ConnectArgs emptyAddress() { return {"", false}; }

    std::vector<Variant> tail() const {
        return {Variant::i2(8200),          Variant::i2(8016), Variant::i2(10019), Variant::boolean(useNameService),
                Variant::bstr("127.0.0.1"), Variant::i2(0)};
    }
    std::vector<Variant> forMethod(DispId id) const {
        std::vector<Variant> args;
        if (id == kIConnect) args.push_back(Variant::bstr("dev"));
        for (const char* s : {address.c_str(), "admin", "pw"}) args.push_back(Variant::bstr(s));
        const auto t = tail();
        args.insert(args.end(), t.begin(), t.end());
        if (id == kIConnect) args.push_back(Variant::i2(0));
        if (id == kIConnectExTRAB) args.push_back(Variant::bstr("token"));
        return args;
    }
};

class LoginControlModule : public HostTest::ControlHostTest {
protected:
    void SetUp() override {
        if (const char* e = std::getenv("OVIX_COM_REGISTRY")) savedRegistry_ = e;
        // The module finds the registry through the environment; no thread of
        // the module runs while it changes.
        useRegistry(regDir());
        std::string error;
        ASSERT_EQ(registerServer(kModule, &error), S_OK) << error;
        openHost(regDir());
    }

    void TearDown() override {
        closeHost();
        loader_.reset();
        registry_.reset();
        if (savedRegistry_) {
            ::setenv("OVIX_COM_REGISTRY", savedRegistry_->c_str(), 1);
        } else {
            ::unsetenv("OVIX_COM_REGISTRY");
        }
    }

    static void useRegistry(const std::string& dir) { ::setenv("OVIX_COM_REGISTRY", dir.c_str(), 1); }
    std::string regDir() const { return tmp_.file("reg"); }

    Guid classId(const char* progId) const {
        const auto id = clsidFromProgId(*registry_, progId);
        return id ? *id : Guid{};
    }

    // Creates the control by ProgID with a sink that records the events'
    // dispids and arguments.
    void createControl() {
        ControlHostTest::createControl(kProgId, [this](DispId id, const std::vector<Variant>& args) {
            seen_.push_back({id, args});
        });
    }

    HRESULT call(DispId id, const std::vector<Variant>& args, Variant* result = nullptr) {
        return invokeMethod(control_.get(), id, args, result);
    }
    HRESULT fire(std::int16_t language) { return call(kIFire, {Variant::i2(language), Variant::i2(0)}); }

    // The texts of the message boxes shown so far; every box of the control
    // is an error box with an OK button titled "LoginCtrl".
    std::vector<std::string> boxes() const {
        std::vector<std::string> texts;
        for (const UiCall& c : ui_->calls()) {
            if (c.ui != "messageBox") continue;
            EXPECT_EQ(c.field("title"), "LoginCtrl");
            EXPECT_EQ(c.field("icon"), "error");
            EXPECT_EQ(c.field("buttons"), "ok");
            texts.push_back(c.field("text"));
        }
        return texts;
    }

    struct Seen {
        DispId id;
        std::vector<Variant> args;
    };

    HostTest::TempDir tmp_;
    std::optional<std::string> savedRegistry_;
    std::vector<Seen> seen_;
};

// ---- registration ----------------------------------------------------------------------------

TEST_F(LoginControlModule, RegisterUnregisterAndRegisterAgain) {
    const Guid firstClsid = classId(kProgId);
    ASSERT_FALSE(firstClsid.isNull());

    auto checkRegistered = [&] {
        const Guid clsid = classId(kProgId);
        EXPECT_EQ(clsid, firstClsid);
        const auto info = readClassInfo(*registry_, clsid);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->progId, kProgId);
        EXPECT_EQ(info->typeName, "Tolvaris_Login Control");
        EXPECT_TRUE(std::filesystem::equivalent(info->modulePath, kModule)) << info->modulePath;
        EXPECT_EQ(info->threadingModel, "Apartment");
        EXPECT_TRUE(info->control);
        EXPECT_EQ(info->miscStatus, 0x20191u);
        EXPECT_EQ(registry_->getString("CLSID\\" + clsid.toString() + "\\ToolboxBitmap32"), info->modulePath + ", 1");
        ASSERT_TRUE(info->typeLib);
        EXPECT_EQ(info->typeLibVersion, "1.0");
        const std::string lib = "TypeLib\\" + info->typeLib->toString() + "\\1.0";
        EXPECT_EQ(registry_->getString(lib), "Tolvaris_LoginLib");
        EXPECT_EQ(registry_->getString(lib + "\\0\\linux"), info->modulePath);
        // Both dispatch interfaces belong to the library.
        std::vector<std::string> interfaces;
        for (const std::string& iid : registry_->subKeys("Interface")) {
            interfaces.push_back(registry_->getString("Interface\\" + iid).value_or("?"));
            EXPECT_EQ(registry_->getString("Interface\\" + iid + "\\TypeLib"), info->typeLib->toString()) << iid;
        }
        std::sort(interfaces.begin(), interfaces.end());
        EXPECT_EQ(interfaces, (std::vector<std::string>{"_DTolvaris_Login", "_DTolvaris_LoginEvents"}));

        EXPECT_EQ(info->implementedCategories.size(), 2u);
        EXPECT_TRUE(implementsCategory(*registry_, clsid, CATID_SafeForScripting));
        EXPECT_TRUE(implementsCategory(*registry_, clsid, CATID_SafeForInitializing));
        EXPECT_EQ(categoryDescription(*registry_, CATID_SafeForScripting, 0x409),
                  "Controls that are safely scriptable");
        EXPECT_EQ(categoryDescription(*registry_, CATID_SafeForInitializing, 0x409),
                  "Controls safely initializable from persistent data");

        const Guid page = classId(kPageProgId);
        const auto pageInfo = readClassInfo(*registry_, page);
        ASSERT_TRUE(pageInfo);
        EXPECT_EQ(pageInfo->typeName, "Tolvaris_Login Property Page");
        EXPECT_EQ(pageInfo->modulePath, info->modulePath);
        EXPECT_FALSE(pageInfo->control);
        EXPECT_NE(page, clsid);

        // Exactly the two classes: nothing stale from an earlier registration.
        std::vector<std::string> expected{clsid.toString(), page.toString()};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(registry_->subKeys("CLSID"), expected);
    };

    {
        SCOPED_TRACE("first registration");
        checkRegistered();
    }
    const auto libId = readClassInfo(*registry_, firstClsid)->typeLib;

    std::string error;
    ASSERT_EQ(unregisterServer(kModule, &error), S_OK) << error;
    EXPECT_TRUE(registry_->subKeys("CLSID").empty());
    EXPECT_FALSE(registry_->keyExists(kProgId));
    EXPECT_FALSE(registry_->keyExists(kPageProgId));
    ASSERT_TRUE(libId);
    EXPECT_FALSE(registry_->keyExists("TypeLib\\" + libId->toString()));
    EXPECT_TRUE(registry_->subKeys("Interface").empty());
    // The categories stay for other controls.
    EXPECT_EQ(categoryDescription(*registry_, CATID_SafeForScripting, 0x409), "Controls that are safely scriptable");
    EXPECT_EQ(categoryDescription(*registry_, CATID_SafeForInitializing, 0x409),
              "Controls safely initializable from persistent data");
    // Unregistering what is not registered is not an error, but says that
    // there was nothing to remove.
    EXPECT_EQ(unregisterServer(kModule, &error), S_FALSE) << error;

    ASSERT_EQ(registerServer(kModule, &error), S_OK) << error;
    {
        SCOPED_TRACE("registered again");
        checkRegistered();
    }
    // Registering over an existing registration changes nothing either.
    ASSERT_EQ(registerServer(kModule, &error), S_OK) << error;
    {
        SCOPED_TRACE("registered twice");
        checkRegistered();
    }
}

TEST_F(LoginControlModule, ARegistryThatCannotExistFailsAtTheTypeLibraryStep) {
    // A file where the registry directory should be: no user can write there.
    const std::string file = tmp_.write("file", "x");
    useRegistry(file + "/reg");
    EXPECT_EQ(registerServer(kModule), SELFREG_E_TYPELIB);
    EXPECT_EQ(unregisterServer(kModule), SELFREG_E_TYPELIB);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

// Whether a process whose /proc/<pid>/status reads status may write where a
// folder's mode says no (it holds the capability that overrides file
// permissions, as root does).
bool overridesPermissions(const std::string& status) {
    constexpr unsigned kDacOverride = 1;
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> kDacOverride & 1) != 0;
    }
    return true;
}

bool overridesPermissions() {
    std::ifstream file("/proc/self/status");
    std::stringstream status;
    status << file.rdbuf();
    return overridesPermissions(status.str());
}

// Runs the current test again in a child process (through setpriv) that
// keeps this user but none of its capabilities, for checks that root's rights
// would bypass. The child reads the test program and the module as this
// user, wherever the build tree lies. Returns false, with the reason, when
// this machine offers no way to drop the rights.
bool rerunWithoutOverride(std::string& why) {
    const std::string setpriv = "/usr/bin/setpriv";
    const std::vector<std::string> drop{"--inh-caps=-all", "--bounding-set=-all"};
    std::vector<std::string> probe = drop;
    probe.insert(probe.end(), {"/bin/cat", "/proc/self/status"});
    const HostTest::RunResult probed =
        std::filesystem::exists(setpriv) ? HostTest::run(setpriv, probe) : HostTest::RunResult{};
    if (probed.exitCode != 0 || overridesPermissions(probed.out)) {
        why = "setpriv cannot drop root's rights here";
        return false;
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> args = drop;
    args.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    args.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
    const HostTest::RunResult r = HostTest::run(setpriv, args, {}, 120000);
    const std::string output = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << output;
    // The child ran the body: it neither skipped nor found no test.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
    return true;
}

TEST_F(LoginControlModule, AReadOnlyRegistryFailsAtTheTypeLibraryStepAndKeepsItsEntries) {
    if (overridesPermissions()) {
        // Directory permissions do not stop root writing: the body runs
        // without root's capabilities.
        std::string why;
        if (!rerunWithoutOverride(why)) GTEST_SKIP() << "running as root: " << why;
        return;
    }
    // Directories of the registry made read-only (and writable again at the
    // end, so the temporary directory can go).
    auto setMode = [](const std::string& root, mode_t mode) {
        ::chmod(root.c_str(), mode);
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_directory()) ::chmod(e.path().c_str(), mode);
    };
    struct Restore {
        std::function<void()> f;
        ~Restore() { f(); }
    };
    const std::string fresh = tmp_.file("fresh");
    ASSERT_EQ(::mkdir(fresh.c_str(), 0500), 0);
    const Restore restore{[&] {
        ::chmod(fresh.c_str(), 0700);
        setMode(regDir(), 0700);
    }};
    setMode(regDir(), 0500);

    for (const std::string& dir : {fresh, regDir()}) {
        SCOPED_TRACE(dir);
        useRegistry(dir);
        EXPECT_EQ(registerServer(kModule), SELFREG_E_TYPELIB);
        EXPECT_EQ(unregisterServer(kModule), SELFREG_E_TYPELIB);
    }
    EXPECT_FALSE(classId(kProgId).isNull());
    EXPECT_FALSE(classId(kPageProgId).isNull());
}

// ---- automation ------------------------------------------------------------------------------

TEST_F(LoginControlModule, MethodNamesAndAboutBox) {
    createControl();
    const struct {
        const char16_t* name;
        DispId id;
    } names[] = {{u"IFire", 1},      {u"IConnect", 2},       {u"IDisconnect", 3},    {u"IFinalize", 4},
                 {u"IConnectEx", 5}, {u"IConnectExTRAB", 6}, {u"iconnectextrab", 6}, {u"IFIRE", 1}};
    for (const auto& n : names) {
        const std::u16string name = n.name;
        DispId id = 0;
        EXPECT_EQ(control_->GetIDsOfNames(&name, 1, &id), S_OK) << utf8(n.name);
        EXPECT_EQ(id, n.id) << utf8(n.name);
    }
    // The library declares AboutBox; the control does not implement it.
    const std::u16string aboutBox = u"AboutBox";
    DispId id = 0;
    EXPECT_EQ(control_->GetIDsOfNames(&aboutBox, 1, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    EXPECT_EQ(call(DISPID_ABOUTBOX, {}), DISP_E_MEMBERNOTFOUND);
    // IConnectExTRAB takes ten arguments.
    auto nine = ConnectArgs::emptyAddress().forMethod(kIConnectEx);
    EXPECT_EQ(call(kIConnectExTRAB, nine), DISP_E_BADPARAMCOUNT);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(LoginControlModule, BeforeIFireConnectCallsReturnMinusOneSilently) {
    createControl();
    for (const DispId method : {kIConnect, kIConnectEx, kIConnectExTRAB}) {
        for (const ConnectArgs& args : {ConnectArgs::emptyAddress(), ConnectArgs::refusedLookup()}) {
            Variant result;
            ASSERT_EQ(call(method, args.forMethod(method), &result), S_OK) << method;
            EXPECT_EQ(result, Variant::i2(-1)) << method;
        }
    }
    EXPECT_EQ(call(kIDisconnect, {Variant::i2(0)}), S_OK);
    EXPECT_EQ(call(kIFinalize, {}), S_OK);
    EXPECT_TRUE(boxes().empty());
    queue_->RunModalLoop({}, 0, 100);
    EXPECT_TRUE(seen_.empty());
}

TEST_F(LoginControlModule, ARefusedConnectShowsNoDeviceInTheLanguageOfIFire) {
    createControl();
    // Each step: IFire with a language id, then a connect call the login
    // client refuses. Ids outside 0..16 keep the language, and the control
    // still has a login client (a missing one would show nothing).
    const struct {
        std::int16_t langId;
        std::uint32_t shown;
        DispId method;
    } steps[] = {
        {-1, kLanguageEnglish, kIConnect},         {5, kLanguageKorean, kIConnect},
        {17, kLanguageKorean, kIConnect},          {-1, kLanguageKorean, kIConnectEx},
        {16, kLanguageHungarian, kIConnectExTRAB}, {-1, kLanguageHungarian, kIConnectEx},
        {1, kLanguageGerman, kIConnectExTRAB},     {0, kLanguageEnglish, kIConnect},
    };
    std::size_t shown = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE("IFire " + std::to_string(s.langId) + ", method " + std::to_string(s.method));
        ASSERT_EQ(fire(s.langId), S_OK);
        Variant result;
        ASSERT_EQ(call(s.method, ConnectArgs::refusedLookup().forMethod(s.method), &result), S_OK);
        EXPECT_EQ(result, Variant::i2(-1));
        const auto texts = boxes();
        ASSERT_EQ(texts.size(), ++shown);
        EXPECT_EQ(texts.back(), utf8(messageTable(s.shown)[kMessageNoDevice]));
    }
    // A refused connect leaves nothing to finalize: IFinalize does not wait
    // (its limit is ten seconds).
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call(kIFinalize, {}), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(seen_.empty());
}

TEST_F(LoginControlModule, IFinalizeHandlesTheDisconnectionOfAFailedConnection) {
    createControl();
    ASSERT_EQ(fire(0), S_OK);
    // Channels that name no connection (the facade has one channel, 0).
    for (const std::int16_t channel : {-1, 0, 1, 1000, 32767}) {
        EXPECT_EQ(call(kIDisconnect, {Variant::i2(channel)}), S_OK) << channel;
    }
    queue_->RunModalLoop({}, 0, 100);
    EXPECT_TRUE(seen_.empty());
    Variant handle;
    ASSERT_EQ(call(kIConnect, ConnectArgs::emptyAddress().forMethod(kIConnect), &handle), S_OK);
    ASSERT_EQ(handle.type(), VarType::I2);
    EXPECT_GE(handle.asI2(), 0);
    EXPECT_TRUE(boxes().empty());

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(call(kIFinalize, {}), S_OK);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The disconnection was handled inside IFinalize, which then stopped
    // waiting (its limit is ten seconds).
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].id, kDisconnectedEvent);
    EXPECT_EQ(seen_[0].args, std::vector<Variant>{Variant::i2(0)});
    EXPECT_LT(waited, std::chrono::seconds(9));
    // Whichever came first closed the connection: the failure (whose reason
    // is shown) or IFinalize's own logout (which shows nothing).
    EXPECT_LE(boxes().size(), 1u);

    // Nothing left to wait for; the login client takes the next connect.
    ASSERT_EQ(call(kIFinalize, {}), S_OK);
    EXPECT_EQ(seen_.size(), 1u);
    ASSERT_EQ(call(kIConnectEx, ConnectArgs::emptyAddress().forMethod(kIConnectEx), &handle), S_OK);
    EXPECT_GE(handle.asI2(), 0);
    ASSERT_EQ(call(kIFinalize, {}), S_OK);
    EXPECT_EQ(seen_.size(), 2u);
}

// A login not yet accepted is under way until its Disconnected has been
// handled: the login client frees its channel a moment before, and a login
// started in between would be ended by the first one's Disconnected. A
// connect call then is refused with "No Device", as while the first one
// still connects; once Disconnected has come, the next one starts.
TEST_F(LoginControlModule, ALoginIsUnderWayUntilItsDisconnectedIsHandled) {
    createControl();
    ASSERT_EQ(fire(0), S_OK);
    Variant handle;
    ASSERT_EQ(call(kIConnect, ConnectArgs::emptyAddress().forMethod(kIConnect), &handle), S_OK);
    ASSERT_GE(handle.asI2(), 0);
    // The connection fails on this host; its Disconnected waits in the
    // queue, which nothing runs here.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(call(kIConnectEx, ConnectArgs::emptyAddress().forMethod(kIConnectEx), &handle), S_OK);
    EXPECT_EQ(handle.asI2(), -1);
    EXPECT_EQ(boxes(), std::vector<std::string>{"No Device"});
    EXPECT_TRUE(seen_.empty());
    queue_->RunModalLoop([this] { return !seen_.empty(); }, 0, 10000);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].id, kDisconnectedEvent);
    ASSERT_EQ(call(kIConnectEx, ConnectArgs::emptyAddress().forMethod(kIConnectEx), &handle), S_OK);
    EXPECT_GE(handle.asI2(), 0);
    ASSERT_EQ(call(kIFinalize, {}), S_OK);
}

// ---- class description -----------------------------------------------------------------------

TEST_F(LoginControlModule, ClassInfoDescribesTheLibrarysInterfaces) {
    createControl();
    auto info = object_.as<IProvideClassInfo2>();
    ComPtr<ITypeInfo> cls;
    ASSERT_EQ(info->GetClassInfo(cls.put()), S_OK);
    TypeDesc clsDesc;
    ASSERT_EQ(cls->GetTypeDesc(&clsDesc), S_OK);
    EXPECT_EQ(clsDesc.kind, TypeKind::CoClass);
    EXPECT_EQ(clsDesc.guid, classId(kProgId));
    Guid other;
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID + 1, &other), E_INVALIDARG);

    std::optional<TypeDesc> dispatch, events;
    for (std::uint32_t i = 0;; ++i) {
        std::uint32_t flags = 0;
        ComPtr<ITypeInfo> t;
        if (failed(cls->GetImplementedType(i, &flags, t.put()))) break;
        TypeDesc d;
        ASSERT_EQ(t->GetTypeDesc(&d), S_OK);
        if ((flags & IMPLTYPEFLAG_SOURCE) != 0) {
            EXPECT_FALSE(events);
            events = d;
        } else {
            EXPECT_FALSE(dispatch);
            dispatch = d;
        }
        EXPECT_NE(flags & IMPLTYPEFLAG_DEFAULT, 0u) << d.name;
    }
    ASSERT_TRUE(dispatch);
    ASSERT_TRUE(events);
    EXPECT_EQ(dispatch->name, "_DTolvaris_Login");
    EXPECT_EQ(events->name, "_DTolvaris_LoginEvents");
    EXPECT_EQ(events->guid, eventsIid_);
    // The object answers for the declared dispatch interface.
    ComPtr<IUnknown> declared;
    EXPECT_EQ(object_->QueryInterface(dispatch->guid, declared.putVoid()), S_OK);

    using P = std::vector<std::pair<std::string, VarType>>;
    constexpr VarType I2 = VarType::I2, I4 = VarType::I4, BSTR = VarType::Bstr, BOOL = VarType::Bool;
    const P connectTail = {
        {"adminPort", I2},      {"watchPort", I2}, {"searchPort", I2}, {"useZemna", BOOL}, {"strZemnaServerAddr", BSTR},
        {"zemnaServerPort", I2}};
    auto join = [](P head, const P& tail, P end = {}) {
        head.insert(head.end(), tail.begin(), tail.end());
        head.insert(head.end(), end.begin(), end.end());
        return head;
    };
    const struct Expected {
        DispId id;
        const char* name;
        P params;
    } methods[] = {
        {1, "IFire", {{"langId", I2}, {"oemId", I2}}},
        {2, "IConnect",
         join({{"strName", BSTR}, {"strAddr", BSTR}, {"strUser", BSTR}, {"strPasswd", BSTR}}, connectTail,
              {{"oem", I2}})},
        {3, "IDisconnect", {{"channel", I2}}},
        {4, "IFinalize", {}},
        {5, "IConnectEx", join({{"strAddr", BSTR}, {"strUser", BSTR}, {"strPasswd", BSTR}}, connectTail)},
        {DISPID_ABOUTBOX, "AboutBox", {}},
    };
    const Expected eventList[] = {
        {1, "Connected", {{"channel", I2}, {"classId", I2}, {"typeId", I2}, {"cameraCount", I2}}},
        {2, "Disconnected", {{"channel", I2}}},
        {3,
         "NetworkInfo",
         {{"channel", I2},
          {"watch_port", I4},
          {"search_port", I4},
          {"admin_port", I4},
          {"audio_port", I4},
          {"tolvaris_port", I4}}},
        {4, "Address", {{"strAddr", BSTR}}},
        {5, "DisconnectedWithReason", {{"channel", I2}, {"reason", BSTR}}},
    };
    auto check = [](const TypeDesc& t, const Expected* begin, const Expected* end, bool docs) {
        EXPECT_EQ(t.members.size(), static_cast<std::size_t>(end - begin)) << t.name;
        for (const Expected* e = begin; e != end; ++e) {
            SCOPED_TRACE(e->name);
            const MemberDesc* m = findMember(t, e->id);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->name, e->name);
            P params;
            for (const ParamDesc& p : m->params) params.emplace_back(p.name, p.type);
            EXPECT_EQ(params, e->params);
            EXPECT_EQ(m->result, VarType::Empty);
            if (docs) {
                EXPECT_FALSE(m->doc.empty());
            }
        }
    };
    check(*dispatch, std::begin(methods), std::end(methods), true);
    check(*events, std::begin(eventList), std::end(eventList), false);
    EXPECT_EQ(findMember(*dispatch, kIConnectExTRAB), nullptr);
    EXPECT_FALSE(dispatch->doc.empty());
    EXPECT_FALSE(events->doc.empty());
    EXPECT_FALSE(clsDesc.doc.empty());
}

// ---- painting, saved state, property page ---------------------------------------------------

TEST_F(LoginControlModule, DrawsAWhiteFillAndTheInscribedEllipse) {
    createControl();
    auto view = object_.as<IViewObject>();
    ASSERT_TRUE(view);
    const struct {
        Rect bounds;
        std::vector<std::string> calls;
    } cases[] = {
        {{0, 0, 100, 50}, {"fillRect 0 0 100 50 #ffffff", "ellipse 0 0 100 50"}},
        {{10, 20, 30, 25}, {"fillRect 10 20 30 25 #ffffff", "ellipse 10 20 30 25"}},
    };
    for (const auto& c : cases) {
        auto canvas = make<RecordingCanvas>();
        ASSERT_EQ(view->Draw(canvas.get(), c.bounds), S_OK);
        EXPECT_EQ(canvas->calls(), c.calls);
    }
    EXPECT_EQ(view->Draw(nullptr, {0, 0, 1, 1}), E_POINTER);
}

TEST_F(LoginControlModule, SavedStateIsTheVersionStampAndTheExtent) {
    createControl();
    auto persist = object_.as<IPersistPropertyBag>();
    ASSERT_TRUE(persist);
    Guid clsid;
    ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, classId(kProgId));

    auto saved = [&](const char16_t* name) {
        auto bag = make<PropertyBag>();
        EXPECT_EQ(persist->Save(bag.get()), S_OK);
        Variant v;
        EXPECT_EQ(bag->Read(name, &v), S_OK) << utf8(name);
        return v;
    };
    ASSERT_EQ(persist->InitNew(), S_OK);
    EXPECT_EQ(saved(u"_Version"), Variant::i4(65536));
    const Variant initialX = saved(u"_ExtentX");
    const Variant initialY = saved(u"_ExtentY");
    EXPECT_EQ(initialX.type(), VarType::I4);
    EXPECT_EQ(initialY.type(), VarType::I4);

    // Each row loads a bag into a fresh control state and saves it again.
    const struct {
        const char* what;
        std::vector<std::pair<std::u16string, Variant>> bag;
        Variant x, y;
    } cases[] = {
        {"numbers",
         {{u"_ExtentX", Variant::i4(5000)}, {u"_ExtentY", Variant::i4(1200)}},
         Variant::i4(5000),
         Variant::i4(1200)},
        {"page parameters arrive as text",
         {{u"_Version", Variant::bstr("65536")}, {u"_extentx", Variant::bstr("3000")}, {u"_ExtentY", Variant::i2(700)}},
         Variant::i4(3000),
         Variant::i4(700)},
        {"junk is ignored",
         {{u"_ExtentX", Variant::bstr("wide")},
          {u"_ExtentY", Variant::bstr("12px")},
          {u"_Version", Variant::bstr("x")}},
         initialX,
         initialY},
        {"a number too large is ignored", {{u"_ExtentX", Variant::r8(1e12)}}, initialX, initialY},
        {"no values", {}, initialX, initialY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(persist->InitNew(), S_OK);
        auto in = make<PropertyBag>();
        for (const auto& [name, value] : c.bag) in->Write(name, value);
        EXPECT_EQ(persist->Load(in.get()), S_OK);
        EXPECT_EQ(saved(u"_ExtentX"), c.x);
        EXPECT_EQ(saved(u"_ExtentY"), c.y);
        EXPECT_EQ(saved(u"_Version"), Variant::i4(65536));
    }
    EXPECT_EQ(persist->Load(nullptr), E_POINTER);
    EXPECT_EQ(persist->Save(nullptr), E_POINTER);
}

TEST_F(LoginControlModule, ThePropertyPageIsAnEmptyGeneralPage) {
    createControl();
    auto specify = object_.as<ISpecifyPropertyPages>();
    ASSERT_TRUE(specify);
    std::vector<Guid> pages;
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    const Guid pageClsid = classId(kPageProgId);
    ASSERT_EQ(pages, std::vector<Guid>{pageClsid});

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(loader_->getClassObject(pages[0], IClassFactory::iid, factory.putVoid()), S_OK) << loader_->lastError();
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(factory->CreateInstance(nullptr, IPropertyPage::iid, page.putVoid()), S_OK);
    IPropertyPage::PageInfo info;
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.caption, u"\uC77C\uBC18");
    EXPECT_EQ(info.width, 250);
    EXPECT_EQ(info.height, 62);
    EXPECT_EQ(info.fields.size(), 1u);
    EXPECT_EQ(info.controlCount, 0);
    EXPECT_EQ(page->SetObjects({object_}), S_OK);
    EXPECT_EQ(page->Apply(), S_FALSE);  // nothing on the page can change
    EXPECT_EQ(page->SetObjects({}), S_OK);
    EXPECT_FALSE(page.as<IDispatch>());

    // The module serves only its two classes.
    ClassRegistration stranger;
    stranger.clsid = makeGuid("{0BAD0BAD-0000-4000-8000-000000000001}");
    stranger.progId = "Stranger.Class.1";
    stranger.modulePath = std::filesystem::canonical(kModule).string();
    ASSERT_EQ(registerClass(*registry_, stranger), S_OK);
    ComPtr<IUnknown> none;
    EXPECT_EQ(loader_->createInstance("Stranger.Class.1", IUnknown::iid, none.putVoid()), CLASS_E_CLASSNOTAVAILABLE);
}

// ---- a login right after the last one ended -------------------------------------------------

// However the last connection ended, a login started as soon as its
// Disconnected event has come finds the one channel free and logs in: the
// control hears of the end only once the channel is free again. Each login
// is made at once after the last one's Disconnected, against a device in
// this process; the logins of a row alternate between one that ends in the
// row's way and one with the right password that logs in.
TEST_F(LoginControlModule, ALoginRightAfterDisconnectedFindsTheChannelFree) {
    constexpr DispId kConnectedEvent = 1;
    const char* const kRight = "1234";
    struct Ending {
        const char* what;
        const char* password;  // of the logins that end this way
        bool deviceCloses;     // the device closes each connection once it has logged in
    };
    const Ending endings[] = {
        {"the control's own disconnect", kRight, false},
        {"the device refusing a wrong password", "wrong", false},
        {"the device closing the connection", kRight, true},
    };
    constexpr int kLogins = 120;
    OvixTest::ScopedCatalogue services;
    createControl();
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.what);
        OvixTest::LoginDevice device;
        device.closeAfterLogin = ending.deviceCloses;
        ASSERT_TRUE(device.start());
        ASSERT_EQ(fire(0), S_OK);
        seen_.clear();
        const auto eventsSince = [this](std::size_t from, DispId id) {
            return std::any_of(seen_.begin() + static_cast<std::ptrdiff_t>(from), seen_.end(),
                               [id](const Seen& s) { return s.id == id; });
        };
        const std::size_t boxesBefore = boxes().size();
        int refused = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int login = 0; login < kLogins && std::chrono::steady_clock::now() < deadline; ++login) {
            const char* password = login % 2 == 0 ? ending.password : kRight;
            Variant handle;
            ASSERT_EQ(
                call(kIConnect,
                     {Variant::bstr("dev"), Variant::bstr("127.0.0.1"), Variant::bstr("admin"), Variant::bstr(password),
                      Variant::i2(0), Variant::i2(static_cast<std::int16_t>(device.boundPort())), Variant::i2(0),
                      Variant::boolean(false), Variant::bstr(""), Variant::i2(0), Variant::i2(0)},
                     &handle),
                S_OK);
            if (handle.asI2() < 0) {
                // The next login waits until the channel is surely free.
                ++refused;
                queue_->RunModalLoop({}, 0, 50);
                continue;
            }
            const std::size_t from = seen_.size();
            queue_->RunModalLoop(
                [&] { return eventsSince(from, kConnectedEvent) || eventsSince(from, kDisconnectedEvent); }, 0, 20000);
            const bool connected = eventsSince(from, kConnectedEvent);
            EXPECT_EQ(connected, password == kRight) << "login " << login;
            if (connected && !ending.deviceCloses) {
                ASSERT_EQ(call(kIDisconnect, {Variant::i2(0)}), S_OK);
            }
            ASSERT_EQ(queue_->RunModalLoop([&] { return eventsSince(from, kDisconnectedEvent); }, 0, 20000), S_OK)
                << "login " << login << " never ended";
        }
        EXPECT_EQ(refused, 0) << "of " << kLogins << " logins, each right after the last one's Disconnected";
        const auto texts = boxes();
        EXPECT_EQ(std::count(texts.begin() + static_cast<std::ptrdiff_t>(boxesBefore), texts.end(),
                             utf8(messageTable(kLanguageEnglish)[kMessageNoDevice])),
                  0);
    }
}

// ---- loading and unloading -------------------------------------------------------------------

TEST_F(LoginControlModule, TheModuleUnloadsAfterReleaseAndStartsAfreshWhenLoadedAgain) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ui_ = make<RecordingUi>(queue_);
        site_->offer(IUiServices::iid, ComPtr<IUnknown>(ui_.get()));
        createControl();
        EXPECT_TRUE(moduleMapped());
        EXPECT_EQ(loader_->freeUnusedLibraries(), 1u);  // the control lives
        // A fresh module speaks English until IFire chooses a language.
        ASSERT_EQ(fire(-1), S_OK);
        ASSERT_EQ(call(kIConnect, ConnectArgs::refusedLookup().forMethod(kIConnect)), S_OK);
        ASSERT_EQ(fire(kLanguageGerman), S_OK);
        ASSERT_EQ(call(kIConnect, ConnectArgs::refusedLookup().forMethod(kIConnect)), S_OK);
        EXPECT_EQ(boxes(), (std::vector<std::string>{utf8(messageTable(kLanguageEnglish)[kMessageNoDevice]),
                                                     utf8(messageTable(kLanguageGerman)[kMessageNoDevice])}));
        // Released with a connection under way: its worker must be gone before
        // the module's code is.
        Variant handle;
        ASSERT_EQ(call(kIConnect, ConnectArgs::emptyAddress().forMethod(kIConnect), &handle), S_OK);
        EXPECT_GE(handle.asI2(), 0);
        releaseControl();
        EXPECT_EQ(loader_->freeUnusedLibraries(), 0u);
        EXPECT_FALSE(moduleMapped());
    }
}

// ---- the remote connection service's client manager ---------------------------------------------
//
// These tests bind the control's fixed ports (the local proxy's from 8176,
// STUN on 3478), so each runs in a network namespace of its own.

// Listening TCP sockets on 127.0.0.1 that keep ports busy while they live.
class BusyPorts {
public:
    BusyPorts(std::uint16_t first, std::uint16_t count) {
        for (std::uint16_t port = first; port < first + count; ++port) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(fd, 1) != 0) {
                ADD_FAILURE() << "port " << port << " cannot be held";
            }
            fds_.push_back(fd);
        }
    }
    ~BusyPorts() { release(); }
    void release() {
        for (int fd : fds_) {
            if (fd >= 0) ::close(fd);
        }
        fds_.clear();
    }

private:
    std::vector<int> fds_;
};

bool listening(std::uint16_t port) {
    return OvixTest::LocalClient(port).connected();
}

// The gateway's answer for a device behind NAT whose one path is direct to
// the given port on 127.0.0.1.
OvixTest::ResultSpec throughTheProxy(std::uint16_t devicePort) {
    OvixTest::ResultSpec relay;
    relay.type = 3;
    relay.element.addresses = {{0, u"127.0.0.1"}, {1, u"127.0.0.1"}};
    relay.element.ports = {{1, devicePort}};
    relay.key = u"front-door-key";
    relay.paths = {1};
    return relay;
}

// The NAT type the request the gateway received carries (item 4 of the
// query).
int requestedNatType(OvixTest::TestGateway& gateway) {
    OvixTest::Bytes request = gateway.request();
    if (request.size() <= OvixTest::kGatewayHeaderSize) return -1;
    Ovix::G2MemoryStream stream(request.data(), static_cast<std::uint32_t>(request.size()),
                                static_cast<std::uint32_t>(request.size()));
    stream.seek(OvixTest::kGatewayHeaderSize);
    Ovix::G2Archive archive;
    archive.attach(stream, false);
    Ovix::G2QivElementQueryInfo asked;
    if (!archive.readObject(1, asked)) return -1;
    return asked.requesterNatInfo.natType;
}

class LoginControlService : public LoginControlModule {
protected:
    // Each test runs again in a child inside a network namespace of its own;
    // the parent only takes the child's result.
    void SetUp() override {
        // A namespace made without root maps no one but this user: the folders
        // of root's on the module's way show there as nobody's, and the loader
        // rightly refuses a module below folders it cannot tell the owner of.
        if (::geteuid() != 0)
            GTEST_SKIP() << "the module cannot be loaded in a namespace made without root (its folders show as "
                            "nobody's there)";
        LoginControlModule::SetUp();
        std::string why;
        where_ = OvixTest::OwnNetworkNamespace::enter(&why);
        if (where_ == OvixTest::OwnNetworkNamespace::kUnavailable) GTEST_SKIP() << why;
    }
    bool ranInOwnNamespace() const { return where_ == OvixTest::OwnNetworkNamespace::kDone; }

    // IConnect for "front-door" through the name service at 127.0.0.1:port.
    Variant connectByName(std::uint16_t gatewayPort) {
        Variant result;
        EXPECT_EQ(
            call(kIConnect,
                 {Variant::bstr("dev"), Variant::bstr("front-door"), Variant::bstr("admin"), Variant::bstr("pw"),
                  Variant::i2(8200), Variant::i2(8016), Variant::i2(10019), Variant::boolean(true),
                  Variant::bstr("127.0.0.1"), Variant::i2(static_cast<std::int16_t>(gatewayPort)), Variant::i2(0)},
                 &result),
            S_OK);
        return result;
    }

private:
    OvixTest::OwnNetworkNamespace::Where where_ = OvixTest::OwnNetworkNamespace::kInside;
};

TEST_F(LoginControlService, TheLocalProxyTakesTheFirstFreePortFrom8176) {
    if (ranInOwnNamespace()) return;

    BusyPorts busy(8176, 2);
    createControl();
    ASSERT_EQ(fire(0), S_OK);
    EXPECT_TRUE(listening(8178));
    EXPECT_FALSE(listening(8179));

    // A login through the local proxy reaches the device: in this namespace
    // only the proxy on 8178 could have carried it there.
    OvixTest::TcpTunnelDevice device("127.0.0.1");
    ASSERT_TRUE(device.listening());
    OvixTest::TestGateway gateway(OvixTest::answer(OvixTest::resultReply(throughTheProxy(device.port()))));
    EXPECT_GE(connectByName(gateway.port()).asI2(), 0);
    ASSERT_TRUE(OvixTest::eventually([&] { return device.requests() == 1; }));

    // The next IFire ends the first manager, then searches from its port:
    // 8176 is free again, yet the proxy comes back on 8178.
    busy.release();
    ASSERT_EQ(fire(0), S_OK);
    EXPECT_TRUE(listening(8178));
    EXPECT_FALSE(listening(8176));
    releaseControl();
    EXPECT_FALSE(listening(8178)) << "the control's end stops its manager";
}

TEST_F(LoginControlService, TheEnvironmentMayNameAnotherFirstPort) {
    if (ranInOwnNamespace()) return;
    const struct {
        const char* value;
        std::uint16_t listens;  // 0: a port the system chose, none of the fixed ones
    } cases[] = {{"9100", 9100}, {"0", 0}, {"81x", 8176}, {"65536", 8176}, {"", 8176}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ::setenv("OVIX_LOCAL_PROXY_PORT", c.value, 1);
        createControl();
        ASSERT_EQ(fire(0), S_OK);
        if (c.listens != 0) {
            EXPECT_TRUE(listening(c.listens));
        } else {
            EXPECT_FALSE(listening(8176));
            EXPECT_FALSE(listening(9100));
        }
        releaseControl();
    }
    ::unsetenv("OVIX_LOCAL_PROXY_PORT");
}

TEST_F(LoginControlService, WithSixtyFourPortsBusyTheControlRunsWithoutAManager) {
    if (ranInOwnNamespace()) return;

    BusyPorts busy(8176, 64);
    createControl();
    ASSERT_EQ(fire(0), S_OK);
    EXPECT_FALSE(listening(8240)) << "the search ends after 64 ports";
    // No local proxy: the answer "through the local proxy" is no device, and
    // the query carries NAT type 0.
    OvixTest::TestGateway gateway(OvixTest::answer(OvixTest::resultReply(throughTheProxy(8016))));
    EXPECT_EQ(connectByName(gateway.port()), Variant::i2(-1));
    EXPECT_EQ(boxes(), (std::vector<std::string>{utf8(messageTable(kLanguageEnglish)[kMessageNoDevice])}));
    EXPECT_EQ(requestedNatType(gateway), 0);
}

TEST_F(LoginControlService, TheDiscoveredNatTypeReachesTheNextQueryAndTheProxiedRecord) {
    if (ranInOwnNamespace()) return;

    // The STUN server on the gateway's address and port 3478; this host's own
    // address is the namespace's outside one, so loopback is a full-cone NAT.
    if (!OvixTest::StunDaemon::installed(OvixTest::StunDaemon::kStund)) GTEST_SKIP() << "stund is not installed";
    OvixTest::StunDaemon stund(OvixTest::StunDaemon::kStund, "127.0.0.1", "127.0.0.2", 3478);
    ASSERT_TRUE(stund.ok()) << stund.failure();
    createControl();
    ASSERT_EQ(fire(0), S_OK);

    // Each query sets the service server; the manager's next step discovers.
    OvixTest::ResultSpec unknown;
    unknown.result = 1;
    int natType = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (natType == 0 && std::chrono::steady_clock::now() < until) {
        OvixTest::TestGateway gateway(OvixTest::answer(OvixTest::resultReply(unknown)));
        EXPECT_EQ(connectByName(gateway.port()), Variant::i2(-1));
        natType = requestedNatType(gateway);
        if (natType == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(natType, Ovix::G2NatInfo::kNatFullCone);

    // A proxied connection's record carries the external address found.
    OvixTest::TcpTunnelDevice device("127.0.0.1");
    OvixTest::TestGateway gateway(OvixTest::answer(OvixTest::resultReply(throughTheProxy(device.port()))));
    EXPECT_GE(connectByName(gateway.port()).asI2(), 0);
    EXPECT_EQ(requestedNatType(gateway), Ovix::G2NatInfo::kNatFullCone);
    ASSERT_TRUE(OvixTest::eventually([&] { return device.requests() == 1; }));
    EXPECT_EQ(device.records()[0].externalAddress, Ovix::G2String(u"127.0.0.1"));
}

// ---- product codes ---------------------------------------------------------------------------

TEST(LoginControlProductCodes, ShortAndLongTablesByOemCode) {
    const struct {
        std::int32_t oem;
        std::int32_t shortCode;
        std::int32_t longCode;
    } cases[] = {
        {0, 1, 10000},      {2, 1, 22000},  {11, 15000, 15000}, {13, 18000, 18000},   {22, 19000, 19000},
        {25, 20000, 20000}, {28, 1, 21000}, {34, 1, 27000},     {36, 1, 23000},       {37, 1, 1},
        {41, 1, 11000},     {42, 1, 11000}, {43, 1, 25000},     {1007, 24000, 24000}, {1010, 1, 26000},
        {1, 1, 1},          {12, 1, 1},     {-1, 1, 1},         {-32768, 1, 1},       {65535, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ovix::shortTableProductCode(c.oem), c.shortCode) << c.oem;
        EXPECT_EQ(Ovix::longTableProductCode(c.oem), c.longCode) << c.oem;
    }
}

}  // namespace
