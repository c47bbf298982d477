#pragma once

namespace Ovix {

class G2String;

// Writes a crash report (backtrace, thread id, name) into the private crash
// report directory, named "<exe>.<name>.<YYYYMMDDhhmmss>_<n>.dmp" with the
// characters \ / : * ? " < > | of the name replaced by '_' and n a
// process-wide counter (see platform/CrashReport.h). Never throws and never
// reports a failure: it is called while something has already gone wrong.
void writeCrashDump(const G2String& name);

// Same with a narrow UTF-8 name (null counts as empty).
void writeCrashDump(const char* nameUtf8);

// Chooses the directory for crash reports (UTF-8); null or empty restores the
// default ($OVIX_CRASH_DIR, else a private folder under the XDG state
// directory, else under $TMPDIR).
void setCrashDumpDirectory(const char* dirUtf8);

} // namespace Ovix
