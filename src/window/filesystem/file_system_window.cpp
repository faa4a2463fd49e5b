/*
 * Shows the layout's file system as a tree with its format settings and file marks, and turns
 * clicks, drops and typed values into changes of it. Each command collects the chosen paths and
 * calls the tree model, which answers with a message when it refuses; Report shows that message
 * and puts the controls back. Changes come back through the document's signals: Changed refills
 * the controls, DiskPlanned rewrites the line about the disk. The chosen items are kept as paths
 * across a model reset, and showing_ keeps a refill from being taken for the user's input.
 */
#include "window/filesystem/file_system_window.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <algorithm>

#include "files/disk/fat12_format.h"

namespace sectorsmith {
namespace {

// The attribute boxes, in the order of PutAttributesText's letters.
struct AttributeBox {
  uint8_t Bit;
  const char* Text;
  const char* Name;
};
// The index here is also the index into chkAttributes: BuildControls, ShowMarks and
// GiveChosenAttributes walk both side by side, so a new box needs room in that array too.
constexpr std::array<AttributeBox, 4> kAttributeBoxes = {{
    {kPutReadOnly, "Read-&only", "chkReadOnly"},
    {kPutHidden, "&Hidden", "chkHidden"},
    {kPutSystem, "S&ystem", "chkSystem"},
    {kPutArchive, "Arch&ive", "chkArchive"},
}};

// A box for a setting whose lowest value, "Standard", leaves it to the
// disk format.
QSpinBox* StandardOrNumber(const char* name, int most) {
  auto* box = new QSpinBox;
  box->setObjectName(QString::fromLatin1(name));
  // The lowest value, 0, is the one Qt shows as the special text, so 0 can't be entered as a
  // setting of its own: ValueOf reads it as no value.
  box->setRange(0, most);
  box->setSpecialValueText(QStringLiteral("Standard"));
  // One step each time the value is settled, not one per digit typed.
  box->setKeyboardTracking(false);
  return box;
}

// The reverse of Show: a box at "Standard" gives no value, one at 112 gives 112.
std::optional<int32_t> ValueOf(const QSpinBox* box) {
  if (box->value() == box->minimum()) return std::nullopt;
  return box->value();
}

void Show(QSpinBox* box, const std::optional<int32_t>& value) {
  box->setValue(value.value_or(box->minimum()));
}

QString FromText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The order matters. The tree model is made before BuildControls gives it to the view, and
// BuildControls runs before the connections below, whose slots use the controls.
FileSystemWindow::FileSystemWindow(LayoutDocument& document, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window),
      document_(document),
      dialogs_(dialogs),
      tree_(new FileSystemTree(document, this)) {
  setObjectName(QStringLiteral("FileSystemWindow"));
  setWindowTitle(QStringLiteral("File system"));
  BuildControls();
  connect(tree_, &FileSystemTree::Refused, this, [this](const Message& why) { Report(why); });
  connect(&document_, &LayoutDocument::Changed, this, &FileSystemWindow::ShowLayout);
  connect(&document_, &LayoutDocument::DiskPlanned, this, &FileSystemWindow::ShowPlan);
  // The tree is read afresh on every change: the items chosen stay chosen
  // where they still are.
  connect(tree_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    // Kept as paths because a reset makes every QModelIndex of the model invalid.
    kept_ = ChosenPaths();
    keptCurrent_ = tree_->PathOf(treeFiles->currentIndex());
  });
  // Qt calls slots in the order they were connected. The view and its selection model connected
  // theirs in setModel, so they have already cleared themselves when ChooseAgain selects anew;
  // connected earlier, its choice would be wiped.
  connect(tree_, &QAbstractItemModel::modelReset, this, &FileSystemWindow::ChooseAgain);
  // The signals tell of later changes only, so the first filling is done by hand.
  ShowLayout();
  ShowPlan();
  treeFiles->expandAll();
}

// Activation is the moment the user comes back from another program that may have touched the
// files. The event still goes on to QWidget, which needs it for its own handling.
bool FileSystemWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) document_.Recheck();
  return QWidget::event(event);
}

