#pragma once
// A dispatcher without workers, contexts or channels: for facades that are
// driven by hand (tests, fuzz targets) and never reach a network.

#include "pemra/Dispatcher.h"

namespace OvixTest {

class IdleDispatcher : public Ovix::Dispatcher {
public:
    IdleDispatcher() : Ovix::Dispatcher(1) {}
    void startWorkers() override {}
    void stopWorkers() override {}
    void asyncSend(Ovix::SessionContextImpl*, Ovix::Packet*) override {}
    void asyncReceive(Ovix::SessionContextImpl*, Ovix::Packet*) override {}
    void asyncConnect(Ovix::SessionContextImpl*, const Ovix::SocketAddress&) override {}
    void asyncAccept(Ovix::SessionContextImpl*) override {}
    void asyncClose(Ovix::SessionContextImpl*) override {}
};

}  // namespace OvixTest
