#include "support/TestRendezvousServer.h"

#include <arpa/inet.h>

#include <utility>

#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "core/record/VersionInfo.h"
#include "pemra/Packet.h"
#include "pemra/SelectDispatcher.h"
#include "tarvik/LoginCredential.h"
#include "tarvik/ServerFacade.h"
#include "tarvik/ServerNetworkInfo.h"
#include "tarvik/ServerPacketAnalyzer.h"

namespace OvixTest {

using Ovix::G2Archive;
using Ovix::G2String;

namespace {

constexpr std::int32_t kChannels = 16;
constexpr std::uint32_t kIdleTimeout = 120000;
constexpr std::uint32_t kKeyVersion = 256;

// The tags of the items at depth 1 (inside item 1 of the root).
struct MessageTags : G2Archive::Scanner {
    void onItem(std::uint8_t tag, std::uint8_t /*type*/, const void* /*value*/) override {
        if (depth == 1) tags.push_back(tag);
    }
    std::vector<std::uint8_t> tags;
};

Endpoint readEndpoint(G2Archive& a, std::uint8_t tag) {
    Endpoint endpoint;
    if (!a.hasItem(tag)) return endpoint;
    a.pathInto(tag);
    G2String text;
    a.readObject(1, text);
    endpoint.address = text.str();
    a.readUInt16(2, endpoint.port);
    a.pathOut();
    return endpoint;
}

}  // namespace

void writeEndpoint(G2Archive& a, std::uint8_t tag, const Endpoint& endpoint) {
    a.addPath(tag);
    a.pathInto(tag);
    a.writeObject(1, G2String(endpoint.address));
    a.writeUInt16(2, endpoint.port);
    a.pathOut();
}

void writeKeyItem(G2Archive& a, const std::u16string& key) {
    a.addPath(12);
    a.pathInto(12);
    a.writeUInt32(1, kKeyVersion);
    a.writeObject(2, G2String(key));
    a.pathOut();
}

void beginMessage(G2Archive& a, const std::u16string& key) {
    a.addPath(1);
    a.pathInto(1);
    a.addPath(1);
    a.pathInto(1);
    a.writeUInt32(1, 1);
    a.pathOut();
    a.writeUInt32(11, 1);
    writeKeyItem(a, key);
    a.writeUInt32(21, 1);
}

void writeStartMessage(G2Archive& a, const StartMessage& m) {
    beginMessage(a, m.key);
    if (m.result) a.writeUInt32(22, *m.result);
    if (m.address) writeEndpoint(a, 23, *m.address);
    a.pathOut();
}

Ovix::Packet archivePacket(std::uint16_t type, std::uint8_t headerKind, const std::function<void(G2Archive&)>& fill) {
    Ovix::Packet packet(true, 1024);
    packet.begin(type, headerKind);
    G2Archive archive;
    archive.attach(packet, true);
    fill(archive);
    archive.detach();
    packet.end(false);
    return packet;
}

// ---- the server half ----------------------------------------------------------------------------

class TestRendezvousServer::Facade : public Ovix::ServerFacade {
public:
    Facade(TestRendezvousServer& owner, Ovix::Dispatcher& dispatcher)
        : ServerFacade(kChannels, 0, dispatcher, kIdleTimeout), owner_(owner) {
        Ovix::VersionInfo version;
        version.productType = 10;
        version.productCode = 1;
        version.versionText = u"0100";
        analyzer_.setVersionInfo(version);
        // The client knows no product of a rendezvous server: it logs in
        // with the legacy form.
        setLegacyLoginAllowed(true);
    }
    ~Facade() override { stop(); }

    Ovix::ServerPacketAnalyzer& packetAnalyzer() override { return analyzer_; }
    const Ovix::G2ProductInfo* productInfo() override { return nullptr; }
    const Ovix::ServerNetworkInfo& serverNetworkInfo() override { return network_; }

    std::int32_t authenticate(std::int32_t handle, Ovix::LoginCredential& credential) override {
        const bool accepted = owner_.authenticate(handle, std::string(credential.userText()));
        return accepted ? kLoginAcceptedFull : kLoginRefused;
    }
    void onAccepted(std::int32_t handle) override { owner_.onLoggedIn(handle); }
    void onDisconnected(std::int32_t handle, std::int32_t /*reason*/, std::int32_t /*userValue*/) override {
        owner_.onClosed(handle);
    }
    void onUnknownPacket(std::int32_t handle, Ovix::Packet& packet) override {
        const std::uint16_t type = packet.type();
        if (type != RendezvousType::kHolePunchingRequest && type != RendezvousType::kRelayRequest) return;
        try {
            packet.seekBody();
            G2Archive archive;
            archive.attach(packet, false);
            owner_.onRequest(handle, type, packet.headerKind(), archive);
        } catch (const Ovix::G2Exception&) {
            {
                std::lock_guard<std::mutex> lock(owner_.mutex_);
                ++owner_.malformed_;
            }
            owner_.changed_.notify_all();
            close(handle);
        }
    }

