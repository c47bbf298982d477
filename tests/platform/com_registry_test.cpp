// The file-backed registry and the registration layout.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/com/Registration.h"
#include "platform/com/Registry.h"
#include "platform/testcontrol/HostTestSupport.h"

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
    constexpr uid_t kNobody = 65534;
    // A folder, or a link with its text (below the test's folder).
    struct Part {
        const char* path;
        const char* link;  // null for a folder
        mode_t mode;       // a folder's
        bool theirs;       // belongs to another user
    };
    struct Case {
        const char* name;
        std::vector<Part> parts;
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
        for (const Part& p : k.parts) {
            const std::string path = place.file(p.path);
            if (p.link == nullptr) {
                ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
            } else {
                const std::string text = (p.link[0] == '/' ? place.path() : std::string()) + p.link;
                ASSERT_EQ(::symlink(text.c_str(), path.c_str()), 0);
            }
        }
        for (const Part& p : k.parts) {
            const std::string path = place.file(p.path);
            ASSERT_EQ(p.link == nullptr ? ::chmod(path.c_str(), p.mode) : 0, 0);
            ASSERT_EQ(p.theirs ? ::lchown(path.c_str(), kNobody, static_cast<gid_t>(-1)) : 0, 0);
        }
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
    // Another class unregistering under the same ProgID leaves it alone.
    EXPECT_EQ(unregisterClass(r, kLib, "Shared.ProgId"), S_OK);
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
