/*
 * Tracks each connection's firmware upload under one mutex and answers it from a single timer
 * thread. Dispatcher threads call onHeader, onChunk, onCancel and connectionClosed, which update
 * the handle's Upload and queue timed Pending actions in pending_. run() takes each due action,
 * skips it when its upload's generation has moved on, and sends it through respond_ or close_ with
 * the lock released. Each header and each cancel take a new generation, so stale answers are
 * dropped without a search. writeUpgradeFile builds a test upgrade file block by block through
 * Platform::replaceUserFile.
 */
#include "UpgradeReceiver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "EventLog.h"
#include "core/object/G2Exception.h"
#include "platform/StateFiles.h"

namespace Ovix::Sim {

namespace {

std::string number(std::uint64_t value) { return std::to_string(value); }

}  // namespace

UpgradeReceiver::UpgradeReceiver(const UpgradeSettings& settings, Respond respond, Close close, EventLog& log)
    : settings_(settings), respond_(std::move(respond)), close_(std::move(close)), log_(log) {
    // thread_ is the last member, so the mutex, the queue and both callbacks already exist when
    // run() starts here.
    thread_ = std::thread([this] { run(); });
}

UpgradeReceiver::~UpgradeReceiver() { stop(); }

void UpgradeReceiver::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Once stopping_ is set, scheduleLocked queues nothing more, and the cleared queue means
        // run() leaves at its next check instead of sending what was waiting.
        stopping_ = true;
        pending_.clear();
    }
    wake_.notify_all();
    // A second stop(), such as the destructor's after an explicit one, finds the thread no longer
    // joinable and returns.
    if (thread_.joinable()) thread_.join();
}

// ---- packets (dispatcher threads) ---------------------------------------------------------------

void UpgradeReceiver::onHeader(std::int32_t handle, std::uint32_t magic) {
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] makes a fresh inactive Upload for a handle seen for the first time, so restarted
    // is false then.
    Upload& upload = uploads_[handle];
    const bool restarted = upload.active;
    // A new header replaces any upload of the connection; answers still
    // pending for the old one are dropped by the new generation.
    upload = Upload{};
    // Example: an upload with generation 5 that gets a new header moves to generation 6, and run()
    // then skips every queued kAskNext still tagged 5.
    upload.generation = ++nextGeneration_;
    // The configured error is checked before the magic, so even a valid header is refused; the
    // upload stays inactive and any chunk that follows fails the check.
    if (settings_.errorCode.has_value()) {
        log_.line("upgrade on handle %d refused with error %d", static_cast<int>(handle),
                  static_cast<int>(*settings_.errorCode));
        scheduleLocked(Clock::duration::zero(),
                       Pending{handle, upload.generation, Action::kAnswerError, *settings_.errorCode});
    } else if (magic != kMagic) {
        log_.line("upgrade on handle %d refused: not an upgrade file", static_cast<int>(handle));
        scheduleLocked(Clock::duration::zero(),
                       Pending{handle, upload.generation, Action::kAnswerError, kErrorInvalidFormat});
    } else {
        upload.active = true;
        log_.line("upgrade %s on handle %d", restarted ? "restarted" : "started", static_cast<int>(handle));
        // chunkAsked stays false until run() actually sends this request, so a chunk arriving
        // before it is refused.
        scheduleLocked(Clock::duration::zero(), Pending{handle, upload.generation, Action::kAskNext, 0});
    }
}

void UpgradeReceiver::onCancel(std::int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = uploads_.find(handle);
    // A cancel after the end (or before any upload) has nothing to stop.
    if (found == uploads_.end() || !found->second.active) return;
    Upload& upload = found->second;
    log_.line("upgrade cancelled on handle %d after %" PRIu64 " bytes in %" PRIu64 " chunks", static_cast<int>(handle),
              upload.received, upload.chunks);
    upload.active = false;
    upload.chunkAsked = false;
    // A chunk request still waiting for its turn is dropped.
    upload.generation = ++nextGeneration_;
}

