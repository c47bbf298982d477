#pragma once
// One line of diagnostics for the person running the program: why a stored
// file was not used, what was refused. Lines go to standard error unless a
// sink was set (tests, hosts that keep a log of their own). Never give a line
// a password, token or key.

#include <cstddef>
#include <string_view>

namespace Ovix::Platform {

// Receives one line without its line end; called on the thread that logs.
using LogSink = void (*)(std::string_view line);

// Writes "ovix: <line>\n" to standard error, or hands the line to the sink.
void logLine(std::string_view line);

// Replaces the sink for the whole process and returns the one before (null:
// standard error).
LogSink setLogSink(LogSink sink);

}  // namespace Ovix::Platform
