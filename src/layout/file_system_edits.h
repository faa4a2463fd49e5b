#pragma once

// The changes the "File system" view and `unput` make to a layout's file
// system, as values: each takes the file system as it is and gives it as it would be,
// or says why the change makes no sense (a folder moved into itself, a
// name holding a slash). Whether the disk it gives can be made is the
// planner's to say (files/image/file_system_plan.h), not these.
//
// Paths are the file system's: a file's is its TargetPath() ("/BOOT/K.BIN");
// a folder's ends in a slash ("/BOOT/"), the root's is "/". A folder is
// there while a put lies in it or a put Folder names it. Paths are matched
// as the file system matches names, in any case (DiskPathKey).

#include <optional>
#include <string>
#include <vector>

#include "layout/file_system.h"

namespace sectorsmith {

// The folder a put lies in, as a folder path.
std::string FolderOf(const PutFile& put);
// The path of the folder a Folder put makes: its Folder, its name, a slash.
std::string FolderPutPath(const PutFile& put);
// Whether `path` names a folder (it ends in a slash).
bool IsFolderPath(const std::string& path);

// What an edit gives: the file system after it, or why it cannot be made.
struct FileSystemEdit {
  LayoutFileSystem After;
  std::string Problem;  // set when the edit is refused; After is then unset
  bool Refused() const { return !Problem.empty(); }
};

// Every put at or under each of `paths` taken out: a file's own put, and
// for a folder everything in it and the put that makes it.
FileSystemEdit RemovePaths(const LayoutFileSystem& fileSystem,
                           const std::vector<std::string>& paths);
// The file or folder at `path` under `name` in the same folder: a file's
// put takes it as its name, a folder's content moves with it. Refused for
// a blank name, one holding a slash, and the root.
FileSystemEdit RenamePath(const LayoutFileSystem& fileSystem, const std::string& path,
                          const std::string& name);
// Each of `paths` into folder `into`, keeping its name and, for a folder,
// its content; the puts keep their order. Refused for a folder moved into
// itself or below itself.
FileSystemEdit MovePaths(const LayoutFileSystem& fileSystem, const std::vector<std::string>& paths,
                         const std::string& into);
// The files at `paths` marked contiguous, or not; folders are passed over.
FileSystemEdit MarkContiguous(const LayoutFileSystem& fileSystem,
                              const std::vector<std::string>& paths, bool contiguous);
// The files at `paths` marked first in the root folder, each moved before
// every other put (PutFirst), or unmarked, staying where they are; folders
// are passed over.
FileSystemEdit MarkFirst(const LayoutFileSystem& fileSystem, const std::vector<std::string>& paths,
                         bool first);
// The files at `paths` given `attributes` (kPutReadOnly, ...); folders are
// passed over.
FileSystemEdit SetAttributes(const LayoutFileSystem& fileSystem,
                             const std::vector<std::string>& paths, uint8_t attributes);

}  // namespace sectorsmith
