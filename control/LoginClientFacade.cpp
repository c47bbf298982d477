#include "control/LoginClientFacade.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "control/Tolvaris_LoginClient.h"
#include "core/object/G2Exception.h"
#include "core/record/VersionInfo.h"
#include "tarvik/ClientSession.h"
#include "tarvik/Packets.h"
#include "tarvik/ServerNetworkInfo.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

LoginClientDispatcherHolder::LoginClientDispatcherHolder(std::int32_t channels)
    : dispatcher(channels + kSpareContexts, 0, G2String(u"LoginClient"), LoginClientFacade::kDispatcherDataQueueSize,
                 LoginClientFacade::kDispatcherSecondQueueSize) {}

LoginClientFacade::LoginClientFacade(Tolvaris_LoginClient& client, std::int32_t channels, std::uint32_t idleTimeout)
    : LoginClientDispatcherHolder(channels),
      ClientFacade(channels, LoginClientDispatcherHolder::dispatcher, idleTimeout),
      client_(client),
      maxChannels_(channels) {}

LoginClientFacade::~LoginClientFacade() {
    LoginClientFacade::stop();
}

// ---- hooks -------------------------------------------------------------------------------------

bool LoginClientFacade::start() { return ClientFacade::start(); }

void LoginClientFacade::stop() {
    ClientFacade::stop();
    std::lock_guard<std::mutex> lock(upgradeMutex_);
    closeUpgradeFileLocked();
    upgradeOffset_ = 0;
    upgradePayloadSize_ = 0;
}

ClientSession* LoginClientFacade::createSession(ClientFacade& owner) { return new ClientSession(owner); }

ClientPacketAnalyzer* LoginClientFacade::packetAnalyzerForVersion(const VersionInfo& /*version*/) {
    return &analyzer_;
}

bool LoginClientFacade::onConnected(std::int32_t handle, std::int32_t /*userValue*/) {
    client_.postConnected(channelOfHandle(handle));
    return true;
}

void LoginClientFacade::onDisconnected(std::int32_t handle, std::int32_t /*reason*/, std::int32_t /*userValue*/) {
    {
        // An upload does not outlive its connection.
        std::lock_guard<std::mutex> lock(upgradeMutex_);
        closeUpgradeFileLocked();
        upgradeOffset_ = 0;
        upgradePayloadSize_ = 0;
    }
    client_.keepEndedConnection(channelOfHandle(handle));
}

void LoginClientFacade::onChannelFreed(std::int32_t /*handle*/, std::int32_t channel, std::int32_t reason,
                                       std::int32_t userValue) {
    client_.postDisconnected(channel, reason, userValue);
}

void LoginClientFacade::onHelloUnreadable(ClientSession& session) { client_.postHelloUnreadable(session.channel()); }

void LoginClientFacade::onClientRefusal(ClientSession& session, const std::string& reason) {
    client_.postClientRefusal(session.channel(), reason);
}

void LoginClientFacade::onTlsFailure(ClientSession& session, const std::string& reason) {
    client_.postTlsFailure(session.channel(), reason);
}

// ---- channels ----------------------------------------------------------------------------------

std::int32_t LoginClientFacade::channelOfHandle(std::int32_t handle) { return CommonFacade::channelOfHandle(handle); }

bool LoginClientFacade::isValidHandle(std::int32_t handle) {
    const std::int32_t channel = channelOfHandle(handle);
    return channel >= 0 && channel < maxChannels_;
}

void LoginClientFacade::disconnectChannel(std::int32_t channel) {
    const std::int32_t handle = handleOf(channel);
    if (!isValidHandle(handle)) return;
    try {
        // Queued packets (an upgrade cancel) still go out before the close.
        disconnect(handle, true, false);
    } catch (const InvalidHandleException&) {
        // The connection ended between the look-up and the close (a page's
        // IDisconnect, then IFinalize): there is nothing left to close.
    }
}

const VersionInfo* LoginClientFacade::versionInfoOf(std::int32_t channel) {
    const std::int32_t handle = handleOf(channel);
    if (!isValidHandle(handle)) return nullptr;
    return &versionInfo(handle);
}

G2ProductInfo* LoginClientFacade::productInfoOf(std::int32_t channel) {
    const std::int32_t handle = handleOf(channel);
    if (!isValidHandle(handle)) return nullptr;
    return productInfo(handle);
}

