#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text/G2Secret.h"
#include "platform/com/Base.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Interfaces.h"
#include "platform/com/Loader.h"
#include "platform/com/Registry.h"
#include "platform/com/ServiceSite.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiServices.h"

// The embedding side of loginctl-host: creates a control by ProgID, gives it
// a site with the UI thread's message queue and the UI services, connects an
// event sink, calls its methods by name or dispid, and prints every call
// result, event and UI call (one line each, text or JSON).

namespace LoginCtlHost {

using Ovix::Com::ComPtr;
using Ovix::Com::DispId;
using Ovix::Com::HRESULT;
using Ovix::Com::Variant;

// Output of the host: one line per record, flushed at once. Every text that
// comes from the control or the script (a result, an event's argument, a
// dialog's text, an exception) is cleaned of the secrets registered with it
// before it is quoted, so that the program's own words and the JSON around
// them stay as they are whatever the secret is.
class Printer {
public:
    explicit Printer(bool json) : json_(json) {}
    bool json() const { return json_; }

    // From now on the secret's text is printed as label (an empty secret is
    // ignored).
    void addSecret(const Ovix::G2Secret& secret, const std::string& label);
    // s with every secret replaced by its label: for a value's own text,
    // before it is quoted or escaped.
    std::string hidden(std::string s) const;

    void call(const std::string& name, HRESULT hr, const Variant& result, std::uint32_t argErr,
              const std::u16string& exceptionText);
    void event(const std::string& name, const std::vector<std::string>& params, const std::vector<Variant>& args);
    void ui(const Ovix::Ui::UiCall& call);
    // The last line: the outcome ("connected", "failed", "timeout", or a
    // script's "passed"), why (empty on success), the exit status, and more
    // JSON members (",\"closeReason\":10"; JSON only). Every failure is
    // said on standard error too: in text mode its line is left out when
    // standard output goes to that file as well. From here on the outcome
    // stands (Ovix::Apps::beginOutcome): a signal adds no line of its own.
    void result(const std::string& outcome, const std::string& reason, int exitStatus,
                const std::string& jsonExtra = {});
    bool resultPrinted() const { return resultPrinted_; }

private:
    // A text value with its secrets hidden; other values as they are.
    Variant shown(const Variant& v) const;
    void line(const std::string& s);
    bool json_;
    bool resultPrinted_ = false;
    // (the secret's UTF-8 text, label); longer texts first.
    std::vector<std::pair<Ovix::G2SecretBytes, std::string>> secrets_;
};

// A value as JSON (numbers, true/false, strings, null for EMPTY).
std::string variantJson(const Variant& v);
// A value as text: numbers, true/false, quoted strings, "empty".
std::string variantText(const Variant& v);

// What the control told its host about how a login or an upload ended
// (the numbers behind its message boxes): of the latest login, each login
// starting from nothing.
struct Outcome {
    bool connectFailed = false;
    // The name lookup before the connect failed: its code and what the name
    // server did.
    std::optional<std::int32_t> lookupCode;
    Ovix::Ui::LookupFailure lookupFailure = Ovix::Ui::LookupFailure::kOther;
    std::optional<std::int32_t> closeReason;
    // The peer answered the hello with something other than a hello reply.
    bool helloUnreadable = false;
    std::optional<std::int32_t> upgradeError;
    // Why the control did not send the upgrade file (empty: it did not say).
    std::string upgradeFailure;
    // The TLS mode the login went under (0: in clear), once it was accepted
    // or refused; none while no login request was sent.
    std::optional<std::int32_t> tlsMode;
    // Why this side refused the device (empty: it did not).
    std::string clientRefusal;
    // Why the TLS handshake failed, when it failed for another reason than
    // this side's refusal (empty: it did not, or the control did not say).
    std::string tlsFailure;
};

// The device as a login reaches it: "HOST:PORT", "[IPv6]:PORT".
std::string deviceWhere(const std::string& host, int port);

// The warning for a login that ran without TLS (its outcome's tlsMode is 0)
// while the certificate check asked for (OVIX_TLS_VERIFY, as the control
// reads it) had nothing to check; empty with --tls-verify none.
std::string withoutTlsWarning(const std::string& where);

class ControlUi;

struct EventRecord {
    DispId id = 0;
    std::string name;
    std::vector<std::string> params;
    std::vector<Variant> args;
};

class Host {
public:
    Host(Printer& out, ComPtr<Ovix::Ui::IMessageQueue> queue, ComPtr<Ovix::Ui::IUiServices> ui);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Creates the control registered under progId in the registry directory
    // (as a browser would, only when the class is marked safe for scripting
    // and for initialisation), gives it its site and connects the event sink.
    // The registry's lock is waited for within the running limit. false with
    // *error (for the user), *detail (the result code, when there is one)
    // and *status (the exit status: 2 for a registry folder that cannot be
    // used, as for any folder named that cannot be, else 1) when it cannot.
    // A change that the registry holds but cannot finish is said once.
    bool create(const std::string& progId, std::string* error, std::string* detail = nullptr, int* status = nullptr);
    bool created() const { return static_cast<bool>(control_); }

