#include "platform/com/ModuleFile.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <elf.h>
#include <unistd.h>

// The linker followed here is glibc's for x86-64: its relocations, its
// thread-local data and what it calls are that processor's.
#if !defined(__x86_64__)
#error "the module file check follows the dynamic linker of x86-64"
#endif

namespace Ovix::Com {

namespace {

using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Dyn = Elf64_Dyn;
using Sym = Elf64_Sym;
using Rela = Elf64_Rela;
using Nhdr = Elf64_Nhdr;
using Relr = Elf64_Relr;

// Entries of a dynamic section read at most (a real one has a few dozen),
// the bytes of library names read at most, the bytes of program headers at
// most (the linker copies them, and a load command for each, onto its
// stack), entries of the version needs (with the versions each names) or of
// the definitions followed at most, all chains together, and entries read at
// a time from a table.
constexpr std::uint64_t kMaxDynamicEntries = 1 << 16;
constexpr std::uint64_t kMaxStringBytes = 64 * 1024;
constexpr std::uint64_t kMaxProgramHeaderBytes = 64 * 1024;
constexpr std::uint64_t kMaxVersionEntries = 1 << 16;
constexpr std::size_t kChunk = 256;

constexpr std::uint64_t kNoAddress = std::numeric_limits<std::uint64_t>::max();

// Bytes of the file, each read checked against its size and kept in blocks,
// as the tables of a module are read a few bytes at a time.
class FileBytes {
public:
    FileBytes(int fd, std::uint64_t size, std::string& error) : fd_(fd), size_(size), error_(error) {}

    // Whether count bytes at offset lie inside the file.
    bool holds(std::uint64_t offset, std::uint64_t count) const { return offset <= size_ && count <= size_ - offset; }

    // Reads count bytes at offset, which the caller has checked with holds.
    bool read(std::uint64_t offset, void* out, std::size_t count) {
        auto* to = static_cast<unsigned char*>(out);
        while (count > 0) {
            const std::vector<unsigned char>* bytes = block(offset / kBlock);
            if (bytes == nullptr) return false;
            const std::size_t at = static_cast<std::size_t>(offset % kBlock);
            if (at >= bytes->size()) return cutShort();
            const std::size_t n = std::min(count, bytes->size() - at);
            std::memcpy(to, bytes->data() + at, n);
            to += n;
            offset += n;
            count -= n;
        }
        return true;
    }

private:
    static constexpr std::uint64_t kBlock = 64 * 1024;
    static constexpr std::size_t kMaxBlocks = 256;

    bool cutShort() {
        error_ = "it was cut short while read";
        return false;
    }

    // The block of the file at index, read when it is not kept yet. Null
    // when it cannot be read.
    const std::vector<unsigned char>* block(std::uint64_t index) {
        if (auto it = blocks_.find(index); it != blocks_.end()) return &it->second;
        if (blocks_.size() >= kMaxBlocks) blocks_.clear();
        const std::uint64_t start = index * kBlock;
        std::vector<unsigned char> bytes(static_cast<std::size_t>(std::min(kBlock, size_ - start)));
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(start + done));
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {
                cutShort();
                return nullptr;
            }
            if (n < 0) {
                error_ = std::string("cannot read it: ") + std::strerror(errno);
                return nullptr;
            }
            done += static_cast<std::size_t>(n);
        }
        return &blocks_.emplace(index, std::move(bytes)).first->second;
    }

    int fd_;
    std::uint64_t size_;
    std::string& error_;
    std::unordered_map<std::uint64_t, std::vector<unsigned char>> blocks_;
};

// A loaded segment: where the linker maps it, and the bytes of the file it
// holds (zeros follow them up to its size in memory).
struct Segment {
    std::uint64_t vaddr = 0;
    std::uint64_t memsz = 0;
    std::uint64_t offset = 0;
    std::uint64_t filesz = 0;
    std::uint32_t flags = 0;
};

// The module as the linker lays it out in memory, at its addresses as
// linked (the linker adds one base to all of them): its loaded segments, in
// order, no two sharing a page.
class Image {
public:
    Image(FileBytes& file, std::vector<Segment> segments) : file_(file), segments_(std::move(segments)) {}

    // The segment whose memory holds the count bytes at address (at least
    // the byte at address), or null.
    const Segment* holding(std::uint64_t address, std::uint64_t count) const {
        auto it = std::upper_bound(segments_.begin(), segments_.end(), address,
                                   [](std::uint64_t a, const Segment& s) { return a < s.vaddr; });
        if (it == segments_.begin()) return nullptr;
        const Segment& s = *--it;
        const std::uint64_t into = address - s.vaddr;
        return into < s.memsz && count <= s.memsz - into ? &s : nullptr;
    }

    // Whether the count bytes at address are bytes of the file that the
    // linker can read: all that it reads of a module is (a table in the
    // zeros past them is none a linker makes).
    bool readable(std::uint64_t address, std::uint64_t count) const {
        std::uint64_t offset = 0;
        const Segment* s = holding(address, count);
        return s != nullptr && (s->flags & PF_R) != 0 && inFile(address, count, offset);
    }

    // Whether address is code of the file in an executable segment (past
    // the file's bytes a segment holds zeros, no code).
    bool executable(std::uint64_t address) const {
        std::uint64_t offset = 0;
        const Segment* s = holding(address, 1);
        return s != nullptr && (s->flags & PF_X) != 0 && inFile(address, 1, offset);
    }

    // Whether the linker may write the count bytes at address: in a writable
    // segment, or in any while it relocates a module with text relocations.
    bool writable(std::uint64_t address, std::uint64_t count, bool anySegment) const {
        const Segment* s = holding(address, count);
        return s != nullptr && (anySegment || (s->flags & PF_W) != 0);
    }

    // Whether the count bytes at address are bytes of the file, at *offset.
    bool inFile(std::uint64_t address, std::uint64_t count, std::uint64_t& offset) const {
        const Segment* s = holding(address, count);
        if (s == nullptr || address - s->vaddr > s->filesz || count > s->filesz - (address - s->vaddr)) return false;
        offset = s->offset + (address - s->vaddr);
        return true;
    }

    // Reads the count bytes at address, which readable holds.
    bool read(std::uint64_t address, void* out, std::size_t count) {
        std::uint64_t offset = 0;
        inFile(address, count, offset);
        return file_.read(offset, out, count);
    }

private:
    FileBytes& file_;
    std::vector<Segment> segments_;
};

// Regions of the loaded module the linker reads, each named, which no
// relocation may write.
class ReadRegions {
public:
    void add(std::uint64_t start, std::uint64_t count, const char* name) {
        if (count > 0) regions_.push_back({start, start + count, name});
    }

