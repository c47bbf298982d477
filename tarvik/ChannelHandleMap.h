#pragma once
// Maps a facade's channel slots to the handles its application holds, in both
// directions: channel to handle through an array, handle to channel through a
// StaticHashTable. It holds no lock: the owning facade serialises every call
// with its facade mutex. The channel-to-handle entries are atomic, so that
// handleOf may also be read without that mutex (the send filter check runs
// inside a connection's send lock, where the facade mutex must not be taken).

#include <atomic>
#include <cstdint>
#include <memory>

#include "tarvik/StaticHashTable.h"

namespace Ovix {

class ChannelHandleMap {
public:
    static constexpr std::int32_t INVALID_HANDLE = -1;

    // maxCount above 0 (checked by assertion).
    explicit ChannelHandleMap(std::int32_t maxCount);
    ~ChannelHandleMap();
    ChannelHandleMap(const ChannelHandleMap&) = delete;
    ChannelHandleMap& operator=(const ChannelHandleMap&) = delete;

    // -1 when channel is out of range or has no handle.
    std::int32_t handleOf(std::int32_t channel) const;
    // -1 when handle is not mapped.
    std::int32_t channelOf(std::int32_t handle) const;
    // channel in range and without a handle (checked by assertion).
    void add(std::int32_t channel, std::int32_t handle);
    // channel in range and with a handle (checked by assertion).
    void remove(std::int32_t channel);
    // Channels that hold a handle.
    std::int32_t count() const;
    void clear();

    std::int32_t channelCount() const { return channelCount_; }
    const StaticHashTable& table() const { return table_; }

private:
    std::int32_t channelCount_;
    std::unique_ptr<std::atomic<std::int32_t>[]> _handles;
    StaticHashTable table_;
};

}  // namespace Ovix
