#pragma once
// Helpers of the server-half tests (header only): a product-services table
// that reads product descriptions with the real catalogue, so that a client
// recognises the server's device kind; a recording server facade with a
// configurable authentication; and the products the tests serve.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/crypto/G2Crypto.h"
#include "core/record/VersionInfo.h"
#include "core/text/G2String.h"
#include "pemra/Dispatcher.h"
#include "pemra/SessionContext.h"
#include "product/G2ProductInfoFactory.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "tarvik/CommonSession.h"
#include "tarvik/DeviceProductServices.h"
#include "tarvik/LoginCredential.h"
#include "tarvik/PacketAnalyzer.h"
#include "tarvik/ServerFacade.h"
#include "tarvik/ServerNetworkInfo.h"
#include "tarvik/ServerPacketAnalyzer.h"
#include "tarvik/ServerSession.h"

namespace OvixTest {

// ---- the client's product services over the real catalogue ---------------------------

inline std::unique_ptr<Ovix::G2ProductInfo> catalogueProduct(Ovix::G2Archive& archive, std::int32_t tag) {
    if (tag <= 0 || tag > 255) return nullptr;
    return Ovix::createProductInfo(archive, static_cast<std::uint8_t>(tag));
}

inline const Ovix::G2ProductInfoCaps::RemoteAccessableCaps* catalogueRemoteCaps(const Ovix::G2ProductInfo& product) {
    const auto* remote = dynamic_cast<const Ovix::G2ProductInfo_RemoteAccessable*>(&product);
    return remote != nullptr ? &remote->remoteAccessableCaps : nullptr;
}

inline std::int32_t catalogueBasicFlag(const Ovix::G2ProductInfo& product) {
    const auto* server = dynamic_cast<const Ovix::G2ProductInfo_VideoServer*>(&product);
    return server != nullptr ? (server->basicInfo.flag1 ? 1 : 0) : -1;
}

inline const Ovix::DeviceProductServices& catalogueServices() {
    static const Ovix::DeviceProductServices services{
        &catalogueProduct,
        Ovix::defaultDeviceProductServices().createLegacyProductInfo,
        &catalogueRemoteCaps,
        &catalogueBasicFlag,
        Ovix::defaultDeviceProductServices().createRemoteStatus,
    };
    return services;
}

// Installs the catalogue services (or the library's own with false) for its lifetime.
class ScopedProductServices {
public:
    explicit ScopedProductServices(bool catalogue = true) {
        Ovix::setDeviceProductServices(catalogue ? &catalogueServices() : &Ovix::plainDeviceProductServices());
    }
    ~ScopedProductServices() { Ovix::setDeviceProductServices(nullptr); }
    ScopedProductServices(const ScopedProductServices&) = delete;
    ScopedProductServices& operator=(const ScopedProductServices&) = delete;
};

// ---- products ----------------------------------------------------------------------------------

// A network recorder with cameras cameras that takes the archive login.
inline std::unique_ptr<Ovix::G2ProductInfo> makeNvr(std::uint8_t cameras, bool extendedLogin = true,
                                                    std::uint32_t oem = 0) {
    auto nvr = std::make_unique<Ovix::G2ProductInfo_NVR>(1, 3000, oem, 0, Ovix::G2String(u"NVR"));
    nvr->deviceCaps.cameraCount = cameras;
    nvr->remoteAccessableCaps.extendedLogin = extendedLogin;
    return nvr;
}

// The login text the archive login of a client puts in the password field:
// "user:password:nonce:response", cut to 64 characters.
inline std::string compositePassword(const Ovix::G2String& user, const Ovix::G2String& password,
                                     const Ovix::LoginCredential& credential) {
    Ovix::G2String text = user;
    text += u":";
    text += password;
    text += u":";
    text += credential.nonceText;
    text += u":";
    text += credential.responseText;
    if (text.length() > Ovix::LoginCredential::kMaxPasswordLength) {
        text.str().resize(Ovix::LoginCredential::kMaxPasswordLength);
    }
    std::string narrow = text.toNarrow();
    if (narrow.size() > Ovix::LoginCredential::kMaxPasswordLength) narrow.resize(Ovix::LoginCredential::kMaxPasswordLength);
    return narrow;
}

// What the server saw of one login.
// What the server saw of a login. The password copy is wiped when the record
// goes (copies are copies: a move would leave the characters behind).
struct LoginSeen {
    LoginSeen() = default;
    LoginSeen(const LoginSeen&) = default;
    LoginSeen& operator=(const LoginSeen&) = default;
    ~LoginSeen() { Ovix::wipeString(password); }

