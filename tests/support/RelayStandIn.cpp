#include "support/RelayStandIn.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace OvixTest {

namespace {

bool readBytes(TunnelStream& stream, std::vector<std::uint8_t>& out, std::size_t n) {
    out.resize(n);
    std::size_t done = 0;
    while (done < n) {
        const std::size_t got = stream.readSome(out.data() + done, n - done);
        if (got == 0) return false;
        done += got;
    }
    return true;
}

bool reply(TunnelStream& stream, std::vector<std::uint8_t> bytes) {
    return stream.writeAll(bytes.data(), bytes.size());
}

}  // namespace

bool socksAcceptUntilConnect(TunnelStream& stream, const std::function<bool(const std::string&)>& accept) {
    std::vector<std::uint8_t> part;
    // Greeting: version, method count, methods.
    if (!readBytes(stream, part, 2) || part[0] != 5) return false;
    if (!readBytes(stream, part, part[1])) return false;
    if (std::find(part.begin(), part.end(), 2) == part.end()) {
        reply(stream, {5, 0xFF});
        return false;
    }
    if (!reply(stream, {5, 2})) return false;
    // RFC 1929: version 1, user name, password.
    if (!readBytes(stream, part, 2) || part[0] != 1) return false;
    if (!readBytes(stream, part, part[1] + 1u)) return false;
    const std::size_t passwordLength = part.back();
    if (!readBytes(stream, part, passwordLength)) return false;
    const bool good = accept(std::string(part.begin(), part.end()));
    if (!reply(stream, {1, static_cast<std::uint8_t>(good ? 0 : 1)}) || !good) return false;
    // CONNECT: version, command, reserved, address type, address, port.
    if (!readBytes(stream, part, 4) || part[0] != 5 || part[1] != 1) return false;
    std::size_t addressLength = 0;
    switch (part[3]) {
    case 1:
        addressLength = 4;
        break;
    case 4:
        addressLength = 16;
        break;
    case 3:
        if (!readBytes(stream, part, 1)) return false;
        addressLength = part[0];
        break;
    default:
        return false;
    }
    return readBytes(stream, part, addressLength + 2);
}

bool socksConnectSucceeded(TunnelStream& stream) {
    return reply(stream, {5, 0, 0, 1, 127, 0, 0, 1, 0, 0});
}

bool socksConnectThrough(TunnelStream& stream, const std::string& password) {
    std::vector<std::uint8_t> login{1, 6, 'd', 'e', 'v', 'i', 'c', 'e', static_cast<std::uint8_t>(password.size())};
    login.insert(login.end(), password.begin(), password.end());
    std::vector<std::uint8_t> answer;
    return reply(stream, {5, 1, 2}) && readBytes(stream, answer, 2) && answer[1] == 2 && reply(stream, login) &&
           readBytes(stream, answer, 2) && answer[1] == 0 && reply(stream, {5, 1, 0, 1, 0, 0, 0, 0, 0, 0}) &&
           readBytes(stream, answer, 10) && answer[1] == 0;
}

TunnelDevice::Prelude socksRelayPrelude(const std::string& expectedPassword) {
    return [expectedPassword](TunnelStream& stream) {
        return socksAcceptUntilConnect(stream,
                                       [&](const std::string& password) { return password == expectedPassword; }) &&
               socksConnectSucceeded(stream);
    };
}

PairingRelay::PairingRelay(const std::string& address, std::uint16_t port, int waitMs)
    : TcpTunnelDevice(address, port, Deferred{}), waitMs_(waitMs) {
    setHandshake(false);
    setBody([this](TunnelStream& stream) { pair(stream); });
    startAccepting();
}

PairingRelay::~PairingRelay() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    stopAll();
}

int PairingRelay::pairs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pairs_;
}

void PairingRelay::pair(TunnelStream& stream) {
    std::string key;
    const bool negotiated = socksAcceptUntilConnect(stream, [&key](const std::string& password) {
        key = password;
        return !password.empty();
    });
    if (!negotiated) return;
    std::unique_lock<std::mutex> lock(mutex_);
    const auto found = waiting_.find(key);
    if (found == waiting_.end()) {
        // The first end: wait for the second, which splices both and says
        // when it is done; this stream stays open until then.
        Waiting self;
        self.stream = &stream;
        waiting_[key] = &self;
        changed_.wait_for(lock, std::chrono::milliseconds(waitMs_),
                          [&] { return self.partner != nullptr || stopping_; });
        if (self.partner == nullptr) {
            waiting_.erase(key);
            return;
        }
        changed_.wait(lock, [&] { return self.done; });
        return;
    }
    Waiting& first = *found->second;
    waiting_.erase(found);
    first.partner = &stream;
    ++pairs_;
    changed_.notify_all();
    lock.unlock();
    if (socksConnectSucceeded(*first.stream) && socksConnectSucceeded(stream)) splice(*first.stream, stream);
    first.stream->close();
    lock.lock();
    first.done = true;
    changed_.notify_all();
}

}  // namespace OvixTest
