#pragma once

// A scripted stand-in for the window's dialogs: pickers and questions give
// the answers queued for them, in order, and everything asked is recorded,
// so no test ever waits on a modal box.

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "window/dialogs/dialogs.h"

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

  // The next list of records not placed answers `answer`.
  void AnswerHeld(HeldAnswer answer) { heldAnswers_.push_back(answer); }
  // The next folder picker chooses `folder`, or is cancelled for nothing.
  void PickFolder(std::optional<QString> folder) { folderAnswers_.push_back(std::move(folder)); }
  // The next list of matches is ended with `rows` ticked, or cancelled for nothing.
  void AnswerMatches(std::optional<QList<int>> rows) {
    matchAnswers_.push_back([rows](const QList<FoundMatch>&) { return rows; });
  }
  // The next list of matches is ended as it opens: every row that can be
  // ticked is.
  void TakeMatchesAsShown() {
    matchAnswers_.push_back([](const QList<FoundMatch>& matches) {
      QList<int> rows;
      for (int row = 0; row < matches.size(); ++row) {
        if (matches[row].Takeable()) rows << row;
      }
      return std::optional<QList<int>>(rows);
    });
  }
  // The next question before Create writes without the records not placed answers `create`.
  void AnswerCreateWithHeld(bool create) { createHeldAnswers_.push_back(create); }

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
  // Unscripted, the list is closed, as Escape closes it.
  HeldAnswer ShowHeld(const QString& notes, const QList<HeldLine>& records) override {
    HeldShown.push_back({notes, records});
    return Next(heldAnswers_, HeldAnswer{});
  }
  // Unscripted, the picker is cancelled.
  std::optional<QString> ShowFolder(const QString& folder) override {
    FolderStarts.push_back(folder);
    return Next(folderAnswers_, std::optional<QString>());
  }
  // Unscripted, the list is cancelled.
  std::optional<QList<int>> ChooseMatches(const QString& folder, const QString& note,
                                          const QList<FoundMatch>& matches) override {
    MatchesShown.push_back({folder, note, matches});
    if (matchAnswers_.empty()) return std::nullopt;
    const auto answer = std::move(matchAnswers_.front());
    matchAnswers_.pop_front();
    return answer(matches);
  }
  // Unscripted, Create is cancelled: the default.
  bool AskCreateWithHeld(const QString& records) override {
    CreateHeldQuestions.push_back(records);
    return Next(createHeldAnswers_, false);
  }
  // The next format choice answers `format`, or is cancelled for nothing.
  void AnswerFormat(std::optional<DiskFormat> format) { formatAnswers_.push_back(format); }
  // Unscripted, the choice is cancelled.
  std::optional<DiskFormat> ChooseFormat(const DiskFormat& current) override {
    FormatStarts.push_back(current);
    return Next(formatAnswers_, std::optional<DiskFormat>());
  }
  // The next picker of files to put answers `files` (empty: cancelled).
  void PickPutFiles(QStringList files) { putFileAnswers_.push_back(std::move(files)); }
  // The next picker of a folder to put chooses `folder`, or is cancelled for nothing.
  void PickPutFolder(std::optional<QString> folder) {
    putFolderAnswers_.push_back(std::move(folder));
  }
  // The next choice of a folder to move into answers `folder`, or is cancelled for nothing.
  void AnswerTargetFolder(std::optional<QString> folder) {
    targetAnswers_.push_back(std::move(folder));
  }
  // Unscripted, each is cancelled.
  QStringList ShowPutFiles(const QString& folder) override {
    PutStarts.push_back(folder);
    return Next(putFileAnswers_, QStringList());
  }
  std::optional<QString> ShowPutFolder(const QString& folder) override {
    PutStarts.push_back(folder);
    return Next(putFolderAnswers_, std::optional<QString>());
  }
  std::optional<QString> ChooseTargetFolder(const QStringList& folders,
                                            const QString& current) override {
    TargetChoices.push_back({folders, current});
    return Next(targetAnswers_, std::optional<QString>());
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
  struct HeldList {
    QString Notes;
    QList<HeldLine> Records;
  };
  std::vector<HeldList> HeldShown;    // each list of records not placed, as shown
  std::vector<QString> FolderStarts;  // the folder each folder picker opened in
  struct MatchList {
    QString Folder;
    QString Note;
    QList<FoundMatch> Matches;
  };
  std::vector<MatchList> MatchesShown;       // each list of matches, as shown
  std::vector<QString> CreateHeldQuestions;  // the records each question before Create named
  std::vector<DiskFormat> FormatStarts;      // the format each format choice started on
  std::vector<QString> PutStarts;            // the folder each picker of puts opened in
  struct TargetChoice {
    QStringList Folders;
    QString Current;
  };
  std::vector<TargetChoice> TargetChoices;  // each choice of a folder to move into, as offered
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
  std::deque<HeldAnswer> heldAnswers_;
  std::deque<std::optional<QString>> folderAnswers_;
  std::deque<std::function<std::optional<QList<int>>(const QList<FoundMatch>&)>> matchAnswers_;
  std::deque<bool> createHeldAnswers_;
  std::deque<std::optional<DiskFormat>> formatAnswers_;
  std::deque<QStringList> putFileAnswers_;
  std::deque<std::optional<QString>> putFolderAnswers_;
  std::deque<std::optional<QString>> targetAnswers_;
};

}  // namespace sectorsmith
