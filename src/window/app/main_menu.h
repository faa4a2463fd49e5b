#pragma once

// The program's top-level window: the form (frmMain), unchanged in size
// and content, with a menu bar standing above it. The menu holds every
// command of the form's buttons with the keys they answer to, the recent
// layout files, Create's choices, the manual and the About box.

#include <QAction>
#include <QCloseEvent>
#include <QMainWindow>
#include <QMenu>
#include <QString>
#include <QStringList>

#include "window/boot/boot_window.h"
#include "window/dialogs/dialogs.h"
#include "window/document/layout_document.h"
#include "window/form/frm_main.h"

class QDialog;

namespace sectorsmith {

// How many layout files the File menu lists.
constexpr int kRecentLayouts = 5;

// The settings Create's choices and the recent layouts are kept under.
inline const QString kFullDiskSetting = QStringLiteral("create/fullDisk");
inline const QString kFreshSetting = QStringLiteral("create/fresh");
inline const QString kKeepBlockSetting = QStringLiteral("create/keepParameterBlock");
inline const QString kRecentSetting = QStringLiteral("recentLayouts");

// Create's choices as last kept, all off when never set.
WriteChoices KeptChoices();

// The menu's commands.
enum class MenuItem {
  New,
  Load,
  Save,
  FindMissing,
  HeldRecords,
  Quit,
  Undo,
  Redo,
  Remove,
  Create,
  FullDisk,
  Fresh,
  KeepParameterBlock,
  Boot,
  DiskFormat,
  FileSystem,
  SectorView,
  Manual,
  About,
};

class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  // `dialogs` must outlive the window.
  explicit MainWindow(Dialogs& dialogs, QWidget* parent = nullptr);

  frmMain& Form() { return *form_; }
  QAction* Item(MenuItem item) const;
  // The File menu's list of layout files, newest first, as the system
  // opens them.
  QMenu* RecentMenu() const { return recent_; }
  QStringList RecentLayouts() const;
  // The manual's window once Help > Manual has opened it; null before.
  QDialog* ManualWindow() const { return manual_; }
  // QEMU, as Image > Boot in QEMU started it.
  BootWindow& Booted() { return *boot_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenu();
  QAction* AddItem(QMenu* menu, MenuItem item, const QString& text, const QKeySequence& keys);
  // Full-size names the bytes of the layout's format.
  void ShowFullSize();
  void ChoiceToggled(MenuItem item, bool on);
  // The items of the records not placed: on while there are any.
  void ShowHeld(int count);
  void Remember(const QString& path);
  void ShowRecent();
  void OpenRecent(const QString& path);
  void ShowManual();

  frmMain* form_;
  BootWindow* boot_;
  QMenu* recent_ = nullptr;
  QDialog* manual_ = nullptr;
  QAction* items_[static_cast<int>(MenuItem::About) + 1] = {};
};

}  // namespace sectorsmith
