// libFuzzer target: arbitrary bytes as a module file, which the loader reads
// and checks as the dynamic linker would map, link and start it (program
// headers, segments, dynamic section, strings, symbols, hash table, versions,
// relocations, init and fini functions) before the linker sees the file. Each
// input replaces the file, which is read through its descriptor as the loader
// reads it. A damaged file may only be refused with a reason in one line;
// nothing may crash or run on without bound. The seeds are small modules as
// a linker makes them (thread-local data, a resolver, packed and counted
// relative relocations, both hash tables, run paths).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "platform/OwnedDescriptor.h"
#include "platform/com/ModuleFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    static const std::string path = OvixFuzz::privateFolder() + "/module.so";
    if (!OvixFuzz::writeWhole(path, data, size)) return 0;
    Ovix::Platform::OwnedDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0) return 0;
    std::vector<Ovix::Com::ModuleLibraryEntry> entries;
    std::string error;
    if (!Ovix::Com::readModuleFile(file.get(), static_cast<std::uint64_t>(st.st_size), entries, error)) {
        // A refusal says why, in one line.
        if (error.empty() || error.find('\n') != std::string::npos || !entries.empty()) std::abort();
    }
    return 0;
}
