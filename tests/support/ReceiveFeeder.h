#pragma once
// The receive side of a stand-in session context: bytes handed over in
// chunks of any size fill the session's receive packet, and the packet is
// completed exactly when it is full, as a dispatcher does.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pemra/Packet.h"

namespace OvixTest {

class ReceiveFeeder {
public:
    // The session's receive request.
    void request(Ovix::Packet* packet) { packet_ = packet; }
    bool receiving() const { return packet_ != nullptr; }
    std::size_t pendingBytes() const { return pending_.size(); }
    void add(const std::uint8_t* data, std::size_t n) { pending_.insert(pending_.end(), data, data + n); }

    // Moves pending bytes into the receive packet while one is asked for and
    // closed() is false; each full packet goes to complete() (which may ask
    // for the next). False once closed() holds.
    template <class Closed, class Complete>
    bool pump(const Closed& closed, const Complete& complete) {
        while (!closed() && packet_ != nullptr) {
            Ovix::Packet& p = *packet_;
            const std::int32_t want = p.remaining();
            if (want > 0) {
                if (pending_.empty()) return true;
                const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(want), pending_.size());
                p.writeBytes(pending_.data(), static_cast<std::uint32_t>(take));
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
                if (p.remaining() > 0) return true;
            }
            packet_ = nullptr;
            complete();
        }
        return !closed();
    }

private:
    Ovix::Packet* packet_ = nullptr;
    std::vector<std::uint8_t> pending_;
};

}  // namespace OvixTest
