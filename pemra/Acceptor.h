#pragma once
// The receiver of accepted connections of a dispatcher's listening contexts.

#include "platform/OwnedDescriptor.h"

namespace Ovix {

class SessionContext;
class SocketChannel;

class Acceptor {
public:
    Acceptor() = default;
    virtual ~Acceptor() = default;
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;

    // Dispatcher::listen bound this listening context for the acceptor.
    virtual void addListeningContext(SessionContext* context) = 0;
    // A connection was accepted into channel (a connection channel of the
    // dispatcher); the acceptor binds it to a session or closes it, and arms
    // the accept again.
    virtual void acceptCompleted(SocketChannel* channel) = 0;
    // A connection was accepted but the dispatcher had no free channel for
    // it: the acceptor arms the accept again. The descriptor is closed when
    // socket goes, whatever the acceptor does, unless it releases it.
    virtual void rejectConnection(Platform::OwnedDescriptor socket) = 0;
};

}  // namespace Ovix