const ServerNetworkInfo* LoginClientFacade::networkInfoOf(std::int32_t channel) {
    const std::int32_t handle = handleOf(channel);
    if (!isValidHandle(handle)) return nullptr;
    return serverNetworkInfo(handle);
}

std::int32_t LoginClientFacade::loginTlsModeOf(std::int32_t channel) {
    const std::int32_t handle = handleOf(channel);
    if (!isValidHandle(handle)) return -1;
    try {
        return clientSessionByHandle(handle).loginTlsMode();
    } catch (const InvalidHandleException&) {
        return -1;
    }
}

// ---- upload ------------------------------------------------------------------------------------

template <class Row, class... Args>
bool LoginClientFacade::sendUpgradePacket(std::int32_t handle, const Args&... args) {
    try {
        send<Row>(handle, args...);
        return true;
    } catch (const G2Exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void LoginClientFacade::closeUpgradeFileLocked() {
    if (upgradeFile_ != nullptr) {
        std::fclose(upgradeFile_);
        upgradeFile_ = nullptr;
    }
}

void LoginClientFacade::finishWithErrorLocked(std::int32_t channel, std::int32_t error, const std::string& why) {
    closeUpgradeFileLocked();
    upgradeOffset_ = 0;
    upgradePayloadSize_ = 0;
    client_.postUpgradeError(channel, error, why);
}

void LoginClientFacade::finishUpgradeWithError(std::int32_t channel, std::int32_t error) {
    std::lock_guard<std::mutex> lock(upgradeMutex_);
    finishWithErrorLocked(channel, error);
}

void LoginClientFacade::finishUpgrade(std::int32_t channel) {
    {
        std::lock_guard<std::mutex> lock(upgradeMutex_);
        closeUpgradeFileLocked();
        upgradeOffset_ = 0;
        upgradePayloadSize_ = 0;
    }
    client_.postUpgradeSucceeded(channel);
}

bool LoginClientFacade::fileFailedLocked(std::int32_t channel, std::int32_t error, const std::string& why) {
    finishWithErrorLocked(channel, error, why);
    return false;
}

bool LoginClientFacade::startUpgrade(std::int32_t channel, const char* path) {
    std::lock_guard<std::mutex> lock(upgradeMutex_);
    // A new upload replaces any earlier one.
    closeUpgradeFileLocked();
    upgradeOffset_ = 0;
    upgradePayloadSize_ = 0;

    // Not waiting for a FIFO's writer: only a regular file is sent.
    const int fd = path != nullptr ? ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1;
    if (fd < 0)
        return fileFailedLocked(channel, kUpgradeErrorOpen, path != nullptr ? std::strerror(errno) : "no file");
    struct stat st {};
    const int statError = ::fstat(fd, &st) != 0 ? errno : 0;
    std::FILE* file = statError == 0 && S_ISREG(st.st_mode) ? ::fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        const std::string why = statError != 0        ? std::strerror(statError)
                                : S_ISDIR(st.st_mode) ? std::strerror(EISDIR)
                                : S_ISREG(st.st_mode) ? std::strerror(errno)
                                                      : "not a regular file";
        ::close(fd);
        return fileFailedLocked(channel, kUpgradeErrorRead, why);
    }
    upgradeFile_ = file;
    // The real size, so that the header is never read past the file's end and
    // the payload size fits its 32-bit field.
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size < LoginClientPacketAnalyzer::kUpgradeHeaderSize)
        return fileFailedLocked(channel, kUpgradeErrorRead,
                                std::to_string(size) + " bytes, shorter than the " +
                                    std::to_string(LoginClientPacketAnalyzer::kUpgradeHeaderSize) + "-byte header");
    if (size > kUpgradeMaxFileSize)
        return fileFailedLocked(channel, kUpgradeErrorRead,
                                std::to_string(size) + " bytes, larger than a firmware file can be (at most " +
                                    std::to_string(kUpgradeMaxFileSize) + " bytes)");
    upgradePayloadSize_ = static_cast<std::int32_t>(size - LoginClientPacketAnalyzer::kUpgradeHeaderSize);

    std::uint8_t header[LoginClientPacketAnalyzer::kUpgradeHeaderSize];
    if (std::fread(header, 1, sizeof header, file) != sizeof header)
        return fileFailedLocked(channel, kUpgradeErrorRead,
                                std::ferror(file) != 0 ? std::strerror(errno) : "it ended within its header");
    const std::uint32_t magic = static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
                                static_cast<std::uint32_t>(header[2]) << 16 |
                                static_cast<std::uint32_t>(header[3]) << 24;
    if (magic != kUpgradeMagic)
        return fileFailedLocked(channel, kUpgradeErrorFormat,
                                "not a firmware file (it does not start with its magic number)");
    upgradeOffset_ = 0;

    // Without a connection nothing would ever answer: the dialog learns it at once.
    const std::int32_t handle = handleOf(channel);
    if (!isValidHandle(handle)) {
        finishWithErrorLocked(channel, kUpgradeErrorNetwork);
        return false;
    }
    const bool sent = sendUpgradePacket<Packets::UpgradeHeader>(handle, PacketSchema::Bytes(header));
    if (!sent) {
        finishWithErrorLocked(channel, kUpgradeErrorNetwork);
        return false;
    }
    return true;
}

