#include "core/io/G2FileStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/io/G2File.h"
#include "core/object/G2Exception.h"
#include "core/runtime/G2Assert.h"

namespace Ovix {

G2FileStream::G2FileStream(G2File* file) { init(file); }

G2FileStream::~G2FileStream() { file_ = nullptr; }

void G2FileStream::init(G2File* file) {
    G2ASSERT(file != 0, u"G2FileStream can accept valid file only");
    G2ASSERT(file->isOpen(), u"G2FileStream can accept opened file only");
    file_ = file;
}

bool G2FileStream::isValid() const { return file_ != nullptr; }

std::uint32_t G2FileStream::size() const {
    const std::int64_t here = file_->tell();
    if (!file_->seek(0, G2File::kFromEnd)) return 0;
    const std::int64_t end = file_->tell();
    file_->seek(here, G2File::kFromStart);
    return static_cast<std::uint32_t>(end);
}

std::uint32_t G2FileStream::position() const { return static_cast<std::uint32_t>(file_->tell()); }

void G2FileStream::seek(std::uint32_t position) {
    // Stream positions are unsigned: offsets from 2 GiB up stay valid.
    file_->seek(static_cast<std::int64_t>(position), G2File::kFromStart);
}

void G2FileStream::readBytes(void* destination, std::uint32_t count) {
    const std::int64_t start = file_->tell();
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint32_t done = 0;
    while (done < count) {
        const std::int64_t n = file_->read(out + done, count - done);
        if (n > 0) {
            done += static_cast<std::uint32_t>(n);
            continue;
        }
        const int error = n < 0 ? errno : 0;
        file_->seek(start, G2File::kFromStart);
        if (n < 0)
            throw withReason(G2Exception(u"G2FileStream::readBytes", error),
                             G2String(std::string("the file cannot be read: ") + std::strerror(error)));
        const std::uint32_t total = size();
        const std::uint64_t needed = static_cast<std::uint64_t>(start) + count;
        throw withReason(G2RangeException(u"G2FileStream::readBytes", 0, static_cast<std::int32_t>(total - 1),
                                          static_cast<std::int32_t>(static_cast<std::uint32_t>(start) + count)),
                         G2String::formatted(u"the file ends early: it holds %u bytes, and the read needs %llu",
                                             total, needed));
    }
}

void G2FileStream::writeBytes(const void* source, std::uint32_t count) {
    if (count == 0) return;
    if (file_->write(source, count) != static_cast<std::int64_t>(count)) {
        const int error = errno;
        throw withReason(G2Exception(u"G2FileStream::writeBytes", error),
                         G2String(std::string("the file cannot be written: ") + std::strerror(error)));
    }
}

void G2FileStream::fill(std::uint8_t value, std::uint32_t count) {
    std::uint8_t block[4096];
    std::memset(block, value, sizeof block);
    while (count > 0) {
        const std::uint32_t n = std::min<std::uint32_t>(count, sizeof block);
        writeBytes(block, n);
        count -= n;
    }
}

void G2FileStream::reset() {
    file_->seek(0, G2File::kFromStart);
    file_->truncate(0);
    savedPosition_ = 0;
}

}  // namespace Ovix
