// comreg: registers in-process modules in the COM-lite registry and shows
// what is registered.
//
//   comreg [--registry DIR] register MODULE.so
//   comreg [--registry DIR] unregister MODULE.so
//   comreg [--registry DIR] query PROGID
//
// Exit status: 0 done, 1 the module's registration failed or the ProgID is
// not registered (one line on standard error), 2 wrong usage.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/CrashReport.h"
#include "platform/com/Base.h"
#include "platform/com/Loader.h"
#include "platform/com/Registration.h"
#include "platform/com/Registry.h"

namespace {

using namespace Ovix::Com;

const char kProgram[] = "comreg";

const char kUsage[] =
    "usage: comreg [--registry DIR] register MODULE.so\n"
    "       comreg [--registry DIR] unregister MODULE.so\n"
    "       comreg [--registry DIR] query PROGID\n"
    "\n"
    "register    loads the module and calls its DllRegisterServer\n"
    "unregister  loads the module and calls its DllUnregisterServer\n"
    "query       prints the class registered under PROGID\n"
    "\n"
    "--registry DIR  the registry directory (default: $OVIX_COM_REGISTRY, else\n"
    "                ${XDG_DATA_HOME:-~/.local/share}/ovix/com-registry)\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 wrong usage.\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Registration results share numbers with the connection-point codes; here
// they mean the registration steps.
std::string registrationResultName(HRESULT hr) {
  if (hr == SELFREG_E_TYPELIB) return "SELFREG_E_TYPELIB";
  if (hr == SELFREG_E_CLASS) return "SELFREG_E_CLASS";
  return hresultName(hr);
}

int runRegistration(const std::string& command, const std::string& module) {
  char resolved[PATH_MAX];
  if (::realpath(module.c_str(), resolved) == nullptr) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, module.c_str(), std::strerror(errno));
    return 1;
  }
  std::string error;
  const HRESULT hr = command == "register" ? registerServer(resolved, &error)
                                           : unregisterServer(resolved, &error);
  if (failed(hr)) {
    std::fprintf(stderr, "%s: %s %s failed: %s%s%s\n", kProgram, command.c_str(), resolved,
                 registrationResultName(hr).c_str(), error.empty() ? "" : ": ", error.c_str());
    return 1;
  }
  std::printf("%s: %sed %s\n", kProgram, command.c_str(), resolved);
  return 0;
}

int runQuery(const std::string& progId) {
  try {
    Registry registry;
    const auto clsid = clsidFromProgId(registry, progId);
    if (!clsid) {
      std::fprintf(stderr, "%s: ProgID not registered: %s\n", kProgram, progId.c_str());
      return 1;
    }
    const auto info = readClassInfo(registry, *clsid);
    if (!info) {
      std::fprintf(stderr, "%s: %s names %s, which is not registered\n", kProgram,
                   progId.c_str(), clsid->toString().c_str());
      return 1;
    }
    std::printf("ProgID          %s\n", progId.c_str());
    std::printf("CLSID           %s\n", clsid->toString().c_str());
    std::printf("Type name       %s\n", info->typeName.c_str());
    std::printf("InprocServer32  %s\n", info->modulePath.c_str());
    std::printf("ThreadingModel  %s\n", info->threadingModel.c_str());
    std::printf("Control         %s\n", info->control ? "yes" : "no");
    if (info->miscStatus) std::printf("MiscStatus      0x%08X\n", *info->miscStatus);
    if (info->typeLib)
      std::printf("TypeLib         %s %s\n", info->typeLib->toString().c_str(),
                  info->typeLibVersion.c_str());
    for (const Guid& cat : info->implementedCategories) {
      const auto desc = categoryDescription(registry, cat);
      std::printf("Category        %s %s\n", cat.toString().c_str(), desc ? desc->c_str() : "");
    }
    return 0;
  } catch (const RegistryError& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Ovix::Platform::installCrashSignalHandlers();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--registry") {
      if (i + 1 >= argc || argv[i + 1][0] == 0) return usage();
      // Set before any module is loaded: modules find the registry through
      // the environment, as this program does.
      ::setenv("OVIX_COM_REGISTRY", argv[++i], 1);
      continue;
    }
    if (a.size() > 1 && a[0] == '-') return usage();
    args.push_back(a);
  }
  if (args.size() != 2) return usage();
  if (args[0] == "register" || args[0] == "unregister") return runRegistration(args[0], args[1]);
  if (args[0] == "query") return runQuery(args[1]);
  return usage();
}
