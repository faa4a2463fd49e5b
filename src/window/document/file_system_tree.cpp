/*
 * Shows the file system of a layout as a tree for Qt's views. A flat vector of nodes, linked by
 * their numbers, is built from the layout's list of puts; node 0 is the root folder, and a model
 * index carries its node's number as internal id. Edits leave the nodes alone: each works out a
 * new file system and hands it to the document, whose Changed signal makes the tree build itself
 * again. Node numbers and indexes therefore hold only until the next change, and items are named
 * by path across edits. An edit returns a message when it is refused; edits begun in a view pass
 * it on through Refused.
 */
#include "window/document/file_system_tree.h"

#include <QFile>
#include <QUrl>
#include <algorithm>
#include <map>
#include <utility>

#include "files/image/file_system_plan.h"
#include "files/io/inputs.h"
#include "layout/file_system_edits.h"

namespace sectorsmith {
namespace {

QString FromText(const std::string& text) { return QString::fromStdString(text); }

// The file system's name of the item at `path` for a step's text.
QString NameIn(const std::string& path) {
  std::string name = path;
  // The root "/" is kept whole, as it would have no name left; "/boot/" reads "/boot".
  if (name.size() > 1 && IsFolderPath(name)) name.pop_back();
  return FromText(name);
}

// A list of paths as a step names it: the one, or how many.
QString Naming(const std::vector<std::string>& paths) {
  return paths.size() == 1 ? NameIn(paths.front())
                           : QStringLiteral("%1 items").arg(static_cast<qsizetype>(paths.size()));
}

// The local files a drop from the file manager carries; empty when any of
// its URLs is not a local file, which the drop then refuses whole.
QStringList LocalFiles(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  QStringList files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    files << url.toLocalFile();
  }
  return files;
}

}  // namespace

FileSystemTree::FileSystemTree(LayoutDocument& document, QObject* parent)
    : QAbstractItemModel(parent), document_(document) {
  // The root node has to be there before a view asks for its first row.
  Build();
  connect(&document_, &LayoutDocument::Changed, this, [this] {
    // The old node numbers mean nothing after Build, so views must drop every index they hold: a
    // full reset, with the nodes replaced between its two calls.
    beginResetModel();
    Build();
    endResetModel();
  });
}

// Returns the number of the folder's node and makes it when there is none, its missing parents
// first. `path` must end in "/". The recursion stops at the root, so Build has to add that node
// before the first call.
int FileSystemTree::FolderNode(const std::string& path) {
  // "/boot/" and "/BOOT/" are one folder of the disk, shown by the name
  // its first put gives it.
  const std::string key = DiskPathKey(path);
  for (size_t node = 0; node < nodes_.size(); ++node) {
    if (nodes_[node].Folder && DiskPathKey(nodes_[node].Path) == key) {
      return static_cast<int>(node);
    }
  }
  // For "/boot/grub/": without the closing slash the last one left is at 5, so the name is "grub"
  // and the parent is looked up as the first 6 characters, "/boot/".
  std::string name = path;
  name.pop_back();
  const size_t slash = name.find_last_of('/');
  name.erase(0, slash + 1);
  const int parent = FolderNode(path.substr(0, slash + 1));
  // Read only after the call for the parent, which may itself have added nodes. Numbers rather
  // than references are kept, as growing the vector moves its elements.
  const int node = static_cast<int>(nodes_.size());
  // Below a folder shown by another case of its name, by that name.
  nodes_.push_back(
      {nodes_[static_cast<size_t>(parent)].Path + name + "/", name, -1, true, parent, {}, 0});
  nodes_[static_cast<size_t>(parent)].Children.push_back(node);
  return node;
}

