/*
 * Each session keeps a copy of every complete packet: its type, header kind, body length and raw
 * bytes. It passes the packet to the facade only when analyze is set. The facade builds one
 * session per channel in its constructor and appends each callback's arguments to a public vector.
 * Tests call the session's connection callbacks directly. open maps a handle and acquires a
 * session under the facade mutex. Optional function members let a test act inside a disconnect or
 * channel-free callback.
 */
#pragma once
// A facade and a session for driving the protocol base without a network:
// the session records every complete packet and can hand it to its facade;
// the facade records its callbacks.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/runtime/G2Lock.h"
#include "pemra/Dispatcher.h"
#include "tarvik/CommonFacade.h"
#include "tarvik/CommonSession.h"
#include "tarvik/PacketAnalyzer.h"
#include "tarvik/TarvikException.h"
#include "tests/support/IdleDispatcher.h"
#include "tests/support/SessionLookupHook.h"

namespace OvixTest {

// A dispatcher that does nothing: the facades here never start one.
using NullDispatcher = IdleDispatcher;

// A copy of the packet's fields and bytes, kept after the callback returns.
struct ReceivedPacket {
    std::uint16_t type = 0;
    std::uint8_t kind = 0;
    std::uint32_t bodyLength = 0;
    std::vector<std::uint8_t> bytes;  // header and body as received
};

class TestSession : public Ovix::CommonSession {
public:
    TestSession(Ovix::CommonFacade& facade, std::uint32_t maxBodyLength, Ovix::PacketAnalyzer* analyzer)
        : CommonSession(facade, maxBodyLength), analyzer_(analyzer) {}
    ~TestSession() override = default;

    // Session: the tests drive these directly.
    void connectCompleted(int) override { restartReceive(); }
    void connectionFailed() override {}
    void connectionClosed() override { facade().sessionClosed(*this, closeReason()); }
    void sendCompleted(int, std::int32_t key, std::uint32_t total) override {
        facade().sessionSendCompleted(*this, key, total);
    }

    void onAcquired() override { ++acquired; }
    void onReleased() override { ++released; }
    // The packet is recorded before any forwarding, so it is logged even when analyze is off or
    // the facade returns false. Receiving restarts only when the facade's answer, which counts as
    // true when the packet is not forwarded, and keepReceiving both allow it.
    void packetReceived(Ovix::Packet& packet) override {
        ReceivedPacket r;
        r.type = packet.type();
        r.kind = packet.headerKind();
        r.bodyLength = packet.bodyLength();
        r.bytes.assign(packet.buffer(), packet.buffer() + packet.totalLength());
        packets.push_back(std::move(r));
        bool more = true;
        if (analyze) more = facade().sessionPacketReceived(*this, packet);
        if (more && keepReceiving) restartReceive();
    }
    Ovix::PacketAnalyzer& packetAnalyzer() override {
        // Sessions built with a null analyzer throw here instead of dereferencing null.
        if (analyzer_ == nullptr) throw Ovix::NullPacketAnalyzerException(Ovix::G2String(u"TestSession"));
        return *analyzer_;
    }

    // Off by default, so packets are only recorded and the facade's packet handling is skipped.
    bool analyze = false;
    bool keepReceiving = true;
    int acquired = 0;
    int released = 0;
    std::vector<ReceivedPacket> packets;

private:
    Ovix::PacketAnalyzer* analyzer_;
};

// The facade runs the step of its SessionLookupHook at its look-ups of a
// channel's session.
class TestFacade : public Ovix::CommonFacade, public SessionLookupHook {
public:
    struct Disconnect {
        std::int32_t handle;
        std::int32_t reason;
        std::int32_t userValue;
    };

    // Every session shares the one analyzer pointer and body limit, and the index in sessions
    // equals the channel number.
    TestFacade(std::int32_t channels, Ovix::Dispatcher& dispatcher, Ovix::PacketAnalyzer* analyzer,
               std::uint32_t maxBodyLength = Ovix::CommonSession::kClientMaxBodyLength)
        : CommonFacade(channels, dispatcher, 1000) {
        for (std::int32_t i = 0; i < channels; ++i) {
            sessions.push_back(std::make_unique<TestSession>(*this, maxBodyLength, analyzer));
        }
    }

