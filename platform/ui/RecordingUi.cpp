#include "platform/ui/RecordingUi.h"

namespace Ovix::Ui {

using Com::E_POINTER;
using Com::S_FALSE;
using Com::S_OK;
using Com::toUtf8;

RecordingUi::RecordingUi(Com::ComPtr<IMessageQueue> queue) : s_(std::make_shared<State>()) {
    s_->queue = std::move(queue);
}

void RecordingUi::State::record(const UiCall& call) {
    calls.push_back(call);
    if (listener) listener(call);
}

void RecordingUi::State::pump(std::uint32_t ms) {
    if (ms != 0 && queue) queue->RunModalLoop({}, 0, ms);
}

void RecordingUi::State::applyRules(ProgressDialog& d) {
    // A press may change the dialog again; rules are looked at once per
    // change, from the outermost change only.
    if (applying || !d.running()) return;
    applying = true;
    for (auto it = rules.begin(); it != rules.end();) {
        if (!it->armed) {
            switch (it->field) {
            case Field::Open:
                it->armed = true;
                break;
            case Field::Title:
                it->armed = toUtf8(d.title()) == it->text;
                break;
            case Field::Status:
                it->armed = toUtf8(d.status()) == it->text;
                break;
            case Field::Pos:
                it->armed = d.pos() >= it->number;
                break;
            case Field::Ok:
                it->armed = d.okEnabled() == (it->number != 0);
                break;
            case Field::Cancel:
                it->armed = d.cancelEnabled() == (it->number != 0);
                break;
            }
        }
        bool ready = it->armed;
        switch (it->action) {
        case Action::PressOk:
            ready = ready && d.okEnabled();
            break;
        case Action::PressCancel:
            ready = ready && d.cancelEnabled();
            break;
        default:
            break;
        }
        if (!ready) {
            ++it;
            continue;
        }
        const Action action = it->action;
        it = rules.erase(it);
        switch (action) {
        case Action::PressOk:
            d.pressOk();
            break;
        case Action::PressCancel:
            d.pressCancel();
            break;
        case Action::PressClose:
            d.pressClose();
            break;
        case Action::KeyEnter:
            d.pressKey(ProgressDialog::Key::Enter);
            break;
        case Action::KeyEscape:
            d.pressKey(ProgressDialog::Key::Escape);
            break;
        }
        if (!d.running()) break;
    }
    applying = false;
}

void RecordingUi::forgetCallsBefore(std::size_t n) {
    for (; s_->firstCall < n && !s_->calls.empty(); ++s_->firstCall) s_->calls.pop_front();
}

std::size_t RecordingUi::count(std::string_view ui) const {
    std::size_t n = 0;
    for (const UiCall& c : s_->calls)
        if (c.ui == ui) ++n;
    return n;
}

HRESULT RecordingUi::MessageBox(const std::u16string& title, const std::u16string& text, std::uint32_t flags,
                                std::int32_t* result) {
    if (result == nullptr) return E_POINTER;
    BoxAnswer a;
    if (!s_->boxAnswers.empty()) {
        a = s_->boxAnswers.front();
        s_->boxAnswers.pop_front();
    }
    auto keep = s_;  // the pump may release this object
    // Recorded when shown; what happens while it is open comes after it.
    keep->record(UiCall{"messageBox",
                        {{"title", toUtf8(title)},
                         {"text", toUtf8(text)},
                         {"icon", std::string(messageBoxIconName(flags))},
                         {"buttons", std::string(messageBoxButtonsName(flags))},
                         {"result", dialogResultName(a.result)}}});
    keep->pump(a.pumpMs);
    *result = a.result;
    return S_OK;
}

HRESULT RecordingUi::OpenFileDialog(const std::u16string& filter, std::uint32_t flags, std::u16string* path) {
    if (path == nullptr) return E_POINTER;
    FileAnswer a;
    if (!s_->fileAnswers.empty()) {
        a = std::move(s_->fileAnswers.front());
        s_->fileAnswers.pop_front();
    }
    auto keep = s_;
    UiCall call{"fileDialog",
                {{"filter", toUtf8(filter)}, {"flags", std::int64_t{flags}}, {"chosen", a.path.has_value()}}};
    if (a.path) {
        *path = *a.path;
        call.fields.push_back({"path", toUtf8(*a.path)});
    }
    keep->record(call);
    keep->pump(a.pumpMs);
    return a.path ? S_OK : S_FALSE;
}

HRESULT RecordingUi::CreateProgressDialog(Hwnd owner, std::uint32_t cancelMessage, IProgressDialog** out) {
    if (out == nullptr) return E_POINTER;
    ProgressDialog::Hooks hooks;
    std::shared_ptr<State> s = s_;
    hooks.record = [s](const UiCall& c) { s->record(c); };
    hooks.changed = [s](ProgressDialog& d) { s->applyRules(d); };
    lastDialog_ = Com::make<ProgressDialog>(s_->queue, owner, cancelMessage, std::move(hooks));
    *out = Com::ComPtr<ProgressDialog>(lastDialog_).detach();
    return S_OK;
}

}  // namespace Ovix::Ui
