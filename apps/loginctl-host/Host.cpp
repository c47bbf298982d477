#include "Host.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "apps/common/CommandLine.h"
#include "apps/common/Signals.h"
#include "platform/StateFiles.h"
#include "platform/Ticks.h"
#include "platform/com/Registration.h"

namespace LoginCtlHost {

using namespace Ovix::Com;
using namespace Ovix::Ui;

class HostProgressDialog;

// The host's UI services as the control gets them: the progress dialogs
// that run are kept, so that one the control leaves open when its
// connection ended (the upload it showed can go no further) is ended.
class ControlUi final : public Object<IUiServices> {
public:
    explicit ControlUi(ComPtr<IUiServices> ui) : ui_(std::move(ui)) {}
    HRESULT MessageBox(const std::u16string& title, const std::u16string& text, std::uint32_t flags,
                       std::int32_t* result) override {
        return ui_->MessageBox(title, text, flags, result);
    }
    HRESULT OpenFileDialog(const std::u16string& filter, std::uint32_t flags, std::u16string* path) override {
        return ui_->OpenFileDialog(filter, flags, path);
    }
    HRESULT CreateProgressDialog(Hwnd owner, std::uint32_t cancelMessage, IProgressDialog** out) override;
    // Ends the dialogs that run as the button each offers would (without
    // telling the control, as End does).
    void endProgress();
    void started(HostProgressDialog* dialog) { running_.push_back(dialog); }
    void ended(HostProgressDialog* dialog) { std::erase(running_, dialog); }

private:
    ComPtr<IUiServices> ui_;
    // The dialogs in their modal loop, the innermost last.
    std::vector<HostProgressDialog*> running_;
};

// A progress dialog as the control gets it: the host's own, whose buttons it
// follows, so that the dialog can be ended as the button it offers would.
// While it runs, its UI services keep it.
class HostProgressDialog final : public Object<IProgressDialog> {
public:
    HostProgressDialog(ComPtr<IProgressDialog> dialog, ComPtr<ControlUi> ui)
        : dialog_(std::move(dialog)), ui_(std::move(ui)) {}
    HRESULT SetTitle(const std::u16string& title) override { return dialog_->SetTitle(title); }
    HRESULT SetStatus(const std::u16string& status) override { return dialog_->SetStatus(status); }
    HRESULT SetRange(std::int32_t low, std::int32_t high) override { return dialog_->SetRange(low, high); }
    HRESULT SetPos(std::int32_t pos) override { return dialog_->SetPos(pos); }
    HRESULT EnableOk(bool enable) override {
        okEnabled_ = enable;
        return dialog_->EnableOk(enable);
    }
    HRESULT EnableCancel(bool enable) override {
        cancelEnabled_ = enable;
        return dialog_->EnableCancel(enable);
    }
    HRESULT RunModal(std::int32_t* result) override {
        // Stay alive while the loop runs, whatever the control releases.
        ComPtr<HostProgressDialog> self(this);
        ui_->started(this);
        const HRESULT hr = dialog_->RunModal(result);
        ui_->ended(this);
        return hr;
    }
    HRESULT End(std::int32_t result) override { return dialog_->End(result); }
    // The button a user ends it with now: OK when OK is the one enabled (the
    // device confirmed the upgrade), else Cancel, which the control enables
    // again when the connection ends before that.
    std::int32_t offeredResult() const { return okEnabled_ && !cancelEnabled_ ? IDOK : IDCANCEL; }

private:
    ComPtr<IProgressDialog> dialog_;
    ComPtr<ControlUi> ui_;
    // As a dialog starts (IProgressDialog).
    bool okEnabled_ = true;
    bool cancelEnabled_ = true;
};

HRESULT ControlUi::CreateProgressDialog(Hwnd owner, std::uint32_t cancelMessage, IProgressDialog** out) {
    if (out == nullptr) return E_POINTER;
    IProgressDialog* made = nullptr;
    const HRESULT hr = ui_->CreateProgressDialog(owner, cancelMessage, &made);
    if (failed(hr) || made == nullptr) {
        *out = made;
        return hr;
    }
    *out = make<HostProgressDialog>(ComPtr<IProgressDialog>::adopt(made), ComPtr<ControlUi>(this)).detach();
    return hr;
}

void ControlUi::endProgress() {
    const std::vector<HostProgressDialog*> running = running_;
    for (HostProgressDialog* dialog : running) dialog->End(dialog->offeredResult());
}

namespace {
constexpr WParam kTimeoutTimer = 1;

// The host's side of IOutcomeSink: keeps what the control reports of its
// latest login. Each login's reports end with ConnectionClosed, or with
// ConnectFailed when no connection was made: the next report is of a new
// login, and starts its outcome from nothing. A connection's end also ends
// the progress the control showed of it: nothing else would.
class OutcomeSink final : public Object<IOutcomeSink2> {
public:
    OutcomeSink(Outcome& outcome, std::uint32_t& logins, const bool& tellsUpgradeFailures, ControlUi& ui)
        : outcome_(outcome), logins_(logins), tellsUpgradeFailures_(tellsUpgradeFailures), ui_(ui) {}
    HRESULT ConnectionClosed(std::int32_t, std::int32_t reason, std::int32_t loginTlsMode) override {
        Outcome& o = current();
        o.closeReason = reason;
        if (loginTlsMode >= 0) o.tlsMode = loginTlsMode;
        ended_ = true;
        ui_.endProgress();
        return S_OK;
    }
    HRESULT HelloUnreadable(std::int32_t) override {
        current().helloUnreadable = true;
        return S_OK;
    }
    HRESULT ConnectFailed(std::int32_t lookupCode, LookupFailure failure) override {
        Outcome& o = current();
        o.connectFailed = true;
        if (lookupCode != 0) {
            o.lookupCode = lookupCode;
            o.lookupFailure = failure;
        }
        ended_ = true;
        return S_OK;
    }
    HRESULT UpgradeFailed(std::int32_t code, const std::u16string& reason) override {
        // An upload runs inside a login that was accepted: it is that one's.
        outcome_.upgradeError = code;
        outcome_.upgradeFailure = toUtf8(reason);
        return tellsUpgradeFailures_ ? S_OK : S_FALSE;
    }
    HRESULT LoggedIn(std::int32_t, std::int32_t tlsMode) override {
        current().tlsMode = tlsMode;
        return S_OK;
    }
    HRESULT ClientRefused(std::int32_t, const std::u16string& reason) override {
        current().clientRefusal = toUtf8(reason);
        return S_OK;
    }
    HRESULT TlsFailed(std::int32_t, const std::u16string& reason) override {
        current().tlsFailure = toUtf8(reason);
        return S_OK;
    }

private:
    // The outcome a report belongs to: a new one after the last login ended.
    Outcome& current() {
        if (ended_) {
            outcome_ = Outcome();
            ++logins_;
            ended_ = false;
        }
        return outcome_;
    }

