#include "platform/ui/TerminalUi.h"

#include <cstdio>

#include <unistd.h>

#include "platform/ui/ProgressDialog.h"

namespace Ovix::Ui {

using Com::ComPtr;
using Com::E_POINTER;
using Com::S_FALSE;
using Com::S_OK;
using Com::toUtf8;

std::string formatProgressBar(int percent, std::string_view status, int width) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (width < 1) width = 1;
  const int filled = percent * width / 100;
  std::string out = "[";
  out.append(static_cast<std::size_t>(filled), '#');
  out.append(static_cast<std::size_t>(width - filled), '-');
  char pct[8];
  std::snprintf(pct, sizeof pct, "] %3d%%", percent);
  out += pct;
  if (!status.empty()) {
    out += ' ';
    out += status;
  }
  return out;
}

namespace {

class TerminalUi final : public Com::Object<IUiServices> {
 public:
  TerminalUi(ComPtr<IMessageQueue> queue, TerminalUiOptions options)
      : queue_(std::move(queue)), options_(std::move(options)) {
    barIsTerminal_ = options_.barStream != nullptr && ::isatty(::fileno(options_.barStream)) == 1;
  }

  ~TerminalUi() override {
    // A bar still on the screen gets its line ended.
    if (barIsTerminal_ && drawn_) {
      std::fputc('\n', options_.barStream);
      std::fflush(options_.barStream);
    }
  }

  HRESULT MessageBox(const std::u16string& title, const std::u16string& text, std::uint32_t flags,
                     std::int32_t* result) override {
    if (result == nullptr) return E_POINTER;
    const std::uint32_t buttons = flags & 0x0F;
    *result = buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
    report(UiCall{"messageBox",
                  {{"title", toUtf8(title)},
                   {"text", toUtf8(text)},
                   {"icon", std::string(messageBoxIconName(flags))},
                   {"buttons", std::string(messageBoxButtonsName(flags))},
                   {"result", dialogResultName(*result)}}},
           true);
    return S_OK;
  }

  HRESULT OpenFileDialog(const std::u16string& filter, std::uint32_t flags,
                         std::u16string* path) override {
    if (path == nullptr) return E_POINTER;
    const bool chosen = options_.fileDialogAnswer.has_value();
    if (chosen) *path = *options_.fileDialogAnswer;
    UiCall call{"fileDialog",
                {{"filter", toUtf8(filter)}, {"flags", std::int64_t{flags}}, {"chosen", chosen}}};
    if (chosen) call.fields.push_back({"path", toUtf8(*path)});
    report(call, false);
    return chosen ? S_OK : S_FALSE;
  }

  HRESULT CreateProgressDialog(Hwnd owner, std::uint32_t cancelMessage,
                               IProgressDialog** out) override {
    if (out == nullptr) return E_POINTER;
    // The dialog keeps the services alive: it may outlive the host's
    // reference to them.
    ComPtr<TerminalUi> self(this);
    ProgressDialog::Hooks hooks;
    hooks.record = [self](const UiCall& c) { self->report(c, false); };
    hooks.changed = [self](ProgressDialog& d) { self->onChanged(d); };
    *out = Com::make<ProgressDialog>(queue_, owner, cancelMessage, std::move(hooks)).detach();
    return S_OK;
  }

 private:
  void report(const UiCall& call, bool isMessageBox) {
    clearBar();
    if (options_.listener) {
      options_.listener(call);
    } else if (isMessageBox) {
      std::fprintf(stderr, "%s: %s\n", call.field("title").c_str(), call.field("text").c_str());
    }
    drawBar();
  }

  void onChanged(ProgressDialog& d) {
    if (d.running()) {
      bar_ = formatProgressBar(d.percent(), toUtf8(d.status()));
      barShown_ = true;
      drawBar();
      if (options_.pressOkWhenEnabled && d.okEnabled()) d.pressOk();
    } else if (barShown_) {
      drawBar();
      if (barIsTerminal_) {
        std::fputc('\n', options_.barStream);
        std::fflush(options_.barStream);
      }
      barShown_ = false;
      drawn_ = false;
    }
  }

  void drawBar() {
    if (!barIsTerminal_ || !barShown_) return;
    std::fprintf(options_.barStream, "\r\x1b[K%s", bar_.c_str());
    std::fflush(options_.barStream);
    drawn_ = true;
  }

  void clearBar() {
    if (!barIsTerminal_ || !drawn_) return;
    std::fputs("\r\x1b[K", options_.barStream);
    std::fflush(options_.barStream);
    drawn_ = false;
  }

  ComPtr<IMessageQueue> queue_;
  TerminalUiOptions options_;
  bool barIsTerminal_ = false;
  bool barShown_ = false;
  bool drawn_ = false;
  std::string bar_;
};

}  // namespace

ComPtr<IUiServices> createTerminalUi(ComPtr<IMessageQueue> queue, TerminalUiOptions options) {
  return Com::make<TerminalUi>(std::move(queue), std::move(options));
}

}  // namespace Ovix::Ui