// Goes through the puts in their order, which is thus the order of the rows. A folder that is only
// part of a file's path gets a node too, with Put left at -1.
void FileSystemTree::Build() {
  nodes_.clear();
  nodes_.push_back({"/", "/", -1, true, -1, {}, 0});
  const std::vector<PutFile>& puts = document_.CurrentLayout().FileSystem().Files;
  for (size_t put = 0; put < puts.size(); ++put) {
    const PutFile& file = puts[put];
    if (file.What == PutFile::Kind::Folder) {
      // The folder may already be in the tree because of an earlier file below it; then its node
      // only learns which put it belongs to.
      nodes_[static_cast<size_t>(FolderNode(FolderPutPath(file)))].Put = static_cast<int>(put);
      continue;
    }
    // Files get a node for each put, without the search for an equal path that folders go through.
    const int parent = FolderNode(FolderOf(file));
    const int node = static_cast<int>(nodes_.size());
    nodes_.push_back({nodes_[static_cast<size_t>(parent)].Path + file.TargetName(),
                      file.TargetName(),
                      static_cast<int>(put),
                      false,
                      parent,
                      {},
                      0});
    nodes_[static_cast<size_t>(parent)].Children.push_back(node);
  }
  // Rows are counted within each parent. The root is nobody's child and keeps the row 0 it was
  // made with.
  for (Node& node : nodes_) {
    for (size_t row = 0; row < node.Children.size(); ++row) {
      nodes_[static_cast<size_t>(node.Children[row])].Row = static_cast<int>(row);
    }
  }
}

// Gives -1 for an invalid index, so callers check the index before they use the number as a
// subscript.
int FileSystemTree::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<int>(index.internalId()) : -1;
}

QModelIndex FileSystemTree::IndexOfNode(int node, int column) const {
  // The root's Parent is -1, so asking for its parent ends here with the invalid index that Qt
  // expects of a top-level item.
  if (node < 0) return {};
  return createIndex(nodes_[static_cast<size_t>(node)].Row, column, static_cast<quintptr>(node));
}

QModelIndex FileSystemTree::index(int row, int column, const QModelIndex& parent) const {
  // Checks row and column against rowCount and columnCount, which keeps the subscript into
  // Children below in range.
  if (!hasIndex(row, column, parent)) return {};
  // The root folder is the one top-level row, so that it can be selected and dropped on like other
  // folders.
  if (!parent.isValid()) return IndexOfNode(0, column);
  const Node& folder = nodes_[static_cast<size_t>(NodeOf(parent))];
  return IndexOfNode(folder.Children[static_cast<size_t>(row)], column);
}

QModelIndex FileSystemTree::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOfNode(nodes_[static_cast<size_t>(NodeOf(child))].Parent);
}

int FileSystemTree::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return 1;
  // By Qt's convention only the first column has children; the other cells of a row have none.
  if (parent.column() != 0) return 0;
  return static_cast<int>(nodes_[static_cast<size_t>(NodeOf(parent))].Children.size());
}

int FileSystemTree::columnCount(const QModelIndex&) const {
  return static_cast<int>(Column::Count);
}

QString FileSystemTree::Describe(const Node& node) const {
  if (node.Put < 0 && node.Parent < 0) return QStringLiteral("The root folder of the disk");
  if (node.Folder) return QStringLiteral("Folder %1").arg(FromText(node.Path));
  // Root and folders have returned by now. What is left is a file, and Build gave it the number of
  // its put.
  const PutFile& put = document_.CurrentLayout().FileSystem().Files[static_cast<size_t>(node.Put)];
  QString text = QStringLiteral("File %1, from %2").arg(FromText(node.Path), FromText(put.Source));
  if (put.Contiguous) text += QStringLiteral(", contiguous");
  if (put.First) text += QStringLiteral(", first in the root folder");
  const std::string letters = PutAttributesText(put.Attributes);
  text += letters.empty() ? QStringLiteral(", no attributes")
                          : QStringLiteral(", attributes %1").arg(FromText(letters));
  return text;
}

