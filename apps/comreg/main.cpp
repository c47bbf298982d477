// comreg: registers in-process modules in the COM-lite registry and shows
// what is registered.
//
//   comreg [--registry DIR] register MODULE.so
//   comreg [--registry DIR] unregister MODULE.so
//   comreg [--registry DIR] query PROGID
//   comreg [--registry DIR] list
//
// Exit status: 0 done, 1 the module's registration failed, the module to
// unregister is not registered or the ProgID is not registered (one line on
// standard error), 2 wrong usage, or a module or registry directory named
// that cannot be used (list: one that does not exist; the default registry
// before the first registration lists nothing, with a note on standard
// error). A module registers or unregisters as one change of the registry:
// SIGINT, SIGTERM or SIGHUP while it runs let it finish (whole), its outcome
// is said, and comreg then ends as the signal asks (130, 143, 129).

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "apps/common/CommandLine.h"
#include "apps/common/Signals.h"
#include "platform/CrashReport.h"
#include "platform/com/Base.h"
#include "platform/com/Loader.h"
#include "platform/com/Registration.h"
#include "platform/com/Registry.h"

namespace {

using namespace Ovix::Com;
using Ovix::Apps::printError;

const char kProgram[] = "comreg";

// What went wrong in a registration, as the user reads it; the result code
// itself with --verbose. Registration results share numbers with the
// connection-point codes; here they mean the registration steps.
std::string registrationFailure(HRESULT hr) {
    if (hr == SELFREG_E_TYPELIB) return "its type library could not be registered";
    if (hr == SELFREG_E_CLASS) return "its classes could not be registered";
    if (hr == REGDB_E_WRITEREGDB) return "the registry cannot be written";
    if (hr == E_INVALIDARG) return "it names keys the registry does not take";
    return "the module reported a failure";
}

std::string registrationResultName(HRESULT hr) {
    if (hr == SELFREG_E_TYPELIB) return "SELFREG_E_TYPELIB";
    if (hr == SELFREG_E_CLASS) return "SELFREG_E_CLASS";
    return hresultName(hr);
}

// Says, once, why a change that the registry's journal holds is not
// finished, when registry met one.
void sayUnfinished(const Registry& registry) {
    if (!registry.unfinishedChange().empty()) Ovix::Apps::printWarning(kProgram, registry.unfinishedChange());
}

// Says how a registration (command "register" or "unregister") of the module
// at resolved, loaded as asWritten, ended; its exit status. error: why the
// module could not be loaded, or why the registry failed its change.
int registrationOutcome(const std::string& command, const std::string& resolved, const std::string& asWritten,
                        HRESULT hr, const std::string& error, bool verbose) {
    if (command == "unregister" && hr == S_FALSE) {
        printError(kProgram, "unregister " + resolved + ": the module is not registered");
        return Ovix::Apps::kExitFailed;
    }
    if (failed(hr)) {
        // A module that cannot be loaded at all says why in error, which the
        // linker starts with the module's path: named once.
        std::string why = error.empty() ? registrationFailure(hr) : error;
        for (const std::string& path : {asWritten, resolved}) {
            if (why.rfind(path + ": ", 0) == 0) {
                why.erase(0, path.size() + 2);
                break;
            }
        }
        std::string what = command + " " + resolved + " failed: " + why;
        if (verbose) what += " (" + registrationResultName(hr) + ")";
        printError(kProgram, what);
        // A file that is no module (it does not load, or has no entry) is
        // one that cannot be used; a module whose registration failed is a
        // failure.
        return hr == CO_E_DLLNOTFOUND || hr == CO_E_ERRORINDLL ? Ovix::Apps::kExitUsage : Ovix::Apps::kExitFailed;
    }
    std::printf("%s: %sed %s\n", kProgram, command.c_str(), resolved.c_str());
    return Ovix::Apps::finishOutput(kProgram, Ovix::Apps::kExitOk);
}

int runRegistration(const std::string& command, const std::string& module, bool verbose) {
    char resolved[PATH_MAX];
    if (::realpath(module.c_str(), resolved) == nullptr) {
        printError(kProgram, module + ": " + std::strerror(errno));
        return Ovix::Apps::kExitUsage;
    }
    struct stat st {};
    if (::stat(resolved, &st) == 0 && !S_ISREG(st.st_mode)) {
        printError(kProgram, module + ": not a module file");
        return Ovix::Apps::kExitUsage;
    }
    // The registry first, and its lock, which the module's writes wait for as
    // well: a module reports only that a step failed, not why.
    try {
        Registry registry;
        try {
            registry.transaction([](Registry&) {});
        } catch (const RegistryError& e) {
            printError(kProgram, e.what());
            return Ovix::Apps::kExitFailed;
        }
    } catch (const RegistryError& e) {
        printError(kProgram, e.what());
        return Ovix::Apps::kExitUsage;
    }
    // Loaded by its path as written, so that every link on the way is
    // checked, not only the file the links lead to now.
    std::error_code ec;
    const std::string asWritten = std::filesystem::absolute(module, ec).string();
    if (ec) {
        printError(kProgram, module + ": " + ec.message());
        return Ovix::Apps::kExitUsage;
    }
    std::string error;
    HRESULT hr = S_OK;
    {
        // A signal does not cut the module's change short (it is made whole
        // or not at all in any case): the outcome is said, then the program
        // ends as the signal asks.
        const Ovix::Apps::DeferredSignals deferred;
        takeRegistryFailure();
        hr = command == "register" ? registerServer(asWritten, &error) : unregisterServer(asWritten, &error);
    }
    // The module answers with a result code only; why the registry failed
    // its change (no room, a registry that cannot be written) comes from the
    // registry.
    if (const std::string why = takeRegistryFailure(); failed(hr) && error.empty()) error = why;
    const int status = registrationOutcome(command, resolved, asWritten, hr, error, verbose);
    // A change that counts but could not be finished is what the registry
    // holds now: said once.
    try {
        const Registry registry;
        registry.reading([](const Registry&) {});
        sayUnfinished(registry);
    } catch (const RegistryError&) {
        // The outcome is said; what the registry holds can be asked of list.
    }
    if (const int signal = Ovix::Apps::DeferredSignals::received(); signal != 0) Ovix::Apps::endBySignal(signal);
    return status;
}

std::string notRegistered(const std::string& progId) {
    return "ProgID not registered: " + progId +
           " (register its module first, e.g. comreg register PATH/libtolvaris_login.so)";
}

// A registry to read: null when it does not exist (it holds nothing, and is
// not made by reading); throws a RegistryError when it cannot be opened.
std::unique_ptr<Registry> openToRead() {
    const std::string directory = defaultRegistryDirectory();
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0 && errno == ENOENT) return nullptr;
    return std::make_unique<Registry>(directory);
}

