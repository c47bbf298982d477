#include "platform/com/ModuleFile.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

#include <elf.h>
#include <endian.h>
#include <unistd.h>

namespace Ovix::Com {

namespace {

// The ELF class and byte order of this machine: the only ones its linker loads.
#if UINTPTR_MAX > 0xffffffffu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Dyn = Elf64_Dyn;
constexpr unsigned char kClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
using Dyn = Elf32_Dyn;
constexpr unsigned char kClass = ELFCLASS32;
#endif
#if __BYTE_ORDER == __LITTLE_ENDIAN
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

// Entries of a dynamic section read at most (a real one has a few dozen),
// entries read at a time, and the bytes of library names read at most.
constexpr std::uint64_t kMaxDynamicEntries = 1 << 16;
constexpr std::size_t kDynamicChunk = 64;
constexpr std::uint64_t kMaxStringBytes = 64 * 1024;

// Bytes of the file, each read checked against its size.
class FileBytes {
public:
    FileBytes(int fd, std::uint64_t size, std::string& error) : fd_(fd), size_(size), error_(error) {}

    // Whether count bytes at offset lie inside the file.
    bool holds(std::uint64_t offset, std::uint64_t count) const { return offset <= size_ && count <= size_ - offset; }

    // Reads count bytes at offset, which the caller has checked with holds.
    bool read(std::uint64_t offset, void* out, std::size_t count) {
        auto* to = static_cast<unsigned char*>(out);
        while (count > 0) {
            const ssize_t n = ::pread(fd_, to, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? std::string("cannot read it: ") + std::strerror(errno) : "it was cut short while read";
                return false;
            }
            to += n;
            offset += static_cast<std::uint64_t>(n);
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool fail(const std::string& what) {
        error_ = "damaged ELF file: " + what;
        return false;
    }

private:
    int fd_;
    std::uint64_t size_;
    std::string& error_;
};

// Where the bytes at an address of the loaded module come from in the file:
// their offset and how many bytes of the same segment follow in the file.
struct FileSpan {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The span of the file the linker maps at address, from the last loaded
// segment that holds it among its bytes from the file (a later segment is
// mapped over an earlier one). None when no segment does.
std::optional<FileSpan> spanAt(const std::vector<Phdr>& loads, std::uint64_t address) {
    std::optional<FileSpan> span;
    for (const Phdr& p : loads) {
        if (address < p.p_vaddr || address - p.p_vaddr >= p.p_filesz) continue;
        const std::uint64_t into = address - p.p_vaddr;
        span = FileSpan{p.p_offset + into, p.p_filesz - into};
    }
    return span;
}

struct TagName {
    std::int64_t tag;
    const char* name;
    bool runPath;
};

constexpr TagName kLibraryTags[] = {
    {DT_RUNPATH, "RUNPATH", true},      {DT_RPATH, "RPATH", true},    {DT_NEEDED, "NEEDED", false},
    {DT_AUXILIARY, "AUXILIARY", false}, {DT_FILTER, "FILTER", false},
};

const TagName* libraryTag(std::int64_t tag) {
    for (const TagName& t : kLibraryTags)
        if (t.tag == tag) return &t;
    return nullptr;
}

// readModuleLibraryEntries, into entries as they are read.
bool readEntries(int fd, std::uint64_t size, std::vector<ModuleLibraryEntry>& entries, std::string& error) {
    FileBytes file(fd, size, error);
    Ehdr header{};
    if (!file.holds(0, EI_NIDENT)) return true;
    if (!file.read(0, &header, EI_NIDENT)) return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kClass ||
        header.e_ident[EI_DATA] != kByteOrder) {
        return true;
    }
    if (!file.holds(0, sizeof header)) return file.fail("its header is cut short");
    if (!file.read(0, &header, sizeof header)) return false;
    if (header.e_phnum == 0) return true;
    if (header.e_phentsize != sizeof(Phdr)) {
        return file.fail("program headers of " + std::to_string(header.e_phentsize) + " bytes, not " +
                         std::to_string(sizeof(Phdr)));
    }
    if (!file.holds(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Phdr))) {
        return file.fail("program headers past the end of the file");
    }
    std::vector<Phdr> headers(header.e_phnum);
    if (!file.read(header.e_phoff, headers.data(), headers.size() * sizeof(Phdr))) return false;
    // The linker reads the dynamic section of the last PT_DYNAMIC header.
    std::vector<Phdr> loads;
    std::optional<Phdr> dynamic;
    for (const Phdr& p : headers) {
        if (p.p_type == PT_LOAD) {
            if (!file.holds(p.p_offset, p.p_filesz)) return file.fail("a loaded segment past the end of the file");
            loads.push_back(p);
        } else if (p.p_type == PT_DYNAMIC) {
            dynamic = p;
        }
    }
    if (!dynamic) return true;

    // Its entries up to its end (DT_NULL), as the linker reads them: the last
    // string table and size named count.
    struct Named {
        const TagName* tag;
        std::uint64_t offset;
    };
    std::vector<Named> named;
    std::optional<std::uint64_t> strtab;
    std::optional<std::uint64_t> strsz;
    const std::optional<FileSpan> span = spanAt(loads, dynamic->p_vaddr);
    if (!span) return file.fail("its dynamic section lies outside the loaded segments");
    const std::uint64_t count = std::min(span->length / sizeof(Dyn), kMaxDynamicEntries);
    bool ended = false;
    Dyn chunk[kDynamicChunk];
    for (std::uint64_t at = 0; at < count && !ended;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kDynamicChunk, count - at));
        if (!file.read(span->offset + at * sizeof(Dyn), chunk, n * sizeof(Dyn))) return false;
        at += n;
        for (std::size_t i = 0; i < n && !ended; ++i) {
            const Dyn& e = chunk[i];
            if (e.d_tag == DT_NULL) {
                ended = true;
            } else if (e.d_tag == DT_STRTAB) {
                strtab = e.d_un.d_ptr;
            } else if (e.d_tag == DT_STRSZ) {
                strsz = e.d_un.d_val;
            } else if (const TagName* t = libraryTag(e.d_tag)) {
                named.push_back({t, e.d_un.d_val});
            }
        }
    }
    if (!ended) return file.fail("its dynamic section has no end");
    if (named.empty()) return true;

