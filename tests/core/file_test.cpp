#include "core/io/G2File.h"
#include "core/io/G2FileStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "core/text/G2String.h"
#include "platform/CrashReport.h"

namespace fs = std::filesystem;
using Ovix::G2Archive;
using Ovix::G2File;
using Ovix::G2FileStream;
using Ovix::G2String;

namespace {

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ovix-file-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        Ovix::Platform::setCrashReportDirectory(dir_.c_str());
    }
    void TearDown() override {
        Ovix::Platform::setCrashReportDirectory(nullptr);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return (fs::path(dir_) / name).string(); }
    G2String g2path(const std::string& name) const { return G2String(path(name).c_str(), Ovix::G2Locale::Utf8); }

    void makeFile(const std::string& name, std::size_t bytes) const {
        std::ofstream(path(name), std::ios::binary) << std::string(bytes, 'x');
    }
    std::uintmax_t sizeOf(const std::string& name) const { return fs::file_size(path(name)); }

    std::string dir_;
};

bool descriptorOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// ------------------------------------------------------------------ G2File

TEST_F(FileTest, OpenMissingFileFails) {
    G2File file;
    EXPECT_FALSE(file.open(g2path("absent"), false));
    EXPECT_FALSE(file.open(g2path("absent"), true));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.fd(), -1);
    EXPECT_EQ(file.tell(), -1);
    EXPECT_FALSE(file.seek(0, G2File::kFromStart));
    EXPECT_EQ(file.write("a", 1), -1);
    EXPECT_FALSE(file.truncate(0));
}

// Only a regular file opens: a folder, a device or a FIFO is refused, with
// errno saying which, and a FIFO nobody writes to does not hold the caller.
TEST_F(FileTest, OnlyARegularFileOpens) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    enum How { kRead, kReadWrite, kWrite };
    struct Case {
        const char* what;
        std::string path;
        How how;
        int error;
    };
    const Case cases[] = {
        {"folder, to read", dir_, kRead, EISDIR},
        {"folder, to read and write", dir_, kReadWrite, EISDIR},
        {"folder, to write", dir_, kWrite, EISDIR},
        {"device", "/dev/null", kRead, EINVAL},
        {"device, to write", "/dev/null", kWrite, EINVAL},
        {"FIFO, to read and write", path("fifo"), kReadWrite, EINVAL},
        {"FIFO, to write", path("fifo"), kWrite, EINVAL},
        // Last: before the check it waited for a writer.
        {"FIFO, to read", path("fifo"), kRead, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        G2File file;
        const G2String name(c.path.c_str(), Ovix::G2Locale::Utf8);
        errno = 0;
        EXPECT_FALSE(c.how == kWrite ? file.openForWrite(name) : file.open(name, c.how == kReadWrite));
        EXPECT_EQ(errno, c.error) << std::strerror(errno);
        EXPECT_FALSE(file.isOpen());
    }
    // A link to a regular file is that file.
    makeFile("target.bin", 3);
    ASSERT_EQ(::symlink(path("target.bin").c_str(), path("link").c_str()), 0);
    G2File linked;
    EXPECT_TRUE(linked.open(g2path("link"), false));
}

