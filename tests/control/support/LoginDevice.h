#pragma once
// Helpers of the login-control tests (header only): a recorder on 127.0.0.1
// built on the server half, with a chosen hello version, product description
// and one user, that records the packets the login session does not consume
// (the upgrade packets) and answers them through a script; the catalogue's
// product services for the client; and a window on the test thread's message
// queue that records what the login client posts.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/record/VersionInfo.h"
#include "pemra/Packet.h"
#include "pemra/SelectDispatcher.h"
#include "platform/ui/MessageQueue.h"
#include "product/G2ProductInfoFactory.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/DeviceProductServices.h"
#include "tarvik/LoginCredential.h"
#include "tarvik/ServerFacade.h"
#include "tarvik/ServerNetworkInfo.h"
#include "tarvik/ServerPacketAnalyzer.h"
#include "tarvik/ServerSession.h"

namespace OvixTest {

using namespace std::chrono_literals;

// ---- the client's product services over the real catalogue (or the library's own) ----

inline std::unique_ptr<Ovix::G2ProductInfo> controlCatalogueProduct(Ovix::G2Archive& archive, std::int32_t tag) {
    if (tag <= 0 || tag > 255) return nullptr;
    return Ovix::createProductInfo(archive, static_cast<std::uint8_t>(tag));
}

inline const Ovix::G2ProductInfoCaps::RemoteAccessableCaps* controlRemoteCaps(const Ovix::G2ProductInfo& product) {
    const auto* remote = dynamic_cast<const Ovix::G2ProductInfo_RemoteAccessable*>(&product);
    return remote != nullptr ? &remote->remoteAccessableCaps : nullptr;
}

inline std::int32_t controlBasicFlag(const Ovix::G2ProductInfo& product) {
    const auto* server = dynamic_cast<const Ovix::G2ProductInfo_VideoServer*>(&product);
    return server != nullptr ? (server->basicInfo.flag1 ? 1 : 0) : -1;
}

inline const Ovix::DeviceProductServices& controlCatalogueServices() {
    static const Ovix::DeviceProductServices services{
        &controlCatalogueProduct,
        Ovix::defaultDeviceProductServices().createLegacyProductInfo,
        &controlRemoteCaps,
        &controlBasicFlag,
        Ovix::defaultDeviceProductServices().createRemoteStatus,
    };
    return services;
}

class ScopedCatalogue {
public:
    explicit ScopedCatalogue(bool catalogue = true) {
        Ovix::setDeviceProductServices(catalogue ? &controlCatalogueServices()
                                                 : &Ovix::plainDeviceProductServices());
    }
    ~ScopedCatalogue() { Ovix::setDeviceProductServices(nullptr); }
    ScopedCatalogue(const ScopedCatalogue&) = delete;
    ScopedCatalogue& operator=(const ScopedCatalogue&) = delete;
};

// ---- the device --------------------------------------------------------------------------

struct SeenPacket {
    std::int32_t handle = -1;
    std::uint16_t type = 0;
    std::vector<std::uint8_t> body;
};

// The device's dispatcher, built before the facade that uses it and destroyed after it.
struct LoginDeviceDispatcher {
    Ovix::SelectDispatcher deviceDispatcher{2, 1, Ovix::G2String(u"LoginDevice"), 524288, 4096};
};

// Hands every packet after the login to onUnknownPacket as it came, so that a
// test sees the client's bytes.
class RawServerAnalyzer : public Ovix::ServerPacketAnalyzer {
public:
    bool analyze(std::int32_t handle, Ovix::Packet& packet, Ovix::CommonFacade& listener) override {
        return Ovix::PacketAnalyzer::analyze(handle, packet, listener);
    }
};

class LoginDevice : private LoginDeviceDispatcher, public Ovix::ServerFacade {
public:
    // Answers to one received packet: (response type, code) pairs sent as 1204.
    using Script = std::function<std::vector<std::pair<std::int32_t, std::int32_t>>(const SeenPacket&, std::size_t)>;

    LoginDevice() : ServerFacade(2, 0, deviceDispatcher, 20000) {
        setVersion(10, 1);
        network_.ports = {8200, 8016, 10019, 0, 8116, 12088, 0, 0, 0};
        setLegacyLoginAllowed(true);
    }
    ~LoginDevice() override {
        stop();
        deviceDispatcher.stop();
    }

    void setVersion(std::int32_t type, std::int32_t code) {
        Ovix::VersionInfo version;
        version.productType = type;
        version.productCode = code;
        version.versionText = u"0412";
        analyzer_.setVersionInfo(version);
    }
    bool start() {
        deviceDispatcher.setPassTimeout(100);
        if (!startServer(0, 0, ServerFacade::loopbackAddress(), false)) return false;
        return boundPort() != 0;
    }

    Ovix::ConnectInfo connectInfo(const char* password = "1234") {
        return connectInfoFor(u"127.0.0.1", boundPort(), password);
    }
    // The login of user "admin" to any address.
    static Ovix::ConnectInfo connectInfoFor(const char16_t* address, std::uint16_t port, const char* password) {
        Ovix::VersionInfo version;
        version.productType = 6;
        version.productCode = 1;
        version.versionText = u"0100";
        return Ovix::ConnectInfo(Ovix::G2String(address), port, Ovix::G2String(u"admin"),
                                 Ovix::G2Secret::decode(password, Ovix::G2Locale::Utf8),
                                 version, 0, 0, 0, 0, 5000, 0, 0, nullptr, nullptr);
    }