bool UpgradeReceiver::onChunk(std::int32_t handle, std::uint32_t offset, std::uint8_t last, std::uint64_t length,
                              std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A failed chunk ends the upload and takes its queued answers with it; the caller then closes
    // the connection.
    if (!checkChunkLocked(handle, offset, last, length, why)) {
        // The connection is closed by the caller; its upload ends here.
        uploads_.erase(handle);
        dropPendingLocked(handle);
        return false;
    }
    Upload& upload = uploads_[handle];
    // Example: after chunks of 4096 bytes at offsets 0 and 4096, received is 8192, and the next
    // chunk must come at offset 8192.
    upload.received += length;
    ++upload.chunks;
    upload.chunkAsked = false;
    if (last == 1) {
        upload.active = false;
        log_.line("upgrade finished on handle %d: %" PRIu64 " bytes in %" PRIu64 " chunks; restarting",
                  static_cast<int>(handle), upload.received, upload.chunks);
        scheduleLocked(Clock::duration::zero(), Pending{handle, upload.generation, Action::kAnswerFinished, 0});
        // The close keeps the finished upload's generation; run() sends a kClose even if a newer
        // header has changed the generation since.
        scheduleLocked(settings_.restartDelay, Pending{handle, upload.generation, Action::kClose, 0});
    } else {
        // During the pause chunkAsked is false, so a client that sends before being asked is
        // refused.
        scheduleLocked(settings_.pace, Pending{handle, upload.generation, Action::kAskNext, 0});
    }
    return true;
}

bool UpgradeReceiver::checkChunkLocked(std::int32_t handle, std::uint32_t offset, std::uint8_t last,
                                       std::uint64_t length, std::string& why) {
    // The flag is checked before the lookup, so a bad flag is reported even on a handle with no
    // upload.
    if (last > 1) {
        why = "an upgrade chunk with last-chunk flag " + number(last);
        return false;
    }
    const auto found = uploads_.find(handle);
    if (found == uploads_.end() || !found->second.active) {
        why = "an upgrade chunk without an upload";
        return false;
    }
    const Upload& upload = found->second;
    if (!upload.chunkAsked) {
        why = "an upgrade chunk that was not asked for";
        return false;
    }
    if (offset != upload.received) {
        why = "an upgrade chunk at offset " + number(offset) + " instead of " + number(upload.received);
        return false;
    }
    // Example: with 0xFFFFFF00 received, a chunk of 0x200 bytes would pass 0xFFFFFFFF and is
    // refused.
    if (upload.received + length > kMaxPayload) {
        why = "an upgrade payload beyond " + number(kMaxPayload) + " bytes";
        return false;
    }
    return true;
}

void UpgradeReceiver::connectionClosed(std::int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = uploads_.find(handle);
    // The queue is cleared before the lookup, so entries of a handle go even when it has no Upload
    // left.
    dropPendingLocked(handle);
    if (found == uploads_.end()) return;
    if (found->second.active) {
        log_.line("upgrade on handle %d broken off after %" PRIu64 " bytes in %" PRIu64 " chunks",
                  static_cast<int>(handle), found->second.received, found->second.chunks);
    }
    uploads_.erase(found);
}

// ---- the timer thread -----------------------------------------------------------------------------

void UpgradeReceiver::scheduleLocked(Clock::duration delay, const Pending& pending) {
    if (stopping_) return;
    // Entries of the same time keep their order (finished before the close).
    pending_.emplace(Clock::now() + delay, pending);
    // The wake lets run() replace its current wait_until when the new entry is due sooner than the
    // one it waits for.
    wake_.notify_all();
}

void UpgradeReceiver::dropPendingLocked(std::int32_t handle) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        it = it->second.handle == handle ? pending_.erase(it) : std::next(it);
    }
}

