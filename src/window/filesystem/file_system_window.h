#pragma once

// The "File system" view: a window of its own beside the main one, over
// the layout's FAT12 file system. Above, the folders and files put into
// it as a tree, which takes files and folders dropped from the file
// manager on a folder and moves its own items dragged onto another; beside
// it the buttons that put, remove, rename and move, and the marks of the
// files chosen. Below, the format's settings. Every change is one step of
// the document's undo, planned before it is taken: one that does not fit
// is refused in the planner's words and changes nothing. The undo keys are
// the opener's to bind, as the main window's are.

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QWidget>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "window/dialogs/dialogs.h"
#include "window/document/file_system_tree.h"
#include "window/document/layout_document.h"

namespace sectorsmith {

class FileSystemWindow final : public QWidget {
  Q_OBJECT

 public:
  // `document` and `dialogs` must outlive the window.
  FileSystemWindow(LayoutDocument& document, Dialogs& dialogs, QWidget* parent = nullptr);

  FileSystemTree& Tree() { return *tree_; }
  // The paths of the items chosen in the tree, the current one when none
  // is.
  std::vector<std::string> ChosenPaths() const;

  // The buttons' and marks' work, on the items chosen.
  void PutFiles();
  void PutFolder();
  void RemoveChosen();
  void RenameCurrent();
  void MoveChosen();
  void MarkChosenContiguous(bool contiguous);
  void MarkChosenFirst(bool first);
  // The attribute boxes' letters as they are ticked now, given to the
  // files chosen.
  void GiveChosenAttributes();
  // The format's settings as the controls hold them, given to the layout;
  // a value the controls cannot make one of (a serial that is not
  // XXXX-XXXX) is refused before anything is planned.
  void ApplyFormat();

  QTreeView* treeFiles;
  QPushButton* cmdPutFiles;
  QPushButton* cmdPutFolder;
  QPushButton* cmdRemove;
  QPushButton* cmdRename;
  QPushButton* cmdMove;
  QCheckBox* chkContiguous;
  QCheckBox* chkFirst;
  // Read-only, hidden, system, archive: as PutAttributesText's letters.
  std::array<QCheckBox*, 4> chkAttributes{};
  // How the disk plans now: the room left on it, or why it cannot be laid.
  QLabel* lblDisk;
  QGroupBox* grpFormat;
  QLineEdit* txtLabel;
  QLineEdit* txtSerial;
  QLineEdit* txtOem;
  QSpinBox* spnRootEntries;
  QSpinBox* spnClusterSectors;
  QSpinBox* spnFats;
  QSpinBox* spnReserved;

 protected:
  // Back from other work, which may have changed or deleted a put file:
  // the disk is planned again.
  bool event(QEvent* event) override;

 private:
  void BuildControls();
  // The marks and the format's controls as the layout has them now.
  void ShowLayout();
  void ShowMarks();
  void ShowPlan();
  void ChooseAgain();
  // Shows `why` when set; true when nothing was refused.
  bool Report(const std::optional<Message>& why);
  QString StartFolder() const;

  LayoutDocument& document_;
  Dialogs& dialogs_;
  FileSystemTree* tree_;
  QString lastFolder_;  // where the last put was picked from
  bool showing_ = false;
  // The items chosen and the current one, by path, while the tree is read afresh.
  std::vector<std::string> kept_;
  std::string keptCurrent_;  // the controls are being set from the layout, not by the user
};

}  // namespace sectorsmith