    Outcome& outcome_;
    std::uint32_t& logins_;
    // No login is under way: none yet, or the last one ended.
    bool ended_ = true;
    const bool& tellsUpgradeFailures_;
    ControlUi& ui_;
};

// The host's side of ITimeLimit: the time left of its running limit.
class TimeLimit final : public Object<ITimeLimit> {
public:
    explicit TimeLimit(const Host& host) : host_(host) {}
    HRESULT TimeLeft(std::uint32_t* ms) override {
        if (ms == nullptr) return E_POINTER;
        const std::optional<std::uint32_t> left = host_.timeLeft();
        *ms = left.value_or(0);
        return left ? S_OK : S_FALSE;
    }

private:
    const Host& host_;
};
}  // namespace

std::string deviceWhere(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string withoutTlsWarning(const std::string& where) {
    const char* verify = std::getenv("OVIX_TLS_VERIFY");
    // As the control reads it: an unknown value keeps pin.
    const std::string given = verify != nullptr ? verify : "";
    if (given == "none") return {};
    const std::string mode = given == "ca" ? given : "pin";
    return "the login to " + where + " ran without TLS (the device offers none): --tls-verify " + mode +
           " checked nothing";
}

// ---------------------------------------------------------------------------
// Printer

std::string variantJson(const Variant& v) {
    switch (v.type()) {
    case VarType::Empty:
        return "null";
    case VarType::I2:
        return std::to_string(v.asI2());
    case VarType::I4:
        return std::to_string(v.asI4());
    case VarType::Bool:
        return v.asBool() ? "true" : "false";
    case VarType::Bstr:
        return jsonString(toUtf8(v.asBstr()));
    case VarType::R8: {
        if (!std::isfinite(v.asR8())) return "null";
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v.asR8());
        return buf;
    }
    }
    return "null";
}

std::string variantText(const Variant& v) {
    if (v.type() == VarType::Empty) return "empty";
    if (v.type() == VarType::R8) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v.asR8());
        return buf;
    }
    return variantJson(v);
}

