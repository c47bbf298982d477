#pragma once
// A client facade for tests: it answers the analyzer hooks with a plain
// client analyzer (or none), records every callback under a lock and takes a
// snapshot of the session at onConnected (on the dispatcher thread, where
// the session's fields may be read), and offers one request sender.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/record/VersionInfo.h"
#include "core/text/G2String.h"
#include "records/messages/G2OvixDisconnectInfo.h"
#include "support/ScriptedDevice.h"
#include "support/SessionLookupHook.h"
#include "tarvik/ClientFacade.h"
#include "tarvik/ClientPacketAnalyzer.h"

namespace Ovix {
class G2ProductInfo;
}

namespace OvixTest {

// What the session held when onConnected ran.
struct ConnectedSnapshot {
    std::int32_t handle = -1;
    std::int32_t userValue = 0;
    std::int32_t loginState = 0;
    std::int32_t loginResult = 0;
    std::int32_t loginFlags = 0;
    std::uint16_t status = 0;
    std::int32_t sslMode = 0;
    std::set<std::uint32_t> authorities;
    bool hasNetwork = false;  // the device sent its network record
    std::array<std::uint16_t, 9> ports{};
    std::int32_t networkSslMode = 0;
    std::shared_ptr<Ovix::G2ProductInfo> product;  // a clone
    bool hasRemoteStatus = false;
    Ovix::VersionInfo remoteVersion;
    Ovix::G2String devicePublicKeyText;
    Ovix::G2String nonceText;
    bool productFromFacade = false;  // CommonFacade::productInfo(handle) gave the same object
    bool networkFromFacade = false;
};

struct DisconnectEvent {
    std::int32_t handle = -1;
    std::int32_t reason = 0;
    std::int32_t userValue = 0;
    bool connectedBefore = false;
};

struct UnknownPacket {
    std::int32_t handle = -1;
    std::uint16_t type = 0;
    Bytes body;
};

// A firmware upload's answer (1204) as the facade's handler received it.
struct UpgradeAnswer {
    std::int32_t handle = -1;
    std::uint32_t type = 0;
    std::uint32_t code = 0;
};

// Its look-ups of a channel's session run the step of its SessionLookupHook.
class TestClientFacade : public Ovix::ClientFacade, public SessionLookupHook {
public:
    enum class AnalyzerChoice { ByVersion, ByProduct, None };

    TestClientFacade(std::int32_t channels, Ovix::Dispatcher& dispatcher, std::uint32_t idleTimeout = 20000);
    ~TestClientFacade() override;

    // ClientFacade
    Ovix::CommonSession* session(std::int32_t channel) override;
    bool onConnected(std::int32_t handle, std::int32_t userValue) override;
    void onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) override;
    Ovix::ClientPacketAnalyzer* packetAnalyzerForProduct(const Ovix::G2ProductInfo* product) override;
    Ovix::ClientPacketAnalyzer* packetAnalyzerForVersion(const Ovix::VersionInfo& version) override;
    bool fallbackMacAddress(std::uint8_t address[6]) override;
    void onUnknownPacket(std::int32_t handle, Ovix::Packet& packet) override;
    void onEchoReply(std::int32_t handle, std::uint32_t value) override;
    void onUpgradeResponse(std::int32_t handle, std::uint32_t type, std::uint32_t code) override;
    void onClientRefusal(Ovix::ClientSession& session, const std::string& reason) override;
    // The two-factor results (431, 433) and cancel results (437), by type.
    void onTwoFactorAuthenticationResult431(std::int32_t handle,
                                            const Ovix::G2TwoFactorAuthenticationResult& result) override;
    void onTwoFactorAuthenticationResult433(std::int32_t handle,
                                            const Ovix::G2TwoFactorAuthenticationResult& result) override;
    void onTwoFactorAuthenticationCancelResult(std::int32_t handle,
                                               const Ovix::G2TwoFactorAuthenticationCancelResult& result) override;

    // Binds the (released) session of channel with a new handle and hands it
    // the record, as connect does once a dispatcher has bound a context; the
    // caller has bound the session to its context before. The handle.
    std::int32_t attachForTest(std::int32_t channel, const Ovix::ConnectInfo& info, std::int32_t userValue);

    // One request through the shared send path: an object message (type
    // 5200). refuseBuild makes the builder refuse.
    void sendObject(std::int32_t handle, const Ovix::G2Object& object);

    // Waits until pred (called under the lock) holds; false on time-out.
    bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool waitForDisconnects(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool waitForConnects(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool waitForEchoReplies(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool waitForUnknownPackets(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool waitForUpgradeAnswers(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Copies, taken under the lock.
    std::vector<ConnectedSnapshot> connects();
    std::vector<DisconnectEvent> disconnects();
    std::vector<UnknownPacket> unknownPackets();
    std::vector<std::uint32_t> echoReplies();
    std::vector<UpgradeAnswer> upgradeAnswers();
    std::vector<std::uint16_t> twoFactorAnswers();
    // The reasons of onClientRefusal, in order.
    std::vector<std::string> refusals();

    AnalyzerChoice analyzerChoice = AnalyzerChoice::ByVersion;
    bool refuseBuild = false;
    bool fallbackGiven = false;
    std::array<std::uint8_t, 6> fallbackAddress{};
    // Run at onConnected on the dispatcher thread (after the snapshot).
    std::function<void(std::int32_t handle)> whenConnected;
    std::atomic<int> versionAsked{0};
    std::atomic<int> productAsked{0};

    Ovix::ClientPacketAnalyzer& analyzer() { return analyzer_; }

private:
    Ovix::ClientPacketAnalyzer analyzer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ConnectedSnapshot> connects_;
    std::vector<DisconnectEvent> disconnects_;
    std::vector<UnknownPacket> unknown_;
    std::vector<std::uint32_t> echoReplies_;
    std::vector<UpgradeAnswer> upgradeAnswers_;
    std::vector<std::uint16_t> twoFactorAnswers_;
    std::vector<std::string> refusals_;
    std::set<std::int32_t> connectedHandles_;
};

}  // namespace OvixTest
