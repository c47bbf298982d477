#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What a module file tells the dynamic linker about the libraries it needs,
// read from its dynamic section before the module is loaded.

namespace Ovix::Com {

// A string of a module's dynamic section that leads the linker to files: a
// run path (folders to search, ':' between them) or the name of a library.
struct ModuleLibraryEntry {
    const char* tag = "";  // "RUNPATH", "RPATH", "NEEDED", "AUXILIARY" or "FILTER"
    bool runPath = false;  // the text lists folders (RUNPATH, RPATH)
    std::string text;
};

// Reads the run paths and library names of the module file open at fd, of
// size bytes, from its dynamic section as the linker finds it: through the
// program headers, each address read from the segment loaded there. A file
// that is no ELF file of this machine's class and byte order has none (the
// linker does not load it), nor has one without a dynamic section. False,
// with what is wrong in error, when an offset, size or string read from the
// file lies outside it or outside the part it must lie in, or the file
// cannot be read.
bool readModuleLibraryEntries(int fd, std::uint64_t size, std::vector<ModuleLibraryEntry>& entries, std::string& error);

}  // namespace Ovix::Com
