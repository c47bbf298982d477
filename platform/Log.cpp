#include "platform/Log.h"

#include <atomic>
#include <cerrno>
#include <string>

#include <unistd.h>

namespace Ovix::Platform {

namespace {

std::atomic<LogSink> g_sink{nullptr};

void writeToStandardError(std::string_view line) {
    std::string text = "ovix: ";
    text.append(line);
    text.push_back('\n');
    const char* p = text.data();
    std::size_t n = text.size();
    while (n > 0) {
        const ssize_t w = ::write(STDERR_FILENO, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

}  // namespace

void logLine(std::string_view line) {
    if (const LogSink sink = g_sink.load(std::memory_order_acquire)) {
        sink(line);
    } else {
        writeToStandardError(line);
    }
}

LogSink setLogSink(LogSink sink) {
    return g_sink.exchange(sink, std::memory_order_acq_rel);
}

}  // namespace Ovix::Platform
