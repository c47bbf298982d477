// ovix-test-peers: the peers of the end-to-end test behind NAT, each a
// command of one program, built on the test helpers:
//   service   the remote connection service: the gateway, the rendezvous
//             server (pairing hole-punching requests) and a pairing relay
//   device    the device's end behind its NAT: a UDT peer that takes part in
//             hole punching and a standing relay connection, both carrying
//             tunnels to the device's service (a recorder on TCP)
//   discover  one NAT discovery against a STUN server, its type printed
// What a peer does is printed on standard output, a line each, so that a
// driver can wait for it; errors are one line on standard error.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "apps/common/CommandLine.h"
#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "qiv/G2QivElementRecords.h"
#include "qiv/G2RendezvousMessages.h"
#include "qiv/G2StunMessage.h"
#include "qiv/QivNatDiscoverer.h"
#include "qiv/QivProxyClientSession.h"
#include "qiv/QivRendezvousManager.h"
#include "support/RelayStandIn.h"
#include "support/TestGateway.h"
#include "support/TestRendezvousServer.h"
#include "support/TunnelDevice.h"
#include "support/UdtDevicePeer.h"

namespace {

using namespace std::chrono_literals;
using Ovix::G2String;
using Ovix::SocketAddress;

const char kProgram[] = "ovix-test-peers";

std::atomic<bool> stopping{false};

void onSignal(int) {
    stopping.store(true);
}

std::mutex outputMutex;

// One line on standard output, at once.
void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

struct Endpoint {
    std::string address;
    std::uint16_t port = 0;

    std::string text() const { return address + ":" + std::to_string(port); }
    SocketAddress socketAddress() const { return SocketAddress(G2String(address), port, false); }
};

CLI::Option* addEndpoint(CLI::App& app, const std::string& name, std::string& text, const std::string& help) {
    return app.add_option(name, text, help)
        ->type_name("ADDRESS:PORT")
        ->check(CLI::Validator([](const std::string& v) { return Ovix::Apps::checkIpv4Endpoint(v, nullptr, nullptr); }, ""));
}

Endpoint endpointOf(const std::string& text) {
    Endpoint e;
    Ovix::Apps::checkIpv4Endpoint(text, &e.address, &e.port);
    return e;
}

// Runs until a signal or the time limit.
void runUntilStopped(int maxSeconds, const std::function<void()>& step = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds);
    while (!stopping.load() && std::chrono::steady_clock::now() < end) {
        if (step) step();
        std::this_thread::sleep_for(100ms);
    }
}

// ---- service -------------------------------------------------------------------------------------

struct ServiceOptions {
    std::string gateway, rendezvous, relay, stun;
    std::string device = "recorder";
    std::string key = "device-key";
    std::string deviceAddress = "0.0.0.0";
    std::vector<int> paths{3, 4};
    int devicePort = 8016;
    int maxSeconds = 300;
};

// The gateway's answer to a query: the proxy record of the registered
// device, or "not registered" for any other name.
OvixTest::Bytes gatewayAnswer(const ServiceOptions& o, const Endpoint& rendezvous, const Endpoint& stun,
                              const std::u16string& key, const Ovix::G2QivElementQueryInfo& query) {
    OvixTest::ResultSpec result;
    if (query.elementName.toNarrow() != o.device) {
        result.result = Ovix::G2QivElementQueryResult::kRefusedNotRegistered;
        return OvixTest::resultReply(result);
    }
    const std::u16string address = G2String(o.deviceAddress).str();
    result.type = Ovix::G2QivElementQueryResult::kTypeProxy;
    result.element.addresses = {{0, address.c_str()}, {1, address.c_str()}};
    result.element.ports = {{1, static_cast<std::uint16_t>(o.devicePort)}};
    result.services = {{Ovix::G2QivElementQueryResult::kRendezvousServer, rendezvous.socketAddress()},
                       {Ovix::G2QivElementQueryResult::kStunServer, stun.socketAddress()}};
    result.key = key.c_str();
    for (const int path : o.paths) result.paths.push_back(static_cast<std::uint8_t>(path));
    return OvixTest::resultReply(result);
}