    std::int32_t handle = -1;
    std::int32_t method = -1;
    std::string user;
    std::string password;
    std::int32_t option = 0;
    Ovix::G2String nonce;
    Ovix::G2String response;
    Ovix::G2String clientKey;
    bool withExtra = false;
};

struct ServerDisconnect {
    std::int32_t handle = -1;
    std::int32_t reason = 0;
};

class TestServerFacade;

// Records the key of every send it completes, with the state it was in.
class RecordingServerSession : public Ovix::ServerSession {
public:
    RecordingServerSession(TestServerFacade& facade);
    void sendCompleted(int error, std::int32_t key, std::uint32_t totalLength) override;
    // The state for tests that drive the two-factor step.
    void forceLoginState(std::int32_t state) { setLoginState(state); }

private:
    TestServerFacade& owner_;
};

class TestServerFacade : public Ovix::ServerFacade {
public:
    TestServerFacade(std::int32_t channels, Ovix::Dispatcher& dispatcher, std::uint32_t idleTimeout = 20000)
        : ServerFacade(channels, 0, dispatcher, idleTimeout) {
        Ovix::VersionInfo version;
        version.productType = 10;
        version.productCode = 1;
        version.versionText = u"0412";
        analyzer_.setVersionInfo(version);
        network_.ports = {8200, 8016, 10019, 0, 8116, 12088, 0, 0, 0};
    }
    ~TestServerFacade() override { stop(); }

    // ServerFacade
    Ovix::ServerSession* createSession() override { return new RecordingServerSession(*this); }
    Ovix::ServerPacketAnalyzer& packetAnalyzer() override { return analyzer_; }
    const Ovix::G2ProductInfo* productInfo() override { return product.get(); }
    const Ovix::ServerNetworkInfo& serverNetworkInfo() override { return network_; }
    const Ovix::G2Object* helloExtraObject(std::int32_t) override { return helloExtra; }

