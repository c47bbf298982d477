#include "EventLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace Ovix::Sim {

EventLog::EventLog(int fd) : fd_(fd) {
    thread_ = std::thread([this] { run(); });
}

EventLog::~EventLog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void EventLog::line(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (n < 0) return;
    std::string longer;
    const char* start = text;
    if (static_cast<std::size_t>(n) >= sizeof text) {
        longer.resize(static_cast<std::size_t>(n) + 1);
        va_start(arguments, format);
        std::vsnprintf(longer.data(), longer.size(), format, arguments);
        va_end(arguments);
        start = longer.data();
    }
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.size() + static_cast<std::size_t>(n) >= kMaxPending) {
            ++dropped_;
            return;
        }
        wasEmpty = pending_.empty();
        pending_.append(start, static_cast<std::size_t>(n));
        pending_.push_back('\n');
    }
    // A writer busy with a batch looks for more before it waits.
    if (wasEmpty) wake_.notify_one();
}

void EventLog::run() {
    std::string batch;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return !pending_.empty() || stopping_; });
        if (pending_.empty()) return;  // stopping, and everything written
        batch.swap(pending_);
        pending_.clear();
        if (dropped_ != 0) {
            batch += "(" + std::to_string(dropped_) + " lines dropped: the log could not keep up)\n";
            dropped_ = 0;
        }
        lock.unlock();
        const char* p = batch.data();
        std::size_t left = batch.size();
        while (left > 0) {
            const ssize_t w = ::write(fd_, p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;  // a closed or full descriptor: the lines are dropped
            p += w;
            left -= static_cast<std::size_t>(w);
        }
        lock.lock();
    }
}

}  // namespace Ovix::Sim
