#pragma once
// The remote upgrade's progress dialog: the control's state of the dialog
// (title, status, range, position) applied to a progress dialog of the host's
// UI services. Opened, it shows "Remote Site Upgrade " and "Send Setup
// File..." unless told otherwise, with OK disabled and Cancel enabled; its
// Cancel button and close box post WM_UPGRADE_CANCEL to the owner window.
// Enter and Escape do nothing. User-interface thread only.

#include <cstdint>
#include <string>

#include "platform/com/Base.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiServices.h"

namespace Ovix {

class ProgressDlg {
public:
    static constexpr const char16_t* kDefaultTitle = u"Remote Site Upgrade ";
    static constexpr const char16_t* kDefaultStatus = u"Send Setup File...";
    static constexpr const char16_t* kUpgradingStatus = u"Upgrading...";
    static constexpr const char16_t* kSucceededStatus = u"Upgrade Succeeded";

    // owner: the control's window, which receives WM_UPGRADE_CANCEL.
    ProgressDlg(Com::ComPtr<Ui::IUiServices> ui, Ui::Hwnd owner);
    ~ProgressDlg();
    ProgressDlg(const ProgressDlg&) = delete;
    ProgressDlg& operator=(const ProgressDlg&) = delete;

    void setRange(std::int32_t low, std::int32_t high);
    void setPos(std::int32_t pos);
    void setTitle(const std::u16string& title);
    void setStatus(const std::u16string& status);
    // "Upgrading..." with Cancel disabled.
    void showUpgrading();
    // "Upgrade Succeeded" with OK enabled.
    void showSucceeded();
    void enableCancel();

    // Applies the initial state and runs the dialog modally; the button that
    // ended it (IDOK, IDCANCEL), IDCANCEL when no dialog could be made.
    std::int32_t doModal();
    // Ends a running dialog with result.
    void end(std::int32_t result);
    bool isOpen() const { return open_; }

private:
    bool ensureDialog();

    Com::ComPtr<Ui::IUiServices> ui_;
    Ui::Hwnd owner_;
    Com::ComPtr<Ui::IProgressDialog> dialog_;
    std::u16string title_;
    std::u16string status_;
    std::int32_t pos_ = 0;
    std::int32_t low_ = 0;
    std::int32_t high_ = 100;
    bool open_ = false;
};

}  // namespace Ovix