    void close(std::int32_t handle) {
        try {
            disconnect(handle, true, false);
        } catch (const Ovix::G2Exception&) {
            // Gone already.
        }
    }

    bool sendArchive(std::int32_t handle, std::uint16_t type, std::uint8_t headerKind,
                     const std::function<void(G2Archive&)>& fill) {
        return sendWhole(handle, archivePacket(type, headerKind, fill));
    }

    bool sendBytes(std::int32_t handle, std::uint16_t type, std::uint8_t headerKind,
                   const std::vector<std::uint8_t>& body) {
        Ovix::Packet packet(true, 1024);
        packet.begin(type, headerKind);
        if (!body.empty()) packet.writeBytes(body.data(), static_cast<std::uint32_t>(body.size()));
        packet.end(false);
        return sendWhole(handle, packet);
    }

private:
    bool sendWhole(std::int32_t handle, const Ovix::Packet& packet) {
        try {
            return sendPacket(handle, packet, kDataPriority, 0, true);
        } catch (const Ovix::G2Exception&) {
            return false;
        }
    }

    TestRendezvousServer& owner_;
    Ovix::ServerPacketAnalyzer analyzer_;
    Ovix::ServerNetworkInfo network_;
};

TestRendezvousServer::TestRendezvousServer() = default;

TestRendezvousServer::~TestRendezvousServer() {
    stop();
}

bool TestRendezvousServer::start(const std::string& ipv4Address, std::uint16_t port) {
    stop();
    in_addr parsed{};
    if (::inet_pton(AF_INET, ipv4Address.c_str(), &parsed) != 1) return false;
    dispatcher_ =
        std::make_unique<Ovix::SelectDispatcher>(kChannels, 1, G2String(u"TestRendezvousServer"), 65536, 4096);
    facade_ = std::make_unique<Facade>(*this, *dispatcher_);
    bool started = false;
    try {
        started = facade_->startServer(port, 0, parsed.s_addr, false);
    } catch (const Ovix::G2Exception&) {
        started = false;
    }
    port_ = started ? facade_->boundPort() : 0;
    if (port_ == 0) {
        stop();
        return false;
    }
    host_ = G2String(ipv4Address).str();
    return true;
}

void TestRendezvousServer::stop() {
    // The worker ends before the facade goes: its callbacks use facade_.
    if (facade_ != nullptr) facade_->stop();
    facade_.reset();
    dispatcher_.reset();
    port_ = 0;
}

Ovix::SocketAddress TestRendezvousServer::address() const {
    return Ovix::SocketAddress(G2String(host_), port_, false);
}

void TestRendezvousServer::setRefuseLogins(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseLogins_ = refuse;
}

void TestRendezvousServer::setHolePunchingAnswer(const RendezvousAnswer& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    holePunchingAnswer_ = answer;
}

void TestRendezvousServer::setRelayAnswer(const RendezvousAnswer& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    relayAnswer_ = answer;
}

void TestRendezvousServer::dropNextRequests(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    dropsLeft_ = n;
}

void TestRendezvousServer::setPairing(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    pairing_ = on;
    waitingPairs_.clear();
}

bool TestRendezvousServer::send(std::int32_t handle, std::uint16_t type, std::uint8_t headerKind,
                                const std::function<void(G2Archive&)>& fill) {
    return facade_ != nullptr && facade_->sendArchive(handle, type, headerKind, fill);
}

bool TestRendezvousServer::sendBody(std::int32_t handle, std::uint16_t type, std::uint8_t headerKind,
                                    const std::vector<std::uint8_t>& body) {
    return facade_ != nullptr && facade_->sendBytes(handle, type, headerKind, body);
}

void TestRendezvousServer::drop(std::int32_t handle) {
    if (facade_ != nullptr) facade_->close(handle);
}

// ---- events (server worker) ----------------------------------------------------------------------

bool TestRendezvousServer::authenticate(std::int32_t /*handle*/, const std::string& user) {
    std::lock_guard<std::mutex> lock(mutex_);
    loginUsers_.push_back(user);
    if (refuseLogins_) ++refused_;
    changed_.notify_all();
    return !refuseLogins_;
}

void TestRendezvousServer::onLoggedIn(std::int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    logins_.push_back(handle);
    changed_.notify_all();
}

void TestRendezvousServer::onClosed(std::int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    disconnects_.push_back(handle);
    for (auto it = waitingPairs_.begin(); it != waitingPairs_.end();) {
        it = it->second.handle == handle ? waitingPairs_.erase(it) : std::next(it);
    }
    changed_.notify_all();
}

void TestRendezvousServer::onRequest(std::int32_t handle, std::uint16_t type, std::uint8_t headerKind, G2Archive& a) {
    RendezvousRequest r;
    r.handle = handle;
    r.type = type;
    r.headerKind = headerKind;
    MessageTags scanner;
    a.scan(scanner);
    r.tags = scanner.tags;
    a.pathInto(1);
    if (a.hasItem(1)) {
        a.pathInto(1);
        a.readUInt32(1, r.headerValue);
        a.pathOut();
    }
    a.readUInt32(11, r.value11);
    if (a.hasItem(12)) {
        a.pathInto(12);
        a.readUInt32(1, r.keyVersion);
        G2String key;
        a.readObject(2, key);
        r.key = key.str();
        a.pathOut();
    }
    a.readUInt32(21, r.value21);
    if (type == RendezvousType::kHolePunchingRequest) {
        r.stunServer = readEndpoint(a, 22);
        r.mappedAddress = readEndpoint(a, 23);
    }
    a.pathOut();

    RendezvousAnswer answer;
    bool pairing = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(r);
        changed_.notify_all();
        if (dropsLeft_ > 0) {
            --dropsLeft_;
            answer.action = RendezvousAnswer::Action::kDrop;
        } else {
            answer = type == RendezvousType::kHolePunchingRequest ? holePunchingAnswer_ : relayAnswer_;
            pairing = pairing_ && type == RendezvousType::kHolePunchingRequest;
        }
    }
    if (pairing) {
        pair(r);
    } else {
        this->answer(r, answer);
    }
}

