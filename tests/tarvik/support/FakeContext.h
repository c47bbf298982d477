#pragma once
// A session context without a socket, for driving sessions directly: it
// keeps the receive request of its session and fills the receive packet from
// bytes handed to it in chunks of any size, calling receiveComplete exactly
// when the packet is complete, as a dispatcher does. Sends are recorded.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pemra/Packet.h"
#include "pemra/Session.h"
#include "pemra/SessionContext.h"
#include "pemra/SocketAddress.h"
#include "support/ReceiveFeeder.h"

namespace OvixTest {

struct SentRecord {
    std::int32_t priority = 0;
    std::int32_t key = 0;
    bool copy = false;
    std::vector<std::uint8_t> bytes;
};

class FakeContext : public Ovix::SessionContext {
public:
    explicit FakeContext(Ovix::Session* session = nullptr) : session_(session) {}

    void bind(Ovix::Session* session) {
        session_ = session;
        session->setContext(this);
    }

    // Hands bytes to the connection; each call is one read of up to n bytes.
    // Returns false once the connection was closed.
    bool deliver(const std::uint8_t* data, std::size_t n) {
        feeder_.add(data, n);
        return pump();
    }

    // Moves pending bytes into the receive packet while the session asks.
    bool pump() {
        return feeder_.pump([this] { return closeRequested; },
                            [this] {
                                ++completions;
                                lastReturn = session_->receiveComplete(0);
                            });
    }

    std::size_t pendingBytes() const { return feeder_.pendingBytes(); }
    bool receiving() const { return feeder_.receiving(); }

    // SessionContext
    void closeCompleted() override {}
    std::uint16_t status() const override { return 1; }
    bool isIdle() override { return false; }
    bool isClosing() override { return closeRequested; }
    void asyncAccept() override {}
    void asyncConnect(const Ovix::SocketAddress&) override {}
    void asyncClose() override { closeRequested = true; }
    bool asyncSend(const Ovix::Packet& packet, std::int32_t priority, std::int32_t key, bool copy) override {
        if (refuseSends) return false;
        SentRecord r;
        r.priority = priority;
        r.key = key;
        r.copy = copy;
        const std::uint32_t total = packet.totalLength();
        r.bytes.assign(packet.buffer() + packet.position(), packet.buffer() + total);
        if (session_ != nullptr && !session_->checkFilter(key)) {
            ++filtered;
            return true;
        }
        sent.push_back(std::move(r));
        return true;
    }
    bool asyncSends(const std::vector<const Ovix::Packet*>& packets, std::int32_t priority, std::int32_t key,
                    bool copy) override {
        for (const Ovix::Packet* p : packets) {
            if (!asyncSend(*p, priority, key, copy)) return false;
        }
        return true;
    }
    void asyncReceive(Ovix::Packet* packet) override {
        feeder_.request(packet);
        ++receiveRequests;
    }
    void asyncSslAccept() override {}
    void asyncSslConnect() override {}
    bool isAbleToSend(std::uint32_t size, std::int32_t) override {
        ++roomQueries;
        return size <= freeBytes;
    }
    std::uint32_t pendingCount() override { return 0; }
    std::uint32_t freeSendBufferSize() override {
        ++roomQueries;
        return freeBytes;
    }
    std::uint32_t maxSendBufferSize() override {
        ++roomQueries;
        return 65536;
    }
    Ovix::SocketAddress localAddress() override { return {}; }
    Ovix::SocketAddress peerAddress() override { return {}; }
    void setCloseFlags(bool drain, bool hard) override {
        drainBeforeClose = drain;
        hardClose = hard;
    }
    Ovix::ServerSocketChannel* serverChannel() override { return nullptr; }
    Ovix::SocketChannel* channel() override { return nullptr; }
    void setIdleTimeout(std::uint32_t) override {}
    void setDeadline(std::uint32_t) override {}
    void setLastActivityTick(std::uint32_t) override {}

    bool closeRequested = false;
    bool drainBeforeClose = false;
    bool hardClose = false;
    bool refuseSends = false;
    bool lastReturn = false;
    int completions = 0;
    int receiveRequests = 0;
    int filtered = 0;
    // The questions about the send room it was asked.
    int roomQueries = 0;
    std::uint32_t freeBytes = 60000;
    std::vector<SentRecord> sent;

private:
    Ovix::Session* session_;
    ReceiveFeeder feeder_;
};

}  // namespace OvixTest