QVariant FileSystemTree::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const Node& node = nodes_[static_cast<size_t>(NodeOf(index))];
  const auto column = static_cast<Column>(index.column());
  // The same text for each cell of the row, so the facts can be read whichever column is under the
  // pointer.
  if (role == Qt::AccessibleDescriptionRole || role == Qt::ToolTipRole) return Describe(node);
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole) return {};
  if (column == Column::Name) {
    if (role == Qt::AccessibleTextRole && node.Parent < 0) return QStringLiteral("Root folder");
    return FromText(node.Name);
  }
  // Folders fill the name column only. This also keeps a folder's Put of -1 from being used as a
  // subscript below.
  if (node.Folder) return {};
  const PutFile& put = document_.CurrentLayout().FileSystem().Files[static_cast<size_t>(node.Put)];
  switch (column) {
    case Column::Source:
      // The source is a path on the computer, kept as bytes; it is decoded as Qt decodes local
      // file names, unlike the names on the disk, which are read as UTF-8.
      return QFile::decodeName(QByteArray::fromStdString(put.Source));
    case Column::Contiguous:
      return put.Contiguous ? QStringLiteral("Yes") : QString();
    case Column::Attributes:
      return FromText(PutAttributesText(put.Attributes));
    default:
      return {};
  }
}

QVariant FileSystemTree::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (static_cast<Column>(section)) {
    case Column::Name:
      return QStringLiteral("Name");
    case Column::Source:
      return QStringLiteral("From");
    case Column::Contiguous:
      return QStringLiteral("Contiguous");
    case Column::Attributes:
      return QStringLiteral("Attributes");
    default:
      return {};
  }
}

Qt::ItemFlags FileSystemTree::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
  const Node& node = nodes_[static_cast<size_t>(NodeOf(index))];
  // The root can be selected and dropped on, but neither dragged nor renamed.
  if (node.Parent >= 0) {
    flags |= Qt::ItemIsDragEnabled;
    if (static_cast<Column>(index.column()) == Column::Name) flags |= Qt::ItemIsEditable;
  }
  return flags;
}

bool FileSystemTree::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() ||
      static_cast<Column>(index.column()) != Column::Name) {
    return false;
  }
  const std::string name = value.toString().toStdString();
  // Closing the editor without a change makes no step. The comparison is exact, so a name that
  // differs only in case still goes on to Rename.
  if (name == nodes_[static_cast<size_t>(NodeOf(index))].Name) return false;
  // Emits no dataChanged of its own: views are refreshed by the reset that follows the document's
  // Changed. `index` must not be used after a successful rename.
  if (std::optional<Message> why = Rename(PathOf(index), name)) {
    emit Refused(*why);
    return false;
  }
  return true;
}

QStringList FileSystemTree::mimeTypes() const {
  return {QString::fromLatin1(kFileSystemPathsMime), QStringLiteral("text/uri-list")};
}

// Packs the dragged items' paths, one to a line, in the form that dropMimeData splits again.
QMimeData* FileSystemTree::mimeData(const QModelIndexList& indexes) const {
  QStringList paths;
  for (const QModelIndex& index : indexes) {
    const QString path = FromText(PathOf(index));
    // A selected row comes with an index for each of its columns, all giving the same path, which
    // is listed once. The root is left out.
    if (!path.isEmpty() && path != QStringLiteral("/") && !paths.contains(path)) paths << path;
  }
  // Without data the view starts no drag.
  if (paths.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kFileSystemPathsMime), paths.join(QLatin1Char('\n')).toUtf8());
  return data;
}

// Copy is for files coming from a file manager, move for the tree's own items. What a drop does is
// decided by its data's format, not by the action.
Qt::DropActions FileSystemTree::supportedDropActions() const {
  return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions FileSystemTree::supportedDragActions() const { return Qt::MoveAction; }

bool FileSystemTree::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                     const QModelIndex& parent) const {
  // A drop needs an item as its parent; the blank area below the tree takes none.
  if (!parent.isValid() || data == nullptr) return false;
  return data->hasFormat(QString::fromLatin1(kFileSystemPathsMime)) || !LocalFiles(data).isEmpty();
}

