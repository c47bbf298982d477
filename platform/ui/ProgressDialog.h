#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/com/Object.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiServices.h"

// The progress dialog's behaviour without a screen: its state (title,
// status, range, position, which buttons are enabled, whether it runs), the
// modal loop, and the user's actions. The terminal and the recording UI
// services show and observe it through hooks.

namespace Ovix::Ui {

class ProgressDialog final : public Com::Object<IProgressDialog> {
public:
    struct Hooks {
        // Every call and user action, as a record.
        std::function<void(const UiCall&)> record;
        // After every change of state, and when the loop starts and ends.
        std::function<void(ProgressDialog&)> changed;
    };
    enum class Key { Enter, Escape };

    ProgressDialog(Com::ComPtr<IMessageQueue> queue, Hwnd owner, std::uint32_t cancelMessage, Hooks hooks);

    HRESULT SetTitle(const std::u16string& title) override;
    HRESULT SetStatus(const std::u16string& status) override;
    HRESULT SetRange(std::int32_t low, std::int32_t high) override;
    HRESULT SetPos(std::int32_t pos) override;
    HRESULT EnableOk(bool enable) override;
    HRESULT EnableCancel(bool enable) override;
    HRESULT RunModal(std::int32_t* result) override;
    HRESULT End(std::int32_t result) override;

    // The user's actions (UI thread). A press on a disabled button, or while
    // the dialog is not running, does nothing; the close box works whenever
    // the dialog runs, like Cancel. Keys do nothing.
    void pressOk();
    void pressCancel();
    void pressClose();
    void pressKey(Key key);

    const std::u16string& title() const { return title_; }
    const std::u16string& status() const { return status_; }
    std::int32_t low() const { return low_; }
    std::int32_t high() const { return high_; }
    std::int32_t pos() const { return pos_; }
    bool okEnabled() const { return okEnabled_; }
    bool cancelEnabled() const { return cancelEnabled_; }
    // Open, and not yet told to end.
    bool running() const { return running_ && !ended_; }
    // Position as a percentage of the range, 0 to 100.
    int percent() const;

private:
    void record(UiCall call);
    void changed();
    void cancelFromUser(const char* button);

    Com::ComPtr<IMessageQueue> queue_;
    Hwnd owner_;
    std::uint32_t cancelMessage_;
    Hooks hooks_;
    std::u16string title_;
    std::u16string status_;
    std::int32_t low_ = 0;
    std::int32_t high_ = 100;
    std::int32_t pos_ = 0;
    bool okEnabled_ = true;
    bool cancelEnabled_ = true;
    bool running_ = false;
    bool ended_ = false;
    std::int32_t result_ = 0;
};

}  // namespace Ovix::Ui
