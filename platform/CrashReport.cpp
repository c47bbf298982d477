#include "platform/CrashReport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <ucontext.h>
#include <unistd.h>

// The writer below is shared by the ordinary path and the fatal-signal path,
// so it formats into fixed buffers with its own helpers and never allocates.
// The signal path takes the local time from the UTC offset seen last (a
// change of daylight saving time since then shows in its time stamp) and
// arms an alarm first, so a report that cannot finish still lets the
// process end.

namespace Ovix::Platform {
namespace {

constexpr std::size_t kPathMax = PATH_MAX;

std::atomic<int> g_counter{0};
std::atomic<long> g_utcOffset{0};  // seconds east of UTC, as last seen

std::mutex g_dirMutex;
char g_dir[kPathMax] = {};  // set by setCrashReportDirectory; empty = default
bool g_dirTooLong = false;  // the directory given was longer than a path may be

// Bounded text builder over a caller's buffer; silently cuts at the end.
class Text {
public:
    Text(char* buf, std::size_t cap) : buf_(buf), cap_(cap) { buf_[0] = '\0'; }
    Text& add(const char* s) {
        if (s == nullptr) return *this;
        while (*s != '\0' && len_ + 1 < cap_) buf_[len_++] = *s++;
        if (*s != '\0') cut_ = true;
        buf_[len_] = '\0';
        return *this;
    }
    Text& add(char c) {
        const char s[2] = {c, '\0'};
        return add(s);
    }
    Text& dec(std::uint64_t v, unsigned width = 0) {
        char out[24];
        std::size_t pos = sizeof out - 1;
        out[pos] = '\0';
        unsigned digits = 0;
        do {
            out[--pos] = static_cast<char>('0' + v % 10);
            v /= 10;
            ++digits;
        } while (v != 0 && pos > 0);
        while (digits < width && pos > 0) {
            out[--pos] = '0';
            ++digits;
        }
        return add(out + pos);
    }
    Text& sdec(std::int64_t v) {
        if (v < 0) {
            add('-');
            return dec(static_cast<std::uint64_t>(-(v + 1)) + 1);
        }
        return dec(static_cast<std::uint64_t>(v));
    }
    Text& hex(std::uint64_t v) {
        static const char digits[] = "0123456789abcdef";
        char out[20];
        int n = 0;
        out[n++] = '0';
        out[n++] = 'x';
        bool started = false;
        for (int shift = 60; shift >= 0; shift -= 4) {
            const unsigned d = static_cast<unsigned>((v >> shift) & 0xf);
            if (d != 0 || started || shift == 0) {
                out[n++] = digits[d];
                started = true;
            }
        }
        out[n] = '\0';
        return add(out);
    }
    const char* c_str() const { return buf_; }
    std::size_t size() const { return len_; }
    bool cut() const { return cut_; }

private:
    char* buf_;
    std::size_t cap_;
    std::size_t len_ = 0;
    bool cut_ = false;
};

void writeAll(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, s, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

void writeStr(int fd, const char* s) {
    if (s != nullptr) writeAll(fd, s, std::strlen(s));
}

const char* envNonEmpty(const char* name) {
    const char* v = ::getenv(name);
    return (v != nullptr && *v != '\0') ? v : nullptr;
}

// Resolves the report directory into out. lockDir is false on the signal
// path, which must not take a lock that the crashed thread may hold.
bool resolveDirectory(Text& out, bool lockDir) {
    {
        std::unique_lock<std::mutex> guard(g_dirMutex, std::defer_lock);
        if (lockDir) guard.lock();
        if (g_dirTooLong) return false;
        if (g_dir[0] != '\0') {
            out.add(g_dir);
            return !out.cut();
        }
    }
    if (const char* v = envNonEmpty("OVIX_CRASH_DIR")) {
        out.add(v);
    } else if (const char* xdg = envNonEmpty("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        out.add(xdg).add("/ovix/crash");
    } else if (const char* home = envNonEmpty("HOME")) {
        out.add(home).add("/.local/state/ovix/crash");
    } else {
        const char* tmp = envNonEmpty("TMPDIR");
        out.add(tmp != nullptr ? tmp : "/tmp").add("/ovix-crash-").dec(::geteuid());
    }
    return !out.cut();
}

// Makes every missing folder of path with mode 0700, then opens it and checks
// that it is a directory owned by this user that nobody else can write to.
// Returns the directory descriptor or -1.
int openPrivateDirectory(const char* path) {
    char work[kPathMax];
    Text t(work, sizeof work);
    t.add(path);
    if (t.cut() || t.size() == 0) return -1;
    for (std::size_t i = 1; i < t.size(); ++i) {
        if (work[i] == '/') {
            work[i] = '\0';
            ::mkdir(work, 0700);
            work[i] = '/';
        }
    }
    ::mkdir(work, 0700);
    const int fd = ::open(work, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "SIGNAL";
    }
}

// Local time from the UTC offset last seen, without any library call (the
// days-to-civil-date conversion of the proleptic Gregorian calendar).
void localTimeFromOffset(std::time_t now, long offset, std::tm& tm) {
    const std::int64_t t = static_cast<std::int64_t>(now) + offset;
    std::int64_t days = t / 86400;
    std::int64_t secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    tm.tm_hour = static_cast<int>(secs / 3600);
    tm.tm_min = static_cast<int>(secs % 3600 / 60);
    tm.tm_sec = static_cast<int>(secs % 60);
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    tm.tm_year = static_cast<int>(y - 1900);
    tm.tm_mon = static_cast<int>(m - 1);
    tm.tm_mday = static_cast<int>(d);
}

// The writer proper. pathOut (may be null) receives the file's full path.
bool writeReport(const char* name, const char* message, int sig, const siginfo_t* info, const void* context,
                 bool lockDir, Text* pathOut) {
    const int n = g_counter.fetch_add(1, std::memory_order_relaxed);

    char dirBuf[kPathMax];
    Text dir(dirBuf, sizeof dirBuf);
    if (!resolveDirectory(dir, lockDir)) return false;

    char exeBuf[kPathMax];
    const ssize_t exeLen = ::readlink("/proc/self/exe", exeBuf, sizeof exeBuf - 1);
    exeBuf[exeLen > 0 ? exeLen : 0] = '\0';
    const char* exeName = std::strrchr(exeBuf, '/');
    exeName = exeName != nullptr ? exeName + 1 : exeBuf;

    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (lockDir) {
        ::localtime_r(&now, &tm);
        g_utcOffset.store(tm.tm_gmtoff, std::memory_order_relaxed);
    } else {
        // localtime_r may allocate (time zone loading): use the offset seen last.
        localTimeFromOffset(now, g_utcOffset.load(std::memory_order_relaxed), tm);
    }

    // The file name; an over-long one is refused by the file system below,
    // which leaves no report, as for any other failure.
    char fileBuf[1024];
    Text file(fileBuf, sizeof fileBuf);
    file.add(*exeName != '\0' ? exeName : "unknown").add('.');
    for (const char* p = name != nullptr ? name : ""; *p != '\0'; ++p) {
        file.add(std::strchr("\\/:*?\"<>|", *p) != nullptr ? '_' : *p);
    }
    file.add('.')
        .dec(static_cast<std::uint64_t>(tm.tm_year + 1900), 4)
        .dec(static_cast<std::uint64_t>(tm.tm_mon + 1), 2)
        .dec(static_cast<std::uint64_t>(tm.tm_mday), 2)
        .dec(static_cast<std::uint64_t>(tm.tm_hour), 2)
        .dec(static_cast<std::uint64_t>(tm.tm_min), 2)
        .dec(static_cast<std::uint64_t>(tm.tm_sec), 2)
        .add('_')
        .sdec(n)
        .add(".dmp");
    if (file.cut()) return false;

    const int dirFd = openPrivateDirectory(dir.c_str());
    if (dirFd < 0) return false;
    const int fd = ::openat(dirFd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dirFd);
    if (fd < 0) return false;

    char line[512];
    writeStr(fd, "Crash report\nName: ");
    writeStr(fd, name);
    writeStr(fd, "\n");
    if (message != nullptr && *message != '\0') {
        writeStr(fd, "Message: ");
        writeStr(fd, message);
        writeStr(fd, "\n");
    }
    {
        Text t(line, sizeof line);
        t.add("Executable: ").add(exeBuf).add("\nProcess: ").dec(static_cast<std::uint64_t>(::getpid()));
        t.add("\nThread: ").dec(static_cast<std::uint64_t>(::gettid()));
        char comm[17] = {};
        if (::prctl(PR_GET_NAME, comm, 0, 0, 0) == 0) t.add(" \"").add(comm).add('"');
        t.add("\nTime: ")
            .dec(static_cast<std::uint64_t>(tm.tm_year + 1900), 4)
            .add('-')
            .dec(static_cast<std::uint64_t>(tm.tm_mon + 1), 2)
            .add('-')
            .dec(static_cast<std::uint64_t>(tm.tm_mday), 2)
            .add(' ')
            .dec(static_cast<std::uint64_t>(tm.tm_hour), 2)
            .add(':')
            .dec(static_cast<std::uint64_t>(tm.tm_min), 2)
            .add(':')
            .dec(static_cast<std::uint64_t>(tm.tm_sec), 2)
            .add('\n');
        writeAll(fd, t.c_str(), t.size());
    }
    if (sig != 0) {
        Text t(line, sizeof line);
        t.add("Signal: ").sdec(sig).add(" (").add(signalName(sig)).add(')');
        if (info != nullptr) {
            t.add(", code ").sdec(info->si_code).add(", address ");
            t.hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
        }
        t.add('\n');
#if defined(__x86_64__)
        if (context != nullptr) {
            const auto* uc = static_cast<const ucontext_t*>(context);
            static const struct {
                const char* label;
                int index;
            } regs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
                        {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}};
            t.add("Registers:");
            for (const auto& r : regs) {
                t.add(' ').add(r.label).add('=').hex(static_cast<std::uint64_t>(uc->uc_mcontext.gregs[r.index]));
            }
            t.add('\n');
        }
#else
        (void)context;
#endif
        writeAll(fd, t.c_str(), t.size());
    }
    writeStr(fd, "Backtrace:\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);

    if (pathOut != nullptr) pathOut->add(dir.c_str()).add('/').add(file.c_str());
    return true;
}

void onFatalSignal(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    ::alarm(10);  // a report that hangs must not keep the process alive
    writeReport(signalName(sig), "fatal signal", sig, info, context, false, nullptr);
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // delivered with the default action once this handler returns
    errno = savedErrno;
}

alignas(16) char g_altStack[64 * 1024];

}  // namespace

void setCrashReportDirectory(const char* dir) {
    std::lock_guard<std::mutex> guard(g_dirMutex);
    Text t(g_dir, sizeof g_dir);
    t.add(dir);
    g_dirTooLong = t.cut();
}

std::string crashReportDirectory() {
    char buf[kPathMax];
    Text t(buf, sizeof buf);
    resolveDirectory(t, true);
    return t.c_str();
}

std::string writeCrashReport(const char* name, const char* message) {
    char buf[kPathMax + 1024];
    Text path(buf, sizeof buf);
    if (!writeReport(name, message, 0, nullptr, nullptr, true, &path)) return std::string();
    return path.c_str();
}

void installCrashSignalHandlers() {
    // Load the unwinder now: its first use allocates, which a signal handler
    // must not do.
    void* frame[1];
    ::backtrace(frame, 1);
    // Likewise the time zone: learn the local offset now.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    g_utcOffset.store(tm.tm_gmtoff, std::memory_order_relaxed);

    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = &onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    ::sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace Ovix::Platform
