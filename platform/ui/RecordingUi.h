#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Object.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/ProgressDialog.h"
#include "platform/ui/UiServices.h"

// UI services for tests and scripted hosts: every call is recorded, and the
// answers come from a script.
// - Message boxes take the next queued answer (default IDOK); an answer may
//   first keep the modal loop running for a while, so messages posted in
//   the meantime are handled inside the box, as with a user who reads it.
// - The file dialog takes the next queued answer (default: cancel).
// - Progress dialogs follow rules: "when <field> reaches <value>, press
//   <button>". A rule is looked at while a dialog runs, in the order given;
//   once its condition held, the press is made as soon as the button takes
//   it (a user who sees "done" clicks OK once OK is enabled), and the rule
//   is used up. Keys are pressed at once.

namespace Ovix::Ui {

class RecordingUi final : public Com::Object<IUiServices> {
 public:
  struct BoxAnswer {
    std::int32_t result = IDOK;
    std::uint32_t pumpMs = 0;  // keep the modal loop running this long first
  };
  struct FileAnswer {
    std::optional<std::u16string> path;  // none: cancel
    std::uint32_t pumpMs = 0;
  };
  enum class Field {
    Open,    // the dialog starts running
    Title,   // title equals text
    Status,  // status equals text
    Pos,     // position >= number
    Ok,      // OK enabled == (number != 0)
    Cancel   // Cancel enabled == (number != 0)
  };
  enum class Action { PressOk, PressCancel, PressClose, KeyEnter, KeyEscape };
  struct Rule {
    Field field = Field::Open;
    std::string text;  // UTF-8
    std::int64_t number = 0;
    Action action = Action::PressOk;
    bool armed = false;  // the condition held; waiting for the button
  };

  explicit RecordingUi(Com::ComPtr<IMessageQueue> queue);

  void queueMessageBoxAnswer(BoxAnswer a) { s_->boxAnswers.push_back(a); }
  void queueFileAnswer(FileAnswer a) { s_->fileAnswers.push_back(std::move(a)); }
  void addRule(Rule r) { s_->rules.push_back(std::move(r)); }
  // Called for every record as it is made.
  void setListener(std::function<void(const UiCall&)> l) { s_->listener = std::move(l); }

  // The calls kept: from the number firstCall() on (the first call recorded
  // is number 0). A host that reads them says which it no longer needs.
  const std::deque<UiCall>& calls() const { return s_->calls; }
  std::size_t firstCall() const { return s_->firstCall; }
  // The number of calls recorded so far.
  std::size_t callCount() const { return s_->firstCall + s_->calls.size(); }
  // The call of number n (firstCall() <= n < callCount()).
  const UiCall& call(std::size_t n) const { return s_->calls[n - s_->firstCall]; }
  void forgetCallsBefore(std::size_t n);
  // Of the calls kept.
  std::size_t count(std::string_view ui) const;
  // The most recently created progress dialog, for pressing its buttons.
  Com::ComPtr<ProgressDialog> lastProgressDialog() const { return lastDialog_; }
  std::size_t pendingRules() const { return s_->rules.size(); }

  HRESULT MessageBox(const std::u16string& title, const std::u16string& text, std::uint32_t flags,
                     std::int32_t* result) override;
  HRESULT OpenFileDialog(const std::u16string& filter, std::uint32_t flags,
                         std::u16string* path) override;
  HRESULT CreateProgressDialog(Hwnd owner, std::uint32_t cancelMessage,
                               IProgressDialog** out) override;

 private:
  // Shared with the dialogs this object made, which may outlive it.
  struct State {
    Com::ComPtr<IMessageQueue> queue;
    std::deque<BoxAnswer> boxAnswers;
    std::deque<FileAnswer> fileAnswers;
    std::vector<Rule> rules;
    std::function<void(const UiCall&)> listener;
    std::deque<UiCall> calls;
    std::size_t firstCall = 0;
    bool applying = false;

    void record(const UiCall& call);
    void applyRules(ProgressDialog& d);
    void pump(std::uint32_t ms);
  };

  std::shared_ptr<State> s_;
  Com::ComPtr<ProgressDialog> lastDialog_;
};

}  // namespace Ovix::Ui
