#pragma once

// The program's only window. It holds the layout document for the whole
// run, shows its map in lstFiles, and runs one handler per button click to
// completion: the handler asks the user what it needs through the dialogs,
// hands the rest to the document, and shows what comes back.

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <memory>
#include <optional>

#include "files/store/layout_file.h"
#include "layout/layout.h"
#include "window/boot/sector_view.h"
#include "window/dialogs/dialogs.h"
#include "window/document/layout_document.h"
#include "window/filesystem/file_system_window.h"
#include "window/form/step_keys.h"
#include "window/map/sector_map_model.h"

class QSessionManager;

namespace sectorsmith {

// The pickers' filters, in the dialogs' "description|pattern" form.
inline const QString kImageFilter =
    QStringLiteral("Raw IMG File (*.IMG)|*.img|Raw BIN File (*.BIN)|*.bin");
inline const QString kInputFilter = QStringLiteral("Any file (*.*)|*.*");
// The layout pickers': the .dlf, then the text layout.
QString LayoutFileFilter();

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

  const Layout& CurrentLayout() const { return document_.CurrentLayout(); }
  // The layout file last loaded or saved; empty when there is none.
  const std::string& LayoutFile() const { return document_.LayoutFile(); }
  SectorMapModel& Map() { return document_.Map(); }
  // The name of the file last chosen with the input picker.
  const QString& FileTitle() const { return strFileTitle; }
  // Whether closing now would lose work: the files placed or the output
  // path differ from the layout last saved or loaded (or the empty start),
  // and there is a table that Save could keep.
  bool HasUnsavedChanges() const { return document_.HasUnsavedChanges(); }
  // Add, Remove and Load, each one step back and forth.
  const QUndoStack& UndoSteps() const { return document_.UndoSteps(); }
  // The pause after typing in the output box before the image it names is
  // read: kOutputPauseMs unless set otherwise, as tests that only need the
  // read do. Whether one is running now, its read still to come.
  void SetOutputPause(int ms);
  bool OutputPauseRunning() const;

  // Load's steps once the layout file is chosen, by its picker, a drop or
  // the command line: a file that cannot be loaded leaves the layout as it
  // was, and every report goes through the dialogs.
  void LoadLayoutFrom(const QString& path);
  // Load's steps for a layout file chosen elsewhere than Load's picker (a
  // drop, the recent layouts): the question about unsaved work first.
  void OpenLayout(const QString& path);
  // An empty layout in place of this one, as at the start (the question
  // about unsaved work first): a step "New", which undo takes back.
  void NewLayout();
  // Image > Disk format: the format asked for, then, as New does (the
  // question about unsaved work first), an empty layout of it in place of
  // this one: a step "New <format>", which undo takes back.
  void ChooseFormat();
  // The records not placed (after Load, or from the File menu), with
  // `notes` above them: the user may find their files, remove one (a step
  // each, the list shown again after it) or close the list.
  void ShowHeldRecords(const QString& notes = {});
  // Find the missing files: a folder picked, its files matched by name to
  // the records not placed, the matches shown, those chosen placed as one
  // step. A cancel at any point changes nothing.
  void FindMissingFiles();
  // How many records the layout keeps without a place.
  int HeldCount() const { return static_cast<int>(CurrentLayout().Held().size()); }
  // Create's choices, which Create file! writes with from then on.
  void SetCreateChoices(const WriteChoices& choices);
  const WriteChoices& Choices() const { return document_.Choices(); }
  // Opens the sector view (or brings it to the front) on the map's
  // current row, row 1 when there is none; from then on it follows the
  // current row, the layout, the output image and Create's choices.
  void ShowSectorView();
  // The sector view once opened; null before.
  SectorView* SectorViewWindow() const { return sectorView_; }
  // Opens the "File system" view of the layout (or brings it to the
  // front); its changes are steps of the same undo as the form's.
  void ShowFileSystem();
  // The "File system" view once opened; null before.
  FileSystemWindow* FileSystemView() const { return fileSystemView_; }
  // What a right click on a row of the map offers.
  QMenu* MapMenu() const { return mapMenu_.get(); }
  // The window-wide undo and redo, with their keys (see StepKeys).
  QAction* UndoAction() const { return stepKeys_->Undo(); }
  QAction* RedoAction() const { return stepKeys_->Redo(); }
  // Ctrl+Q, wherever in the program the keys are: closes the window.
  QAction* QuitAction() const { return quit_; }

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

 signals:
  // A layout file was just loaded from or saved to `path`.
  void LayoutFileUsed(const QString& path);
  // The layout changed, and now keeps `count` records without a place.
  void HeldRecordsChanged(int count);
  // The layout may lay out another format now.
  void FormatShown();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls();
  // The names, buddies and Alt keys a screen reader tells (window_access.cpp).
  void NameControls();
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
  // The row the three lists name, brought into view and selected.
  void ShowChosenAddress();
  // The row under `at` (in lstFiles' viewport) made current, and the map's
  // menu opened there.
  void OpenMapMenu(const QPoint& at);
  // Shift+F10 or the menu key: the map's menu opened at its current row.
  void OpenMapMenuAtCurrentRow();
  // The sector view's bytes read again for the current row, once the
  // events of this turn are through, and only while it is open.
  void RefreshSectorView();
  // The frame of the lists and the map names the layout's format when it
  // came from a text layout or is not 1.44M: "Image format: 720K".
  void ShowFormat();
  void FillSectorView();

  // A file dragged over the window: taken when it is one local file.
  bool AcceptDrag(QDragMoveEvent* event);
  bool AcceptDrop(QDropEvent* event);

  // The display name of the file at `path`: the last pick's name when the
  // box still holds the picked path, else the path's own file name.
  QString DisplayNameFor(const QString& path) const;
  std::optional<int> SelectedRow() const;

  void BindStepKeys();
  // Asks before the layout's unsaved changes would go; true when the
  // caller may go on: nothing was unsaved, the user let it go, or Save
  // kept it.
  bool MayDropChanges();
  // Save's steps; true when the layout was saved.
  bool SaveLayoutSteps();
  // txtFile's text as Load or an undo step set it.
  void ShowOutput(const QString& text);
  void LoadDroppedLayout(const QString& path);
  void CommitSessionData(QSessionManager& manager);

  // Made before the controls, which show its map.
  LayoutDocument document_;
  QString strFileTitle;
  QString pickedInput_;  // the input file's path as the picker or a drop put it in txtImage

  StepKeys* stepKeys_ = nullptr;
  QAction* quit_ = nullptr;
  QTimer* outputPause_;  // single shot, restarted by each edit of txtFile
  // A menu of the desktop's, not one of the form's controls, which keep
  // the form's own font.
  std::unique_ptr<QMenu> mapMenu_;
  SectorView* sectorView_ = nullptr;
  FileSystemWindow* fileSystemView_ = nullptr;
  QTimer* viewRefresh_;  // single shot, 0 ms: one read for a burst of changes
  // What the user let go when the session ended, so that closing the
  // window afterwards does not ask again.
  std::optional<LayoutContent> letGo_;
};

}  // namespace sectorsmith
