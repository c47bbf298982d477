// ovix-archive: prints a tagged archive file with the archive's text dump.
//
//   ovix-archive dump [--max-size BYTES] FILE
//
// Exit status: 0 printed; 1 not a well-formed archive, an archive that ends
// early, bytes after the archive, larger than --max-size, a read that failed
// half-way or output that cannot be written (one line on standard error); 2
// wrong usage, a FILE that cannot be opened or is a folder or a block device,
// or a pipe or terminal that gives nothing more for 10 seconds before it ends
// (the error says whether the archive had ended); 141 (by SIGPIPE, quietly)
// its output closed before all of it was written.
//
// The input is checked as it comes in, so an input that is no archive, or
// that goes on after a whole one (an endless device), is refused without
// reading on; a regular file larger than --max-size is refused before any of
// it is read. The plain error names what is wrong with the file; --verbose
// adds the archive's own description of the fault (the operation and its
// values). Past 16 levels of nesting the dump's indentation stops growing and
// a line names its level.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "apps/common/CommandLine.h"
#include "apps/common/InputFile.h"
#include "apps/common/Signals.h"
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
// Nesting past this many levels is printed with its level, not ever deeper
// indentation.
constexpr std::int32_t kIndentLevels = 16;
constexpr std::size_t kHeadBytes = Ovix::G2Archive::kHeaderSize + Ovix::G2Archive::kItemHeaderSize;

struct Failure {
    int status;
    std::string what;
    // The archive's own description of the fault, for --verbose (empty: none).
    std::string detail = {};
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

// What the bytes read so far say of the archive: whole, ending at end; or
// cut short by an item or link past them (fault), so that it takes at least
// `needed` bytes. Throws the archive's G2Exception when they cannot begin an
// archive.
struct Extent {
    bool whole = false;
    std::uint64_t end = 0;
    std::uint64_t needed = 0;
    Ovix::G2RangeException fault;
};

Extent measure(std::vector<std::uint8_t>& bytes) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    Ovix::G2MemoryStream stream(bytes.data(), size, size);
    Ovix::G2Archive archive;
    std::uint8_t values[16];
    Ovix::G2Archive::Scanner scanner(values);
    Extent extent;
    try {
        archive.attach(stream, false);
        archive.scan(scanner);
    } catch (const Ovix::G2RangeException& e) {
        extent.needed =
            std::max<std::uint64_t>(std::uint64_t{size} + 1, static_cast<std::uint64_t>(std::max(e.value(), 0)));
        extent.fault = e;
        return extent;
    }
    extent.whole = true;
    extent.end = scanner.end;
    return extent;
}

std::string bytesAfter(std::uint64_t count, bool exact) {
    return std::string(exact ? "" : "at least ") + std::to_string(count) + (count == 1 ? " byte" : " bytes") +
           " after the archive";
}

// A stream that gave bytes, then nothing for the time a read waits, without
// ending: what the bytes in say (bytes after a whole archive, or an archive
// or an input that did not end). Throws the archive's G2Exception when they
// cannot begin an archive.
Failure stalledAfter(std::vector<std::uint8_t>& bytes) {
    const Extent extent = measure(bytes);
    if (!extent.whole) return {Ovix::Apps::kExitUsage, Ovix::Apps::unendedInput("the archive")};
    if (extent.end < bytes.size()) return {Ovix::Apps::kExitFailed, bytesAfter(bytes.size() - extent.end, false)};
    return {Ovix::Apps::kExitUsage, Ovix::Apps::unendedInput("the archive is whole, but the input")};
}

