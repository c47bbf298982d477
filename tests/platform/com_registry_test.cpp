// The file-backed registry and the registration layout.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/StateFiles.h"
#include "platform/com/Loader.h"
#include "platform/com/Registration.h"
#include "platform/com/Registry.h"
#include "platform/support/OddFiles.h"
#include "platform/support/WayParts.h"
#include "platform/testcontrol/HostTestSupport.h"
#include "support/LockHolder.h"
#include "support/OwnNamespace.h"

using namespace Ovix::Com;
namespace fs = std::filesystem;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    std::string dir() const { return tmp.file("reg"); }
    HostTest::TempDir tmp;
};

constexpr Guid kClass = makeGuid("{869C67C9-7E84-4F09-B910-87ED67066137}");
constexpr Guid kLib = makeGuid("{19C7B9EF-768A-4DD7-8376-B00FAC84976C}");
constexpr Guid kIface = makeGuid("{2D1F4FFB-F316-45A8-BBC1-C2BB2E765E89}");

// What the test control registers.
constexpr Guid kControlClass = makeGuid("{C3713481-14D1-4338-944C-AC4FB7DB723A}");
constexpr Guid kPageClass = makeGuid("{2C953E29-A8FE-4910-8E5C-9F50A0B1F1D6}");
constexpr Guid kControlLib = makeGuid("{D3E67735-1912-44E1-9154-34637AEC6BA0}");
constexpr Guid kDispatch = makeGuid("{857E75C4-5FCC-4113-9936-83DB35E32EC6}");
constexpr Guid kEvents = makeGuid("{06D5EF69-75C5-4155-B4AD-A74A61FA48A5}");
constexpr char kControlProgId[] = "TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1";
constexpr char kPageProgId[] = "TOLVARIS_LOGIN.Tolvaris_LoginPropPage.1";

// What a reader finds, in one read, of the parts the test control
// registers.
struct Found {
    int there = 0;
    int all = 0;
    std::string missing;
    bool whole() const { return there == all; }
    bool none() const { return there == 0; }
};

Found registrationFound(const Registry& registry) {
    return registry.reading([](const Registry& r) {
        Found f;
        const auto part = [&f](const char* name, bool there) {
            ++f.all;
            f.there += there ? 1 : 0;
            if (!there) f.missing += std::string(" ") + name;
        };
        part("control ProgID", clsidFromProgId(r, kControlProgId) == kControlClass);
        const auto control = readClassInfo(r, kControlClass);
        part("control class", control && !control->modulePath.empty() && control->typeLib == kControlLib);
        part("safe for scripting", implementsCategory(r, kControlClass, CATID_SafeForScripting));
        part("safe for initialising", implementsCategory(r, kControlClass, CATID_SafeForInitializing));
        part("page ProgID", clsidFromProgId(r, kPageProgId) == kPageClass);
        part("page class", readClassInfo(r, kPageClass).has_value());
        part("type library", r.keyExists("TypeLib\\" + kControlLib.toString() + "\\1.0"));
        part("interfaces",
             r.keyExists("Interface\\" + kDispatch.toString()) && r.keyExists("Interface\\" + kEvents.toString()));
        return f;
    });
}

// The files a change cut short leaves anywhere in the registry folder.
std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename();
        if (name == ".journal" || name == ".journal.tmp" || name == ".values.tmp") found.push_back(e.path());
    }
    return found;
}

// The test control registered (on) or unregistered in a child process, the
// way comreg does; the child's id.
pid_t registerInChild(bool on) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const HRESULT hr = on ? registerServer(OVIX_TESTCONTROL) : unregisterServer(OVIX_TESTCONTROL);
        ::_exit(succeeded(hr) ? 0 : 1);
    }
    return pid;
}

bool waitForChild(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A registry in a folder of its own that the module finds through the
// environment, as comreg sets it up. The module is loaded once here, before
// any child starts: a registration in a child is then the registry's work,
// not the loading of the module.
class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* saved = std::getenv("OVIX_COM_REGISTRY")) saved_ = saved;
        ::setenv("OVIX_COM_REGISTRY", dir().c_str(), 1);
        registry_ = std::make_unique<Registry>(dir());
        module_ = ::dlopen(OVIX_TESTCONTROL, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << ::dlerror();
    }
    void TearDown() override {
        if (module_ != nullptr) ::dlclose(module_);
        if (saved_) {
            ::setenv("OVIX_COM_REGISTRY", saved_->c_str(), 1);
        } else {
            ::unsetenv("OVIX_COM_REGISTRY");
        }
    }
    std::string dir() const { return tmp.file("reg"); }

    HostTest::TempDir tmp;
    std::unique_ptr<Registry> registry_;
    std::optional<std::string> saved_;
    void* module_ = nullptr;
};

}  // namespace