    void onAccepted(std::int32_t handle) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            accepted_.push_back(handle);
        }
        changed_.notify_all();
    }
    std::int32_t authenticate(std::int32_t handle, Ovix::LoginCredential& credential) override {
        return check(handle, credential, false);
    }
    std::int32_t authenticateWithExtra(std::int32_t handle, Ovix::LoginCredential& credential,
                                       std::uint32_t& extra) override {
        extra = extraValue;
        return check(handle, credential, true);
    }
    void onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            disconnects_.push_back({handle, reason});
        }
        changed_.notify_all();
    }
    // The application is told of a close before the facade gives the
    // channel up; closes_ counts the closes finished.
    void sessionClosed(Ovix::CommonSession& session, std::int32_t reason) override {
        ServerFacade::sessionClosed(session, reason);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++closes_;
        }
        changed_.notify_all();
    }
    void onEchoReply(std::int32_t handle, std::uint32_t value) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            echoReplies_.emplace_back(handle, value);
        }
        changed_.notify_all();
    }
    void onTimeSyncResponse(std::int32_t handle, const Ovix::TimeSyncRecord& record) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            timeSyncs_.emplace_back(handle, record);
        }
        changed_.notify_all();
    }
    void onUnknownPacket(std::int32_t handle, Ovix::Packet& packet) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            unknown_.emplace_back(handle, packet.type());
        }
        changed_.notify_all();
    }
    std::int32_t timeSyncValue() override { return 4321; }

    // The password check of a device: method 0 the plain legacy field, 1 the
    // plain field or the SHA-256 of the legacy field, 2 the composite text.
    bool matches(const Ovix::LoginCredential& credential) const {
        if (credential.userText() != user.toNarrow()) return false;
        const std::string field(credential.passwordText());
        std::string legacy = password.toNarrow().substr(0, Ovix::kScrambledPasswordLength);
        switch (credential.loginMethod) {
            case 0:
                return field == legacy;
            case 1: {
                Ovix::G2String digest;
                Ovix::sha256Hex(digest, Ovix::G2String(legacy));
                return field == password.toNarrow() || field == digest.toNarrow();
            }
            case 2:
                return field == compositePassword(user, password, credential);
            default:
                return false;
        }
    }

    // Binds the released session of channel to context with a new handle,
    // as an accept does; the handle.
    std::int32_t attachForTest(std::int32_t channel, const std::function<void(Ovix::CommonSession&)>& bind) {
        std::int32_t handle = -1;
        {
            Ovix::G2ScopedLock lock(facadeMutex());
            handle = allocateHandle();
            handleMap().add(channel, handle);
        }
        bind(*session(channel));
        session(channel)->acquire(channel);
        return handle;
    }

    // A responder built on the shared send path.
    void respond(std::int32_t handle, WriterFailure onFailure, bool writerResult, std::uint32_t value) {
        sendResponse(handle, u"TestServerFacade::respond", onFailure,
                     [writerResult, value](Ovix::ServerPacketAnalyzer& analyzer, Ovix::Packet& packet) {
                         analyzer.makeEchoRequest(packet, value);
                         return writerResult;
                     });
    }
    using ServerFacade::WriterFailure;

    template <class Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return pred(); });
    }
    bool waitForAccepted(std::size_t n) {
        return waitFor([&] { return accepted_.size() >= n; });
    }
    // n closes reported, and their channels given up (free for the next
    // connection).
    bool waitForDisconnects(std::size_t n) {
        return waitFor([&] { return disconnects_.size() >= n && closes_ >= n; });
    }

    // n sends completed (a reply is recorded when its send completes, which
    // may be after the peer has already seen it).
    bool waitForSends(std::size_t n) {
        return waitFor([&] { return sends_.size() >= n; });
    }

    void noteSend(std::int32_t stateBefore, std::int32_t key) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sends_.emplace_back(stateBefore, key);
        }
        changed_.notify_all();
    }

    // Copies taken under the lock.
    std::vector<std::int32_t> accepted() { return locked(accepted_); }
    std::vector<LoginSeen> logins() { return locked(logins_); }
    std::vector<ServerDisconnect> disconnects() { return locked(disconnects_); }
    std::vector<std::pair<std::int32_t, std::uint32_t>> echoReplies() { return locked(echoReplies_); }
    std::vector<std::pair<std::int32_t, Ovix::TimeSyncRecord>> timeSyncs() { return locked(timeSyncs_); }
    std::vector<std::pair<std::int32_t, std::uint16_t>> unknownPackets() { return locked(unknown_); }
    std::vector<std::pair<std::int32_t, std::int32_t>> sends() { return locked(sends_); }
    // The keys of the completed sends, in order.
    std::vector<std::int32_t> sentKeys() {
        std::vector<std::int32_t> keys;
        for (const auto& s : sends()) keys.push_back(s.second);
        return keys;
    }

    Ovix::ServerPacketAnalyzer& analyzer() { return analyzer_; }
    Ovix::ServerNetworkInfo& network() { return network_; }

    // Set before the server starts.
    std::unique_ptr<Ovix::G2ProductInfo> product;
    const Ovix::G2Object* helloExtra = nullptr;
    Ovix::G2String user{u"admin"};
    Ovix::G2String password{u"1234"};
    std::int32_t acceptResult = kLoginAcceptedFull;
    // When set, decides the result in place of the password check.
    std::function<std::int32_t(const Ovix::LoginCredential&)> decide;
    std::uint32_t extraValue = 0;

private:
    std::int32_t check(std::int32_t handle, Ovix::LoginCredential& credential, bool withExtra) {
        LoginSeen seen;
        seen.handle = handle;
        seen.method = credential.loginMethod;
        seen.user = std::string(credential.userText());
        seen.password = std::string(credential.passwordText());
        seen.option = credential.option;
        seen.nonce = credential.nonceText;
        seen.response = credential.responseText;
        seen.clientKey = clientPublicKeyText(handle);
        seen.withExtra = withExtra;
        const std::int32_t result = decide ? decide(credential) : (matches(credential) ? acceptResult : kLoginRefused);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            logins_.push_back(std::move(seen));
        }
        changed_.notify_all();
        return result;
    }

    template <class T>
    T locked(const T& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        return value;
    }

    Ovix::ServerPacketAnalyzer analyzer_;
    Ovix::ServerNetworkInfo network_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::int32_t> accepted_;
    std::vector<LoginSeen> logins_;
    std::vector<ServerDisconnect> disconnects_;
    std::size_t closes_ = 0;
    std::vector<std::pair<std::int32_t, std::uint32_t>> echoReplies_;
    std::vector<std::pair<std::int32_t, Ovix::TimeSyncRecord>> timeSyncs_;
    std::vector<std::pair<std::int32_t, std::uint16_t>> unknown_;
    std::vector<std::pair<std::int32_t, std::int32_t>> sends_;
};

inline RecordingServerSession::RecordingServerSession(TestServerFacade& facade)
    : Ovix::ServerSession(facade), owner_(facade) {}

inline void RecordingServerSession::sendCompleted(int error, std::int32_t key, std::uint32_t totalLength) {
    owner_.noteSend(loginState(), key);
    Ovix::ServerSession::sendCompleted(error, key, totalLength);
}

}  // namespace OvixTest
