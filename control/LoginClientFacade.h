#pragma once
// The login client's protocol facade: a client facade with one channel on a
// select dispatcher of its own ("LoginClient"), whose callbacks the login
// client turns into window messages, and the firmware upload of a ".rui" file
// on that channel.
//
// The upload runs on two threads: startUpgrade and cancelUpgrade on the
// user-interface thread, the device's chunk requests (1204) on the
// dispatcher's worker. Its state (the open file, the offset, the payload
// size) has a lock of its own, taken before the facade's send lock. The file
// is closed on cancel, on disconnect, at the end and on every early return.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "control/LoginClientPacketAnalyzer.h"
#include "core/text/G2String.h"
#include "pemra/SelectDispatcher.h"
#include "tarvik/ClientFacade.h"

namespace Ovix {

class G2ProductInfo;
class ServerNetworkInfo;
class Tolvaris_LoginClient;
class VersionInfo;

// Holds the dispatcher so that it is built before the facade that uses it
// and destroyed after it.
struct LoginClientDispatcherHolder {
    // A connection's context (and its socket) goes back to the dispatcher
    // only after its session has heard of the close, that is after the facade
    // has freed the channel and the control has been told: a login the
    // control starts at once then takes the spare, so that only the
    // facade's channels limit the logins.
    static constexpr std::int32_t kSpareContexts = 1;
    // The dispatcher of a facade with channels channels.
    LoginClientDispatcherHolder(std::int32_t channels);
    SelectDispatcher dispatcher;
};

class LoginClientFacade : private LoginClientDispatcherHolder, public ClientFacade {
public:
    // Response types of packet 1204.
    enum UpgradeResponse : std::int32_t {
        kUpgradeResponseError = 0,
        kUpgradeResponseRestart = 1,
        kUpgradeResponseNext = 2,
        kUpgradeResponseFinished = 3,
    };
    // Upgrade errors the client produces itself.
    enum UpgradeError : std::int32_t {
        kUpgradeErrorNetwork = 12,     // a packet could not be built or sent, or no connection
        kUpgradeErrorOpen = 14,        // the file does not open
        kUpgradeErrorRead = 15,        // too short, too large, or seeking or reading failed
        kUpgradeErrorFormat = 16,      // the magic does not match
    };
    static constexpr std::uint32_t kUpgradeMagic = 0x91669149u;
    // The largest firmware file: the header and a payload whose size fits the
    // upload's signed 32-bit fields.
    static constexpr std::uint64_t kUpgradeMaxFileSize = LoginClientPacketAnalyzer::kUpgradeHeaderSize + 0x7FFFFFFFull;
    static constexpr std::uint32_t kUpgradeChunkSize = 51200;
    static constexpr std::uint32_t kDispatcherDataQueueSize = 512000;
    static constexpr std::uint32_t kDispatcherSecondQueueSize = 1024;

    // client receives the callbacks (not owned).
    LoginClientFacade(Tolvaris_LoginClient& client, std::int32_t channels, std::uint32_t idleTimeout);
    // Stops the facade and closes an open upgrade file.
    ~LoginClientFacade() override;

    // ---- facade hooks -------------------------------------------------------------------
    bool start() override;
    void stop() override;
    // Ends the upload and keeps what the control reads of the ended
    // connection; the control hears of the end in onChannelFreed, once a
    // login it starts then finds the channel free.
    void onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) override;
    void onChannelFreed(std::int32_t handle, std::int32_t channel, std::int32_t reason,
                        std::int32_t userValue) override;
    void onHelloUnreadable(ClientSession& session) override;
    void onClientRefusal(ClientSession& session, const std::string& reason) override;
    void onTlsFailure(ClientSession& session, const std::string& reason) override;
    bool onConnected(std::int32_t handle, std::int32_t userValue) override;
    // The one upgrade-aware analyzer of the facade, whatever the version.
    ClientPacketAnalyzer* packetAnalyzerForVersion(const VersionInfo& version) override;
    ClientSession* createSession(ClientFacade& owner) override;
    // Packet 1204 (dispatcher thread).
    void onUpgradeResponse(std::int32_t handle, std::uint32_t type, std::uint32_t code) override;

    // ---- channels -------------------------------------------------------------------------
    // The channel of a handle; -1 when the map does not know it.
    std::int32_t channelOfHandle(std::int32_t handle);
    bool isValidHandle(std::int32_t handle);
    // Closes the channel's connection (close reason 1) when it has one.
    void disconnectChannel(std::int32_t channel);
    // The device's version, product description and service ports of the
    // channel's connection; null when the channel has none. The pointers stay
    // valid while the connection lasts.
    const VersionInfo* versionInfoOf(std::int32_t channel);
    G2ProductInfo* productInfoOf(std::int32_t channel);
    const ServerNetworkInfo* networkInfoOf(std::int32_t channel);
    // The TLS mode the login request of the channel's connection went under
    // (0: in clear); -1 when it sent none or the channel has no connection.
    std::int32_t loginTlsModeOf(std::int32_t channel);

    // ---- upload ------------------------------------------------------------------------------
    // Opens the file, checks it and sends packet 1201; true when sent. Every
    // failure closes the file and posts WM_UPGRADE_ERROR; a file that cannot
    // be sent also has its reason ("12 bytes, shorter than the 48-byte
    // header") posted with it, for Tolvaris_LoginClient::takeUpgradeFailure.
    bool startUpgrade(std::int32_t channel, const char* path);
    // Sends the next 1203; true when sent. False without a message when the
    // channel has no connection or no file is open.
    bool sendUpgradeChunk(std::int32_t channel);
    // Sends 1202 and closes the file; true when sent.
    bool cancelUpgrade(std::int32_t channel);
    void finishUpgradeWithError(std::int32_t channel, std::int32_t error);
    void finishUpgrade(std::int32_t channel);

    // For tests: whether an upgrade file is open, and the upload offset.
    bool upgradeFileOpen();
    std::int32_t upgradeOffset();

private:
    // The callers hold upgradeMutex_.
    void closeUpgradeFileLocked();
    // why: why the file is not sent, posted with the error (empty: none).
    void finishWithErrorLocked(std::int32_t channel, std::int32_t error, const std::string& why = {});
    // Finishes with error, posting why the file is not sent; false.
    bool fileFailedLocked(std::int32_t channel, std::int32_t error, const std::string& why);
    bool sendChunkLocked(std::int32_t channel);
    // Sends one upload packet of the row; false when it cannot be built or sent.
    template <class Row, class... Args>
    bool sendUpgradePacket(std::int32_t handle, const Args&... args);

    Tolvaris_LoginClient& client_;
    LoginClientPacketAnalyzer analyzer_;
    std::mutex upgradeMutex_;
    std::FILE* upgradeFile_ = nullptr;
    G2String reservedText_;
    std::int32_t upgradeOffset_ = 0;
    std::int32_t upgradePayloadSize_ = 0;
    std::int32_t maxChannels_;
};

}  // namespace Ovix