    // The hook step runs before the bounds check, so even an out-of-range look-up triggers it. Any
    // channel outside 0 to sessions.size()-1 gives nullptr.
    Ovix::CommonSession* session(std::int32_t channel) override {
        sessionLookedUp();
        if (channel < 0 || channel >= static_cast<std::int32_t>(sessions.size())) return nullptr;
        return sessions[static_cast<std::size_t>(channel)].get();
    }
    // No bounds check: the channel must be one made by the constructor.
    TestSession& testSession(std::int32_t channel) { return *sessions[static_cast<std::size_t>(channel)]; }

    // Picks a free channel, maps a new handle and binds its session, as a
    // subclass's connect does; -1 when no channel is free.
    std::int32_t open(std::int32_t userValue = 0) {
        // Holding the mutex from the free-channel search through acquire keeps two opens from
        // taking the same channel. When none is free, -1 comes back before a handle is drawn.
        Ovix::G2ScopedLock lock(facadeMutex());
        const std::int32_t channel = findFreeChannel();
        if (channel < 0) return -1;
        const std::int32_t handle = allocateHandle();
        handleMap().add(channel, handle);
        // Each session(channel) call runs the look-up hook again, so one open runs it twice here.
        session(channel)->acquire(channel);
        session(channel)->setUserValue(userValue);
        return handle;
    }

    void onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) override {
        disconnects.push_back({handle, reason, userValue});
        // The callback runs after the record is pushed, so it already sees this disconnect in
        // disconnects.
        if (duringDisconnect) duringDisconnect(handle);
    }
    void onChannelFreed(std::int32_t handle, std::int32_t channel, std::int32_t reason,
                        std::int32_t userValue) override {
        freed.push_back({handle, channel, reason, userValue});
        // As with duringDisconnect, the entry is in freed before the callback runs.
        if (whenChannelFreed) whenChannelFreed(channel);
    }
    void onEchoReply(std::int32_t handle, std::uint32_t value) override { echoReplies.emplace_back(handle, value); }
    void onUnknownPacket(std::int32_t handle, Ovix::Packet& packet) override {
        unknown.emplace_back(handle, packet.type());
    }
    void onObject(std::int32_t handle, Ovix::G2Object* object) override {
        // Only whether the object pointer was non-null is kept, never the object itself.
        objects.emplace_back(handle, object != nullptr);
    }
    void onTimeSyncResponse(std::int32_t handle, const Ovix::TimeSyncRecord& record) override {
        timeSyncResponses.emplace_back(handle, record);
    }
    void onSendCompleted(std::int32_t handle, std::uint32_t freeBytes, std::int32_t key) override {
        // This reuses Disconnect: reason holds freeBytes cast to a signed value and userValue
        // holds key.
        sendCompletions.push_back({handle, static_cast<std::int32_t>(freeBytes), key});
    }

    std::vector<std::unique_ptr<TestSession>> sessions;
    std::vector<Disconnect> disconnects;
    std::function<void(std::int32_t)> duringDisconnect;
    struct Freed {
        std::int32_t handle;
        std::int32_t channel;
        std::int32_t reason;
        std::int32_t userValue;
    };
    std::vector<Freed> freed;
    std::function<void(std::int32_t)> whenChannelFreed;
    std::vector<std::pair<std::int32_t, std::uint32_t>> echoReplies;
    std::vector<std::pair<std::int32_t, std::uint16_t>> unknown;
    std::vector<std::pair<std::int32_t, bool>> objects;
    std::vector<std::pair<std::int32_t, Ovix::TimeSyncRecord>> timeSyncResponses;
    std::vector<Disconnect> sendCompletions;

    using CommonFacade::facadeMutex;
    using CommonFacade::handleMap;
};

}  // namespace OvixTest
