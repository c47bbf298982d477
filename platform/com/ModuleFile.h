#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A module file as the dynamic linker will take it, read before the linker
// sees it: the places it sends the linker to for the libraries it needs, and
// whether everything the linker reads, writes or calls through what the file
// says lies where it must.

namespace Ovix::Com {

// A string of a module's dynamic section that leads the linker to files: a
// run path (folders to search, ':' between them) or the name of a library.
struct ModuleLibraryEntry {
    const char* tag = "";  // "RUNPATH", "RPATH", "NEEDED", "AUXILIARY" or "FILTER"
    bool runPath = false;  // the text lists folders (RUNPATH, RPATH)
    std::string text;
};

// Reads the module file open at fd, of size bytes, as the system's dynamic
// linker (glibc's, of x86-64) maps, links and starts a shared object, and
// checks every place it would go through on the way: the program headers
// and the loaded segments against the file (inside it, page-congruent, in
// order without sharing a page, no larger in the file than in memory), the
// program headers, notes and thread-local data it reads from the loaded
// module, the part it makes read-only after relocation, the dynamic section
// and the tables it leads to (strings, symbols, hash table, versions,
// relocations), each inside the loaded segments that may hold it, every
// relocation writing inside a writable segment and outside what the linker
// reads, and every function it calls (resolvers, init and fini functions)
// inside an executable segment. A file that is no ELF file of this machine's
// class, byte order and processor, or no shared object, is left to the
// linker, which refuses it before it reads more than its program headers.
//
// entries: the run paths and library names of its dynamic section. False,
// with what is wrong in error (one line), when something the linker would
// follow lies outside the part it must lie in, is not what the linker
// expects, or the file cannot be read.
bool readModuleFile(int fd, std::uint64_t size, std::vector<ModuleLibraryEntry>& entries, std::string& error);

// Text read from a module file, or the linker's own message that quotes it,
// as a message says it: on the message's one line, each control character a
// '?'.
std::string shownText(std::string text);

}  // namespace Ovix::Com
