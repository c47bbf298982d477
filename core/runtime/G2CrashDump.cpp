#include "core/runtime/G2CrashDump.h"

#include <new>

#include <string>

#include "core/text/G2String.h"
#include "platform/CrashReport.h"

namespace Ovix {

void writeCrashDump(const G2String& name) {
    try {
        const std::string utf8 = utf16ToUtf8(name.str());
        Platform::writeCrashReport(utf8.c_str());
    } catch (const std::bad_alloc&) {
        // Out of memory while converting: still count the attempt.
        Platform::writeCrashReport("");
    }
}

void writeCrashDump(const char* nameUtf8) { Platform::writeCrashReport(nameUtf8 != nullptr ? nameUtf8 : ""); }

void setCrashDumpDirectory(const char* dirUtf8) { Platform::setCrashReportDirectory(dirUtf8); }

}  // namespace Ovix
