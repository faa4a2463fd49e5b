#pragma once

// A scripted stand-in for the window's dialogs: pickers give the answers
// queued for them, in order, and everything asked is recorded, so no test
// ever waits on a modal box.

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "window/dialogs.h"

namespace sectorsmith {

class FakeDialogs final : public Dialogs {
 public:
  struct Request {
    FileForm Form;
    QString Filter;
    friend bool operator==(const Request&, const Request&) = default;
  };

  // The next picker shown answers with `file`.
  void Pick(PickedFile file) { answers_.push_back(std::move(file)); }
  // The next picker shown is cancelled.
  void Cancel() { answers_.push_back(std::nullopt); }

  std::optional<PickedFile> ShowOpen(const QString& filter) override {
    return Answer({FileForm::Open, filter});
  }
  std::optional<PickedFile> ShowSave(const QString& filter) override {
    return Answer({FileForm::Save, filter});
  }
  void ShowMessage(const Message& message) override {
    Messages.push_back(message);
    if (OnMessage) OnMessage(message);
  }

  std::vector<Request> Requests;
  std::vector<Message> Messages;
  // Called as each message is shown, while the box would be open.
  std::function<void(const Message&)> OnMessage;
  // Pickers shown with no answer queued; each counts as a cancel.
  int Unscripted = 0;

 private:
  std::optional<PickedFile> Answer(Request request) {
    Requests.push_back(std::move(request));
    if (answers_.empty()) {
      ++Unscripted;
      return std::nullopt;
    }
    std::optional<PickedFile> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

  std::deque<std::optional<PickedFile>> answers_;
};

}  // namespace sectorsmith
