#pragma once
// Classifies the NAT between this host and the internet with the classic
// STUN behaviour tests, run one at a time against one STUN server through an
// endpoint of its own.

#include <atomic>
#include <cstdint>
#include <functional>

#include "pemra/SocketAddress.h"
#include "platform/Ticks.h"
#include "qiv/G2StunClient.h"
#include "records/qiv/G2NatInfo.h"

namespace Ovix {

// Receives the result of each discovery.
class QivNatDiscovererListener {
public:
    virtual ~QivNatDiscovererListener();
    // serverAddress: the server of that discovery; mappedAddress: this host's
    // address as the server saw it (empty when it was not learnt); natType:
    // 1 to 8 (G2NatInfo::NatType), never kNatUnknown. Runs on the STUN
    // endpoint's looper thread, or on the caller's of discoverNatBehavior when
    // the host has no IPv4 address.
    virtual void natDiscovered(const SocketAddress& serverAddress, const SocketAddress& mappedAddress,
                               G2NatInfo::NatType natType) = 0;
};

class QivNatDiscoverer : public G2StunClientListener {
public:
    // The test that runs.
    enum State : int {
        kIdle = 0,
        kTest1 = 1,         // to the server, no change
        kTest2Public = 2,   // to the server, change address and port; the host is not behind NAT
        kTest2Nat = 3,      // the same, the host behind NAT
        kTest1Changed = 4,  // to the changed address, no change
        kTest3 = 5,         // to the changed address, change port
    };

    // This host's own IPv4 address text; false when it has none.
    using LocalAddressSource = std::function<bool(G2String&)>;

    // listener: not owned. ticks: the clock of the STUN retransmissions.
    // localAddress: empty for the host's adapters (hostIpAddress).
    explicit QivNatDiscoverer(QivNatDiscovererListener* listener, Platform::TickSource& ticks = Platform::systemTicks(),
                              LocalAddressSource localAddress = {});
    ~QivNatDiscoverer() override;
    QivNatDiscoverer(const QivNatDiscoverer&) = delete;
    QivNatDiscoverer& operator=(const QivNatDiscoverer&) = delete;

    // Opens the STUN endpoint on a random port. True when started (also when
    // it was already); false when no port could be bound.
    bool start();
    // Closes the endpoint when started; a discovery still running ends
    // without a report.
    void stop();

    // Runs one discovery against serverAddress (resolved). Requires the
    // discoverer started and idle (a failed assertion otherwise).
    void discoverNatBehavior(const SocketAddress& serverAddress);

    // The endpoint receives and retransmits only while resumed.
    void suspendClient();
    void resumeClient();

    int state() const { return state_.load(); }
    bool isStarted() const { return started_.load(); }
    std::uint16_t localPort() const { return localPort_; }
    G2StunClient& stunClient() { return client_; }

    // G2StunClientListener
    void requestFailed(const G2StunMessage& request, bool timedOut) override;
    void responseReceived(const G2StunMessage& request, const G2StunMessage& response,
                          const SocketAddress& sender) override;

protected:
    // A Binding Request to destination, with a CHANGE-REQUEST when a flag is set.
    virtual void sendTest(const SocketAddress& destination, bool changeIp, bool changePort);
    // Reports the result, then goes idle.
    virtual void finish(G2NatInfo::NatType natType);

private:
    std::atomic<int> state_{kIdle};
    std::uint16_t localPort_ = 0;
    std::atomic<bool> started_{false};
    std::uint32_t localAddress_ = 0;
    SocketAddress serverAddress_;
    SocketAddress changedAddress_;
    SocketAddress mappedAddress_;
    G2StunClient client_;
    QivNatDiscovererListener* listener_;
    LocalAddressSource localAddressSource_;
};

}  // namespace Ovix
