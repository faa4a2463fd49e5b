#include "window/app/main_menu.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QLocale>
#include <QMenuBar>
#include <QSettings>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "layout/base/message.h"
#include "window/app/about.h"
#include "window/form/step_keys.h"

namespace sectorsmith {
namespace {

std::unique_ptr<QSettings> Settings() {
  return std::make_unique<QSettings>(QStringLiteral("sectorsmith"), QStringLiteral("sectorsmith"));
}

}  // namespace

WriteChoices KeptChoices() {
  const std::unique_ptr<QSettings> settings = Settings();
  WriteChoices choices;
  choices.FullDisk = settings->value(kFullDiskSetting, false).toBool();
  choices.Fresh = settings->value(kFreshSetting, false).toBool();
  choices.KeepParameterBlock = settings->value(kKeepBlockSetting, false).toBool();
  return choices;
}

MainWindow::MainWindow(Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      form_(new frmMain(dialogs)),
      boot_(new BootWindow(dialogs, this)) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(form_->windowTitle());
  setWindowIcon(form_->windowIcon());
  // The form keeps its own fixed size below the bar, and the window is as
  // large as the two together.
  setCentralWidget(form_);
  BuildMenu();
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  form_->SetCreateChoices(KeptChoices());
  connect(form_, &frmMain::LayoutFileUsed, this, &MainWindow::Remember);
}

QAction* MainWindow::Item(MenuItem item) const { return items_[static_cast<int>(item)]; }

QAction* MainWindow::AddItem(QMenu* menu, MenuItem item, const QString& text,
                             const QKeySequence& keys) {
  QAction* action = menu->addAction(text);
  items_[static_cast<int>(item)] = action;
  if (!keys.isEmpty()) {
    action->setShortcut(keys);
    // Shown in the menu; the form's own shortcut answers the key in the
    // window, and a second one there would make the key answer neither.
    action->setShortcutContext(Qt::WidgetShortcut);
  }
  return action;
}

void MainWindow::BuildMenu() {
  frmMain& form = *form_;
  const auto click = [](QPushButton* button) { return [button] { button->click(); }; };

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  // The desktop's keys for a document: the window binds none of them.
  const struct {
    MenuItem Item;
    const char* Text;
    QKeySequence::StandardKey Keys;
    std::function<void()> Run;
  } documents[] = {
      {MenuItem::New, "&New", QKeySequence::New, [this] { form_->NewLayout(); }},
      {MenuItem::Load, "&Load...", QKeySequence::Open, click(form.cmbLoad)},
      {MenuItem::Save, "&Save...", QKeySequence::Save, click(form.cmbSave)},
  };
  for (const auto& document : documents) {
    QAction* action = AddItem(file, document.Item, QString::fromUtf8(document.Text), {});
    action->setShortcut(document.Keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, document.Run);
  }
  recent_ = file->addMenu(QStringLiteral("&Recent layouts"));
  ShowRecent();
  // The records a Load could not place, until they are placed or removed.
  file->addSeparator();
  // Their letters answer in the open menu, as its other items have keys.
  connect(AddItem(file, MenuItem::FindMissing, QStringLiteral("&Find the missing files..."), {}),
          &QAction::triggered, this, [this] { form_->FindMissingFiles(); });
  connect(AddItem(file, MenuItem::HeldRecords, QStringLiteral("Records not &placed..."), {}),
          &QAction::triggered, this, [this] { form_->ShowHeldRecords(); });
  ShowHeld(form.HeldCount());
  connect(&form, &frmMain::HeldRecordsChanged, this, &MainWindow::ShowHeld);
  file->addSeparator();
  // The form's own, bound once for the whole program.
  file->addAction(form.QuitAction());
  items_[static_cast<int>(MenuItem::Quit)] = form.QuitAction();

  // The form's own undo and redo: their keys work window-wide already, and
  // their texts say what they would take back.
  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  edit->addAction(form.UndoAction());
  items_[static_cast<int>(MenuItem::Undo)] = form.UndoAction();
  edit->addAction(form.RedoAction());
  items_[static_cast<int>(MenuItem::Redo)] = form.RedoAction();
  edit->addSeparator();
  connect(AddItem(edit, MenuItem::Remove, QStringLiteral("Re&move"), Qt::ALT | Qt::Key_R),
          &QAction::triggered, this, click(form.cmbRem));

  QMenu* image = menuBar()->addMenu(QStringLiteral("I&mage"));
  connect(AddItem(image, MenuItem::Create, QStringLiteral("&Create file!"), Qt::ALT | Qt::Key_C),
          &QAction::triggered, this, click(form.cmbCreate));
  image->addSeparator();
  const WriteChoices kept = KeptChoices();
  const struct {
    MenuItem Item;
    const char* Text;
    bool On;
  } choices[] = {
      {MenuItem::FullDisk, "", kept.FullDisk},
      {MenuItem::Fresh, "F&resh image (nothing of the old image kept)", kept.Fresh},
      {MenuItem::KeepParameterBlock, "&Keep the disk's parameter block",
       kept.KeepParameterBlock},
  };
  for (const auto& choice : choices) {
    QAction* action = AddItem(image, choice.Item, QString::fromUtf8(choice.Text), {});
    action->setCheckable(true);
    action->setChecked(choice.On);
    connect(action, &QAction::toggled, this,
            [this, item = choice.Item](bool on) { ChoiceToggled(item, on); });
  }
  ShowFullSize();
  connect(&form, &frmMain::FormatShown, this, &MainWindow::ShowFullSize);
  image->addSeparator();
  // Pressed again while QEMU runs, it restarts QEMU on the layout as it is
  // now: the point of a second press is to try the change just made.
  connect(AddItem(image, MenuItem::Boot, QStringLiteral("&Boot in QEMU"), Qt::Key_F5),
          &QAction::triggered, this,
          [this] { boot_->Boot(form_->CurrentLayout(), form_->LayoutFile()); });
  // The form binds no F5.
  Item(MenuItem::Boot)->setShortcutContext(Qt::WindowShortcut);
  image->addSeparator();
  connect(AddItem(image, MenuItem::FileSystem, QStringLiteral("File s&ystem..."), {}),
          &QAction::triggered, this, [this] { form_->ShowFileSystem(); });
  // A new layout of another disk: asked before unsaved work goes, as New.
  connect(AddItem(image, MenuItem::DiskFormat, QStringLiteral("New layout for a &disk format..."),
                  {}),
          &QAction::triggered, this, [this] { form_->ChooseFormat(); });

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  connect(AddItem(view, MenuItem::SectorView, QStringLiteral("&Sector view"), Qt::Key_F3),
          &QAction::triggered, this, [this] { form_->ShowSectorView(); });
  // The form binds no F3, so the key is the menu's own.
  Item(MenuItem::SectorView)->setShortcutContext(Qt::WindowShortcut);

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  connect(AddItem(help, MenuItem::Manual, QStringLiteral("&Manual"), QKeySequence::HelpContents),
          &QAction::triggered, this, &MainWindow::ShowManual);
  // The form binds no F1, so the manual's key is the menu's own.
  Item(MenuItem::Manual)->setShortcutContext(Qt::WindowShortcut);
  connect(AddItem(help, MenuItem::About, QStringLiteral("&About Sectorsmith"), {}),
          &QAction::triggered, this, [this] { ShowAbout(this); });
}

void MainWindow::ShowFullSize() {
  Item(MenuItem::FullDisk)
      ->setText(QStringLiteral("&Full-size image (%1 bytes)")
                    .arg(QLocale(QLocale::English).toString(form_->CurrentLayout().Format().Bytes())));
}

void MainWindow::ShowHeld(int count) {
  Item(MenuItem::FindMissing)->setEnabled(count > 0);
  QAction* held = Item(MenuItem::HeldRecords);
  held->setEnabled(count > 0);
  held->setText(count > 0 ? QStringLiteral("Records not &placed (%1)...").arg(count)
                          : QStringLiteral("Records not &placed..."));
}

void MainWindow::ChoiceToggled(MenuItem item, bool on) {
  // A fresh image has no file system whose parameter block could be kept,
  // so each of the two turns the other off.
  if (on && item == MenuItem::Fresh) Item(MenuItem::KeepParameterBlock)->setChecked(false);
  if (on && item == MenuItem::KeepParameterBlock) Item(MenuItem::Fresh)->setChecked(false);
  WriteChoices choices;
  choices.FullDisk = Item(MenuItem::FullDisk)->isChecked();
  choices.Fresh = Item(MenuItem::Fresh)->isChecked();
  choices.KeepParameterBlock = Item(MenuItem::KeepParameterBlock)->isChecked();
  form_->SetCreateChoices(choices);
  const std::unique_ptr<QSettings> settings = Settings();
  settings->setValue(kFullDiskSetting, choices.FullDisk);
  settings->setValue(kFreshSetting, choices.Fresh);
  settings->setValue(kKeepBlockSetting, choices.KeepParameterBlock);
}

QStringList MainWindow::RecentLayouts() const {
  return Settings()->value(kRecentSetting).toStringList();
}

void MainWindow::Remember(const QString& path) {
  const QString full = QFileInfo(path).absoluteFilePath();
  QStringList recent = RecentLayouts();
  recent.removeAll(full);
  recent.prepend(full);
  while (recent.size() > kRecentLayouts) recent.removeLast();
  Settings()->setValue(kRecentSetting, recent);
  ShowRecent();
}

void MainWindow::ShowRecent() {
  recent_->clear();
  const QStringList recent = RecentLayouts();
  for (qsizetype i = 0; i < recent.size(); ++i) {
    const QString path = recent[i];
    QAction* action = recent_->addAction(
        QStringLiteral("&%1 %2").arg(i + 1).arg(MenuText(QDir::toNativeSeparators(path))));
    action->setData(path);
    connect(action, &QAction::triggered, this, [this, path] { OpenRecent(path); });
  }
  recent_->setEnabled(!recent.isEmpty());
}

void MainWindow::OpenRecent(const QString& path) {
  // Looked at before the question about unsaved work: a file that has gone
  // would only be refused after it.
  if (!QFileInfo(path).isFile()) {
    QStringList recent = RecentLayouts();
    recent.removeAll(path);
    Settings()->setValue(kRecentSetting, recent);
    // Queued: the menu that triggered this item is still being torn down.
    QMetaObject::invokeMethod(this, &MainWindow::ShowRecent, Qt::QueuedConnection);
    form_->cmd.ShowMessage(ErrorMessage(
        QStringLiteral("The layout file %1 is no longer there; it is taken off the recent layouts.")
            .arg(QDir::toNativeSeparators(path))
            .toStdString()));
    return;
  }
  form_->OpenLayout(path);
}

void MainWindow::ShowManual() {
  if (manual_ == nullptr) {
    manual_ = new QDialog(this);
    manual_->setObjectName(QStringLiteral("manual"));
    manual_->setWindowTitle(QStringLiteral("Sectorsmith manual"));
    auto* text = new QTextBrowser(manual_);
    text->setObjectName(QStringLiteral("manualText"));
    text->setOpenExternalLinks(true);
    // The pictures are named as the repository holds them, beside the text.
    text->setSearchPaths({QStringLiteral(":/sectorsmith")});
    QFile readme(QStringLiteral(":/sectorsmith/README.md"));
    if (readme.open(QIODevice::ReadOnly)) text->setMarkdown(QString::fromUtf8(readme.readAll()));
    auto* layout = new QVBoxLayout(manual_);
    layout->addWidget(text);
    manual_->resize(640, 520);
  }
  manual_->show();
  manual_->raise();
  manual_->activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The form asks about unsaved work, as it does when it is the window.
  if (form_->close()) {
    // QEMU and its copy go with the window.
    boot_->End();
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace sectorsmith
