#pragma once
// Helpers for UDT tests: the library's start-up for a whole test program,
// loopback UDP sockets to bind UDT sockets to, descriptor and thread counts,
// and a session double that carries a raw byte stream (header kind 0) and
// checks it against a pattern.

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "ProcessCounts.h"
#include "pemra/Packet.h"
#include "pemra/Session.h"
#include "pemra/SessionContext.h"
#include "pemra/SessionContextImpl.h"
#include "pemra/UdtLibrary.h"

namespace Ovix::Test {

// Starts the library before the first test and cleans it up after the last
// (every dispatcher is gone by then).
class UdtLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(udtStartup()); }
    void TearDown() override { udtCleanup(); }
};

// A UDP socket bound to 127.0.0.1 on a port the system picks.
class LoopbackUdpSocket {
public:
    LoopbackUdpSocket() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackUdpSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackUdpSocket(const LoopbackUdpSocket&) = delete;
    LoopbackUdpSocket& operator=(const LoopbackUdpSocket&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }
    // Hands the descriptor over (to the UDT library): no longer closed here.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Byte offset of a pattern stream: a mix of the offset and the seed, so a
// lost, repeated or reordered run of bytes shows.
inline std::uint8_t patternByte(std::uint64_t seed, std::uint64_t offset) {
    std::uint64_t h = (offset >> 3) * 0x9E3779B97F4A7C15ull ^ seed;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::uint8_t>(h >> ((offset & 7) * 8));
}

inline void fillPattern(std::uint8_t* out, std::uint64_t seed, std::uint64_t offset, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) out[i] = patternByte(seed, offset + i);
}

// A session that carries a raw byte stream: every chunk the connection
// delivers is checked against the pattern of seed and counted; sends are
// chunks of the pattern pushed into the data queue.
class StreamSession : public Session {
public:
    explicit StreamSession(std::uint64_t expectedSeed = 0, std::uint32_t chunkCapacity = 65536)
        : seed_(expectedSeed), packet_(true, chunkCapacity) {
        packet_.setHeaderKind(Packet::kKindRaw);
    }