bool LoginClientFacade::sendUpgradeChunk(std::int32_t channel) {
    std::lock_guard<std::mutex> lock(upgradeMutex_);
    return sendChunkLocked(channel);
}

bool LoginClientFacade::sendChunkLocked(std::int32_t channel) {
    const std::int32_t handle = handleOf(channel);
    if (!isValidHandle(handle) || upgradeFile_ == nullptr) return false;

    if (std::fseek(upgradeFile_, static_cast<long>(LoginClientPacketAnalyzer::kUpgradeHeaderSize) + upgradeOffset_,
                   SEEK_SET) != 0) {
        finishWithErrorLocked(channel, kUpgradeErrorRead);
        return false;
    }
    std::vector<std::uint8_t> chunk(kUpgradeChunkSize);
    const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), upgradeFile_);
    const bool atEnd = std::feof(upgradeFile_) != 0;
    if (read != kUpgradeChunkSize && !atEnd) {
        finishWithErrorLocked(channel, kUpgradeErrorRead);
        return false;
    }
    std::uint8_t last = 0;
    if (atEnd) {
        closeUpgradeFileLocked();
        last = 1;
    }
    const auto length = static_cast<std::uint32_t>(read);
    client_.postUpgradeProgress(channel, static_cast<std::int64_t>(upgradeOffset_) + length, upgradePayloadSize_);

    const auto offset = static_cast<std::uint32_t>(upgradeOffset_);
    const bool sent =
        sendUpgradePacket<Packets::UpgradeData>(handle, offset, last, PacketSchema::Bytes(chunk.data(), length));
    if (!sent) {
        finishWithErrorLocked(channel, kUpgradeErrorNetwork);
        return false;
    }
    upgradeOffset_ += static_cast<std::int32_t>(length);
    return true;
}

bool LoginClientFacade::cancelUpgrade(std::int32_t channel) {
    std::lock_guard<std::mutex> lock(upgradeMutex_);
    // The cancelled upload's file is not needed any more, sent or not.
    closeUpgradeFileLocked();
    upgradeOffset_ = 0;
    upgradePayloadSize_ = 0;
    const std::int32_t handle = handleOf(channel);
    if (!isValidHandle(handle)) return false;
    const bool sent = sendUpgradePacket<Packets::UpgradeCancel>(handle);
    if (!sent) {
        client_.postUpgradeError(channel, kUpgradeErrorNetwork);
        return false;
    }
    return true;
}

void LoginClientFacade::onUpgradeResponse(std::int32_t handle, std::uint32_t type, std::uint32_t code) {
    const std::int32_t channel = channelOfHandle(handle);
    switch (static_cast<std::int32_t>(type)) {
        case kUpgradeResponseError:
            finishUpgradeWithError(channel, static_cast<std::int32_t>(code));
            break;
        case kUpgradeResponseRestart: {
            std::lock_guard<std::mutex> lock(upgradeMutex_);
            upgradeOffset_ = 0;
            sendChunkLocked(channel);
            break;
        }
        case kUpgradeResponseNext:
            sendUpgradeChunk(channel);
            break;
        case kUpgradeResponseFinished:
            finishUpgrade(channel);
            break;
        default:
            break;
    }
}

bool LoginClientFacade::upgradeFileOpen() {
    std::lock_guard<std::mutex> lock(upgradeMutex_);
    return upgradeFile_ != nullptr;
}

std::int32_t LoginClientFacade::upgradeOffset() {
    std::lock_guard<std::mutex> lock(upgradeMutex_);
    return upgradeOffset_;
}

}  // namespace Ovix