    // A region that the count bytes at address overlap: its name, or null.
    const char* overlapped(std::uint64_t address, std::uint64_t count) const {
        for (const Region& r : regions_)
            if (address < r.end && r.start < address + count) return r.name;
        return nullptr;
    }

private:
    struct Region {
        std::uint64_t start;
        std::uint64_t end;
        const char* name;
    };
    std::vector<Region> regions_;
};

// The lowest and highest addresses of a table read entry by entry, to name the
// part of it that was read.
struct Extent {
    std::uint64_t start = kNoAddress;
    std::uint64_t end = 0;
    void cover(std::uint64_t address, std::uint64_t count) {
        start = std::min(start, address);
        end = std::max(end, address + count);
    }
    void addTo(ReadRegions& regions, const char* name) const {
        if (start < end) regions.add(start, end - start, name);
    }
};

// What the linker leaves in an entry of an init or fini array once it has
// relocated the module: the file's value (an address as linked, which the
// linker never moves), an address in the module (the base added), a
// function another library or a resolver chooses, or anything else.
struct Slot {
    enum Kind { kFile, kModule, kElsewhere, kOther } kind = kFile;
    std::uint64_t value = 0;
};

// The entries of an init or fini array.
struct FunctionArray {
    const char* name = "";
    std::uint64_t start = 0;
    std::vector<Slot> slots;

    // Records a write of count bytes at address, whose result is slot when it
    // is one whole entry.
    void write(std::uint64_t address, std::uint64_t count, const Slot& slot) {
        const std::uint64_t end = start + 8 * slots.size();
        if (address >= end || address + count <= start) return;
        if (address >= start && (address - start) % 8 == 0 && count == 8) {
            slots[(address - start) / 8] = slot;
            return;
        }
        const std::uint64_t from = address > start ? (address - start) / 8 : 0;
        const std::uint64_t to = std::min<std::uint64_t>(slots.size(), (address + count - start + 7) / 8);
        for (std::uint64_t i = from; i < to; ++i) slots[i] = Slot{Slot::kOther, 0};
    }

    // A write that adds the module's base to an entry.
    void addBase(std::uint64_t address) {
        if (address < start || (address - start) % 8 != 0 || (address - start) / 8 >= slots.size()) {
            write(address, 8, Slot{Slot::kOther, 0});
            return;
        }
        Slot& s = slots[(address - start) / 8];
        s = s.kind == Slot::kFile ? Slot{Slot::kModule, s.value} : Slot{Slot::kOther, 0};
    }
};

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

std::uint64_t alignDown(std::uint64_t value, std::uint64_t page) {
    return value & ~(page - 1);
}

std::uint64_t alignUp(std::uint64_t value, std::uint64_t page) {
    return (value + page - 1) & ~(page - 1);
}

std::string number(std::uint64_t n) {
    return std::to_string(n);
}

// A name read from the file as a message shows it: on one line, and not
// longer than a line.
std::string shown(const std::string& name) {
    constexpr std::size_t kMost = 80;
    const std::string text = shownText(name.substr(0, kMost));
    return name.size() > kMost ? text + "..." : text;
}

// A symbol that a relocation or a look-up in the module's hash table reads.
struct SymbolSeen {
    Sym sym{};
    bool binds() const {
        const unsigned visibility = ELF64_ST_VISIBILITY(sym.st_other);
        return ELF64_ST_BIND(sym.st_info) == STB_LOCAL || visibility == STV_HIDDEN || visibility == STV_INTERNAL;
    }
    bool defined() const { return sym.st_shndx != SHN_UNDEF; }
    unsigned type() const { return ELF64_ST_TYPE(sym.st_info); }
};

// Reads a module file as the linker maps, links and starts it, checking each
// place the linker goes through (see readModuleFile).
class ModuleCheck {
public:
    ModuleCheck(int fd, std::uint64_t size, std::string& error)
        : file_(fd, size, error), error_(error), page_(static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE))) {}

    bool run(std::vector<ModuleLibraryEntry>& entries) {
        return readHeaders() && (done_ || mapSegments()) && (done_ || checkLoadedPlaces()) &&
               (done_ || readDynamic()) && (done_ || readLibraryEntries(entries)) && (done_ || readVersions()) &&
               (done_ || checkHashTable()) && (done_ || checkRelocations()) && (done_ || checkInitAndFini());
    }