void Printer::addSecret(const Ovix::G2Secret& secret, const std::string& label) {
    Ovix::G2SecretBytes text = secret.encode(Ovix::G2Locale::Utf8);
    if (text.empty()) return;
    const bool known = std::any_of(secrets_.begin(), secrets_.end(),
                                   [&text](const auto& entry) { return entry.first.view() == text.view(); });
    if (!known) secrets_.emplace_back(std::move(text), label);
    // A secret that holds another one is replaced first, whole.
    std::stable_sort(secrets_.begin(), secrets_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

std::string Printer::hidden(std::string s) const {
    for (const auto& [text, label] : secrets_) {
        for (std::size_t at = s.find(text.view()); at != std::string::npos; at = s.find(text.view(), at + label.size())) {
            s.replace(at, text.size(), label);
        }
    }
    return s;
}

Variant Printer::shown(const Variant& v) const {
    if (secrets_.empty() || v.type() != VarType::Bstr) return v;
    const std::string text = toUtf8(v.asBstr());
    std::string masked = hidden(text);
    return masked == text ? v : Variant::bstr(std::string_view(masked));
}

void Printer::line(const std::string& s) {
    std::fputs(s.c_str(), stdout);
    std::fputc('\n', stdout);
    Ovix::Apps::flushOutput();
}

void Printer::call(const std::string& name, HRESULT hr, const Variant& result, std::uint32_t argErr,
                   const std::u16string& exceptionText) {
    if (json_) {
        std::string s = "{\"type\":\"call\",\"call\":" + jsonString(name) + ",\"hr\":" + jsonString(hresultName(hr));
        if (succeeded(hr)) {
            s += ",\"result\":" + variantJson(shown(result));
        } else {
            if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) s += ",\"argErr\":" + std::to_string(argErr);
            if (hr == DISP_E_EXCEPTION) s += ",\"exception\":" + jsonString(hidden(toUtf8(exceptionText)));
        }
        line(s + "}");
        return;
    }
    if (succeeded(hr)) {
        line("call " + name + " -> " + variantText(shown(result)));
    } else {
        std::string s = "call " + name + " failed: " + hresultName(hr);
        if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) s += " (argument index " + std::to_string(argErr) + ")";
        if (hr == DISP_E_EXCEPTION) s += " (" + hidden(toUtf8(exceptionText)) + ")";
        line(s);
    }
}

void Printer::event(const std::string& name, const std::vector<std::string>& params, const std::vector<Variant>& args) {
    std::string s = json_ ? "{\"type\":\"event\",\"event\":" + jsonString(name) : "event " + name;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string p = i < params.size() ? params[i] : "arg" + std::to_string(i + 1);
        if (json_) {
            s += "," + jsonString(p) + ":" + variantJson(shown(args[i]));
        } else {
            s += " " + p + "=" + variantText(shown(args[i]));
        }
    }
    line(json_ ? s + "}" : s);
}

void Printer::ui(const UiCall& call) {
    UiCall cleaned = call;
    for (UiField& field : cleaned.fields) {
        if (auto* text = std::get_if<std::string>(&field.value)) *text = hidden(std::move(*text));
    }
    line(json_ ? "{\"type\":\"ui\"," + cleaned.toJson().substr(1) : cleaned.toText());
}

void Printer::result(const std::string& outcome, const std::string& reason, int exitStatus,
                     const std::string& jsonExtra) {
    resultPrinted_ = true;
    // From here on the outcome stands; unless a signal already ends the
    // program with a line of its own.
    if (!Ovix::Apps::beginOutcome(exitStatus)) return;
    if (json_) {
        std::string s = "{\"type\":\"result\",\"result\":" + jsonString(outcome);
        if (!reason.empty()) s += ",\"reason\":" + jsonString(reason);
        line(s + ",\"exit\":" + std::to_string(exitStatus) + jsonExtra + "}");
        return;
    }
    // A failure's reason is also the program's error line: where both would
    // reach one file (a terminal), that line alone says it.
    if (exitStatus != Ovix::Apps::kExitOk && Ovix::Apps::outputIsErrorOutput()) return;
    line("result " + outcome + (reason.empty() ? "" : ": " + reason));
}

// ---------------------------------------------------------------------------
// Host

Host::Host(Printer& out, ComPtr<IMessageQueue> queue, ComPtr<IUiServices> ui)
    : out_(out),
      queue_(std::move(queue)),
      ui_(std::move(ui)),
      controlUi_(make<ControlUi>(ui_)),
      site_(make<ServiceSite>()) {
    auto proc = makeWindowProc([this](Hwnd, std::uint32_t msg, WParam w, LParam) -> LResult {
        if (msg == WM_TIMER && w == kTimeoutTimer) {
            queue_->KillTimer(hwnd_, kTimeoutTimer);
            timedOut_ = true;
            queue_->PostQuitMessage(2);
        }
        return 0;
    });
    queue_->CreateWindow(proc.get(), &hwnd_);
}

