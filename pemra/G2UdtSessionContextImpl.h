#pragma once
// The session context of a UDT connection: a SessionContextImpl whose channel
// is a G2UdtSocketChannel, with the start of a UDT connect and the queries of
// its progress that the UDT dispatcher's worker makes.

#include <cstdint>

#include "pemra/SessionContextImpl.h"

namespace Ovix {

class G2UdtSocketChannel;
class SocketAddress;

class G2UdtSessionContextImpl : public SessionContextImpl {
public:
    // Data queue of dataQueueSize bytes, second queue of 1024.
    explicit G2UdtSessionContextImpl(std::uint32_t dataQueueSize);
    ~G2UdtSessionContextImpl() override;

    // Starts the UDT connect of its channel (timeout in ms). True when the
    // start succeeded.
    virtual bool connect(const SocketAddress& address, std::uint32_t timeout);

    // The library's state of the channel's socket, and whether it is still
    // connecting (see G2UdtSocketChannel).
    int udtState();
    bool isUdtConnecting();

    // The channel it was bound to (null before the first bind).
    G2UdtSocketChannel* udtChannel();
};

}  // namespace Ovix