private:
    bool fail(const std::string& what) {
        error_ = "damaged ELF file: " + what;
        return false;
    }

    // Loads the T at address, which must lie in a readable segment, else
    // fails saying that where lies outside the loaded segments.
    template <class T>
    bool load(std::uint64_t address, T& out, const std::string& where) {
        if (!image_->readable(address, sizeof(T))) return fail(where + " lies outside the loaded segments");
        return image_->read(address, &out, sizeof(T));
    }

    // A part of the module the linker reads, count bytes at address: inside
    // the loaded segments (else what, which stands there, is said to lie
    // outside them), and no place for a relocation to write.
    bool readRegion(std::uint64_t address, std::uint64_t count, const std::string& what, const char* part) {
        if (count > 0 && !image_->readable(address, count)) return fail(what + " outside the loaded segments");
        readRegions_.add(address, count, part);
        return true;
    }

    bool has(std::int64_t tag) const { return dynamic_.count(tag) != 0; }
    std::uint64_t value(std::int64_t tag) const { return dynamic_.at(tag); }

    // The ELF header and the program headers, as the linker reads them from
    // the file. A file the linker refuses before it maps anything ends the
    // check.
    bool readHeaders() {
        if (!file_.holds(0, EI_NIDENT)) return finish();
        if (!file_.read(0, &header_, EI_NIDENT)) return false;
        if (std::memcmp(header_.e_ident, ELFMAG, SELFMAG) != 0 || header_.e_ident[EI_CLASS] != ELFCLASS64 ||
            header_.e_ident[EI_DATA] != ELFDATA2LSB) {
            return finish();
        }
        if (!file_.holds(0, sizeof header_)) return fail("its header is cut short");
        if (!file_.read(0, &header_, sizeof header_)) return false;
        if (header_.e_machine != EM_X86_64 || header_.e_phnum == 0) return finish();
        if (header_.e_phentsize != sizeof(Phdr)) {
            return fail("program headers of " + number(header_.e_phentsize) + " bytes, not " + number(sizeof(Phdr)));
        }
        const std::uint64_t bytes = std::uint64_t{header_.e_phnum} * sizeof(Phdr);
        if (!file_.holds(header_.e_phoff, bytes)) return fail("program headers past the end of the file");
        if (bytes > kMaxProgramHeaderBytes) {
            return fail(number(header_.e_phnum) + " program headers, more than the " +
                        number(kMaxProgramHeaderBytes / sizeof(Phdr)) + " the linker holds on its stack");
        }
        headers_.resize(header_.e_phnum);
        if (!file_.read(header_.e_phoff, headers_.data(), bytes)) return false;
        // A program is mapped at its own addresses, never by dlopen.
        return header_.e_type == ET_DYN || finish();
    }

    bool finish() {
        done_ = true;
        return true;
    }

    // The loaded segments, as the linker maps them: each from a part of the
    // file of its own, at an address congruent to its offset modulo the page,
    // after the one before it and on pages of its own (a later one mapped
    // over an earlier one's pages would replace them, or reach past the space
    // the linker reserved for the module).
    bool mapSegments() {
        std::vector<Segment> segments;
        for (const Phdr& p : headers_) {
            if (p.p_type != PT_LOAD) continue;
            if (!file_.holds(p.p_offset, p.p_filesz)) return fail("a loaded segment past the end of the file");
            if (p.p_filesz > p.p_memsz) return fail("a loaded segment larger in the file than in memory");
            // Past its bytes from the file a segment holds zeros, which are
            // no code: a function running into them would run them.
            if ((p.p_flags & PF_X) != 0 && p.p_memsz != p.p_filesz) {
                return fail("an executable segment larger in memory than in the file");
            }
            if (p.p_vaddr > kNoAddress - page_ || p.p_memsz > kNoAddress - page_ - p.p_vaddr) {
                return fail("a loaded segment past the end of the address space");
            }
            if ((p.p_vaddr - p.p_offset) % page_ != 0) {
                return fail("a loaded segment whose address and file offset differ within a page");
            }
            if (!segments.empty() &&
                alignUp(segments.back().vaddr + segments.back().memsz, page_) > alignDown(p.p_vaddr, page_)) {
                return fail("loaded segments out of order or sharing a page");
            }
            // A segment that takes its bytes from another's part of the file
            // loads that part's code or data in its place.
            if (!segments.empty() && segments.back().offset + segments.back().filesz > p.p_offset) {
                return fail("loaded segments out of order or overlapping in the file");
            }
            segments.push_back({p.p_vaddr, p.p_memsz, p.p_offset, p.p_filesz, p.p_flags});
        }
        // The linker refuses a module without any.
        if (segments.empty()) return finish();
        image_.emplace(file_, segments);
        writableSegments_.clear();
        for (const Segment& s : segments)
            if ((s.flags & PF_W) != 0) writableSegments_.push_back(s);
        return true;
    }

    // What the linker reads from the mapped module, or changes in it, by the
    // program headers: the program headers themselves where their own entry
    // says they are loaded, the notes it looks through for the processor's
    // properties, the thread-local data it copies for each thread, and the
    // pages it makes read-only after relocation.
    bool checkLoadedPlaces() {
        for (const Phdr& p : headers_) {
            if (p.p_type == PT_PHDR && !checkLoadedHeaders(p)) return false;
            if ((p.p_type == PT_NOTE || p.p_type == PT_GNU_PROPERTY) && !checkNotes(p)) return false;
            if (p.p_type == PT_TLS && p.p_memsz != 0) {
                if (p.p_filesz > p.p_memsz) return fail("its thread-local data larger in the file than in memory");
                if (p.p_align == 0 || (p.p_align & (p.p_align - 1)) != 0) {
                    return fail("its thread-local data aligned to " + number(p.p_align) + " bytes, not a power of two");
                }
                if (p.p_filesz > 0 && !image_->readable(p.p_vaddr, p.p_filesz)) {
                    return fail("its thread-local data lies outside the loaded segments");
                }
                threadLocal_ = true;
            }
            if (p.p_type == PT_GNU_RELRO) relro_ = p;
            if (p.p_type == PT_GNU_EH_FRAME && p.p_memsz > 0 && !checkUnwindTable(p)) return false;
        }
        if (relro_ && !checkReadOnlyAfterRelocation(*relro_)) return false;
        return true;
    }

    // The linker reads the program headers from the loaded module where
    // PT_PHDR says they are: they must be those of the file.
    bool checkLoadedHeaders(const Phdr& p) {
        const std::uint64_t bytes = headers_.size() * sizeof(Phdr);
        std::uint64_t offset = 0;
        if (!image_->readable(p.p_vaddr, bytes) || !image_->inFile(p.p_vaddr, bytes, offset) ||
            offset != header_.e_phoff) {
            return fail("its program headers are not loaded where their entry (PHDR) says");
        }
        readRegions_.add(p.p_vaddr, bytes, "its program headers");
        return true;
    }

    // The notes of a segment of 8-byte notes, which the linker walks in the
    // loaded module: each note whole inside the segment's bytes in the file.
    bool checkNotes(const Phdr& p) {
        constexpr std::uint64_t kNoteAlign = 8;
        if (p.p_align != kNoteAlign || p.p_memsz <= sizeof(Nhdr)) return true;
        if (!readRegion(p.p_vaddr, p.p_memsz, "its notes lie", "its notes")) return false;
        for (std::uint64_t at = 0; at + sizeof(Nhdr) < p.p_memsz;) {
            Nhdr note{};
            if (!image_->read(p.p_vaddr + at, &note, sizeof note)) return false;
            const std::uint64_t descEnd = alignUp(sizeof(Nhdr) + note.n_namesz, kNoteAlign) + note.n_descsz;
            if (descEnd > p.p_memsz - at) return fail("a note that runs past the end of its segment");
            at += alignUp(descEnd, kNoteAlign);
        }
        return true;
    }

    // The table the unwinder finds through the linker (dl_find_object,
    // dl_iterate_phdr) and reads while an exception passes the module's
    // code: inside the loaded segments, and of the one version it reads.
    bool checkUnwindTable(const Phdr& p) {
        std::uint8_t version = 0;
        if (!image_->readable(p.p_vaddr, p.p_memsz) || !image_->read(p.p_vaddr, &version, 1)) {
            return fail("its unwind table (GNU_EH_FRAME) lies outside the loaded segments");
        }
        if (version != 1) return fail("its unwind table (GNU_EH_FRAME) of version " + number(version) + ", not 1");
        return true;
    }

    // The pages the linker makes read-only once it has relocated the module
    // (its start and end rounded down to a page) must be pages of one of the
    // module's writable segments, not its code nor another library's. The
    // zeros that follow a segment's bytes from the file are one part: all of
    // it read-only after relocation (a linker's padding, or data copied in
    // then), or none (data the module writes as it runs).
    bool checkReadOnlyAfterRelocation(const Phdr& p) {
        if (p.p_memsz > kNoAddress - p.p_vaddr) return fail("its part made read-only after relocation (RELRO) wraps");
        const std::uint64_t start = alignDown(p.p_vaddr, page_);
        const std::uint64_t end = alignDown(p.p_vaddr + p.p_memsz, page_);
        if (start >= end) return true;
        const auto within = [&](const Segment& s) {
            return alignDown(s.vaddr, page_) <= start && end <= alignUp(s.vaddr + s.memsz, page_);
        };
        if (std::none_of(writableSegments_.begin(), writableSegments_.end(), within)) {
            return fail("its part made read-only after relocation (RELRO) reaches outside its writable segments");
        }
        for (const Segment& s : writableSegments_) {
            const std::uint64_t zeros = s.vaddr + s.filesz;
            const std::uint64_t zerosEnd = s.vaddr + s.memsz;
            const bool reached = zeros < zerosEnd && start < zerosEnd && zeros < end;
            if (reached && (zeros < p.p_vaddr || zerosEnd > p.p_vaddr + p.p_memsz)) {
                return fail("its part made read-only after relocation (RELRO) ends inside its zero-filled data");
            }
        }
        return true;
    }

    // The dynamic section, which the linker reads from the loaded module
    // (that of the last PT_DYNAMIC header) up to its end, DT_NULL: the last
    // entry of each tag counts, the library names all.
    bool readDynamic() {
        std::optional<Phdr> header;
        for (const Phdr& p : headers_) {
            if (p.p_type != PT_DYNAMIC) continue;
            // The linker refuses a module with an empty one.
            if (p.p_filesz == 0) return finish();
            header = p;
        }
        if (!header) return finish();
        const std::uint64_t start = header->p_vaddr;
        const Segment* s = image_->holding(start, sizeof(Dyn));
        if (s == nullptr || !image_->readable(start, sizeof(Dyn))) {
            return fail("its dynamic section lies outside the loaded segments");
        }
        const std::uint64_t count = std::min((s->filesz - (start - s->vaddr)) / sizeof(Dyn), kMaxDynamicEntries);
        bool ended = false;
        std::uint64_t at = 0;
        Dyn chunk[kChunk / sizeof(Dyn)];
        while (at < count && !ended) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(std::size(chunk), count - at));
            if (!image_->read(start + at * sizeof(Dyn), chunk, n * sizeof(Dyn))) return false;
            for (std::size_t i = 0; i < n && !ended; ++i, ++at) {
                const Dyn& e = chunk[i];
                if (e.d_tag == DT_NULL) {
                    ended = true;
                } else if (const TagName* t = libraryTag(e.d_tag)) {
                    named_.push_back({t, e.d_un.d_val});
                } else if (e.d_tag == DT_SONAME) {
                    named_.push_back({nullptr, e.d_un.d_val});
                }
                if (!ended) dynamic_[e.d_tag] = e.d_un.d_val;
            }
        }
        if (!ended) return fail("its dynamic section has no end");
        const std::uint64_t bytes = at * sizeof(Dyn);
        readRegions_.add(start, bytes, "its dynamic section");
        // The linker adds the module's base to the addresses in a writable
        // one, in place.
        if ((header->p_flags & PF_W) != 0 && !image_->writable(start, bytes, false)) {
            return fail("its dynamic section, which the linker writes to, lies in a read-only segment");
        }
        return checkDynamicPairs();
    }

    // The entries the linker takes for granted once it has met another.
    bool checkDynamicPairs() {
        if (!has(DT_SYMTAB)) return fail("its dynamic section has no symbol table (SYMTAB)");
        if (!has(DT_STRTAB)) return fail("its dynamic section has no string table (STRTAB)");
        // dladdr reads the size of the string table.
        if (!has(DT_STRSZ)) return fail("its dynamic section has no string table size (STRSZ)");
        const auto needs = [&](std::int64_t tag, std::int64_t other, const char* tagName, const char* otherName) {
            return !has(tag) || has(other) ||
                   fail(std::string("its dynamic section has ") + tagName + " but no " + otherName);
        };
        const auto sized = [&](std::int64_t tag, std::uint64_t size, const char* name) {
            return !has(tag) || value(tag) == size ||
                   fail(std::string("its relocation entries (") + name + ") of " + number(value(tag)) + " bytes, not " +
                        number(size));
        };
        if (has(DT_PLTREL) && value(DT_PLTREL) != DT_RELA) {
            return fail("its PLT relocations (PLTREL) of type " + number(value(DT_PLTREL)) + ", not RELA");
        }
        // Without the entry that names them (RELA, PLTREL, RELR) the linker
        // leaves relocations undone, and the module runs unrelocated.
        if (!needs(DT_PLTREL, DT_JMPREL, "PLTREL", "JMPREL") || !needs(DT_PLTREL, DT_PLTRELSZ, "PLTREL", "PLTRELSZ") ||
            !needs(DT_JMPREL, DT_PLTREL, "JMPREL", "PLTREL") || !needs(DT_PLTRELSZ, DT_PLTREL, "PLTRELSZ", "PLTREL") ||
            !needs(DT_RELASZ, DT_RELA, "RELASZ", "RELA") || !needs(DT_RELRSZ, DT_RELR, "RELRSZ", "RELR") ||
            // and the functions that start and end it uncalled.
            !needs(DT_INIT_ARRAYSZ, DT_INIT_ARRAY, "INIT_ARRAYSZ", "INIT_ARRAY") ||
            !needs(DT_FINI_ARRAYSZ, DT_FINI_ARRAY, "FINI_ARRAYSZ", "FINI_ARRAY") ||
            !needs(DT_RELA, DT_RELAENT, "RELA", "RELAENT") || !needs(DT_RELR, DT_RELRSZ, "RELR", "RELRSZ") ||
            !needs(DT_RELR, DT_RELRENT, "RELR", "RELRENT") ||
            !needs(DT_INIT_ARRAY, DT_INIT_ARRAYSZ, "INIT_ARRAY", "INIT_ARRAYSZ") ||
            !needs(DT_FINI_ARRAY, DT_FINI_ARRAYSZ, "FINI_ARRAY", "FINI_ARRAYSZ")) {
            return false;
        }
        if (has(DT_RELA) && value(DT_RELA) != 0 && !needs(DT_RELA, DT_RELASZ, "RELA", "RELASZ")) return false;
        return sized(DT_RELAENT, sizeof(Rela), "RELAENT") && sized(DT_RELRENT, sizeof(Relr), "RELRENT");
    }

    // Reads the string at offset of the string table into text (when given):
    // false, saying what it is, when it does not lie whole in the table.
    // tooLong says what is wrong when it runs past most bytes inside it.
    // Without text only its end is looked for: the table's last one.
    bool readString(std::uint64_t offset, const std::string& what, std::string* text, std::uint64_t most = kNoAddress,
                    const char* tooLong = nullptr) {
        if (offset >= stringsLength_) return fail(what + " outside the string table");
        if (text == nullptr) return offset < stringsEnd_ || fail(what + " without an end in the string table");
        const std::uint64_t inTable = stringsLength_ - offset;
        const std::uint64_t limit = std::min(inTable, most);
        char chunk[kChunk];
        for (std::uint64_t at = 0; at < limit;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, limit - at));
            if (!image_->read(strings_ + offset + at, chunk, n)) return false;
            at += n;
            const void* end = std::memchr(chunk, '\0', n);
            if (text != nullptr) {
                text->append(chunk,
                             end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - chunk) : n);
            }
            if (end != nullptr) return true;
        }
        return fail(limit < inTable && tooLong != nullptr ? tooLong : what + " without an end in the string table");
    }

    // The names the linker reads from the string table through the dynamic
    // section: the run paths and libraries, which it follows, and the name
    // it gives the module (SONAME).
    bool readLibraryEntries(std::vector<ModuleLibraryEntry>& entries) {
        strings_ = value(DT_STRTAB);
        const Segment* s = image_->holding(strings_, 1);
        if (s == nullptr || !image_->readable(strings_, 1)) {
            return fail("its string table lies outside the loaded segments");
        }
        stringsLength_ = s->vaddr + s->filesz - strings_;
        if (has(DT_STRSZ)) stringsLength_ = std::min(stringsLength_, value(DT_STRSZ));
        readRegions_.add(strings_, stringsLength_, "its string table");
        // The end of the table's last string, where every string at an
        // offset before it ends too: found once, however many names the
        // linker reads from the table.
        char chunk[kChunk];
        for (stringsEnd_ = stringsLength_; stringsEnd_ > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, stringsEnd_));
            if (!image_->read(strings_ + stringsEnd_ - n, chunk, n)) return false;
            const void* nul = ::memrchr(chunk, '\0', n);
            if (nul != nullptr) {
                stringsEnd_ -= n - static_cast<std::size_t>(static_cast<const char*>(nul) - chunk) - 1;
                break;
            }
            stringsEnd_ -= n;
        }
        std::uint64_t budget = kMaxStringBytes;
        for (const Named& n : named_) {
            const std::string what = std::string("a ") + (n.tag != nullptr ? n.tag->name : "SONAME") + " string";
            std::string text;
            if (!readString(n.offset, what, &text, budget, "its library names are longer than 64 KiB together")) {
                return false;
            }
            budget -= std::min(budget, text.size() + 1);
            if (n.tag == nullptr) continue;
            if (n.tag->tag == DT_NEEDED) needed_.insert(text);
            entries.push_back({n.tag->name, n.tag->runPath, std::move(text)});
        }
        return true;
    }

    // The versions the module needs from its libraries and those it
    // defines, which the linker reads through the loaded module to number
    // them: every library a need names is one the module needs (the linker
    // takes that for granted), and a module that numbers versions has the
    // table that gives each symbol its number.
    bool readVersions() {
        std::uint64_t highest = 0;
        const std::string tooMany = " go on past " + number(kMaxVersionEntries) + " entries";
        if (has(DT_VERNEED)) {
            std::uint64_t at = value(DT_VERNEED);
            std::uint64_t n = 0;  // entries read, of the needs and of their versions
            for (;;) {
                Elf64_Verneed need{};
                if (n++ == kMaxVersionEntries) return fail("its version needs" + tooMany);
                if (!load(at, need, "an entry of its version needs (VERNEED)")) return false;
                versionRegion_.cover(at, sizeof need);
                if (need.vn_version != 1)
                    return fail("a version need of version " + number(need.vn_version) + ", not 1");
                std::string library;
                if (!readString(need.vn_file, "a version need's library name", &library)) return false;
                if (needed_.count(library) == 0) {
                    return fail("a version need from " + shown(library) + ", which it does not name as needed");
                }
                std::uint64_t auxAt = at + need.vn_aux;
                for (;;) {
                    Elf64_Vernaux aux{};
                    if (n++ == kMaxVersionEntries) return fail("its version needs" + tooMany);
                    if (!load(auxAt, aux, "an entry of its version needs (VERNEED)")) return false;
                    versionRegion_.cover(auxAt, sizeof aux);
                    if (!readString(aux.vna_name, "a needed version's name", nullptr)) return false;
                    highest = std::max<std::uint64_t>(highest, aux.vna_other & 0x7fff);
                    if (aux.vna_next == 0) break;
                    auxAt += aux.vna_next;
                }
                if (need.vn_next == 0) break;
                at += need.vn_next;
            }
        }
        if (has(DT_VERDEF)) {
            std::uint64_t at = value(DT_VERDEF);
            for (std::uint64_t n = 0;; ++n) {
                Elf64_Verdef def{};
                Elf64_Verdaux aux{};
                if (n == kMaxVersionEntries) return fail("its version definitions" + tooMany);
                if (!load(at, def, "an entry of its version definitions (VERDEF)") ||
                    !load(at + def.vd_aux, aux, "an entry of its version definitions (VERDEF)")) {
                    return false;
                }
                versionRegion_.cover(at, sizeof def);
                versionRegion_.cover(at + def.vd_aux, sizeof aux);
                if (!readString(aux.vda_name, "a version's name", nullptr)) return false;
                highest = std::max<std::uint64_t>(highest, def.vd_ndx & 0x7fff);
                if (def.vd_next == 0) break;
                at += def.vd_next;
            }
        }
        versionRegion_.addTo(readRegions_, "its version needs and definitions");
        if (highest > 0) {
            versions_ = highest + 1;
            if (!has(DT_VERSYM)) return fail("it numbers versions but has no version table (VERSYM)");
        }
        return true;
    }

    // The symbol at index of the symbol table, its name checked.
    std::optional<SymbolSeen> symbol(std::uint64_t index) {
        SymbolSeen seen;
        const std::uint64_t at = value(DT_SYMTAB) + index * sizeof(Sym);
        if (!load(at, seen.sym, "its symbol " + number(index))) return std::nullopt;
        symbolRegion_.cover(at, sizeof(Sym));
        if (!readString(seen.sym.st_name, "the name of its symbol " + number(index), nullptr)) return std::nullopt;
        return seen;
    }

    // The version number of the symbol at index, which the linker reads
    // from VERSYM.
    bool versionOf(std::uint64_t index, std::uint16_t& version) {
        const std::uint64_t at = value(DT_VERSYM) + 2 * index;
        if (!load(at, version, "the version (VERSYM) of its symbol " + number(index))) return false;
        versymRegion_.cover(at, sizeof version);
        version &= 0x7fff;
        return true;
    }

    // A version number the linker looks up among the versions it numbered
    // (none: 0 only).
    bool knownVersion(std::uint64_t index, std::uint16_t version) {
        return version == 0 || version < versions_ ||
               fail("its symbol " + number(index) + " of version " + number(version) + ", past the " +
                    number(versions_) + " it numbers");
    }

    // A symbol the linker may meet looking a name up in the module: its
    // entry, name and version readable, and a function it defines (which
    // dlsym hands out, or the linker calls as a resolver) inside an
    // executable segment.
    bool checkDefinition(std::uint64_t index) {
        const std::optional<SymbolSeen> s = symbol(index);
        if (!s) return false;
        std::uint16_t version = 0;
        if (versions_ > 0 && (!versionOf(index, version) || !knownVersion(index, version))) return false;
        const bool function = s->type() == STT_FUNC || s->type() == STT_GNU_IFUNC;
        if (function && s->defined() && s->sym.st_value != 0 &&
            (s->sym.st_shndx == SHN_ABS || !image_->executable(s->sym.st_value))) {
            return fail("its function symbol " + number(index) + " outside the executable segments");
        }
        return true;
    }

    // The hash table the linker looks names up in (the GNU one when there is
    // one): every chain it may walk, and every symbol on them.
    bool checkHashTable() {
        if (has(DT_GNU_HASH)) return checkGnuHash(value(DT_GNU_HASH));
        if (has(DT_HASH)) return checkSysvHash(value(DT_HASH));
        return true;
    }

    // The GNU hash table: a filter of words (a power of two of them, as the
    // linker asserts), buckets, and a chain word for each symbol from the
    // first the table holds (bias).
    bool checkGnuHash(std::uint64_t at) {
        struct {
            std::uint32_t buckets;
            std::uint32_t bias;
            std::uint32_t words;
            std::uint32_t shift;
        } head{};
        if (!load(at, head, "its GNU hash table")) return false;
        const std::string table = "its GNU hash table";
        const std::uint64_t buckets = head.buckets;
        const std::uint64_t bias = head.bias;
        const std::uint64_t words = head.words;
        if (words == 0 || (words & (words - 1)) != 0) {
            return fail(table + "'s filter of " + number(words) + " words, not a power of two");
        }
        const std::uint64_t bucketsAt = at + sizeof head + 8 * words;
        if (!readRegion(at, sizeof head + 8 * words + 4 * buckets, table + " lies", "its hash table")) return false;
        // A chain runs from the symbol its bucket names to the first whose
        // word ends it; the runs walked (first and last symbol) are kept, so
        // that a symbol is checked once however the buckets lead to it.
        const std::uint64_t chainZero = bucketsAt + 4 * buckets - 4 * bias;
        std::map<std::uint32_t, std::uint32_t> runs;
        Extent chains;
        std::uint32_t chunk[kChunk / 4];
        for (std::uint64_t b = 0; b < buckets;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(std::size(chunk), buckets - b));
            if (!image_->read(bucketsAt + 4 * b, chunk, 4 * n)) return false;
            b += n;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t first = chunk[i];
                auto next = runs.upper_bound(first);
                if (first == 0 || (next != runs.begin() && std::prev(next)->second >= first)) continue;
                std::uint32_t last = first;
                for (std::uint32_t index = first;; ++index) {
                    if (next != runs.end() && index == next->first) {
                        last = next->second;
                        runs.erase(next);
                        break;
                    }
                    const std::uint64_t wordAt = chainZero + 4 * std::uint64_t{index};
                    std::uint32_t word = 0;
                    if (!load(wordAt, word, table + "'s chain of symbol " + number(index))) return false;
                    chains.cover(wordAt, sizeof word);
                    if (!checkDefinition(index)) return false;
                    last = index;
                    if ((word & 1) != 0 || index == std::numeric_limits<std::uint32_t>::max()) break;
                }
                runs[first] = last;
            }
        }
        chains.addTo(readRegions_, "its hash table");
        return true;
    }

    // The older hash table: its buckets, then a chain entry for each symbol.
    bool checkSysvHash(std::uint64_t at) {
        struct {
            std::uint32_t buckets;
            std::uint32_t chains;
        } head{};
        const std::string table = "its hash table";
        if (!load(at, head, table)) return false;
        const std::uint64_t buckets = head.buckets;
        const std::uint64_t chains = head.chains;
        if (!readRegion(at, sizeof head + 4 * (buckets + chains), table + " lies", "its hash table")) return false;
        // dladdr reads the symbols the table counts, one after another.
        if (!image_->readable(value(DT_SYMTAB), chains * sizeof(Sym))) {
            return fail("its symbol table, of the " + number(chains) +
                        " symbols its hash table counts, lies outside the loaded segments");
        }
        symbolRegion_.cover(value(DT_SYMTAB), chains * sizeof(Sym));
        // Each symbol is marked with the bucket whose chain met it first: met
        // again on that chain, the chain loops (the linker would walk it for
        // ever); met on another, the rest was checked.
        const std::uint64_t chainAt = at + sizeof head + 4 * buckets;
        std::vector<std::uint32_t> metBy(static_cast<std::size_t>(chains), 0);
        for (std::uint64_t b = 0; b < buckets; ++b) {
            std::uint32_t index = 0;
            if (!image_->read(at + sizeof head + 4 * b, &index, sizeof index)) return false;
            const std::uint32_t mark = static_cast<std::uint32_t>(b + 1);
            while (index != 0) {
                if (index >= chains) {
                    return fail(table + " names symbol " + number(index) + " of its " + number(chains));
                }
                if (metBy[index] == mark) return fail(table + "'s chain of symbol " + number(index) + " loops");
                if (metBy[index] != 0) break;
                metBy[index] = mark;
                if (!checkDefinition(index)) return false;
                if (!image_->read(chainAt + 4 * std::uint64_t{index}, &index, sizeof index)) return false;
            }
        }
        return true;
    }

    // A place a relocation writes count bytes to, leaving slot there (none:
    // the module's base added to what is there).
    bool written(std::uint64_t address, std::uint64_t count, const std::optional<Slot>& slot) {
        if (!image_->writable(address, count, textRelocations_)) {
            return fail("a relocation writes outside the writable segments");
        }
        for (FunctionArray& a : arrays_) {
            if (slot) {
                a.write(address, count, *slot);
            } else {
                a.addBase(address);
            }
        }
        return true;
    }

    // The place of a relocation of a table (RELA, JMPREL), written, and kept
    // to be checked against the parts the linker reads once all are known:
    // one for each entry.
    bool target(std::uint64_t address, std::uint64_t count, const std::optional<Slot>& slot) {
        targets_.push_back({address, count});
        return written(address, count, slot);
    }

    // Whether the count bytes at address lie outside every part the linker
    // reads, else fails naming it.
    bool outsideRead(std::uint64_t address, std::uint64_t count) {
        const char* part = readRegions_.overlapped(address, count);
        return part == nullptr || fail(std::string("a relocation writes into ") + part + ", which the linker reads");
    }

    // The relocations, as the linker does them: the packed relative ones
    // (RELR) first, then RELA and the PLT's (JMPREL), joined where they
    // meet, the first RELACOUNT of them relative without looking at their
    // type, and the resolvers (IRELATIVE) of each part last.
    bool checkRelocations() {
        textRelocations_ = has(DT_TEXTREL) || (has(DT_FLAGS) && (value(DT_FLAGS) & DF_TEXTREL) != 0);
        for (std::int64_t tag : {DT_INIT_ARRAY, DT_FINI_ARRAY}) {
            if (!has(tag)) continue;
            FunctionArray a;
            a.name = tag == DT_INIT_ARRAY ? "INIT_ARRAY" : "FINI_ARRAY";
            a.start = value(tag);
            const std::uint64_t count = value(tag == DT_INIT_ARRAY ? DT_INIT_ARRAYSZ : DT_FINI_ARRAYSZ) / 8;
            if (count > 0 && !image_->readable(a.start, 8 * count)) {
                return fail(std::string("its ") + a.name + " lies outside the loaded segments");
            }
            std::vector<std::uint64_t> values(static_cast<std::size_t>(count));
            if (count > 0 && !image_->read(a.start, values.data(), 8 * values.size())) return false;
            for (std::uint64_t v : values) a.slots.push_back({Slot::kFile, v});
            arrays_.push_back(std::move(a));
        }
        if (has(DT_RELR) && !checkPackedRelocations(value(DT_RELR), value(DT_RELRSZ))) return false;
        struct Range {
            std::uint64_t start = 0;
            std::uint64_t size = 0;
            std::uint64_t relative = 0;
            bool set = false;
        } ranges[2];
        if (has(DT_RELA) && value(DT_RELA) != 0) {
            ranges[0] = {value(DT_RELA), value(DT_RELASZ), has(DT_RELACOUNT) ? value(DT_RELACOUNT) : 0, true};
        }
        if (has(DT_PLTREL)) {
            const std::uint64_t start = value(DT_JMPREL);
            const std::uint64_t size = value(DT_PLTRELSZ);
            // The PLT's relocations are apart from the others, or their end
            // (which the linker then does once): one part of them in another
            // would have it do some twice and leave the rest undone.
            const Range& other = ranges[0];
            if (other.set && size > 0 && other.size > 0 && start < other.start + other.size &&
                other.start < start + size && !(start >= other.start && start + size == other.start + other.size)) {
                return fail("its PLT relocations (JMPREL) overlap its other relocations (RELA)");
            }
            if (!ranges[0].set) ranges[0] = {start, 0, 0, true};
            if (ranges[0].start + ranges[0].size == start + size) ranges[0].size -= size;
            if (ranges[0].start + ranges[0].size == start) {
                ranges[0].size += size;
            } else {
                ranges[1] = {start, size, 0, true};
            }
        }
        for (const Range& r : ranges)
            if (r.set && !checkRelocationRange(r.start, r.size, r.relative)) return false;
        symbolRegion_.addTo(readRegions_, "its symbol table");
        versymRegion_.addTo(readRegions_, "its version table");
        for (const auto& [address, count] : targets_)
            if (!outsideRead(address, count)) return false;
        // A few bytes of packed relocations lead to many places: walked
        // again, not kept.
        return !has(DT_RELR) || forEachPackedTarget(value(DT_RELR), value(DT_RELRSZ),
                                                    [&](std::uint64_t a) { return outsideRead(a, 8); });
    }

    bool checkPackedRelocations(std::uint64_t start, std::uint64_t size) {
        if (size % sizeof(Relr) != 0)
            return fail("packed relocations (RELR) of " + number(size) + " bytes, not whole entries");
        if (!readRegion(start, size, "its packed relocations (RELR) lie", "its relocations")) return false;
        // Each adds the module's base to the address there.
        return forEachPackedTarget(start, size, [&](std::uint64_t a) { return written(a, 8, std::nullopt); });
    }

    // Passes each place the packed relocations of size bytes at start (whole
    // entries, readable) write to visit, in turn, while it holds.
    template <class Visit>
    bool forEachPackedTarget(std::uint64_t start, std::uint64_t size, Visit visit) {
        std::uint64_t where = 0;
        bool placed = false;
        Relr chunk[kChunk / sizeof(Relr)];
        for (std::uint64_t at = 0; at < size / sizeof(Relr);) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(std::size(chunk), size / sizeof(Relr) - at));
            if (!image_->read(start + at * sizeof(Relr), chunk, n * sizeof(Relr))) return false;
            at += n;
            for (std::size_t i = 0; i < n; ++i) {
                Relr entry = chunk[i];
                if ((entry & 1) == 0) {
                    where = entry;
                    placed = true;
                    if (!visit(where)) return false;
                    where += 8;
                    continue;
                }
                // The linker takes a bitmap before any address for one at
                // address 0.
                if (!placed) return fail("a packed relocation bitmap (RELR) before any address");
                for (std::uint64_t bit = 0; (entry >>= 1) != 0; ++bit)
                    if ((entry & 1) != 0 && !visit(where + 8 * bit)) return false;
                where += 8 * (8 * sizeof(Relr) - 1);
            }
        }
        return true;
    }

    // The relocations from start, size bytes, the first relative of them
    // relative whatever their type says (the linker asserts it).
    bool checkRelocationRange(std::uint64_t start, std::uint64_t size, std::uint64_t relative) {
        if (size % sizeof(Rela) != 0) return fail("relocations of " + number(size) + " bytes, not whole entries");
        const std::uint64_t count = size / sizeof(Rela);
        if (relative > count) {
            return fail("RELACOUNT of " + number(relative) + ", more than its " + number(count) + " relocations");
        }
        if (!readRegion(start, size, "its relocations lie", "its relocations")) return false;
        std::vector<std::pair<std::uint64_t, Slot>> resolved;  // resolvers' results, written last
        Rela chunk[kChunk / sizeof(Rela) * 4];
        for (std::uint64_t at = 0; at < count;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(std::size(chunk), count - at));
            if (!image_->read(start + at * sizeof(Rela), chunk, n * sizeof(Rela))) return false;
            for (std::size_t i = 0; i < n; ++i, ++at) {
                const Rela& r = chunk[i];
                const std::uint64_t type = ELF64_R_TYPE(r.r_info);
                if (at < relative && type != R_X86_64_RELATIVE && type != R_X86_64_RELATIVE64) {
                    return fail("a relocation of type " + number(type) + " among the first " + number(relative) +
                                " (RELACOUNT), which the linker takes as relative");
                }
                if (!checkRelocation(r, at < relative, resolved)) return false;
            }
        }
        for (const auto& [address, slot] : resolved)
            for (FunctionArray& a : arrays_) a.write(address, 8, slot);
        return true;
    }

    // One relocation, as the linker does it for the type it names.
    bool checkRelocation(const Rela& r, bool relative, std::vector<std::pair<std::uint64_t, Slot>>& resolved) {
        const std::uint64_t type = ELF64_R_TYPE(r.r_info);
        const std::uint64_t index = ELF64_R_SYM(r.r_info);
        const std::uint64_t addend = static_cast<std::uint64_t>(r.r_addend);
        std::uint16_t version = 0;
        if (!relative && has(DT_VERSYM) && !versionOf(index, version)) return false;
        if (type == R_X86_64_RELATIVE || type == R_X86_64_RELATIVE64) {
            return target(r.r_offset, 8, Slot{Slot::kModule, addend});
        }
        if (type == R_X86_64_NONE) return true;
        const std::optional<SymbolSeen> s = symbol(index);
        if (!s) return false;
        // A symbol that does not bind inside the module is looked up by name
        // and version, found in the module (a definition of its own) or in
        // another library.
        if (!s->binds() && !knownVersion(index, version)) return false;
        const bool here = s->binds() || s->defined();
        const bool ifunc = s->type() == STT_GNU_IFUNC && s->defined();
        if (here && ifunc && (s->sym.st_shndx == SHN_ABS || !image_->executable(s->sym.st_value))) {
            return fail("the resolver of its symbol " + number(index) + " outside the executable segments");
        }
        Slot found{Slot::kElsewhere, 0};
        if (here && !ifunc) {
            found =
                s->sym.st_shndx == SHN_ABS ? Slot{Slot::kFile, s->sym.st_value} : Slot{Slot::kModule, s->sym.st_value};
        }
        const bool weakUndefined = ELF64_ST_BIND(s->sym.st_info) == STB_WEAK && !s->defined();
        const bool threadLocal = type == R_X86_64_DTPMOD64 || type == R_X86_64_DTPOFF64 || type == R_X86_64_TPOFF64 ||
                                 type == R_X86_64_TLSDESC;
        if (threadLocal && here && !threadLocal_) {
            return fail("a relocation of its thread-local symbol " + number(index) + ", but no thread-local segment");
        }
        switch (type) {
        case R_X86_64_GLOB_DAT:
        case R_X86_64_JUMP_SLOT:
            return target(r.r_offset, 8, found);
        case R_X86_64_64:
            if (found.kind == Slot::kModule || found.kind == Slot::kFile) found.value += addend;
            return target(r.r_offset, 8, found);
        case R_X86_64_SIZE64:
        case R_X86_64_SIZE32:
            if (weakUndefined) return fail("a size relocation of its undefined weak symbol " + number(index));
            return target(r.r_offset, type == R_X86_64_SIZE64 ? 8 : 4, Slot{Slot::kOther, 0});
        case R_X86_64_32:
        case R_X86_64_PC32:
            return target(r.r_offset, 4, Slot{Slot::kOther, 0});
        case R_X86_64_DTPMOD64:
        case R_X86_64_DTPOFF64:
        case R_X86_64_TPOFF64:
            return target(r.r_offset, 8, Slot{Slot::kOther, 0});
        case R_X86_64_TLSDESC:
            return target(r.r_offset, 16, Slot{Slot::kOther, 0});
        case R_X86_64_IRELATIVE:
            if (!image_->executable(addend)) return fail("a resolver (IRELATIVE) outside the executable segments");
            resolved.push_back({r.r_offset, Slot{Slot::kElsewhere, 0}});
            return target(r.r_offset, 8, Slot{Slot::kOther, 0});
        case R_X86_64_COPY:
            return fail("a copy relocation, which only a program may have");
        default:
            return fail("a relocation of type " + number(type) + ", which the linker does not do");
        }
    }

    // The functions the linker calls when it starts the module and when it
    // unloads it: INIT and FINI, and each entry of the arrays as relocated.
    bool checkInitAndFini() {
        for (const auto& [tag, name] : {std::pair{DT_INIT, "INIT"}, std::pair{DT_FINI, "FINI"}}) {
            if (has(tag) && !image_->executable(value(tag))) {
                return fail(std::string("its ") + name + " function outside the executable segments");
            }
        }
        for (const FunctionArray& a : arrays_) {
            for (const Slot& s : a.slots) {
                if (s.kind == Slot::kElsewhere || (s.kind == Slot::kModule && image_->executable(s.value))) continue;
                if (s.kind == Slot::kModule) {
                    return fail(std::string("a function of its ") + a.name + " outside the executable segments");
                }
                return fail(std::string("an entry of its ") + a.name +
                            " that its relocations do not make the address of a function");
            }
        }
        return true;
    }

    struct Named {
        const TagName* tag;  // null: SONAME
        std::uint64_t offset;
    };

    FileBytes file_;
    std::string& error_;
    const std::uint64_t page_;
    bool done_ = false;
    Ehdr header_{};
    std::vector<Phdr> headers_;
    std::optional<Image> image_;
    std::vector<Segment> writableSegments_;
    std::optional<Phdr> relro_;
    bool threadLocal_ = false;
    std::map<std::int64_t, std::uint64_t> dynamic_;
    std::vector<Named> named_;
    std::unordered_set<std::string> needed_;
    std::uint64_t strings_ = 0;
    std::uint64_t stringsLength_ = 0;
    std::uint64_t stringsEnd_ = 0;  // past the last string's end, which is a NUL
    std::uint64_t versions_ = 0;
    Extent symbolRegion_;
    Extent versymRegion_;
    Extent versionRegion_;
    ReadRegions readRegions_;
    bool textRelocations_ = false;
    std::vector<FunctionArray> arrays_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> targets_;
};

}  // namespace

std::string shownText(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

bool readModuleFile(int fd, std::uint64_t size, std::vector<ModuleLibraryEntry>& entries, std::string& error) {
    std::vector<ModuleLibraryEntry> read;
    ModuleCheck check(fd, size, error);
    if (!check.run(read)) return false;
    entries = std::move(read);
    return true;
}

}  // namespace Ovix::Com