bool FileSystemTree::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                  const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, column, parent)) return false;
  // A drop on a file goes into the folder that holds it. The row is not used: a drop chooses a
  // folder, not a place among its items.
  const std::string folder = FolderAt(parent);
  std::optional<Message> why;
  if (data->hasFormat(QString::fromLatin1(kFileSystemPathsMime))) {
    std::vector<std::string> paths;
    for (const QString& path :
         QString::fromUtf8(data->data(QString::fromLatin1(kFileSystemPathsMime)))
             .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      paths.push_back(path.toStdString());
    }
    why = Move(paths, folder);
  } else {
    why = Put(LocalFiles(data), folder);
  }
  if (why) {
    emit Refused(*why);
    return false;
  }
  // The tree is read afresh from the layout: nothing is for the view to
  // take away from where the items were dragged.
  return false;
}

std::string FileSystemTree::PathOf(const QModelIndex& index) const {
  return index.isValid() ? nodes_[static_cast<size_t>(NodeOf(index))].Path : std::string();
}

// Compares keys, as FolderNode does, and takes the first node that fits. With PathOf it finds an
// item again after a reset; an unknown path gives an invalid index.
QModelIndex FileSystemTree::IndexOf(const std::string& path) const {
  const std::string key = DiskPathKey(path);
  for (size_t node = 0; node < nodes_.size(); ++node) {
    if (DiskPathKey(nodes_[node].Path) == key) return IndexOfNode(static_cast<int>(node));
  }
  return {};
}

bool FileSystemTree::IsFolder(const QModelIndex& index) const {
  return index.isValid() && nodes_[static_cast<size_t>(NodeOf(index))].Folder;
}

// Null for a folder, even one with a put of its own. The pointer leads into the document's current
// layout, so it is to be used at once and not kept over a change.
const PutFile* FileSystemTree::PutOf(const QModelIndex& index) const {
  if (!index.isValid() || IsFolder(index)) return nullptr;
  return &document_.CurrentLayout()
              .FileSystem()
              .Files[static_cast<size_t>(nodes_[static_cast<size_t>(NodeOf(index))].Put)];
}

std::string FileSystemTree::FolderAt(const QModelIndex& index) const {
  if (!index.isValid()) return "/";
  const Node& node = nodes_[static_cast<size_t>(NodeOf(index))];
  return node.Folder ? node.Path : nodes_[static_cast<size_t>(node.Parent)].Path;
}

std::vector<std::string> FileSystemTree::Folders() const {
  std::vector<std::string> folders;
  // Depth first from the root, as the tree shows them.
  std::vector<int> next{0};
  while (!next.empty()) {
    const Node& node = nodes_[static_cast<size_t>(next.back())];
    next.pop_back();
    folders.push_back(node.Path);
    // Pushed last to first, as the stack gives back the latest first: with folders "a" and "b" in
    // the root, "b" is pushed, then "a", and "a" comes out with all below it before "b".
    for (auto child = node.Children.rbegin(); child != node.Children.rend(); ++child) {
      if (nodes_[static_cast<size_t>(*child)].Folder) next.push_back(*child);
    }
  }
  return folders;
}

