#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/com/Base.h"
#include "platform/ui/MessageQueue.h"

// The user-interface services a host supplies to the objects it hosts:
// message boxes, the file-open dialog and the progress dialog. Hosted code
// asks its site for the service IUiServices::iid. All calls belong to the
// UI thread; the modal ones run the queue's nested loop, so posted messages
// keep being handled while they are open.

namespace Ovix::Ui {

// Message box flags: buttons in the low four bits, the icon in the next
// four.
inline constexpr std::uint32_t MB_OK = 0x00;
inline constexpr std::uint32_t MB_OKCANCEL = 0x01;
inline constexpr std::uint32_t MB_YESNOCANCEL = 0x03;
inline constexpr std::uint32_t MB_YESNO = 0x04;
inline constexpr std::uint32_t MB_ICONERROR = 0x10;
inline constexpr std::uint32_t MB_ICONQUESTION = 0x20;
inline constexpr std::uint32_t MB_ICONWARNING = 0x30;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x40;

// Dialog results.
inline constexpr std::int32_t IDOK = 1;
inline constexpr std::int32_t IDCANCEL = 2;
inline constexpr std::int32_t IDYES = 6;
inline constexpr std::int32_t IDNO = 7;

// File dialog flags.
inline constexpr std::uint32_t OFN_HIDEREADONLY = 0x0004;
inline constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x1000;

// "ok", "okcancel", "yesnocancel", "yesno" and "error", "question",
// "warning", "information" (or "" for none).
const char* messageBoxButtonsName(std::uint32_t flags);
const char* messageBoxIconName(std::uint32_t flags);
// "ok", "cancel", "yes", "no", or the number.
std::string dialogResultName(std::int32_t result);

// A progress dialog: title, status text, a bar with range and position, an
// OK and a Cancel button. Made hidden; RunModal shows it and runs the modal
// loop until End or a button ends it; it can be run again later. Pressing
// Cancel, or closing the dialog, posts the cancel message given at creation
// (wParam 0, lParam 0) to the owner window and ends the loop with IDCANCEL;
// pressing OK ends it with IDOK. The Enter and Escape keys do nothing.
struct IProgressDialog : Com::IUnknown {
    using Base = Com::IUnknown;
    static constexpr Com::Guid iid = Com::makeGuid("{275A7357-5D98-4129-B5A0-84F196BB1758}");

    virtual HRESULT SetTitle(const std::u16string& title) = 0;
    virtual HRESULT SetStatus(const std::u16string& status) = 0;
    virtual HRESULT SetRange(std::int32_t low, std::int32_t high) = 0;
    virtual HRESULT SetPos(std::int32_t pos) = 0;
    virtual HRESULT EnableOk(bool enable) = 0;
    virtual HRESULT EnableCancel(bool enable) = 0;
    // E_UNEXPECTED when already running; E_ABORT when a quit ended it
    // (*result = IDCANCEL then).
    virtual HRESULT RunModal(std::int32_t* result) = 0;
    // Ends a running loop with result (ignored when not running).
    virtual HRESULT End(std::int32_t result) = 0;

protected:
    ~IProgressDialog() = default;
};

struct IUiServices : Com::IUnknown {
    using Base = Com::IUnknown;
    static constexpr Com::Guid iid = Com::makeGuid("{652611FA-87D9-4F17-B299-248EDAFEE06F}");

    // Shows a modal message box; *result is the button (IDOK, ...).
    virtual HRESULT MessageBox(const std::u16string& title, const std::u16string& text, std::uint32_t flags,
                               std::int32_t* result) = 0;
    // A modal file-open dialog. filter: "Label|pattern|Label|pattern||".
    // S_OK with *path (UTF-16), S_FALSE when the user cancelled.
    virtual HRESULT OpenFileDialog(const std::u16string& filter, std::uint32_t flags, std::u16string* path) = 0;
    // A new hidden progress dialog owned by the window owner.
    virtual HRESULT CreateProgressDialog(Hwnd owner, std::uint32_t cancelMessage, IProgressDialog** out) = 0;

protected:
    ~IUiServices() = default;
};

// What a name server did in a lookup that failed.
enum class LookupFailure : std::int32_t {
    kOther = 0,      // nothing the name server did, or nothing known
    kNoAnswer = 1,   // no connection, or no whole reply, within the time allowed
    kClosed = 2,     // it ended the connection before its reply was whole
    kNotAReply = 3,  // it answered with something that is no lookup reply
};

// Offered by a host that tells the outcome itself (a command-line host
// prints why a login ended): the numbers behind the messages a control
// shows. Optional; a control works the same without it.
struct IOutcomeSink : Com::IUnknown {
    using Base = Com::IUnknown;
    static constexpr Com::Guid iid = Com::makeGuid("{B0C6E1A4-3D27-4F85-9A61-5E0D2C8B7F13}");

