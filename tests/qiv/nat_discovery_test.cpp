// The NAT discoverer against a scripted two-address server (every NAT type,
// error responses, silence) and against the system's STUN daemons, each on
// its own pair of 127.0.28.x addresses. Dropped requests move a manual clock
// on, so no test waits for a real time-out.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/G2Assert.h"
#include "qiv/QivNatDiscoverer.h"
#include "support/ManualTicks.h"
#include "support/StunTestKit.h"

namespace Ovix {
namespace {

using namespace OvixTest;
using Action = ScriptedStunServer::Action;
using Request = ScriptedStunServer::Request;
using std::chrono::milliseconds;

QivNatDiscoverer::LocalAddressSource fixedLocal(const std::string& text) {
    return [text](G2String& out) {
        out = G2String(text);
        return true;
    };
}

// "P0 P6 A0 A2": the tests as the server saw them (socket, CHANGE-REQUEST
// flags), retransmissions folded into one.
std::string sequenceOf(const std::vector<Request>& requests) {
    static const char* kSockets[] = {"P", "Pq", "A", "Aq"};
    std::string out;
    std::string last;
    for (const Request& r : requests) {
        const std::string step = kSockets[r.socket] + std::to_string(r.message.changeFlags);
        if (step == last) continue;
        if (!out.empty()) out += " ";
        out += step;
        last = step;
    }
    return out;
}

bool changesAddress(const Request& r) {
    return (r.message.changeFlags & 4) != 0;
}

struct TypeCase {
    const char* name;
    std::string local;
    std::function<Action(const Request&)> action;
    bool changedAddress;
    int alternateShift;
    G2NatInfo::NatType expected;
    bool mappedLearnt;
    std::string sequence;
};

std::vector<TypeCase> typeCases() {
    const std::string natted = "192.0.2.10";
    const std::string open = "127.0.0.1";  // what the server sees of a wildcard socket on loopback
    auto all = [](const Request&) { return Action::Answer; };
    auto noIpChange = [](const Request& r) { return changesAddress(r) ? Action::Drop : Action::Answer; };
    auto noChange = [](const Request& r) { return r.message.changeFlags != 0 ? Action::Drop : Action::Answer; };
    return {
        {"open internet", open, all, true, 0, G2NatInfo::kNatOpenInternet, true, "P0 P6"},
        {"full cone", natted, all, true, 0, G2NatInfo::kNatFullCone, true, "P0 P6"},
        {"restricted cone", natted, noIpChange, true, 0, G2NatInfo::kNatRestrictedCone, true, "P0 P6 A0 A2"},
        {"port restricted cone", natted, noChange, true, 0, G2NatInfo::kNatPortRestrictedCone, true, "P0 P6 A0 A2"},
        {"symmetric", natted, noIpChange, true, 1, G2NatInfo::kNatSymmetric, true, "P0 P6 A0"},
        {"symmetric UDP firewall", open, noIpChange, true, 0, G2NatInfo::kNatSymmetricUdpFirewall, true, "P0 P6"},
        {"UDP blocked", natted, [](const Request&) { return Action::Drop; }, true, 0, G2NatInfo::kNatUdpBlocked, false,
         "P0"},
        {"error response to test I", natted, [](const Request&) { return Action::Error; }, true, 0,
         G2NatInfo::kNatUdpBlocked, false, "P0"},
        {"no CHANGED-ADDRESS", natted, all, false, 0, G2NatInfo::kNatDiscoveryFailed, false, "P0"},
        {"alternate address not on the primary port", natted,
         [](const Request& r) {
             return changesAddress(r) || r.socket == ScriptedStunServer::kAlternate ? Action::Drop : Action::Answer;
         },
         true, 0, G2NatInfo::kNatDiscoveryFailed, true, "P0 P6 A0"},
        {"alternate answers without MAPPED-ADDRESS", natted,
         [](const Request& r) {
             if (changesAddress(r)) return Action::Drop;
             return r.socket == ScriptedStunServer::kAlternate ? Action::AnswerWithoutMapped : Action::Answer;
         },
         true, 0, G2NatInfo::kNatDiscoveryFailed, true, "P0 P6 A0"},
    };
}

TEST(NatDiscovery, ScriptedServerGivesEveryType) {
    int pair = 0;
    for (const TypeCase& c : typeCases()) {
        SCOPED_TRACE(c.name);
        const std::string primary = "127.0.28." + std::to_string(100 + 2 * pair);
        const std::string alternate = "127.0.28." + std::to_string(101 + 2 * pair);
        ++pair;
        ScriptedStunServer::Script script;
        script.action = c.action;
        script.changedAddress = c.changedAddress;
        script.alternateMappingShift = c.alternateShift;
        ScriptedStunServer server(primary, alternate, script);
        ASSERT_TRUE(server.ok());

        ManualTicks ticks;
        NatRecorder recorder;
        QivNatDiscoverer discoverer(&recorder, ticks, fixedLocal(c.local));
        ASSERT_TRUE(discoverer.start());
        const NatRecorder::Result result = runDiscovery(discoverer, server.primaryAddress(), recorder, ticks, server);
        EXPECT_EQ(result.natType, c.expected);
        EXPECT_EQ(result.server, server.primaryAddress());
        EXPECT_EQ(result.mapped.address(), G2String(c.mappedLearnt ? u"127.0.0.1" : u""));
        EXPECT_EQ(result.mapped.port(), c.mappedLearnt ? discoverer.localPort() : 0);
        EXPECT_NE(result.thread, std::this_thread::get_id()) << "reported on the STUN thread";
        EXPECT_TRUE(eventually([&] { return discoverer.state() == QivNatDiscoverer::kIdle; }))
            << "idle again right after the report";
        EXPECT_EQ(sequenceOf(server.requests()), c.sequence);
        if (c.action(Request{}) == Action::Drop) {
            // A test that is never answered is sent eight times.
            EXPECT_EQ(server.requests().size(), 8u);
        }
        discoverer.stop();
        EXPECT_EQ(recorder.count(), 1u);
    }
}

TEST(NatDiscovery, NoLocalAddressFailsAtOnceOnTheCallersThread) {
    ScriptedStunServer server("127.0.28.150", "127.0.28.151", ScriptedStunServer::Script{});
    ASSERT_TRUE(server.ok());
    NatRecorder recorder;
    QivNatDiscoverer discoverer(&recorder, Platform::systemTicks(), [](G2String&) { return false; });
    ASSERT_TRUE(discoverer.start());
    discoverer.discoverNatBehavior(server.primaryAddress());
    ASSERT_EQ(recorder.count(), 1u);
    const auto result = recorder.waitResult(milliseconds(0));
    EXPECT_EQ(result->natType, G2NatInfo::kNatDiscoveryFailed);
    EXPECT_EQ(result->thread, std::this_thread::get_id());
    EXPECT_EQ(result->server, server.primaryAddress());
    EXPECT_EQ(discoverer.state(), QivNatDiscoverer::kIdle);
    EXPECT_TRUE(server.requests().empty());
}

TEST(NatDiscovery, StopAbandonsARunningDiscovery) {
    ScriptedStunServer::Script silence;
    silence.action = [](const Request&) { return Action::Drop; };
    ScriptedStunServer silent("127.0.28.154", "127.0.28.155", silence);
    ScriptedStunServer answering("127.0.28.156", "127.0.28.157", ScriptedStunServer::Script{});
    ASSERT_TRUE(silent.ok() && answering.ok());
    ManualTicks ticks;
    NatRecorder abandoned;
    QivNatDiscoverer discoverer(&abandoned, ticks, fixedLocal("192.0.2.10"));
    ASSERT_TRUE(discoverer.start());
    discoverer.discoverNatBehavior(silent.primaryAddress());
    ASSERT_TRUE(silent.waitForRequests(1));
    discoverer.stop();
    EXPECT_EQ(discoverer.state(), QivNatDiscoverer::kIdle);
    EXPECT_EQ(abandoned.count(), 0u);

    ASSERT_TRUE(discoverer.start());
    EXPECT_EQ(runDiscovery(discoverer, answering.primaryAddress(), abandoned, ticks, answering).natType,
              G2NatInfo::kNatFullCone);
}

struct AssertSeen {
    std::string condition, message, function, file;
    int line = 0;
};
AssertSeen gSeen;

void throwingHandler(const G2String& condition, const G2String& message, const G2String& function, const G2String& file,
                     std::int32_t line) {
    gSeen = AssertSeen{condition.toNarrow(), message.toNarrow(), function.toNarrow(), file.toNarrow(), line};
    throw std::runtime_error("assertion");
}

TEST(NatDiscovery, DiscoveringWhenNotStartedIsAFailedAssertion) {
    NatRecorder recorder;
    QivNatDiscoverer discoverer(&recorder, Platform::systemTicks(), fixedLocal("192.0.2.10"));
    const auto before = G2AssertHandler::setHandler(&throwingHandler);
    EXPECT_THROW(discoverer.discoverNatBehavior(SocketAddress(u"127.0.28.152", 3478, false)), std::runtime_error);
    G2AssertHandler::setHandler(before);
    EXPECT_EQ(gSeen.condition, "_state == STATE_IDLE && _started");
    EXPECT_EQ(gSeen.message, "!!!");
    EXPECT_EQ(gSeen.function, "Ovix::QivNatDiscoverer::discoverNatBehavior");
    EXPECT_EQ(gSeen.file, "QivNatDiscoverer");
    EXPECT_EQ(gSeen.line, 111);
    EXPECT_EQ(recorder.count(), 0u);
}

TEST(NatDiscovery, SuspendedEndpointDoesNotAnswerUntilResumed) {
    NatRecorder recorder;
    QivNatDiscoverer discoverer(&recorder, Platform::systemTicks(), fixedLocal("192.0.2.10"));
    ASSERT_TRUE(discoverer.start());
    discoverer.suspendClient();
    ASSERT_TRUE(eventually([&] { return discoverer.stunClient().state() == G2Thread::kSuspended; }));
    UdpPeer peer("127.0.28.153");
    peer.sendTo(stunPacket(0x0001, testId(3)), "127.0.0.1", discoverer.localPort());
    EXPECT_FALSE(peer.receive(milliseconds(300)).has_value());
    discoverer.resumeClient();
    const auto answer = peer.receive(milliseconds(5000));
    ASSERT_TRUE(answer.has_value()) << "the request waiting in the socket is answered after resume";
    EXPECT_EQ(parseStun(answer->bytes)->type, 0x0101);
}

// ---- the system's STUN daemons ----------------------------------------------------------

// Real peers answer at once; the system clock only matters should a datagram
// be lost, and then the retransmission a second later recovers it.
NatRecorder::Result discoverWith(QivNatDiscoverer& discoverer, const SocketAddress& server, NatRecorder& recorder) {
    discoverer.discoverNatBehavior(server);
    const auto result = recorder.waitResult(std::chrono::seconds(60));
    EXPECT_TRUE(result.has_value()) << "the discovery gave no result";
    return result.value_or(NatRecorder::Result{});
}

TEST(NatDiscovery, AgainstStundTheTypeFollowsTheLocalAddress) {
    {
        StunDaemon stund(StunDaemon::kStund, "127.0.28.200", "127.0.28.201");
        ASSERT_TRUE(stund.ok()) << stund.failure();
        // Loopback looks like a NAT from an outside address: the server sees 127.0.0.1.
        NatRecorder natted;
        QivNatDiscoverer discoverer(&natted, Platform::systemTicks(), fixedLocal("192.0.2.10"));
        ASSERT_TRUE(discoverer.start());
        const auto behind = discoverWith(discoverer, stund.primaryAddress(), natted);
        EXPECT_EQ(behind.natType, G2NatInfo::kNatFullCone);
        EXPECT_EQ(behind.server, stund.primaryAddress());
        EXPECT_EQ(behind.mapped.address(), G2String(u"127.0.0.1"));
        EXPECT_EQ(behind.mapped.port(), discoverer.localPort());

        NatRecorder direct;
        QivNatDiscoverer second(&direct, Platform::systemTicks(), fixedLocal("127.0.0.1"));
        ASSERT_TRUE(second.start());
        EXPECT_EQ(discoverWith(second, stund.primaryAddress(), direct).natType, G2NatInfo::kNatOpenInternet);
    }
    const auto foreign = foreignStunDaemons();
    EXPECT_TRUE(foreign.empty()) << "a STUN daemon this test did not start runs: " << foreign.front();
}

TEST(NatDiscovery, AgainstCoturnTheMappedAddressIsLearntButNoType) {
    {
        StunDaemon coturn(StunDaemon::kCoturn, "127.0.28.202", "127.0.28.203");
        ASSERT_TRUE(coturn.ok()) << coturn.failure();

        // One request: XOR-MAPPED-ADDRESS comes first and is passed over.
        StunRecorder recorder;
        G2StunClient client(u"Stun:Test");
        client.setListener(&recorder, 0);
        const std::uint16_t port = client.open(nullptr);
        ASSERT_NE(port, 0);
        G2StunMessage request(G2StunMessage::kBindingRequest);
        request.updateLength();
        client.sendRequest(request, coturn.primaryAddress(), 1000, 7);
        ASSERT_TRUE(recorder.waitFor(1));
        const auto event = recorder.events().front();
        ASSERT_TRUE(event.response);
        const auto* mapped = event.answer.attributeAs<G2StunAddressAttribute>(G2StunAttribute::kMappedAddress);
        ASSERT_NE(mapped, nullptr);
        EXPECT_EQ(mapped->addressText(), G2String(u"127.0.0.1"));
        EXPECT_EQ(mapped->port, port);
        EXPECT_EQ(event.answer.attribute(G2StunAttribute::kChangedAddress), nullptr);
        client.close();

        // Without CHANGED-ADDRESS the discovery cannot go on.
        NatRecorder nat;
        QivNatDiscoverer discoverer(&nat, Platform::systemTicks(), fixedLocal("192.0.2.10"));
        ASSERT_TRUE(discoverer.start());
        EXPECT_EQ(discoverWith(discoverer, coturn.primaryAddress(), nat).natType, G2NatInfo::kNatDiscoveryFailed);
    }
    const auto foreign = foreignStunDaemons();
    EXPECT_TRUE(foreign.empty()) << "a STUN daemon this test did not start runs: " << foreign.front();
}

}  // namespace
}  // namespace Ovix
