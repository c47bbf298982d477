#pragma once
// The receiver of accepted connections of a dispatcher's listening contexts.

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
    // it: the acceptor closes the descriptor and arms the accept again.
    virtual void rejectConnection(int socket) = 0;
};

}  // namespace Ovix