Host::~Host() {
    release();
    queue_->DestroyWindow(hwnd_);
    site_->clear();
    loader_.reset();
    registry_.reset();
}

bool Host::create(const std::string& progId, std::string* error, std::string* detail, int* status) {
    if (status != nullptr) *status = Ovix::Apps::kExitFailed;
    const std::string notRegistered =
        progId + " is not registered (register its module: comreg register PATH/libtolvaris_login.so)";
    // A registry that does not exist holds nothing, and is not made here.
    struct stat st {};
    const std::string directory = defaultRegistryDirectory();
    if (::stat(directory.c_str(), &st) != 0 && errno == ENOENT) {
        *error = notRegistered;
        if (detail != nullptr) *detail = hresultName(CO_E_CLASSSTRING);
        return false;
    }
    try {
        registry_ = std::make_unique<Registry>(directory);
    } catch (const RegistryError& e) {
        *error = e.what();
        if (status != nullptr) *status = Ovix::Apps::kExitUsage;
        return false;
    }
    if (const std::optional<std::uint32_t> left = timeLeft()) {
        registry_->setLockDeadline(Ovix::Platform::Deadline::in(
            std::min(Ovix::Platform::kStateLockWaitMs, Ovix::Platform::lockWaitWithin(*left))));
    }
    loader_ = std::make_unique<ComLoader>(*registry_);
    Guid clsid;
    // The class and its categories in one read: a registration being made
    // or taken away meanwhile is seen whole or not at all.
    bool found = false;
    try {
        found = registry_->reading([&](const Registry&) {
            if (HRESULT hr = loader_->classIdFromProgId(progId, &clsid); failed(hr)) {
                *error = hr == CO_E_CLASSSTRING ? notRegistered : loader_->lastError();
                if (detail != nullptr) *detail = hresultName(hr);
                return false;
            }
            if (!implementsCategory(*registry_, clsid, CATID_SafeForScripting) ||
                !implementsCategory(*registry_, clsid, CATID_SafeForInitializing)) {
                *error = progId + " is not marked safe for scripting and initialisation";
                return false;
            }
            return true;
        });
    } catch (const RegistryError& e) {
        *error = e.what();
    }
    // A change that counts but cannot be finished is what the registry holds
    // now: said once.
    if (!toldUnfinished_ && !registry_->unfinishedChange().empty()) {
        toldUnfinished_ = true;
        Ovix::Apps::printWarning("loginctl-host", registry_->unfinishedChange());
    }
    if (!found) return false;
    ComPtr<IUnknown> obj;
    if (HRESULT hr = loader_->createInstance(clsid, IUnknown::iid, obj.putVoid()); failed(hr)) {
        *error = loader_->lastError();
        if (detail != nullptr) *detail = hresultName(hr);
        return false;
    }
    ComPtr<IDispatch> disp = obj.as<IDispatch>();
    if (!disp) {
        *error = progId + " has no dispatch interface";
        return false;
    }
    // The site comes first: the control may ask for its services at once.
    // They are offered while a control lives (release withdraws them).
    site_->offer(IMessageQueue::iid, ComPtr<IUnknown>(queue_.get()));
    site_->offer(IUiServices::iid, ComPtr<IUnknown>(controlUi_.get()));
    site_->offer(IOutcomeSink::iid,
                 ComPtr<IUnknown>(make<OutcomeSink>(outcome_, logins_, tellsUpgradeFailures_, *controlUi_).get()));
    site_->offer(ITimeLimit::iid, ComPtr<IUnknown>(make<TimeLimit>(*this).get()));
    if (auto withSite = obj.as<IObjectWithSite>()) withSite->SetSite(site_.get());

    // Events: the default source interface from the class information.
    if (auto info = obj.as<IProvideClassInfo2>()) {
        Guid eventIid;
        if (succeeded(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &eventIid))) {
            eventDesc_.guid = eventIid;
            ComPtr<ITypeInfo> cls;
            if (succeeded(info->GetClassInfo(cls.put())) && cls) {
                for (std::uint32_t i = 0;; ++i) {
                    std::uint32_t flags = 0;
                    ComPtr<ITypeInfo> t;
                    if (failed(cls->GetImplementedType(i, &flags, t.put()))) break;
                    TypeDesc d;
                    if ((flags & IMPLTYPEFLAG_SOURCE) != 0 && succeeded(t->GetTypeDesc(&d)) && d.guid == eventIid) {
                        eventDesc_ = std::move(d);
                        break;
                    }
                }
            }
            ComPtr<IConnectionPoint> cp;
            auto container = obj.as<IConnectionPointContainer>();
            if (container && succeeded(container->FindConnectionPoint(eventIid, cp.put())) && cp) {
                auto sink = make<DispatchSink>(
                    eventIid, [this](DispId id, const std::vector<Variant>& args) { onEvent(id, args); });
                if (succeeded(cp->Advise(sink.get(), &cookie_))) connectionPoint_ = cp;
            }
        }
    }
    if (!connectionPoint_) std::fprintf(stderr, "loginctl-host: %s offers no events\n", progId.c_str());
    ComPtr<ITypeInfo> methods;
    if (succeeded(disp->GetTypeInfo(0, methods.put())) && methods) methods->GetTypeDesc(&methodDesc_);
    control_ = disp;
    return true;
}

