#include "window/dialogs/qt_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeySequence>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpacerItem>
#include <QStyle>
#include <algorithm>

#include "window/dialogs/file_filter.h"
#include "window/dialogs/format_dialog.h"
#include "window/dialogs/relink_dialogs.h"

namespace sectorsmith {
namespace {

// Sits between the dialog's file system model and its views and decides
// alone which files are offered. Each time a description is selected the
// dialog hands its own reading of it to the file system model ("*.*" from
// "Any file (*.*)", which hides "kernel"); Follow takes that back.
class FilterProxy final : public QSortFilterProxyModel {
 public:
  FilterProxy(QFileDialog& dialog, QList<FileFilter> filters)
      : QSortFilterProxyModel(&dialog), dialog_(dialog), filters_(std::move(filters)) {}

  // Call once the dialog has taken a description in use.
  void Follow() {
    static_cast<QFileSystemModel*>(sourceModel())->setNameFilters({});
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override {
    const auto* files = static_cast<const QFileSystemModel*>(sourceModel());
    const QModelIndex index = files->index(sourceRow, 0, sourceParent);
    if (files->isDir(index)) return true;
    const FileFilter* filter = Current();
    return filter == nullptr || MatchesFilter(*filter, files->fileName(index));
  }

 private:
  const FileFilter* Current() const {
    const QString description = dialog_.selectedNameFilter();
    for (const FileFilter& filter : filters_) {
      if (filter.Description == description) return &filter;
    }
    return nullptr;
  }

  QFileDialog& dialog_;
  QList<FileFilter> filters_;
};

std::optional<PickedFile> Run(FileForm form, const QString& filter, const QString& folder) {
  const std::unique_ptr<QFileDialog> dialog =
      MakeFileDialog(form, filter, QApplication::activeWindow());
  // A folder removed since it was remembered: the dialog's own start.
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) dialog->setDirectory(folder);
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog->selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return PickedFile{chosen.first(), QFileInfo(chosen.first()).fileName()};
}

// Gives each of the box's buttons an Alt key of its own: the first letter
// of its text that no other button has taken, so that the words stay
// as the platform gives them ("Save" becomes "&Save"). A text that has its
// key already keeps it. The button that backs out chooses first: the key
// that asked the question, pressed once more, cancels rather than
// confirms ("Create file!" and "Cancel" share Alt+C).
void GiveMnemonics(QMessageBox& box) {
  QList<QChar> taken;
  QList<QAbstractButton*> pending;
  QList<QAbstractButton*> buttons = box.buttons();
  std::stable_partition(buttons.begin(), buttons.end(),
                        [&](QAbstractButton* button) { return button == box.escapeButton(); });
  for (QAbstractButton* button : buttons) {
    const QKeySequence own = QKeySequence::mnemonic(button->text());
    if (own.isEmpty()) {
      pending.append(button);
    } else {
      taken.append(QChar(own[0].key()).toLower());
    }
  }
  for (QAbstractButton* button : pending) {
    QString text = button->text();
    for (qsizetype at = 0; at < text.size(); ++at) {
      const QChar letter = text[at].toLower();
      if (!letter.isLetterOrNumber() || taken.contains(letter)) continue;
      taken.append(letter);
      text.insert(at, QLatin1Char('&'));
      button->setText(text);
      break;
    }
  }
}

// How wide a title bar's icon and buttons are, in title bars' heights:
// openbox's default theme gives the icon, iconify, maximize and close
// about one each, and its margins one more; a title bar is at least as
// high as its text and some padding.
constexpr int kTitleBarButtons = 6;
constexpr int kTitleBarPadding = 8;

}  // namespace

void HoldTitle(QMessageBox& box) {
  // Title bars mostly draw their text in bold.
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  const QFontMetrics metrics(font);
  const int bar = std::max(box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box),
                           metrics.height() + kTitleBarPadding);
  const int wanted = metrics.horizontalAdvance(box.windowTitle()) + kTitleBarButtons * bar;
  // The box takes its width from its layout's least, once it is shown.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  const QMargins margins = grid->contentsMargins();
  grid->addItem(new QSpacerItem(std::max(0, wanted - margins.left() - margins.right()), 0,
                                QSizePolicy::Fixed, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

std::unique_ptr<QFileDialog> MakeFileDialog(FileForm form, const QString& filter, QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  if (form == FileForm::Open) {
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
  }
  QList<FileFilter> filters = ParseFileFilter(filter);
  QStringList descriptions;
  for (const FileFilter& each : filters) descriptions.append(each.Description);
  auto* proxy = new FilterProxy(*dialog, std::move(filters));
  dialog->setProxyModel(proxy);
  dialog->setNameFilters(descriptions);
  proxy->Follow();
  // Emitted after the dialog has handed the new description to its model.
  QObject::connect(dialog.get(), &QFileDialog::filterSelected, proxy, &FilterProxy::Follow);
  return dialog;
}

std::unique_ptr<QMessageBox> MakeMessageBox(const Message& message, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setIcon(message.Icon == MessageIcon::Critical ? QMessageBox::Critical
                                                     : QMessageBox::Information);
  box->setWindowTitle(QString::fromStdString(message.Title));
  // File names may hold '<' or '&'; they are shown as they are.
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdString(message.Text));
  box->setStandardButtons(QMessageBox::Ok);
  HoldTitle(*box);
  return box;
}

std::unique_ptr<QMessageBox> MakeUnsavedBox(QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QStringLiteral("Sectorsmith"));
  box->setTextFormat(Qt::PlainText);
  box->setText(QStringLiteral("The layout has changes that are not saved."));
  box->setInformativeText(
      QStringLiteral("Save them in a layout file first? Without saving, they are lost."));
  box->setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  box->setDefaultButton(QMessageBox::Save);
  box->setEscapeButton(QMessageBox::Cancel);
  GiveMnemonics(*box);
  HoldTitle(*box);
  return box;
}

std::unique_ptr<QMessageBox> MakeReplaceBox(const QString& path, QWidget* parent) {
  const QFileInfo file(path);
  auto box = std::make_unique<QMessageBox>(parent);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QStringLiteral("Save"));
  // The name may hold '<' or '&'; it is shown as it is.
  box->setTextFormat(Qt::PlainText);
  box->setText(QStringLiteral("\"%1\" already exists in %2.")
                   .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath())));
  box->setInformativeText(QStringLiteral("Do you want to replace it with this layout?"));
  box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  GiveMnemonics(*box);
  HoldTitle(*box);
  return box;
}