// Every registered class, one a line: ProgID, CLSID and module. named: the
// user named the registry (--registry, OVIX_COM_REGISTRY), so that one that
// does not exist is a folder named that cannot be used; the default one is
// made by the first registration, and holds nothing before.
int runList(bool named) {
    std::unique_ptr<Registry> registry;
    try {
        registry = openToRead();
    } catch (const RegistryError& e) {
        printError(kProgram, e.what());
        return Ovix::Apps::kExitUsage;
    }
    if (!registry) {
        const std::string missing = "there is no registry at " + defaultRegistryDirectory();
        if (named) {
            printError(kProgram, missing);
            return Ovix::Apps::kExitUsage;
        }
        std::fprintf(stderr, "%s: nothing is registered: %s yet\n", kProgram, missing.c_str());
        return Ovix::Apps::finishOutput(kProgram, Ovix::Apps::kExitOk);
    }
    try {
        for (const std::string& key : registry->subKeys("CLSID")) {
            const auto clsid = Guid::parse(key);
            if (!clsid) continue;
            const auto info = readClassInfo(*registry, *clsid);
            if (!info) continue;
            std::printf("%s  %s  %s\n", info->progId.empty() ? "-" : info->progId.c_str(), clsid->toString().c_str(),
                        info->modulePath.c_str());
        }
    } catch (const RegistryError& e) {
        printError(kProgram, e.what());
        return Ovix::Apps::kExitFailed;
    }
    sayUnfinished(*registry);
    return Ovix::Apps::finishOutput(kProgram, Ovix::Apps::kExitOk);
}

