#pragma once

// The real dialogs: QFileDialog and QMessageBox, shown modally over the
// active window.

#include <QFileDialog>
#include <QMessageBox>
#include <memory>

#include "window/dialogs/dialogs.h"

namespace sectorsmith {

// A file dialog set up for one use, not yet shown. It is Qt's own dialog,
// not the desktop's, because only there can the patterns be matched the
// way MatchesFilter does: whatever the case, and "*.*" for any name.
std::unique_ptr<QFileDialog> MakeFileDialog(FileForm form, const QString& filter,
                                            QWidget* parent = nullptr);

// Makes `box` at least as wide as a window manager's title bar needs to
// show its whole title beside the frame's icon and buttons: a box as
// narrow as its text would have its title cut short. Every box below
// has it.
void HoldTitle(QMessageBox& box);

// A message box for `message`, not yet shown, with its one OK button.
std::unique_ptr<QMessageBox> MakeMessageBox(const Message& message, QWidget* parent = nullptr);

// The question before unsaved changes would go, not yet shown: Save,
// Discard and Cancel, Save the default and Escape Cancel, each button with
// an Alt key of its own in its text ("&Save").
std::unique_ptr<QMessageBox> MakeUnsavedBox(QWidget* parent = nullptr);
// The question before Save replaces the file at `path`, not yet shown: Yes
// and No, No the default and Escape No.
std::unique_ptr<QMessageBox> MakeReplaceBox(const QString& path, QWidget* parent = nullptr);
// "Write the image to this disk?", with the disk's facts; No is the default.
std::unique_ptr<QMessageBox> MakeWriteDiskBox(const QString& facts, QWidget* parent = nullptr);

// The question before Create writes while records are not placed, naming
// them: "Create without them" and "Cancel", Cancel the default and Escape.
std::unique_ptr<QMessageBox> MakeHeldCreateBox(const QString& records, QWidget* parent = nullptr);

// The question before Create damages the disk, listing `what`, not yet
// shown: "Keep the parameter block" (only when `canKeepBlock`), "Create
// anyway" and "Cancel", Cancel the default and Escape. Each button of
// these questions has an Alt key of its own, Cancel's Alt+C.
std::unique_ptr<QMessageBox> MakeDamageBox(const QString& what, bool canKeepBlock,
                                           QWidget* parent = nullptr);

class QtDialogs final : public Dialogs {
 public:
  std::optional<PickedFile> ShowOpen(const QString& filter, const QString& folder) override;
  std::optional<PickedFile> ShowSave(const QString& filter, const QString& folder) override;
  UnsavedAnswer AskUnsaved() override;
  bool AskReplace(const QString& path) override;
  bool AskWriteDisk(const QString& facts) override;
  DamageAnswer AskDamage(const QString& what, bool canKeepBlock) override;
  HeldAnswer ShowHeld(const QString& notes, const QList<HeldLine>& records) override;
  std::optional<QString> ShowFolder(const QString& folder) override;
  std::optional<QList<int>> ChooseMatches(const QString& folder, const QString& note,
                                          const QList<FoundMatch>& matches) override;
  bool AskCreateWithHeld(const QString& records) override;
  std::optional<DiskFormat> ChooseFormat(const DiskFormat& current) override;
  QStringList ShowPutFiles(const QString& folder) override;
  std::optional<QString> ShowPutFolder(const QString& folder) override;
  std::optional<QString> ChooseTargetFolder(const QStringList& folders,
                                            const QString& current) override;
  void ShowMessage(const Message& message) override;
};

}  // namespace sectorsmith
