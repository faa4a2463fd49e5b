#pragma once

// The layout's file system as Qt's tree views see it: the root folder at
// the top, each folder the puts make under it, each put file a leaf, in
// the layout's order. It holds nothing but the tree it reads off the
// layout on every change; each edit it offers (its own drops and renames
// too) is one step of the document, planned first, and one that is
// refused changes nothing and hands back why.

#include <QAbstractItemModel>
#include <QMimeData>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "layout/base/message.h"
#include "layout/file_system.h"
#include "layout/file_system_edits.h"
#include "window/document/layout_document.h"

namespace sectorsmith {

// What a drag within the tree carries: the file system's paths, one a line.
inline constexpr char kFileSystemPathsMime[] = "application/x-sectorsmith-file-system-paths";

class FileSystemTree final : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum class Column { Name, Source, Contiguous, Attributes, Count };

  // Reads and edits `document`'s layout, which must outlive the model.
  explicit FileSystemTree(LayoutDocument& document, QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // A new name typed into the Name column: Rename.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  // The tree's own items dropped on a folder: Move. Files of the file
  // manager (file URLs): Put, all of them one step.
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

  // The file system's path of an item: "/BOOT/K.BIN" for a file, "/BOOT/"
  // for a folder, "/" for the root; empty for an invalid index. And the
  // item of a path (column Name), invalid when there is none.
  std::string PathOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const std::string& path) const;
  bool IsFolder(const QModelIndex& index) const;
  // The put of a file's item; nullptr for a folder.
  const PutFile* PutOf(const QModelIndex& index) const;
  // The folder an item stands for, or lies in when it is a file.
  std::string FolderAt(const QModelIndex& index) const;
  // Every folder's path, the root first, in the tree's order.
  std::vector<std::string> Folders() const;

  // The edits, each one step of the document; nullopt when made (or when
  // there was nothing to change), else why not, nothing changed.
  // The files and folders at `paths` of the file manager put into `folder`,
  // a folder with all that it holds.
  std::optional<Message> Put(const QStringList& paths, const std::string& folder);
  std::optional<Message> Remove(const std::vector<std::string>& paths);
  std::optional<Message> Rename(const std::string& path, const std::string& name);
  std::optional<Message> Move(const std::vector<std::string>& paths, const std::string& folder);
  std::optional<Message> MarkContiguous(const std::vector<std::string>& paths, bool contiguous);
  std::optional<Message> MarkFirst(const std::vector<std::string>& paths, bool first);
  std::optional<Message> SetAttributes(const std::vector<std::string>& paths, uint8_t attributes);
  // The format's settings: set, Create lays a fresh file system with
  // them; unset, files go into the output image's own.
  std::optional<Message> SetFormat(const std::optional<FileSystemFormat>& format);

 signals:
  // A drop or a rename typed into the tree was refused for this reason.
  void Refused(const Message& why);

 private:
  struct Node {
    std::string Path;
    std::string Name;
    int Put = -1;  // the put of a file, or of the folder that makes it; -1 for none
    bool Folder = false;
    int Parent = -1;
    std::vector<int> Children;
    int Row = 0;  // among its parent's children
  };
  void Build();
  std::optional<Message> Apply(const QString& text, FileSystemEdit edit);
  const LayoutFileSystem& Now() const;
  int FolderNode(const std::string& path);
  int NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOfNode(int node, int column = 0) const;
  // A spoken description of the item: what it is, where it comes from,
  // its marks.
  QString Describe(const Node& node) const;

  LayoutDocument& document_;
  std::vector<Node> nodes_;  // 0 is the root
};

}  // namespace sectorsmith