// The query in a request packet; false when it cannot be read.
bool readQuery(const OvixTest::Bytes& request, Ovix::G2QivElementQueryInfo& query) {
    if (request.size() <= OvixTest::kGatewayHeaderSize) return false;
    try {
        Ovix::G2MemoryStream body(const_cast<std::uint8_t*>(request.data()), static_cast<std::uint32_t>(request.size()),
                                  static_cast<std::uint32_t>(request.size()));
        body.seek(OvixTest::kGatewayHeaderSize);
        Ovix::G2Archive archive;
        archive.attach(body, false);
        archive.readObject(1, query);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int runService(const ServiceOptions& o) {
    const Endpoint gatewayAt = endpointOf(o.gateway), rendezvousAt = endpointOf(o.rendezvous),
                   relayAt = endpointOf(o.relay), stun = endpointOf(o.stun);
    const std::u16string key = G2String(o.key).str();

    OvixTest::TestRendezvousServer rendezvous;
    rendezvous.setPairing(true);
    if (!rendezvous.start(rendezvousAt.address, rendezvousAt.port)) {
        Ovix::Apps::printError(kProgram, "the rendezvous server cannot listen on " + rendezvousAt.text());
        return 1;
    }
    say("rendezvous listening on " + rendezvousAt.address + ":" + std::to_string(rendezvous.port()));
    const Endpoint rendezvousReal{rendezvousAt.address, rendezvous.port()};

    OvixTest::PairingRelay relay(relayAt.address, relayAt.port, 20000);
    if (!relay.listening()) {
        Ovix::Apps::printError(kProgram, "the relay cannot listen on " + relayAt.text());
        return 1;
    }
    say("relay listening on " + relayAt.address + ":" + std::to_string(relay.port()));
    const Endpoint relayReal{relayAt.address, relay.port()};
    rendezvous.setRelayAnswer([&] {
        OvixTest::RendezvousAnswer answer;
        answer.address = OvixTest::Endpoint{G2String(relayReal.address).str(), relayReal.port};
        return answer;
    }());

    OvixTest::TestGateway gateway(
        [&](OvixTest::TestGateway& g, int fd) {
            Ovix::G2QivElementQueryInfo query;
            if (!readQuery(g.current(), query)) {
                say("query unreadable");
                return;
            }
            say("query " + query.elementName.toNarrow() + " nat " + std::to_string(query.requesterNatInfo.natType) +
                " from " + query.requesterAddress.toNarrow());
            const OvixTest::Bytes reply = gatewayAnswer(o, rendezvousReal, stun, key, query);
            OvixTest::sendAllTo(fd, reply.data(), reply.size());
        },
        gatewayAt.address, gatewayAt.port);
    if (!gateway.listening()) {
        Ovix::Apps::printError(kProgram, "the gateway cannot listen on " + gatewayAt.text());
        return 1;
    }
    say("gateway listening on " + gatewayAt.address + ":" + std::to_string(gateway.port()));
    say("ready");
    int pairs = 0;
    runUntilStopped(o.maxSeconds, [&] {
        for (const int now = relay.pairs(); pairs < now; ++pairs) say("relay paired");
    });
    rendezvous.stop();
    return 0;
}

// ---- device --------------------------------------------------------------------------------------

struct DeviceOptions {
    std::string rendezvous, relay, stun, forward;
    std::string key = "device-key";
    int maxSeconds = 300;
};

// The public address of a bound UDP socket as the STUN server sees it: a
// Binding Request sent up to five times a second apart.
std::optional<SocketAddress> stunBinding(int fd, const Endpoint& server) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port);
    ::inet_pton(AF_INET, server.address.c_str(), &to.sin_addr);
    Ovix::G2StunMessage request(Ovix::G2StunMessage::kBindingRequest);
    request.updateLength();
    Ovix::G2MemoryStream out(64, true);
    out.setByteOrder(Ovix::G2Stream::kBigEndian);
    request.writeRaw(out);
    for (int attempt = 0; attempt < 5 && !stopping.load(); ++attempt) {
        ::sendto(fd, out.buffer(), out.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        std::uint8_t datagram[1500];
        const ssize_t n = ::recv(fd, datagram, sizeof datagram, 0);
        if (n <= 0) continue;
        try {
            Ovix::G2MemoryStream in(datagram, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n));
            in.setByteOrder(Ovix::G2Stream::kBigEndian);
            Ovix::G2StunMessage response;
            response.readRaw(in);
            const auto* mapped = response.attributeAs<Ovix::G2StunAddressAttribute>(Ovix::G2StunAttribute::kMappedAddress);
            if (response.transactionId != request.transactionId || mapped == nullptr) continue;
            return SocketAddress(mapped->addressText(), mapped->port, false);
        } catch (const std::exception&) {
            continue;
        }
    }
    return std::nullopt;
}