void UpgradeReceiver::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (pending_.empty()) {
            // A wake without work just loops back, which rechecks stopping_ and the queue.
            wake_.wait(lock);
            continue;
        }
        const auto first = pending_.begin();
        // A copy: the entry may go while the lock is released.
        const Clock::time_point due = first->first;
        if (Clock::now() < due) {
            // wait_until also returns on a notify; the loop then starts again from the earliest
            // entry, which may be a newer, sooner one.
            wake_.wait_until(lock, due);
            continue;
        }
        const Pending next = first->second;
        pending_.erase(first);

        // Only answers of the connection's current upload go out; the close
        // after a finished upload comes while the connection lasts.
        const auto found = uploads_.find(next.handle);
        if (found == uploads_.end()) continue;
        if (next.action != Action::kClose && found->second.generation != next.generation) continue;
        // The flag is set before the request goes out, so a client answering at once is accepted
        // even while respond_ is still running.
        if (next.action == Action::kAskNext) found->second.chunkAsked = true;

        // Callbacks run unlocked so dispatcher threads can go on calling in, and so a callback
        // that blocks never holds up the packet handlers.
        lock.unlock();
        try {
            switch (next.action) {
                case Action::kAskNext:
                    respond_(next.handle, kResponseNext, 0);
                    break;
                case Action::kAnswerError:
                    respond_(next.handle, kResponseError, next.code);
                    break;
                case Action::kAnswerFinished:
                    respond_(next.handle, kResponseFinished, 0);
                    break;
                case Action::kClose:
                    close_(next.handle);
                    break;
            }
        } catch (const G2Exception&) {
            // A connection gone or its queue full: the answer is lost with the
            // connection, and the other uploads go on.
        } catch (const std::bad_alloc&) {
            // The same for an answer that could not be built.
        }
        lock.lock();
    }
}

// ---- the upgrade file -----------------------------------------------------------------------------

namespace {

// The upgrade file's bytes, written a block at a time.
class UpgradeFileContent final : public Platform::FileContent {
public:
    UpgradeFileContent(std::uint64_t size, const std::function<bool()>& stopped) : size_(size), stopped_(stopped) {}

    bool writeTo(int fd, std::string& error) const override {
        // One 64 KiB buffer is refilled for every block.
        std::vector<std::uint8_t> block(65536);
        // The header: the magic (little-endian), then a label padded with zeros.
        for (std::size_t i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(UpgradeReceiver::kMagic >> (8 * i));
        static const char kLabel[] = "sim-recorder firmware";
        std::memset(block.data() + 4, 0, UpgradeReceiver::kHeaderSize - 4);
        std::memcpy(block.data() + 4, kLabel, sizeof kLabel - 1);

        std::uint64_t written = 0;
        // Example: in the first block i starts at 48 with written 0, so at is 0; in the second
        // block written is 65536 and i is 0, so at is 65488, carrying the pattern on with no gap.
        std::size_t start = UpgradeReceiver::kHeaderSize;  // the first block carries the header
        while (written < size_) {
            if (stopped_ && stopped_()) {
                error = "stopped";
                return false;
            }
            // The payload: a byte pattern that runs on from block to block.
            for (std::size_t i = start; i < block.size(); ++i) {
                const std::uint64_t at = written + i - UpgradeReceiver::kHeaderSize;
                // Each byte depends only on its payload offset, so two files of the same size hold
                // the same bytes.
                block[i] = static_cast<std::uint8_t>((at * 131u + 7u) ^ (at >> 9));
            }
            start = 0;
            // Example: for size 100000 the first block writes 65536 bytes and the second block
            // 34464.
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size_ - written));
            std::size_t done = 0;
            while (done < count) {
                const ssize_t n = ::write(fd, block.data() + done, count - done);
                // A write interrupted by a signal is retried; any other failure ends the file with
                // the system's reason.
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    error = n < 0 ? std::strerror(errno) : "nothing written";
                    return false;
                }
                done += static_cast<std::size_t>(n);
            }
            written += done;
        }
        return true;
    }

private:
    std::uint64_t size_;
    const std::function<bool()>& stopped_;
};

}  // namespace

bool writeUpgradeFile(const std::string& path, std::uint64_t size, std::string& why,
                      const std::function<bool()>& stopped) {
    // A size below the header is refused before anything at path is touched.
    if (size < UpgradeReceiver::kHeaderSize) {
        why = "an upgrade file holds at least its " + number(UpgradeReceiver::kHeaderSize) + "-byte header";
        return false;
    }
    return Platform::replaceUserFile(path, UpgradeFileContent(size, stopped), why);
}

}  // namespace Ovix::Sim
