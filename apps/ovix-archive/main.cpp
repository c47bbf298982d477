// ovix-archive: prints a tagged archive file with the archive's text dump.
//
//   ovix-archive dump [--max-size BYTES] FILE
//
// Exit status: 0 printed; 1 not a well-formed archive, larger than
// --max-size, a read that failed half-way or output that cannot be written
// (one line on standard error); 2 wrong usage or a FILE that cannot be opened.
//
// The file's header is checked as soon as its first bytes are in, so a file
// that is no archive (or an endless device) is refused without reading on; a
// regular file larger than --max-size is refused before any of it is read.
// The plain error names what is wrong with the file; --verbose adds the
// archive's own description of the fault (the operation and its values).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "apps/common/CommandLine.h"
#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/text/G2String.h"

namespace {

const char kProgram[] = "ovix-archive";

// The archive's positions are 32-bit: nothing larger can be one.
constexpr std::uint64_t kLargestArchive = 0xFFFFFFFFu;
constexpr std::uint64_t kDefaultMaxSize = std::uint64_t{1} << 30;
// The archive header and its root item: enough to tell an archive.
constexpr std::size_t kHeadBytes = Ovix::G2Archive::kHeaderSize + Ovix::G2Archive::kItemHeaderSize;

struct Failure {
    int status;
    std::string what;
};

std::string sizeText(std::uint64_t bytes) {
    if (bytes >= (1u << 30) && bytes % (1u << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string tooLarge(std::uint64_t limit) {
    return "larger than " + sizeText(limit) + " (--max-size)";
}

// Reads what n more bytes there are, up to n; false with errno on an error.
bool readSome(int fd, std::vector<std::uint8_t>& bytes, std::size_t n) {
    const std::size_t start = bytes.size();
    bytes.resize(start + n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, bytes.data() + start + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            bytes.resize(start + got);
            return false;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    bytes.resize(start + got);
    return true;
}

// Throws the archive's fault when the first bytes are not an archive's
// header; a header whose items lie further on passes.
void checkHead(std::vector<std::uint8_t>& head) {
    const auto size = static_cast<std::uint32_t>(head.size());
    Ovix::G2MemoryStream stream(head.data(), size, size);
    Ovix::G2Archive archive;
    try {
        archive.attach(stream, false);
    } catch (const Ovix::G2RangeException&) {
        // The root item's first child lies past these bytes.
    } catch (const Ovix::G2Exception& e) {
        if (e.code() == Ovix::G2Archive::kBadMagic || e.code() == Ovix::G2Archive::kBadVersion ||
            e.code() == Ovix::G2Archive::kBadHeader)
            throw;
    }
}

// The whole file, its header checked first; throws a Failure.
std::vector<std::uint8_t> readArchive(const std::string& path, std::uint64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw Failure{Ovix::Apps::kExitUsage, std::strerror(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw Failure{Ovix::Apps::kExitUsage, std::strerror(errno)};
    if (S_ISDIR(st.st_mode)) throw Failure{Ovix::Apps::kExitUsage, std::strerror(EISDIR)};
    const bool regular = S_ISREG(st.st_mode);
    if (regular && static_cast<std::uint64_t>(st.st_size) > limit) throw Failure{Ovix::Apps::kExitFailed, tooLarge(limit)};
    std::vector<std::uint8_t> bytes;
    if (!readSome(fd, bytes, kHeadBytes)) throw Failure{Ovix::Apps::kExitFailed, std::strerror(errno)};
    if (bytes.size() == kHeadBytes) checkHead(bytes);
    if (regular) bytes.reserve(static_cast<std::size_t>(st.st_size));
    for (;;) {
        const std::size_t before = bytes.size();
        // One byte past the limit tells a file that is too large.
        const std::uint64_t room = limit + 1 - before;
        if (!readSome(fd, bytes, static_cast<std::size_t>(std::min<std::uint64_t>(room, 1u << 20))))
            throw Failure{Ovix::Apps::kExitFailed, std::strerror(errno)};
        if (bytes.size() > limit) throw Failure{Ovix::Apps::kExitFailed, tooLarge(limit)};
        if (bytes.size() == before) break;
    }
    return bytes;
}

void printLine(void*, const char* line, std::size_t length) {
    std::fwrite(line, 1, length, stdout);
    std::fputc('\n', stdout);
}

int dump(const std::string& path, std::uint64_t limit, bool verbose) {
    try {
        std::vector<std::uint8_t> bytes = readArchive(path, limit);
        const auto size = static_cast<std::uint32_t>(bytes.size());
        Ovix::G2MemoryStream stream(bytes.data(), size, size);
        Ovix::G2Archive archive;
        archive.attach(stream, false);
        // Check the whole archive first, so a malformed file prints nothing.
        std::uint8_t values[16];
        Ovix::G2Archive::Scanner check(values);
        archive.scan(check);
        archive.dump(&printLine, nullptr);
    } catch (const Failure& f) {
        Ovix::Apps::printError(kProgram, path + ": " + f.what);
        return f.status;
    } catch (const Ovix::G2Exception& e) {
        std::string what = "not a well-formed archive";
        if (verbose) what += " (" + Ovix::utf16ToUtf8(e.toString().str()) + ")";
        Ovix::Apps::printError(kProgram, path + ": " + what);
        return Ovix::Apps::kExitFailed;
    } catch (const std::bad_alloc&) {
        Ovix::Apps::printError(kProgram, path + ": out of memory");
        return Ovix::Apps::kExitFailed;
    } catch (const std::exception& e) {
        Ovix::Apps::printError(kProgram, path + ": " + e.what());
        return Ovix::Apps::kExitFailed;
    }
    return Ovix::Apps::finishOutput(kProgram, Ovix::Apps::kExitOk);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Prints a tagged archive file.", kProgram);
    Ovix::Apps::setUpCommandLine(app);
    app.require_subcommand(1);
    std::string file;
    bool verbose = false;
    std::uint64_t maxSize = kDefaultMaxSize;
    CLI::App* dumpCommand = app.add_subcommand("dump", "Print the archive in FILE, one value a line");
    dumpCommand->add_option("FILE", file, "The archive file")->required();
    app.add_option("--max-size", maxSize,
                   "Refuse a FILE larger than this (a number of bytes, or with KiB, MiB, GiB;\n"
                   "at most 4 GiB less one byte)")
        ->type_name("BYTES")
        ->default_str("1GiB")
        ->transform(CLI::AsSizeValue(false))
        ->check(CLI::Range(std::uint64_t{1}, kLargestArchive));
    app.add_flag("-v,--verbose", verbose, "Name the archive's own fault description in errors");
    if (const int status = Ovix::Apps::parseCommandLine(app, argc, argv); status >= 0) return status;
    return dump(file, maxSize, verbose);
}
