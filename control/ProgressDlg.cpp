/*
 * Keeps the dialog's title, status, range and position in fields and forwards each change to the
 * host's progress dialog only while doModal runs it. The dialog is made on the first doModal
 * through the UI services, with WM_UPGRADE_CANCEL as the message it sends the owner.
 * showUpgrading, showSucceeded, enableCancel and end act on any dialog that exists, whether or not
 * it is running.
 */
#include "control/ProgressDlg.h"

#include "control/LoginClientMessages.h"

namespace Ovix {

ProgressDlg::ProgressDlg(Com::ComPtr<Ui::IUiServices> ui, Ui::Hwnd owner) : ui_(std::move(ui)), owner_(owner) {}

ProgressDlg::~ProgressDlg() = default;

// An existing dialog is reused. A failed create or a null result leaves dialog_ empty, so the next
// doModal tries again.
bool ProgressDlg::ensureDialog() {
    if (dialog_) return true;
    if (!ui_) return false;
    Ui::IProgressDialog* dialog = nullptr;
    if (ui_->CreateProgressDialog(owner_, WM_UPGRADE_CANCEL, &dialog) != Com::S_OK || dialog == nullptr) return false;
    dialog_ = Com::ComPtr<Ui::IProgressDialog>::adopt(dialog);
    return true;
}

void ProgressDlg::setRange(std::int32_t low, std::int32_t high) {
    low_ = low;
    high_ = high;
    if (open_ && dialog_) dialog_->SetRange(low, high);
}

void ProgressDlg::setPos(std::int32_t pos) {
    pos_ = pos;
    if (open_ && dialog_) dialog_->SetPos(pos);
}

void ProgressDlg::setTitle(const std::u16string& title) {
    title_ = title;
    if (open_ && dialog_) dialog_->SetTitle(title);
}

void ProgressDlg::setStatus(const std::u16string& status) {
    status_ = status;
    if (open_ && dialog_) dialog_->SetStatus(status);
}

void ProgressDlg::showUpgrading() {
    if (!dialog_) return;
    dialog_->SetStatus(kUpgradingStatus);
    dialog_->EnableCancel(false);
}

void ProgressDlg::showSucceeded() {
    if (!dialog_) return;
    dialog_->SetStatus(kSucceededStatus);
    dialog_->EnableOk(true);
}

void ProgressDlg::enableCancel() {
    if (dialog_) dialog_->EnableCancel(true);
}

std::int32_t ProgressDlg::doModal() {
    if (!ensureDialog()) return Ui::IDCANCEL;
    // Empty fields take the defaults, and the defaults stay in the fields for later runs.
    if (title_.empty()) title_ = kDefaultTitle;
    if (status_.empty()) status_ = kDefaultStatus;
    dialog_->SetTitle(title_);
    dialog_->SetStatus(status_);
    dialog_->EnableOk(false);
    dialog_->EnableCancel(true);
    dialog_->SetRange(low_, high_);
    dialog_->SetPos(pos_);
    // This is set only after the initial state is applied, so setters called from inside the modal
    // loop reach the dialog.
    open_ = true;
    std::int32_t result = Ui::IDCANCEL;
    // A failing RunModal that left result at 0 gives IDCANCEL. A failure with a nonzero result
    // keeps that result.
    if (dialog_->RunModal(&result) != Com::S_OK && result == 0) result = Ui::IDCANCEL;
    open_ = false;
    return result;
}

void ProgressDlg::end(std::int32_t result) {
    if (dialog_) dialog_->End(result);
}

}  // namespace Ovix