// The device's side of hole punching: the start message the rendezvous
// service sends once it has paired the device's request with the proxy's.
class HolePunching : public Ovix::QivRendezvousManagerListener {
public:
    void holePunchingStarted(const Ovix::G2RendezvousMsgHolePunchingStart& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = message;
        changed_.notify_all();
    }
    void relayStarted(const Ovix::G2RendezvousMsgRelayStart&) override {}
    // The next start message, within the time given.
    std::optional<Ovix::G2RendezvousMsgHolePunchingStart> next(std::chrono::milliseconds within) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, within, [&] { return started_.has_value() || stopping.load(); });
        std::optional<Ovix::G2RendezvousMsgHolePunchingStart> message;
        message.swap(started_);
        return message;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Ovix::G2RendezvousMsgHolePunchingStart> started_;
};

// One UDT attempt after another: a fresh UDP socket, its public address,
// a hole-punching request; once the service pairs it, the connect.
void udtLoop(const DeviceOptions& o, OvixTest::TunnelDevice& device) {
    const Endpoint stun = endpointOf(o.stun);
    const Endpoint rendezvousAt = endpointOf(o.rendezvous);
    const Ovix::G2QivKey key(G2String(o.key));
    HolePunching listener;
    Ovix::QivRendezvousClientManager rendezvous(&listener);
    if (!rendezvous.start()) {
        Ovix::Apps::printError(kProgram, "the rendezvous client cannot start");
        return;
    }
    // Every peer stays to the end: each one holds the UDT library up, which
    // the last one to go would stop under the tunnels still running.
    std::vector<std::unique_ptr<OvixTest::UdtDevicePeer>> peers;
    while (!stopping.load()) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(1s);
            continue;
        }
        const std::optional<SocketAddress> mapped = stunBinding(fd, stun);
        if (!mapped) {
            ::close(fd);
            say("udt no binding");
            continue;
        }
        auto peer = std::make_unique<OvixTest::UdtDevicePeer>(fd, *mapped);
        if (!peer->bound()) break;
        rendezvous.requestHolePunching(key, rendezvousAt.socketAddress(), stun.socketAddress(), *mapped);
        say("udt waiting at " + mapped->address().toNarrow() + ":" + std::to_string(mapped->port()));
        std::optional<Ovix::G2RendezvousMsgHolePunchingStart> start;
        while (!stopping.load() && !start) {
            rendezvous.poll();
            start = listener.next(1s);
        }
        if (!start) break;
        if (start->result != 0) {
            say("udt refused " + std::to_string(start->result));
            continue;
        }
        peer->connect(start->peerAddress, device);
        // The library gives a rendezvous connect up after half a minute.
        const auto end = std::chrono::steady_clock::now() + 45s;
        while (!stopping.load() && !peer->connected() && !peer->failed() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(50ms);
        }
        say(peer->connected() ? "udt connected" : "udt failed");
        peers.push_back(std::move(peer));
    }
    rendezvous.stop();
}

// One standing connection to the relay at a time; each one paired carries
// a tunnel.
void relayLoop(const DeviceOptions& o, OvixTest::TunnelDevice& device) {
    const Endpoint relay = endpointOf(o.relay);
    const std::string password = Ovix::QivProxyClientSession::relayPassword(Ovix::G2QivKey(G2String(o.key)));
    while (!stopping.load()) {
        std::unique_ptr<OvixTest::TunnelStream> stream = OvixTest::connectTcp(relay.address, relay.port);
        if (!stream) {
            std::this_thread::sleep_for(500ms);
            continue;
        }
        // The relay lets an unpaired end go after a while; then the next one.
        if (OvixTest::socksConnectThrough(*stream, password)) {
            say("relay connected");
            device.serve(std::move(stream));
        }
    }
}

int runDevice(const DeviceOptions& o) {
    const Endpoint forward = endpointOf(o.forward);
    OvixTest::TunnelDevice device;
    device.setForward(forward.address, forward.port);
    std::thread udt([&] { udtLoop(o, device); });
    std::thread relay([&] { relayLoop(o, device); });
    say("ready");
    std::size_t shown = 0;
    runUntilStopped(o.maxSeconds, [&] {
        const std::vector<Ovix::G2QivProxyConnectionInfo> records = device.records();
        for (; shown < records.size(); ++shown) {
            say("tunnel path " + std::to_string(records[shown].connectedPath) + " external " +
                records[shown].externalAddress.toNarrow());
        }
    });
    stopping.store(true);
    device.stopAll();
    udt.join();
    relay.join();
    return 0;
}

// ---- discover ------------------------------------------------------------------------------------

