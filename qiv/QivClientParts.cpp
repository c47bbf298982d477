#include "qiv/QivClientParts.h"

#include "core/text/G2String.h"

namespace Ovix::QivClientParts {

namespace {

constexpr std::uint32_t kDataQueueCapacity = 102400;
constexpr std::uint32_t kSecondQueueCapacity = 1024;
constexpr std::uint32_t kQueueReserve = 1024;

}  // namespace

ChannelConfig dataQueueConfig() {
    return ChannelConfig{kDataQueueCapacity, true, kQueueReserve};
}

ChannelConfig secondQueueConfig() {
    return ChannelConfig{kSecondQueueCapacity, false, kQueueReserve};
}

PortDispatcherHolder::PortDispatcherHolder(std::int32_t channels)
    : portDispatcherPart(channels, 1, dataQueueConfig(), secondQueueConfig(), 0,
                         G2String(u"QivRelayClientDispatcher")) {}

}  // namespace Ovix::QivClientParts