    // ServerFacade
    Ovix::ServerPacketAnalyzer& packetAnalyzer() override { return analyzer_; }
    const Ovix::G2ProductInfo* productInfo() override { return product.get(); }
    const Ovix::ServerNetworkInfo& serverNetworkInfo() override { return network_; }
    void onAccepted(std::int32_t handle) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handles_.push_back(handle);
        }
        changed_.notify_all();
        if (closeAfterLogin) disconnect(handle, false, false);
    }
    std::int32_t authenticate(std::int32_t, Ovix::LoginCredential& credential) override { return check(credential); }
    std::int32_t authenticateWithExtra(std::int32_t, Ovix::LoginCredential& credential, std::uint32_t& extra) override {
        extra = 0;
        return check(credential);
    }
    void onDisconnected(std::int32_t, std::int32_t, std::int32_t) override {}
    void onUnknownPacket(std::int32_t handle, Ovix::Packet& packet) override {
        SeenPacket seen;
        seen.handle = handle;
        seen.type = packet.type();
        const std::uint32_t length = packet.bodyLength();
        packet.seekBody();
        seen.body.resize(length);
        if (length > 0) packet.readBytes(seen.body.data(), length);
        std::size_t index = 0;
        Script script;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            index = packets_.size();
            packets_.push_back(seen);
            script = script_;
        }
        changed_.notify_all();
        if (!script) return;
        for (const auto& [type, code] : script(seen, index)) {
            Ovix::Packet reply;
            reply.begin(1204, Ovix::Packet::kPTypeNew);
            reply.writeUInt32(static_cast<std::uint32_t>(type));
            reply.writeUInt32(static_cast<std::uint32_t>(code));
            reply.end(false);
            try {
                sendPacket(handle, reply, kDataPriority, 0, true);
            } catch (...) {
            }
        }
    }

    void setScript(Script script) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_ = std::move(script);
    }
    std::vector<SeenPacket> packets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_;
    }
    bool waitForPackets(std::size_t n, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return packets_.size() >= n; });
    }
    // Closes every connection from the device's side. The device learns of
    // a login when the acceptance has been sent, which can be after the
    // client has seen it: it first waits for at least one.
    void dropConnections() {
        std::vector<std::int32_t> handles;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, 20s, [&] { return !handles_.empty(); });
            handles = handles_;
        }
        for (std::int32_t h : handles) {
            try {
                disconnect(h, false, false);
            } catch (...) {
            }
        }
    }

    std::unique_ptr<Ovix::G2ProductInfo> product;
    // The device closes each connection as soon as its login is accepted.
    bool closeAfterLogin = false;
    // Set before start.
    Ovix::ServerNetworkInfo& network() { return network_; }

private:
    std::int32_t check(const Ovix::LoginCredential& credential) {
        if (credential.userText() != "admin") return kLoginRefused;
        const std::string field(credential.passwordText());
        // The archive login's composite text starts with "admin:<password>:".
        const bool ok = field == "1234" || field.rfind("admin:1234:", 0) == 0;
        return ok ? kLoginAcceptedFull : kLoginRefused;
    }

    RawServerAnalyzer analyzer_;
    Ovix::ServerNetworkInfo network_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::int32_t> handles_;
    std::vector<SeenPacket> packets_;
    Script script_;
};

// ---- the control's window ------------------------------------------------------------------

struct Posted {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// A window on a queue owned by the test thread: every message that reaches it
// is recorded, then handed to the optional handler (the control's part).
class ControlWindow {
public:
    ControlWindow() : queue(Ovix::Ui::createMessageQueue()) {
        proc_ = Ovix::Ui::makeWindowProc([this](Ovix::Ui::Hwnd, std::uint32_t m, Ovix::Ui::WParam w, Ovix::Ui::LParam l) {
            posted.push_back({m, w, l});
            if (handler) handler(posted.back());
            return Ovix::Ui::LResult{0};
        });
        queue->CreateWindow(proc_.get(), &hwnd);
    }
    ~ControlWindow() { queue->DestroyWindow(hwnd); }

    // Dispatches until a message of that kind has arrived (true) or the time
    // is up; the first such message not yet returned is stored in *out.
    bool waitFor(std::uint32_t message, Posted* out = nullptr, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (std::size_t i = taken_; i < posted.size(); ++i) {
                if (posted[i].message == message) {
                    if (out != nullptr) *out = posted[i];
                    taken_ = i + 1;
                    return true;
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            Ovix::Ui::Message msg;
            if (queue->GetMessage(&msg, hwnd, static_cast<std::uint32_t>(left)) == Ovix::Com::S_OK) {
                queue->DispatchMessage(msg);
            }
        }
    }
    // Dispatches whatever arrives for the given time.
    void pump(std::chrono::milliseconds time) {
        queue->RunModalLoop({}, hwnd, static_cast<std::uint32_t>(time.count()));
    }
    std::vector<std::uint32_t> messages() const {
        std::vector<std::uint32_t> out;
        for (const Posted& p : posted) out.push_back(p.message);
        return out;
    }

    Ovix::Com::ComPtr<Ovix::Ui::IMessageQueue> queue;
    Ovix::Ui::Hwnd hwnd = 0;
    std::vector<Posted> posted;
    std::function<void(const Posted&)> handler;

private:
    Ovix::Com::ComPtr<Ovix::Ui::IWindowProc> proc_;
    std::size_t taken_ = 0;
};

}  // namespace OvixTest