int runQuery(const std::string& progId) {
    std::unique_ptr<Registry> opened;
    try {
        opened = openToRead();
    } catch (const RegistryError& e) {
        printError(kProgram, e.what());
        return Ovix::Apps::kExitUsage;
    }
    if (!opened) {
        printError(kProgram, notRegistered(progId));
        return Ovix::Apps::kExitFailed;
    }
    try {
        Registry& registry = *opened;
        const auto clsid = clsidFromProgId(registry, progId);
        const auto info = clsid ? readClassInfo(registry, *clsid) : std::nullopt;
        sayUnfinished(registry);
        if (!clsid) {
            printError(kProgram, notRegistered(progId));
            return Ovix::Apps::kExitFailed;
        }
        if (!info) {
            printError(kProgram, progId + " names " + clsid->toString() + ", which is not registered");
            return Ovix::Apps::kExitFailed;
        }
        std::printf("ProgID          %s\n", progId.c_str());
        std::printf("CLSID           %s\n", clsid->toString().c_str());
        std::printf("Type name       %s\n", info->typeName.c_str());
        std::printf("InprocServer32  %s\n", info->modulePath.c_str());
        std::printf("ThreadingModel  %s\n", info->threadingModel.c_str());
        std::printf("Control         %s\n", info->control ? "yes" : "no");
        if (info->miscStatus) std::printf("MiscStatus      0x%08X\n", *info->miscStatus);
        if (info->typeLib)
            std::printf("TypeLib         %s %s\n", info->typeLib->toString().c_str(), info->typeLibVersion.c_str());
        for (const Guid& cat : info->implementedCategories) {
            const auto desc = categoryDescription(registry, cat);
            std::printf("Category        %s %s\n", cat.toString().c_str(), desc ? desc->c_str() : "");
        }
        return Ovix::Apps::finishOutput(kProgram, Ovix::Apps::kExitOk);
    } catch (const RegistryError& e) {
        printError(kProgram, e.what());
        return Ovix::Apps::kExitFailed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Ovix::Platform::installCrashSignalHandlers();
    Ovix::Apps::setUpProgramSignals();
    CLI::App app("Registers in-process control modules in the class registry and shows what is registered.",
                 kProgram);
    Ovix::Apps::setUpCommandLine(app);
    std::string registry;
    bool verbose = false;
    Ovix::Apps::addRegistryOption(app, registry);
    app.add_flag("-v,--verbose", verbose, "Add the result codes to error messages");
    app.require_subcommand(1);
    std::string module, progId;
    CLI::App* reg = app.add_subcommand("register", "Load MODULE and call its DllRegisterServer");
    reg->add_option("MODULE", module, "The module (.so)")->required();
    CLI::App* unreg = app.add_subcommand("unregister", "Load MODULE and call its DllUnregisterServer");
    unreg->add_option("MODULE", module, "The module (.so)")->required();
    CLI::App* query = app.add_subcommand("query", "Print the class registered under PROGID");
    query->add_option("PROGID", progId, "The ProgID")
        ->required()
        ->check(CLI::Validator(
            [](const std::string& value) -> std::string {
                if (value.empty()) return "needs a ProgID";
                return isValidKeyName(value) ? std::string() : "not a ProgID: " + value;
            },
            ""));
    CLI::App* list = app.add_subcommand("list", "Print every registered class: ProgID, CLSID and module, one a line");
    if (const int status = Ovix::Apps::parseCommandLine(app, argc, argv); status >= 0) return status;
    const char* fromEnvironment = std::getenv("OVIX_COM_REGISTRY");
    const bool named = !registry.empty() || (fromEnvironment != nullptr && *fromEnvironment != 0);
    if (!registry.empty()) {
        // Set before any module is loaded: modules find the registry through
        // the environment, as this program does.
        ::setenv("OVIX_COM_REGISTRY", registry.c_str(), 1);
    }
    if (*query) return runQuery(progId);
    if (*list) return runList(named);
    return runRegistration(*reg ? "register" : "unregister", module, verbose);
}