    // A connection ended; reason is its close reason (0: none known), and
    // loginTlsMode the TLS mode its login request went under (0: none, the
    // user name and password went in clear; -1: no login request was sent).
    virtual HRESULT ConnectionClosed(std::int32_t channel, std::int32_t reason, std::int32_t loginTlsMode) = 0;
    // The peer answered the hello with bytes that hold no hello reply: not
    // a recorder. ConnectionClosed (reason 2) follows.
    virtual HRESULT HelloUnreadable(std::int32_t channel) = 0;
    // A connect call failed before any connection was made. When the name
    // lookup before it failed, lookupCode is the lookup's (1 the exchange
    // failed, 2 no connection to the name server, 201 the device is not
    // registered, 202 the name server refused the lookup) and failure says
    // what the name server did; else lookupCode is 0.
    virtual HRESULT ConnectFailed(std::int32_t lookupCode, LookupFailure failure) = 0;
    // An upload ended with this error code: the device's refusal, or one of
    // this side's when it did not send the file (14 open, 15 read, 16 format);
    // then reason says why, for the user ("12 bytes, shorter than the 48-byte
    // header"), otherwise it is empty. S_OK: the host tells its user the
    // reason; S_FALSE: it keeps the code only, and the control logs the reason.
    virtual HRESULT UpgradeFailed(std::int32_t code, const std::u16string& reason) = 0;
    // A login was accepted; tlsMode is the TLS mode the device asked for
    // (0: none, everything in clear).
    virtual HRESULT LoggedIn(std::int32_t channel, std::int32_t tlsMode) = 0;
    // This side refused the device, not the device the login: its hello
    // names a TLS mode that does not exist or is below the lowest or the
    // remembered one, or its certificate does not match its pin or is not
    // valid for its name. reason says which, for the user. ConnectionClosed
    // (reason 27) follows.
    virtual HRESULT ClientRefused(std::int32_t channel, const std::u16string& reason) = 0;

protected:
    ~IOutcomeSink() = default;
};

// IOutcomeSink with more to tell: a control asks the sink it was given for
// it (QueryInterface) and tells the more only to a host that has it.
struct IOutcomeSink2 : IOutcomeSink {
    using Base = IOutcomeSink;
    static constexpr Com::Guid iid = Com::makeGuid("{6A0F3C52-94D8-4B1E-A7C3-2E5B9D14F860}");

    // The TLS handshake of a login failed, and not by this side's refusal
    // (ClientRefused): reason says why, for the user ("the device closed the
    // connection", or the TLS library's words). ConnectionClosed (reason 27)
    // follows.
    virtual HRESULT TlsFailed(std::int32_t channel, const std::u16string& reason) = 0;

protected:
    ~IOutcomeSink2() = default;
};

// Offered by a host that limits how long it waits for an outcome (a
// command-line host's time-out). The host's timer cannot end a wait that
// blocks its thread, as the name lookup inside a connect call does, nor one
// that makes the outcome itself, as a wait for a lock of the user's state
// files does: such a wait lasts no longer than the time left (the lock's a
// little less, so that the outcome it ends in reaches the host). Optional.
struct ITimeLimit : Com::IUnknown {
    using Base = Com::IUnknown;
    static constexpr Com::Guid iid = Com::makeGuid("{FE292DB6-2D01-4065-BFB4-8A3FE678D9F2}");

    // S_OK with *ms the milliseconds left (0: the limit has run out);
    // S_FALSE when no limit runs.
    virtual HRESULT TimeLeft(std::uint32_t* ms) = 0;

protected:
    ~ITimeLimit() = default;
};

// ---------------------------------------------------------------------------
// Records of UI calls, for hosts that print them and tests that check them.

struct UiField {
    std::string name;
    std::variant<std::string, std::int64_t, bool> value;
};

struct UiCall {
    std::string ui;  // "messageBox", "fileDialog", "progress.status", ...
    std::vector<UiField> fields;

    // {"ui":"messageBox","title":"...","text":"..."}
    std::string toJson() const;
    // ui messageBox title="..." text="..."
    std::string toText() const;
    // The field's text or number rendered as text; "" when absent.
    std::string field(std::string_view name) const;
};

// Appends a JSON string literal for UTF-8 text (quotes, backslashes and
// control characters escaped; invalid UTF-8 becomes U+FFFD).
void appendJsonString(std::string& out, std::string_view utf8);
std::string jsonString(std::string_view utf8);

}  // namespace Ovix::Ui
