#pragma once

namespace Ovix {

class G2String;

// Writes a crash report (backtrace, thread id, tag) into the private crash
// report directory. Never throws; safe to call while handling a failure.
void writeCrashDump(const G2String& tag);

// Same with a narrow UTF-8 tag; usable where no G2String can be built.
void writeCrashDump(const char* tagUtf8);

} // namespace Ovix
