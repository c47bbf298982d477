// The ovix-archive program: prints a well-formed archive with the archive's
// text dump; anything else gives one line on standard error and status 1.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/text/G2String.h"
#include "platform/testcontrol/HostTestSupport.h"

namespace {

using namespace Ovix;
using Bytes = std::vector<std::uint8_t>;

// Builds a small archive with a top-level UINT32 field 1 set to 7, then path 2 entered to hold an
// INT8 field 1 set to -1, and the path left again so the nested field sits under path 2.
Bytes archiveWithNesting() {
    G2MemoryStream stream(64, true);
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeUInt32(1, 7);
    archive.addPath(2);
    archive.pathInto(2);
    archive.writeInt8(1, -1);
    archive.pathOut();
    // Copies only the first size() bytes of the stream's buffer, so the result holds just what the
    // archive wrote.
    return Bytes(stream.buffer(), stream.buffer() + stream.size());
}

std::string writeFile(const HostTest::TempDir& dir, const std::string& name, const Bytes& bytes) {
    // Returns the path of the written file, which the tests pass to the tool.
    return dir.write(name, std::string(bytes.begin(), bytes.end()));
}

TEST(ArchiveTool, DumpsAWellFormedArchive) {
    HostTest::TempDir dir;
    const std::string file = writeFile(dir, "record.bin", archiveWithNesting());
    const HostTest::RunResult r = HostTest::run(OVIX_ARCHIVE_TOOL, {"dump", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The dump indents two spaces per nesting level and prints each field as [id:TYPE]=value; the
    // path entry has no value and its child is indented under it.
    EXPECT_EQ(r.out, "{\n  [1:UINT32]=7\n  [2:PATH]\n    [1:INT8]=-1\n}\n");
    EXPECT_EQ(r.err, "");
}

TEST(ArchiveTool, MalformedOrMissingFilesGiveOneLineAndTheirStatus) {
    HostTest::TempDir dir;
    Bytes cut = archiveWithNesting();
    // Dropping the last three bytes leaves the archive ending in the middle of its data.
    cut.resize(cut.size() - 3);
    Bytes badMagic = archiveWithNesting();
    // Inverting every bit of the first byte is expected to stop the tool from recognising the
    // file.
    badMagic[0] ^= 0xFF;
    // A file that is not an archive: 1; one that cannot be opened: 2.
    const struct {
        const char* name;
        std::string file;
        int exitCode;
    } cases[] = {
        {"cut short", writeFile(dir, "cut.bin", cut), 1},
        {"not an archive", writeFile(dir, "magic.bin", badMagic), 1},
        {"empty", writeFile(dir, "empty.bin", {}), 1},
        {"missing", dir.file("absent.bin"), 2},
    };
    for (const auto& c : cases) {
        // Labels any failure below with the case name.
        SCOPED_TRACE(c.name);
        const HostTest::RunResult r = HostTest::run(OVIX_ARCHIVE_TOOL, {"dump", c.file});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, "") << "a malformed file prints nothing on standard output";
        const std::vector<std::string> lines = HostTest::lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        // rfind at position 0 tests for a prefix, so only the tool name, the file path and the
        // separator are checked, not the message after them.
        EXPECT_EQ(lines[0].rfind("ovix-archive: " + c.file + ": ", 0), 0u) << lines[0];
    }
}

TEST(ArchiveTool, WrongUsageIsStatusTwo) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"dump"}, {"print", "x"}, {"dump", "a", "b"}}) {
        // No arguments, a missing path, an unknown command and an extra argument are each expected
        // to end with status 2.
        EXPECT_EQ(HostTest::run(OVIX_ARCHIVE_TOOL, args).exitCode, 2);
    }
}

}  // namespace
