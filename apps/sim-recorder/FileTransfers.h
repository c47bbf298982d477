#pragma once
// Files a client sends to the simulated recorder in pieces: one transfer per
// connection, appended piece by piece, kept whole once its last piece came.
// A connection sees only the files it sent, and they go with it; all
// connections together hold at most kMaxTotalBytes.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "core/text/G2String.h"

namespace Ovix::Sim {

class FileTransfers {
public:
    // The most a received file may hold.
    static constexpr std::uint64_t kMaxFileSize = 16u << 20;
    // The most every connection's files (whole and under way) hold together.
    static constexpr std::uint64_t kMaxTotalBytes = 64u << 20;

    enum Outcome : std::uint8_t {
        kTaken = 0,
        // A bad name, a piece out of order, too large, past the total, or no
        // transfer after a cancel.
        kRefused = 1,
    };

    explicit FileTransfers(std::uint64_t maxTotalBytes = kMaxTotalBytes) : maxTotalBytes_(maxTotalBytes) {}

    // A piece of name at offset; offset 0 starts the connection's transfer
    // afresh. The last piece makes the file whole.
    Outcome piece(std::int32_t handle, const G2String& name, std::uint64_t offset, const std::uint8_t* bytes,
                  std::size_t size, bool last);
    // Drops the connection's transfer; true when there was one.
    bool cancel(std::int32_t handle);
    // A connection gone: its transfer and its files with it.
    void forget(std::int32_t handle);
    // The bytes of a whole file the connection sent.
    std::optional<std::vector<std::uint8_t>> file(std::int32_t handle, const G2String& name) const;
    // What every connection's files hold now.
    std::uint64_t totalBytes() const;

    // A plain file name: not empty, no folder part, no "..", no control character.
    static bool plainName(const G2String& name);

private:
    struct Transfer {
        G2String name;
        std::vector<std::uint8_t> bytes;
    };
    // Drops the connection's transfer (the lock held).
    void dropOpen(std::map<std::int32_t, Transfer>::iterator it);

    const std::uint64_t maxTotalBytes_;
    mutable std::mutex mutex_;
    std::uint64_t total_ = 0;
    std::map<std::int32_t, Transfer> open_;
    std::map<std::int32_t, std::map<G2String, std::vector<std::uint8_t>>> files_;
};

}  // namespace Ovix::Sim
