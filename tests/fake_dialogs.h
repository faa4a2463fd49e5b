#pragma once

// A scripted stand-in for the window's dialogs: pickers and questions give
// the answers queued for them, in order, and everything asked is recorded,
// so no test ever waits on a modal box.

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

  // The next question about unsaved changes answers `answer`.
  void AnswerUnsaved(UnsavedAnswer answer) { unsavedAnswers_.push_back(answer); }
  // The next question about replacing a layout file answers `replace`.
  void AnswerReplace(bool replace) { replaceAnswers_.push_back(replace); }
  // The next question about writing a disk that may be no floppy answers `write`.
  void AnswerWriteDisk(bool write) { diskAnswers_.push_back(write); }
  // The next question about damage to the disk answers `answer`.
  void AnswerDamage(DamageAnswer answer) { damageAnswers_.push_back(answer); }

  std::optional<PickedFile> ShowOpen(const QString& filter, const QString& folder) override {
    Folders.push_back(folder);
    return Answer({FileForm::Open, filter});
  }
  std::optional<PickedFile> ShowSave(const QString& filter, const QString& folder) override {
    Folders.push_back(folder);
    return Answer({FileForm::Save, filter});
  }
  // Unscripted, the changes go, as they did before the window asked: a
  // test that means the question scripts its answer and counts the asking.
  UnsavedAnswer AskUnsaved() override {
    ++UnsavedQuestions;
    return Next(unsavedAnswers_, UnsavedAnswer::Discard);
  }
  // Unscripted, the file is replaced, as it was before the window asked.
  bool AskReplace(const QString& path) override {
    ReplaceQuestions.push_back(path);
    return Next(replaceAnswers_, true);
  }
  // Unscripted, the disk is not written: the safe answer.
  bool AskWriteDisk(const QString& facts) override {
    DiskQuestions.push_back(facts);
    return Next(diskAnswers_, false);
  }
  // Unscripted, the image is written, as it was before the window asked:
  // a test that means the question scripts its answer.
  DamageAnswer AskDamage(const QString& what, bool canKeepBlock) override {
    DamageQuestions.push_back({what, canKeepBlock});
    if (OnDamageQuestion) OnDamageQuestion();
    return Next(damageAnswers_, DamageAnswer::CreateAnyway);
  }
  void ShowMessage(const Message& message) override {
    Messages.push_back(message);
    if (OnMessage) OnMessage(message);
  }

  std::vector<Request> Requests;
  // The folder each picker was asked to open in, in the order of Requests.
  std::vector<QString> Folders;
  std::vector<Message> Messages;
  int UnsavedQuestions = 0;
  std::vector<QString> ReplaceQuestions;  // the path each question named
  std::vector<QString> DiskQuestions;     // the facts each question about a disk told
  struct DamageQuestion {
    QString What;
    bool CanKeepBlock = false;
    friend bool operator==(const DamageQuestion&, const DamageQuestion&) = default;
  };
  std::vector<DamageQuestion> DamageQuestions;  // each question about damage, as asked
  // Called as each question about damage is asked, while the box would be open.
  std::function<void()> OnDamageQuestion;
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

  template <typename T>
  static T Next(std::deque<T>& answers, T unscripted) {
    if (answers.empty()) return unscripted;
    const T answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::deque<std::optional<PickedFile>> answers_;
  std::deque<UnsavedAnswer> unsavedAnswers_;
  std::deque<bool> replaceAnswers_;
  std::deque<bool> diskAnswers_;
  std::deque<DamageAnswer> damageAnswers_;
};

}  // namespace sectorsmith