TEST_F(FileTest, OpenForWriteCreatesPrivateFileAndEmptiesExisting) {
    const mode_t old = umask(022);
    {
        G2File file;
        ASSERT_TRUE(file.openForWrite(g2path("new.bin")));
        struct stat st{};
        ASSERT_EQ(fstat(file.fd(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(fcntl(file.fd(), F_GETFD) & FD_CLOEXEC);
    }
    umask(old);

    makeFile("old.bin", 100);
    G2File file;
    ASSERT_TRUE(file.openForWrite(g2path("old.bin")));
    EXPECT_EQ(sizeOf("old.bin"), 0u);
}

TEST_F(FileTest, ReadOnlyOpenKeepsContentAndRefusesWrites) {
    makeFile("data.bin", 10);
    G2File file;
    ASSERT_TRUE(file.open(g2path("data.bin"), false));
    EXPECT_EQ(file.write("abc", 3), -1);
    char buf[16];
    EXPECT_EQ(file.read(buf, sizeof buf), 10);
    EXPECT_EQ(file.read(buf, sizeof buf), 0);
    EXPECT_EQ(sizeOf("data.bin"), 10u);
}

TEST_F(FileTest, PathsAreUtf8) {
    const std::u16string name = u"Verlauf-\u00e4\u00f6-\u4e2d.bin";
    const G2String full = G2String(dir_.c_str(), Ovix::G2Locale::Utf8) + G2String(u"/") + G2String(name);
    G2File file;
    ASSERT_TRUE(file.openForWrite(full));
    EXPECT_TRUE(fs::exists(fs::path(dir_) / fs::path(u8"Verlauf-\u00e4\u00f6-\u4e2d.bin")));

    // A path that is not valid text, or one with an embedded zero, names no file.
    G2File bad;
    EXPECT_FALSE(bad.openForWrite(G2String(dir_.c_str()) + G2String(std::u16string(u"/a\xD800"))));
    EXPECT_FALSE(bad.openForWrite(G2String(dir_.c_str()) + G2String(std::u16string(u"/a\0b", 4))));
    EXPECT_FALSE(bad.open(G2String(u""), false));
    EXPECT_FALSE(bad.isOpen());
}

TEST_F(FileTest, SixtyFourBitPositionsAndSize) {
    G2File file;
    ASSERT_TRUE(file.openForWrite(g2path("big.bin")));
    const std::int64_t fiveGiB = std::int64_t{5} << 30;
    ASSERT_TRUE(file.truncate(fiveGiB));  // sparse
    ASSERT_TRUE(file.seek(0, G2File::kFromEnd));
    EXPECT_EQ(file.tell(), fiveGiB);
    ASSERT_TRUE(file.seek(-10, G2File::kFromCurrent));
    EXPECT_EQ(file.tell(), fiveGiB - 10);
    EXPECT_FALSE(file.seek(-1, G2File::kFromStart));
    EXPECT_FALSE(file.seek(0, 3));
    EXPECT_EQ(file.tell(), fiveGiB - 10);

    // The stream sees the low 32 bits.
    G2FileStream stream(&file);
    EXPECT_EQ(stream.size(), 1u << 30);
    EXPECT_FALSE(file.truncate(-1));
}

TEST_F(FileTest, DestroyingTheFileClosesIt) {
    int fd = -1;
    {
        G2File file;
        ASSERT_TRUE(file.openForWrite(g2path("a.bin")));
        fd = file.fd();
        {
            G2FileStream stream(&file);
            stream.writeUInt8(1);
        }
        EXPECT_TRUE(file.isOpen());  // the stream never closes its file
        EXPECT_TRUE(descriptorOpen(fd));
        EXPECT_EQ(file.write("b", 1), 1);
    }
    EXPECT_FALSE(descriptorOpen(fd));
    EXPECT_EQ(sizeOf("a.bin"), 2u);

    G2File file;
    ASSERT_TRUE(file.openForWrite(g2path("b.bin")));
    fd = file.fd();
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(descriptorOpen(fd));
    file.close();  // harmless
}

// ------------------------------------------------------------ G2FileStream

TEST_F(FileTest, SizeOfEmptyFileKeepsPosition) {
    G2File file;
    ASSERT_TRUE(file.openForWrite(g2path("empty.bin")));
    G2FileStream stream(&file);
    EXPECT_TRUE(stream.isValid());
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(stream.position(), 0u);
    EXPECT_EQ(stream.remaining(), 0);

    stream.writeUInt32(0x01020304);
    stream.seek(1);
    EXPECT_EQ(stream.size(), 4u);
    EXPECT_EQ(stream.position(), 1u);
    EXPECT_EQ(stream.remaining(), 3);
}

TEST_F(FileTest, FillWritesBytesAndMovesPosition) {
    G2File file;
    ASSERT_TRUE(file.openForWrite(g2path("fill.bin")));
    G2FileStream stream(&file);
    stream.writeUInt8(0xAA);
    stream.fill(0x20, 3);
    EXPECT_EQ(stream.position(), 4u);
    stream.fill(0x41, 10000);  // more than one internal block
    EXPECT_EQ(stream.position(), 10004u);
    std::ifstream in(path("fill.bin"), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "\xAA   " + std::string(10000, 'A'));
}

TEST_F(FileTest, ResetTruncatesTheFile) {
    makeFile("hundred.bin", 100);
    G2File file;
    ASSERT_TRUE(file.open(g2path("hundred.bin"), true));
    G2FileStream stream(&file);
    stream.seek(60);
    stream.setSavedPosition(17);
    stream.reset();
    EXPECT_EQ(stream.position(), 0u);
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(stream.savedPosition(), 0u);
    EXPECT_EQ(sizeOf("hundred.bin"), 0u);
}

TEST_F(FileTest, TypedValuesFollowTheByteOrder) {
    G2File file;
    ASSERT_TRUE(file.openForWrite(g2path("order.bin")));
    G2FileStream stream(&file);
    stream.writeUInt32(0x01020304);
    stream.setByteOrder(G2FileStream::kBigEndian);
    stream.writeUInt32(0x01020304);
    stream.writeFloat64(1.5);
    stream.seek(0);
    stream.setByteOrder(G2FileStream::kLittleEndian);
    std::uint8_t raw[8];
    stream.readBytes(raw, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 8), std::string("\x04\x03\x02\x01\x01\x02\x03\x04", 8));
    stream.setByteOrder(G2FileStream::kBigEndian);
    EXPECT_EQ(stream.readFloat64(), 1.5);
}

TEST_F(FileTest, ReadPastTheEndRaisesAndKeepsPosition) {
    makeFile("ten.bin", 10);
    G2File file;
    ASSERT_TRUE(file.open(g2path("ten.bin"), false));
    G2FileStream stream(&file);
    stream.seek(4);
    std::uint8_t buf[16];
    try {
        stream.readBytes(buf, 8);
        FAIL() << "short read accepted";
    } catch (const Ovix::G2RangeException& e) {
        EXPECT_EQ(e.message(), G2String(u"G2FileStream::readBytes"));
        EXPECT_EQ(e.max(), 9);
        EXPECT_EQ(e.value(), 12);
        EXPECT_EQ(e.reason(), G2String(u"the file ends early: it holds 10 bytes, and the read needs 12"));
    }
    EXPECT_EQ(stream.position(), 4u);
    stream.readBytes(buf, 6);
    EXPECT_EQ(stream.position(), 10u);
    EXPECT_THROW(stream.readUInt8(), Ovix::G2RangeException);
}

TEST_F(FileTest, DescriptorFailuresRaise) {
    // A regular file whose read fails in the descriptor call: this process's
    // memory at an address that is not mapped.
    G2File memory;
    ASSERT_TRUE(memory.open(G2String(u"/proc/self/mem"), false));
    G2FileStream memoryStream(&memory);
    try {
        memoryStream.readUInt32();
        FAIL() << "failed read accepted";
    } catch (const Ovix::G2RangeException&) {
        FAIL() << "a failed read is not the end of the file";
    } catch (const Ovix::G2Exception& e) {
        EXPECT_EQ(e.message(), G2String(u"G2FileStream::readBytes"));
        EXPECT_EQ(e.code(), EIO);
        EXPECT_EQ(e.reason(), G2String(std::string("the file cannot be read: ") + std::strerror(EIO)));
    }

    makeFile("ro.bin", 4);
    G2File file;
    ASSERT_TRUE(file.open(g2path("ro.bin"), false));
    G2FileStream stream(&file);
    try {
        stream.writeUInt32(7);
        FAIL() << "failed write accepted";
    } catch (const Ovix::G2Exception& e) {
        EXPECT_EQ(e.message(), G2String(u"G2FileStream::writeBytes"));
        EXPECT_EQ(e.code(), EBADF);
        EXPECT_EQ(e.reason(), G2String(std::string("the file cannot be written: ") + std::strerror(EBADF)));
    }
    EXPECT_THROW(stream.fill(0, 2), Ovix::G2Exception);
}

// Save and load an archive the way the connection history does.
TEST_F(FileTest, ArchiveSaveAndLoad) {
    makeFile("history.dat", 5000);  // older, longer content must vanish
    {
        G2File file;
        ASSERT_TRUE(file.open(g2path("history.dat"), true));  // not emptied by the open
        G2FileStream stream(&file);
        stream.reset();  // starts the file anew
        G2Archive archive;
        archive.attach(stream, true);
        archive.writeInt32(1, 42);
        archive.writeObject(2, G2String(u"device-\u00e9"));
    }
    EXPECT_LT(sizeOf("history.dat"), 5000u);
    {
        G2File file;
        ASSERT_TRUE(file.open(g2path("history.dat"), false));
        G2FileStream stream(&file);
        G2Archive archive;
        archive.attach(stream, false);
        std::int32_t value = 0;
        G2String text;
        EXPECT_TRUE(archive.readInt32(1, value));
        EXPECT_TRUE(archive.readObject(2, text));
        EXPECT_EQ(value, 42);
        EXPECT_EQ(text, G2String(u"device-\u00e9"));
    }

    // A file cut short is refused with an exception, never read past its
    // end, that says so and keeps the place.
    const std::uintmax_t whole = sizeOf("history.dat");
    fs::resize_file(path("history.dat"), whole - 3);
    G2File file;
    ASSERT_TRUE(file.open(g2path("history.dat"), false));
    G2FileStream stream(&file);
    G2Archive archive;
    try {
        archive.attach(stream, false);
        G2String text;
        archive.readObject(2, text);
        FAIL() << "a file cut short was read";
    } catch (const Ovix::G2RangeException& e) {
        EXPECT_EQ(e.message(), G2String(u"G2Archive::readItem()"));
        EXPECT_EQ(e.text(), G2String::formatted(u"the archive ends early: its items go on to byte %llu, past the end "
                                                u"of its data at byte %llu",
                                                static_cast<unsigned long long>(whole),
                                                static_cast<unsigned long long>(whole - 3)));
    }
}

TEST_F(FileTest, StreamNeedsAnOpenFile) {
    EXPECT_DEATH(G2FileStream(nullptr), "G2FileStream can accept valid file only");
    G2File closed;
    EXPECT_DEATH(G2FileStream stream(&closed), "G2FileStream can accept opened file only");
}

}  // namespace
