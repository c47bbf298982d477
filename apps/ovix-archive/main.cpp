// ovix-archive: prints a tagged archive file with the archive's text dump.
//
//   ovix-archive dump FILE
//
// Exit status: 0 printed, 1 the file cannot be read or is not a well-formed
// archive (one line on standard error), 2 wrong usage.
//
// The plain error names what is wrong with the file; --verbose adds the
// archive's own description of the fault (the operation and its values).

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

int fail(const std::string& file, const std::string& what) {
    Ovix::Apps::printError(kProgram, file + ": " + what);
    return Ovix::Apps::kExitFailed;
}

// Reads the whole file; false with a reason when it cannot.
bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& reason) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (bytes.size() + n > 0xFFFFFFFFu) {
            std::fclose(f);
            reason = "file larger than 4 GiB";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

void printLine(void*, const char* line, std::size_t length) {
    std::fwrite(line, 1, length, stdout);
    std::fputc('\n', stdout);
}

int dump(const std::string& path, bool verbose) {
    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (!readFile(path, bytes, reason)) return fail(path, reason);
    try {
        const auto size = static_cast<std::uint32_t>(bytes.size());
        Ovix::G2MemoryStream stream(bytes.data(), size, size);
        Ovix::G2Archive archive;
        archive.attach(stream, false);
        // Check the whole archive first, so a malformed file prints nothing.
        std::uint8_t values[16];
        Ovix::G2Archive::Scanner check(values);
        archive.scan(check);
        archive.dump(&printLine, nullptr);
    } catch (const Ovix::G2Exception& e) {
        std::fflush(stdout);
        std::string what = "not a well-formed archive";
        if (verbose) what += " (" + Ovix::utf16ToUtf8(e.toString().str()) + ")";
        return fail(path, what);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        return fail(path, "out of memory");
    } catch (const std::exception& e) {
        std::fflush(stdout);
        return fail(path, e.what());
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write the output\n", kProgram);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Prints a tagged archive file.", kProgram);
    Ovix::Apps::setUpCommandLine(app);
    app.require_subcommand(1);
    std::string file;
    bool verbose = false;
    CLI::App* dumpCommand = app.add_subcommand("dump", "Print the archive in FILE, one value a line");
    dumpCommand->add_option("FILE", file, "The archive file")->required();
    app.add_flag("-v,--verbose", verbose, "Name the archive's own fault description in errors");
    if (const int status = Ovix::Apps::parseCommandLine(app, argc, argv); status >= 0) return status;
    return dump(file, verbose);
}