void FileSystemWindow::ShowPlan() {
  const PlannedDisk& planned = document_.Planned();
  if (planned.Refusal) {
    lblDisk->setText(
        QStringLiteral("The disk cannot be laid out: %1").arg(FromText(planned.Refusal->Text)));
  } else if (planned.FileSystem) {
    // The locale groups the digits: 730112 reads as 730,112 in English.
    lblDisk->setText(
        QStringLiteral("%1 bytes free on the disk.")
            .arg(QLocale().toString(static_cast<qlonglong>(planned.FileSystem->FreeBytes()))));
  } else {
    lblDisk->setText(
        QStringLiteral("No file system: tick Format to lay a fresh one, or put "
                       "files into the one the output image holds."));
  }
}

void FileSystemWindow::BuildControls() {
  treeFiles = new QTreeView;
  treeFiles->setObjectName(QStringLiteral("treeFiles"));
  treeFiles->setModel(tree_);
  treeFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  treeFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  // A double click is left out of the triggers, so on a folder it opens or closes the row and does
  // not start a rename.
  treeFiles->setEditTriggers(QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::SelectedClicked);
  treeFiles->setDragDropMode(QAbstractItemView::DragDrop);
  // Without this the view would prefer a copy wherever the model offers one, and dragging an item
  // within the tree is meant to move it.
  treeFiles->setDefaultDropAction(Qt::MoveAction);
  treeFiles->setAcceptDrops(true);
  treeFiles->setDropIndicatorShown(true);
  treeFiles->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  // Room for a name, where it comes from and its marks side by side.
  treeFiles->setMinimumWidth(treeFiles->fontMetrics().averageCharWidth() * 64);
  treeFiles->setAccessibleName(QStringLiteral("Files in the file system"));
  treeFiles->setAccessibleDescription(QStringLiteral(
      "The folders and files put into the disk's file system. Drop files of the file manager on "
      "a folder to put them there; drag an item onto a folder to move it; F2 renames."));
  // The selection model exists only once setModel has run. Both signals are needed: Ctrl with an
  // arrow key moves the current item without changing the selection, and ShowMarks looks at the
  // current item first.
  connect(treeFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &FileSystemWindow::ShowMarks);
  connect(treeFiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &FileSystemWindow::ShowMarks);

  // The buttons are made without a parent; they get one when the layout holding them is joined to
  // the window's layout below.
  const auto button = [](const char* text, const char* name, const char* spoken) {
    auto* made = new QPushButton(QString::fromUtf8(text));
    made->setObjectName(QString::fromLatin1(name));
    made->setAccessibleDescription(QString::fromUtf8(spoken));
    return made;
  };
  cmdPutFiles =
      button("&Add files...", "cmdPutFiles", "Puts files into the folder chosen in the tree");
  cmdPutFolder = button("Add a fol&der...", "cmdPutFolder",
                        "Puts a folder and all it holds into the folder chosen in the tree");
  cmdRemove = button("&Remove", "cmdRemove", "Takes the chosen items out of the file system");
  cmdRename = button("Re&name", "cmdRename", "Renames the current item");
  cmdMove = button("&Move to...", "cmdMove", "Moves the chosen items into another folder");
  connect(cmdPutFiles, &QPushButton::clicked, this, &FileSystemWindow::PutFiles);
  connect(cmdPutFolder, &QPushButton::clicked, this, &FileSystemWindow::PutFolder);
  connect(cmdRemove, &QPushButton::clicked, this, &FileSystemWindow::RemoveChosen);
  connect(cmdRename, &QPushButton::clicked, this, &FileSystemWindow::RenameCurrent);
  connect(cmdMove, &QPushButton::clicked, this, &FileSystemWindow::MoveChosen);

  chkContiguous = new QCheckBox(QStringLiteral("&Contiguous"));
  chkContiguous->setObjectName(QStringLiteral("chkContiguous"));
  chkContiguous->setAccessibleDescription(
      QStringLiteral("The chosen files' clusters in one run, or refused"));
  // Uses clicked, not toggled: clicked comes from the user alone, while toggled would also fire
  // when ShowMarks sets the box, and merely choosing another file would then write marks back to
  // the layout.
  connect(chkContiguous, &QCheckBox::clicked, this, &FileSystemWindow::MarkChosenContiguous);
  // Every letter of it is another control's key already: reached by Tab.
  chkFirst = new QCheckBox(QStringLiteral("First in the root folder"));
  chkFirst->setObjectName(QStringLiteral("chkFirst"));
  chkFirst->setAccessibleDescription(QStringLiteral(
      "The chosen file's entry the root folder's first, ahead of the label's, for a boot sector "
      "that loads it from there; the file is put before the others"));
  connect(chkFirst, &QCheckBox::clicked, this, &FileSystemWindow::MarkChosenFirst);
  auto* marks = new QGroupBox(QStringLiteral("Marks of the chosen files"));
  marks->setObjectName(QStringLiteral("grpMarks"));
  auto* marksLayout = new QVBoxLayout(marks);
  marksLayout->addWidget(chkContiguous);
  marksLayout->addWidget(chkFirst);
  for (size_t at = 0; at < kAttributeBoxes.size(); ++at) {
    auto* box = new QCheckBox(QString::fromUtf8(kAttributeBoxes[at].Text));
    box->setObjectName(QString::fromLatin1(kAttributeBoxes[at].Name));
    // The lambda drops the box's new state, since GiveChosenAttributes reads all the boxes anyway.
    connect(box, &QCheckBox::clicked, this, [this] { GiveChosenAttributes(); });
    marksLayout->addWidget(box);
    chkAttributes[at] = box;
  }

  auto* buttons = new QVBoxLayout;
  for (QPushButton* each : {cmdPutFiles, cmdPutFolder, cmdRemove, cmdRename, cmdMove})
    buttons->addWidget(each);
  buttons->addWidget(marks);
  buttons->addStretch();

  grpFormat = new QGroupBox(QStringLiteral("&Format: lay a fresh file system"));
  grpFormat->setObjectName(QStringLiteral("grpFormat"));
  grpFormat->setCheckable(true);
  grpFormat->setAccessibleDescription(QStringLiteral(
      "On: Create lays a fresh FAT12 file system with these settings. Off: the files go into "
      "the file system the output image holds."));
  // As with the marks, clicked is silent when ShowLayout ticks or unticks the group. Unticked, a
  // checkable group box also disables the settings inside it.
  connect(grpFormat, &QGroupBox::clicked, this, [this] { ApplyFormat(); });
  txtLabel = new QLineEdit;
  txtLabel->setObjectName(QStringLiteral("txtLabel"));
  // A FAT volume label has room for 11 characters, and the OEM name of the boot sector for 8.
  txtLabel->setMaxLength(11);
  txtSerial = new QLineEdit;
  txtSerial->setObjectName(QStringLiteral("txtSerial"));
  txtSerial->setPlaceholderText(QStringLiteral("from the layout"));
  txtSerial->setAccessibleDescription(
      QStringLiteral("Two groups of four hex digits, XXXX-XXXX; empty: derived from the layout"));
  txtOem = new QLineEdit;
  txtOem->setObjectName(QStringLiteral("txtOem"));
  txtOem->setMaxLength(8);
  txtOem->setPlaceholderText(QStringLiteral("standard"));
  // Fires on Enter or when the field loses focus, so a half-typed serial is not parsed at each
  // key. Setting the text from code does not fire it.
  for (QLineEdit* edit : {txtLabel, txtSerial, txtOem})
    connect(edit, &QLineEdit::editingFinished, this, &FileSystemWindow::ApplyFormat);
  spnRootEntries = StandardOrNumber("spnRootEntries", 4080);
  spnClusterSectors = StandardOrNumber("spnClusterSectors", 128);
  spnFats = StandardOrNumber("spnFats", 16);
  spnReserved = StandardOrNumber("spnReserved", 1024);
  // Unlike the signals above, valueChanged also fires when code sets the value. This is why
  // ApplyFormat has to look at showing_.
  for (QSpinBox* box : {spnRootEntries, spnClusterSectors, spnFats, spnReserved})
    connect(box, &QSpinBox::valueChanged, this, [this] { ApplyFormat(); });
  auto* settings = new QFormLayout(grpFormat);
  // Each label is its control's buddy: it names it and carries its key.
  const struct {
    const char* Text;
    QWidget* Control;
  } rows[] = {
      {"&Label:", txtLabel},
      {"&Serial:", txtSerial},
      {"O&EM name:", txtOem},
      {"Roo&t entries:", spnRootEntries},
      {"Sectors per cl&uster:", spnClusterSectors},
      {"FAT co&pies:", spnFats},
      {"Reser&ved sectors:", spnReserved},
  };
  for (const auto& row : rows) {
    auto* label = new QLabel(QString::fromUtf8(row.Text));
    label->setBuddy(row.Control);
    QString name = label->text().remove(QLatin1Char('&'));
    // Drops the closing colon, so "Roo&t entries:" is spoken as "Root entries". Each text in the
    // table must therefore end in exactly one such character.
    name.chop(1);
    row.Control->setAccessibleName(name);
    settings->addRow(label, row.Control);
  }

  auto* top = new QHBoxLayout;
  top->addWidget(treeFiles, 1);
  top->addLayout(buttons);
  lblDisk = new QLabel;
  lblDisk->setObjectName(QStringLiteral("lblDisk"));
  lblDisk->setWordWrap(true);
  lblDisk->setTextFormat(Qt::PlainText);
  // Focusable, so that a screen reader can come back to it.
  lblDisk->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  lblDisk->setAccessibleName(QStringLiteral("The disk as planned"));
  // Installing this layout on the window makes the window the parent, and so the owner, of the
  // widgets laid out in it.
  auto* whole = new QVBoxLayout(this);
  whole->addLayout(top, 1);
  whole->addWidget(lblDisk);
  whole->addWidget(grpFormat);

  QAction* remove = new QAction(QStringLiteral("Remove"), this);
  remove->setShortcut(QKeySequence::Delete);
  // Added to the window and not to the tree, so Delete works with the focus on a button too. A
  // text field with the focus claims the key first and deletes a character.
  connect(remove, &QAction::triggered, this, &FileSystemWindow::RemoveChosen);
  remove->setShortcutContext(Qt::WindowShortcut);
  addAction(remove);
}