class Discovered : public Ovix::QivNatDiscovererListener {
public:
    void natDiscovered(const SocketAddress&, const SocketAddress& mapped, Ovix::G2NatInfo::NatType natType) override {
        std::lock_guard<std::mutex> lock(mutex_);
        type_ = static_cast<std::uint8_t>(natType);
        mapped_ = mapped.address().toNarrow() + ":" + std::to_string(mapped.port());
        changed_.notify_all();
    }
    bool wait(std::chrono::seconds within, std::uint8_t& type, std::string& mapped) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, within, [&] { return type_ != 0; })) return false;
        type = type_;
        mapped = mapped_;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint8_t type_ = 0;
    std::string mapped_;
};

int runDiscover(const std::string& stunText, int timeoutSeconds) {
    Discovered listener;
    Ovix::QivNatDiscoverer discoverer(&listener);
    if (!discoverer.start()) {
        Ovix::Apps::printError(kProgram, "the STUN endpoint cannot open");
        return 1;
    }
    discoverer.resumeClient();
    discoverer.discoverNatBehavior(endpointOf(stunText).socketAddress());
    std::uint8_t type = 0;
    std::string mapped;
    const bool done = listener.wait(std::chrono::seconds(timeoutSeconds), type, mapped);
    discoverer.stop();
    if (!done) {
        Ovix::Apps::printError(kProgram, "no NAT type within " + std::to_string(timeoutSeconds) + " s");
        return 3;
    }
    say("nat " + std::to_string(type) + " mapped " + mapped);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("The peers of the end-to-end test behind NAT. Each command prints what it does, a line each.",
                 kProgram);
    Ovix::Apps::setUpCommandLine(app);
    app.require_subcommand(1);

    ServiceOptions service;
    CLI::App* serviceCommand = app.add_subcommand(
        "service", "The gateway, the rendezvous server (pairing hole-punching requests) and a pairing relay");
    addEndpoint(*serviceCommand, "--gateway", service.gateway, "Where the gateway listens")->required();
    addEndpoint(*serviceCommand, "--rendezvous", service.rendezvous, "Where the rendezvous server listens")
        ->required();
    addEndpoint(*serviceCommand, "--relay", service.relay, "Where the relay listens")->required();
    addEndpoint(*serviceCommand, "--stun", service.stun, "The STUN server the gateway's answers name")->required();
    serviceCommand->add_option("--device", service.device, "The registered device's name")->capture_default_str();
    serviceCommand->add_option("--key", service.key, "The registered device's key")->capture_default_str();
    serviceCommand->add_option("--device-address", service.deviceAddress, "The device's own address in the answer")
        ->capture_default_str();
    serviceCommand->add_option("--paths", service.paths, "The path order of the gateway's answer")
        ->delimiter(',')
        ->check(CLI::Range(1, 4));
    serviceCommand->add_option("--device-port", service.devicePort, "The device's service port in the answer")
        ->capture_default_str()
        ->check(CLI::Range(1, 65535));
    serviceCommand->add_option("--max-seconds", service.maxSeconds, "Stop after N seconds")
        ->capture_default_str()
        ->check(CLI::Range(1, 3600));

    DeviceOptions device;
    CLI::App* deviceCommand =
        app.add_subcommand("device", "The device's end behind its NAT: UDT after hole punching, and the relay");
    addEndpoint(*deviceCommand, "--rendezvous", device.rendezvous, "The rendezvous server")->required();
    addEndpoint(*deviceCommand, "--relay", device.relay, "The relay")->required();
    addEndpoint(*deviceCommand, "--stun", device.stun, "The STUN server of the bindings")->required();
    addEndpoint(*deviceCommand, "--forward", device.forward, "The device's service that tunnels are carried to")
        ->required();
    deviceCommand->add_option("--key", device.key, "The device's key")->capture_default_str();
    deviceCommand->add_option("--max-seconds", device.maxSeconds, "Stop after N seconds")
        ->capture_default_str()
        ->check(CLI::Range(1, 3600));

    std::string stun;
    int timeoutSeconds = 60;
    CLI::App* discoverCommand = app.add_subcommand("discover", "One NAT discovery; prints \"nat TYPE mapped ADDRESS\"");
    addEndpoint(*discoverCommand, "--stun", stun, "The STUN server (its alternate address answers too)")
        ->required();
    discoverCommand->add_option("--timeout", timeoutSeconds, "Give up after N seconds")
        ->capture_default_str()
        ->check(CLI::Range(1, 600));

    if (const int status = Ovix::Apps::parseCommandLine(app, argc, argv); status >= 0) return status;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    if (*serviceCommand) return runService(service);
    if (*deviceCommand) return runDevice(device);
    return runDiscover(stun, timeoutSeconds);
}
