#pragma once
// The session harnesses' common steps: the input's bytes handed over in the
// chunks a dispatcher's completed receives would bring (1 to 64 bytes, their
// sizes drawn from a seed byte of the input), the sends a session made
// completed at once, and a client facade whose channel 0 is bound by hand.

#include <cstddef>
#include <cstdint>

#include "core/runtime/G2Lock.h"
#include "tarvik/ClientSession.h"
#include "tarvik/CommonSession.h"
#include "tarvik/ConnectInfo.h"
#include "tests/tarvik/support/FakeContext.h"

namespace OvixFuzz {

// Hands data[0, size) to deliver(bytes, count) chunk by chunk while deliver
// returns true.
template <class Deliver>
void feedInChunks(const std::uint8_t* data, std::size_t size, std::uint8_t seed, Deliver deliver) {
    std::uint32_t state = 0x9E3779B9u ^ seed;
    std::size_t at = 0;
    while (at < size) {
        state = state * 1103515245u + 12345u;
        const std::size_t chunk = 1 + (state >> 16) % 64;
        const std::size_t n = chunk < size - at ? chunk : size - at;
        const bool more = deliver(data + at, n);
        at += n;
        if (!more) return;
    }
}

// Completes the sends context recorded from index done on.
inline void completeSends(Ovix::CommonSession& session, const OvixTest::FakeContext& context, std::size_t& done) {
    while (done < context.sent.size()) {
        const OvixTest::SentRecord& r = context.sent[done++];
        session.sendCompleted(0, r.key, static_cast<std::uint32_t>(r.bytes.size()));
    }
}

// A client facade whose channel 0 is bound to a new handle by attach, as a
// connect would bind it.
template <class Facade>
class AttachableFacade : public Facade {
public:
    using Facade::Facade;

    // Binds channel 0 with a new handle and hands the session the record.
    void attach(const Ovix::ConnectInfo& info) {
        Ovix::G2ScopedLock lock(this->facadeMutex());
        this->handleMap().add(0, this->allocateHandle());
        this->session(0)->acquire(0);
        static_cast<Ovix::ClientSession*>(this->session(0))->setConnectInfo(info);
    }
};

}  // namespace OvixFuzz