    // Each string lies in the string table: inside the segment that holds the
    // table and inside the table's size.
    if (!strtab) return file.fail("its dynamic section names libraries but no string table");
    const std::optional<FileSpan> strings = spanAt(loads, *strtab);
    if (!strings) return file.fail("its string table lies outside the loaded segments");
    const std::uint64_t tableLength = strsz ? std::min(*strsz, strings->length) : strings->length;
    std::uint64_t budget = kMaxStringBytes;
    for (const Named& n : named) {
        const std::string what = std::string("a ") + n.tag->name + " string";
        if (n.offset >= tableLength) return file.fail(what + " outside the string table");
        const std::uint64_t most = std::min(tableLength - n.offset, budget);
        std::string text;
        bool found = false;
        char piece[256];
        for (std::uint64_t at = 0; at < most && !found;) {
            const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, most - at));
            if (!file.read(strings->offset + n.offset + at, piece, len)) return false;
            at += len;
            const void* end = std::memchr(piece, '\0', len);
            found = end != nullptr;
            text.append(piece, found ? static_cast<std::size_t>(static_cast<const char*>(end) - piece) : len);
        }
        if (!found && most == budget) return file.fail("its library names are longer than 64 KiB together");
        if (!found) return file.fail(what + " without an end in the string table");
        budget -= text.size() + 1;
        entries.push_back({n.tag->name, n.tag->runPath, std::move(text)});
    }
    return true;
}

}  // namespace

bool readModuleLibraryEntries(int fd, std::uint64_t size, std::vector<ModuleLibraryEntry>& entries,
                              std::string& error) {
    std::vector<ModuleLibraryEntry> read;
    if (!readEntries(fd, size, read, error)) return false;
    entries = std::move(read);
    return true;
}

}  // namespace Ovix::Com
