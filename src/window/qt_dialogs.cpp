#include "window/qt_dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

#include "window/file_filter.h"

namespace sectorsmith {
namespace {

// Sits between the dialog's file system model and its views and decides
// alone which files are offered. Each time a description is selected the
// dialog hands its own reading of it to the file system model ("*.*" from
// "Any file (*.*)", which hides "kernel"); Follow takes that back.
class FilterProxy final : public QSortFilterProxyModel {
 public:
  // The dialog is the proxy's parent and so deletes it, which keeps the dialog_ reference valid
  // for as long as the proxy is in use.
  FilterProxy(QFileDialog& dialog, QList<FileFilter> filters)
      : QSortFilterProxyModel(&dialog), dialog_(dialog), filters_(std::move(filters)) {}

  // Call once the dialog has taken a description in use.
  void Follow() {
    // The cast relies on setProxyModel having run already: that call gives the proxy the dialog's
    // file system model as its source. Before it, sourceModel() is null.
    static_cast<QFileSystemModel*>(sourceModel())->setNameFilters({});
    // Rows already judged under the previous description are tested again, since Current() may now
    // give another filter.
    invalidateFilter();
  }

 protected:
  // With "Any file (*.*)" selected, a file named "kernel" is judged by MatchesFilter alone, as
  // Follow has emptied the model's own name filters.
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override {
    const auto* files = static_cast<const QFileSystemModel*>(sourceModel());
    const QModelIndex index = files->index(sourceRow, 0, sourceParent);
    // Folders stay visible under any filter, or the user could not walk through them to a file.
    if (files->isDir(index)) return true;
    const FileFilter* filter = Current();
    // A description that matches none of the parsed filters hides nothing.
    return filter == nullptr || MatchesFilter(*filter, files->fileName(index));
  }

 private:
  const FileFilter* Current() const {
    // The selection is read from the dialog at each test and not stored, so it cannot go stale. If
    // two filters share a description, the first one is used.
    const QString description = dialog_.selectedNameFilter();
    for (const FileFilter& filter : filters_) {
      if (filter.Description == description) return &filter;
    }
    return nullptr;
  }

  QFileDialog& dialog_;
  QList<FileFilter> filters_;
};

std::optional<PickedFile> Run(FileForm form, const QString& filter) {
  const std::unique_ptr<QFileDialog> dialog =
      MakeFileDialog(form, filter, QApplication::activeWindow());
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog->selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return PickedFile{chosen.first(), QFileInfo(chosen.first()).fileName()};
}

}  // namespace

std::unique_ptr<QFileDialog> MakeFileDialog(FileForm form, const QString& filter, QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  // The proxy model works only in Qt's own dialog; the platform's native one would ignore it.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  if (form == FileForm::Open) {
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The dialog hands back an existing file without a question. For layouts, AskReplace puts that
    // question in its own words.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
  }
  QList<FileFilter> filters = ParseFileFilter(filter);
  QStringList descriptions;
  // The descriptions are copied out before the filters are moved into the proxy on the next line.
  for (const FileFilter& each : filters) descriptions.append(each.Description);
  auto* proxy = new FilterProxy(*dialog, std::move(filters));
  dialog->setProxyModel(proxy);
  // This selects the first description and hands its patterns to the model, so Follow is called by
  // hand straight after; the signal is connected later and covers the user's own changes.
  dialog->setNameFilters(descriptions);
  proxy->Follow();
  // Emitted after the dialog has handed the new description to its model.
  QObject::connect(dialog.get(), &QFileDialog::filterSelected, proxy, &FilterProxy::Follow);
  return dialog;
}

std::unique_ptr<QMessageBox> MakeMessageBox(const Message& message, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  // Any icon other than Critical is shown as Information.
  box->setIcon(message.Icon == MessageIcon::Critical ? QMessageBox::Critical
                                                     : QMessageBox::Information);
  box->setWindowTitle(QString::fromStdString(message.Title));
  // File names may hold '<' or '&'; they are shown as they are.
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdString(message.Text));
  box->setStandardButtons(QMessageBox::Ok);
  return box;
}

std::optional<PickedFile> QtDialogs::ShowOpen(const QString& filter) {
  return Run(FileForm::Open, filter);
}

std::optional<PickedFile> QtDialogs::ShowSave(const QString& filter) {
  return Run(FileForm::Save, filter);
}

void QtDialogs::ShowMessage(const Message& message) {
  MakeMessageBox(message, QApplication::activeWindow())->exec();
}

}  // namespace sectorsmith
