#include "tarvik/ChannelHandleMap.h"

#include "core/runtime/G2Assert.h"

namespace Ovix {

ChannelHandleMap::ChannelHandleMap(std::int32_t maxCount) : channelCount_(maxCount), table_(maxCount) {
    G2ASSERT(maxCount > 0, "maxCount must greater than 0");
    _handles = std::make_unique<std::atomic<std::int32_t>[]>(static_cast<std::size_t>(maxCount));
    for (std::int32_t i = 0; i < maxCount; ++i) _handles[static_cast<std::size_t>(i)].store(INVALID_HANDLE);
    table_.clear();
}

ChannelHandleMap::~ChannelHandleMap() = default;

std::int32_t ChannelHandleMap::handleOf(std::int32_t channel) const {
    if (channel < 0 || channel >= channelCount_) return INVALID_HANDLE;
    return _handles[static_cast<std::size_t>(channel)].load();
}

std::int32_t ChannelHandleMap::channelOf(std::int32_t handle) const {
    std::int32_t channel = -1;
    if (!table_.lookup(handle, channel)) return -1;
    return channel;
}

void ChannelHandleMap::add(std::int32_t channel, std::int32_t handle) {
    G2ASSERT(channel >= 0 && channel < channelCount_, "channel out of range");
    G2ASSERT(_handles[static_cast<std::size_t>(channel)].load() == INVALID_HANDLE,
             "_handles[channel] must be invalid handle id");
    _handles[static_cast<std::size_t>(channel)].store(handle);
    table_.add(handle, channel);
}

void ChannelHandleMap::remove(std::int32_t channel) {
    G2ASSERT(channel >= 0 && channel < channelCount_, "channel out of range");
    G2ASSERT(_handles[static_cast<std::size_t>(channel)].load() != INVALID_HANDLE,
             "_handles[channel] must be valid handle id");
    table_.remove(_handles[static_cast<std::size_t>(channel)].load());
    _handles[static_cast<std::size_t>(channel)].store(INVALID_HANDLE);
}

std::int32_t ChannelHandleMap::count() const {
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < channelCount_; ++i) {
        if (_handles[static_cast<std::size_t>(i)].load() != INVALID_HANDLE) ++n;
    }
    return n;
}

void ChannelHandleMap::clear() {
    for (std::int32_t i = 0; i < channelCount_; ++i) _handles[static_cast<std::size_t>(i)].store(INVALID_HANDLE);
    table_.clear();
}

}  // namespace Ovix
