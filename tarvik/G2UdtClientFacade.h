#pragma once
// A client facade that carries raw bytes to a peer over UDT: its sessions
// neither say hello nor log in and their packets have no header (kind 0).
// Every chunk the UDT socket delivers goes, as one packet, to onRawPacket;
// every packet given to send goes out unchanged. A connection is made on a
// UDP socket that is already open (the one a NAT binding was made on)
// towards the peer's address, in rendezvous mode, through a UDT dispatcher
// that the caller owns.
//
// The hooks (onConnected, onDisconnected, onSendCompleted, onRawPacket) run
// on the dispatcher's worker thread with no facade lock held. connect and
// send may be called from any thread.

#include <atomic>
#include <cstdint>

#include "tarvik/ClientFacade.h"
#include "tarvik/ClientPacketAnalyzer.h"

namespace Ovix {

class DatagramSocket;
class G2UdtSelectDispatcher;
class Packet;
class SocketAddress;

// Hands every received chunk, unparsed, to the facade's onRawPacket.
class G2UdtClientPacketAnalzyer : public ClientPacketAnalyzer {
public:
    G2UdtClientPacketAnalzyer() = default;
    ~G2UdtClientPacketAnalzyer() override;

    // Ends the packet (total length = bytes received, position 0) and passes
    // it to listener's onRawPacket when listener is a UDT client facade.
    // Always true: the session asks for the next chunk.
    bool analyze(std::int32_t handle, Packet& packet, CommonFacade& listener) override;
};

class G2UdtClientFacade : public ClientFacade {
public:
    // The dispatcher is not owned and must outlive the facade.
    G2UdtClientFacade(std::int32_t maxChannels, G2UdtSelectDispatcher& dispatcher, std::uint32_t idleTimeout);
    // Stops the dispatcher and frees the sessions (when still started), then
    // gives back the UDT library's start-up.
    ~G2UdtClientFacade() override;

    // ---- CommonFacade / ClientFacade -------------------------------------------------
    // The dispatcher stops first (no worker touches a UDT socket any more),
    // then the library's start-up taken by start is given back.
    void stop() override;
    void onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) override;
    ClientSession* createSession(ClientFacade& owner) override;
    bool onConnected(std::int32_t handle, std::int32_t userValue) override;
    // The UDT library's start-up, then the sessions and the dispatcher.
    // False when the library or the dispatcher does not start.
    bool start() override;
    ClientPacketAnalyzer* packetAnalyzer() override;

    // ---- connecting and sending --------------------------------------------------------
    // Takes the lowest free channel, maps a new handle and connects it; the
    // handle, or -1 when no channel is free or the dispatcher has no UDT
    // channel or context left (the handle map is then as before).
    std::int32_t connect(DatagramSocket* datagramSocket, const SocketAddress& peer, std::uint32_t connectTimeout,
                         std::int32_t userValue);
    // Connects the given channel, whose session must be released (both
    // checked by assertion): binds its session to a UDT socket on
    // datagramSocket and asks for the rendezvous connect to peer. On success
    // the UDT connection owns the UDP descriptor and datagramSocket is made
    // attached (its destructor no longer closes it); on failure it stays the
    // caller's. False when datagramSocket is null or not open, or the
    // dispatcher refuses.
    bool connect(std::int32_t channel, DatagramSocket* datagramSocket, const SocketAddress& peer,
                 std::uint32_t connectTimeout, std::int32_t userValue);
    // Queues the packet's bytes (position to total length) on the
    // connection's data queue. Never throws: false for an unmapped handle, an
    // empty packet or a full queue (try again after onSendCompleted).
    bool send(std::int32_t handle, const Packet& packet);

    // One received chunk: position 0, total length = its byte count. The
    // packet belongs to the session and is reused once the hook returns.
    virtual void onRawPacket(std::int32_t handle, Packet& packet);

    G2UdtSelectDispatcher& udtDispatcher() const { return udtDispatcher_; }

private:
    // Dispatcher stop, sessions freed, handles forgotten, then the library's
    // clean-up when this facade started it.
    void shutdown();

    G2UdtSelectDispatcher& udtDispatcher_;
    G2UdtClientPacketAnalzyer analyzer_;
    std::atomic<bool> udtStarted_{false};
};

}  // namespace Ovix
