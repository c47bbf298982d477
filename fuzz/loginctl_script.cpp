// libFuzzer target: arbitrary bytes as a loginctl-host script, read the way
// the program reads one (lines, words, quoted text with its escapes,
// arguments, durations and every command's form) without running it. A
// script the reader refuses gets its message; nothing may crash.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "apps/loginctl-host/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string error;
    LoginCtlHost::checkScript(in, "fuzz", error);
    return 0;
}
