#pragma once
// Owner of one file descriptor with 64-bit positions.

#include <cstdint>

#include "core/object/G2Object.h"
#include "core/text/G2String.h"

namespace Ovix {

// A file opened by its UTF-8 path. The descriptor is closed by close() and by
// the destructor. Opening a G2File that is already open is the caller's
// error: every user opens a fresh one.
class G2File : public G2Object {
public:
    enum Origin : int { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

    G2File() = default;
    G2File(const G2File&) = delete;
    G2File& operator=(const G2File&) = delete;
    ~G2File() override;

    // The archive forms of G2Object stay visible next to the byte operations below.
    using G2Object::read;
    using G2Object::write;

    // Opens an existing regular file, read-write when readWrite is true, else
    // read-only. False (and no descriptor) when it cannot be opened, with
    // errno saying why: the system's number, EISDIR for a folder, EINVAL for
    // anything else that is not a regular file (a device, a FIFO, a socket)
    // and for a path that is not valid text.
    bool open(const G2String& path, bool readWrite);
    // Opens for reading and writing, creating the file (mode 0600) when
    // absent and emptying it when present; false as open.
    bool openForWrite(const G2String& path);

    bool isOpen() const { return fd_ != -1; }
    void close();

    // The current position, -1 when there is none.
    std::int64_t tell() const;
    // origin: 0 start, 1 current, 2 end. False when the position cannot be set.
    bool seek(std::int64_t offset, int origin);
    // Writes all count bytes; the count written, or -1 on failure.
    std::int64_t write(const void* data, std::uint32_t count);
    // Reads up to count bytes; the count read (0 at the end), or -1 on failure.
    std::int64_t read(void* data, std::uint32_t count);
    // Changes the file's length.
    bool truncate(std::int64_t size);

    int fd() const { return fd_; }

private:
    bool openPath(const G2String& path, int flags);

    int fd_ = -1;
};

}  // namespace Ovix
