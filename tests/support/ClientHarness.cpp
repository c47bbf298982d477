#include "support/ClientHarness.h"

#include <algorithm>

#include "pemra/Packet.h"
#include "pemra/Session.h"
#include "tarvik/ClientSession.h"

namespace OvixTest {

void RecordingContext::bind(Ovix::Session* session) {
    session_ = session;
    session->setContext(this);
}

bool RecordingContext::deliver(const Bytes& bytes) {
    feeder_.add(bytes.data(), bytes.size());
    return feeder_.pump([this] { return closeRequested; }, [this] { session_->receiveComplete(0); });
}

void RecordingContext::asyncConnect(const Ovix::SocketAddress& target) { connectTarget = target; }

bool RecordingContext::asyncSend(const Ovix::Packet& packet, std::int32_t priority, std::int32_t key, bool /*copy*/) {
    if (refuseSends) return false;
    SentPacket s;
    s.priority = priority;
    s.key = key;
    s.bytes.assign(packet.buffer() + packet.position(), packet.buffer() + packet.totalLength());
    sent.push_back(std::move(s));
    return true;
}

bool RecordingContext::asyncSends(const std::vector<const Ovix::Packet*>& packets, std::int32_t priority,
                                  std::int32_t key, bool copy) {
    for (const Ovix::Packet* p : packets) {
        if (!asyncSend(*p, priority, key, copy)) return false;
    }
    return true;
}

ClientHarness::ClientHarness(std::int32_t channels)
    : facade_(std::make_unique<TestClientFacade>(channels, dispatcher_)), context_(std::make_unique<RecordingContext>()) {
    facade_->start();
}

ClientHarness::~ClientHarness() { facade_.reset(); }

std::int32_t ClientHarness::attach(const Ovix::ConnectInfo& info, std::int32_t userValue) {
    context_ = std::make_unique<RecordingContext>();
    context_->bind(&session());
    handle_ = facade_->attachForTest(0, info, userValue);
    return handle_;
}

Ovix::ClientSession& ClientHarness::session() { return *static_cast<Ovix::ClientSession*>(facade_->session(0)); }

void ClientHarness::connected() { session().connectCompleted(0); }

void ClientHarness::sendDone() {
    const SentPacket& last = lastSent();
    session().sendCompleted(0, last.key, static_cast<std::uint32_t>(last.bytes.size()));
}

void ClientHarness::connectAndHello() {
    connected();
    if (!context_->sent.empty()) sendDone();
}

void ClientHarness::tlsDone(bool ok) {
    if (ok) {
        session().sslConnectCompleted();
    } else {
        session().sslConnectFailed();
    }
}

void ClientHarness::closed() { session().connectionClosed(); }

const SentPacket& ClientHarness::lastSent() {
    static const SentPacket none;
    return context_->sent.empty() ? none : context_->sent.back();
}

Ovix::ConnectInfo ClientHarness::basicInfo(const char* user, const char* password) {
    Ovix::VersionInfo version;
    version.productType = 6;
    version.productCode = 1;
    version.versionText = u"0100";
    return Ovix::ConnectInfo(Ovix::G2String(u"127.0.0.1"), 9, Ovix::G2String(user),
                             Ovix::G2Secret::decode(password, Ovix::G2Locale::Utf8), version,
                             0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
}

}  // namespace OvixTest