// Reads on until bytes holds want bytes or the input ends (then ended), a
// chunk at a time, so that nothing is allocated before it arrives.
void readUpTo(Ovix::Apps::InputFile& file, std::vector<std::uint8_t>& bytes, std::uint64_t want, bool& ended) {
    while (bytes.size() < want) {
        const std::size_t start = bytes.size();
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(want - start, 1u << 20));
        bytes.resize(start + n);
        std::size_t got = 0;
        std::string why;
        const bool read = file.read(bytes.data() + start, n, got, why);
        bytes.resize(start + got);
        // A stream that stops giving bytes cannot be used (what it gave says
        // where it stopped); a read that failed half-way is a failure.
        if (!read && file.timedOut() && !bytes.empty()) throw stalledAfter(bytes);
        if (!read) throw Failure{file.timedOut() ? Ovix::Apps::kExitUsage : Ovix::Apps::kExitFailed, why};
        if (got < n) {
            ended = true;
            return;
        }
    }
}

// The whole archive, checked; throws a Failure (also for an input that ends
// before the archive does: the archive's own words say where), or the
// archive's G2Exception when it is not well-formed. The input is read in
// steps, each looked at: the
// header first, then what the archive's own links and sizes say it takes at
// least, and at least as much again as is in (so that the looks cost at most
// twice the reading); a regular file whole once its header passed. So an
// input that cannot be an archive, or that goes on after a whole one, is
// refused as soon as that shows.
std::vector<std::uint8_t> readArchive(const std::string& path, std::uint64_t limit) {
    Ovix::Apps::InputFile file;
    std::string why;
    if (!file.open(path, why)) throw Failure{Ovix::Apps::kExitUsage, why};
    if (file.isRegular() && file.size() > limit) throw Failure{Ovix::Apps::kExitFailed, tooLarge(limit)};
    std::vector<std::uint8_t> bytes;
    if (file.isRegular()) bytes.reserve(static_cast<std::size_t>(file.size()));
    std::uint64_t want = kHeadBytes;
    bool ended = false;
    for (;;) {
        readUpTo(file, bytes, want, ended);
        const Extent extent = measure(bytes);
        if (extent.whole) {
            // Whole at what was read: one byte more tells whether more follows.
            if (!ended && extent.end == bytes.size()) readUpTo(file, bytes, bytes.size() + 1, ended);
            if (extent.end < bytes.size()) {
                // A regular file's size says how many; a stream's is not read on.
                const std::uint64_t in =
                    file.isRegular() ? std::max<std::uint64_t>(file.size(), bytes.size()) : bytes.size();
                throw Failure{Ovix::Apps::kExitFailed, bytesAfter(in - extent.end, ended || file.isRegular())};
            }
            return bytes;
        }
        // Bytes that begin an archive, then end: an archive cut short, not one
        // that is malformed.
        if (ended)
            throw Failure{Ovix::Apps::kExitFailed, Ovix::utf16ToUtf8(extent.fault.text().str()),
                          Ovix::utf16ToUtf8(extent.fault.toString().str())};
        // A regular file within the limit is read whole next: links past its
        // end make it malformed, not too large.
        if (!file.isRegular() && extent.needed > limit) throw Failure{Ovix::Apps::kExitFailed, tooLarge(limit)};
        want = std::max(extent.needed, std::min<std::uint64_t>(2 * bytes.size(), limit));
        if (file.isRegular()) want = std::max<std::uint64_t>(want, file.size() + 1);
    }
}

void printLine(void*, const char* line, std::size_t length) {
    std::fwrite(line, 1, length, stdout);
    std::fputc('\n', stdout);
}

int dump(const std::string& path, std::uint64_t limit, bool verbose) {
    try {
        // Checked whole first, so that a malformed file prints nothing.
        std::vector<std::uint8_t> bytes = readArchive(path, limit);
        const auto size = static_cast<std::uint32_t>(bytes.size());
        Ovix::G2MemoryStream stream(bytes.data(), size, size);
        Ovix::G2Archive archive;
        archive.attach(stream, false);
        archive.dump(&printLine, nullptr, kIndentLevels);
    } catch (const Failure& f) {
        const std::string detail = verbose && !f.detail.empty() ? " (" + f.detail + ")" : "";
        Ovix::Apps::printError(kProgram, path + ": " + f.what + detail);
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
    Ovix::Apps::setUpProgramSignals();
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
