// libFuzzer target: arbitrary packets from a rendezvous server fed to the
// rendezvous client analyzer, as the client session hands them over once
// logged in. Only G2Exceptions may leave the analyzer (the dispatcher closes
// that connection on them); anything else is a finding. The listener reads
// every field of what it is given.
//
// Input: byte 0 chooses the packet type (low 4 bits) and the header kind
// (bit 4: kind 2, else kind 4); the rest is the body.

#include <cstddef>
#include <cstdint>

#include "core/object/G2Exception.h"
#include "pemra/Packet.h"
#include "qiv/G2RendezvousClientFacade.h"
#include "qiv/G2RendezvousMessages.h"
#include "tests/support/IdleDispatcher.h"

namespace {

using namespace Ovix;

// Touches every field, so that a field left half-read shows.
class ReadingListener : public G2RendezvousClientListener {
public:
    void connected(std::int32_t, std::int32_t) override {}
    void disconnected(std::int32_t, std::int32_t, std::int32_t) override {}
    void holePunchingStarted(std::int32_t, const G2RendezvousMsgHolePunchingStart& m) override {
        sum += m.header.value + m.value11 + m.value21 + m.result + m.peerAddress.port();
        sum += m.key.key.toNarrow().size() + m.peerAddress.address().toNarrow().size();
    }
    void relayStarted(std::int32_t, const G2RendezvousMsgRelayStart& m) override {
        sum += m.header.value + m.value11 + m.value21 + m.result + m.relayServer.port();
        sum += m.key.key.toNarrow().size() + m.relayServer.address().toNarrow().size();
    }
    void elementRegisterResultReceived(std::int32_t, const G2RendezvousMsgElementRegisterResult& m) override {
        sum += m.header.value + m.value11 + m.value12;
    }
    void qivStunRequested(std::int32_t, const G2RendezvousMsgRequestQivStun& m) override {
        sum += m.value21 + m.address22.port() + m.key.key.toNarrow().size() + m.address22.address().toNarrow().size();
    }
    void message5414Received(std::int32_t, std::uint32_t value2, std::uint32_t value1) override {
        sum += value2 + value1;
    }
    void message5415Received(std::int32_t) override { ++sum; }

    std::size_t sum = 0;
};

constexpr std::uint16_t kTypes[16] = {5401, 5410, 5411, 5412, 5414, 5415, 5409, 5407,
                                      5408, 5410, 5411, 5412, 21,   22,   5200, 5413};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static OvixTest::IdleDispatcher dispatcher;
    static G2RendezvousClientFacade facade(1, dispatcher, 1000);
    static ReadingListener listener;
    static G2RendezvousClientPacketAnalyzer analyzer;
    facade.setListener(&listener);
    if (size < 1 || size > 65536) return 0;

    const std::uint8_t choice = data[0];
    Packet packet(true, 1024);
    packet.begin(kTypes[choice & 15], (choice & 16) != 0 ? Packet::kPTypeNew : Packet::kKind4);
    if (size > 1) packet.writeBytes(data + 1, static_cast<std::uint32_t>(size - 1));
    packet.end(false);
    try {
        analyzer.analyze(1000, packet, facade);
    } catch (const G2Exception&) {
        // The connection would be closed.
    }
    return 0;
}
