#pragma once
// The session of a UDT client facade: a client session that never enters
// the hello and login steps. Once connected it reads whatever bytes arrive
// and hands each chunk to its facade; sent packets go out without a header.

#include <cstdint>

#include "tarvik/ClientSession.h"

namespace Ovix {

class Packet;
class SocketAddress;

class G2UdtClientSession : public ClientSession {
public:
    // Both session packets get header kind 0 (no header).
    explicit G2UdtClientSession(ClientFacade& facade);
    ~G2UdtClientSession() override;

    // Status connecting, then the connect request to the context (the
    // dispatcher's worker starts it on its next pass).
    void connectTo(const SocketAddress& peer);

    // ---- Session ----------------------------------------------------------------------
    // Status connected, the facade's onConnected, then the first receive.
    void connectCompleted(int error) override;
    // The facade's send-completed report, every time.
    void sendCompleted(int error, std::int32_t key, std::uint32_t totalLength) override;

    // ---- CommonSession ----------------------------------------------------------------
    // To the facade; receiving goes on while the channel keeps its handle.
    void packetReceived(Packet& packet) override;
    // Deliver-as-received state, the receive packet emptied to its capacity,
    // and the receive asked of the context.
    void restartReceive() override;
    // The facade's analyzer.
    PacketAnalyzer& packetAnalyzer() override;
};

}  // namespace Ovix
