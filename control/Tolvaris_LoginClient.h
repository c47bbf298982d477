#pragma once
// The bridge between the login control on the user-interface thread and the
// protocol engine on the "LoginClient" worker: it owns the one-channel login
// client facade, looks a registered device up at the service gateway before
// connecting when asked to, and turns the facade's callbacks into window
// messages (control/LoginClientMessages.h) posted to the control's window.
// The worker thread never touches the control: it only posts.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/text/G2String.h"
#include "platform/com/Object.h"
#include "platform/ui/MessageQueue.h"
#include "qiv/G2QivElementQuerier.h"
#include "tarvik/ServerNetworkInfo.h"

namespace Ovix {

class ConnectInfo;
class LoginClientFacade;
class SocketAddress;

class Tolvaris_LoginClient {
public:
    static constexpr std::uint32_t kIdleTimeout = 120000;
    // The camera count posted when the product's count is not known.
    static constexpr std::int32_t kUnknownCameraCount = -1;

    // Messages go to window of queue (the control's window on its
    // user-interface thread's queue). No facade until init.
    Tolvaris_LoginClient(Com::ComPtr<Ui::IMessageQueue> queue, Ui::Hwnd window);
    virtual ~Tolvaris_LoginClient();
    Tolvaris_LoginClient(const Tolvaris_LoginClient&) = delete;
    Tolvaris_LoginClient& operator=(const Tolvaris_LoginClient&) = delete;

    // Makes and starts the facade (its worker thread starts) and starts
    // making its key pair on a thread of its own; exceptions are dropped.
    void init(std::int32_t channels);
    // Stops and deletes the facade; on an exception the facade stays.
    void stop();

    // The new connection's handle, or -1 (no facade, a failed lookup, no free
    // channel). With a name-service address that has an address text, the
    // device named by info's address is looked up at that gateway first and
    // the lookup's code is stored in *lookupCode (when given). A device the
    // gateway says is reached through the local proxy needs localProxy (an
    // address and a port); without one the lookup fails with code 1.
    std::int32_t connect(const G2String& name, const ConnectInfo& info, const SocketAddress& nameService,
                         const SocketAddress& localProxy, std::uint8_t natType, std::int32_t* lookupCode,
                         std::int32_t unused = 0);
    // The time limit of later connects, from the connect call: ms (none:
    // their waits keep their own bounds). It bounds the lookup (each wait,
    // and the whole lookup, never longer than the querier's own bounds), and
    // the login's waits for locks of this user's state files (the
    // known-devices file's in the TLS checks, on the worker): those end a
    // tenth of ms (at most Platform::kOutcomeReserveMs) before the limit, so
    // that the refusal they end in reaches the host before its limit runs
    // out (Platform::lockWaitWithin).
    void setTimeLimit(std::optional<std::uint32_t> ms) { timeLimit_ = ms; }
    // What the gateway did in the last lookup (kNone when it succeeded).
    G2QivElementClient::Failure lookupFailure() const { return lookupFailure_; }
    void disconnect(std::int32_t channel);
    // The device's network description as the last login on the channel
    // reported it, taken on the worker when the login completed (the
    // connection may have ended since); empty when that login brought none
    // or the channel has not logged in yet.
    std::optional<ServerNetworkInfo> networkInfo(std::int32_t channel);
    // The TLS mode the login request of the channel's last ended connection
    // went under (0: in clear), taken on the worker when it ended; -1 when
    // that connection sent none.
    std::int32_t loginTlsMode(std::int32_t channel);
    // The upload (control/LoginClientFacade.h).
    bool startUpgrade(std::int32_t channel, const char* path);
    void cancelUpgrade(std::int32_t channel);

    // The address of the last connection attempt, after the lookup.
    std::string addressText();
    // Stores the text converted with the process-wide conversion locale.
    void setAddressText(const G2String& text);

    // Posting (network thread, except where noted); nothing while there is
    // no facade.
    void postConnected(std::int32_t channel);
    // Keeps what the control reads of the channel's ended connection (the
    // TLS mode of its login), while its session still holds it.
    void keepEndedConnection(std::int32_t channel);
    // Posted once the ended connection's channel is free again, so that a
    // login the control starts on the message finds it.
    void postDisconnected(std::int32_t channel, std::int32_t reason, std::int32_t userValue);
    // Posted just before the disconnect of a peer that answered the hello
    // with something other than a hello reply.
    void postHelloUnreadable(std::int32_t channel);
    // Posted just before the disconnect of a device this side refused; the
    // reason waits for takeClientRefusal.
    void postClientRefusal(std::int32_t channel, const std::string& reason);
    // The reason of the refusal last posted for the channel, taken (empty
    // when none waits); on the user-interface thread.
    std::string takeClientRefusal(std::int32_t channel);
    // Posted just before the disconnect of a login whose TLS handshake
    // failed (not by this side's refusal); the reason waits for
    // takeTlsFailure, as a refusal's does.
    void postTlsFailure(std::int32_t channel, const std::string& reason);
    std::string takeTlsFailure(std::int32_t channel);
    // percent = done * 100 / total (100 when total is 0).
    void postUpgradeProgress(std::int32_t channel, std::int64_t done, std::int64_t total);
    // reason: why the file was not sent, when this side refused it; it waits
    // for takeUpgradeFailure (an error without one leaves none waiting).
    void postUpgradeError(std::int32_t channel, std::int32_t error, const std::string& reason = {});
    // Why the file of the upload error last posted for the channel was not
    // sent, taken (empty when none waits); on the user-interface thread.
    std::string takeUpgradeFailure(std::int32_t channel);
    void postUpgradeSucceeded(std::int32_t channel);

    LoginClientFacade* facade() const { return facade_.load(); }

private:
    void post(std::uint32_t message, std::uint32_t wParam, Ui::LParam lParam);
    // Keeps the channel's reason in reports, then posts message for it.
    void postReport(std::map<std::int32_t, std::string>& reports, std::uint32_t message, std::int32_t channel,
                    const std::string& reason);

    Com::ComPtr<Ui::IMessageQueue> queue_;
    Ui::Hwnd window_;
    std::atomic<LoginClientFacade*> facade_{nullptr};
    // The lookup runs on the caller's thread, as do these.
    std::optional<std::uint32_t> timeLimit_;
    G2QivElementClient::Failure lookupFailure_ = G2QivElementClient::Failure::kNone;
    std::mutex addressMutex_;
    std::string connectAddress_;
    std::mutex reportMutex_;
    // Per channel: the network description of its last login.
    std::map<std::int32_t, ServerNetworkInfo> networkReports_;
    // Per channel: the TLS mode of its last ended connection's login.
    std::map<std::int32_t, std::int32_t> loginTlsModes_;
    // Per channel: the reason of a refusal posted and not yet taken.
    std::map<std::int32_t, std::string> refusalReports_;
    // Per channel: why a TLS handshake failed, posted and not yet taken.
    std::map<std::int32_t, std::string> tlsFailures_;
    // Per channel: why an upgrade file was not sent, posted and not yet taken.
    std::map<std::int32_t, std::string> upgradeFailures_;
};

}  // namespace Ovix
