/*
 * Makes changed copies of a layout's file system: puts removed, renamed, moved or marked. Each
 * edit copies the whole value into After and works on that copy, so the caller's own stays as it
 * was. Folders have no list of their own; they exist through the Folder text of the puts, so
 * moving one means rewriting that text in each put below it. A path that matches no put is no
 * refusal and changes nothing.
 */
#include "layout/file_system_edits.h"

#include <algorithm>
#include <functional>

#include "layout/file_system.h"

namespace sectorsmith {
namespace {

// Paths are compared as the file system compares names, in any case.
bool StartsWith(const std::string& text, const std::string& start) {
  // Callers pass a folder path as `start`; its closing slash is what keeps "/BOOT/" from matching
  // "/BOOTX/".
  return DiskPathKey(text).starts_with(DiskPathKey(start));
}
bool Same(const std::string& one, const std::string& other) {
  return DiskPathKey(one) == DiskPathKey(other);
}

// The last component of `path`, a folder's without its slash.
std::string LastName(std::string path) {
  if (IsFolderPath(path)) path.pop_back();
  // For a path without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text
  // is the name.
  return path.substr(path.find_last_of('/') + 1);
}

// The folder `path` lies in.
std::string Parent(std::string path) {
  if (IsFolderPath(path)) path.pop_back();
  // The + 1 keeps the slash, so the result is a folder path again: "/BOOT/GRUB/" gives "/BOOT/".
  return path.substr(0, path.find_last_of('/') + 1);
}

// Moves the folder at `from` to `to` (both folder paths): every put in it
// and the put that makes it.
void MoveFolder(std::vector<PutFile>& puts, const std::string& from, const std::string& to) {
  for (PutFile& put : puts) {
    // The put that makes the folder lies in the parent, so the prefix test below would miss it. It
    // needs both its Folder and its Name set.
    if (put.What == PutFile::Kind::Folder && Same(FolderPutPath(put), from)) {
      put.Folder = Parent(to);
      put.Name = LastName(to);
      continue;
    }
    const std::string folder = FolderOf(put);
    // Both paths end in a slash, so the rest joins cleanly: from "/BOOT/" to "/SYS/", the folder
    // "/BOOT/GRUB/" becomes "/SYS/" + "GRUB/".
    if (StartsWith(folder, from)) put.Folder = to + folder.substr(from.size());
  }
}

// Applies `change` to the put of each file at `paths`.
FileSystemEdit ChangeFiles(const LayoutFileSystem& fileSystem,
                           const std::vector<std::string>& paths,
                           const std::function<void(PutFile&)>& change) {
  FileSystemEdit edit{fileSystem, {}};
  for (PutFile& put : edit.After.Files) {
    // The path is tested before `change` runs, so `change` may alter the name. A path listed twice
    // still changes its put once.
    if (put.What == PutFile::Kind::File &&
        std::ranges::find(paths, put.TargetPath()) != paths.end())
      change(put);
  }
  return edit;
}

}  // namespace

std::string FolderOf(const PutFile& put) {
  return put.Folder.empty() ? std::string("/") : PutFolderText(put.Folder);
}

std::string FolderPutPath(const PutFile& put) { return FolderOf(put) + put.TargetName() + "/"; }

bool IsFolderPath(const std::string& path) { return !path.empty() && path.back() == '/'; }

FileSystemEdit RemovePaths(const LayoutFileSystem& fileSystem,
                           const std::vector<std::string>& paths) {
  FileSystemEdit edit{fileSystem, {}};
  std::erase_if(edit.After.Files, [&](const PutFile& put) {
    return std::ranges::any_of(paths, [&](const std::string& path) {
      if (!IsFolderPath(path))
        return put.What == PutFile::Kind::File && Same(put.TargetPath(), path);
      // The first test takes what lies in the folder, at any depth; the second takes the put that
      // makes it.
      return StartsWith(FolderOf(put), path) ||
             (put.What == PutFile::Kind::Folder && Same(FolderPutPath(put), path));
    });
  });
  return edit;
}

FileSystemEdit RenamePath(const LayoutFileSystem& fileSystem, const std::string& path,
                          const std::string& name) {
  // Must come before the folder branch: Parent("/") is empty, so the new path would lose its
  // leading slash.
  if (path == "/") return {{}, "The root folder has no name to change."};
  if (const std::optional<std::string> problem = PutNameProblem(name)) {
    return {{}, "Cannot rename " + path + ": " + *problem + "."};
  }
  if (!IsFolderPath(path)) {
    return ChangeFiles(fileSystem, {path}, [&](PutFile& put) { put.Name = name; });
  }
  FileSystemEdit edit{fileSystem, {}};
  MoveFolder(edit.After.Files, path, Parent(path) + name + "/");
  return edit;
}

FileSystemEdit MovePaths(const LayoutFileSystem& fileSystem, const std::vector<std::string>& paths,
                         const std::string& into) {
  const std::string target = PutFolderText(into);
  FileSystemEdit edit{fileSystem, {}};
  // The paths are applied in turn to the same copy, so a later one is matched against puts already
  // moved. A refusal part way drops the earlier moves too.
  for (const std::string& path : paths) {
    if (!IsFolderPath(path)) {
      for (PutFile& put : edit.After.Files) {
        if (put.What == PutFile::Kind::File && Same(put.TargetPath(), path)) put.Folder = target;
      }
      continue;
    }
    // The target equal to the folder is caught as well as one below it: "/BOOT/" goes neither into
    // "/BOOT/" nor into "/BOOT/GRUB/".
    if (path == "/" || StartsWith(target, path)) {
      return {{}, "The folder " + path + " cannot go into itself."};
    }
    MoveFolder(edit.After.Files, path, target + LastName(path) + "/");
  }
  return edit;
}

FileSystemEdit MarkContiguous(const LayoutFileSystem& fileSystem,
                              const std::vector<std::string>& paths, bool contiguous) {
  return ChangeFiles(fileSystem, paths, [&](PutFile& put) { put.Contiguous = contiguous; });
}

FileSystemEdit MarkFirst(const LayoutFileSystem& fileSystem, const std::vector<std::string>& paths,
                         bool first) {
  if (!first) return ChangeFiles(fileSystem, paths, [](PutFile& put) { put.First = false; });
  FileSystemEdit edit{fileSystem, {}};
  std::vector<PutFile>& files = edit.After.Files;
  const auto marked = [&](const PutFile& put) {
    return put.What == PutFile::Kind::File && std::ranges::find(paths, put.TargetPath()) != paths.end();
  };
  // Each moved to the front from the last to the first, so that those
  // marked keep their order.
  const auto count = static_cast<size_t>(std::ranges::count_if(files, marked));
  // With B and D marked in A B C D, the first round gives D A B C and the second B D A C. The
  // search leaves out the `done` puts in front, and `count` ensures that one is still found.
  for (size_t done = 0; done < count; ++done) {
    // The last marked one not moved yet: those moved lie in front.
    const auto last =
        std::find_if(files.rbegin(), files.rend() - static_cast<std::ptrdiff_t>(done), marked);
    // The distance from a reverse iterator to rend() is the forward index plus one.
    PutFirst(edit.After, static_cast<size_t>(files.rend() - last) - 1);
  }
  return edit;
}

FileSystemEdit SetAttributes(const LayoutFileSystem& fileSystem,
                             const std::vector<std::string>& paths, uint8_t attributes) {
  return ChangeFiles(fileSystem, paths, [&](PutFile& put) { put.Attributes = attributes; });
}

}  // namespace sectorsmith
