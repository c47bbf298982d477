#pragma once
// A file the user names for a program to read (a password file, a script, an
// archive), opened so that what it turns out to be cannot hold the program
// up: opening never waits for a FIFO's writer, and a pipe, socket or terminal
// that gives nothing for kStreamWaitSeconds is given up on. Folders, block
// devices and anything else that is no regular file, pipe, socket or
// character device are refused.

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>

namespace Ovix::Apps {

// How long a read from a pipe, a socket or a terminal waits for its next bytes.
inline constexpr int kStreamWaitSeconds = 10;

// The words for a stream that gave some bytes, then nothing for
// kStreamWaitSeconds, without ending; what names what did not end:
// unendedInput("the line") is "the line did not end: nothing more came for
// 10 seconds".
std::string unendedInput(const std::string& what);

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens path for reading. false with the reason ("Is a directory") in
    // error.
    bool open(const std::string& path, std::string& error);
    // Opens path, which must be a regular file (one read whole or more than
    // once); else false with "not a regular file" in error.
    bool openRegular(const std::string& path, std::string& error);
    // Takes standard input, which stays open, as the file.
    bool openStandardInput(std::string& error);

    bool isRegular() const { return regular_; }
    // A regular file's size when it was opened; 0 for a stream.
    std::uint64_t size() const { return size_; }
    // The file's mode bits (st_mode).
    unsigned mode() const { return mode_; }

    // Reads until n bytes are in or the input ends, or (stopAt >= 0) a read
    // brought that byte; got counts them. false with the reason in error: the
    // system's, or a stream that gave nothing for kStreamWaitSeconds (then
    // timedOut()): "nothing to read" when it never gave a byte, else
    // unendedInput("the input").
    bool read(void* to, std::size_t n, std::size_t& got, std::string& error, int stopAt = -1);
    bool timedOut() const { return timedOut_; }

private:
    // Checks what fd is; owned: fd is closed with the file.
    bool adopt(int fd, bool owned, std::string& error);

    int fd_ = -1;
    bool owned_ = false;
    bool regular_ = false;
    std::uint64_t size_ = 0;
    unsigned mode_ = 0;
    bool timedOut_ = false;
    bool gaveBytes_ = false;
};

// An open InputFile as the buffer of a std::istream. A read that fails makes
// the stream bad; error() then holds the reason.
class InputFileBuffer : public std::streambuf {
public:
    explicit InputFileBuffer(InputFile& file) : file_(file) {}
    const std::string& error() const { return error_; }

protected:
    int_type underflow() override;

private:
    InputFile& file_;
    std::string error_;
    char buffer_[65536];
};

}  // namespace Ovix::Apps
