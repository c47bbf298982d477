#pragma once
// The recorder's side of a remote firmware upload (".rui" file). A client
// sends the file's 48-byte header (1201); the recorder asks for the payload
// one chunk at a time (1204 "next"), counts the bytes of every chunk (1203)
// and, after the chunk flagged as the last, answers "finished" and closes the
// connection a moment later, as a device does when it restarts into the new
// firmware. A cancel (1202) stops the upload. Nothing of the file is kept:
// only the number of bytes and chunks.
//
// The packets come decoded by the server's analyzer, which has checked their
// lengths against the bytes really there. A chunk that does not fit the
// upload (at another offset than the one asked for, nobody asked for it, a
// last-chunk flag other than 0 or 1) is reported as malformed and the caller
// closes that connection.
//
// The answers go out from a timer thread of the receiver, so the chunk
// requests can be paced without holding a dispatcher thread. stop() joins
// that thread; the answers and closes go through the two callbacks given at
// construction, never with the receiver's lock held.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Ovix {

namespace Sim {

class EventLog;

struct UpgradeSettings {
    // Pause before each request of a further chunk.
    std::chrono::milliseconds pace{20};
    // When set, every header is answered with the error response and this code.
    std::optional<std::int32_t> errorCode;
    // Pause between the "finished" answer and the close.
    std::chrono::milliseconds restartDelay{300};
};

class UpgradeReceiver {
public:
    enum ResponseType : std::int32_t {
        kResponseError = 0,
        kResponseRestart = 1,
        kResponseNext = 2,
        kResponseFinished = 3,
    };
    static constexpr std::uint32_t kMagic = 0x91669149u;
    static constexpr std::uint32_t kHeaderSize = 48;
    // The error code of a header whose magic does not match ("Invalid file format.").
    static constexpr std::int32_t kErrorInvalidFormat = 16;
    // The payload's offsets are 32-bit on the wire.
    static constexpr std::uint64_t kMaxPayload = 0xFFFFFFFFu;

    // respond(handle, response type, code) sends one 1204; close(handle)
    // closes the connection after what is queued for it has gone out.
    using Respond = std::function<void(std::int32_t handle, std::int32_t type, std::int32_t code)>;
    using Close = std::function<void(std::int32_t handle)>;

    // Its events go to log.
    UpgradeReceiver(const UpgradeSettings& settings, Respond respond, Close close, EventLog& log);
    ~UpgradeReceiver();
    UpgradeReceiver(const UpgradeReceiver&) = delete;
    UpgradeReceiver& operator=(const UpgradeReceiver&) = delete;

    // The packets of a logged-in connection (dispatcher threads): the
    // header's first word, a chunk (false with why when it does not fit the
    // upload: the caller closes the connection), a cancel.
    void onHeader(std::int32_t handle, std::uint32_t magic);
    bool onChunk(std::int32_t handle, std::uint32_t offset, std::uint8_t last, std::uint64_t length,
                 std::string& why);
    void onCancel(std::int32_t handle);
    // The connection of handle has ended: its upload and its pending answers go.
    void connectionClosed(std::int32_t handle);
    // Joins the timer thread; answers still pending are dropped. Idempotent.
    void stop();

private:
    enum class Action { kAskNext, kAnswerError, kAnswerFinished, kClose };

    struct Upload {
        bool active = false;
        bool chunkAsked = false;
        std::uint64_t generation = 0;
        std::uint64_t received = 0;
        std::uint64_t chunks = 0;
    };
    struct Pending {
        std::int32_t handle = 0;
        std::uint64_t generation = 0;
        Action action = Action::kAskNext;
        std::int32_t code = 0;
    };
    using Clock = std::chrono::steady_clock;

    bool checkChunkLocked(std::int32_t handle, std::uint32_t offset, std::uint8_t last, std::uint64_t length,
                          std::string& why);
    // Callers hold mutex_.
    void scheduleLocked(Clock::duration delay, const Pending& pending);
    void dropPendingLocked(std::int32_t handle);
    void run();

    const UpgradeSettings settings_;
    const Respond respond_;
    const Close close_;
    EventLog& log_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::int32_t, Upload> uploads_;
    std::multimap<Clock::time_point, Pending> pending_;
    std::uint64_t nextGeneration_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// Writes a valid upgrade file of size bytes (at least the 48-byte header):
// the magic, a label, then a byte pattern, with mode 0600. A regular file at
// path is replaced only once the new one is whole and on the disk; anything
// else there (a link, a device, a pipe) is refused. False with why, "PATH:
// reason", on failure, which leaves what was at path as it was. stopped,
// when given, is asked as the bytes go out: true stops the write, a failure
// that leaves nothing behind either.
bool writeUpgradeFile(const std::string& path, std::uint64_t size, std::string& why,
                      const std::function<bool()>& stopped = {});

}  // namespace Sim
}  // namespace Ovix