    // Session
    void setContext(SessionContext* context) override { context_.store(context); }
    void connectCompleted(int /*error*/) override {
        status_.store(1);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++connects_;
        }
        changed_.notify_all();
        if (receive_) restartReceive();
    }
    void connectionFailed() override {
        status_.store(3);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++failures_;
            endedAt_ = std::chrono::steady_clock::now();
        }
        changed_.notify_all();
    }
    void connectionClosed() override {
        status_.store(3);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++closes_;
            endedAt_ = std::chrono::steady_clock::now();
        }
        changed_.notify_all();
    }
    void setCloseReason(std::int32_t reason) override {
        std::lock_guard<std::mutex> guard(mutex_);
        reasons_.push_back(reason);
    }
    void sendCompleted(int /*error*/, std::int32_t /*key*/, std::uint32_t totalLength) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            sentBytes_ += totalLength;
        }
        changed_.notify_all();
    }
    bool receiveComplete(int /*error*/) override {
        if (throwOnReceive_) throw std::runtime_error("session failure");
        const std::uint32_t n = packet_.position();
        const std::uint8_t* bytes = packet_.buffer();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            for (std::uint32_t i = 0; i < n && mismatchAt_ < 0; ++i) {
                if (bytes[i] != patternByte(seed_, receivedBytes_ + i)) {
                    mismatchAt_ = static_cast<std::int64_t>(receivedBytes_ + i);
                }
            }
            receivedBytes_ += n;
            ++chunks_;
            largestChunk_ = std::max(largestChunk_, n);
        }
        changed_.notify_all();
        restartReceive();
        return true;
    }
    std::int32_t isIdle() const override { return idle_.load(); }
    std::uint16_t status() const override { return status_.load(); }
    std::int32_t sslMode() const override { return 0; }
    std::int32_t receiveState() const override { return 5; }
    std::int32_t sendState() const override { return sendState_.load(); }
    void setIdle(std::int32_t idle) override { idle_.store(idle); }
    void setStatus(std::uint16_t status) override { status_.store(status); }
    void setSslMode(std::int32_t /*mode*/) override {}
    void setReceiveState(std::int32_t /*state*/) override {}
    void setSendState(std::int32_t state) override { sendState_.store(state); }

    void setReceive(bool receive) { receive_ = receive; }
    void setThrowOnReceive(bool value) { throwOnReceive_ = value; }

    void restartReceive() {
        packet_.reset();
        packet_.setHeaderKind(Packet::kKindRaw);
        context()->asyncReceive(&packet_);
    }

    SessionContext* context() const { return context_.load(); }
    SessionContextImpl* contextImpl() const { return dynamic_cast<SessionContextImpl*>(context_.load()); }

    // Pushes total bytes of the pattern of seed in chunks, waiting for room
    // while the queue is full. False when the connection ended or the time
    // ran out first.
    bool sendPattern(std::uint64_t seed, std::uint64_t total, std::size_t chunk, std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        std::vector<std::uint8_t> buffer(chunk);
        std::uint64_t offset = 0;
        while (offset < total) {
            const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, total - offset));
            fillPattern(buffer.data(), seed, offset, length);
            Packet view(false, 0);
            view.setHeaderKind(Packet::kKindRaw);
            view.attachView(buffer.data(), static_cast<std::uint32_t>(length));
            for (;;) {
                std::unique_lock<std::mutex> lock(mutex_);
                const std::uint64_t before = sentBytes_;
                if (closes_ + failures_ > 0) return false;
                lock.unlock();
                if (context()->asyncSend(view, 1, 0, true)) break;
                lock.lock();
                if (std::chrono::steady_clock::now() > until) return false;
                changed_.wait_for(lock, std::chrono::milliseconds(50),
                                  [&] { return sentBytes_ != before || closes_ + failures_ > 0; });
            }
            offset += length;
        }
        return true;
    }

    // Runs f under the record lock and returns its result.
    template <class F>
    auto locked(F f) {
        std::lock_guard<std::mutex> guard(mutex_);
        return f();
    }

    int connects() { return locked([&] { return connects_; }); }
    int failures() { return locked([&] { return failures_; }); }
    int closes() { return locked([&] { return closes_; }); }
    std::vector<std::int32_t> reasons() { return locked([&] { return reasons_; }); }
    std::uint64_t receivedBytes() { return locked([&] { return receivedBytes_; }); }
    std::uint64_t sentBytes() { return locked([&] { return sentBytes_; }); }
    std::int64_t mismatchAt() { return locked([&] { return mismatchAt_; }); }
    std::uint32_t largestChunk() { return locked([&] { return largestChunk_; }); }
    std::chrono::steady_clock::time_point endedAt() { return locked([&] { return endedAt_; }); }

    bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, pred);
    }
    bool waitForConnect(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return waitUntil([&] { return connects_ + failures_ + closes_ > 0; }, timeout) && connects() > 0;
    }
    bool waitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return waitUntil([&] { return failures_ + closes_ > 0; }, timeout);
    }
    bool waitForReceived(std::uint64_t bytes, std::chrono::milliseconds timeout) {
        return waitUntil([&] { return receivedBytes_ >= bytes || mismatchAt_ >= 0 || failures_ + closes_ > 0; },
                         timeout) &&
               receivedBytes() >= bytes;
    }

private:
    std::uint64_t seed_;
    Packet packet_;
    bool receive_ = true;
    bool throwOnReceive_ = false;
    std::atomic<SessionContext*> context_{nullptr};
    std::atomic<std::int32_t> idle_{1};
    std::atomic<std::uint16_t> status_{3};
    std::atomic<std::int32_t> sendState_{0};

    std::mutex mutex_;
    std::condition_variable changed_;
    int connects_ = 0;
    int failures_ = 0;
    int closes_ = 0;
    std::vector<std::int32_t> reasons_;
    std::uint64_t receivedBytes_ = 0;
    std::uint64_t sentBytes_ = 0;
    std::int64_t mismatchAt_ = -1;
    std::uint64_t chunks_ = 0;
    std::uint32_t largestChunk_ = 0;
    std::chrono::steady_clock::time_point endedAt_{};
};

}  // namespace Ovix::Test
