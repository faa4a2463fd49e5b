#pragma once

// The program's only window. It owns the layout (file table and sector
// map) for the whole run, shows the map in lstFiles, and runs one handler
// per button click to completion.

#include <QCloseEvent>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>
#include <QWidget>
#include <memory>
#include <optional>

#include "files/layout_file.h"
#include "layout/layout.h"
#include "window/dialogs.h"
#include "window/sector_map_model.h"

class QSessionManager;

namespace sectorsmith {

// The pickers' filters, in the dialogs' "description|pattern" form.
inline const QString kImageFilter =
    QStringLiteral("Raw IMG File (*.IMG)|*.img|Raw BIN File (*.BIN)|*.bin");
inline const QString kInputFilter = QStringLiteral("Any file (*.*)|*.*");

// How long typing in the output box pauses before the image it names is
// read: once the user stops, not on every key.
constexpr int kOutputPauseMs = 300;

// True only for a regular file that can be opened for reading: a folder, a
// missing path, a device or a FIFO is false, since reading one whole would
// fail or never end.
bool FileExists(const QString& strFile);

// The program's icon, the floppy drawing built into it.
QIcon ProgramIcon();

// Published names: the window, its controls (each also findable by its name
// as objectName), the file dialog `cmd`, the click handlers (`cmbAdd_Click`
// and the like, `lstFiles_DblClick`), `Form_Load`, `FileExists` and
// `strFileTitle` keep the names the window is known by, prefixes and
// underscores included. Everything else follows the code's own convention:
// functions in PascalCase, members in camelCase with a trailing underscore.
class frmMain final : public QWidget {
  Q_OBJECT

 public:
  // Builds every control and runs the start-up: the three lists filled,
  // the map built, the progress bar empty. `dialogs` must outlive the window.
  explicit frmMain(Dialogs& dialogs, QWidget* parent = nullptr);

  const Layout& CurrentLayout() const { return layout_; }
  SectorMapModel& Map() { return *map_; }
  // The name of the file last chosen with the input picker.
  const QString& FileTitle() const { return strFileTitle; }
  // Whether closing now would lose work: the files placed or the output
  // path differ from the layout last saved or loaded (or the empty start),
  // and there is a table that Save could keep.
  bool HasUnsavedChanges() const;
  // Add, Remove and Load, each one step back and forth.
  const QUndoStack& UndoSteps() const { return *steps_; }

  // Load's steps once the layout file is chosen, by its picker, a drop or
  // the command line: a file that cannot be loaded leaves the layout as it
  // was, and every report goes through the dialogs.
  void LoadLayoutFrom(const QString& path);

  QGroupBox* Frame1;
  QLineEdit* txtFile;
  QPushButton* cmbFile;
  QGroupBox* Frame2;
  QLabel* Label1;
  QLineEdit* txtImage;
  QPushButton* cmbImage;
  QLabel* Label4;
  QLabel* Label3;
  QLabel* Label2;
  QComboBox* cboHead;
  QComboBox* cboCyl;
  QComboBox* cboSector;
  QPushButton* cmbRem;
  QPushButton* cmbAdd;
  QTreeView* lstFiles;
  QPushButton* cmbLoad;
  QPushButton* cmbSave;
  QPushButton* cmbCreate;
  QLabel* Label5;
  QProgressBar* pb;
  Dialogs& cmd;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls();
  void ColourCaptions();
  void FitFont();
  bool TextsFit() const;
  void Form_Load();
  void BindKeys();

  void cmbFile_Click();
  void cmbImage_Click();
  void cmbAdd_Click();
  void cmbRem_Click();
  void cmbCreate_Click();
  void cmbSave_Click();
  void cmbLoad_Click();
  void lstFiles_DblClick(const QModelIndex& index);

  // A file dragged over the window: taken when it is one local file.
  bool AcceptDrag(QDragMoveEvent* event);
  bool AcceptDrop(QDropEvent* event);

  // The display name of the file at `path`: the last pick's name when the
  // box still holds the picked path, else the path's own file name.
  QString DisplayNameFor(const QString& path) const;
  std::optional<int> SelectedRow() const;

  // What an undo step puts back; defined beside the handlers.
  struct State;
  void BindStepKeys();
  State CurrentState();
  void RestoreState(const State& state);
  // Pushes the step just taken from `before` to the state now.
  void PushStep(const QString& text, State before);
  // Asks before the layout's unsaved changes would go; true when the
  // caller may go on: nothing was unsaved, the user let it go, or Save
  // kept it.
  bool MayDropChanges();
  // Save's steps; true when the layout was saved.
  bool SaveLayoutSteps();
  // What Save would keep of the layout, every path as the system opens it.
  LayoutContent KeptNow() const;
  // The output path as Create and Save must take it: a loaded layout's as
  // it is stored, anything typed or picked made absolute.
  std::string OutputToWrite() const;
  // Reads the file system of the image the output path names into the
  // map, and judges the placed boot sector against it. Only on the events
  // that may change what is there: never while the map repaints.
  void ReadOutputImage();
  void LoadDroppedLayout(const QString& path);
  void CommitSessionData(QSessionManager& manager);

  Layout layout_;
  // Declared after layout_, so it goes first: the model reads the layout.
  std::unique_ptr<SectorMapModel> map_;
  QString strFileTitle;
  QString pickedInput_;  // the input file's path as the picker or a drop put it in txtImage

  QUndoStack* steps_;
  QTimer* outputPause_;  // single shot, restarted by each edit of txtFile
  // The map as the last step left it, shared by that step and the next
  // while the map's version says it is still what the map shows.
  std::shared_ptr<const SectorMapModel::MapState> shown_;
  uint64_t shownVersion_ = 0;
  // txtFile's text as the last Load set it: while the box holds it, it is
  // the layout's own, relative to its folder when relative.
  std::optional<QString> loadedOutput_;
  // The layout file last loaded or saved, which Create must never overwrite.
  std::string layoutFile_;
  LayoutContent kept_;  // KeptNow() when last saved or loaded, or at the start
  // What the user let go when the session ended, so that closing the
  // window afterwards does not ask again.
  std::optional<LayoutContent> letGo_;
};

}  // namespace sectorsmith
