#pragma once
// The recorder's log: one line per event (a login, a close, an upload step),
// kept in a buffer and written to a file descriptor (standard error) by a
// thread of its own, so the threads serving connections never wait for the
// terminal or the file behind it. Lines reach the file whole and in the order
// they were logged; a busy recorder writes many of them at once. Everything
// logged is written before the log goes. Never log a password or a token.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace Ovix::Sim {

class EventLog {
public:
    // Lines go to fd, which stays open (the caller's). The writer thread
    // inherits the creating thread's signal mask.
    explicit EventLog(int fd);
    // Writes what is left, then ends the writer thread.
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // One line in printf form; the line end is added.
    [[gnu::format(printf, 2, 3)]] void line(const char* format, ...);

private:
    void run();

    const int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;  // lines waiting, or the log going
    // Lines not yet written, at most kMaxPending bytes: a line beyond it is
    // dropped and counted (a descriptor nobody reads must not fill memory).
    static constexpr std::size_t kMaxPending = 1 << 20;
    std::string pending_;
    std::uint64_t dropped_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace Ovix::Sim