void Host::onEvent(DispId id, const std::vector<Variant>& args) {
    EventRecord r;
    r.id = id;
    r.args = args;
    if (const MemberDesc* m = findMember(eventDesc_, id)) {
        r.name = m->name;
        for (const ParamDesc& p : m->params) r.params.push_back(p.name);
    } else {
        r.name = "Event" + std::to_string(id);
    }
    out_.event(r.name, r.params, r.args);
    events_.push_back(std::move(r));
}

void Host::forgetEventsBefore(std::size_t n) {
    for (; firstEvent_ < n && !events_.empty(); ++firstEvent_) events_.pop_front();
}

HRESULT Host::call(const std::string& name, const std::vector<Variant>& args, Variant* result, std::uint32_t* argErr) {
    if (!control_) return E_UNEXPECTED;
    const std::u16string wide = fromUtf8(name);
    DispId id = DISPID_UNKNOWN;
    HRESULT hr = control_->GetIDsOfNames(&wide, 1, &id);
    Variant r;
    std::uint32_t failing = 0;
    ExcepInfo excep;
    if (succeeded(hr)) hr = invokeMethod(control_.get(), id, args, &r, &failing, &excep);
    out_.call(name, hr, r, failing, excep.description);
    if (result != nullptr) *result = r;
    if (argErr != nullptr) *argErr = failing;
    return hr;
}

HRESULT Host::callById(DispId id, const std::vector<Variant>& args, Variant* result, std::uint32_t* argErr) {
    if (!control_) return E_UNEXPECTED;
    Variant r;
    std::uint32_t failing = 0;
    ExcepInfo excep;
    const HRESULT hr = invokeMethod(control_.get(), id, args, &r, &failing, &excep);
    out_.call("#" + std::to_string(id), hr, r, failing, excep.description);
    if (result != nullptr) *result = r;
    if (argErr != nullptr) *argErr = failing;
    return hr;
}

const MemberDesc* Host::method(const std::string& name) const {
    if (!control_) return nullptr;
    const std::u16string wide = fromUtf8(name);
    DispId id = DISPID_UNKNOWN;
    return succeeded(control_->GetIDsOfNames(&wide, 1, &id)) ? method(id) : nullptr;
}

const MemberDesc* Host::method(DispId id) const {
    return control_ ? findMember(methodDesc_, id) : nullptr;
}

HRESULT Host::pumpUntil(const std::function<bool()>& done, std::uint32_t ms) {
    return queue_->RunModalLoop(done, 0, ms);
}

void Host::startTimeout(std::uint32_t ms) {
    timedOut_ = false;
    limit_.reset();
    if (ms == 0) return;
    limit_.emplace(Ovix::Platform::tickCount(), ms);
    queue_->SetTimer(hwnd_, kTimeoutTimer, ms);
}

void Host::stopTimeout() {
    limit_.reset();
    queue_->KillTimer(hwnd_, kTimeoutTimer);
}

std::optional<std::uint32_t> Host::timeLeft() const {
    if (!limit_) return std::nullopt;
    const std::uint32_t passed = Ovix::Platform::tickCount() - limit_->first;
    return passed >= limit_->second ? 0 : limit_->second - passed;
}

void Host::clearQuit() {
    Message m;
    while (queue_->PeekMessage(&m, 0, false) == S_OK && m.message == WM_QUIT) queue_->PeekMessage(&m, 0, true);
}

bool Host::release() {
    if (connectionPoint_) {
        connectionPoint_->Unadvise(cookie_);
        connectionPoint_.reset();
    }
    if (control_) {
        if (auto withSite = control_.as<IObjectWithSite>()) withSite->SetSite(nullptr);
        control_.reset();
    }
    methodDesc_ = TypeDesc();
    site_->clear();
    return loader_ ? loader_->freeUnusedLibraries() == 0 : true;
}

}  // namespace LoginCtlHost
