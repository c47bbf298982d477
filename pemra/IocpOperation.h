#pragma once
// Per-operation record of a completion-port style dispatcher; a connection
// context carries one for receiving and one for sending.

#include <atomic>
#include <cstdint>

namespace Ovix {

struct IocpOperation {
    enum : std::int32_t { kNone = 0, kReceive = 1, kSend = 2 };
    // Non-zero exactly while an operation of this record is outstanding.
    std::atomic<std::int32_t> operation{kNone};
};

}  // namespace Ovix
