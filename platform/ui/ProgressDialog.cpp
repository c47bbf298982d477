#include "platform/ui/ProgressDialog.h"

namespace Ovix::Ui {

using Com::E_ABORT;
using Com::E_POINTER;
using Com::E_UNEXPECTED;
using Com::S_OK;
using Com::toUtf8;

ProgressDialog::ProgressDialog(Com::ComPtr<IMessageQueue> queue, Hwnd owner, std::uint32_t cancelMessage, Hooks hooks)
    : queue_(std::move(queue)), owner_(owner), cancelMessage_(cancelMessage), hooks_(std::move(hooks)) {
    record(UiCall{"progress.create", {{"owner", std::int64_t{owner}}, {"cancelMessage", std::int64_t{cancelMessage}}}});
}

void ProgressDialog::record(UiCall call) {
    if (hooks_.record) hooks_.record(call);
}

void ProgressDialog::changed() {
    if (hooks_.changed) hooks_.changed(*this);
}

HRESULT ProgressDialog::SetTitle(const std::u16string& title) {
    title_ = title;
    record(UiCall{"progress.title", {{"text", toUtf8(title)}}});
    changed();
    return S_OK;
}

HRESULT ProgressDialog::SetStatus(const std::u16string& status) {
    status_ = status;
    record(UiCall{"progress.status", {{"text", toUtf8(status)}}});
    changed();
    return S_OK;
}

HRESULT ProgressDialog::SetRange(std::int32_t low, std::int32_t high) {
    low_ = low;
    high_ = high;
    record(UiCall{"progress.range", {{"low", std::int64_t{low}}, {"high", std::int64_t{high}}}});
    changed();
    return S_OK;
}

HRESULT ProgressDialog::SetPos(std::int32_t pos) {
    pos_ = pos;
    record(UiCall{"progress.pos", {{"pos", std::int64_t{pos}}}});
    changed();
    return S_OK;
}

HRESULT ProgressDialog::EnableOk(bool enable) {
    okEnabled_ = enable;
    record(UiCall{"progress.ok", {{"enabled", enable}}});
    changed();
    return S_OK;
}

HRESULT ProgressDialog::EnableCancel(bool enable) {
    cancelEnabled_ = enable;
    record(UiCall{"progress.cancel", {{"enabled", enable}}});
    changed();
    return S_OK;
}

HRESULT ProgressDialog::RunModal(std::int32_t* result) {
    if (result == nullptr) return E_POINTER;
    *result = IDCANCEL;
    if (running_) return E_UNEXPECTED;
    // Stay alive while the loop runs, whatever the handlers release.
    Com::ComPtr<ProgressDialog> self(this);
    running_ = true;
    ended_ = false;
    result_ = IDCANCEL;
    record(UiCall{"progress.run", {}});
    changed();
    const HRESULT hr = queue_->RunModalLoop([this] { return ended_; }, 0, kInfinite);
    running_ = false;
    *result = hr == E_ABORT ? IDCANCEL : result_;
    record(UiCall{"progress.end", {{"result", dialogResultName(*result)}}});
    changed();
    return hr == E_ABORT ? E_ABORT : S_OK;
}

HRESULT ProgressDialog::End(std::int32_t result) {
    if (running_ && !ended_) {
        ended_ = true;
        result_ = result;
    }
    return S_OK;
}

void ProgressDialog::pressOk() {
    const bool accepted = running_ && !ended_ && okEnabled_;
    record(UiCall{"progress.press", {{"button", std::string("ok")}, {"accepted", accepted}}});
    if (accepted) End(IDOK);
}

void ProgressDialog::cancelFromUser(const char* button) {
    record(UiCall{"progress.press", {{"button", std::string(button)}, {"accepted", true}}});
    queue_->PostMessage(owner_, cancelMessage_, 0, 0);
    End(IDCANCEL);
}

void ProgressDialog::pressCancel() {
    if (running_ && !ended_ && cancelEnabled_) {
        cancelFromUser("cancel");
        return;
    }
    record(UiCall{"progress.press", {{"button", std::string("cancel")}, {"accepted", false}}});
}

void ProgressDialog::pressClose() {
    if (running_ && !ended_) {
        cancelFromUser("close");
        return;
    }
    record(UiCall{"progress.press", {{"button", std::string("close")}, {"accepted", false}}});
}

void ProgressDialog::pressKey(Key key) {
    record(UiCall{"progress.key", {{"key", std::string(key == Key::Enter ? "enter" : "escape")}, {"accepted", false}}});
}

int ProgressDialog::percent() const {
    if (high_ <= low_) return 0;
    const std::int64_t p = std::int64_t{pos_} - low_;
    const std::int64_t span = std::int64_t{high_} - low_;
    if (p <= 0) return 0;
    if (p >= span) return 100;
    return static_cast<int>(p * 100 / span);
}

}  // namespace Ovix::Ui