    // Calls a method (by name, or by dispid) with arguments in call order and
    // prints the result. *argErr: the failing argument's index, counted
    // from the last one (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW).
    HRESULT call(const std::string& name, const std::vector<Variant>& args, Variant* result,
                 std::uint32_t* argErr = nullptr);
    HRESULT callById(DispId id, const std::vector<Variant>& args, Variant* result, std::uint32_t* argErr = nullptr);
    // A method as the control's type information describes it, by name (as
    // call finds it) or by dispid; null when the control has no such method
    // or describes none.
    const Ovix::Com::MemberDesc* method(const std::string& name) const;
    const Ovix::Com::MemberDesc* method(DispId id) const;

    // The events kept: from the number firstEvent() on (the first event the
    // control fired is number 0). A host that reads them says which it no
    // longer needs.
    const std::deque<EventRecord>& events() const { return events_; }
    std::size_t firstEvent() const { return firstEvent_; }
    // The number of events fired so far.
    std::size_t eventCount() const { return firstEvent_ + events_.size(); }
    // The event of number n (firstEvent() <= n < eventCount()).
    const EventRecord& event(std::size_t n) const { return events_[n - firstEvent_]; }
    void forgetEventsBefore(std::size_t n);
    // The outcome of the latest login the control reported on, and how
    // many logins it has reported on (0: none yet): a new number, a new
    // login.
    const Outcome& outcome() const { return outcome_; }
    std::uint32_t logins() const { return logins_; }
    // Whether this host tells its user why the control did not send an upload's
    // file (the outcome line of connect); else the control logs it.
    void setTellsUpgradeFailures(bool on) { tellsUpgradeFailures_ = on; }

    // Dispatches messages until done() holds, ms milliseconds passed, or a
    // quit (the time-out) ends every loop: S_OK, S_FALSE or E_ABORT.
    HRESULT pumpUntil(const std::function<bool()>& done, std::uint32_t ms);

    // The overall time limit: when it runs out, every message loop (also the
    // control's modal ones) is ended.
    void startTimeout(std::uint32_t ms);
    void stopTimeout();
    bool timedOut() const { return timedOut_; }
    // The milliseconds left of the running limit (0 when it has run out);
    // none while no limit runs.
    std::optional<std::uint32_t> timeLeft() const;
    // Takes the pending quit out of the queue, so later loops run normally.
    void clearQuit();

    // Disconnects the sink, drops the site and releases the control; then
    // unloads modules that agree. Returns true when no module is left loaded.
    bool release();

    ComPtr<Ovix::Ui::IMessageQueue> queue() const { return queue_; }

private:
    void onEvent(DispId id, const std::vector<Variant>& args);

    Printer& out_;
    ComPtr<Ovix::Ui::IMessageQueue> queue_;
    ComPtr<Ovix::Ui::IUiServices> ui_;
    // The UI services as the control gets them.
    ComPtr<ControlUi> controlUi_;
    ComPtr<Ovix::Com::ServiceSite> site_;
    std::unique_ptr<Ovix::Com::Registry> registry_;
    std::unique_ptr<Ovix::Com::ComLoader> loader_;
    ComPtr<Ovix::Com::IDispatch> control_;
    ComPtr<Ovix::Com::IConnectionPoint> connectionPoint_;
    std::uint32_t cookie_ = 0;
    Ovix::Com::TypeDesc methodDesc_;
    Ovix::Com::TypeDesc eventDesc_;
    std::deque<EventRecord> events_;
    std::size_t firstEvent_ = 0;
    Outcome outcome_;
    std::uint32_t logins_ = 0;
    bool tellsUpgradeFailures_ = false;
    bool toldUnfinished_ = false;
    Ovix::Ui::Hwnd hwnd_ = 0;
    bool timedOut_ = false;
    // The running limit: when it started and how long it is.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> limit_;
};

}  // namespace LoginCtlHost
