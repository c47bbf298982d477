#pragma once
// A server facade with one session on channel 0, mapped to a fixed handle,
// without a network: the server's analyzer can dispatch requests to it. It
// counts the packets that reach onUnknownPacket.

#include <cstdint>
#include <memory>

#include "core/runtime/G2Lock.h"
#include "tarvik/ServerFacade.h"
#include "tarvik/ServerNetworkInfo.h"
#include "tarvik/ServerPacketAnalyzer.h"
#include "tarvik/ServerSession.h"

namespace OvixTest {

class OneSessionServer : public Ovix::ServerFacade {
public:
    static constexpr std::int32_t kHandle = 1000;

    explicit OneSessionServer(Ovix::Dispatcher& dispatcher)
        : ServerFacade(1, 0, dispatcher, 1000), session_(std::make_unique<Ovix::ServerSession>(*this)) {
        Ovix::G2ScopedLock lock(facadeMutex());
        handleMap().add(0, kHandle);
    }
    Ovix::CommonSession* session(std::int32_t channel) override { return channel == 0 ? session_.get() : nullptr; }
    Ovix::ServerPacketAnalyzer& packetAnalyzer() override { return analyzer_; }
    const Ovix::G2ProductInfo* productInfo() override { return nullptr; }
    const Ovix::ServerNetworkInfo& serverNetworkInfo() override { return network_; }
    void onAccepted(std::int32_t) override {}
    void onDisconnected(std::int32_t, std::int32_t, std::int32_t) override {}
    void onUnknownPacket(std::int32_t, Ovix::Packet&) override { ++unknownPackets; }

    int unknownPackets = 0;

private:
    std::unique_ptr<Ovix::ServerSession> session_;
    Ovix::ServerPacketAnalyzer analyzer_;
    Ovix::ServerNetworkInfo network_;
};

}  // namespace OvixTest
