#pragma once
#include <string>

// Text crash reports. Linux has no minidump service, so a "dump" is a small
// text file holding the report's name, the process and thread, the local time,
// a backtrace and (for a fatal signal) the signal and a few registers. Heap
// contents are never written: a report must not carry passwords or keys.
//
// File name: "<exe>.<name>.<YYYYMMDDhhmmss>_<n>.dmp" where <exe> is the file
// name of the running executable, <name> the report name with each of the
// characters \ / : * ? " < > | replaced by '_', and <n> a process-wide counter
// that moves by one for every report attempted (also one that fails).
//
// Directory, first that applies: the one given to setCrashReportDirectory,
// $OVIX_CRASH_DIR, $XDG_STATE_HOME/ovix/crash, $HOME/.local/state/ovix/crash,
// $TMPDIR/ovix-crash-<uid> (or /tmp/ovix-crash-<uid>). Missing folders are made
// with mode 0700; the directory must be a real directory owned by this user
// and closed to group and others, else nothing is written. Files are 0600.
//
// Every failure is silent: the caller is already handling a failure.

namespace Ovix::Platform {

// Sets the report directory for this process; null or empty restores the
// default chain above.
void setCrashReportDirectory(const char* dir);

// The directory reports go to now (resolved, not created).
std::string crashReportDirectory();

// Writes one report. name: UTF-8 report name (may be null = empty); message:
// optional extra UTF-8 text for the body. Returns the full path of the file
// written, or the empty string when nothing was written.
std::string writeCrashReport(const char* name, const char* message = nullptr);

// Installs handlers for SIGSEGV, SIGBUS, SIGFPE and SIGILL that write a
// report (named after the signal, with the faulting address and registers)
// and then let the signal take its default action. For programs only: a
// library must never take over the signal handling of the process that
// hosts it. Also gives the calling thread an alternate signal stack so a
// stack overflow on it can still be reported.
void installCrashSignalHandlers();

}  // namespace Ovix::Platform