// Adds the puts of all the paths to a copy of the file system and hands it over as one step, so
// the document takes or refuses them together.
std::optional<Message> FileSystemTree::Put(const QStringList& paths, const std::string& folder) {
  LayoutFileSystem next = Now();
  const size_t before = next.Files.size();
  for (const QString& path : paths) {
    const std::vector<PutFile> puts = PutsOf(InputPathOf(path), PutFolderText(folder));
    next.Files.insert(next.Files.end(), puts.begin(), puts.end());
  }
  const size_t added = next.Files.size() - before;
  // Nothing to add is no refusal: no step is made and no message returned.
  if (added == 0) return std::nullopt;
  // The new puts stand at the end, so the old count is the subscript of the first. From 5 files to
  // 8, `added` is 3 and the step reads "Put 3 items".
  const PutFile& first = next.Files[before];
  const QString text =
      added == 1 ? QStringLiteral("Put %1").arg(FromText(first.What == PutFile::Kind::Folder
                                                             ? FolderPutPath(first)
                                                             : first.TargetPath()))
                 : QStringLiteral("Put %1 items").arg(static_cast<qsizetype>(added));
  return document_.ChangeFileSystem(text, std::move(next));
}

// An edit refused when it was worked out never reaches the document. One that passes may still be
// refused by the document, whose message is then returned.
std::optional<Message> FileSystemTree::Apply(const QString& text, FileSystemEdit edit) {
  if (edit.Refused()) return ErrorMessage(edit.Problem);
  return document_.ChangeFileSystem(text, std::move(edit.After));
}

// A reference into the document, not a copy: the edits read from it, and Put and SetFormat copy it
// before changing anything.
const LayoutFileSystem& FileSystemTree::Now() const {
  return document_.CurrentLayout().FileSystem();
}

std::optional<Message> FileSystemTree::Remove(const std::vector<std::string>& paths) {
  return Apply(QStringLiteral("Remove %1").arg(Naming(paths)), RemovePaths(Now(), paths));
}

std::optional<Message> FileSystemTree::Rename(const std::string& path, const std::string& name) {
  // Both names are filled in by one call of arg, so a "%2" within the first is not taken for a
  // place to fill.
  return Apply(QStringLiteral("Rename %1 to %2").arg(NameIn(path), FromText(name)),
               RenamePath(Now(), path, name));
}

std::optional<Message> FileSystemTree::Move(const std::vector<std::string>& paths,
                                            const std::string& folder) {
  return Apply(QStringLiteral("Move %1 to %2").arg(Naming(paths), FromText(folder)),
               MovePaths(Now(), paths, folder));
}

std::optional<Message> FileSystemTree::MarkContiguous(const std::vector<std::string>& paths,
                                                      bool contiguous) {
  // The namespace is spelled out because this method's own name hides the free function that does
  // the work; so too in the next two methods.
  return Apply(
      (contiguous ? QStringLiteral("Mark %1 contiguous") : QStringLiteral("Mark %1 not contiguous"))
          .arg(Naming(paths)),
      sectorsmith::MarkContiguous(Now(), paths, contiguous));
}

std::optional<Message> FileSystemTree::MarkFirst(const std::vector<std::string>& paths,
                                                 bool first) {
  return Apply((first ? QStringLiteral("Mark %1 first in the root folder")
                      : QStringLiteral("Mark %1 not first in the root folder"))
                   .arg(Naming(paths)),
               sectorsmith::MarkFirst(Now(), paths, first));
}

std::optional<Message> FileSystemTree::SetAttributes(const std::vector<std::string>& paths,
                                                     uint8_t attributes) {
  const std::string letters = PutAttributesText(attributes);
  return Apply(
      QStringLiteral("Attributes of %1: %2")
          .arg(Naming(paths), letters.empty() ? QStringLiteral("none") : FromText(letters)),
      sectorsmith::SetAttributes(Now(), paths, attributes));
}

std::optional<Message> FileSystemTree::SetFormat(const std::optional<FileSystemFormat>& format) {
  LayoutFileSystem next = Now();
  // Read before the format is replaced, as it tells a first format from a change of settings in
  // the step's text. An empty `format` takes the format away; the list of files stays as it is.
  const bool was = next.Format.has_value();
  next.Format = format;
  return document_.ChangeFileSystem(
      !format ? QStringLiteral("No format")
              : (was ? QStringLiteral("Format settings") : QStringLiteral("Format")),
      std::move(next));
}

}  // namespace sectorsmith