TEST_F(RegistryTest, KeysAndValuesRoundTripAndSurviveReopening) {
    {
        Registry r(dir());
        r.setString("CLSID\\{X}\\InprocServer32", "", "/lib/x.so");
        r.setString("CLSID\\{X}\\InprocServer32", "ThreadingModel", "Apartment");
        r.setDword("CLSID\\{X}", "Flags", 0x20191);
        // Any text works as a value name or value: it is data in the file.
        r.setString("Odd", "tab\there\nand \\ newline", "line1\nline2\t\\");
        r.createKey("Empty\\Key");
    }
    Registry r(dir());
    EXPECT_EQ(r.getString("CLSID\\{X}\\InprocServer32"), "/lib/x.so");
    EXPECT_EQ(r.getString("CLSID\\{X}\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(r.getDword("CLSID\\{X}", "Flags"), 0x20191u);
    EXPECT_FALSE(r.getString("CLSID\\{X}", "Flags"));  // a number, not text
    EXPECT_EQ(r.getString("Odd", "tab\there\nand \\ newline"), "line1\nline2\t\\");
    EXPECT_TRUE(r.keyExists("Empty\\Key"));
    EXPECT_FALSE(r.keyExists("Empty\\Other"));
    EXPECT_FALSE(r.getString("Nowhere\\At\\All"));
    EXPECT_EQ(r.subKeys(""), (std::vector<std::string>{"CLSID", "Empty", "Odd"}));
    EXPECT_EQ(r.values("CLSID\\{X}\\InprocServer32").size(), 2u);
    EXPECT_TRUE(r.deleteValue("CLSID\\{X}\\InprocServer32", "ThreadingModel"));
    EXPECT_FALSE(r.deleteValue("CLSID\\{X}\\InprocServer32", "ThreadingModel"));
    EXPECT_TRUE(r.deleteTree("CLSID"));
    EXPECT_FALSE(r.deleteTree("CLSID"));
    EXPECT_FALSE(r.keyExists("CLSID\\{X}"));
    EXPECT_THROW(r.deleteTree(""), RegistryError);
}

TEST_F(RegistryTest, KeyNamesCannotLeaveTheRegistry) {
    Registry r(dir());
    const char* bad[] = {"..",  "a\\..\\..\\x", ".",    "a\\.",      ".hidden", "a/b",  "..\\etc", "a\\",
                         "\\a", "a\\\\b",       "x\ny", "tab\there", "\x7F",    "\xFF", "\xC0\xAF"};
    for (const char* k : bad) {
        EXPECT_THROW(r.setString(k, "", "x"), RegistryError) << k;
        EXPECT_THROW((void)r.keyExists(k), RegistryError) << k;
    }
    EXPECT_FALSE(isValidKeyName(std::string(256, 'a')));
    EXPECT_TRUE(isValidKeyName(std::string(255, 'a')));
    EXPECT_TRUE(isValidKeyName("Component Categories"));
    EXPECT_TRUE(isValidKeyName("TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1"));
    EXPECT_TRUE(isValidKeyName("\xC3\xA9t\xC3\xA9"));
    std::string deep = "k";
    for (std::size_t i = 0; i < Registry::kMaxDepth; ++i) deep += "\\k";
    EXPECT_THROW(r.createKey(deep), RegistryError);
    // Nothing was written outside the registry directory.
    for (const auto& e : fs::directory_iterator(tmp.path())) EXPECT_EQ(e.path().filename(), "reg");
}

TEST_F(RegistryTest, LinksInsideTheRegistryAreNotFollowed) {
    Registry r(dir());
    r.createKey("CLSID");
    fs::create_directory(tmp.file("outside"));
    std::ofstream(tmp.file("outside/.values")) << "OVIXREG1\ns\t\tstolen\n";
    fs::create_directory_symlink(tmp.file("outside"), dir() + "/CLSID/Link");
    EXPECT_THROW(r.setString("CLSID\\Link", "", "x"), RegistryError);
    EXPECT_THROW((void)r.getString("CLSID\\Link"), RegistryError);
    EXPECT_EQ(r.subKeys("CLSID"), std::vector<std::string>{});  // a link is not a key
    // A value file that is a link is refused too.
    r.createKey("K");
    fs::create_symlink(tmp.file("outside/.values"), dir() + "/K/.values");
    EXPECT_THROW((void)r.getString("K"), RegistryError);
    // Removing a tree removes links, not what they point to.
    EXPECT_TRUE(r.deleteTree("CLSID"));
    EXPECT_TRUE(r.deleteTree("K"));
    EXPECT_TRUE(fs::exists(tmp.file("outside/.values")));
}

TEST_F(RegistryTest, DamagedValueFilesAreReportedNotTrusted) {
    Registry r(dir());
    r.createKey("K");
    const std::string vf = dir() + "/K/.values";
    const char* damaged[] = {
        "garbage",                          // no header
        "OVIXREG1\ns\tname\tvalue",         // unterminated line
        "OVIXREG1\nx\tname\tvalue\n",       // unknown type
        "OVIXREG1\nd\tname\t12a\n",         // bad number
        "OVIXREG1\nd\tname\t4294967296\n",  // number too large
        "OVIXREG1\ns\tname\n",              // missing field
        "OVIXREG1\ns\ta\tb\tc\n",           // extra field
        "OVIXREG1\ns\ta\\q\tb\n",           // unknown escape
        "OVIXREG1\ns\ta\tb\ns\ta\tc\n",     // duplicate
    };
    for (const char* text : damaged) {
        std::ofstream(vf, std::ios::binary | std::ios::trunc) << text;
        EXPECT_THROW((void)r.getString("K", "a"), RegistryError) << text;
        EXPECT_THROW(r.setString("K", "x", "y"), RegistryError) << text;
    }
    // An oversized file is refused before it is read.
    {
        std::ofstream out(vf, std::ios::binary | std::ios::trunc);
        out << "OVIXREG1\n";
        out.seekp(static_cast<std::streamoff>(Registry::kMaxValuesFileBytes) + 10);
        out << "x";
    }
    EXPECT_THROW((void)r.getString("K"), RegistryError);
    EXPECT_THROW(r.setString("K", std::string(Registry::kMaxValueNameBytes + 1, 'n'), "v"), RegistryError);
    EXPECT_THROW(r.setString("K2", "", std::string(Registry::kMaxValueBytes + 1, 'v')), RegistryError);
}

TEST_F(RegistryTest, WritesAreAtomicAndLeaveNoTemporaries) {
    Registry r(dir());
    for (int i = 0; i < 20; ++i) r.setString("K", "v" + std::to_string(i), std::to_string(i));
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir() + "/K")) files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{".values"});
    EXPECT_EQ(r.values("K").size(), 20u);
    struct stat st {};
    ASSERT_EQ(::stat((dir() + "/K/.values").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, ProcessesWritingAtOnceLoseNothing) {
    constexpr int kProcs = 4, kWrites = 25;
    Registry(dir()).createKey("Shared");
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int rc = 0;
            try {
                Registry r(dir());
                for (int i = 0; i < kWrites; ++i) {
                    // Every process adds values to one key: a read-modify-write that
                    // loses updates without the lock.
                    r.transaction([&](Registry& t) {
                        t.setString("Shared", "p" + std::to_string(p) + "_" + std::to_string(i), "x");
                    });
                }
            } catch (...) {
                rc = 1;
            }
            ::_exit(rc);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) {
        int status = 0;
        ::waitpid(k, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(Registry(dir()).values("Shared").size(), static_cast<std::size_t>(kProcs * kWrites));
}

// A lock that another process keeps (a hung or stopped registration) ends the
// wait at the bound of the state's locks with an error naming the lock file,
// not a wait as long as the holder's.
TEST_F(RegistryTest, ALockAnotherProcessKeepsIsAnErrorNamingIt) {
    Registry(dir()).setString("Key", "", "value");
    OvixTest::LockHolder holder(dir() + "/.lock", LOCK_EX, 4 * static_cast<int>(Ovix::Platform::kStateLockWaitMs));
    ASSERT_TRUE(holder.holding());
    Registry r(dir());
    try {
        r.getString("Key");
        ADD_FAILURE() << "read the registry while another process held its lock";
    } catch (const RegistryError& e) {
        const std::string said = e.what();
        EXPECT_NE(said.find(dir() + "/.lock is locked by another process (waited "), std::string::npos) << said;
    }
    holder.release();
    EXPECT_EQ(r.getString("Key"), "value");
}

TEST_F(RegistryTest, AnUnusableDirectoryIsAnError) {
    std::ofstream(tmp.file("file")) << "x";
    EXPECT_THROW(Registry(tmp.file("file") + "/reg"), RegistryError);
    EXPECT_THROW(Registry(""), RegistryError);
}

TEST_F(RegistryTest, AFolderOthersMayWriteToOrOwnIsRefused) {
    for (const mode_t mode : {0777, 0770, 0722}) {
        SCOPED_TRACE(mode);
        const std::string open = tmp.file("open" + std::to_string(mode));
        ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(open.c_str(), mode), 0);
        try {
            Registry registry(open);
            ADD_FAILURE() << "accepted";
        } catch (const RegistryError& e) {
            EXPECT_NE(std::string(e.what()).find("written by other users"), std::string::npos) << e.what();
        }
        // Made private again, it serves.
        ASSERT_EQ(::chmod(open.c_str(), 0700), 0);
        EXPECT_NO_THROW(Registry{open});
    }
    if (::geteuid() != 0) {
        // The root folder belongs to the administrator.
        try {
            Registry registry("/");
            ADD_FAILURE() << "accepted";
        } catch (const RegistryError& e) {
            EXPECT_NE(std::string(e.what()).find("belongs to another user"), std::string::npos) << e.what();
        }
    }
}

// The registry folder is reached as the state folders are: no link that
// another user made, or that lies in a folder others may change, is
// followed on the way in, every folder on the way belongs to root or to the
// user, and the registry folder itself is no link. Refused, nothing is
// written where such a link points.
TEST_F(RegistryTest, TheFolderIsReachedThroughNoLinkAnotherUserCouldChange) {
    struct Case {
        const char* name;
        std::vector<OvixTest::WayPart> parts;
        const char* registry;
        const char* why;  // what the refusal says; null when the registry opens
        bool givesAway;   // only root can give a part to another user or make a folder of root's
    };
    const char* const writable = "may be written by other users";
    const Case cases[] = {
        {"the folder, a link in a folder others may write",
         {{"open", nullptr, 0777, false}, {"open/reg", "/target", 0, false}},
         "open/reg",
         writable,
         false},
        {"a link on the way, in a folder others may write",
         {{"open", nullptr, 0777, false}, {"open/l", "/target", 0, false}},
         "open/l/reg",
         writable,
         false},
        {"the folder, a link of the user's in a folder of the user's",
         {{"mine", nullptr, 0700, false}, {"mine/reg", "/target", 0, false}},
         "mine/reg",
         "is a link, not a folder",
         false},
        {"the folder, a link of another user's in a sticky folder of root's",
         {{"sticky", nullptr, 01777, false}, {"sticky/reg", "/target", 0, true}},
         "sticky/reg",
         "is a link, not a folder",
         true},
        {"a link of another user's on the way, in a sticky folder of root's",
         {{"sticky", nullptr, 01777, false}, {"sticky/l", "/target", 0, true}},
         "sticky/l/reg",
         "belongs to another user",
         true},
        {"a folder of another user's on the way",
         {{"theirs", nullptr, 0755, true}, {"theirs/in", nullptr, 0700, false}},
         "theirs/in/reg",
         "belongs to another user",
         true},
        {"links of the user's on the way, in folders of the user's",
         {{"mine", nullptr, 0700, false}, {"mine/l", "/target", 0, false}, {"mine/rel", "../mine/l", 0, false}},
         "mine/rel/reg",
         nullptr,
         false},
        {"a sticky folder of root's on the way", {{"sticky", nullptr, 01777, false}}, "sticky/reg", nullptr, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.givesAway && ::geteuid() != 0) continue;
        HostTest::TempDir place;
        const std::string target = place.file("target");
        ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
        OvixTest::layOutWay(place.path(), k.parts);
        if (HasFatalFailure()) return;
        const std::string registry = place.file(k.registry);
        if (k.why == nullptr) {
            Registry r(registry);
            r.setString("K", "", "v");
            EXPECT_EQ(Registry(registry).getString("K"), "v");
            continue;
        }
        try {
            Registry r(registry);
            r.setString("K", "", "v");
            ADD_FAILURE() << "opened";
        } catch (const RegistryError& e) {
            EXPECT_NE(std::string(e.what()).find(k.why), std::string::npos) << e.what();
        }
        EXPECT_TRUE(fs::is_empty(target));
    }
}

TEST(RegistryLocation, EnvironmentThenXdgThenHome) {
    const char* savedReg = std::getenv("OVIX_COM_REGISTRY");
    const std::string keepReg = savedReg != nullptr ? savedReg : "";
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    const std::string keepXdg = savedXdg != nullptr ? savedXdg : "";
    ::setenv("OVIX_COM_REGISTRY", "/some/where", 1);
    EXPECT_EQ(defaultRegistryDirectory(), "/some/where");
    ::unsetenv("OVIX_COM_REGISTRY");
    ::setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(defaultRegistryDirectory(), "/xdg/ovix/com-registry");
    ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    if (!home.empty()) {
        EXPECT_EQ(defaultRegistryDirectory(), home + "/.local/share/ovix/com-registry");
    }
    // A relative home is not a place to load modules from: the user database
    // decides, and without an absolute home there is no default at all.
    ::setenv("HOME", "relative", 1);
    const std::string fallback = defaultRegistryDirectory();
    EXPECT_TRUE(fallback.empty() || fallback[0] == '/') << fallback;
    if (!home.empty()) {
        ::setenv("HOME", home.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    if (savedXdg != nullptr) {
        ::setenv("XDG_DATA_HOME", keepXdg.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    if (savedReg != nullptr) ::setenv("OVIX_COM_REGISTRY", keepReg.c_str(), 1);
}

TEST_F(RegistryTest, ClassRegistrationLayoutAndReadBack) {
    Registry r(dir());
    ClassRegistration c;
    c.clsid = kClass;
    c.progId = "Test.Control.1";
    c.typeName = "Test Control";
    c.modulePath = "/opt/test/libtest.so";
    c.control = true;
    c.miscStatus = 0x20191;
    c.toolboxBitmap = 1;
    c.typeLib = kLib;
    ASSERT_EQ(registerClass(r, c), S_OK);
    const std::string key = "CLSID\\" + kClass.toString();
    EXPECT_EQ(r.getString(key), "Test Control");
    EXPECT_EQ(r.getString(key + "\\MiscStatus\\1"), "131473");
    EXPECT_EQ(r.getString(key + "\\ToolboxBitmap32"), "/opt/test/libtest.so, 1");
    EXPECT_EQ(r.getString("Test.Control.1\\CLSID"), kClass.toString());
    ASSERT_EQ(registerCategory(r, CATID_SafeForScripting, 0x409, std::string(200, 'd')), S_OK);
    EXPECT_EQ(r.getString("Component Categories\\" + CATID_SafeForScripting.toString(), "409"), std::string(127, 'd'));
    ASSERT_EQ(registerImplementedCategory(r, kClass, CATID_SafeForScripting), S_OK);

    EXPECT_EQ(clsidFromProgId(r, "Test.Control.1"), kClass);
    EXPECT_FALSE(clsidFromProgId(r, "..\\CLSID"));
    const auto info = readClassInfo(r, kClass);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->progId, "Test.Control.1");
    EXPECT_EQ(info->modulePath, "/opt/test/libtest.so");
    EXPECT_EQ(info->threadingModel, "Apartment");
    EXPECT_TRUE(info->control);
    EXPECT_EQ(info->miscStatus, 0x20191u);
    EXPECT_EQ(info->typeLib, kLib);
    EXPECT_EQ(info->typeLibVersion, "1.0");
    EXPECT_EQ(info->implementedCategories, std::vector<Guid>{CATID_SafeForScripting});
    EXPECT_TRUE(implementsCategory(r, kClass, CATID_SafeForScripting));
    EXPECT_FALSE(implementsCategory(r, kClass, CATID_SafeForInitializing));

    // Registering again keeps the categories; unregistering removes the class
    // and its ProgID but leaves the category descriptions.
    c.typeName = "Test Control 2";
    ASSERT_EQ(registerClass(r, c), S_OK);
    EXPECT_TRUE(implementsCategory(r, kClass, CATID_SafeForScripting));
    EXPECT_EQ(r.subKeys("CLSID").size(), 1u);
    ASSERT_EQ(unregisterClass(r, kClass, "Test.Control.1"), S_OK);
    EXPECT_FALSE(readClassInfo(r, kClass));
    EXPECT_FALSE(r.keyExists("Test.Control.1"));
    EXPECT_TRUE(categoryDescription(r, CATID_SafeForScripting));
}

TEST_F(RegistryTest, RegistrationRefusesBadDataAndForeignProgIds) {
    Registry r(dir());
    ClassRegistration c;
    c.clsid = kClass;
    c.modulePath = "relative/lib.so";
    EXPECT_EQ(registerClass(r, c), E_INVALIDARG);
    c.modulePath = "/lib.so";
    c.progId = "..";
    EXPECT_EQ(registerClass(r, c), E_INVALIDARG);
    c.progId = "Shared.ProgId";
    ASSERT_EQ(registerClass(r, c), S_OK);
    // Another class unregistering under the same ProgID leaves it alone: it
    // had nothing to remove.
    EXPECT_EQ(unregisterClass(r, kLib, "Shared.ProgId"), S_FALSE);
    EXPECT_EQ(clsidFromProgId(r, "Shared.ProgId"), kClass);
}

TEST_F(RegistryTest, TypeLibraryRegistration) {
    Registry r(dir());
    TypeLibRegistration lib;
    lib.libid = kLib;
    lib.name = "TestLib";
    lib.modulePath = "/opt/test/libtest.so";
    lib.interfaces = {{kIface, "_DTest"}};
    ASSERT_EQ(registerTypeLib(r, lib), S_OK);
    const std::string v = "TypeLib\\" + kLib.toString() + "\\1.0";
    EXPECT_EQ(r.getString(v), "TestLib");
    EXPECT_EQ(r.getString(v + "\\0\\linux"), "/opt/test/libtest.so");
    EXPECT_EQ(r.getString(v + "\\FLAGS"), "0");
    EXPECT_EQ(r.getString("Interface\\" + kIface.toString()), "_DTest");
    EXPECT_EQ(r.getString("Interface\\" + kIface.toString() + "\\TypeLib"), kLib.toString());
    ASSERT_EQ(unregisterTypeLib(r, kLib, 1, 0), S_OK);
    EXPECT_FALSE(r.keyExists("TypeLib\\" + kLib.toString()));
    EXPECT_FALSE(r.keyExists("Interface\\" + kIface.toString()));
}

TEST_F(RegistryTest, RegistrationFailsWithAWriteErrorWhenTheTreeIsBroken) {
    Registry r(dir());
    // A file where the CLSID key should be.
    std::ofstream(dir() + "/CLSID") << "x";
    ClassRegistration c;
    c.clsid = kClass;
    c.modulePath = "/lib.so";
    EXPECT_EQ(registerClass(r, c), REGDB_E_WRITEREGDB);
}

// ---- a change made whole or not at all ---------------------------------------

TEST_F(RegistryTest, ATransactionIsKeptWholeOrNotAtAll) {
    Registry r(dir());
    r.setString("Keep", "", "before");
    // One that fails keeps nothing; its reads saw its own changes.
    EXPECT_THROW(r.transaction([](Registry& t) {
        t.setString("A\\B", "v", "1");
        t.deleteTree("Keep");
        EXPECT_EQ(t.getString("A\\B", "v"), "1");
        EXPECT_FALSE(t.keyExists("Keep"));
        EXPECT_EQ(t.subKeys(""), std::vector<std::string>{"A"});
        throw RegistryError("stopped half-way");
    }),
                 RegistryError);
    EXPECT_FALSE(r.keyExists("A"));
    EXPECT_EQ(r.getString("Keep"), "before");
    EXPECT_EQ(r.subKeys(""), std::vector<std::string>{"Keep"});

    // A nested one that fails takes back only its own changes.
    r.transaction([](Registry& t) {
        t.setString("Outer", "", "kept");
        EXPECT_THROW(t.transaction([](Registry& u) {
            u.setString("Inner", "", "x");
            u.deleteTree("Outer");
            u.deleteTree("Keep");
            throw RegistryError("inner");
        }),
                     RegistryError);
        EXPECT_FALSE(t.keyExists("Inner"));
        EXPECT_EQ(t.getString("Outer"), "kept");
    });
    EXPECT_EQ(r.getString("Outer"), "kept");
    EXPECT_EQ(r.getString("Keep"), "before");
    EXPECT_FALSE(r.keyExists("Inner"));

    // A tree taken away and made anew in one change: only what was made anew.
    r.setString("T\\X", "", "1");
    r.setString("T\\Y\\Deep", "n", "2");
    r.transaction([](Registry& t) {
        t.deleteTree("T");
        t.setString("T\\Z", "", "3");
        t.createKey("T\\Y");
        EXPECT_EQ(t.subKeys("T"), (std::vector<std::string>{"Y", "Z"}));
        EXPECT_TRUE(t.values("T\\Y").empty());
        EXPECT_TRUE(t.deleteValue("T\\Z", ""));
        EXPECT_FALSE(t.deleteValue("T\\Z", ""));
    });
    EXPECT_EQ(r.subKeys("T"), (std::vector<std::string>{"Y", "Z"}));
    EXPECT_TRUE(r.subKeys("T\\Y").empty());
    EXPECT_TRUE(r.values("T\\Y").empty());
    EXPECT_TRUE(r.values("T\\Z").empty());
    EXPECT_FALSE(r.keyExists("T\\X"));

    // A module's steps: one that fails keeps none of the others.
    ClassRegistration c;
    c.clsid = kClass;
    c.progId = "Test.Control.1";
    c.modulePath = "/opt/test/libtest.so";
    EXPECT_EQ(changeTogether(r,
                             [&](Registry& t) {
                                 EXPECT_EQ(registerClass(t, c), S_OK);
                                 EXPECT_EQ(registerImplementedCategory(t, kClass, CATID_SafeForScripting), S_OK);
                                 return SELFREG_E_CLASS;
                             }),
              SELFREG_E_CLASS);
    EXPECT_FALSE(readClassInfo(r, kClass));
    EXPECT_FALSE(clsidFromProgId(r, "Test.Control.1"));
    EXPECT_TRUE(leftovers(dir()).empty());
}

// What a process killed in a change leaves: a temporary journal (the change
// never counted), or the journal with the change made in part. Readers pass
// over the first; whoever comes next finishes the second before reading.
TEST_F(RegistryTest, AChangeCutShortIsFinishedByTheNextReaderOrPassedOver) {
    const std::string key = "CLSID\\" + kClass.toString();
    {
        Registry r(dir());
        r.setString(key, "", "Old Control");
        r.setString(key + "\\InprocServer32", "", "/old/x.so");
        r.createKey(key + "\\Stale");
    }
    const std::string classDir = dir() + "/CLSID/" + kClass.toString();
    // The change: the class key made anew, with a module path and a control
    // key; cut short after its first steps were made.
    const std::string journal = "OVIXJRN1\nc\tCLSID\\" + kClass.toString() + "\nv\tCLSID\\" + kClass.toString() +
                                "\t1\ns\t\tNew Control\nv\tCLSID\\" + kClass.toString() +
                                "\\InprocServer32\t2\ns\t\t/new/x.so\ns\tThreadingModel\tApartment\nk\tCLSID\\" +
                                kClass.toString() + "\\Control\nend\n";
    fs::remove_all(classDir + "/Stale");
    std::ofstream(classDir + "/.values.tmp") << "OVIXREG1\ns\t\tNew";
    // Not yet counted: passed over, and removed by the next change.
    std::ofstream(dir() + "/.journal.tmp") << journal.substr(0, journal.size() / 2);
    {
        Registry r(dir());
        EXPECT_EQ(r.getString(key), "Old Control");
        EXPECT_EQ(r.getString(key + "\\InprocServer32"), "/old/x.so");
        r.setString("Other", "", "x");
        EXPECT_FALSE(fs::exists(dir() + "/.journal.tmp"));
    }
    // Counted: a reader finds the change whole, the journal is gone, and no
    // temporary file of it stays.
    std::ofstream(dir() + "/.journal") << journal;
    {
        Registry r(dir());
        EXPECT_EQ(r.getString(key), "New Control");
        EXPECT_EQ(r.getString(key + "\\InprocServer32"), "/new/x.so");
        EXPECT_EQ(r.getString(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_EQ(r.subKeys(key), (std::vector<std::string>{"Control", "InprocServer32"}));
        EXPECT_TRUE(leftovers(dir()).empty());
    }
    // A damaged journal is said, and nothing of the tree is lost.
    const std::string damaged[] = {
        "OVIXJRN1\nk\tA\n",                   // no end: cut short
        "OVIXJRN9\nk\tA\nend\n",              // header
        "OVIXJRN1\nk\t..\nend\n",             // a key outside the registry
        "OVIXJRN1\nc\t\nend\n",               // the root removed
        "OVIXJRN1\nv\tA\t2\ns\ta\tb\nend\n",  // fewer values than said
        "OVIXJRN1\nx\tA\nend\n",              // unknown step
        "OVIXJRN1\nk\tA\nend\nk\tB\n",        // more after the end
        // More values for a key than its value file may hold: no change
        // makes that, and no reader could ever finish it.
        "OVIXJRN1\nv\tA\t1\ns\ta\t" + std::string(Registry::kMaxValuesFileBytes, 'b') + "\nend\n",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text.substr(0, 40));
        std::ofstream(dir() + "/.journal", std::ios::trunc) << text;
        Registry r(dir());
        try {
            (void)r.getString(key);
            ADD_FAILURE() << "read";
        } catch (const RegistryError& e) {
            EXPECT_NE(std::string(e.what()).find("damaged journal " + dir() + "/.journal ("), std::string::npos)
                << e.what();
        }
        EXPECT_THROW(r.setString("A", "", "x"), RegistryError);
        EXPECT_TRUE(fs::exists(dir() + "/.journal"));
        EXPECT_FALSE(fs::exists(dir() + "/A"));
    }
    fs::remove(dir() + "/.journal");
    EXPECT_EQ(Registry(dir()).getString(key + "\\InprocServer32"), "/new/x.so");
}

// A registration killed at any point, into an empty registry or out of a
// full one, is found whole or not at all; nothing of it is left once the
// next reader and the next change have come.
TEST_F(RegistrationTest, KilledAtAnyPointARegistrationIsFoundWholeOrNotAtAll) {
    // How long one takes here, to kill at points all through it; the full
    // registry, to start the kills out of it from.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForChild(registerInChild(true)));
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(registrationFound(*registry_).whole()) << registrationFound(*registry_).missing;
    const std::string full = tmp.file("full");
    fs::copy(dir(), full, fs::copy_options::recursive);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::int64_t> at(0, took.count() * 5 / 4);
    constexpr int kKills = 8;
    int whole = 0;
    for (int i = 0; i < kKills; ++i) {
        const bool on = i % 2 == 0;
        fs::remove_all(dir());
        if (on) {
            ASSERT_EQ(::mkdir(dir().c_str(), 0700), 0);
        } else {
            fs::copy(full, dir(), fs::copy_options::recursive);
        }
        const std::int64_t delay = at(random);
        const pid_t pid = registerInChild(on);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        Registry next(dir());
        const Found f = registrationFound(next);
        EXPECT_TRUE(f.whole() || f.none()) << (on ? "registration" : "unregistration") << " killed after " << delay
                                           << " us of " << took.count() << ": missing" << f.missing;
        whole += f.whole() ? 1 : 0;
        next.setString("Next", "", "change");
        EXPECT_EQ(leftovers(dir()), std::vector<std::string>{}) << "killed after " << delay << " us";
    }
    std::printf("%d kills in %lld us: %d left the registration whole, %d none of it\n", kKills,
                static_cast<long long>(took.count()), whole, kKills - whole);
}

// While one process registers and unregisters the module again and again,
// another reads: every read finds the registration whole or absent.
TEST_F(RegistrationTest, ReadersFindARegistrationWholeOrNotAtAllWhileItComesAndGoes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // A pause after each, as between two runs of comreg.
        for (bool on = true; std::chrono::steady_clock::now() < until; on = !on) {
            if (failed(on ? registerServer(OVIX_TESTCONTROL) : unregisterServer(OVIX_TESTCONTROL))) ::_exit(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::_exit(0);
    }
    int reads = 0, whole = 0, none = 0;
    std::string half;
    while (std::chrono::steady_clock::now() < until) {
        const Found f = registrationFound(*registry_);
        ++reads;
        whole += f.whole() ? 1 : 0;
        none += f.none() ? 1 : 0;
        if (!f.whole() && !f.none() && half.empty()) half = f.missing;
    }
    EXPECT_TRUE(waitForChild(writer));
    EXPECT_EQ(reads, whole + none) << "first half made, missing" << half;
    std::printf("%d reads: %d found it whole, %d none of it, %d half made\n", reads, whole, none, reads - whole - none);
}

// comreg stopped by SIGINT or SIGTERM while it registers: the registration
// is whole or absent, and nothing of a change cut short is left on the disk,
// even before anyone reads; comreg ends as the signal asks.
TEST_F(RegistrationTest, ComregStoppedBySignalsLeavesNothingHalfWritten) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(HostTest::run(OVIX_COMREG, {"--registry", dir(), "register", OVIX_TESTCONTROL}).exitCode, 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::int64_t> at(took.count() / 2, took.count());
    for (const int signal : {SIGTERM, SIGINT, SIGTERM}) {
        ASSERT_TRUE(succeeded(unregisterServer(OVIX_TESTCONTROL)));
        const std::int64_t delay = at(random);
        const pid_t pid = OvixTest::startProgram({OVIX_COMREG, "--registry", dir(), "register", OVIX_TESTCONTROL});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << status;
        EXPECT_EQ(leftovers(dir()), std::vector<std::string>{}) << "signal " << signal << " after " << delay << " us";
        const Found f = registrationFound(Registry(dir()));
        EXPECT_TRUE(f.whole() || f.none()) << "signal " << signal << " after " << delay << " us: missing" << f.missing;
    }
}

// ---- a change that cannot be finished, and odd files ------------------------

namespace {

// Runs the current test again in a mount namespace of its own, where it may
// mount a small or a read-only filesystem. Only a test started as root can
// keep a registry there: for one started by a user, root's folders on the
// way to it show as nobody's inside, and the registry rightly refuses a
// folder reached through them.
OvixTest::OwnNamespace::Where enterMountNamespace(std::string* why) {
    if (::geteuid() != 0) {
        *why = "a registry cannot be kept in a namespace made without root (root's folders show as nobody's there)";
        return OvixTest::OwnNamespace::kUnavailable;
    }
    return OvixTest::OwnNamespace::enter(OvixTest::OwnNamespace::kMount, why);
}

// A registry test run again in a mount namespace of its own
// (enterMountNamespace), with a folder disk() to mount a filesystem of its
// own on; the parent only takes the child's result.
class RegistryOnItsOwnDisk : public RegistryTest {
protected:
    void SetUp() override {
        std::string why;
        where_ = enterMountNamespace(&why);
        if (where_ == OvixTest::OwnNamespace::kUnavailable) GTEST_SKIP() << why;
        if (where_ == OvixTest::OwnNamespace::kInside) {
            ASSERT_EQ(::mkdir(disk().c_str(), 0700), 0);
        }
    }
    bool ranInTheChild() const { return where_ == OvixTest::OwnNamespace::kDone; }
    std::string disk() const { return tmp.file("disk"); }
    // The registry's folder on a filesystem of the given size, or one made
    // that size (remount) when it is there; a failure is fatal.
    std::string registryOnDisk(std::size_t size, bool remount = false) {
        std::string why;
        EXPECT_TRUE(OvixTest::OwnNamespace::mountTmpfs(disk(), size, &why, remount)) << why;
        return disk() + "/reg";
    }

private:
    OvixTest::OwnNamespace::Where where_ = OvixTest::OwnNamespace::kInside;
};

// What became of a reading or a change made in a child process that may wait
// for ever: whether it ended within the bound, the error it raised, and why
// a change it found in the journal is not finished.
struct Bounded {
    bool ended = false;
    bool failed = false;
    std::string said;
};

Bounded withinSeconds(int seconds, const std::function<std::string()>& work) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::string said;
        try {
            said = "+" + work();
        } catch (const RegistryError& e) {
            said = std::string("-") + e.what();
        }
        const ssize_t written = ::write(out[1], said.data(), said.size());
        ::_exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
    }
    ::close(out[1]);
    Bounded b;
    std::string said;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            b.ended = n == 0;
            break;
        }
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (!b.ended) ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    b.failed = !said.empty() && said[0] == '-';
    b.said = said.empty() ? said : said.substr(1);
    return b;
}

// The journal of a change cut short once it counted: the key Old goes, New
// gets a value and a key below it.
constexpr char kCountedJournal[] = "OVIXJRN1\nc\tOld\nv\tNew\t1\ns\t\tafter\nk\tNew\\Sub\nend\n";

// A registry holding Old (with a key below it) and Keep, and the journal of
// a change to it that its process did not finish.
void layOutCutShortChange(const std::string& reg) {
    {
        Registry r(reg);
        r.setString("Old", "", "before");
        r.setString("Old\\Deep", "", "before");
        r.setString("Keep", "", "kept");
    }
    std::ofstream(reg + "/.journal", std::ios::binary) << kCountedJournal;
}

// Every reading of a registry whose cut-short change (layOutCutShortChange)
// was made, in part or whole, finds it whole.
void expectChangeMade(const Registry& registry) {
    registry.reading([](const Registry& r) {
        EXPECT_FALSE(r.keyExists("Old"));
        EXPECT_FALSE(r.keyExists("Old\\Deep"));
        EXPECT_EQ(r.getString("Keep"), "kept");
        EXPECT_EQ(r.getString("New"), "after");
        EXPECT_TRUE(r.keyExists("New\\Sub"));
        EXPECT_EQ(r.subKeys(""), (std::vector<std::string>{"Keep", "New"}));
        EXPECT_EQ(r.subKeys("New"), std::vector<std::string>{"Sub"});
    });
}

// A registry whose journal holds a change that counts but cannot be made in
// the tree (reason says why): every reader finds the change as made
// (readsAsMade) and says why it is not finished, naming the registry's
// journal; a change is refused in the same words, and nothing is lost;
// mended (mend()), the next reader finishes it.
void expectReadAsMadeUntilMended(const std::string& reg, const char* reason,
                                 const std::function<void(const Registry&)>& readsAsMade,
                                 const std::function<bool()>& mend) {
    for (int reader = 0; reader < 2; ++reader) {
        Registry r(reg);
        readsAsMade(r);
        EXPECT_NE(r.unfinishedChange().find(reg + "/.journal"), std::string::npos) << r.unfinishedChange();
        EXPECT_NE(r.unfinishedChange().find(reason), std::string::npos) << r.unfinishedChange();
        try {
            r.setString("Other", "", "x");
            ADD_FAILURE() << "a change was made before the one that counts";
        } catch (const RegistryError& e) {
            EXPECT_NE(std::string(e.what()).find(reg + "/.journal"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
        readsAsMade(r);
    }
    ASSERT_TRUE(mend());
    Registry r(reg);
    readsAsMade(r);
    EXPECT_EQ(r.unfinishedChange(), "");
    EXPECT_TRUE(leftovers(reg).empty());
    r.setString("Other", "", "x");
    EXPECT_EQ(Registry(reg).getString("Other"), "x");
}

// A registry that cannot be written (readOnly() made it so) holding the
// journal of a change cut short is read as its journal leaves it until it is
// writable again (writable()).
void expectReadOnlyRegistryReadAsItsJournalLeavesIt(const std::string& reg, const char* reason,
                                                    const std::function<bool()>& readOnly,
                                                    const std::function<bool()>& writable) {
    layOutCutShortChange(reg);
    ASSERT_TRUE(readOnly());
    expectReadAsMadeUntilMended(reg, reason, expectChangeMade, writable);
}

}  // namespace

// A change that counts (its journal is written whole) but finds no room to be
// made in the tree: its maker is told that it counts, every reader finds it
// whole, as made, and says why it is not finished, naming the journal and the
// lack of room; no other change is made before it; once there is room, the
// next one to use the registry finishes it.
TEST_F(RegistryOnItsOwnDisk, AChangeThatFindsNoRoomIsReadAsMadeUntilThereIsRoom) {
    if (ranInTheChild()) return;
    const std::string reg = registryOnDisk(64 << 10);
    {
        Registry r(reg);
        r.setString("Gone", "", "before");
        r.setString("Kept", "", "before");
    }
    // A page for the journal, and one for the values of each of the keys:
    // the journal fits on the 64 KiB, the keys do not.
    constexpr int kKeys = 24;
    const auto readsAsMade = [&](const Registry& registry) {
        registry.reading([&](const Registry& r) {
            EXPECT_FALSE(r.keyExists("Gone"));
            EXPECT_EQ(r.getString("Kept"), "before");
            EXPECT_EQ(r.subKeys("New").size(), static_cast<std::size_t>(kKeys));
            for (int i = 0; i < kKeys; ++i)
                EXPECT_EQ(r.getString("New\\K" + std::to_string(i)), "value " + std::to_string(i)) << i;
        });
    };
    Registry writer(reg);
    EXPECT_NO_THROW(writer.transaction([](Registry& t) {
        t.deleteTree("Gone");
        for (int i = 0; i < kKeys; ++i) t.setString("New\\K" + std::to_string(i), "", "value " + std::to_string(i));
    }));
    EXPECT_NE(writer.unfinishedChange().find("No space left on device"), std::string::npos)
        << writer.unfinishedChange();
    expectReadAsMadeUntilMended(reg, "No space left on device", readsAsMade, [&] {
        registryOnDisk(1 << 20, true);
        return !HasFailure();
    });
}

// A read-only filesystem (a read-only bind mount, which holds root too).
TEST_F(RegistryOnItsOwnDisk, AReadOnlyRegistryIsReadAsItsJournalLeavesIt) {
    if (ranInTheChild()) return;
    std::string why;
    expectReadOnlyRegistryReadAsItsJournalLeavesIt(
        disk() + "/reg", "Read-only file system", [&] { return OvixTest::OwnNamespace::makeReadOnly(disk(), &why); },
        [&] {
            OvixTest::OwnNamespace::unmount(disk());
            return true;
        });
}

// A registry folder its user made read-only (mode 0500): the first reader can
// take part of the change's keys away (those in folders still writable), and
// every reader still finds the change whole. Root may write there all the
// same; the filesystem made read-only above holds root too.
TEST_F(RegistryTest, ARegistryFolderMadeReadOnlyIsReadAsItsJournalLeavesIt) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes to a folder of mode 0500 all the same";
    const std::string reg = dir();
    expectReadOnlyRegistryReadAsItsJournalLeavesIt(
        reg, "Permission denied", [&] { return ::chmod(reg.c_str(), 0500) == 0; },
        [&] { return ::chmod(reg.c_str(), 0700) == 0; });
}

// Odd files in a registry (left by hand, or by a tool that knows nothing of
// it): none makes a reader or a change wait, and each error names the file
// in the registry's folder and says what to do. A lock file is taken only
// when it is a regular file: a FIFO, a socket or a device the registry did
// not make, and a link leads to something else.
TEST_F(RegistryTest, OddFilesNeverWaitAndAreSaidWithTheirPlaceAndWhatToDo) {
    enum Outcome { kRefused, kDone, kReadAsMade };
    struct Case {
        std::string name;
        std::function<void(const std::string& reg)> lay;
        bool change;  // a change, else a reading
        Outcome outcome;
        const char* file;    // the file said, below the registry's folder
        const char* advice;  // what the error says to do
    };
    const auto fifo = [](const char* name) {
        return [name](const std::string& reg) {
            std::filesystem::remove(reg + "/" + name);
            ASSERT_EQ(::mkfifo((reg + "/" + name).c_str(), 0600), 0) << name;
        };
    };
    const auto folder = [](const char* name) {
        return [name](const std::string& reg) {
            ASSERT_TRUE(std::filesystem::create_directories(reg + "/" + name + "/inside")) << name;
        };
    };
    const auto lock = [](OvixTest::OddFile kind) {
        return [kind](const std::string& reg) { OvixTest::layOddFile(reg + "/.lock", kind); };
    };
    std::vector<Case> cases = {
        {".journal, a FIFO", fifo(".journal"), false, kRefused, ".journal", "move the file away"},
        {".journal, a FIFO, met by a change", fifo(".journal"), true, kRefused, ".journal", "move the file away"},
        {"a key's .values, a FIFO", fifo("K/.values"), false, kRefused, "K/.values", "move it away"},
        {"a key's .values.tmp left as a FIFO", fifo("K/.values.tmp"), true, kDone, nullptr, nullptr},
        {".journal, a folder", folder(".journal"), false, kRefused, ".journal", "move the file away"},
        {".journal, larger than any change",
         [](const std::string& reg) {
             std::ofstream(reg + "/.journal") << "OVIXJRN1\n";
             std::filesystem::resize_file(reg + "/.journal", Registry::kMaxChangeBytes + 1);
         },
         false, kRefused, ".journal", "move the file away"},
        {".journal.tmp, a folder, met by a change", folder(".journal.tmp"), true, kRefused, ".journal.tmp",
         "move it away"},
        {".journal.tmp, a folder, passed over by a reading", folder(".journal.tmp"), false, kDone, nullptr, nullptr},
        {"a file where a key should be", [](const std::string& reg) { std::ofstream(reg + "/K/Sub") << "x"; }, false,
         kRefused, "K/Sub", "move it away"},
        {"a journal that takes a file away as a key",
         [](const std::string& reg) {
             std::ofstream(reg + "/K/Sub") << "x";
             std::ofstream(reg + "/.journal", std::ios::trunc) << "OVIXJRN1\nc\tK\\Sub\nv\tK\t1\ns\tn\tv\nend\n";
         },
         false, kReadAsMade, "K/Sub", "move it away"},
        {"a journal that takes a file away as a key, met by a change",
         [](const std::string& reg) {
             std::ofstream(reg + "/K/Sub") << "x";
             std::ofstream(reg + "/.journal", std::ios::trunc) << "OVIXJRN1\nc\tK\\Sub\nv\tK\t1\ns\tn\tv\nend\n";
         },
         true, kRefused, "K/Sub", "move it away"},
        {"a key's .values, a folder, met by a journal that sets its values",
         [](const std::string& reg) {
             std::filesystem::remove(reg + "/K/.values");
             std::filesystem::create_directories(reg + "/K/.values/inside");
             std::ofstream(reg + "/.journal", std::ios::trunc) << "OVIXJRN1\nv\tK\t1\ns\tn\tv\nend\n";
         },
         false, kReadAsMade, "K/.values", "once that is mended"},
    };
    for (const OvixTest::OddFile kind : OvixTest::kOddFiles) {
        for (const bool change : {false, true})
            cases.push_back({std::string(".lock, ") + OvixTest::oddFileName(kind), lock(kind), change, kRefused,
                             ".lock", "move it away"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change ? "a change" : "a reading");
        SCOPED_TRACE(c.name);
        HostTest::TempDir place;
        const std::string reg = place.file("reg");
        Registry(reg).setString("K", "", "value");
        c.lay(reg);
        if (HasFatalFailure()) return;
        const Bounded b = withinSeconds(5, [&]() -> std::string {
            Registry r(reg);
            if (c.change) {
                r.setString("K", "n", "v");
                return {};
            }
            const auto n = r.getString("K", "n");
            const auto k = r.getString("K");
            (void)r.getString("K\\Sub");
            if (c.outcome == kReadAsMade && (n != "v" || k.has_value()))
                return "read as it was: " + r.unfinishedChange();
            return r.unfinishedChange();
        });
        if (!b.ended) {
            ADD_FAILURE() << "it waited for more than 5 s";
            continue;
        }
        EXPECT_FALSE(fs::exists(reg + "/K/.values.tmp")) << "a temporary value file is left";
        if (c.outcome == kDone) {
            EXPECT_FALSE(b.failed) << b.said;
            EXPECT_EQ(b.said, "");
            continue;
        }
        EXPECT_EQ(b.failed, c.outcome == kRefused) << b.said;
        EXPECT_NE(b.said.find(reg + "/" + c.file), std::string::npos) << b.said;
        EXPECT_NE(b.said.find(c.advice), std::string::npos) << b.said;
    }
}

// ---- what the programs say of a registry that cannot be written -------------

namespace {

HostTest::RunResult comreg(const std::string& reg, std::vector<std::string> args) {
    args.insert(args.begin(), {"--registry", reg});
    return HostTest::run(OVIX_COMREG, args);
}

// A login of loginctl-host with the test control registered in reg.
HostTest::RunResult login(const std::string& reg, const HostTest::TempDir& tmp) {
    const std::string password = tmp.write("pw", "S3cr3t-pw\n");
    ::chmod(password.c_str(), 0600);
    return HostTest::run(
        OVIX_LOGINCTL_HOST,
        {"--registry", reg, "connect", "127.0.0.1", "--user", "admin", "--password-file", password, "--hold", "0.1"},
        {HostTest::withoutLeakCheckAtExit()}, 60000);
}

std::size_t linesSaying(const std::string& text, const std::string& words) {
    std::size_t n = 0;
    for (const std::string& line : HostTest::lines(text)) n += line.find(words) != std::string::npos ? 1 : 0;
    return n;
}

// What comreg list says of the test control's registration: true when both
// its classes are listed.
bool listsTheControl(const HostTest::RunResult& list) {
    return list.exitCode == 0 && linesSaying(list.out, kControlProgId) == 1 && linesSaying(list.out, kPageProgId) == 1;
}

// A registration refused by a registry that cannot be written is said with
// the registry's reason, not as a step of the module's; the registration
// before it stays, for comreg list and a login alike.
void expectRefusedWithTheRegistrysReason(const std::string& reg, const HostTest::TempDir& tmp, const char* reason) {
    for (const char* command : {"register", "unregister"}) {
        const HostTest::RunResult refused = comreg(reg, {command, OVIX_TESTCONTROL});
        EXPECT_EQ(refused.exitCode, 1) << command << ": " << refused.err;
        EXPECT_EQ(HostTest::lines(refused.err).size(), 1u) << refused.err;
        EXPECT_EQ(linesSaying(refused.err, reason), 1u) << command << ": " << refused.err;
        EXPECT_EQ(refused.err.find("its type library"), std::string::npos) << refused.err;
        const HostTest::RunResult list = comreg(reg, {"list"});
        EXPECT_TRUE(listsTheControl(list)) << list.out << list.err;
        EXPECT_EQ(list.err, "");
        const HostTest::RunResult login = ::login(reg, tmp);
        EXPECT_EQ(login.exitCode, 0) << login.out << login.err;
    }
}

}  // namespace

// The registry on a filesystem of 64 KiB: the registration's journal fits,
// its keys do not. comreg says that it registered, and, once, why the change
// is not finished; comreg list and a login find the registration whole and
// say the same once; an unregistration is refused until the registration is
// finished; once there is room, the next use finishes it. On a full disk the
// journal itself cannot be written: the registration is refused for lack of
// room, and the one before it stays.
TEST_F(RegistryOnItsOwnDisk, ComregAndLoginsOnAFullDiskSayWhatTheRegistryHolds) {
    if (ranInTheChild()) return;
    const std::string reg = registryOnDisk(64 << 10);
    const std::string module = fs::canonical(OVIX_TESTCONTROL);
    const std::string pending = reg + "/.journal";

    const HostTest::RunResult registered = comreg(reg, {"register", OVIX_TESTCONTROL});
    EXPECT_EQ(registered.exitCode, 0) << registered.err;
    EXPECT_EQ(registered.out, "comreg: registered " + module + "\n");
    EXPECT_EQ(HostTest::lines(registered.err).size(), 1u) << registered.err;
    EXPECT_EQ(linesSaying(registered.err, pending), 1u) << registered.err;
    EXPECT_EQ(linesSaying(registered.err, "No space left on device"), 1u) << registered.err;
    for (int reader = 0; reader < 2; ++reader) {
        const HostTest::RunResult list = comreg(reg, {"list"});
        EXPECT_TRUE(listsTheControl(list)) << list.out << list.err;
        EXPECT_EQ(HostTest::lines(list.err).size(), 1u) << list.err;
        EXPECT_EQ(linesSaying(list.err, pending), 1u) << list.err;
        const HostTest::RunResult loggedIn = login(reg, tmp);
        EXPECT_EQ(loggedIn.exitCode, 0) << loggedIn.out << loggedIn.err;
        EXPECT_EQ(linesSaying(loggedIn.err, pending), 1u) << loggedIn.err;
    }
    const HostTest::RunResult unregistered = comreg(reg, {"unregister", OVIX_TESTCONTROL});
    EXPECT_EQ(unregistered.exitCode, 1) << unregistered.err;
    EXPECT_EQ(HostTest::lines(unregistered.err).size(), 1u) << unregistered.err;
    EXPECT_EQ(linesSaying(unregistered.err, "No space left on device"), 1u) << unregistered.err;
    EXPECT_TRUE(listsTheControl(comreg(reg, {"list"})));

    registryOnDisk(1 << 20, true);
    const HostTest::RunResult finished = comreg(reg, {"list"});
    EXPECT_TRUE(listsTheControl(finished)) << finished.out << finished.err;
    EXPECT_EQ(finished.err, "");
    EXPECT_TRUE(leftovers(reg).empty());
    EXPECT_TRUE(registrationFound(Registry(reg)).whole()) << registrationFound(Registry(reg)).missing;

    // The disk filled up to its last byte.
    {
        std::ofstream filler(disk() + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {}
    }
    expectRefusedWithTheRegistrysReason(reg, tmp, "No space left on device");
    EXPECT_TRUE(leftovers(reg).empty());
    fs::remove(disk() + "/filler");
    EXPECT_EQ(comreg(reg, {"unregister", OVIX_TESTCONTROL}).exitCode, 0);
    EXPECT_TRUE(registrationFound(Registry(reg)).none());
}

// A read-only registry (a read-only filesystem, which holds root too): a
// registration is refused as such, and the one before it is still read.
TEST_F(RegistryOnItsOwnDisk, ComregRefusedByAReadOnlyRegistrySaysSo) {
    if (ranInTheChild()) return;
    std::string why;
    const std::string reg = disk() + "/reg";
    ASSERT_EQ(comreg(reg, {"register", OVIX_TESTCONTROL}).exitCode, 0);
    ASSERT_TRUE(OvixTest::OwnNamespace::makeReadOnly(disk(), &why)) << why;
    expectRefusedWithTheRegistrysReason(reg, tmp, "Read-only file system");
}

// The same with a registry folder its user made read-only (mode 0500). Root
// may write there all the same; the filesystem made read-only above holds
// root too.
TEST_F(RegistryTest, ComregRefusedByARegistryFolderMadeReadOnlySaysSo) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes to a folder of mode 0500 all the same";
    const std::string reg = dir();
    ASSERT_EQ(comreg(reg, {"register", OVIX_TESTCONTROL}).exitCode, 0);
    ASSERT_EQ(::chmod(reg.c_str(), 0500), 0);
    expectRefusedWithTheRegistrysReason(reg, tmp, "Permission denied");
    ::chmod(reg.c_str(), 0700);
}