// Runs after each model reset, which leaves the view collapsed and with nothing chosen.
void FileSystemWindow::ChooseAgain() {
  treeFiles->expandAll();
  QItemSelectionModel* chosen = treeFiles->selectionModel();
  const QModelIndex current = tree_->IndexOf(keptCurrent_);
  // NoUpdate moves the current item without selecting it; the selection is built from kept_ alone,
  // so an item that was current but not selected comes back the same way.
  if (current.isValid()) chosen->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
  for (const std::string& path : kept_) {
    const QModelIndex item = tree_->IndexOf(path);
    // A path that no longer leads to an item, such as that of one removed, simply drops out of the
    // selection.
    if (item.isValid()) {
      chosen->select(item, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  // Called by hand because resetting a selection model emits no signals: if nothing could be
  // chosen again, the marks would go on showing the earlier file.
  ShowMarks();
}

// What the commands act on: the selected rows, one path each whatever the number of columns, or
// the current item when no row is selected. It is empty only when there is neither, and it may
// hold the root "/", which callers that can't use it take out.
std::vector<std::string> FileSystemWindow::ChosenPaths() const {
  std::vector<std::string> paths;
  for (const QModelIndex& index : treeFiles->selectionModel()->selectedRows()) {
    paths.push_back(tree_->PathOf(index));
  }
  if (paths.empty() && treeFiles->currentIndex().isValid()) {
    paths.push_back(tree_->PathOf(treeFiles->currentIndex()));
  }
  return paths;
}

bool FileSystemWindow::Report(const std::optional<Message>& why) {
  if (!why) return true;
  dialogs_.ShowMessage(*why);
  // The refused value still stands in the control that was changed, while the layout has kept its
  // old one. Filling the controls from the layout brings the two together again.
  ShowLayout();
  return false;
}

QString FileSystemWindow::StartFolder() const { return lastFolder_; }

void FileSystemWindow::PutFiles() {
  const QStringList files = dialogs_.ShowPutFiles(StartFolder());
  if (files.isEmpty()) return;
  lastFolder_ = QFileInfo(files.front()).absolutePath();
  // The current item, not the selection, decides the target folder, so several selected folders
  // still give one target.
  Report(tree_->Put(files, tree_->FolderAt(treeFiles->currentIndex())));
}

void FileSystemWindow::PutFolder() {
  const std::optional<QString> folder = dialogs_.ShowPutFolder(StartFolder());
  if (!folder) return;
  // This is the folder around the one picked: after /work/src the next dialog starts in /work,
  // where its neighbours are. PutFiles starts there too, as both share lastFolder_.
  lastFolder_ = QFileInfo(*folder).absolutePath();
  Report(tree_->Put({*folder}, tree_->FolderAt(treeFiles->currentIndex())));
}

void FileSystemWindow::RemoveChosen() {
  std::vector<std::string> paths = ChosenPaths();
  // The root is not an item to take out. With "/" and "/A.TXT" chosen only the file goes; with "/"
  // alone nothing happens and no message appears.
  std::erase(paths, std::string("/"));
  if (paths.empty()) return;
  Report(tree_->Remove(paths));
}

void FileSystemWindow::RenameCurrent() {
  // The current index may lie in another column, but the name is edited in the first. The flag is
  // checked before edit() because Qt prints a warning when asked to edit an item that does not
  // allow it.
  const QModelIndex current = treeFiles->currentIndex().siblingAtColumn(0);
  if (!current.isValid() || !(tree_->flags(current) & Qt::ItemIsEditable)) return;
  treeFiles->edit(current);
}

void FileSystemWindow::MoveChosen() {
  std::vector<std::string> paths = ChosenPaths();
  std::erase(paths, std::string("/"));
  if (paths.empty()) return;
  QStringList folders;
  for (const std::string& folder : tree_->Folders()) folders << FromText(folder);
  // The dialog is given one folder to go with the list, that of the first chosen item, even when
  // the items come from several folders.
  const std::optional<QString> into = dialogs_.ChooseTargetFolder(
      folders, FromText(tree_->FolderAt(tree_->IndexOf(paths.front()))));
  if (!into) return;
  Report(tree_->Move(paths, into->toStdString()));
}

void FileSystemWindow::MarkChosenContiguous(bool contiguous) {
  Report(tree_->MarkContiguous(ChosenPaths(), contiguous));
}

void FileSystemWindow::MarkChosenFirst(bool first) {
  Report(tree_->MarkFirst(ChosenPaths(), first));
}

// Builds one value from all the boxes, not just the one clicked, and passes it for all the chosen
// paths. With Read-only and Archive ticked that is kPutReadOnly | kPutArchive. The boxes start out
// as ShowMarks set them, from a single file.
void FileSystemWindow::GiveChosenAttributes() {
  uint8_t attributes = 0;
  for (size_t at = 0; at < kAttributeBoxes.size(); ++at) {
    if (chkAttributes[at]->isChecked()) attributes |= kAttributeBoxes[at].Bit;
  }
  Report(tree_->SetAttributes(ChosenPaths(), attributes));
}

void FileSystemWindow::ApplyFormat() {
  // ShowLayout fills the boxes one at a time. Without this return, the first one to change would
  // send a format mixed from its new value and the old values of the others.
  if (showing_) return;
  if (!grpFormat->isChecked()) {
    Report(tree_->SetFormat(std::nullopt));
    return;
  }
  FileSystemFormat format;
  format.Label = txtLabel->text().toStdString();
  format.Oem = txtOem->text().toStdString();
  const QString serial = txtSerial->text().trimmed();
  // An empty field leaves Serial unset, which stands for a serial derived from the layout. Text
  // that does not parse stops here instead, so no other setting is applied with it, and Report
  // brings the earlier serial back.
  if (!serial.isEmpty()) {
    format.Serial = ParseVolumeSerial(serial.toStdString());
    if (!format.Serial) {
      Report(ErrorMessage("The serial \"" + serial.toStdString() +
                          "\" is not two groups of four hex digits, as 1234-ABCD."));
      return;
    }
  }
  format.RootEntries = ValueOf(spnRootEntries);
  format.ClusterSectors = ValueOf(spnClusterSectors);
  format.Fats = ValueOf(spnFats);
  format.Reserved = ValueOf(spnReserved);
  Report(tree_->SetFormat(format));
}

void FileSystemWindow::ShowLayout() {
  showing_ = true;
  const std::optional<FileSystemFormat>& format = document_.CurrentLayout().FileSystem().Format;
  grpFormat->setChecked(format.has_value());
  // Without a format the fields show the defaults: empty texts where none is set and "Standard" in
  // the number boxes, so ticking the group starts from those.
  const FileSystemFormat shown = format.value_or(FileSystemFormat{});
  txtLabel->setText(FromText(shown.Label));
  txtSerial->setText(shown.Serial ? FromText(VolumeSerialText(*shown.Serial)) : QString());
  txtOem->setText(FromText(shown.Oem));
  Show(spnRootEntries, shown.RootEntries);
  Show(spnClusterSectors, shown.ClusterSectors);
  Show(spnFats, shown.Fats);
  Show(spnReserved, shown.Reserved);
  // Cleared before ShowMarks, which needs no such guard: it only sets check boxes, and those
  // listen to clicked.
  showing_ = false;
  ShowMarks();
}

// Also sets which commands can be used. When no put file is found, as with nothing chosen, the
// mark boxes are unticked and disabled, so no mark of an earlier file stays in view.
void FileSystemWindow::ShowMarks() {
  // The marks of the current file, or of the first file chosen.
  const PutFile* put = tree_->PutOf(treeFiles->currentIndex());
  for (const std::string& path : ChosenPaths()) {
    if (put != nullptr) break;
    put = tree_->PutOf(tree_->IndexOf(path));
  }
  chkContiguous->setEnabled(put != nullptr);
  chkContiguous->setChecked(put != nullptr && put->Contiguous);
  chkFirst->setEnabled(put != nullptr);
  chkFirst->setChecked(put != nullptr && put->First);
  for (size_t at = 0; at < kAttributeBoxes.size(); ++at) {
    chkAttributes[at]->setEnabled(put != nullptr);
    chkAttributes[at]->setChecked(put != nullptr && (put->Attributes & kAttributeBoxes[at].Bit));
  }
  // Only the root chosen counts as nothing chosen, matching RemoveChosen and MoveChosen, which
  // drop "/" and would have no path left. The root along with another item still enables the
  // buttons.
  const bool chosen = !ChosenPaths().empty() && ChosenPaths() != std::vector<std::string>{"/"};
  cmdRemove->setEnabled(chosen);
  cmdRename->setEnabled(chosen);
  cmdMove->setEnabled(chosen);
}

}  // namespace sectorsmith
