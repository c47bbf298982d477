#pragma once
// Dispatchers of the proxy's clients. Each client owns its dispatcher through
// a holder base that is made before the facade working on it and gone after
// it; the queues are those of every proxy channel: a data queue of 102400
// bytes that grows from 1024, and a second queue of 1024.

#include <cstdint>

#include "pemra/ChannelConfig.h"
#include "pemra/IOCPDispatcher.h"

namespace Ovix::QivClientParts {

ChannelConfig dataQueueConfig();
ChannelConfig secondQueueConfig();

// A completion-port dispatcher named "QivRelayClientDispatcher" with the
// channels as client channels, one listening channel and the automatic
// worker count (the relay and the direct clients).
struct PortDispatcherHolder {
    explicit PortDispatcherHolder(std::int32_t channels);
    IOCPDispatcher portDispatcherPart;
};

}  // namespace Ovix::QivClientParts