std::unique_ptr<QMessageBox> MakeWriteDiskBox(const QString& facts, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QStringLiteral("Create"));
  box->setTextFormat(Qt::PlainText);
  // The facts begin "the device ...": a sentence of their own here.
  QString sentence = facts;
  if (!sentence.isEmpty()) sentence[0] = sentence[0].toUpper();
  box->setText(sentence + QStringLiteral("."));
  box->setInformativeText(
      QStringLiteral("It may not be a floppy disk. Write the image to it anyway, replacing what "
                     "it holds?"));
  box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  GiveMnemonics(*box);
  HoldTitle(*box);
  return box;
}

std::unique_ptr<QMessageBox> MakeDamageBox(const QString& what, bool canKeepBlock,
                                           QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QStringLiteral("Create"));
  // Names of files on the disk may hold '<' or '&'.
  box->setTextFormat(Qt::PlainText);
  box->setText(what);
  box->setInformativeText(QStringLiteral("Write the image anyway?"));
  if (canKeepBlock) {
    box->addButton(QStringLiteral("Keep the parameter block"), QMessageBox::YesRole);
  }
  box->addButton(QStringLiteral("Create anyway"), QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton(QMessageBox::Cancel);
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  GiveMnemonics(*box);
  HoldTitle(*box);
  return box;
}

std::unique_ptr<QMessageBox> MakeHeldCreateBox(const QString& records, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QStringLiteral("Create"));
  box->setTextFormat(Qt::PlainText);
  box->setText(QStringLiteral("These records are not placed, and Create writes only the placed "
                              "files:\n") +
               records);
  box->setInformativeText(QStringLiteral("Write the image without them?"));
  box->addButton(QStringLiteral("Create without them"), QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton(QMessageBox::Cancel);
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  GiveMnemonics(*box);
  HoldTitle(*box);
  return box;
}

