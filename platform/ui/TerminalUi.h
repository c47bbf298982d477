#pragma once
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/Object.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiServices.h"

// UI services for a terminal program that runs unattended:
// - a message box is reported (to the listener, else as "title: text" on
//   standard error) and answered with its first button at once;
// - the file dialog answers the path it was configured with, or cancels;
// - the progress dialog is a progress bar with a percentage and the status
//   text, drawn on a stream (standard error unless told otherwise) only when
//   that stream is a terminal, its line ended when the UI goes; when OK
//   becomes enabled while it runs, OK is pressed (optional).

namespace Ovix::Ui {

struct TerminalUiOptions {
    std::optional<std::u16string> fileDialogAnswer;  // none: cancel
    bool pressOkWhenEnabled = true;
    std::FILE* barStream = stderr;
    // Every UI call, as a record (called with the bar cleared).
    std::function<void(const UiCall&)> listener;
};

Com::ComPtr<IUiServices> createTerminalUi(Com::ComPtr<IMessageQueue> queue, TerminalUiOptions options);

// One line of the progress bar: "[#####---------------]  25% status", the
// bar width cells wide.
std::string formatProgressBar(int percent, std::string_view status, int width = 30);

}  // namespace Ovix::Ui
