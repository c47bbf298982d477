#pragma once
// A byte stream over an open G2File.

#include <cstdint>

#include "core/io/G2Stream.h"

namespace Ovix {

class G2File;

// Reads and writes an open file, so any archive or raw form can be stored on
// disk. The file is not owned: its owner keeps it open for the life of the
// stream and closes it afterwards. Sizes and positions are the low 32 bits
// of the file's 64-bit ones.
class G2FileStream : public G2Stream {
public:
    // Little-endian data; init(file).
    explicit G2FileStream(G2File* file);
    ~G2FileStream() override;

    // A null or closed file is a broken invariant (assertion).
    void init(G2File* file);

    G2File* file() const { return file_; }

    // G2Stream
    bool isValid() const override;
    std::uint32_t size() const override;
    std::uint32_t position() const override;
    void seek(std::uint32_t position) override;
    // Reads exactly count bytes. At the end of the file raises
    // G2RangeException "G2FileStream::readBytes" (max size - 1, value
    // position + count; reason "the file ends early: ..."); a failed read
    // raises G2Exception "G2FileStream::readBytes" with the error number
    // (reason "the file cannot be read: " and the system's text). The
    // position is unchanged after a failure.
    void readBytes(void* destination, std::uint32_t count) override;
    // Writes all count bytes; a failed write raises G2Exception
    // "G2FileStream::writeBytes" with the error number (reason "the file
    // cannot be written: " and the system's text).
    void writeBytes(const void* source, std::uint32_t count) override;
    void fill(std::uint8_t value, std::uint32_t count) override;
    // Position 0 and the file emptied.
    void reset() override;

private:
    G2File* file_ = nullptr;
};

}  // namespace Ovix