void TestRendezvousServer::answer(const RendezvousRequest& request, const RendezvousAnswer& answer) {
    switch (answer.action) {
    case RendezvousAnswer::Action::kIgnore:
        return;
    case RendezvousAnswer::Action::kDrop:
        facade_->close(request.handle);
        return;
    case RendezvousAnswer::Action::kAnswer:
        break;
    }
    const std::uint16_t type = request.type == RendezvousType::kHolePunchingRequest ? RendezvousType::kHolePunchingStart
                                                                                    : RendezvousType::kRelayStart;
    StartMessage start;
    start.key = request.key;
    start.result = answer.result;
    start.address = answer.address;
    facade_->sendArchive(request.handle, type, answer.headerKind,
                         [&start](G2Archive& a) { writeStartMessage(a, start); });
}

void TestRendezvousServer::pair(const RendezvousRequest& request) {
    RendezvousRequest other;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = waitingPairs_.find(request.key);
        if (it == waitingPairs_.end() || it->second.handle == request.handle) {
            waitingPairs_.insert_or_assign(request.key, request);
            return;
        }
        other = it->second;
        waitingPairs_.erase(it);
    }
    const RendezvousRequest* sides[2][2] = {{&request, &other}, {&other, &request}};
    for (const auto& side : sides) {
        StartMessage start;
        start.key = side[0]->key;
        start.result = 0u;
        start.address = side[1]->mappedAddress;
        facade_->sendArchive(side[0]->handle, RendezvousType::kHolePunchingStart, 4,
                             [&start](G2Archive& a) { writeStartMessage(a, start); });
    }
}

// ---- what happened ----------------------------------------------------------------------------------

std::vector<std::int32_t> TestRendezvousServer::logins() {
    std::lock_guard<std::mutex> lock(mutex_);
    return logins_;
}

int TestRendezvousServer::refusedLogins() {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
}

std::vector<std::string> TestRendezvousServer::loginUsers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return loginUsers_;
}

std::vector<RendezvousRequest> TestRendezvousServer::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::int32_t> TestRendezvousServer::disconnects() {
    std::lock_guard<std::mutex> lock(mutex_);
    return disconnects_;
}

int TestRendezvousServer::malformedRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return malformed_;
}

bool TestRendezvousServer::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, pred);
}

bool TestRendezvousServer::waitForLogins(std::size_t n, std::chrono::milliseconds timeout) {
    return waitFor([&] { return logins_.size() >= n; }, timeout);
}

bool TestRendezvousServer::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) {
    return waitFor([&] { return requests_.size() >= n; }, timeout);
}

bool TestRendezvousServer::waitForDisconnects(std::size_t n, std::chrono::milliseconds timeout) {
    return waitFor([&] { return disconnects_.size() >= n; }, timeout);
}

}  // namespace OvixTest