std::optional<PickedFile> QtDialogs::ShowOpen(const QString& filter, const QString& folder) {
  return Run(FileForm::Open, filter, folder);
}

std::optional<PickedFile> QtDialogs::ShowSave(const QString& filter, const QString& folder) {
  return Run(FileForm::Save, filter, folder);
}

UnsavedAnswer QtDialogs::AskUnsaved() {
  switch (MakeUnsavedBox(QApplication::activeWindow())->exec()) {
    case QMessageBox::Save:
      return UnsavedAnswer::Save;
    case QMessageBox::Discard:
      return UnsavedAnswer::Discard;
    default:
      return UnsavedAnswer::Cancel;
  }
}

bool QtDialogs::AskReplace(const QString& path) {
  return MakeReplaceBox(path, QApplication::activeWindow())->exec() == QMessageBox::Yes;
}

bool QtDialogs::AskWriteDisk(const QString& facts) {
  return MakeWriteDiskBox(facts, QApplication::activeWindow())->exec() == QMessageBox::Yes;
}

DamageAnswer QtDialogs::AskDamage(const QString& what, bool canKeepBlock) {
  const std::unique_ptr<QMessageBox> box =
      MakeDamageBox(what, canKeepBlock, QApplication::activeWindow());
  box->exec();
  switch (box->buttonRole(box->clickedButton())) {
    case QMessageBox::YesRole:
      return DamageAnswer::KeepParameterBlock;
    case QMessageBox::AcceptRole:
      return DamageAnswer::CreateAnyway;
    default:
      return DamageAnswer::Cancel;
  }
}

HeldAnswer QtDialogs::ShowHeld(const QString& notes, const QList<HeldLine>& records) {
  HeldRecordsDialog dialog(notes, records, QApplication::activeWindow());
  dialog.exec();
  return dialog.Answer();
}

namespace {

// Qt's own picker titled `title`, in `folder` when it is set and still
// there, for existing files (`mode` ExistingFiles) or one folder
// (Directory); what was chosen, empty for a cancel.
QStringList PickExisting(const QString& title, QFileDialog::FileMode mode,
                         const QString& folder) {
  QFileDialog dialog(QApplication::activeWindow(), title);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(mode);
  if (mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) dialog.setDirectory(folder);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

std::optional<QString> PickFolder(const QString& title, const QString& folder) {
  const QStringList chosen = PickExisting(title, QFileDialog::Directory, folder);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.first();
}

}  // namespace

QStringList QtDialogs::ShowPutFiles(const QString& folder) {
  return PickExisting(QStringLiteral("Put files into the file system"),
                      QFileDialog::ExistingFiles, folder);
}

std::optional<QString> QtDialogs::ShowPutFolder(const QString& folder) {
  return PickFolder(QStringLiteral("Put a folder into the file system"), folder);
}

std::optional<QString> QtDialogs::ChooseTargetFolder(const QStringList& folders,
                                                     const QString& current) {
  bool chosen = false;
  const QString folder = QInputDialog::getItem(
      QApplication::activeWindow(), QStringLiteral("Move to"), QStringLiteral("&Folder:"), folders,
      std::max<qsizetype>(0, folders.indexOf(current)), false, &chosen);
  if (!chosen) return std::nullopt;
  return folder;
}

std::optional<QString> QtDialogs::ShowFolder(const QString& folder) {
  return PickFolder(QStringLiteral("Find the missing files in"), folder);
}

std::optional<QList<int>> QtDialogs::ChooseMatches(const QString& folder, const QString& note,
                                                   const QList<FoundMatch>& matches) {
  FoundMatchesDialog dialog(folder, note, matches, QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Ticked();
}

bool QtDialogs::AskCreateWithHeld(const QString& records) {
  const std::unique_ptr<QMessageBox> box = MakeHeldCreateBox(records, QApplication::activeWindow());
  box->exec();
  return box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
}

std::optional<DiskFormat> QtDialogs::ChooseFormat(const DiskFormat& current) {
  FormatDialog dialog(current, QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Chosen();
}

void QtDialogs::ShowMessage(const Message& message) {
  MakeMessageBox(message, QApplication::activeWindow())->exec();
}

}  // namespace sectorsmith
